// The older model's SharedObject: one object per name, local path and secure
// flag through getLocal and the table's lookup and creation rows; values
// saved by flush and found again by a new player; clear and unchanged data;
// refused names reported to System.onStatus.
#include "older/natives/shared_object_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "older/natives/array_natives.h"
#include "older/object/native_table.h"
#include "older/older_model.h"
#include "platform/host/host_settings.h"
#include "player/core/core_player.h"
#include "tests/api/files/filereference/file_reference_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace shared_object_natives_test {

using player_test::CallLog;
using player_test::FakePlayer;

std::string atomText(const ScriptAtom& a) {
  if (a.kind() == ScriptAtom::kBoolean) return a.booleanValue() ? "true" : "false";
  return script_core_test::atomText(a);
}

class Context final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return pageUrl; }
  const char* effectiveURL() const override { return url(); }
  int swfVersion() const override { return 8; }
  int sandboxType() const override { return sandbox; }
  const char* pageUrl = "http://www.example.com/games/g.swf";
  int sandbox = kRemote;
};

// A server's side of a connection: the kinds of the first event of each
// message the objects queue.
class FakeServer final : public SharedObjectConnection {
 public:
  void queueMessage(std::uint8_t, const std::uint8_t* body, std::uint32_t length) override {
    const std::size_t at = 2 + (std::size_t(body[0]) << 8 | body[1]) + 12;
    sent.push_back(at < length ? body[at] : 0);
  }
  double now() override { return 0; }
  std::uint32_t objectEncoding() override { return 0; }
  std::vector<std::uint8_t> sent;
};

std::vector<std::string> heard;
void onStatusHandler(NativeCallInfo& call) {
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].object() : nullptr;
  ScriptSlot* code = info != nullptr ? info->findSlot(call.player->names().constant("code"), true) : nullptr;
  heard.push_back(code != nullptr ? atomText(code->m_value.get()) : "?");
}

// What an "onSync" handler saw: the player's current context; it closes
// the object when asked to.
ScriptSecurityContext* contextInHandler = nullptr;
ScriptObjectBase* closeInHandler = nullptr;
void onSyncHandler(NativeCallInfo& call) {
  contextInHandler = call.player->m_currentSecurityContext;
  if (closeInHandler != nullptr) {
    NativeCallInfo close{call.player, nullptr, 0, nullptr, 0, ScriptAtom(), closeInHandler, 3};
    findNativeDispatcher(kSharedObjectNativeTable)(close);
  }
}

// What a getter runs when an encoder reads it.
std::function<void()> duringGetter;
void getterNative(NativeCallInfo& call) {
  if (duringGetter) duringGetter();
  call.result.setInt(1, *call.player);
}

// The player's current context each time a watcher, setter or getter ran.
std::vector<ScriptSecurityContext*> contextsSeen;
void recordContext(NativeCallInfo& call) {
  contextsSeen.push_back(call.player->m_currentSecurityContext);
  call.result.setInt(1, *call.player);
}

class SharedObjectNativesTest : public ::testing::Test {
 protected:
  SharedObjectNativesTest() {
    settings.userDataDirectory = dir.path;
    settings.applicationDirectoryName = "app";
    installed.emplace(settings);
    startPlayer();
  }
  ~SharedObjectNativesTest() override { stopPlayer(); }

  void startPlayer() {
    player = new FakePlayer(async, fx.gc, log, &model);
    player->setCurrentSecurityContext(&context);
    global = player->getGlobalObject(true);
  }
  void stopPlayer() {
    // The player closing: what changed is saved, then the objects go.
    if (player->m_sharedObjects != nullptr) player->m_sharedObjects->flushAll();
    player->m_sharedObjects.reset();
    player->setCurrentSecurityContext(nullptr);
    delete player;
    player = nullptr;
    // The context outlives the player: it forgets the player's domain state.
    context.setScriptDomainState(nullptr);
  }

  ScriptAtom text(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 8);
    return a;
  }
  ScriptAtom number(double d) {
    ScriptAtom a;
    a.setDouble(d, *player);
    return a;
  }
  ScriptAtom member(ScriptObjectBase* o, const char* name) {
    ScriptSlot* s = o != nullptr ? o->findSlot(player->names().constant(name), true) : nullptr;
    return s != nullptr ? s->m_value.get() : ScriptAtom();
  }
  void set(ScriptObjectBase* o, const char* name, const ScriptAtom& value) {
    o->setMember(player->names().constant(name), value, 0);
  }
  // A method of the object, called by name with the arguments.
  ScriptAtom call(ScriptObjectBase* target, const char* name, std::vector<ScriptAtom> args = {}) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) player->pushScriptArgument(*it);
    static_cast<void>(player->callFunctionByName(target, nullptr, name, std::int32_t(args.size())));
    return player->stack().pop();
  }
  ScriptObjectBase* classObject() { return member(global, "SharedObject").object(); }
  ScriptObjectBase* getLocal(std::vector<ScriptAtom> args) { return call(classObject(), "getLocal", args).object(); }
  // A row of table 2106.
  ScriptAtom row(std::int32_t index, std::vector<ScriptAtom> args, ScriptObjectBase* self = nullptr) {
    NativeCallInfo info{player, nullptr, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), self, index};
    findNativeDispatcher(kSharedObjectNativeTable)(info);
    return info.result;
  }
  // The file of a local object, when there is one.
  std::optional<std::string> fileOf(const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
      if (entry.path().filename() == name + ".sol") return entry.path().string();
    return std::nullopt;
  }

  // A remote object connected to the server, with an "onSync" handler that
  // closes it, gets a message of the server's: use-success, then a change
  // of x to 5 (flags: the object's persistence bits, as the server sends
  // them). The pass runs under passContext when one is given.
  void deliverSyncThatCloses(ScriptObjectBase* so, FakeServer& server, std::uint8_t flags,
                             ScriptSecurityContext* passContext = nullptr) {
    ScriptObjectBase* handler = player->newScriptObject(nullptr);
    handler->setNativeFunction(&onSyncHandler, 0);
    ScriptAtom value;
    value.setObject(handler);
    set(so, "onSync", value);
    ScriptSecurityContext* was = player->m_currentSecurityContext;
    if (passContext != nullptr) player->setCurrentSecurityContext(passContext);
    closeInHandler = so;
    const std::vector<std::uint8_t> message{0, 4, 'r', 'o', 'o', 'm', 0, 0, 0, 1, 0, 0, 0, flags, 0, 0, 0, 0,
                                            11, 0, 0, 0, 0,
                                            4, 0, 0, 0, 4, 0, 1, 'x', 5};
    sharedObjectManager(*player).onRemoteMessage(&server, SharedObject::kAmf0Message, message.data(),
                                                 std::uint32_t(message.size()));
    closeInHandler = nullptr;
    player->setCurrentSecurityContext(was);
  }
  // The file of that name and extension anywhere under the storage, when
  // there is one.
  std::optional<std::string> storedFile(const std::string& fileName) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
      if (entry.path().filename() == fileName) return entry.path().string();
    return std::nullopt;
  }
  // Where the example movie's objects are kept (made by the first getLocal)
  // and where they were kept before names were escaped.
  std::string movieDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path + "/app/#SharedObjects"))
      return entry.path().string() + "/www.example.com/games/g.swf";
    return {};
  }
  std::string legacyMovieDirectory() { return dir.path + "/app/www.example.com/games/g.swf"; }

  filereference_test::ScratchDir dir;
  HostSettings settings;
  std::optional<ScopedHostSettings> installed;
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  Context context;
  FakePlayer* player = nullptr;
  ScriptObjectBase* global = nullptr;
};

TEST_F(SharedObjectNativesTest, OneObjectPerNamePathAndSecureFlag) {
  ScriptAtom none;
  EXPECT_TRUE(row(202, {text("save")}).isNull()) << "nothing made yet";
  ScriptObjectBase* first = getLocal({text("save")});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getLocal({text("save")}), first);
  EXPECT_EQ(getLocal({text("/save"), none, ScriptAtom(false)}), first);
  EXPECT_EQ(row(202, {text("save")}).object(), first);
  // Secure objects are for content that came over HTTPS.
  EXPECT_EQ(getLocal({text("save"), none, ScriptAtom(true)}), nullptr);
  context.pageUrl = "https://www.example.com/games/g.swf";
  ScriptObjectBase* secure = getLocal({text("save"), none, ScriptAtom(true)});
  EXPECT_NE(secure, nullptr);
  context.pageUrl = "http://www.example.com/games/g.swf";
  EXPECT_NE(secure, first);
  // Content of the same site over plain HTTP does not find it.
  EXPECT_EQ(getLocal({text("save"), none, ScriptAtom(true)}), nullptr);
  EXPECT_TRUE(row(202, {text("save"), none, ScriptAtom(true)}).isNull());
  EXPECT_NE(getLocal({text("save"), text("/games")}), first);
  // Creation for an owner: once per owner; the lookup then finds it.
  ScriptObjectBase* owner = player->newScriptObject(nullptr);
  owner->incrementRef();
  EXPECT_EQ(atomText(row(302, {none, text("other")})), "false") << "no owner";
  EXPECT_EQ(atomText(row(302, {ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(owner) | ScriptAtom::kTagObject),
                               text("other")})),
            "true");
  EXPECT_EQ(row(202, {text("other")}).object(), owner);
  EXPECT_EQ(atomText(row(302, {ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(owner) | ScriptAtom::kTagObject),
                               text("third")})),
            "false")
      << "an owner takes one record";
  owner->decrementRef();
  // Remote objects are not offered.
  EXPECT_TRUE(row(203, {text("save"), text("rtmp://h/app"), ScriptAtom(false)}).isNull());
  // The prototype's methods, and "data" read-only.
  EXPECT_EQ(atomText(call(first, "connect")), "false");
  ScriptObjectBase* data = member(first, "data").object();
  ASSERT_NE(data, nullptr);
  set(first, "data", number(5));
  EXPECT_EQ(member(first, "data").object(), data);
}

TEST_F(SharedObjectNativesTest, CreationRefusesAnOwnerThatCarriesOtherNativeData) {
  // An object another class already serves (here a colour transform) keeps
  // its own native data: it cannot become a shared object's owner.
  static int otherData = 0;
  ScriptObjectBase* owner = player->newScriptObject(nullptr);
  owner->incrementRef();
  owner->m_nativeKind = ScriptObjectBase::kKindColorTransform;
  owner->setNativeData(&otherData, nullptr);
  const ScriptAtom ownerValue = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(owner) | ScriptAtom::kTagObject);
  EXPECT_EQ(atomText(row(302, {ownerValue, text("taken")})), "false");
  EXPECT_EQ(owner->m_nativeKind, ScriptObjectBase::kKindColorTransform);
  EXPECT_EQ(owner->nativeData(), &otherData);
  EXPECT_TRUE(row(202, {text("taken")}).isNull());
  owner->setNativeData(nullptr, nullptr);
  owner->m_nativeKind = 0;
  owner->decrementRef();
}

TEST_F(SharedObjectNativesTest, RefusedNamesGiveNullAndSystemHearsIt) {
  heard.clear();
  ScriptObjectBase* system = member(global, "System").object();
  ASSERT_NE(system, nullptr);
  ScriptObjectBase* handler = player->newScriptObject(nullptr);
  handler->setNativeFunction(&onStatusHandler, 0);
  ScriptAtom value;
  value.setObject(handler);
  set(system, "onStatus", value);
  for (const char* name : {"a b", "a#b", "a?b", "a//b", ""}) {
    EXPECT_TRUE(call(classObject(), "getLocal", {text(name)}).isNull()) << name;
  }
  EXPECT_TRUE(call(classObject(), "getLocal", {}).isNull());
  // A secure object asked for by content of plain HTTP.
  EXPECT_TRUE(call(classObject(), "getLocal", {text("save"), ScriptAtom(), ScriptAtom(true)}).isNull());
  EXPECT_EQ(heard, std::vector<std::string>(6, "SharedObject.Failed"));
}

TEST_F(SharedObjectNativesTest, FlushedValuesComeBackInANewPlayer) {
  ScriptObjectBase* so = getLocal({text("game")});
  ASSERT_NE(so, nullptr);
  ScriptObjectBase* data = member(so, "data").object();
  set(data, "score", number(42));
  set(data, "who", text("ada"));
  ScriptObjectBase* nested = player->newScriptObject(nullptr);
  set(nested, "level", number(7));
  ScriptAtom nestedValue;
  nestedValue.setObject(nested);
  set(data, "nested", nestedValue);
  EXPECT_GT(player->toNumber(call(so, "getSize"), false), 0.0);
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  ASSERT_TRUE(fileOf("game").has_value());
  // A value changed and not flushed is saved when the player closes.
  set(data, "score", number(43));

  stopPlayer();
  startPlayer();
  so = getLocal({text("game")});
  ASSERT_NE(so, nullptr);
  data = member(so, "data").object();
  EXPECT_EQ(player->toNumber(member(data, "score"), false), 43.0);
  EXPECT_EQ(atomText(member(data, "who")), "ada");
  EXPECT_EQ(player->toNumber(member(member(data, "nested").object(), "level"), false), 7.0);
}

TEST_F(SharedObjectNativesTest, UnchangedDataWritesNothingAndClearRemovesTheFile) {
  ScriptObjectBase* so = getLocal({text("keep")});
  ScriptObjectBase* data = member(so, "data").object();
  EXPECT_EQ(player->toNumber(call(so, "getSize"), false), 0.0) << "empty data";
  set(data, "x", number(1));
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  const std::optional<std::string> file = fileOf("keep");
  ASSERT_TRUE(file.has_value());
  // Changed and changed back: nothing to write, so the removed file stays away.
  std::filesystem::remove(*file);
  set(data, "x", number(2));
  set(data, "x", number(1));
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  EXPECT_FALSE(std::filesystem::exists(*file));
  set(data, "x", number(3));
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  EXPECT_TRUE(std::filesystem::exists(*file));

  static_cast<void>(call(so, "clear"));
  EXPECT_FALSE(std::filesystem::exists(*file));
  ScriptObjectBase* cleared = member(so, "data").object();
  ASSERT_NE(cleared, nullptr);
  EXPECT_TRUE(member(cleared, "x").isUndefined());
  EXPECT_EQ(player->toNumber(call(so, "getSize"), false), 0.0);
}

// deleteAll and getDiskUsage: numbers for privileged callers, 0 and nothing
// done for others.
TEST_F(SharedObjectNativesTest, StoredDataStaticsServePrivilegedCallersOnly) {
  ScriptObjectBase* so = getLocal({text("kept")});
  set(member(so, "data").object(), "x", number(1));
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  const std::optional<std::string> file = fileOf("kept");
  ASSERT_TRUE(file.has_value());
  const ScriptAtom site = text("http://www.example.com/");
  EXPECT_EQ(player->toNumber(call(classObject(), "getDiskUsage", {site}), false), 0.0);
  EXPECT_EQ(player->toNumber(call(classObject(), "deleteAll", {site}), false), 0.0);
  EXPECT_TRUE(std::filesystem::exists(*file));
  EXPECT_TRUE(call(classObject(), "getDiskUsage", {}).isUndefined());
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  EXPECT_GE(player->toNumber(call(classObject(), "getDiskUsage", {site}), false), 1024.0);
  EXPECT_EQ(player->toNumber(call(classObject(), "deleteAll", {site}), false), 0.0);
  EXPECT_FALSE(std::filesystem::exists(*file));
}

// The server's messages run the owner's handlers as the movie that made the
// object, whatever context the pass runs under; a handler's close waits for
// the message's end and goes with the manager's next pass.
TEST_F(SharedObjectNativesTest, SyncHandlersRunInTheOwnersContextAndTheirCloseWaits) {
  ScriptObjectBase* so = call(classObject(), "getRemote", {text("room"), text("rtmp://media.example.com/app")}).object();
  ASSERT_NE(so, nullptr);
  OlderSharedObject* record = sharedObjectOf(so);
  FakeServer server;
  record->attachToConnection(&server);
  server.sent.clear();
  // Use-success, then a change after it in the same message.
  Context other;
  deliverSyncThatCloses(so, server, 0, &other);
  EXPECT_EQ(contextInHandler, so->getSecurityContext());
  EXPECT_EQ(contextInHandler, &context);
  EXPECT_TRUE(server.sent.empty()) << "the close waits";
  EXPECT_EQ(record->m_connection, &server);
  sharedObjectManager(*player).serviceRemote();
  EXPECT_EQ(server.sent, std::vector<std::uint8_t>{SharedObject::kRelease});
  EXPECT_EQ(record->m_connection, nullptr);
}

// An array of remote data that sort, sortOn or reverse put in a new order
// is recorded as changed, so the new order goes to the server.
TEST_F(SharedObjectNativesTest, ArraysReorderedInRemoteDataAreMarkedChanged) {
  ScriptObjectBase* so = call(classObject(), "getRemote", {text("board"), text("rtmp://media.example.com/app")}).object();
  ASSERT_NE(so, nullptr);
  OlderSharedObject* record = sharedObjectOf(so);
  ScriptObjectBase* data = member(so, "data").object();
  ASSERT_NE(data, nullptr);
  ScriptObjectBase* row = player->newScriptObject(nullptr);
  set(row, "a", number(1));
  ScriptAtom rowValue;
  rowValue.setObject(row);
  struct Case {
    const char* name;
    std::int32_t method;
    std::vector<ScriptAtom> args;
  };
  const Case cases[] = {
      {"sort", 10, {number(16)}},
      {"sortOn", 12, {text("a"), number(16)}},
      {"reverse", 11, {}},
  };
  for (const Case& c : cases) {
    auto* list = dynamic_cast<ScriptObject*>(player->newArrayObject());
    ASSERT_NE(list, nullptr);
    for (const double x : {3.0, 1.0, 2.0}) list->appendElement(number(x), 0);
    list->appendElement(rowValue, 0);
    ScriptAtom listValue;
    listValue.setObject(list);
    set(data, "list", listValue);
    record->m_pendingRemoteChanges = false;
    ScriptSlot* slot = data->findSlot(player->names().constant("list"), true);
    ASSERT_NE(slot, nullptr);
    slot->m_syncState = 0;
    std::vector<ScriptAtom> args = c.args;
    NativeCallInfo info{player, nullptr, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), list, c.method};
    arrayNative(info);
    ASSERT_EQ(info.result.object(), list) << c.name;
    EXPECT_TRUE(record->m_pendingRemoteChanges) << c.name;
    EXPECT_NE(slot->m_syncState, 0) << c.name;
  }
}

// Script the shared-object code runs besides handlers (a watcher or setter
// of data a server message changes, getters the encoders read for an update
// or a flush) also runs as the movie that made the object, and the pass's
// own context is back after each.
TEST_F(SharedObjectNativesTest, WatchersSettersAndGettersRunInTheOwnersContext) {
  // Functions without a context of their own, as the player's built-in
  // ones: they run in the context of whoever calls them.
  auto native = [&](ScriptNativeHandler handler) {
    ScriptObjectBase* function = player->newScriptObject(nullptr);
    function->setNativeFunction(handler, 0);
    function->setSecurityContext(nullptr);
    ScriptAtom value;
    value.setObject(function);
    return value;
  };
  // A value whose getter records the context.
  auto valueWithGetter = [&] {
    auto* value = dynamic_cast<ScriptObject*>(player->newScriptObject(nullptr));
    EXPECT_TRUE(value->addProperty(player->names().constant("y"), native(&recordContext), ScriptAtom::null(), 0));
    ScriptAtom held;
    held.setObject(value);
    return held;
  };
  ScriptObjectBase* so = call(classObject(), "getRemote", {text("room"), text("rtmp://media.example.com/app")}).object();
  ASSERT_NE(so, nullptr);
  auto* data = dynamic_cast<ScriptObject*>(member(so, "data").object());
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->watch(player->names().constant("w"), native(&recordContext), ScriptAtom(), true));
  ASSERT_TRUE(data->addProperty(player->names().constant("s"), native(&recordContext), native(&recordContext), 0));
  set(data, "x", valueWithGetter());
  ScriptObjectBase* local = getLocal({text("kept")});
  ASSERT_NE(local, nullptr);
  set(member(local, "data").object(), "x", valueWithGetter());
  FakeServer server;
  sharedObjectOf(so)->attachToConnection(&server);
  contextsSeen.clear();

  Context other;
  player->setCurrentSecurityContext(&other);
  // Each step ran script, all of it in the owner's context, and left the
  // pass's context current.
  auto ranAsOwner = [&](const char* step, std::size_t calls) {
    EXPECT_GE(contextsSeen.size(), calls) << step;
    EXPECT_EQ(contextsSeen, std::vector<ScriptSecurityContext*>(contextsSeen.size(), &context)) << step;
    EXPECT_EQ(player->m_currentSecurityContext, &other) << step;
    contextsSeen.clear();
  };
  // Use-success, then changes of the watched member and of the setter's.
  const std::vector<std::uint8_t> message{0, 4, 'r', 'o', 'o', 'm', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                          11, 0, 0, 0, 0,
                                          4, 0, 0, 0, 4, 0, 1, 'w', 5,
                                          4, 0, 0, 0, 4, 0, 1, 's', 5};
  sharedObjectManager(*player).onRemoteMessage(&server, SharedObject::kAmf0Message, message.data(),
                                               std::uint32_t(message.size()));
  ranAsOwner("watcher and setter", 2);
  server.sent.clear();
  sharedObjectManager(*player).serviceRemote();
  EXPECT_EQ(server.sent, std::vector<std::uint8_t>{SharedObject::kRequestChange});
  ranAsOwner("update", 1);
  sharedObjectManager(*player).flushAll();
  ranAsOwner("flush", 1);
  player->setCurrentSecurityContext(&context);
}

// Script the player's closing runs (a getter of a value the last update
// carries) meets the closing manager as the player's own: an object it
// asks for is not left in another manager the player would keep.
TEST_F(SharedObjectNativesTest, ScriptRunWhileThePlayerClosesFindsItsManager) {
  ScriptObjectBase* so = call(classObject(), "getRemote", {text("room"), text("rtmp://media.example.com/app")}).object();
  ASSERT_NE(so, nullptr);
  FakeServer server;
  sharedObjectOf(so)->attachToConnection(&server);
  auto* value = dynamic_cast<ScriptObject*>(player->newScriptObject(nullptr));
  ScriptObjectBase* getter = player->newScriptObject(nullptr);
  getter->setNativeFunction(&getterNative, 0);
  ScriptAtom getterAtom;
  getterAtom.setObject(getter);
  ASSERT_TRUE(value->addProperty(player->names().constant("y"), getterAtom, ScriptAtom::null(), 0));
  ScriptAtom held;
  held.setObject(value);
  set(member(so, "data").object(), "x", held);
  bool ran = false;
  duringGetter = [&] {
    ran = true;
    static_cast<void>(getLocal({text("late")}));
  };
  server.sent.clear();
  player->close();
  duringGetter = nullptr;
  EXPECT_TRUE(ran);
  EXPECT_EQ(server.sent, (std::vector<std::uint8_t>{SharedObject::kRequestChange, SharedObject::kRelease}));
  EXPECT_EQ(player->m_sharedObjects, nullptr);
}

namespace {

std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
  return out;
}

// The image of a file this model writes: the header chunk with the name,
// then the data section (header word 0, then the pairs).
std::string olderImage(const std::string& name, const std::string& pairs) {
  const std::string body = "VLSO" + bigEndian(4, 2) + bigEndian(0, 4) + bigEndian(name.size(), 2) + name +
                           bigEndian(0, 4) + pairs;
  return std::string("\x00\xBF", 2) + bigEndian(body.size(), 4) + body;
}

// A member: its name, the AMF0 value, the sync byte.
std::string numberPair(const std::string& name, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bigEndian(name.size(), 2) + name + '\x00' + bigEndian(bits, 8) + '\x00';
}
// An object holding an object ... `depth` levels deep.
std::string nestedPair(const std::string& name, int depth) {
  std::string value;
  for (int level = 0; level < depth; ++level) value += level + 1 < depth ? std::string("\x03\x00\x01o", 4) : "\x03";
  for (int level = 0; level < depth; ++level) value += std::string("\x00\x00\x09", 3);
  return bigEndian(name.size(), 2) + name + value + '\x00';
}
// A string value declaring more bytes than the file holds.
std::string cutPair(const std::string& name) { return bigEndian(name.size(), 2) + name + std::string("\x02\x00\x40xy", 5); }

}  // namespace

// A file found only where objects were kept before names were escaped is
// moved to the object's place when it was read whole; a read an error
// stopped (a value nested deeper than the reader takes, a value cut short)
// leaves it where and as it was, since what was not read would go with it.
TEST_F(SharedObjectNativesTest, ALegacyFileReadOnlyInPartIsNotMoved) {
  ASSERT_NE(getLocal({text("first")}), nullptr);  // makes the storage directory
  const struct {
    const char* what;
    std::string pairs;
    bool whole;
  } cases[] = {
      {"read whole", numberPair("x", 1) + numberPair("z", 3), true},
      {"a value nested 600 deep", numberPair("x", 1) + nestedPair("deep", 600) + numberPair("z", 3), false},
      {"a value cut short", numberPair("x", 1) + cutPair("cut"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A name of ASCII and other letters: escaped in the object's file name,
    // as written in the legacy one.
    const std::string name = std::string("g\xC3\xA9") + (c.whole ? "w" : c.pairs.size() > 100 ? "d" : "c");
    const std::string legacy = legacyMovieDirectory() + "/" + name + ".sol";
    std::filesystem::create_directories(legacyMovieDirectory());
    const std::string image = olderImage(name, c.pairs);
    std::ofstream(legacy, std::ios::binary) << image;
    ScriptObjectBase* so = getLocal({text(name.c_str())});
    ASSERT_NE(so, nullptr);
    ScriptObjectBase* data = member(so, "data").object();
    EXPECT_EQ(player->toNumber(member(data, "x"), false), 1.0);
    EXPECT_TRUE(member(data, "deep").isUndefined()) << "a value cut short is not kept";
    const std::optional<std::string> moved = storedFile(name.substr(0, 1) + "C#3A#9" + name.substr(3) + ".sol");
    if (c.whole) {
      EXPECT_EQ(player->toNumber(member(data, "z"), false), 3.0);
      EXPECT_TRUE(moved.has_value());
      EXPECT_FALSE(std::filesystem::exists(legacy));
      continue;
    }
    EXPECT_FALSE(moved.has_value());
    EXPECT_TRUE(filereference_test::readFile(legacy) == image);
    // Nor does the player's closing save the part over anything.
    stopPlayer();
    startPlayer();
    EXPECT_TRUE(filereference_test::readFile(legacy) == image);
  }
}

// The object's own file read only in part: the first save that replaces it
// keeps it under a name of its own (".unread" appended), byte for byte,
// and writes what the object holds; the values not read stay on disk.
TEST_F(SharedObjectNativesTest, AnOwnFileReadOnlyInPartIsSetAsideBeforeItIsReplaced) {
  ASSERT_NE(getLocal({text("first")}), nullptr);  // makes the storage directory
  std::filesystem::create_directories(movieDirectory());
  const std::string own = movieDirectory() + "/own.sol";
  const std::string image = olderImage("own", numberPair("x", 1) + nestedPair("deep", 600) + numberPair("z", 3));
  std::ofstream(own, std::ios::binary) << image;
  ScriptObjectBase* so = getLocal({text("own")});
  ASSERT_NE(so, nullptr);
  ScriptObjectBase* data = member(so, "data").object();
  EXPECT_EQ(player->toNumber(member(data, "x"), false), 1.0);
  EXPECT_TRUE(member(data, "z").isUndefined());
  set(data, "y", number(2));
  EXPECT_EQ(atomText(call(so, "flush")), "true");
  EXPECT_TRUE(filereference_test::readFile(own + ".unread") == image);
  stopPlayer();
  startPlayer();
  so = getLocal({text("own")});
  data = member(so, "data").object();
  EXPECT_EQ(player->toNumber(member(data, "x"), false), 1.0);
  EXPECT_EQ(player->toNumber(member(data, "y"), false), 2.0);
  EXPECT_TRUE(filereference_test::readFile(own + ".unread") == image);
}

// close() saves an object kept on disk, local or remote, as a flush with no
// minimum does; asked for by one of the object's own handlers, the close
// and its save wait for the manager's pass after the dispatch.
TEST_F(SharedObjectNativesTest, CloseSavesAnObjectKeptOnDisk) {
  const struct {
    const char* what;
    const char* name;
    bool remote;
    const char* file;
  } cases[] = {
      {"a local object", "closing", false, "closing.sol"},
      {"a remote object not connected", "kept", true, "kept.sor"},
  };
  for (const auto& c : cases) {
    ScriptObjectBase* so =
        c.remote ? call(classObject(), "getRemote", {text(c.name), text("rtmp://media.example.com/app"), text("/")}).object()
                 : getLocal({text(c.name)});
    ASSERT_NE(so, nullptr) << c.what;
    set(member(so, "data").object(), "x", number(5));
    static_cast<void>(call(so, "close"));
    EXPECT_TRUE(storedFile(c.file).has_value()) << c.what;
  }

  ScriptObjectBase* room =
      call(classObject(), "getRemote", {text("room"), text("rtmp://media.example.com/app"), text("/")}).object();
  ASSERT_NE(room, nullptr);
  OlderSharedObject* record = sharedObjectOf(room);
  FakeServer server;
  record->attachToConnection(&server);
  deliverSyncThatCloses(room, server, SharedObject::kPersistRemote);
  EXPECT_FALSE(storedFile("room.sor").has_value()) << "nothing saved inside the dispatch";
  EXPECT_EQ(record->m_connection, &server);
  sharedObjectManager(*player).serviceRemote();
  EXPECT_EQ(record->m_connection, nullptr);
  EXPECT_TRUE(storedFile("room.sor").has_value()) << "saved with the close";
}

}  // namespace shared_object_natives_test
