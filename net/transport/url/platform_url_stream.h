// net/transport/url/platform_url_stream.h: PlatformURLStream, the URL stream
// that really loads over the network: it builds the request (headers,
// referrer, content type, time-out), hands it to the process's network
// thread (curl_network_thread.h) and turns that thread's reports, which
// arrive as messages of its asynchronous operation on the player thread,
// into the stream notifications of URLStream. It owns the redirect rules
// (libcurl follows none) and the answer to authentication challenges.
//
// Invariant: at most one transfer runs for the stream; messages of an
// earlier transfer (a redirect's, a challenge's) are recognised by their
// generation and dropped. The network thread sees the stream only through
// its Link, which the stream cuts before it goes away. At most four data
// blocks are outstanding: the transfer pauses (not the network thread)
// until the player thread has handled one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/http_headers.h"
#include "platform/host/async_manager.h"
#include "player/core/url_stream.h"
#include "player/swf/movie_services.h"

class CorePlayerMovies;
class NetStreamDataSink;
class ScriptObjectBase;
class ScriptPlayer;
class ScriptSecurityContext;
class ScriptThread;
class SecurityCallbackData;
class UrlStreamSecurity;
struct ScriptPlayerHandle;

// A response's header block as the movie it loads reads it. The value
// find returns lives until the next call.
class MovieResponseHeaders final : public ResponseHeaders {
 public:
  explicit MovieResponseHeaders(const HttpHeaders& headers) : m_headers(headers) {}
  [[nodiscard]] const char* find(const char* name) const override {
    m_value.clear();
    return m_headers.getHeaderValue(name, m_value) ? m_value.c_str() : nullptr;
  }

 private:
  HttpHeaders m_headers;
  mutable std::string m_value;
};

class PlatformURLStream : public URLStream, public NetworkASync, public ASyncStream {
 public:
  // Unhandled data blocks at which the transfer waits.
  static constexpr std::int32_t kMaxQueuedBlocks = 4;
  // Redirects followed for one load before it fails with kTooManyRedirects.
  static constexpr std::int32_t kMaxRedirects = 20;
  // The user agent when the request names none.
  static constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (Macintosh; U; ARM Mac OS X; en)";
  // The runtime's version as the "x-sprax-version" header carries it.
  static constexpr const char* kRuntimeVersion = "10,1,0,0";
  // The time-out the platform keeps when the request sets none (seconds).
  static constexpr double kDefaultTimeoutSeconds = 60;
  // The longest idle time-out, in milliseconds: what a 32-bit long holds.
  static constexpr double kMaxIdleTimeoutMs = 2147483647.0;

  PlatformURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network);
  ~PlatformURLStream() override;

  // ---- URLStream ----
  // The loader is the target movie (none: the script streams that have a
  // loader of their own override these); its load ends with the stream.
  [[nodiscard]] bool hasLoader() const override { return hasTargetMovie(); }
  bool createLoader(CorePlayer&) override { return false; }
  void completeLoader(bool ok, std::int32_t swfVersion) override;

  // ---- the target movie (platform_url_stream_target.cpp) ----
  // A load of the player core (one with a player) goes to a movie of the
  // player's movie layer, by the first kind bit that applies: 0x400 the
  // clip the target path names (below); 0x8 the root movie; 0x4000 and
  // 0x80 a one-shot data loader (text for a script object, variables for
  // a clip that is there now, or for a level); 0x2000 and 0x4 the movie of
  // the level, taken or made (undefined reads as level 0); 0x20 a plain
  // movie nobody places; 0x100 with 0x1000 a movie in the target sprite,
  // without it the level's movie (both take the stream's domain). Other
  // loads: a clip target (path or clip object) gets a movie shown inside
  // the clip (the main timeline of a level's movie stands for the level),
  // a level target the level's movie. An unknown path, a target object
  // that has gone or one of the player's own levels gives no movie. The
  // movie takes the request's URLs (the third: the request resolved
  // against the player's base when the player's own URL differs), the
  // stream's id and the requester; for same-host loads its script object
  // acts for the requester. Remoting calls and script objects of other
  // loads keep no movie: their data goes to the stream's own consumer.
  void attachTarget() override;
  [[nodiscard]] bool canAttachTarget() const override;
  // A stream that still loads the movie's earlier content (the level
  // loaded again) stops: its data and its end would reach the new content.
  void stopEarlierLoad(const ScriptPlayer& movie);
  // The movie takes the stream as its source and the security context of
  // its URL (takeTargetSecurity).
  void startTargetMovieLoad() override;
  // The movie takes the security context the player gives its URL, else
  // the requester's; whatever it had before goes.
  void takeTargetSecurity(ScriptPlayer& movie);
  [[nodiscard]] bool hasTargetMovie() const override { return targetMovie() != nullptr; }
  [[nodiscard]] bool targetMovieFailed() const override;
  [[nodiscard]] std::int32_t bytesLoaded() const override;
  [[nodiscard]] std::int32_t bytesTotal() const override;
  void deliverData(const std::uint8_t* bytes, std::int32_t length) override;
  void completeTargetMovie() override;
  void notifyTotalLength(std::int64_t length) override;
  // The attached movie while it lives; null otherwise.
  [[nodiscard]] ScriptPlayer* targetMovie() const;
  // The text the final URL is checked as: the content URL when the request
  // gives one; else the URL with the query the target movie was requested
  // with, an "mhtml:" archive address reduced to the archive.
  [[nodiscard]] std::string targetCheckText(const char* url) const;
  // The target movie records where its data came from and whether that
  // kept the requested origin (its content may be read by that).
  void recordTargetFinalURL(const char* url);
  // Starts the load (also the start the player deferred to the end of its
  // frame): startRequest(true).
  void start() override { startRequest(true); }
  // With openFirst, notifyOpen first; then the request. False (and no
  // notification) when the request could not be made, or when the open
  // closed the stream (no request is sent then). The embedded
  // application ("app:/initialContent") and URLs of the file kinds go to
  // startLocalLoad instead, never to the network.
  bool startRequest(bool openFirst);
  // Local content, delivered through the same notifications as a network
  // load: the executable's own application for "app:/initialContent" (any
  // case) whole in one data notification, else the file the URL names
  // ("app:/" in the bundle directory, "app-storage:/" in the storage
  // directory, file URLs by their path). A file of up to kLocalReadSize
  // bytes, and any file of a synchronous stream, is read here; a larger one,
  // or one that reports no size and holds more than a block, by a reader
  // thread whose blocks arrive as data messages. True when the load was
  // delivered or the reader started.
  virtual bool startLocalLoad(bool openFirst);
  static constexpr std::int32_t kLocalReadSize = 65536;
  // The last SWF version whose content names files in the system code page.
  static constexpr std::int32_t kLastLegacyPathVersion = 5;
  // The error a failed read on the reader thread reports.
  static constexpr std::int32_t kLocalReadError = -36;
  // The reader thread has not ended (the operation is not finished before).
  [[nodiscard]] bool isFinished() override { return NetworkASync::isFinished() && m_readerDone.load(); }
  // After a redirect the base re-approved (true) or refused.
  virtual bool followRedirect(bool allowed);
  // A redirect of a request with custom headers by content that may not
  // take them along unasked: the player core decides (with the headers'
  // names) whether the new URL may have them; allowed, the load goes on
  // there, refused, the requester hears of it (notifyLoadDenied) and the
  // stream fails. A stream without a requesting context, a player or
  // custom headers fails at once. False when the stream has ended.
  virtual bool checkRedirect(const char* newURL);
  // The URL about to be read, by the requester's check kind: kinds 2 and 4
  // refuse blocked URLs; kinds 1 and 4 ask the player core for an access
  // decision, and the data and completion that arrive meanwhile are held
  // until it allows them (refused: the refusal notices, then the stream
  // fails); kinds 2 and 3 apply the same-host rules (file URLs for
  // network content under enforced local security, the settings pages
  // for other hosts' content). Local URLs of a context that may not read
  // local files fail the stream.
  bool checkFinalURL(const char* url) override;
  // An access decision the stream asked for arrived: needsHeaders for a
  // redirect's (targetURL the redirect), else the final URL's.
  void onAccessDecision(bool needsHeaders, const std::string& targetURL, const std::string& traceText, bool allowed);
  // A decision on the final URL holds the data back.
  [[nodiscard]] bool isAwaitingDecision() const { return m_awaitingDecision; }
  [[nodiscard]] bool isClosed() const override { return m_closed.load(); }
  void closeOperation() override;

  // ---- NetworkASync / ASyncStream ----
  void onClosed() override { close(); }
  // A clip loader's record belongs to the player's collector: it goes now,
  // not when the stream is deleted, which may come after the player.
  void onPlayerGone() override { releaseLoad(); }
  ASyncStream* getStream() override { return this; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  const void* owningMovie() override { return m_scriptPlayer; }
  bool isStopped() override { return m_closed.load(); }
  void stop() override { closeOperation(); }
  void cancel(bool notify) override;
  // Before the stream binds its movie: whether that movie would be one
  // shown inside the clip.
  bool willLoadIntoClip(const void* clip) override;

  // ---- the request ----
  // The request for a URL text: 0, kCreateFailed or kNotAbsolute.
  [[nodiscard]] std::int32_t createRequest(const char* url);
  // The request for m_url's text, as createRequest, but kNotAbsolute when
  // the transport would read that text as naming another server (host or
  // port) than the record does: the one the access decisions judged.
  [[nodiscard]] std::int32_t createRecordRequest();
  // Writes the headers of the stream's request into spec, in sending
  // order: Content-Type, the header text's own lines, User-Agent, Referer,
  // x-sprax-version. Also decides whether locally cached data may be used.
  void prepareRequest(CurlRequestSpec& spec);
  // The time-out of the request by compatibility version (seconds).
  [[nodiscard]] double timeoutSeconds() const;
  void cancelConnection();
  [[nodiscard]] std::int32_t getErrorCode() const { return m_errorCode; }
  [[nodiscard]] std::int64_t getExpectedContentLength() const { return m_expectedContentLength; }
  [[nodiscard]] bool getFollowRedirects() const { return m_followRedirects; }
  // Whether the last prepared request may be answered from a cache (no
  // conditional or range header asked otherwise).
  [[nodiscard]] bool usesCache() const { return m_requestUsesCache; }
  [[nodiscard]] const std::optional<std::string>& responseHeaderText() const { return m_responseHeaders; }

  // The response header block as the base keeps it; null before one.
  [[nodiscard]] const HttpHeaders* responseHeaders() const { return m_httpHeaders.get(); }
  // Keeps a copy and hands one to the target movie, when there is one.
  virtual void setResponseHeaders(const HttpHeaders& headers);

  // The requester as the referrer rule and the redirect rule see it, from
  // m_security's context: whether there is one, its URL (null: none), whether its callout lets a
  // Referer of the header text through, and whether a redirect carrying
  // custom headers may go on without a decision (application or privileged
  // content).
  [[nodiscard]] virtual bool hasRequester() const;
  [[nodiscard]] virtual const char* requesterURL() const;
  [[nodiscard]] virtual bool requesterMayUseHeaderReferer() const;
  [[nodiscard]] virtual bool requesterMayRedirectWithHeaders() const;

  // Messages from the network thread.
  struct ResponseMessage;
  struct DataMessage;
  struct RedirectMessage;
  struct ChallengeMessage;
  struct FinishedMessage;
  struct ErrorMessage;
  void processMessage(ResponseMessage& message);
  void processMessage(DataMessage& message);
  void processMessage(RedirectMessage& message);
  void processMessage(ChallengeMessage& message);
  void processMessage(FinishedMessage& message);
  void processMessage(ErrorMessage& message);

  // Owned; the requester's context and check kind. May be null.
  UrlStreamSecurity* m_security = nullptr;
  // The target movie, an identity for the player's bookkeeping.
  const void* m_scriptPlayer = nullptr;

 protected:
  // A response on the player thread.
  void copyResponseHeaders(const CurlResponse& response);
  void handleData(const std::vector<std::uint8_t>& block);
  void finish();
  void fail(std::int32_t code);
  void onNotifyError(std::int32_t code);
  // Builds the request on the current connection URL and starts it; false
  // when either failed. A synchronous stream (m_synchronous) returns only
  // once its load has ended (or waits for a decision): every notification
  // of the load runs inside the call, on the calling thread, whichever
  // thread that is.
  bool startConnection();

 private:
  class Link;
  class Events;

  void close();
  // The calling thread's share of a synchronous load.
  void runSynchronously();
  // The blocks and completion held while a decision was pending go on.
  void releaseHeldData();
  // Asks the player core; the completion finds the stream through m_self.
  void askForDecision(std::unique_ptr<SecurityCallbackData> request, bool needsHeaders, std::string targetURL,
                      std::string traceText);
  bool startFileLoad();
  void readFileThread(int fd, std::uint32_t generation);

  CurlNetworkThread& m_network;
  std::thread m_readerThread;
  std::atomic<bool> m_readerDone{true};
  std::shared_ptr<Link> m_link;
  CurlNetworkThread::TransferId m_transfer = 0;
  std::uint32_t m_generation = 0;
  // The request being built: its URL and whether credentials go with it.
  std::string m_connectionURL;
  bool m_sendCredentials = false;
  bool m_triedCredentials = false;
  bool m_requestUsesCache = true;
  // A load is under way: a transfer runs, or one ended with a response
  // that is still being handled.
  bool m_running = false;
  // A redirect went to another server: the request's own Authorization
  // and Cookie headers stay behind, and that server's challenges go
  // unanswered.
  bool m_dropAuthorization = false;
  std::int32_t m_redirects = 0;
  std::int32_t m_errorCode = 0;
  std::int64_t m_expectedContentLength = 0;
  std::string m_finalURL;
  std::optional<std::string> m_responseHeaders;
  std::unique_ptr<HttpHeaders> m_httpHeaders;
  // A decision on the final URL is pending: blocks (those of data
  // messages still counted against the transfer's bound) and the end wait.
  bool m_awaitingDecision = false;
  bool m_finishHeld = false;
  std::vector<std::vector<std::uint8_t>> m_heldBlocks;
  std::int32_t m_heldCounted = 0;
  // Cleared when the stream goes: a late decision finds no stream.
  std::shared_ptr<PlatformURLStream*> m_self;
  // The target movie's handle, one counted reference: a movie that goes
  // first (a player reset) leaves it empty.
  ScriptPlayerHandle* m_targetHandle = nullptr;
  // The target lookup ran (it runs once).
  bool m_targetLooked = false;

  // The lookups of attachTarget.
  [[nodiscard]] ScriptPlayer* findTargetMovie(CorePlayerMovies& movies);
  // The target object: the requester's object, or the object of a clip
  // reference while the clip lives; null.
  [[nodiscard]] ScriptObjectBase* targetObject() const;
  // The target object was given and has gone since.
  [[nodiscard]] bool targetObjectGone() const;
  // The clip of a target path (looked up now) or of a clip object; null.
  [[nodiscard]] ScriptThread* targetClip() const;
  [[nodiscard]] ScriptSecurityContext* requesterContext() const;
  // The level's movie, taken or made; null for the player's own levels.
  [[nodiscard]] ScriptPlayer* getLevelMovie(std::int32_t level) const;
  [[nodiscard]] ScriptPlayer* movieForClip(CorePlayerMovies& movies, ScriptThread* clip) const;
  [[nodiscard]] ScriptPlayer* dataLoader(CorePlayerMovies& movies) const;
  // The loader of a file a network stream plays, bound to its data sink.
  [[nodiscard]] ScriptPlayer* netStreamLoader(CorePlayerMovies& movies, NetStreamDataSink& sink) const;
  // The level movie of a sound object's load; null for other loads.
  [[nodiscard]] ScriptPlayer* soundLoadMovie() const;
  bool handOverMovieClipLoader(MovieClipLoaderEntry* entry) override;
  // A decision on the final URL arrived after the stream ended: the movie
  // still held for it goes on (allowed) or ends its load as failed.
  static void decideForMovie(ScriptPlayerHandle* movie, std::int32_t streamId, bool allowed);
};
