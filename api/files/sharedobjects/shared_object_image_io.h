// api/files/sharedobjects/shared_object_image_io.h: the AMF0 and AMF3
// writers and readers of ActionScript 3 values over a VLDataParser, as the
// shared-object records use them for file images and remote messages.
// Player thread only.
#pragma once
#include <cstdint>

#include "api/net/amf0.h"
#include "api/net/amf3.h"
#include "api/net/data_io.h"
#include "player/core/vl_data_parser.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// Both writers of script values over a record's file image or message.
class ImageOutput final : public ZemplarObjectOutput, public ClassicObjectOutput {
 public:
  ImageOutput(VLDataParser& out, Toplevel* toplevel)
      : ZemplarObjectOutput(toplevel->core()->getGC()),
        ClassicObjectOutput(toplevel->core()->getGC()),
        m_out(out),
        m_toplevel(toplevel) {}
  void write(const void* buffer, std::uint32_t count) override {
    if (count > std::uint32_t(INT32_MAX) || m_out.writeBytes(buffer, std::int32_t(count)) == 0) {
      throwOutOfMemory(m_toplevel);
    }
  }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  VLDataParser& m_out;
  Toplevel* m_toplevel;
};

// Both readers of script values over a file image or message, up to end.
class ImageInput final : public ZemplarObjectInput, public ClassicObjectInput {
 public:
  ImageInput(VLDataParser& in, std::int32_t end, Toplevel* toplevel)
      : ZemplarObjectInput(toplevel->core()->getGC()),
        ClassicObjectInput(toplevel->core()->getGC()),
        m_in(in),
        m_end(end),
        m_toplevel(toplevel) {}
  std::uint32_t available() override {
    const std::int32_t left = m_end - m_in.position();
    return left > 0 ? std::uint32_t(left) : 0;
  }
  void read(void* buffer, std::uint32_t count) override {
    if (count > available()) throwEndOfFile(m_toplevel);
    static_cast<void>(m_in.readBytes(buffer, std::int32_t(count)));
  }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  VLDataParser& m_in;
  std::int32_t m_end;
  Toplevel* m_toplevel;
};

}  // namespace zemplar
