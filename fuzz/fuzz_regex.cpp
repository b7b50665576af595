// fuzz_regex: the input is a pattern up to the first newline, then the
// subject. The pattern is compiled and matched in UTF-8 mode and in byte mode
// (plain and with case, multiline and extended options); every group is
// copied out. A lowered match limit keeps each input fast; nothing may crash,
// hang or read outside the subject.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_memory.h"

namespace {

void compileAndMatch(const std::string& pattern, const std::string& subject, int options) {
  int error = 0;
  int offset = 0;
  const char* text = nullptr;
  real_pcre* re = regex_compile_ex(pattern.c_str(), options, &error, &text, &offset, nullptr);
  if (re == nullptr) {
    if (error < 1 || error > 61 || offset < 0 || offset > int(pattern.size()) || text == nullptr)
      __builtin_trap();
    return;
  }
  regex_extra extra{};
  extra.flags = REGEX_EXTRA_MATCH_LIMIT | REGEX_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit = 200000;
  extra.match_limit_recursion = 20000;
  int offsets[45];
  const int length = int(subject.size());
  for (int start = 0; start <= length; start += length / 2 + 1) {
    const int rc = regex_exec(re, &extra, subject.data(), length, start, 0, offsets, 45);
    for (int i = 0; i < rc; ++i) {
      const char* group = nullptr;
      const int n = regex_copy_group(subject.data(), offsets, rc, i, &group);
      if (n >= 0) regex_free(const_cast<char*>(group));
    }
  }
  regex_free(re);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const void* newline = std::memchr(bytes, '\n', size);
  const std::size_t split = newline != nullptr ? std::size_t(static_cast<const char*>(newline) - bytes) : size;
  // The pattern is a C string: it ends at the first NUL.
  const std::string pattern(bytes, strnlen(bytes, split));
  const std::string subject =
      split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();
  compileAndMatch(pattern, subject, REGEX_UTF8);
  compileAndMatch(pattern, subject, 0);
  compileAndMatch(pattern, subject, REGEX_CASELESS | REGEX_MULTILINE | REGEX_EXTENDED);
  return 0;
}
