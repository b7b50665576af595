// text/quillet/script_of_char.cpp
#include "text/quillet/script_of_char.h"

#include <algorithm>
#include <iterator>

namespace {

struct ScriptRange {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t script;
};

// Sorted by first code point, not overlapping.
constexpr ScriptRange kScriptRanges[] = {
    {0x2E80, 0x2E99, kScriptHan},    // CJK radicals supplement
    {0x2E9B, 0x2EF3, kScriptHan},
    {0x2F00, 0x2FD5, kScriptHan},    // Kangxi radicals
    {0x3005, 0x3005, kScriptHan},    // iteration mark
    {0x3007, 0x3007, kScriptHan},    // ideographic number zero
    {0x3021, 0x3029, kScriptHan},    // Hangzhou numerals
    {0x3038, 0x303B, kScriptHan},
    {0x3041, 0x3096, kScriptHiragana},
    {0x309D, 0x309F, kScriptHiragana},
    {0x3400, 0x4DBF, kScriptHan},    // extension A
    {0x4E00, 0x9FFF, kScriptHan},    // unified ideographs
    {0xF900, 0xFA6D, kScriptHan},    // compatibility ideographs
    {0xFA70, 0xFAD9, kScriptHan},
    {0x1B001, 0x1B11F, kScriptHiragana},
    {0x1F200, 0x1F200, kScriptHiragana},
    {0x20000, 0x2FA1F, kScriptHan},  // supplementary ideographic plane
    {0x30000, 0x3134F, kScriptHan},
};

}  // namespace

std::int32_t scriptOfChar(std::uint32_t code) {
  const auto* end = std::end(kScriptRanges);
  const auto* at = std::upper_bound(std::begin(kScriptRanges), end, code,
                                    [](std::uint32_t c, const ScriptRange& r) { return c < r.first; });
  if (at == std::begin(kScriptRanges)) return kScriptCommon;
  --at;
  return code <= at->last ? at->script : kScriptCommon;
}
