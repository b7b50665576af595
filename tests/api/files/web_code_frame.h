// tests/api/files/web_code_frame.h: test code running as a page of a remote
// web site (http://www.example.com/games/g.swf) over an events fixture's
// player, for the file classes whose behaviour turns on the calling site.
#pragma once
#include <memory>

#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "tests/api/events/events_test_support.h"

namespace files_test {

class WebContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return kRemote; }
  const char* url() const override { return pageUrl; }
  const char* effectiveURL() const override { return url(); }
  // The page's address: another scheme for a test's call.
  const char* pageUrl = "http://www.example.com/games/g.swf";
};

// Enter makes the fixture's player and runs code of the web page's context
// from then on; leave ends it.
class WebCodeFrame {
 public:
  void enter(events_test::EventsFixture& f) {
    static_cast<void>(f.player());
    auto* code = new (f.p.gc) zemplar::PlayerCodeContext(nullptr, &context_, f.top->ownCodeContext()->domainEnv());
    f.p.kept->keepPlain(code);
    running_ = std::make_unique<zemplar::CodeContextFrame>(f.p.core, code);
  }
  void leave() { running_.reset(); }
  [[nodiscard]] WebContext& context() { return context_; }

 private:
  WebContext context_;
  std::unique_ptr<zemplar::CodeContextFrame> running_;
};

}  // namespace files_test
