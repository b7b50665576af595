// vm/regexp/regex_compile.cpp: the pattern compiler behind regex_compile_ex.
// Two passes read the pattern identically: the first measures the code and
// collects group names and counts, the second writes the code that goes into
// the block (a length that differs is error 23). Group nesting recurses on
// the machine stack, guarded by regexStackCheck on every recursive step; the
// analyses of finished code use work stacks (regex_code_walk.cpp).
#include <cstring>

#include "vm/regexp/regex_internal.h"
#include "vm/regexp/regex_memory.h"

namespace {

// Compile error numbers.
enum : int {
  // The chosen number reaches callers through storeError, so existing values must not change
  // meaning or be reused. The sequence has gaps, so a new error needs its value written out rather
  // than left to the enum's automatic counting.
  ERR_BACKSLASH_AT_END = 1,
  ERR_BACKSLASH_C_AT_END = 2,
  ERR_UNKNOWN_ESCAPE = 3,
  ERR_QUANTIFIER_ORDER = 4,
  ERR_QUANTIFIER_TOO_BIG = 5,
  ERR_MISSING_BRACKET = 6,
  ERR_BAD_CLASS_ESCAPE = 7,
  ERR_RANGE_ORDER = 8,
  ERR_NOTHING_TO_REPEAT = 9,
  ERR_BAD_AFTER_QUESTION = 12,
  ERR_POSIX_OUTSIDE_CLASS = 13,
  ERR_MISSING_PAREN = 14,
  ERR_NO_SUCH_GROUP = 15,
  ERR_NO_OFFSET_OUT = 16,
  ERR_BAD_OPTION = 17,
  ERR_COMMENT_UNTERMINATED = 18,
  // These two take their values from constants in the header, so code outside this compiler can
  // name them. The others are private to this namespace and reach a caller as plain numbers.
  ERR_NESTED_TOO_DEEPLY = REGEX_COMPILE_NESTED_TOO_DEEPLY,
  ERR_TOO_LARGE = REGEX_COMPILE_TOO_LARGE,
  ERR_UNMATCHED_PAREN = 22,
  ERR_CODE_OVERFLOW = 23,
  ERR_BAD_AFTER_LOOKBEHIND = 24,
  ERR_LOOKBEHIND_NOT_FIXED = 25,
  ERR_BAD_CONDITION_NAME = 26,
  ERR_COND_TOO_MANY_BRANCHES = 27,
  ERR_ASSERTION_EXPECTED = 28,
  ERR_RECURSION_SYNTAX = 29,
  ERR_UNKNOWN_POSIX = 30,
  ERR_POSIX_COLLATING = 31,
  ERR_CHAR_TOO_LARGE = 34,
  ERR_CONDITION_ZERO = 35,
  ERR_C_IN_LOOKBEHIND = 36,
  ERR_UNSUPPORTED_ESCAPE = 37,
  ERR_CALLOUT_TOO_BIG = 38,
  ERR_CALLOUT_PAREN = 39,
  ERR_RECURSION_LOOPS = 40,
  ERR_BAD_AFTER_P = 41,
  ERR_NAME_TERMINATOR = 42,
  ERR_DUPLICATE_NAME = 43,
  ERR_BAD_UTF8 = 44,
  ERR_NO_PROPERTIES = 45,
  ERR_NAME_TOO_LONG = 48,
  ERR_TOO_MANY_NAMES = 49,
  ERR_OCTAL_TOO_BIG = 51,
  ERR_WORKSPACE_OVERRUN = 52,
  ERR_FORWARD_REF_LOST = 53,
  ERR_DEFINE_BRANCHES = 54,
  ERR_DEFINE_REPEATED = 55,
  ERR_BAD_NEWLINE = 56,
  ERR_BAD_G_ESCAPE = 57,
  ERR_ZERO_REFERENCE = 58,
  ERR_VERB_ARGUMENT = 59,
  ERR_UNKNOWN_VERB = 60,
  ERR_NUMBER_TOO_BIG = 61,
};

// readName and compileCondition refuse a name of more than 32 characters with error 48, so 32
// characters pass and 33 do not. The longest accepted name sets the entry size of the name table.
constexpr int kMaxNameLength = 32;
constexpr int kMaxNameCount = 10000;
// 65535 is the largest value put2 can store in its two bytes. The same constant caps group
// numbers, because references, conditions and numbered calls are held to the same width.
constexpr int kMaxRepeat = 65535;
// Forward references fit a work area of 4,096 bytes of two-byte offsets.
constexpr int kForwardRefSlots = 2048;
// Cap on the code a pass may produce before it stops with "too large".
constexpr int kMaxCode = REGEX_MAX_CODE_LENGTH;

// Escape codes returned (negated) by readEscape.
enum Escape : int {
  // ESC_REF has to stay last: a reference to group n travels as -(ESC_REF + n), and
  // compileEscapeItem takes every code from ESC_REF upwards as a reference. A code added after it
  // would be read as a group number. Codes start at 1, because a negated 0 could not be told from
  // the character with value 0.
  ESC_A = 1, ESC_G, ESC_K, ESC_B, ESC_b, ESC_D, ESC_d, ESC_S, ESC_s, ESC_W, ESC_w,
  ESC_C, ESC_R, ESC_H, ESC_h, ESC_V, ESC_v, ESC_Z, ESC_z, ESC_E, ESC_Q, ESC_k, ESC_REF
};

// Greedy is the one kind that may change on the way to the code: repeatSingle and repeatClassOrRef
// turn it into Possessive when the item that follows cannot match what is being repeated.
enum class RepeatKind { Greedy, Lazy, Possessive };

// A growable byte buffer from regex_alloc.
class CodeBuffer {
 public:
  // The buffer owns its memory and is not copyable, since two owners would free the same bytes.
  // Growing moves the data, so a pointer from at() is good only until the next write; that is why
  // the compiler remembers positions as offsets.
  CodeBuffer() = default;
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;
  ~CodeBuffer() { regex_free(data_); }

  void reserve(int more) {
    if (size_ + more <= capacity_) return;
    // Capacity starts at 256 and doubles until the request fits: with 250 bytes used and 300 more
    // wanted it goes 256, 512, 1024. The old block is freed only after its contents were copied.
    int capacity = capacity_ == 0 ? 256 : capacity_;
    while (capacity < size_ + more) capacity *= 2;
    auto* grown = static_cast<std::uint8_t*>(regex_alloc(std::size_t(capacity)));
    if (size_ > 0) std::memcpy(grown, data_, std::size_t(size_));
    regex_free(data_);
    data_ = grown;
    capacity_ = capacity;
  }
  void put(std::uint8_t b) {
    reserve(1);
    data_[size_++] = b;
  }
  void putLink(int v) {
    reserve(2);
    ::putLink(data_ + size_, v);
    size_ += 2;
  }
  void put2(int v) {
    reserve(2);
    ::put2(data_ + size_, v);
    size_ += 2;
  }
  // The source must not lie in this same buffer, because reserve may free the old block before the
  // copy is made. Callers that duplicate finished code therefore first save it in memory of their
  // own.
  void putBytes(const std::uint8_t* p, int n) {
    reserve(n);
    std::memcpy(data_ + size_, p, std::size_t(n));
    size_ += n;
  }
  // Opens a gap of `n` bytes at `at`, moving the tail up.
  void insertGap(int at, int n) {
    // The bytes of the gap keep whatever was there before, so the caller must fill them. Offsets
    // stored inside the moved code are not corrected here; openGap does that for calls between
    // groups.
    reserve(n);
    std::memmove(data_ + at + n, data_ + at, std::size_t(size_ - at));
    size_ += n;
  }
  std::uint8_t* at(int offset) { return data_ + offset; }
  [[nodiscard]] const std::uint8_t* at(int offset) const { return data_ + offset; }
  [[nodiscard]] int size() const { return size_; }
  // Shrinking keeps the capacity and the old bytes. The repeat functions use it to take back an
  // item and write it again in another form, or to drop it for a {0} repeat.
  void truncate(int size) {
    assert(size <= size_ && "truncate beyond the end");
    size_ = size;
  }

 private:
  std::uint8_t* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

// Records are appended in the order pass 1 meets the named groups. Names are not terminated by a
// zero here, so each comparison has to use the length.
struct NameRecord {
  const std::uint8_t* name;  // inside the pattern, which outlives the compile
  int length;
  int number;
};

// Open branches, innermost first: where each starts in the code (for the
// check that a recursion cannot loop without consuming).
struct BranchChain {
  // The links live on the machine stack of the nested compileAlternatives calls and are walked
  // outwards by emitRecursion. Offsets are kept instead of pointers because the code buffer may
  // move while the branch is compiled.
  const BranchChain* outer;
  int codeOffset;  // offset of the branch's opener (group opcode or ALT)
};

// One object performs one pass. Both passes run the same methods and must emit the same number of
// bytes, so pass_ may decide only which checks are made and which numbers are stored, not what is
// written. Methods return false on failure with the error already recorded, and callers pass that
// straight up.
class Compiler {
 public:
  Compiler(const std::uint8_t* pattern, int options, const std::uint8_t* tables,
           const NewlineConvention& newline, int pass)
      : pattern_(pattern),
        ptr_(pattern),
        pass_(pass),
        utf8_((options & REGEX_UTF8) != 0),
        lcc_(tables + kLowerCaseOffset),
        fcc_(tables + kCaseFlipOffset),
        cbits_(tables + kClassBitsOffset),
        ctypes_(tables + kCtypesOffset),
        newline_(newline),
        startOptions_(options),
        plainGroupsOnly_(onlyPlainGroups(pattern)) {}
  ~Compiler() { regex_free(names_); }

  // Pass 2 takes over what pass 1 learnt.
  void adoptFirstPass(const Compiler& first) {
    // Must run before compile on the second object. From here on a reference to a group above the
    // real count can be refused, and names defined later in the pattern resolve to their true
    // numbers. The records still point into the pattern text.
    finalBracount_ = first.bracount_;
    for (int i = 0; i < first.nameCount_; ++i) addName(first.names_[i]);
  }

  // Compiles the whole pattern; false with error()/errorOffset() set.
  bool compile(int skipPrefix) {
    // Only the reading position moves past a leading newline item; pattern_ stays at the start, so
    // error offsets still count from the first character the caller passed.
    ptr_ = pattern_ + skipPrefix;
    code_.put(OP_BRA);
    code_.putLink(0);
    int options = startOptions_;
    int branches = 0;
    if (!compileAlternatives(0, options, options & 0x7, 0, false, false, nullptr, &branches))
      return false;
    // compileAlternatives stops at a ")" or at the end. At the outermost level no group is left to
    // close, so a remaining ")" has no partner, as in "a)b", which gives error 22.
    if (*ptr_ != 0) return fail(ERR_UNMATCHED_PAREN);
    code_.put(OP_END);
    // checkSize lets the code run over the limit by up to 1024 bytes during compilation; this is
    // the exact test on the finished length, including the closing OP_END.
    if (code_.size() > kMaxCode) return fail(ERR_TOO_LARGE);
    return true;
  }

  // Patches forward recursion references once every group is in the code.
  bool patchForwardReferences() {
    // Until this runs, each recorded link holds a group number instead of an offset. It needs the
    // complete code of pass 2, because a called group may come after its call. Running it twice
    // would be wrong, since offsets would then be read as group numbers.
    for (int i = 0; i < forwardCount_; ++i) {
      std::uint8_t* link = code_.at(forwardRefs_[i]);
      const int number = getLink(link);
      const std::uint8_t* group =
          regexFindGroup(code_.at(0), code_.at(code_.size()), number, utf8_);
      if (group == nullptr) return fail(ERR_FORWARD_REF_LOST);
      ::putLink(link, int(group - code_.at(0)));
    }
    return true;
  }

  [[nodiscard]] int error() const { return error_; }
  [[nodiscard]] int errorOffset() const { return errorOffset_; }
  [[nodiscard]] int codeLength() const { return code_.size(); }
  std::uint8_t* code() { return code_.at(0); }
  [[nodiscard]] int groupCount() const { return bracount_; }
  [[nodiscard]] int topBackref() const { return topBackref_; }
  [[nodiscard]] bool hasAccept() const { return hasAccept_; }
  [[nodiscard]] bool hasCrOrLf() const { return hasCrOrLf_; }
  [[nodiscard]] bool noPartial() const { return noPartial_; }
  [[nodiscard]] bool dupnamesChanged() const { return jChanged_; }
  [[nodiscard]] int nameCount() const { return nameCount_; }
  [[nodiscard]] int longestName() const { return longestName_; }
  [[nodiscard]] const NameRecord& name(int i) const { return names_[i]; }
  [[nodiscard]] int startOptions() const { return startOptions_; }

 private:
  bool fail(int error) {
    // The first error wins, so a later failure on the way out cannot replace the number or the
    // position. Returning false lets callers write "return fail(...)" in one step; the position is
    // where ptr_ stands now.
    if (error_ == 0) {
      error_ = error;
      errorOffset_ = int(ptr_ - pattern_);
    }
    return false;
  }
  bool failAt(int error, const std::uint8_t* where) {
    if (error_ == 0) {
      error_ = error;
      errorOffset_ = int(where - pattern_);
    }
    return false;
  }

  // --- Characters of the pattern ---------------------------------------------
  std::uint32_t readPatternChar(const std::uint8_t** p) const {
    // Outside UTF-8 mode one byte is one character. In UTF-8 mode bytes below 0xC0 also take the
    // short path, and a higher byte starts a sequence whose decoded length moves the pointer.
    if (!utf8_ || **p < 0xC0) return *(*p)++;
    int len = 0;
    std::uint32_t c = utf8Decode(*p, *p + 6, &len);
    *p += len;
    return c;
  }
  bool isSpace(std::uint8_t c) const { return (ctypes_[c] & kCtypeSpace) != 0; }
  bool isDigit(std::uint8_t c) const { return (ctypes_[c] & kCtypeDigit) != 0; }
  bool isWord(std::uint8_t c) const { return (ctypes_[c] & kCtypeWord) != 0; }
  bool isXdigit(std::uint8_t c) const { return (ctypes_[c] & kCtypeXdigit) != 0; }

  // Length of a newline of the compile's convention at p, or 0.
  int newlineAt(const std::uint8_t* p) const {
    const std::uint8_t c = *p;
    if (newline_.kind == NewlineKind::Fixed) {
      // With a two-byte unit both bytes must be there: for CR LF a lone CR gives 0. Looking at
      // p[1] stays inside the pattern because the first byte matched a non-zero unit, so p is not
      // at the terminating zero.
      if (c != newline_.unit[0]) return 0;
      if (newline_.length == 2) return p[1] == newline_.unit[1] ? 2 : 0;
      return 1;
    }
    // CR LF counts as one newline of length 2 and is tested before the lone CR; otherwise skipping
    // a comment would stop between the two bytes.
    if (c == 0x0D) return p[1] == 0x0A ? 2 : 1;
    if (c == 0x0A) return 1;
    if (newline_.kind == NewlineKind::AnyCrlf) return 0;
    if (c == 0x0B || c == 0x0C) return 1;
    // In UTF-8 mode the code points 0x85, 0x2028 and 0x2029 are compared in encoded form: C2 85
    // gives 2, and E2 80 A8 or E2 80 A9 gives 3. Without UTF-8 the single byte 0x85 gives 1.
    if (utf8_) {
      if (c == 0xC2 && p[1] == 0x85) return 2;
      if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 3;
      return 0;
    }
    return c == 0x85 ? 1 : 0;
  }

  // Skips white space and comments of extended mode.
  const std::uint8_t* skipExtended(const std::uint8_t* p, int options) const {
    if ((options & REGEX_EXTENDED) == 0) return p;
    // White space and comments may alternate, so the loop goes on until neither is found. A
    // comment runs to the next newline of the compile's convention or to the end of the pattern,
    // and its newline is skipped with it.
    for (;;) {
      if (*p != 0 && isSpace(*p)) {
        ++p;
      } else if (*p == '#') {
        while (*p != 0 && newlineAt(p) == 0) ++p;
        if (*p != 0) p += newlineAt(p);
      } else {
        return p;
      }
    }
  }

  // --- Emitting ---------------------------------------------------------------
  void emitChar(std::uint32_t c) {
    if (utf8_ && c > 127) {
      std::uint8_t buf[6];
      code_.putBytes(buf, utf8Encode(c, buf));
    } else {
      code_.put(std::uint8_t(c));
    }
  }
  void emitLiteral(std::uint32_t c, int options) {
    if (c == 0x0D || c == 0x0A) hasCrOrLf_ = true;
    // OP_CHARNC is used only where the character has another case, so "1" under the caseless
    // option still gives OP_CHAR. In UTF-8 mode folding through the 256-entry table stops at 127,
    // since higher entries stand for single bytes there.
    const bool foldable = c < (utf8_ ? 128u : 256u) && fcc_[c] != c;
    code_.put((options & REGEX_CASELESS) && foldable ? OP_CHARNC : OP_CHAR);
    emitChar(c);
  }
  // The slack of 1024 bytes allows this to be called between items instead of on each write. The
  // exact limit is enforced at the end of compile.
  bool checkSize() { return code_.size() <= kMaxCode + 1024 || fail(ERR_TOO_LARGE); }
  // Links hold 16 bits. The code may pass the size limit for a while before
  // checkSize sees it, so a span too long for a link is refused where the
  // link is written.
  bool patchLink(int at, int value) {
    if (value > 0xFFFF) return fail(ERR_TOO_LARGE);
    ::putLink(code_.at(at), value);
    return true;
  }
  bool appendLink(int value) {
    if (value > 0xFFFF) return fail(ERR_TOO_LARGE);
    code_.putLink(value);
    return true;
  }

  // --- Names ----------------------------------------------------------------
  void addName(const NameRecord& record) {
    // The array doubles from 8 entries. longestName_ is kept up to date in both passes, because
    // adoptFirstPass adds its records through this same function.
    if (nameCount_ == nameCapacity_) {
      const int capacity = nameCapacity_ == 0 ? 8 : nameCapacity_ * 2;
      auto* grown = static_cast<NameRecord*>(regex_alloc(sizeof(NameRecord) * capacity));
      if (nameCount_ > 0) std::memcpy(grown, names_, sizeof(NameRecord) * nameCount_);
      regex_free(names_);
      names_ = grown;
      nameCapacity_ = capacity;
    }
    names_[nameCount_++] = record;
    if (record.length > longestName_) longestName_ = record.length;
  }
  // Group number of a name, or -1.
  int findName(const std::uint8_t* name, int length) const {
    // With duplicate names allowed several groups can share a name. The lowest number is returned,
    // whatever the order of the records. Callers test for more than 0, as group numbers start at
    // 1.
    int found = -1;
    for (int i = 0; i < nameCount_; ++i) {
      if (names_[i].length == length && std::memcmp(names_[i].name, name, length) == 0 &&
          (found < 0 || names_[i].number < found))
        found = names_[i].number;
    }
    return found;
  }
  // Reads a name of word characters ending in `terminator`; ptr_ ends after it.
  bool readName(std::uint8_t terminator, const std::uint8_t** name, int* length) {
    const std::uint8_t* start = ptr_;
    while (isWord(*ptr_)) ++ptr_;
    // The length is tested before the terminator, so a run of 33 word characters gives error 48
    // even when it is also badly ended. An empty name gives error 42.
    if (ptr_ - start > kMaxNameLength) return fail(ERR_NAME_TOO_LONG);
    if (*ptr_ != terminator || ptr_ == start) return fail(ERR_NAME_TERMINATOR);
    *name = start;
    *length = int(ptr_ - start);
    ++ptr_;
    return true;
  }
  // Group number for a name reference; pass 1 may meet names defined later.
  bool resolveName(const std::uint8_t* name, int length, int* number) {
    *number = findName(name, length);
    if (*number > 0) return true;
    // In pass 1 the group may simply come later in the pattern, so 1 stands in for it. That keeps
    // the measured length right, because a group number takes two bytes whatever its value; pass 2
    // knows all the names and reports a missing one.
    if (pass_ == 1) {
      *number = 1;
      return true;
    }
    return failAt(ERR_NO_SUCH_GROUP, name);
  }
  bool declareName(const std::uint8_t* name, int length, int number, int options) {
    // Pass 2 already received every record through adoptFirstPass. Declaring again there would
    // report each name as a duplicate of itself.
    if (pass_ != 1) return true;
    if ((options & REGEX_DUPNAMES) == 0 && findName(name, length) > 0)
      return failAt(ERR_DUPLICATE_NAME, name);
    if (nameCount_ >= kMaxNameCount) return failAt(ERR_TOO_MANY_NAMES, name);
    addName({name, length, number});
    return true;
  }

  // --- Escapes ------------------------------------------------------------------
  // Reads an escape; ptr_ is just after the backslash and ends after the escape.
  // Returns a character (>= 0), or a negated Escape code; references return
  // -(ESC_REF + n); \k and \g with a name return -ESC_k with the name filled.
  bool readEscape(bool inClass, int options, int* result, const std::uint8_t** name,
                  int* nameLength) {
    // ptr_ - 1 is the backslash, so escapeStart + 1 in the failures below reports the offset of
    // the letter after it.
    const std::uint8_t* escapeStart = ptr_ - 1;
    const std::uint8_t c = *ptr_;
    if (c == 0) return fail(ERR_BACKSLASH_AT_END);
    ++ptr_;
    switch (c) {
      case 'a': *result = 7; return true;
      case 'e': *result = 27; return true;
      case 'f': *result = 12; return true;
      case 'n': *result = 10; return true;
      case 'r': *result = 13; return true;
      case 't': *result = 9; return true;
      case 'A': *result = -ESC_A; return true;
      case 'G': *result = -ESC_G; return true;
      case 'K': *result = -ESC_K; return true;
      case 'B': *result = -ESC_B; return true;
      case 'b': *result = -ESC_b; return true;
      case 'D': *result = -ESC_D; return true;
      case 'd': *result = -ESC_d; return true;
      case 'S': *result = -ESC_S; return true;
      case 's': *result = -ESC_s; return true;
      case 'W': *result = -ESC_W; return true;
      case 'w': *result = -ESC_w; return true;
      case 'C': *result = -ESC_C; return true;
      case 'R': *result = -ESC_R; return true;
      case 'H': *result = -ESC_H; return true;
      case 'h': *result = -ESC_h; return true;
      case 'V': *result = -ESC_V; return true;
      case 'v': *result = -ESC_v; return true;
      case 'Z': *result = -ESC_Z; return true;
      case 'z': *result = -ESC_z; return true;
      case 'E': *result = -ESC_E; return true;
      case 'Q': *result = -ESC_Q; return true;
      case 'L': case 'l': case 'N': case 'U': case 'u':
        return failAt(ERR_UNSUPPORTED_ESCAPE, escapeStart + 1);
      case 'X': case 'p': case 'P':
        return failAt(ERR_NO_PROPERTIES, escapeStart + 1);
      case 'c': {
        std::uint8_t x = *ptr_;
        if (x == 0) return fail(ERR_BACKSLASH_C_AT_END);
        ++ptr_;
        // Letters are made upper case first, so \ca and \cA agree: 0x41 ^ 0x40 is 1. Other
        // characters are flipped as they are, for example ";" (0x3B) becomes 0x7B.
        if (x >= 'a' && x <= 'z') x = std::uint8_t(x - 32);
        *result = x ^ 0x40;
        return true;
      }
      case 'x':
        return readHexEscape(result);
      case 'k':
        return readNameReference(result, name, nameLength);
      case 'g':
        return readGEscape(result, name, nameLength);
      // Starting at the 0 itself makes it one of the three digits, so at most two more are taken:
      // \012 is 10, and in \0123 the "3" is left as an ordinary character.
      case '0':
        *result = readOctal(ptr_ - 1, 3);
        return true;
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      if (!inClass) {
        const std::uint8_t* digits = ptr_ - 1;
        long long n = 0;
        const std::uint8_t* p = digits;
        while (isDigit(*p)) {
          n = n * 10 + (*p - '0');
          // The clamp prevents overflow on long digit strings while staying above the 65535 limit,
          // so a huge number still counts as too big and cannot wrap round to a valid one.
          if (n > 100000) n = 100000;
          ++p;
        }
        // One digit is a reference whatever the group count; more digits are one only if that many
        // groups have been opened so far. With three groups \12 falls through to octal and gives
        // character 10, while with twelve groups it refers to group 12. Inside a class digits are
        // not references at all.
        if (n < 10 || n <= bracount_) {
          if (n > kMaxRepeat) return fail(ERR_NUMBER_TOO_BIG);
          ptr_ = p;
          *result = -(ESC_REF + int(n));
          return true;
        }
      }
      // An 8 or 9 cannot start an octal number, so the digit stands for itself and the rest stays
      // in the pattern: \81 with fewer than 81 groups gives "8" followed by an ordinary "1".
      if (c >= '8') {
        *result = c;
        return true;
      }
      const std::uint8_t* start = ptr_ - 1;
      const int value = readOctal(start, 3);
      // Three octal digits reach 511, from \777. Without UTF-8 a character is one byte, so \400,
      // which is 256, is refused with error 51.
      if (!utf8_ && value > 255) return failAt(ERR_OCTAL_TOO_BIG, start);
      *result = value;
      return true;
    }
    // Letters with no meaning are errors only under REGEX_EXTRA. Without it they fall through and
    // stand for themselves.
    if (isWord(c) && (options & REGEX_EXTRA) != 0) return failAt(ERR_UNKNOWN_ESCAPE, escapeStart + 1);
    // Any other character stands for itself (UTF-8 characters whole).
    --ptr_;
    *result = int(readPatternChar(&ptr_));
    return true;
  }

  // Up to `maxDigits` octal digits starting at `start`; ptr_ ends after them.
  int readOctal(const std::uint8_t* start, int maxDigits) {
    int value = 0;
    const std::uint8_t* p = start;
    for (int i = 0; i < maxDigits && *p >= '0' && *p <= '7'; ++i) value = value * 8 + (*p++ - '0');
    ptr_ = p;
    return value;
  }

  bool readHexEscape(int* result) {
    if (*ptr_ == '{') {
      const std::uint8_t* p = ptr_ + 1;
      std::uint64_t value = 0;
      int digits = 0;
      // The value is capped on the way so that any number of digits can be read without overflow;
      // the cap is above 0x7FFFFFFF and thus still fails the range test below. The digit count is
      // tested as well, so leading zeros beyond 8 digits (2 without UTF-8) are refused too.
      while (isXdigit(*p)) {
        const int d = *p <= '9' ? *p - '0' : (lcc_[*p] - 'a' + 10);
        value = value * 16 + std::uint64_t(d);
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
        ++digits;
        ++p;
      }
      if (*p == '}' && digits > 0) {
        const int maxDigits = utf8_ ? 8 : 2;
        if (digits > maxDigits || value > 0x7FFFFFFFull || (!utf8_ && value > 255)) {
          ptr_ = p;
          return fail(ERR_CHAR_TOO_LARGE);
        }
        ptr_ = p + 1;
        *result = int(value);
        return true;
      }
      // Not a braced value: \x with no digits, the brace is literal.
      *result = 0;
      return true;
    }
    int value = 0;
    // At most two digits are taken and fewer are accepted: \x4g gives 4 followed by "g", and \x
    // with no hex digit after it gives 0.
    for (int i = 0; i < 2 && isXdigit(*ptr_); ++i, ++ptr_)
      value = value * 16 + (*ptr_ <= '9' ? *ptr_ - '0' : lcc_[*ptr_] - 'a' + 10);
    *result = value;
    return true;
  }

  bool readNameReference(int* result, const std::uint8_t** name, int* nameLength) {
    std::uint8_t terminator;
    switch (*ptr_) {
      case '<': terminator = '>'; break;
      case '\'': terminator = '\''; break;
      case '{': terminator = '}'; break;
      default: return fail(ERR_BAD_G_ESCAPE);
    }
    ++ptr_;
    if (!readName(terminator, name, nameLength)) return false;
    *result = -ESC_k;
    return true;
  }

  bool readGEscape(int* result, const std::uint8_t** name, int* nameLength) {
    bool braced = false;
    const std::uint8_t* p = ptr_;
    if (*p == '{') {
      // \g{name} when the braces hold a name rather than a number.
      const std::uint8_t* q = p + 1;
      // The minus is stepped over only to look at what follows it. A digit means a relative
      // number; anything else is read as a name from just after the brace, where a minus is not a
      // word character and so gives error 42.
      if (*q == '-') ++q;
      if (!isDigit(*q)) {
        ptr_ = p + 1;
        if (!readName('}', name, nameLength)) return false;
        *result = -ESC_k;
        return true;
      }
      braced = true;
      ++p;
    }
    bool negative = false;
    if (*p == '-') {
      negative = true;
      ++p;
    }
    if (!isDigit(*p)) return fail(ERR_BAD_G_ESCAPE);
    long long n = 0;
    while (isDigit(*p)) {
      n = n * 10 + (*p++ - '0');
      if (n > 100000) n = 100000;
    }
    if (braced) {
      if (*p != '}') return fail(ERR_BAD_G_ESCAPE);
      ++p;
    }
    ptr_ = p;
    if (n == 0) return fail(ERR_ZERO_REFERENCE);
    if (n > kMaxRepeat) return fail(ERR_NUMBER_TOO_BIG);
    if (negative) {
      // Relative numbers count back from the most recently opened group: after (a)(b), \g{-1} is 2
      // - 1 + 1 = 2 and \g{-2} is 1. A result of 0 or less points before the first group.
      n = bracount_ - n + 1;
      if (n <= 0) return fail(ERR_NO_SUCH_GROUP);
    }
    *result = -(ESC_REF + int(n));
    return true;
  }

  // --- Quantifiers --------------------------------------------------------------
  // True when p starts a valid {n}, {n,} or {n,m}.
  bool isCountedRepeat(const std::uint8_t* p) const {
    // At least one digit must come first, so "{,3}" is not a repeat and compileSequence treats its
    // brace as a literal. Nothing is consumed here and the size of the numbers is not tested.
    if (*p++ != '{' || !isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    if (*p == '}') return true;
    if (*p++ != ',') return false;
    if (*p == '}') return true;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    return *p == '}';
  }
  bool readCountedRepeat(int* min, int* max) {
    // Relies on isCountedRepeat having accepted the text, so the comma and the closing brace are
    // stepped over without a test. {3} gives 3 and 3, {3,} gives 3 and -1 (no upper limit), and
    // {3,5} gives 3 and 5. Limits are tested digit by digit, which keeps n small.
    ++ptr_;  // the brace
    long long n = 0;
    while (isDigit(*ptr_)) {
      n = n * 10 + (*ptr_++ - '0');
      if (n > kMaxRepeat) return fail(ERR_QUANTIFIER_TOO_BIG);
    }
    *min = int(n);
    if (*ptr_ == '}') {
      *max = *min;
      ++ptr_;
      return true;
    }
    ++ptr_;  // the comma
    if (*ptr_ == '}') {
      *max = -1;
      ++ptr_;
      return true;
    }
    n = 0;
    while (isDigit(*ptr_)) {
      n = n * 10 + (*ptr_++ - '0');
      if (n > kMaxRepeat) return fail(ERR_QUANTIFIER_TOO_BIG);
    }
    *max = int(n);
    if (*max < *min) return fail(ERR_QUANTIFIER_ORDER);
    ++ptr_;
    return true;
  }

  // --- Automatic possessive repeats -------------------------------------------
  // What the item after a repeat is, for the possessive decision.
  struct NextItem {
    // valid stays false whenever the next item is unknown, optional or too complex to judge, and
    // callers then leave the repeat as it is. Giving up costs only speed, whereas a wrong answer
    // would lose matches.
    bool valid = false;
    bool isType = false;
    int escape = 0;  // Escape code when isType
    std::uint32_t c = 0;
  };
  NextItem peekNextItem(int options) const {
    NextItem next;
    const std::uint8_t* p = skipExtended(ptr_, options);
    // A repeat that ends a group is followed by what follows the group, when
    // the group is not repeated itself (it could start again) and cannot be
    // called from elsewhere (nor run under other options than its follower).
    while (*p == ')' && plainGroupsOnly_) {
      p = skipExtended(p + 1, options);
      // A repeated group may start again, so its own first item could follow as well, and that is
      // not examined. In (a+)*b the scan stops here, while in (a+)b it goes on and sees "b".
      if (*p == '*' || *p == '+' || *p == '?' || *p == '{') return next;
    }
    if (*p == '\\') {
      const int e = p[1];
      switch (e) {
        case 'd': next.escape = ESC_d; break;
        case 'D': next.escape = ESC_D; break;
        case 's': next.escape = ESC_s; break;
        case 'S': next.escape = ESC_S; break;
        case 'w': next.escape = ESC_w; break;
        case 'W': next.escape = ESC_W; break;
        case 'n': next.c = 10; break;
        case 'r': next.c = 13; break;
        case 't': next.c = 9; break;
        case 'f': next.c = 12; break;
        case 'e': next.c = 27; break;
        case 'a': next.c = 7; break;
        default:
          // Punctuation escapes stand for themselves; anything else is left alone.
          if (e == 0 || isWord(std::uint8_t(e)) || e >= 0x80) return next;
          next.c = std::uint32_t(e);
      }
      next.isType = next.escape != 0;
      p += 2;
    } else {
      // Metacharacters, a closing parenthesis that could not be passed, alternation and the end of
      // the pattern give no single certain item, so nothing is claimed about them.
      if (*p == 0 || (ctypes_[*p] & kCtypeMeta) != 0 || *p == ')' || *p == '|' || *p == '{' ||
          *p == '}' || *p == ']' || *p == '#' || *p == '-')
        return next;
      next.c = readPatternChar(&p);
    }
    p = skipExtended(p, options);
    // An item that may occur zero times does not have to follow the repeat: in a+b?a the "b" can
    // be absent, and the repeat may have to give an "a" back. A plus is harmless because one
    // occurrence is still required.
    if (*p == '*' || *p == '?') return next;
    if (*p == '{' && p[1] == '0' && p[2] == ',') return next;
    if (*p == '{' && isCountedRepeat(p) && p[1] == '0') return next;
    next.valid = true;
    return next;
  }

  // Answers for characters of any size: above 255 nothing counts as a digit or word character, so
  // \D and \W accept it. White space is left to regexIsWideSpace. An unknown code gives true,
  // which in the callers prevents a possessive repeat.
  bool charHasType(std::uint32_t c, int escape) const {
    switch (escape) {
      case ESC_d: return c < 256 && isDigit(std::uint8_t(c));
      case ESC_D: return !(c < 256 && isDigit(std::uint8_t(c)));
      case ESC_w: return c < 256 && isWord(std::uint8_t(c));
      case ESC_W: return !(c < 256 && isWord(std::uint8_t(c)));
      case ESC_s: return regexIsWideSpace(c, ctypes_);
      case ESC_S: return !regexIsWideSpace(c, ctypes_);
      default: return true;
    }
  }
  // Lists pairs that can have no character in common, such as \d and \s. A pair that is missing
  // just keeps the greedy repeat, so a new entry needs proof that the two types cannot overlap.
  static bool typesDisjoint(int a, int b) {
    switch (a) {
      case ESC_d: return b == ESC_D || b == ESC_s || b == ESC_W;
      case ESC_D: return b == ESC_d;
      case ESC_s: return b == ESC_S || b == ESC_d || b == ESC_w;
      case ESC_S: return b == ESC_s;
      case ESC_w: return b == ESC_W || b == ESC_s;
      case ESC_W: return b == ESC_w || b == ESC_d;
      default: return false;
    }
  }
  static int escapeOfType(int op) {
    switch (op) {
      case OP_DIGIT: return ESC_d;
      case OP_NOT_DIGIT: return ESC_D;
      case OP_WHITESPACE: return ESC_s;
      case OP_NOT_WHITESPACE: return ESC_S;
      case OP_WORDCHAR: return ESC_w;
      case OP_NOT_WORDCHAR: return ESC_W;
      default: return 0;
    }
  }
  bool sameCharacter(std::uint32_t a, std::uint32_t b, bool caseless) const {
    if (a == b) return true;
    if (!caseless) return false;
    const std::uint32_t limit = utf8_ ? 128 : 256;
    return a < limit && b < limit && fcc_[a] == b;
  }
  // Whether a greedy repeat of the item (a character or a type opcode) can be
  // made possessive given what follows in the pattern.
  bool canAutoPossess(bool isChar, std::uint32_t c, int typeOp, int options) const {
    // Possessive is right when no character taken by the repeat could be the start of what
    // follows. In \d+x the "x" is no digit, so giving digits back cannot help, while in \d+5 it
    // can and the repeat stays greedy.
    const NextItem next = peekNextItem(options);
    if (!next.valid) return false;
    const bool caseless = (options & REGEX_CASELESS) != 0;
    if (isChar) {
      if (next.isType) return !charHasType(c, next.escape);
      return !sameCharacter(c, next.c, caseless);
    }
    const int escape = escapeOfType(typeOp);
    if (escape == 0) return false;
    if (next.isType) return typesDisjoint(escape, next.escape);
    // The literal may match in another case under caseless.
    if (!charHasType(next.c, escape)) {
      if (!caseless || next.c >= 128) return true;
      return !charHasType(fcc_[next.c], escape);
    }
    return false;
  }

  // Whether a greedy repeat of the class at `classAt` (OP_CLASS or OP_NCLASS)
  // can be made possessive: the item that follows matches no character the
  // class matches, so giving characters back could never help it.
  bool canAutoPossessClass(int classAt, int options) const {
    const NextItem next = peekNextItem(options);
    if (!next.valid) return false;
    const bool negated = *code_.at(classAt) == OP_NCLASS;
    const std::uint8_t* bits = code_.at(classAt + 1);
    // A class bitmap covers codes 0 to 255. Above that only a negated class in UTF-8 mode matches,
    // which the opcode OP_NCLASS reveals.
    auto inClass = [&](std::uint32_t c) {
      if (c > 255) return negated && utf8_;
      return (bits[c / 8] & (1 << (c % 8))) != 0;
    };
    if (!next.isType) {
      if (inClass(next.c)) return false;
      const std::uint32_t limit = utf8_ ? 128 : 256;
      return !((options & REGEX_CASELESS) != 0 && next.c < limit && inClass(fcc_[next.c]));
    }
    // A negated class in UTF-8 mode takes every character above 255, and
    // these types match some of them.
    if (negated && utf8_ && next.escape != ESC_d && next.escape != ESC_w) return false;
    // Tests every one of the 256 codes, so one shared character is enough to refuse: [a-f]+\d
    // passes, while [a-f0]+\d fails at "0".
    for (std::uint32_t c = 0; c < 256; ++c)
      if (inClass(c) && charHasType(c, next.escape)) return false;
    return true;
  }

  // --- Repeats --------------------------------------------------------------------
  static int repeatOffset(int min, int max, RepeatKind kind, bool* exactFirst, int* uptoCount) {
    // Returns the offset inside a block of thirteen repeat opcodes.
    *exactFirst = false;
    *uptoCount = 0;
    const int lazy = kind == RepeatKind::Lazy ? 1 : 0;
    const bool possessive = kind == RepeatKind::Possessive;
    // The opcodes of a block sit in a fixed order that these offsets depend on: star, plus and
    // query at 0, 2 and 4, counted "up to" at 6, each with its lazy form one higher; 8 is the
    // exact count, and 9 to 12 are the possessive forms of star, plus, query and up to.
    if (min == 0 && max == -1) return possessive ? 9 : 0 + lazy;
    if (min == 1 && max == -1) return possessive ? 10 : 2 + lazy;
    if (min == 0 && max == 1) return possessive ? 11 : 4 + lazy;
    *exactFirst = min > 0;
    if (max == -1) return possessive ? 9 : 0 + lazy;
    *uptoCount = max - min;
    return possessive ? 12 : 6 + lazy;
  }

  // Repeats a single character, negated character or character type at
  // `previous`; `base` is OP_STAR, OP_NOTSTAR or OP_TYPESTAR.
  bool repeatSingle(int previous, int base, int min, int max, RepeatKind kind, int options) {
    // The item is copied out because the new opcodes are written over its old place. Eight bytes
    // hold any character, which takes at most six in UTF-8; for a type the item is the opcode byte
    // itself.
    std::uint8_t item[8];
    int itemLength;
    const int op = *code_.at(previous);
    if (base == OP_TYPESTAR) {
      item[0] = std::uint8_t(op);
      itemLength = 1;
    } else {
      itemLength = code_.size() - previous - 1;
      std::memcpy(item, code_.at(previous + 1), std::size_t(itemLength));
    }
    // Only a greedy repeat with a variable part is tested, as an exact count has nothing to give
    // back. Negated characters are left out because canAutoPossess handles only a plain character
    // or a type.
    if (kind == RepeatKind::Greedy && base != OP_NOTSTAR && (max == -1 || max > min)) {
      int length = 0;
      const std::uint32_t c = base == OP_STAR ? utf8Decode(item, item + itemLength, &length) : 0;
      if (canAutoPossess(base == OP_STAR, c, op, options)) kind = RepeatKind::Possessive;
    }
    code_.truncate(previous);
    if (max == 0) return true;
    if (min == 1 && max == 1) {
      code_.put(std::uint8_t(op));
      code_.putBytes(item, base == OP_TYPESTAR ? 0 : itemLength);
      return true;
    }
    bool exactFirst;
    int uptoCount;
    const int offset = repeatOffset(min, max, kind, &exactFirst, &uptoCount);
    if (exactFirst) {
      // A minimum of 1 is cheaper as the item itself than as an exact repeat with a count: a{1,4}
      // becomes one "a" and then up to 3 more, while a{2,5} becomes exactly 2 and then up to 3.
      if (min == 1) {
        code_.put(std::uint8_t(op));
        if (base != OP_TYPESTAR) code_.putBytes(item, itemLength);
      } else {
        code_.put(std::uint8_t(base + 8));
        code_.put2(min);
        code_.putBytes(item, itemLength);
      }
      if (max == min) return true;
    }
    code_.put(std::uint8_t(base + offset));
    if (offset == 6 || offset == 7 || offset == 12) code_.put2(uptoCount);
    code_.putBytes(item, itemLength);
    return true;
  }

  // Wraps the code from `start` to the end in an atomic group.
  bool wrapOnce(int start) {
    // The gap comes first, so the ket's position is measured after the item has moved. Both links
    // hold the distance between the OP_ONCE byte and the ket, one reading forwards and the other
    // backwards.
    if (!openGap(start, 1 + LINK_SIZE)) return false;
    *code_.at(start) = OP_ONCE;
    const int ket = code_.size();
    if (!patchLink(start + 1, ket - start)) return false;
    code_.put(OP_KET);
    return appendLink(ket - start);
  }

  bool repeatClassOrRef(int previous, int min, int max, RepeatKind kind, int options) {
    if (max == 0) {
      code_.truncate(previous);
      return true;
    }
    if (min == 1 && max == 1) return true;
    const int op = *code_.at(previous);
    // OP_XCLASS is left out because canAutoPossessClass reads a plain 32-byte bitmap directly
    // after the opcode, and an extended class has its link and flags there.
    if (kind == RepeatKind::Greedy && (max == -1 || max > min) &&
        (op == OP_CLASS || op == OP_NCLASS) && canAutoPossessClass(previous, options))
      kind = RepeatKind::Possessive;
    const int lazy = kind == RepeatKind::Lazy ? 1 : 0;
    if (min == 0 && max == -1) {
      code_.put(std::uint8_t(OP_CRSTAR + lazy));
    } else if (min == 1 && max == -1) {
      code_.put(std::uint8_t(OP_CRPLUS + lazy));
    } else if (min == 0 && max == 1) {
      code_.put(std::uint8_t(OP_CRQUERY + lazy));
    } else {
      // The repeat is written after the item instead of around it. A stored maximum of 0 means no
      // limit, which is unambiguous since a real maximum of 0 returned earlier: [a-z]{2,} stores 2
      // and 0.
      code_.put(std::uint8_t(OP_CRRANGE + lazy));
      code_.put2(min);
      code_.put2(max == -1 ? 0 : max);
    }
    // Classes and references get no possessive opcode of their own here. The greedy repeat is
    // wrapped in an atomic group instead, which has the same effect.
    if (kind == RepeatKind::Possessive) return wrapOnce(previous);
    return true;
  }

  // Opens a gap of `by` bytes at `from` (the finished code of the item being
  // repeated or wrapped runs from there to the end) and keeps every reference
  // into the moved code pointing at it: forward references move with their
  // calls, and a call inside the moved code to a group that moved too (a
  // group calling itself, or a group nested in it) gets the new offset.
  bool openGap(int from, int by) {
    code_.insertGap(from, by);
    // Forward references are moved first, because the loop below uses isForwardRef with their new
    // positions. Their links hold group numbers and must not be shifted like offsets.
    for (int i = 0; i < forwardCount_; ++i)
      if (forwardRefs_[i] >= from) forwardRefs_[i] += by;
    for (int at = from + by; at < code_.size(); at += regexItemLength(code_.at(at), utf8_)) {
      if (*code_.at(at) != OP_RECURSE || isForwardRef(at + 1)) continue;
      const int target = getLink(code_.at(at + 1));
      // Only targets at or after the gap have moved. With a gap of 3 at offset 20, a call to 24
      // becomes 27, while a call to an enclosing group at 8 stays as it is.
      if (target >= from && !patchLink(at + 1, target + by)) return false;
    }
    return true;
  }
  [[nodiscard]] bool isForwardRef(int linkAt) const {
    for (int i = 0; i < forwardCount_; ++i)
      if (forwardRefs_[i] == linkAt) return true;
    return false;
  }
  // Has to run before the code is cut back to `from`. A reference left in the list would later
  // make patchForwardReferences write a link into whatever code took that place.
  void dropForwardRefs(int from) {
    int kept = 0;
    for (int i = 0; i < forwardCount_; ++i)
      if (forwardRefs_[i] < from) forwardRefs_[kept++] = forwardRefs_[i];
    forwardCount_ = kept;
  }
  // Duplicates forward references inside [start, start+length) for a copy at `to`.
  bool copyForwardRefs(int start, int length, int to) {
    // The count is fixed before the loop because copies are appended to the same list; without
    // that the loop would go on to examine the entries it has just added.
    const int count = forwardCount_;
    for (int i = 0; i < count; ++i) {
      const int at = forwardRefs_[i];
      if (at < start || at >= start + length) continue;
      if (forwardCount_ >= kForwardRefSlots) return fail(ERR_WORKSPACE_OVERRUN);
      forwardRefs_[forwardCount_++] = at - start + to;
    }
    return true;
  }

  bool groupCanBeEmpty(int group) {
    const std::uint8_t* start = code_.at(group);
    const std::uint8_t* end = start;
    // Follows the links from branch to branch until the closing ket, which is the end the
    // emptiness test needs. The second loop then tests each alternative, and one that can be empty
    // settles the answer.
    do end += getLink(end + 1);
    while (*end == OP_ALT);
    bool exhausted = false;
    const std::uint8_t* alt = start;
    bool empty = false;
    do {
      if (regex_branch_can_be_empty(alt + kOpLengths[*alt], end, utf8_, &exhausted)) empty = true;
      alt += getLink(alt + 1);
    } while (!empty && *alt == OP_ALT);
    // A failure returns false just like "cannot be empty". The caller must therefore look at
    // error_ before it uses the answer.
    if (exhausted) return fail(ERR_NESTED_TOO_DEEPLY);
    return empty;
  }
  static int sForm(int op) {
    switch (op) {
      // Groups without such a form, for example OP_ONCE, keep their opcode.
      case OP_BRA: return OP_SBRA;
      case OP_CBRA: return OP_SCBRA;
      case OP_COND: return OP_SCOND;
      default: return op;
    }
  }
  // Turns the group at `group` (ending at the end of the code) into an
  // unbounded repeat: its ket loops, and a group that may match empty takes
  // the form the matcher checks for empty iterations.
  bool makeUnbounded(int group, bool lazy) {
    // The group must be the last thing in the code, so its ket is found by counting back from the
    // end. In a group with several copies only the last copy is made to loop: (a){3,} is two plain
    // copies and a third that repeats.
    const int ket = code_.size() - 1 - LINK_SIZE;
    assert(*code_.at(ket) == OP_KET && "group must end in a ket");
    *code_.at(ket) = lazy ? OP_KETRMIN : OP_KETRMAX;
    const bool empty = groupCanBeEmpty(group);
    if (error_ != 0) return false;
    if (empty) *code_.at(group) = std::uint8_t(sForm(*code_.at(group)));
    return true;
  }

  // Appends `count` optional copies of `group` (now at `sourceOffset` in the
  // code), each nested in the one before; `firstOpener`, when not -1, is an
  // already written BRA that opens the outermost level.
  bool appendOptionalCopies(const std::uint8_t* group, int length, int sourceOffset, int count,
                            bool lazy, int firstOpener) {
    const int levels = count + (firstOpener >= 0 ? 1 : 0);
    // One slot for each level that has to be closed, including an opener the caller has already
    // written. They are remembered so the links can be filled in once the length of each level is
    // known.
    auto* openers = static_cast<int*>(regex_alloc(sizeof(int) * std::size_t(levels)));
    int opened = 0;
    if (firstOpener >= 0) openers[opened++] = firstOpener;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      code_.put(lazy ? OP_BRAMINZERO : OP_BRAZERO);
      openers[opened++] = code_.size();
      code_.put(OP_BRA);
      code_.putLink(0);
      const int at = code_.size();
      code_.putBytes(group, length);
      ok = copyForwardRefs(sourceOffset, length, at);
    }
    // Kets are written from the innermost level outwards, since each level contains all later
    // ones. For (a){1,3} two levels follow the first copy, so the third "a" is tried only after
    // the second has matched.
    for (int i = opened - 1; i >= 0 && ok; --i) {
      const int ket = code_.size();
      ok = patchLink(openers[i] + 1, ket - openers[i]);
      code_.put(OP_KET);
      ok = ok && appendLink(ket - openers[i]);
    }
    regex_free(openers);
    return ok;
  }

  bool repeatGroup(int previous, int min, int max, RepeatKind kind) {
    const int op = *code_.at(previous);
    if (op >= OP_ASSERT && op <= OP_ASSERTBACK_NOT) {
      // The assertion that is a group's condition must stay in place.
      if (previous == conditionAssertionAt_) return failAt(ERR_NOTHING_TO_REPEAT, ptr_ - 1);
      // An assertion matches at one place: repeating it changes nothing,
      // and an optional one may be dropped.
      if (min == 0) {
        // Calls inside the dropped assertion must leave the list along with its code.
        dropForwardRefs(previous);
        code_.truncate(previous);
      }
      return true;
    }
    if (op == OP_COND && *code_.at(previous + 1 + LINK_SIZE) == OP_DEF)
      return fail(ERR_DEFINE_REPEATED);
    const int length = code_.size() - previous;
    if (max == 0) {
      dropForwardRefs(previous);
      code_.truncate(previous);
      return true;
    }
    if (min == 1 && max == 1) return true;
    // Sets the flag that becomes REGEX_FLAG_NOPARTIAL in the finished block; ?, * and + on a group
    // leave it alone.
    if (max > 1 || min > 1) noPartial_ = true;
    // Copies multiply the group out: check the space in double precision first.
    const double copies = double(max == -1 ? min : max);
    // The product can pass the range of an int: 65535 copies of 32769 bytes are already
    // 2,147,516,415. This test also prevents the copying loops from filling memory before
    // checkSize is reached.
    if (double(code_.size()) + copies * double(length + 2 + LINK_SIZE) > double(kMaxCode) + 1024)
      return fail(ERR_TOO_LARGE);
    const bool lazy = kind == RepeatKind::Lazy;
    // The copies are made from memory outside the code buffer, because appending to that buffer
    // may move it and release the old bytes.
    auto* saved = static_cast<std::uint8_t*>(regex_alloc(std::size_t(length)));
    std::memcpy(saved, code_.at(previous), std::size_t(length));
    bool ok = true;
    if (min == 0) {
      if (max == 1 || max == -1) {
        // One byte is enough here: the zero opcode goes in front of the group and tells the
        // matcher it may be skipped. The group itself then starts at previous + 1.
        ok = openGap(previous, 1);
        *code_.at(previous) = lazy ? OP_BRAMINZERO : OP_BRAZERO;
        if (ok && max == -1) ok = makeUnbounded(previous + 1, lazy);
      } else {
        // {0,n}: the group becomes the first of n nested optional copies.
        // Its calls to groups inside it were shifted with it: copy it anew.
        ok = openGap(previous, 2 + LINK_SIZE);
        std::memcpy(saved, code_.at(previous + 2 + LINK_SIZE), std::size_t(length));
        *code_.at(previous) = lazy ? OP_BRAMINZERO : OP_BRAZERO;
        *code_.at(previous + 1) = OP_BRA;
        ::putLink(code_.at(previous + 2), 0);
        ok = ok && appendOptionalCopies(saved, length, previous + 2 + LINK_SIZE, max - 1, lazy,
                                        previous + 1);
      }
    } else {
      // The first occurrence is already in place, so min - 1 copies are added. Calls to groups
      // inside the original keep their targets, as those are offsets from the start of the code
      // and the original has not moved.
      for (int i = 1; i < min && ok; ++i) {
        const int at = code_.size();
        code_.putBytes(saved, length);
        ok = copyForwardRefs(previous, length, at);
      }
      if (ok && max == -1) {
        ok = makeUnbounded(code_.size() - length, lazy);
      } else if (ok && max > min) {
        // For (ab){2,4} this is reached with two copies in a row, and adds two nested optional
        // ones after them.
        ok = appendOptionalCopies(saved, length, previous, max - min, lazy, -1);
      }
    }
    regex_free(saved);
    if (!ok) return false;
    if (kind == RepeatKind::Possessive && !wrapOnce(previous)) return false;
    return checkSize();
  }

  // --- Character classes ------------------------------------------------------
  struct ClassBuilder {
    // Negation is not applied while members are collected; compileClass applies it when the class
    // is written, by inverting the bits or by a flag.
    std::uint8_t bits[32] = {};
    // Items above 255 (UTF-8 mode): encoded extended-class items.
    CodeBuffer wide;
    bool hasWide = false;
    int singleCount = 0;  // characters added individually (for the one-character form)
    std::uint32_t single = 0;
    bool complex = false;  // anything but single characters was added
  };

  void classAddChar(ClassBuilder& cb, std::uint32_t c, bool caseless) {
    if (c < 256) {
      cb.bits[c / 8] |= std::uint8_t(1 << (c % 8));
      // Both cases are set in the bitmap, so matching needs no folding. In UTF-8 mode this holds
      // only below 128, because the flip table works on single bytes. Characters above 255 are
      // stored without their other case.
      if (caseless && (!utf8_ || c < 128)) {
        const std::uint8_t other = fcc_[c];
        cb.bits[other / 8] |= std::uint8_t(1 << (other % 8));
      }
    } else {
      cb.wide.put(XCL_SINGLE);
      std::uint8_t buf[6];
      cb.wide.putBytes(buf, utf8Encode(c, buf));
      cb.hasWide = true;
    }
  }
  void classAddRange(ClassBuilder& cb, std::uint32_t from, std::uint32_t to, bool caseless) {
    // A range across the border is split: 200 to 300 sets bits 200 to 255 and adds one wide range
    // from 256 to 300. Adding the low part one character at a time also brings in the other case
    // of each.
    for (std::uint32_t c = from; c <= to && c < 256; ++c) classAddChar(cb, c, caseless);
    if (to >= 256) {
      const std::uint32_t start = from < 256 ? 256 : from;
      cb.wide.put(XCL_RANGE);
      std::uint8_t buf[6];
      cb.wide.putBytes(buf, utf8Encode(start, buf));
      cb.wide.putBytes(buf, utf8Encode(to, buf));
      cb.hasWide = true;
    }
  }
  void classAddBitmap(ClassBuilder& cb, const std::uint8_t* map, bool negate,
                      std::uint8_t dropBit = 0xFF) {
    for (int i = 0; i < 32; ++i) {
      std::uint8_t m = map[i];
      // The bit is removed before any negation, so what \s leaves out \S takes in. Byte 1 covers
      // codes 8 to 15, and 0x08 is bit 3 in it, which is code 11.
      if (i == 1 && dropBit != 0xFF) m &= std::uint8_t(~dropBit);
      cb.bits[i] |= negate ? std::uint8_t(~m) : m;
    }
    // The bitmap can express the complement only up to 255. In UTF-8 mode the negated set also
    // contains everything above, which is added as one range.
    if (negate && utf8_) classAddRange(cb, 256, 0x7FFFFFFF, false);
  }
  void classAddWideList(ClassBuilder& cb, bool horizontal, bool negate) {
    // \h, \v and their complements inside a class.
    if (!negate) {
      if (horizontal) {
        // The byte-sized members are added in both modes, the wider ones only in UTF-8 mode. The
        // ranges in the negated part further down are the gaps between these same code points, so
        // the two lists must be changed together.
        const std::uint32_t list[] = {0x09, 0x20, 0xA0};
        for (std::uint32_t c : list) classAddChar(cb, c, false);
        if (utf8_) {
          classAddChar(cb, 0x1680, false);
          classAddChar(cb, 0x180E, false);
          classAddRange(cb, 0x2000, 0x200A, false);
          classAddChar(cb, 0x202F, false);
          classAddChar(cb, 0x205F, false);
          classAddChar(cb, 0x3000, false);
        }
      } else {
        classAddRange(cb, 0x0A, 0x0D, false);
        classAddChar(cb, 0x85, false);
        if (utf8_) classAddRange(cb, 0x2028, 0x2029, false);
      }
      return;
    }
    for (std::uint32_t c = 0; c < 256; ++c) {
      const bool in = horizontal ? regexIsHorizontalSpace(c) : regexIsVerticalSpace(c);
      if (!in) classAddChar(cb, c, false);
    }
    if (!utf8_) return;
    if (horizontal) {
      classAddRange(cb, 0x100, 0x167F, false);
      classAddRange(cb, 0x1681, 0x180D, false);
      classAddRange(cb, 0x180F, 0x1FFF, false);
      classAddRange(cb, 0x200B, 0x202E, false);
      classAddRange(cb, 0x2030, 0x205E, false);
      classAddRange(cb, 0x2060, 0x2FFF, false);
      classAddRange(cb, 0x3001, 0x7FFFFFFF, false);
    } else {
      classAddRange(cb, 0x100, 0x2027, false);
      classAddRange(cb, 0x202A, 0x7FFFFFFF, false);
    }
  }

  // POSIX class name at p ("[:name:]" with p at '['); returns its length or 0.
  int posixClassLength(const std::uint8_t* p) const {
    const std::uint8_t kind = p[1];
    if (kind != ':' && kind != '.' && kind != '=') return 0;
    const std::uint8_t* q = p + 2;
    while (*q != 0 && *q != ']') {
      // The closing pair must repeat the opening mark, so "[:alpha:]" returns 9 and "[:alpha.]"
      // returns 0. A "]", a backslash or another "[" before it means this is no POSIX item, and
      // the bracket is then an ordinary class member.
      if (*q == kind && q[1] == ']') return int(q + 2 - p);
      if (*q == '\\' || *q == '[') return 0;
      ++q;
    }
    return 0;
  }

  bool addPosixClass(ClassBuilder& cb, const std::uint8_t* p, int length, bool caseless) {
    static const char* const kNames[] = {"alpha", "lower", "upper", "alnum", "ascii",
                                         "blank", "cntrl", "digit", "graph", "print",
                                         "punct", "space", "word",  "xdigit"};
    bool negate = false;
    const std::uint8_t* name = p + 2;
    // Two characters on each side are not part of the name: for "[:alpha:]" 9 - 4 leaves 5. A
    // leading "^" negates the class and is taken off as well.
    int nameLength = length - 4;
    if (*name == '^') {
      negate = true;
      ++name;
      --nameLength;
    }
    int index = -1;
    for (int i = 0; i < 14; ++i) {
      // The position in kNames selects the case in the switch below, so both have to keep the same
      // order.
      if (int(std::strlen(kNames[i])) == nameLength &&
          std::memcmp(kNames[i], name, std::size_t(nameLength)) == 0)
        index = i;
    }
    if (index < 0) return failAt(ERR_UNKNOWN_POSIX, p);
    std::uint8_t map[32] = {};
    auto orBits = [&](int offset) {
      for (int i = 0; i < 32; ++i) map[i] |= cbits_[offset + i];
    };
    switch (index) {
      case 0: orBits(kCbitUpper); orBits(kCbitLower); break;
      // Under the caseless option lower and upper both mean all letters of either case, otherwise
      // [[:upper:]] would refuse a small letter.
      case 1: orBits(kCbitLower); if (caseless) orBits(kCbitUpper); break;
      case 2: orBits(kCbitUpper); if (caseless) orBits(kCbitLower); break;
      case 3: orBits(kCbitUpper); orBits(kCbitLower); orBits(kCbitDigit); break;
      // Sixteen full bytes are 128 bits, the codes 0 to 127.
      case 4: for (int i = 0; i < 16; ++i) map[i] = 0xFF; break;
      case 5: map[1] |= 0x02; map[4] |= 0x01; break;  // TAB and space
      case 6: orBits(kCbitCntrl); break;
      case 7: orBits(kCbitDigit); break;
      case 8: orBits(kCbitGraph); break;
      case 9: orBits(kCbitPrint); break;
      case 10: orBits(kCbitPunct); break;
      case 11: orBits(kCbitSpace); break;
      case 12: orBits(kCbitWord); break;
      case 13: orBits(kCbitXdigit); break;
    }
    classAddBitmap(cb, map, negate);
    cb.complex = true;
    return true;
  }

  bool compileClass(int options) {
    const std::uint8_t* classStart = ptr_;
    ++ptr_;  // '['
    bool negated = false;
    if (*ptr_ == '^') {
      negated = true;
      ++ptr_;
    }
    const bool caseless = (options & REGEX_CASELESS) != 0;
    ClassBuilder cb;
    bool first = true;
    bool inQuote = false;
    for (;;) {
      if (*ptr_ == 0) return failAt(ERR_MISSING_BRACKET, ptr_);
      if (inQuote) {
        if (*ptr_ == '\\' && ptr_[1] == 'E') {
          inQuote = false;
          ptr_ += 2;
          continue;
        }
      } else {
        // A "]" directly after the opening, or after "[^", is an ordinary member: "[]a]" matches
        // "]" or "a". Skipping \Q or \E leaves `first` set, so they do not count as members.
        if (*ptr_ == ']' && !first) break;
        if (*ptr_ == '\\' && ptr_[1] == 'Q') {
          inQuote = true;
          ptr_ += 2;
          continue;
        }
        if (*ptr_ == '\\' && ptr_[1] == 'E') {
          ptr_ += 2;
          continue;
        }
        if (*ptr_ == '[') {
          const int posix = posixClassLength(ptr_);
          if (posix > 0) {
            if (ptr_[1] != ':') return failAt(ERR_POSIX_COLLATING, ptr_);
            if (!addPosixClass(cb, ptr_, posix, caseless)) return false;
            ptr_ += posix;
            first = false;
            continue;
          }
        }
      }
      first = false;
      // One member: a character (maybe starting a range) or a class escape.
      std::int64_t c;
      if (!inQuote && *ptr_ == '\\') {
        ++ptr_;
        int value;
        const std::uint8_t* name = nullptr;
        int nameLength = 0;
        if (!readEscape(true, options, &value, &name, &nameLength)) return false;
        if (value < 0) {
          // Type escapes add a whole set and go straight to the next member, so they cannot start
          // a range. Codes that give a single character set c and go on to the range test; \b
          // means backspace, 8, in a class.
          switch (-value) {
            case ESC_b: c = 8; break;
            case ESC_d: classAddBitmap(cb, cbits_ + kCbitDigit, false); cb.complex = true; continue;
            case ESC_D: classAddBitmap(cb, cbits_ + kCbitDigit, true); cb.complex = true; continue;
            case ESC_w: classAddBitmap(cb, cbits_ + kCbitWord, false); cb.complex = true; continue;
            case ESC_W: classAddBitmap(cb, cbits_ + kCbitWord, true); cb.complex = true; continue;
            // Inside a class \s is the class bitmap without VT.
            case ESC_s: classAddBitmap(cb, cbits_ + kCbitSpace, false, 0x08); cb.complex = true; continue;
            case ESC_S: classAddBitmap(cb, cbits_ + kCbitSpace, true, 0x08); cb.complex = true; continue;
            case ESC_h: classAddWideList(cb, true, false); cb.complex = true; continue;
            case ESC_H: classAddWideList(cb, true, true); cb.complex = true; continue;
            case ESC_v: classAddWideList(cb, false, false); cb.complex = true; continue;
            case ESC_V: classAddWideList(cb, false, true); cb.complex = true; continue;
            case ESC_E: continue;
            case ESC_Q: inQuote = true; continue;
            case ESC_R: c = 'R'; break;
            default:
              if (options & REGEX_EXTRA) return failAt(ERR_BAD_CLASS_ESCAPE, ptr_ - 1);
              // Other escapes stand for their letter inside a class.
              c = *(ptr_ - 1);
              if (-value >= ESC_REF || -value == ESC_k) c = 'k';
          }
        } else {
          c = value;
        }
      } else {
        c = readPatternChar(&ptr_);
      }
      if (c == 0x0D || c == 0x0A) hasCrOrLf_ = true;
      // A range?
      if (*ptr_ == '-' && ptr_[1] != ']' && ptr_[1] != 0 && !inQuote) {
        const std::uint8_t* save = ptr_;
        ++ptr_;
        std::int64_t d;
        bool isRange = true;
        if (*ptr_ == '\\') {
          ++ptr_;
          int value;
          const std::uint8_t* name = nullptr;
          int nameLength = 0;
          if (!readEscape(true, options, &value, &name, &nameLength)) return false;
          if (value < 0) {
            if (-value == ESC_b) d = 8;
            else if (-value == ESC_R) d = 'R';
            else isRange = false;  // a class escape: the hyphen is literal
          } else {
            d = value;
          }
        } else if (*ptr_ == '[' && posixClassLength(ptr_) > 0) {
          isRange = false;
        } else {
          d = readPatternChar(&ptr_);
        }
        if (!isRange) {
          // In [a-\d] the right side is a set and not an end point. Reading goes back to the
          // hyphen, which becomes a member on the next turn, and then the escape is read again.
          // Counting 2 keeps the class from being taken for a single character.
          ptr_ = save;  // re-read: c alone, then '-' as a member
          classAddChar(cb, std::uint32_t(c), caseless);
          cb.singleCount += 2;
          continue;
        }
        // Equal ends are accepted, so [a-a] is a range of one character; [z-a] gives error 8.
        if (d < c) return failAt(ERR_RANGE_ORDER, ptr_ - 1);
        if (d == 0x0D || d == 0x0A) hasCrOrLf_ = true;
        classAddRange(cb, std::uint32_t(c), std::uint32_t(d), caseless);
        cb.complex = true;
        continue;
      }
      classAddChar(cb, std::uint32_t(c), caseless);
      // Only the first single character is remembered, as it is used only when the count ends at
      // exactly 1. A character given twice counts twice and so takes the bitmap form.
      if (cb.singleCount == 0) cb.single = std::uint32_t(c);
      cb.singleCount++;
    }
    ++ptr_;  // ']'
    (void)classStart;
    // One character alone is a literal (or a negated single character).
    if (cb.singleCount == 1 && !cb.complex) {
      const std::uint32_t c = cb.single;
      if (!negated) {
        // [a] gives the same code as a plain "a", which lets the cheaper repeat opcodes and the
        // automatic possessive test for characters apply to it.
        emitLiteral(c, options);
        return true;
      }
      const bool foldable = c < (utf8_ ? 128u : 256u) && fcc_[c] != c;
      if (c < (utf8_ ? 128u : 256u) && !(caseless && !foldable && false)) {
        // OP_NOT has room for one byte, hence the limit of 128 in UTF-8 mode. A negated character
        // from 128 upwards goes on to one of the general forms below.
        code_.put(OP_NOT);
        code_.put(std::uint8_t(c));
        return true;
      }
    }
    if (cb.hasWide) {
      const int start = code_.size();
      code_.put(OP_XCLASS);
      code_.putLink(0);
      bool anyBits = false;
      // The 32-byte map is written only if some bit is set, and XCL_MAP says whether it is there.
      // Negation is stored as a flag and the map stays uninverted, unlike in the plain form below.
      for (std::uint8_t b : cb.bits) anyBits |= b != 0;
      code_.put(std::uint8_t((negated ? XCL_NOT : 0) | (anyBits ? XCL_MAP : 0)));
      if (anyBits) code_.putBytes(cb.bits, 32);
      code_.putBytes(cb.wide.at(0), cb.wide.size());
      code_.put(XCL_END);
      if (code_.size() - start > 0xFFFF) return fail(ERR_TOO_LARGE);
      ::putLink(code_.at(start + 1), code_.size() - start);
      return true;
    }
    // Negation is carried out on the bits, yet the opcode still differs: OP_NCLASS records that
    // characters above 255, which the map cannot show, belong to the class in UTF-8 mode.
    code_.put(negated ? OP_NCLASS : OP_CLASS);
    if (negated)
      for (std::uint8_t& b : cb.bits) b = std::uint8_t(~b);
    code_.putBytes(cb.bits, 32);
    return true;
  }

  // --- Groups -----------------------------------------------------------------
  // Compiles a group body (just after its opening) up to its closing ")" or
  // the pattern end at the outermost level. The opener is at `opener` with
  // `skipBytes` of condition or number after its link.
  bool compileAlternatives(int opener, int options, int entryIms, int skipBytes, bool lookbehind,
                           bool branchReset, const BranchChain* outer, int* branchCount) {
    // Each nested group passes through here, so this is where deep nesting is stopped before the
    // machine stack runs out.
    if (!regexStackCheck()) return fail(ERR_NESTED_TOO_DEEPLY);
    const int startBracount = bracount_;
    int maxBracount = bracount_;
    int branch = opener;
    *branchCount = 0;
    for (;;) {
      if (*branchCount == 0) {
        // The opener and its link are already written; add the skip bytes' room.
        assert(code_.size() == opener + 1 + LINK_SIZE + skipBytes && "opener layout");
      }
      // With branch reset each alternative numbers its groups from the same start, and the highest
      // number reached is restored at the end: in (?|(a)|(b)(c))(d) the "a" and the "b" are both
      // group 1, "c" is 2 and "d" is 3.
      if (branchReset) bracount_ = startBracount;
      (*branchCount)++;
      int reverse = -1;
      if (lookbehind) {
        reverse = code_.size();
        // Each alternative of a lookbehind starts with its own step back. The distance is unknown
        // until the branch is compiled, so a zero holds the place.
        code_.put(OP_REVERSE);
        code_.putLink(0);
      }
      // `options` is this function's own copy, which compileSequence may change, so "(?i)" in one
      // alternative also applies to the later ones: in (a(?i)b|c) the "c" is caseless. The change
      // is written again here because each branch is entered on its own.
      if ((options & 0x7) != entryIms) {
        code_.put(OP_OPT);
        code_.put(std::uint8_t(options & 0x7));
      }
      const BranchChain chain{outer, branch};
      if (!compileSequence(&options, &chain)) return false;
      if (lookbehind) {
        // Measured per branch, so (?<=ab|c) is fine with 2 and 1, while (?<=a+) has no fixed
        // length and gives error 25. The special result -2 separates \C from the other causes.
        const int length = regexFixedLength(code_.at(branch), code_.at(code_.size()), utf8_);
        if (length == -2) return fail(ERR_C_IN_LOOKBEHIND);
        if (length < 0 || length > 0xFFFF) return fail(ERR_LOOKBEHIND_NOT_FIXED);
        ::putLink(code_.at(reverse + 1), length);
      }
      if (bracount_ > maxBracount) maxBracount = bracount_;
      if (*ptr_ == '|') {
        ++ptr_;
        const int alt = code_.size();
        // Each branch header links to the next one and the last links to the ket, so the group can
        // be walked branch by branch. Until a branch is finished its link stays 0, which
        // emitRecursion uses as a sign of an open group.
        if (!patchLink(branch + 1, alt - branch)) return false;
        code_.put(OP_ALT);
        code_.putLink(0);
        branch = alt;
        if (!checkSize()) return false;
        continue;
      }
      // ")" or the end of the pattern.
      const int ket = code_.size();
      if (!patchLink(branch + 1, ket - branch)) return false;
      code_.put(OP_KET);
      // This link points back over the whole group to its opener, not just to the start of the
      // last alternative.
      if (!appendLink(ket - opener)) return false;
      if (branchReset) bracount_ = maxBracount;
      return checkSize();
    }
  }

  // Opens a group of kind `op` at the end of the code and compiles its body;
  // ptr_ is at the body's first character and ends after the ")".
  bool compileGroup(int op, int number, int options, int entryIms, const BranchChain* chain,
                    bool branchReset = false, int* branchCountOut = nullptr) {
    const int opener = code_.size();
    code_.put(std::uint8_t(op));
    code_.putLink(0);
    int skip = 0;
    // The group number lies between the link and the body, and `skip` tells compileAlternatives
    // about these two bytes.
    if (op == OP_CBRA) {
      code_.put2(number);
      skip = 2;
    }
    int branches = 0;
    const bool lookbehind = op == OP_ASSERTBACK || op == OP_ASSERTBACK_NOT;
    if (!compileAlternatives(opener, options, entryIms, skip, lookbehind, branchReset, chain,
                             &branches))
      return false;
    // The body also ends at the end of the pattern, so "(a" comes back without an error and is
    // caught here with error 14.
    if (*ptr_ != ')') return fail(ERR_MISSING_PAREN);
    ++ptr_;
    if (branchCountOut != nullptr) *branchCountOut = branches;
    return true;
  }

  // Records or resolves a recursion to group `number` (0 = whole pattern).
  bool emitRecursion(int number, const BranchChain* chain, const std::uint8_t* where) {
    // Only pass 2 knows the final number of groups; in pass 1 finalBracount_ is just a high
    // starting value, and a later group may still be opened.
    if (pass_ == 2 && number > finalBracount_) return failAt(ERR_NO_SUCH_GROUP, where);
    // Recursion is atomic: wrapped in a once-only group.
    const int once = code_.size();
    code_.put(OP_ONCE);
    // The ket is 6 bytes after the opener, which is one opcode and two link bytes taken twice. All
    // sizes are fixed, so the links are written at once.
    code_.putLink(2 + 2 * LINK_SIZE);
    const int recurse = code_.size();
    code_.put(OP_RECURSE);
    code_.putLink(0);
    code_.put(OP_KET);
    code_.putLink(2 + 2 * LINK_SIZE);
    (void)once;
    const std::uint8_t* group = nullptr;
    if (number == 0) {
      group = code_.at(0);
    } else {
      group = regexFindGroup(code_.at(0), code_.at(recurse), number, utf8_);
    }
    if (group == nullptr) {
      if (forwardCount_ >= kForwardRefSlots) return failAt(ERR_WORKSPACE_OVERRUN, where);
      // The link holds the group number for now, and the position is noted for
      // patchForwardReferences. Any code that moves, copies or removes this call has to keep the
      // list in step, as openGap, copyForwardRefs and dropForwardRefs do.
      forwardRefs_[forwardCount_++] = recurse + 1;
      ::putLink(code_.at(recurse + 1), number);
      return true;
    }
    const int groupOffset = int(group - code_.at(0));
    if (!patchLink(recurse + 1, groupOffset)) return false;
    // A call from inside the group that can be reached without consuming
    // anything would recurse for ever.
    if (getLink(group + 1) == 0) {
      bool exhausted = false;
      bool allEmpty = true;
      // Goes from the innermost open branch outwards to the called group and asks whether the code
      // between each branch start and the call can match nothing. One branch that must consume is
      // enough to accept: "a(?R)?" passes, while "(?R)" alone gives error 40.
      for (const BranchChain* c = chain; c != nullptr; c = c->outer) {
        if (!regex_branch_can_be_empty(code_.at(c->codeOffset) + kOpLengths[*code_.at(c->codeOffset)],
                                       code_.at(once), utf8_, &exhausted)) {
          allEmpty = false;
          break;
        }
        if (c->codeOffset <= groupOffset) break;
      }
      if (exhausted) return fail(ERR_NESTED_TOO_DEEPLY);
      if (allEmpty) return failAt(ERR_RECURSION_LOOPS, where);
    }
    return true;
  }

  bool compileCondition(int options, int entryIms, const BranchChain* chain) {
    // ptr_ is just after "(?(".
    const std::uint8_t* condStart = ptr_;
    const int opener = code_.size();
    code_.put(OP_COND);
    code_.putLink(0);
    int skip = 0;
    bool isDefine = false;
    if (*ptr_ == '?' && (ptr_[1] == '=' || ptr_[1] == '!' ||
                         (ptr_[1] == '<' && (ptr_[2] == '=' || ptr_[2] == '!')))) {
      // Stepping back to the parenthesis lets compileParen read the assertion like any other.
      // `skip` stays 0, which marks its place below as one that must not be repeated or dropped.
      --ptr_;  // the assertion is the first item of the first branch: "(?=..."
    } else if (isDigit(*ptr_)) {
      long long n = 0;
      while (isDigit(*ptr_)) {
        n = n * 10 + (*ptr_++ - '0');
        if (n > 100000) n = 100000;
      }
      if (*ptr_ != ')') return fail(ERR_BAD_CONDITION_NAME);
      if (n == 0) return failAt(ERR_CONDITION_ZERO, condStart);
      if (n > kMaxRepeat) return fail(ERR_NUMBER_TOO_BIG);
      if (pass_ == 2 && n > finalBracount_) return failAt(ERR_NO_SUCH_GROUP, condStart);
      ++ptr_;
      code_.put(OP_CREF);
      code_.put2(int(n));
      skip = 3;
    } else if (*ptr_ == 'R' && (ptr_[1] == ')' || isDigit(ptr_[1]) || ptr_[1] == '&')) {
      ++ptr_;
      int number = kRrefAny;
      if (*ptr_ == '&') {
        ++ptr_;
        const std::uint8_t* name;
        int length;
        if (!readName(')', &name, &length)) return false;
        if (!resolveName(name, length, &number)) return false;
      } else {
        if (isDigit(*ptr_)) {
          long long n = 0;
          while (isDigit(*ptr_)) {
            n = n * 10 + (*ptr_++ - '0');
            if (n > 100000) n = 100000;
          }
          if (n > kMaxRepeat) return fail(ERR_NUMBER_TOO_BIG);
          number = int(n);
        }
        if (*ptr_ != ')') return fail(ERR_BAD_CONDITION_NAME);
        ++ptr_;
      }
      code_.put(OP_RREF);
      code_.put2(number);
      skip = 3;
    } else if (std::strncmp(reinterpret_cast<const char*>(ptr_), "DEFINE)", 7) == 0) {
      ptr_ += 7;
      code_.put(OP_DEF);
      skip = 1;
      isDefine = true;
    } else if (*ptr_ == '<' || *ptr_ == '\'' || isWord(*ptr_)) {
      std::uint8_t terminator = ')';
      if (*ptr_ == '<') terminator = '>';
      else if (*ptr_ == '\'') terminator = '\'';
      if (terminator != ')') ++ptr_;
      const std::uint8_t* name;
      int length;
      const std::uint8_t* nameStart = ptr_;
      while (isWord(*ptr_)) ++ptr_;
      if (ptr_ - nameStart > kMaxNameLength) return fail(ERR_NAME_TOO_LONG);
      if (*ptr_ != terminator || ptr_ == nameStart) return fail(ERR_BAD_CONDITION_NAME);
      name = nameStart;
      length = int(ptr_ - nameStart);
      ++ptr_;
      if (terminator != ')') {
        if (*ptr_ != ')') return fail(ERR_BAD_CONDITION_NAME);
        ++ptr_;
      }
      int number;
      if (!resolveName(name, length, &number)) return false;
      code_.put(OP_CREF);
      code_.put2(number);
      skip = 3;
    } else {
      return fail(ERR_ASSERTION_EXPECTED);
    }
    int branches = 0;
    // Conditions can nest, so the outer value is kept and put back afterwards. Numbered, named and
    // DEFINE conditions set -1, since they have no assertion to guard.
    const int outerCondition = conditionAssertionAt_;
    conditionAssertionAt_ = skip == 0 ? opener + 1 + LINK_SIZE : -1;
    const bool compiled =
        compileAlternatives(opener, options, entryIms, skip, false, false, chain, &branches);
    conditionAssertionAt_ = outerCondition;
    if (!compiled) return false;
    if (*ptr_ != ')') return fail(ERR_MISSING_PAREN);
    if (isDefine && branches > 1) return failAt(ERR_DEFINE_BRANCHES, condStart);
    // A condition has at most a "yes" and a "no" part, and DEFINE just one. Both are tested after
    // the body, when the number of alternatives is known.
    if (branches > 2) return failAt(ERR_COND_TOO_MANY_BRANCHES, condStart);
    ++ptr_;
    return true;
  }

  // Parses inline option letters; ptr_ at the first letter. Returns false on
  // error; *newOptions gets the result, *isGroup tells "(?i:" from "(?i)".
  bool readOptionLetters(int options, int* newOptions, bool* isGroup) {
    int on = 0;
    int off = 0;
    int* target = &on;
    for (;;) {
      switch (*ptr_) {
        case '-': target = &off; break;
        case 'i': *target |= REGEX_CASELESS; break;
        case 'm': *target |= REGEX_MULTILINE; break;
        case 's': *target |= REGEX_DOTALL; break;
        case 'x': *target |= REGEX_EXTENDED; break;
        case 'U': *target |= REGEX_UNGREEDY; break;
        case 'X': *target |= REGEX_EXTRA; break;
        case 'J':
          *target |= REGEX_DUPNAMES;
          jChanged_ = true;
          break;
        case ')':
        case ':':
          *isGroup = *ptr_ == ':';
          ++ptr_;
          *newOptions = (options | on) & ~off;
          return true;
        default:
          return fail(ERR_BAD_AFTER_QUESTION);
      }
      ++ptr_;
    }
  }

  // Handles "(" at ptr_. Sets *previous to the group start when repeatable.
  bool compileParen(int* options, const BranchChain* chain, int* previous) {
    const std::uint8_t* parenStart = ptr_;
    ++ptr_;
    const int entryIms = *options & 0x7;
    *previous = -1;
    // A star with no letter after it is no verb. It then becomes the first item of a capturing
    // group, where it has nothing to repeat and gives error 9.
    if (*ptr_ == '*' && (ctypes_[ptr_[1]] & kCtypeLetter) != 0) return compileVerb();
    if (*ptr_ != '?') {
      const int at = code_.size();
      if (*options & REGEX_NO_AUTO_CAPTURE) {
        if (!compileGroup(OP_BRA, 0, *options, entryIms, chain)) return false;
      } else {
        // The number is taken before the body is compiled, so groups are counted by their opening
        // parenthesis: in ((a)b) the outer group is 1 and the inner one 2.
        const int number = ++bracount_;
        if (!compileGroup(OP_CBRA, number, *options, entryIms, chain)) return false;
      }
      *previous = at;
      return true;
    }
    ++ptr_;
    const int at = code_.size();
    switch (*ptr_) {
      case '#':
        while (*ptr_ != 0 && *ptr_ != ')') ++ptr_;
        if (*ptr_ == 0) return failAt(ERR_COMMENT_UNTERMINATED, ptr_);
        ++ptr_;
        return true;
      case ':':
        ++ptr_;
        if (!compileGroup(OP_BRA, 0, *options, entryIms, chain)) return false;
        *previous = at;
        return true;
      case '|':
        ++ptr_;
        if (!compileGroup(OP_BRA, 0, *options, entryIms, chain, true)) return false;
        *previous = at;
        return true;
      case '>':
        ++ptr_;
        if (!compileGroup(OP_ONCE, 0, *options, entryIms, chain)) return false;
        *previous = at;
        return true;
      case '=':
        ++ptr_;
        if (!compileGroup(OP_ASSERT, 0, *options, entryIms, chain)) return false;
        *previous = at;
        return true;
      case '!':
        ++ptr_;
        if (!compileGroup(OP_ASSERT_NOT, 0, *options, entryIms, chain)) return false;
        *previous = at;
        return true;
      case '<':
        if (ptr_[1] == '=' || ptr_[1] == '!') {
          const int op = ptr_[1] == '=' ? OP_ASSERTBACK : OP_ASSERTBACK_NOT;
          ptr_ += 2;
          if (!compileGroup(op, 0, *options, entryIms, chain)) return false;
          *previous = at;
          return true;
        }
        if (!isWord(ptr_[1])) return failAt(ERR_BAD_AFTER_LOOKBEHIND, ptr_ + 1);
        ++ptr_;
        return compileNamedGroup('>', options, entryIms, chain, previous);
      case '\'':
        ++ptr_;
        return compileNamedGroup('\'', options, entryIms, chain, previous);
      case 'P':
        ++ptr_;
        if (*ptr_ == '<') {
          ++ptr_;
          return compileNamedGroup('>', options, entryIms, chain, previous);
        }
        if (*ptr_ == '=') {
          ++ptr_;
          const std::uint8_t* name;
          int length;
          if (!readName(')', &name, &length)) return false;
          int number;
          if (!resolveName(name, length, &number)) return false;
          emitReference(number);
          *previous = at;
          return true;
        }
        if (*ptr_ == '>') {
          ++ptr_;
          const std::uint8_t* name;
          int length;
          if (!readName(')', &name, &length)) return false;
          int number;
          if (!resolveName(name, length, &number)) return false;
          if (!emitRecursion(number, chain, name)) return false;
          *previous = at;
          return true;
        }
        return failAt(ERR_BAD_AFTER_P, ptr_);
      case '&': {
        ++ptr_;
        const std::uint8_t* name;
        int length;
        if (!readName(')', &name, &length)) return false;
        int number;
        if (!resolveName(name, length, &number)) return false;
        if (!emitRecursion(number, chain, name)) return false;
        *previous = at;
        return true;
      }
      case 'R':
        if (ptr_[1] != ')') return failAt(ERR_RECURSION_SYNTAX, ptr_ + 1);
        ptr_ += 2;
        if (!emitRecursion(0, chain, parenStart)) return false;
        *previous = at;
        return true;
      case 'C': {
        ++ptr_;
        int n = 0;
        while (isDigit(*ptr_)) {
          n = n * 10 + (*ptr_++ - '0');
          if (n > 255) return fail(ERR_CALLOUT_TOO_BIG);
        }
        if (*ptr_ != ')') return fail(ERR_CALLOUT_PAREN);
        ++ptr_;
        code_.put(OP_CALLOUT);
        code_.put(std::uint8_t(n));
        // The position just after the callout is stored, cut down to the 16 bits of the field.
        code_.putLink(int(ptr_ - pattern_) & 0xFFFF);
        code_.putLink(0);
        return true;
      }
      case '(':
        ++ptr_;
        if (!compileCondition(*options, entryIms, chain)) return false;
        *previous = at;
        return true;
      default:
        break;
    }
    if (*ptr_ == '+' || *ptr_ == '-' || isDigit(*ptr_)) {
      // A minus without a digit belongs to option letters, as in (?-i), and is handled further
      // down. A plus without a digit has no meaning.
      if ((*ptr_ == '+' || *ptr_ == '-') && !isDigit(ptr_[1])) {
        if (*ptr_ == '+') return failAt(ERR_BAD_AFTER_QUESTION, ptr_);
      } else {
        const std::uint8_t* where = ptr_;
        const std::uint8_t sign = *ptr_;
        if (sign == '+' || sign == '-') ++ptr_;
        long long n = 0;
        while (isDigit(*ptr_)) {
          n = n * 10 + (*ptr_++ - '0');
          if (n > 100000) n = 100000;
        }
        if (*ptr_ != ')') return failAt(ERR_RECURSION_SYNTAX, ptr_);
        ++ptr_;
        if (n > kMaxRepeat) return failAt(ERR_NUMBER_TOO_BIG, where);
        if (sign == '-') {
          if (n == 0) return failAt(ERR_RECURSION_SYNTAX, where);
          // Counts from the groups opened so far: with three open, (?-1) calls group 3 and (?+1)
          // calls group 4, which may not exist yet and then becomes a forward reference.
          n = bracount_ - n + 1;
          if (n <= 0) return failAt(ERR_NO_SUCH_GROUP, where);
        } else if (sign == '+') {
          if (n == 0) return failAt(ERR_RECURSION_SYNTAX, where);
          n = bracount_ + n;
        }
        if (!emitRecursion(int(n), chain, where)) return false;
        *previous = at;
        return true;
      }
    }
    // Option settings.
    int newOptions;
    bool isGroup = false;
    if (!readOptionLetters(*options, &newOptions, &isGroup)) return false;
    if (isGroup) {
      if (!compileGroup(OP_BRA, 0, newOptions, entryIms, chain)) return false;
      *previous = at;
      return true;
    }
    // "(?i)": the rest of the enclosing group uses the new options.
    if ((newOptions & 0x7) != (*options & 0x7)) {
      // Only the low three option bits are passed on to the matcher through OP_OPT. The other
      // letters take effect through *options in the compiler and add no code.
      code_.put(OP_OPT);
      code_.put(std::uint8_t(newOptions & 0x7));
    }
    *options = newOptions;
    return true;
  }

  bool compileNamedGroup(std::uint8_t terminator, int* options, int entryIms,
                         const BranchChain* chain, int* previous) {
    const std::uint8_t* name;
    int length;
    if (!readName(terminator, &name, &length)) return false;
    // Number and name are registered before the body, so the group can refer to itself by name
    // from inside.
    const int number = ++bracount_;
    if (!declareName(name, length, number, *options)) return false;
    const int at = code_.size();
    if (!compileGroup(OP_CBRA, number, *options, entryIms, chain)) return false;
    *previous = at;
    return true;
  }

  bool compileVerb() {
    ++ptr_;  // '*'
    const std::uint8_t* name = ptr_;
    while ((ctypes_[*ptr_] & kCtypeLetter) != 0) ++ptr_;
    const int length = int(ptr_ - name);
    if (*ptr_ == ':') return fail(ERR_VERB_ARGUMENT);
    if (*ptr_ != ')') return failAt(ERR_UNKNOWN_VERB, name);
    struct Verb {
      const char* name;
      Opcode op;
    };
    static const Verb kVerbs[] = {{"ACCEPT", OP_ACCEPT}, {"COMMIT", OP_COMMIT}, {"F", OP_FAIL},
                                  {"FAIL", OP_FAIL},     {"PRUNE", OP_PRUNE},   {"SKIP", OP_SKIP},
                                  {"THEN", OP_THEN}};
    for (const Verb& verb : kVerbs) {
      if (int(std::strlen(verb.name)) == length &&
          std::memcmp(verb.name, name, std::size_t(length)) == 0) {
        ++ptr_;
        // After an ACCEPT the match may end before later literals are reached, so regex_compile_ex
        // claims no required unit for such a pattern.
        if (verb.op == OP_ACCEPT) hasAccept_ = true;
        code_.put(verb.op);
        return true;
      }
    }
    return failAt(ERR_UNKNOWN_VERB, name);
  }

  void emitReference(int number) {
    // The highest number goes into the block header. Back references also set the flag that
    // becomes REGEX_FLAG_NOPARTIAL.
    if (number > topBackref_) topBackref_ = number;
    noPartial_ = true;
    code_.put(OP_REF);
    code_.put2(number);
  }

  // --- Sequences ----------------------------------------------------------------
  // Compiles one alternative item by item, up to "|", ")" or the end.
  bool compileSequence(int* options, const BranchChain* chain) {
    int previous = -1;  // start of the last repeatable item
    bool inQuote = false;
    for (;;) {
      if (!checkSize()) return false;
      if (inQuote) {
        // An unclosed \Q runs to the end of the pattern without an error. Inside it "|", ")" and
        // quantifiers are plain literals, so this test has to come before the normal handling.
        if (*ptr_ == 0) return true;
        if (*ptr_ == '\\' && ptr_[1] == 'E') {
          inQuote = false;
          ptr_ += 2;
          continue;
        }
        previous = code_.size();
        emitLiteral(readPatternChar(&ptr_), *options);
        continue;
      }
      ptr_ = skipExtended(ptr_, *options);
      const std::uint8_t c = *ptr_;
      // The terminator is left unread, and compileAlternatives decides whether another branch, the
      // end of the group or the end of the pattern follows.
      if (c == 0 || c == '|' || c == ')') return true;

      int min = 0;
      int max = 0;
      bool isQuantifier = true;
      switch (c) {
        case '*': min = 0; max = -1; ++ptr_; break;
        case '+': min = 1; max = -1; ++ptr_; break;
        case '?': min = 0; max = 1; ++ptr_; break;
        case '{':
          if (isCountedRepeat(ptr_)) {
            if (!readCountedRepeat(&min, &max)) return false;
          } else {
            isQuantifier = false;
          }
          break;
        default:
          isQuantifier = false;
      }
      if (isQuantifier) {
        // `previous` is -1 at the start of a branch, after an assertion such as "^" and after a
        // finished repeat, so "*a", "^*" and "a{2}{3}" all give error 9.
        if (previous < 0) return failAt(ERR_NOTHING_TO_REPEAT, ptr_ - 1);
        RepeatKind kind = (*options & REGEX_UNGREEDY) ? RepeatKind::Lazy : RepeatKind::Greedy;
        if (*ptr_ == '+') {
          kind = RepeatKind::Possessive;
          ++ptr_;
        } else if (*ptr_ == '?') {
          // Under the ungreedy option the meanings are swapped: "a*" is lazy and "a*?" is greedy.
          // A plus after the quantifier means possessive either way.
          kind = kind == RepeatKind::Lazy ? RepeatKind::Greedy : RepeatKind::Lazy;
          ++ptr_;
        }
        if (!applyRepeat(previous, min, max, kind, *options)) return false;
        previous = -1;
        continue;
      }

      switch (c) {
        case '^':
          ++ptr_;
          previous = -1;
          code_.put(OP_CIRC);
          break;
        case '$':
          ++ptr_;
          previous = -1;
          code_.put(OP_DOLL);
          break;
        case '.':
          ++ptr_;
          previous = code_.size();
          code_.put(OP_ANY);
          break;
        case '[':
          if ((ptr_[1] == ':' || ptr_[1] == '.' || ptr_[1] == '=') && posixClassLength(ptr_) > 0)
            return failAt(ERR_POSIX_OUTSIDE_CLASS, ptr_);
          previous = code_.size();
          if (!compileClass(*options)) return false;
          break;
        case '(': {
          int groupStart;
          // Takes `options` as a pointer because "(?i)" changes them for the rest of this
          // sequence. The group start it returns is -1 for things that cannot be repeated, such as
          // option settings or verbs.
          if (!compileParen(options, chain, &groupStart)) return false;
          previous = groupStart;
          break;
        }
        case '\\': {
          ++ptr_;
          int value;
          const std::uint8_t* name = nullptr;
          int nameLength = 0;
          if (!readEscape(false, *options, &value, &name, &nameLength)) return false;
          if (value >= 0) {
            previous = code_.size();
            emitLiteral(std::uint32_t(value), *options);
            break;
          }
          if (!compileEscapeItem(-value, name, nameLength, &previous)) return false;
          if (-value == ESC_Q) inQuote = true;
          break;
        }
        default:
          previous = code_.size();
          emitLiteral(readPatternChar(&ptr_), *options);
      }
    }
  }

  bool compileEscapeItem(int escape, const std::uint8_t* name, int nameLength, int* previous) {
    const int at = code_.size();
    *previous = -1;
    if (escape >= ESC_REF) {
      const int number = escape - ESC_REF;
      // Number references may point forwards, so they can be checked only when the total is known.
      // Names have already been through resolveName.
      if (pass_ == 2 && number > finalBracount_) return fail(ERR_NO_SUCH_GROUP);
      emitReference(number);
      *previous = at;
      return true;
    }
    switch (escape) {
      case ESC_k: {
        int number;
        if (!resolveName(name, nameLength, &number)) return false;
        emitReference(number);
        *previous = at;
        return true;
      }
      case ESC_Q:
      case ESC_E:
        return true;
      // These match a position and no character, so they leave `previous` at -1 and a quantifier
      // after them is refused.
      case ESC_A: code_.put(OP_SOD); return true;
      case ESC_G: code_.put(OP_SOM); return true;
      case ESC_K: code_.put(OP_SET_SOM); return true;
      case ESC_B: code_.put(OP_NOT_WORD_BOUNDARY); return true;
      case ESC_b: code_.put(OP_WORD_BOUNDARY); return true;
      case ESC_Z: code_.put(OP_EODN); return true;
      case ESC_z: code_.put(OP_EOD); return true;
      default:
        break;
    }
    Opcode op;
    switch (escape) {
      case ESC_D: op = OP_NOT_DIGIT; break;
      case ESC_d: op = OP_DIGIT; break;
      case ESC_S: op = OP_NOT_WHITESPACE; break;
      case ESC_s: op = OP_WHITESPACE; break;
      case ESC_W: op = OP_NOT_WORDCHAR; break;
      case ESC_w: op = OP_WORDCHAR; break;
      case ESC_C: op = OP_ANYBYTE; break;
      case ESC_R: op = OP_ANYNL; break;
      case ESC_H: op = OP_NOT_HSPACE; break;
      case ESC_h: op = OP_HSPACE; break;
      case ESC_V: op = OP_NOT_VSPACE; break;
      case ESC_v: op = OP_VSPACE; break;
      default:
        assert(false && "unhandled escape code");
        return fail(ERR_UNKNOWN_ESCAPE);
    }
    code_.put(op);
    *previous = at;
    return true;
  }

  bool applyRepeat(int previous, int min, int max, RepeatKind kind, int options) {
    // The item at `previous` must be the last one in the code, since the repeat functions take
    // everything from there to the end as the item. Its opcode selects the method; anything not
    // listed cannot be repeated.
    const int op = *code_.at(previous);
    switch (op) {
      case OP_CHAR:
      case OP_CHARNC:
        return repeatSingle(previous, OP_STAR, min, max, kind, options);
      case OP_NOT:
        return repeatSingle(previous, OP_NOTSTAR, min, max, kind, options);
      case OP_NOT_DIGIT: case OP_DIGIT: case OP_NOT_WHITESPACE: case OP_WHITESPACE:
      case OP_NOT_WORDCHAR: case OP_WORDCHAR: case OP_ANY: case OP_ANYBYTE: case OP_ANYNL:
      case OP_NOT_HSPACE: case OP_HSPACE: case OP_NOT_VSPACE: case OP_VSPACE:
        return repeatSingle(previous, OP_TYPESTAR, min, max, kind, options);
      case OP_CLASS:
      case OP_NCLASS:
      case OP_XCLASS:
      case OP_REF:
        return repeatClassOrRef(previous, min, max, kind, options);
      case OP_BRA: case OP_CBRA: case OP_ONCE: case OP_COND:
      case OP_ASSERT: case OP_ASSERT_NOT: case OP_ASSERTBACK: case OP_ASSERTBACK_NOT:
        return repeatGroup(previous, min, max, kind);
      default:
        return failAt(ERR_NOTHING_TO_REPEAT, ptr_ - 1);
    }
  }

  // Whether every "(?" of the pattern opens a non-capturing group or an
  // assertion: no option change, subroutine call, named group, comment or
  // condition anywhere (over-counting those found in classes or after a
  // backslash only loses a possessive repeat).
  static bool onlyPlainGroups(const std::uint8_t* pattern) {
    for (const std::uint8_t* p = pattern; *p != 0; ++p) {
      // Reading p[2] and p[3] stays within the zero-terminated text, as each is looked at only
      // after the character before it was found to be non-zero.
      if (p[0] != '(' || p[1] != '?') continue;
      const std::uint8_t c = p[2];
      if (c == ':' || c == '=' || c == '!' || c == '>') continue;
      if (c == '<' && (p[3] == '=' || p[3] == '!')) continue;
      return false;
    }
    return true;
  }

  const std::uint8_t* pattern_;
  const std::uint8_t* ptr_;
  int pass_;
  bool utf8_;
  const std::uint8_t* lcc_;
  const std::uint8_t* fcc_;
  const std::uint8_t* cbits_;
  const std::uint8_t* ctypes_;
  NewlineConvention newline_;
  int startOptions_;
  bool plainGroupsOnly_;
  CodeBuffer code_;
  int bracount_ = 0;
  // The starting value lets every number pass until adoptFirstPass replaces it.
  int finalBracount_ = 65535;  // pass 1 cannot know; pass 2 checks references
  int topBackref_ = 0;
  bool hasAccept_ = false;
  bool hasCrOrLf_ = false;
  bool noPartial_ = false;
  bool jChanged_ = false;
  NameRecord* names_ = nullptr;
  int nameCount_ = 0;
  int nameCapacity_ = 0;
  int longestName_ = 0;
  // Only the first forwardCount_ entries hold anything; the rest is never set. Each entry is the
  // offset of a link field, one past its OP_RECURSE.
  int forwardRefs_[kForwardRefSlots];
  int forwardCount_ = 0;
  int conditionAssertionAt_ = -1;  // code offset of the condition being compiled
  int error_ = 0;
  int errorOffset_ = 0;
};

// The required code unit: the last literal every match must contain after
// its first item, found on the single straight path through the pattern
// (groups with one alternative are entered, everything optional or with
// alternatives is stepped over). Returns -1 when none is certain; sets 0x100
// caseless, 0x200 after a variable-length item.
int findRequiredUnit(const std::uint8_t* code, bool utf8, int options) {
  // With alternatives at the top level no single literal is common to all of them by this simple
  // walk, so none is claimed.
  if (*(code + getLink(code + 1)) == OP_ALT) return -1;
  const std::uint8_t* cc = code + 1 + LINK_SIZE;
  int req = -1;
  int depth = 0;
  bool consumedBefore = false;  // something that may consume precedes
  bool varied = false;
  int ims = options & 0x7;
  for (;;) {
    const int op = *cc;
    const std::uint8_t* ch = nullptr;
    bool repeatedChar = false;
    switch (op) {
      case OP_END:
        return req;
      case OP_KET:
      case OP_KETRMAX:
      case OP_KETRMIN:
        if (depth == 0) return req;
        // A loop may run any number of times, so what comes after it no longer has a fixed
        // distance from the start. The literals inside it are still needed at least once, because
        // a group that may be skipped has a zero opcode in front.
        if (op != OP_KET) varied = true;
        --depth;
        cc += 1 + LINK_SIZE;
        continue;
      case OP_ALT:
        return -1;
      case OP_OPT:
        ims = cc[1];
        cc += 2;
        continue;
      case OP_CHAR:
      case OP_CHARNC:
        // Groups entered here are no obstacle, so in a(?:bc) both "b" and "c" are seen, and the
        // later one replaces the earlier.
        ch = cc + 1;
        break;
      case OP_PLUS: case OP_MINPLUS: case OP_POSPLUS:
        ch = cc + 1;
        repeatedChar = true;
        break;
      case OP_EXACT:
        ch = cc + 3;
        break;
      case OP_CBRA:
      case OP_BRA:
      case OP_ONCE:
        // A group with a single branch must be passed through in full and is entered. With
        // alternatives it falls through to the next case, which jumps behind the ket and treats it
        // as something of unknown length.
        if (*(cc + getLink(cc + 1)) != OP_ALT) {
          ++depth;
          cc += kOpLengths[op];
          continue;
        }
        [[fallthrough]];
      case OP_COND: case OP_SBRA: case OP_SCBRA: case OP_SCOND: {
        const std::uint8_t* end = cc;
        do end += getLink(end + 1);
        while (*end == OP_ALT);
        cc = end + 1 + LINK_SIZE;
        varied = true;
        consumedBefore = true;
        continue;
      }
      case OP_ASSERT: case OP_ASSERT_NOT: case OP_ASSERTBACK: case OP_ASSERTBACK_NOT: {
        const std::uint8_t* end = cc;
        do end += getLink(end + 1);
        while (*end == OP_ALT);
        // Assertions are jumped over without touching the flags, as they consume nothing and their
        // literals need not be part of the match.
        cc = end + 1 + LINK_SIZE;
        continue;
      }
      case OP_BRAZERO:
      case OP_BRAMINZERO: {
        const std::uint8_t* end = cc + 1;
        do end += getLink(end + 1);
        while (*end == OP_ALT);
        cc = end + 1 + LINK_SIZE;
        varied = true;
        consumedBefore = true;
        continue;
      }
      case OP_SOD: case OP_SOM: case OP_SET_SOM: case OP_NOT_WORD_BOUNDARY:
      case OP_WORD_BOUNDARY: case OP_EODN: case OP_EOD: case OP_CIRC: case OP_DOLL:
      case OP_CALLOUT: case OP_REVERSE: case OP_PRUNE: case OP_SKIP: case OP_THEN:
      case OP_COMMIT: case OP_FAIL: case OP_ACCEPT: case OP_CREF: case OP_RREF: case OP_DEF:
        cc += regexItemLength(cc, utf8);
        continue;
      default:
        varied = true;
        consumedBefore = true;
        cc += regexItemLength(cc, utf8);
        continue;
    }
    // A literal code unit: the last byte of its character.
    if (consumedBefore) {
      const int extra = utf8 ? utf8ExtraBytes(*ch) : 0;
      int unit = ch[extra];
      // OP_CHAR and OP_CHARNC carry the case rule in themselves, while the repeat opcodes do not
      // and depend on the option bits in force, which OP_OPT updates along the way.
      const bool caseless = op == OP_CHARNC || (op != OP_CHAR && (ims & REGEX_CASELESS) != 0);
      if (caseless && extra == 0 && !(utf8 && unit >= 0x80) &&
          regex_tables[kCaseFlipOffset + unit] != unit)
        unit = regex_tables[kLowerCaseOffset + unit] | 0x100;
      // For "a+b" the "a" comes first and is passed over, then "b" (0x62) follows a repeat and
      // gives 0x262. With the caseless option the result is 0x362.
      if (varied) unit |= 0x200;
      req = unit;
    }
    consumedBefore = true;
    if (repeatedChar) varied = true;
    cc += regexItemLength(cc, utf8);
  }
}

void storeError(int* errorCode, int* errorOffset, int code, int offset) {
  if (errorCode != nullptr) *errorCode = code;
  if (errorOffset != nullptr) *errorOffset = offset;
}

}  // namespace

bool regexNewlineFromField(int field, NewlineConvention* out) {
  NewlineConvention nl;
  switch (field) {
    // Field 0, where no convention was chosen, behaves like 4 and accepts any newline. The output
    // is written only on success, so a caller sees no change after false.
    case 0:
    case 4: nl.kind = NewlineKind::Any; break;
    case 1: nl = {NewlineKind::Fixed, 1, {0x0D, 0}}; break;
    case 2: nl = {NewlineKind::Fixed, 1, {0x0A, 0}}; break;
    case 3: nl = {NewlineKind::Fixed, 2, {0x0D, 0x0A}}; break;
    case 5: nl.kind = NewlineKind::AnyCrlf; break;
    default: return false;
  }
  *out = nl;
  return true;
}

int utf8Encode(std::uint32_t c, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = std::uint8_t(c);
    return 1;
  }
  int n;
  if (c < 0x800) n = 2;
  else if (c < 0x10000) n = 3;
  else if (c < 0x200000) n = 4;
  else if (c < 0x4000000) n = 5;
  else n = 6;
  static const std::uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // The low six bits go in from the last byte backwards, and what is left joins the lead byte:
  // 0x20AC needs 3 bytes and becomes E2 82 AC. The output must have room for up to six bytes.
  for (int i = n - 1; i > 0; --i) {
    out[i] = std::uint8_t(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = std::uint8_t(kLead[n] | c);
  return n;
}

real_pcre* regex_compile(const char* pattern, int options, const char** errorText,
                         int* errorOffset, const std::uint8_t* tables) {
  return regex_compile_ex(pattern, options, nullptr, errorText, errorOffset, tables);
}

real_pcre* regex_compile_ex(const char* patternText, int options, int* errorCode,
                            const char** errorText, int* errorOffset,
                            const std::uint8_t* tables) {
  // The output pointers are tested before the pattern. Without errorText or errorOffset there is
  // no full way to report, so compilation does not start, but errorCode is still set if it was
  // given.
  if (errorText == nullptr) {
    if (errorCode != nullptr) *errorCode = REGEX_COMPILE_NO_ERRORTEXT;
    return nullptr;
  }
  *errorText = "";
  if (errorOffset == nullptr) {
    if (errorCode != nullptr) *errorCode = ERR_NO_OFFSET_OUT;
    return nullptr;
  }
  *errorOffset = 0;
  if (patternText == nullptr) {
    // No pattern at all: reported like an empty-handed argument error.
    storeError(errorCode, errorOffset, ERR_NO_OFFSET_OUT, 0);
    return nullptr;
  }
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(patternText);
  const bool utf8 = (options & REGEX_UTF8) != 0;
  // The compiler decodes characters without checking them again, so the text is checked once here.
  // With REGEX_NO_UTF8_CHECK the caller has to guarantee valid UTF-8.
  if (utf8 && (options & REGEX_NO_UTF8_CHECK) == 0) {
    const int bad = regex_check_utf8(pattern, -1);
    if (bad >= 0) {
      storeError(errorCode, errorOffset, ERR_BAD_UTF8, bad);
      return nullptr;
    }
  }
  if ((std::uint32_t(options) & REGEX_COMPILE_REFUSED_BITS) != 0) {
    storeError(errorCode, errorOffset, ERR_BAD_OPTION, 0);
    return nullptr;
  }
  // A leading newline item replaces the newline field.
  int skip = 0;
  struct NewlineItem {
    const char* text;
    int field;
  };
  static const NewlineItem kItems[] = {
      {"(*CR)", 1}, {"(*LF)", 2}, {"(*CRLF)", 3}, {"(*ANY)", 4}, {"(*ANYCRLF)", 5}};
  for (const NewlineItem& item : kItems) {
    const std::size_t n = std::strlen(item.text);
    // The closing parenthesis is part of the comparison, so "(*ANY)" cannot match the start of
    // "(*ANYCRLF)". At most one item is taken, and it overrides the newline bits in the options.
    if (std::strncmp(patternText, item.text, n) == 0) {
      options = (options & ~REGEX_NEWLINE_MASK) | (item.field << 20);
      skip = int(n);
      break;
    }
  }
  NewlineConvention newline;
  if (!regexNewlineFromField((options & REGEX_NEWLINE_MASK) >> 20, &newline)) {
    storeError(errorCode, errorOffset, ERR_BAD_NEWLINE, 0);
    return nullptr;
  }
  const std::uint8_t* tableSet = tables != nullptr ? tables : regex_tables.data();

  Compiler first(pattern, options, tableSet, newline, 1);
  if (!first.compile(skip)) {
    storeError(errorCode, errorOffset, first.error(), first.errorOffset());
    return nullptr;
  }
  const int measured = first.codeLength();
  if (measured > REGEX_MAX_CODE_LENGTH) {
    storeError(errorCode, errorOffset, ERR_TOO_LARGE, int(std::strlen(patternText)));
    return nullptr;
  }

  Compiler second(pattern, options, tableSet, newline, 2);
  second.adoptFirstPass(first);
  if (!second.compile(skip)) {
    storeError(errorCode, errorOffset, second.error(), second.errorOffset());
    return nullptr;
  }
  // Equal lengths are required because the block is sized from the measured value. A change that
  // makes one pass write more or less than the other ends here with error 23 and does not overrun
  // the block.
  if (second.codeLength() != measured) {
    storeError(errorCode, errorOffset, ERR_CODE_OVERFLOW, int(std::strlen(patternText)));
    return nullptr;
  }
  if (!second.patchForwardReferences()) {
    storeError(errorCode, errorOffset, second.error(), second.errorOffset());
    return nullptr;
  }

  // The block: header, name table, code, and three spare bytes per name.
  const int nameCount = first.nameCount();
  // An entry is a two-byte number, the name and at least one zero byte: a longest name of 4
  // characters gives 7. All entries have this size, so they can be reached by index.
  const int entrySize = nameCount > 0 ? first.longestName() + 3 : 0;
  const std::size_t header = sizeof(real_pcre);
  const std::size_t size =
      header + std::size_t(nameCount) * std::size_t(entrySize + 3) + std::size_t(measured);
  auto* block = static_cast<std::uint8_t*>(regex_alloc(size));
  // Clearing the whole block also gives defined values to header fields that are set only under
  // conditions below, such as first_byte, req_byte and start_bits.
  std::memset(block, 0, size);
  auto* re = reinterpret_cast<real_pcre*>(block);
  re->magic_number = REGEX_MAGIC_NUMBER;
  re->size = std::uint32_t(size);
  re->top_bracket = std::uint16_t(first.groupCount());
  // Taken from pass 2, because pass 1 may have counted a name defined later as group 1.
  re->top_backref = std::uint16_t(second.topBackref());
  re->name_table_offset = std::uint16_t(header);
  re->name_entry_size = std::uint16_t(entrySize);
  re->name_count = std::uint16_t(nameCount);
  // Keeps the caller's pointer, which is null when the built-in tables were used. Tables passed in
  // are not copied into the block.
  re->tables = tables;

  // Name table sorted by name bytes (shorter prefix first), then number.
  std::uint8_t* table = block + header;
  for (int i = 0; i < nameCount; ++i) {
    const NameRecord& record = first.name(i);
    // Insertion sort into the table.
    int pos = i;
    while (pos > 0) {
      const std::uint8_t* entry = table + std::size_t(pos - 1) * std::size_t(entrySize);
      const int cmp = std::strncmp(reinterpret_cast<const char*>(entry + 2),
                                   reinterpret_cast<const char*>(record.name),
                                   std::size_t(record.length));
      // Only record.length bytes are compared, so an entry that goes on after them counts as
      // greater: inserting "ab" moves "abc" up. Equal names are not moved, so duplicates keep the
      // order in which they were declared.
      const bool greater = cmp > 0 || (cmp == 0 && entry[2 + record.length] != 0);
      if (!greater) break;
      std::memcpy(table + std::size_t(pos) * std::size_t(entrySize), entry, std::size_t(entrySize));
      --pos;
    }
    std::uint8_t* slot = table + std::size_t(pos) * std::size_t(entrySize);
    std::memset(slot, 0, std::size_t(entrySize));
    put2(slot, record.number);
    std::memcpy(slot + 2, record.name, std::size_t(record.length));
  }
  std::uint8_t* code = table + std::size_t(nameCount) * std::size_t(entrySize);
  // The code follows the last name entry directly. Its links are relative or count from the start
  // of the code, so they stay right after the copy.
  std::memcpy(code, second.code(), std::size_t(measured));

  std::uint32_t flags = 0;
  const int publicOptions = options & 0x7C7A7F;
  if (second.noPartial()) flags |= REGEX_FLAG_NOPARTIAL;
  if (second.dupnamesChanged()) flags |= REGEX_FLAG_JCHANGED;
  if (second.hasCrOrLf()) flags |= REGEX_FLAG_HASCRORLF;
  if (regexPlainCharacterBranches(code, utf8)) flags |= REGEX_FLAG_PLAINBRANCHES;
  int finalOptions = publicOptions;
  if ((options & REGEX_ANCHORED) == 0) {
    // These start hints exclude each other and are tried in order: anchored, a fixed first unit, a
    // start at a line, and last a set of possible first bytes. An explicit anchor from the caller
    // skips the search completely.
    if (regexIsAnchored(code, options)) {
      finalOptions |= REGEX_ANCHORED;
    } else {
      const int firstUnit = regexFindFirstUnit(code, options, utf8);
      if (firstUnit >= 0) {
        re->first_byte = std::uint16_t(firstUnit);
        flags |= REGEX_FLAG_FIRSTSET;
      } else if (regexStartsAtLineStart(code, options)) {
        flags |= REGEX_FLAG_STARTLINE;
      } else if (regexStartSet(code, options, utf8, tableSet, re->start_bits)) {
        flags |= REGEX_FLAG_STARTSET;
      }
    }
  }
  // Independent of the start hint, so a pattern may have both a first unit and a required one.
  if (!second.hasAccept()) {
    const int req = findRequiredUnit(code, utf8, options);
    if (req >= 0) {
      re->req_byte = std::uint16_t(req);
      flags |= REGEX_FLAG_REQCHSET;
    }
  }
  // The options kept here may hold REGEX_ANCHORED even when the caller did not pass it, if the
  // analysis proved it. On success the caller receives the block, which came from regex_alloc.
  re->options = std::uint32_t(finalOptions) | flags;
  return re;
}
