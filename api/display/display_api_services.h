// api/display/display_api_services.h: what the display API answers the
// layers below it. DisplayApiServices serves the scripting host
// (PlayerDisplayServices: the display tree, its nodes and their display
// objects) and the display list (DisplayObjectHooks: events, construction
// and the flags of script display objects, and their input). Until
// they are installed, the player core and the display list answer as a
// player without script display objects. Player thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/display/bitmap_surface_host.h"
#include "api/events/uncaught_error_propagation.h"
#include "gc/gc_roots.h"
#include "player/core/player_script_services.h"
#include "player/display/display_object_hooks.h"
#include "player/swf/movie_host.h"
#include "player/swf/player_movies.h"

class CorePlayer;
class DisplayList;

namespace zemplar {

class EventDispatcherObject;
class PlayerDudCore;

// What the info object of a Loader's content answers the script core while
// the loaded movie's root is built (the Loader classes sit above this
// library): the content the root's construction produced, and the "init"
// step once its first frame's scripts are queued.
class LoadedContentInfo {
 public:
  virtual ~LoadedContentInfo() = default;
  virtual void setLoadedContent(ScriptObject* content) = 0;
  virtual void advanceLoadedContent() = 0;
  // For the walk of uncaught errors: the Loader (null when none), the
  // context the info's part in the walk is tested with, and its
  // UncaughtErrorEvents (null until made).
  [[nodiscard]] virtual ScriptObject* contentLoader() = 0;
  [[nodiscard]] virtual ScriptSecurityContext* relayContext() = 0;
  [[nodiscard]] virtual EventDispatcherObject* relayUncaughtErrorEvents() = 0;
};

// A movie's m_loader is the identity of one of these: the Loader that loads
// it, asked for its content's info object.
class LoadedContentOwner {
 public:
  virtual ~LoadedContentOwner() = default;
  [[nodiscard]] virtual ScriptObject* loadedContentInfo() = 0;
  // An error the loaded movie reports by number, with its URL.
  virtual void loadedContentError(std::int32_t errorId, const std::string& url) = 0;
  // The Loader's UncaughtErrorEvents (null until made).
  [[nodiscard]] virtual EventDispatcherObject* relayUncaughtErrorEvents() = 0;
  // The movie is deleted by a player reset: no pointer to it may stay.
  virtual void contentMovieDropped(ScriptPlayer& movie) = 0;
};

class DisplayApiServices final : public PlayerDisplayServices,
                                 public DisplayObjectHooks,
                                 public PlacedBitmapServices,
                                 public LoaderMovieHooks,
                                 public UncaughtErrorRelays {
 public:
  explicit DisplayApiServices(PlayerDudCore* core);
  DisplayApiServices(const DisplayApiServices&) = delete;
  DisplayApiServices& operator=(const DisplayApiServices&) = delete;

  // Hands the services to the core and, when given, to the player (whose
  // display list asks the hooks); uninstall destroys the detached nodes and
  // takes them back. Uninstall while the player still exists.
  void install(CorePlayer* player);
  void uninstall(CorePlayer* player);

  // The services of the core when they are these, else null.
  [[nodiscard]] static DisplayApiServices* of(PlayerDudCore* core);
  // A node outside every display tree, made or removed by script: a node
  // that no tree has taken by the player's teardown is destroyed then,
  // while its player exists (a sweep after the player is gone must not
  // meet it).
  void noteDetachedNode(SObject* node);
  // Destroys, with their subtrees, the noted nodes still alive and outside
  // every tree.
  void releaseDetachedNodes();
  // Entries of the list of noted nodes (some may be stale until the next
  // pruning).
  [[nodiscard]] std::uint32_t detachedNodeCount() const { return m_detached.length(); }
  // What the pixel stores of the core's BitmapData objects ask of the player.
  [[nodiscard]] PlayerBitmapSurfaceHost& bitmapSurfaceHost() { return m_bitmapSurfaceHost; }
  // The button characters whose state objects are being built, outermost
  // first: entering one already on the list, or past the nesting limit, is
  // refused (false); leave pops the last entered.
  bool enterButtonBuild(const SCharacter* button);
  void leaveButtonBuild() { m_buttonsBuilding.pop_back(); }
  // A "textInput" of an interactive object is being dispatched.
  bool m_textInputDispatching = false;
  // Set while a confirmed composition's "textInput" is dispatched.
  bool m_imeConfirming = false;

  // ---- PlacedBitmapServices ----
  // A surface sharing the character's pixels (decoded when needed) in a
  // BitmapDataRef holding its one reference; null for a character without
  // pixels.
  CharacterObject* createSharedBitmapSurface(const SCharacter& bitmap) override;

  // ---- LoaderMovieHooks (installed on the player's movies) ----
  void loaderError(ScriptPlayer& movie, std::int32_t errorId) override;
  void loaderMovieDropped(ScriptPlayer& movie) override;
  // The movie's root gets a DUD1Movie display object (made as code of the
  // movie's own context), which its Loader places as content before "init".
  void olderModelMovieInit(ScriptPlayer& movie) override;
  const void* scriptDisplayObjectOf(SObject* node) const override;
  const void* parentScriptDisplayObjectOf(SObject* node) const override;
  bool isStageScriptObject(const void* object) const override;
  bool scriptObjectOwnedBy(const void* object, const ScriptPlayer& movie) const override;
  void rootContentProgress(const void* object) override;
  void rootContentComplete(ScriptPlayer& movie) override;
  void rootContentIoError(ScriptPlayer& movie, std::int32_t errorId) override;

  // ---- UncaughtErrorRelays (installed on the core's event services) ----
  // The loader info of the Loader movie whose context failed; none for the
  // root movie's context (its movie has no loader info object here).
  ScriptObject* loaderInfoOfContext(ScriptSecurityContext* context) override;
  ScriptObject* loaderOf(ScriptObject* loaderInfo) override;
  ScriptObject* enclosingLoaderInfo(ScriptObject* loader) override;
  ScriptSecurityContext* securityContextOf(ScriptObject* relay) override;
  EventDispatcherObject* uncaughtErrorEventsOf(ScriptObject* relay) override;

  // ---- PlayerDisplayServices ----
  ScriptObject* stageOf(CoreDisplayList& displayList) override;
  void collectWindowStages(ScriptObjectCollection& out) override;
  bool isOnStage(ScriptObject* displayObject) override;
  std::uint32_t displayObjectFlags(ScriptObject* displayObject) override;
  bool hasFrameScriptForCurrentFrame(ScriptObject* displayObject) override;
  void runFrameScript(ScriptObject* displayObject) override;
  void applyPendingGotoFrame(ScriptObject* displayObject) override;
  SObject* parentOf(SObject* node) override;
  SObject* firstChildOf(SObject* node) override;
  SObject* nextSiblingOf(SObject* node) override;
  ScriptObject* displayObjectOf(SObject* node) override;
  SCharacter* characterOf(SObject* node) override;
  std::int32_t characterTypeOf(SObject* node) override;
  String* instanceNameOf(SObject* node) override;
  std::uint32_t nodeFlags(SObject* node) override;
  void setNodeFlags(SObject* node, std::uint32_t flags) override;
  PlayerToplevel* toplevelOf(SObject* node) override;
  ScriptMovie* owningMovieOf(SObject* node) override;
  ScriptMovie* movieOfMainTimelineRoot(SObject* node) override;
  // A Loader's movie: its Loader's content info (a root movie has none yet).
  ScriptObject* movieLoaderInfo(ScriptMovie* movie) override;
  ScriptObject* loaderInfoOf(ScriptObject* displayObject) override;
  // The root is the root object of the movie's own main timeline.
  bool acceptsAsMainTimeline(ScriptMovie* movie, SObject* root) override;
  void advanceLoaderInfo(ScriptObject* loaderInfo) override;
  void setLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) override;
  std::int32_t contentKindOf(ScriptMovie* movie) override;
  ScriptMovie* timelineMovieOf(SObject* node) override;
  void stopTimeline(SObject* node) override;
  ScriptObject* bitmapDataOf(ScriptObject* bitmap) override;
  BitmapDataSurface* surfaceOf(ScriptObject* bitmapData) override;
  bool isSurfaceValid(BitmapDataSurface* surface) override;

  // ---- DisplayObjectHooks ----
  void forgetSObject(Vxgc::RCObject* displayObject) override;
  void nodeDestroyed(SObject& object) override;
  void dispatchEvent(Vxgc::RCObject* displayObject, const char* type, bool bubbles) override;
  void dispatchToSubtree(SObject& object, const char* type) override;
  bool isOnStage(Vxgc::RCObject* displayObject) override;
  void constructDisplayObject(SObject& object) override;
  void clearTimelineReference(SObject& object) override;
  void keptOutsideTree(SObject& object) override { noteDetachedNode(&object); }
  std::uint32_t interactionFlags(SObject& object) override;
  SObject* hitAreaObject(SObject& object) override;
  bool spriteButtonMode(SObject& object) override;
  bool isSimpleButton(SObject& object) override;
  bool isEnabled(SObject& object) override;
  bool tracksAsMenu(SObject& object) override;
  void showButtonState(SObject& object, std::int32_t state) override;
  SObject* buttonStateObject(SObject& button, std::int32_t state) override;
  // Input: the events go to the interactive display objects; objects of
  // other classes (and nodes without display objects) take none.
  SObject* mouseTargetOf(SObject& hit) override;
  bool dispatchMouseEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                          std::int32_t x, std::int32_t y, Vxgc::RCObject* related, std::int32_t clickCount) override;
  bool doubleClickEnabled(Vxgc::RCObject* displayObject) override;
  bool dispatchKeyboardEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                             std::int32_t charCode, std::int32_t keyCode, std::int32_t keyLocation,
                             bool* dispatched) override;
  bool dispatchFocusEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                          Vxgc::RCObject* related, std::int32_t keyCode) override;
  bool dispatchCommandEvent(Vxgc::RCObject* displayObject, InputEvent type) override;
  bool dispatchTextInput(Vxgc::RCObject* displayObject, std::uint32_t character, const SpraxKey& key) override;
  bool dispatchTextInputText(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length) override;
  void dispatchLinkEvent(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length) override;
  void dispatchTextFieldChange(Vxgc::RCObject* displayObject) override;
  void imeConfirmComposition(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length,
                             bool confirm) override;
  bool dispatchTouchEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, Vxgc::RCObject* related,
                          const TouchEventData& touch, bool* dispatched) override;
  bool dispatchOrientationEvent(Vxgc::RCObject* stage, bool changing, const char* before, const char* after) override;
  bool dispatchGestureEvent(Vxgc::RCObject* displayObject, const GestureEventData& gesture, bool* dispatched) override;
  Vxgc::RCObject* stageOf(Vxgc::RCObject* displayObject) override;
  // tabEnabled as the interactive object stores it; tabChildren is not
  // stored by any display object yet, so it answers the fallback. A node
  // without a display object answers from its older-model script object.
  bool booleanProperty(SObject& object, const char* name, bool fallback) override;
  void addListenerTypeCounts(Vxgc::RCObject* displayObject, std::int32_t& touches, std::int32_t& gestures) override;

 private:
  // Drops the references to nodes gone or taken by a tree, and repeats.
  void pruneDetachedNodes();
  // The interned name of the input event.
  [[nodiscard]] String* inputEventType(InputEvent type);

  PlayerDudCore* m_core;
  // Weak references to the detached nodes; scanned through the root.
  List<Vxgc::GCWeakRef*, LIST_GCObjects> m_detached;
  Vxgc::GCRoot m_detachedRoot;
  std::uint32_t m_pruneAt = kFirstPrune;
  static constexpr std::uint32_t kFirstPrune = 64;
  std::vector<const SCharacter*> m_buttonsBuilding;
  PlayerBitmapSurfaceHost m_bitmapSurfaceHost{m_core};
};

}  // namespace zemplar
