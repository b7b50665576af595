// api/media/camera_roll_object.h: the native half of sprax.media.CameraRoll.
// zemplar::CameraRollClass owns the media manager that does the saving (the
// player's, made with the class object); zemplar::CameraRollObject hands a
// bitmap's pixel canvas to it, one operation per addBitmapData, and receives
// the result as an event on the main thread. The operation holds the
// object (a counted reference) until it is deleted, so a script that drops
// its CameraRoll during a save still gets the event. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_object.h"
#include "player/core/media_manager.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class BitmapDataObject;

class CameraRollObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 375;
  // The errorID of every failed save.
  static constexpr std::int32_t kSaveFailedErrorId = 1;

  CameraRollObject(VTable* ivtable, ScriptObject* prototype);

  // Starts saving the bitmap's pixels and returns at once. TypeError 2007
  // ("bitmapData") for null; ArgumentError 2004 for a bitmap without a
  // pixel canvas (disposed, or never constructed). A bitmap that shares an
  // embedded symbol's pixels takes a copy of its own first. Neither error
  // makes an operation.
  void addBitmapData(BitmapDataObject* bitmapData);

  // The result of a save: "complete" (Event) when it succeeded, else
  // "error" (ErrorEvent, errorID 1, the core's text for it); neither
  // bubbles nor is cancelable.
  static void saveCompleted(Vxgc::RCObject* target, bool failed);
};

class CameraRollClass final : public PlayerClassClosure {
 public:
  // Makes the player's media manager (the generic one without a player).
  explicit CameraRollClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The media manager's answer.
  bool get_supportsAddBitmapData();
  [[nodiscard]] MediaManager& mediaManager() { return *m_mediaManager; }

 private:
  std::unique_ptr<MediaManager> m_mediaManager;
};

}  // namespace zemplar
