// vm/regexp/regex_utility.cpp: the byte-mode utility layer. Patterns are
// formatted with the C library's vsnprintf (the player's own formatting
// engine is not here yet; the patterns only use %s), compiled per call and
// released on every path.
#include "vm/regexp/regex_utility.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vm/regexp/regex_memory.h"

namespace {

// The growth step is fixed: a list starts with room for 10 pieces and goes to 20, then 30, as
// appendToList fills it.
constexpr int kInitialListCapacity = 10;
constexpr int kListGrowth = 10;

// Options for the letters, or -1 for an unknown letter.
int optionsFromLetters(const char* letters) {
  // Each letter sets one bit, so order and repeats do not matter: "im" and "mii" give the same
  // options. Null or empty letters give 0. One unknown letter rejects the whole string, and
  // regexCompilefv then fails before formatting anything.
  int options = 0;
  if (letters == nullptr) return 0;
  for (const char* p = letters; *p != 0; ++p) {
    switch (*p) {
      case 'i': options |= REGEX_CASELESS; break;
      case 'm': options |= REGEX_MULTILINE; break;
      case 's': options |= REGEX_DOTALL; break;
      case 'x': options |= REGEX_EXTENDED; break;
      default: return -1;
    }
  }
  return options;
}

// Formats in two passes, one to measure and one to write. Each pass walks its own copy of `args`,
// because vsnprintf consumes the list it is given; the caller's list stays unread.
bool formatPattern(const char* format, va_list args, std::string* out) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return false;
  // One extra byte holds the zero that vsnprintf writes at the end, and the resize below drops it
  // again. For "a%s" with "bc", length is 3, the buffer is 4 bytes and the final string is 3.
  out->assign(std::size_t(length) + 1, '\0');
  va_list write;
  va_copy(write, args);
  std::vsnprintf(out->data(), out->size(), format, write);
  va_end(write);
  out->resize(std::size_t(length));
  return true;
}

// Owns a compiled pattern for one call, so every return path frees it, including a failed compile,
// where `re` is null. Copying is disabled because two owners would free the same block twice.
struct CompiledPattern {
  real_pcre* re = nullptr;
  CompiledPattern() = default;
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;
  ~CompiledPattern() { regex_free(re); }
};

// Takes ownership of `item`; the list's destructor deletes it. When the array is full, the old
// pointers are copied before the old array is freed, and the pieces themselves do not move.
void appendToList(spcre_string_list* list, spcre_string* item) {
  if (list->count == list->capacity) {
    const int capacity = list->capacity + kListGrowth;
    auto** grown =
        static_cast<spcre_string**>(regex_alloc(sizeof(spcre_string*) * std::size_t(capacity)));
    if (list->count > 0)
      std::memcpy(grown, list->items, sizeof(spcre_string*) * std::size_t(list->count));
    regex_free(list->items);
    list->items = grown;
    list->capacity = capacity;
  }
  list->items[list->count++] = item;
}

// Leaves the string empty but usable, so a new buffer can be stored in it straight away.
void releaseBuffer(spcre_string* s) {
  regex_free(s->buffer);
  s->buffer = nullptr;
  s->length = 0;
}

}  // namespace

spcre_string::~spcre_string() {
  regex_free(buffer);
  buffer = nullptr;
  length = 0;
}
// Allocation goes through regex_alloc to pair with the regex_free in operator delete. regex_alloc
// never returns none, so the block is cleared without a check.
void* spcre_string::operator new(std::size_t size) {
  void* block = regex_alloc(size);
  std::memset(block, 0, size);
  return block;
}
void spcre_string::operator delete(void* block) { regex_free(block); }

spcre_string_list::spcre_string_list()
    : items(static_cast<spcre_string**>(
          regex_alloc(sizeof(spcre_string*) * kInitialListCapacity))),
      capacity(kInitialListCapacity) {}

spcre_string_list::~spcre_string_list() {
  for (int i = 0; i < count; ++i) delete items[i];
  regex_free(items);
}

// Turns bytes into pattern text that matches them literally. Letters, digits and '_' stay bare,
// since a backslash could give them a special meaning; other printable bytes get a backslash, and
// the rest become \xHH. So "a.b" plus a line feed becomes a\.b\x0A. A zero byte becomes \x00 and
// therefore does not end the pattern string early.
int regexQuoteLiteral(const char* bytes, int length, std::string* out) {
  if (out != nullptr) out->clear();
  if (length == 0) return 1;
  if (bytes == nullptr || out == nullptr || length < 0) return -1;
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < length; ++i) {
    // Without the unsigned cast, a byte such as 0xE9 could be negative and would index kHex out of
    // range.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b >= 0x7F) {
      out->push_back('\\');
      out->push_back('x');
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 0xF]);
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
               b == '_') {
      out->push_back(char(b));
    } else {
      out->push_back('\\');
      out->push_back(char(b));
    }
  }
  return 1;
}

// Returns null for an unknown letter, a null format, a formatting failure or a compile error
// alike; the error text and offset are dropped. The caller owns the result and releases it with
// regex_free.
real_pcre* regexCompilefv(const char* format, const char* letters, va_list args) {
  const int options = optionsFromLetters(letters);
  if (options < 0 || format == nullptr) return nullptr;
  std::string pattern;
  if (!formatPattern(format, args, &pattern)) return nullptr;
  const char* errorText = nullptr;
  int errorOffset = 0;
  return regex_compile(pattern.c_str(), options, &errorText, &errorOffset, nullptr);
}

real_pcre* regexCompilef(const char* format, const char* letters, ...) {
  va_list args;
  va_start(args, letters);
  real_pcre* re = regexCompilefv(format, letters, args);
  va_end(args);
  return re;
}

int regexMatchv(const char* subject, int length, const char* format, const char* letters,
                RegexMatchRecord* record, va_list args) {
  // An empty subject is reported as no match before the other arguments are looked at, even if the
  // pattern could match nothing.
  if (length == 0) return 0;
  if (subject == nullptr || format == nullptr || *format == 0 || record == nullptr || length < 0)
    return -1;
  CompiledPattern pattern;
  pattern.re = regexCompilefv(format, letters, args);
  if (pattern.re == nullptr) return -1;
  const int rc = regex_exec(pattern.re, nullptr, subject, length, 0, 0, record->offsets, 30);
  // A result of -1 is a plain "no match" and becomes 0 below; lower values are errors and become
  // -1. record->count is written only on a match.
  if (rc < -1) return -1;
  if (rc <= 0) return 0;
  record->count = rc;
  return rc;
}

int regexMatch(const char* subject, int length, const char* format, const char* letters,
               RegexMatchRecord* record, ...) {
  va_list args;
  va_start(args, record);
  const int rc = regexMatchv(subject, length, format, letters, record, args);
  va_end(args);
  return rc;
}

// Stores a copy of one group in `out` and returns its length. An empty group counts as a failure:
// its copy is freed, -1 is returned and `out` keeps its old content.
int regexGroup(const char* subject, const RegexMatchRecord* record, int number,
               spcre_string* out) {
  if (subject == nullptr || record == nullptr) return -1;
  if (record->count <= 0 || out == nullptr) return -1;
  const char* copy = nullptr;
  const int length = regex_copy_group(subject, record->offsets, record->count, number, &copy);
  if (length <= 0) {
    if (length == 0) regex_free(const_cast<char*>(copy));
    return -1;
  }
  // The old buffer goes only once the new copy exists, so `subject` may point into `out` itself.
  releaseBuffer(out);
  out->buffer = const_cast<char*>(copy);
  out->length = length;
  return length;
}

// Copies subject[start, end) into a new piece without a terminating zero. An empty range never
// touches `subject`, which lets regexSplitv pass a null subject of length 0.
int regexAppendPiece(const char* subject, int start, int end, spcre_string_list* list) {
  const int n = end - start;
  auto* piece = new spcre_string;
  if (n > 0) {
    piece->buffer = static_cast<char*>(regex_alloc(std::size_t(n)));
    std::memcpy(piece->buffer, subject + start, std::size_t(n));
    piece->length = n;
  }
  appendToList(list, piece);
  return 1;
}

// Cuts the subject at each non-empty match and appends the pieces to `list`. Splitting "a,b" on a
// comma matches at 1 to 2, appends "a", finds nothing more and appends "b". The result is the
// list's whole count, so pieces it held beforehand are included.
int regexSplitv(const char* subject, int length, const char* format, const char* letters,
                spcre_string_list* list, va_list args) {
  if (length == 0) {
    if (list == nullptr) return -1;
    regexAppendPiece(subject, 0, 0, list);
    return 1;
  }
  if (subject == nullptr || format == nullptr || *format == 0 || list == nullptr || length < 0)
    return -1;
  CompiledPattern pattern;
  pattern.re = regexCompilefv(format, letters, args);
  if (pattern.re == nullptr) return -1;
  int pieceStart = 0;
  int searchFrom = 0;
  for (;;) {
    RegexMatchRecord record{};
    const int rc =
        searchFrom > length
            ? -1
            : regex_exec(pattern.re, nullptr, subject, length, searchFrom, 0, record.offsets, 30);
    // Pieces appended before the error stay in the list, and its owner frees them.
    if (rc < -1) return -1;
    if (rc <= 0) {
      regexAppendPiece(subject, pieceStart, length, list);
      return list->count;
    }
    const int matchStart = record.offsets[0];
    const int matchEnd = record.offsets[1];
    if (matchEnd == matchStart) {
      // An empty match would split at the same place for ever: step past it.
      searchFrom = matchStart + 1;
      continue;
    }
    regexAppendPiece(subject, pieceStart, matchStart, list);
    pieceStart = searchFrom = matchEnd;
  }
}

int regexSplit(const char* subject, int length, const char* format, const char* letters,
               spcre_string_list* list, ...) {
  va_list args;
  va_start(args, list);
  const int rc = regexSplitv(subject, length, format, letters, list, args);
  va_end(args);
  return rc;
}

// Splits the subject, then joins the pieces with the replacement, whose bytes are copied as they
// are, with no group references. Returns the number of replacements, or a negative value with
// `out` unchanged.
int regexReplaceAllv(const char* subject, int length, const char* format, const char* letters,
                     const char* replacement, int replacementLength, spcre_string* out,
                     va_list args) {
  if (length == 0) {
    if (out != nullptr) releaseBuffer(out);
    return 0;
  }
  if (subject == nullptr || format == nullptr || *format == 0 || replacement == nullptr ||
      out == nullptr || replacementLength < 0)
    return -1;
  spcre_string_list pieces;
  const int n = regexSplitv(subject, length, format, letters, &pieces, args);
  if (n < 0) return n;
  std::size_t total = 0;
  for (int i = 0; i < n; ++i) total += std::size_t(pieces.items[i]->length);
  // n pieces have n - 1 gaps. For "a,b,c" with "--" in place of commas, that is 3 + 2 * 2 = 7
  // bytes and a result of 2. Without a match there is one piece, the whole subject, and the result
  // is 0.
  total += std::size_t(replacementLength) * std::size_t(n - 1);
  auto* buffer = static_cast<char*>(regex_alloc(total));
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && replacementLength > 0) {
      std::memcpy(buffer + at, replacement, std::size_t(replacementLength));
      at += std::size_t(replacementLength);
    }
    const spcre_string* piece = pieces.items[i];
    if (piece->length > 0) {
      std::memcpy(buffer + at, piece->buffer, std::size_t(piece->length));
      at += std::size_t(piece->length);
    }
  }
  // Released last, because `subject` or `replacement` may point into the old buffer of `out`.
  releaseBuffer(out);
  out->buffer = buffer;
  out->length = int(total);
  return n - 1;
}

int regexReplaceAll(const char* subject, int length, const char* format, const char* letters,
                    const char* replacement, int replacementLength, spcre_string* out, ...) {
  va_list args;
  va_start(args, out);
  const int rc = regexReplaceAllv(subject, length, format, letters, replacement,
                                  replacementLength, out, args);
  va_end(args);
  return rc;
}
