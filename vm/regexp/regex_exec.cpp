// vm/regexp/regex_exec.cpp: the engine's entry points other than compile:
// regex_exec (argument checks, vector sizing and the start-position loop that
// runs the matcher), regex_info, regex_copy_group and regex_check_utf8. A
// block whose header reads byte-swapped is used through a swapped copy of
// the header; its code needs no change (multi-byte values are big-endian).
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vm/regexp/regex_match.h"
#include "vm/regexp/regex_memory.h"

namespace {

// Frames of one regex_exec call may take this much heap before the call
// fails with the recursion-limit code instead of exhausting memory.
constexpr std::size_t kFrameBudget = std::size_t(256) << 20;
// The required unit is looked for only when less than this is left.
constexpr long kReqByteMax = 1000;

std::uint32_t swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
std::uint16_t swap16(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }

// A header copy in host byte order of a block whose header was byte-swapped.
real_pcre regex_swap_header(const real_pcre* re) {
  real_pcre copy = *re;
  copy.magic_number = REGEX_MAGIC_NUMBER;
  copy.size = swap32(re->size);
  copy.options = swap32(re->options);
  copy.top_bracket = swap16(re->top_bracket);
  copy.top_backref = swap16(re->top_backref);
  copy.first_byte = swap16(re->first_byte);
  copy.req_byte = swap16(re->req_byte);
  copy.name_table_offset = swap16(re->name_table_offset);
  copy.name_entry_size = swap16(re->name_entry_size);
  copy.name_count = swap16(re->name_count);
  return copy;
}

// The header to read (the block's own or `scratch`), or none for bad magic.
const real_pcre* readableHeader(const real_pcre* re, real_pcre* scratch) {
  if (re->magic_number == REGEX_MAGIC_NUMBER) return re;
  if (re->magic_number == swap32(REGEX_MAGIC_NUMBER)) {
    *scratch = regex_swap_header(re);
    return scratch;
  }
  return nullptr;
}

const std::uint8_t* advanceOne(const MatchData& md, const std::uint8_t* p) {
  ++p;
  if (md.utf8)
    while (p < md.endSubject && (*p & 0xC0) == 0x80) ++p;
  return p;
}

// The members of a start set, when it has few enough to be compared against
// sixteen subject bytes at once.
struct ByteList {
  static constexpr int kMaxBytes = 8;
  int count = 0;
  std::uint8_t bytes[kMaxBytes] = {};
};

bool listStartSet(const std::uint8_t set[32], ByteList* out) {
  out->count = 0;
  for (int word = 0; word < 4; ++word) {
    std::uint64_t bits;
    std::memcpy(&bits, set + 8 * word, sizeof bits);
    // The set's bit for byte b is bit b % 8 of set[b / 8]: in a
    // little-endian word, bit b % 64.
    if constexpr (std::endian::native != std::endian::little) return false;
    while (bits != 0) {
      if (out->count == ByteList::kMaxBytes) return false;
      out->bytes[out->count++] = std::uint8_t(64 * word + std::countr_zero(bits));
      bits &= bits - 1;
    }
  }
  return out->count > 0;
}

// The first position in [p, end) holding one of the listed bytes, or end.
const std::uint8_t* findListedByte(const std::uint8_t* p, const std::uint8_t* end, const ByteList& list) {
  if (list.count == 1) {
    const void* found = p < end ? std::memchr(p, list.bytes[0], std::size_t(end - p)) : nullptr;
    return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
  }
#if defined(__SSE2__)
  __m128i needles[ByteList::kMaxBytes];
  for (int i = 0; i < list.count; ++i) needles[i] = _mm_set1_epi8(char(list.bytes[i]));
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(chunk, needles[0]);
    for (int i = 1; i < list.count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, needles[i]));
    const unsigned mask = unsigned(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    for (int i = 0; i < list.count; ++i) {
      if (*p == list.bytes[i]) return p;
    }
  }
  return end;
}

// The number of top-level branches of a pattern.
int topLevelBranches(const std::uint8_t* code) {
  int branches = 0;
  do {
    ++branches;
    code += getLink(code + 1);
  } while (*code == OP_ALT);
  return branches;
}

// The branches of a pattern of regexPlainCharacterBranches (flagged at
// compile time) tried in order at p,
// their characters compared as the matcher compares them: the first branch
// whose characters all match is the match, as in the matcher. Returns the
// end of the match, or null.
const std::uint8_t* matchPlainCharacterBranches(const MatchData& md, const std::uint8_t* code,
                                                const std::uint8_t* p) {
  const std::uint8_t* branch = code;
  for (;;) {
    const std::uint8_t* item = branch + 1 + LINK_SIZE;
    const std::uint8_t* s = p;
    bool differs = false;
    while (*item != OP_ALT && *item != OP_KET) {
      const int op = *item;
      const std::uint8_t c = item[1];
      const int length = 1 + (md.utf8 ? utf8ExtraBytes(c) : 0);
      if (md.endSubject - s < length) {
        differs = true;
      } else if (length == 1) {
        differs = *s != c && (op != OP_CHARNC || (md.utf8 && c >= 0x80) || md.lcc[*s] != md.lcc[c]);
      } else {
        differs = std::memcmp(s, item + 1, std::size_t(length)) != 0;
      }
      if (differs) break;
      s += length;
      item += 1 + length;
    }
    if (!differs) return s;
    branch += getLink(branch + 1);
    if (*branch != OP_ALT) return nullptr;
  }
}

}  // namespace

int regex_exec(const real_pcre* block, const regex_extra* extra, const char* subjectText,
               int length, int startOffset, int options, int* offsets, int offsetCount) {
  if ((std::uint32_t(options) & REGEX_EXEC_REFUSED_BITS) != 0) return REGEX_ERROR_BADOPTION;
  if (block == nullptr || subjectText == nullptr) return REGEX_ERROR_NULL;
  if (offsetCount > 0 && offsets == nullptr) return REGEX_ERROR_NULL;
  if (offsetCount < 0) return REGEX_ERROR_BADCOUNT;
  // Offsets outside the subject would read outside it.
  if (length < 0 || startOffset < 0 || startOffset > length) return REGEX_ERROR_NULL;

  MatchData md;
  if (extra != nullptr) {
    if (extra->flags & REGEX_EXTRA_MATCH_LIMIT) md.matchLimit = extra->match_limit;
    if (extra->flags & REGEX_EXTRA_MATCH_LIMIT_RECURSION)
      md.recursionLimit = extra->match_limit_recursion;
  }
  real_pcre swapped;
  const real_pcre* re = readableHeader(block, &swapped);
  if (re == nullptr) return REGEX_ERROR_BADMAGIC;
  const std::uint8_t* tables = re->tables != nullptr ? re->tables : regex_tables.data();
  if (extra != nullptr && (extra->flags & REGEX_EXTRA_TABLES) && extra->tables != nullptr)
    tables = extra->tables;

  int newlineField = (options & REGEX_NEWLINE_MASK) >> 20;
  if (newlineField == 0) newlineField = int(re->options & REGEX_NEWLINE_MASK) >> 20;
  if (!regexNewlineFromField(newlineField, &md.newline)) return REGEX_ERROR_BADNEWLINE;

  md.partial = (options & REGEX_PARTIAL) != 0;
  if (md.partial && (re->options & REGEX_FLAG_NOPARTIAL)) return REGEX_ERROR_BADPARTIAL;

  const auto* subject = reinterpret_cast<const std::uint8_t*>(subjectText);
  md.utf8 = (re->options & REGEX_UTF8) != 0;
  if (md.utf8 && (options & REGEX_NO_UTF8_CHECK) == 0) {
    if (regex_check_utf8(subject, length) >= 0) return REGEX_ERROR_BADUTF8;
    if (startOffset > 0 && startOffset < length && (subject[startOffset] & 0xC0) == 0x80)
      return REGEX_ERROR_BADUTF8_OFFSET;
  }

  md.startCode = reinterpret_cast<const std::uint8_t*>(block) + re->name_table_offset +
                 std::size_t(re->name_count) * re->name_entry_size;
  md.startSubject = subject;
  md.endSubject = subject + length;
  md.startOffset = startOffset;
  md.lcc = tables + kLowerCaseOffset;
  md.ctypes = tables + kCtypesOffset;
  md.notBol = (options & REGEX_NOTBOL) != 0;
  md.notEol = (options & REGEX_NOTEOL) != 0;
  md.notEmpty = (options & REGEX_NOTEMPTY) != 0;
  md.endOnly = (re->options & REGEX_DOLLAR_ENDONLY) != 0;
  md.initialIms = int(re->options & 0x7);

  // Vector sizing; back-references to groups beyond the caller's vector need
  // a private one for the run.
  const int callerOcount = offsetCount - offsetCount % 3;
  int ocount = callerOcount;
  int* privateVector = nullptr;
  if (re->top_backref > 0 && re->top_backref >= ocount / 3) {
    ocount = re->top_backref * 3 + 3;
    privateVector = static_cast<int*>(regex_alloc(sizeof(int) * std::size_t(ocount)));
  }
  md.offsetVector = privateVector != nullptr ? privateVector : offsets;
  md.offsetEnd = ocount;
  md.offsetMax = (2 * ocount) / 3;
  md.captureEnd = 2 * re->top_bracket + 2 < md.offsetMax ? 2 * re->top_bracket + 2 : md.offsetMax;
  const int resetCount =
      2 * re->top_bracket + 2 < md.offsetEnd ? 2 * re->top_bracket + 2 : md.offsetEnd;

  RegexFrameArena arena(kFrameBudget);
  md.arena = &arena;

  const bool anchored = ((re->options | std::uint32_t(options)) & REGEX_ANCHORED) != 0;
  const bool firstSet = (re->options & REGEX_FLAG_FIRSTSET) != 0;
  const bool startLine = (re->options & REGEX_FLAG_STARTLINE) != 0;
  const bool reqSet = (re->options & REGEX_FLAG_REQCHSET) != 0;
  const bool firstCaseless = (re->first_byte & 0x100) != 0;
  const int firstByte = re->first_byte & 0xFF;
  const bool reqCaseless = (re->req_byte & 0x100) != 0;
  const int reqByte = re->req_byte & 0xFF;
  const int reqByte2 = reqCaseless ? tables[kCaseFlipOffset + reqByte] : reqByte;
  const std::uint8_t* reqBytePtr = subject + startOffset - 1;

  // Without a first unit, a set of possible first bytes lets the loop skip
  // positions no match can start at. The compiler stored it in the block;
  // tables other than the compile-time ones need it computed afresh.
  const std::uint8_t* compileTables = re->tables != nullptr ? re->tables : regex_tables.data();
  std::uint8_t ownStartSet[32];
  const std::uint8_t* startSet = nullptr;
  if (!anchored && !firstSet && !startLine && !md.partial) {
    if (tables == compileTables) {
      if (re->options & REGEX_FLAG_STARTSET) startSet = re->start_bits;
    } else if (regexStartSet(md.startCode, int(re->options), md.utf8, tables, ownStartSet)) {
      startSet = ownStartSet;
    }
  }
  const bool useStartSet = startSet != nullptr;
  ByteList startBytes;
  const bool scanStartBytes = useStartSet && listStartSet(startSet, &startBytes);
  // A pattern of branches of plain characters is compared here without the
  // matcher. A try costs the matcher a call for the pattern and one for each
  // branch it enters, one level deep: as long as the tries made here stay
  // well below what would reach its call limit, the matcher would have given
  // the same answer. Past that the search starts again with the matcher.
  const int branches = (re->options & REGEX_FLAG_PLAINBRANCHES) == 0 || md.partial || md.recursionLimit <= 8
                           ? 0
                           : topLevelBranches(md.startCode);
  bool tryLiterals = branches > 0;
  unsigned long literalTriesLeft = tryLiterals ? md.matchLimit / (2 * std::uint64_t(branches) + 4) : 0;
  const std::uint8_t* startMatch = subject + startOffset;
  const std::uint8_t* end = md.endSubject;
  const std::uint8_t* endOfFirstLine = end;
  if (re->options & REGEX_FIRSTLINE) {
    endOfFirstLine = startMatch;
    while (endOfFirstLine < end && regexNewlineAt(&md, endOfFirstLine) == 0) ++endOfFirstLine;
  }

  const std::uint8_t* startRejectBits = md.partial ? nullptr : regexQuickRejectClass(md.startCode);

  int rc = MATCH_NOMATCH;
  for (;;) {
    if (!anchored) {
      if (firstSet) {
        if (firstCaseless) {
          while (startMatch < endOfFirstLine && md.lcc[*startMatch] != firstByte) ++startMatch;
        } else {
          const void* found =
              startMatch < endOfFirstLine
                  ? std::memchr(startMatch, firstByte, std::size_t(endOfFirstLine - startMatch))
                  : nullptr;
          startMatch = found != nullptr ? static_cast<const std::uint8_t*>(found) : endOfFirstLine;
        }
      } else if (scanStartBytes) {
        startMatch = findListedByte(startMatch, endOfFirstLine, startBytes);
      } else if (useStartSet) {
        while (startMatch < endOfFirstLine &&
               (startSet[*startMatch / 8] & (1 << (*startMatch % 8))) == 0)
          ++startMatch;
      } else if (startLine && startMatch > subject + startOffset) {
        while (startMatch < endOfFirstLine && !regexNewlineBefore(&md, startMatch)) ++startMatch;
        // Between the CR and LF of a CRLF newline is not a line start.
        if (startMatch < end && startMatch[-1] == 0x0D && *startMatch == 0x0A &&
            md.newline.kind != NewlineKind::Fixed)
          ++startMatch;
      }
    }
    if (reqSet && !md.partial && end - startMatch < kReqByteMax) {
      const std::uint8_t* p = startMatch + (firstSet ? 1 : 0);
      if (p > reqBytePtr) {
        while (p < end && *p != reqByte && *p != reqByte2) ++p;
        if (p >= end) break;  // the required unit is absent: no match anywhere
        reqBytePtr = p;
      }
    }
    md.startMatchPtr = startMatch;
    // Reset first: the first-item check reads the vector for back-references.
    for (int i = 0; i < resetCount; ++i) md.offsetVector[i] = -1;
    if (tryLiterals && literalTriesLeft-- == 0) {
      tryLiterals = false;
      startMatch = subject + startOffset;
      reqBytePtr = subject + startOffset - 1;
      continue;
    }
    if (tryLiterals) {
      const std::uint8_t* matchEnd = matchPlainCharacterBranches(md, md.startCode, startMatch);
      if (matchEnd != nullptr) {
        md.endMatchPtr = matchEnd;
        rc = MATCH_MATCH;
        break;
      }
      rc = MATCH_NOMATCH;
    } else {
      bool rejected;
      if (startRejectBits != nullptr && (startMatch >= end || *startMatch < 0x80 || !md.utf8)) {
        rejected = startMatch >= end || (startRejectBits[*startMatch / 8] & (1 << (*startMatch % 8))) == 0;
      } else {
        rejected = regexQuickReject(&md, md.startCode, startMatch, md.initialIms, 0);
      }
      if (rejected) {
        rc = MATCH_NOMATCH;
      } else {
        rc = regex_match_frames(&md, startMatch, md.startCode);
      }
    }
    if (rc == MATCH_MATCH) break;
    const std::uint8_t* next = nullptr;
    if (rc == MATCH_NOMATCH || rc == MATCH_PRUNE || rc == MATCH_THEN) {
      next = advanceOne(md, startMatch);
    } else if (rc == MATCH_SKIP) {
      next = md.startMatchPtr > startMatch ? md.startMatchPtr : advanceOne(md, startMatch);
    } else if (rc == MATCH_COMMIT) {
      rc = MATCH_NOMATCH;
      break;
    } else {
      regex_free(privateVector);
      return rc;  // an error
    }
    rc = MATCH_NOMATCH;
    if (anchored || next > end) break;
    if ((re->options & REGEX_FIRSTLINE) && next > endOfFirstLine) break;
    // After a CR that is part of a CRLF newline the LF is not a start.
    if (next < end && next[-1] == 0x0D && *next == 0x0A && next - 1 == startMatch &&
        (re->options & REGEX_FLAG_HASCRORLF) == 0 &&
        (md.newline.kind != NewlineKind::Fixed || md.newline.length == 2))
      ++next;
    startMatch = next;
  }

  if (rc != MATCH_MATCH) {
    regex_free(privateVector);
    if (md.partial && md.hitEnd) return REGEX_ERROR_PARTIAL;
    return REGEX_ERROR_NOMATCH;
  }

  const int callerUsable = (2 * callerOcount) / 3;
  if (privateVector != nullptr) {
    const int keep = callerUsable < md.offsetMax ? callerUsable : md.offsetMax;
    for (int i = 2; i < keep; ++i) offsets[i] = privateVector[i];
    regex_free(privateVector);
  }
  if (md.offsetOverflow || offsetCount < 2) return 0;
  const int pairs = 2 * re->top_bracket + 2 <= offsetCount ? re->top_bracket + 1 : callerOcount / 2;
  offsets[0] = int(md.startMatchPtr - subject);
  offsets[1] = int(md.endMatchPtr - subject);
  // Pairs beyond the usable part never captured (that would have overflowed).
  for (int i = callerUsable; i < 2 * pairs && i < offsetCount; ++i) offsets[i] = -1;
  return pairs;
}

int regex_info(const real_pcre* block, const regex_extra* extra, int what, void* where) {
  (void)extra;
  if (block == nullptr || where == nullptr) return REGEX_ERROR_NULL;
  real_pcre swapped;
  const real_pcre* re = readableHeader(block, &swapped);
  if (re == nullptr) return REGEX_ERROR_BADMAGIC;
  const auto* base = reinterpret_cast<const std::uint8_t*>(block);
  switch (what) {
    case REGEX_INFO_OPTIONS:
      *static_cast<unsigned long*>(where) = re->options & 0x7C7A7Fu;
      return 0;
    case REGEX_INFO_SIZE:
      *static_cast<std::size_t*>(where) = re->size;
      return 0;
    case REGEX_INFO_CAPTURECOUNT:
      *static_cast<int*>(where) = re->top_bracket;
      return 0;
    case REGEX_INFO_BACKREFMAX:
      *static_cast<int*>(where) = re->top_backref;
      return 0;
    case REGEX_INFO_FIRSTBYTE:
      *static_cast<int*>(where) = (re->options & REGEX_FLAG_FIRSTSET) ? re->first_byte
                                  : (re->options & REGEX_FLAG_STARTLINE) ? -1
                                                                         : -2;
      return 0;
    case REGEX_INFO_FIRSTTABLE:
      *static_cast<const std::uint8_t**>(where) = nullptr;  // no study data is built
      return 0;
    case REGEX_INFO_LASTLITERAL:
      *static_cast<int*>(where) = (re->options & REGEX_FLAG_REQCHSET) ? re->req_byte : -1;
      return 0;
    case REGEX_INFO_NAMEENTRYSIZE:
      *static_cast<int*>(where) = re->name_entry_size;
      return 0;
    case REGEX_INFO_NAMECOUNT:
      *static_cast<int*>(where) = re->name_count;
      return 0;
    case REGEX_INFO_NAMETABLE:
      *static_cast<const std::uint8_t**>(where) = base + re->name_table_offset;
      return 0;
    case REGEX_INFO_STUDYSIZE:
      *static_cast<std::size_t*>(where) = 0;
      return 0;
    case REGEX_INFO_DEFAULT_TABLES:
      *static_cast<const std::uint8_t**>(where) = regex_tables.data();
      return 0;
    case REGEX_INFO_OKPARTIAL:
      *static_cast<int*>(where) = (re->options & REGEX_FLAG_NOPARTIAL) ? 0 : 1;
      return 0;
    case REGEX_INFO_JCHANGED:
      *static_cast<int*>(where) = (re->options & REGEX_FLAG_JCHANGED) ? 1 : 0;
      return 0;
    case REGEX_INFO_HASCRORLF:
      *static_cast<int*>(where) = (re->options & REGEX_FLAG_HASCRORLF) ? 1 : 0;
      return 0;
    default:
      return REGEX_ERROR_BADOPTION;
  }
}

int regex_copy_group(const char* subject, const int* offsets, int pairCount, int number,
                     const char** out) {
  if (number < 0 || number >= pairCount) return REGEX_ERROR_NOSUBSTRING;
  const int start = offsets[2 * number];
  int length = offsets[2 * number + 1] - start;
  if (start < 0 || length < 0) length = 0;
  auto* copy = static_cast<char*>(regex_alloc(std::size_t(length) + 1));
  if (length > 0) std::memcpy(copy, subject + start, std::size_t(length));
  copy[length] = 0;
  *out = copy;
  return length;
}

int regex_check_utf8(const std::uint8_t* bytes, int length) {
  if (length < 0) length = int(std::strlen(reinterpret_cast<const char*>(bytes)));
  for (int i = 0; i < length; ++i) {
    const std::uint8_t c = bytes[i];
    if (c < 0x80) continue;
    if (c < 0xC0) return i;  // a stray continuation byte
    const int extra = utf8ExtraBytes(c);
    if (extra > 3) return i;                     // 5- and 6-byte forms
    if (length - i - 1 < extra) return i;        // cut by the end
    const std::uint8_t d = bytes[i + 1];
    if ((d & 0xC0) != 0x80) return i + 1;
    if (c == 0xC0 || c == 0xC1) return i + 1;    // overlong 2-byte form
    if (c == 0xE0 && d < 0xA0) return i + 1;     // overlong 3-byte form
    if (c == 0xED && d >= 0xA0) return i + 1;    // surrogate
    if (c == 0xF0 && d < 0x90) return i + 1;     // overlong 4-byte form
    if (c > 0xF4 || (c == 0xF4 && d > 0x8F)) return i + 1;  // above U+10FFFF
    for (int k = 2; k <= extra; ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return i + k;
    i += extra;
  }
  return -1;
}
