// tests/net/transport/security/security_test_support.h: a player on a
// virtual clock with its security context table, policy-file manager and a
// virtual machine for reading policy documents; requests whose decisions
// the test reads back; the manager's log lines and URL fetches recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_context_table.h"
#include "net/transport/url/http_headers.h"
#include "tests/player/core/fake_player.h"
#include "vm/core/dud_core.h"

namespace security_test {

// A decision as a request's completion delivers it.
struct Decision {
  bool decided = false;
  bool allowed = false;
};

struct LogLine {
  std::int32_t level;
  std::int32_t id;
  std::vector<std::string> args;
};

class SecurityFixture : public ::testing::Test {
 protected:
  SecurityFixture() : clocked(100000) {
    core = new zemplar::DudCore(clocked.fx.gc);
    table = std::make_unique<SecurityContextTable>(clocked.fx.gc, &globals);
    table->m_corePlayer = clocked.player;
    manager = std::make_unique<PolicyFileManager>(clocked.player, table.get(), core);
    manager->m_logObserver = [this](std::int32_t level, std::int32_t id, const std::vector<std::string>& args) {
      logs.push_back(LogLine{level, id, args});
    };
    manager->m_urlFetcher = [this](const std::string& url) { fetched.push_back(url); };
  }
  ~SecurityFixture() override {
    manager.reset();
    table.reset();
    delete core;
  }

  [[nodiscard]] CorePlayer* player() const { return clocked.player; }
  void advance(std::uint64_t ms) { clocked.advance(ms); }

  static UrlResolution url(const char* text) {
    UrlResolution out;
    out.resolve(text, nullptr, false);
    return out;
  }
  // A movie's context as the loader asks for one (a context of its own).
  SecurityContext* movie(const char* text, std::int32_t version, bool isAS3 = true,
                         std::int32_t request = SecurityContextTable::kRequestLocalFile) {
    return table->getSecurityContext(url(text), version, isAS3, request, nullptr, false, nullptr, true);
  }

  // A URL load decided by the policy files (data, and headers when given).
  std::shared_ptr<Decision> askURL(SecurityContext* context, const char* target,
                                   std::vector<std::string> headers = {}, bool withHeaders = false) {
    auto decision = std::make_shared<Decision>();
    auto request = std::make_unique<SecurityCallbackData>(player(), context, [decision](bool allowed) {
      decision->decided = true;
      decision->allowed = allowed;
    });
    request->m_sourceURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    request->m_targetURL = target;
    request->m_kind = 1;
    request->m_hasHeaders = withHeaders || !headers.empty();
    request->m_headerNames = std::move(headers);
    manager->askPolicyFiles(std::move(request));
    return decision;
  }
  // A socket connection to host:port.
  std::shared_ptr<Decision> askSocket(SecurityContext* context, const char* host, std::int32_t port) {
    auto decision = std::make_shared<Decision>();
    auto request = std::make_unique<SecurityCallbackData>(player(), context, [decision](bool allowed) {
      decision->decided = true;
      decision->allowed = allowed;
    });
    request->m_sourceURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    request->m_socketHost = host;
    request->m_socketPort = port;
    request->m_kind = 1;
    manager->askPolicyFiles(std::move(request));
    return decision;
  }

  // Answers a URL fetch as an HTTP response with the headers' text.
  void serve(const std::string& requested, const std::string& document, const char* headerText,
             const char* finalURL = nullptr) {
    HttpHeaders headers(headerText, HttpHeaders::kTextAsIs);
    manager->onURLPolicyLoaded(requested.c_str(), finalURL != nullptr ? finalURL : requested.c_str(), true,
                               document.c_str(), std::int32_t(document.size()), &headers);
  }
  void fail(const std::string& requested) {
    manager->onURLPolicyLoaded(requested.c_str(), requested.c_str(), false, nullptr, 0, nullptr);
  }

  [[nodiscard]] bool logged(std::int32_t id) const {
    for (const LogLine& line : logs)
      if (line.id == id) return true;
    return false;
  }
  [[nodiscard]] int countLogged(std::int32_t id) const {
    int n = 0;
    for (const LogLine& line : logs) n += line.id == id ? 1 : 0;
    return n;
  }

  player_test::ClockedPlayer clocked;
  zemplar::DudCore* core = nullptr;
  SecurityGlobals globals;
  std::unique_ptr<SecurityContextTable> table;
  std::unique_ptr<PolicyFileManager> manager;
  std::vector<LogLine> logs;
  std::vector<std::string> fetched;
};

inline std::string policy(const std::string& body) {
  return "<?xml version=\"1.0\"?><cross-domain-policy>" + body + "</cross-domain-policy>";
}

}  // namespace security_test
