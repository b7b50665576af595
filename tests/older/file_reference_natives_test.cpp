// The older model's FileReference (native table 2204) and FileReferenceList
// (2205): objects set up by method 200, their methods called through the
// native class table, their events heard by a "broadcastMessage" handler;
// dialogs answered through the host's dialog answerer; an upload to the test
// script's nginx.
#include "older/natives/file_reference_natives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/player_file_references.h"
#include "older/object/native_table.h"
#include "older/object/script_object.h"
#include "older/older_model.h"
#include "platform/host/file_dialogs.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "tests/api/files/filereference/file_reference_test_support.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace file_reference_natives_test {

using player_test::CallLog;
using player_test::FakePlayer;

// Runs the file reference natives by method number and compares results and events as text. The
// fixture owns one player; its call helper builds a call record, hands it to the dispatcher of the
// given table and returns the result through atomText. Events reach the player's heard list
// through the broadcastMessage member that withBroadcast puts on an object. Dialog choices and
// transfers are carried on by poll, so a test calls a method, polls, then reads heard. Some tests
// skip the dialog and set the path and state on the native reference directly.
class Context final : public ScriptSecurityContext {
 public:
  explicit Context(int sandbox) : m_sandbox(sandbox) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "http://www.example.com/r.swf"; }
  const char* effectiveURL() const override { return url(); }
  int sandboxType() const override { return m_sandbox; }
  int swfVersion() const override { return 8; }

 private:
  int m_sandbox;
};

class RecordingPlayer final : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  std::vector<std::string> heard;
};

std::string atomText(const ScriptAtom& a) {
  if (a.kind() == ScriptAtom::kBoolean) return a.booleanValue() ? "true" : "false";
  if (a.isUndefined()) return "undefined";
  if (a.kind() == ScriptAtom::kInt) return std::to_string(a.intValue());
  // Cuts the fraction off, so a size held as the double 3.0 reads "3", the same as an int atom
  // holding 3.
  if (a.kind() == ScriptAtom::kNumber) return std::to_string(std::int64_t(a.doubleValue()));
  if (a.object() != nullptr) return "object";
  return script_core_test::atomText(a);
}

// "broadcastMessage": the event name and the arguments after the owner.
void broadcastHandler(NativeCallInfo& call) {
  // The cast holds only for a RecordingPlayer, which is what the fixture creates.
  auto* player = static_cast<RecordingPlayer*>(call.player->corePlayer());
  std::string line = call.argc > 0 ? atomText(call.argv[0]) : "?";
  // Starts at 2 because argv[1] is the owner: the arguments "onHTTPError", owner, 404 become
  // "onHTTPError:404", and an event with no further arguments stays a bare name.
  for (std::int32_t i = 2; i < call.argc; ++i) line += ":" + atomText(call.argv[i]);
  player->heard.push_back(line);
}

class FileReferenceNativesTest : public ::testing::Test {
 public:
  FileReferenceNativesTest() : player(new RecordingPlayer(async, fx.gc, log, &model)) {
    player->setCurrentSecurityContext(&context);
    player->attachGlobals(&globals);
    // Stays set for the whole test, so every call runs as if inside a user event.
    player->m_userEventInProgress = true;
  }
  ~FileReferenceNativesTest() override {
    // The answerer is set through a free function, not held by the fixture, so it is cleared here
    // or the next test would get this test's paths.
    host::setFileDialogAnswerer(nullptr);
    // Gives back the references taken when the objects were made, while the player they belong to
    // still exists.
    for (ScriptObjectBase* o : kept) o->decrementRef();
    // The file references go while the globals and the security context are still attached to the
    // player.
    player->m_fileReferences.reset();
    player->attachGlobals(nullptr);
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }

  // An object set up by method 200 with the table's methods as members.
  ScriptObjectBase* newFileReference() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    // Holds the object while only C++ code points at it. Each object put in kept must have had
    // exactly one such increment, since the destructor decrements once per entry.
    o->incrementRef();
    kept.push_back(o);
    o->setSecurityContext(&context);
    call(o, 200, {});
    return withBroadcast(o);
  }
  // Through the native class table, as the model's native functions call.
  std::string call(ScriptObjectBase* o, std::int32_t method, std::vector<ScriptAtom> args,
                   std::uint32_t table = kFileReferenceNativeTable) {
    // The arguments are taken by value, so the array behind args.data() belongs to this call and
    // lives until the result has been turned into text.
    NativeCallInfo info{player, nullptr, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), o, method};
    findNativeDispatcher(table)(info);
    return atomText(info.result);
  }
  ScriptObjectBase* withBroadcast(ScriptObjectBase* o) {
    ScriptObjectBase* h = player->newScriptObject(nullptr);
    h->setNativeFunction(&broadcastHandler, 0);
    ScriptAtom value;
    value.setObject(h);
    o->setMember(player->names().constant("broadcastMessage"), value, 0);
    return o;
  }
  ScriptAtom text(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 8);
    return a;
  }
  void poll(int times = 1) {
    for (int i = 0; i < times; ++i) zemplar::PlayerFileReferences::of(*player).poll();
  }
  void answer(std::optional<std::vector<std::string>> paths) {
    // The lambda keeps its own copy of the paths and ignores the request, so every dialog gets the
    // same answer until the answerer is replaced.
    host::setFileDialogAnswerer([paths](const host::FileDialogRequest&) { return paths; });
  }

  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  CoreGlobals globals;
  Context context{ScriptSecurityContext::kLocalTrusted};
  // Declared after fx, model, async and log because the constructor passes them to it. The
  // destructor deletes it by hand, before any of those members are destroyed.
  RecordingPlayer* player;
  std::vector<ScriptObjectBase*> kept;
  filereference_test::ScratchDir dir;
};

TEST_F(FileReferenceNativesTest, BrowseChoosesAndTheNameFollows) {
  answer(std::vector<std::string>{dir.file("a.txt", "abc")});
  ScriptObjectBase* o = newFileReference();
  ScriptAtom undefinedValue;
  // An argument that is present but undefined is refused, while leaving the argument out is
  // accepted.
  EXPECT_EQ(call(o, 0, {undefinedValue}), "false");  // browse(undefined)
  EXPECT_EQ(call(o, 0, {}), "true");                 // browse(): no filters
  // The true from browse does not yet carry the choice; onSelect is checked only after polling.
  poll(2);
  EXPECT_EQ(player->heard, std::vector<std::string>{"onSelect"});
  EXPECT_EQ(call(o, 300, {}), "a.txt");
  EXPECT_EQ(call(o, 301, {}), ".txt");
  // The scratch file holds "abc", hence 3 bytes.
  EXPECT_EQ(call(o, 303, {}), "3");
  // postData: "null" keeps the previous value.
  call(o, 310, {text("a=1")});
  // This is the four-letter string and not a null atom; the earlier "a=1" must survive it.
  call(o, 310, {text("null")});
  EXPECT_EQ(call(o, 309, {}), "a=1");
  // Both transfers disabled: even the name answers false.
  globals.m_fileUploadDisabled = true;
  globals.m_fileDownloadDisabled = true;
  EXPECT_EQ(call(o, 300, {}), "false");
}

TEST_F(FileReferenceNativesTest, AListBrowseFillsItsFileList) {
  answer(std::vector<std::string>{dir.file("one.txt", "1"), dir.file("two.txt", "22")});
  // Built by hand because newFileReference would run method 200 of the other table on it.
  ScriptObjectBase* list = player->newScriptObject(nullptr);
  list->incrementRef();
  kept.push_back(list);
  list->setSecurityContext(&context);
  withBroadcast(list);
  EXPECT_EQ(call(list, 0, {}, kFileReferenceListNativeTable), "true");
  poll(2);
  EXPECT_EQ(player->heard, std::vector<std::string>{"onSelect"});
  ScriptAtom files;
  ASSERT_TRUE(player->getMemberByName(list, "fileList", files, 0, nullptr));
  auto* array = static_cast<ScriptObject*>(files.object());
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->getLength(), 2);
  ScriptAtom second;
  // The second path in the dialog's answer must be element 1. The elements are full file
  // references: methods of the default table answer on them without any further set-up.
  array->getElement(1, second);
  EXPECT_EQ(call(second.object(), 300, {}), "two.txt");
  EXPECT_EQ(call(second.object(), 303, {}), "2");
}

TEST_F(FileReferenceNativesTest, UploadAndDownloadRefusals) {
  ScriptObjectBase* o = newFileReference();
  filereference::FileReference* ref = fileReferenceOf(o);
  ASSERT_NE(ref, nullptr);
  ref->setPath(dir.file("a.txt", "abc"));
  // The path alone is not enough for an upload; the state must also say that the file was chosen
  // for reading.
  ref->m_fileState = filereference::FileReference::kChosenAsTarget;  // a save's choice
  EXPECT_EQ(call(o, 1, {text("http://127.0.0.1/up")}), "false");
  ref->m_fileState = filereference::FileReference::kChosenForReading;
  // The state now allows an upload, so it is the text "null" as second argument that causes the
  // refusal, and it does so without an event.
  EXPECT_EQ(call(o, 1, {text("http://127.0.0.1/up"), text("null")}), "false");
  EXPECT_TRUE(player->heard.empty());
  // A URL of another scheme: "onIOError".
  EXPECT_EQ(call(o, 1, {text("ftp://127.0.0.1/up")}), "false");
  // Heard without any poll, so the event is sent during the call itself.
  EXPECT_EQ(player->heard, std::vector<std::string>{"onIOError"});
  // A download name with a colon.
  player->heard.clear();
  EXPECT_EQ(call(o, 2, {text("http://127.0.0.1/a.zip"), text("a:b")}), "false");
  EXPECT_TRUE(player->heard.empty());
}

TEST_F(FileReferenceNativesTest, AnUploadAnsweredWith404IsAnHTTPErrorOnly) {
  const url_test::HttpServer server = url_test::HttpServer::fromEnvironment();
  if (!server.found()) {
    // On CI a missing server must fail, or the test would be skipped there unnoticed.
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  ScriptObjectBase* o = newFileReference();
  filereference::FileReference* ref = fileReferenceOf(o);
  ref->setPath(dir.file("a.txt", "abc"));
  ref->m_fileState = filereference::FileReference::kChosenForReading;
  // True means only that the upload was started; the 404 arrives through polling.
  EXPECT_EQ(call(o, 1, {text(server.url("/missing").c_str())}), "true");
  // Until the upload's outcome is heard: its progress may or may not be
  // reported before it.
  const auto ended = [&] {
    // onHTTPError is matched by prefix because the handler appends the status, as in
    // "onHTTPError:404". onComplete also ends the wait, so a wrong success fails the checks below
    // at once instead of using up the 20 seconds.
    for (const std::string& line : player->heard)
      if (line.rfind("onHTTPError", 0) == 0 || line == "onIOError" || line == "onComplete") return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && !ended()) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Then a while longer: an I/O error or a second outcome after the HTTP
  // error would be heard.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < settled) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // front() and back() must not be called on an empty list, so this check has to stop the test.
  ASSERT_FALSE(player->heard.empty());
  EXPECT_EQ(player->heard.front(), "onOpen");
  // Being last after the extra polling shows that no other event followed the error.
  EXPECT_EQ(player->heard.back(), "onHTTPError:404");
  EXPECT_EQ(std::count(player->heard.begin(), player->heard.end(), "onIOError"), 0);
}

}  // namespace file_reference_natives_test
