// player/display/s_object.h: SObject, one node of the retained display tree
// (a placed character or an object made by script), and SObjectExtra, its
// rarely set properties. Children form a singly linked list in ascending
// depth order; every change of an object is announced through invalidate,
// which marks its surface and stage and sets "a descendant changed" (0x2) on
// its ancestors. A new object shares the player's default extra record until
// its first differing property write, which gives it a private copy. Placing
// and removing nodes is the display list's (display_list.h). Collected and
// finalized; explicitly destroyed when removed from a tree. Player thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/script_atom.h"
#include "vm/core/list.h"

class BlendShader;
class CorePlayer;
class CSMSettings;
class DisplayList;
class DrawingCommandList;
class RColor;
struct PlaceInfo;
class RRasterizer;
class ShapeParser;
struct REdge;
struct RenderTransform;
struct Scale9Mapping;
class DisplayTextField;
class DirectCompositeVisitor;
class SCharacter;
class ScriptObjectBase;
class ScriptThread;
class SObject;
class SubDisp;
class Surface3D;
class Viewport3D;
struct Matrix4x4;
class SBitmapCore;
class VideoDecompressor;
struct TextSelectionRecord;
struct StaticTextGlyph;
// Visits one glyph of a static-text walk; false stops the walk.
using StaticTextGlyphVisitor = bool (*)(const StaticTextGlyph& glyph, void* user);
class SurfaceFilterList;
namespace coreplayer {
class Surface;
}
namespace zemplar {
class PlayerToplevel;
}

// Receives the display objects a search over the tree hits (the display API
// appends them to a script array).
class HitObjectCollector {
 public:
  virtual ~HitObjectCollector() = default;
  virtual void add(Vxgc::RCObject* displayObject) = 0;
};

// The cache-as-bitmap matrix of an object, with whether its stage lists it.
struct CacheAsBitmapMatrixRecord {
  MATRIX matrix;
  bool registered = false;
};

// Collected, scanned; freed by its object's destruction. Counted fields are
// released there, not by a destructor of their own.
class SObjectExtra : public Vxgc::GCObject {
 public:
  static constexpr std::int32_t kNoTabIndex = -1;
  static constexpr std::uint8_t kFocusRectInherit = 255;
  static constexpr std::uint8_t kBlendNormal = 1;
  static constexpr std::uint16_t kNoVideoFrame = 0xFFFF;

  // The default values.
  SObjectExtra();

  Vxgc::WriteBarrier<SObject> timelineFirstChild;
  // For a masked object its mask; for a mask (0x200) the object it masks.
  Vxgc::WriteBarrier<SObject> maskPartner;
  // The bitmap a video object shows its frames in; owned.
  SBitmapCore* videoFrameBitmap = nullptr;
  // Text rendering settings, made on first use from the character; owned.
  CSMSettings* csmSettings = nullptr;
  // A C string from the system heap set by the player; freed with the object.
  char* ownedString = nullptr;
  // Counted script display object set by the player.
  Vxgc::RCObject* linkedDisplayObject = nullptr;
  Vxgc::WriteBarrier<DisplayTextField> textField;
  // Glyph selection of a static-text object; owned.
  TextSelectionRecord* textSelection = nullptr;
  // Cached-bitmap, filter or 3D surface (counted).
  SubDisp* bitmapSurface = nullptr;
  // Made on first use; freed with the object (system heap).
  CacheAsBitmapMatrixRecord* cacheAsBitmapMatrix = nullptr;
  // Counted script-side 3D matrix.
  Vxgc::RCObject* matrix3DObject = nullptr;
  std::int32_t tabIndex = kNoTabIndex;
  // Script drawing; owned (system heap), destroyed with the object.
  DrawingCommandList* drawingCommands = nullptr;
  ColorTransform colorTransform;
  SRECT scalingGrid;
  // Counted at the decoder.
  VideoDecompressor* videoDecoder = nullptr;
  // The last frame of the embedded video shown; kNoVideoFrame before the first.
  std::uint16_t videoFrameNumber = kNoVideoFrame;
  // Non-zero: the object masks its siblings up to this depth.
  std::int16_t clipDepth = 0;
  // 0 opaque, 1 normal, 2 layer, 3 multiply, 4 screen, 5 lighten, 6 darken,
  // 7 difference, 8 add, 9 subtract, 10 invert, 11 alpha, 12 erase,
  // 13 overlay, 14 hardlight, 15 shader.
  std::uint8_t blendMode = kBlendNormal;
  std::uint8_t focusRect = kFocusRectInherit;  // 255 inherit, else 0 or 1
  std::int16_t ratio = 0;
  std::uint8_t scriptPositioned = 0;
  // The child drawing flag a clip's script sets for the objects under it
  // (kept for the renderer; 0 by default).
  std::uint8_t childRenderFlag = 0;
  // The program of blend mode 15; returned to its cache with the object.
  BlendShader* blendShader = nullptr;
};

// "opaque" ... "hardlight" for modes 0..14; null for 15 and above.
[[nodiscard]] const char* blendModeName(std::uint32_t mode);

class SObject : public Vxgc::GCFinalizedObject {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kContentChanged = 0x1;
  static constexpr std::uint32_t kDescendantChanged = 0x2;
  static constexpr std::uint32_t kScriptControlled = 0x4;
  static constexpr std::uint32_t kDrawn = 0x8;
  static constexpr std::uint32_t kVisible = 0x10;
  static constexpr std::uint32_t kConstructed = 0x20;
  static constexpr std::uint32_t kBusy = 0x40;
  static constexpr std::uint32_t kPlacedDisplay = 0x80;
  static constexpr std::uint32_t kIsMask = 0x200;
  static constexpr std::uint32_t kPlacedByScriptRecord = 0x400;
  static constexpr std::uint32_t kChildrenChanged = 0x800;
  // Marks of the direct-composition planning walk (direct_composite.cpp).
  static constexpr std::uint32_t kDirectComposite = 0x1000;
  static constexpr std::uint32_t kDetached = 0x20000;
  static constexpr std::uint32_t kSurfaceRerender = 0x40000;
  static constexpr std::uint32_t kTransformChanged = 0x100000;
  static constexpr std::uint32_t kOwnsCharacter = 0x200000;
  static constexpr std::uint32_t kScriptContainer = 0x400000;
  static constexpr std::uint32_t kDirectCompositeChildren = 0x800000;
  static constexpr std::uint32_t kGeometryOnlyDrawing = 0x1000000;
  static constexpr std::uint32_t kWeakDisplayObject = 0x2000000;
  static constexpr std::uint32_t kBitmapPixelsChanged = 0x8000000;
  static constexpr std::uint32_t kDisplayApiRemoval = 0x10000000;
  // A native (removeChild, addChild, a timeline removal) goes on using the
  // object after the listeners it dispatches to: while set, no timeline
  // destroys the object (see NativeHold). 0x40000000 is the script core's
  // construction mark (PlayerDisplayServices::kNodeConstructPending), which
  // its construction run clears.
  static constexpr std::uint32_t kHeldByNative = 0x20000000;
  static constexpr std::uint32_t kActionScript3 = 0x80000000;
  // Only in the update pass's inherited word.
  static constexpr std::uint32_t kInheritInMask = 0x4000000;
  static constexpr std::uint32_t kInheritInvisible = 0x20000;
  // With kInheritInvisible: the subtree is leaving its stage, and only the
  // areas it was drawn in are queued (a script mask inside queues no new one).
  static constexpr std::uint32_t kInheritLeaving = 0x100;
  // Some ancestor is a mask, changed or not; alone it sends the pass into
  // no unchanged subtree.
  static constexpr std::uint32_t kInheritMaskAbove = 0x2000;

  // The depth of children added through the display API (0xFFFF1000).
  static constexpr std::int32_t kScriptDepth = -61440;
  static constexpr std::int32_t kNoCharacterType = -1;

  // Everything null, name undefined, device bounds empty, sharing the
  // player's default extra record.
  explicit SObject(CorePlayer& player);
  // Leaves no reference to the object anywhere in the player, its stage,
  // its mask partner, its timeline or its script object, and gives back
  // what it owns outside the collector (s_object_destroy.cpp). Children are
  // not destroyed here.
  ~SObject() override;
  SObject(const SObject&) = delete;
  SObject& operator=(const SObject&) = delete;

  // ---- virtual operations ----
  // Bounds of the object's own content in its own space (twips).
  virtual void getLocalBounds(bool wantStrokes, SRECT& out);
  // Bounds of text-line content (character type 14); the text-line object
  // overrides it, the base writes nothing.
  virtual void getTextLineBounds(SRECT& out) {}
  // The cached drawing of text-line content under t (buildDrawing calls it
  // for character type 14); the text-line object overrides it, the base
  // draws nothing.
  virtual void buildTextLineDrawing(const RenderTransform& t, bool geometryOnly, bool fillsOnly) {}
  // Bounds of the object's own drawing on the device under m, strokes
  // included. Until drawings are built, the local bounds mapped through m.
  virtual void computeDeviceBounds(const MATRIX& m, SRECT& out);
  // out = edges mapped by m, grown by the stroke margin between edges and
  // strokes as it shows on the device. flags: bit 0 scaling strokes occur,
  // bit 1 non-scaling strokes occur.
  void padForStrokes(const SRECT& edges, const SRECT& strokes, const MATRIX& m, SRECT& out, std::uint32_t flags);

  // ---- data model and accessors (s_object.cpp) ----
  [[nodiscard]] CorePlayer& player() const { return *m_player; }
  [[nodiscard]] SObject* parent() const { return m_parent; }
  [[nodiscard]] SObject* firstChild() const { return m_firstChild; }
  [[nodiscard]] SObject* nextSibling() const { return m_nextSibling; }
  [[nodiscard]] const SObjectExtra& extra() const { return *m_extra; }
  [[nodiscard]] bool hasPrivateExtra() const;
  // The stage that owns the object's surface; null without either.
  [[nodiscard]] DisplayList* getDisplayList() const;
  // The object's surface; made (without owner) when it has none.
  SubDisp* findSurface();
  // Stores the surface the object draws into (counted).
  void setSurface(SubDisp* surface);
  [[nodiscard]] SubDisp* surface() const { return m_surface; }
  // The script display object; in the weak form the weak reference's
  // target (null once collected).
  [[nodiscard]] Vxgc::RCObject* getDisplayObject() const;
  // In the weak form the weak reference is dropped first without a release;
  // then the value is stored counted. The weak flag is left as it is.
  void setDisplayObject(Vxgc::RCObject* displayObject);
  // Stores the weak form (a weak reference to the display object) and sets
  // the weak flag.
  void setWeakDisplayObject(Vxgc::RCObject* displayObject);
  // 10 without a timeline, else the version of the timeline's movie.
  [[nodiscard]] std::int32_t swfVersion() const;
  // Copies the matrix; from SWF 9 on recomputes the cached scales, rotation
  // and skew.
  void setMatrix(const MATRIX& m);
  // The cached values for the older script model.
  void updateScaleCache();
  // Stores the timeline; 0x80000000 follows whether its movie is an
  // ActionScript 3 movie.
  void setThread(ScriptThread* thread);
  [[nodiscard]] ScriptThread* thread() const { return m_thread; }
  // True for this object and its ancestors.
  [[nodiscard]] bool isDescendantOf(const SObject* other) const;
  // Announces a change (bits: usually kContentChanged): the text field
  // hears of it, the surface and stage are marked, and ancestors get 0x2.
  void invalidate(std::uint32_t bits, bool* textChanged = nullptr);
  void setName(const ScriptAtom& name);
  [[nodiscard]] const ScriptAtom& name() const { return m_name.get(); }
  // The older model's initialisation object a script-made clip waits to
  // receive (counted; null: none).
  void setInitObject(ScriptObjectBase* object);
  [[nodiscard]] ScriptObjectBase* initObject() const { return m_initObject; }
  // Takes the pending initialisation object (nothing pending: nothing
  // happens) and has the older model copy its enumerated own members onto
  // the script object of the clip this object is the root of; then releases
  // it. Script the copy runs may destroy the object: callers check.
  void applyInitObject();

  // ---- extra-record properties (s_object_properties.cpp) ----
  // Every setter compares first and writes nothing for an unchanged value;
  // otherwise the object gets a private record before the write.
  void makeExtraPrivate();
  void setTimelineFirstChild(SObject* object);
  void setMaskPartner(SObject* object);
  void setOwnedString(char* text);
  void setLinkedDisplayObject(Vxgc::RCObject* object);
  void setTextField(DisplayTextField* textField);
  void setSurfaceRef(SubDisp* surface);
  // Null frees the record (unlisting the object from its stage first).
  void setCacheAsBitmapMatrix(const MATRIX* matrix);
  void setMatrix3DObject(Vxgc::RCObject* object);
  void setTabIndex(std::int32_t index);
  void clearTabIndex() { setTabIndex(SObjectExtra::kNoTabIndex); }
  // Non-zero when the transform was already the stored one.
  int setColorTransform(const ColorTransform& cx);
  void setScalingGrid(const SRECT& grid);
  void setVideoFrameNumber(std::uint16_t frame);
  void setClipDepth(std::int16_t depth);
  void setBlendMode(std::uint8_t mode);
  void setFocusRect(std::uint8_t value);
  void setRatio(std::int16_t ratio);
  void setScriptPositioned(std::uint8_t value);
  void setChildRenderFlag(bool on);
  // Stores the list (a plain pointer: the caller hands over ownership).
  void setDrawingCommands(DrawingCommandList* list);
  // Plain stores; the object frees the bitmap, the settings and the
  // selection record when destroyed (see the destructor).
  void setVideoFrameBitmap(SBitmapCore* bitmap);
  void setCSMSettings(CSMSettings* settings);
  void setTextSelectionRecord(TextSelectionRecord* record);
  // The text rendering settings, made from the character's settings tag
  // (or the defaults) on first use.
  CSMSettings* getCSMSettings();
  // Deletes the settings and clears the field.
  void releaseTextRenderingSettings();
  // Frees the glyph selection record and clears the field.
  void clearTextSelection();
  // Counted: the new decoder gains a reference, the previous one loses its.
  void setVideoDecoder(VideoDecompressor* decoder);
  void setBlendShader(BlendShader* shader);
  // Gives the blend shader back to its cache and clears the field.
  void releaseBlendShader();
  [[nodiscard]] DrawingCommandList* drawingCommands() const { return m_extra->drawingCommands; }
  // Makes mask (or none) the mask of this object; always 1.
  int setMask(SObject* mask);

  // ---- child lists (s_object_children.cpp) ----
  // The children in depth order for access by index; current after
  // rebuildChildArray (needed while kChildrenChanged is set).
  void rebuildChildArray();
  [[nodiscard]] std::int32_t childCount() const { return m_childCount; }
  [[nodiscard]] SObject* childAt(std::int32_t index) const;
  // Destroys every child (their subtrees first), queueing each drawn area
  // for repainting.
  void removeAllChildren();
  // Prunes the children for a timeline reset: sprites with an unload
  // handler (and edit texts whose subtree kept something) stay, the rest
  // are destroyed. True when something was kept or a handler found.
  bool pruneTimelineChildren();
  // Links child in front of the child `before` (null: at the end), without
  // any other change.
  void linkChildBefore(SObject* child, SObject* before);
  // Unlinks child from this object's list; false when it is not there.
  bool unlinkChild(SObject* child);
  // Whether the object or a descendant carries kHeldByNative.
  [[nodiscard]] bool subtreeHeldByNative() const;
  // Destroys the object at once (its destructor, then its memory).
  void destroy();

  // ---- bounds and transforms (s_object_bounds.cpp) ----
  // Bounds of the object and its descendants in the space m maps the
  // object's parent into (identity instead of the object's matrix
  // followed by m when useIdentity).
  void getSubtreeBounds(const MATRIX& m, SRECT& out, bool useIdentity, bool excludeStrokes, bool noProjection);
  // The subtree's bounds in the parent's space, or with toStage on the
  // stage (device twips).
  void getBoundsInWorld(SRECT& out, bool toStage, bool excludeStrokes);
  // The matrix from start's parent up to the stage.
  static void concatAncestorTransform(const SObject& start, MATRIX& out);
  // The matrix from the object to the stage; false when the chain breaks.
  bool concatParentTransforms(MATRIX& out, ColorTransform* cx);
  void getConcatenatedColorTransform(ColorTransform& out);
  // Kinds: 2 x scale (percent), 3 y scale (percent), 8 width (pixels),
  // 9 height (pixels), 10 rotation (degrees); other kinds only rebuild the
  // matrix from the cached values.
  void setGeometryProperty(std::int32_t kind, double value);
  // Rebuilds the matrix from the cached scales, rotation and skew.
  void rebuildMatrixFromCache();

  // ---- update pass (update_pass.cpp) ----
  // Brings the subtree up to date before a render: fresh device bounds for
  // changed objects, their old and new areas queued on their surfaces'
  // dirty lists, change flags cleared. parentMatrix maps the object's
  // parent to the device; inherited carries the ancestors' changes.
  void updateSubtree(const MATRIX& parentMatrix, std::uint32_t inherited);
  // A text field whose content alone changed since the stage's render drew
  // it (same matrix, no mask, grid, blend, 3D or surface of its own, inside
  // the stage's own surface): true, with the colour transform its next
  // render draws under in colour. Its change then shows only where its old
  // and new drawings reach.
  bool contentChangeStaysInInk(const MATRIX& m, std::uint32_t f, std::uint32_t inherited, ColorTransform& colour);
  // A visible text field drawn into the stage's own surface exactly as the
  // update pass can build it (no mask, grid, blend, 3D, capture or surface
  // of its own, everything it paints in its drawing): true, with the
  // colour transform its next render draws under in colour.
  bool drawsOnStageAsBuiltHere(ColorTransform& colour);
  // Builds the field's drawing under m and colour, kept for the render.
  void buildStageDrawing(const MATRIX& m, const ColorTransform& colour);
  // Builds the field's new drawing under m and colour, kept for the render,
  // and queues the area its last render painted and the new one paints.
  void queueInkRepaint(const MATRIX& m, const ColorTransform& colour);
  // The surfaces-in-use part before the children (ownFlags: the object's
  // flags when the pass reached it; inherited: the ancestors' changes): the
  // matrix the children are walked with, the inherited word adjusted; false
  // when the children need no visit (an unchanged valid cache). After the
  // children the cache's dirty parts are registered with the parent.
  bool updateSurfaceBeforeChildren(const MATRIX& m, std::uint32_t ownFlags, std::uint32_t inherited, std::uint32_t& f,
                                   MATRIX& childMatrix);
  void updateSurfaceAfterChildren(std::uint32_t f);

  // ---- cached surfaces (s_object_surface.cpp) ----
  // The object's bitmap surface (cache as bitmap, filters, 3D), or null.
  // Every bitmap surface is made by ensureDrawSurface.
  [[nodiscard]] coreplayer::Surface* drawSurface() const;
  // The object draws through its bitmap surface: a caching mode and no
  // timeline clip depth; usedSurfaceLastRender tests the previous state.
  [[nodiscard]] bool usesSurface() const;
  [[nodiscard]] bool usedSurfaceLastRender() const;
  // Queues the area the object showed in the last render on the surface
  // holding it: its cached surface's area, else its device bounds when it
  // was drawn.
  void queueDrawnArea();
  // The surface the object's children draw into: its own while it uses it
  // and the cache is valid, else the one the object draws into (null when
  // it has none yet).
  [[nodiscard]] SubDisp* getTargetSurface() const;
  // The bitmap surface, made when missing (the player's surfaces-in-use
  // flag is raised).
  coreplayer::Surface& ensureDrawSurface();
  // Sets or clears cache-as-bitmap (surface mode 0x2); the object is
  // invalidated and its cache redrawn.
  void setCacheAsBitmap(bool on);
  // Replaces the filter list by a copy of filters (mode 0x10 follows
  // whether it is empty); nothing when equal.
  void setFilters(const SurfaceFilterList& filters);
  // The surface settings of a place record (cache as bitmap, FILTERLIST
  // bytes already bounded by the tag); false when the filter list is bad.
  bool applyPlacedSurface(const PlaceInfo& info, bool move);
  // Before the update pass, for the changed part of the tree under the
  // stage transform: every object drawing through its surface refreshes the
  // surface's anti-alias factor and filter bit and sets its render record
  // (the subtree's bounds and colour transform).
  void updateForStage(const MATRIX& parentMatrix, std::uint32_t inherited);
  // Brings the bitmap surface up to date for transform m (object to the
  // parent surface's units) before the children: true when the cached
  // image must be redrawn.
  bool needsRedraw(const MATRIX& m, bool visible);
  // Re-renders the dirty parts of the cache and composites it into the
  // parent rasteriser (copied where it can be, else through a bitmap fill
  // inside the clip fill). True when the object is drawn completely; false
  // when the render walk must draw it directly.
  bool drawSurfaceIntoParent(RRasterizer& raster, const RenderTransform& t, RColor* clip);
  // The matrix the content is drawn into the valid cache with, for the
  // object's transform m (m itself while the cache is not valid): the
  // scroll offset, then the cache-as-bitmap matrix or m moved to the
  // cache's origin.
  void surfaceContentMatrix(const MATRIX& m, MATRIX& out) const;
  // Renders the dirty parts of the cache (t: the object's transform and
  // colour transform as the render walk has them), multiplies it by an
  // alpha mask and runs the filters. The canvases are made first where
  // missing.
  void renderSurfaceCache(RRasterizer& raster, const RenderTransform& t);
  // The passes over the dirty rectangles, with clipMask (or none) as a
  // clip layer.
  void renderSurfacePasses(RRasterizer& raster, const RenderTransform& t, SObject* clipMask);
  // A scroll of the scroll rectangle alone, under transform m: the cached
  // pixels are to shift (by the next render), the drawn areas of the
  // children move with them and only the uncovered strips are redrawn (the
  // whole cache when the object draws content of its own). False when the
  // cache must be drawn again instead.
  bool shiftCacheForScroll(const MATRIX& m);
  // The object or a descendant draws through a surface of its own.
  [[nodiscard]] bool subtreeUsesSurface() const;
  // What drawing a subtree into a bitmap changes of each object and puts
  // back afterwards: its device bounds and flags and, for an object drawn
  // from its own valid cache, where that cache lies (else empty
  // rectangles, the identity and origin 0).
  struct SurfaceSaveRecord {
    SRECT deviceBounds;
    std::uint32_t flags = 0;
    SRECT screenBounds;
    SRECT cacheBounds;
    MATRIX contentOffsetMatrix;
    std::int32_t originX = 0, originY = 0;
    std::int32_t filterOriginX = 0, filterOriginY = 0;
  };
  // Records the object in the subtree in `out`, one after another depth
  // first (children in order), and answers the next free record; out needs
  // room for surfaceStateCount records.
  SurfaceSaveRecord* saveSurfaceStates(SurfaceSaveRecord* out);
  // Puts back what saveSurfaceStates recorded of the same subtree; answers
  // the record after the subtree's.
  const SurfaceSaveRecord* restoreSurfaceStates(const SurfaceSaveRecord* in);
  // The same for this object alone. A cache that is not valid (any more)
  // is redrawn whole at the next render, the object invalidated.
  void saveSurfaceState(SurfaceSaveRecord& out) const;
  void restoreSurfaceState(const SurfaceSaveRecord& in);
  // The objects of the subtree: the records saveSurfaceStates writes.
  [[nodiscard]] std::size_t surfaceStateCount() const;
  // The object and the descendants drawn into surface moved with its
  // scrolled pixels by (dx, dy) of its units: their drawings are freed and
  // their device bounds moved; a cached object moves its cache's place
  // (what lies in its own cache does not move).
  void scrollSurfaceTree(const SubDisp* surface, std::int32_t dx, std::int32_t dy);
  // An object whose surface is not cached this time is drawn directly with
  // its opaque background below and cut to its scroll rectangle (the
  // content shifted by its corner); false when it has neither.
  bool drawSurfaceLayers(RRasterizer& raster, const RenderTransform& t, RColor* clip);
  // Adds to `bounds` where the object's surface layers show under m (its
  // matrix in the surface it draws into): the scroll window or the opaque
  // background's quad, which lie elsewhere than its drawing's box (before
  // the scroll offset, or a turned rectangle whose corners the children's
  // box does not reach). Nothing without such layers.
  void uniteSurfaceLayerBounds(const MATRIX& m, SRECT& bounds);

  // ---- surface settings (s_object_surface_settings.cpp) ----
  // The cache-as-bitmap matrix while it applies: cache as bitmap on, no 3D.
  [[nodiscard]] const CacheAsBitmapMatrixRecord* cacheAsBitmapMatrixInUse() const;
  // Sets (rgb: 0xRRGGBB) or clears the opaque background (mode 0x4).
  void setOpaqueBackground(bool on, std::uint32_t rgb);
  // Sets (a rectangle in twips) or clears (null) the scroll rectangle
  // (mode 0x8): the content is shifted by minus its corner and cut to it.
  void setScrollRect(const SRECT* rect);
  // A listed cache-as-bitmap-matrix object: the record leaves the list and
  // the cache is brought up to date at once with the transform of the last
  // update (rendered with the stage's rasteriser settings).
  void refreshCachedSurface(RRasterizer& raster);
  // The object's bounds in the units of surface `target` (the stage's main
  // surface for the focus rectangle): its device bounds carried out of the
  // cached surfaces it draws into; empty when it does not draw into target.
  [[nodiscard]] SRECT focusBounds(const SubDisp* target) const;
  // Hit tests: false when the object has a scroll rectangle and p lies
  // outside it under m (its top and left edges inside, the others out);
  // otherwise m becomes the matrix its content is tested with.
  bool scrollRectAdmits(MATRIX& m, const SPOINT& p) const;

  // ---- the cached drawing (s_object_drawing.cpp) ----
  // The rasteriser the object's fills are made for: its stage's, or null
  // off stage.
  [[nodiscard]] RRasterizer* getRasterizer() const;
  // Builds the edges and fills of the object's own content under t, unless
  // a complete drawing is cached under the same matrix and grid.
  // geometryOnly skips the fills' pixel caches (hit tests); fillsOnly drops
  // strokes (masks).
  void buildDrawing(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly, bool fillsOnly);
  void drawShape(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly, bool fillsOnly);
  void drawMorphShape(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly, bool fillsOnly);
  // Static text (DefineText, DefineText2): every glyph through the glyph
  // renderer when the player has one and the text qualifies, else as its
  // outline; selected glyphs get a highlight box (static_text.cpp).
  void drawStaticText(const RenderTransform& t, bool geometryOnly);

  // ---- static-text glyphs (static_text.cpp) ----
  // Calls visitor for every glyph of the object's text records under m (null:
  // the object's own matrix). False when the object is no static text, a
  // record names no usable font, the data run out, or the visitor stops.
  bool walkStaticTextGlyphs(const MATRIX* m, StaticTextGlyphVisitor visitor, void* user);
  // The layout box of a glyph of a DefineFont2/3 font with layout, in font
  // units: {0, advance, -ascent, descent}. False without one.
  [[nodiscard]] bool glyphBox(const SCharacter& font, std::uint32_t glyph, SRECT& out) const;
  // The characters of glyphs from..to (clamped to the text) as UTF-16;
  // lineEnding (may be null) is put between records that start a new line,
  // and usedLineEnding tells whether it was. False when the object is no
  // static text or its fonts are corrupt.
  bool getStaticText(std::int32_t from, std::int32_t to, const char16_t* lineEnding, std::u16string& out,
                     bool* usedLineEnding = nullptr);
  // Glyph selection of static text: the record for glyphCount glyphs (made,
  // or remade keeping its colour); false for other objects.
  bool ensureTextSelection(std::int32_t glyphCount);
  void setTextSelected(std::int32_t glyphCount, std::int32_t from, std::int32_t to, bool selected);
  void setTextSelectColor(std::int32_t glyphCount, std::uint32_t color);
  // Any glyph from..to selected (indexes within the object).
  [[nodiscard]] bool isTextSelected(std::int32_t from, std::int32_t to) const;

  // ---- script-facing queries (s_object_queries.cpp) ----
  // The timeline scripts address as the object's clip; null when none.
  [[nodiscard]] ScriptThread* getOwnerThread() const;
  // The first child in depth order whose name is text (interned compare);
  // null when none.
  [[nodiscard]] SObject* findChildByName(const char* name) const;
  // The script toplevel of the movie of the nearest timeline at or above
  // the object (made on demand); null when no object on the way up has a
  // timeline or the player has no script core.
  [[nodiscard]] zemplar::PlayerToplevel* getToplevel() const;
  // Some ancestor below the stage's root (and below the nearest object
  // placed with the display flag, 0x80) is a Sprite with buttonMode on.
  [[nodiscard]] bool hasButtonModeAncestor() const;
  // A member of the older-model script object of the object's timeline,
  // read under the security context of the object's movie with that movie
  // active; undefined when the object has no character, no timeline or the
  // timeline no script object yet.
  [[nodiscard]] ScriptAtom getScriptMember(const char* name) const;
  // The member as a Boolean; fallback when it is missing or undefined.
  [[nodiscard]] bool getBooleanProperty(const char* name, bool fallback) const;
  // The "trackAsMenu" member; by default a button character's flag (false
  // for other objects).
  [[nodiscard]] bool trackAsMenu() const;
  // Older-model getters of the object's clip properties, written to result:
  // cacheAsBitmap (the bitmap surface caches or filters), filters (a new
  // array of filter objects made in the player's current security context
  // from the bitmap surface's filters, empty without a surface) and
  // blendMode (the mode's name for modes 1 to 14; other modes leave result
  // as it was).
  void getCacheAsBitmapProperty(ScriptAtom& result) const;
  void getFiltersProperty(ScriptAtom& result) const;
  void getBlendModeProperty(ScriptAtom& result) const;
  // The cache-as-bitmap matrix record (null: none); the active form only
  // while the bitmap surface caches as a bitmap and holds no cached pixels
  // yet.
  [[nodiscard]] const CacheAsBitmapMatrixRecord* getCacheAsBitmapMatrix() const;
  [[nodiscard]] const CacheAsBitmapMatrixRecord* getActiveCacheAsBitmapMatrix() const;
  // The script object standing for an older-model movie's root inside a
  // newer-model player; null: the player has no such class, so the root
  // stays without a display object.
  [[nodiscard]] Vxgc::RCObject* createDUD1MovieObject() { return nullptr; }
  // Adds the touch and gesture listener type counts of the display objects
  // of the subtree (children first, then the object) to touches and
  // gestures.
  void sumListenerCounts(std::int32_t& touches, std::int32_t& gestures) const;
  // Every bitmap surface of the subtree (children first) gets displayList
  // (null: none) as its stage.
  void setDisplayListForSubtree(DisplayList* displayList);
  // Walks the records of a prepared parser into the object's edges; the
  // device bounds of what was drawn grow into bounds. With fillsOnly, clip
  // (device units, null: none) cuts the fills to a rectangle.
  void drawShapeRecords(ShapeParser& parser, bool readStyles, SRECT& bounds, bool fillsOnly,
                        const SRECT* clip = nullptr);
  // A fill of the object's list with the next order number.
  RColor* newSolidColor(std::uint32_t argb, const ColorTransform* transform, std::int32_t& order);
  RColor* newMaskColor();
  // A glyph fill flagging coverage (kind 0: 8-bit, else sub-pixel), green
  // at full alpha and transparent, with the next order number.
  RColor* newFlagColor(std::int32_t& order, std::int32_t kind);
  // Frees the edges and releases the fills.
  void freeEdgesAndColors();
  // Frees the object's cached drawing (and what its text or button state
  // keeps); freeRenderCacheTree does it for the whole subtree.
  void freeRenderCache();
  void freeRenderCacheTree(bool alsoBitmaps);
  // Frees the object's drawing, or, while a pass drawing the object as its
  // own content runs (DrawingItself), sets it aside until that pass ends:
  // the pass's rasteriser may still hold its edges and fills.
  void releaseDrawing();

  // ---- scaling grids (s_object_scale9.cpp) ----
  // The grid mapping object is drawn with under its parent's transform:
  // its own grid's (built in buffer), else for shapes the inherited one
  // carried into the object's space (in buffer); null when none applies.
  static const Scale9Mapping* getScale9Mapping(SObject& object, const RenderTransform& parent, Scale9Mapping& buffer,
                                               const Scale9Mapping* inherited);
  // The nine cells of the object's grid in buffer (set up for the parent's
  // transform); false when the grid, the content bounds or a rotated,
  // skewed or mirrored matrix rule it out.
  static bool buildScale9Mapping(Scale9Mapping& buffer, SObject& object, const Scale9Mapping* inherited,
                                 const SRECT& grid);
  // Whether the grid can be laid over the object's content as drawn under
  // an identity matrix: false when the grid has no positive width or
  // height or the content (the subtree's, text aside) has no bounds.
  static bool scale9GridFits(SObject& object, const SRECT& grid);

  // ---- rendering (s_object_render.cpp) ----
  // Paints the object (t already holds its own matrix and colour
  // transform) and its children into raster, inside the clip fill (null:
  // none).
  virtual void render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9);
  // A stage render drew the text field's object (attached: its drawing
  // went to raster): the field keeps what that drawing covers.
  void noteStageInk(DisplayTextField& field, const RRasterizer& raster, const RenderTransform& t, bool attached);
  // Builds the child's transform under parent's and renders it.
  static void renderChild(SObject& child, RRasterizer& raster, const RenderTransform& parent, RColor* clip,
                          const Scale9Mapping* scale9);
  // Draws a mask and the siblings it covers; returns the first sibling after
  // the masked range (null: the pass ends).
  static SObject* renderMaskGroup(SObject& mask, RRasterizer& raster, const RenderTransform& parent, RColor* clip);
  // The transform a script mask of object is drawn under, and hit-tested
  // under, when parent is the transform of object's parent: the stage
  // transform of the mask's own parent, wherever the mask sits.
  static void scriptMaskParentTransform(SObject& object, SObject& mask, const RenderTransform& parent,
                                        RenderTransform& out);
  // Draws the subtree of mask into a new mask fill (owned by mask with all
  // the subtree's mask edges) nested inside clip, which it becomes. t is the
  // transform of mask's parent; null: worked out from where mask and object
  // sit on the stage.
  static void applyMask(SObject& object, RRasterizer& raster, SObject& mask, RColor*& clip,
                        const RenderTransform* t);
  // Builds the fills-only drawing of object and its subtree under parent's
  // transform t with every edge bounding maskFill, and hands the edges to
  // raster; the edges move onto owner and the subtree's own fills are freed.
  // keepParts: the pass may have drawn the parts already (the masked object
  // lies inside the mask), so their own drawings are set aside, not freed.
  static void buildMaskDrawing(SObject& object, RRasterizer& raster, const RenderTransform& t, RColor* maskFill,
                               SObject& owner, bool keepParts);
  // The planning walk before a GPU-composited render (direct_composite.cpp):
  // whether the subtree can be drawn straight onto the GPU target under the
  // inherited colour transform. childFlag tells the parent that this object
  // composites with its own transform only.
  bool planDirectComposite(bool& childFlag, DirectCompositeVisitor& visitor, const ColorTransform& inherited);

  // ---- hit tests (s_object_hit_test.cpp) ----
  // Whether device point p lies on the object's own drawing under m.
  bool hitTestPoint(const MATRIX& m, const Scale9Mapping* scale9, const SPOINT& p, bool buttonMode);
  // Winding of the subtree's fills at p under parent (mask mode: fills
  // only) added to *acc; see the hit-test file for the result.
  SObject* hitTestMaskTree(const RenderTransform& parent, const SPOINT& p, bool maskMode, std::int32_t* acc);
  // The topmost visible object of the subtree whose drawing holds p; null
  // when none.
  SObject* findObjectAt(const RenderTransform& parent, const SPOINT& p);
  // The same search (invisible objects too with ignoreVisible) that also
  // hands the display object of every hit object, in search order, to the
  // collector (null: none). maskHit tests objects as buttons (hitTestPoint's
  // buttonMode); the ranges of masks holding p are searched so once more.
  // scale9: the scaling grid mapping the parent's drawing was made with.
  SObject* findObjectsAt(const RenderTransform& parent, const SPOINT& p, bool ignoreVisible,
                         HitObjectCollector* collector, bool maskHit = false, const Scale9Mapping* scale9 = nullptr);
  // The interactive object that receives the mouse at p: target is replaced
  // when one is found below this object and left as it was otherwise (also
  // when the player has pending work). inMask: the search is inside a mask.
  void findMouseTarget(const RenderTransform& parent, const SPOINT& p, bool inMask, SObject*& target,
                       const Scale9Mapping* scale9 = nullptr);
  // A sprite with a timeline behaves as a button: its Sprite's buttonMode,
  // or in the older script model a button event handler on its clip.
  [[nodiscard]] bool actsAsButton();
  // The parent is a button.
  [[nodiscard]] bool isInsideButton() const;
  // Bounds of the object's drawing on the stage (device twips); empty off
  // stage. contentMode: local content bounds of sprites and the shown
  // states of buttons instead of the world bounds and the hit area.
  void getStageBounds(SRECT& out, bool contentMode);

  // ---- 3D transforms and perspective (s_object_3d.cpp) ----
  // Device units below are rasteriser units (pixels times the antialias
  // factor); an object's 3D matrix maps its twips to its parent's.
  // The object has a 3D transform (its bitmap surface holds a Surface3D).
  [[nodiscard]] bool hasMatrix3D() const;
  // Its 3D state; null for 2D objects.
  [[nodiscard]] Surface3D* surface3D() const;
  // Gives the object a 3D transform (identity, or its 2D matrix when
  // keep2D) on first use, making its bitmap surface when it has none; the
  // object is invalidated.
  Surface3D& ensureMatrix3D(bool keep2D);
  // A placement's 2D transform replaces the 2D part of the 3D matrix; the
  // depth (z translation) stays.
  void write2DTransformInto3D(const MATRIX& m);
  // The nearest ancestor (not the object) with a 3D transform, or null.
  [[nodiscard]] SObject* findAncestor3D() const;
  // While BitmapData.draw renders a subtree holding the object (or the
  // object itself): the subtree's top, else null.
  [[nodiscard]] SObject* captureRoot() const;
  // The object's own perspective, else the nearest ancestor's; the stage
  // root makes its default (55 degrees over the movie's frame) on first
  // use. Null when neither is met.
  Viewport3D* findViewport3D();
  // Stores the object's own perspective (owned; the previous one deleted).
  void setPerspectiveProjection(Viewport3D* viewport);
  [[nodiscard]] Viewport3D* perspectiveProjection() const { return m_viewport; }
  // For an object with a timeline: its own perspective of 55 degrees over
  // its movie's frame.
  void createPerspectiveProjection();
  // Pixels to device units of the object's stage: a scale of 20, the
  // stage's device matrix, the translation times the antialias factor.
  void getViewMatrix(MATRIX& out) const;
  // The matrix from the object's twips to the space the viewport projects
  // (centred on the projection centre, the eye at z 0). False for a
  // parentless 2D object, or when the chain breaks; with point (device
  // units), also false when the point misses the projected bounds
  // recorded for the object.
  bool getConcatenatedMatrix3D(Matrix4x4& out, const SPOINT* point, const Viewport3D* viewport);
  // The surface bounds walk: the subtree's device bounds under the object's
  // matrix followed by parentMatrix united into rect, 3D objects adding
  // their projected bounds (brought back to stage twips) and storing their
  // concatenated matrix.
  void computeBounds3D(const MATRIX& parentMatrix, SRECT& rect);
  // Bounds of a 3D object's subtree (nothing for 2D objects): under m (its
  // 3D matrix followed by m) when given, else projected to the stage (device
  // units) with project, else under its own 3D matrix alone.
  void getSubtreeBounds3D(const Matrix4x4* m, SRECT& out, bool excludeStrokes, bool project);
  // The bounds of 3D child (projected to the stage) brought into this
  // object's space and mapped by t; with noProjection left on the stage.
  void getChildBounds3D(const MATRIX& t, bool excludeStrokes, bool noProjection, SObject& child, SRECT& out);
  // getBoundsInWorld for a 3D object.
  void getBoundsInWorld3D(SRECT& out, bool toStage, bool excludeStrokes);
  // Stage bounds (device units) of the object's own drawing under the 3D
  // ancestor q: its local bounds taken into q's plane, then projected.
  void getStageBoundsUnder3D(SObject& q, SRECT& out);
  // rect, in the local space of 3D object q, projected to the stage.
  static void projectThroughAncestor3D(SObject& q, const SRECT& rect, SRECT& out);
  // A 3D object's step of a hit search: p (device units, or the local
  // twips of the nearest 3D ancestor inside its subtree) becomes the
  // object's local point and t the identity. False when p misses the
  // object's plane.
  bool mapHitPointInto3D(RenderTransform& t, SPOINT& p);

  // ---- drawing 3D objects through their surfaces (s_object_3d_render.cpp) ----
  // A 3D object that is not flattened: its cache is composited as a
  // projected quad.
  [[nodiscard]] bool drawsProjectedQuad() const;
  // A 3D object with 3D children and filters or a blend mode of 2 or more:
  // its cache holds its own drawing and its children's quads where the
  // surface it draws into shows them, and is composited flat.
  [[nodiscard]] bool isFlattened3D() const;
  // A 3D object with 3D children that is not flattened: its cache holds its
  // own drawing only; after its quad each child draws its own into the
  // same surface.
  [[nodiscard]] bool drawsChildQuads() const;
  // The 3D pass's steps for one object before its update: a 3D object with
  // a 3D descendant gives each of its children a 3D transform (but those
  // that clip or mask) and decides whether it is flattened; one whose quad
  // was not drawn since the last update is marked to be visited again.
  void prepare3D();
  // The update's placement of such a cache: the subtree (own drawing only
  // with child quads) rendered flat at the surface's antialias factor / 20
  // per twip (m_contentOffsetMatrix is that whole content matrix), the
  // filters' reach around it, its sizes, and the projected outline, bounds
  // and texture mapping in the surface it draws into. False when the
  // projection leaves nothing.
  bool place3DSurface(coreplayer::Surface& s);
  // The placement of a flattened object's cache: the projected subtree's
  // bounds in the surface it draws into, its own drawing flat at the
  // projected place of its origin.
  void placeFlattened3D(coreplayer::Surface& s);
  // The offset (device units) of the surface a 3D object's quad lands in:
  // the origins of the cached ancestors holding it.
  void offsetOfHoldingCaches(double& dx, double& dy) const;
  // Attaches the projected, textured quad of the cache to the rasteriser,
  // or has the target's GPU draw it.
  bool drawSurfaceQuad(RRasterizer& raster, const RenderTransform& t, RColor* clip);

  // ---- fields ----
  CorePlayer* m_player;
  Vxgc::WriteBarrier<SObjectExtra> m_extra;
  Vxgc::WriteBarrier<SObject> m_parent;
  Vxgc::WriteBarrier<SObject> m_nextSibling;
  Vxgc::WriteBarrier<SObject> m_firstChild;
  // Instance name: undefined until set; compared by interned identity.
  RCScriptAtom m_name;
  // Owned by the movie's dictionary, or by the object with kOwnsCharacter.
  SCharacter* m_character = nullptr;
  std::int32_t m_characterType = 0;
  std::int32_t m_depth = 0;
  std::uint32_t m_flags = 0;
  // A sprite's own timeline; for other objects the timeline that placed it.
  ScriptThread* m_thread = nullptr;
  // Whether m_thread holds one of the timeline's object references (a
  // sprite's timeline set through setThread, never a movie's).
  bool m_threadCounted = false;
  zemplar::List<SObject*, zemplar::LIST_GCObjects> m_childArray;
  SubDisp* m_surface = nullptr;  // counted
  MATRIX m_matrix;
  std::int32_t m_childCount = 0;
  double m_rotation = 0;            // degrees
  std::int32_t m_rotationFixed = 0;  // 16.16 degrees of the x axis
  std::int32_t m_skewFixed = 0;      // 16.16 degrees of the y axis
  double m_xScale = 0;               // percent
  double m_yScale = 0;               // percent; negative when mirrored
  // Counted, or a Vxgc::GCWeakRef with kWeakDisplayObject.
  Vxgc::GCObject* m_displayObject = nullptr;
  // Counted; see applyInitObject.
  ScriptObjectBase* m_initObject = nullptr;
  SRECT m_deviceBounds;
  // The object's own perspective projection (owned), or null.
  Viewport3D* m_viewport = nullptr;
  // The cached drawing (drawing builder): edges and fills, newest first.
  REdge* m_edges = nullptr;
  RColor* m_colors = nullptr;
  // What the drawing was built under: its edges are in device units of
  // this matrix, through the scaling grid of this fingerprint (0: none).
  MATRIX m_drawingMatrix;
  std::uint64_t m_drawingGrid = 0;

 private:
  // Sets 0x2 on the ancestors that lack it (see invalidate).
  void propagateDescendantChanged();
  // A mask moved or re-placed by what holds it: a partner drawn into a
  // cache (its own or one it lies in), or drawn on the stage while the mask
  // lies in a cache, is drawn again (update_pass.cpp).
  void redrawPartnerOfMovedMask();
};

// A pass drawing the object as its own content (a capture of it, its cache
// drawn) for its lifetime: the object's drawing went to the pass's
// rasteriser, which holds its edges and fills until the pass has painted.
// Drawings of the object released meanwhile (SObject::releaseDrawing; a mask
// holding its partner is made again when the partner is drawn) are kept by
// the outermost such pass of the object, which frees them as it ends. It
// must end after its rasteriser painted and let go of the edges, before the
// rasteriser goes.
class DrawingItself {
 public:
  explicit DrawingItself(SObject& object);
  ~DrawingItself();
  DrawingItself(const DrawingItself&) = delete;
  DrawingItself& operator=(const DrawingItself&) = delete;

  // The outermost pass drawing object running on this thread; null: none.
  static DrawingItself* outermostOf(const SObject& object);
  // Keeps the drawing (edges and fills taken from their object) until the
  // pass ends.
  void keep(REdge* edges, RColor* colors);

 private:
  const SObject& m_object;
  DrawingItself* m_outer;  // the pass this one runs inside
  REdge* m_edges = nullptr;
  RColor* m_colors = nullptr;
  static thread_local DrawingItself* s_innermost;
};

// Marks an object held by the native that is using it across a dispatch
// (SObject::kHeldByNative) for the guard's lifetime; nested holds of one
// object keep the outer hold. The object must outlive the guard, which the
// mark itself ensures: timelines skip held objects and keep subtrees that
// hold one (DisplayList::removeObject, destroyObject, mergeConstruction).
class NativeHold {
 public:
  explicit NativeHold(SObject* object) : m_object(object) {
    if (m_object == nullptr || (m_object->m_flags & SObject::kHeldByNative)) {
      m_object = nullptr;
      return;
    }
    m_object->m_flags |= SObject::kHeldByNative;
  }
  ~NativeHold() {
    if (m_object != nullptr) m_object->m_flags &= ~SObject::kHeldByNative;
  }
  NativeHold(const NativeHold&) = delete;
  NativeHold& operator=(const NativeHold&) = delete;

 private:
  SObject* m_object;
};
