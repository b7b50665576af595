// vm/core/output_stream.h: the stream family for text the VM writes outside
// ActionScript strings. OutputStream: a byte sink. PrintWriter: formatted
// text over a sink, tracking the column. StringOutputStream: a sink that
// collects bytes in a growing, NUL-terminated collected buffer.
// TextBufferWriter: a print writer over its own string stream, for building
// one text. Text is UTF-8; a String's code units are written one by one (a
// surrogate pair as two 3-byte sequences), so the String decoders give back
// the same units.
//
// No output is lost silently: a sink that accepts fewer bytes than offered
// makes its writer report failed(), and TextBufferWriter::toString turns a
// failed text into the heap's out-of-memory abort instead of a truncated
// string.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"

namespace Vxgc {
class GC;
}

namespace zemplar {

class DudCore;
class MethodInfo;
class Multiname;
class Traits;
class Namespace;
class String;

class OutputStream : public Vxgc::GCObject {
 public:
  virtual ~OutputStream() = default;
  // Writes count bytes; returns the number accepted.
  virtual std::int32_t write(const void* bytes, std::int32_t count) = 0;
};

class PrintWriter : public OutputStream {
 public:
  // Without a stream everything written is swallowed.
  explicit PrintWriter(DudCore* core = nullptr, OutputStream* stream = nullptr)
      : m_stream(stream), m_core(core) {}

  void setStream(OutputStream* stream) { m_stream = stream; }
  [[nodiscard]] OutputStream* stream() const { return m_stream; }
  void setCore(DudCore* core) { m_core = core; }
  [[nodiscard]] std::int32_t column() const { return m_column; }
  // A write reached the stream and was not taken whole.
  [[nodiscard]] bool failed() const { return m_failed; }

  // Passes the bytes on (0 without a stream) and moves the column: a tab to
  // the next multiple of 8, a newline to 0, any other byte by 1.
  std::int32_t write(const void* bytes, std::int32_t count) override;

  PrintWriter& writeChar(char c);
  // Two / four upper-case hexadecimal digits of the low 8 / 16 bits.
  PrintWriter& writeHexByte(std::uint32_t value);
  PrintWriter& writeHexWord(std::uint32_t value);
  // One byte below 128, else the UTF-8 encoding (up to 6 bytes).
  PrintWriter& writeUnicodeChar(std::uint32_t code);
  PrintWriter& writeCString(const char* text);
  // Each unit as one byte below 128, else that unit's UTF-8 encoding; a
  // null String writes "(null)".
  PrintWriter& writeString(const String* s);
  // The format with "%1", "%2", "%3" replaced by the Strings (a null one by
  // nothing); "%" and any other byte write nothing; a final "%" ends it.
  PrintWriter& writeFormat(const char* format, const String* s1 = nullptr, const String* s2 = nullptr,
                           const String* s3 = nullptr);
  // The URI; a null namespace writes "null".
  PrintWriter& writeNamespace(const Namespace* ns);
  // The multiname's text in mode 0 (namespace sets shown).
  PrintWriter& writeMultiname(const Multiname& name);
  // The type's text (Traits::format); null writes "*".
  PrintWriter& writeTraits(Traits* traits);
  // The method's name (MethodInfo::getMethodName); null writes "null".
  PrintWriter& writeMethod(MethodInfo* method);
  // The number text of the value (shortest form).
  PrintWriter& writeDouble(double value);
  PrintWriter& writeInt(std::int32_t value);
  PrintWriter& writeUint(std::uint32_t value);

 private:
  std::int32_t m_column = 0;
  bool m_failed = false;
  OutputStream* m_stream;
  DudCore* m_core;
};

class StringOutputStream : public OutputStream {
 public:
  static constexpr std::int32_t kInitialCapacity = 256;

  // An empty text in a 256-byte buffer from gc.
  explicit StringOutputStream(Vxgc::GC* gc);
  // Frees the buffer at once.
  ~StringOutputStream() override;
  StringOutputStream(const StringOutputStream&) = delete;
  StringOutputStream& operator=(const StringOutputStream&) = delete;

  // Appends; returns count, or 0 with the text unchanged when the larger
  // buffer could not be had. A text beyond int32 ends in the too-large abort.
  std::int32_t write(const void* bytes, std::int32_t count) override;

  [[nodiscard]] const char* c_str() const { return m_buffer; }
  [[nodiscard]] std::int32_t length() const { return m_length; }
  // Bytes the buffer holds, the terminating NUL included.
  [[nodiscard]] std::int32_t capacity() const;

 private:
  void storeBuffer(char* buffer);

  Vxgc::GC* m_gc;
  char* m_buffer = nullptr;
  std::int32_t m_length = 0;
};

class TextBufferWriter : public PrintWriter {
 public:
  explicit TextBufferWriter(DudCore* core);

  [[nodiscard]] const char* c_str() const { return m_text.c_str(); }
  [[nodiscard]] std::int32_t length() const { return m_text.length(); }
  // The text decoded from UTF-8. Never truncated: a text that could not be
  // kept whole ends in the out-of-memory abort.
  [[nodiscard]] String* toString();

 private:
  DudCore* m_owner;
  StringOutputStream m_text;
};

}  // namespace zemplar
