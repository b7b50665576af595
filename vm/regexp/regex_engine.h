// vm/regexp/regex_engine.h: the regular-expression engine's outer contract:
// the compiled block, option bits, calls and result codes. The engine works on
// bytes (UTF-8 or byte mode) and byte offsets and knows no VM types; the only
// outside services it calls are regex_alloc/regex_free and the stack check
// hook (regex_memory.h). A compiled block is never changed by matching, so it
// may be shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// --- Public option bits -----------------------------------------------------
inline constexpr int REGEX_CASELESS = 0x1;
inline constexpr int REGEX_MULTILINE = 0x2;
inline constexpr int REGEX_DOTALL = 0x4;
inline constexpr int REGEX_EXTENDED = 0x8;
inline constexpr int REGEX_ANCHORED = 0x10;
inline constexpr int REGEX_DOLLAR_ENDONLY = 0x20;
inline constexpr int REGEX_EXTRA = 0x40;
inline constexpr int REGEX_NOTBOL = 0x80;
inline constexpr int REGEX_NOTEOL = 0x100;
inline constexpr int REGEX_UNGREEDY = 0x200;
inline constexpr int REGEX_NOTEMPTY = 0x400;
inline constexpr int REGEX_UTF8 = 0x800;
inline constexpr int REGEX_NO_AUTO_CAPTURE = 0x1000;
inline constexpr int REGEX_NO_UTF8_CHECK = 0x2000;
inline constexpr int REGEX_AUTO_CALLOUT = 0x4000;
inline constexpr int REGEX_PARTIAL = 0x8000;
inline constexpr int REGEX_FIRSTLINE = 0x40000;
inline constexpr int REGEX_DUPNAMES = 0x80000;
inline constexpr int REGEX_NEWLINE_CR = 0x100000;
inline constexpr int REGEX_NEWLINE_LF = 0x200000;
inline constexpr int REGEX_NEWLINE_CRLF = 0x300000;
inline constexpr int REGEX_NEWLINE_ANY = 0x400000;
inline constexpr int REGEX_NEWLINE_ANYCRLF = 0x500000;
inline constexpr int REGEX_NEWLINE_MASK = 0x700000;

// Bits each call refuses (everything outside its accepted set).
inline constexpr std::uint32_t REGEX_COMPILE_REFUSED_BITS = 0xFF838580u;
inline constexpr std::uint32_t REGEX_EXEC_REFUSED_BITS = 0xFF8F5A6Fu;

// --- Match result codes -----------------------------------------------------
inline constexpr int REGEX_ERROR_NOMATCH = -1;
inline constexpr int REGEX_ERROR_NULL = -2;
inline constexpr int REGEX_ERROR_BADOPTION = -3;
inline constexpr int REGEX_ERROR_BADMAGIC = -4;
inline constexpr int REGEX_ERROR_UNKNOWN_OPCODE = -5;
inline constexpr int REGEX_ERROR_NOMEMORY = -6;
inline constexpr int REGEX_ERROR_NOSUBSTRING = -7;
inline constexpr int REGEX_ERROR_MATCHLIMIT = -8;
inline constexpr int REGEX_ERROR_BADUTF8 = -10;
inline constexpr int REGEX_ERROR_BADUTF8_OFFSET = -11;
inline constexpr int REGEX_ERROR_PARTIAL = -12;
inline constexpr int REGEX_ERROR_BADPARTIAL = -13;
inline constexpr int REGEX_ERROR_INTERNAL = -14;
inline constexpr int REGEX_ERROR_BADCOUNT = -15;
inline constexpr int REGEX_ERROR_RECURSIONLIMIT = -21;
inline constexpr int REGEX_ERROR_BADNEWLINE = -23;

// --- Compile error numbers most callers meet (the full list is 1..61) -------
inline constexpr int REGEX_COMPILE_NESTED_TOO_DEEPLY = 19;  // machine stack ran low
inline constexpr int REGEX_COMPILE_TOO_LARGE = 20;
inline constexpr int REGEX_COMPILE_NO_ERRORTEXT = 99;
// Longest compiled code a block may hold (two-byte links).
inline constexpr int REGEX_MAX_CODE_LENGTH = 65536;

// --- Info codes ---------------------------------------------------------------
enum RegexInfo : int {
  REGEX_INFO_OPTIONS = 0,
  REGEX_INFO_SIZE = 1,
  REGEX_INFO_CAPTURECOUNT = 2,
  REGEX_INFO_BACKREFMAX = 3,
  REGEX_INFO_FIRSTBYTE = 4,
  REGEX_INFO_FIRSTTABLE = 5,
  REGEX_INFO_LASTLITERAL = 6,
  REGEX_INFO_NAMEENTRYSIZE = 7,
  REGEX_INFO_NAMECOUNT = 8,
  REGEX_INFO_NAMETABLE = 9,
  REGEX_INFO_STUDYSIZE = 10,
  REGEX_INFO_DEFAULT_TABLES = 11,
  REGEX_INFO_OKPARTIAL = 12,
  REGEX_INFO_JCHANGED = 13,
  REGEX_INFO_HASCRORLF = 14,
};

// Private flags kept in the high bits of the options word.
inline constexpr std::uint32_t REGEX_FLAG_NOPARTIAL = 0x80000000u;
inline constexpr std::uint32_t REGEX_FLAG_FIRSTSET = 0x40000000u;
inline constexpr std::uint32_t REGEX_FLAG_REQCHSET = 0x20000000u;
inline constexpr std::uint32_t REGEX_FLAG_STARTLINE = 0x10000000u;
inline constexpr std::uint32_t REGEX_FLAG_JCHANGED = 0x08000000u;
inline constexpr std::uint32_t REGEX_FLAG_HASCRORLF = 0x04000000u;
inline constexpr std::uint32_t REGEX_FLAG_STARTSET = 0x02000000u;  // start_bits holds a set
inline constexpr std::uint32_t REGEX_FLAG_PLAINBRANCHES = 0x01000000u;  // regexPlainCharacterBranches

inline constexpr std::uint32_t REGEX_MAGIC_NUMBER = 0x50435245u;  // "PCRE"

// Character tables: lower-case map, case-flip map, ten class bitmaps, type map.
inline constexpr int REGEX_TABLES_LENGTH = 1088;
extern const std::array<std::uint8_t, REGEX_TABLES_LENGTH> regex_tables;

// The compiled block: header, then the name table, then the code, in one
// regex_alloc block. Only lives in memory, so it takes the host's layout; the
// name table starts right after the header (sizeof(real_pcre) bytes).
struct real_pcre {
  std::uint32_t magic_number;
  std::uint32_t size;     // total bytes of the block
  std::uint32_t options;  // public options plus the private flags above
  std::uint32_t dummy1;   // always 0
  std::uint16_t top_bracket;
  std::uint16_t top_backref;
  std::uint16_t first_byte;  // 0x100: caseless
  std::uint16_t req_byte;    // 0x100: caseless, 0x200: after a variable-length item
  std::uint16_t name_table_offset;
  std::uint16_t name_entry_size;  // longest name + 3
  std::uint16_t name_count;
  std::uint16_t ref_count;  // always 0
  const std::uint8_t* tables;  // tables given at compile time, or none
  const void* nullpad;         // always none
  // Bytes a match can begin with, computed once at compile time for
  // patterns without a first unit or line-start rule (REGEX_FLAG_STARTSET).
  // Our own addition to the header; bytes, so a swapped header reads it as is.
  std::uint8_t start_bits[32];
};

// Optional extra block; no caller builds study data, but limits are honoured.
inline constexpr unsigned long REGEX_EXTRA_STUDY_DATA = 0x1;
inline constexpr unsigned long REGEX_EXTRA_MATCH_LIMIT = 0x2;
inline constexpr unsigned long REGEX_EXTRA_CALLOUT_DATA = 0x4;
inline constexpr unsigned long REGEX_EXTRA_TABLES = 0x8;
inline constexpr unsigned long REGEX_EXTRA_MATCH_LIMIT_RECURSION = 0x10;

struct regex_extra {
  unsigned long flags;
  void* study_data;
  unsigned long match_limit;
  void* callout_data;
  const unsigned char* tables;
  unsigned long match_limit_recursion;
};

// Compiles a NUL-terminated pattern; `tables` none means the built-in tables.
// On failure returns none with the error number (1..61, 99 when `errorText` is
// missing), the byte offset reached and "" as text.
real_pcre* regex_compile_ex(const char* pattern, int options, int* errorCode,
                            const char** errorText, int* errorOffset,
                            const std::uint8_t* tables);
real_pcre* regex_compile(const char* pattern, int options, const char** errorText,
                         int* errorOffset, const std::uint8_t* tables);

// Matches from `startOffset`; returns the pair count (>= 1), 0 when the vector
// was too small, or a negative code. The subject need not be NUL-terminated.
int regex_exec(const real_pcre* re, const regex_extra* extra, const char* subject,
               int length, int startOffset, int options, int* offsets, int offsetCount);

// Stores one fact about a compiled block; 0, or -2 / -3 / -4. `where` points
// at an unsigned long for the options, a size_t for the two sizes, a pointer
// for the three table addresses, and an int for everything else.
int regex_info(const real_pcre* re, const regex_extra* extra, int what, void* where);

// Copies group `number` (0 = whole match) into a new NUL-terminated block from
// regex_alloc; returns its length, -7 for a number outside the pair count.
int regex_copy_group(const char* subject, const int* offsets, int pairCount, int number,
                     const char** out);

// -1 when the bytes are valid UTF-8 (length -1: up to the NUL), else the offset
// of the bad byte.
int regex_check_utf8(const std::uint8_t* bytes, int length);
