// tests/api/net/async_operation_fixture.h: the fixture of the script classes
// whose work runs on threads of their own (datagram and server sockets, DNS
// lookups): application content running, objects made through their
// classes, events recorded as text, and the manager's pump run as the
// player's main thread runs it. Loopback only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/event_object.h"
#include "net/transport/socket/platform_socket.h"
#include "player/core/script_security_context.h"
#include "tests/api/events/events_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace net_async_test {

using namespace zemplar;

class TestContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  const char* url() const override { return "app:/main.swf"; }
  const char* effectiveURL() const override { return "app:/main.swf"; }
  int sandbox = kApplication;
};

class AsyncOperationTest : public ::testing::Test {
 protected:
  AsyncOperationTest() {
    static_cast<void>(f.player());
    auto* code = new (f.p.gc) PlayerCodeContext(nullptr, &context, f.top->ownCodeContext()->domainEnv());
    f.p.kept->keepPlain(code);
    running = std::make_unique<CodeContextFrame>(f.p.core, code);
  }
  ~AsyncOperationTest() override {
    running.reset();
    // Everything goes with the test: closed, and deleted once its thread
    // has ended.
    f.async.closeAll();
    for (int i = 0; i < 400 && f.async.operationCount() > 0; ++i) {
      f.async.cleanup(nullptr);
      if (f.async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  template <typename T>
  T* make(std::uint32_t classId) {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(classId));
    return f.p.kept->keep(static_cast<T*>(made));
  }
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom v) { f.top->setPublicProperty(o->toAtom(), f.str(name), v); }
  std::string text(Atom a) { return a == atom::kNullObject ? "null" : f.text(f.p.core->atomToString(a)); }
  std::int32_t intOf(Atom a) { return f.p.core->toInt32(a); }
  Atom s(const char* value) { return f.str(value)->toAtom(); }
  Atom i(std::int32_t value) { return f.p.core->intToAtom(value); }
  // The error id a call throws, 0 when it returns.
  std::int32_t thrownId(const std::function<void()>& body) {
    auto thrown = f.thrownBy(body);
    return thrown.thrown ? thrown.id : 0;
  }
  // Records each event of the types as "type", plus what detail gives.
  void record(EventDispatcherObject* source, std::initializer_list<const char*> types,
              std::function<std::string(EventObject*)> detail = nullptr) {
    for (const char* type : types) {
      f.add(source, type, f.listener(int(f.scripts.size()), [this, type, detail](EventObject* event) {
        std::string line = type;
        if (detail) line += detail(event);
        events.push_back(line);
      }));
    }
  }
  // Runs the manager's pump (and polls the player's TCP sockets) until the
  // condition holds or two seconds of real time went by.
  template <typename Condition>
  bool pumpUntil(Condition&& done, double limitMs = 2000) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (net_test::millisecondsSince(start) > limitMs) return false;
      f.async.processMessages(100);
      serviceSockets(f.async, &f.player());
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Pumps for a while (for what must not arrive).
  void pumpFor(double ms) {
    pumpUntil([] { return false; }, ms);
  }

  events_test::EventsFixture f;
  TestContext context;
  std::unique_ptr<CodeContextFrame> running;
  std::vector<std::string> events;
};

}  // namespace net_async_test
