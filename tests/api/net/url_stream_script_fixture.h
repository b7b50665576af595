// tests/api/net/url_stream_script_fixture.h: what the script-side URL tests
// share: the events fixture with the network thread installed for URL
// streams and code running under the test's own security context. Taking it
// down closes the streams and waits for their operations to end.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "api/net/url_stream_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "player/core/player_toplevel.h"
#include "tests/api/events/events_test_support.h"

namespace zemplar {

template <typename Context>
class ScriptStreamFixture {
 protected:
  ScriptStreamFixture() {
    URLStreamObject::setNetworkForTesting(&network);
    static_cast<void>(f.player());
    code = new (f.p.gc) PlayerCodeContext(nullptr, &context, f.top->ownCodeContext()->domainEnv());
    f.p.kept->keepPlain(code);
    running = std::make_unique<CodeContextFrame>(f.p.core, code);
  }
  ~ScriptStreamFixture() {
    running.reset();
    f.async.closeAll();
    for (int i = 0; i < 200 && f.async.operationCount() > 0; ++i) {
      f.async.cleanup(nullptr);
      if (f.async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    URLStreamObject::setNetworkForTesting(nullptr);
  }
  ScriptStreamFixture(const ScriptStreamFixture&) = delete;
  ScriptStreamFixture& operator=(const ScriptStreamFixture&) = delete;

  events_test::EventsFixture f;
  CurlNetworkThread network;
  Context context;
  // The test's code: listeners that load run under it again (a listener
  // function runs as code of the toplevel itself).
  PlayerCodeContext* code = nullptr;
  std::unique_ptr<CodeContextFrame> running;
};

}  // namespace zemplar
