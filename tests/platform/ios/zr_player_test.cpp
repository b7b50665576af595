// tests/platform/ios/zr_player_test.cpp: the platform player's input modes
// and input queue, the gesture list, host commands, URL opening, the system
// description, and the platform globals' start and stop.
#include "platform/ios/player/zr_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_context_table.h"
#include "platform/host/critical_section.h"
#include "platform/host/host_application.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_settings.h"
#include "platform/host/user_defaults.h"
#include "tests/platform/host/temp_directory.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_globals.h"
#include "tests/gc/gc_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string.h"
#include "player/core/frame_clients.h"
#include "player/core/network_detector.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/player_glyph_hooks.h"
#include "text/quillet/quillet.h"

namespace {

// Records what the main view receives, one line per call.
class RecordingView : public ZRInputView {
 public:
  // The third number of a press or release is the view's c argument; for a move it is b.
  void onMouseDown(std::int32_t x, std::int32_t y, std::int32_t c) override { note("down", x, y, c); }
  void onMouseUp(std::int32_t x, std::int32_t y, std::int32_t c) override { note("up", x, y, c); }
  void onMouseMove(std::int32_t x, std::int32_t y, std::int32_t b) override { note("move", x, y, b); }
  void onKeyDown(const ZRKeyRecord& k, std::int32_t) override { note("keyDown", k.keyCode, k.charCode, k.isDown); }
  void onKeyText(const ZRKeyRecord& k, std::int32_t, std::int32_t) override { note("keyText", k.keyCode, 0, 0); }
  void onKeyUp(const ZRKeyRecord& k) override { note("keyUp", k.keyCode, 0, 0); }
  void onTouchEvent(const TouchEventData& t) override { note("touch", t.id, t.stage, 0); }
  void onGestureEvent(const GestureEventData& g) override { note("gesture", g.x, g.phase, g.isContinuing); }
  // Every call becomes a name and three numbers, with 0 where there is nothing to tell and a flag
  // as 0 or 1. A gesture update at x 12 with phase 1 that continues is noted as "gesture 12 1 1".
  // One vector of strings then checks the order and the arguments together.
  void note(const char* what, std::int32_t a, std::int32_t b, std::int32_t c) {
    calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  std::vector<std::string> calls;
};

// The globals are acquired before the player is made and released after it is deleted, because the
// last release stops them. The collector is declared first and therefore outlives both.
struct PlayerFixture {
  vxgc_test::CollectorFixture fx;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player;
  PlayerFixture() {
    globals.core().acquire();
    player = new ZRPlayer(globals, fx.gc);
  }
  ~PlayerFixture() {
    delete player;
    globals.core().release();
  }
};

// Mode 3 equals the supported mask, so every value whose bits lie inside it is accepted, 0
// included, and a value with another bit is refused.
TEST(ZRPlayerTest, InputModesFollowTheSupportedModes) {
  PlayerFixture f;
  ZRPlayer& p = *f.player;
  EXPECT_EQ(p.getInputMode(), ZRPlayer::kInputModeGesture) << "the player starts in gesture mode";
  EXPECT_EQ(p.getSupportedInputModes(), 3);
  EXPECT_EQ(f.globals.core().m_inputCapabilities, 3u);
  EXPECT_EQ(p.getMaxTouchPoints(), 5);
  struct Case {
    std::int32_t mode;
    bool accepted;
    std::int32_t after;
  };
  // The rows share one player, so their order matters. A refused mode must leave the one before
  // it: 4 keeps the 1 of the first row, and 8 keeps the 0 set just above it.
  const Case cases[] = {{1, true, 1}, {4, false, 1}, {0, true, 0}, {8, false, 0}, {3, true, 3}, {2, true, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.setInputMode(c.mode), c.accepted) << c.mode;
    EXPECT_EQ(p.getInputMode(), c.after) << c.mode;
  }
}

TEST(ZRPlayerTest, QueueDropsRecordsOfTheOtherModeAndDeliversInOrder) {
  PlayerFixture f;
  ZRPlayer& p = *f.player;
  // Declared after the fixture, the view dies before the player, so the test takes it off the
  // player again before it ends.
  RecordingView view;
  EXPECT_EQ(p.dispatchInputEvents(), 0) << "an empty queue calls nothing";

  TouchEventData touch;
  touch.id = 7;
  p.queueTouchEvent(touch);  // gesture mode: dropped
  EXPECT_EQ(p.queuedInputCount(), 0);

  // queueGestureEvent writes isContinuing into the caller's record, which is why the records are
  // named variables that can be looked at afterwards. Only the update phase counts as continuing;
  // begin and all do not.
  GestureEventData begin, update, all;
  begin.phase = GestureEventData::kPhaseBegin;
  update.phase = GestureEventData::kPhaseUpdate;
  all.phase = GestureEventData::kPhaseAll;
  update.x = 12;
  p.queueGestureEvent(begin);
  p.queueGestureEvent(update);
  p.queueGestureEvent(all);
  EXPECT_FALSE(begin.isContinuing);
  EXPECT_TRUE(update.isContinuing);
  EXPECT_FALSE(all.isContinuing);

  // The mode is checked when a record is queued, not when it is delivered. The three gestures
  // already waiting survive this switch and still reach the view below.
  ASSERT_TRUE(p.setInputMode(ZRPlayer::kInputModeTouchPoint));
  GestureEventData dropped;
  dropped.phase = GestureEventData::kPhaseUpdate;
  p.queueGestureEvent(dropped);
  EXPECT_FALSE(dropped.isContinuing) << "a record the mode drops is left as it was";
  touch.stage = 1;
  p.queueTouchEvent(touch);
  // Coordinates lose their fraction towards zero, so 10.9 becomes 10 and -3.5 becomes -3. The 1e30
  // further down does not fit 32 bits and is held at 2147483647.
  p.queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 10.9f, 20.2f);
  p.queueMouseEvent(ZRPlayer::_InputEvent::kMouseMove, -3.5f, 4.0f);
  p.queueMouseEvent(ZRPlayer::_InputEvent::kMouseUp, 1e30f, 5.0f);
  p.queueKeyEvent(65);

  p.setInputView(&view);
  // The result counts queued records, not calls: three gestures, one touch, three mouse events and
  // one key make 8. The key alone causes three calls (down, text, up), so the view sees ten lines.
  EXPECT_EQ(p.dispatchInputEvents(), 8);
  const std::vector<std::string> expected = {
      "gesture 0 2 0", "gesture 12 1 1", "gesture 0 8 0",    "touch 7 1 0",   "down 10 20 -1",
      "move -3 4 0",   "up 2147483647 5 -1", "keyDown 65 -1 1", "keyText 65 0 0", "keyUp 65 0 0"};
  EXPECT_EQ(view.calls, expected);
  EXPECT_EQ(p.queuedInputCount(), 0);

  // Without a view the events are only deleted; events left queued are freed
  // with the player.
  p.setInputView(nullptr);
  p.queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 1);
  EXPECT_EQ(p.dispatchInputEvents(), 1);
  p.queueKeyEvent(1);
}

// The test makes its own player instead of using the fixture, because the list is built from the
// toplevel's classes and the player has to share that collector.
TEST(ZRPlayerTest, GestureListHoldsTheSixNamesAndIsBuiltOnce) {
  vm_test::ToplevelFixture vm;
  ZRGlobals globals{"/nonexistent-bundle"};
  globals.core().acquire();
  auto* player = new ZRPlayer(globals, vm.gc);
  zemplar::ObjectVectorObject* list = player->supportedGestureList(vm.toplevel);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < list->length(); ++i)
    names.push_back(vm_test::text(vm.core->atomToString(list->getUintProperty(i))));
  EXPECT_EQ(names, (std::vector<std::string>{"gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap",
                                             "gesturePressAndTap", "gestureSwipe"}));
  // Comparing pointers shows that the list is kept, not rebuilt. The direct call to
  // initSupportedGestures must also leave it alone; a second fill would replace it or give twelve
  // names.
  EXPECT_EQ(player->supportedGestureList(vm.toplevel), list);
  player->initSupportedGestures(vm.toplevel);
  EXPECT_EQ(player->supportedGestureList(vm.toplevel), list);
  EXPECT_EQ(list->length(), 6u);
  // What scripts receive is a new copy each time.
  zemplar::ObjectVectorObject* copy = player->getSupportedGestures(vm.toplevel);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, list);
  EXPECT_NE(player->getSupportedGestures(vm.toplevel), copy);
  EXPECT_EQ(copy->length(), 6u);
  delete player;
  globals.core().release();
}

// A list that was never made and a list that was set empty are different states. The first is
// filled with the default names on demand; the second answers null and stays empty.
TEST(ZRPlayerTest, AnEmptyGestureListAnswersNullUntilNamesAreSetAgain) {
  vm_test::ToplevelFixture vm;
  ZRGlobals globals{"/nonexistent-bundle"};
  globals.core().acquire();
  auto* player = new ZRPlayer(globals, vm.gc);
  // This call has to come first: it shows that the list would be filled by default, so the null
  // further down can only come from the empty list.
  ASSERT_NE(player->getSupportedGestures(vm.toplevel), nullptr) << "filled on first use";
  auto* vectorClass = static_cast<zemplar::VectorClass*>(vm.toplevel->coreClass(zemplar::Toplevel::CoreClass::Vector));
  zemplar::ObjectVectorObject* names =
      vectorClass->newVector(vm.toplevel->coreClass(zemplar::Toplevel::CoreClass::String), 0);
  player->setSupportedGestures(vm.toplevel, names);
  // The capability bit follows the list: no names clear it, and one name sets it again below.
  EXPECT_EQ(globals.core().m_inputCapabilities & CorePlayer::kGestureInput, 0u) << "the gesture bit is cleared";
  EXPECT_EQ(player->getSupportedGestures(vm.toplevel), nullptr) << "the empty list is not filled again";
  ASSERT_NE(player->m_supportedGestures, nullptr) << "the list is kept, empty";
  EXPECT_EQ(player->m_supportedGestures->length(), 0u);
  const zemplar::Atom pan = vm.core->internStringLatin1("gesturePan")->toAtom();
  // The new length that push returns is not needed here.
  static_cast<void>(names->push(&pan, 1));
  player->setSupportedGestures(vm.toplevel, names);
  EXPECT_NE(globals.core().m_inputCapabilities & CorePlayer::kGestureInput, 0u);
  zemplar::ObjectVectorObject* copy = player->getSupportedGestures(vm.toplevel);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->length(), 1u);
  EXPECT_EQ(vm_test::text(vm.core->atomToString(copy->getUintProperty(0))), "gesturePan");
  delete player;
  globals.core().release();
}

// A command is a prefix, a colon and a name, matched without regard to letter case. The expected
// result is whether the player handled it, and a name it does not know still counts as handled as
// long as the prefix is there.
TEST(ZRPlayerTest, HostCommands) {
  PlayerFixture f;
  ZRPlayer& p = *f.player;
  struct Case {
    const char* url;
    const char* argument;
    bool handled;
    std::int32_t scaleMode;
    bool showMenu;
  };
  // The rows run on one player and each checks the whole state, so a row also proves what it
  // leaves alone. Allowing scale gives mode 0 and refusing it gives 3. The "0" row sets 3, the
  // "yes" row after it returns to 0, and the exec row at the end changes nothing.
  const Case cases[] = {
      {"SXCommand:QUIT", "", false, 0, true},
      {"sxcommand:fullscreen", "toggle", true, 0, true},
      {"SXCommand:FullScreen", "true", true, 0, true},
      {"SXCommand:allowscale", "0", true, 3, true},
      {"SXCommand:allowscale", "yes", true, 0, true},
      {"SXCommand:allowscale", "false", true, 3, true},
      {"SXCommand:AllowScale", "2", true, 0, true},
      {"SXCommand:showmenu", "false", true, 0, false},
      {"SXCommand:showmenu", "TRUE", true, 0, true},
      // The core's boolean text: a whole decimal number or "true"/"yes";
      // what only the C library reads as a number is false.
      {"SXCommand:showmenu", "nan", true, 0, false},
      {"SXCommand:showmenu", "1", true, 0, true},
      {"SXCommand:showmenu", "inf", true, 0, false},
      {"SXCommand:showmenu", "yes", true, 0, true},
      {"SXCommand:showmenu", "0x1", true, 0, false},
      {"SXCommand:showmenu", "0.5", true, 0, true},
      {"SXCommand:allowscale", "infinity", true, 3, true},
      {"SXCommand:allowscale", "1e0", true, 0, true},
      {"SXCommand:exec", "/bin/sh -c 'touch /tmp/x'", false, 0, true},
      {"SXCommand:trapAllKeys", "true", true, 0, true},
      {"SXCommand:somethingElse", "", true, 0, true},
      {"http://example.com/", "", false, 0, true},
      {"SXCommand", "", false, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.handleSXCommand(c.url, c.argument), c.handled) << c.url << " " << c.argument;
    EXPECT_EQ(p.stageScaleMode(), c.scaleMode) << c.url << " " << c.argument;
    EXPECT_EQ(p.showsMenu(), c.showMenu) << c.url << " " << c.argument;
  }
}

// The application is headless, so an opened URL is added to its list and printed to the temporary
// file. Both are checked, the list in full and the output by its first line.
TEST(ZRPlayerTest, OpeningAUrlIsRecordedAndPrintedNeverRun) {
  PlayerFixture f;
  RunLoop loop;
  HostApplication application(loop);
  std::FILE* out = std::tmpfile();
  application.setHeadless(true, out);
  struct Case {
    const char* url;
    const char* variables;
    bool opened;
    const char* target;
  };
  // Leading white space is dropped, and variables are joined on with a question mark. The two
  // refused rows that have variables use URLs that already end in the same text; the third refused
  // row is the empty URL. Shell characters pass through unchanged, as plain text.
  const Case cases[] = {
      {"http://example.com/a", nullptr, true, "http://example.com/a"},
      {" \t\r\nhttp://example.com/b", "x=1", true, "http://example.com/b?x=1"},
      {"http://example.com/c?x=1", "x=1", false, nullptr},
      {"x=1", "x=1", false, nullptr},
      {"", nullptr, false, nullptr},
      {"`rm -rf /`; $(reboot)", nullptr, true, "`rm -rf /`; $(reboot)"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The copy gives the pointer something to point at; a row without variables passes null, not
    // an empty string.
    const std::string variables = c.variables != nullptr ? c.variables : "";
    EXPECT_EQ(f.player->openURLInBrowser(c.url, c.variables != nullptr ? &variables : nullptr), c.opened) << c.url;
    if (c.target != nullptr) expected.emplace_back(c.target);
  }
  // Post data is binary: a NUL byte does not end it.
  const std::string binary("a=1\0b=2", 7);
  EXPECT_TRUE(f.player->openURLInBrowser("http://example.com/d", &binary));
  expected.emplace_back("http://example.com/d?a=1%00b=2");
  EXPECT_EQ(application.openedURLs(), expected);
  // Writing left the file position at the end, so reading has to start over.
  std::rewind(out);
  char line[256];
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "open URL: http://example.com/a\n");
  std::fclose(out);
}

TEST(ZRPlayerTest, TheNetworkDetectorRegistersWithTheApplicationsLoopOnce) {
  RunLoop loop;
  HostApplication application(loop);
  {
    // The inner scope destroys the player and the globals while the loop still lives, so the
    // source count can be read afterwards. It goes from 1 (the proxy watch) to 2 with the detector
    // and back to 0.
    PlayerFixture f;
    // The globals watch the system proxies on the loop too.
    const std::size_t others = loop.sourceCount();
    EXPECT_EQ(others, 1u);
    NetworkDetector* detector = f.player->getNetworkDetector();
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(detector->player(), f.player);
    EXPECT_EQ(f.player->getNetworkDetector(), detector);
    EXPECT_EQ(loop.sourceCount(), others + 1) << "made on first demand only";
    detector->installChangeNotification();  // a second start registers nothing more
    EXPECT_EQ(loop.sourceCount(), others + 1);
  }
  EXPECT_EQ(loop.sourceCount(), 0u) << "the player's teardown removes the detector's source, the globals theirs";
}

// Keeping the device awake clears the application's idle-timer flag and
// sets it again (the system restarts its timer); any other mode clears it.
TEST(ZRPlayerTest, TheIdleModeSetsTheApplicationsIdleTimerFlag) {
  RunLoop loop;
  HostApplication application(loop);
  PlayerFixture f;
  f.player->setIdleMode(1);
  // The whole history is compared, because the final flag alone would not show that it was cleared
  // before it was set.
  EXPECT_EQ(application.idleTimerSettings(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(application.isIdleTimerDisabled());
  f.player->setIdleMode(0);
  EXPECT_EQ(application.idleTimerSettings(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(f.player->idleMode(), 0);
}

// The fixture makes globals and a player but no application, so there is no loop for a detector to
// register with, and null is the proper answer.
TEST(ZRPlayerTest, WithoutAnApplicationThereIsNoNetworkDetector) {
  PlayerFixture f;
  EXPECT_EQ(f.player->getNetworkDetector(), nullptr);
}

// A player made while an application ran may outlive it (and its loop): it
// then makes no detector, and a detector made before does not reach back
// into the loop when the player goes.
TEST(ZRPlayerTest, ThePlayerOutlivesTheApplicationAndItsLoop) {
  {
    RunLoop loop;
    // Held by pointer so that it can end before the loop and the player, an order that plain
    // scopes would not allow.
    auto application = std::make_unique<HostApplication>(loop);
    PlayerFixture f;
    const std::size_t others = loop.sourceCount();  // the globals' proxy watch
    application.reset();
    EXPECT_EQ(f.player->getNetworkDetector(), nullptr) << "no application: no loop to register with";
    // The loop is still alive here, so the failed request can be shown to have added no source.
    EXPECT_EQ(loop.sourceCount(), others);
  }
  // The second half makes the detector first and then takes everything away from under it. The
  // application goes before the loop it was built on, and the player goes last.
  auto loop = std::make_unique<RunLoop>();
  auto application = std::make_unique<HostApplication>(*loop);
  auto f = std::make_unique<PlayerFixture>();
  ASSERT_NE(f->player->getNetworkDetector(), nullptr);
  application.reset();
  loop.reset();
  f.reset();  // its detector's loop is gone
}

TEST(ZRPlayerTest, SystemDescription) {
  PlayerFixture f;
  const std::string os = f.player->getOSString(false).c_str();
  EXPECT_EQ(os, HostDevice::systemName() + " " + HostDevice::systemVersion());
  const std::string escaped = f.player->getOSString(true).c_str();
  // The escaped form is meant for a query string: no blank may remain, and each one appears as
  // %20.
  EXPECT_EQ(escaped.find(' '), std::string::npos);
  EXPECT_NE(escaped.find("%20"), std::string::npos);
  SpraxString server;
  f.player->getServerString(server);
  const std::string text = server.c_str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What follows "LS=" is left out of the comparison.
  EXPECT_EQ(text.rfind("&M=Apple%20iPhone&R=320x480&COL=color&AR=1.0&OS=" + escaped + "&L=en&LS=", 0), 0u) << text;
  std::int32_t width = 0, height = 0;
  getMainScreenSize(width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 480);
  EXPECT_STREQ(ZRPlayer::getLanguageCode(), "en");

  // The address of a local stands for the current stack position. The stack grows downwards, so
  // the limit is the lower address, and it should lie about 512 KiB (524288 bytes) below. The
  // tolerance of 4096 covers the frames between this function and the place where the limit is
  // worked out.
  const char marker = 0;
  const std::uintptr_t limit = f.player->getStackLimit();
  const auto here = reinterpret_cast<std::uintptr_t>(&marker);
  EXPECT_LT(limit, here);
  EXPECT_NEAR(double(here - limit), 524288.0, 4096.0);
}

// The members the platform adds to System.capabilities: the manufacturer by
// the root movie's SWF version, the preferred languages as an array ("en"
// when the user names none) and the phone's fixed answers.
TEST(ZRPlayerTest, PlatformCapabilities) {
  PlayerFixture f;
  TempDirectory directory;
  // Sends the user defaults into the temporary directory, so the languages saved below do not
  // touch the user's own. It is declared after the directory and is therefore undone before the
  // directory goes.
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, directory.path});
  ZRPlayer& p = *f.player;
  EXPECT_EQ(p.getTouchscreenType(), 1);
  // A missing member gives an empty atom instead of a null slot, so the comparison fails with the
  // case's name and the test does not crash.
  const auto member = [&](ScriptObjectBase* object, const char* name) {
    ScriptSlot* slot = object->findSlot(p.names().constant(name), true);
    return slot != nullptr ? slot->m_value.get() : ScriptAtom();
  };
  // toNewUTF8 hands over a new buffer, which is copied and then freed here. A null result reads as
  // an empty string.
  const auto text = [](const ScriptAtom& value) {
    char* utf8 = value.toNewUTF8();
    std::string out = utf8 != nullptr ? utf8 : "";
    Vxgc::systemFreeIfSet(utf8);
    return out;
  };
  // Collects the string values among the array's own slots and skips slots that hold something
  // else. A missing or non-object member gives an empty list, which matches neither case.
  const auto languagesOf = [&](ScriptObjectBase* object) {
    std::vector<std::string> out;
    ScriptObjectBase* list = member(object, "languages").object();
    if (list == nullptr) return out;
    for (std::int32_t i = 0; i < list->ownSlotCount(); ++i) {
      ScriptSlot* slot = list->ownSlotAt(i);
      if (slot->m_value.get().stringRep() != nullptr) out.push_back(text(slot->m_value.get()));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::int32_t swfVersion;
    std::vector<std::string> languages;  // the user's list
    const char* manufacturer;
    std::vector<std::string> expected;
  };
  // Versions 9 and 8 give different manufacturers. The first row also puts French first, yet the
  // single "language" member is expected to stay "en"; only the "languages" array follows the
  // user's list. An empty user list gives one entry, "en".
  const Case cases[] = {
      {"swf9_french_first", 9, {"fr", "en"}, "Quarn iPhone OS", {"fr", "en"}},
      {"swf8_no_languages", 8, {}, "Dorvantine iPhone OS", {"en"}},
  };
  for (const Case& c : cases) {
    UserDefaults defaults;
    defaults.setArray("AppleLanguages", c.languages);
    // Saved before the capabilities are added, since the languages are taken from the stored
    // defaults.
    ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
    ScriptObjectBase* object = p.newScriptObject(nullptr);
    ASSERT_NE(object, nullptr) << "the platform player has the older model";
    // Holds a reference for the whole round, so the object stays alive while members are added and
    // read; the matching release ends the round.
    object->incrementRef();
    p.addScreenCapabilities(object, c.swfVersion);
    EXPECT_EQ(text(member(object, "manufacturer")), c.manufacturer) << c.name;
    EXPECT_EQ(languagesOf(object), c.expected) << c.name;
    EXPECT_EQ(text(member(object, "cpuArchitecture")), "arm") << c.name;
    EXPECT_EQ(text(member(object, "language")), "en") << c.name;
    EXPECT_EQ(member(object, "supports32BitProcesses"), ScriptAtom(true)) << c.name;
    EXPECT_EQ(member(object, "hasIME"), ScriptAtom(false)) << c.name;
    EXPECT_EQ(member(object, "screenDPI").doubleValue(), 163.0) << c.name << ": a 320 by 480 mode";
    object->decrementRef();
  }
}

// The count of users drives the start and the stop: the first acquire starts the platform and the
// last release stops it. startCount counts starts, not players, so it is 1 after two acquires and
// 2 after the restart.
TEST(ZRGlobalsTest, StartAndStopAlternateWithThePlayerCount) {
  vxgc_test::CollectorFixture fx;
  ZRGlobals globals{"/nonexistent-bundle"};
  CoreGlobals& core = globals.core();
  // Constructing the globals publishes nothing, but the thread-local slots and the virtual machine
  // settings are ready before the first acquire.
  EXPECT_EQ(currentPlatformGlobals(), nullptr);
  EXPECT_TRUE(globals.threadLocalSlot(0).valid);
  EXPECT_TRUE(globals.threadLocalSlot(1).valid);
  EXPECT_EQ(core.m_vmSettings.bindings, 32);
  EXPECT_EQ(core.m_vmSettings.metadata, 1);

  core.acquire();
  EXPECT_EQ(currentPlatformGlobals(), &globals);
  // Belongs to this start only. The stop clears the field, so the saved pointer is not used after
  // the last release.
  VirtualGlobals* first = core.m_virtualGlobals;
  ASSERT_NE(dynamic_cast<ZRVirtualGlobals*>(first), nullptr);
  EXPECT_TRUE(first->isAccelerometerSupported());
  EXPECT_TRUE(first->isGeolocationSupported());
  EXPECT_NE(first->getAccelerometerSource(), nullptr);
  ASSERT_NE(globals.criticalSection(0), nullptr);
  ASSERT_NE(globals.criticalSection(1), nullptr);
  core.acquire();  // a second player starts nothing
  EXPECT_EQ(globals.startCount(), 1);
  core.release();
  // One user is left after the first release, so everything must still be in place.
  EXPECT_EQ(currentPlatformGlobals(), &globals);
  core.release();
  EXPECT_EQ(currentPlatformGlobals(), nullptr) << "the record lives on, unpublished";
  EXPECT_EQ(core.m_virtualGlobals, nullptr);
  EXPECT_EQ(globals.criticalSection(0), nullptr);

  core.acquire();
  EXPECT_EQ(globals.startCount(), 2);
  EXPECT_NE(core.m_virtualGlobals, nullptr);
  EXPECT_NE(globals.criticalSection(0), nullptr) << "a new start makes the sections again";
  core.release();
}

TEST(ZRGlobalsTest, StopLeavesASectionAThreadHolds) {
  vxgc_test::CollectorFixture fx;
  ZRGlobals globals{"/nonexistent-bundle"};
  globals.core().acquire();
  // The pointer is kept because the globals forget the section when they stop, and the test still
  // needs it afterwards.
  PlatformCriticalSection* held = globals.criticalSection(1);
  // The two flags fix the order between the threads. The stop must not begin before the section is
  // entered, and the holder must not leave before the stop is over.
  std::atomic<bool> entered{false}, leave{false};
  std::thread holder([&] {
    held->enter();
    entered = true;
    while (!leave) std::this_thread::yield();
    held->leave();
  });
  while (!entered) std::this_thread::yield();
  // The last release runs here while the other thread is inside the section. It has to return
  // without waiting, because the holder leaves only after the line below sets the flag.
  globals.core().release();
  EXPECT_EQ(globals.criticalSection(1), nullptr);
  leave = true;
  // After the join the holder has left, so a try to enter from this thread must succeed.
  holder.join();
  // The holder left a live section; it was not destroyed under it.
  EXPECT_TRUE(held->tryEnter());
  held->leave();
  // The globals gave up a section that was held when they stopped, so it now belongs to the test,
  // which deletes it once nobody is inside.
  delete held;

  // The stopping thread itself holds the other section (the last player
  // leaves from inside it): it is not destroyed under it either.
  globals.core().acquire();
  PlatformCriticalSection* own = globals.criticalSection(0);
  own->enter();
  globals.core().release();
  EXPECT_EQ(globals.criticalSection(0), nullptr);
  EXPECT_TRUE(own->isHeldByCurrentThread());
  // Exactly one level may remain, the test's own. If the stop had entered the section and not left
  // it, the depth would be 2 and the single leave below would not free it.
  EXPECT_EQ(own->recursionDepth(), 1u);
  own->leave();
  EXPECT_FALSE(own->isHeldByCurrentThread());
  delete own;
}

// Checks that the security objects reached through the player are its own, by comparing addresses
// and not just contents.
TEST(ZRPlayerTest, SecurityContextsAndPolicyFilesAreThePlayers) {
  PlayerFixture f;
  ZRPlayer& p = *f.player;
  EXPECT_EQ(p.securityServices(), &p.policyFiles());
  ScriptSecurityContext* ui = p.playerUIContext();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui, p.securityContexts().getPlayerUIContext());
  EXPECT_TRUE(ui->isExactDomainFlagSet());
  UrlResolution page;
  page.resolve("http://www.example.com/page.html", nullptr, false);
  ScriptSecurityContext* context = p.securityContextForURL(page);
  ASSERT_NE(context, nullptr);
  // Asking twice for the same page must give the same object, so contexts are kept per URL and not
  // made per call.
  EXPECT_EQ(p.securityContextForURL(page), context);
  EXPECT_EQ(context->sandboxType(), ScriptSecurityContext::kRemote);
  // Local content is enforced: a file movie gets a local sandbox, not the
  // trusted one.
  UrlResolution file;
  file.resolve("file:///tmp/movie.swf", nullptr, false);
  SecurityContext* local = p.securityContexts().getSecurityContext(file, 10, true, 1, nullptr, false, nullptr, true);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getSandboxType(), ScriptSecurityContext::kLocalWithFile);
  // The runtime's own context waits for the virtual machine.
  p.attachSecurityCore(nullptr);
  EXPECT_EQ(p.securityContexts().m_runtimeContext, nullptr);
}

TEST(ZRPlayerTest, StaticTextDrawsThroughTheGlyphRenderer) {
  PlayerFixture f;
  ZRPlayer& p = *f.player;
  EXPECT_NE(dynamic_cast<quillet::PlayerGlyphHooks*>(p.m_glyphTextHooks), nullptr);
  // The frame step's expiry reaches the player's renderer: it stamps the
  // frame clock.
  p.frameServices().ageGlyphCaches(1000, 0);
  EXPECT_FALSE(quillet::hasQuilletForPlayer(p)) << "no renderer is made for it";
  // Asking for the renderer creates it, so the check that there is none has to stay above this
  // line.
  quillet::Quillet* renderer = quillet::getQuilletForPlayer(p);
  p.frameServices().ageGlyphCaches(45000, 15000);
  // The first argument of the ageing call is the current time, and the renderer must now hold it
  // as its clock: 45000, not the 1000 of the earlier call that came before it existed.
  EXPECT_EQ(renderer->m_now, 45000u);
}

TEST(ZRPlayerTest, MoviesKeepTheGlyphRenderersTables) {
  PlayerFixture f;
  // Declared after the fixture, the movies are destroyed before the player they refer to.
  CorePlayerMovies movies(*f.player);
  EXPECT_EQ(movies.rootPlayer().getCsmTables(), nullptr) << "without a maker";
  // The tables come from a function handed in from outside. Until it is set the root movie answers
  // null, and that earlier answer must not stick once the maker is there.
  movies.setCsmTablesMaker(&quillet::createMovieCSMTables);
  // The cast gives null for a missing table and for one of another type, so this one check covers
  // both.
  EXPECT_NE(dynamic_cast<quillet::CSMTables*>(movies.rootPlayer().getCsmTables()), nullptr);
}

}  // namespace
