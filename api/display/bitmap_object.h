// api/display/bitmap_object.h: zemplar::BitmapObject, the native half of
// sprax.display.Bitmap, and its class object. The object's node has a
// character of type 12 whose record (BitmapDataRef, player/display) holds
// the shown surface, the pixel snapping and the smoothing; the object holds
// the BitmapData scripts read back. The record keeps its own reference of
// the surface, so the pixels stay shown however long the script object
// lives. A Bitmap made by script has no node until its bitmap data is first
// set (by its constructor at the latest).
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"
#include "gc/write_barrier.h"

class BitmapDataRef;
class BitmapDataSurface;

namespace zemplar {

class BitmapDataObject;

class BitmapObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 388;

  BitmapObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}
  ~BitmapObject() override { m_bitmapData = nullptr; }

  // Null bitmap data keeps one the object already has (from a symbol);
  // then the two setters.
  void ctor(BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing);
  BitmapDataObject* get_bitmapData();
  // Shows the value's pixels (an empty 0 x 0 bitmap for null, or for bitmap
  // data without a surface), resetting pixel snapping to "auto" and
  // smoothing to false.
  void set_bitmapData(BitmapDataObject* value);
  // Null without a node.
  String* get_pixelSnapping();
  // TypeError 2007 for null (before anything else); ArgumentError 2008 for
  // a name other than "never", "always" and "auto".
  void set_pixelSnapping(String* value);
  bool get_smoothing();
  void set_smoothing(bool value);

 private:
  // The node's record, or null.
  [[nodiscard]] BitmapDataRef* record() const;
  // A node of a new character of type 12 showing the surface.
  void createBitmapNode(BitmapDataSurface* surface);

  Vxgc::WriteBarrierRC<ScriptObject> m_bitmapData;
};

class BitmapClass final : public DisplayObjectClassBase {
 public:
  explicit BitmapClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  // TypeError 2079 for a class linked to a character that is no bitmap.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
