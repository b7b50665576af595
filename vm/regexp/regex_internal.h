// vm/regexp/regex_internal.h: what the compiler and matcher share: the opcode
// set and its fixed lengths, the two-byte big-endian links and numbers inside
// compiled code, table offsets, UTF-8 and newline helpers. Compiled code is
// only ever produced by the compiler, so the matcher asserts its shape.
#pragma once

#include <cassert>
#include <cstdint>

#include "vm/regexp/regex_engine.h"

// --- Table layout -------------------------------------------------------------
inline constexpr int kLowerCaseOffset = 0;
inline constexpr int kCaseFlipOffset = 256;
inline constexpr int kClassBitsOffset = 512;
inline constexpr int kCtypesOffset = 832;
// Class bitmaps inside the class-bits block, 32 bytes each.
enum ClassBits : int {
  kCbitSpace = 0,
  kCbitXdigit = 32,
  kCbitDigit = 64,
  kCbitUpper = 96,
  kCbitLower = 128,
  kCbitWord = 160,
  kCbitGraph = 192,
  kCbitPrint = 224,
  kCbitPunct = 256,
  kCbitCntrl = 288,
};
inline constexpr std::uint8_t kCtypeSpace = 0x01;
inline constexpr std::uint8_t kCtypeLetter = 0x02;
inline constexpr std::uint8_t kCtypeDigit = 0x04;
inline constexpr std::uint8_t kCtypeXdigit = 0x08;
inline constexpr std::uint8_t kCtypeWord = 0x10;
inline constexpr std::uint8_t kCtypeMeta = 0x80;

// --- Opcodes ------------------------------------------------------------------
enum Opcode : std::uint8_t {
  OP_END,  // 0: end of pattern
  OP_SOD, OP_SOM, OP_SET_SOM,
  OP_NOT_WORD_BOUNDARY, OP_WORD_BOUNDARY,
  OP_NOT_DIGIT, OP_DIGIT, OP_NOT_WHITESPACE, OP_WHITESPACE, OP_NOT_WORDCHAR, OP_WORDCHAR,
  OP_ANY, OP_ANYBYTE,
  OP_NOTPROP, OP_PROP,  // never compiled (no property support)
  OP_ANYNL, OP_NOT_HSPACE, OP_HSPACE, OP_NOT_VSPACE, OP_VSPACE,
  OP_EXTUNI,  // never compiled
  OP_EODN, OP_EOD,
  OP_OPT,  // 24: set the inline case/multiline/dotall options
  OP_CIRC, OP_DOLL,
  OP_CHAR, OP_CHARNC, OP_NOT,  // 27..29
  // Single-character repeats (the character follows; counts first for UPTO/EXACT).
  OP_STAR, OP_MINSTAR, OP_PLUS, OP_MINPLUS, OP_QUERY, OP_MINQUERY,
  OP_UPTO, OP_MINUPTO, OP_EXACT, OP_POSSTAR, OP_POSPLUS, OP_POSQUERY, OP_POSUPTO,
  OP_NOTSTAR, OP_NOTMINSTAR, OP_NOTPLUS, OP_NOTMINPLUS, OP_NOTQUERY, OP_NOTMINQUERY,
  OP_NOTUPTO, OP_NOTMINUPTO, OP_NOTEXACT, OP_NOTPOSSTAR, OP_NOTPOSPLUS, OP_NOTPOSQUERY,
  OP_NOTPOSUPTO,
  OP_TYPESTAR, OP_TYPEMINSTAR, OP_TYPEPLUS, OP_TYPEMINPLUS, OP_TYPEQUERY, OP_TYPEMINQUERY,
  OP_TYPEUPTO, OP_TYPEMINUPTO, OP_TYPEEXACT, OP_TYPEPOSSTAR, OP_TYPEPOSPLUS,
  OP_TYPEPOSQUERY, OP_TYPEPOSUPTO,
  // Repeats of classes and back-references (follow the item).
  OP_CRSTAR, OP_CRMINSTAR, OP_CRPLUS, OP_CRMINPLUS, OP_CRQUERY, OP_CRMINQUERY,
  OP_CRRANGE, OP_CRMINRANGE,
  OP_CLASS, OP_NCLASS, OP_XCLASS,
  OP_REF, OP_RECURSE, OP_CALLOUT,
  OP_ALT, OP_KET, OP_KETRMAX, OP_KETRMIN,
  OP_ASSERT, OP_ASSERT_NOT, OP_ASSERTBACK, OP_ASSERTBACK_NOT,
  OP_REVERSE, OP_ONCE, OP_BRA, OP_CBRA, OP_COND,
  OP_SBRA, OP_SCBRA, OP_SCOND,  // the forms of repeated groups that may match empty
  OP_CREF, OP_RREF, OP_DEF,
  OP_BRAZERO, OP_BRAMINZERO,
  OP_PRUNE, OP_SKIP, OP_THEN, OP_COMMIT, OP_FAIL, OP_ACCEPT,  // 104..109
  OP_TABLE_END
};
static_assert(OP_ACCEPT == 109, "opcode numbering");

// Repeat kinds within each block of thirteen single-item repeat opcodes.
inline constexpr int kRepeatBlock = OP_NOTSTAR - OP_STAR;

inline constexpr int LINK_SIZE = 2;
// OP_CLASS and OP_NCLASS: the opcode and a 32-byte bitmap.
inline constexpr int kClassLength = 1 + 32;
// Fixed length of each opcode; character items add their UTF-8 extra bytes,
// OP_XCLASS is variable (its link gives the length).
extern const std::uint8_t kOpLengths[OP_TABLE_END];

// Extended-class layout bits.
inline constexpr std::uint8_t XCL_NOT = 0x01;
inline constexpr std::uint8_t XCL_MAP = 0x02;
inline constexpr std::uint8_t XCL_END = 0;
inline constexpr std::uint8_t XCL_SINGLE = 1;
inline constexpr std::uint8_t XCL_RANGE = 2;

// Value meaning "any recursion" in OP_RREF.
inline constexpr int kRrefAny = 0xFFFF;
// Return codes of the matcher beyond match / no match.
inline constexpr int MATCH_MATCH = 1;
inline constexpr int MATCH_NOMATCH = 0;
inline constexpr int MATCH_COMMIT = -999;
inline constexpr int MATCH_PRUNE = -998;
inline constexpr int MATCH_SKIP = -997;
inline constexpr int MATCH_THEN = -996;

// Newline kinds of a match or compile.
enum class NewlineKind : std::uint8_t { Fixed, Any, AnyCrlf };
struct NewlineConvention {
  NewlineKind kind = NewlineKind::Any;
  int length = 0;            // Fixed: 1 or 2 units
  std::uint8_t unit[2] = {};  // Fixed: the units
};
// Turns a newline field (1..5, 0 = default "any") into a convention; false for 6, 7.
bool regexNewlineFromField(int field, NewlineConvention* out);

// --- Code helpers -------------------------------------------------------------
inline int getLink(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
inline void putLink(std::uint8_t* p, int value) {
  assert(value >= 0 && value <= 0xFFFF && "link out of range");
  p[0] = std::uint8_t(value >> 8);
  p[1] = std::uint8_t(value);
}
inline int get2(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
inline void put2(std::uint8_t* p, int value) {
  p[0] = std::uint8_t(value >> 8);
  p[1] = std::uint8_t(value);
}

// --- UTF-8 helpers (input already validated or produced by the compiler) -------
inline int utf8ExtraBytes(std::uint8_t lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}
// Reads one character; `end` bounds the read (a cut sequence reads what is there).
inline std::uint32_t utf8Decode(const std::uint8_t* p, const std::uint8_t* end, int* len) {
  std::uint32_t c = p[0];
  int extra = utf8ExtraBytes(p[0]);
  if (extra == 0) {
    *len = 1;
    return c;
  }
  if (end - p <= extra) extra = int(end - p) - 1;
  c &= (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (p[i] & 0x3F);
  *len = extra + 1;
  return c;
}
// Writes a character as UTF-8 of up to 6 bytes; returns the byte count.
int utf8Encode(std::uint32_t c, std::uint8_t* out);

// Engine white space for \s and \S (wider than class brackets).
inline bool regexIsWideSpace(std::uint32_t c, const std::uint8_t* ctypes) {
  if (c < 256) return (ctypes[c] & kCtypeSpace) != 0;
  // Characters above 255 are tested by their low 16 bits.
  const std::uint32_t low = c & 0xFFFF;
  return low == 0x00A0 || low == 0x200B || low == 0x2060 || low == 0x3000 || low == 0xFEFF;
}
inline bool regexIsHorizontalSpace(std::uint32_t c) {
  switch (c) {
    case 0x09: case 0x20: case 0xA0: case 0x1680: case 0x180E: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}
inline bool regexIsVerticalSpace(std::uint32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Length of the compiled item at `code` (its whole extent for classes and
// UTF-8 literals; a bracket counts only its opening).
int regexItemLength(const std::uint8_t* code, bool utf8);

// True when the compiled code from `code` up to `endcode` can match the empty
// string. Recursive over nested groups; checks the machine stack on entry and
// reports exhaustion through `stackExhausted`.
bool regex_branch_can_be_empty(const std::uint8_t* code, const std::uint8_t* endcode,
                               bool utf8, bool* stackExhausted);

// Start-of-match facts computed on finished code (work stacks, no recursion).
bool regexIsAnchored(const std::uint8_t* code, int options);
bool regexStartsAtLineStart(const std::uint8_t* code, int options);
// First code unit every match begins with, or -1; sets 0x100 when caseless.
int regexFindFirstUnit(const std::uint8_t* code, int options, bool utf8);
// The bytes a match can begin with, when every alternative starts with a
// mandatory single item; false when no such set can be shown.
// Whether the pattern is one non-capturing group of branches of single
// characters (OP_CHAR, OP_CHARNC), none of them empty, followed by the end.
bool regexPlainCharacterBranches(const std::uint8_t* code, bool utf8);
bool regexStartSet(const std::uint8_t* code, int options, bool utf8, const std::uint8_t* tables,
                   std::uint8_t set[32]);

// Fixed length in characters of the lookbehind branch opened at `code` and
// ending before `end`; -1 when not fixed, -2 for \C in UTF-8 mode.
int regexFixedLength(const std::uint8_t* code, const std::uint8_t* end, bool utf8);
// Start of capturing group `number` in the code before `end`, or none.
const std::uint8_t* regexFindGroup(const std::uint8_t* code, const std::uint8_t* end, int number,
                                   bool utf8);

// Runs the compiled code at one start position (the matcher).
struct MatchData;
int regex_match_frames(MatchData* md, const std::uint8_t* startPtr, const std::uint8_t* code);
