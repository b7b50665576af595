// Event dispatch on random sequences of operations: listeners added and
// removed (strong, weak, anonymous weak, both phases, priorities -2..2),
// events dispatched on plain dispatchers and on a small tree of stand-in
// display objects, full collections, removeAllListeners, and listeners that
// stop propagation, remove themselves, add others, dispatch again or throw
// while an event is delivered. A model of the registrations of the plain
// dispatchers checks every add and remove result, hasEventListener, and the
// order in which quiet listeners run. A crash, a sanitizer report or a
// mismatch is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "fuzz/leak_check_pause.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using events_support::PlayerEventsRuntime;
using events_support::StandInDisplayObject;
using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Built on the first input and shared by all later ones, so what a single input sets up lives in
// EventsRun and is torn down with it.
PlayerEventsRuntime& fuzzEventsRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

// kCount is the modulus that turns an input byte into an action, so new actions go before it.
enum class Action : std::uint8_t { kNone, kStop, kStopImmediate, kRemoveSelf, kAddOther, kDispatchAgain, kThrow, kCount };

// Indices 0 to 2 in dispatchers are plain and 3 to 6 are display objects. Tests of the form d <
// kPlain depend on this split.
constexpr int kPlain = 3;     // plain dispatchers, modelled
constexpr int kDisplay = 4;   // stand-in display objects: stage, two children, a grandchild
constexpr int kListeners = 8; // kept listener functions
constexpr int kTypes = 3;
// Shared by a whole run and not reset per dispatch. Once it is spent, listeners are still recorded
// in calls but carry out no action, which bounds runs where every call dispatches again.
constexpr int kCallBudget = 4000;
constexpr int kMaxNesting = 300;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  // Yields 0 past the end, so an operation cut short by the end of the input still runs with zero
  // operands and run then stops.
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// Entries sit in the order they were added, which expectedOrder uses to break ties between equal
// priorities.
struct Registration {
  int listener;
  int priority;
};

class EventsRun {
 public:
  // Listener i is created with id i, so the id passed to the hook also indexes listeners and
  // actions. The vectors hold bare pointers; kept holds the objects through the collections that
  // run triggers.
  explicit EventsRun(PlayerEventsRuntime& rt) : rt(rt), kept(rt.gc) {
    for (const char* name : {"alpha", "beta", "enterFrame"}) types.push_back(kept.keep(rt.str(name)));
    for (int i = 0; i < kPlain; ++i) dispatchers.push_back(kept.keep(rt.newDispatcher()));
    StandInDisplayObject* stage = kept.keep(StandInDisplayObject::make(rt.toplevel, nullptr, nullptr));
    stage->stageItself = true;
    StandInDisplayObject* left = kept.keep(StandInDisplayObject::make(rt.toplevel, stage, stage));
    StandInDisplayObject* right = kept.keep(StandInDisplayObject::make(rt.toplevel, stage, stage));
    StandInDisplayObject* leaf = kept.keep(StandInDisplayObject::make(rt.toplevel, left, stage));
    stage->firstChild = left;
    left->nextSibling = right;
    left->firstChild = leaf;
    // The order stage, left, right, leaf gives indices 3, 4, 5 and 6, which reparent relies on.
    for (StandInDisplayObject* d : {stage, left, right, leaf}) dispatchers.push_back(d);
    for (int i = 0; i < kListeners; ++i) listeners.push_back(kept.keep(rt.newListener(i)));
    actions.assign(kListeners, Action::kNone);
    events_support::g_listenerHook = [this](int id, EventObject* event) { onCall(id, event); };
  }
  // The hook is a global that captures this, so it must be cleared before the run goes away.
  ~EventsRun() {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
  }

  void run(Bytes& in) {
    while (in.more()) {
      const std::uint8_t op = in.next();
      // The low three bits choose the operation, and each one then takes its own operand bytes.
      // For example 0x0A is 10, and 10 % 8 = 2 dispatches.
      switch (op % 8) {
        case 0: add(in.next(), in.next(), in.next()); break;
        case 1: remove(in.next(), in.next()); break;
        case 2: dispatch(in.next(), in.next()); break;
        case 3: rt.gc->collect(false); break;
        case 4: removeAll(in.next()); break;
        case 5: actions[in.next() % kListeners] = Action(in.next() % std::uint8_t(Action::kCount)); break;
        case 6: checkHas(in.next()); break;
        case 7: reparent(in.next()); break;
      }
    }
  }

 private:
  using Key = std::tuple<int, int, bool>;  // dispatcher, type, capture

  // An anonymous weak listener may vanish at a collection, so once a dispatcher has had one, its
  // listener order and hasEventListener are no longer predicted. Add and remove results of kept
  // listeners are still checked there.
  bool modelled(int d) const { return d < kPlain && !anonymous[std::size_t(d)]; }

  // With a = 0x12 (18), 18 % 7 = 4 picks the left child and 18 >> 4 = 1 picks "beta". With b =
  // 0x0D (13), bit 0 asks for the capture phase, bit 1 is clear so the reference is strong, and 13
  // >> 2 = 3 gives priority 3 - 2 = 1.
  void add(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int d = a % (kPlain + kDisplay);
    const int type = (a >> 4) % kTypes;
    const bool capture = (b & 1) != 0;
    const bool weak = (b & 2) != 0;
    const int priority = int((b >> 2) % 5) - 2;
    if ((b & 0x80) != 0) {
      // An anonymous weak listener: nothing keeps it.
      static_cast<void>(dispatchers[std::size_t(d)]->addEventListener(types[std::size_t(type)],
                                                                       rt.newListener(1000), capture, priority, true));
      if (d < kPlain) anonymous[std::size_t(d)] = true;
      return;
    }
    const int l = c % kListeners;
    const bool added = dispatchers[std::size_t(d)]->addEventListener(types[std::size_t(type)],
                                                                      listeners[std::size_t(l)], capture, priority, weak);
    if (d >= kPlain) return;
    auto& regs = model[Key{d, type, capture}];
    const bool present = std::any_of(regs.begin(), regs.end(), [&](const Registration& r) { return r.listener == l; });
    // Adding must succeed exactly when the listener is not yet registered for this type and phase.
    // A duplicate leaves the model's entry with its first priority and place. The weak flag is not
    // modelled, because the run itself keeps these listeners alive.
    check(added == !present);
    if (added) regs.push_back({l, priority});
  }

  // The real removal has already happened when this is called; removed is its result, compared
  // with the model before the model follows.
  void removeModelled(int d, int type, bool capture, int l, bool removed) {
    if (d >= kPlain) return;
    auto& regs = model[Key{d, type, capture}];
    const auto it = std::find_if(regs.begin(), regs.end(), [&](const Registration& r) { return r.listener == l; });
    check(removed == (it != regs.end()));
    if (it != regs.end()) regs.erase(it);
  }

  void remove(std::uint8_t a, std::uint8_t b) {
    const int d = a % (kPlain + kDisplay);
    const int type = (a >> 4) % kTypes;
    const bool capture = (b & 1) != 0;
    const int l = (b >> 1) % kListeners;
    removeModelled(d, type, capture, l,
                   dispatchers[std::size_t(d)]->removeEventListener(types[std::size_t(type)], listeners[std::size_t(l)],
                                                                    capture));
  }

  void removeAll(std::uint8_t a) {
    const int d = a % (kPlain + kDisplay);
    dispatchers[std::size_t(d)]->removeAllListeners();
    // Both phases of each type are dropped from the model. The anonymous mark stays set for the
    // rest of the run.
    if (d < kPlain) {
      for (int t = 0; t < kTypes; ++t) {
        for (bool capture : {false, true}) model.erase(Key{d, t, capture});
      }
    }
  }

  // The order a quiet dispatch on a plain dispatcher must follow.
  std::vector<int> expectedOrder(int d, int type) {
    // Works on a copy, so the model keeps its registration order. Only non-capture registrations
    // count, since a plain dispatcher has no ancestors and is itself the target.
    std::vector<Registration> regs = model[Key{d, type, false}];
    // The sort must be stable: listeners 4, 2 and 5 added with priorities 0, 2 and 0 have to run
    // as 2, 4, 5.
    std::stable_sort(regs.begin(), regs.end(), [](const Registration& x, const Registration& y) { return x.priority > y.priority; });
    std::vector<int> ids;
    for (const Registration& r : regs) ids.push_back(r.listener);
    return ids;
  }

  bool quiet(const std::vector<int>& ids) const {
    return std::all_of(ids.begin(), ids.end(), [&](int id) { return actions[std::size_t(id)] == Action::kNone; });
  }

  void dispatch(std::uint8_t a, std::uint8_t b) {
    const int d = a % (kPlain + kDisplay);
    const int type = (a >> 4) % kTypes;
    // Taken before the dispatch, because listeners can change the model while the event is
    // delivered.
    const std::vector<int> expected = modelled(d) ? expectedOrder(d, type) : std::vector<int>{};
    calls.clear();
    EventObject* event = rt.newEvent(types[std::size_t(type)], (b & 1) != 0, (b & 2) != 0);
    ExceptionFrame frame;
    frame.beginTry(rt.core);
    try {
      static_cast<void>(dispatchers[std::size_t(d)]->dispatchEventFunction(event));
      frame.endTry();
    } catch (const ThrownException&) {
      // Error 2094 from a dispatch nested too deep reaches the outermost caller
      // only through a listener, which reports it; nothing else may escape.
      frame.beginCatch();
      check(false);
    }
    // The order is compared only if no expected listener has an action, since stopping, removing,
    // adding or dispatching again would change which calls are recorded.
    if (modelled(d) && quiet(expected) && depth == 0) {
      std::vector<int> kept;
      for (int id : calls) {
        if (id < kListeners) kept.push_back(id);
      }
      check(kept == expected);
    }
  }

  void checkHas(std::uint8_t a) {
    const int d = a % kPlain;
    const int type = (a >> 4) % kTypes;
    if (!modelled(d)) return;
    // hasEventListener does not distinguish phases, so a registration in either one counts.
    const bool expected = !model[Key{d, type, false}].empty() || !model[Key{d, type, true}].empty();
    check(dispatchers[std::size_t(d)]->hasEventListener(types[std::size_t(type)]) == expected);
  }

  // Moves the grandchild under the other child, or off the stage.
  void reparent(std::uint8_t a) {
    // Bit 0 of a selects left or right as the parent, and bit 1 clears the stage pointer while the
    // parent stays set. So a = 3 gives right as parent and no stage.
    auto* leaf = static_cast<StandInDisplayObject*>(dispatchers[kPlain + 3]);
    auto* stage = static_cast<StandInDisplayObject*>(dispatchers[kPlain]);
    leaf->parent = static_cast<StandInDisplayObject*>(dispatchers[std::size_t(kPlain + 1 + (a & 1))]);
    leaf->stage = (a & 2) != 0 ? nullptr : stage;
  }

  // Runs inside a delivery, once per listener called. The call is recorded before any early
  // return, so the order check sees it even when the budget is spent.
  void onCall(int id, EventObject* event) {
    calls.push_back(id);
    if (id >= kListeners || event == nullptr || ++budget > kCallBudget) return;
    // The current target is where this listener is registered, which on the display tree may
    // differ from where the event was dispatched. Together with the phase it identifies the
    // registration to change.
    auto* target = EventDispatcherObject::asDispatcher(event->currentTarget());
    const bool capture = event->phase() == EventObject::kCapturingPhase;
    const int d = indexOf(target);
    const int type = typeIndex(event->type());
    switch (actions[std::size_t(id)]) {
      case Action::kNone: break;
      case Action::kStop: event->stopPropagation(); break;
      case Action::kStopImmediate: event->stopImmediatePropagation(); break;
      case Action::kRemoveSelf:
        if (target != nullptr && d >= 0)
          removeModelled(d, type, capture, id, target->removeEventListener(event->type(), listeners[std::size_t(id)], capture));
        break;
      case Action::kAddOther:
        if (target != nullptr && d >= 0) {
          // Wraps around, so listener 7 adds listener 0.
          const int other = (id + 1) % kListeners;
          const bool added = target->addEventListener(event->type(), listeners[std::size_t(other)], capture, 0, false);
          // The same rule as in add, applied during a delivery; display objects have no model to
          // update.
          if (d < kPlain) {
            auto& regs = model[Key{d, type, capture}];
            const bool present =
                std::any_of(regs.begin(), regs.end(), [&](const Registration& r) { return r.listener == other; });
            check(added == !present);
            if (added) regs.push_back({other, 0});
          }
        }
        break;
      case Action::kDispatchAgain:
        // Plain dispatchers count no depth (compiled listeners meet the
        // stack check instead); the run bounds its own nesting.
        if (target != nullptr && depth < kMaxNesting) {
          ++depth;
          static_cast<void>(target->dispatchEventFunction(rt.newEvent(event->type(), event->bubbles())));
          --depth;
        }
        break;
      // The error must be absorbed by the delivery around the listener, since dispatch traps if an
      // exception reaches it.
      case Action::kThrow: rt.toplevel->throwTypeError(1009);
      case Action::kCount: break;
    }
  }

  int indexOf(EventDispatcherObject* d) const {
    for (std::size_t i = 0; i < dispatchers.size(); ++i) {
      if (dispatchers[i] == d) return int(i);
    }
    return -1;
  }
  int typeIndex(String* type) const {
    // Compares string pointers, not contents; this works because the run creates its events with
    // the strings held in types.
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) return int(i);
    }
    return 0;
  }

  PlayerEventsRuntime& rt;
  vm_test::KeptObjects kept;
  std::vector<String*> types;
  std::vector<EventDispatcherObject*> dispatchers;
  std::vector<FunctionObject*> listeners;
  std::vector<Action> actions;
  // Holds entries for plain dispatchers only.
  std::map<Key, std::vector<Registration>> model;
  bool anonymous[kPlain] = {};
  std::vector<int> calls;
  int budget = 0;
  int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LeakCheckPause noLeakCheck;
  PlayerEventsRuntime& rt = fuzzEventsRuntime();
  {
    // The inner scope destroys the run before the final collection, so this input's objects are no
    // longer kept when the shared heap is collected.
    EventsRun run(rt);
    Bytes in{data, size};
    run.run(in);
  }
  rt.gc->collect(false);
  return 0;
}
