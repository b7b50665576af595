// player/core/string_rep16.h: StringRep16, the older script model's immutable
// UTF-16 string in collected memory, and StringBuffer16, the growable buffer
// its natives build strings with. A string remembers whether its text came
// from code-page content (SWF 5 and older): such text never equals Unicode
// text unless both are pure ASCII. Concatenation makes a chain node in
// constant time (its prefix, then its own units, shared with the appended
// string); the chain is flattened in place on the first read of the units.
// Units never change once flat. The 8-bit form is cached on first use; the
// case-folded interned twin serves case-insensitive names of old content.
// The player supplies the collector, the shared empty string and its name
// table through StringRep16Host. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"

class StringRep16;
namespace zemplar {
class String;
}

// What a player gives its strings.
class StringRep16Host {
 public:
  virtual ~StringRep16Host() = default;
  [[nodiscard]] virtual Vxgc::GC* stringCollector() = 0;
  // The shared empty string, made at start-up and kept alive by the player.
  [[nodiscard]] virtual StringRep16* emptyString() = 0;
  // The player's interned string equal to s (its name table).
  [[nodiscard]] virtual StringRep16* internName(StringRep16* s) = 0;
};

class StringRep16 : public Vxgc::GCFinalizedObject {
 public:
  // A flat string of min(count, units before the first 0) units; null units
  // give an empty string.
  StringRep16(const char16_t* units, std::int32_t count, bool codePage);
  ~StringRep16() override;

  // ---- creation (empty results are the host's shared empty string) ----
  // Below SWF 6 the bytes are system-code-page text (flag set), else UTF-8.
  [[nodiscard]] static StringRep16* newFromCString(StringRep16Host& host, const char* text, std::int32_t swfVersion);
  [[nodiscard]] static StringRep16* newFromWide(StringRep16Host& host, const char16_t* units, std::int32_t count,
                                                std::int32_t swfVersion);
  [[nodiscard]] static StringRep16* newFromWideString(StringRep16Host& host, const char16_t* units,
                                                      std::int32_t swfVersion);
  [[nodiscard]] static StringRep16* newFromString(StringRep16Host& host, zemplar::String* s);
  [[nodiscard]] static StringRep16* getEmpty(StringRep16Host& host) { return host.emptyString(); }
  // Units start up to end (end -1: the end), flag copied.
  [[nodiscard]] static StringRep16* substring(StringRep16Host& host, StringRep16* s, std::int32_t start,
                                              std::int32_t end);
  // ref becomes ref + other (either side empty: the other string itself).
  static void concat(StringRep16*& ref, StringRep16* other);
  // New flat copies; an empty string is returned itself.
  [[nodiscard]] static StringRep16* toLowerCase(StringRep16* s);
  [[nodiscard]] static StringRep16* toUpperCase(StringRep16* s);

  // ---- reading ----
  [[nodiscard]] std::int32_t length() const { return m_length; }
  [[nodiscard]] bool isCodePage() const { return m_codePage != 0; }
  // Flattens; the NUL-terminated units. Inline: flat strings (every
  // interned name) answer at once.
  const char16_t* getBuffer() {
    if (m_prefix.get() != nullptr) flatten();
    return m_units.get();
  }
  // NaN for a negative index; past the end 0 for code-page text, else NaN.
  [[nodiscard]] double charCodeAt(std::int32_t index);
  // 0 when equal; text of different origin with non-ASCII units never is.
  [[nodiscard]] static std::int32_t compare(StringRep16* a, StringRep16* b);
  [[nodiscard]] static bool equals(StringRep16* a, StringRep16* b) { return compare(a, b) == 0; }
  // The same rules against NUL-terminated units of the given origin.
  [[nodiscard]] std::int32_t compareWide(const char16_t* units, bool codePage);
  // Units start..end (end -1: the end) equal other.
  [[nodiscard]] bool equalsAt(StringRep16Host& host, std::int32_t start, std::int32_t end, StringRep16* other);
  // Offset from start of the first unit at or after start, -1 when there is
  // none or it is the last unit.
  [[nodiscard]] std::int32_t indexOfSeparator(char16_t unit, std::int32_t start);
  // The bytes match the units as far as both go.
  [[nodiscard]] bool startsWith(const char* text);
  // New copies (freed with Vxgc::systemFree); null for an empty string.
  // toCString gives code-page text back in the system code page.
  [[nodiscard]] char* toUTF8();
  [[nodiscard]] char* toCString();
  // The interned lower-case twin (the string itself when it has no upper-case ASCII).
  StringRep16* internFolded(StringRep16Host& host);
  // The twin when it is already known (null before the first internFolded):
  // the hot path of name lookups, without a call.
  [[nodiscard]] StringRep16* knownFolded() const { return m_folded.get(); }
  // The value of a name whose text is a decimal integer, attached when the
  // name is interned; null for other strings.
  [[nodiscard]] const std::int32_t* cachedInteger() const { return m_integerValue; }
  void setCachedInteger(std::int32_t* block) { m_integerValue = block; }
  // Where a lookup last found a slot of this name in an object's slot
  // array (-1 before any): objects built alike hold a name at one position,
  // so a lookup first tries it, confirming it by the slot's name. Only a
  // hint: any value is safe to store or read (player thread).
  [[nodiscard]] std::int32_t slotHint() const { return m_slotHint; }
  void setSlotHint(std::int32_t position) { m_slotHint = position; }

 private:
  StringRep16() = default;
  void flatten();
  [[nodiscard]] static StringRep16* mapCase(StringRep16* s, bool upper);
  [[nodiscard]] static StringRep16* make(Vxgc::GC* gc, const char16_t* units, std::int32_t count, bool codePage);

  Vxgc::WriteBarrier<StringRep16> m_prefix;  // text before this node's own units; null when flat
  char* m_utf8 = nullptr;                    // the cached 8-bit form (system allocator)
  std::int32_t m_length = 0;                 // units of the whole text
  std::int32_t m_slotHint = -1;              // beside m_length: no growth
  Vxgc::WriteBarrier<StringRep16> m_folded;  // the interned lower-case twin
  std::uint8_t m_codePage = 0;
  Vxgc::WriteBarrier<char16_t> m_units;  // own units (all of them when flat), 0-terminated
  Vxgc::WriteBarrier<std::int32_t> m_integerValue;  // a collected 4-byte block, or null
};

// A growable NUL-terminated UTF-16 buffer (system allocator); the units after
// count are always 0.
class StringBuffer16 {
 public:
  explicit StringBuffer16(std::int32_t capacity);
  ~StringBuffer16();
  StringBuffer16(const StringBuffer16&) = delete;
  StringBuffer16& operator=(const StringBuffer16&) = delete;

  void append(const char16_t* units, std::int32_t count);
  void appendString(StringRep16* s);
  void push(char16_t unit);

  [[nodiscard]] const char16_t* units() const { return m_units; }
  [[nodiscard]] std::int32_t count() const { return m_count; }
  [[nodiscard]] std::int32_t capacity() const { return m_capacity; }

 private:
  void grow(std::int64_t capacity);

  char16_t* m_units;
  std::int32_t m_capacity;
  std::int32_t m_count = 0;
};
