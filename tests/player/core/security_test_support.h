// tests/player/core/security_test_support.h: security contexts of every
// sandbox made by hand, a decision callout with a fixed answer, and the
// network layer's side of the decisions recorded (policy-file requests
// kept for the test to answer, refused accesses and violation reports).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_resolution.h"

namespace security_test {

// Gives the same answer to every decision and keeps the URL and kind of the latest one. A later
// call overwrites them, so a test that expects several decisions has to check calls as well;
// lastKind stays -1 until the first.
class CalloutForTest : public SecurityDecisionCallout {
 public:
  explicit CalloutForTest(std::int32_t answer) : answer(answer) {}
  std::int32_t decide(const UrlResolution& url, ScriptSecurityContext*, CorePlayer*, std::int32_t kind) override {
    ++calls;
    lastURL = url.m_url.text();
    lastKind = kind;
    return answer;
  }
  std::int32_t answer;
  int calls = 0;
  std::string lastURL;
  std::int32_t lastKind = -1;
};

// The overrides read public fields at the time of the call, so a test can change a context after
// it was handed over and the next decision sees the change.
class SandboxContext : public ScriptSecurityContext {
 public:
  SandboxContext(int sandbox, const char* url) : sandbox(sandbox), ownURL(url != nullptr ? url : "") {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  // An empty URL is reported as nullptr, so contexts built from nullptr and from "" look alike.
  // The pointer returned belongs to ownURL and lasts only until that string changes.
  const char* url() const override { return ownURL.empty() ? nullptr : ownURL.c_str(); }
  const char* effectiveURL() const override { return url(); }
  // The application sandbox counts here even while the privileged flag is false.
  bool isPrivilegedOrApplication() const override { return privileged || sandbox == kApplication; }
  bool isExempt() const override { return exempt; }
  bool isExactDomainFlagSet() const override { return exactDomain; }
  SecurityDecisionCallout* decisionCallout() const override { return callout; }
  int contextId() const override { return id; }
  int swfVersion() const override { return version; }
  bool forbidsLevels() const override { return noLevels; }
  int sameDomainConsent() const override { return consent; }
  bool isHostContext() const override { return hostContext; }
  // Takes ownership of the request and leaves it unanswered until the test acts on it.
  void holdForConsent(std::unique_ptr<SecurityCallbackData> request) override {
    held.push_back(std::move(request));
  }

  int sandbox;
  std::string ownURL;
  bool privileged = false;
  bool exempt = false;
  bool exactDomain = false;
  bool noLevels = false;
  bool hostContext = false;
  SecurityDecisionCallout* callout = nullptr;
  int id = 7;
  int version = 10;
  int consent = 0;
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
};

// Stands in for the network side: nothing is fetched or answered here, and the requests and
// reports pile up in order of arrival.
class RecordingSecurityServices : public PlayerSecurityServices {
 public:
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override {
    asked.push_back(std::move(request));
  }
  // Matches the whole string exactly, with no prefixes or normalization. The lookup builds a
  // std::string, so url must not be null.
  bool isAcceptedLocalURL(const char* url) override { return acceptedLocal.count(url) != 0; }
  // Joins the three values with spaces. A null requester becomes empty text, so a failure for host
  // "b.com" with id 3 is recorded as " b.com 3", with the leading space.
  void recordFailedAccess(const char* requesterURL, const char* targetHost, std::int32_t id) override {
    failures.push_back(std::string(requesterURL != nullptr ? requesterURL : "") + " " + targetHost + " " +
                       std::to_string(id));
  }
  // Records only the two URLs, as in "a -> b", and drops what. Both URLs must be non-null.
  void reportViolation(const char* what, const char* url, const char* otherURL) override {
    violations.push_back(std::string(url) + " -> " + otherURL);
  }

  std::vector<std::unique_ptr<SecurityCallbackData>> asked;
  std::set<std::string> acceptedLocal;
  std::vector<std::string> failures;
  std::vector<std::string> violations;
};

}  // namespace security_test
