// vm/core/string.h: zemplar::String, the VM's immutable string of UTF-16
// code units, stored 8 bits wide when every unit is below 0x100 and 16 bits
// wide otherwise. A string is dynamic (owns a collector block, perhaps with
// spare room after its units), static (units in memory it does not own: C
// constants, a caller's buffer) or dependent (a range of a master string).
// Invariants: a master is never dependent; a dependent string has its
// master's width; only non-dependent strings cache an index value; only
// dynamic strings have units left. Strings are reference counted (see
// Vxgc::RCObject) and used on the thread that holds their collector, which
// is why the lazily cached flags need no lock.
//
// Interning is the core's (internSubstring calls it); case mapping is in string_case.cpp,
// comparison, hashing, searching and index parsing in string_compare.cpp.
#pragma once

#include <cassert>
#include <cstdint>

#include "gc/gc.h"
#include "vm/core/atom.h"
#include "vm/core/scriptable_object.h"

namespace zemplar {

class DudCore;

class String : public ZemplarScriptableObject {
 public:
  // Flags word.
  static constexpr std::uint32_t kWidth16 = 0x1;
  static constexpr std::uint32_t kKindMask = 0x6;
  static constexpr std::uint32_t kDynamic = 0x0;
  static constexpr std::uint32_t kStatic = 0x2;
  static constexpr std::uint32_t kDependent = 0x4;
  static constexpr std::uint32_t k7Bit = 0x8;
  static constexpr std::uint32_t kInterned = 0x10;
  static constexpr std::uint32_t kNotIntAtomIndex = 0x20;  // index (if any) needs more than 28 bits
  static constexpr std::uint32_t kNotArrayIndex = 0x40;
  static constexpr std::uint32_t kCachedIntAtomIndex = 0x80;  // extra holds an index below 2^28
  static constexpr std::uint32_t kCachedArrayIndex = 0x100;   // extra holds an index below 2^32-1
  static constexpr std::uint32_t kUnitsLeftShift = 9;
  static constexpr std::uint32_t kMaxUnitsLeft = 0xFFFFFFFFu >> kUnitsLeftShift;

  // Desired widths of the creators.
  static constexpr std::int32_t kAutoWidth = -1;
  static constexpr std::int32_t kWidth8 = 0;
  static constexpr std::int32_t kWidth16Units = 1;

  // substrByCount: a count at least this large means "to the end".
  static constexpr std::int32_t kToEnd = 0x7FFFFFF;

  ~String() override;

  [[nodiscard]] Atom toAtom() const override { return atom::fromPointer(this, AtomKind::String); }
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // ---- creators ----
  // Room for length + extra units; copies length units from data when given.
  // Lengths beyond int32 end in the too-large abort.
  [[nodiscard]] static String* createDynamic(Vxgc::GC* gc, const void* data, std::int32_t length,
                                             std::int32_t width, bool is7Bit,
                                             std::int32_t extra = 0);
  // From Latin-1 bytes (length -1: NUL-terminated; null bytes: empty text).
  // With isStatic (or no bytes) and 8-bit width, refers to the bytes
  // without copying: they must outlive the string.
  [[nodiscard]] static String* createLatin1(DudCore* core, const char* bytes,
                                            std::int32_t length = -1,
                                            std::int32_t desiredWidth = kAutoWidth,
                                            bool isStatic = false);
  // From UTF-16 units; null when strict and a high surrogate is not followed
  // by a low one, or when width 0 is asked and a unit needs 16 bits.
  [[nodiscard]] static String* createUTF16(DudCore* core, const char16_t* units,
                                           std::int32_t length = -1,
                                           std::int32_t desiredWidth = kAutoWidth,
                                           bool isStatic = false, bool strict = false);
  // From UTF-8; null when strict and the bytes are not valid, or when width
  // 0 is asked and a character needs 16 bits. Lenient decoding keeps each
  // invalid byte as one unit of its own value.
  [[nodiscard]] static String* createUTF8(DudCore* core, const std::uint8_t* bytes,
                                          std::int32_t length = -1,
                                          std::int32_t desiredWidth = kAutoWidth,
                                          bool isStatic = false, bool strict = false);

  // ---- ranges and concatenation ----
  // Units [start, end), both clamped to [0, length]. Shares the units of
  // the outermost master.
  [[nodiscard]] static String* substringRange(String* s, std::int32_t start, std::int32_t end);
  // count units from start (clamped); count >= kToEnd means to the end, a
  // negative end counts from the end.
  [[nodiscard]] static String* substrByCount(String* s, std::int32_t start, std::int32_t count);
  // s followed by count units of the given width. May write into spare room
  // after s's units (the result then depends on s's master); s itself never
  // changes. The units are read after allocations that may reap: units of
  // another String need that String held where the collector sees it
  // (append keeps its right operand so).
  [[nodiscard]] static String* appendBuffer(String* s, const void* units, std::int32_t count,
                                            std::int32_t width);
  // left + right; left when right is null or empty.
  [[nodiscard]] static String* append(String* left, String* right);
  // left + right for a non-null right; right when left is null or empty.
  [[nodiscard]] static String* concat(String* left, String* right);
  // The interned string of units [start, end) (clamped): the whole string
  // is interned itself, a part from its units.
  [[nodiscard]] static String* internSubstring(String* s, std::int32_t start, std::int32_t end);
  // Gives a dependent string its own copy when it is much shorter than its
  // master (called before interning).
  static void detachFromMaster(String* s);
  // Gives a string its own copy when it depends on a master, or borrows
  // units from [rangeStart, rangeStart + rangeSize) (memory about to go).
  static void detachFromRange(String* s, const void* rangeStart, std::size_t rangeSize);

  // ---- reading ----
  [[nodiscard]] std::int32_t length() const { return m_length; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  [[nodiscard]] bool is8Bit() const { return (m_flags & kWidth16) == 0; }
  [[nodiscard]] std::int32_t width() const { return std::int32_t(m_flags & kWidth16); }
  [[nodiscard]] std::uint32_t kind() const { return m_flags & kKindMask; }
  [[nodiscard]] bool isDependent() const { return kind() == kDependent; }
  [[nodiscard]] bool isStatic() const { return kind() == kStatic; }
  [[nodiscard]] bool isDynamic() const { return kind() == kDynamic; }
  [[nodiscard]] bool isInterned() const { return (m_flags & kInterned) != 0; }
  void setInterned() { m_flags |= kInterned; }
  [[nodiscard]] std::uint32_t unitsLeft() const { return m_flags >> kUnitsLeftShift; }
  // The master of a dependent string, else null.
  [[nodiscard]] String* master() const { return isDependent() ? m_extra.master : nullptr; }
  // The address of the first unit (through the master for a dependent string).
  [[nodiscard]] const void* units() const {
    if (isDependent()) {
      return static_cast<const char*>(m_extra.master->m_buffer.pointer) + m_buffer.offset;
    }
    return m_buffer.pointer;
  }
  [[nodiscard]] const std::uint8_t* latin1Units() const {
    assert(is8Bit());
    return static_cast<const std::uint8_t*>(units());
  }
  [[nodiscard]] const char16_t* utf16Units() const {
    assert(!is8Bit());
    return static_cast<const char16_t*>(units());
  }
  // No bounds check.
  [[nodiscard]] char16_t codeUnitAt(std::int32_t index) const {
    return is8Bit() ? latin1Units()[index] : utf16Units()[index];
  }
  // True and the value when the string is an array index (1 to 10 digits,
  // no leading zero, below 2^32 - 1); the answer is cached.
  [[nodiscard]] bool getIndex(std::uint32_t& value);
  // The integer atom of an index below 2^28, else 0; cached.
  [[nodiscard]] Atom getIntAtom();
  // Every unit is tab, LF, CR or space (true for the empty string).
  [[nodiscard]] bool isWhitespace() const;
  // ECMAScript ToNumber of the text.
  [[nodiscard]] double toNumber() const;

  // ---- comparison and hashing ----
  // Compares other[start, start + length) (length < 1 or past the end: to
  // other's end) with this string: the first difference other - this, or
  // the sign of (range length - this length); -1 when start is past other's end.
  [[nodiscard]] std::int32_t compareRange(const String* other, std::int32_t start,
                                          std::int32_t length) const;
  // Positive when s sorts after other (a null other: 1 for an empty s, else 0).
  [[nodiscard]] static std::int32_t compare(const String* s, const String* other);
  [[nodiscard]] static bool equals(const String* a, const String* b);
  [[nodiscard]] bool equalsUTF16(const char16_t* units, std::int32_t count) const;
  [[nodiscard]] bool equalsLatin1(const char* bytes, std::int32_t length = -1) const;
  // The units from position equal the bytes (false for null bytes, a
  // position at or past the end, or bytes running past the end).
  [[nodiscard]] bool matchesLatin1(const char* bytes, std::int32_t length,
                                   std::int32_t position) const;
  [[nodiscard]] bool matchesLatin1CaseInsensitive(const char* bytes, std::int32_t length,
                                                  std::int32_t position) const;
  [[nodiscard]] std::int32_t hashCode() const;
  [[nodiscard]] static std::int32_t hashLatin1(const char* bytes, std::int32_t length);
  [[nodiscard]] static std::int32_t hashUTF16(const char16_t* units, std::int32_t count);

  // ---- searching (unit indices, -1 when absent) ----
  [[nodiscard]] std::int32_t indexOfCharCode(char16_t code, std::int32_t start,
                                             std::int32_t end) const;
  [[nodiscard]] std::int32_t indexOfString(const String* sub, std::int32_t start) const;
  [[nodiscard]] std::int32_t lastIndexOfString(const String* sub, std::int32_t start) const;
  [[nodiscard]] std::int32_t indexOfLatin1(const char* bytes, std::int32_t length,
                                           std::int32_t start, std::int32_t end) const;

  // ---- case mapping ----
  [[nodiscard]] static char16_t unicharToUpper(char16_t c);
  [[nodiscard]] static char16_t unicharToLower(char16_t c);
  // The mapped string, or s itself when no unit changes.
  [[nodiscard]] static String* toUpperCase(String* s);
  [[nodiscard]] static String* toLowerCase(String* s);

  // ---- natives of String values (string_methods.cpp) ----
  // Positions arrive as int (the private forms) or Number (the AS3 forms,
  // made integral first: NaN gives 0). A null search string stands for
  // "null". Out-of-range positions give the empty string, NaN or -1; none
  // raises.
  std::int32_t get_length() { return m_length; }
  // Starting at i (below 0: 0); the Number form maps the start with
  // MathUtils::normalizeIndex.
  std::int32_t _indexOf(String* sub, std::int32_t i);
  std::int32_t indexOf(String* sub, double i);
  // Searching back from i; the Number form uses the length for NaN.
  std::int32_t _lastIndexOf(String* sub, std::int32_t i);
  std::int32_t lastIndexOf(String* sub, double i);
  // The unit at i as a string (the core's one-unit string below 128); the
  // empty string out of range.
  String* _charAt(std::int32_t i);
  String* charAt(double i);
  // The unit at i; NaN out of range.
  double _charCodeAt(std::int32_t i);
  double charCodeAt(double i);
  // compare(this, other): by UTF-16 units, positive when this sorts after.
  std::int32_t localeCompare(String* other);
  // Bounds counted from the end when negative, limited to the length.
  String* _slice(std::int32_t start, std::int32_t end);
  String* slice(double start, double end);
  // Both bounds clamped to [0, length]; the smaller is the start.
  String* _substring(std::int32_t start, std::int32_t end);
  String* substring(double start, double end);
  // count units from start (counted from the end when negative); the end
  // start + count counts back from the length when negative.
  String* _substr(std::int32_t start, std::int32_t count);
  String* substr(double start, double count);
  // Case mapping of this string's UTF-16 units.
  String* toLowerCase() { return toLowerCase(this); }
  String* toUpperCase() { return toUpperCase(this); }

  // Sets the 7-bit flag once a reader has found every unit below 0x80.
  void note7Bit() { m_flags |= k7Bit; }

 private:
  String(std::int32_t length, std::uint32_t flags) : m_length(length), m_flags(flags) {}

  // A static string over units the caller keeps alive.
  [[nodiscard]] static String* createStatic(Vxgc::GC* gc, const void* units, std::int32_t length,
                                            std::uint32_t flags);
  // A dependent string of length units from unit `start` of master.
  [[nodiscard]] static String* createDependent(String* master, std::int32_t start,
                                               std::int32_t length, std::uint32_t flags7Bit);
  // Copies the units into an own block of exactly their size.
  void makeOwnCopy();
  // Unit offset of a dependent string within its master (0 otherwise).
  [[nodiscard]] std::int32_t startInMaster() const {
    return isDependent() ? std::int32_t(m_buffer.offset >> width()) : 0;
  }
  // Units the block of a dynamic string can hold.
  [[nodiscard]] std::int64_t blockCapacity() const;
  [[nodiscard]] bool parseIndex(std::uint32_t& value) const;
  void setUnitsLeft(std::uint32_t units) {
    m_flags = (m_flags & ((1u << kUnitsLeftShift) - 1)) | units << kUnitsLeftShift;
  }

  union Buffer {
    const void* pointer;  // first unit (dynamic, static)
    std::intptr_t offset;  // byte offset in the master's units (dependent)
  } m_buffer{nullptr};
  union Extra {
    String* master;        // dependent: counted
    std::uintptr_t index;  // otherwise: the cached index (flags 0x80, 0x100)
  } m_extra{nullptr};
  std::int32_t m_length;
  std::uint32_t m_flags;
};

}  // namespace zemplar
