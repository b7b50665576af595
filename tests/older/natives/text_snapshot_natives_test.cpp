// Tests of the older model's TextSnapshot natives (class 1067) over a
// movie whose root shows the static text "ABCDEFGH" in a box font: index
// ranges, argument counts, the selection colour and snapshots without a
// record.
#include <gtest/gtest.h>

#include <string>

#include "older/natives/text_snapshot_natives.h"
#include "player/display/object_media.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

swfw::TagStream textMovie() {
  swfw::Font font;
  font.id = 1;
  font.name = "Boxes";
  for (char letter = 'A'; letter <= 'H'; ++letter) {
    swfw::ShapeBuilder s;
    s.fill1(1).rectangle({1000, 9000, -14000, 0});
    font.glyphs.push_back({std::uint16_t(letter), s.shape(), 10240, {1000, 9000, -14000, 0}});
  }
  font.layout = swfw::Font::Layout{16000, 4000, 0, {}};
  swfw::TextRecord record;
  record.fontId = 1;
  record.textHeight = 240;
  record.color = swfw::Rgba{0, 0, 0, 255};
  record.yOffset = 200;
  for (std::uint32_t i = 0; i < 8; ++i) record.glyphs.push_back({i, 120});
  swfw::TagStream tags;
  tags.add(swfw::defineFont3(font)).add(swfw::defineText(false, 2, {0, 4000, 0, 2000}, {}, {record}));
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 2;
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct SnapshotStage {
  SnapshotStage() : f(8, textMovie()) {}
  ScriptAtom call(std::int32_t index, ScriptObjectBase* self, std::vector<ScriptAtom> args = {},
                  bool construct = false) {
    NativeCallInfo info{&f.player(), f.stage().rootClip()->thread(), std::int32_t(args.size()), args.data(),
                        std::uint8_t(construct ? 1 : 0), ScriptAtom(), self, index};
    findNativeDispatcher(kTextSnapshotClassId)(info);
    return info.result;
  }
  ScriptObject* snapshot(const ScriptAtom& argument, bool construct = true) {
    ScriptObject* o = f.object();
    call(0, o, {argument}, construct);
    return o;
  }
  ScriptAtom rootClip() {
    ScriptAtom clip;
    clip.setClip(f.stage().rootClip()->thread(), f.player());
    return clip;
  }
  std::string shown(const ScriptAtom& v) { return v.isUndefined() ? "undefined" : f.text(v); }
  OlderFixture f;
};

TEST(TextSnapshotNativesTest, RangesAndArgumentCounts) {
  SnapshotStage s;
  ScriptObject* snap = s.snapshot(s.rootClip());
  ASSERT_EQ(snap->m_nativeKind, kKindTextSnapshot);
  const auto i = [&](std::int32_t v) { return s.f.integer(v); };
  EXPECT_EQ(s.shown(s.call(1, snap)), "8");
  EXPECT_EQ(s.shown(s.call(1, snap, {i(0)})), "undefined");
  EXPECT_EQ(s.shown(s.call(4, snap, {i(0), i(5)})), "ABCDE");
  EXPECT_EQ(s.shown(s.call(4, snap, {i(0), i(5), i(0), i(0)})), "undefined");
  s.call(2, snap, {i(1), i(3), ScriptAtom::fromWord(50)});
  EXPECT_EQ(s.shown(s.call(5, snap)), "BC");
  EXPECT_EQ(s.shown(s.call(3, snap, {i(3), i(4)})), "false");
  EXPECT_EQ(s.shown(s.call(3, snap, {i(2), i(3)})), "true");
  EXPECT_EQ(s.shown(s.call(7, snap, {i(0), s.f.string("cd"), ScriptAtom::fromWord(18)})), "2");
  EXPECT_EQ(s.shown(s.call(7, snap, {i(0), s.f.string("cd"), ScriptAtom::fromWord(50)})), "-1");
  // Run information passes the end on as it is: 0..5 covers one more
  // glyph than getText's 0..5.
  auto* infos = dynamic_cast<ScriptObject*>(s.call(9, snap, {i(0), i(5)}).object());
  ASSERT_NE(infos, nullptr);
  EXPECT_EQ(infos->getLength(), 6);
  // The selection colour always carries a full alpha.
  s.call(8, snap, {i(0x00123456)});
  SObject* text = s.f.stage().at(1);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->m_extra->textSelection, nullptr);
  EXPECT_EQ(text->m_extra->textSelection->color, 0xFF123456u);
}

TEST(TextSnapshotNativesTest, SnapshotsWithoutRecordAnswerNothing) {
  SnapshotStage s;
  ScriptObject* fromString = s.snapshot(s.f.string("x"));
  ScriptObject* notConstructed = s.snapshot(s.rootClip(), false);
  for (ScriptObject* snap : {fromString, notConstructed}) {
    EXPECT_EQ(snap->nativeData(), nullptr);
    for (std::int32_t method = 1; method <= 9; ++method)
      EXPECT_TRUE(s.call(method, snap, {s.f.integer(0), s.f.integer(1)}).isUndefined()) << method;
  }
}

// The record lives as long as its object: a second construction frees the
// first record, and the object's death frees the second (the leak checker
// sees any record left behind).
TEST(TextSnapshotNativesTest, RecordGoesWithItsObject) {
  SnapshotStage s;
  ScriptObject* snap = s.f.object();
  snap->incrementRef();
  s.call(0, snap, {s.rootClip()}, true);
  void* first = snap->nativeData();
  s.call(0, snap, {s.rootClip()}, true);
  ASSERT_NE(snap->nativeData(), nullptr);
  EXPECT_NE(snap->nativeData(), first);
  s.call(2, snap, {s.f.integer(1), s.f.integer(3), ScriptAtom(true)});
  Vxgc::GC* gc = s.f.player().m_gc;
  Vxgc::GCWeakRef* ref = gc->getWeakRef(snap);
  snap->decrementRef();
  gc->reap(false);
  EXPECT_TRUE(ref->isNull());
}

}  // namespace
