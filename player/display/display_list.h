// player/display/display_list.h: DisplayList, one stage: its root display
// object, the stage transform from movie twips to supersampled device units,
// the main drawing surface with its dirty list, the list of device
// rectangles to present, the background colour and the references the stage
// keeps to objects (focus, tracked buttons). Its static operations place,
// move and remove display objects under a parent (display_placement.cpp).
// Children sit in ascending depth order: timeline objects at their SWF
// depth, objects added through the display API at kScriptDepth in list
// order, clips waiting for their unload event at -1 - depth. Collected and
// finalized. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "player/core/display_list_manager.h"
#include "player/core/geometry.h"
#include "player/display/display_object_hooks.h"
#include "player/swf/place_info.h"
#include "render/surface/dirty_rect_list.h"
#include "vm/core/list.h"

class CorePlayer;
class DeviceTextRenderScope;
class DisplayContext;
class IGPUCompositing;
class PlayerRasterHost;
class RColor;
class RRasterizer;
class SCharacter;
class ScriptPlayer;
class ScriptThread;
class SObject;
class SubDisp;
struct REdge;
struct RenderTransform;

// The view a stage presents to (the platform shell implements it).
class DisplayView {
 public:
  // The visible part of the view in device pixels; empty when the view
  // reports no clip.
  virtual void getVisibleRect(SRECT& out) const = 0;

 protected:
  ~DisplayView() = default;
};

class DisplayList : public CoreDisplayList {
 public:
  static constexpr std::uint32_t kInitialBackground = 0xFFFFFFFF;
  static constexpr std::uint32_t kRedrawRegionColor = 0xFFFF0000;
  static constexpr std::uint16_t kRootCharacterId = 0xFFF5;
  // setStageMatrix flags: scale modes in the low four bits, alignment above.
  static constexpr std::uint32_t kScaleShowAll = 0;
  static constexpr std::uint32_t kScaleNoBorder = 1;
  static constexpr std::uint32_t kScaleExactFit = 2;
  static constexpr std::uint32_t kScaleNone = 3;
  static constexpr std::uint32_t kAlignLeft = 0x10;
  static constexpr std::uint32_t kAlignRight = 0x20;
  static constexpr std::uint32_t kAlignTop = 0x40;
  static constexpr std::uint32_t kAlignBottom = 0x80;
  static constexpr std::uint32_t kAlignWindowOrigin = 0x100;
  // The flags of a stage that shows the player's fixed stage rectangle.
  static constexpr std::uint32_t kFixedStageFlags = kAlignWindowOrigin | kScaleNone;

  // A button the stage tracks (focus or pressed): which object, and enough
  // to recognise it when its timeline places it again. A parent of
  // 0x80000000 in the device's words (a null hidden pointer) means none.
  // The weak reference is stored through the barrier: one made while the
  // collector marks would otherwise die unseen in an already-scanned list.
  struct TrackedButton {
    Vxgc::WriteBarrier<Vxgc::GCWeakRef> object;
    std::int32_t state = 0;
    Vxgc::GCHiddenPointer<SObject> parent;
    SCharacter* character = nullptr;
    std::int16_t depth = 0;
    std::int16_t ratio = 0;
    void clear();
  };

  // The main surface (no canvas yet), the root object and identity
  // transforms. The player's collector must be entered.
  DisplayList(CorePlayer& player, Vxgc::GC* gc);
  // Tears the root's subtree off the stage and gives back the surface and
  // the root character.
  ~DisplayList() override;
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  // ---- CoreDisplayList ----
  [[nodiscard]] bool hasView() const override { return m_view != nullptr; }
  [[nodiscard]] bool isRenderTargetBusy() const override { return false; }
  [[nodiscard]] bool hasCapture() const override { return false; }
  void updateCursor(std::int32_t, std::int32_t) override {}
  void updateView() override {}
  // Brings the tree up to date, then works off the main surface's dirty
  // rectangles into the present list and empties the surface's list.
  void render() override;
  // Nothing is cached until objects build their drawings.
  void releaseCachedDrawings() override {}
  // Twips per stage pixel: 20, times the content scale.
  [[nodiscard]] float stageScaleFactor() const override { return 20.0f * m_contentScale; }
  void refreshFocusRect() override;
  void resetRootGeometry() override;
  void clearForReset() override;
  // The old root is destroyed once the new one stands; the root movie, when
  // the stage has one, is attached to the new root.
  void recreateRoot() override;

  [[nodiscard]] CorePlayer& player() const { return *m_player; }
  [[nodiscard]] SObject* root() const { return m_root; }
  [[nodiscard]] SubDisp* mainSurface() const { return m_mainSurface; }
  [[nodiscard]] std::int32_t antialias() const;
  // The rasteriser objects build their fills for: the main surface's, or
  // a cached surface's while its cache is rendered (setRasterizer).
  [[nodiscard]] RRasterizer* rasterizer() const { return m_currentRaster != nullptr ? m_currentRaster : m_raster.get(); }
  void setRasterizer(RRasterizer* raster) { m_currentRaster = raster; }
  // Starts a pass of the budget of cached surfaces (an update pass of the
  // stage or of a capture): what surfaces were let make before now is made
  // or given up (surface_cache_budget.h).
  void beginCacheBudgetPass();
  // The main surface's own rasteriser, the one painting the stage.
  [[nodiscard]] RRasterizer* stageRasterizer() const { return m_raster.get(); }
  // The transform the root is drawn and hit-tested under: the stage matrix
  // and colour transform, no layers.
  [[nodiscard]] RenderTransform stageTransform() const;
  // Paints one rectangle of the main surface (device pixels) into its
  // canvas (display_list_render.cpp): on the GPU when the canvas's
  // compositor can take the whole tree, else in software into the locked
  // canvas; the background, the tree under the stage transform, then the
  // focus rectangle, the diagnostic overlays and the finish.
  void renderRect(const SRECT& device);
  // Edges of one overlay the render pass adds over the tree (a single fill).
  struct RenderOverlay {
    REdge* edges = nullptr;
    RColor* colour = nullptr;
    // Hands the edges and their fill to the rasteriser (nothing when empty).
    void attach(RRasterizer& raster) const;
    void release();
  };
  // The focused object's rectangle when it is shown and the object draws
  // into the main surface: outlined by the GPU compositor when one is
  // given, else as four opaque yellow bars, three device pixels wide, along
  // the inside of the bounds.
  void buildFocusRect(RenderOverlay& out, IGPUCompositing* compositor);
  // Four bars one device pixel wide along the inside of rect (supersampled
  // units) in the redraw-region colour.
  void buildRedrawOutline(const SRECT& rect, RenderOverlay& out);
  // The display context the stage renders through (null: none); its back
  // canvas becomes the main surface's canvas.
  using CoreDisplayList::setDisplayContext;
  void setDisplayContext(DisplayContext* context);
  [[nodiscard]] DisplayContext* displayContext() const { return m_displayContext; }
  void setDeviceTextRenderScope(DeviceTextRenderScope* scope) { m_deviceTextScope = scope; }
  // An edit-text or text-line field joined the stage: renders open the
  // device-text scope from now on.
  void noteTextFieldAttached() { m_textFieldsOnStage = 1; }
  // A text field of the stage turned its embedded fonts off: it shows
  // device text.
  void noteDeviceText() { m_deviceTextRender = 1; }
  [[nodiscard]] bool showsDeviceText() const { return m_deviceTextRender != 0; }
  void setRedrawRegionColor(std::uint32_t argb) { m_redrawRegionColor = argb; }
  [[nodiscard]] std::uint32_t redrawRegionColor() const { return m_redrawRegionColor; }
  // Every rectangle starts from transparent pixels instead of the background.
  void setClearBeforeRender(bool on) { m_clearBeforeRender = on ? 1 : 0; }
  void setView(DisplayView* view) { m_view = view; }
  // The movie shown on this stage. Its timeline is rooted at the root
  // object; newer-model content gives the root up to the Stage at its
  // first frame and shows its main timeline in a root clip below it.
  void setRootMovie(ScriptPlayer* movie);
  [[nodiscard]] ScriptPlayer* rootMovie() const { return m_rootMovie; }

  // ---- stage transform ----
  // frame: the movie's frame rectangle (twips); window: the view's rectangle
  // (pixels; empty or zero-sized: the frame at 1:1); aaShift: log2 of the
  // antialias factor; flags: scale mode and alignment.
  void setStageMatrix(const SRECT& frame, const SRECT& window, std::int32_t aaShift, std::uint32_t flags);
  [[nodiscard]] const MATRIX& stageMatrix() const { return m_stageMatrix; }
  // The stage transform scaled down by the antialias factor.
  void getDeviceMatrix(MATRIX& out) const;
  // x and y scale of the device matrix times 20 (1.0 each in fixed
  // resolution unless within 0.9999..1.0001 already).
  void getStageScale(double out[2]) const;
  // Ignored for a layer other than -1 when the stored layer is not below it;
  // a changed colour repaints the whole stage.
  void setBackgroundColor(std::uint32_t argb, std::int32_t layer);
  [[nodiscard]] std::uint32_t backgroundColor() const { return m_background; }
  // New surface bounds, a full repaint, the root invalidated.
  void invalidateStage();

  // The object BitmapData.draw is rendering while it does (null
  // otherwise): the 3D placements of its subtree are made as if it were the
  // top of the tree, its transform being the draw matrix.
  SObject* m_captureRoot = nullptr;

  // ---- dirty areas ----
  void markNeedsUpdate() {
    m_needsUpdate = true;
    m_hitCacheValid = false;
  }
  [[nodiscard]] bool needsUpdate() const { return m_needsUpdate; }
  // An update pass moved a mask whose partner it may have passed already:
  // the pass runs again over what that marked.
  void markPartnerChangedInPass() { m_partnerChangedInPass = true; }
  // Forgets the cached mouse target (display_list_queries.cpp).
  void clearHitCache();
  // The object whose drawing holds a device point (in pixels), searched from
  // the root under the stage transform; null when none.
  SObject* hitTestPoint(const SPOINT& point);
  // The mouse target at a device point, answered from the cache while the
  // stage has not changed and the point and mode are the same; null when
  // the point lies outside the main surface.
  SObject* hitTestMouse(const SPOINT& point, std::uint8_t mode);
  // Frees the cached drawings of every object of the tree.
  void freeRenderCaches();
  void copyStageMatrix(MATRIX& out) const;
  // An empty stage again: focus, tracking records, seek list and
  // construction stack cleared, the display list propagated anew.
  void reset();
  // Adds a device rectangle (clipped to the view's visible rectangle unless
  // that is empty); a full list is merged first, and the rectangle dropped
  // if that frees no slot.
  void addPresentRect(const SRECT& rect);
  // The rectangles to present (out holds at least four): the tree is
  // brought up to date, the main surface's rectangles join the present
  // list, which is normalized and copied out. Returns the count.
  std::int32_t collectPresentRects(SRECT* out) override;
  [[nodiscard]] const DirtyRectList& presentList() const { return m_present; }
  void clearPresentRects() override { m_present.count = 0; }
  // Supersampled units to device pixels.
  void toDeviceRect(const SRECT& rect, SRECT& out) const;
  void invalidateRect(const SRECT& rect);
  void invalidateAll() override;
  void setQualityBytes(std::uint8_t quality, std::uint8_t smoothing) override {
    m_quality = quality;
    m_smoothing = smoothing;
  }
  void refreshStageMatrix(const SRECT* fixedRect) override;
  [[nodiscard]] std::uint8_t qualityByte() const { return m_quality; }
  [[nodiscard]] std::uint8_t smoothingByte() const { return m_smoothing; }
  // Queues the drawn areas of the object and its whole subtree.
  void invalidateObjectTree(SObject& object);
  // Clears the focus and pressed-button records that refer to the object.
  // leaving: the object leaves the list (not merely hidden); a bound field
  // with the text focus then saves it for the field placed in its stead.
  void forgetTracked(SObject& object, bool leaving = true);
  // The weak references to objects carrying a cache-as-bitmap matrix.
  void addCachedMatrixObject(SObject& object);
  void removeCachedMatrixObject(SObject& object);
  // Brings the cache of every listed object up to date and empties the
  // list (before a rectangle renders; s_object_surface_settings.cpp).
  void refreshCachedMatrixObjects(RRasterizer& raster);
  [[nodiscard]] std::uint32_t cachedMatrixObjectCount() const { return m_cachedMatrixObjects.length(); }
  // The top of the frame construction stack (null when empty).
  [[nodiscard]] SObject* constructionTop() const;
  // ---- frame construction and seek merge (construction_merge.cpp) ----
  // Pushes the clip (or null: no construction). A clip's children are
  // parked aside and the clip is left without children.
  void pushConstruction(SObject* clip);
  // Merges the clip's rebuilt children with the parked ones depth by depth,
  // keeping every old object the new frame shows unchanged, then pops the
  // stack. Nothing but the pop happens unless the top is a clip.
  void mergeConstruction();
  [[nodiscard]] std::uint32_t constructionDepth() const { return m_constructionStack.length(); }
  [[nodiscard]] bool mergeRunning() const { return m_mergeRunning; }
  // Text fields were placed during the open construction.
  void noteTextFieldPlaced() { m_textFieldsSeen = true; }
  // An object of the tree, or of the children parked by an open
  // construction, has the character as its own.
  [[nodiscard]] bool showsCharacter(const SCharacter& character) const;
  // Bound edit texts of the object's subtree refresh from their variables.
  void refreshBoundTextFields(SObject& object);
  // The movie being constructed: its URL and numbers, for the objects made
  // meanwhile (text fields read it).
  struct FrameContext {
    std::string url;
    std::int32_t values[6] = {};  // version, level, frame count, current frame, width, height
    bool set = false;
  };
  void setFrameContext(SObject& object);
  void clearFrameContext();
  [[nodiscard]] const FrameContext& frameContext() const { return m_frameContext; }
  // ---- button states and mouse tracking (button_states.cpp) ----
  // Button state of an object (bits 13..15 of its flags): 0 none, 1 up,
  // 2 over, 3 down, 4 down with the pointer outside.
  static constexpr std::uint32_t kButtonStateShift = 13;
  static constexpr std::uint32_t kButtonStateMask = 0x7u << kButtonStateShift;
  [[nodiscard]] static std::int32_t buttonState(const SObject& object);
  // One step of the mouse state machine for the object under the mouse (or
  // null); which 1 picks the pressed record for SWF 9 and later content.
  // True when a transition ran; leaving one button for another runs both
  // transitions in one call.
  bool updateButtonTracking(SObject* object, bool mouseDown, std::int32_t which);
  // Applies one of the nine SWF button transitions (0 IdleToOverUp ...
  // 8 OverDownToIdle) to the object.
  void buttonTransition(SObject& object, std::int32_t transition, std::int32_t which);
  // Shows the button's children for the state (unless it shows it already,
  // or with force).
  void setButtonState(SObject& object, std::int32_t state, bool force);
  // A button just placed: the state of a tracking record that names its
  // parent, depth, character and ratio (the record then follows the new
  // object), else up; its children are built for that state unless it is
  // inside itself among the buttons being built.
  void setPlacedButtonState(SObject& object);
  // Queues the actions, starts the sound and raises the clip event of a transition.
  void runButtonTransition(SObject& object, std::int32_t transition);
  // The over record (the object under the mouse) is m_focusButton.
  [[nodiscard]] TrackedButton& overRecord() { return m_focusButton; }
  [[nodiscard]] TrackedButton& pressedRecord() { return m_pressedButton; }

  // ---- placing, moving and removing (display_placement.cpp) ----
  // Null when refused: an occupied depth in SWF 6 and later content, or no
  // character (the content is then marked corrupt).
  static SObject* placeObject(CorePlayer& player, SObject* parent, const PlaceInfo& info);
  // The move form of the place tags; null when no child sits at the depth
  // or script took it over. A child moved takes an image record made for
  // the tag: it shows it in place of its character (freeing a record of
  // its own it showed before), or frees it when its character stays.
  static SObject* moveObject(CorePlayer& player, SObject* parent, const PlaceInfo& info);
  // Removal by depth; with an owner only a child that timeline placed
  // qualifies. True when a child was removed: it is destroyed then (or
  // kept by script elsewhere), so no pointer to it is handed back.
  static bool removeObject(CorePlayer& player, SObject* parent, std::int32_t depth, const ScriptThread* owner);
  // Unlinks and destroys a child of its parent; false when the child is
  // kept (for its unload event, or while script still needs it).
  static bool destroyObject(CorePlayer& player, SObject& child, DisplayList* displayList);
  // The area an object removed from a parent showed on the stage, held off
  // the dirty list for a successor about to show the very same picture in
  // its place (a button's state swap). Queued for repainting when the
  // record goes without a successor having taken it.
  class DrawnArea {
   public:
    // For a removal from parent (compared, never followed).
    explicit DrawnArea(const SObject* parent) : m_parent(parent) {}
    ~DrawnArea();
    DrawnArea(const DrawnArea&) = delete;
    DrawnArea& operator=(const DrawnArea&) = delete;

   private:
    friend class DisplayList;
    const SObject* m_parent;
    SubDisp* m_surface = nullptr;  // counted; null: nothing held
    SRECT m_bounds{};
  };
  // Display-API removal; throws nothing here but refuses a second removal
  // of a child already in one (returns false). With keep, a drawn child
  // without children, changes or surfaces of its own that was its parent's
  // only child (the parent keep names) leaves its area in keep instead of
  // the dirty list.
  static bool removeChild(CorePlayer& player, SObject& child, bool dispatchEvents, DrawnArea* keep = nullptr);
  // Whether the two objects draw the same pixels under the same parent: the
  // same shape or morph shape character, no children, the same matrix bit
  // for bit, colour transform, blend mode, ratio, visibility and movie
  // version, and neither a mask, masked, clipping, scaling, cached, filtered,
  // drawn by script or in 3D.
  [[nodiscard]] static bool drawsSamePicture(const SObject& a, const SObject& b);
  // After removed's area went to area and successor was linked as the only
  // child of the same parent: when neither changed since and both draw the
  // same picture, successor counts as drawn there already (its area, no
  // change pending) and nothing is repainted; otherwise the area is queued.
  static void handOverDrawnArea(DrawnArea& area, const SObject& removed, SObject& successor);
  // Display-API insertion after index children of parent (or at the end).
  // False, and the child left where it is, when the child is a stage's
  // root, or when the "removed" listeners of the move have put parent
  // inside the child's subtree (linking would close a loop); the caller's
  // checks ran before those listeners.
  static bool addChildAt(SObject& child, SObject* parent, std::int32_t index, bool dispatchEvents);
  static void swapDepths(SObject* parentA, std::int32_t depthA, SObject* parentB, std::int32_t depthB);
  // After a reparent: surfaces and stage links of the subtree follow the
  // parent.
  static void propagateDisplayList(SObject& object);
  // False when the object did not survive it (a constructor of the older
  // model removed its own clip).
  static bool initialiseObject(CorePlayer& player, SObject& object);
  // Moves the clip to -1 - depth until its unload event has run.
  static void reinsertForUnload(SObject* parent, SObject& object);

  // ---- the stage's presentation, as the Stage's script face sets it ----
  // Scale mode in bits 0-3 (kScale*), alignment in bits 4-7 (kAlign*).
  [[nodiscard]] std::uint32_t stageFlags() const { return m_stageFlags; }
  void setStageFlags(std::uint32_t flags) { m_stageFlags = flags; }
  // Recomputes the stage transform from the root movie's frame, the view's
  // visible rectangle, the scale mode and the alignment; reason 2 also
  // repaints the whole stage. Nothing without a root movie.
  void updateLayout(std::int32_t reason);
  // Takes the content size (the core view's, else the root movie's frame)
  // divided by the content scale as the stage size; when that changed, the
  // stage's display object hears "resize". True when it changed.
  bool updateStageSize();
  [[nodiscard]] bool stageSizeTaken() const { return m_stageSizeTaken; }
  [[nodiscard]] std::int32_t stageWidth() const { return m_stageWidth; }
  [[nodiscard]] std::int32_t stageHeight() const { return m_stageHeight; }
  [[nodiscard]] float contentScale() const { return m_contentScale; }
  // The default context menu is shown (scripts may turn it off).
  bool m_showDefaultContextMenu = true;
  // A render request of code of the context (Stage.invalidate): the render
  // event goes out before the next render, and the requests are consumed.
  // The same context may ask many times.
  void addRenderRequest(const void* securityContext);
  [[nodiscard]] std::uint32_t renderRequestCount() const { return std::uint32_t(m_renderRequests.size()); }
  [[nodiscard]] const void* renderRequest(std::uint32_t i) const { return m_renderRequests[i]; }
  [[nodiscard]] bool hasRenderWaiters() const override { return !m_renderRequests.empty(); }
  void clearRenderWaiters() override { m_renderRequests.clear(); }

  // ---- switches of the drawing builders ----
  // Edge builders pass curves through unsplit.
  std::uint8_t m_edgeSplitBypass = 0;
  // Horizontal edges are kept, and rectangles take the newer side order.
  std::uint8_t m_keepHorizontalEdges = 0;
  // The rasteriser draws plain lines itself (strokes skip their outlines).
  std::uint8_t m_directLines = 0;
  // Text draws plain glyph outlines (no selection, no glyph renderer).
  std::uint8_t m_plainText = 0;

  // ---- references to objects that their destruction clears ----
  // Kept while the player is neither corrupt nor closing.
  Vxgc::WriteBarrier<SObject> m_guardedObjectRef;
  // The focused object, drawn with its focus rectangle (stage twips).
  Vxgc::WriteBarrier<SObject> m_focusObject;
  SRECT m_focusRectBounds;
  bool m_focusRectEnabled = true;
  // The focus rectangle around the object (device units): a button's or a
  // sprite's stage bounds, anything else's drawn bounds. Every drawer of
  // the rectangle takes it from here, so that a refresh keeps it in place.
  SRECT focusRectAround(SObject& object);
  // When the focus rectangle shows, its bounds become those of the object
  // (null: the focused one) and are repainted.
  void invalidateFocusRect(SObject* object);
  // The focus rectangle moves to the object: around it when the object
  // shows one (its own focusRect setting, or this stage's when it
  // inherits), else none. The old and the new area are repainted.
  void showFocusRect(SObject* object);
  Vxgc::WriteBarrier<SObject> m_secondObjectRef;
  Vxgc::GCHiddenPointer<SObject> m_hiddenObjectRef;
  TrackedButton m_focusButton;
  TrackedButton m_pressedButton;
  // The text field with the text focus (not kept alive; null when none),
  // and the keyboard focus with its stage bounds.
  Vxgc::GCHiddenPointer<SObject> m_textFocus;
  // The text focus of the last focused field a timeline removed (see
  // SavedTextFocus); kept until a field takes it back or the stage resets.
  SavedTextFocus m_savedTextFocus;
  // A text field of this list holds the text focus (the field sets and
  // clears it as it gains and loses the focus).
  bool m_textFocusFlag = false;
  Vxgc::WriteBarrier<SObject> m_keyFocus;
  SRECT m_keyFocusRect{0, 0, 0, 0};
  // The object is hidden: the text focus, and the focus with the keyboard
  // focus and their rectangles, leave it and its subtree.
  void dropFocusUnder(SObject& object);

 private:
  void createRoot();
  // Runs the update pass over the tree when it is due and no actions are
  // pending.
  void updateTreeIfNeeded();
  // Draws the root into the rasteriser under the stage transform, inside
  // the device-text scope when text fields call for one.
  void drawTree(RRasterizer& raster, const SRECT& device);

  MATRIX m_stageMatrix;
  ColorTransform m_stageColorTransform;
  bool m_stageMatrixFrozen = false;
  std::int32_t m_rasterMode = 0;
  Vxgc::WriteBarrier<SObject> m_root;
  std::unique_ptr<SCharacter> m_rootCharacter;
  ScriptPlayer* m_rootMovie = nullptr;
  std::uint32_t m_background = kInitialBackground;
  std::uint32_t m_backgroundCopy = kInitialBackground;
  std::int32_t m_backgroundLayer = 0;
  std::uint8_t m_quality = 0;
  std::uint8_t m_smoothing = 0;
  zemplar::List<SObject*, zemplar::LIST_GCObjects> m_constructionStack;
  Vxgc::WriteBarrier<SObject> m_parkedHead;
  // The characters of the placed buttons whose states are being built, the
  // outermost first: a button among them shows nothing more (buttons that
  // show each other), and past the limit nesting stops.
  static constexpr std::int32_t kMaxNestedButtonStates = 32;
  const SCharacter* m_buttonStatesBuilding[kMaxNestedButtonStates] = {};
  std::int32_t m_buttonStatesDepth = 0;
  bool m_mergeRunning = false;
  bool m_textFieldsSeen = false;
  FrameContext m_frameContext;
  zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects> m_cachedMatrixObjects;
  DirtyRectList m_present;
  bool m_needsUpdate = false;
  bool m_partnerChangedInPass = false;
  bool m_hitCacheValid = false;
  std::uint8_t m_hitCacheMode = 0;
  Vxgc::WriteBarrier<SObject> m_hitCacheResult;
  SPOINT m_hitCachePoint{0, 0};
  CorePlayer* m_player;
  SubDisp* m_mainSurface = nullptr;  // counted
  DisplayView* m_view = nullptr;
  float m_contentScale = 1.0f;
  std::uint32_t m_stageFlags = 0;
  std::int32_t m_stageWidth = 0;
  std::int32_t m_stageHeight = 0;
  bool m_stageSizeTaken = false;
  std::vector<const void*> m_renderRequests;
  std::unique_ptr<PlayerRasterHost> m_rasterHost;
  std::unique_ptr<RRasterizer> m_raster;
  RRasterizer* m_currentRaster = nullptr;
  DisplayContext* m_displayContext = nullptr;
  DeviceTextRenderScope* m_deviceTextScope = nullptr;
  std::uint32_t m_redrawRegionColor = kRedrawRegionColor;
  std::uint8_t m_clearBeforeRender = 0;
  // The two render bytes that call for a device-text scope: the first is
  // kept for the text layer, the second marks text fields on the stage.
  std::uint8_t m_deviceTextRender = 0;
  std::uint8_t m_textFieldsOnStage = 0;

 public:
  // The chain (weak references to the node and its ancestors, the node
  // first) of the node the pointer was last over, kept for when that node
  // has left the stage (mouse_events.cpp). Its storage comes from the
  // stage's own collector.
  zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects> m_savedHoverChain{Vxgc::GC::getGC(this)};
  // The keyboard focus and its rectangle as the last focus key found them,
  // for a Tab after the focus was cleared (held weakly; focus.cpp).
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_previousKeyFocus;
  SRECT m_previousKeyFocusRect{0, 0, 0, 0};

  // ---- the pointers of the stage's view (pointer_input.cpp) ----
  bool viewPointerScript(std::uint32_t clipEvent, const char* broadcast, const SPOINT& point,
                         bool dragFollows) override;
  bool viewOfferToTextFocus(const SPOINT& point, bool down, std::int32_t clickCount) override;
  void tickTextFocus() override;
  bool viewUpdateMouse(coreplayer::View& view, const SPOINT& point, bool down, std::int32_t clickCount,
                       bool render) override;
  bool viewMouseEvent(std::int32_t kind, const SPOINT& point, std::int32_t clickCount) override;
  bool viewTouchEvent(const TouchEventData& touch, bool& handledOut) override;
  void viewTouchDragMove(std::int32_t touchId, const SPOINT& point) override;
  bool hasDragTarget() override;
  bool viewGestureEvent(const GestureEventData& gesture) override;
  bool pressTakesPointer() override;
  bool viewOrientationEvent(bool changing, const char* before, const char* after) override;
  // Set by the button tracking of the view: 0 nothing, 1 over a link, 2
  // over selectable text.
  [[nodiscard]] std::int32_t textCursorState() override { return m_textCursorState; }
  std::int32_t m_textCursorState = 0;
  bool movieStageRect(SRECT& out) override;

  // ---- the keys of the stage's view (keyboard_input.cpp) ----
  bool viewKeyDown(coreplayer::View& view, const SpraxKey& key, bool& suppressOut) override;
  bool viewKeyPress(coreplayer::View& view, const SpraxKey& key, std::int32_t* wrapOut) override;
  bool viewKeyUp(coreplayer::View& view, const SpraxKey& key) override;
  void viewConfirmComposition(coreplayer::View& view, const char16_t* text, std::int32_t length,
                              bool confirm) override;
  // Tab, the arrows, Enter and Space move or use the keyboard focus; true
  // when the key was consumed. wrapOut as for the view's key press.
  bool handleFocusKey(const SpraxKey& key, std::int32_t* wrapOut);
  // The text focus's field, as its text engine reports it.
  [[nodiscard]] bool isFocusTextEditing() const override;
  bool focusedTextInputArea(std::int32_t area[4], SRECT& caret) override;
};
