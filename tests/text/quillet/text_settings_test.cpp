// tests/text/quillet/text_settings_test.cpp: what scripts set for the glyph
// renderer: cutoff tables from CSMSettings values (all or nothing) and from
// plain older-model objects, and the older model's native dispatcher
// (styles, overrides, the maximum level, the display mode).
#include "text/quillet/text_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "older/older_model.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/support/time_bounds.h"
#include "tests/text/quillet/font_fixture.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/csm_text_settings.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/quillet.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using quillet::CSMEntry;
using quillet::CSMSettingsValue;
using quillet::CSMTable;
using quillet::CSMTables;
using script_core_test::atomText;

struct SettingsFixture {
  SettingsFixture() : player(new player_test::FakePlayer(async, fx.gc, log, &model)) {
    player->m_activeMovie = &movie;
  }
  ~SettingsFixture() {
    for (ScriptObjectBase* o : kept) o->decrementRef();
    delete player;
  }

  CSMTables& tables() { return *dynamic_cast<CSMTables*>(movie.getCsmTables()); }
  const CSMTable* table(const char* name, std::int32_t style) { return tables().find(SpraxString(name), style); }
  static std::vector<float> sizes(const CSMTable* t) {
    std::vector<float> out;
    auto& entries = const_cast<CSMTable*>(t)->entries();
    for (std::int32_t i = 0; i < entries.size(); ++i) out.push_back(static_cast<const CSMEntry*>(entries.get(i))->fontSize);
    return out;
  }
  static const CSMEntry* row(const CSMTable* t, std::int32_t i) {
    return static_cast<const CSMEntry*>(const_cast<CSMTable*>(t)->entries().get(i));
  }

  ScriptObjectBase* object() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    o->incrementRef();
    kept.push_back(o);
    return o;
  }
  void set(ScriptObjectBase* o, const char* name, double value) {
    ScriptAtom v;
    v.setDouble(value, *player);
    o->setMember(player->names().constant(name), v, 0);
  }
  // An older-model array of the row objects.
  ScriptObjectBase* array(const std::vector<ScriptObjectBase*>& rows) {
    ScriptObjectBase* a = object();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ScriptAtom v;
      v.setObject(rows[i]);
      a->setMember(player->names().constant(std::to_string(i).c_str()), v, 0);
    }
    set(a, "length", double(rows.size()));
    return a;
  }
  ScriptAtom string(const char* text) {
    ScriptAtom a;
    player->newStringAtom(a, text);
    return a;
  }
  // Calls the dispatcher's method with the arguments; the result.
  ScriptAtom call(std::int32_t method, std::vector<ScriptAtom> args) {
    NativeCallInfo info{};
    info.player = player;
    info.argc = std::int32_t(args.size());
    info.argv = args.data();
    info.methodIndex = method;
    quillet::textRendererNative(info);
    return info.result;
  }

  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  player_test::CallLog log;
  quillet_fonts::TableMovieHost host;
  ScriptPlayer movie{host};
  player_test::FakePlayer* player;
  std::vector<ScriptObjectBase*> kept;
};

TEST(TextSettingsTest, SettingsTableIsReplacedWhollyOrNotAtAll) {
  SettingsFixture f;
  const CSMSettingsValue good{true, 10, 0.5, -0.5};
  const std::vector<CSMSettingsValue> first{good, {true, 20, 0.25, -0.25}, {true, 30, 0.1, -0.1}};
  EXPECT_EQ(quillet::setCSMTableFromSettings(f.movie, "Boxes", 0, quillet::kDarkText, &first), -1);
  ASSERT_NE(f.table("Boxes", 0), nullptr);
  EXPECT_EQ(f.sizes(f.table("Boxes", 0)), (std::vector<float>{10, 20, 30}));
  // The element at index 1 is a plain object: the class throws TypeError
  // 2005 with "1" and the old rows stay.
  const std::vector<CSMSettingsValue> wrong{{true, 12, 0.5, -0.5}, {false, 14, 0, 0}, good};
  EXPECT_EQ(quillet::setCSMTableFromSettings(f.movie, "Boxes", 0, quillet::kDarkText, &wrong), 1);
  EXPECT_EQ(f.sizes(f.table("Boxes", 0)), (std::vector<float>{10, 20, 30}));
  EXPECT_FLOAT_EQ(f.row(f.table("Boxes", 0), 1)->insideCutoff, 0.25f);
  // A null array only drops the font's cached table.
  EXPECT_EQ(quillet::setCSMTableFromSettings(f.movie, "Boxes", 0, quillet::kDarkText, nullptr), -1);
  EXPECT_EQ(f.sizes(f.table("Boxes", 0)), (std::vector<float>{10, 20, 30}));
}

TEST(TextSettingsTest, OlderModelTableStylesAndRowDefaults) {
  SettingsFixture f;
  ScriptObjectBase* withSize = f.object();
  f.set(withSize, "fontSize", 9);
  f.set(withSize, "insideCutoff", 0.75);
  ScriptObjectBase* withoutSize = f.object();
  f.set(withoutSize, "outsideCutoff", -0.25);
  ScriptObjectBase* table = f.array({withSize, withoutSize});
  ScriptAtom tableAtom;
  tableAtom.setObject(table);
  struct Case {
    const char* style;
    std::int32_t expectedStyle;
  };
  // Styles compare exactly: "Bold" is no style name and gives 0.
  const Case cases[] = {{"Bold", 0}, {"italic", 2}, {"bolditalic", 3}};
  for (const Case& c : cases) {
    f.call(1, {f.string("Boxes"), f.string(c.style), f.string("light"), tableAtom});
    const CSMTable* made = f.table("Boxes", c.expectedStyle);
    ASSERT_NE(made, nullptr) << c.style;
    EXPECT_EQ(f.sizes(made), (std::vector<float>{9, 16})) << c.style << ": a row without fontSize has size 16";
    EXPECT_FLOAT_EQ(f.row(made, 0)->insideCutoff, 0.75f) << c.style;
    EXPECT_FLOAT_EQ(f.row(made, 1)->insideCutoff, 0.5f) << c.style;
    EXPECT_FLOAT_EQ(f.row(made, 1)->outsideCutoff, -0.25f) << c.style;
    EXPECT_EQ(f.row(made, 1)->colorType, quillet::kLightText) << c.style;
  }
  std::vector<std::int32_t> styles;
  for (std::int32_t i = 0; i < f.tables().tables().size(); ++i) {
    styles.push_back(static_cast<CSMTable*>(f.tables().tables().get(i))->style);
  }
  EXPECT_EQ(styles, (std::vector<std::int32_t>{0, 2, 3})) << "no bold table";
  // Too few arguments do nothing.
  f.call(1, {f.string("Other"), f.string("bold"), f.string("dark")});
  EXPECT_EQ(f.table("Other", 1), nullptr);
}

// The rows are the array's own index members below its length, in index
// order: a script-set length of a billion reads the few rows there are
// (every index was tried, minutes of work), members past the length and
// names that are no index are not rows.
TEST(TextSettingsTest, OlderModelTableReadsTheRowsThereAreWhateverTheLength) {
  SettingsFixture f;
  const auto rowOfSize = [&](double size) {
    ScriptObjectBase* row = f.object();
    f.set(row, "fontSize", size);
    return row;
  };
  ScriptObjectBase* table = f.object();
  const std::pair<const char*, double> members[] = {
      {"999999999", 30}, {"7", 20}, {"0", 10}, {"1000000000", 40}, {"07", 50}, {"x", 60}};
  for (const auto& [name, size] : members) {
    ScriptAtom v;
    v.setObject(rowOfSize(size));
    table->setMember(f.player->names().constant(name), v, 0);
  }
  f.set(table, "length", 1e9);
  ScriptAtom tableAtom;
  tableAtom.setObject(table);
  const double start = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  f.call(1, {f.string("Boxes"), f.string("normal"), f.string("dark"), tableAtom});
  EXPECT_LT(test_support::threadCpuSeconds() - start, 1.0 * time_bounds::kSanitizerSlowdown);
  ASSERT_NE(f.table("Boxes", 0), nullptr);
  EXPECT_EQ(f.sizes(f.table("Boxes", 0)), (std::vector<float>{10, 20, 30}));
}

TEST(TextSettingsTest, OlderModelOverridesAndDisplayMode) {
  SettingsFixture f;
  struct Case {
    const char* set;
    std::int32_t stored;
    const char* readBack;
  };
  const Case cases[] = {{"on", 1, "on"}, {"ON", 0, "off"}, {"default", 999, "default"}, {"off", 0, "off"}};
  for (const Case& c : cases) {
    f.call(3, {f.string(c.set)});
    EXPECT_EQ(quillet::getAntiAliasOverride(f.movie), c.stored) << c.set;
    EXPECT_EQ(atomText(f.call(2, {})), c.readBack) << c.set;
  }
  EXPECT_EQ(atomText(f.call(10, {})), "crt");
  f.call(11, {f.string("lcd")});
  EXPECT_EQ(quillet::getQuilletForPlayer(*f.player)->m_subpixelDefault, 0) << "sub-pixel stays off";
  EXPECT_EQ(atomText(f.call(10, {})), "crt");
}

TEST(TextSettingsTest, MaximumLevelIgnoresValuesOutsideUnsigned) {
  SettingsFixture f;
  quillet::Quillet* q = quillet::getQuilletForPlayer(*f.player);
  const auto level = [&] { return quillet::getMaxLevel(q, f.movie); };
  const auto setLevel = [&](double value) {
    ScriptAtom v;
    v.setDouble(value, *f.player);
    f.call(5, {v});
  };
  setLevel(7);
  EXPECT_EQ(level(), 7);
  const double ignored[] = {std::numeric_limits<double>::quiet_NaN(), 1e12, -1, std::numeric_limits<double>::infinity()};
  for (const double value : ignored) {
    setLevel(value);
    EXPECT_EQ(level(), 7) << value;
  }
  setLevel(3);
  EXPECT_EQ(level(), 3);
  EXPECT_DOUBLE_EQ(f.call(4, {}).doubleValue(), 3.0);
  setLevel(5);
  EXPECT_EQ(level(), 3) << "only 3, 4 and 7 are levels";
}

}  // namespace
