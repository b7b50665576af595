// player/core/url_request.h: URLRequest, one navigation or load the player
// is asked to carry out (open a page, run a host command, load a movie into
// a level or clip, load variables, send data). Producers fill one and hand
// it to the player's request queue or open it at once; the queue step works
// it off later and deletes it. The record is a collector root over itself,
// so the script objects it points to live while it waits. It owns its
// strings and data and one hold on its target object; the scope handle,
// the security context and the loader are borrowed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "player/core/script_object_base.h"
#include "player/core/url_resolution.h"

class URLStream;
class MovieClipLoaderEntry;

class CorePlayer;
class ScriptSecurityContext;

// The listener record of a clip loader whose load a request makes: its
// listener object hears "onLoadError" when the request is refused.
class URLLoadListener {
 public:
  virtual ~URLLoadListener() = default;
  [[nodiscard]] virtual ScriptObjectBase* listenerObject() = 0;
  // The record's side that the request's stream reports the load's events
  // to, or null when it hears only the refusal. The stream that takes it
  // owns it from then on (it lets go through MovieClipLoaderEntry::release).
  [[nodiscard]] virtual MovieClipLoaderEntry* streamEntry() { return nullptr; }
};

class URLRequest : public Vxgc::GCRoot {
 public:
  // Send methods (low two bits of m_flags).
  static constexpr std::int32_t kMethodNone = 0;
  static constexpr std::int32_t kMethodGet = 1;
  static constexpr std::int32_t kMethodPost = 2;
  // Kind bits of m_flags the producers set.
  static constexpr std::int32_t kTargetIsClip = 0x40;
  static constexpr std::int32_t kLoadNewLevel = 0x100;

  // Every field empty; m_securityContext is the requesting context, and the
  // request is privileged when that context's domain is privileged or the
  // application sandbox, else while the player handles a user event, else
  // when the player or the globals make every request privileged, else
  // when script runs for a privileged request.
  URLRequest(CorePlayer& player, ScriptSecurityContext* context);
  ~URLRequest() override = default;

  // The player's and the globals' privilege bytes alone (no context).
  [[nodiscard]] static bool playerGrantsPrivilege(const CorePlayer& player);

  URLRequest* m_next = nullptr;  // link of the player's queue
  std::optional<std::string> m_url;
  // A window or frame name, a level name or clip path for loads, or a host
  // command's argument string.
  std::optional<std::string> m_window;
  std::vector<std::uint8_t> m_postData;
  std::int32_t m_postDataLength = 0;
  std::optional<std::string> m_headers;  // extra request headers, one block
  std::int32_t m_flags = 0;
  ScriptObjectHold m_targetObject;  // the script object the request acts on
  ScriptObjectStrongHandle* m_scopeHandle = nullptr;  // where "asfunction:" calls its function
  std::int32_t m_passThrough[2] = {0, 0};  // handed unchanged to the load
  ScriptSecurityContext* m_securityContext = nullptr;
  void* m_loader = nullptr;  // the loader of a new-level load
  // The request comes from a link in a text field: its "asfunction:" URLs
  // may run, and its navigation counts as the user's action.
  bool m_allowScriptCall = false;
  bool m_privileged = false;
  // Made by the sxcommand native after its caller check: the queue hands
  // the command to the platform player. Other "SXCommand:" URLs start
  // nothing.
  bool m_hostCommand = false;
  // A security decision refused the request before it was queued: the
  // queue refuses it without checking its access again.
  bool m_refused = false;
  // Owned; goes with the request unless a stream takes it.
  std::unique_ptr<URLLoadListener> m_loadListener;
};

// What a load is aimed at, as the request's start works it out: an object,
// a level, or a clip named by its path; none of them for a navigation.
struct URLRequestTarget {
  ScriptObjectBase* object = nullptr;
  std::int32_t level = -1;
  std::optional<std::string> path;
  [[nodiscard]] bool isNone() const { return object == nullptr && level < 0 && !path; }
};

// Makes the stream of a load the player core starts (the network layer
// implements it): sets it up from the request and starts it. Null when no
// stream was made.
class URLStreamMaker {
 public:
  virtual ~URLStreamMaker() = default;
  virtual URLStream* createURLStream(CorePlayer& player, const UrlResolution& url, const URLRequestTarget& target,
                                     URLRequest& request, std::int32_t kind, ScriptSecurityContext* context,
                                     bool policyChecked) = 0;
};
