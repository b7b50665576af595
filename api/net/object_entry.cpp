// api/net/object_entry.cpp: the entry operations of the object encodings.
// They choose AMF3 or AMF0 by the stream's object encoding; the readers and
// writers of both formats are not part of the runtime yet, so each format
// raises Error 1001 naming the operation until its codec lands here.
#include "api/net/data_io.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

[[noreturn]] void throwCodecMissing(Toplevel* toplevel, const char* operation) {
  toplevel->throwErrorArg(1001, toplevel->core()->newConstantStringLatin1(operation));
}

bool usesAmf3(const DataIOBase& stream) { return stream.m_objectEncoding > 2; }

}  // namespace

Atom readObject(DataInput& input) {
  throwCodecMissing(input.toplevel(), usesAmf3(input) ? "readObject (AMF3)" : "readObject (AMF0)");
}

void writeObject(DataOutput& output, Atom value) {
  throwCodecMissing(output.toplevel(), usesAmf3(output) ? "writeObject (AMF3)" : "writeObject (AMF0)");
}

}  // namespace zemplar
