// vm/regexp/regex_match.cpp: the matcher. It is written as the recursive
// backtracking matcher the opcode semantics call for, but each "recursive
// call" pushes a heap frame and restarts the opcode loop, and each return
// pops it and resumes at a numbered return point: the machine stack never
// grows with the pattern or the subject. All working values of an opcode live
// in its frame, so the jumps back to a return point cross no initialisation.
// The match and recursion limits bound the work; a frame budget bounds memory.
// Frames are the cost: a continuation whose first item fails at once gets
// none, repeated items run as tight loops, and a possessive class repeat
// takes none at all.
#include "vm/regexp/regex_match.h"

#include <climits>
#include <cstring>
#include <new>

#include "vm/regexp/regex_memory.h"

// --- Frame arena -----------------------------------------------------------------

namespace {
// Chunks after the inline one start at 16 KB and double up to 1 MB.
constexpr std::size_t kFirstChunkBytes = 16 * 1024;
// The cap limits the doubling, not a single request: a block larger than this still gets a chunk
// of exactly its own size in allocateInNextChunk.
constexpr std::size_t kMaxChunkBytes = 1024 * 1024;
}  // namespace

// The first chunk's header is built inside the arena object itself, so a match that needs few
// frames takes nothing from the heap. These inline bytes are not added to total_; the budget is
// charged for chunks taken with regex_alloc.
RegexFrameArena::RegexFrameArena(std::size_t budget) : budget_(budget) {
  static_assert(sizeof(Chunk) % kAlign == 0, "chunk data stays aligned");
  current_ = new (inline_) Chunk{nullptr, nullptr, kInlineBytes - sizeof(Chunk), 0};
}

// An empty spare chunk can lie above current_, so the walk first climbs to the topmost chunk and
// then frees downwards. It stops at the inline chunk, which is part of the arena object and must
// not be passed to regex_free.
RegexFrameArena::~RegexFrameArena() {
  Chunk* chunk = current_;
  while (chunk->next != nullptr) chunk = chunk->next;
  while (!isInline(chunk)) {
    Chunk* previous = chunk->previous;
    regex_free(chunk);
    chunk = previous;
  }
}

// Makes the chunk above current_ the current one and places the block at its start. On a null
// return current_ has not moved, so all blocks handed out before stay valid and the matcher can
// unwind through them with an error code.
void* RegexFrameArena::allocateInNextChunk(std::size_t size) {
  // Move to the spare chunk above, when it is big enough, else a new one.
  Chunk* spare = current_->next;
  if (spare != nullptr && spare->size < size) {
    // Too small: drop it and everything above it.
    current_->next = nullptr;
    // Chunks above the spare are reachable through it alone, so the whole chain has to go with it.
    // Each size is taken off total_ so that the budget can be used again for the replacement.
    while (spare != nullptr) {
      Chunk* next = spare->next;
      total_ -= spare->size;
      regex_free(spare);
      spare = next;
    }
  }
  if (spare == nullptr) {
    // Sizes count data bytes without the chunk header. Above a 64 KB chunk comes one of 128 KB; a
    // request for 3 MB gets 3 MB, and the chunk after that is cut back to the 1 MB cap.
    std::size_t chunk = current_->size * 2 < kFirstChunkBytes ? kFirstChunkBytes : current_->size * 2;
    if (chunk > kMaxChunkBytes) chunk = kMaxChunkBytes;
    const std::size_t bytes = size > chunk ? size : chunk;
    // Tested before allocating, so total_ does not pass the budget. The matcher turns the null
    // into REGEX_ERROR_RECURSIONLIMIT.
    if (total_ + bytes > budget_) return nullptr;
    spare = static_cast<Chunk*>(regex_alloc(sizeof(Chunk) + bytes));
    spare->previous = current_;
    spare->next = nullptr;
    spare->size = bytes;
    spare->used = 0;
    total_ += bytes;
    current_->next = spare;
  }
  current_ = spare;
  current_->used = size;
  return dataOf(current_);
}

// Blocks are released in stack order: p is the start of a block, and everything allocated after it
// goes with it. That is why the saved captures and recursion records a frame allocates are not
// released one by one.
void RegexFrameArena::releaseAcrossChunks(std::uint8_t* p) {
  while (current_ != nullptr &&
         !(p >= dataOf(current_) && p <= dataOf(current_) + current_->size)) {
    current_->used = 0;
    // Keep one empty chunk above as a spare; release any further ones.
    Chunk* above = current_->next;
    // With chunks A, B, C and p in A: leaving C frees what is above C, leaving B frees C, and B
    // stays as the empty spare above A. Keeping one avoids an allocation and a free each time the
    // frame stack swings across the same chunk border.
    if (above != nullptr) {
      Chunk* chunk = above;
      while (chunk != nullptr) {
        Chunk* next = chunk->next;
        total_ -= chunk->size;
        regex_free(chunk);
        chunk = next;
      }
      current_->next = nullptr;
    }
    current_ = current_->previous;
  }
  assert(current_ != nullptr && "released block outside the arena");
  current_->used = std::size_t(p - dataOf(current_));
}

// --- Newlines ---------------------------------------------------------------------

int regexNewlineAt(const MatchData* md, const std::uint8_t* p) {
  // The result is the newline's length in bytes, 0 for none, so callers use it both as a test and
  // as a distance, as OP_DOLL does when it checks that the newline ends the subject.
  const std::uint8_t* end = md->endSubject;
  if (p >= end) return 0;
  const std::uint8_t c = *p;
  const NewlineConvention& nl = md->newline;
  if (nl.kind == NewlineKind::Fixed) {
    if (c != nl.unit[0]) return 0;
    if (nl.length == 1) return 1;
    // With a two-unit newline the first unit alone is ordinary text: for CRLF, a CR followed by
    // "x" gives 0.
    return (end - p >= 2 && p[1] == nl.unit[1]) ? 2 : 0;
  }
  // A CR followed by LF is one newline of two bytes; a CR before anything else, or as the last
  // byte, is a newline by itself.
  if (c == 0x0D) return (end - p >= 2 && p[1] == 0x0A) ? 2 : 1;
  if (c == 0x0A) return 1;
  if (nl.kind == NewlineKind::AnyCrlf) return 0;
  if (c == 0x0B || c == 0x0C) return 1;
  // The byte 0x85 is a newline by itself in byte mode. In UTF-8 mode the same character is the
  // pair C2 85, and a lone 0x85 is a continuation byte. U+2028 and U+2029, tested below as E2 80
  // A8 and E2 80 A9, exist in UTF-8 mode alone.
  if (!md->utf8) return c == 0x85 ? 1 : 0;
  if (c == 0xC2 && end - p >= 2 && p[1] == 0x85) return 2;
  if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 3;
  return 0;
}

// The backward counterpart of regexNewlineAt, but a plain yes or no. It looks back as far as
// startSubject, not the start offset, so text before the offset still decides whether p is a line
// start. Between the CR and the LF of a CRLF it answers true under the non-fixed conventions;
// regex_exec steps over that position itself.
bool regexNewlineBefore(const MatchData* md, const std::uint8_t* p) {
  const std::uint8_t* start = md->startSubject;
  if (p <= start) return false;
  const NewlineConvention& nl = md->newline;
  if (nl.kind == NewlineKind::Fixed) {
    // Keeps p[-2] from reading in front of the subject when a two-unit newline is looked for at
    // the second byte.
    if (p - start < nl.length) return false;
    if (nl.length == 1) return p[-1] == nl.unit[0];
    return p[-2] == nl.unit[0] && p[-1] == nl.unit[1];
  }
  const std::uint8_t c = p[-1];
  if (c == 0x0A || c == 0x0D) return true;
  if (nl.kind == NewlineKind::AnyCrlf) return false;
  if (c == 0x0B || c == 0x0C) return true;
  if (!md->utf8) return c == 0x85;
  // The multi-byte newlines are recognised from their last byte backwards: C2 85, then E2 80
  // followed by A8 or A9. Each length test comes before the bytes it guards.
  if (c == 0x85 && p - start >= 2 && p[-2] == 0xC2) return true;
  return (c == 0xA8 || c == 0xA9) && p - start >= 3 && p[-3] == 0xE2 && p[-2] == 0x80;
}

// --- Frames ---------------------------------------------------------------------------

// One element of the chain of open groups: where the group was entered and
// with which inline options, for the empty-iteration check and the option
// restore at its ket.
struct EptrBlock {
  // The blocks are not allocated separately: each is the newEptrb of the frame that entered the
  // group, or the local `outermost` of regex_match_frames. A ket runs in that frame's descendants,
  // so the block it reads is still alive.
  EptrBlock* prev;
  const std::uint8_t* savedEptr;
  int ims;
};

// One active OP_RECURSE. md->recursive points at the innermost, and prev leads to the calls around
// it. The end of the called group unlinks the record and continues after the call; if that
// continuation fails, OP_RECURSE links it again before it tries the group's next alternative.
struct RecursionInfo {
  RecursionInfo* prev;
  int groupNum;
  const std::uint8_t* afterCall;
  const std::uint8_t* saveStart;
  // Together with groupNum this detects a group that calls itself without having consumed
  // anything.
  const std::uint8_t* eptrAtCall;
  EptrBlock* savedEptrb;
  int savedIms;
  // A copy of savedMax ints of the offset vector, including the slots at its top that hold the
  // starts of open groups. It lies in the arena behind this record and goes when the calling frame
  // is released.
  int* offsetSave;
  int savedMax;
};

namespace {

// The kind also fixes what the item pointer given to matchItem means: for kItemChar the literal's
// bytes, for kItemNot the excluded byte, for kItemType the type opcode, and for kItemClass the
// class opcode with its bitmap or extended data behind it.
enum ItemKind : int { kItemChar, kItemNot, kItemType, kItemClass };
enum RepeatMode : int { kGreedy, kLazy, kPossessive };
// Set by OP_COND on the frame that runs an assertion as its condition: the assertion then returns
// its answer instead of going on with the code behind it.
constexpr int kCondAssert = 0x1;

// One "call" of the matcher. pushFrame fills in the arguments and leaves the working values unset,
// so an opcode must write each of them before reading it. A value needed after an RMATCH has to
// live here and not in a local variable, because control leaves by goto and comes back at a label
// after other frames have run.
struct Frame {
  Frame* prev;
  // Arguments of the "call".
  const std::uint8_t* eptr;
  const std::uint8_t* ecode;
  // The start that will be reported for the match. OP_SET_SOM moves it in its own frame, and since
  // it is handed on as an argument, backtracking to an older frame brings the old start back.
  const std::uint8_t* mstart;
  // One past the highest vector index set on this path. It starts at 2, behind pair 0, and a
  // capturing ket raises it to its offset plus 2.
  int offsetTop;
  int ims;
  EptrBlock* eptrb;
  int flags;
  unsigned long rdepth;
  // Working values of the opcode being run.
  const std::uint8_t* data;
  const std::uint8_t* next;
  // The floor of a greedy repeat: the position after its mandatory items, below which nothing is
  // given back.
  const std::uint8_t* pp;
  const std::uint8_t* prevCode;
  const std::uint8_t* savedEptr;
  RecursionInfo* newRecursive;  // in the arena after the frame, for recursions only
  EptrBlock newEptrb;
  int op;
  int kind;
  int mode;
  int itemLength;
  // The number of items a lazy repeat has taken so far, kept here because the loop is suspended
  // while the continuation runs.
  int fi;
  int min;
  int max;
  int length;
  int number;
  int offset;
  int saveCaptureLast;
  // The previous content of the group's start slot at the top of the vector, put back when the
  // group fails so that an outer iteration of the same group finds its own start again.
  int saveStartSlot;
  bool condition;
  int* capSave;
  int capSaveCount;
  bool undoCaptures;
  // The number of the label at which this frame resumes when its child returns. RMATCH sets it
  // before the child is pushed, and HEAP_RETURN reads it.
  int returnPoint;
};

// From a group's opening to the item after its ket. The links lead from branch to branch and then
// to the ket, so nested groups are passed over without being looked at.
const std::uint8_t* skipGroupCode(const std::uint8_t* code) {
  do code += getLink(code + 1);
  while (*code == OP_ALT);
  return code + 1 + LINK_SIZE;
}

// p must lie inside the subject. A byte below 0xC0 is returned as it stands even in UTF-8 mode:
// that covers ASCII, and also a continuation byte, where OP_ANYBYTE can leave the position in the
// middle of a character.
inline std::uint32_t readChar(const MatchData* md, const std::uint8_t* p, int* len) {
  if (!md->utf8 || *p < 0xC0) {
    *len = 1;
    return *p;
  }
  return utf8Decode(p, md->endSubject, len);
}

// Behind the flags byte comes a 32-byte bitmap if XCL_MAP is set, then a list of single characters
// and ranges closed by XCL_END. The first hit answers "in the list", turned round by XCL_NOT;
// reaching the end gives the opposite answer.
bool inExtendedClass(std::uint32_t c, const std::uint8_t* data) {
  // data points at the flags byte.
  const std::uint8_t flags = *data++;
  bool negated = (flags & XCL_NOT) != 0;
  // A clear bit does not settle the matter: a character below 256 may still be covered by an entry
  // of the list, so the search goes on.
  if (c < 256 && (flags & XCL_MAP) != 0 && (data[c / 8] & (1 << (c % 8))) != 0) return !negated;
  if ((flags & XCL_MAP) != 0) data += 32;
  for (;;) {
    const std::uint8_t t = *data++;
    if (t == XCL_END) return negated;
    int len = 0;
    // Characters in compiled code take up to 6 bytes, hence the bound. The bytes come from the
    // compiler, and the decoded length moves data on to the next entry or to the end of the range.
    const std::uint32_t a = utf8Decode(data, data + 6, &len);
    data += len;
    if (t == XCL_SINGLE) {
      if (c == a) return !negated;
    } else {
      const std::uint32_t b = utf8Decode(data, data + 6, &len);
      data += len;
      if (c >= a && c <= b) return !negated;
    }
  }
}

// Matches one item at eptr; returns the position after it, or none.
const std::uint8_t* matchItem(MatchData* md, int kind, const std::uint8_t* item, int itemLength,
                              const std::uint8_t* eptr, int ims) {
  const std::uint8_t* end = md->endSubject;
  if (eptr >= end) {
    // hitEnd records that more subject might have changed the result. After a failed partial match
    // regex_exec uses it to choose between REGEX_ERROR_PARTIAL and no match.
    md->hitEnd = true;
    return nullptr;
  }
  switch (kind) {
    case kItemChar: {
      // A literal cut by the subject end counts as reaching the end: with a three-byte character
      // wanted and two bytes left, hitEnd is set whatever those two bytes are.
      if (end - eptr < itemLength) {
        md->hitEnd = true;
        return nullptr;
      }
      if (itemLength == 1) {
        if (*eptr == *item) return eptr + 1;
        // Case is folded through the 256-entry lower-case table, one byte at a time. In UTF-8 mode
        // bytes from 0x80 up are parts of characters and must match exactly, as do the multi-byte
        // literals compared below.
        if ((ims & REGEX_CASELESS) && !(md->utf8 && *item >= 0x80) &&
            md->lcc[*eptr] == md->lcc[*item])
          return eptr + 1;
        return nullptr;
      }
      return std::memcmp(eptr, item, std::size_t(itemLength)) == 0 ? eptr + itemLength : nullptr;
    }
    case kItemNot: {
      int len;
      const std::uint32_t c = readChar(md, eptr, &len);
      const std::uint32_t d = *item;
      if (c == d) return nullptr;
      // The bound on c keeps the table index below 256 and, in UTF-8 mode, limits folding to
      // ASCII. A larger character differs from the excluded one and is accepted.
      if ((ims & REGEX_CASELESS) && c < (md->utf8 ? 128u : 256u) && md->lcc[c] == md->lcc[d])
        return nullptr;
      return eptr + len;
    }
    case kItemClass: {
      int len;
      const std::uint32_t c = readChar(md, eptr, &len);
      const int op = *item;
      if (op == OP_XCLASS) return inExtendedClass(c, item + 1 + LINK_SIZE) ? eptr + len : nullptr;
      // The bitmap ends at 255. Characters above it are outside a listed set, so OP_CLASS refuses
      // them, while the negated form OP_NCLASS accepts them.
      if (c > 255) return op == OP_NCLASS ? eptr + len : nullptr;
      // For "a", 97, this tests bit 1 of the thirteenth bitmap byte: 97 / 8 is 12 and 97 % 8 is 1,
      // and the 1 added to the index steps over the opcode.
      return (item[1 + c / 8] & (1 << (c % 8))) != 0 ? eptr + len : nullptr;
    }
    default:
      break;
  }
  // Character types.
  const int type = *item;
  // Takes one byte even in UTF-8 mode, so the position after it may be inside a character.
  if (type == OP_ANYBYTE) return eptr + 1;
  if (type == OP_ANY) {
    // Whether a byte stops the dot depends on the newline convention: with a fixed CRLF a lone CR
    // is matched like any other character.
    if ((ims & REGEX_DOTALL) == 0 && regexNewlineAt(md, eptr) > 0) return nullptr;
    int len;
    readChar(md, eptr, &len);
    return eptr + len;
  }
  int len;
  const std::uint32_t c = readChar(md, eptr, &len);
  bool ok;
  switch (type) {
    case OP_DIGIT: ok = c < 256 && (md->ctypes[c] & kCtypeDigit); break;
    case OP_NOT_DIGIT: ok = !(c < 256 && (md->ctypes[c] & kCtypeDigit)); break;
    case OP_WHITESPACE: ok = regexIsWideSpace(c, md->ctypes); break;
    case OP_NOT_WHITESPACE: ok = !regexIsWideSpace(c, md->ctypes); break;
    case OP_WORDCHAR: ok = c < 256 && (md->ctypes[c] & kCtypeWord); break;
    case OP_NOT_WORDCHAR: ok = !(c < 256 && (md->ctypes[c] & kCtypeWord)); break;
    case OP_HSPACE: ok = regexIsHorizontalSpace(c); break;
    case OP_NOT_HSPACE: ok = !regexIsHorizontalSpace(c); break;
    case OP_VSPACE: ok = regexIsVerticalSpace(c); break;
    case OP_NOT_VSPACE: ok = !regexIsVerticalSpace(c); break;
    case OP_ANYNL:
      // A CRLF is taken as one item of two bytes. Any other vertical space, including a CR by
      // itself, is one character.
      if (c == 0x0D) return (end - eptr >= 2 && eptr[1] == 0x0A) ? eptr + 2 : eptr + 1;
      ok = regexIsVerticalSpace(c);
      break;
    default:
      ok = false;
  }
  return ok ? eptr + len : nullptr;
}

// Matches the item greedily, at most `max` times, from eptr; returns where
// the run ended and the count in *matched. The common items (byte classes,
// single-byte literals, character types, dot) run as tight loops over the
// subject; the rest go through matchItem. Like matchItem, a run stopped by
// the subject end records it for partial matching.
const std::uint8_t* matchRun(MatchData* md, int kind, const std::uint8_t* item, int itemLength,
                             const std::uint8_t* eptr, int max, int ims, int* matched) {
  const std::uint8_t* const end = md->endSubject;
  const std::uint8_t* const start = eptr;
  int n = 0;
  if (kind == kItemClass && *item != OP_XCLASS) {
    const std::uint8_t* bits = item + 1;
    const bool takesWide = *item == OP_NCLASS;
    if (!md->utf8) {
      // The bytes left are compared with max before it is added to the pointer: max is INT_MAX for
      // an open repeat, and eptr + max would run far beyond the subject.
      const std::uint8_t* limit = end - eptr > max ? eptr + max : end;
      while (eptr < limit && (bits[*eptr / 8] & (1 << (*eptr % 8))) != 0) ++eptr;
      n = int(eptr - start);
    } else {
      // Here the count cannot be taken from the distance covered, because a character may have
      // several bytes; n counts characters while eptr moves by bytes.
      while (n < max && eptr < end) {
        const std::uint8_t b = *eptr;
        if (b < 0x80) {
          if ((bits[b / 8] & (1 << (b % 8))) == 0) break;
          ++eptr;
        } else {
          int len;
          const std::uint32_t c = utf8Decode(eptr, end, &len);
          if (c > 255 ? !takesWide : (bits[c / 8] & (1 << (c % 8))) == 0) break;
          eptr += len;
        }
        ++n;
      }
    }
  } else if (kind == kItemChar && itemLength == 1) {
    const std::uint8_t c = *item;
    const std::uint8_t* limit = end - eptr > max ? eptr + max : end;
    // The same folding rule as in matchItem. The two must agree, since the first items of a run
    // and single items elsewhere are expected to accept the same text.
    if ((ims & REGEX_CASELESS) && !(md->utf8 && c >= 0x80)) {
      const std::uint8_t lower = md->lcc[c];
      while (eptr < limit && md->lcc[*eptr] == lower) ++eptr;
    } else {
      while (eptr < limit && *eptr == c) ++eptr;
    }
    n = int(eptr - start);
  } else if (kind == kItemType && (*item == OP_DIGIT || *item == OP_WORDCHAR)) {
    // The map decides for characters below 256; none above is a digit or a
    // word character.
    const std::uint8_t bit = *item == OP_DIGIT ? kCtypeDigit : kCtypeWord;
    if (!md->utf8) {
      const std::uint8_t* limit = end - eptr > max ? eptr + max : end;
      while (eptr < limit && (md->ctypes[*eptr] & bit) != 0) ++eptr;
      n = int(eptr - start);
    } else {
      while (n < max && eptr < end) {
        if (*eptr < 0x80) {
          if ((md->ctypes[*eptr] & bit) == 0) break;
          ++eptr;
        } else {
          int len;
          const std::uint32_t c = utf8Decode(eptr, end, &len);
          if (c > 255 || (md->ctypes[c] & bit) == 0) break;
          eptr += len;
        }
        ++n;
      }
    }
  } else if (kind == kItemType && *item == OP_ANY) {
    const bool dotall = (ims & REGEX_DOTALL) != 0;
    while (n < max && eptr < end) {
      const std::uint8_t b = *eptr;
      // Only these bytes can begin a newline under any convention.
      const bool mayBreak = b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x85 ||
                            b == 0xC2 || b == 0xE2 || md->newline.kind == NewlineKind::Fixed;
      if (mayBreak && !dotall && regexNewlineAt(md, eptr) > 0) break;
      // The length comes from the lead byte without decoding, as the dot does not need the
      // character's value. This can step beyond the subject when the last character is cut, which
      // the correction after the loop takes back.
      eptr += md->utf8 && b >= 0xC0 ? 1 + utf8ExtraBytes(b) : 1;
      ++n;
    }
    if (eptr > end) eptr = end;  // a character cut by the end
  } else {
    while (n < max) {
      const std::uint8_t* next = matchItem(md, kind, item, itemLength, eptr, ims);
      if (next == nullptr) break;
      eptr = next;
      ++n;
    }
    *matched = n;
    // matchItem has set hitEnd itself where the subject ran out, so this path leaves before the
    // common test below.
    return eptr;
  }
  // A run that stopped because it had enough items did not want more subject: three items with max
  // 3 on "aaa" leave hitEnd alone, while max 4 sets it.
  if (n < max && eptr >= end) md->hitEnd = true;
  *matched = n;
  return eptr;
}

// Reads the repeat after a class or back-reference at `rep`: the counts and
// the mode, and the code after it; false when no repeat follows.
bool readClassRepeat(const std::uint8_t* rep, int* min, int* max, int* mode,
                     const std::uint8_t** after) {
  switch (*rep) {
    case OP_CRSTAR: case OP_CRMINSTAR: case OP_CRPLUS: case OP_CRMINPLUS:
    case OP_CRQUERY: case OP_CRMINQUERY: {
      // The six opcodes are lazy at odd distances from OP_CRSTAR and come in pairs for star, plus
      // and query. OP_CRMINPLUS is at distance 3: lazy, minimum 1, no upper limit.
      const int c = *rep - OP_CRSTAR;
      *mode = (c & 1) ? kLazy : kGreedy;
      *min = c >= 4 ? 0 : (c >= 2 ? 1 : 0);
      *max = c >= 4 ? 1 : INT_MAX;
      *after = rep + 1;
      return true;
    }
    case OP_CRRANGE:
    case OP_CRMINRANGE:
      *mode = *rep == OP_CRMINRANGE ? kLazy : kGreedy;
      *min = get2(rep + 1);
      *max = get2(rep + 3);
      // A stored maximum of 0 stands for no upper limit, so {2,} arrives as the counts 2 and 0 and
      // leaves as 2 and INT_MAX.
      if (*max == 0) *max = INT_MAX;
      *after = rep + 5;
      return true;
    // The outputs are left untouched here. The matcher passes &f->ecode as `after` and relies on
    // its code position staying where it is when no repeat follows.
    default:
      return false;
  }
}

// True when the repeat at `rep` (after a class or reference) allows none.
bool mayRepeatNone(const std::uint8_t* rep) {
  int min, max, mode;
  const std::uint8_t* after;
  return readClassRepeat(rep, &min, &max, &mode, &after) && min == 0;
}

// A possessive class repeat is compiled as an atomic group holding only the
// repeated class. True when the group at `code` has that form (one branch,
// closed by a plain ket), with the class, its repeat and the ket.
struct RepeatedClass {
  const std::uint8_t* item;
  int min;
  int max;
  int mode;
  const std::uint8_t* ket;
};
// The first link leads to the next branch if there is one, so requiring OP_KET there excludes both
// alternations and repeated groups. Requiring the repeat to end exactly at the ket excludes
// anything behind the class. `out` may be partly written when the answer is false.
bool onlyRepeatedClass(const std::uint8_t* code, RepeatedClass* out) {
  const std::uint8_t* ket = code + getLink(code + 1);
  if (*ket != OP_KET) return false;
  const std::uint8_t* item = code + 1 + LINK_SIZE;
  if (*item != OP_CLASS && *item != OP_NCLASS && *item != OP_XCLASS) return false;
  const std::uint8_t* rep = item + (*item == OP_XCLASS ? getLink(item + 1) : kClassLength);
  const std::uint8_t* after;
  if (!readClassRepeat(rep, &out->min, &out->max, &out->mode, &after) || after != ket)
    return false;
  out->item = item;
  out->ket = ket;
  return true;
}

bool isWordAt(const MatchData* md, const std::uint8_t* p) {
  int len;
  const std::uint32_t c = readChar(md, p, &len);
  return c < 256 && (md->ctypes[c] & kCtypeWord) != 0;
}

// True when the word property changes at eptr (\b).
bool atWordBoundary(const MatchData* md, const std::uint8_t* eptr) {
  // Both edges of the subject count as non-word: before the "a" of "a" there is a boundary, and in
  // an empty subject there is none. The text in front of eptr is read from startSubject on, so a
  // start offset does not hide it.
  bool prevIsWord = false;
  if (eptr > md->startSubject) {
    const std::uint8_t* p = eptr - 1;
    if (md->utf8)
      while (p > md->startSubject && (*p & 0xC0) == 0x80) --p;
    prevIsWord = isWordAt(md, p);
  }
  const bool curIsWord = eptr < md->endSubject && isWordAt(md, eptr);
  return prevIsWord != curIsWord;
}

// Steps back over one item matched by a greedy repeat.
const std::uint8_t* backOne(const MatchData* md, int kind, const std::uint8_t* item,
                            int itemLength, const std::uint8_t* eptr, const std::uint8_t* floor) {
  // A literal has a fixed byte length, so one subtraction undoes it. The other kinds have to find
  // the start of the last item again from the subject.
  if (kind == kItemChar) return eptr - itemLength;
  if (kind == kItemType && *item == OP_ANYBYTE) return eptr - 1;
  // A CRLF was taken as one item and must be given back as one. The distance to floor makes sure
  // both bytes belong to this run and not to the mandatory part before it.
  if (kind == kItemType && *item == OP_ANYNL && eptr - floor >= 2 && eptr[-1] == 0x0A &&
      eptr[-2] == 0x0D)
    return eptr - 2;
  --eptr;
  if (md->utf8)
    while (eptr > floor && (*eptr & 0xC0) == 0x80) --eptr;
  return eptr;
}

}  // namespace

// True when the code at `code` certainly cannot match at eptr because its
// first item is a mandatory single item that fails there. Lets alternatives
// and start positions fail without a frame; never used for partial matching.
bool regexQuickReject(MatchData* md, const std::uint8_t* code, const std::uint8_t* eptr, int ims,
                      int depth) {
  // Several shortcuts below answer at the subject end without setting hitEnd, which partial
  // matching depends on, so there the full matcher has to do the work.
  if (md->partial) return false;
  const int op = *code;
  switch (op) {
    case OP_CHAR:
    case OP_CHARNC:
    case OP_PLUS: case OP_MINPLUS: case OP_POSPLUS:
    case OP_EXACT: {
      // OP_EXACT has a two-byte count in front of the character. For a multi-byte character this
      // is just its lead byte: a difference proves failure, while equality means no more than "may
      // match".
      const std::uint8_t c = op == OP_EXACT ? code[3] : code[1];
      if (eptr >= md->endSubject) return true;
      // OP_CHAR and OP_CHARNC carry their case rule in the opcode; the repeats take it from the
      // running options. This has to mirror the matcher, or a possible match would be rejected.
      const bool caseless = op == OP_CHARNC || (op != OP_CHAR && (ims & REGEX_CASELESS) != 0);
      if (*eptr == c) return false;
      if (!caseless || (md->utf8 && c >= 0x80)) return true;
      return md->lcc[*eptr] != md->lcc[c];
    }
    case OP_TYPEPLUS: case OP_TYPEMINPLUS: case OP_TYPEPOSPLUS: case OP_TYPEEXACT:
      return matchItem(md, kItemType, op == OP_TYPEEXACT ? code + 3 : code + 1, 1, eptr, ims) ==
             nullptr;
    case OP_NOT_DIGIT: case OP_DIGIT: case OP_NOT_WHITESPACE: case OP_WHITESPACE:
    case OP_NOT_WORDCHAR: case OP_WORDCHAR: case OP_ANY: case OP_ANYBYTE: case OP_ANYNL:
    case OP_NOT_HSPACE: case OP_HSPACE: case OP_NOT_VSPACE: case OP_VSPACE:
      return matchItem(md, kItemType, code, 1, eptr, ims) == nullptr;
    case OP_CLASS:
    case OP_NCLASS:
    case OP_XCLASS: {
      // A class that may occur zero times can be stepped over, so its failing at eptr proves
      // nothing about the code behind it.
      if (mayRepeatNone(code + (op == OP_XCLASS ? getLink(code + 1) : kClassLength))) return false;
      if (eptr >= md->endSubject) return true;
      // A single byte is looked up in the bitmap directly.
      if (op != OP_XCLASS && (*eptr < 0x80 || !md->utf8))
        return (code[1 + *eptr / 8] & (1 << (*eptr % 8))) == 0;
      return matchItem(md, kItemClass, code, 0, eptr, ims) == nullptr;
    }
    case OP_REF: {
      // A set group must be followed by its text: its first byte decides.
      const int offset = get2(code + 1) << 1;
      if (offset >= md->offsetMax) return false;
      const int start = md->offsetVector[offset];
      // An unset or empty group can match without consuming anything, so it gives no ground for
      // rejecting.
      if (start < 0 || md->offsetVector[offset + 1] <= start || mayRepeatNone(code + 3))
        return false;
      if (eptr >= md->endSubject) return true;
      const std::uint8_t first = md->startSubject[start];
      if (*eptr == first) return false;
      return (ims & REGEX_CASELESS) == 0 || md->lcc[*eptr] != md->lcc[first];
    }
    case OP_WORD_BOUNDARY:
    case OP_NOT_WORD_BOUNDARY:
      // The assertion consumes nothing. If it fails the code fails; if it holds, the item behind
      // it is looked at from the same position.
      if ((op == OP_WORD_BOUNDARY) != atWordBoundary(md, eptr)) return true;
      return depth < 3 && regexQuickReject(md, code + 1, eptr, ims, depth + 1);
    case OP_BRA:
    case OP_CBRA:
    case OP_ONCE: {
      // This function does recurse on the machine stack, so the depth is bounded: nesting beyond
      // it is answered with "not rejected", which costs a frame but not correctness.
      if (depth >= 3) return false;
      const std::uint8_t* alt = code;
      do {
        // One alternative that might match is enough to keep the group. kOpLengths gives the
        // distance to the first item for the opening as well as for OP_ALT, which has no group
        // number.
        if (!regexQuickReject(md, alt + kOpLengths[*alt], eptr, ims, depth + 1)) return false;
        alt += getLink(alt + 1);
      } while (*alt == OP_ALT);
      return true;
    }
    default:
      return false;
  }
}

// Gives the bitmap of the class with which the code has to begin, or null when there is no such
// class. regex_exec then tests each start byte in the bitmap directly and saves the call to
// regexQuickReject. Null just means that the shortcut does not apply.
const std::uint8_t* regexQuickRejectClass(const std::uint8_t* code) {
  // The descent regexQuickReject makes from depth 0: groups while its depth
  // allows, each with a single branch (whose answer is then the group's).
  for (int depth = 0;; ++depth) {
    const int op = *code;
    if (op == OP_BRA || op == OP_CBRA || op == OP_ONCE) {
      // The depth limit is the one regexQuickReject uses, so that both ways reject the same start
      // positions. With a second branch one bitmap would not speak for the whole group.
      if (depth >= 3 || code[getLink(code + 1)] == OP_ALT) return nullptr;
      code += kOpLengths[op];
      continue;
    }
    if ((op != OP_CLASS && op != OP_NCLASS) || mayRepeatNone(code + kClassLength)) return nullptr;
    return code + 1;
  }
}

namespace {

// The group's pair must be set and length must be its byte length. The caseless form also compares
// byte by byte, so the text matched is exactly as long as the group's, which lets OP_REF step back
// by length.
bool matchRef(const MatchData* md, int offset, const std::uint8_t* eptr, int length, int ims) {
  if (md->endSubject - eptr < length) return false;
  const std::uint8_t* p = md->startSubject + md->offsetVector[offset];
  if (ims & REGEX_CASELESS) {
    for (int i = 0; i < length; ++i)
      if (md->lcc[p[i]] != md->lcc[eptr[i]]) return false;
    return true;
  }
  return std::memcmp(p, eptr, std::size_t(length)) == 0;
}

// Unsets every capture of the groups inside the assertion [start, ket).
void unsetCapturesIn(MatchData* md, const std::uint8_t* start, const std::uint8_t* ket) {
  // regexItemLength counts just the opening of a bracket, so this walk enters nested groups and
  // meets their capturing brackets too. Groups beyond offsetMax have no pair to clear.
  const std::uint8_t* cc = start + kOpLengths[*start];
  while (cc < ket) {
    if (*cc == OP_CBRA || *cc == OP_SCBRA) {
      const int offset = get2(cc + 1 + LINK_SIZE) << 1;
      if (offset < md->offsetMax) {
        md->offsetVector[offset] = -1;
        md->offsetVector[offset + 1] = -1;
      }
    }
    cc += regexItemLength(cc, md->utf8);
  }
}

// Inlined at every call site: pushing a frame is the matcher's hottest step.
[[gnu::always_inline]] inline bool pushFrame(MatchData* md, Frame** f, const std::uint8_t* eptr,
                                             const std::uint8_t* ecode, const std::uint8_t* mstart,
                                             int offsetTop, int ims, EptrBlock* eptrb, int flags) {
  // When the arena is exhausted *f is left as it was, so RMATCH can store the error in rrc and
  // resume in the calling frame as if a child had returned it.
  auto* nf = static_cast<Frame*>(md->arena->allocate(sizeof(Frame)));
  if (nf == nullptr) return false;
  nf->prev = *f;
  nf->eptr = eptr;
  nf->ecode = ecode;
  nf->mstart = mstart;
  nf->offsetTop = offsetTop;
  nf->ims = ims;
  nf->eptrb = eptrb;
  nf->flags = flags;
  nf->rdepth = (*f)->rdepth + 1;
  *f = nf;
  return true;
}

}  // namespace

namespace {

// The groups' pairs before an atomic group or a positive assertion, kept in
// the arena: the captures its body makes stay behind when the body matches,
// so they must be undone when what follows fails. Sets f->capSave and
// f->capSaveCount (none when the pattern has no groups); false when the
// arena is exhausted.
bool saveGroupPairs(MatchData* md, Frame* f) {
  // Pair 0 is left out because no group owns it. With 2 groups and a roomy vector captureEnd is 6,
  // so 4 ints are kept: indexes 2 to 5.
  f->capSaveCount = md->captureEnd > 2 ? md->captureEnd - 2 : 0;
  f->capSave = nullptr;
  f->undoCaptures = false;
  if (f->capSaveCount == 0) return true;
  f->capSave = static_cast<int*>(md->arena->allocate(sizeof(int) * std::size_t(f->capSaveCount)));
  if (f->capSave == nullptr) return false;
  std::memcpy(f->capSave, md->offsetVector + 2, sizeof(int) * std::size_t(f->capSaveCount));
  return true;
}
// True when the body changed a group's pair since saveGroupPairs.
bool groupPairsChanged(const MatchData* md, const Frame* f) {
  // An unchanged vector lets the caller carry on in the frame it has; the extra frame for undoing
  // is paid for when there is something to undo.
  return f->capSaveCount > 0 &&
         std::memcmp(f->capSave, md->offsetVector + 2, sizeof(int) * std::size_t(f->capSaveCount)) != 0;
}
void restoreGroupPairs(MatchData* md, const Frame* f) {
  if (f->capSaveCount > 0)
    std::memcpy(md->offsetVector + 2, f->capSave, sizeof(int) * std::size_t(f->capSaveCount));
}

}  // namespace

// "Calls" the matcher on new arguments; execution resumes at the label after
// the child returns, with its result in rrc.
#define RMATCH(rw, ra, rb, rc, rd, re, rf, rg)                               \
  f->returnPoint = rw;                                                       \
  if (!pushFrame(md, &f, ra, rb, rc, rd, re, rf, rg)) {                      \
    rrc = REGEX_ERROR_RECURSIONLIMIT;                                        \
    goto L_##rw;                                                             \
  }                                                                          \
  goto HEAP_RECURSE;                                                         \
  L_##rw:

// Returns from a "call". The caller's link is read before the release, which gives up this frame
// and whatever was allocated behind it. When no frame is left, the value becomes the result of
// regex_match_frames; otherwise the caller resumes with it in rrc.
#define RRETURN(ra)                   \
  do {                                \
    rrc = (ra);                       \
    Frame* finished_ = f;             \
    f = f->prev;                      \
    md->arena->releaseFrom(finished_); \
    if (f == nullptr) return rrc;     \
    goto HEAP_RETURN;                 \
  } while (0)

// Tries the code at one start position, on a vector the caller has reset. MATCH_MATCH comes with
// startMatchPtr, endMatchPtr and endOffsetTop set in md. The other results are MATCH_NOMATCH, a
// code of a backtracking verb that regex_exec acts on, or an error.
int regex_match_frames(MatchData* md, const std::uint8_t* startPtr, const std::uint8_t* code) {
  const int ocountWork = md->offsetEnd;
  int* const vec = md->offsetVector;
  int rrc = 0;
  Frame* f = static_cast<Frame*>(md->arena->allocate(sizeof(Frame)));
  if (f == nullptr) return REGEX_ERROR_RECURSIONLIMIT;
  f->prev = nullptr;
  f->eptr = startPtr;
  f->ecode = code;
  f->mstart = startPtr;
  // Indexes 0 and 1 are not written by the groups; regex_exec fills them from the match pointers
  // at the end.
  f->offsetTop = 2;
  f->ims = md->initialIms;
  f->eptrb = nullptr;
  f->flags = 0;
  f->rdepth = 0;
  // The pattern's outermost group, when it has a single branch, is entered
  // in the first frame itself: nothing is left to try when its branch fails.
  EptrBlock outermost{nullptr, startPtr, md->initialIms};
  if (*code == OP_BRA && code[getLink(code + 1)] == OP_KET) {
    // The group's ket will read and unlink an entry of the chain, so one has to be there although
    // no frame entered the group. The local block outlives every frame of this call.
    f->eptrb = &outermost;
    f->ecode = code + 1 + LINK_SIZE;
  }

HEAP_RECURSE:
  // callCount is not reset here, so the limit covers all start positions of one regex_exec call
  // together. The error is returned from the frame just pushed and travels down through the
  // waiting ones.
  if (md->callCount++ >= md->matchLimit) RRETURN(REGEX_ERROR_MATCHLIMIT);
  if (f->rdepth >= md->recursionLimit) RRETURN(REGEX_ERROR_RECURSIONLIMIT);

  for (;;) {
    // Leaving the switch with break goes on with the item at the new f->ecode in the same frame. A
    // frame is pushed where there may be something left to try or undo afterwards.
    f->op = *f->ecode;
    switch (f->op) {
      case OP_END:
      case OP_ACCEPT:
        // Inside a recursion these opcodes finish the call, not the match: OP_END when the whole
        // pattern was called, OP_ACCEPT for a call of any group. The caller's captures, start,
        // options and open groups are put back, and the frame goes on behind the call.
        if (md->recursive != nullptr && (f->op == OP_ACCEPT || md->recursive->groupNum == 0)) {
          RecursionInfo* rec = md->recursive;
          md->recursive = rec->prev;
          std::memcpy(vec, rec->offsetSave, sizeof(int) * std::size_t(rec->savedMax));
          f->mstart = rec->saveStart;
          f->ims = rec->savedIms;
          f->eptrb = rec->savedEptrb;
          f->ecode = rec->afterCall;
          break;
        }
        // An empty match is refused as an ordinary failure, so backtracking may still find a
        // longer one at the same start.
        if (md->notEmpty && f->eptr == f->mstart) RRETURN(MATCH_NOMATCH);
        md->endMatchPtr = f->eptr;
        md->endOffsetTop = f->offsetTop;
        md->startMatchPtr = f->mstart;
        RRETURN(MATCH_MATCH);

      // The four verbs run the rest of the pattern in a child and turn its plain failure into
      // their own code. Frames that accept nothing but MATCH_NOMATCH as failure pass the code on,
      // so no alternative in between is tried. This one makes regex_exec give up all further start
      // positions.
      case OP_COMMIT:
        RMATCH(1, f->eptr, f->ecode + 1, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        RRETURN(MATCH_COMMIT);
      // Abandons this start position; regex_exec goes on with the next one.
      case OP_PRUNE:
        RMATCH(2, f->eptr, f->ecode + 1, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        RRETURN(MATCH_PRUNE);
      case OP_SKIP:
        RMATCH(3, f->eptr, f->ecode + 1, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        // Hands regex_exec the position to restart from. If it is not beyond the current start,
        // regex_exec moves on by one character instead, so the search cannot stand still.
        md->startMatchPtr = f->eptr;
        RRETURN(MATCH_SKIP);
      // The loops over alternatives treat this code like a plain failure and go to the next
      // branch, so the verb abandons just the rest of the current alternative.
      case OP_THEN:
        RMATCH(4, f->eptr, f->ecode + 1, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        RRETURN(MATCH_THEN);
      case OP_FAIL:
        RRETURN(MATCH_NOMATCH);

      case OP_ASSERT:
      case OP_ASSERTBACK:
        // An assertion used as a condition ends this frame with its answer and has nothing
        // following it here, so there is nothing to save for.
        if ((f->flags & kCondAssert) == 0 && !saveGroupPairs(md, f))
          RRETURN(REGEX_ERROR_RECURSIONLIMIT);
        f->next = f->ecode;
        for (;;) {
          // The body runs in a child, so f->eptr stays put and the assertion consumes nothing. The
          // chain of open groups can be null because the ket of an assertion returns before it
          // looks at it.
          RMATCH(5, f->eptr, f->next + kOpLengths[*f->next], f->mstart, f->offsetTop, f->ims,
                 nullptr, 0);
          if (rrc == MATCH_MATCH) break;
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) RRETURN(rrc);
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) RRETURN(MATCH_NOMATCH);
        }
        if (f->flags & kCondAssert) RRETURN(MATCH_MATCH);
        f->ecode = skipGroupCode(f->ecode);
        // Raises the top over the groups captured inside, so that a back-reference behind the
        // assertion can use them.
        f->offsetTop = md->endOffsetTop;
        if (!groupPairsChanged(md, f)) break;
        // What follows runs in a frame of its own, so that its failure can
        // undo the captures made inside the assertion.
        RMATCH(27, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_MATCH) restoreGroupPairs(md, f);
        RRETURN(rrc);

      case OP_ASSERT_NOT:
      case OP_ASSERTBACK_NOT:
        f->next = f->ecode;
        for (;;) {
          RMATCH(6, f->eptr, f->next + kOpLengths[*f->next], f->mstart, f->offsetTop, f->ims,
                 nullptr, 0);
          // The sense is reversed: one alternative that matches makes the assertion fail, and the
          // loop has to run out of alternatives for it to hold.
          if (rrc == MATCH_MATCH) RRETURN(MATCH_NOMATCH);
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) RRETURN(rrc);
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) break;
        }
        if (f->flags & kCondAssert) RRETURN(MATCH_MATCH);
        f->ecode = skipGroupCode(f->ecode);
        break;

      case OP_REVERSE:
        // Stands at the start of a lookbehind branch and moves back by the branch's fixed length
        // in characters. With a count of 2 behind "aé" in UTF-8 the position moves 3 bytes. If the
        // subject does not reach back that far, the branch fails.
        if (md->utf8) {
          const int count = getLink(f->ecode + 1);
          for (int i = 0; i < count; ++i) {
            if (f->eptr <= md->startSubject) RRETURN(MATCH_NOMATCH);
            --f->eptr;
            while (f->eptr > md->startSubject && (*f->eptr & 0xC0) == 0x80) --f->eptr;
          }
        } else {
          const int count = getLink(f->ecode + 1);
          if (f->eptr - md->startSubject < count) RRETURN(MATCH_NOMATCH);
          f->eptr -= count;
        }
        f->ecode += 1 + LINK_SIZE;
        break;

      case OP_CALLOUT:
        f->ecode += 2 + 2 * LINK_SIZE;
        break;

      case OP_ALT:
        // The end of an alternative: continue at the group's ket.
        do f->ecode += getLink(f->ecode + 1);
        while (*f->ecode == OP_ALT);
        break;

      case OP_RECURSE: {
        {
          // The link is an offset from the start of the code. Offset 0 calls the whole pattern,
          // which counts as group 0; otherwise the target's group number stands behind its link.
          const std::uint8_t* callpat = md->startCode + getLink(f->ecode + 1);
          f->data = callpat;
          const int group = callpat == md->startCode ? 0 : get2(callpat + 1 + LINK_SIZE);
          // The same group entered again at the same place would loop. Each
          // active call looked at counts against the match limit, as a call
          // does: deeply nested calls would otherwise cost their depth at
          // every further call, a cost no limit bounds.
          for (RecursionInfo* r = md->recursive; r != nullptr; r = r->prev) {
            if (md->callCount++ >= md->matchLimit) RRETURN(REGEX_ERROR_MATCHLIMIT);
            if (r->groupNum == group && r->eptrAtCall == f->eptr) RRETURN(MATCH_NOMATCH);
          }
          f->newRecursive =
              static_cast<RecursionInfo*>(md->arena->allocate(sizeof(RecursionInfo)));
          if (f->newRecursive == nullptr) RRETURN(REGEX_ERROR_RECURSIONLIMIT);
          // The record has to be complete before it becomes md->recursive, because the end of the
          // called group takes its whole continuation from it.
          f->newRecursive->prev = md->recursive;
          f->newRecursive->groupNum = group;
          f->newRecursive->afterCall = f->ecode + 1 + LINK_SIZE;
          f->newRecursive->saveStart = f->mstart;
          f->newRecursive->eptrAtCall = f->eptr;
          f->newRecursive->savedEptrb = f->eptrb;
          f->newRecursive->savedIms = f->ims;
          f->newRecursive->savedMax = ocountWork;
          int* save = static_cast<int*>(
              md->arena->allocate(sizeof(int) * std::size_t(ocountWork > 0 ? ocountWork : 1)));
          if (save == nullptr) RRETURN(REGEX_ERROR_RECURSIONLIMIT);
          std::memcpy(save, vec, sizeof(int) * std::size_t(ocountWork));
          f->newRecursive->offsetSave = save;
          md->recursive = f->newRecursive;
          f->newEptrb = {f->eptrb, f->eptr, f->ims};
          f->next = callpat;
        }
        for (;;) {
          RMATCH(7, f->eptr, f->next + kOpLengths[*f->next], f->eptr, f->offsetTop, f->ims,
                 &f->newEptrb, 0);
          // The ket of the called group continues with the code behind the call inside the child,
          // so a match here means the rest of the pattern has matched as well, and it is returned
          // as it is.
          if (rrc == MATCH_MATCH) {
            md->recursive = f->newRecursive->prev;
            RRETURN(MATCH_MATCH);
          }
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) {
            md->recursive = f->newRecursive->prev;
            RRETURN(rrc);
          }
          // The child may have finished the call, unlinked the record and then failed further on.
          // The next alternative runs inside the call again, so the record is put back in force
          // and the captures are reset to those at the call.
          md->recursive = f->newRecursive;
          std::memcpy(vec, f->newRecursive->offsetSave, sizeof(int) * std::size_t(ocountWork));
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) break;
        }
        md->recursive = f->newRecursive->prev;
        RRETURN(MATCH_NOMATCH);
      }

      case OP_CBRA:
      case OP_SCBRA:
        f->number = get2(f->ecode + 1 + LINK_SIZE);
        f->offset = f->number << 1;
        // A group without a pair in the vector is matched like a plain one. Its ket sets
        // offsetOverflow, on which regex_exec reports 0 instead of a number of pairs.
        if (f->offset >= md->offsetMax) goto NON_CAPTURING_GROUP;
        {
          f->saveCaptureLast = md->captureLast;
          // The open group's start waits in a slot counted from the end of the vector until the
          // ket writes the pair, so a back-reference inside the group still sees the previous
          // iteration. With 30 ints offsetMax is 20: group 9 has its pair at 18 and 19 and its
          // slot at 21, and group 10 is beyond the limit.
          f->saveStartSlot = vec[ocountWork - f->number];
          const int top = f->offsetTop;
          // Saves everything from this group's pair up to the top, as the body may change all of
          // it: offset 2 with top 8 keeps 6 ints. At least the group's own pair is kept.
          f->capSaveCount = top > f->offset ? top - f->offset : 2;
          f->capSave =
              static_cast<int*>(md->arena->allocate(sizeof(int) * std::size_t(f->capSaveCount)));
          if (f->capSave == nullptr) RRETURN(REGEX_ERROR_RECURSIONLIMIT);
          std::memcpy(f->capSave, vec + f->offset, sizeof(int) * std::size_t(f->capSaveCount));
          // Groups after this one lose the values of an earlier iteration.
          for (int i = f->offset + 2; i < top; ++i) vec[i] = -1;
          vec[ocountWork - f->number] = int(f->eptr - md->startSubject);
          f->newEptrb = {f->eptrb, f->eptr, f->ims};
          f->next = f->ecode;
        }
        for (;;) {
          if (regexQuickReject(md, f->next + kOpLengths[*f->next], f->eptr, f->ims, 0)) {
            rrc = MATCH_NOMATCH;
          } else {
            RMATCH(9, f->eptr, f->next + kOpLengths[*f->next], f->mstart, f->offsetTop, f->ims,
                   &f->newEptrb, 0);
          }
          // On a match the vector is the result and must stay as it is. After other codes it may
          // also stay, since regex_exec resets it before each new start or gives up.
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) RRETURN(rrc);
          md->captureLast = f->saveCaptureLast;
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) break;
        }
        // No alternative led to a match, so the pairs and the start slot go back to their state at
        // entry before the failure is reported; the caller may go on using them.
        std::memcpy(vec + f->offset, f->capSave, sizeof(int) * std::size_t(f->capSaveCount));
        vec[ocountWork - f->number] = f->saveStartSlot;
        RRETURN(MATCH_NOMATCH);

      case OP_BRA:
      case OP_SBRA:
      NON_CAPTURING_GROUP:
        // Remembers where and with which options the group was entered. The address is handed to
        // the child, whose ket uses it to notice an empty iteration and to restore the options.
        f->newEptrb = {f->eptrb, f->eptr, f->ims};
        f->next = f->ecode;
        for (;;) {
          if (regexQuickReject(md, f->next + kOpLengths[*f->next], f->eptr, f->ims, 0)) {
            rrc = MATCH_NOMATCH;
          } else {
            RMATCH(8, f->eptr, f->next + kOpLengths[*f->next], f->mstart, f->offsetTop, f->ims,
                   &f->newEptrb, 0);
          }
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) RRETURN(rrc);
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) RRETURN(MATCH_NOMATCH);
        }

      case OP_ONCE:
        if (RepeatedClass rc; onlyRepeatedClass(f->ecode, &rc)) {
          // Nothing after the class inside the group can fail, so the group
          // keeps what the repeat takes first: as many as it can (greedy) or
          // its minimum (lazy). No frame is needed.
          int matched;
          f->eptr = matchRun(md, kItemClass, rc.item, 0, f->eptr, rc.min, f->ims, &matched);
          if (matched < rc.min) RRETURN(MATCH_NOMATCH);
          // For {2,5} the first run has taken 2 items and this one may take 3 more. An open
          // maximum is passed on as it is, since it stands for no limit.
          if (rc.mode == kGreedy && rc.max > rc.min)
            f->eptr = matchRun(md, kItemClass, rc.item, 0, f->eptr,
                               rc.max == INT_MAX ? INT_MAX : rc.max - rc.min, f->ims, &matched);
          f->ecode = rc.ket + 1 + LINK_SIZE;
          break;
        }
        if (!saveGroupPairs(md, f)) RRETURN(REGEX_ERROR_RECURSIONLIMIT);
        f->prevCode = f->ecode;
        f->savedEptr = f->eptr;
        f->newEptrb = {f->eptrb, f->eptr, f->ims};
        f->next = f->ecode;
        for (;;) {
          if (regexQuickReject(md, f->next + kOpLengths[*f->next], f->eptr, f->ims, 0)) {
            rrc = MATCH_NOMATCH;
          } else {
            RMATCH(10, f->eptr, f->next + kOpLengths[*f->next], f->mstart, f->offsetTop, f->ims,
                   &f->newEptrb, 0);
          }
          // For an atomic group the ket returns to this point as soon as the body has matched,
          // with its end in md. The frames that held the body's other possibilities are gone by
          // then, which is what makes the group atomic.
          if (rrc == MATCH_MATCH) break;
          if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) RRETURN(rrc);
          f->next += getLink(f->next + 1);
          if (*f->next != OP_ALT) RRETURN(MATCH_NOMATCH);
        }
        f->ecode = f->prevCode;
        do f->ecode += getLink(f->ecode + 1);
        while (*f->ecode == OP_ALT);
        f->offsetTop = md->endOffsetTop;
        f->eptr = md->endMatchPtr;
        // Captures made inside stay when the group matched; when they did,
        // what follows runs in frames of its own, so that its failure can
        // undo them.
        f->undoCaptures = groupPairsChanged(md, f);
        // A plain ket has no further iteration, and an iteration that consumed nothing would
        // repeat without end; both go on behind the group.
        if (*f->ecode == OP_KET || f->eptr == f->savedEptr) {
          f->ecode += 1 + LINK_SIZE;
          if (!f->undoCaptures) break;
          RMATCH(28, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
          if (rrc != MATCH_MATCH) restoreGroupPairs(md, f);
          RRETURN(rrc);
        }
        // A lazy repeat tries the code behind the group first and then another iteration from the
        // opening; the greedy form below does it the other way round.
        if (*f->ecode == OP_KETRMIN) {
          RMATCH(11, f->eptr, f->ecode + 1 + LINK_SIZE, f->mstart, f->offsetTop, f->ims,
                 f->eptrb, 0);
          if (rrc != MATCH_NOMATCH) RRETURN(rrc);
          RMATCH(12, f->eptr, f->prevCode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
          if (rrc != MATCH_MATCH && f->undoCaptures) restoreGroupPairs(md, f);
          RRETURN(rrc);
        }
        RMATCH(13, f->eptr, f->prevCode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        f->ecode += 1 + LINK_SIZE;
        if (!f->undoCaptures) break;
        RMATCH(29, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_MATCH) restoreGroupPairs(md, f);
        RRETURN(rrc);

      case OP_COND:
      case OP_SCOND:
        f->prevCode = f->ecode;
        f->data = f->ecode + 1 + LINK_SIZE;
        if (*f->data == OP_CREF) {
          const int offset = get2(f->data + 1) << 1;
          // True when the group has a start in the vector. A group beyond offsetMax has no pair
          // and counts as unset.
          f->condition = offset < md->offsetMax && vec[offset] >= 0;
          f->ecode = f->data + 3;
        } else if (*f->data == OP_RREF) {
          const int group = get2(f->data + 1);
          f->condition = md->recursive != nullptr &&
                         (group == kRrefAny || group == md->recursive->groupNum);
          f->ecode = f->data + 3;
        } else if (*f->data == OP_DEF) {
          // Normal flow treats this condition as false and passes the branch over; its groups are
          // entered through OP_RECURSE.
          f->condition = false;
          f->ecode = f->data + 1;
        } else {
          // kCondAssert makes the assertion return as soon as its answer is known, instead of
          // running the code behind it with the conditional's body still to be chosen.
          RMATCH(14, f->eptr, f->data, f->mstart, f->offsetTop, f->ims, nullptr, kCondAssert);
          if (rrc == MATCH_MATCH) {
            f->condition = true;
          } else if (rrc != MATCH_NOMATCH && rrc != MATCH_THEN) {
            RRETURN(rrc);
          } else {
            f->condition = false;
          }
          f->ecode = skipGroupCode(f->data);
        }
        f->newEptrb = {f->eptrb, f->eptr, f->ims};
        if (f->condition) {
          // The branch gets newEptrb because the conditional's ket unlinks an entry like that of
          // any group. Its result is passed on as it is: once the condition has chosen, the other
          // branch is not an alternative.
          RMATCH(15, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, &f->newEptrb, 0);
          RRETURN(rrc);
        }
        f->next = f->prevCode + getLink(f->prevCode + 1);
        if (*f->next == OP_ALT) {
          RMATCH(16, f->eptr, f->next + 1 + LINK_SIZE, f->mstart, f->offsetTop, f->ims,
                 &f->newEptrb, 0);
          RRETURN(rrc);
        }
        // Without a second branch the link leads straight to the ket. It is run with newEptrb in
        // place, so the conditional is closed as a group that matched nothing.
        RMATCH(17, f->eptr, f->next, f->mstart, f->offsetTop, f->ims, &f->newEptrb, 0);
        RRETURN(rrc);

      case OP_KET:
      case OP_KETRMAX:
      case OP_KETRMIN:
        // The link of a ket counts backwards to the group's opening, which tells what kind of
        // group is ending and is also where a further iteration begins.
        f->prevCode = f->ecode - getLink(f->ecode + 1);
        {
          const int opener = *f->prevCode;
          // Atomic groups and assertions end their child here and leave the results in md for the
          // waiting frame, which resumes at return point 5, 6 or 10. The comparison relies on the
          // four assertion opcodes being consecutive.
          if (opener == OP_ONCE || (opener >= OP_ASSERT && opener <= OP_ASSERTBACK_NOT)) {
            if (opener == OP_ASSERT_NOT || opener == OP_ASSERTBACK_NOT)
              unsetCapturesIn(md, f->prevCode, f->ecode);
            md->endMatchPtr = f->eptr;
            md->endOffsetTop = f->offsetTop;
            md->startMatchPtr = f->mstart;
            RRETURN(MATCH_MATCH);
          }
          assert(f->eptrb != nullptr && "group ket without an open group");
          f->savedEptr = f->eptrb->savedEptr;
          if (opener == OP_CBRA || opener == OP_SCBRA) {
            const int number = get2(f->prevCode + 1 + LINK_SIZE);
            const int offset = number << 1;
            md->captureLast = number;
            if (offset >= md->offsetMax) {
              md->offsetOverflow = true;
            } else {
              // The pair becomes visible now, with the start taken from the group's slot. On
              // failure OP_CBRA puts the old pair back from its own copy.
              vec[offset] = vec[ocountWork - number];
              vec[offset + 1] = int(f->eptr - md->startSubject);
              if (f->offsetTop <= offset) f->offsetTop = offset + 2;
              if (md->highestTop < f->offsetTop) md->highestTop = f->offsetTop;
            }
            if (md->recursive != nullptr && md->recursive->groupNum == number) {
              // End of a recursion into this group: continue after the call
              // with the captures as they were before it.
              RecursionInfo* rec = md->recursive;
              md->recursive = rec->prev;
              std::memcpy(vec, rec->offsetSave, sizeof(int) * std::size_t(rec->savedMax));
              f->mstart = rec->saveStart;
              f->ims = rec->savedIms;
              f->eptrb = rec->savedEptrb;
              f->ecode = rec->afterCall;
              break;
            }
          }
          // Option changes made inside a group end with it, so the options at entry come back, and
          // the surrounding group becomes the innermost open one.
          f->ims = f->eptrb->ims;
          f->eptrb = f->eptrb->prev;
        }
        // Without the second test a repeated group that can match empty, such as (a?)* in front of
        // a "b", would iterate for ever at one position.
        if (*f->ecode == OP_KET || f->eptr == f->savedEptr) {
          f->ecode += 1 + LINK_SIZE;
          break;
        }
        if (*f->ecode == OP_KETRMIN) {
          RMATCH(18, f->eptr, f->ecode + 1 + LINK_SIZE, f->mstart, f->offsetTop, f->ims,
                 f->eptrb, 0);
          if (rrc != MATCH_NOMATCH) RRETURN(rrc);
          RMATCH(19, f->eptr, f->prevCode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
          RRETURN(rrc);
        }
        // Greedy: the next iteration runs in a child from the opening. If it fails, this frame
        // still has its position and options and leaves the loop.
        RMATCH(20, f->eptr, f->prevCode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        f->ecode += 1 + LINK_SIZE;
        break;

      // Stands before a group that may be left out. The group is tried first, and if that fails
      // the code behind it is run; OP_BRAMINZERO below tries the two in the opposite order.
      case OP_BRAZERO:
        f->next = f->ecode + 1;
        RMATCH(21, f->eptr, f->next, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        f->ecode = skipGroupCode(f->next);
        break;

      case OP_BRAMINZERO:
        f->next = skipGroupCode(f->ecode + 1);
        RMATCH(22, f->eptr, f->next, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
        if (rrc != MATCH_NOMATCH) RRETURN(rrc);
        f->ecode++;
        break;

      case OP_CIRC:
        // In multiline mode notBol affects the subject start alone. Behind a newline a line
        // begins, except at the very end of the subject.
        if (f->ims & REGEX_MULTILINE) {
          if (f->eptr == md->startSubject ? md->notBol
                                          : (f->eptr == md->endSubject ||
                                             !regexNewlineBefore(md, f->eptr)))
            RRETURN(MATCH_NOMATCH);
        } else if (md->notBol || f->eptr != md->startSubject) {
          RRETURN(MATCH_NOMATCH);
        }
        f->ecode++;
        break;

      case OP_DOLL:
        if (f->ims & REGEX_MULTILINE) {
          if (f->eptr < md->endSubject) {
            if (regexNewlineAt(md, f->eptr) == 0) RRETURN(MATCH_NOMATCH);
          } else if (md->notEol) {
            RRETURN(MATCH_NOMATCH);
          }
        } else {
          if (md->notEol) RRETURN(MATCH_NOMATCH);
          if (md->endOnly) {
            if (f->eptr != md->endSubject) RRETURN(MATCH_NOMATCH);
          } else if (f->eptr != md->endSubject) {
            // Accepts a position before a newline that ends the subject: offset 3 in "abc" plus
            // LF, but not the same place when more text follows.
            const int nl = regexNewlineAt(md, f->eptr);
            if (nl == 0 || f->eptr + nl != md->endSubject) RRETURN(MATCH_NOMATCH);
          }
        }
        f->ecode++;
        break;

      case OP_SOD:
        if (f->eptr != md->startSubject) RRETURN(MATCH_NOMATCH);
        f->ecode++;
        break;
      case OP_SOM:
        // Holds at the offset given to regex_exec, not at the start position currently being
        // tried.
        if (f->eptr != md->startSubject + md->startOffset) RRETURN(MATCH_NOMATCH);
        f->ecode++;
        break;
      case OP_SET_SOM:
        f->mstart = f->eptr;
        f->ecode++;
        break;
      case OP_EOD:
        if (f->eptr < md->endSubject) RRETURN(MATCH_NOMATCH);
        f->ecode++;
        break;
      case OP_EODN:
        if (f->eptr != md->endSubject) {
          const int nl = regexNewlineAt(md, f->eptr);
          if (nl == 0 || f->eptr + nl != md->endSubject) RRETURN(MATCH_NOMATCH);
        }
        f->ecode++;
        break;

      case OP_NOT_WORD_BOUNDARY:
      case OP_WORD_BOUNDARY:
        if ((f->op == OP_WORD_BOUNDARY) != atWordBoundary(md, f->eptr)) RRETURN(MATCH_NOMATCH);
        f->ecode++;
        break;

      case OP_OPT:
        // Affects the code that follows in this frame and the children it pushes; the ket of the
        // enclosing group brings the old options back.
        f->ims = f->ecode[1];
        f->ecode += 2;
        break;

      case OP_NOT_DIGIT: case OP_DIGIT: case OP_NOT_WHITESPACE: case OP_WHITESPACE:
      case OP_NOT_WORDCHAR: case OP_WORDCHAR: case OP_ANY: case OP_ANYBYTE: case OP_ANYNL:
      case OP_NOT_HSPACE: case OP_HSPACE: case OP_NOT_VSPACE: case OP_VSPACE: {
        const std::uint8_t* next = matchItem(md, kItemType, f->ecode, 1, f->eptr, f->ims);
        if (next == nullptr) RRETURN(MATCH_NOMATCH);
        f->eptr = next;
        f->ecode++;
        break;
      }

      case OP_CHAR:
      case OP_CHARNC: {
        const int length = 1 + (md->utf8 ? utf8ExtraBytes(f->ecode[1]) : 0);
        // The compiler has put the case rule into the opcode, so the running options are left out
        // of account here.
        const int ims = f->op == OP_CHARNC ? REGEX_CASELESS : 0;
        const std::uint8_t* next = matchItem(md, kItemChar, f->ecode + 1, length, f->eptr, ims);
        if (next == nullptr) RRETURN(MATCH_NOMATCH);
        f->eptr = next;
        f->ecode += 1 + length;
        break;
      }

      case OP_NOT: {
        const std::uint8_t* next = matchItem(md, kItemNot, f->ecode + 1, 1, f->eptr, f->ims);
        if (next == nullptr) RRETURN(MATCH_NOMATCH);
        f->eptr = next;
        f->ecode += 2;
        break;
      }

      case OP_REF:
        f->offset = get2(f->ecode + 1) << 1;
        f->ecode += 3;
        if (f->offset >= md->offsetMax || vec[f->offset] < 0) {
          f->length = 0;  // an unset group matches the empty string
        } else if (f->offset >= f->offsetTop) {
          f->length = -1;  // counts as longer than the rest of the subject
        } else {
          f->length = vec[f->offset + 1] - vec[f->offset];
        }
        if (!readClassRepeat(f->ecode, &f->min, &f->max, &f->mode, &f->ecode)) {
          // A back-reference without a repeat is treated as one taken exactly once, so the code
          // below needs no separate case.
          f->min = f->max = 1;
          f->mode = kGreedy;
        }
        if (f->length < 0) {
          if (f->min > 0) RRETURN(MATCH_NOMATCH);
          break;
        }
        // Any number of empty copies is the same as none. Going on would loop without moving, as
        // each step adds length.
        if (f->length == 0) break;
        for (int i = 0; i < f->min; ++i) {
          if (!matchRef(md, f->offset, f->eptr, f->length, f->ims)) RRETURN(MATCH_NOMATCH);
          f->eptr += f->length;
        }
        if (f->min == f->max) break;
        if (f->mode == kLazy) {
          for (f->fi = f->min;; f->fi++) {
            RMATCH(23, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
            if (rrc != MATCH_NOMATCH) RRETURN(rrc);
            if (f->fi >= f->max || !matchRef(md, f->offset, f->eptr, f->length, f->ims))
              RRETURN(MATCH_NOMATCH);
            f->eptr += f->length;
          }
        }
        f->pp = f->eptr;
        for (int i = f->min; i < f->max; ++i) {
          if (!matchRef(md, f->offset, f->eptr, f->length, f->ims)) break;
          f->eptr += f->length;
        }
        // Gives back whole copies. With "ab" captured, a star at "ababab" tries the continuation
        // at 6, 4, 2 and 0 bytes from pp; pp itself, where just the mandatory copies are used, is
        // the last try.
        while (f->eptr >= f->pp) {
          RMATCH(24, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
          if (rrc != MATCH_NOMATCH) RRETURN(rrc);
          f->eptr -= f->length;
        }
        RRETURN(MATCH_NOMATCH);

      case OP_CLASS:
      case OP_NCLASS:
      case OP_XCLASS:
        f->data = f->ecode;
        f->kind = kItemClass;
        f->itemLength = 0;
        f->ecode += regexItemLength(f->ecode, md->utf8);
        // REPEAT is shared with the character repeats. It needs data, kind and itemLength, set
        // above, and min, max and mode, which readClassRepeat has just filled in together with the
        // position behind the repeat.
        if (readClassRepeat(f->ecode, &f->min, &f->max, &f->mode, &f->ecode)) goto REPEAT;
        {
          const std::uint8_t* next = matchItem(md, kItemClass, f->data, 0, f->eptr, f->ims);
          if (next == nullptr) RRETURN(MATCH_NOMATCH);
          f->eptr = next;
        }
        break;

      default:
        if (f->op >= OP_STAR && f->op <= OP_TYPEPOSUPTO) {
          {
            int rel;
            // The repeat opcodes form three blocks of thirteen in the same order, so the distance
            // from the block's start tells the repeat and the block tells the item. The highest
            // block has to be tested first.
            if (f->op >= OP_TYPESTAR) {
              rel = f->op - OP_TYPESTAR;
              f->kind = kItemType;
            } else if (f->op >= OP_NOTSTAR) {
              rel = f->op - OP_NOTSTAR;
              f->kind = kItemNot;
            } else {
              rel = f->op - OP_STAR;
              f->kind = kItemChar;
            }
            // The forms with a number, that is UPTO, MINUPTO, EXACT and POSUPTO, have two count
            // bytes between the opcode and the item.
            const bool counted = rel == 6 || rel == 7 || rel == 8 || rel == 12;
            const int count = counted ? get2(f->ecode + 1) : 0;
            f->data = f->ecode + (counted ? 3 : 1);
            f->itemLength =
                f->kind == kItemChar && md->utf8 ? 1 + utf8ExtraBytes(*f->data) : 1;
            f->ecode = f->data + f->itemLength;
            // Indexed by rel; -1 means "take the count from the code". OP_EXACT with 3 has -1 in
            // both tables and becomes minimum 3 and maximum 3, while OP_UPTO with 3 becomes 0 and
            // 3.
            static const int kMin[13] = {0, 0, 1, 1, 0, 0, 0, 0, -1, 0, 1, 0, 0};
            static const int kMax[13] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, 1, -1, -1, -1,
                                         INT_MAX, INT_MAX, 1, -1};
            static const int kMode[13] = {kGreedy, kLazy, kGreedy, kLazy, kGreedy, kLazy,
                                          kGreedy, kLazy, kGreedy, kPossessive, kPossessive,
                                          kPossessive, kPossessive};
            f->min = kMin[rel] < 0 ? count : kMin[rel];
            f->max = kMax[rel] < 0 ? count : kMax[rel];
            f->mode = kMode[rel];
          }
        REPEAT:
          if (f->min > 0) {
            // Character repeats take the case option of the running code.
            int matched;
            f->eptr = matchRun(md, f->kind, f->data, f->itemLength, f->eptr, f->min, f->ims,
                               &matched);
            if (matched < f->min) RRETURN(MATCH_NOMATCH);
          }
          // An exact repeat has nothing to give back or to add, so the frame simply goes on.
          if (f->min == f->max) break;
          if (f->mode == kLazy) {
            for (f->fi = f->min;; f->fi++) {
              // A continuation whose first item fails here needs no frame.
              if (regexQuickReject(md, f->ecode, f->eptr, f->ims, 0)) {
                rrc = MATCH_NOMATCH;
              } else {
                RMATCH(25, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
              }
              if (rrc != MATCH_NOMATCH) RRETURN(rrc);
              // The continuation has been tried with fi items at this point, so the maximum itself
              // is still tried before giving up.
              if (f->fi >= f->max) RRETURN(MATCH_NOMATCH);
              {
                const std::uint8_t* next =
                    matchItem(md, f->kind, f->data, f->itemLength, f->eptr, f->ims);
                if (next == nullptr) RRETURN(MATCH_NOMATCH);
                f->eptr = next;
              }
            }
          }
          f->pp = f->eptr;
          {
            int matched;
            f->eptr = matchRun(md, f->kind, f->data, f->itemLength, f->eptr,
                               f->max == INT_MAX ? INT_MAX : f->max - f->min, f->ims, &matched);
          }
          // A possessive repeat keeps all it took: there is no second try, so the code behind it
          // can run in this frame.
          if (f->mode == kPossessive) break;
          for (;;) {
            // Give back one item at a time; only a position where the
            // continuation's first item can match is worth a frame.
            if (regexQuickReject(md, f->ecode, f->eptr, f->ims, 0)) {
              rrc = MATCH_NOMATCH;
            } else {
              RMATCH(26, f->eptr, f->ecode, f->mstart, f->offsetTop, f->ims, f->eptrb, 0);
            }
            if (rrc != MATCH_NOMATCH) RRETURN(rrc);
            // The continuation has just failed at the floor itself, and the items before it are
            // mandatory, so nothing is left to give back.
            if (f->eptr <= f->pp) RRETURN(MATCH_NOMATCH);
            f->eptr = backOne(md, f->kind, f->data, f->itemLength, f->eptr, f->pp);
          }
        }
        // Reached for an opcode that has no case above and lies outside the repeat blocks, such as
        // OP_PROP, which the compiler does not produce.
        RRETURN(REGEX_ERROR_UNKNOWN_OPCODE);
    }
  }

// f is the calling frame again and rrc holds the child's result. Each number used in an RMATCH
// needs its own case here, and a number may be used once, since it also names the label.
HEAP_RETURN:
  switch (f->returnPoint) {
    case 1: goto L_1;
    case 2: goto L_2;
    case 3: goto L_3;
    case 4: goto L_4;
    case 5: goto L_5;
    case 6: goto L_6;
    case 7: goto L_7;
    case 8: goto L_8;
    case 9: goto L_9;
    case 10: goto L_10;
    case 11: goto L_11;
    case 12: goto L_12;
    case 13: goto L_13;
    case 14: goto L_14;
    case 15: goto L_15;
    case 16: goto L_16;
    case 17: goto L_17;
    case 18: goto L_18;
    case 19: goto L_19;
    case 20: goto L_20;
    case 21: goto L_21;
    case 22: goto L_22;
    case 23: goto L_23;
    case 24: goto L_24;
    case 25: goto L_25;
    case 26: goto L_26;
    case 27: goto L_27;
    case 28: goto L_28;
    case 29: goto L_29;
    default:
      RRETURN(REGEX_ERROR_INTERNAL);
  }
}
