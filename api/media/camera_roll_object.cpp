// api/media/camera_roll_object.cpp: CameraRoll's save request and result
// events, and its class object with the media manager.
#include "api/media/camera_roll_object.h"

#include "api/display/bitmap_data_object.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "render/bitmap/bitmap_data_surface.h"

namespace zemplar {

// ---- CameraRollObject ----

CameraRollObject::CameraRollObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  if (playerCore()->debugger() != nullptr) captureCreationStack();
}

void CameraRollObject::addBitmapData(BitmapDataObject* bitmapData) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(bitmapData, "bitmapData");
  BitmapDataSurface* surface = bitmapData->surface();
  // Embedded pixels are shared with the symbol until a copy is taken.
  if (surface != nullptr) surface->detachFromSymbol();
  // The canvas is fetched after the detach, so the operation gets the pixels as they stand once
  // any copy has been made. A missing surface and a surface without a canvas end in the same
  // check, before an operation exists.
  Canvas* canvas = surface != nullptr ? surface->canvas() : nullptr;
  if (canvas == nullptr) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2004);

  // The cast relies on this class id being registered to CameraRollClass, whose manager is shared
  // by the saves of all CameraRoll objects made from it.
  auto* cameraRoll = static_cast<CameraRollClass*>(toplevel->playerClass(kPlayerClassId));
  MediaManagerOperation* operation = cameraRoll->mediaManager().createOperation();
  // The target and callback go in before start, so a result cannot arrive while there is nobody to
  // receive it.
  operation->setCompletion(this, &CameraRollObject::saveCompleted);
  operation->start(canvas);
}

void CameraRollObject::saveCompleted(Vxgc::RCObject* target, bool failed) {
  // The target is the object addBitmapData passed to setCompletion, which is what makes this
  // downcast valid.
  auto* cameraRoll = static_cast<CameraRollObject*>(target);
  if (cameraRoll == nullptr) return;
  PlayerDudCore* core = cameraRoll->playerCore();
  if (!failed) {
    static_cast<void>(cameraRoll->dispatchSimpleEvent(core->internConstantString("complete"), false, false));
    return;
  }
  static_cast<void>(
      cameraRoll->dispatchErrorEventById(core->internConstantString("error"), false, false, kSaveFailedErrorId));
}

// ---- CameraRollClass ----

CameraRollClass::CameraRollClass(VTable* cvtable) : PlayerClassClosure(cvtable) {
  createDefaultPrototype();
  CorePlayer* player = getCorePlayer();
  // A manager is made in either case, because mediaManager() and get_supportsAddBitmapData()
  // dereference the pointer without a null test.
  m_mediaManager.reset(player != nullptr ? player->createMediaManager() : new MediaManager(nullptr));
}

ScriptObject* CameraRollClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(CameraRollObject))) CameraRollObject(ivtable, prototype);
}

bool CameraRollClass::get_supportsAddBitmapData() { return m_mediaManager->supportsAddBitmapData(); }

}  // namespace zemplar
