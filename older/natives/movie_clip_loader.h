// older/natives/movie_clip_loader.h: the older model's clip loader (native
// class 112): its dispatcher, the record that travels with one load request
// and tells its listener object of the load's events, the target of a load
// ("_level" and a number, or the target clip's path) and the completion
// that hands a loader's request to the player's URL request queue once its
// security decision is in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gc/gc_roots.h"
#include "player/core/script_object_base.h"
#include "player/core/security_decisions.h"
#include "player/core/sprax_string.h"
#include "player/core/url_request.h"
#include "player/core/url_stream.h"

class CorePlayer;
class ScriptSecurityContext;
class URLRequest;

class MovieClipLoader {
 public:
  // Copies text in (a text without buffer clears the target).
  void setTarget(const SpraxString& text) { m_target = text; }
  // A copy of the target.
  [[nodiscard]] SpraxString getTarget() const { return m_target; }

 private:
  SpraxString m_target;
};

// The completion of a loader's security decision: the record's pending
// request goes to its player's URL request queue (the record no longer
// owns it) and the queue's answer is returned; false without a request.
// A refused request is queued too, marked refused: the queue refuses it
// without a check of its own and tells the loader's listener
// ("onLoadError").
bool queueLoaderRequest(SecurityCallbackData& record, bool allowed);

// A decision record that owns the loader's request and whose completion is
// queueLoaderRequest on the record itself.
[[nodiscard]] std::unique_ptr<SecurityCallbackData> newLoaderDecision(CorePlayer& player,
                                                                      ScriptSecurityContext* context,
                                                                      URLRequest* request);

// The record of one clip load: the listener object (the loader, held
// counted) whose "broadcastMessage" hears the events, and the target the
// load is for (a level number, else a clip's path). The request owns it,
// then the request's stream, which lets it go after the last event. A
// collector root over itself, so the hold's handle stays reachable.
class MovieClipLoaderRecord final : public Vxgc::GCRoot, public URLLoadListener, public MovieClipLoaderEntry {
 public:
  explicit MovieClipLoaderRecord(CorePlayer& player);
  ~MovieClipLoaderRecord() override;

  ScriptObjectBase* listenerObject() override { return m_listener.resolve(); }
  MovieClipLoaderEntry* streamEntry() override { return this; }

  void onLoadStart() override;
  void onLoadProgress(std::int32_t loaded, std::int32_t total) override;
  void onLoadComplete(std::int32_t httpStatus) override;
  void onLoadError(const char* reason, std::int32_t httpStatus) override;
  void onLoadInit() override;
  void release() override { delete this; }

  CorePlayer& m_player;
  std::string m_targetPath;  // empty for a level target
  std::int32_t m_level = -1;
  ScriptObjectHold m_listener;

 private:
  // Broadcasts the event with the target clip (undefined when it names
  // none now) followed by the arguments.
  void send(const char* event, const ScriptAtom* args, std::int32_t count);
};

// Dispatcher of class 112: 0 constructor (with new), 100 load, 101
// getLoadProgress, 102 unload. Calls on an object the constructor did not
// make do nothing.
void movieClipLoaderNative(NativeCallInfo& call);
