// The older model's LocalConnection (native table 2200) between players of
// one process: objects with native handlers for the called method,
// "onStatus" and "allowDomain"; contexts standing for remote, local and
// application content; messages in the older formats written into the slot
// by the test. Each player pumps its managers as its step does.
#include "older/local_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "older/older_model.h"
#include "net/transport/local/platform_local_connection_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace local_connection_test {

using player_test::CallLog;
using player_test::FakePlayer;

// Whole numbers read the same whether they arrive as kInt or kNumber: an argument sent as the
// integer 1 prints "1" either way. A fraction is cut off, so 3.7 would print "3". Kinds not
// handled here go to the shared helper.
std::string atomText(const ScriptAtom& a) {
  if (a.kind() == ScriptAtom::kBoolean) return a.booleanValue() ? "true" : "false";
  if (a.isUndefined()) return "undefined";
  if (a.kind() == ScriptAtom::kInt) return std::to_string(a.intValue());
  if (a.kind() == ScriptAtom::kNumber) return std::to_string(std::int64_t(a.doubleValue()));
  return script_core_test::atomText(a);
}

// Access is always granted, so what the tests see refused depends on the url, the sandbox and the
// message, not on canAccess. The returned url pointers point into m_url and hold as long as the
// context lives.
class Context final : public ScriptSecurityContext {
 public:
  Context(std::string url, int sandbox, int version = 8) : m_url(std::move(url)), m_sandbox(sandbox), m_version(version) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return m_url.c_str(); }
  const char* effectiveURL() const override { return m_url.c_str(); }
  int sandboxType() const override { return m_sandbox; }
  int swfVersion() const override { return m_version; }

 private:
  std::string m_url;
  int m_sandbox;
  int m_version;
};

// What one player's handlers heard: "name:argument,argument".
struct Heard {
  // One list for all connection objects of a player. A player that both sends and receives mixes
  // its onStatus and onMsg lines here, in the order heard.
  std::vector<std::string> lines;
  bool allow = true;  // what allowDomain answers
};

class RecordingPlayer final : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // Keeps the message as "category:id", for example "3:102", so that a test can compare the whole
  // list.
  void reportDiagnostic(std::int32_t category, std::int32_t id) override {
    diagnostics.push_back(std::to_string(category) + ":" + std::to_string(id));
  }
  std::vector<std::string> diagnostics;
  Heard heard;
};

// The cast is unchecked, so the handlers may run only in a RecordingPlayer.
Heard& heardOf(NativeCallInfo& call) { return static_cast<RecordingPlayer*>(call.player->corePlayer())->heard; }

// Handler method numbers: 0 the called method, 1 onStatus, 2 allowDomain.
void handler(NativeCallInfo& call) {
  Heard& heard = heardOf(call);
  CorePlayer& player = *call.player->corePlayer();
  if (call.methodIndex == 1) {
    ScriptObjectBase* info = call.argv[0].object();
    // Looks up the "level" member of the status object; "?" is recorded when the object or the
    // member is absent.
    ScriptSlot* level = info != nullptr ? info->findSlot(player.names().constant("level"), true) : nullptr;
    heard.lines.push_back("onStatus:" + (level != nullptr ? atomText(level->m_value.get()) : "?"));
    return;
  }
  if (call.methodIndex == 2) {
    heard.lines.push_back("allowDomain:" + atomText(call.argv[0]));
    // The answer goes back to the caller of allowDomain, so a test steers acceptance through
    // heard.allow.
    call.result = ScriptAtom(heard.allow);
    return;
  }
  std::string line = "onMsg:";
  // A call without arguments leaves the bare "onMsg:", which is what the raw messages further down
  // are compared with.
  for (std::int32_t i = 0; i < call.argc; ++i) line += (i > 0 ? "," : "") + atomText(call.argv[i]);
  heard.lines.push_back(line);
}

struct Side {
  Side(Vxgc::GC* gc, ASyncManager& async, CallLog& log, Dud1Model& model, Context context)
      : context(std::move(context)), player(new RecordingPlayer(async, gc, log, &model)) {
    // this-> is needed: the parameter of the same name hides the member, has already been moved
    // from, and ends with the constructor.
    player->setCurrentSecurityContext(&this->context);
  }
  // The player lets go of the context before it is deleted, and the context member outlives both
  // steps.
  ~Side() {
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }
  Context context;
  RecordingPlayer* player;
};

class LocalConnectionTest : public ::testing::Test {
 public:
  LocalConnectionTest() {
    remote = makeSide(Context("http://www.example.com/r.swf", ScriptSecurityContext::kRemote));
    other = makeSide(Context("http://www.other.com/s.swf", ScriptSecurityContext::kRemote));
    file = makeSide(Context("file:///home/me/f.swf", ScriptSecurityContext::kLocalWithFile));
    application = makeSide(Context("app:/main.swf", ScriptSecurityContext::kApplication));
  }
  std::unique_ptr<Side> makeSide(Context context) {
    return std::make_unique<Side>(fx.gc, async, log, model, std::move(context));
  }
  // The kept references are dropped first, while the players that made the objects still exist.
  // The sides follow explicitly, ahead of the model, the async manager and the collector that they
  // were built with.
  ~LocalConnectionTest() override {
    for (auto& [player, o] : kept) o->decrementRef();
    kept.clear();
    remote.reset();
    other.reset();
    file.reset();
    application.reset();
  }

  // A LocalConnection object of the side, built by the table's constructor,
  // with the table's methods and the handlers as members.
  ScriptObjectBase* newConnection(Side& side, bool withAllowDomain = false) {
    RecordingPlayer& player = *side.player;
    ScriptObjectBase* o = player.newScriptObject(nullptr);
    // This reference keeps the object alive until the fixture's destructor gives it back through
    // kept. Tests about collected objects therefore cannot use newConnection.
    o->incrementRef();
    kept.emplace_back(&player, o);
    o->setSecurityContext(&side.context);
    // Index 6 is the constructor and is called directly. It has to run before the methods are
    // used, since they do nothing on an object without the record it makes.
    NativeCallInfo construct{&player, nullptr, 0, nullptr, 1, ScriptAtom(), o, 6};
    localConnectionNative(construct);
    // The position in this array is the method index in table 2200, from 0 for connect to 5 for
    // setPerUser, so the order must not change.
    const char* natives[] = {"connect", "send", "close", "domain", "getPerUser", "setPerUser"};
    for (std::int32_t i = 0; i < 6; ++i) setFunction(player, o, natives[i], model.nativeFunction(player, 2200, i));
    const char* handlers[] = {"onMsg", "onStatus", "allowDomain"};
    // Without the third handler the receiver has no allowDomain to ask. The number given to
    // setNativeFunction comes back as methodIndex, by which handler() tells the three roles apart.
    for (std::int32_t i = 0; i < (withAllowDomain ? 3 : 2); ++i) {
      ScriptObjectBase* h = player.newScriptObject(nullptr);
      h->setNativeFunction(&handler, i);
      setFunction(player, o, handlers[i], h);
    }
    return o;
  }
  static void setFunction(CorePlayer& player, ScriptObjectBase* o, const char* name, ScriptObjectBase* f) {
    ScriptAtom value;
    value.setObject(f);
    o->setMember(player.names().constant(name), value, 0);
  }
  static ScriptAtom text(CorePlayer& player, const char* s) {
    ScriptAtom a;
    a.setString(player, s, 8);
    return a;
  }
  static ScriptAtom number(CorePlayer& player, std::int32_t n) {
    ScriptAtom a;
    a.setInt(n, player);
    return a;
  }
  // Calls the object's method with the arguments; the result as text.
  static std::string call(ScriptObjectBase* o, const char* method, std::vector<ScriptAtom> args) {
    auto& player = *static_cast<CorePlayer*>(o->player()->corePlayer());
    // Arguments are pushed last first: for send(name, method, value) the value goes on the stack
    // first and the name ends on top. The receiver then sees them in the written order.
    for (auto it = args.rbegin(); it != args.rend(); ++it) player.pushScriptArgument(*it);
    static_cast<void>(player.callFunctionByName(o, nullptr, method, std::int32_t(args.size())));
    // Takes the result off the stack, so that repeated calls leave nothing behind.
    return atomText(player.stack().pop());
  }
  static std::string connect(ScriptObjectBase* o, const char* name) {
    return call(o, "connect", {text(*o->player()->corePlayer(), name)});
  }
  static std::string send(ScriptObjectBase* o, std::vector<const char*> words) {
    std::vector<ScriptAtom> args;
    for (const char* w : words) args.push_back(text(*o->player()->corePlayer(), w));
    return call(o, "send", args);
  }
  // Each player pumps once, in the order given.
  static void pump(std::initializer_list<Side*> sides) {
    // The order matters. With the sender first, its turn writes the message and the receiver's
    // turn in the same call can already deliver it.
    for (Side* side : sides) side->player->pumpLocalConnections();
  }
  // With the first flag true the same lookup gives the per-user manager instead.
  static LocalConnectionManager* shared(Side& side) { return LocalConnectionManager::of(*side.player, false, false); }
  // Whether the name listens in the shared scope (any kind).
  bool listening(const char* name) {
    // The probe belongs to no player and looks into the shared scope by itself, so it sees a name
    // as another participant would. A failed lock also reads as "not listening".
    PlatformLocalConnectionManager probe(nullptr, false);
    if (probe.lock() == 0) return false;
    const bool found = probe.getListenerVersion(name, ILcdAccessor::kAnyKind) != 0;
    // The lock is given back before returning; the players under test need it for their own turns.
    probe.unlock();
    return found;
  }

  // Time moves only when a test advances it. useClock refers to this clock and is declared after
  // it, so it goes first at the end.
  VirtualClock clock{5000000};
  ScopedHostClock useClock{clock};
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  std::unique_ptr<Side> remote;
  std::unique_ptr<Side> other;
  std::unique_ptr<Side> file;
  std::unique_ptr<Side> application;
  std::vector<std::pair<CorePlayer*, ScriptObjectBase*>> kept;
};

TEST_F(LocalConnectionTest, ArgumentsArriveInOrderAndTheSenderHearsItsStatus) {
  ScriptObjectBase* receiver = newConnection(*remote, true);
  ScriptObjectBase* sender = newConnection(*other);
  ASSERT_EQ(connect(receiver, "_lc"), "true");
  CorePlayer& player = *other->player;
  // The sender writes "_LC" where the receiver connected as "_lc": names match whatever their
  // case.
  EXPECT_EQ(call(sender, "send", {text(player, "_LC"), text(player, "onMsg"), number(player, 1), text(player, "two"),
                                  ScriptAtom(true)}),
            "true");
  EXPECT_EQ(send(sender, {"_nobody", "onMsg"}), "true") << "queued; refused once written";
  // A sender puts out one queued message a turn. This pump handles "_lc", and the error for
  // "_nobody" comes only with the next one.
  pump({other.get(), remote.get()});
  EXPECT_EQ(other->player->heard.lines, std::vector<std::string>{"onStatus:status"});
  // The receiver is asked about the sender's domain before the method runs, because neither side
  // shares a host with the other.
  EXPECT_EQ(remote->player->heard.lines,
            (std::vector<std::string>{"allowDomain:www.other.com", "onMsg:1,two,true"}));
  pump({other.get()});
  EXPECT_EQ(other->player->heard.lines, (std::vector<std::string>{"onStatus:status", "onStatus:error"}));

  // A message that reached a listening name is "status" even when the
  // receiver refuses it.
  remote->player->heard = {};
  // Has to follow the reset above, which sets allow back to true.
  remote->player->heard.allow = false;
  EXPECT_EQ(send(sender, {"_lc", "onMsg"}), "true");
  pump({other.get(), remote.get()});
  EXPECT_EQ(other->player->heard.lines.back(), "onStatus:status");
  EXPECT_EQ(remote->player->heard.lines, std::vector<std::string>{"allowDomain:www.other.com"});
}

TEST_F(LocalConnectionTest, ConnectNamesAndRefusals) {
  ScriptObjectBase* a = newConnection(*remote);
  ScriptObjectBase* b = newConnection(*remote);
  ScriptObjectBase* c = newConnection(*file);
  EXPECT_EQ(connect(a, "a:b"), "false") << "a colon in the name";
  EXPECT_EQ(connect(a, ""), "false");
  EXPECT_EQ(call(a, "connect", {}), "false");
  EXPECT_EQ(connect(a, "x"), "true");
  EXPECT_TRUE(listening("example.com:x")) << "behind the superdomain";
  EXPECT_EQ(connect(a, "y"), "false") << "one object listens under one name";
  // A leading underscore keeps the name as it is, with no domain in front.
  EXPECT_EQ(connect(b, "_x"), "true");
  EXPECT_TRUE(listening("_x"));
  // Content from a file registers under "localhost", so this "x" does not collide with the one a
  // already holds.
  EXPECT_EQ(connect(c, "x"), "true");
  EXPECT_TRUE(listening("localhost:x"));
  // The domain method gives the full host, not the shortened form used in front of names.
  EXPECT_EQ(call(a, "domain", {}), "www.example.com");

  // send uses a name with a colon unchanged, and refuses reserved methods
  // and short calls. The sender shares the receiver's domain.
  ScriptObjectBase* sender = newConnection(*remote);
  EXPECT_EQ(send(sender, {"example.com:x", "onMsg"}), "true");
  EXPECT_EQ(send(sender, {"example.com:x"}), "false");
  // The reserved method names are matched without regard to case.
  EXPECT_EQ(send(sender, {"example.com:x", "ONSTATUS"}), "false");
  EXPECT_EQ(send(sender, {"", "onMsg"}), "false");
  // One player is both ends here, so it gets two turns. The three refused sends queued nothing,
  // and so a single status and a single message are heard.
  pump({remote.get(), remote.get()});
  EXPECT_EQ(remote->player->heard.lines, (std::vector<std::string>{"onStatus:status", "onMsg:"}));

  // close frees the name; the object may listen again.
  EXPECT_EQ(call(a, "close", {}), "true");
  EXPECT_FALSE(listening("example.com:x"));
  // Nothing is left to close, so the second call is false.
  EXPECT_EQ(call(a, "close", {}), "false");
}

TEST_F(LocalConnectionTest, PerUserIsFixedOnceAManagerWasReached) {
  ScriptObjectBase* o = newConnection(*remote);
  EXPECT_EQ(call(o, "getPerUser", {}), "false");
  call(o, "setPerUser", {ScriptAtom(true)});
  EXPECT_EQ(call(o, "getPerUser", {}), "true");
  // Close fails because no name is held, but it still reaches a manager, and from then on the
  // object's scope is fixed.
  EXPECT_EQ(call(o, "close", {}), "false");
  EXPECT_NE(LocalConnectionManager::of(*remote->player, true, false), nullptr) << "close made the per-user manager";
  call(o, "setPerUser", {ScriptAtom(false)});
  // The change to false was ignored; it left only the diagnostic checked next.
  EXPECT_EQ(call(o, "getPerUser", {}), "true");
  EXPECT_EQ(remote->player->diagnostics, std::vector<std::string>{"3:102"});
  call(o, "setPerUser", {ScriptAtom(true)});
  EXPECT_EQ(remote->player->diagnostics.size(), 1u) << "no change, no message";

  // The natives do nothing on an object without the record.
  ScriptObjectBase* plain = remote->player->newScriptObject(nullptr);
  plain->incrementRef();
  kept.emplace_back(remote->player, plain);
  setFunction(*remote->player, plain, "connect", model.nativeFunction(*remote->player, 2200, 0));
  EXPECT_EQ(connect(plain, "_p"), "undefined");
  EXPECT_FALSE(listening("_p"));
}

TEST_F(LocalConnectionTest, TheSharedScopeIsPumpedFirst) {
  ScriptObjectBase* sharedReceiver = newConnection(*remote);
  ScriptObjectBase* userReceiver = newConnection(*remote);
  ScriptObjectBase* sharedSender = newConnection(*remote);
  ScriptObjectBase* userSender = newConnection(*remote);
  // The scope is chosen before connect and send, since it cannot change once a manager was
  // reached.
  for (ScriptObjectBase* o : {userReceiver, userSender}) call(o, "setPerUser", {ScriptAtom(true)});
  ASSERT_EQ(connect(userReceiver, "_user"), "true");
  ASSERT_EQ(connect(sharedReceiver, "_shared"), "true");
  CorePlayer& player = *remote->player;
  // The per-user message is queued first on purpose. That "shared" still arrives first shows that
  // the order comes from the scopes and not from the sends.
  EXPECT_EQ(call(userSender, "send", {text(player, "_user"), text(player, "onMsg"), text(player, "user")}), "true");
  EXPECT_EQ(call(sharedSender, "send", {text(player, "_shared"), text(player, "onMsg"), text(player, "shared")}),
            "true");
  pump({remote.get(), remote.get()});
  std::vector<std::string> received;
  // Leaves the status lines out; only the order of the deliveries is tested.
  for (const std::string& line : remote->player->heard.lines)
    if (line.rfind("onMsg", 0) == 0) received.push_back(line);
  EXPECT_EQ(received, (std::vector<std::string>{"onMsg:shared", "onMsg:user"}));
}

TEST_F(LocalConnectionTest, AnObjectCollectedWithoutCloseFreesItsName) {
  RecordingPlayer& player = *remote->player;
  // Built by hand because newConnection would keep a second reference in kept and the object would
  // never be collected.
  ScriptObjectBase* o = player.newScriptObject(nullptr);
  o->incrementRef();
  o->setSecurityContext(&remote->context);
  NativeCallInfo construct{&player, nullptr, 0, nullptr, 1, ScriptAtom(), o, 6};
  localConnectionNative(construct);
  setFunction(player, o, "connect", model.nativeFunction(player, 2200, 0));
  ASSERT_EQ(connect(o, "_gone"), "true");
  EXPECT_TRUE(listening("_gone"));
  // Gives up the test's reference; reap then lets the collector finish the object, which takes the
  // name out of the shared scope and out of the manager's own list.
  o->decrementRef();
  fx.gc->reap(false);
  EXPECT_FALSE(listening("_gone"));
  EXPECT_EQ(shared(*remote)->listeners(), nullptr);
  ScriptObjectBase* again = newConnection(*remote);
  EXPECT_EQ(connect(again, "_gone"), "true");
}

TEST_F(LocalConnectionTest, ARefusedSecondConnectLeavesTheFirstNameToBeFreed) {
  RecordingPlayer& player = *remote->player;
  ScriptObjectBase* o = player.newScriptObject(nullptr);
  o->incrementRef();
  o->setSecurityContext(&remote->context);
  NativeCallInfo construct{&player, nullptr, 0, nullptr, 1, ScriptAtom(), o, 6};
  localConnectionNative(construct);
  setFunction(player, o, "connect", model.nativeFunction(player, 2200, 0));
  ASSERT_EQ(connect(o, "_first"), "true");
  // The refusal must leave the record of "_first" untouched. If "_second" had replaced it, the
  // object's death would free the wrong name and "_first" would stay taken.
  EXPECT_EQ(connect(o, "_second"), "false");
  o->decrementRef();
  fx.gc->reap(false);
  EXPECT_FALSE(listening("_first")) << "the object's death still frees its name";
}

// Messages of the older formats and hostile headers, written into the slot
// as another player's manager would.
class RawMessage {
 public:
  // A string is the type byte 2, a length of two bytes with the high one first, and the characters
  // without a terminator: "_raw" becomes 2, 0, 4 and four characters. The length has to fit in 16
  // bits. Returning the message lets the calls be chained.
  RawMessage& string(const char* s) {
    const std::size_t n = std::strlen(s);
    m_bytes.insert(m_bytes.end(), {2, std::uint8_t(n >> 8), std::uint8_t(n)});
    m_bytes.insert(m_bytes.end(), s, s + n);
    return *this;
  }
  RawMessage& boolean(bool b) {
    m_bytes.insert(m_bytes.end(), {1, std::uint8_t(b ? 1 : 0)});
    return *this;
  }
  // Type byte 0, then the eight bytes of the double from the highest down. Shifting the copied
  // bits gives that order on any host: 8.0 has the bits 0x4020000000000000 and is written as 0,
  // 0x40, 0x20 and six zero bytes.
  RawMessage& number(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    m_bytes.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8) m_bytes.push_back(std::uint8_t(bits >> shift));
    return *this;
  }
  // The pointer holds only while the message lives and nothing more is appended.
  [[nodiscard]] const std::uint8_t* data() const { return m_bytes.data(); }
  [[nodiscard]] std::int32_t length() const { return std::int32_t(m_bytes.size()); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Formats: 6 (target, domain, method), 7 (+ exact and https flags), 8 (+
// sandbox and version, and the path for sandbox 1), 9 (+ encoding).
RawMessage format(int kind, const char* target, const char* domain, int sandbox = 0) {
  RawMessage m;
  m.string(target).string(domain);
  // Each format extends the one before, hence the >= tests. The kind itself is not written. With
  // kind 8 and sandbox 1 the order is target, domain, two flags, sandbox, version, path and
  // method.
  if (kind >= 7) m.boolean(false).boolean(false);
  if (kind >= 8) {
    m.number(sandbox).number(8);
    if (sandbox == 1) m.string("/home/me/s.swf");
  }
  if (kind >= 9) m.number(0);
  // The method name comes last and no arguments follow, so a delivered message is heard as
  // "onMsg:".
  m.string("onMsg");
  return m;
}

TEST_F(LocalConnectionTest, DomainRulesOfTheFormats) {
  struct Case {
    const char* name;
    Side* receiverSide;
    bool withAllowDomain;
    RawMessage message;
    bool invoked;
    bool violation;
  };
  // For a remote receiver without allowDomain, formats 6 and 7 from "localhost" are invoked on the
  // domain alone. Format 8 goes by the sandbox as well: "localhost" is refused with 1 and accepted
  // with 3. An equal host passes in formats 8 and 9.
  const Case cases[] = {
      {"format6_localhost", remote.get(), false, format(6, "_raw", "localhost"), true, false},
      {"format7_localhost", remote.get(), false, format(7, "_raw", "localhost"), true, false},
      {"format6_other_host", remote.get(), false, format(6, "_raw", "www.other.com"), false, false},
      {"format8_localhost_by_sandbox", remote.get(), false, format(8, "_raw", "localhost", 1), false, false},
      {"format8_same_remote_domain", remote.get(), false, format(8, "_raw", "www.example.com", 0), true, false},
      {"format9_same_remote_domain", remote.get(), false, format(9, "_raw", "www.example.com", 0), true, false},
      {"format8_trusted", remote.get(), false, format(8, "_raw", "localhost", 3), true, false},
      {"format8_file_to_remote_allowed", remote.get(), true, format(8, "_raw", "localhost", 1), false, true},
      {"format8_remote_allowed", remote.get(), true, format(8, "_raw", "www.other.com", 0), true, false},
      {"app_sender_is_application", application.get(), false, format(8, "_raw", "app#x", 0), true, false},
      {"remote_sender_to_application", application.get(), false, format(8, "_raw", "www.x.com", 0), false, false},
  };
  for (const Case& c : cases) {
    Side& side = *c.receiverSide;
    // Every case makes its own receiver under "_raw" and closes it at the end, which frees the
    // name for the next one.
    ScriptObjectBase* receiver = newConnection(side, c.withAllowDomain);
    ASSERT_EQ(connect(receiver, "_raw"), "true") << c.name;
    LocalConnectionManager* manager = shared(side);
    // Writing to the slot needs the lock, and it must be released before the pump, which takes its
    // turn at the same slot.
    ASSERT_NE(manager->lock(), 0);
    ASSERT_EQ(manager->writeMessage(c.message.data(), c.message.length(), 8, 3, 0), ILcdAccessor::kDelivered)
        << c.name;
    manager->unlock();
    // Clears the lines of an earlier case on the same side and sets allow back to true. The
    // file-to-remote case is thus refused although allowDomain would agree.
    side.player->heard = {};
    pump({&side});
    const auto& lines = side.player->heard.lines;
    // The emptiness test guards back(). Only the last line is compared, because an allowDomain
    // line may come before it.
    EXPECT_EQ(!lines.empty() && lines.back() == "onMsg:", c.invoked) << c.name;
    EXPECT_EQ(manager->lastViolation().present, c.violation) << c.name;
    if (c.violation) {
      // The location is the path carried in the message and the origin is the receiver's host.
      EXPECT_EQ(manager->lastViolation().localLocation, "/home/me/s.swf");
      EXPECT_EQ(manager->lastViolation().remoteOrigin, "www.example.com");
      pump({&side});
      EXPECT_FALSE(manager->lastViolation().present) << "reported once, by the pump that refused";
    }
    EXPECT_EQ(call(receiver, "close", {}), "true") << c.name;
  }
}

TEST_F(LocalConnectionTest, AWrongHeaderIsDroppedAndTheNextMessageArrives) {
  ScriptObjectBase* receiver = newConnection(*remote);
  ASSERT_EQ(connect(receiver, "_raw"), "true");
  LocalConnectionManager* manager = shared(*remote);
  RawMessage wrong;
  // It starts like format 7, with two strings and a flag, and breaks off at the second flag.
  wrong.string("_raw").string("localhost").boolean(false).number(3);  // a number where a flag belongs
  RawMessage good = format(6, "_raw", "localhost");
  // The pump inside the loop lets the receiver take the wrong message before the good one is
  // written to the same slot.
  for (const RawMessage* m : {&wrong, &good}) {
    ASSERT_NE(manager->lock(), 0);
    ASSERT_EQ(manager->writeMessage(m->data(), m->length(), 8, 3, 0), ILcdAccessor::kDelivered);
    manager->unlock();
    pump({remote.get()});
  }
  EXPECT_EQ(remote->player->heard.lines, std::vector<std::string>{"onMsg:"});
}

TEST_F(LocalConnectionTest, AStaleMessageDropsItsTargetAndLaterSendersAreRefused) {
  ScriptObjectBase* receiver = newConnection(*remote);
  ScriptObjectBase* sender = newConnection(*other);
  ASSERT_EQ(connect(receiver, "_slow"), "true");
  EXPECT_EQ(send(sender, {"_slow", "onMsg"}), "true");
  // The message is written and counts as "status" at once, but the receiver gets no turn, so it
  // stays in the slot.
  pump({other.get()});
  clock.advanceMilliseconds(301);
  // Still true, because send only queues; whether anyone listens is found out when the queue is
  // pumped.
  EXPECT_EQ(send(sender, {"_slow", "onMsg"}), "true");
  pump({other.get()});  // the stale message goes, with the name
  pump({other.get()});
  EXPECT_EQ(other->player->heard.lines, (std::vector<std::string>{"onStatus:status", "onStatus:error"}));
  EXPECT_FALSE(listening("_slow"));
  // The receiver's late turn finds nothing: its message was removed together with its name.
  pump({remote.get()});
  EXPECT_TRUE(remote->player->heard.lines.empty());
}

TEST_F(LocalConnectionTest, TooLargeMessagesAreNotQueued) {
  ScriptObjectBase* sender = newConnection(*other);
  CorePlayer& player = *other->player;
  // Header bytes of a message to "_big" without a listener: target, domain
  // and method; the argument's string takes the rest.
  const std::size_t header = (3 + 4) + (3 + 9) + (3 + 5) + 3;
  const std::string fits(ILcdAccessor::kMaxMessage - header, 'a');
  const std::string over(ILcdAccessor::kMaxMessage - header + 1, 'a');
  EXPECT_EQ(call(sender, "send", {text(player, "_big"), text(player, "onMsg"), text(player, fits.c_str())}), "true");
  EXPECT_EQ(call(sender, "send", {text(player, "_big"), text(player, "onMsg"), text(player, over.c_str())}), "false");
  // The refused message left nothing in the queue.
  EXPECT_EQ(shared(*other)->queueLength(), 1u);
  pump({other.get()});
  // The size is judged by send and the listener by the pump: the message that fits is queued and
  // still ends in an error, as nobody listens to "_big".
  EXPECT_EQ(other->player->heard.lines, std::vector<std::string>{"onStatus:error"});
}

// One player with its own collector on a thread of its own.
struct ThreadPlayer {
  explicit ThreadPlayer(const char* url)
      : gc(new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental)),
        enter(std::make_unique<Vxgc::GCAutoEnter>(gc)),
        context(url, ScriptSecurityContext::kRemote, 10),
        player(new RecordingPlayer(async, gc, log, &model)) {
    // Members are built in the order they are declared: frame, gc and enter come first, and player
    // comes after the model, async manager, log and context, so all it uses exists by now.
    player->setCurrentSecurityContext(&context);
  }
  // The object goes before its player, the player before the collector is left, and enter before
  // the gc it refers to.
  ~ThreadPlayer() {
    if (object != nullptr) object->decrementRef();
    player->setCurrentSecurityContext(nullptr);
    delete player;
    enter.reset();
    delete gc;
  }
  // Meant for one call per player, since object holds a single reference for the destructor to
  // release. It binds only the two natives that the thread test calls.
  ScriptObjectBase* connection() {
    object = player->newScriptObject(nullptr);
    object->incrementRef();
    object->setSecurityContext(&context);
    NativeCallInfo construct{player, nullptr, 0, nullptr, 1, ScriptAtom(), object, 6};
    localConnectionNative(construct);
    const char* natives[] = {"connect", "send"};
    for (std::int32_t i = 0; i < 2; ++i)
      LocalConnectionTest::setFunction(*player, object, natives[i], model.nativeFunction(*player, 2200, i));
    for (std::int32_t i = 0; i < 2; ++i) {
      ScriptObjectBase* h = player->newScriptObject(nullptr);
      // Index 0 makes handler() record a message and 1 a status, matching the names chosen on the
      // next line.
      h->setNativeFunction(&handler, i);
      LocalConnectionTest::setFunction(*player, object, i == 0 ? "onMsg" : "onStatus", h);
    }
    return object;
  }

  Vxgc::EnterFrame frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  Context context;
  RecordingPlayer* player;
  ScriptObjectBase* object = nullptr;
};

// Messages between players on two threads: every one arrives, in order,
// and its sender hears "status" for it. The clock stands still, so no
// message goes stale however slowly a sanitizer runs the threads. The
// exchange takes about a minute under the address sanitizer on two cores
// shared with sixteen busy processes; the deadline only ends a hung one.
TEST(LocalConnectionThreadsTest, TwoPlayersOnTwoThreadsExchangeAThousandMessages) {
  constexpr int kMessages = 1000;
  // Both threads build their collectors on this heap, so it is set up before they start and
  // outlives their joins.
  vxgc_test::ScopedHeap heap;
  VirtualClock clock{5000000};
  ScopedHostClock useClock{clock};
  // Only the two flags are shared while the threads run. Each vector is written by one thread and
  // read after the joins, which is why it needs no lock.
  std::atomic<bool> listening{false};
  std::atomic<bool> failed{false};
  std::vector<std::string> received;
  std::vector<std::string> statuses;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  // Ends a waiting loop when either side failed or the time is up. It reads the steady clock, as
  // the virtual one never moves here.
  const auto late = [&] { return failed.load() || std::chrono::steady_clock::now() > deadline; };

  std::thread receiver([&] {
    ThreadPlayer side("http://www.example.com/r.swf");
    ScriptObjectBase* o = side.connection();
    if (LocalConnectionTest::connect(o, "_threads") != "true") failed = true;
    // Set even after a failed connect, so the sender is not left waiting; failed then ends the
    // loops of both threads.
    listening = true;
    // This player sends nothing, so each line it hears is a delivered message and the count can
    // serve as the end condition.
    while (side.player->heard.lines.size() < std::size_t(kMessages) && !late()) {
      side.player->pumpLocalConnections();
      std::this_thread::yield();
    }
    // Copied out while the player still exists; side is destroyed when the lambda ends.
    received = side.player->heard.lines;
  });
  std::thread sender([&] {
    ThreadPlayer side("http://www.example.com/s.swf");
    ScriptObjectBase* o = side.connection();
    while (!listening.load() && !late()) std::this_thread::yield();
    // All thousand messages are queued before the first pump, so the queue has to hold them and
    // keep their order.
    for (int i = 0; i < kMessages; ++i) {
      const std::string text = std::to_string(i);
      CorePlayer& player = *side.player;
      if (LocalConnectionTest::call(o, "send", {LocalConnectionTest::text(player, "_threads"),
                                                 LocalConnectionTest::text(player, "onMsg"),
                                                 LocalConnectionTest::text(player, text.c_str())}) != "true")
        failed = true;
    }
    // The sender hears one status per message, so it has to keep pumping until the last one has
    // been written.
    while (side.player->heard.lines.size() < std::size_t(kMessages) && !late()) {
      side.player->pumpLocalConnections();
      std::this_thread::yield();
    }
    statuses = side.player->heard.lines;
  });
  sender.join();
  receiver.join();
  ASSERT_FALSE(failed.load());
  // The sizes are asserted before the loop indexes both vectors; a run that timed out stops here.
  ASSERT_EQ(received.size(), std::size_t(kMessages));
  ASSERT_EQ(statuses.size(), std::size_t(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_EQ(received[i], "onMsg:" + std::to_string(i));
    EXPECT_EQ(statuses[i], "onStatus:status");
  }
}

}  // namespace local_connection_test
