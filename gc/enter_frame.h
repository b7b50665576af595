// gc/enter_frame.h: how threads enter the runtime and how an out-of-memory
// abort leaves it. Every entry from the platform opens a Vxgc::EnterFrame; the
// thread's outermost one is registered with the heap and is the abort's catch
// site. The abort is a Vxgc::HeapAbortException: it unwinds to the outermost
// frame's run(), after the thread's abort-unwind objects (held critical
// sections) were released. Also the out-of-memory listener interface.
#pragma once
#include <cstdint>

namespace Vxgc {

class GC;
class GCHeap;

// Heap status, and the pair (kReclaim, kReclaim) that asks a listener to free
// whatever it can.
enum class MemoryStatus : std::uint32_t {
  kReclaim = 0,
  kNormal = 1,
  kSoftLimit = 2,
  kAbort = 3,  // an out-of-memory abort happened; final
};

class OOMCallback {
 public:
  virtual ~OOMCallback() = default;
  virtual void memoryStatusChange(MemoryStatus from, MemoryStatus to) = 0;
};

// Something a thread holds that an abort must release (all recursion levels),
// registered on the thread's enter frame while held.
class AbortUnwindObject {
 public:
  virtual ~AbortUnwindObject() = default;
  virtual void unwind() = 0;

 private:
  friend class EnterFrame;
  AbortUnwindObject* next = nullptr;
  AbortUnwindObject* previous = nullptr;
};

// Thrown by GCHeap::abort and caught only by the outermost EnterFrame::run.
// Deliberately not a std::exception, so handlers for ordinary errors let it
// pass; a catch (...) must rethrow it.
struct HeapAbortException {};

class EnterFrame {
 public:
  // The tag of the entry that registers only when the heap admits the thread.
  struct UnlessRefused {};
  static constexpr UnlessRefused kUnlessRefused{};

  // Registers the frame when the thread has none (and a heap exists);
  // otherwise the frame is an inner one and changes nothing. The heap is
  // read and registered with under the heap's instance lock, so the last
  // frame leaving an aborted heap cannot destroy it in between.
  EnterFrame();
  // The platform's entry: as above, but a thread without a frame is refused
  // when GCHeap::refusesEntry holds (no heap, or an aborted one). The test
  // and the registration are one step under the instance lock. A refused
  // frame registers nothing and its run() runs nothing.
  explicit EnterFrame(UnlessRefused);
  // Leaves the heap for a registered frame; the heap destroys itself when the
  // last frame leaves after an abort.
  ~EnterFrame();
  EnterFrame(const EnterFrame&) = delete;
  EnterFrame& operator=(const EnterFrame&) = delete;

  // Runs body. The registered frame catches an abort and returns false; an
  // inner frame lets it pass to the outermost one. Code that may allocate must
  // run inside run(), not merely inside the frame's scope.
  template <typename Body>
  [[nodiscard]] bool run(Body&& body) {
    if (refusedEntry) return false;
    if (heap == nullptr) {
      body();
      return true;
    }
    try {
      body();
    } catch (const HeapAbortException&) {
      return false;
    }
    return true;
  }

  // The calling thread's registered frame, or null.
  [[nodiscard]] static EnterFrame* current();
  [[nodiscard]] bool isRegistered() const { return heap != nullptr; }
  // True for a frame made with kUnlessRefused that the heap refused.
  [[nodiscard]] bool refused() const { return refusedEntry; }

  void addAbortUnwindObject(AbortUnwindObject* object);
  void removeAbortUnwindObject(AbortUnwindObject* object);

  // The collector entered on this thread (set by the collector's entry guard).
  GC* getCollector() const { return collector; }
  void setCollector(GC* gc) { collector = gc; }
  // The collector whose reclaim-driven collection runs on this thread.
  GC* getCollectingCollector() const { return collectingCollector; }
  void setCollectingCollector(GC* gc) { collectingCollector = gc; }

 private:
  friend class GCHeap;
  // Releases every abort-unwind object, head first.
  void unwindAll();
  void enter(bool unlessRefused);

  GCHeap* heap = nullptr;  // set only while registered
  GC* collector = nullptr;
  GC* collectingCollector = nullptr;
  AbortUnwindObject* abortUnwindList = nullptr;
  EnterFrame* previous = nullptr;
  bool refusedEntry = false;
};

}  // namespace Vxgc
