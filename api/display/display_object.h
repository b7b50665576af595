// api/display/display_object.h: zemplar::DisplayObject, the native half of
// sprax.display.DisplayObject and the base of every display object: the
// script face of one node of the display list (SObject). The node holds the
// geometry and rendering state; the object holds the identity scripts see,
// its listeners, the security context of the code that made it and a few
// script-level attachments. Every native starts from the node and, when the
// object has none, does nothing (getters answer null, 0 or false).
//
// The natives are spread over three files: display_object.cpp (the object,
// its numbered properties, name, parent, root, stage, mask and the display
// side of the event dispatcher), display_object_rendering.cpp (caching,
// background, scroll rectangle, scale-9 grid, filters, blend mode, cached
// matrix) and display_object_geometry.cpp (hit tests, bounds and point
// conversions). No constructor raises: the class objects' factories run the
// checks that may (display_classes.cpp) before they make the object.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"

class SObject;
class Surface3D;
class SurfaceFilter;
struct SRECT;

namespace coreplayer {
class Surface;
}

namespace zemplar {

class ArrayObject;
class ContainerObject;
class LoaderInfoObject;
class MatrixObject;
class PointObject;
class RectangleObject;
class ShaderObject;
class StageObject;
class TransformObject;
class Vector3DObject;

class DisplayObject : public EventDispatcherObject {
 public:
  // Player class ids named here.
  static constexpr std::uint32_t kPlayerClassId = 332;
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  static constexpr std::uint32_t kTransformClass = 128;
  static constexpr std::uint32_t kDud1MovieClass = 387;
  static constexpr std::uint32_t kShapeClass = 390;
  static constexpr std::uint32_t kContainerClass = 405;
  static constexpr std::uint32_t kStageClass = 414;
  static constexpr std::uint32_t kMovieClipClass = 417;

  // Bits of the flags word.
  static constexpr std::uint32_t kMouseEnabled = 0x1;
  static constexpr std::uint32_t kMouseChildren = 0x2;
  static constexpr std::uint32_t kButtonMode = 0x4;
  static constexpr std::uint32_t kChildrenConstructed = 0x8;
  static constexpr std::uint32_t kIsMovieClip = 0x10;
  // Bound at construction to a node the timeline made: its name is fixed.
  static constexpr std::uint32_t kTimelinePlaced = 0x20;
  static constexpr std::uint32_t kDoubleClickEnabled = 0x40;

  // The numbers of the player's property table by which numeric display
  // properties are addressed.
  enum Property : std::int32_t {
    kX = 0, kY = 1, kScaleX = 2, kScaleY = 3, kAlpha = 6, kVisible = 7, kWidth = 8, kHeight = 9,
    kRotation = 10, kMouseX = 20, kMouseY = 21, kZ = 22, kRotationX = 23, kRotationY = 24,
    kRotationZ = 25, kScaleZ = 26,
  };
  // The least magnitude a 3D scale keeps (a scale is never 0 or NaN).
  static constexpr double kMinimumScale3D = 1.175494351e-36;
  // The node's bytes counted by bytesUsed.
  static constexpr std::uint32_t kNodeBytes = 144;

  // securityContext: the running code's, which the factory has fetched.
  // Adopts the player's pending node when one waits (a timeline-placed
  // object); otherwise the object stays unbound until its class makes a
  // node. mouseEnabled and mouseChildren on, doubleClickEnabled off.
  DisplayObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext);
  // Leaves the node alone: see display_object.cpp.
  ~DisplayObject() override;
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // ArgumentError 2012 naming the object's class when the first of its
  // bases that belongs to a built-in block is the player class classId and
  // the class comes from another block: script classes may not extend
  // DisplayObject (332) or DisplayObjectContainer (405) directly.
  static void checkAbstractBase(VTable* ivtable, std::uint32_t classId);

  [[nodiscard]] SObject* node() const { return m_node; }
  // Binds the object to a node it made (and the node to the object).
  void bindNode(SObject* node);
  // The object forgets its node (the display list destroyed it).
  void forgetNode() { m_node = nullptr; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  void setFlags(std::uint32_t flags) { m_flags = flags; }
  [[nodiscard]] ScriptSecurityContext* securityContext() const { return m_securityContext; }
  void setSecurityContext(ScriptSecurityContext* context) { m_securityContext = context; }
  // The display object of a node, or null.
  [[nodiscard]] static DisplayObject* of(SObject* node);

  // Gives the node a 3D transform when it has none (its 2D matrix carried
  // into the 3D matrix, the 2D matrix reset); invalidate marks it changed
  // once more. Null without a node.
  Surface3D* ensureTransform3D(bool invalidate);
  // The node's bitmap surface, made when missing.
  coreplayer::Surface* ensureSurface();
  // The attached Matrix3D re-reads the node's 3D transform.
  void refreshAttachedMatrix3D();

  // ---- numbered properties ----
  [[nodiscard]] double getDisplayProperty(std::int32_t number);
  void setDisplayProperty(std::int32_t number, double value);
  [[nodiscard]] double getScaledDisplayProperty(std::int32_t number);
  void setScaledDisplayProperty(std::int32_t number, double value);
  [[nodiscard]] bool getBooleanDisplayProperty(std::int32_t number);
  void setBooleanDisplayProperty(std::int32_t number, bool value);

  // ---- natives (display_object.cpp) ----
  double get_x() { return getDisplayProperty(kX); }
  void set_x(double v) { setDisplayProperty(kX, v); }
  double get_y() { return getDisplayProperty(kY); }
  void set_y(double v) { setDisplayProperty(kY, v); }
  double get_z() { return getDisplayProperty(kZ); }
  void set_z(double v) { setDisplayProperty(kZ, v); }
  double get_scaleX() { return getScaledDisplayProperty(kScaleX); }
  void set_scaleX(double v) { setScaledDisplayProperty(kScaleX, v); }
  double get_scaleY() { return getScaledDisplayProperty(kScaleY); }
  void set_scaleY(double v) { setScaledDisplayProperty(kScaleY, v); }
  double get_scaleZ() { return getScaledDisplayProperty(kScaleZ); }
  void set_scaleZ(double v) { setScaledDisplayProperty(kScaleZ, v); }
  double get_alpha() { return getScaledDisplayProperty(kAlpha); }
  void set_alpha(double v) { setScaledDisplayProperty(kAlpha, v); }
  bool get_visible() { return getBooleanDisplayProperty(kVisible); }
  void set_visible(bool v) { setBooleanDisplayProperty(kVisible, v); }
  double get_width() { return getDisplayProperty(kWidth); }
  void set_width(double v) { setDisplayProperty(kWidth, v); }
  double get_height() { return getDisplayProperty(kHeight); }
  void set_height(double v) { setDisplayProperty(kHeight, v); }
  double get_rotation() { return getDisplayProperty(kRotation); }
  void set_rotation(double v) { setDisplayProperty(kRotation, v); }
  double get_rotationX() { return getDisplayProperty(kRotationX); }
  void set_rotationX(double v) { setDisplayProperty(kRotationX, v); }
  double get_rotationY() { return getDisplayProperty(kRotationY); }
  void set_rotationY(double v) { setDisplayProperty(kRotationY, v); }
  double get_rotationZ() { return getDisplayProperty(kRotationZ); }
  void set_rotationZ(double v) { setDisplayProperty(kRotationZ, v); }
  double get_mouseX() { return getDisplayProperty(kMouseX); }
  double get_mouseY() { return getDisplayProperty(kMouseY); }
  // Null without a node or when the node's name is no string.
  String* get_name();
  // TypeError 2007 for null; IllegalOperationError 2078 for a
  // timeline-placed object, even with its own name.
  void set_name(String* name);
  // Null without a parent with a script object; SecurityError 2047 when the
  // running code may not access the parent (the stage needs no check).
  ContainerObject* get_parent();
  // The nearest root clip up the chain (the object itself first), or null.
  DisplayObject* get_root();
  // The Stage when the object is in the stage's tree, else null.
  StageObject* get_stage();
  // The LoaderInfo of the content the object belongs to: the nearest movie
  // root up the chain (the object itself first) gives its Loader's info, or
  // for a movie no Loader owns its root content's info, made on first use.
  // Null for an object outside every movie. (Defined with LoaderInfo, in
  // the loader library above this one.)
  LoaderInfoObject* get_loaderInfo();
  DisplayObject* get_mask();
  // A mask without a node clears the mask.
  void set_mask(DisplayObject* mask);

  // ---- rendering properties (display_object_rendering.cpp) ----
  bool get_cacheAsBitmap();
  void set_cacheAsBitmap(bool value);
  // The colour 0xRRGGBB, or null.
  Atom get_opaqueBackground();
  // Null or undefined clears; other values become a uint whose low 24 bits
  // are kept.
  void set_opaqueBackground(Atom value);
  RectangleObject* get_scrollRect();
  // Snapped to whole pixels (rounded to nearest, ties to even).
  void set_scrollRect(RectangleObject* rect);
  RectangleObject* get_scale9Grid();
  // Stored in twips rounded to nearest; a grid the drawing cannot take
  // raises ArgumentError 2004 and the previous grid is restored.
  void set_scale9Grid(RectangleObject* rect);
  ArrayObject* get_filters();
  // ArgumentError 2005 (the index, "Filter") for an element that is no
  // filter; the filters before it stay.
  void set_filters(ArrayObject* filters);
  // Null for "opaque" (0) and numbers beyond the table.
  String* get_blendMode();
  // TypeError 2007 for null (before the node test); ArgumentError 2008 for
  // a name outside the table (compared exactly).
  void set_blendMode(String* mode);
  MatrixObject* get_cacheAsBitmapMatrix();
  void set_cacheAsBitmapMatrix(MatrixObject* matrix);
  // A new Transform of this object.
  TransformObject* get_transform();
  // TypeError 2007 ("transform") for null; copies the source object's
  // matrix (3D included, or its perspective) and colour transform.
  void set_transform(TransformObject* transform);
  // TypeError 2007 ("blendShader") for null, ("data") for a shader without
  // data. The shader is kept and the node's blend shader dropped; without a
  // program for it (always, on this platform) nothing more happens.
  void set_blendShader(ShaderObject* shader);
  // A plain field.
  ScriptObject* get_accessibilityProperties() { return m_accessibilityProperties; }
  void set_accessibilityProperties(ScriptObject* value) { m_accessibilityProperties = value; }

  // ---- hit tests and conversions (display_object_geometry.cpp) ----
  // TypeError 2007 ("hitTestObject") for an object test without an object.
  bool _hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other);
  RectangleObject* getBounds(DisplayObject* targetCoordinateSpace);
  RectangleObject* getRect(DisplayObject* targetCoordinateSpace);
  // TypeError 2007 ("point") for null.
  PointObject* localToGlobal(PointObject* point);
  PointObject* globalToLocal(PointObject* point);
  // TypeError 2007 ("position") for null; makes the object 3D.
  PointObject* local3DToGlobal(Vector3DObject* point3d);
  // TypeError 2007 ("point"); ArgumentError 2004 for a 2D object.
  Vector3DObject* globalToLocal3D(PointObject* point);
  // The node's bounds in the target's space (kind 1: without strokes, as
  // getRect; 0: with them, as getBounds); false when empty.
  bool computeBounds(SObject* target, SRECT& out, std::int32_t kind);

  // ---- frame scripts (the frame loop asks them of the objects it queued) ----
  // Only a MovieClip has frame scripts; frame numbers are 0-based absolute.
  [[nodiscard]] virtual bool hasFrameScriptForCurrentFrame() { return false; }
  [[nodiscard]] virtual bool hasFrameScript(std::int32_t frame) { return false; }
  virtual void runFrameScript(std::int32_t frame) {}
  virtual void applyPendingGotoFrame() {}

  // ---- the display side of the event dispatcher ----
  bool isDisplayObject() override { return true; }
  bool hasDisplayNode() override { return m_node != nullptr; }
  EventDispatcherObject* displayParent() override;
  EventDispatcherObject* displayStage() override;
  ScriptSecurityContext* displaySecurityContext() override { return m_securityContext; }
  EventDispatcherObject* firstDisplayChild() override;
  EventDispatcherObject* nextDisplaySibling() override;
  void localToGlobal(SPOINT& twips) override;
  void globalToLocal(SPOINT& twips) override;
  bool isDoubleClickEnabled() override { return (m_flags & kDoubleClickEnabled) != 0; }
  CoreDisplayList* getDisplayList() override;

 protected:
  [[nodiscard]] CorePlayer* nodePlayer() const;

 private:
  // The decomposition of the node's 3D matrix into the surface's cache;
  // false when the matrix cannot be decomposed.
  bool decompose3D(Surface3D& state);
  // The matrix rebuilt from the cache: scale, then rotation about x, y, z;
  // the translation kept.
  static void recompose3D(Surface3D& state);
  void set3DProperty(std::int32_t number, double value);
  RectangleObject* boundsToRectangle(DisplayObject* target, std::int32_t kind);
  PointObject* convertPoint(PointObject* point, std::int32_t direction);
  [[noreturn]] void throwError(ClassClosure* errorClass, std::int32_t id, const char* argument = nullptr);

  Vxgc::WriteBarrier<SObject> m_node;
  std::uint32_t m_flags = 0;
  ScriptSecurityContext* m_securityContext = nullptr;
  Vxgc::WriteBarrierRC<ScriptObject> m_accessibilityProperties;
  Vxgc::WriteBarrierRC<ScriptObject> m_blendShader;
};

}  // namespace zemplar
