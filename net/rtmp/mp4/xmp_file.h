// net/rtmp/mp4/xmp_file.h: XMPFile, a reader that finds an MP4 file's XMP
// packet (the top-level 'uuid' box with the XMP identifier) for the
// "onXMPData" record. Like MP4File::parse, a false answer with failed()
// clear asks for another call once more of the file has arrived.
#pragma once
#include <cstdint>

#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/script_data_writer.h"

class XMPFile final : public ISOFile {
 public:
  // A larger packet is passed over.
  static constexpr std::int64_t kMaxPacket = 0x4000000;

  XMPFile() { reset(); }
  ~XMPFile() override { reset(); }
  XMPFile(const XMPFile&) = delete;
  XMPFile& operator=(const XMPFile&) = delete;

  // With end -1 the walk goes on from the box where the previous call
  // stopped for want of bytes, so a file that arrives in pieces is walked
  // once, not again from its start on every call.
  bool parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) override;
  // Forgets the packet and the walk: the next parse starts a new file.
  void reset();

  [[nodiscard]] bool failed() const { return fFailed; }
  [[nodiscard]] bool found() const { return fFound; }
  // The packet's bytes followed by four zero bytes; null until found.
  [[nodiscard]] const char* text() const { return fText; }
  [[nodiscard]] std::uint32_t textLength() const { return fTextLength; }

  // The "onXMPData" record (the caller frees it with Vxgc::systemFree).
  std::uint8_t* buildXMPData(bool amf3, std::uint32_t& length);

 private:
  ScriptDataWriter fWriter;
  bool fFailed = false;
  bool fFound = false;
  char* fText = nullptr;
  std::uint32_t fTextLength = 0;
  std::int64_t fResume = -1;  // the next box to read; -1: a new walk
  bool fMovieSeen = false;
};
