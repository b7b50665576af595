// Data and completion of URL streams (remoting replies to their
// connection, other data to the stream's consumer, movie loads and load
// listeners completed, nothing for corrupt content), failed URL streams (the
// status of a failed remoting call, the loader's failed completion, streams
// already completed), finished streams, registered classes of the older
// model (replacing, removing, and names by the movie's version) and its
// colour transforms' numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/url_stream.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace player_streams_test {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::TestModel;
using script_core_test::TestSecurityContext;

// Tests declare the fixture first and hang their own stack objects on the player, so those objects
// are destroyed before it. The player is built from the collector, async manager, log and model,
// and is deleted in the destructor body while these members are still alive.
struct StreamsFixture {
  vxgc_test::CollectorFixture fx;
  TestModel model;
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  StreamsFixture() : player(new FakePlayer(async, fx.gc, log, &model)) {}
  ~StreamsFixture() {
    // Connections linked by a test are locals declared after the fixture, so by now they are gone.
    // Clearing the list head keeps the player's deletion from reaching them through it.
    player->m_netConnections = nullptr;
    delete player;
  }
  ScriptObjectBase* object() { return player->newScriptObject(nullptr); }
  // Builds the atom by hand from the object's address and the object tag. This works only while
  // the tag's bits are zero in that address.
  static ScriptAtom of(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  void set(ScriptObjectBase* o, const char* name, const ScriptAtom& value) {
    o->setMember(player->names().constant(name), value, 0);
  }
  ScriptAtom text(const char* s) {
    ScriptAtom a;
    player->newStringAtom(a, s);
    return a;
  }
};

// A stream whose loader calls are recorded; createLoader makes one when
// canMake is set.
class RecordingStream final : public URLStream {
 public:
  // Reads the same flag that createLoader sets, so a stream that has just made a loader reports
  // one from then on.
  bool hasLoader() const override { return loader; }
  // Counts the attempt before deciding its outcome, so a test can tell a loader that could not be
  // made (one creation, no completion) from one that was never asked for (no creation).
  bool createLoader(CorePlayer&) override {
    ++creations;
    loader = canMake;
    return loader;
  }
  // Joins outcome and version into one entry, such as "failed/7" for version 7, so a single
  // comparison checks both.
  void completeLoader(bool ok, std::int32_t swfVersion) override {
    completions.push_back(std::string(ok ? "ok" : "failed") + "/" + std::to_string(swfVersion));
  }
  // Appends rather than replaces, so data from several calls adds up and a call that should
  // deliver nothing leaves the text unchanged. The length is converted to an unsigned size and
  // must not be negative.
  void deliverData(const std::uint8_t* bytes, std::int32_t length) override {
    delivered.append(reinterpret_cast<const char*>(bytes), std::size_t(length));
  }
  bool hasTargetMovie() const override { return targetMovie; }
  bool canAttachTarget() const override { return canAttach; }
  void startTargetMovieLoad() override { ++movieLoadsStarted; }
  void completeTargetMovie() override { ++moviesCompleted; }
  // Either the base class's own state or the recorded closeOperation makes the stream count as
  // closed. The override of closeOperation sets only the flag, so without it here the close would
  // not show.
  bool isClosed() const override { return closed || URLStream::isClosed(); }
  void closeOperation() override { closed = true; }
  // Goes into the same list as the completions, which lets a test check that the data notice comes
  // before the success entry.
  void loaderDataComplete() override { completions.push_back("data"); }
  bool loader = false;
  bool canMake = true;
  int creations = 0;
  std::vector<std::string> completions;
  std::string delivered;
  bool targetMovie = false;
  bool canAttach = false;
  bool closed = false;
  int moviesCompleted = 0;
  int movieLoadsStarted = 0;
};

// A connection holding responders for the requesters it lists.
class RecordingConnection final : public RemotingConnection {
 public:
  struct Responder final : RemotingResponder {
    ScriptObjectBase* scriptObject() override { return object; }
    // Joins the four parts with bars so that one string holds the whole report. All four pointers
    // must be non-null; an absent detail has to arrive as an empty string, which leaves a trailing
    // bar.
    void onStatus(const char* level, const char* code, const char* description, const char* details) override {
      heard.push_back(std::string(level) + "|" + code + "|" + description + "|" + details);
    }
    ScriptObjectBase* object = nullptr;
    std::vector<std::string> heard;
  };
  // Matches by object identity and answers null for other requesters, which is how the player's
  // search moves on to the next connection.
  RemotingResponder* attachedFor(ScriptObjectBase* requester) override {
    return requester == holds ? &responder : nullptr;
  }
  // Kept apart from holds, so a connection can take reply data for an object without having a
  // responder for it.
  bool takesReplies(ScriptObjectBase* object) override { return object == replyObject; }
  void readReply(ScriptObjectBase*, const std::uint8_t* bytes, std::int32_t length) override {
    replies.append(reinterpret_cast<const char*>(bytes), std::size_t(length));
  }
  ScriptObjectBase* holds = nullptr;
  ScriptObjectBase* replyObject = nullptr;
  std::string replies;
  Responder responder;
};

// The list is other, first, second. The head holds a different object and must be passed over; the
// next two both hold the requester, so only the search order decides which of them hears the
// failure.
TEST(PlayerStreamsTest, AFailedRemotingCallReportsItsStatusToTheFirstConnectionHoldingIt) {
  struct Case {
    const char* name;
    std::int32_t httpStatus;
    const char* uri;  // null: no "uri" member
    std::string expected;
  };
  // A status of 0 gives the text "HTTP: Failed", while 404 gives "HTTP: Status 404". The last
  // field comes from the "uri" member of the responder's script object and is empty when that
  // member is missing.
  const Case cases[] = {
      {"no_status", 0, "http://gateway/call", "error|NetConnection.Call.Failed|HTTP: Failed|http://gateway/call"},
      {"status_404", 404, nullptr, "error|NetConnection.Call.Failed|HTTP: Status 404|"},
  };
  for (const Case& c : cases) {
    StreamsFixture f;
    ScriptObjectBase* requester = f.object();
    RecordingConnection first, second, other;
    other.holds = f.object();
    first.holds = second.holds = requester;
    first.responder.object = f.object();
    if (c.uri != nullptr) f.set(first.responder.object, "uri", f.text(c.uri));
    other.m_nextInPlayer = &first;
    first.m_nextInPlayer = &second;
    f.player->m_netConnections = &other;
    RecordingStream stream;
    stream.m_flags = URLStream::kRemotingCall;
    stream.m_httpStatus = c.httpStatus;
    stream.m_requester = StreamsFixture::of(requester);
    // With a loader already present, the failed completion checked below needs no createLoader
    // call. Telling the responder does not replace it: the loader hears the failure as well.
    stream.loader = true;
    f.player->streamFailed(stream);
    EXPECT_EQ(first.responder.heard, std::vector<std::string>{c.expected}) << c.name;
    EXPECT_TRUE(second.responder.heard.empty()) << c.name << ": only the first in list order";
    EXPECT_TRUE(stream.m_completed) << c.name;
    EXPECT_EQ(stream.completions, std::vector<std::string>{"failed/" + std::to_string(f.player->getSwfVersion())})
        << c.name;
  }
}

TEST(PlayerStreamsTest, DataGoesToTheReplyReaderOrTheConsumer) {
  StreamsFixture f;
  ScriptObjectBase* requester = f.object();
  RecordingConnection first, second;
  // The first connection takes no replies for this requester, so the data must travel past it to
  // the second.
  first.m_nextInPlayer = &second;
  second.replyObject = requester;
  f.player->m_netConnections = &first;
  const std::uint8_t bytes[] = {'a', 'm', 'f'};
  RecordingStream remoting;
  remoting.m_flags = URLStream::kRemotingCall;
  remoting.m_requester = StreamsFixture::of(requester);
  f.player->streamData(remoting, bytes, 3);
  EXPECT_EQ(second.replies, "amf");
  EXPECT_TRUE(first.replies.empty());
  EXPECT_TRUE(remoting.delivered.empty());
  second.replyObject = nullptr;  // no connection takes it: dropped
  f.player->streamData(remoting, bytes, 3);
  EXPECT_EQ(second.replies, "amf");
  EXPECT_TRUE(remoting.delivered.empty());

  RecordingStream plain;
  // Passes 2 as the length of a three-byte array, so "am" shows that the given length is used.
  f.player->streamData(plain, bytes, 2);
  EXPECT_EQ(plain.delivered, "am");
  // From here the player drops data for ordinary streams too, so the three bytes of the next call
  // must not be added to the "am" already there.
  f.player->setCorruptContent(true);
  f.player->streamData(plain, bytes, 3);
  EXPECT_EQ(plain.delivered, "am");
}

// The three streams share one player, so the corrupt-content flag, which stays set, is raised only
// for the last one.
TEST(PlayerStreamsTest, CompletionEndsMovieLoadsAndWaitingLoaders) {
  StreamsFixture f;
  RecordingStream movie;
  movie.targetMovie = true;
  EXPECT_TRUE(f.player->streamComplete(movie));
  EXPECT_TRUE(movie.closed);
  EXPECT_EQ(movie.moviesCompleted, 1);
  // Completing the target movie closes the stream and returns true but leaves this mark unset,
  // unlike the loader case that follows, which returns false and sets it.
  EXPECT_FALSE(movie.m_completed);

  RecordingStream variables;
  variables.m_flags = 0x80;
  variables.loader = true;
  EXPECT_FALSE(f.player->streamComplete(variables));
  EXPECT_TRUE(variables.closed);
  EXPECT_TRUE(variables.m_completed);
  EXPECT_EQ(variables.completions, std::vector<std::string>{"ok/" + std::to_string(f.player->getSwfVersion())});

  RecordingStream corrupt;
  corrupt.targetMovie = true;
  f.player->setCorruptContent(true);
  EXPECT_FALSE(f.player->streamComplete(corrupt));
  // Corrupt content stops the work before anything happens: the stream is neither closed nor is
  // its movie completed, although it has a target movie.
  EXPECT_FALSE(corrupt.closed);
  EXPECT_EQ(corrupt.moviesCompleted, 0);
}

// The open operation: a movie starts its load; a stream that cannot look
// for movies goes on with its own consumer; one whose target names no movie
// is closed (nothing is read), and a variables load's loader hears that
// its load failed.
TEST(PlayerStreamsTest, AnOpenWithoutAMovieClosesAndEndsAVariablesLoadsLoader) {
  struct Case {
    const char* name;
    bool movie, canAttach;
    std::uint32_t flags;
    bool opened;
    std::size_t completions;
  };
  // The last three rows differ by one input at a time. With flags 0x80 the stream stays open if it
  // cannot attach a target, and is closed with a failed completion if it can. With 0x40 in place
  // of 0x80 it is closed just the same, but no loader is told.
  const Case cases[] = {
      {"movie", true, true, 0, true, 0},
      {"own_consumer", false, false, 0x80, true, 0},
      {"no_movie", false, true, 0x40, false, 0},
      {"variables_without_movie", false, true, 0x80, false, 1},
  };
  for (const Case& c : cases) {
    StreamsFixture f;
    RecordingStream stream;
    stream.targetMovie = c.movie;
    stream.canAttach = c.canAttach;
    stream.m_flags = c.flags;
    EXPECT_EQ(f.player->openURLStream(stream), c.opened) << c.name;
    EXPECT_EQ(stream.closed, !c.opened) << c.name;
    EXPECT_EQ(stream.movieLoadsStarted, c.movie ? 1 : 0) << c.name;
    // Must be an assertion that stops the test, because the entry at index 0 is read below.
    ASSERT_EQ(stream.completions.size(), c.completions) << c.name;
    if (c.completions != 0) {
      EXPECT_EQ(stream.completions[0], "failed/" + std::to_string(f.player->getSwfVersion())) << c.name;
      EXPECT_TRUE(stream.m_completed) << c.name;
    }
  }
}

TEST(PlayerStreamsTest, ACompletedStreamChangesNothing) {
  StreamsFixture f;
  ScriptObjectBase* requester = f.object();
  RecordingConnection connection;
  connection.holds = requester;
  f.player->m_netConnections = &connection;
  RecordingStream stream;
  stream.m_flags = URLStream::kRemotingCall;
  stream.m_requester = StreamsFixture::of(requester);
  // Set by hand before the failure arrives. The requester is held and the remoting flag is set, so
  // without this mark the connection would be told; the early stop must come before the responder
  // and the loader are touched.
  stream.m_completed = true;
  f.player->streamFailed(stream);
  EXPECT_TRUE(connection.responder.heard.empty());
  EXPECT_TRUE(stream.completions.empty());
  EXPECT_EQ(stream.creations, 0);
}

TEST(PlayerStreamsTest, AStreamWithoutALoaderMakesOneUnlessThePlayerClosesOrItsContentIsCorrupt) {
  struct Case {
    const char* name;
    bool closing, corrupt, canMake;
    int creations;
    std::size_t completions;
  };
  // A closing player or corrupt content prevents even the attempt, hence 0 creations. When the
  // attempt is made but yields no loader, there is 1 creation and nothing to complete.
  const Case cases[] = {
      {"made", false, false, true, 1, 1},
      {"none_made", false, false, false, 1, 0},
      {"closing", true, false, true, 0, 0},
      {"corrupt", false, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    StreamsFixture f;
    f.player->m_closing = c.closing;
    f.player->setCorruptContent(c.corrupt);
    RecordingStream stream;
    stream.canMake = c.canMake;
    // Not a remoting call: no connection is asked, though one holds it.
    ScriptObjectBase* requester = f.object();
    RecordingConnection connection;
    connection.holds = requester;
    f.player->m_netConnections = &connection;
    stream.m_requester = StreamsFixture::of(requester);
    f.player->streamFailed(stream);
    EXPECT_TRUE(connection.responder.heard.empty()) << c.name;
    EXPECT_EQ(stream.creations, c.creations) << c.name;
    EXPECT_EQ(stream.completions.size(), c.completions) << c.name;
    // The mark is set in every case, even when no loader heard anything, so a second failure of
    // the same stream would change nothing.
    EXPECT_TRUE(stream.m_completed) << c.name;
  }
}

// A finished stream's loader hears that its data is complete (not for a
// remoting call), then completes with success; without a loader the stream
// is only marked completed.
TEST(PlayerStreamsTest, AFinishedStreamCompletesItsLoader) {
  struct Case {
    const char* name;
    bool loader;
    std::uint32_t flags;
    std::vector<std::string> heard;
  };
  // One player serves all cases, and it must exist before the table because the expected success
  // entry contains its version.
  StreamsFixture f;
  const std::string ok = "ok/" + std::to_string(f.player->getSwfVersion());
  const Case cases[] = {
      {"movie", true, 0, {"data", ok}},
      {"remoting_call", true, URLStream::kRemotingCall, {ok}},
      {"no_loader", false, 0, {}},
  };
  for (const Case& c : cases) {
    RecordingStream stream;
    stream.loader = c.loader;
    stream.m_flags = c.flags;
    f.player->streamFinished(stream);
    EXPECT_EQ(stream.completions, c.heard) << c.name;
    EXPECT_TRUE(stream.m_completed) << c.name;
    // Finishing never asks for a loader, in contrast to a failure, which tries to make one when
    // none is present.
    EXPECT_EQ(stream.creations, 0) << c.name;
  }
}

// Older-model colour transforms hand their eight numbers over; other
// values leave the output alone.
TEST(PlayerStreamsTest, ColorTransformDataOfOlderModelObjects) {
  StreamsFixture f;
  double numbers[8] = {1, 0.5, 0.25, 1, 10, -20, 30, 0};
  ScriptObjectBase* transform = f.object();
  // Only this object gets the kind. The plain one below carries the same native data without it,
  // so its refusal shows that the kind decides and not the presence of data.
  transform->m_nativeKind = ScriptObjectBase::kKindColorTransform;
  transform->setNativeData(numbers, nullptr);
  ScriptObjectBase* plain = f.object();
  plain->setNativeData(numbers, nullptr);
  double out[8] = {};
  EXPECT_TRUE(f.player->getColorTransformData(StreamsFixture::of(transform), out));
  EXPECT_TRUE(std::equal(out, out + 8, numbers));
  // Filled with a value that does not occur in the source numbers, so a write by a refused call
  // would show.
  double untouched[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(f.player->getColorTransformData(StreamsFixture::of(plain), untouched));
  EXPECT_FALSE(f.player->getColorTransformData(f.text("x"), untouched));
  EXPECT_EQ(untouched[0], 7);
  // The array is a local that goes away before the fixture and its objects, so both objects must
  // let go of it first.
  transform->setNativeData(nullptr, nullptr);
  plain->setNativeData(nullptr, nullptr);
}

TEST(PlayerStreamsTest, RegisteredClassNamesFoldCaseInSwf6NotInSwf7) {
  // In version 6 "Widget" and "widget" are one key, so the second registration replaces the first.
  // In version 7 they are two entries, and "WIDGET" finds neither.
  for (const std::int32_t version : {6, 7}) {
    StreamsFixture f;
    TestSecurityContext world;
    // Registration needs a current context; without one registerClass returns 0, as the last check
    // shows.
    f.player->setCurrentSecurityContext(&world);
    f.player->m_activeMovieVersion = version;
    ScriptObjectBase* first = f.object();
    ScriptObjectBase* second = f.object();
    EXPECT_EQ(f.player->registerClass("Widget", first), 1);
    EXPECT_EQ(f.player->registerClass("widget", second), 1);
    if (version == 6) {
      EXPECT_EQ(f.player->findRegisteredClass("WIDGET"), second) << "one registration, replaced";
      EXPECT_TRUE(first->m_registeredName.empty()) << "the replaced class loses its name";
    } else {
      EXPECT_EQ(f.player->findRegisteredClass("Widget"), first);
      EXPECT_EQ(f.player->findRegisteredClass("widget"), second);
      EXPECT_EQ(f.player->findRegisteredClass("WIDGET"), nullptr);
      EXPECT_EQ(first->m_registeredName, "Widget");
    }
    EXPECT_EQ(second->m_registeredName, "widget");
    // A null class removes the registration, which still returns 1, and also clears the name held
    // by the class object.
    EXPECT_EQ(f.player->registerClass("widget", nullptr), 1);
    EXPECT_EQ(f.player->findRegisteredClass("widget"), nullptr);
    EXPECT_TRUE(second->m_registeredName.empty());
    EXPECT_EQ(f.player->registerClass("Unknown", nullptr), 1) << "removing an unknown name";
    // Serves two ends: it sets up the refusal checked next, and it drops the pointer to the local
    // context before that context is destroyed.
    f.player->setCurrentSecurityContext(nullptr);
    EXPECT_EQ(f.player->registerClass("Widget", first), 0) << "no current context";
  }
}

// A class registered under two names keeps the later one while it stays
// registered under it, whatever happens to the earlier name.
TEST(PlayerStreamsTest, AClassKeepsTheNameItIsStillRegisteredUnder) {
  StreamsFixture f;
  TestSecurityContext world;
  f.player->setCurrentSecurityContext(&world);
  f.player->m_activeMovieVersion = 7;
  ScriptObjectBase* c = f.object();
  ScriptObjectBase* d = f.object();
  ASSERT_EQ(f.player->registerClass("a", c), 1);
  // Both names now lead to c, but the object holds only one name, and the later registration wins.
  ASSERT_EQ(f.player->registerClass("b", c), 1);
  EXPECT_EQ(c->m_registeredName, "b");
  // Takes "a" away from c. The object's name is "b" at this point, so losing the other entry must
  // not clear it.
  ASSERT_EQ(f.player->registerClass("a", d), 1);
  EXPECT_EQ(c->m_registeredName, "b") << "still registered as b";
  EXPECT_EQ(d->m_registeredName, "a");
  // Moves "a" back, which renames c from "b" to "a" and strips d, since "a" was its only entry.
  ASSERT_EQ(f.player->registerClass("a", c), 1);
  EXPECT_EQ(c->m_registeredName, "a");
  EXPECT_TRUE(d->m_registeredName.empty()) << "d lost its only name";
  // The mirror of the earlier step: the name that goes is the older one, and the object keeps "a".
  ASSERT_EQ(f.player->registerClass("b", nullptr), 1);
  EXPECT_EQ(c->m_registeredName, "a") << "still registered as a";
  EXPECT_EQ(f.player->findRegisteredClass("a"), c);
  EXPECT_EQ(f.player->findRegisteredClass("b"), nullptr);
  f.player->setCurrentSecurityContext(nullptr);
}

// A stream whose script loader object, when it has one, records the
// security errors it is told to report.
class ProhibitedStream final : public URLStream {
 public:
  // No loader is present and none can be made, so a refusal can show itself only through
  // reportSecurityError or through a connection.
  bool hasLoader() const override { return false; }
  bool createLoader(CorePlayer&) override { return false; }
  void completeLoader(bool, std::int32_t) override {}
  // The result says whether a loader object took the error. When it is false nothing is recorded,
  // and the refusal may go to the requester's connection instead.
  bool reportSecurityError(std::int32_t id, const char* requester, const char* name) override {
    if (!hasLoaderObject) return false;
    errors.push_back(std::to_string(id) + " " + requester + " " + name);
    return true;
  }
  bool hasLoaderObject = false;
  std::vector<std::string> errors;
};

// Offers no responder for any requester; it is found because the requester is the connection's own
// object. The status it records has two parts, a level and a code.
class StatusConnection final : public RemotingConnection {
 public:
  RemotingResponder* attachedFor(ScriptObjectBase*) override { return nullptr; }
  bool isConnectionObject(ScriptObjectBase* object) override { return object == own; }
  void onStatus(const char* level, const char* code) override { heard.push_back(std::string(level) + " " + code); }
  ScriptObjectBase* own = nullptr;
  std::vector<std::string> heard;
};

TEST(PlayerStreamsTest, RefusedLoadsTellTheLoaderObjectOrTheOlderModelsTarget) {
  struct Case {
    const char* name;
    bool loaderObject;
    bool headersRefused;
    std::int32_t swfVersion;
    std::vector<std::string> errors, status;
  };
  // With a loader object the error number depends on what was refused: 2170 for headers, 2048 for
  // the address. Without one the connection hears a status, but only for version 7 here; version 6
  // stays silent.
  const Case cases[] = {
      {"loader_headers_refused", true, true, 10, {"2170 http://a.example/m.swf http://b.example/x"}, {}},
      {"loader_url_refused", true, false, 10, {"2048 http://a.example/m.swf http://b.example/x"}, {}},
      {"connection_swf7", false, false, 7, {}, {"error NetConnection.Call.Prohibited"}},
      {"connection_swf6", false, false, 6, {}, {}},
  };
  for (const Case& c : cases) {
    StreamsFixture f;
    StatusConnection connection;
    connection.own = f.object();
    connection.own->m_nativeKind = 24;
    f.player->m_netConnections = &connection;
    ProhibitedStream stream;
    // The refusal is raised on the stream itself and not through a player call, so the stream
    // needs this pointer to reach the player's connections.
    stream.m_corePlayer = f.player;
    // The version that decides whether the status is sent is the stream's own; the player's is
    // left alone in all cases.
    stream.m_swfVersion = c.swfVersion;
    stream.m_requester = StreamsFixture::of(connection.own);
    stream.hasLoaderObject = c.loaderObject;
    if (c.headersRefused) {
      stream.notifyLoadDenied("http://a.example/m.swf", "http://b.example/x");
    } else {
      stream.reportLoadProhibited("http://a.example/m.swf", "http://b.example/x", false);
    }
    EXPECT_EQ(stream.errors, c.errors) << c.name;
    EXPECT_EQ(connection.heard, c.status) << c.name;
  }
}

}  // namespace player_streams_test
