// vm/regexp/regex_utility.h: the byte-mode utility layer through which player
// code runs the engine on raw byte buffers: quoting bytes as a literal
// pattern, printf-like pattern building, one match, group copies, split and
// replace-all. Every call compiles its pattern and releases it before
// returning; failures are return values (never exceptions). Subjects and
// patterns are bytes: the UTF-8 option is never set.
#pragma once

#include <cstdarg>
#include <string>

#include "vm/regexp/regex_engine.h"

// A byte string owned through regex_alloc; NUL-terminated when made by
// regexGroup, not when made by regexAppendPiece.
class spcre_string {
 public:
  spcre_string() = default;
  spcre_string(const spcre_string&) = delete;
  spcre_string& operator=(const spcre_string&) = delete;
  virtual ~spcre_string();
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  char* buffer = nullptr;  // none when empty
  int length = 0;
};

// A growable list of owned byte strings (capacity starts at 10, grows by 10).
class spcre_string_list {
 public:
  spcre_string_list();
  spcre_string_list(const spcre_string_list&) = delete;
  spcre_string_list& operator=(const spcre_string_list&) = delete;
  virtual ~spcre_string_list();

  spcre_string** items = nullptr;
  int capacity = 0;
  int count = 0;
};

// Ten offset pairs (the match and groups 1 to 9) and the pair count of the
// last successful match. Callers zero the whole record before first use.
struct RegexMatchRecord {
  int offsets[30];
  int count;
};

// Writes the bytes as a pattern that matches exactly them: control and
// non-ASCII bytes as \xHH, letters, digits and "_" as they are, any other
// byte behind a backslash. 1, or -1 for missing bytes or output (a zero
// length returns 1 with the output emptied).
int regexQuoteLiteral(const char* bytes, int length, std::string* out);

// Compiles the pattern `format` with its directives replaced by the
// arguments; `letters` ("i", "m", "s", "x" in any order, none = no options)
// chooses the options. None for an unknown letter or a pattern that does not
// compile.
real_pcre* regexCompilef(const char* format, const char* letters, ...);
real_pcre* regexCompilefv(const char* format, const char* letters, va_list args);

// One match from the subject start: the pair count (stored in the record),
// 0 for no match or a vector too small (record unchanged), -1 for bad
// arguments, a pattern that does not compile or an engine error.
int regexMatch(const char* subject, int length, const char* format, const char* letters,
               RegexMatchRecord* record, ...);
int regexMatchv(const char* subject, int length, const char* format, const char* letters,
                RegexMatchRecord* record, va_list args);

// Copies group `number` of the record's last match into `out`; its length,
// or -1 (missing arguments, no match recorded, an empty or unset group, a
// number outside the count) with `out` unchanged.
int regexGroup(const char* subject, const RegexMatchRecord* record, int number,
               spcre_string* out);

// Appends the bytes from `start` to `end` as a new piece; 1.
int regexAppendPiece(const char* subject, int start, int end, spcre_string_list* list);

// Splits the subject at each match into pieces appended to the list; the
// number of pieces in the list, or -1. An empty subject gives one empty
// piece. An empty match does not split: the search resumes one byte further.
int regexSplit(const char* subject, int length, const char* format, const char* letters,
               spcre_string_list* list, ...);
int regexSplitv(const char* subject, int length, const char* format, const char* letters,
                spcre_string_list* list, va_list args);

// Replaces every match by the replacement bytes into `out`; the number of
// replacements, or -1. An empty subject empties `out` and returns 0.
int regexReplaceAll(const char* subject, int length, const char* format, const char* letters,
                    const char* replacement, int replacementLength, spcre_string* out, ...);
int regexReplaceAllv(const char* subject, int length, const char* format, const char* letters,
                     const char* replacement, int replacementLength, spcre_string* out,
                     va_list args);
