// api/events/uncaught_error_propagation.h: the last chance scripts get at an
// error nobody handled. The UncaughtErrorEvent made by the player core's
// reports travels through the UncaughtErrorEvents objects of the loader
// infos and loaders that lead from the failing code's movie up to the main
// movie: capture from the outermost relay inwards (a record's loader info
// before its loader), then the failing movie's own loader info as the
// target, then bubbling back out. Only relays whose content may access the
// failing code take part. The loaders and loader infos are the display
// API's; they reach this layer through UncaughtErrorRelays, which that API
// implements (tests use stand-ins). Main thread only.
#pragma once

#include <vector>

class ScriptSecurityContext;

namespace zemplar {

class EventDispatcherObject;
class EventObject;
class PlayerDudCore;
class ScriptObject;

// What the walk asks of loaders and loader infos.
class UncaughtErrorRelays {
 public:
  virtual ~UncaughtErrorRelays() = default;
  // The loader info of the failing code's movie (of its root display
  // object), or null: no movie, no root object or no loader info.
  virtual ScriptObject* loaderInfoOfContext(ScriptSecurityContext* context) = 0;
  // The loader of a loader info, or null.
  virtual ScriptObject* loaderOf(ScriptObject* loaderInfo) = 0;
  // Up from a loader: the loader info of the nearest ancestor of the loader
  // that is the root of a loaded movie, or null when there is none (or it
  // has no display object or no loader info).
  virtual ScriptObject* enclosingLoaderInfo(ScriptObject* loader) = 0;
  // The context a relay's access is tested with: a loader's own; a loader
  // info's that of the display object it was taken from.
  virtual ScriptSecurityContext* securityContextOf(ScriptObject* relay) = 0;
  // The relay's UncaughtErrorEvents object, or null when it has made none.
  virtual EventDispatcherObject* uncaughtErrorEventsOf(ScriptObject* relay) = 0;
};

// One step of the path: a loader info and a loader, each null when missing
// or refused by the access test. Element 0 is nearest to the failing movie.
struct UncaughtErrorRelayRecord {
  ScriptObject* loaderInfo = nullptr;
  ScriptObject* loader = nullptr;
};

// The failing movie's own loader info (null: the path is empty) and the
// records above it, as the walk builds them.
struct UncaughtErrorPath {
  ScriptObject* own = nullptr;
  std::vector<UncaughtErrorRelayRecord> records;
};

[[nodiscard]] UncaughtErrorPath buildUncaughtErrorPath(UncaughtErrorRelays& relays, ScriptSecurityContext* failing);

// Delivers the event along the path of the failing context's movie and
// answers whether a listener prevented the default. Nothing happens without
// a context or an event.
bool dispatchUncaughtErrorEvent(PlayerDudCore* core, UncaughtErrorRelays& relays, ScriptSecurityContext* failing,
                                EventObject* event);

}  // namespace zemplar
