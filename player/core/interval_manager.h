// player/core/interval_manager.h: IntervalMgr, the service behind timed
// callbacks (the older model's setInterval, setTimeout and clearInterval, the
// newer model's Timer, the sensors' update timers), one per player. Intervals
// are entered under ids that start at 1 and are never reused; at most 32 are
// live. The frame step fires the due ones once per frame; between frames the
// timer thread asks when the next interval shorter than a frame falls due and
// the frame timing fires those short ones. An interval is never due more
// often than every tenth of a frame.
//
// The manager owns its intervals. Clearing only marks an interval done; done
// intervals are deleted by the purge after the next frame pass, never while a
// pass walks them, so a callback may clear, add or drop intervals (its own
// included) freely. Intervals are roots of the player's collector: what they
// hold (targets, arguments) lives as long as they do. Adding, clearing and
// the timer thread's query take the manager's lock; firing runs on the player
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "platform/host/critical_section.h"
#include "player/core/hash_table.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

class CorePlayer;
class ScriptObjectBase;
class ScriptObjectStrongHandle;
class ScriptSecurityContext;
struct NativeCallInfo;

class IntervalMgr {
 public:
  static constexpr std::int32_t kMaxLiveIntervals = 32;
  static constexpr std::int32_t kCookieChains = 127;
  // No short interval (nextFireTime), and the clock's range.
  static constexpr double kNoFireTime = 4294967295.0;

  class Interval : public Vxgc::GCRoot {
   public:
    // owner: the object the interval belongs to (its movie, its display
    // object), held hidden so it does not keep the owner alive; may be null.
    Interval(std::int32_t delayMs, bool repeat, CorePlayer* player, const void* owner,
             ScriptSecurityContext* creator);
    ~Interval() override = default;

    virtual void fire() = 0;
    // May mark the interval done (its target is gone).
    virtual void checkTarget() {}
    // The deferred end of a firing (the actions manager held the player).
    virtual void complete() {}
    virtual void ownerRemoved(const void* owner) {}

    // Moves the next time on by the effective delay; an interval that fell
    // behind by more than that fires once and restarts from now.
    void reschedule();
    // The delay; with the player's timer mode at least a tenth of a frame.
    [[nodiscard]] double effectiveDelay() const;
    [[nodiscard]] bool isShorterThanFrame() const;
    [[nodiscard]] bool isOwnedBy(const void* owner) const { return m_owner.get() == owner; }
    [[nodiscard]] bool isDone() const { return m_done; }
    // Done at once: it no longer counts against the limit of live
    // intervals, though the purge deletes it only after the pass.
    void markDone();

    double m_delay;
    CorePlayer* m_player;
    Vxgc::GCHiddenPointer<const void> m_owner;
    std::uint32_t m_nextTime;  // millisecond clock of the last firing (creation at first)
    bool m_done = false;
    bool m_repeat;
    ScriptSecurityContext* m_creatorContext;
    std::int32_t m_addedPass = 0;
    IntervalMgr* m_manager = nullptr;  // set while the manager's table holds it
  };

  // setInterval and setTimeout of the older model: a target function, or a
  // method by name on a target object, with copies of the arguments.
  class ClassicInterval : public Interval {
   public:
    // methodName undefined: the target itself is called.
    ClassicInterval(ScriptObjectBase* target, const ScriptAtom& methodName, std::int32_t delayMs, bool repeat,
                    std::int32_t argc, const ScriptAtom* argv, CorePlayer* player, ScriptSecurityContext* creator);
    // Releases the argument values and the name.
    ~ClassicInterval() override;
    void fire() override;
    void checkTarget() override;
    void complete() override;

   private:
    // The result off the stack and a requested update after the event.
    void finishCall();

    ScriptAtom m_methodName;  // counted
    std::int32_t m_argc;
    ScriptAtom* m_argv;  // counted copies in a collected array this root keeps
    ScriptObjectHold m_target;  // counted: the interval alone may keep its target
  };

  explicit IntervalMgr(CorePlayer* player);
  // Deletes every interval.
  ~IntervalMgr();
  IntervalMgr(const IntervalMgr&) = delete;
  IntervalMgr& operator=(const IntervalMgr&) = delete;

  // Takes the interval and answers its id. Refused (false, id 0, and the
  // interval deleted) when 32 intervals are live (not done; done ones wait
  // for their purge but count no more) or the next id is taken.
  [[nodiscard]] bool addInterval(Interval* interval, std::int32_t& outId);
  // False when absent or already done; else marks it done.
  bool clearInterval(std::int32_t id);
  [[nodiscard]] bool hasInterval(std::int32_t id);
  // The interval exists, is not done, has a creator, and the caller may not
  // act on the creator's content.
  [[nodiscard]] bool isClearDenied(std::int32_t id, ScriptSecurityContext* caller);
  // The frame pass: every due interval fires; done ones are purged after.
  void fireIntervals();
  // Between frames: only intervals shorter than a frame, when any exists.
  void fireFastIntervals();
  // The time the next short interval falls due (kNoFireTime: none), and
  // the shortest such delay.
  [[nodiscard]] double nextFireTime(double* outShortestDelay);
  // Every interval of the owner ends (purged at once unless a pass runs).
  void removeIntervalsOf(const void* owner);
  // Every interval goes (deleted now, or marked done while a pass runs).
  void clearAll();
  // The older model's native group of intervals: index 0 setInterval, 1
  // clearInterval, 2 setTimeout.
  static void classicIntervalNative(NativeCallInfo& info);
  [[nodiscard]] static bool addClassicInterval(ScriptObjectBase* target, const ScriptAtom& methodName,
                                               std::int32_t delayMs, bool repeat, std::int32_t argc,
                                               const ScriptAtom* argv, CorePlayer* player, std::int32_t& outId);

  // The table's entries, done ones awaiting their purge included.
  [[nodiscard]] std::int32_t liveCount() const { return m_cookies.count(); }
  [[nodiscard]] std::int32_t fastCount() const { return m_fastCount; }
  [[nodiscard]] std::int32_t passCount() const { return m_passCounter; }
  [[nodiscard]] PlatformCriticalSection& lock() { return m_lock; }

 private:
  // Owns the intervals: an entry that leaves deletes its interval.
  class IntervalCookies : public HashTable {
   public:
    IntervalCookies() : HashTable(kCookieChains) {}
    ~IntervalCookies() override { removeAll(); }

   protected:
    void destroyEntry(Word key, Word value) override;
  };

  [[nodiscard]] double frameDelay() const;
  // The live intervals in the table's order (chain 0 upward, heads first).
  void snapshot(std::vector<Interval*>& out);
  void checkAndFire(Interval* interval, bool shortOnly);
  // Deletes the done intervals whose id is firstId or more (a pass in
  // progress holds the older ones).
  void purge(double firstId = 0);
  void dropFromFastCount(const Interval* interval);

  CorePlayer* m_player;
  IntervalCookies m_cookies;
  double m_nextId = 1.0;
  std::int32_t m_fastCount = 0;
  // Entries of the table marked done and not yet purged.
  std::int32_t m_doneCount = 0;
  double m_cachedFrameDelay = 0;
  std::int32_t m_passCounter = 0;
  bool m_walking = false;
  // While m_walking: the first id the pass's snapshot does not hold.
  double m_walkFirstId = 0;
  bool m_firing = false;
  PlatformCriticalSection m_lock;
};
