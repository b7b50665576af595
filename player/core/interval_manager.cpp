// player/core/interval_manager.cpp: intervals, their firing passes, the next
// short interval's time and the older model's interval natives.
#include "player/core/interval_manager.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/script_stack.h"
#include "player/core/script_value_basics.h"

namespace {

// Runs timed script callbacks in two kinds of pass: one over the whole table, and one for delays
// shorter than a frame. Adding enters an interval under a new id; a pass copies the table to a
// list, tests each entry's target and due time, and fires it, which calls the script and moves its
// base time on. Clearing an id only marks the entry done, and purge deletes it later, because a
// running pass holds raw pointers. The done count, fast count and pass counter must stay in step
// with the table.
std::uint32_t intervalClockNow() { return std::uint32_t(getMillisecondClock()); }

}  // namespace

// ---- intervals ----

IntervalMgr::Interval::Interval(std::int32_t delayMs, bool repeat, CorePlayer* player, const void* owner,
                                ScriptSecurityContext* creator)
    : Vxgc::GCRoot(player->m_gc),
      m_delay(delayMs),
      m_player(player),
      m_owner(owner),
      m_nextTime(intervalClockNow()),
      m_repeat(repeat),
      m_creatorContext(creator) {}

// With a frame of 40 ms and a delay of 1 ms the timer mode gives 4; without the mode the delay
// stays 1.
double IntervalMgr::Interval::effectiveDelay() const {
  if (!m_player->m_intervalTimerMode) return m_delay;
  return std::max(m_delay, m_player->rootFrameInterval() / 10.0);
}

bool IntervalMgr::Interval::isShorterThanFrame() const { return m_delay < m_player->rootFrameInterval(); }

// Repeated calls count once, since the limit check subtracts m_doneCount from the table's size. An
// interval not yet in a table has no manager; addInterval counts it on entry.
void IntervalMgr::Interval::markDone() {
  if (m_done) return;
  m_done = true;
  if (m_manager != nullptr) ++m_manager->m_doneCount;
}

void IntervalMgr::Interval::reschedule() {
  const auto d = std::uint32_t(vmpi::armToUint32(effectiveDelay()));
  m_nextTime += d;
  const std::uint32_t now = intervalClockNow();
  // m_nextTime is the base to which the delay is added again. With a base of 1000 and a delay of
  // 100, firing at 1150 leaves 1100, so the rhythm holds; firing at 1250 is past 1200, so the base
  // becomes 1250 and missed firings are not made up.
  if (now > m_nextTime + d) m_nextTime = now;
}

// ---- classic intervals ----

IntervalMgr::ClassicInterval::ClassicInterval(ScriptObjectBase* target, const ScriptAtom& methodName,
                                              std::int32_t delayMs, bool repeat, std::int32_t argc,
                                              const ScriptAtom* argv, CorePlayer* player,
                                              ScriptSecurityContext* creator)
    : Interval(delayMs, repeat, player, target, creator),
      m_argc(argc < 0 ? 0 : argc),
      m_argv(player->newAtomArray(std::uint32_t(m_argc))) {
  // m_argc is declared before m_argv, so the clamped count is ready when the array is sized. A
  // negative argc becomes 0 and nothing is copied.
  m_target.reset(target);
  m_methodName.assign(methodName);
  for (std::int32_t i = 0; i < m_argc; ++i) m_argv[i].assign(argv[i]);
}

IntervalMgr::ClassicInterval::~ClassicInterval() {
  for (std::int32_t i = 0; i < m_argc; ++i) m_argv[i].release();
  m_methodName.release();
}

// Runs before the due test, so an interval whose target is gone ends even when it is not yet due.
void IntervalMgr::ClassicInterval::checkTarget() {
  if (m_target.resolve() == nullptr) markDone();
}

void IntervalMgr::ClassicInterval::fire() {
  CorePlayer& player = *m_player;
  ActionScriptStack& stack = player.stack();
  // The depth before the arguments go on; the direct path below unwinds to it whatever the call
  // leaves.
  const std::uint32_t depth = stack.count();
  ScriptObjectBase* target = m_target.resolve();
  if (target == nullptr) {
    markDone();
    return;
  }
  // Pushed last to first, so the first argument ends on top.
  for (std::int32_t i = m_argc; i-- > 0;) stack.push(m_argv[i]);
  int ran;
  if (m_methodName.isUndefined()) {
    ran = player.callFunction(nullptr, nullptr, nullptr, m_argc, false, target, 0);
  } else {
    ran = player.callFunction(target, nullptr, &m_methodName, m_argc, false, nullptr, 0);
  }
  if (ran != 0) player.notifyDoActionsManager(false);
  if (player.m_actionsManager != nullptr && player.m_actionsManager->isActive() != 0) {
    // The actions manager still has the player, so unwinding and rescheduling wait for complete().
    player.addDoLater(new DoIntervalCompleteNode(player.m_gc, static_cast<Interval*>(this)));
  } else {
    // Whatever the call left (its result, or arguments nothing took).
    while (stack.count() > depth) static_cast<void>(stack.pop());
    finishCall();
    reschedule();
  }
  if (!m_repeat) markDone();
}

// Both callers have already taken the result off the stack. The flag drops before the update, so a
// request raised during it is not wiped.
void IntervalMgr::ClassicInterval::finishCall() {
  CorePlayer& player = *m_player;
  if (!player.m_updateAfterEvent) return;
  player.m_updateAfterEvent = false;
  player.updateViewsNow();
}

// During shutdown or after an abort the stack and views are left alone and only the schedule moves
// on.
void IntervalMgr::ClassicInterval::complete() {
  if (m_player != nullptr && !m_player->isShuttingDown() && !m_player->m_aborted) {
    static_cast<void>(m_player->stack().pop());
    finishCall();
  }
  reschedule();
}

// ---- the manager ----

void IntervalMgr::IntervalCookies::destroyEntry(Word, Word value) { delete reinterpret_cast<Interval*>(value); }

IntervalMgr::IntervalMgr(CorePlayer* player) : m_player(player) {}

IntervalMgr::~IntervalMgr() {
  // Forces clearAll to delete the intervals instead of only marking them.
  m_walking = false;
  clearAll();
}

double IntervalMgr::frameDelay() const { return m_player->rootFrameInterval(); }

bool IntervalMgr::addInterval(Interval* interval, std::int32_t& outId) {
  // Done intervals no longer count against the limit, but a script that
  // starts and stops a timer in a loop would fill the table with them until
  // the pass's purge: they go once there are as many as live ones allowed.
  // Those of a snapshot a pass is walking stay until it ends.
  if (m_doneCount >= kMaxLiveIntervals) purge(m_walking ? m_walkFirstId : 0);
  CriticalSectionScope guard(m_lock);
  outId = 0;
  // Lets checkAndFire hold the interval back while the counter still has this value.
  interval->m_addedPass = m_passCounter;
  const auto id = std::int32_t(m_nextId);
  HashTable::Word present = 0;
  if (m_cookies.count() - m_doneCount >= kMaxLiveIntervals || m_cookies.lookup(HashTable::Word(id), &present) ||
      !m_cookies.insert(HashTable::Word(id), reinterpret_cast<HashTable::Word>(interval))) {
    // The caller learns the refusal, and the interval is not left behind.
    delete interval;
    return false;
  }
  // Set only once the table holds the interval, so an earlier markDone was not counted and is
  // counted here.
  interval->m_manager = this;
  if (interval->isDone()) ++m_doneCount;
  outId = id;
  // A refused interval uses up no id.
  m_nextId += 1.0;
  if (interval->isShorterThanFrame()) {
    ++m_fastCount;
    // Zero makes the next fast pass recount. Otherwise a frame length that later returned to the
    // cached value would match and keep a count that mixes two lengths.
    if (m_cachedFrameDelay != frameDelay()) m_cachedFrameDelay = 0;
  }
  return true;
}

bool IntervalMgr::clearInterval(std::int32_t id) {
  CriticalSectionScope guard(m_lock);
  HashTable::Word value = 0;
  if (!m_cookies.lookup(HashTable::Word(id), &value)) return false;
  auto* interval = reinterpret_cast<Interval*>(value);
  if (interval->isDone()) return false;
  interval->markDone();
  return true;
}

// Also true for a done interval that awaits its purge, for which clearInterval answers false.
bool IntervalMgr::hasInterval(std::int32_t id) {
  CriticalSectionScope guard(m_lock);
  HashTable::Word value = 0;
  return m_cookies.lookup(HashTable::Word(id), &value);
}

bool IntervalMgr::isClearDenied(std::int32_t id, ScriptSecurityContext* caller) {
  HashTable::Word value = 0;
  {
    CriticalSectionScope guard(m_lock);
    if (!m_cookies.lookup(HashTable::Word(id), &value)) return false;
  }
  auto* interval = reinterpret_cast<Interval*>(value);
  if (interval->isDone() || interval->m_creatorContext == nullptr) return false;
  // A missing caller is denied whenever the interval has a creator.
  return caller == nullptr || !caller->canAccess(interval->m_creatorContext, false);
}

// Done entries are copied too; checkAndFire skips them. The copy lets callbacks change the table
// during the pass.
void IntervalMgr::snapshot(std::vector<Interval*>& out) {
  CriticalSectionScope guard(m_lock);
  m_cookies.forEachValue(
      [](HashTable::Word value, void* list) {
        static_cast<std::vector<Interval*>*>(list)->push_back(reinterpret_cast<Interval*>(value));
      },
      &out);
}

// Intervals are only marked done while a pass runs, so every one of the
// snapshot stays allocated until the pass ends.
void IntervalMgr::fireIntervals() {
  // A callback may lead back here; a nested pass would purge intervals the outer one still walks.
  if (m_firing) return;
  m_firing = true;
  m_walking = true;
  // Intervals added from here on get this id or higher and are not in the snapshot, so addInterval
  // may purge those even during the pass.
  m_walkFirstId = m_nextId;
  std::vector<Interval*> intervals;
  snapshot(intervals);
  for (Interval* interval : intervals) checkAndFire(interval, false);
  m_walking = false;
  purge();
  ++m_passCounter;
  m_firing = false;
}

// Does not purge: intervals that end here stay in the table for a later purge.
void IntervalMgr::fireFastIntervals() {
  if (m_firing) return;
  m_firing = true;
  m_walking = true;
  m_walkFirstId = m_nextId;
  const double delay = frameDelay();
  if (m_cachedFrameDelay != delay) {
    m_cachedFrameDelay = delay;
    std::vector<Interval*> intervals;
    snapshot(intervals);
    m_fastCount = 0;
    for (const Interval* interval : intervals) {
      // Done intervals count as well, because purge takes them off through dropFromFastCount.
      if (interval->m_delay < delay) ++m_fastCount;
    }
  }
  if (m_fastCount != 0) {
    std::vector<Interval*> intervals;
    snapshot(intervals);
    for (Interval* interval : intervals) checkAndFire(interval, true);
    ++m_passCounter;
  }
  m_walking = false;
  m_firing = false;
}

void IntervalMgr::checkAndFire(Interval* interval, bool shortOnly) {
  if (interval->isDone()) return;
  const double delay = frameDelay();
  if (shortOnly && interval->m_delay > delay) return;
  interval->checkTarget();
  if (interval->isDone()) return;
  // The floor of a tenth of a frame applies here in either timer mode: at a 40 ms frame, a delay
  // of 1 is due after 4 ms.
  const auto due = std::int32_t(vmpi::armToInt32(std::max(interval->m_delay, delay / 10.0)));
  const std::uint32_t now = intervalClockNow();
  // The signed difference survives the clock's wrap: base 4294967290 plus 20 wraps to 14, so at
  // time 10 the result is -4 and the interval waits.
  if (std::int32_t(now - (interval->m_nextTime + std::uint32_t(due))) < 0) return;
  // An interval added between passes while the counter is 7 sits out the pass numbered 7 and may
  // fire in the next. A delay of 0 is exempt.
  if (interval->m_addedPass == m_passCounter && interval->m_delay != 0) return;
  interval->fire();
}

// Done intervals and those of a frame or longer are left out, so both results stay kNoFireTime
// when nothing short is live. A base of 1000 with an effective delay of 20 gives 1020.
double IntervalMgr::nextFireTime(double* outShortestDelay) {
  CriticalSectionScope guard(m_lock);
  double next = kNoFireTime, shortest = kNoFireTime;
  struct Query {
    double* next;
    double* shortest;
  } query{&next, &shortest};
  m_cookies.forEachValue(
      [](HashTable::Word value, void* data) {
        const auto* interval = reinterpret_cast<const Interval*>(value);
        auto& q = *static_cast<Query*>(data);
        if (interval->isDone() || !interval->isShorterThanFrame()) return;
        const double delay = interval->effectiveDelay();
        const double due = double(vmpi::armToUint32(delay)) + double(interval->m_nextTime);
        if (due < *q.next) *q.next = due;
        if (delay < *q.shortest) *q.shortest = delay;
      },
      &query);
  if (outShortestDelay != nullptr) *outShortestDelay = shortest;
  return next;
}

void IntervalMgr::removeIntervalsOf(const void* owner) {
  std::vector<Interval*> intervals;
  snapshot(intervals);
  for (Interval* interval : intervals) {
    if (!interval->isOwnedBy(owner)) continue;
    interval->ownerRemoved(owner);
    interval->markDone();
  }
  // A running pass still holds these pointers, so then they are only marked.
  if (!m_walking) purge();
}

// Undoes addInterval's count, but by the present frame length, which may differ from the one
// counted with. Hence the guard at zero and the forced recount.
void IntervalMgr::dropFromFastCount(const Interval* interval) {
  if (!interval->isShorterThanFrame()) return;
  if (m_fastCount > 0) --m_fastCount;
  if (m_cachedFrameDelay != frameDelay()) m_cachedFrameDelay = 0;
}

void IntervalMgr::purge(double firstId) {
  struct Search {
    double firstId;
    std::vector<std::int32_t> doneIds;
  } search{firstId, {}};
  // Ids are gathered first and removed afterwards, so the table does not change under its own
  // walk.
  std::vector<std::int32_t>& doneIds = search.doneIds;
  {
    CriticalSectionScope guard(m_lock);
    m_cookies.forEach(
        [](HashTable::Word key, HashTable::Word value, void* data) {
          auto& s = *static_cast<Search*>(data);
          if (reinterpret_cast<Interval*>(value)->isDone() && double(std::int32_t(key)) >= s.firstId)
            s.doneIds.push_back(std::int32_t(key));
          return true;
        },
        &search);
  }
  for (std::int32_t id : doneIds) {
    HashTable::Word value = 0;
    CriticalSectionScope guard(m_lock);
    if (!m_cookies.lookup(HashTable::Word(id), &value)) continue;
    auto* interval = reinterpret_cast<Interval*>(value);
    // Deferred work for the interval is cancelled, and the counts are settled, before remove
    // deletes it.
    m_player->cancelDoLaterFor(interval);
    dropFromFastCount(interval);
    interval->m_manager = nullptr;
    --m_doneCount;
    static_cast<void>(m_cookies.remove(HashTable::Word(id)));  // deletes the interval
  }
}

void IntervalMgr::clearAll() {
  if (m_walking) {
    // A callback resets the player's content: the pass still holds them.
    std::vector<Interval*> intervals;
    snapshot(intervals);
    for (Interval* interval : intervals) interval->markDone();
    return;
  }
  CriticalSectionScope guard(m_lock);
  // Deletes each interval through destroyEntry, bypassing purge, so both counts are reset by hand.
  // m_nextId runs on, which keeps old ids from naming new intervals.
  m_cookies.removeAll();
  m_fastCount = 0;
  m_doneCount = 0;
}

// ---- the older model's natives ----

bool IntervalMgr::addClassicInterval(ScriptObjectBase* target, const ScriptAtom& methodName, std::int32_t delayMs,
                                     bool repeat, std::int32_t argc, const ScriptAtom* argv, CorePlayer* player,
                                     std::int32_t& outId) {
  outId = 0;
  if (target == nullptr || player == nullptr) return false;
  // Up to version 7 no creator is recorded, and isClearDenied then lets any caller clear the
  // interval.
  ScriptSecurityContext* creator = player->getSwfVersion() > 7 ? player->m_currentSecurityContext : nullptr;
  auto* interval = new ClassicInterval(target, methodName, delayMs, repeat, argc, argv, player, creator);
  // A refused interval is deleted by addInterval, so nothing is freed here.
  return player->intervals().addInterval(interval, outId);
}

namespace {

bool intervalIsCallable(ScriptObjectBase* object) {
  return object != nullptr && (object->nativeHandler() != nullptr || object->functionDefinition() != nullptr);
}

std::int32_t intervalArgumentToInt(CorePlayer& player, const ScriptAtom& value) {
  return std::int32_t(doubleToUInt32(scriptAtomNumberValue(value)));
}

}  // namespace

void IntervalMgr::classicIntervalNative(NativeCallInfo& info) {
  auto* player = static_cast<CorePlayer*>(info.player);
  if (player == nullptr) return;
  if (info.methodIndex == 1) {
    if (info.argc < 1 || info.argv[0].isUndefined()) return;
    const std::int32_t id = intervalArgumentToInt(*player, info.argv[0]);
    if (!player->intervals().isClearDenied(id, player->m_currentSecurityContext))
      static_cast<void>(player->intervals().clearInterval(id));
    return;
  }
  if (info.argc < 2 || info.argv[1].isUndefined()) return;
  ScriptObjectBase* first = info.argv[0].referencedObject();
  ScriptObjectBase* target = nullptr;
  // Stays undefined when a function is given, which tells fire() to call the target itself.
  ScriptAtom methodName;
  std::int32_t delayIndex = 1;
  if (intervalIsCallable(first)) {
    target = first;
  } else {
    if (first == nullptr || info.argc < 3 || info.argv[2].isUndefined()) return;
    target = first;
    scriptAtomInternedName(*player, info.argv[1], methodName);
    delayIndex = 2;
  }
  const std::int32_t delay = intervalArgumentToInt(*player, info.argv[delayIndex]);
  // Function, 100, a, b has four arguments and delayIndex 1, leaving 4 - 1 - 1 = 2 extras. Object,
  // name, 100, a, b has five and delayIndex 2, again leaving 2.
  const std::int32_t extra = info.argc - delayIndex - 1;
  std::int32_t id = 0;
  // Index 0 repeats and index 2 fires once. On refusal the result is not set.
  if (addClassicInterval(target, methodName, delay, info.methodIndex == 0, extra, info.argv + delayIndex + 1, player,
                         id))
    info.result.setInt(id, *player);
}
