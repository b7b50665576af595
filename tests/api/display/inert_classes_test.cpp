// The classes that answer as a platform without them: accessibility, native
// menus and windows, the window options, the host's screen, the shader
// classes without shader programs, DUD1Movie without interop; and the
// records and constants of the compiled display classes.
#include <gtest/gtest.h>

#include <cmath>

#include "api/display/native_window_objects.h"
#include "api/display/shader_objects.h"
#include "gc/system_alloc.h"
#include "platform/host/host_screen.h"
#include "player/core/screen_manager.h"
#include "tests/api/display/drawing_test_support.h"

namespace display_api_test {
namespace {

// Player class ids of the classes tested here.
constexpr std::uint32_t kAccessibilityImplementation = 6;
constexpr std::uint32_t kAccessibilityProperties = 7;
constexpr std::uint32_t kAccessibility = 26;
constexpr std::uint32_t kColorCorrection = 45;
constexpr std::uint32_t kColorCorrectionSupport = 48;
constexpr std::uint32_t kFocusDirection = 50;
constexpr std::uint32_t kFrameLabel = 51;
constexpr std::uint32_t kScene = 75;
constexpr std::uint32_t kShaderParameterType = 79;
constexpr std::uint32_t kShaderPrecision = 80;
constexpr std::uint32_t kNativeWindowInitOptions = 151;
constexpr std::uint32_t kShaderData = 222;
constexpr std::uint32_t kByteArray = 304;
constexpr std::uint32_t kNativeMenu = 336;
constexpr std::uint32_t kNativeWindow = 357;
constexpr std::uint32_t kNativeMenuItem = 360;
constexpr std::uint32_t kScreen = 361;
constexpr std::uint32_t kShaderJob = 368;
constexpr std::uint32_t kDud1Movie = 387;

class InertClassesTest : public ::testing::Test, public DrawingFixture {
 protected:
  std::string text(Atom value) { return vm_test::text(core->atomToString(value)); }
  // The thrown error's id and class, "none" when nothing was thrown.
  std::string errorOf(const std::function<void()>& f) {
    // Joins class and id into one string such as "ArgumentError 2004", so a single comparison
    // checks both and a failure prints both.
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
};

// Covers three classes: the static one that reports no listener, the plain record whose values are
// kept, and the base implementation with its default answers.
TEST_F(InertClassesTest, AccessibilityAnswersThatNothingListens) {
  ClassClosure* accessibility = cls(kAccessibility);
  EXPECT_EQ(get(accessibility, "active"), atom::kFalse);
  // The target is null on purpose: error 2014 shows that the missing feature is reported ahead of
  // any complaint about the argument.
  EXPECT_EQ(errorOf([&] { call(accessibility, "sendEvent", {atom::kNullObject, num(0), num(0)}); }),
            "IllegalOperationError 2014")
      << "not a null-argument error";
  EXPECT_EQ(errorOf([&] { call(accessibility, "updateProperties"); }), "IllegalOperationError 2014");
  EXPECT_EQ(get(accessibility, "active"), atom::kFalse);
  // The class has static members only, so constructing it is an error.
  EXPECT_EQ(errorOf([&] { make(kAccessibility); }), "ArgumentError 2012");

  ScriptObject* properties = make(kAccessibilityProperties);
  // Unset text reads back as an empty string, not as null.
  EXPECT_EQ(text(get(properties, "name")), "");
  EXPECT_EQ(text(get(properties, "shortcut")), "");
  EXPECT_EQ(get(properties, "silent"), atom::kFalse);
  EXPECT_EQ(get(properties, "noAutoLabeling"), atom::kFalse);
  set(properties, "name", str("Play")->toAtom());
  EXPECT_EQ(text(get(properties, "name")), "Play");
  // A display object keeps the record as given.
  ShapeObject* shape = newShape();
  set(shape, "accessibilityProperties", properties->toAtom());
  // Comparing atoms checks identity: the shape hands back the same object, not an equal copy.
  EXPECT_EQ(get(shape, "accessibilityProperties"), properties->toAtom());

  ScriptObject* implementation = make(kAccessibilityImplementation);
  EXPECT_EQ(get(implementation, "errno"), core->intToAtom(0));
  EXPECT_EQ(get(implementation, "stub"), atom::kFalse);
  EXPECT_EQ(call(implementation, "get_accFocus"), core->intToAtom(0));
  // Here the default is a null string, unlike the empty name of the properties record above.
  EXPECT_EQ(call(implementation, "get_accName", {num(1)}), atom::kNullString);
  EXPECT_EQ(call(implementation, "isLabeledBy", {rectangle(0, 0, 1, 1)->toAtom()}), atom::kFalse);
  EXPECT_EQ(call(implementation, "accLocation", {num(1)}), atom::kNullObject);
  // Role and state have no default answer. Each throws with its own id, so the two calls can be
  // told apart.
  EXPECT_EQ(errorOf([&] { call(implementation, "get_accRole", {num(0)}); }), "Error 2143");
  EXPECT_EQ(errorOf([&] { call(implementation, "get_accState", {num(0)}); }), "Error 2144");
}

// The menu classes can be constructed and called without errors, but they store nothing, so each
// read gives the same answer before and after a write.
TEST_F(InertClassesTest, MenusHoldNothing) {
  ScriptObject* menu = make(kNativeMenu);
  ScriptObject* item = make(kNativeMenuItem, {str("Copy")->toAtom(), atom::kTrue});
  EXPECT_EQ(call(menu, "addItem", {item->toAtom()}), atom::kNullObject) << "not the item passed";
  EXPECT_EQ(get(menu, "numItems"), core->intToAtom(0));
  // The list is null rather than an empty array, although the count reads as 0.
  EXPECT_EQ(get(menu, "items"), atom::kNullObject);
  // The item was passed to addItem above, so -1 and the false below confirm that it was dropped.
  EXPECT_EQ(call(menu, "getItemIndex", {item->toAtom()}), core->intToAtom(-1));
  EXPECT_EQ(call(menu, "containsItem", {item->toAtom()}), atom::kFalse);
  EXPECT_EQ(call(menu, "dispatchContextMenuSelect", {atom::kNullObject}), atom::kUndefined);
  EXPECT_EQ(get(cls(kNativeMenu), "isSupported"), atom::kFalse);
  EXPECT_EQ(get(item, "label"), atom::kNullString) << "the label given is not kept";
  EXPECT_EQ(get(item, "isSeparator"), atom::kFalse);
  set(item, "label", str("Paste")->toAtom());
  // The setter accepts the new label without throwing, and the read stays null.
  EXPECT_EQ(get(item, "label"), atom::kNullString);
  EXPECT_EQ(get(item, "mnemonicIndex"), core->intToAtom(0));
  // A clone must be a different object with the same traits. The kind is asserted first because
  // the last check dereferences the atom as an object.
  for (ScriptObject* original : {menu, item}) {
    const Atom copy = call(original, "clone");
    ASSERT_TRUE(atom::isNonNull(copy, AtomKind::Object));
    EXPECT_NE(copy, original->toAtom());
    EXPECT_EQ(atom::pointer<ScriptObject>(copy)->traits(), original->traits());
  }
}

// The options record checks and keeps its values, while the window made from it ignores writes and
// gives fixed answers.
TEST_F(InertClassesTest, AScriptWindowAnswersFixedValues) {
  ScriptObject* options = make(kNativeWindowInitOptions);
  EXPECT_EQ(text(get(options, "systemChrome")), "standard");
  EXPECT_EQ(get(options, "transparent"), atom::kFalse);
  EXPECT_EQ(get(options, "resizable"), atom::kTrue);
  EXPECT_EQ(get(options, "maximizable"), atom::kTrue);
  EXPECT_EQ(get(options, "minimizable"), atom::kTrue);
  EXPECT_EQ(text(get(options, "type")), "normal");
  set(options, "type", str("utility")->toAtom());
  EXPECT_EQ(text(get(options, "type")), "utility");
  set(options, "type", str("modal")->toAtom());
  EXPECT_EQ(text(get(options, "type")), "lightweight") << "a modal window reads back as lightweight";
  // Names are matched by case, so "Normal" is refused. The next read shows that a refused value
  // leaves the earlier one in place.
  EXPECT_EQ(errorOf([&] { set(options, "type", str("Normal")->toAtom()); }), "ArgumentError 2004");
  EXPECT_EQ(text(get(options, "type")), "lightweight");
  EXPECT_EQ(errorOf([&] { set(options, "systemChrome", str("fancy")->toAtom()); }), "ArgumentError 2004");
  // Null gets the same error as an unknown name, not the null-argument error 2007.
  EXPECT_EQ(errorOf([&] { set(options, "type", atom::kNullString); }), "ArgumentError 2004");
  EXPECT_EQ(text(get(options, "systemChrome")), "standard");

  // The player has no platform window here: the window binds nothing.
  auto* window = static_cast<WindowObject*>(make(kNativeWindow, {options->toAtom()}));
  EXPECT_EQ(window->platformWindow(), nullptr);
  struct Read {
    const char* name;
    Atom expected;
  };
  // The expected values stand for the state after the title and width are set below. Width is
  // written as 300 and must still read as 0, and the title must still be null.
  const Read reads[] = {
      {"width", core->intToAtom(0)},    {"height", core->intToAtom(0)}, {"x", core->intToAtom(0)},
      {"y", core->intToAtom(0)},        {"closed", atom::kFalse},       {"visible", atom::kFalse},
      {"active", atom::kFalse},         {"stage", atom::kNullObject},   {"bounds", atom::kNullObject},
      {"menu", atom::kNullObject},      {"title", atom::kNullString},   {"systemChrome", atom::kNullString},
  };
  set(window, "title", str("Main")->toAtom());
  set(window, "width", num(300));
  // The property name is attached to each check, since the values alone would not tell which read
  // failed.
  for (const Read& r : reads) EXPECT_EQ(get(window, r.name), r.expected) << r.name;
  EXPECT_EQ(call(window, "startResize"), atom::kFalse);
  EXPECT_EQ(call(window, "orderInFrontOf", {window->toAtom()}), atom::kFalse);
  EXPECT_EQ(call(window, "globalToScreen", {point(1, 1)->toAtom()}), atom::kNullObject);
  // These four are static, so they are read from the class and not from the window.
  for (const char* name : {"isSupported", "supportsMenu", "supportsNotification", "supportsTransparency"})
    EXPECT_EQ(get(cls(kNativeWindow), name), atom::kFalse) << name;
}

// Follows one platform window through the player: the first script window claims it, later ones
// get none, and only the claiming window's listeners affect it.
TEST_F(InertClassesTest, TheFirstScriptWindowBindsThePlatformWindowAndOnlyThatOne) {
  // A minimal platform window: the overrides do nothing or answer constants, so the state checked
  // below does not come from them.
  struct TestWindow final : coreplayer::Window {
    explicit TestWindow(CorePlayer* player) : Window(player, nullptr, 0) {}
    void close() override {}
    void activateAndShow() override {}
    bool isKeyWindow() override { return true; }
    void bringToFront() override {}
    // The order is xmin, xmax, ymin, ymax, which makes the window 320 wide and 480 high.
    void getBounds(SRECT& out) override { out = {0, 320, 0, 480}; }
    void setBounds(const SRECT&) override {}
    void attachStageView(void*) override {}
    void notifyActivation(bool, bool) override {}
  };
  auto* platform = new (stage.fx.gc) TestWindow(stage.player);
  kept->keepPlain(platform);
  // The platform window has to be set before the first script window is made, because that
  // construction is what binds the two.
  stage.player->setWindow(platform);
  ScriptObject* options = make(kNativeWindowInitOptions);
  set(options, "type", str("lightweight")->toAtom());
  set(options, "resizable", atom::kFalse);
  // Null options fail with a TypeError. The failed attempt must not use up the binding, as the
  // next window made still gets the platform window.
  EXPECT_EQ(errorOf([&] { make(kNativeWindow, {atom::kNullObject}); }), "TypeError 2007");
  auto* first = static_cast<WindowObject*>(make(kNativeWindow, {options->toAtom()}));
  EXPECT_EQ(first->platformWindow(), platform);
  // The link is checked in both directions: script window to platform window, and back.
  EXPECT_EQ(platform->scriptObject(), first);
  // The options reach the platform window: "lightweight" arrives as type 1, and resizable as
  // false.
  EXPECT_EQ(platform->type, 1);
  EXPECT_FALSE(platform->resizable);
  EXPECT_EQ(get(first, "width"), core->intToAtom(0)) << "fixed answers all the same";
  auto* second = static_cast<WindowObject*>(make(kNativeWindow, {options->toAtom()}));
  EXPECT_EQ(second->platformWindow(), nullptr);
  // Making the second window must not take the platform window away from the first.
  EXPECT_EQ(platform->scriptObject(), first);
  EXPECT_EQ(get(first, "stage"), stageObject->toAtom()) << "the first window takes the main stage";
  EXPECT_EQ(stageObject->get__nativeWindow(), first) << "and the stage knows its window";
  // With a window bound to the stage, setting the display state goes through without an error.
  EXPECT_EQ(errorOf([&] { stageObject->desktop_set_displayState(str("normal")); }), "none");
  EXPECT_EQ(get(second, "stage"), atom::kNullObject);

  // Move listeners switch the platform window's move notification.
  FunctionObject* onMove = listener(1);
  FunctionObject* onMoving = listener(2);
  // Takes the method name as a parameter so that adding and removing go through the same call on
  // the first window.
  const auto listenFor = [&](const char* method, const char* type, FunctionObject* f) {
    static_cast<void>(call(first, method, {str(type)->toAtom(), f->toAtom()}));
  };
  // The notification starts off, goes on with the first "move" listener, survives its removal
  // while "moving" is still heard, and goes off once both are gone.
  EXPECT_FALSE(platform->moveNotification());
  listenFor("addEventListener", "move", onMove);
  EXPECT_TRUE(platform->moveNotification());
  listenFor("addEventListener", "moving", onMoving);
  listenFor("removeEventListener", "move", onMove);
  EXPECT_TRUE(platform->moveNotification()) << "a moving listener is left";
  listenFor("removeEventListener", "moving", onMoving);
  EXPECT_FALSE(platform->moveNotification());
  listenFor("addEventListener", "move", onMove);
  // The second window listens too. When the first window's listener is removed, the notification
  // must go off even though this one remains.
  static_cast<void>(call(second, "addEventListener", {str("move")->toAtom(), onMoving->toAtom()}));
  listenFor("removeEventListener", "move", onMove);
  EXPECT_FALSE(platform->moveNotification()) << "another window's listeners do not count";
  // Leaves the player without the test's window when the test ends.
  stage.player->setWindow(nullptr);
}

// Sets a known host screen and checks how script sees it, then which rectangles find it.
TEST_F(InertClassesTest, ScreensAreTheHostsMainScreenFlippedUpward) {
  HostScreen screen;
  screen.bounds = {0, 0, 320, 480};
  // The frame is x, y, width, height with y running down, so the top 20 rows are left out. Its
  // lower edge is 20 + 460 = 480, the bottom of the screen, and measured upward from there its y
  // is 480 - 480 = 0.
  screen.applicationFrame = {0, 20, 320, 460};
  // The main screen is process-wide state, which is why the last line of the test puts a default
  // one back.
  HostScreen::setMainScreen(screen);
  ClassClosure* screens = cls(kScreen);
  const Atom main = get(screens, "mainScreen");
  ASSERT_TRUE(atom::isNonNull(main, AtomKind::Object));
  auto* mainScreen = atom::pointer<ScriptObject>(main);
  EXPECT_EQ(get(mainScreen, "colorDepth"), core->intToAtom(32));
  auto* bounds = atom::pointer<RectangleObject>(get(mainScreen, "bounds"));
  EXPECT_EQ((std::vector<double>{bounds->m_slots.x, bounds->m_slots.y, bounds->m_slots.width, bounds->m_slots.height}),
            (std::vector<double>{0, 0, 320, 480}));
  auto* visible = atom::pointer<RectangleObject>(get(mainScreen, "visibleBounds"));
  EXPECT_EQ((std::vector<double>{visible->m_slots.x, visible->m_slots.y, visible->m_slots.width,
                                 visible->m_slots.height}),
            (std::vector<double>{0, 0, 320, 460}))
      << "the status bar lies above the visible bounds in the upward space";
  EXPECT_NE(get(screens, "mainScreen"), main) << "a new object on every read";
  auto* all = atom::pointer<ArrayObject>(get(screens, "screens"));
  EXPECT_EQ(all->getLength(), 1u);
  // Returns how many screens the rectangle touches. It reads the result as an array, so it suits
  // only calls that do not answer null.
  const auto forRectangle = [&](double x, double y, double w, double h) {
    return atom::pointer<ArrayObject>(call(screens, "getScreensForRectangle", {rectangle(x, y, w, h)->toAtom()}))
        ->getLength();
  };
  // A rectangle starting at x 400 lies right of the 320-wide screen, and the answer is an empty
  // array, not null.
  EXPECT_EQ(forRectangle(400, 0, 10, 10), 0u);
  // Only the 10 by 10 corner from (310, 470) to (320, 480) overlaps, and that is enough to count.
  EXPECT_EQ(forRectangle(310, 470, 50, 50), 1u);
  // Overlap is what counts: a rectangle larger than the screen finds it too, and once.
  EXPECT_EQ(forRectangle(-10, -10, 1000, 1000), 1u);
  EXPECT_EQ(errorOf([&] { call(screens, "getScreensForRectangle", {atom::kNullObject}); }), "TypeError 2007");
  // Only the runtime makes screens.
  EXPECT_EQ(errorOf([&] { make(kScreen); }), "ArgumentError 2012");
  HostScreen::setMainScreen(HostScreen{});
}

// The screens come from the player's screen manager: the rectangle's fields
// rounded to even, each screen a new object over the manager's screen.
TEST_F(InertClassesTest, ScreensAskThePlayersScreenManager) {
  // The depth of 16 differs from the 32 seen with the host's screen, so it shows that the answer
  // came from this manager.
  struct FixedScreen final : coreplayer::Screen {
    SRECT getBounds() override { return {0, 320, 0, 480}; }
    SRECT getVisibleBounds() override { return {0, 320, 0, 460}; }
    std::int32_t getColorDepth() override { return 16; }
  };
  struct RecordingManager final : ScreenManager {
    explicit RecordingManager(Vxgc::GC* gc) : gc(gc) {}
    ScreenList list(std::size_t count) {
      // One slot more than needed is allocated and zeroed, so the list ends in a null pointer: two
      // screens take three slots.
      auto l = static_cast<ScreenList>(Vxgc::systemAlloc((count + 1) * sizeof(coreplayer::Screen*), Vxgc::kZero));
      // The screens are collector memory, but the manager keeps no reference to them other than
      // this list.
      for (std::size_t i = 0; i < count; ++i) l[i] = new (gc) FixedScreen;
      return l;
    }
    // collectAfterList: every allocation after the list is made collects.
    ScreenList getScreens(zemplar::Toplevel*) override {
      ScreenList made = list(screenCount);
      // Greedy collection is switched on only after the list is complete, so it strikes while the
      // caller works through the list. It stays on until the test turns it off.
      if (collectAfterList) gc->getPolicy().setGreedy(true);
      return made;
    }
    coreplayer::Screen* getMainScreen(zemplar::Toplevel*) override { return new (gc) FixedScreen; }
    ScreenList getScreensForRectangle(const SRECT& rect, zemplar::Toplevel*) override {
      asked.push_back(rect);
      // A negative xmin stands for a platform that has no list to give. Any other rectangle gets
      // one screen.
      return rect.xmin < 0 ? nullptr : list(1);
    }
    Vxgc::GC* gc;
    std::vector<SRECT> asked;
    std::size_t screenCount = 2;
    bool collectAfterList = false;
  } manager(stage.fx.gc);
  // The manager is a local variable, so the player must be detached from it before the test
  // returns.
  stage.player->attachScreenManager(&manager);
  ClassClosure* screens = cls(kScreen);
  const Atom first = get(screens, "mainScreen");
  const Atom second = get(screens, "mainScreen");
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  // Two reads give two distinct objects, while the bounds compared below are equal.
  EXPECT_NE(first, second);
  const auto boundsOf = [&](Atom screen) {
    auto* r = atom::pointer<RectangleObject>(get(atom::pointer<ScriptObject>(screen), "bounds"));
    return std::vector<double>{r->m_slots.x, r->m_slots.y, r->m_slots.width, r->m_slots.height};
  };
  EXPECT_EQ(boundsOf(first), boundsOf(second));
  EXPECT_EQ(get(atom::pointer<ScriptObject>(first), "colorDepth"), core->intToAtom(16));
  EXPECT_EQ(atom::pointer<ArrayObject>(get(screens, "screens"))->getLength(), 2u);

  // Halves go to the even neighbour: x 0.5 becomes 0, y 2.5 becomes 2, width 1.5 becomes 2 and
  // height 3.5 becomes 4. The manager is therefore asked for x from 0 to 2 and y from 2 to 6.
  // Rounding halves up would give 1 and 3 for the origin.
  const Atom found = call(screens, "getScreensForRectangle", {rectangle(0.5, 2.5, 1.5, 3.5)->toAtom()});
  // Only getScreensForRectangle records, so the earlier reads leave no entry. The count is
  // asserted before the first entry is used.
  ASSERT_EQ(manager.asked.size(), 1u);
  const SRECT& asked = manager.asked[0];
  EXPECT_EQ((std::vector<int>{asked.xmin, asked.xmax, asked.ymin, asked.ymax}), (std::vector<int>{0, 2, 2, 6}));
  EXPECT_EQ(atom::pointer<ArrayObject>(found)->getLength(), 1u);
  // A null list from the manager reaches script as null, which differs from the empty array for a
  // rectangle that hits nothing.
  EXPECT_EQ(call(screens, "getScreensForRectangle", {rectangle(-5, 0, 1, 1)->toAtom()}), atom::kNullObject)
      << "no list from the platform";

  // The platform's list is unmanaged memory: its screens must outlive the
  // collections that making their Screen objects runs.
  manager.screenCount = 64;
  // From here, reading "screens" runs under greedy collection while it makes 64 objects, giving a
  // screen that is not kept alive many chances to be freed.
  manager.collectAfterList = true;
  auto* many = atom::pointer<ArrayObject>(get(screens, "screens"));
  // Turned off before the checks, which allocate as well and do not need the extra collections.
  stage.fx.gc->getPolicy().setGreedy(false);
  ASSERT_EQ(many->getLength(), 64u);
  // Each screen is asked for its depth through its script object. One freed too early could not be
  // relied on to answer 16.
  for (std::uint32_t i = 0; i < 64; ++i)
    EXPECT_EQ(get(atom::pointer<ScriptObject>(many->getUintProperty(i)), "colorDepth"), core->intToAtom(16)) << i;
  stage.player->attachScreenManager(nullptr);
}

// Shader objects hold what they are given, but running a job fails because there is no program to
// run.
TEST_F(InertClassesTest, ShadersKeepTheirDataAndPrecisionOnly) {
  ScriptObject* empty = make(ShaderObject::kPlayerClassId);
  // Without byte code there is no data object, and this is the case the blend shader check further
  // down relies on.
  EXPECT_EQ(get(empty, "data"), atom::kNullObject);
  ScriptObject* bytes = make(kByteArray);
  ScriptObject* shader = make(ShaderObject::kPlayerClassId, {bytes->toAtom()});
  const Atom data = get(shader, "data");
  ASSERT_TRUE(atom::isNonNull(data, AtomKind::Object));
  // Even an empty byte array is enough to get a data object of the right class.
  EXPECT_TRUE(top->isPlayerClassInstance(data, kShaderData));
  EXPECT_EQ(atom::pointer<ScriptObject>(data)->nextNameIndex(0), 0) << "no dynamic properties";
  EXPECT_EQ(errorOf([&] { set(shader, "byteCode", atom::kNullObject); }), "TypeError 2007");
  EXPECT_EQ(errorOf([&] { make(kShaderData, {atom::kNullObject}); }), "TypeError 2007");
  EXPECT_EQ(text(get(shader, "precisionHint")), "full");
  set(shader, "precisionHint", str("fast")->toAtom());
  EXPECT_EQ(text(get(shader, "precisionHint")), "fast");
  // Only known precision names are accepted, as with the window options.
  EXPECT_EQ(errorOf([&] { set(shader, "precisionHint", str("slow")->toAtom()); }), "ArgumentError 2004");

  // Null for both shader and target is allowed at construction, and the size passed in reads back
  // unchanged.
  ScriptObject* job = make(kShaderJob, {atom::kNullObject, atom::kNullObject, num(5), num(7)});
  EXPECT_EQ(get(job, "shader"), atom::kNullObject);
  EXPECT_EQ(get(job, "target"), atom::kNullObject);
  EXPECT_EQ(get(job, "width"), core->intToAtom(5));
  EXPECT_EQ(get(job, "height"), core->intToAtom(7));
  ScriptObject* target = make(kByteArray);
  ScriptObject* running = make(kShaderJob, {shader->toAtom(), target->toAtom()});
  EXPECT_EQ(get(running, "shader"), shader->toAtom());
  EXPECT_EQ(get(running, "target"), target->toAtom());
  EXPECT_EQ(errorOf([&] { call(running, "start"); }), "ArgumentError 2004") << "no byte code is translated";
  // Progress is a division of rows done by rows in total, so 0 / 0 gives NaN. NaN is unequal to
  // itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(core->toNumber(get(running, "progress")))) << "0 rows of 0";

  // A display object keeps a blend shader with data, but gets no program.
  ShapeObject* shape = newShape();
  // The shader made without byte code has null data and is refused, whereas the one with a data
  // object is accepted.
  EXPECT_EQ(errorOf([&] { set(shape, "blendShader", empty->toAtom()); }), "TypeError 2007");
  EXPECT_EQ(errorOf([&] { set(shape, "blendShader", shader->toAtom()); }), "none");
  // Accepting the shader does not switch the shape's blend mode, which still reads "normal".
  EXPECT_EQ(get(shape, "blendMode"), str("normal")->toAtom());

  EXPECT_EQ(text(get(cls(kShaderPrecision), "FAST")), "fast");
  EXPECT_EQ(text(get(cls(kShaderParameterType), "MATRIX3X3")), "matrix3x3");
}

// Both directions fail with the same error: offering a function to the host, and calling one
// there.
TEST_F(InertClassesTest, DUD1MoviesHaveNoInterop) {
  ScriptObject* movie = make(kDud1Movie);
  FunctionObject* callback = listener(1);
  EXPECT_EQ(errorOf([&] { call(movie, "addCallback", {str("f")->toAtom(), callback->toAtom()}); }),
            "IllegalOperationError 2014");
  EXPECT_EQ(errorOf([&] { call(movie, "call", {str("f")->toAtom(), num(1)}); }), "IllegalOperationError 2014");
}

// The constructor arguments of these records read back as given, and a few constants are sampled
// from classes that only hold names.
TEST_F(InertClassesTest, ScenesFrameLabelsAndConstants) {
  ArrayObject* labels = array({});
  ScriptObject* scene = make(kScene, {str("Scene 1")->toAtom(), labels->toAtom(), num(12)});
  EXPECT_EQ(text(get(scene, "name")), "Scene 1");
  EXPECT_EQ(get(scene, "labels"), labels->toAtom()) << "the array itself, not a copy";
  EXPECT_EQ(get(scene, "numFrames"), core->intToAtom(12));
  ScriptObject* label = make(kFrameLabel, {str("intro")->toAtom(), num(3)});
  EXPECT_EQ(text(get(label, "name")), "intro");
  EXPECT_EQ(get(label, "frame"), core->intToAtom(3));
  EXPECT_EQ(text(get(cls(kFocusDirection), "BOTTOM")), "bottom");
  EXPECT_EQ(text(get(cls(kColorCorrection), "OFF")), "off");
  // The value is not just the constant's name in lower case: DEFAULT_ON reads "defaultOn".
  EXPECT_EQ(text(get(cls(kColorCorrectionSupport), "DEFAULT_ON")), "defaultOn");
}

}  // namespace
}  // namespace display_api_test
