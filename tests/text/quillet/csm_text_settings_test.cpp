/*
 * Checks the text settings held at two levels: the record a text object keeps, read from its
 * character's data, and the maximum level and anti-alias override a movie keeps. The record is
 * tied to a character id, so the first test swaps the object's character and updates to have it
 * read again. The second sets the movie's values with a root object, then without one, and ends
 * with a reset.
 */
#include "text/quillet/csm_text_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "player/display/csm_settings.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/swf/test_movie_host.h"

namespace csm_text_settings_test {

using namespace quillet;
using display_test::StageFixture;

TEST(CSMTextSettingsTest, SettingsFollowTheObjectsCharacter) {
  StageFixture f;
  // The character stores a pointer to these bytes, not a copy. Static storage keeps them valid
  // while the fixture, declared earlier and so destroyed later, is torn down.
  static const std::uint8_t advanced[] = {0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  SObject* text = f.place(1, kCharText);
  SCharacter* first = text->m_character;
  first->typeData.text.csmSettings = advanced;
  first->typeData.text.csmLength = sizeof advanced;
  CSMSettings* settings = text->getCSMSettings();
  ASSERT_EQ(settings->characterId, first->id);
  EXPECT_EQ(settings->owner, text);
  updateCSMSettings(*text);
  EXPECT_EQ(text->getCSMSettings(), settings) << "read for the current character: kept";

  // The object is given another character, without settings data.
  SCharacter* second = f.character(kCharText);
  // Null data with length 0 still yields a record, filled with defaults: the checks below expect
  // type 0 and grid fit 7.
  second->typeData.text.csmSettings = nullptr;
  second->typeData.text.csmLength = 0;
  text->m_character = second;
  updateCSMSettings(*text);
  CSMSettings* replaced = text->getCSMSettings();
  EXPECT_EQ(replaced->characterId, second->id);
  EXPECT_EQ(replaced->owner, text);
  EXPECT_EQ(replaced->antiAliasType, 0);
  EXPECT_EQ(replaced->gridFitType, 7);
  updateCSMSettings(*text);
  EXPECT_EQ(text->getCSMSettings(), replaced) << "updating again keeps them";
  text->m_character = first;
}

TEST(CSMTextSettingsTest, MaximumLevelAndOverride) {
  StageFixture f;
  ScriptPlayer& movie = f.movie();
  SObject& root = f.root();
  EXPECT_EQ(getMaxLevel(nullptr, movie), 4);
  EXPECT_EQ(getAntiAliasOverride(movie), 999);

  // Cleared first so that the flag can only come from the calls below. The check after level 4
  // also covers the refused 5: neither may set it.
  root.m_flags &= ~SObject::kContentChanged;
  setMaxLevel(nullptr, 5, movie);
  EXPECT_EQ(getMaxLevel(nullptr, movie), 4) << "only 3, 4 and 7";
  setMaxLevel(nullptr, 4, movie);
  EXPECT_EQ(root.m_flags & SObject::kContentChanged, 0u) << "the same level changes nothing";
  setMaxLevel(nullptr, 7, movie);
  EXPECT_EQ(getMaxLevel(nullptr, movie), 7);
  EXPECT_NE(root.m_flags & SObject::kContentChanged, 0u) << "the movie's text is drawn again";

  setAntiAliasOverride(movie, 12345);
  EXPECT_EQ(getAntiAliasOverride(movie), 12345) << "stored unchecked";

  TestMovieHost host;
  ScriptPlayer loose(host);
  setMaxLevel(nullptr, 3, loose);
  setAntiAliasOverride(loose, 1);
  EXPECT_EQ(getMaxLevel(nullptr, loose), 3) << "a movie without a display object";
  loose.reset();
  EXPECT_EQ(getMaxLevel(nullptr, loose), 4) << "a reset restores both";
  EXPECT_EQ(getAntiAliasOverride(loose), 999);
}

}  // namespace csm_text_settings_test
