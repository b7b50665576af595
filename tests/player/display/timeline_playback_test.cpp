// Timeline playback over swfwriter movies: streaming, seeking with the
// construction merge, control tags, code tags and bounded tag text.
#include "tests/player/display/timeline_test_support.h"

namespace {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

swfw::MovieHeader headerOf(std::uint8_t version) {
  swfw::MovieHeader header;
  header.version = version;
  return header;
}

// The code is a readable marker, not real bytecode. These tests compare the text that queuedCode
// gathers from the queue, such as "a0;a1;", and never depend on what the bytes would do.
swfw::Tag action(std::string_view code) { return swfw::doAction(bytesOf(code)); }

// Sends the file in two parts, first byte by byte until two frames are loaded and then all the
// rest, to show that the playhead waits for data and later carries on from where it stopped.
TEST(TimelinePlaybackTest, StreamingRootStopsAtItsLoadedFramesAndGoesOnWhenMoreArrive) {
  PlaybackFixture f;
  TagStream tags;
  for (int frame = 0; frame < 10; ++frame) {
    tags.add(swfw::frameLabel("f" + std::to_string(frame)));
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  const std::vector<std::uint8_t> file = swfw::writeSwf(headerOf(8), tags);
  std::size_t sent = 0;
  while (f.movie().m_framesLoaded < 2) {
    // Ends the test if the whole file has gone in without two frames being counted; the loop would
    // otherwise read past the end of the buffer.
    ASSERT_LT(sent, file.size());
    f.movie().pushSwfData(&file[sent++], 1);
  }
  f.movie().processData();
  ASSERT_EQ(f.movie().m_currentFrame, 0);
  ASSERT_NE(f.rootClip(), nullptr);
  // Five steps are asked for, but the playhead gets no further than frame 2 because the data ends
  // there.
  for (int i = 0; i < 5; ++i) f.movie().advanceFrame(1, false);
  EXPECT_EQ(f.movie().m_currentFrame, 2);
  EXPECT_STREQ(f.movie().m_frameLabel, "f2");
  EXPECT_EQ(f.movie().findLabel("F5", 0, false), -1) << "a label not yet loaded is not found";

  // The index sent was raised after each byte, so it now points at the first byte not yet
  // delivered and the stream continues without a gap or a repeat.
  f.movie().pushSwfData(&file[sent], std::int32_t(file.size() - sent));
  f.movie().advanceFrame(1, false);
  EXPECT_EQ(f.movie().m_currentFrame, 3);
  EXPECT_EQ(f.movie().findLabel("F5", 0, false), 5);
  // The last argument asks for an exact match of case: "F5" finds the label "f5" only when it is
  // false.
  EXPECT_EQ(f.movie().findLabel("F5", 0, true), -1);
  // Six steps from frame 3 reach frame 9, the last of the ten; the next step then meets the End
  // tag.
  for (int i = 0; i < 6; ++i) f.movie().advanceFrame(1, false);
  EXPECT_EQ(f.movie().m_currentFrame, 9);
  f.movie().advanceFrame(1, false);
  EXPECT_EQ(f.movie().m_currentFrame, 0) << "a looping timeline that reads End goes to frame 0";
  EXPECT_TRUE(f.movie().m_flags & ScriptThread::kPlaying);
}

// Frames: 0 shape at 1 and sprite at 2; 1 moves the shape; 2 places a shape
// at 3; 3 removes it; 4 moves the shape to where it already is; 5 nothing.
std::vector<std::uint8_t> seekMovie() {
  TagStream sprite;
  sprite.add(swfw::showFrame());
  TagStream tags;
  tags.add(rectangleShape(1));
  tags.add(swfw::defineSprite(2, sprite));
  PlaceObject shape;
  shape.depth = 1;
  shape.characterId = 1;
  shape.matrix = swfw::Matrix::translate(0, 0);
  tags.add(swfw::placeObject2(shape));
  PlaceObject clip;
  clip.depth = 2;
  clip.characterId = 2;
  clip.name = "clip";
  tags.add(swfw::placeObject2(clip));
  tags.add(action("a0")).add(swfw::showFrame());
  // With the move flag and no character id, the tag changes the object already at depth 1 instead
  // of placing a new one.
  PlaceObject move;
  move.move = true;
  move.depth = 1;
  move.matrix = swfw::Matrix::translate(100, 0);
  tags.add(swfw::placeObject2(move)).add(action("a1")).add(swfw::showFrame());
  PlaceObject third;
  third.depth = 3;
  third.characterId = 1;
  tags.add(swfw::placeObject2(third)).add(action("a2")).add(swfw::showFrame());
  tags.add(swfw::removeObject2(3)).add(action("a3")).add(swfw::showFrame());
  // The same record as in frame 1, so the shape is sent to x 100 where it already stands. This
  // frame has no action, which is why no "a4" appears in any queue.
  tags.add(swfw::placeObject2(move)).add(swfw::showFrame());
  tags.add(action("a5")).add(swfw::showFrame()).add(swfw::endTag());
  return swfw::writeSwf(headerOf(8), tags);
}

// A seek back rebuilds the display list from the tags and merges it with what is shown. An object
// that comes out the same keeps its identity, which the test checks by comparing pointers, and one
// that differs is replaced.
TEST(TimelinePlaybackTest, SeekingBackRunsOnlyTheTargetFramesActionsAndKeepsUnchangedObjects) {
  PlaybackFixture f;
  f.load(seekMovie());
  for (int i = 0; i < 5; ++i) f.movie().advanceFrame(1, false);
  ASSERT_EQ(f.movie().m_currentFrame, 5);
  SObject* shape = f.at(1);
  SObject* sprite = f.at(2);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(sprite, nullptr);
  ASSERT_EQ(f.at(3), nullptr);
  ASSERT_EQ(queuedCode(*f.movies), "a0;a1;a2;a3;a5;");
  // The queue is emptied so that the next check sees only what the seek itself adds.
  f.movies->actionList(CorePlayerMovies::kFrameActions).clear();

  EXPECT_EQ(f.movie().gotoFrame(2, true), 0);
  EXPECT_EQ(f.movie().m_currentFrame, 2);
  EXPECT_EQ(queuedCode(*f.movies), "a2;") << "actions of the frames passed are dropped";
  // Frame 1 moved the shape to x 100 and nothing changed that up to frame 5, so frame 2 wants the
  // very transform it already has.
  EXPECT_EQ(f.at(1), shape) << "the shape shows unchanged at frame 2";
  EXPECT_EQ(f.at(2), sprite);
  // Frame 3 had removed the object at depth 3, and frame 2 shows it, so the seek has to place it
  // again.
  ASSERT_NE(f.at(3), nullptr);
  EXPECT_EQ(display_test::StageFixture::depths(*f.rootClip()), (std::vector<std::int32_t>{1, 2, 3}));
  // Zero means that the construction opened for the seek has been closed again.
  EXPECT_EQ(f.stage->constructionDepth(), 0u);

  // Back to frame 0: the shape's transform differs there, so it is replaced;
  // the sprite keeps its object.
  f.movies->actionList(CorePlayerMovies::kFrameActions).clear();
  EXPECT_EQ(f.movie().gotoFrame(0, true), 0);
  EXPECT_EQ(queuedCode(*f.movies), "a0;");
  ASSERT_NE(f.at(1), nullptr);
  EXPECT_NE(f.at(1), shape);
  EXPECT_EQ(f.at(1)->m_matrix.tx, 0);
  EXPECT_EQ(f.at(2), sprite);
  EXPECT_EQ(f.at(3), nullptr);
}

TEST(TimelinePlaybackTest, SeekKeepsObjectsThatScriptPlaced) {
  PlaybackFixture f;
  f.load(seekMovie());
  for (int i = 0; i < 3; ++i) f.movie().advanceFrame(1, false);
  // A script-made child at a high depth and a display-API child.
  PlaceInfo high;
  // Borrows the character of the shape at depth 1, so the scripted child needs no definition of
  // its own.
  high.character = f.at(1)->m_character;
  high.depth = 20000;
  SObject* scripted = DisplayList::placeObject(*f.player, f.rootClip(), high);
  ASSERT_NE(scripted, nullptr);
  // The playhead goes from frame 3 back to frame 1. No tag places anything at depth 20000, yet the
  // merge must not take that child for a leftover of the timeline.
  f.movie().gotoFrame(1, true);
  EXPECT_EQ(f.at(20000), scripted);
  EXPECT_EQ(f.at(3), nullptr);
}

TEST(TimelinePlaybackTest, ScriptLimitsAndVideoFrames) {
  struct Case {
    std::uint16_t seconds;
    std::int32_t expectedMs;
  };
  // Zero seconds gives 15 seconds, and anything above 60 is cut to 60, so 90 becomes 60000 ms
  // while 30 stays 30000 ms. Each case needs a fresh fixture because the limits are stored in the
  // player.
  for (const Case& c : {Case{0, 15000}, Case{90, 60000}, Case{30, 30000}, Case{60, 60000}}) {
    PlaybackFixture f;
    TagStream tags;
    tags.add(swfw::scriptLimits(400, c.seconds)).add(swfw::showFrame()).add(swfw::endTag());
    f.load(swfw::writeSwf(headerOf(8), tags));
    EXPECT_EQ(f.player->m_scriptTimeout, c.expectedMs) << c.seconds;
    EXPECT_EQ(f.player->m_maxRecursion, 400);
  }

  PlaybackFixture f;
  TagStream tags;
  // The stream has five frames and the data arrives for number 7. The number wraps round the frame
  // count, 7 mod 5 = 2, and so stays inside the frame table.
  tags.add(swfw::defineVideoStream(5, 5, 16, 16, 0, 2));
  tags.add(swfw::videoFrame(5, 7, bytesOf("xyz")));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  const SCharacter* video = f.movie().findCharacter(5);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(video->typeData.video.frameData[2], nullptr) << "frame 7 of 5 fills entry 2";
  // The string is built with an explicit length because frame data is plain bytes and need not end
  // in NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(video->typeData.video.frameData[2]), 3), "xyz");
  EXPECT_EQ(video->typeData.video.frameLengths[2], 3);
}

// An ActionScript 3 movie whose first frame carries three code blocks and a
// symbol table between them.
std::vector<std::uint8_t> codeMovie(std::vector<swfw::SymbolEntry> symbols) {
  // The symbol table stands after the first code block but ahead of the other two, so a player
  // that handled the tags strictly in file order would bind symbols before their classes were
  // loaded. The second frame gives the test somewhere to go before it seeks back.
  TagStream sprite;
  sprite.add(swfw::showFrame());
  TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  tags.add(swfw::defineSprite(7, sprite));
  tags.add(swfw::doAbc(0, "first", bytesOf("A1")));
  tags.add(swfw::symbolClass(symbols));
  tags.add(swfw::doAbcOld(bytesOf("B2")));
  tags.add(swfw::doAbc(1, "lazy", bytesOf("C3")));
  tags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  return swfw::writeSwf(headerOf(10), tags);
}

// The recorded calls must list all three code blocks first, then the symbols in table order, then
// the completion. A question mark follows ids 9 and 0, for which the movie defines no character.
TEST(TimelinePlaybackTest, CodeBlocksLoadInOrderBeforeSymbolsBindAndOnlyOnce) {
  // With false the root clip is not the stage's root but a child of it, as the checks on its
  // parent and its name "root1" show.
  PlaybackFixture f(false);
  f.load(codeMovie({{7, "Sprite7"}, {9, "Missing"}, {0, "Main"}}));
  ASSERT_TRUE(f.movie().m_isActionScript3);
  EXPECT_EQ(f.movies->calls, (std::vector<std::string>{"abc A1", "abc B2", "abc C3 lazy", "bind 7 Sprite7",
                                                      "bind 9? Missing", "bind 0? Main", "complete"}));
  ASSERT_NE(f.rootClip(), f.stage->root());
  EXPECT_EQ(f.rootClip()->parent(), f.stage->root());
  EXPECT_EQ(display_test::nameOf(*f.rootClip()), "root1");
  f.movie().advanceFrame(1, false);
  // Clearing the record after the step to frame 1 leaves only the calls caused by seeking back to
  // frame 0, whose code and symbols were handled during loading.
  f.movies->calls.clear();
  f.movie().gotoFrame(0, true);
  for (const std::string& call : f.movies->calls)
    EXPECT_TRUE(call.rfind("abc", 0) != 0 && call.rfind("bind", 0) != 0) << "handled again: " << call;
}

// The first symbol makes the core raise an error, so the second one, "Main", is never bound. The
// completion call still comes.
TEST(TimelinePlaybackTest, AnErrorOfTheCoreAbandonsTheRestOfTheSymbolTable) {
  PlaybackFixture f;
  f.movies->failOn2136 = true;
  TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  // The shape is defined in frame 0 and the symbol table comes in frame 1, which leaves the test a
  // moment to alter the character before it is bound.
  tags.add(rectangleShape(3)).add(swfw::showFrame());
  tags.add(swfw::symbolClass({{3, "Bad"}, {0, "Main"}})).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(10), tags));
  SCharacter* shape = f.movie().findCharacter(3);
  ASSERT_NE(shape, nullptr);
  shape->type = 8;  // no tag defines this type: classes cannot link to it
  f.movie().advanceFrame(1, false);
  EXPECT_EQ(f.movies->calls, (std::vector<std::string>{"bind 3 Bad", "complete"}));
}

// A tag header: code and a short length.
std::vector<std::uint8_t> rawTag(std::uint16_t code, std::string_view body) {
  const std::uint16_t word = std::uint16_t(code << 6 | body.size());
  std::vector<std::uint8_t> out{std::uint8_t(word & 0xFF), std::uint8_t(word >> 8)};
  for (char c : body) out.push_back(std::uint8_t(c));
  return out;
}

TEST(TimelinePlaybackTest, TextOfATagStaysInsideItsTag) {
  PlaybackFixture f;
  TagStream tags;
  tags.raw(rawTag(swfw::kFrameLabel, "abc"));  // no NUL before the tag's end
  // The next tag is well formed, so its label "zz" shows that reading went on at the right place
  // after the unfinished one.
  tags.add(swfw::frameLabel("zz")).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  EXPECT_STREQ(f.movie().m_frameLabel, "zz");
  EXPECT_EQ(f.movie().findLabel("abc", 0, false), -1);
  EXPECT_EQ(f.movie().findLabel("zz", 0, false), 0);
  // An unfinished label is merely ignored; unlike an unfinished name in a PlaceObject2 tag, it
  // does not mark the content corrupt.
  EXPECT_EQ(f.player->m_corruptContent, false);
}

// A PlaceObject2 name running into the next tag places nothing and marks
// the content corrupt.
TEST(TimelinePlaybackTest, APlaceNameWithoutItsEndInTheTagPlacesNothing) {
  PlaybackFixture g;
  TagStream bad;
  bad.add(rectangleShape(1));
  std::string body;
  body += char(0x22);  // has character, has name
  // The length 4 is given because the literal holds NUL bytes. It spells depth 1 and character 1
  // as 16-bit values, low byte first, and the name follows without a NUL.
  body += std::string("\x01\x00\x01\x00", 4) + "name";
  bad.raw(rawTag(swfw::kPlaceObject2, body));
  // These bytes come straight after the unfinished name; a reader that ignored the end of the tag
  // would run on into them.
  bad.add(swfw::frameLabel("x")).add(swfw::showFrame()).add(swfw::endTag());
  g.load(swfw::writeSwf(headerOf(8), bad));
  EXPECT_EQ(g.at(1), nullptr);
  EXPECT_TRUE(g.player->m_corruptContent);
}

// Both buttons use the same shape and carry their own action text, so the queue tells which button
// reacted and in what order.
TEST(TimelinePlaybackTest, MovingFromOneButtonToAnotherRollsOutThenOverInOneCall) {
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1));
  swfw::ButtonRecord record;
  record.characterId = 1;
  // Condition bit 1: OverUpToIdle (roll out); bit 0: IdleToOverUp (roll over).
  tags.add(swfw::defineButton2(10, false, {record}, {{0x0002, bytesOf("outA")}, {0x0001, bytesOf("overA")}}));
  tags.add(swfw::defineButton2(11, false, {record}, {{0x0002, bytesOf("outB")}, {0x0001, bytesOf("overB")}}));
  PlaceObject a;
  a.depth = 1;
  a.characterId = 10;
  PlaceObject b;
  b.depth = 2;
  b.characterId = 11;
  tags.add(swfw::placeObject2(a)).add(swfw::placeObject2(b)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  SObject* buttonA = f.at(1);
  SObject* buttonB = f.at(2);
  ASSERT_NE(buttonA, nullptr);
  ASSERT_NE(buttonB, nullptr);

  // The call is given the button under the mouse, so no pointer position is needed. The button
  // goes from state 1, up, to state 2, over.
  EXPECT_TRUE(f.stage->updateButtonTracking(buttonA, false, 0));
  EXPECT_EQ(queuedCode(*f.movies), "overA;");
  EXPECT_EQ(DisplayList::buttonState(*buttonA), 2);
  EXPECT_NE(buttonA->firstChild(), nullptr) << "the over state shows the record's shape";
  f.movies->actionList(CorePlayerMovies::kFrameActions).clear();

  // One call covers both changes: button A is rolled out and put back to its up state, and then
  // button B is rolled over and becomes the tracked one.
  EXPECT_TRUE(f.stage->updateButtonTracking(buttonB, false, 0));
  EXPECT_EQ(queuedCode(*f.movies), "outA;overB;");
  EXPECT_EQ(f.stage->overRecord().object->get(), buttonB);
  EXPECT_EQ(f.stage->overRecord().state, 2);
  EXPECT_EQ(DisplayList::buttonState(*buttonA), 1);
}

// The steps form one sequence, each starting from the state that the last one left. Moving off
// while the mouse is held goes from 3 to 4, and letting go there gives 1 and the outside action,
// whereas letting go on the button gives 2 and the release action.
TEST(TimelinePlaybackTest, ButtonPressReleaseAndReleaseOutside) {
  struct Step {
    const char* name;
    bool onButton;
    bool mouseDown;
    std::int32_t state;   // the record's state afterwards
    const char* queued;  // actions queued by the step
  };
  // Conditions: 0x4 press (OverUpToOverDown), 0x8 release, 0x10 drag out,
  // 0x40 release outside.
  const Step steps[] = {
      {"over", true, false, 2, "over;"},       {"press", true, true, 3, "press;"},
      {"drag out", false, true, 4, "dragout;"}, {"release outside", false, false, 1, "outside;"},
      {"over again", true, false, 2, "over;"}, {"press again", true, true, 3, "press;"},
      {"release", true, false, 2, "release;"},
  };
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1));
  swfw::ButtonRecord record;
  record.characterId = 1;
  tags.add(swfw::defineButton2(10, false, {record},
                               {{0x0001, bytesOf("over")},
                                {0x0004, bytesOf("press")},
                                {0x0008, bytesOf("release")},
                                {0x0010, bytesOf("dragout")},
                                {0x0040, bytesOf("outside")}}));
  PlaceObject a;
  a.depth = 1;
  a.characterId = 10;
  tags.add(swfw::placeObject2(a)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  SObject* button = f.at(1);
  ASSERT_NE(button, nullptr);
  for (const Step& step : steps) {
    // Emptied before each step so that the comparison covers that step's actions alone.
    f.movies->actionList(CorePlayerMovies::kFrameActions).clear();
    // A null button means that the mouse is over no button.
    f.stage->updateButtonTracking(step.onButton ? button : nullptr, step.mouseDown, 0);
    EXPECT_EQ(f.stage->overRecord().state, step.state) << step.name;
    EXPECT_EQ(queuedCode(*f.movies), step.queued) << step.name;
  }
}

TEST(TimelinePlaybackTest, ASpriteThatPlacesItselfGrowsOneLevelAFrame) {
  PlaybackFixture f;
  TagStream inner;
  // Sprite 2 places character 2, which is itself. Building every level at once would never end, so
  // a level that repeats has to wait for a later frame.
  inner.add(swfw::placeObject(2, 1, swfw::Matrix::translate(10, 10))).add(swfw::showFrame());
  TagStream tags;
  tags.add(swfw::defineSprite(2, inner)).add(swfw::placeObject(2, 1, swfw::Matrix::translate(0, 0)));
  tags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  // Counts the clip at depth 1 and the chain of first children below it.
  auto levels = [&] {
    int n = 0;
    for (SObject* o = f.at(1); o != nullptr; o = o->firstChild()) ++n;
    return n;
  };
  // Loading gives the placed sprite and one copy inside it; each advance of the timelines may then
  // add just one more.
  EXPECT_EQ(levels(), 2);
  f.movies->advanceTimelines(nullptr);
  EXPECT_EQ(levels(), 3);
}

// Both shapes are freed by tags, but only shape 1 is on the stage at that time. Neither can be
// found by its id afterwards, while the displayed object must still have a usable character.
TEST(TimelinePlaybackTest, FreeCharacterKeepsACharacterThatIsShown) {
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1)).add(rectangleShape(2));
  tags.add(swfw::placeObject(1, 1, swfw::Matrix::translate(0, 0)));
  tags.add(swfw::freeCharacter(1)).add(swfw::freeCharacter(2)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  EXPECT_EQ(f.movie().findCharacter(1), nullptr);
  EXPECT_EQ(f.movie().findCharacter(2), nullptr);
  ASSERT_NE(f.at(1), nullptr);
  EXPECT_EQ(f.at(1)->m_character->id, kCharIdRetired) << "retired while shown, not freed";
  // The type is still readable and unchanged, so the object can go on being drawn from its retired
  // character.
  EXPECT_EQ(f.at(1)->m_character->type, kCharShape);
}

}  // namespace

namespace {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

swfw::MovieHeader versionHeader(std::uint8_t version) {
  swfw::MovieHeader header;
  header.version = version;
  return header;
}

// A button whose up state shows shape 1 and whose over state shows shape 2.
swfw::Tag upOverButton(std::uint16_t id) {
  // Each state shows a different shape, so the id of the button's first child tells which state
  // has been built: 1 for up and 2 for over.
  swfw::ButtonRecord up;
  up.states = swfw::ButtonRecord::kUp;
  up.characterId = 1;
  up.depth = 1;
  swfw::ButtonRecord over;
  over.states = swfw::ButtonRecord::kOver;
  over.characterId = 2;
  over.depth = 2;
  return swfw::defineButton2(id, false, {up, over});
}

// Returns 0 when there is no object or it has no child, which differs from both shape ids used by
// these buttons.
std::uint16_t firstChildId(SObject* object) {
  return object != nullptr && object->firstChild() != nullptr ? object->firstChild()->m_character->id : 0;
}

// The up state must be there straight after loading, before any mouse tracking, in an older and a
// newer movie version alike.
TEST(TimelinePlaybackTest, ATimelinePlacedButtonShowsItsUpStateAtOnce) {
  for (std::uint8_t version : {5, 8}) {
    PlaybackFixture f;
    TagStream tags;
    tags.add(rectangleShape(1)).add(rectangleShape(2)).add(upOverButton(10));
    tags.add(swfw::placeObject(10, 1, swfw::Matrix::translate(0, 0))).add(swfw::showFrame()).add(swfw::endTag());
    f.load(swfw::writeSwf(versionHeader(version), tags));
    SObject* button = f.at(1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(DisplayList::buttonState(*button), 1) << int(version);
    EXPECT_EQ(firstChildId(button), 1) << "the up state's shape, version " << int(version);
  }
}

// The stage is already marked when the mouse moves over a button: the weak
// reference the over record takes then is made during marking and must not
// be swept for want of a barrier.
TEST(TimelinePlaybackTest, AButtonTrackedWhileTheCollectorMarksKeepsItsWeakReference) {
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1));
  swfw::ButtonRecord record;
  record.characterId = 1;
  tags.add(swfw::defineButton2(10, false, {record}, {}));
  PlaceObject place;
  place.depth = 1;
  place.characterId = 10;
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(headerOf(8), tags));
  ASSERT_NE(f.at(1), nullptr);
  Vxgc::GC* gc = f.fx.gc;
  // The root makes the stage reachable for the collector without help from the stack.
  Vxgc::GCRoot stageRoot(gc, &f.stage, sizeof f.stage);
  gc->startMarking();
  // Marking runs in small steps; the repeated calls are there to get past the stage before the
  // button is tracked, so that the new reference is stored in an object already visited.
  for (int i = 0; i < 64; ++i) gc->mark();
  // Out of line, so that no copy of the new reference stays in this frame.
  [&f]() [[gnu::noinline]] { EXPECT_TRUE(f.stage->updateButtonTracking(f.at(1), false, 0)); }();
  // Wipes what the finished call left on the stack, so that a stale copy cannot keep the weak
  // reference alive and hide a lost one.
  vxgc_test::clearStackBelow();
  gc->completeMarking(true);
  ASSERT_NE(f.stage->overRecord().object, nullptr);
  EXPECT_EQ(f.stage->overRecord().object->get(), f.at(1));
  // Asking the collector again must give the same reference that the record holds, which shows
  // that it was kept and not replaced by a new one.
  EXPECT_EQ(static_cast<Vxgc::GCWeakRef*>(f.stage->overRecord().object), gc->getWeakRef(f.at(1)));
}

// A seek rebuilds the button (its transform changed, so the rebuilt one is
// kept): the mouse is still over it and it stays in the over state.
TEST(TimelinePlaybackTest, AButtonPlacedAgainWhileTrackedKeepsItsState) {
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1)).add(rectangleShape(2)).add(upOverButton(10));
  tags.add(swfw::placeObject(10, 1, swfw::Matrix::translate(0, 0))).add(swfw::showFrame());
  PlaceObject move;
  move.move = true;
  move.depth = 1;
  move.matrix = swfw::Matrix::translate(100, 0);
  tags.add(swfw::placeObject2(move)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(versionHeader(5), tags));
  f.movie().advanceFrame(1, false);
  SObject* first = f.at(1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(f.stage->updateButtonTracking(first, false, 0));
  EXPECT_EQ(firstChildId(first), 2) << "over";

  // The button stood at x 100 in frame 1 and belongs at x 0 in frame 0, so the merge cannot keep
  // the old object. The new one has to take over the tracked state, or it would show its up shape
  // under the mouse.
  f.movie().gotoFrame(0, true);
  SObject* again = f.at(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->m_matrix.tx, 0) << "the rebuilt button";
  EXPECT_EQ(DisplayList::buttonState(*again), 2);
  EXPECT_EQ(firstChildId(again), 2) << "still over";
  ASSERT_NE(f.stage->overRecord().object, nullptr);
  // The record must follow to the rebuilt button, because later mouse moves are compared with the
  // object it names.
  EXPECT_EQ(f.stage->overRecord().object->get(), again);
}

// Two buttons whose up states show each other: the second copy of the
// first shows nothing, and placing ends.
TEST(TimelinePlaybackTest, ButtonsShowingEachOtherStopAtTheFirstRepeat) {
  PlaybackFixture f;
  TagStream tags;
  swfw::ButtonRecord showsB;
  showsB.characterId = 11;
  swfw::ButtonRecord showsA;
  showsA.characterId = 10;
  // Button 10 names character 11 before that is defined. This works because the records are looked
  // up when a button's state is built, not when its definition is read.
  tags.add(swfw::defineButton2(10, false, {showsB})).add(swfw::defineButton2(11, false, {showsA}));
  tags.add(swfw::placeObject(10, 1, swfw::Matrix::translate(0, 0))).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(versionHeader(8), tags));
  SObject* a = f.at(1);
  ASSERT_NE(a, nullptr);
  // The chain is followed from button 10 to button 11 and to the second button 10, which is placed
  // but left empty.
  SObject* b = a->firstChild();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_character->id, 11);
  SObject* inner = b->firstChild();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->m_character->id, 10);
  EXPECT_EQ(inner->firstChild(), nullptr) << "inside itself: its state is not built";
}

TEST(TimelinePlaybackTest, ButtonTrackingWithoutAViewChangesNothing) {
  PlaybackFixture f;
  TagStream tags;
  tags.add(rectangleShape(1)).add(rectangleShape(2)).add(upOverButton(10));
  tags.add(swfw::placeObject(10, 1, swfw::Matrix::translate(0, 0))).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(versionHeader(8), tags));
  SObject* button = f.at(1);
  ASSERT_NE(button, nullptr);
  // The view is taken away only after loading, so the button is already built in its up state when
  // tracking is tried.
  f.stage->setView(nullptr);
  f.stage->updateButtonTracking(button, false, 0);
  // The record stays at state 1 with no object, so a later call with a view starts from a clean
  // roll over.
  EXPECT_EQ(f.stage->overRecord().state, 1);
  EXPECT_EQ(f.stage->overRecord().object, nullptr);
  EXPECT_EQ(DisplayList::buttonState(*button), 1);
}

// A clip with "_up", "_over" and "_down" frames, tracked as a button, shows
// after each step the frame of the state its tracking record takes.
TEST(TimelinePlaybackTest, AClipActingAsAButtonShowsTheStateOfEachTransition) {
  PlaybackFixture f;
  TagStream clip;
  // Each label gets a frame of its own, and tracking moves the clip to the frame whose label fits
  // the new state.
  for (const char* label : {"_up", "_over", "_down"}) clip.add(swfw::frameLabel(label)).add(swfw::showFrame());
  clip.add(swfw::endTag());
  TagStream tags;
  tags.add(swfw::defineSprite(2, clip)).add(swfw::placeObject(2, 1, swfw::Matrix::translate(0, 0)));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(versionHeader(8), tags));
  SObject* sprite = f.at(1);
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->m_thread, nullptr);
  struct Step {
    const char* name;
    bool onClip, mouseDown;
    std::int32_t state;  // of the record afterwards
    const char* label;
  };
  // Being dragged out, state 4, has no frame of its own and shows "_over". Coming back with the
  // mouse held gives 3 and "_down" again, while releasing outside gives 1 and "_up".
  const Step steps[] = {
      {"roll over", true, false, 2, "_over"},      {"press", true, true, 3, "_down"},
      {"drag out", false, true, 4, "_over"},       {"drag over", true, true, 3, "_down"},
      {"drag out again", false, true, 4, "_over"}, {"release outside", false, false, 1, "_up"},
      {"roll over again", true, false, 2, "_over"}, {"press again", true, true, 3, "_down"},
      {"release", true, false, 2, "_over"},        {"roll out", false, false, 1, "_up"},
  };
  for (const Step& step : steps) {
    sprite->m_thread->doClipEvent(0x2, 0, 0, nullptr);  // a frame apart: each event may be sent again
    f.stage->updateButtonTracking(step.onClip ? sprite : nullptr, step.mouseDown, 0);
    EXPECT_EQ(f.stage->overRecord().state, step.state) << step.name;
    EXPECT_STREQ(sprite->m_thread->m_frameLabel, step.label) << step.name;
  }
}

// Each sprite of a chain of 65,535 different sprites places the next on its
// first frame: the chain is built in one call without recursing per level.
TEST(TimelinePlaybackTest, AChainOfSixtyFiveThousandSpritesLoads) {
  PlaybackFixture f;
  TagStream tags;
  std::vector<std::uint16_t> ids;
  // The counter is wider than the ids because a 16-bit one would wrap from 0xFFFF to 0 and never
  // leave the loop. Of the 65,536 values one is skipped, which leaves 65,535.
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id)
    if (id != 0xFFFE) ids.push_back(std::uint16_t(id));  // 0xFFFE names the root clip
  ASSERT_EQ(ids.size(), 65535u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    TagStream sprite;
    // Each sprite names the next one, which is defined a round later; the last places nothing and
    // so ends the chain.
    if (i + 1 < ids.size()) sprite.add(swfw::placeObject(ids[i + 1], 1, swfw::Matrix::translate(0, 0)));
    sprite.add(swfw::showFrame()).add(swfw::endTag());
    tags.add(swfw::defineSprite(ids[i], sprite));
  }
  tags.add(swfw::placeObject(ids[0], 1, swfw::Matrix::translate(0, 0))).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(versionHeader(8), tags));
  std::size_t levels = 0;
  // Walks the chain in a loop, so the check does not need stack space for each level either.
  for (SObject* o = f.at(1); o != nullptr; o = o->firstChild()) ++levels;
  EXPECT_EQ(levels, ids.size());
}

}  // namespace
