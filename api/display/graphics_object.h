// api/display/graphics_object.h: zemplar::GraphicsObject, the native half of
// sprax.display.Graphics, and its class object. A Graphics draws into the
// node of the Shape or Sprite that made it (the owner, bound once by the
// owner's graphics getter): every native checks and converts its arguments
// (pixels to twips, alphas to percentages, enumeration names to flags) and
// appends commands to the node's drawing-command list, which it makes when
// the node has none. Errors are raised before anything is appended. Without
// a node (its owner lost it) a native checks its arguments and does nothing
// more. Only the player constructs a Graphics.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/player_class_closure.h"

class DrawingCommandList;
class SObject;

namespace zemplar {

class ArrayObject;
class BitmapDataObject;
class DisplayObject;
class DoubleVectorObject;
class IntVectorObject;
class MatrixObject;
class ShaderObject;

class GraphicsObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 49;

  GraphicsObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~GraphicsObject() override;

  // Makes the display object's node the one this Graphics draws into.
  void bind(DisplayObject* owner);
  // The node drawn into; null before binding or once the owner lost it.
  [[nodiscard]] SObject* node() const;
  // The node's list, made when it has none; null without a node.
  DrawingCommandList* ensureCommandList();

  // ---- natives ----
  void clear();
  void beginFill(std::uint32_t color, double alpha);
  void beginGradientFill(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                         MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                         double focalPointRatio);
  void lineGradientStyle(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                         MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                         double focalPointRatio);
  // TypeError 2007 for a null bitmap. The matrix maps bitmap pixels (20
  // twips each) into the drawing; without one, the bitmap's pixels lie at
  // the origin.
  void beginBitmapFill(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth);
  void lineBitmapStyle(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth);
  // ArgumentError 2004 on this platform (2171 without data, TypeError 2007
  // without a shader): no shader program can be made.
  void beginShaderFill(ShaderObject* shader, MatrixObject* matrix);
  void lineShaderStyle(ShaderObject* shader, MatrixObject* matrix);
  // A NaN thickness turns the line off; unknown scale-mode, caps and joints
  // names mean "normal", round caps and round joints.
  void lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                 String* caps, String* joints, double miterLimit);
  // ArgumentError 2004 for a NaN size or radius (NaN positions are 0).
  void drawRect(double x, double y, double width, double height);
  // A NaN ellipse height is the ellipse width.
  void drawRoundRect(double x, double y, double width, double height, double ellipseWidth, double ellipseHeight);
  void drawRoundRectComplex(double x, double y, double width, double height, double topLeftRadius,
                            double topRightRadius, double bottomLeftRadius, double bottomRightRadius);
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double controlX, double controlY, double anchorX, double anchorY);
  void endFill();
  // A null source, or this Graphics itself, leaves it empty.
  void copyFrom(GraphicsObject* source);
  // Nothing for a null or empty vector; ArgumentError 2004 for an odd data
  // count, 2008 ("winding") for an unknown winding.
  void drawPath(IntVectorObject* commands, DoubleVectorObject* data, String* winding);
  // Nothing for null or empty vertices; ArgumentError 2004 for indices that
  // are no whole triangles (or, without indices, vertices that are none),
  // and for texture data of another count than 2 or 3 per vertex; 2008
  // ("culling") for an unknown culling.
  void drawTriangles(DoubleVectorObject* vertices, IntVectorObject* indices, DoubleVectorObject* uvtData,
                     String* culling);

 private:
  void applyGradient(bool isLine, String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                     MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                     double focalPointRatio);
  void applyShader(bool isLine, ShaderObject* shader, MatrixObject* matrix);
  void applyBitmap(bool isLine, BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth);
  // The list after the argument checks of a rectangle builder; coordinates
  // and sizes in twips.
  void appendRoundRect(double x, double y, double w, double h, double ew, double eh);
  void appendRoundRectComplex(double x, double y, double w, double h, double tl, double tr, double bl, double br);
  // The identity in the form the node's player uses.
  void identityMatrix(MATRIX& out) const;
  [[noreturn]] void throwArgumentError(std::int32_t id, const char* argument = nullptr);

  Vxgc::WriteBarrierRC<ScriptObject> m_owner;
};

class GraphicsClass final : public PlayerClassClosure {
 public:
  explicit GraphicsClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012 unless the player constructs it.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// The Graphics of a Shape or Sprite: made on first use by the player's own
// construction and bound to the object.
GraphicsObject* createGraphicsFor(DisplayObject* owner);

}  // namespace zemplar
