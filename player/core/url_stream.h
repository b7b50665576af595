// player/core/url_stream.h: the player's side of one URL stream (what its
// failure and finish steps read and mark) and the older model's network connections
// as a failed remoting call reports to them. The transport owns the stream
// and its loader (a movie of the SWF layer, reached through the stream's
// operations); the remoting API owns the connections and links them on the
// player. Player thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_object.h"
#include "player/core/script_atom.h"
#include "player/core/url_resolution.h"

class CorePlayer;
class ScriptObjectBase;
namespace zemplar {
class DomainEnv;
}

// The older model's listener record of a movie clip loader, as a stream
// reports to it. Who the events reach (the listeners of the loader the
// stream's target names) is the record's business; the stream only decides
// which event goes out when, and remembers through the two flags what it
// sent.
class MovieClipLoaderEntry {
 public:
  virtual ~MovieClipLoaderEntry() = default;
  virtual void onLoadStart() = 0;
  virtual void onLoadProgress(std::int32_t loaded, std::int32_t total) = 0;
  virtual void onLoadComplete(std::int32_t httpStatus) = 0;
  // reason: "URLNotFound" or "LoadNeverCompleted".
  virtual void onLoadError(const char* reason, std::int32_t httpStatus) = 0;
  // The loaded movie's first frame has run (sent by the movie layer once
  // the record has passed to it).
  virtual void onLoadInit() {}
  // The stream lets go of the record after its last event.
  virtual void release() {}

  bool m_startSent = false;
  bool m_completeSent = false;
};

class URLStream {
 public:
  // Bit of m_flags: the request is a remoting call.
  static constexpr std::uint32_t kRemotingCall = 0x200;
  // Bit of m_flags: the body is AMF (same bit, seen from the transport).
  static constexpr std::uint32_t kAmfBody = 0x200;
  // Compatibility versions up to this one send an asked-for POST as GET
  // unless its body is raw bytes.
  static constexpr std::int32_t kLastGetOnlyCompatibility = 667;

  // What setup stores; the rest of the request keeps the defaults.
  struct Request {
    UrlResolution url;
    // A body given as text (bodyLength 0) or as raw bytes.
    const std::uint8_t* body = nullptr;
    std::uint32_t bodyLength = 0;
    const char* requestHeaders = nullptr;  // first line the content type
    MovieClipLoaderEntry* movieClipLoader = nullptr;
    std::uint32_t flags = 0;
    const char* contentURL = nullptr;
    std::int32_t swfVersion = 0;
    std::int32_t level = -1;
    const char* method = nullptr;     // null: chosen by the body
    const char* userAgent = nullptr;  // null: the default
    bool manageCookies = true;
    bool followRedirects = true;
    bool useCache = true;
    bool cacheResponse = false;
    double idleTimeout = 0;  // milliseconds; 0 keeps the platform default
    bool authenticate = true;
    bool synchronous = false;
    bool reportStatus = false;
    // The application domain loaded code goes to; borrowed (the creator
    // keeps it alive while the stream runs).
    zemplar::DomainEnv* domainEnv = nullptr;
  };

  virtual ~URLStream() = default;

  // Stores the request. The method rule: GET and POST are decided here
  // (POST for a raw-byte body, or when asked and the compatibility version
  // is above 667), any other method stays; GET drops the body.
  virtual void setup(const Request& request);
  // The method of a redirect answered with status: POST (but for 307)
  // becomes GET, GET and HEAD stay; the followed redirect drops the body.
  // False refuses the redirect (any other method, or POST with 307).
  virtual bool adjustMethodForRedirect(std::int32_t status);
  // No status yet, or a 2xx one.
  [[nodiscard]] bool isStatusOk() const { return m_httpStatus == 0 || (m_httpStatus >= 200 && m_httpStatus <= 299); }
  // Whether a request of content at contextURL may name it as referrer to
  // targetURL: https to https, and anything from http, app: or
  // app-storage: content; never from local files, never https to http.
  [[nodiscard]] static bool mayReferTo(const char* targetURL, const char* contextURL);

  // The notifications of one load, in this order: open, total length,
  // data, then exactly one of complete and error. The base answers the
  // movie clip loader and the player core's failure step; a closed stream
  // ignores them.
  // Open: a stream with a player hands itself to the player's open
  // operation (CorePlayer::openURLStream) and answers what it answers; one
  // without a player goes on unless it is closed.
  virtual bool notifyOpen();
  // The announced length of the body; negative when unknown. 64 bits: a
  // response may announce more than 2 GiB.
  virtual void notifyTotalLength(std::int64_t length);
  virtual void notifyData(const std::uint8_t* bytes, std::int32_t length);
  virtual void notifyComplete();
  virtual void notifyError();
  virtual void notifyHttpStatus() {}
  // The URL about to be read. False stops the stream (it has been failed
  // where a refusal calls for it). Here: a closed stream answers true; a
  // text (m_contentURL when set) whose path climbs above its root or has
  // any ".." segment, also written with escapes, is reported
  // (reportPathEscape) and fails the stream.
  virtual bool checkFinalURL(const char* url);
  // A URL climbing above its root was refused.
  virtual void reportPathEscape(const char* url) {}
  // The operation behind the stream has been closed; notifications are
  // ignored from then on.
  [[nodiscard]] virtual bool isClosed() const { return m_closedHere; }
  // Marks the operation closed and lets go of what the load held.
  virtual void closeOperation() { m_closedHere = true; }
  // Finds or makes the movie the load goes to, by the request's kind bits
  // and target (a level, a clip path, the requester object); nothing when
  // one is attached. The base has no movies to look in.
  virtual void attachTarget() {}
  // Whether attachTarget can look for movies at all (the player has a
  // movie layer the stream reaches).
  [[nodiscard]] virtual bool canAttachTarget() const { return false; }
  // The attached movie starts its load: it takes the stream as its source
  // and, when it has none, a security identity.
  virtual void startTargetMovieLoad() {}
  // The movie the stream loads into, as the loader events see it: whether
  // there is one, whether it has failed and its byte counters.
  [[nodiscard]] virtual bool hasTargetMovie() const { return false; }
  [[nodiscard]] virtual bool targetMovieFailed() const { return false; }
  // A completed load's clip-loader record passes to the target movie, which
  // sends its init event and owns it from then on; false when there is no
  // movie to take it (the stream keeps it).
  [[nodiscard]] virtual bool handOverMovieClipLoader(MovieClipLoaderEntry* entry) { return false; }
  [[nodiscard]] virtual std::int32_t bytesLoaded() const { return 0; }
  [[nodiscard]] virtual std::int32_t bytesTotal() const { return 0; }
  // The consumer of the stream's data (its target movie or data object)
  // takes a block.
  virtual void deliverData(const std::uint8_t* bytes, std::int32_t length) {}
  // The target movie's load is complete (it takes the request's URL as
  // its source when it has none).
  virtual void completeTargetMovie() {}

  // The older model's refusal notices for a load the security rules
  // refused (name: the refused URL; requesterURL: the requester's): a
  // script loader object of the stream reports a security error (2170 when
  // the request's headers were refused, else 2048); otherwise, for content
  // of SWF 7 and later, a load-variables or XML target hears "onData" with
  // undefined and a connection target sends the status
  // "NetConnection.Call.Prohibited"; other targets hear nothing.
  void reportLoadProhibited(const char* requesterURL, const char* name, bool headersRefused);
  // A redirect whose request headers the security rules refused.
  virtual void notifyLoadDenied(const char* requesterURL, const char* name) {
    reportLoadProhibited(requesterURL, name, true);
  }
  // The stream's script-side loader object reports a security error with
  // the id; false when the stream has none (script streams have one).
  virtual bool reportSecurityError(std::int32_t errorId, const char* requesterURL, const char* name) {
    return false;
  }

  // A plain load into level 0: no target movie attached, none of the kind
  // bits 0x65AC, no target path, and a target value (the level number, the
  // target object read as a number, or undefined) whose unsigned 32-bit
  // form is 0.
  [[nodiscard]] virtual bool isLevelZeroTarget() const;
  // The older model's HTTP status notice: a load of variables (bit 0x80)
  // of a non-file URL by content above SWF 7, without a movie clip loader,
  // calls its load-variables or XML target's "onHTTPStatus" with
  // m_httpStatus; nothing while the player stops or quits.
  void notifyOlderScriptHttpStatus();

  // The stream has a loader that takes its data.
  [[nodiscard]] virtual bool hasLoader() const = 0;
  // Makes the loader the request kind calls for; true when it now has one.
  virtual bool createLoader(CorePlayer& player) = 0;
  // The loader's end of data (its completion with the success flag and the
  // SWF version of the player's content).
  virtual void completeLoader(bool ok, std::int32_t swfVersion) = 0;
  // The loader learns that no more data comes.
  virtual void loaderDataComplete() {}
  // The object that made the request: the weakly held one while it lives,
  // else the object the plain value names; null for neither.
  [[nodiscard]] ScriptObjectBase* requesterObject() const;

  bool m_completed = false;
  std::uint32_t m_flags = 0;
  // 0 when no status was received.
  std::int32_t m_httpStatus = 0;
  Vxgc::GCWeakRef* m_weakRequester = nullptr;
  ScriptAtom m_requester;

  // The request (setup).
  UrlResolution m_url;         // follows re-approved redirects
  UrlResolution m_requestURL;  // as requested
  std::vector<std::uint8_t> m_postData;
  bool m_hasPostData = false;
  std::optional<std::string> m_requestHeaders;
  std::optional<std::string> m_contentURL;
  std::optional<std::string> m_userAgent;
  std::string m_method = "GET";
  MovieClipLoaderEntry* m_movieClipLoader = nullptr;
  std::int32_t m_level = -1;
  std::int32_t m_swfVersion = 0;
  // The application domain for loaded code (setup); a movie the stream
  // makes for a sprite records it.
  zemplar::DomainEnv* m_domainEnv = nullptr;
  // The player's compatibility version; its creator sets it before setup.
  std::int32_t m_compatibilityVersion = 670;
  bool m_manageCookies = true;
  bool m_followRedirects = true;
  bool m_useCache = true;
  bool m_cacheResponse = false;
  double m_idleTimeout = 0;
  bool m_authenticate = true;
  bool m_synchronous = false;
  bool m_reportStatus = false;
  bool m_deliverAnyStatus = false;
  bool m_contentTypeWithoutBody = false;
  std::string m_userName;
  std::string m_password;
  // The last URL text handed to checkFinalURL.
  std::optional<std::string> m_loadURL;
  // A clip target named by its path (the level or object target is
  // m_level or the requester).
  std::optional<std::string> m_targetPath;
  // The player whose failure step hears of a failed stream; may be null.
  CorePlayer* m_corePlayer = nullptr;

 protected:
  // Movie clip loader events: 0 start, 1 complete, 2 progress, 3 end.
  void notifyMovieClipLoader(std::int32_t kind);
  // Drops the loader record and the body once the load has ended.
  void releaseLoad();

 private:
  bool m_closedHere = false;
};

// An object attached to a connection: the responder of one remoting call.
class RemotingResponder {
 public:
  virtual ~RemotingResponder() = default;
  // Its script object (its "uri" member names the call); may be null.
  [[nodiscard]] virtual ScriptObjectBase* scriptObject() = 0;
  virtual void onStatus(const char* level, const char* code, const char* description, const char* details) = 0;
};

// One network connection of the older model, linked to the next on the
// player (CorePlayer::m_netConnections, linked through m_nextInPlayer).
class RemotingConnection {
 public:
  virtual ~RemotingConnection() = default;
  // The object attached to this connection for the requester; null.
  [[nodiscard]] virtual RemotingResponder* attachedFor(ScriptObjectBase* requester) = 0;
  // Whether the object is this connection's own remoting reply object,
  // whose bytes its reply reader takes.
  [[nodiscard]] virtual bool takesReplies(ScriptObjectBase* object) { return false; }
  // A chunk of the reply the object's request receives, then its end.
  virtual void readReply(ScriptObjectBase* object, const std::uint8_t* bytes, std::int32_t length) {}
  virtual void replyComplete(ScriptObjectBase* object) {}
  // Once per frame: the calls queued since the last frame leave.
  virtual void sendQueuedCalls() {}
  // Whether the script object is this connection's own (the older model's
  // connection object behind it).
  [[nodiscard]] virtual bool isConnectionObject(ScriptObjectBase* object) { return false; }
  // A call the security rules refused: a connection with a newer-API
  // object that dispatches events raises a security error (id 2048) naming
  // the requester's and the refused URL, and answers true; false lets the
  // caller send the status instead.
  virtual bool dispatchSecurityError(std::int32_t errorId, const char* requesterURL, const char* refusedURL) {
    return false;
  }
  // The connection's status call with the level and code.
  virtual void onStatus(const char* level, const char* code) {}
  // The request of the object was refused before it was sent: no answer
  // will come for it.
  virtual void requestRefused(ScriptObjectBase* object) {}

  RemotingConnection* m_nextInPlayer = nullptr;
};
