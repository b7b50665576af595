// Input records with arbitrary numbers through the player's input handling
// on a stage and the typed dispatch: touch points (any float, NaN and
// infinities included, any id and stage), gesture steps (any phase bits,
// kind, position, values and continuation), keys through the view's three
// entries (any value, special or not, any flags), pointer happenings at any
// stage point with any click count, directly or through the core view's
// pointer, touch and gesture entries (with the stage pan of a stage larger
// than the view), and mouse events with any double
// coordinates and related objects, on a stage with two interactive sprites
// and a non-interactive stand-in. Stand-in display objects take the events
// the stage sends; listeners read every coordinate back (stage coordinates
// convert through the target), print the event, clone it, ask for an update
// after the event and may prevent the default. A crash or a sanitizer
// report (UBSan: a conversion of a value that does not fit) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <memory>
#include <vector>

#include "api/events/event_class_objects.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/input_event_data.h"
#include "player/core/player_view.h"
#include "player/core/view_client.h"
#include "player/core/sprax_key.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_command_list.h"
#include "player/display/mouse_events.h"
#include "player/display/s_object.h"
#include "player/display/touch_events.h"
#include "player/swf/place_info.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/headless_player.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

using events_support::PlayerEventsRuntime;
using events_support::StandInDisplayObject;
using namespace zemplar;

// The runtime is built on the first call and lives until the process ends, so every input shares
// it. Whatever an input attaches to it, such as a player or listeners, has to be detached again
// before the next input starts.
PlayerEventsRuntime& fuzzInputRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

// A cursor over the input that never fails. next() copies at most the bytes that are left over a
// zeroed value, so with two bytes left a four-byte read takes those two, leaves the other two zero
// and ends with at equal to size. Further reads yield zeros and leave the cursor where it is, so a
// record cut short by the end of the input still runs.
struct InputBytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  template <typename T>
  T next() {
    T value{};
    const std::size_t n = size - at < sizeof(T) ? size - at : sizeof(T);
    std::memcpy(&value, data + at, n);
    at += n;
    return value;
  }
};

// The stage's events go to the stand-in display objects' typed dispatch.
class StandInHooks : public DisplayObjectHooks {
 public:
  // Keeps a reference to the runtime, which must outlive the hooks; the function-local static
  // does.
  explicit StandInHooks(PlayerEventsRuntime& rt) : m_rt(rt) {}
  // The stage reports whole coordinates and the typed dispatch takes doubles, so they are widened
  // here. A null related object stays null.
  bool dispatchMouseEvent(Vxgc::RCObject* object, InputEvent type, bool bubbles, bool cancelable, std::int32_t x,
                          std::int32_t y, Vxgc::RCObject* related, std::int32_t clickCount) override {
    return of(object)->dispatchMouseEvent(name(type), bubbles, cancelable, double(x), double(y),
                                          related != nullptr ? of(related) : nullptr, 0, clickCount);
  }
  bool doubleClickEnabled(Vxgc::RCObject* object) override { return of(object)->isDoubleClickEnabled(); }
  bool dispatchKeyboardEvent(Vxgc::RCObject* object, InputEvent type, bool bubbles, bool cancelable,
                             std::int32_t charCode, std::int32_t keyCode, std::int32_t keyLocation,
                             bool* dispatched) override {
    return of(object)->dispatchKeyboardEvent(name(type), bubbles, cancelable, charCode, keyCode, keyLocation,
                                             dispatched);
  }
  bool dispatchFocusEvent(Vxgc::RCObject* object, InputEvent type, bool bubbles, bool cancelable,
                          Vxgc::RCObject* related, std::int32_t keyCode) override {
    return of(object)->dispatchFocusEvent(name(type), bubbles, cancelable, related != nullptr ? of(related) : nullptr,
                                          keyCode, nullptr);
  }
  bool dispatchCommandEvent(Vxgc::RCObject* object, InputEvent type) override {
    return of(object)->dispatchSimpleEvent(name(type), true, true);
  }
  // The event's text is a string of a single UTF-16 unit built from the character, while the key
  // goes along unchanged for the event's other fields.
  bool dispatchTextInput(Vxgc::RCObject* object, std::uint32_t character, const SpraxKey& key) override {
    const auto unit = char16_t(character);
    return of(object)->dispatchTextEvent(name(InputEvent::kTextInput), true, true,
                                         m_rt.core->newStringUTF16(&unit, 1), &key);
  }
  // Touch events are sent as not cancelable whatever the caller wants, since the hook has no
  // parameter for it.
  bool dispatchTouchEvent(Vxgc::RCObject* object, InputEvent type, bool bubbles, Vxgc::RCObject* related,
                          const TouchEventData& touch, bool* dispatched) override {
    return of(object)->dispatchTouchEvent(name(type), bubbles, false, touch, related != nullptr ? of(related) : nullptr,
                                          dispatched);
  }
  // Unlike the other hooks this one has no InputEvent: the name comes from the gesture itself.
  // Without a type nothing is sent, the result is false and dispatched is not written here.
  bool dispatchGestureEvent(Vxgc::RCObject* object, const GestureEventData& gesture, bool* dispatched) override {
    return gesture.type != nullptr && of(object)->dispatchGestureEvent(gesture.type, true, false, gesture, dispatched);
  }

 private:
  // The cast is unchecked. It holds because the display objects this program sets on the stage's
  // nodes, the stage object and the two sprites' objects, are all EventDispatcherObjects; an
  // object of another class set on a node would break every hook.
  static EventDispatcherObject* of(Vxgc::RCObject* object) { return static_cast<EventDispatcherObject*>(object); }
  String* name(InputEvent type) { return m_rt.core->internConstantString(inputEventName(type)); }
  PlayerEventsRuntime& m_rt;
};

// The platform view of the stage's core view: 100 x 100 pixels, so that the
// 200 x 200 pixel stage can be panned.
class FuzzViewClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  bool isFullScreen() override { return false; }
  void setFullScreen(bool, bool) override {}
  void presentBitmap(SBitmapCore*) override {}
  // The order is left, right, top, bottom, as in the sprites' bounds below. Making this as large
  // as the stage would leave no room to pan.
  void getContentSize(SRECT& out) override { out = {0, 100, 0, 100}; }
  void getViewBounds(SRECT& out) override { out = {0, 100, 0, 100}; }
  void redraw(const SRECT&) override {}
  std::int32_t setRenderingActive(bool) override { return 0; }
  // No display context and no canvas are supplied, so input is handled without anything to draw
  // into.
  coreplayer::DisplayContext* createDisplayContext(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int32_t) override {
    return nullptr;
  }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
};

// A 200 x 200 pixel stage playing an ActionScript 3 root movie; the sprites
// "left" and "right" cover the halves of its upper band (0..4000 by
// 0..2000 twips); the root takes what hits neither.
class FuzzStage {
 public:
  // The order matters: the movies need the player, the stage needs the root movie, and the sprites
  // need both the root movie and the stage's root node. The view comes last, over the finished
  // stage. The player takes a reference to m_async, which is why that member is declared first.
  FuzzStage(PlayerEventsRuntime& rt, EventDispatcherObject* stageObject, EventDispatcherObject* left,
            EventDispatcherObject* right)
      : m_async(), m_player(new HeadlessPlayer(m_async, rt.gc)), m_hooks(rt) {
    rt.attachPlayer(m_player.get());
    m_player->m_displayObjectHooks = &m_hooks;
    m_movies = std::make_unique<CorePlayerMovies>(*m_player);
    m_movies->rootPlayer().m_version = 10;
    m_movies->rootPlayer().m_isActionScript3 = true;
    m_stage = new (rt.gc) DisplayList(*m_player, rt.gc);
    m_stage->setRootMovie(&m_movies->rootPlayer());
    // Maps 4000 twips onto 200 pixels on each axis, 20 twips to a pixel. The border between the
    // two sprites at 2000 twips therefore lies at pixel 100, and the lower half of the stage
    // belongs to the root alone.
    m_stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    m_stage->root()->setDisplayObject(stageObject);
    leftNode = sprite(1, 0, left);
    rightNode = sprite(2, 2000, right);
    m_view = new (rt.gc) coreplayer::View(m_player.get(), m_stage);
    // This reference keeps the view until the destructor gives it back.
    m_view->incrementRef();
    m_view->setClient(new FuzzViewClient(m_view));
    // The view's entries take script input: frames play, and the stage has
    // touch and gesture listeners.
    m_player->m_playing = true;
    m_movies->rootPlayer().m_frameRect = {0, 4000, 0, 4000};
    m_stage->changeTouchListenerCount(1);
    m_stage->changeGestureListenerCount(1);
    m_rt = &rt;
  }
  // Tears down in reverse order of dependence: the view before the stage it shows, the stage
  // before the characters its nodes were placed from, and the characters before the movies whose
  // root player they point to. The hooks and the runtime let go of the player before it is
  // deleted, because the runtime goes on to serve the next input.
  ~FuzzStage() {
    m_view->decrementRef();
    delete m_stage;
    m_characters.clear();
    m_movies.reset();
    m_player->m_displayObjectHooks = nullptr;
    m_rt->attachPlayer(nullptr);
    m_player.reset();
  }
  FuzzStage(const FuzzStage&) = delete;
  FuzzStage& operator=(const FuzzStage&) = delete;

  CorePlayer& player() { return *m_player; }
  DisplayList& stage() { return *m_stage; }
  coreplayer::View& view() { return *m_view; }
  SObject* leftNode = nullptr;
  SObject* rightNode = nullptr;

 private:
  // Places one filled square of 2000 by 2000 twips on the root and ties it to a script object. The
  // depth doubles as the character id. For x = 2000 the bounds and the path both span 2000 to 4000
  // across and 0 to 2000 down; the two must agree.
  SObject* sprite(std::int32_t depth, std::int32_t x, EventDispatcherObject* object) {
    // The node refers to the character by address, so the vector holds pointers: growing it for
    // the second sprite leaves the first character where it is.
    m_characters.push_back(
        std::make_unique<SCharacter>(&m_movies->rootPlayer(), std::uint16_t(depth), kCharSprite, 0));
    SCharacter* c = m_characters.back().get();
    c->bounds = {x, x + 2000, 0, 2000};
    c->edgeBounds = c->bounds;
    PlaceInfo info;
    info.character = c;
    info.depth = depth;
    SObject* node = DisplayList::placeObject(*m_player, m_stage->root(), info);
    auto* drawing = new DrawingCommandList(*node);
    node->setDrawingCommands(drawing);
    drawing->beginFill(0, 100, 0);
    drawing->moveTo(x, 0, 0);
    drawing->lineTo(x + 2000, 0, 0);
    drawing->lineTo(x + 2000, 2000, 0);
    drawing->lineTo(x, 2000, 0);
    // Returns to the starting corner so that the outline is closed before the fill ends.
    drawing->lineTo(x, 0, 0);
    drawing->endFill();
    node->setDisplayObject(object);
    return node;
  }

  ASyncManager m_async;
  std::unique_ptr<HeadlessPlayer> m_player;
  StandInHooks m_hooks;
  std::unique_ptr<CorePlayerMovies> m_movies;
  std::vector<std::unique_ptr<SCharacter>> m_characters;
  DisplayList* m_stage = nullptr;
  coreplayer::View* m_view = nullptr;
  PlayerEventsRuntime* m_rt = nullptr;
};

// The five gesture types must stay together at indexes 15 to 19, because run() picks a gesture's
// type by that offset. Adding a type before them means changing the offset too.
constexpr const char* kTypes[] = {"mouseDown", "mouseUp", "mouseMove", "click", "doubleClick", "mouseOver",
                                  "keyDown", "keyUp", "textInput", "clear", "paste", "touchBegin", "touchMove",
                                  "touchEnd", "touchTap", "gestureZoom", "gesturePan", "gestureTwoFingerTap",
                                  "gesturePressAndTap", "gestureSwipe"};
// The first four are read from pointer events and the last two from press-and-tap gestures;
// onEvent() splits the table at index 4.
constexpr const char* kReadBack[] = {"localX", "localY", "stageX", "stageY", "tapStageX", "tapStageY"};

class InputRun {
 public:
  explicit InputRun(PlayerEventsRuntime& rt) : m_rt(rt), m_kept(rt.gc) {
    // The stage object has no parent and is the parent of the three objects made after it.
    m_stageObject = m_kept.keep(StandInDisplayObject::make(rt.toplevel, nullptr, nullptr,
                                                          EventDispatcherObject::kInteractiveObjectClass));
    m_stageObject->stageItself = true;
    m_left = makeChild();
    m_right = makeChild();
    // Made without the interactive class and set on no node, so the stage does not pick it as a
    // target; it gets events by direct dispatch and serves as a related object.
    m_plain = m_kept.keep(StandInDisplayObject::make(rt.toplevel, m_stageObject, m_stageObject));
    m_stage = std::make_unique<FuzzStage>(rt, m_stageObject, m_left, m_right);
    // The hook is global and captures this, so only one InputRun may exist at a time and the
    // destructor has to clear it.
    events_support::g_listenerHook = [this](int, EventObject* e) { onEvent(e); };
    for (const char* type : kTypes) {
      // One listener per type is shared by three objects. The right sprite has none, so events
      // aimed at it are not read back.
      FunctionObject* listener = m_kept.keep(rt.newListener(0));
      for (StandInDisplayObject* o : {m_stageObject, m_left, m_plain})
        static_cast<void>(o->addEventListener(rt.str(type), listener, false, 0, false));
    }
  }
  // The hook goes first, so that nothing fired during the teardown reaches a half-destroyed run.
  // The stage goes while m_kept still holds the objects its nodes point to.
  ~InputRun() {
    events_support::g_listenerHook = nullptr;
    for (StandInDisplayObject* o : {m_stageObject, m_left, m_plain}) o->removeAllListeners();
    m_stage.reset();
  }
  InputRun(const InputRun&) = delete;
  InputRun& operator=(const InputRun&) = delete;

  void run(InputBytes& in) {
    CorePlayer& player = m_stage->player();
    DisplayList& stage = m_stage->stage();
    coreplayer::View& view = m_stage->view();
    int steps = 0;
    // At most 399 records run, which bounds the time spent on a long input.
    while (in.more() && ++steps < 400) {
      // One byte both picks the record's kind and carries flags. For example 0xC1 is 193, and 193
      // % 6 is 1, a gesture; bit 0x80 focuses the left sprite, and bit 0x40 sends the gesture
      // through the view and makes listeners prevent the default. It is a member because onEvent()
      // reads it during the dispatch.
      m_action = in.next<std::uint8_t>();
      // Set afresh for each record, so a focus change made by an earlier record does not carry
      // over.
      stage.m_focusObject = (m_action & 0x80) != 0 ? m_stage->leftNode : nullptr;
      // Moves the left object's origin for each record, so that its conversion between local and
      // stage coordinates varies.
      m_left->originX = in.next<std::int16_t>();
      m_left->originY = in.next<std::int16_t>();
      switch (m_action % 6) {
        case 0: {
          TouchEventData touch;
          touch.x = in.next<float>();
          touch.y = in.next<float>();
          touch.contactX = in.next<float>();
          touch.pressure = in.next<float>();
          touch.id = in.next<std::int32_t>();
          touch.stage = in.next<std::uint8_t>() % 4;
          if ((m_action & 0x40) != 0)
            static_cast<void>(view.onTouch(touch));
          else
            static_cast<void>(playerTouchEvent(player, stage, touch));
          break;
        }
        case 1: {
          GestureEventData gesture;
          // A byte of 7 gives 15 + 2 = 17, gestureTwoFingerTap.
          gesture.setType(m_rt.str(kTypes[15 + in.next<std::uint8_t>() % 5]));
          gesture.phase = in.next<std::uint8_t>();
          gesture.x = in.next<std::int32_t>();
          gesture.y = in.next<std::int32_t>();
          gesture.isTransform = in.next<std::uint8_t>() % 2;
          gesture.scaleX = in.next<float>();
          gesture.offsetX = in.next<float>();
          gesture.rotation = in.next<float>();
          // Shares the top bit of the phase byte, so a phase of 0x82 is also a continuing gesture.
          gesture.isContinuing = (gesture.phase & 0x80) != 0;
          if ((m_action & 0x40) != 0)
            static_cast<void>(view.onGesture(gesture));
          else
            static_cast<void>(playerDeliverGesture(player, stage, gesture));
          break;
        }
        case 2: {
          const auto flags = in.next<std::uint8_t>();
          SpraxKey key(in.next<std::int32_t>(), (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                       (flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0, false, true, in.next<std::int32_t>());
          // The same key goes down, is pressed and goes up, so each entry sees the state the one
          // before left behind.
          static_cast<void>(view.onKeyDown(key));
          static_cast<void>(view.onKeyPress(key, (flags & 64) != 0));
          static_cast<void>(view.onKeyUp(key));
          break;
        }
        case 3: {
          // Every kind, the unknown ones among them; or the view's pointer
          // entries (presses, releases, moves and the stage pan).
          const std::int32_t kind = in.next<std::uint8_t>() % 11;
          const std::int32_t x = in.next<std::int32_t>(), y = in.next<std::int32_t>();
          const std::int8_t count = in.next<std::int8_t>();
          // On the view's path the kind is reduced once more: 7 % 3 is 1, a release. A move has no
          // click count, so the low bit of count becomes its flag instead.
          if ((m_action & 0x40) == 0) {
            static_cast<void>(playerMouseEvent(player, stage, kind, x, y, count));
          } else if (kind % 3 == 0) {
            static_cast<void>(view.onMouseDown(x, y, count));
          } else if (kind % 3 == 1) {
            static_cast<void>(view.onMouseUp(x, y, count));
          } else {
            static_cast<void>(view.onMouseMove(x, y, (count & 1) != 0));
          }
          break;
        }
        case 4: {
          // Any doubles, and related objects of every kind.
          StandInDisplayObject* related[] = {nullptr, m_right, m_plain, m_stageObject};
          const double x = in.next<double>(), y = in.next<double>();
          // Goes straight to the object without hit testing, so the coordinates need not lie on
          // the sprite or even be finite.
          m_left->dispatchMouseEvent(m_rt.str("mouseOver"), true, true, x, y,
                                             related[in.next<std::uint8_t>() % 4], in.next<std::int32_t>(),
                                             in.next<std::int32_t>());
          break;
        }
        default:
          m_plain->dispatchMouseEvent(m_rt.str("click"), true, true, in.next<double>(), 0, nullptr, 0, 0);
          break;
      }
    }
  }

 private:
  StandInDisplayObject* makeChild() {
    return m_kept.keep(StandInDisplayObject::make(m_rt.toplevel, m_stageObject, m_stageObject,
                                                  EventDispatcherObject::kInteractiveObjectClass));
  }
  // Every listener call reads the event back in the ways scripts can.
  void onEvent(EventObject* e) {
    // An event that reaches the stage object on its way up from a sprite has another current
    // target and is skipped, so the work below is done at the target only.
    if (e == nullptr || e->currentTarget() != e->target()) return;
    PlayerToplevel* top = m_rt.toplevel;
    const Atom event = e->toAtom();
    const bool pointer = top->isPlayerClassInstance(event, EventDispatcherObject::kMouseEventClass) ||
                         top->isPlayerClassInstance(event, EventDispatcherObject::kTouchEventClass) ||
                         top->isPlayerClassInstance(event, EventDispatcherObject::kGestureEventClass);
    const bool tap = top->isPlayerClassInstance(event, EventDispatcherObject::kPressAndTapGestureEventClass);
    for (std::size_t i = 0; i < sizeof kReadBack / sizeof kReadBack[0]; ++i) {
      // A key event is neither pointer nor tap, so it skips all six names and goes on to be
      // printed and cloned.
      if (i < 4 ? !pointer : !tap) continue;
      static_cast<void>(m_rt.core->toNumber(top->getPublicProperty(event, m_rt.str(kReadBack[i]))));
    }
    static_cast<void>(m_rt.core->atomToString(event));
    static_cast<void>(top->callMethodWithFormat<"">(event, m_rt.str("clone")));
    // This bit also chooses the view's entries in run(), so touches, gestures and pointer records
    // sent that way have their default prevented as well.
    if ((m_action & 0x40) != 0) e->preventDefault();
    if ((m_action & 0x20) != 0) requestUpdateAfterEvent(e);
  }

  PlayerEventsRuntime& m_rt;
  vm_test::KeptObjects m_kept;
  StandInDisplayObject* m_stageObject = nullptr;
  StandInDisplayObject* m_left = nullptr;
  StandInDisplayObject* m_right = nullptr;
  StandInDisplayObject* m_plain = nullptr;
  std::unique_ptr<FuzzStage> m_stage;
  std::uint8_t m_action = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Covers the whole call, including the first one, which builds the runtime.
  const LeakCheckPause noLeakCheck;
  PlayerEventsRuntime& rt = fuzzInputRuntime();
  {
    InputRun run(rt);
    InputBytes in{data, size};
    run.run(in);
  }
  // Runs after the block above has destroyed the run, when its objects are no longer kept, so that
  // garbage does not pile up in the shared runtime from input to input.
  rt.gc->collect(false);
  return 0;
}
