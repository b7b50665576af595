// api/net/object_entry.cpp: readObject and writeObject of every data stream.
// Each call wraps the stream in a reader or writer of both formats for that
// one value: fresh reference tables, and a byte order and object encoding of
// its own (big-endian, 3), so AMF numbers are big-endian whatever the
// stream's order; the stream's own encoding picks the format.
#include "api/net/amf0.h"
#include "api/net/amf3.h"
#include "api/net/data_io.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

bool usesAmf3(const DataIOBase& stream) { return stream.m_objectEncoding > 2; }

// Both readers over a data input it does not own.
class DataInputWrapper final : public ZemplarObjectInput, public ClassicObjectInput {
 public:
  DataInputWrapper(DataInput& wrapped, Toplevel* toplevel)
      : ZemplarObjectInput(toplevel->core()->getGC()),
        ClassicObjectInput(toplevel->core()->getGC()),
        m_wrapped(wrapped),
        m_toplevel(toplevel) {}
  std::uint32_t available() override { return m_wrapped.available(); }
  void read(void* buffer, std::uint32_t count) override { m_wrapped.read(buffer, count); }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  DataInput& m_wrapped;
  Toplevel* m_toplevel;
};

// Both writers over a data output it does not own.
class DataOutputWrapper final : public ZemplarObjectOutput, public ClassicObjectOutput {
 public:
  DataOutputWrapper(DataOutput& wrapped, Toplevel* toplevel)
      : ZemplarObjectOutput(toplevel->core()->getGC()),
        ClassicObjectOutput(toplevel->core()->getGC()),
        m_wrapped(wrapped),
        m_toplevel(toplevel) {}
  void write(const void* buffer, std::uint32_t count) override { m_wrapped.write(buffer, count); }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  DataOutput& m_wrapped;
  Toplevel* m_toplevel;
};

}  // namespace

Atom readObject(DataInput& input) {
  DataInputWrapper wrapper(input, input.toplevel());
  if (usesAmf3(input)) return wrapper.ZemplarObjectInput::readAtom();
  return wrapper.ClassicObjectInput::readAtom();
}

void writeObject(DataOutput& output, Atom value) {
  DataOutputWrapper wrapper(output, output.toplevel());
  if (usesAmf3(output)) {
    wrapper.ZemplarObjectOutput::writeAtom(value);
  } else {
    wrapper.ClassicObjectOutput::writeAtom(value);
  }
}

}  // namespace zemplar
