// Tests of the key record's key codes and character codes.
#include "player/core/sprax_key.h"

#include <gtest/gtest.h>

namespace {

// These three builders fill the record by position and differ only in the flags: special sets the
// second field, keypad the seventh. Each leaves the last field at 0, so every lookup starts fresh.
SpraxKey character(std::int32_t value) { return {value, false, false, false, false, false, false, false, true, 0}; }
SpraxKey special(std::int32_t number) { return {number, true, false, false, false, false, false, false, true, 0}; }
SpraxKey keypad(std::int32_t value) { return {value, false, false, false, false, false, true, false, true, 0}; }

TEST(SpraxKeyTest, KeyCodesFollowTheTables) {
  struct Case {
    const char* name;
    SpraxKey key;
    std::int32_t code;
  };
  // Both cases of a letter give the capital's code, and a shifted character gives the code of the
  // key it sits on, so '!' gives 49 like '1'. Function keys run in step, 41 to 112 and 55 to 126.
  // A special number without a mapping gives -1, whereas an unmapped keypad character gives 0.
  const Case cases[] = {
      {"small_letter", character('a'), 65},     {"capital", character('A'), 65},
      {"digit", character('1'), 49},            {"shifted_digit", character('!'), 49},
      {"close_paren", character(')'), 48},      {"tilde", character('~'), 192},
      {"semicolon", character(':'), 186},       {"quote", character('"'), 222},
      {"backslash", character('\\'), 220},      {"plain_enter", character(13), 13},
      {"space", character(32), 32},             {"above_126", character(233), 233},
      {"special_enter", special(13), 13},       {"left", special(1), 37},
      {"down", special(15), 40},                {"tab", special(18), 9},
      {"escape", special(19), 27},              {"f1", special(41), 112},
      {"f15", special(55), 126},                {"menu", special(58), 93},
      {"shift", special(101), 16},              {"alt", special(104), 18},
      {"keypad_5", keypad('5'), 101},           {"keypad_slash", keypad('/'), 111},
      {"keypad_star", keypad('*'), 106},        {"keypad_other", keypad('x'), 0},
      {"unmapped_special", special(40), -1},    {"special_9", special(9), -1},
      {"special_105", special(105), -1},        {"negative_special", special(-3), -1},
  };
  // Each case is copied because getScanValue stores the code it finds in the key, and the table is
  // const.
  for (Case c : cases) EXPECT_EQ(c.key.getScanValue(), c.code) << c.name;
}

TEST(SpraxKeyTest, AMappedCodeIsKeptAndAnUnmappedOneIsLookedUpAgain) {
  SpraxKey key = character('a');
  EXPECT_EQ(key.getScanValue(), 65);
  key.keyValue = '~';
  key.isKeyPad = true;
  EXPECT_EQ(key.getScanValue(), 65) << "the cached code, flags not looked at again";
  SpraxKey unmapped = special(40);
  EXPECT_EQ(unmapped.getScanValue(), -1);
  EXPECT_EQ(unmapped.scanValue, -1);
  // A stored -1 does not count as a cached code, so changing the key to 41 leads to a new lookup
  // and gives 112.
  unmapped.keyValue = 41;
  EXPECT_EQ(unmapped.getScanValue(), 112);
}

// Special keys that stand for a control character give its code, and those that do not, such as
// the left arrow, give 0. An ordinary character gives its own value. Unlike getScanValue, charCode
// can be called on a const key.
TEST(SpraxKeyTest, CharacterCodesOfSpecialKeysAreTheirControlCharacters) {
  const struct {
    SpraxKey key;
    std::int32_t code;
  } cases[] = {{special(SpraxKey::kDelete), 127}, {special(SpraxKey::kBackspace), 8}, {special(SpraxKey::kEnter), 13},
               {special(SpraxKey::kTab), 9},      {special(SpraxKey::kEscape), 27},   {special(SpraxKey::kSpace), 32},
               {special(SpraxKey::kLeft), 0},     {special(41), 0},                   {character('q'), 'q'}};
  for (const auto& c : cases) EXPECT_EQ(c.key.charCode(), c.code) << c.key.keyValue;
}

}  // namespace
