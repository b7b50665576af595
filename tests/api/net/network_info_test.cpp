// Tests of sprax.net.NetworkInfo and its records: the one instance only
// application content reaches, script construction refused, no interface
// list, the application's "networkChange" heard twice (then re-dispatched
// by NetworkInfo), and the records' defaults.
#include "api/net/network_info_object.h"

#include <string>
#include <vector>

#include "tests/api/net/async_operation_fixture.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;

// Class ids of the record classes, which are looked up by number here, unlike NetworkInfoObject,
// which has its own kPlayerClassId.
constexpr std::uint32_t kIPVersionClass = 125;
constexpr std::uint32_t kInterfaceAddressClass = 127;
constexpr std::uint32_t kNetworkInterfaceClass = 150;

class NetworkInfoTest : public AsyncOperationTest {
 protected:
  // The application object has to exist before a test body runs, since the change test fetches it
  // with getNativeApplication and dispatches on it.
  NetworkInfoTest() { f.p.core->createNativeApplication(f.top, f.str("2.0.0.11380"), 11380); }
  ClassClosure* infoClass() { return f.top->playerClass(NetworkInfoObject::kPlayerClassId); }
  Atom networkInfo() { return get(infoClass(), "networkInfo"); }
};

TEST_F(NetworkInfoTest, OnlyApplicationContentReachesTheOneInstance) {
  EXPECT_EQ(get(infoClass(), "isSupported"), atom::kTrue);
  for (int sandbox : {ScriptSecurityContext::kRemote, ScriptSecurityContext::kLocalWithFile,
                      ScriptSecurityContext::kRuntime}) {
    // The sandbox is switched in place on the shared context, so the same getter call is refused
    // with 3205 under each of the three values.
    context.sandbox = sandbox;
    EXPECT_EQ(thrownId([&] { networkInfo(); }), 3205) << sandbox;
  }
  context.sandbox = ScriptSecurityContext::kApplication;
  const Atom first = networkInfo();
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  // Object atoms compare by identity, so equality means one instance rather than two alike.
  EXPECT_EQ(networkInfo(), first) << "the same object on every call";
  auto* info = atom::pointer<NetworkInfoObject>(first);
  EXPECT_EQ(call(info, "findInterfaces"), atom::kNullObject);
  // The sandbox is still the application one here, so 2012 comes from constructing, not from the
  // 3205 check above.
  EXPECT_EQ(thrownId([&] { make<NetworkInfoObject>(NetworkInfoObject::kPlayerClassId); }), 2012)
      << "scripts cannot construct one";
}

TEST_F(NetworkInfoTest, TheApplicationsChangeIsHeardThenDispatchedAgain) {
  auto* application = static_cast<EventDispatcherObject*>(f.p.core->getNativeApplication());
  std::vector<std::string> heard;
  // Captured by reference in note, so listeners see the instance assigned later; until then a
  // target is labelled "@application".
  NetworkInfoObject* info = nullptr;
  auto note = [&](const char* who) {
    // who is captured by value because the listener runs after note has returned, while heard and
    // info outlive the dispatch.
    return f.listener(int(f.scripts.size()), [&, who](EventObject* event) {
      heard.push_back(std::string(who) + ":" + text(get(event, "type")) +
                      (info != nullptr && get(event, "target") == info->toAtom() ? "@info" : "@application"));
    });
  };
  // A listener of the application from before NetworkInfo existed hears
  // the change first; NetworkInfo's own listener then dispatches it again.
  f.add(application, "networkChange", note("application"));
  info = atom::pointer<NetworkInfoObject>(networkInfo());
  f.add(info, "networkChange", note("info"));
  ScriptObject* change = f.top->constructWithFormat<"Sbb">(f.top->playerClass(EventClass::kPlayerClassId),
                                                           f.str("networkChange"), false, false);
  // One dispatch on the application must yield both entries. The second is labelled "@info", so
  // the repeated event has NetworkInfo as its target, not the application.
  call(application, "dispatchEvent", {change->toAtom()});
  EXPECT_EQ(heard, (std::vector<std::string>{"application:networkChange@application", "info:networkChange@info"}));
}

TEST_F(NetworkInfoTest, RecordsStartWithTheirDefaults) {
  ScriptObject* address = make<ScriptObject>(kInterfaceAddressClass);
  EXPECT_EQ(text(get(address, "address")), "");
  EXPECT_EQ(text(get(address, "broadcast")), "");
  EXPECT_EQ(intOf(get(address, "prefixLength")), -1);
  EXPECT_EQ(text(get(address, "ipVersion")), "IPv4");
  set(address, "prefixLength", i(24));
  // The written 24 replaces the default of -1, so the field is writable.
  EXPECT_EQ(intOf(get(address, "prefixLength")), 24);
  ScriptObject* networkInterface = make<ScriptObject>(kNetworkInterfaceClass);
  EXPECT_EQ(intOf(get(networkInterface, "mtu")), -1);
  // A new record has null here, not an empty list, so code reading addresses must check before
  // using it.
  EXPECT_EQ(get(networkInterface, "addresses"), atom::kNullObject);
  EXPECT_EQ(get(networkInterface, "parent"), atom::kNullObject);
  EXPECT_EQ(get(networkInterface, "active"), atom::kFalse);
  EXPECT_EQ(text(get(networkInterface, "name")), "");
  EXPECT_EQ(text(get(f.top->playerClass(kIPVersionClass), "IPV6")), "IPv6");
}

}  // namespace
