// player/core/media_manager.h: saving images into the device's photo
// library, the player's side. A MediaManager makes one MediaManagerOperation
// per save; the operation is an asynchronous operation whose single result
// (saved or failed) reaches its target on the main thread through the
// player's async manager, after which it is closed: later answers are
// dropped, so the first result wins. The operation counts a reference to
// its target (a collector root alone would not keep a zero-count object
// from the reaper) until it is deleted or its player goes. The generic
// manager saves nothing (every save fails at once); the platform's subclass
// does the saving (platform/ios/services/zr_media_manager.h).
#pragma once
#include <cstdint>

#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "platform/host/async_manager.h"

class Canvas;
class CorePlayer;

class MediaManagerOperation : public Vxgc::GCRoot, public NetworkASync {
 public:
  // Runs on the main thread inside the player: failed is the result. The
  // target is the script object given to setCompletion.
  using Completion = void (*)(Vxgc::RCObject* target, bool failed);

  struct CompletionMessage final : NetworkASyncMessage<CompletionMessage, MediaManagerOperation> {
    explicit CompletionMessage(bool failed) : failed(failed ? 1 : 0) {}
    std::uint8_t failed;
  };

  // Registers with the player's collector (as a root) and async manager.
  explicit MediaManagerOperation(CorePlayer* player);
  ~MediaManagerOperation() override;

  // Counts a reference to the target (releasing any previous one).
  void setCompletion(Vxgc::RCObject* target, Completion completion) {
    m_target = target;
    m_completion = completion;
  }
  [[nodiscard]] Vxgc::RCObject* target() const { return m_target; }

  // Starts saving the canvas's pixels; the generic operation fails at once.
  virtual void start(Canvas* canvas);
  // Any thread: queues the result.
  void postCompletion(bool failed) { postMessage(new CompletionMessage(failed)); }
  // The delivery: the completion runs, then the operation closes.
  void processMessage(CompletionMessage& message);

  // Cancelling stops nothing; detaching does nothing.
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  void detach() override {}
  // The player shut down or is being destroyed: nothing will be delivered,
  // so the target is released now, while its collector still exists (the
  // operation itself may live on until the library answers).
  void onPlayerGone() override;

 protected:
  CorePlayer* m_corePlayer;

 private:
  Vxgc::RCPtr<Vxgc::RCObject> m_target;
  Completion m_completion = nullptr;
};

class MediaManager {
 public:
  explicit MediaManager(CorePlayer* player) : m_player(player) {}
  virtual ~MediaManager() = default;
  MediaManager(const MediaManager&) = delete;
  MediaManager& operator=(const MediaManager&) = delete;

  // A new operation (deleted by the async manager once it is closed and
  // managed).
  [[nodiscard]] virtual MediaManagerOperation* createOperation();
  [[nodiscard]] virtual bool supportsAddBitmapData() { return false; }

 protected:
  CorePlayer* m_player;
};
