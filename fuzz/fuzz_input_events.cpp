// Input records with arbitrary numbers through the input routing and the
// typed dispatch: touch points (any float, NaN and infinities included, any
// id and stage), gesture steps (any phase bits, kind, position and values),
// keys (any value, special or not, any flags), pointer happenings at any
// stage point and mouse events with any double coordinates and related
// objects, on a stage with two interactive stand-ins and a non-interactive
// one. Listeners read every coordinate back (stage coordinates convert
// through the target), print the event, clone it, ask for an update after
// the event and may prevent the default. A crash or a sanitizer report
// (UBSan: a conversion of a value that does not fit) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/events/event_class_objects.h"
#include "api/events/input_router.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/input_event_data.h"
#include "player/core/sprax_key.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

using events_support::PlayerEventsRuntime;
using events_support::StandInDisplayObject;
using namespace zemplar;

PlayerEventsRuntime& fuzzInputRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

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

// The stage takes what hits nothing; two objects cover halves of a band.
class FuzzTargets : public InputTargets {
 public:
  EventDispatcherObject* objectUnderPoint(std::int32_t x, std::int32_t y) override {
    if (y < 0 || y >= 4000) return nullptr;
    if (x >= 0 && x < 2000) return left;
    if (x >= 2000 && x < 4000) return right;
    return nullptr;
  }
  EventDispatcherObject* stageObject() override { return stage; }
  EventDispatcherObject* focusObject() override { return focus; }
  EventDispatcherObject* rootObject() override { return stage; }

  StandInDisplayObject* stage = nullptr;
  StandInDisplayObject* left = nullptr;
  StandInDisplayObject* right = nullptr;
  EventDispatcherObject* focus = nullptr;
};

constexpr const char* kTypes[] = {"mouseDown", "mouseUp", "mouseMove", "click", "doubleClick", "mouseOver",
                                  "keyDown", "keyUp", "textInput", "clear", "paste", "touchBegin", "touchMove",
                                  "touchEnd", "touchTap", "gestureZoom", "gesturePan", "gestureTwoFingerTap",
                                  "gesturePressAndTap", "gestureSwipe"};
constexpr const char* kReadBack[] = {"localX", "localY", "stageX", "stageY", "tapStageX", "tapStageY"};

class InputRun {
 public:
  explicit InputRun(PlayerEventsRuntime& rt) : m_rt(rt), m_kept(rt.gc) {
    m_targets.stage = m_kept.keep(StandInDisplayObject::make(rt.toplevel, nullptr, nullptr,
                                                             EventDispatcherObject::kInteractiveObjectClass));
    m_targets.stage->stageItself = true;
    m_targets.left = makeChild();
    m_targets.right = makeChild();
    m_plain = m_kept.keep(StandInDisplayObject::make(rt.toplevel, m_targets.stage, m_targets.stage));
    events_support::g_listenerHook = [this](int, EventObject* e) { onEvent(e); };
    for (const char* type : kTypes) {
      FunctionObject* listener = m_kept.keep(rt.newListener(0));
      for (StandInDisplayObject* o : {m_targets.stage, m_targets.left, m_plain})
        static_cast<void>(o->addEventListener(rt.str(type), listener, false, 0, false));
    }
  }
  ~InputRun() {
    events_support::g_listenerHook = nullptr;
    for (StandInDisplayObject* o : {m_targets.stage, m_targets.left, m_plain}) o->removeAllListeners();
  }
  InputRun(const InputRun&) = delete;
  InputRun& operator=(const InputRun&) = delete;

  void run(InputBytes& in) {
    InputRouter router(m_rt.core, m_targets);
    int steps = 0;
    while (in.more() && ++steps < 400) {
      m_action = in.next<std::uint8_t>();
      m_targets.focus = (m_action & 0x80) != 0 ? m_targets.left : nullptr;
      m_targets.left->originX = in.next<std::int16_t>();
      m_targets.left->originY = in.next<std::int16_t>();
      switch (m_action % 6) {
        case 0: {
          TouchEventData touch;
          touch.x = in.next<float>();
          touch.y = in.next<float>();
          touch.contactX = in.next<float>();
          touch.pressure = in.next<float>();
          touch.id = in.next<std::int32_t>();
          touch.stage = in.next<std::uint8_t>() % 4;
          router.touchEvent(touch);
          break;
        }
        case 1: {
          GestureEventData gesture;
          gesture.setType(m_rt.str(kTypes[15 + in.next<std::uint8_t>() % 5]));
          gesture.phase = in.next<std::uint8_t>();
          gesture.x = in.next<std::int32_t>();
          gesture.y = in.next<std::int32_t>();
          gesture.isTransform = in.next<std::uint8_t>() % 2;
          gesture.scaleX = in.next<float>();
          gesture.offsetX = in.next<float>();
          gesture.rotation = in.next<float>();
          router.gestureEvent(gesture);
          break;
        }
        case 2: {
          const auto flags = in.next<std::uint8_t>();
          SpraxKey key(in.next<std::int32_t>(), (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                       (flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0, false, true, in.next<std::int32_t>());
          router.keyDown(key);
          router.keyPress(key, (flags & 64) != 0);
          router.keyUp(key);
          break;
        }
        case 3: {
          const auto kind = in.next<std::uint8_t>() % 3;
          static constexpr InputRouter::PointerKind kKinds[] = {
              InputRouter::PointerKind::kPress, InputRouter::PointerKind::kRelease, InputRouter::PointerKind::kMove};
          router.pointerEvent(kKinds[kind], in.next<std::int32_t>(), in.next<std::int32_t>(),
                              in.next<std::int8_t>());
          break;
        }
        case 4: {
          // Any doubles, and related objects of every kind.
          StandInDisplayObject* related[] = {nullptr, m_targets.right, m_plain, m_targets.stage};
          const double x = in.next<double>(), y = in.next<double>();
          m_targets.left->dispatchMouseEvent(m_rt.str("mouseOver"), true, true, x, y,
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
    return m_kept.keep(StandInDisplayObject::make(m_rt.toplevel, m_targets.stage, m_targets.stage,
                                                  EventDispatcherObject::kInteractiveObjectClass));
  }
  // Every listener call reads the event back in the ways scripts can.
  void onEvent(EventObject* e) {
    if (e == nullptr || e->currentTarget() != e->target()) return;
    PlayerToplevel* top = m_rt.toplevel;
    const Atom event = e->toAtom();
    const bool pointer = top->isPlayerClassInstance(event, EventDispatcherObject::kMouseEventClass) ||
                         top->isPlayerClassInstance(event, EventDispatcherObject::kTouchEventClass) ||
                         top->isPlayerClassInstance(event, EventDispatcherObject::kGestureEventClass);
    const bool tap = top->isPlayerClassInstance(event, EventDispatcherObject::kPressAndTapGestureEventClass);
    for (std::size_t i = 0; i < sizeof kReadBack / sizeof kReadBack[0]; ++i) {
      if (i < 4 ? !pointer : !tap) continue;
      static_cast<void>(m_rt.core->toNumber(top->getPublicProperty(event, m_rt.str(kReadBack[i]))));
    }
    static_cast<void>(m_rt.core->atomToString(event));
    static_cast<void>(top->callMethodWithFormat<"">(event, m_rt.str("clone")));
    if ((m_action & 0x40) != 0) e->preventDefault();
    if ((m_action & 0x20) != 0) requestUpdateAfterEvent(e);
  }

  PlayerEventsRuntime& m_rt;
  vm_test::KeptObjects m_kept;
  FuzzTargets m_targets;
  StandInDisplayObject* m_plain = nullptr;
  std::uint8_t m_action = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LeakCheckPause noLeakCheck;
  PlayerEventsRuntime& rt = fuzzInputRuntime();
  {
    InputRun run(rt);
    InputBytes in{data, size};
    run.run(in);
  }
  rt.gc->collect(false);
  return 0;
}
