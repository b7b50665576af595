// player/core/security_decisions.h: the records and interfaces of the
// player's URL access decisions. SecurityCallbackData is one pending
// decision: who asks, from where, for what, and the completion that hears
// the answer, now or later. SecurityDecisionCallout is a security domain's
// own say before the sandbox rules. PlayerSecurityServices is what the
// network layer (above the player core) does for the decisions: policy
// files, the local-URL test, the table of refused accesses and the
// violation report; a player without it refuses what would need it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CorePlayer;
class ScriptSecurityContext;
class URLRequest;
struct UrlResolution;

// Deletes a URL request (defined with URLRequest, which this header does
// not include).
struct URLRequestDeleter {
  void operator()(URLRequest* request) const;
};

class SecurityDecisionCallout {
 public:
  virtual ~SecurityDecisionCallout() = default;
  // The domain's answer for a request of the kind to the resolved URL:
  // 0 no opinion (the sandbox rules decide), 1 allowed, 5 refused by the
  // sandbox, 6 refused for a local-with-file sandbox, other values refusals
  // of the callout's own.
  virtual std::int32_t decide(const UrlResolution& url, ScriptSecurityContext* context, CorePlayer* player,
                              std::int32_t kind) = 0;
};

class SecurityCallbackData {
 public:
  // Called once with the decision (true: allowed). A request deleted
  // without a decision never calls it.
  using Completion = std::function<void(bool allowed)>;

  SecurityCallbackData(CorePlayer* player, ScriptSecurityContext* context, Completion completion)
      : m_player(player), m_context(context), m_completion(std::move(completion)) {}
  SecurityCallbackData(const SecurityCallbackData&) = delete;
  SecurityCallbackData& operator=(const SecurityCallbackData&) = delete;

  // For records whose completion needs the record itself.
  void setCompletion(Completion completion) { m_completion = std::move(completion); }
  // Delivers the decision; later calls do nothing.
  void complete(bool allowed) {
    if (m_completed) return;
    m_completed = true;
    if (m_completion) m_completion(allowed);
  }
  [[nodiscard]] bool isCompleted() const { return m_completed; }

  CorePlayer* m_player;
  ScriptSecurityContext* m_context;
  std::string m_sourceURL;     // the requesting content's URL
  std::string m_targetURL;     // made absolute by the decision
  std::string m_effectiveURL;  // the requesting content's effective URL
  std::int32_t m_kind = 0;     // non-zero: a load or send; 2 asks for same-domain consent
  // Set: a request that may ask the user's consent for its domain.
  bool m_sameDomainConsent = false;
  // The request carries headers of its own (their names), or a body that
  // needs a decision.
  bool m_hasHeaders = false;
  std::vector<std::string> m_headerNames;
  // The socket address of a socket request (host and port); empty otherwise.
  std::string m_socketHost;
  std::int32_t m_socketPort = 0;
  // The stream the decision holds back (an id of the player's asynchronous
  // operations), 0 when none.
  std::int32_t m_streamId = 0;
  // The request a loader's decision holds back: owned, and deleted with the
  // record unless it was handed on to the player's request queue.
  std::unique_ptr<URLRequest, URLRequestDeleter> m_pendingRequest;

 private:
  Completion m_completion;
  bool m_completed = false;
};

class PlayerSecurityServices {
 public:
  virtual ~PlayerSecurityServices() = default;
  // Takes a request whose answer the policy files give; completes it when
  // the answer is known (possibly before returning).
  virtual void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) = 0;
  // The local-URL test: a URL outside the known network schemes that the
  // security layer accepts as local content.
  [[nodiscard]] virtual bool isAcceptedLocalURL(const char* url) = 0;
  // Records a refused access in the security context table: the
  // requester's URL, the target's host and the requester's id.
  virtual void recordFailedAccess(const char* requesterURL, const char* targetHost, std::int32_t requesterId) {}
  // Reports a security violation: what was refused (a fixed word), the
  // requesting content's URL and the other party's.
  virtual void reportViolation(const char* what, const char* url, const char* otherURL) {}
  // Whether a header line of one part of a multipart request body passes
  // the request-header rules.
  [[nodiscard]] virtual bool isPostPartHeaderAllowed(const char* name, const char* value) { return true; }
};
