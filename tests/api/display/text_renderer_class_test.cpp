// TextRenderer's static settings on the movie that plays: the anti-aliasing
// override, the maximum level, the display mode, and the stroke-modulation
// tables built from CSMSettings values (a wrong element refuses the whole
// table before any row changes).
#include <gtest/gtest.h>

#include "api/text/text_renderer_class.h"
#include "player/core/sprax_string.h"
#include "tests/api/display/played_movie_fixture.h"
#include "text/quillet/csm_tables.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;

// Each test gets a freshly loaded one-frame ActionScript 3 movie and the TextRenderer class
// object. Settings go in through script calls and are checked either by reading the property back
// or by looking at the player's own state behind it.
class TextRendererClassTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  void SetUp() override {
    movies->setCsmTablesMaker(quillet::createMovieCSMTables);
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    load(movieOf(tags.add(swfw::showFrame())));
    ASSERT_NE(top, nullptr);
    movie = &movies->rootPlayer();
    // The movie is made the active one by hand, since TextRenderer's statics act on the movie that
    // plays and the override is later read from this same player.
    player->m_activeMovie = movie;
    renderer = top->playerClass(zemplar::TextRendererClass::kPlayerClassId);
  }
  std::string read(const char* name) { return text(get(renderer, name)); }
  // The object is handed to stageRoot so that it stays alive while only C++ locals refer to it.
  zemplar::ScriptObject* settings(double size, double inside, double outside) {
    zemplar::ScriptObject* s = top->constructWithFormat<"nnn">(top->playerClass(22), size, inside, outside);
    stageRoot->keep(s);
    return s;
  }
  // An empty list skips the push and gives an array of length 0, which is a real table and not the
  // same input as null.
  Atom table(std::vector<Atom> elements) {
    zemplar::ArrayObject* a = top->newArray(0);
    stageRoot->keep(a);
    if (!elements.empty()) a->push(elements.data(), std::int32_t(elements.size()));
    return a->toAtom();
  }
  // The colour type is fixed to "dark", so two calls with the same font and style aim at the same
  // rows.
  Atom setTable(const char* font, const char* style, Atom rows) {
    return call(renderer, "setAdvancedAntiAliasingTable",
                {str(font)->toAtom(), str(style)->toAtom(), str("dark")->toAtom(), rows});
  }
  // Looks the rows up without making any. Null means either that the movie has no quillet tables
  // or that this font and style have no rows, so callers check it before use.
  quillet::CSMTable* stored(const char* font, std::int32_t style) {
    auto* tables = dynamic_cast<quillet::CSMTables*>(movie->getCsmTables());
    return tables != nullptr ? tables->find(SpraxString(font), style) : nullptr;
  }

  ScriptPlayer* movie = nullptr;
  zemplar::ScriptObject* renderer = nullptr;
};

TEST_F(TextRendererClassTest, SettingsStartAtTheirDefaultsAndKeepOnlyAcceptedValues) {
  EXPECT_EQ(read("antiAliasType"), "default");
  EXPECT_EQ(core->toInt32(get(renderer, "maxLevel")), 4);
  // The order matters: "ON" comes right after "on", so reading "off" shows that an unknown
  // spelling switches the setting off rather than leaving the previous value.
  for (const auto& [given, readBack] : {std::pair<const char*, const char*>{"off", "off"},
                                        {"on", "on"},
                                        {"ON", "off"},
                                        {"default", "default"}}) {
    set(renderer, "antiAliasType", str(given)->toAtom());
    EXPECT_EQ(read("antiAliasType"), readBack) << given;
  }
  set(renderer, "antiAliasType", str("off")->toAtom());
  EXPECT_EQ(movie->m_antiAliasOverride, 0) << "what fields combine with their own kind";
  // A null string is refused with an error, unlike an unknown string, which is accepted and read
  // as "off".
  EXPECT_EQ(thrownBy([&] { set(renderer, "antiAliasType", atom::kNullString); }).id, 2007);

  set(renderer, "maxLevel", core->intToAtom(5));
  // 5 is dropped without an error and the earlier 4 stays, while 7 below is taken.
  EXPECT_EQ(core->toInt32(get(renderer, "maxLevel")), 4);
  set(renderer, "maxLevel", core->intToAtom(7));
  EXPECT_EQ(core->toInt32(get(renderer, "maxLevel")), 7);

  set(renderer, "displayMode", str("lcd")->toAtom());
  // The assignment of "lcd" raises nothing, yet the property still reads "crt".
  EXPECT_EQ(read("displayMode"), "crt");
}

TEST_F(TextRendererClassTest, TablesAreReplacedWholeAndAWrongElementKeepsTheRows) {
  setTable("Boxes", "bold", table({settings(12, 0.5, -0.5)->toAtom(), settings(24, 0.25, -0.75)->toAtom()}));
  // This pointer is used until the end of the test, so the later checks also rely on a replacement
  // changing the rows inside the same table object.
  quillet::CSMTable* rows = stored("Boxes", 1);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->entries().size(), 2);
  EXPECT_EQ(stored("Boxes", 0), nullptr) << "bold is style 1 only";

  setTable("Boxes", "bold", table({settings(16, 0.5, -0.5)->toAtom()}));
  EXPECT_EQ(rows->entries().size(), 1) << "replaced, not added to";

  zemplar::ScriptObject* plain = top->constructWithFormat<"">(top->objectClass());
  stageRoot->keep(plain);
  // The good element stands before the plain Object, so the refusal comes only after one element
  // has already passed the check.
  const vm_test::ThrownError wrong =
      thrownBy([&] { setTable("Boxes", "bold", table({settings(8, 0, 0)->toAtom(), plain->toAtom()})); });
  EXPECT_EQ(wrong.id, 2005);
  // Parameters are counted from 1, so the rows array is number 4, after font name, font style and
  // colour type.
  EXPECT_NE(wrong.message.find("Parameter 4"), std::string::npos) << wrong.message;
  EXPECT_NE(wrong.message.find("CSMSettings"), std::string::npos) << wrong.message;
  EXPECT_EQ(rows->entries().size(), 1);

  // A table of holes up to the largest length is refused at its first
  // element, without reading the rest.
  const Atom holes = table({settings(8, 0, 0)->toAtom()});
  // Raising the length adds no elements: index 0 still holds a real CSMSettings and the indexes
  // after it are holes. A loop that went on past a bad element would run for about four billion
  // steps.
  dynamic_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(holes))->setLength(0xFFFFFFFFu);
  EXPECT_EQ(thrownBy([&] { setTable("Boxes", "bold", holes); }).id, 2005);
  EXPECT_EQ(rows->entries().size(), 1);

  // A null table only forgets the font's cached rows.
  setTable("Boxes", "bold", atom::kNullObject);
  // Null raises no error and leaves the stored row alone, so it is no way to clear a table.
  EXPECT_EQ(rows->entries().size(), 1);
  for (const char* name : {"fontName", "fontStyle", "colorType"}) {
    // The arguments are built anew for each name, so just one of them is null at a time. The table
    // is a valid empty array, which leaves the null string as the cause of the error.
    std::vector<Atom> args{str("a")->toAtom(), str("b")->toAtom(), str("c")->toAtom(), table({})};
    // The letters tell the names apart: index 4 is 'N' in fontName and 'S' in fontStyle, but 'r'
    // in colorType, which is therefore picked by its first letter.
    if (name[4] == 'N') args[0] = atom::kNullString;
    if (name[4] == 'S') args[1] = atom::kNullString;
    if (name[0] == 'c') args[2] = atom::kNullString;
    EXPECT_EQ(thrownBy([&] { call(renderer, "setAdvancedAntiAliasingTable", args); }).id, 2007) << name;
  }
}

}  // namespace
}  // namespace display_api_test
