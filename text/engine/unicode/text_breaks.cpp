// text/engine/unicode/text_breaks.cpp: line-break pairs and word segments.
#include "text/engine/unicode/text_breaks.h"

#include "text/engine/unicode/unicode_properties.h"

namespace {

// Rows: class before; columns: class after (OP .. CB). 1 break, 2 break
// only after spaces, 3 break only without spaces, 0 never.
constexpr std::uint8_t kPairs[27][27] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 2, 2, 0, 0, 0, 0, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {0, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2},
    {2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 1, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 2, 1},
    {2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 0, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {1, 3, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 3, 1, 1, 1, 1, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
    {2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 1, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1},
    {1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1},
    {1, 0, 2, 2, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1},
};

// AI, SA, SG, XX (and anything out of range) act as AL.
std::int32_t resolve(std::int32_t c) {
  // Classes from BK to SP pass through unchanged and lie beyond the 27 rows of kPairs, so a caller
  // must deal with them before it uses the result as an index.
  if (c == kLbAI || c == kLbSA || c == kLbSG || c == kLbXX || c < 0 || c > kLbXX) return kLbAL;
  return c;
}

// Rows are states, columns Word_Break values. A value below 18 is the next state, 18 ends the
// segment at the current position and 19 ends it at the remembered one. Values from 128 up
// remember the position and go to state v - 128: in state 3, class 4 gives 142, so state 14, which
// returns to state 3 on class 3 and falls back on most others. Row 13 is the start and maps a
// class to the state of the same number.
constexpr std::uint8_t kWordStates[18][13] = {
    {0, 0, 2, 3, 18, 18, 6, 18, 18, 18, 0, 18, 18},
    {18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 1, 18, 18},
    {0, 2, 2, 18, 18, 18, 18, 18, 18, 18, 2, 18, 18},
    {0, 3, 18, 3, 142, 18, 6, 18, 18, 18, 3, 143, 18},
    {18, 4, 18, 18, 18, 18, 18, 18, 18, 18, 4, 18, 18},
    {18, 5, 18, 18, 18, 18, 18, 18, 18, 18, 5, 18, 18},
    {0, 6, 18, 3, 18, 144, 6, 18, 18, 18, 6, 145, 18},
    {18, 7, 18, 18, 18, 18, 18, 18, 18, 18, 7, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 9, 18, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18},
    {18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 10, 18, 18},
    {18, 11, 18, 18, 18, 18, 18, 18, 18, 18, 11, 18, 18},
    {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    {19, 14, 19, 3, 19, 19, 19, 19, 19, 19, 14, 19, 19},
    {19, 15, 19, 3, 19, 19, 19, 19, 19, 19, 15, 19, 19},
    {19, 16, 19, 19, 19, 19, 6, 19, 19, 19, 16, 19, 19},
    {19, 17, 19, 19, 19, 19, 6, 19, 19, 19, 17, 19, 19},
};

}  // namespace

// Walks forward holding the class before and whether spaces came between, and stops at the first
// pair that kPairs lets break. For AL SP AL the space sets the flag, the pair AL-AL has rule 2,
// and the result is 2: the break falls after the space. The kind stays mandatory unless a pair
// rule ends the walk, so reaching end also reports a mandatory break.
std::size_t lineBreakNext(std::size_t start, std::size_t end, LineBreakClassAt classAt, void* user,
                          std::int32_t* kind) {
  *kind = kBreakMandatory;
  if (start >= end) return end;
  std::int32_t before = resolve(classAt(user, start));
  bool spaces = false;
  if (before == kLbBK || before == kLbLF || before == kLbNL) return start + 1;
  // Leading spaces have no class before them. WJ stands in because its row holds just 0 and 2, so
  // the first character after the spaces gets a break unless its column is 0.
  if (before == kLbSP) {
    before = kLbWJ;
    spaces = true;
  }
  for (std::size_t p = start + 1; p < end; ++p) {
    const std::int32_t c = resolve(classAt(user, p));
    // This test comes first because CR has no row in kPairs. CR LF is one break after the LF; a CR
    // before anything else breaks right after the CR.
    if (before == kLbCR) {
      if (c == kLbLF) return p + 1;
      return p;
    }
    if (c == kLbBK || c == kLbLF || c == kLbNL) return p + 1;
    if (c == kLbCR) {
      before = kLbCR;
      continue;
    }
    if (c == kLbSP) {
      spaces = true;
      continue;
    }
    const std::uint8_t rule = kPairs[before][c];
    if (rule == 1 || (rule == 2 && spaces) || (rule == 3 && !spaces)) {
      *kind = kBreakAllowed;
      return p;
    }
    // A combining mark right after a non-space keeps the class before.
    if (!(c == kLbCM && !spaces)) before = c;
    // Spaces count for the next pair alone.
    spaces = false;
  }
  return end;
}

// Runs the automaton from state 13. Row 13 has no stopping value, so a segment covers at least one
// position when start < end and a caller's loop moves on.
std::size_t wordSegmentEnd(std::size_t start, std::size_t end, WordBreakClassAt classAt, void* user) {
  std::uint32_t state = 13;
  std::size_t remembered = start;
  for (std::size_t p = start; p < end; ++p) {
    std::int32_t c = classAt(user, p);
    // Keeps the column index inside the table: a value outside 0-12 is treated as class 7.
    if (c < 0 || c > 12) c = 7;
    const std::uint32_t v = kWordStates[state][c];
    if (v == 18) return p;
    if (v == 19) return remembered;
    if (v & 0x80) {
      remembered = p;
      state = v - 128;
    } else {
      state = v;
    }
  }
  // States 14 to 17 are unfinished look-aheads. If the text ends in one, the characters read since
  // the remembered position do not belong to the segment.
  return state > 13 ? remembered : end;
}
