// tests/player/swf/tag_dispatcher_test.cpp: the tag dispatcher and the
// timeline's tag walks over movies written by the SWF writer, with a host
// that records what reaches the display list and the action lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/swf/place_info.h"
#include "player/swf/script_player.h"
#include "player/swf/timeline_display.h"
#include "player/swf/timeline_tags.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes dispatchBytes(std::string_view s) { return {s.begin(), s.end()}; }

// Records placements as text; the timeline has a display object of its own.
class RecordingDisplay : public TimelineDisplay {
 public:
  SObject* placeObject(ScriptThread&, const PlaceInfo& info) override {
    log.push_back("place " + std::to_string(info.depth) + " blend " + std::to_string(info.blendMode) + " cache " +
                  std::to_string(info.cacheAsBitmap) + " filters " + std::to_string(info.filterListLength));
    return nullptr;
  }
  SObject* moveObject(ScriptThread&, const PlaceInfo& info) override {
    log.push_back("move " + std::to_string(info.depth));
    return nullptr;
  }
  void removeObject(ScriptThread&, std::int32_t depth) override { log.push_back("remove " + std::to_string(depth)); }
  void setTabIndex(ScriptThread&, std::int32_t depth, std::int32_t index) override {
    log.push_back("tab " + std::to_string(depth) + " " + std::to_string(index));
  }
  bool hasDisplayList(ScriptThread&) override { return true; }
  void setBackgroundColor(ScriptThread&, std::uint32_t argb) override { log.push_back("background " + std::to_string(argb)); }
  SObject* placeRootClip(ScriptThread& t, const PlaceInfo&) override {
    // Any non-null object stands for the clip; it is never dereferenced.
    t.storeRootObject(reinterpret_cast<SObject*>(&rootStandIn));
    return t.rootObject();
  }
  void setFrameContext(ScriptThread&) override {}
  void clearFrameContext(ScriptThread&) override {}
  void pushConstruction(ScriptThread&) override { log.push_back("push"); }
  void mergeConstruction(ScriptThread&) override { log.push_back("merge"); }
  void skipNextAdvanceOfTree(ScriptThread&) override {}
  bool showsCharacter(const SCharacter&) override { return false; }

  std::vector<std::string> log;
  int rootStandIn = 0;
};

class DispatchHost : public TestMovieHost {
 public:
  DispatchHost() { rootMovie = true; }
  TimelineDisplay* timelineDisplay() override { return &display; }
  void queueTimelineActions(int list, ScriptThread&, const std::uint8_t* code, std::int32_t, std::int32_t,
                            std::int32_t length) override {
    queued.push_back(std::to_string(list) + ":" + std::string(reinterpret_cast<const char*>(code), std::size_t(length)));
  }
  bool clipHandlesEvent(ScriptThread&, std::uint32_t) override { return handlesEvents; }
  bool queueClipEvent(ScriptThread&, ActionList*, std::uint32_t event) override {
    queued.push_back("event " + std::to_string(event));
    return true;
  }

  RecordingDisplay display;
  std::vector<std::string> queued;
  bool handlesEvents = true;  // the clip's script object has a handler
};

struct LoadedMovie {
  DispatchHost host;
  ScriptPlayer movie{host};

  explicit LoadedMovie(const swfw::TagStream& tags, std::uint8_t version = 8) {
    swfw::MovieHeader header;
    header.version = version;
    const Bytes file = swfw::writeSwf(header, tags);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
  }
};

TEST(TagDispatcherTest, ResultsOfOneTag) {
  swfw::TagStream tags;
  tags.add(200, dispatchBytes("unknown code")).add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags);
  EXPECT_EQ(m.movie.doTag(), 0) << "an unknown code is skipped by its length";
  EXPECT_EQ(m.movie.m_currentFrame, -1);
  EXPECT_EQ(m.movie.doTag(), 0);
  EXPECT_EQ(m.movie.m_currentFrame, 0);
  EXPECT_EQ(m.movie.doTag(), 0) << "End";
  EXPECT_EQ(m.movie.doTag(), ScriptThread::kTagEnded);
  EXPECT_EQ(m.movie.doTag(), ScriptThread::kTagEnded) << "ended stays ended until a rewind";

  // A header whose long length runs past the file: corrupt, without
  // consuming the tag; once corrupt every later tag answers -5.
  swfw::TagStream bad;
  bad.add(swfw::showFrame());
  bad.raw(Bytes{0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F});
  LoadedMovie c(bad);
  EXPECT_EQ(c.movie.doTag(), 0);
  const std::int32_t at = c.movie.m_pos;
  EXPECT_EQ(c.movie.doTag(), ScriptThread::kTagBadHeader);
  EXPECT_EQ(c.movie.m_pos, at);
  EXPECT_GT(c.host.corruptFlags, 0);
}

TEST(TagDispatcherTest, ControlTagsReachTheDisplayAndTheActionLists) {
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame());
  swfw::TagStream tags;
  tags.add(swfw::defineSprite(2, sprite));
  tags.add(swfw::doInitAction(2, dispatchBytes("init")));
  tags.add(swfw::doInitAction(2, dispatchBytes("again")));   // a sprite's init actions run once
  tags.add(swfw::doInitAction(9, dispatchBytes("nothing")));  // no such sprite
  tags.add(swfw::setBackgroundColor({0, 0, 255, 255}));
  tags.add(swfw::doAction(dispatchBytes("frame")));
  tags.add(swfw::placeObject(2, 4, swfw::Matrix::translate(1, 1)));
  tags.add(swfw::placeObject(77, 5, swfw::Matrix::translate(1, 1)));  // undefined: nothing, no error
  swfw::PlaceObject p3;
  p3.depth = 6;
  p3.characterId = 2;
  p3.filterList = Bytes{2, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 6};  // blur, then colour matrix
  p3.filterList->resize(p3.filterList->size() + 80, 0);
  p3.blendMode = 3;
  p3.cacheAsBitmap = 1;
  tags.add(swfw::placeObject3(p3));
  tags.add(swfw::setTabIndex(4, 9)).add(swfw::removeObject(2, 4)).add(swfw::removeObject2(6));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags);
  EXPECT_EQ(m.movie.gotoFrame(0, false), 0);
  EXPECT_EQ(m.host.display.log,
            (std::vector<std::string>{"background 4278190335", "place 4 blend 1 cache 0 filters 0",
                                      "place 6 blend 3 cache 1 filters 92", "tab 4 9", "remove 4", "remove 6"}));
  EXPECT_EQ(m.host.queued, (std::vector<std::string>{"0:init", "2:frame"}));
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(TagDispatcherTest, ClipEventsAreSentOncePerFrame) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags, 6);
  EXPECT_TRUE(m.movie.doClipEvent(0x100, 0, 0, nullptr));
  EXPECT_FALSE(m.movie.doClipEvent(0x100, 0, 0, nullptr));
  m.movie.doClipEvent(0x2, 0, 0, nullptr);  // enterFrame starts a new frame's set
  EXPECT_TRUE(m.movie.doClipEvent(0x100, 0, 0, nullptr));
}

// Clips acting as buttons go to the frame labelled with the state the
// event leaves a button in: press down, release over, release outside up,
// roll over over, roll out up, drag over down, drag out over (up when
// tracked as a menu). Other events move nothing.
TEST(TagDispatcherTest, ButtonEventsGoToTheirStateLabel) {
  swfw::TagStream tags;
  tags.add(swfw::frameLabel("_up")).add(swfw::showFrame());
  tags.add(swfw::frameLabel("_over")).add(swfw::showFrame());
  tags.add(swfw::frameLabel("_down")).add(swfw::showFrame());
  tags.add(swfw::frameLabel("rest")).add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags, 6);
  struct Case {
    const char* name;
    std::uint32_t event;
    std::int32_t detail2;
    const char* label;  // the frame the clip goes to; "rest" when it stays
  };
  const Case cases[] = {
      {"press", 0x400, 0, "_down"},          {"release", 0x800, 0, "_over"},
      {"release_outside", 0x1000, 0, "_up"}, {"roll_over", 0x2000, 0, "_over"},
      {"roll_out", 0x4000, 0, "_up"},        {"drag_over", 0x8000, 0, "_down"},
      {"drag_over_menu", 0x8000, 1, "_down"}, {"drag_out", 0x10000, 0, "_over"},
      {"drag_out_menu", 0x10000, 1, "_up"},  {"key_press", 0x20000, 0, "rest"},
      {"initialize", 0x200, 0, "rest"},
  };
  for (const Case& c : cases) {
    m.movie.seekFrame(3);
    m.movie.doClipEvent(0x2, 0, 0, nullptr);  // a new frame: every event may be sent again
    m.movie.doClipEvent(c.event, 0, c.detail2, nullptr);
    EXPECT_STREQ(m.movie.m_frameLabel, c.label) << c.name;
  }
}

// Clip actions of the SWF 6 form: the leading zero, the union of the
// flags, one record per event with its action bytes, the end record.
Bytes clipActions(const std::vector<std::pair<std::uint32_t, std::string>>& records) {
  Bytes out = {0, 0};
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  std::uint32_t all = 0;
  for (const auto& r : records) all |= r.first;
  u32(all);
  for (const auto& [flags, code] : records) {
    u32(flags);
    u32(std::uint32_t(code.size()));
    out.insert(out.end(), code.begin(), code.end());
  }
  u32(0);
  return out;
}

// From SWF 6 on, when the clip's script object does not take the event (no
// handler, or a key event without focus), the answer is the behaviours'.
TEST(TagDispatcherTest, ClipEventsNobodyQueuesAnswerWithTheBehaviours) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags, 6);
  const Bytes actions = clipActions({{0x10, "down"}, {0x40, "key"}});
  m.movie.behaviorList()->addClipActions(actions, 0, 6, nullptr);
  m.host.handlesEvents = false;
  EXPECT_TRUE(m.movie.doClipEvent(0x10, 0, 0, nullptr)) << "mouse down: a behaviour took it";
  EXPECT_FALSE(m.movie.doClipEvent(0x20, 0, 0, nullptr)) << "mouse up: nobody took it";
  m.host.handlesEvents = true;
  EXPECT_TRUE(m.movie.doClipEvent(0x40, 0, 0, nullptr)) << "key down without focus: a behaviour took it";
  EXPECT_EQ(m.host.queued, std::vector<std::string>{}) << "the clip's own handlers queued nothing";
}

TEST(TagDispatcherTest, LabelSearchesKeepTheReadingPosition) {
  swfw::TagStream tags;
  tags.add(swfw::frameLabel("Zero")).add(swfw::showFrame());
  tags.add(swfw::showFrame());
  tags.add(swfw::frameLabel("two")).add(swfw::frameLabel("second")).add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags);
  const std::int32_t at = m.movie.m_pos;
  struct Case {
    const char* label;
    std::int32_t firstFrame;
    bool exact;
    std::int32_t frame;
  };
  for (const Case& c : {Case{"zero", 0, false, 0}, Case{"zero", 1, false, -1}, Case{"zero", 0, true, -1},
                        Case{"Zero", 0, true, 0}, Case{"second", 0, false, 2}, Case{"missing", 0, false, -1}}) {
    EXPECT_EQ(m.movie.findLabel(c.label, c.firstFrame, c.exact), c.frame) << c.label << " from " << c.firstFrame;
  }
  EXPECT_STREQ(m.movie.findLabelInFrame(2), "two");
  EXPECT_EQ(m.movie.findLabelInFrame(1), nullptr);
  EXPECT_EQ(m.movie.m_pos, at);
}

TEST(TagDispatcherTest, MeasureTags) {
  TestMovieHost host;
  swfw::TagStream good;
  good.add(swfw::showFrame()).add(200, dispatchBytes("abc")).add(swfw::endTag()).add(swfw::showFrame());
  const Bytes& g = good.bytes();
  EXPECT_EQ(measureTags(host, g.data(), std::int32_t(g.size())), 2 + 5) << "up to the tag before End";
  swfw::TagStream noEnd;
  noEnd.add(swfw::showFrame()).add(swfw::showFrame());
  const Bytes& n = noEnd.bytes();
  EXPECT_EQ(measureTags(host, n.data(), std::int32_t(n.size()) - 1), 2) << "a cut tag is not walked into";
  const Bytes bad{0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(measureTags(host, bad.data(), std::int32_t(bad.size())), 0);
  EXPECT_GT(host.corruptFlags, 0);
}

TEST(TagDispatcherTest, ADebugIdShorterThan16BytesKeepsWhatItHas) {
  swfw::TagStream tags;
  tags.add(swfw::kDebugId, Bytes{1, 2, 3, 4, 5}).add(swfw::showFrame()).add(swfw::endTag());
  LoadedMovie m(tags);
  EXPECT_EQ(m.movie.doTag(), 0);
  ASSERT_TRUE(m.movie.hasDebugId());
  EXPECT_EQ(Bytes(m.movie.debugId(), m.movie.debugId() + 16),
            (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.host.corruptFlags, 0);
}

}  // namespace
