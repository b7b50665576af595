// vm/core/output_stream.cpp: print writers and string streams.
#include "vm/core/output_stream.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/dud_core.h"
#include "vm/core/managed_size.h"
#include "vm/core/math_utils.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// ---- PrintWriter ----

std::int32_t PrintWriter::write(const void* bytes, std::int32_t count) {
  // Having nothing to write, or no stream to write to, is not a failure, so m_failed stays as it
  // was.
  if (m_stream == nullptr || count <= 0) return 0;
  const std::int32_t accepted = m_stream->write(bytes, count);
  // The flag is set here and not cleared again, so one short write marks the whole text as
  // incomplete. The column below moves only over the accepted bytes.
  if (accepted < count) m_failed = true;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  for (std::int32_t i = 0; i < accepted; ++i) {
    if (b[i] == '\t') {
      // Adding 8 and clearing the low three bits gives the next tab stop: column 3 becomes 11 and
      // then 8, and column 8 becomes 16.
      m_column = (m_column + 8) & ~7;
    } else if (b[i] == '\n') {
      m_column = 0;
    } else {
      ++m_column;
    }
  }
  return accepted;
}

PrintWriter& PrintWriter::writeChar(char c) {
  write(&c, 1);
  return *this;
}

PrintWriter& PrintWriter::writeHexByte(std::uint32_t value) {
  const char digits[2] = {kHexDigits[(value >> 4) & 0xF], kHexDigits[value & 0xF]};
  write(digits, 2);
  return *this;
}

PrintWriter& PrintWriter::writeHexWord(std::uint32_t value) {
  // writeHexByte masks its argument, so higher bits need no clearing here: 0x12345 writes 23 and
  // then 45.
  writeHexByte(value >> 8);
  return writeHexByte(value);
}

PrintWriter& PrintWriter::writeUnicodeChar(std::uint32_t code) {
  std::uint8_t bytes[6];
  write(bytes, utf8EncodeChar(code, bytes));
  return *this;
}

PrintWriter& PrintWriter::writeCString(const char* text) {
  write(text, checkedStrlen(text));
  return *this;
}

PrintWriter& PrintWriter::writeString(const String* s) {
  if (s == nullptr) return writeCString("(null)");
  // Runs of 7-bit units go out in one write.
  char run[128];
  // Holds the number of units waiting in run. The loop flushes them when the buffer is full or a
  // unit of 0x80 or more arrives; the waiting units must go out before that unit to keep the
  // order. Flushing an empty run is harmless, since write ignores a count of 0.
  std::int32_t used = 0;
  for (std::int32_t i = 0; i < s->length(); ++i) {
    const char16_t unit = s->codeUnitAt(i);
    if (unit < 0x80) {
      run[used++] = char(unit);
      if (used < std::int32_t(sizeof run)) continue;
    }
    write(run, used);
    used = 0;
    if (unit >= 0x80) writeUnicodeChar(unit);
  }
  write(run, used);
  return *this;
}

PrintWriter& PrintWriter::writeFormat(const char* format, const String* s1, const String* s2,
                                      const String* s3) {
  const String* arguments[3] = {s1, s2, s3};
  // run marks the start of literal text not yet written, and p scans ahead of it. For "a%1b" the
  // loop writes "a", then the first String, moves run to the "b", and writes that when it meets
  // the NUL.
  const char* run = format;
  const char* p = format;
  for (;; ++p) {
    if (*p != '%' && *p != 0) continue;
    write(run, std::int32_t(p - run));
    if (*p == 0 || p[1] == 0) break;
    ++p;
    if (*p >= '1' && *p <= '3' && arguments[*p - '1'] != nullptr) writeString(arguments[*p - '1']);
    run = p + 1;
  }
  return *this;
}

PrintWriter& PrintWriter::writeNamespace(const Namespace* ns) {
  if (ns == nullptr) return writeCString("null");
  return writeString(ns->getURI());
}

PrintWriter& PrintWriter::writeMultiname(const Multiname& name) {
  assert(m_core != nullptr && "formatting names needs the core");
  return writeString(name.format(m_core, Multiname::kModeFull));
}

PrintWriter& PrintWriter::writeTraits(Traits* traits) {
  if (traits == nullptr) return writeChar('*');
  assert(m_core != nullptr && "formatting types needs the core");
  return writeString(traits->format(m_core));
}

PrintWriter& PrintWriter::writeMethod(MethodInfo* method) {
  if (method == nullptr) return writeCString("null");
  return writeString(method->getMethodName());
}

PrintWriter& PrintWriter::writeDouble(double value) {
  const DoubleText text = MathUtils::convertDoubleToString(value, MathUtils::DTOSTR_SHORTEST, 15);
  write(text.data(), std::int32_t(text.size()));
  return *this;
}

PrintWriter& PrintWriter::writeInt(std::int32_t value) {
  const IntegerText text = MathUtils::convertIntegerToString(value, false);
  write(text.data(), std::int32_t(text.size()));
  return *this;
}

PrintWriter& PrintWriter::writeUint(std::uint32_t value) {
  const IntegerText text = MathUtils::convertIntegerToString(std::int32_t(value), true);
  write(text.data(), std::int32_t(text.size()));
  return *this;
}

// ---- StringOutputStream ----

StringOutputStream::StringOutputStream(Vxgc::GC* gc) : m_gc(gc) {
  // The buffer is terminated from the start, so c_str() is a valid empty text before the first
  // write.
  auto* buffer = static_cast<char*>(gc->alloc(kInitialCapacity, 0));
  buffer[0] = 0;
  storeBuffer(buffer);
}

StringOutputStream::~StringOutputStream() {
  if (m_buffer != nullptr) Vxgc::GC::free(m_buffer);
  m_buffer = nullptr;
  m_length = 0;
}

std::int32_t StringOutputStream::capacity() const { return std::int32_t(managedUsableSize(m_buffer)); }

void StringOutputStream::storeBuffer(char* buffer) {
  // The stream may lie in a collected object, whose marking must see the
  // new buffer.
  void* owner = m_gc->findObjectStart(this);
  Vxgc::GC::writeBarrierContainer(m_gc, owner, &m_buffer, buffer);
}

std::int32_t StringOutputStream::write(const void* bytes, std::int32_t count) {
  if (count <= 0) return 0;
  // The sum is taken in 64 bits so that a length near the int32 limit cannot wrap before the test
  // below sees it.
  const std::int64_t needed = std::int64_t(m_length) + count;
  if (needed >= std::numeric_limits<std::int32_t>::max()) signalObjectTooLarge();
  // The comparison is >= because the NUL needs a byte of its own. With a capacity of 256, a text
  // of 255 bytes still fits, while one of 256 moves to a block of at least 514.
  if (needed >= capacity()) {
    auto* fresh = static_cast<char*>(m_gc->alloc(std::size_t(2 * needed + 2), Vxgc::kAllocMayFail));
    if (fresh == nullptr) return 0;
    // The extra byte copies the terminating NUL, so the new buffer is a complete text before it
    // replaces the old one.
    std::memcpy(fresh, m_buffer, std::size_t(m_length) + 1);
    char* old = m_buffer;
    storeBuffer(fresh);
    // The old block is freed only after the field points to the new one, so m_buffer never refers
    // to freed memory.
    Vxgc::GC::free(old);
  }
  std::memcpy(m_buffer + m_length, bytes, std::size_t(count));
  m_length += count;
  m_buffer[m_length] = 0;
  return count;
}

// ---- TextBufferWriter ----

TextBufferWriter::TextBufferWriter(DudCore* core) : PrintWriter(core), m_owner(core), m_text(core->getGC()) {
  // The base class is constructed before m_text, so the stream is attached here rather than passed
  // to the PrintWriter constructor.
  setStream(&m_text);
}

String* TextBufferWriter::toString() {
  if (failed()) Vxgc::GC::getGC(c_str())->getHeap()->abort();
  return m_owner->newStringUTF8(reinterpret_cast<const std::uint8_t*>(c_str()), length(), false);
}

}  // namespace zemplar
