// tests/vm/regexp/regex_test_support.h: small helpers shared by the engine's
// tests: an owning handle for compiled blocks and a one-call match that
// returns the result code and the pairs it reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_memory.h"

struct RegexFree {
  void operator()(real_pcre* re) const { regex_free(re); }
};
using RegexPtr = std::unique_ptr<real_pcre, RegexFree>;

struct CompileResult {
  RegexPtr re;
  int error = 0;
  int offset = -1;
  const char* text = nullptr;
};

inline CompileResult compilePattern(const std::string& pattern, int options = 0) {
  CompileResult result;
  result.re.reset(regex_compile_ex(pattern.c_str(), options, &result.error, &result.text,
                                   &result.offset, nullptr));
  return result;
}

struct MatchResult {
  int rc = 0;
  std::vector<std::pair<int, int>> pairs;  // the first rc pairs
};

inline MatchResult matchPattern(const real_pcre* re, const std::string& subject,
                                int options = 0, int start = 0,
                                const regex_extra* extra = nullptr) {
  MatchResult result;
  int offsets[99];
  result.rc = regex_exec(re, extra, subject.data(), int(subject.size()), start, options, offsets,
                         99);
  for (int i = 0; i < result.rc; ++i) result.pairs.emplace_back(offsets[2 * i], offsets[2 * i + 1]);
  return result;
}
