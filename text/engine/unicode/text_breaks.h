// text/engine/unicode/text_breaks.h: line-break opportunities (the pair
// table of the Unicode 5.1 line-breaking rules) and the word-boundary
// automaton of word segmentation. Classes come from the caller, per
// position, so the same code serves any text store.
#pragma once

#include <cstddef>
#include <cstdint>

enum LineBreakKind : std::int32_t { kBreakMandatory = 1, kBreakAllowed = 2 };

// The line-break class (UcdLineBreak) of the character at a position.
using LineBreakClassAt = std::int32_t (*)(void* user, std::size_t position);
// The next break after start (at most end) and its kind.
std::size_t lineBreakNext(std::size_t start, std::size_t end, LineBreakClassAt classAt, void* user,
                          std::int32_t* kind);

// The Word_Break value (0-12) of a position.
using WordBreakClassAt = std::int32_t (*)(void* user, std::size_t position);
// The end of the word segment that begins at start.
std::size_t wordSegmentEnd(std::size_t start, std::size_t end, WordBreakClassAt classAt, void* user);
