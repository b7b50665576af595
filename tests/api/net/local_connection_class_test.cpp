// sprax.net.LocalConnection for ActionScript 3 content: present but not
// supported. Its members keep what they are given and do nothing: no error,
// no event, no local-connection manager.
#include "api/net/local_connection_object.h"

#include <string>

#include "net/transport/local/local_connection_manager.h"
#include "player/core/core_player.h"
#include "tests/api/net/async_operation_fixture.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;

// Takes its helpers (make, record, get, set, call, pumpFor) and the events log from
// AsyncOperationTest; the class adds only a suite name.
class LocalConnectionClassTest : public AsyncOperationTest {};

TEST_F(LocalConnectionClassTest, MembersKeepValuesAndDoNothing) {
  EXPECT_EQ(f.top->getPublicProperty(f.top->playerClass(LocalConnectionObject::kPlayerClassId)->toAtom(),
                                     f.str("isSupported")),
            atom::kFalse);
  auto* connection = make<LocalConnectionObject>(LocalConnectionObject::kPlayerClassId);
  ASSERT_NE(connection, nullptr);
  // Recording starts before the calls below, so an event raised by one of them, at once or later,
  // lands in the log checked at the end.
  record(connection, {"status", "asyncError", "securityError"});
  EXPECT_EQ(get(connection, "client"), atom::kNullObject);
  ScriptObject* client = f.top->objectClass()->newInstance();
  set(connection, "client", client->toAtom());
  EXPECT_EQ(get(connection, "client"), client->toAtom());

  struct Call {
    const char* method;
    std::vector<Atom> args;
  };
  const Call calls[] = {
      {"connect", {atom::kNullObject}},
      {"send", {s("_x"), s("onMsg"), i(1), s("two")}},
      {"allowDomain", {s("*")}},
      {"allowInsecureDomain", {}},
      {"close", {}},
  };
  // A thrownId of 0 stands for no error, even for connect given null and allowInsecureDomain given
  // nothing.
  for (const Call& c : calls) EXPECT_EQ(thrownId([&] { call(connection, c.method, c.args); }), 0) << c.method;
  EXPECT_TRUE(atom::isNull(get(connection, "domain")));
  set(connection, "isPerUser", atom::kTrue);
  // Unlike client, isPerUser does not hold the true just written and still reads false.
  EXPECT_EQ(get(connection, "isPerUser"), atom::kFalse);
  EXPECT_EQ(get(connection, "client"), client->toAtom());

  // Time passes and local connections are pumped before the log is read, so a delayed event would
  // be caught too.
  pumpFor(20);
  f.player().pumpLocalConnections();
  EXPECT_TRUE(events.empty());
  for (bool perUser : {false, true}) EXPECT_EQ(LocalConnectionManager::of(f.player(), perUser, false), nullptr);
}

}  // namespace
