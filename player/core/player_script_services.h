// player/core/player_script_services.h: what the player's scripting host asks
// of the layers above it about display objects, the display tree and events.
// The display API and the display list implement PlayerDisplayServices, the
// event API PlayerEventServices, and hand them to the player's core; the
// defaults describe a player without those layers (no tree, no listeners,
// nothing dispatched). The tree's nodes (SObject), characters (SCharacter)
// and BitmapData surfaces are opaque here: the core holds them by identity
// and asks these interfaces everything about them. Player thread only.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/list.h"

class CoreDisplayList;
class SCharacter;
class SObject;
class ScriptThread;
class ScriptMovie;
class ScriptSecurityContext;

namespace zemplar {
class Exception;
class PlayerToplevel;
class ScriptObject;
class String;
}

// The pixel store behind a BitmapData (render/bitmap), opaque here.
class BitmapDataSurface;

// Objects collected for one broadcast: counted, so a handler that drops the
// last other reference to a later listener cannot free it under the walk.
using ScriptObjectCollection = zemplar::List<zemplar::ScriptObject*, zemplar::LIST_RCObjects>;

class PlayerDisplayServices {
 public:
  // Broadcast listener sets of a stage's display list.
  enum class Broadcast { EnterFrame, FrameConstructed, ExitFrame };

  virtual ~PlayerDisplayServices() = default;

  // ---- listeners ----
  // Appends the live members of a set of the stage's display list, in its
  // order.
  virtual void collectListeners(zemplar::ScriptObject* stage, Broadcast set, ScriptObjectCollection& out) {}
  // Appends the render listeners of the stage's display list with the
  // security context each registered under (one entry per listener).
  virtual void collectRenderListeners(zemplar::ScriptObject* stage, ScriptObjectCollection& objects,
                                      zemplar::List<ScriptSecurityContext*>& contexts) {}
  // The Stage object of a display list, or null.
  [[nodiscard]] virtual zemplar::ScriptObject* stageOf(CoreDisplayList& displayList) { return nullptr; }
  // The Stage objects of the player's windows, in window order.
  virtual void collectWindowStages(ScriptObjectCollection& out) {}

  // ---- display objects ----
  // The object is a DisplayObject whose get_stage is not null.
  [[nodiscard]] virtual bool isOnStage(zemplar::ScriptObject* displayObject) { return false; }
  // The flags word of a display object (kIsMovieClip, kScriptsTimelineChildren).
  static constexpr std::uint32_t kIsMovieClip = 0x10;
  static constexpr std::uint32_t kScriptsTimelineChildren = 0x8;
  [[nodiscard]] virtual std::uint32_t displayObjectFlags(zemplar::ScriptObject* displayObject) { return 0; }
  [[nodiscard]] virtual bool hasFrameScriptForCurrentFrame(zemplar::ScriptObject* displayObject) { return false; }
  virtual void runFrameScript(zemplar::ScriptObject* displayObject) {}
  virtual void applyPendingGotoFrame(zemplar::ScriptObject* displayObject) {}
  // The stage-state update of a display object just added to the stage.
  virtual void updateStageState(zemplar::ScriptObject* displayObject) {}
  // A Bitmap's bitmapData (get_bitmapData), or null.
  [[nodiscard]] virtual zemplar::ScriptObject* bitmapDataOf(zemplar::ScriptObject* bitmap) { return nullptr; }
  // The timeline of a Sprite's display character, or null.
  [[nodiscard]] virtual ScriptThread* timelineOf(zemplar::ScriptObject* sprite) { return nullptr; }
  // A BitmapData's surface, or null; and whether a surface still has pixel
  // storage (it was not disposed).
  [[nodiscard]] virtual BitmapDataSurface* surfaceOf(zemplar::ScriptObject* bitmapData) { return nullptr; }
  [[nodiscard]] virtual bool isSurfaceValid(BitmapDataSurface* surface) { return false; }

  // ---- loader information ----
  // The movie's LoaderInfo object, or null.
  [[nodiscard]] virtual zemplar::ScriptObject* movieLoaderInfo(ScriptMovie* movie) { return nullptr; }
  // A display object's loaderInfo, or null.
  [[nodiscard]] virtual zemplar::ScriptObject* loaderInfoOf(zemplar::ScriptObject* displayObject) {
    return nullptr;
  }
  // The LoaderInfo's state step once its movie's root has a display object.
  virtual void advanceLoaderInfo(zemplar::ScriptObject* loaderInfo) {}
  // The LoaderInfo's content setter.
  virtual void setLoaderInfoContent(zemplar::ScriptObject* loaderInfo, zemplar::ScriptObject* content) {}

  // ---- the display tree ----
  [[nodiscard]] virtual SObject* parentOf(SObject* node) { return nullptr; }
  [[nodiscard]] virtual SObject* firstChildOf(SObject* node) { return nullptr; }
  [[nodiscard]] virtual SObject* nextSiblingOf(SObject* node) { return nullptr; }
  // The node's script display object, or null.
  [[nodiscard]] virtual zemplar::ScriptObject* displayObjectOf(SObject* node) { return nullptr; }
  // The node's character and its type (-1 without a character).
  [[nodiscard]] virtual SCharacter* characterOf(SObject* node) { return nullptr; }
  [[nodiscard]] virtual std::int32_t characterTypeOf(SObject* node) { return -1; }
  // The node's instance name when it is a string, else null.
  [[nodiscard]] virtual zemplar::String* instanceNameOf(SObject* node) { return nullptr; }
  // The node's flags that the frame-script run uses: queued while it waits
  // in a collected batch, batch boundary (the climb to a batch root stops
  // there), not named on its parent, and the construct-pending mark that
  // is cleared once its display object has been made.
  static constexpr std::uint32_t kNodeQueued = 0x10000;
  static constexpr std::uint32_t kNodeBatchBoundary = 0x20000;
  static constexpr std::uint32_t kNodeNotNamed = 0x80000;
  static constexpr std::uint32_t kNodeConstructPending = 0x40000000;
  [[nodiscard]] virtual std::uint32_t nodeFlags(SObject* node) { return 0; }
  virtual void setNodeFlags(SObject* node, std::uint32_t flags) {}
  // The toplevel of the node's content, or null.
  [[nodiscard]] virtual zemplar::PlayerToplevel* toplevelOf(SObject* node) { return nullptr; }
  // The owner of the movie of the first node upward (the node, then its
  // parents) that has a timeline, or null.
  [[nodiscard]] virtual ScriptMovie* owningMovieOf(SObject* node) { return nullptr; }
  // The movie whose main timeline's root object the node is, or null.
  [[nodiscard]] virtual ScriptMovie* movieOfMainTimelineRoot(SObject* node) { return nullptr; }
  // The movie of the node's timeline, or null.
  [[nodiscard]] virtual ScriptMovie* timelineMovieOf(SObject* node) { return nullptr; }
  // The movie accepts the node as its main timeline.
  [[nodiscard]] virtual bool acceptsAsMainTimeline(ScriptMovie* movie, SObject* root) { return false; }
  // The movie's content kind (2, 16 and 32: image content).
  [[nodiscard]] virtual std::int32_t contentKindOf(ScriptMovie* movie) { return 0; }
  // Stops the node's timeline.
  virtual void stopTimeline(SObject* node) {}
};

class PlayerEventServices {
 public:
  virtual ~PlayerEventServices() = default;
  // A new Event of the type in the at-target phase to the object's own
  // listeners (target null: the object itself); listener errors go to the
  // core's uncaught-error report.
  virtual void dispatchAtTarget(zemplar::ScriptObject* object, zemplar::String* type,
                                zemplar::ScriptObject* target) {}
  // An Event to the target when anything listens; whether a listener
  // prevented the default.
  virtual bool dispatchSimpleEvent(zemplar::ScriptObject* target, zemplar::String* type, bool bubbles,
                                   bool cancelable) {
    return false;
  }
  // A NetStatusEvent with the info object; the dispatch result.
  virtual bool dispatchNetStatusEvent(zemplar::ScriptObject* dispatcher, zemplar::String* type, bool bubbles,
                                      bool cancelable, zemplar::ScriptObject* info) {
    return false;
  }
  // An AsyncErrorEvent carrying the exception, with the text of error 2095
  // naming the dispatcher's class and the callback.
  virtual void dispatchAsyncError(zemplar::ScriptObject* dispatcher, zemplar::String* type, bool bubbles,
                                  bool cancelable, const char* callbackName, zemplar::Exception* exception) {}
  // The security context of the code that created the dispatcher, or null.
  [[nodiscard]] virtual ScriptSecurityContext* creatorSecurityContext(zemplar::ScriptObject* dispatcher) {
    return nullptr;
  }
};

// What the AMF codecs (api/net) ask of classes that arrive with later layers:
// sprax.xml.XMLDocument, and the object encoding of the owners of older-model
// messages (NetConnection, NetStream, SharedObject). Installed on the core
// (PlayerDudCore::setDataServices); without it the codecs use the class
// library's own classes by their player class ids.
class PlayerDataServices {
 public:
  virtual ~PlayerDataServices() = default;
  // Whether the value is an XMLDocument.
  [[nodiscard]] virtual bool isXMLDocument(zemplar::PlayerToplevel* toplevel, zemplar::Atom value) = 0;
  // A new XMLDocument parsed from the text (the class's errors propagate).
  [[nodiscard]] virtual zemplar::ScriptObject* newXMLDocument(zemplar::PlayerToplevel* toplevel,
                                                              zemplar::String* text) = 0;
  // The object encoding that governs ActionScript 3 values in the messages
  // of the owner: 0 or 3 (3 for objects that own no encoding).
  [[nodiscard]] virtual std::uint32_t ownerObjectEncoding(zemplar::PlayerToplevel* toplevel,
                                                          zemplar::ScriptObject* owner) = 0;
};
