// player/core/sound_completion.h: SoundCompletion, the record of one sound
// that finished playing, which the sound mixer hands to its player: the older
// model's sound object that may want "onSoundComplete" (held by its handle,
// so a record never keeps the object alive) and, through a subclass of the
// media layer, the newer API's channel that dispatches its own event.
// Counted: the player's completion list holds one reference; the record is
// deleted through its virtual destructor when the last one goes. Player
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gc/gc_roots.h"
#include "player/core/script_object_base.h"

class SoundCompletion {
 public:
  // One reference, the caller's.
  explicit SoundCompletion(Vxgc::GC* gc) : m_root(std::make_unique<Vxgc::GCRoot>(gc, &m_soundHandle, sizeof(m_soundHandle))) {}
  virtual ~SoundCompletion() = default;
  SoundCompletion(const SoundCompletion&) = delete;
  SoundCompletion& operator=(const SoundCompletion&) = delete;

  // The older model's sound object to tell (null: none).
  void setSoundObject(ScriptObjectBase* sound) { m_soundHandle = sound != nullptr ? sound->getStrongHandle() : nullptr; }
  // Null when none was given or the object is gone.
  [[nodiscard]] ScriptObjectBase* soundObject() const {
    return m_soundHandle != nullptr ? m_soundHandle->resolve() : nullptr;
  }
  // The newer API's channel dispatches its sound-complete event and lets go
  // of the channel; nothing without one.
  virtual void dispatchChannelComplete() {}
  // The record waits in the player's list: what it reports to must outlive
  // the wait (the mixer no longer holds it).
  virtual void keepUntilDelivered() {}

  void addRef() { ++m_refCount; }
  void release() {
    if (--m_refCount == 0) delete this;
  }

 private:
  std::unique_ptr<Vxgc::GCRoot> m_root;  // keeps the handle reachable
  ScriptObjectStrongHandle* m_soundHandle = nullptr;
  std::int32_t m_refCount = 1;
};
