// tests/api/media/sound_download_test.cpp: Sound.load's half of Sound: the
// bytes of a download fed in pieces (an ID3 v2 tag waited for, the first
// frame found, the length estimated while loading and for older content,
// buffering, completion with both tags), a sound played while it loads
// against the same sound played whole, the final URL's rules, the stream's
// callbacks and a close while a decision is pending; then whole downloads
// from the test nginx (plain, redirected, rate-limited).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/media/sound_object.h"
#include "api/media/sound_url_stream.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "gc/enter_frame.h"
#include "gc/vmpi_diagnostics.h"
#include "media/sound/host_sound_mix.h"
#include "net/transport/url/curl_network_thread.h"
#include "player/core/core_player.h"
#include "player/core/security_decisions.h"
#include "tests/api/display/display_api_test_support.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/support/flagged_multipart_bodies.h"
#include "tools/soundclips/sound_clips.h"

namespace sound_download_test {
namespace {

using namespace zemplar;
using display_api_test::DisplayApiFixture;
using Bytes = std::vector<std::uint8_t>;

// Accepts whatever format the mix opens with and appends each write to out, so a test can compare
// the sound produced byte by byte.
struct RecordingSink final : AudioSink {
  bool open(const AudioStreamFormat&) override { return true; }
  void write(const std::uint8_t* bytes, std::size_t length) override { out.insert(out.end(), bytes, bytes + length); }
  Bytes out;
};

// The mix comes last because it refers to the lock, the sink and the clock above it. Members are
// destroyed in reverse order, so those outlive it.
struct MixerParts {
  PlatformCriticalSection lock;
  RecordingSink sink;
  // Both clocks of the mix read this one value, so they agree: 1000000000 ns is 1000 ms. Nothing
  // in these tests moves it, so output advances by calls to the mix and not by elapsed time.
  std::atomic<std::uint64_t> nowNs{1000000000ull};
  HostSoundMix mix{lock, sink, [this] { return std::int32_t(nowNs.load() / 1000000); }, [this] { return nowNs.load(); }};
};

// The security context that the loading code runs under. Its sandbox, version and callout are
// plain fields which a test may change even after the code context was made, because they are read
// at each call.
class LoadContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  const char* url() const override { return "http://a.example/main.swf"; }
  const char* effectiveURL() const override { return "http://a.example/main.swf"; }
  int swfVersion() const override { return version; }
  SecurityDecisionCallout* decisionCallout() const override { return callout; }
  int sandbox = kLocalTrusted;
  int version = 10;
  SecurityDecisionCallout* callout = nullptr;
};

// Keeps the policy-file decisions it is asked for, unanswered.
class HeldDecisions final : public PlayerSecurityServices {
 public:
  // Takes ownership of the request and keeps it, so that a test can choose when to answer it, even
  // after the load was closed.
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override { held.push_back(std::move(request)); }
  bool isAcceptedLocalURL(const char*) override { return false; }
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
};

// Writes 28 bits as four bytes of seven bits each, highest first, leaving the top bit of each byte
// clear. For 300 the bytes are 0, 0, 2 and 0x2C, since 2 * 128 + 44 = 300.
void syncsafe(Bytes& out, std::uint32_t n) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(std::uint8_t((n >> shift) & 0x7F));
}

// An ID3 v2 tag with one title frame ("TIT2", "TT2" for version 2).
Bytes id3v2(int version, const std::string& title) {
  Bytes frame;
  // The extra one counts the text encoding byte in front of the title: "Title" gives a size of 6.
  const std::uint32_t size = std::uint32_t(title.size() + 1);
  if (version == 2) {
    // Version 2 frames have a three-letter name and a three-byte size, and no flag bytes.
    frame = {'T', 'T', '2', std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)};
  } else {
    frame = {'T', 'I', 'T', '2'};
    // Version 4 stores the frame size in seven-bit groups, version 3 as a plain 32-bit big-endian
    // number. For sizes below 128 the two give the same bytes.
    if (version == 4)
      syncsafe(frame, size);
    else
      for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(std::uint8_t(size >> shift));
    // These two zero bytes are the frame's flags, which versions 3 and 4 have after the size.
    frame.push_back(0);
    frame.push_back(0);
  }
  frame.push_back(0);  // Latin-1
  frame.insert(frame.end(), title.begin(), title.end());
  Bytes tag = {'I', 'D', '3', std::uint8_t(version), 0, 0};
  // The tag's size leaves out its own ten-byte header. With "Title" and version 3 the frame takes
  // 4 + 4 + 2 + 1 + 5 = 16 bytes, so 36 is written here and the whole tag is 46 bytes long.
  syncsafe(tag, std::uint32_t(frame.size() + 20));  // some padding after the frame
  tag.insert(tag.end(), frame.begin(), frame.end());
  tag.resize(tag.size() + 20, 0);
  return tag;
}

// An ID3 v1.1 tag.
Bytes id3v1(const std::string& title, std::uint8_t track) {
  // The tag has a fixed length of 128 bytes. Byte 125 stays zero, and that zero in front of a
  // track number is what marks version 1.1.
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  // The title field holds 30 bytes; a longer title is cut and a shorter one is followed by zeros.
  std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(title.size(), 30));
  tag[126] = track;
  tag[127] = 17;
  return tag;
}

// Encodes each combination of rate, channels and frames once per process and returns the stored
// bytes after that. Callers may hold the reference while asking for others, because inserting into
// a std::map does not move its existing elements.
const Bytes& mp3Of(int rate, int channels, int frames) {
  static std::map<std::tuple<int, int, int>, Bytes> made;
  Bytes& bytes = made[{rate, channels, frames}];
  if (bytes.empty())
    bytes = soundclips::encodeMp3(soundclips::testSignal(frames, channels, rate), channels, rate,
                                  rate >= 32000 ? 128000 : 64000);
  return bytes;
}

Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

// MixerParts is the first base so that the mix exists before the stage that is given a pointer to
// it, and is destroyed after that stage. The network is a member and goes before the bases do,
// which is why the destructor ends all operations itself.
class SoundDownloadTest : public MixerParts, public ::testing::Test, public DisplayApiFixture {
 protected:
  SoundDownloadTest() {
    stage.movies->setSoundMixer(&mix);
    SoundObject::setNetworkForTesting(&network);
  }
  // The order matters: the sounds stop, the code context is left, the operations are closed, and
  // only then is the network withdrawn, just before that member is destroyed.
  ~SoundDownloadTest() override {
    mix.stopAll();
    codeFrame.reset();
    stage.async.closeAll();
    // Closed operations may need some time to finish, so cleanup is repeated up to 200 times with
    // pauses of 5 ms, about a second at most.
    for (int i = 0; i < 200 && stage.async.operationCount() > 0; ++i) {
      stage.async.cleanup(nullptr);
      if (stage.async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SoundObject::setNetworkForTesting(nullptr);
  }

  // Code of the load context runs from here on (its SWF version, sandbox).
  void runAsLoader() {
    // A second call in the same test changes nothing. The code context points at loader, so fields
    // set after the first call still take effect.
    if (codeFrame) return;
    code = new (stage.fx.gc) PlayerCodeContext(nullptr, &loader, top->ownCodeContext()->domainEnv());
    kept->keepPlain(code);
    codeFrame = std::make_unique<CodeContextFrame>(core, code);
  }
  SoundObject* newSound() {
    return kept->keep(static_cast<SoundObject*>(top->constructWithFormat<"">(cls(SoundObject::kPlayerClassId))));
  }
  // A sound fed bytes as a download: begun, pieces of `piece` bytes.
  SoundObject* streamed(const Bytes& bytes, std::size_t piece, bool complete) {
    SoundObject* sound = newSound();
    // The stream entry points are called directly, as a download would call them, so no request or
    // network is involved.
    sound->beginStreamData(false);
    feed(sound, bytes, 0, bytes.size(), piece);
    if (complete) sound->completeStream();
    return sound;
  }
  static void feed(SoundObject* sound, const Bytes& bytes, std::size_t from, std::size_t to, std::size_t piece) {
    // The last piece is shortened to what is left: feeding bytes 20 to 46 in pieces of 1000 makes
    // a single call with 26 bytes.
    for (std::size_t at = from; at < to; at += piece)
      EXPECT_TRUE(sound->appendStreamData(bytes.data() + at, std::int32_t(std::min(piece, to - at))));
  }
  URLRequestObject* newRequest(const std::string& url) {
    return kept->keep(static_cast<URLRequestObject*>(
        top->constructWithFormat<"S">(cls(URLRequestObject::kPlayerClassId), core->newStringUTF8CString(url.c_str()))));
  }
  void load(SoundObject* sound, const std::string& url, bool checkPolicyFile = false) {
    sound->_load(newRequest(url), checkPolicyFile, 1000);
  }
  std::vector<std::string> typesHeard() const {
    std::vector<std::string> out;
    for (const auto& h : heard) out.push_back(h.type);
    return out;
  }
  // All six events share one listener id, so heard keeps them in the order in which they arrived,
  // whatever their type.
  void listenAll(SoundObject* sound) {
    for (const char* type : {"open", "progress", "id3", "complete", "ioError", "securityError"})
      listen(sound, type, 1);
  }
  std::string textOf(Atom a) { return vm_test::text(core->atomToString(a)); }

  CurlNetworkThread network;
  LoadContext loader;
  PlayerCodeContext* code = nullptr;
  std::unique_ptr<CodeContextFrame> codeFrame;
};

TEST_F(SoundDownloadTest, AnID3v2TagIsWaitedForThenTheFirstFrameIsFound) {
  const Bytes& frames = mp3Of(44100, 2, 44100);
  struct Case {
    int version;
    // A version 2 tag is skipped like the others, but no id3 event is expected for it.
    int id3Events;
  } cases[] = {{3, 1}, {4, 1}, {2, 0}};
  for (const Case& c : cases) {
    // The list is shared by the whole fixture and is emptied here so that the count at the end
    // belongs to this case alone.
    heard.clear();
    const Bytes tag = id3v2(c.version, "Title");
    const Bytes bytes = concat({&tag, &frames});
    SoundObject* sound = newSound();
    listen(sound, "id3", 1);
    sound->beginStreamData(false);
    // Twenty bytes are the ten-byte header, which already tells the tag's size, and ten bytes of
    // the content. Until the rest is here the format stays 0 and the length 0.
    feed(sound, bytes, 0, 20, 20);  // the header and part of the tag
    EXPECT_EQ(sound->record().format, 0u) << c.version;
    EXPECT_EQ(getNumber(sound, "length"), 0) << c.version;
    feed(sound, bytes, 20, tag.size(), 1000);  // the tag whole, no frame yet
    EXPECT_EQ(sound->record().format, 0u) << c.version;
    // The sound data starts right behind the tag, padding included: at byte 46 for version 3, as
    // worked out in id3v2.
    EXPECT_EQ(sound->dataOffset(), std::int32_t(tag.size())) << c.version;
    // Feeding stops at half of the bytes and completeStream is not called, so the length is that
    // of about half of a one-second sound, hence the bound of 400 ms.
    feed(sound, bytes, tag.size(), bytes.size() / 2, 1000);
    EXPECT_EQ(sound->record().format, 0x2Fu) << c.version;
    EXPECT_GT(getNumber(sound, "length"), 400) << c.version;
    EXPECT_EQ(int(heard.size()), c.id3Events) << c.version << ": announced once, when the tag is whole";
  }
}

TEST_F(SoundDownloadTest, TheLengthWhileLoadingCountsFramesAndOlderContentDoublesA22kHzStream) {
  const Bytes& bytes = mp3Of(22050, 1, 22050 * 2);
  // This sound is made before runAsLoader and the other one after it, under version 9; nothing
  // else differs between them.
  SoundObject* current = streamed(bytes, 700, false);
  runAsLoader();
  loader.version = 9;
  SoundObject* older = streamed(bytes, 700, false);
  // Both lengths are read while the version 9 context is in force, and yet only one is doubled.
  // What counts is therefore the version the sound was loaded under and not that of the code
  // reading it.
  const double length10 = getNumber(current, "length");
  // The encoder's padding frames count too.
  EXPECT_NEAR(length10, 2000, 100) << "the frames received, at their own rate";
  // For two seconds of sound the older content sees about 4000 ms until the download completes.
  EXPECT_DOUBLE_EQ(getNumber(older, "length"), 2 * length10);
  current->completeStream();
  older->completeStream();
  EXPECT_DOUBLE_EQ(getNumber(current, "length"), length10);
  EXPECT_DOUBLE_EQ(getNumber(older, "length"), length10) << "a known count is the same for both";
}

TEST_F(SoundDownloadTest, CompletionCountsTheFramesAndAnnouncesATrailingVersion1Tag) {
  const Bytes tag2 = id3v2(3, "Two");
  const Bytes tag1 = id3v1("One", 7);
  // Each of the two tags carries a title, and only the version 1 tag has a track number. This lets
  // the checks below tell which tag a value was taken from.
  const Bytes bytes = concat({&tag2, &mp3Of(44100, 2, 22050), &tag1});  // half a second
  SoundObject* sound = newSound();
  for (const char* type : {"id3", "complete"}) listen(sound, type, 1);
  sound->beginStreamData(false);
  feed(sound, bytes, 0, bytes.size(), 4096);
  EXPECT_TRUE(core->toBoolean(get(sound, "isBuffering"))) << "shorter than the buffer time";
  // All bytes have arrived by now, the version 1 tag too, but that tag is not announced until
  // completeStream shows that these were the last ones.
  EXPECT_EQ(typesHeard(), (std::vector<std::string>{"id3"}));
  sound->completeStream();
  EXPECT_EQ(typesHeard(), (std::vector<std::string>{"id3", "id3", "complete"}));
  EXPECT_FALSE(core->toBoolean(get(sound, "isBuffering"))) << "nothing is buffered once all is here";
  EXPECT_NEAR(getNumber(sound, "length"), 500, 60);
  ScriptObject* info = atom::pointer<ScriptObject>(get(sound, "id3"));
  EXPECT_EQ(textOf(get(info, "songName")), "Two") << "the version 2 frame wins";
  EXPECT_EQ(textOf(get(info, "TIT2")), "Two");
  // The version 2 tag has no track frame, so the value is filled in from the version 1 tag: the
  // two are merged and neither replaces the other as a whole.
  EXPECT_EQ(textOf(get(info, "track")), "7");
  // extract reads the downloaded data: 4096 frames of float pairs.
  auto* target = kept->keep(
      static_cast<ByteArrayObject*>(top->constructWithFormat<"">(cls(ByteArrayObject::kPlayerClassId))));
  EXPECT_EQ(core->toNumber(call(sound, "extract", {target->toAtom(), core->intToAtom(4096)})), 4096);
  // 4096 frames of two channels at four bytes a float make 4096 * 2 * 4 = 32768 bytes.
  EXPECT_EQ(target->get_length(), 32768u);
}

TEST_F(SoundDownloadTest, BufferingLastsUntilBufferTimeIsEstimated) {
  const Bytes& bytes = mp3Of(44100, 2, 44100 * 3);
  SoundObject* sound = newSound();
  sound->beginStreamData(false);
  double lastWhileBuffering = 0;
  // Stays -1 while the sound is buffering and also ends the loop once it is set. If buffering
  // never ended, the -1 would fail the check after the loop.
  double whenCleared = -1;
  // A frame at 128 kbit/s and 44100 Hz takes about 418 bytes and lasts about 26 ms. Steps of 300
  // bytes therefore let the length grow by about one frame at most between two looks, which ties
  // the change closely to 1000 ms.
  for (std::size_t at = 0; at < bytes.size() && whenCleared < 0; at += 300) {
    EXPECT_TRUE(sound->appendStreamData(bytes.data() + at, std::int32_t(std::min<std::size_t>(300, bytes.size() - at))));
    const double length = getNumber(sound, "length");
    if (core->toBoolean(get(sound, "isBuffering")))
      lastWhileBuffering = length;
    else
      whenCleared = length;
  }
  EXPECT_GE(whenCleared, 1000);
  EXPECT_LT(lastWhileBuffering, 1000);
}

// The same MP3 played whole and played while it arrives, with a long pause
// in the download: once the silence of the wait is taken out, the two
// outputs are the same frames: nothing skipped or played twice.
TEST_F(SoundDownloadTest, PlayedWhileLoadingTheOutputIsTheWholeSoundWithSilenceWhereDataWasLate) {
  const Bytes& bytes = mp3Of(44100, 2, 44100 * 2);
  // Plays one sound until its channel is gone and returns what reached the sink. The step, if
  // there is one, runs first in each round, so that data it feeds can be used by the service and
  // the output of that same round.
  auto playToEnd = [&](SoundObject* sound, const std::function<void(int)>& step) {
    // Both runs write to the same sink, so it is emptied here, and the result is returned as a
    // copy that the next run cannot touch.
    sink.out.clear();
    const Atom channel = call(sound, "play", {});
    EXPECT_TRUE(atom::isNonNull(channel, AtomKind::Object));
    // The limit of 400 rounds keeps a channel that does not end from hanging the test; the count
    // checked after the loop then reports it.
    for (int i = 0; i < 400 && mix.channelCount() > 0; ++i) {
      if (step) step(i);
      mix.serviceFrame(stage.player);
      EXPECT_TRUE(mix.pumpOutput());
    }
    EXPECT_EQ(mix.channelCount(), 0);
    // The buffers still queued carry the end.
    for (int i = 0; i < 3; ++i) static_cast<void>(mix.pumpOutput());
    return sink.out;
  };
  // Stereo 16-bit frames without the runs of 64 or more silent frames.
  auto withoutSilence = [](const Bytes& out) {
    // A stereo 16-bit frame is four bytes, so one 32-bit word holds both channels and a single
    // comparison with 0 tells whether the frame is silent.
    std::vector<std::uint32_t> frames(out.size() / 4);
    std::memcpy(frames.data(), out.data(), frames.size() * 4);
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < frames.size();) {
      std::size_t j = i;
      while (j < frames.size() && frames[j] == 0) ++j;
      // Short runs of zeros can belong to the sound itself and are kept: 10 silent frames stay, 64
      // are dropped.
      if (j - i < 64) kept.insert(kept.end(), frames.begin() + std::ptrdiff_t(i), frames.begin() + std::ptrdiff_t(j));
      if (j < frames.size()) kept.push_back(frames[j]);
      // Steps over the audible frame at j, which was just added. If the run reached the end, i
      // lands beyond the size and the loop stops.
      i = j + 1;
    }
    return kept;
  };
  const Bytes whole = playToEnd(streamed(bytes, 8192, true), nullptr);

  SoundObject* sound = newSound();
  sound->beginStreamData(false);
  // Some data must be there before play is called; 3000 bytes are about seven frames.
  feed(sound, bytes, 0, 3000, 3000);
  std::size_t fed = 3000;
  const Bytes live = playToEnd(sound, [&](int i) {
    // Two buffers' worth of data now and then, nothing for a while in the
    // middle, the end after that.
    if (fed >= bytes.size() || (i >= 10 && i < 30)) return;
    // Capping at the total makes fed reach exactly bytes.size(). The equality test below then
    // holds in one round only, and the stream is completed once.
    const std::size_t next = std::min(bytes.size(), fed + 1500);
    feed(sound, bytes, fed, next, 1500);
    fed = next;
    if (fed == bytes.size()) sound->completeStream();
  });
  // The stretches of waiting differ between the two runs, so only what is left without them can be
  // compared frame by frame.
  const auto a = withoutSilence(whole);
  const auto b = withoutSilence(live);
  EXPECT_GT(live.size(), whole.size()) << "the wait is heard as silence";
  // Two empty outputs would be equal as well. At least a second of audible frames must remain for
  // the comparison to mean something.
  ASSERT_GT(a.size(), 44100u);
  EXPECT_EQ(a.size(), b.size());
  // Found only for the message, so that a failure tells where the two outputs part.
  std::size_t firstDiff = 0;
  while (firstDiff < std::min(a.size(), b.size()) && a[firstDiff] == b[firstDiff]) ++firstDiff;
  EXPECT_TRUE(a == b) << "the frames played differ from frame " << firstDiff;
}

// A buffer that cannot grow aborts the operation through the heap (its
// out-of-memory step and unwinding), not with a C++ exception of its own
// thrown through the stream's callbacks.
TEST_F(SoundDownloadTest, ABufferThatCannotGrowAbortsThroughTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not go with a sanitizer's shadow memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "an address-space limit does not go with a sanitizer's shadow memory";
#endif
#endif
  // In this style the child process runs the test binary anew up to the death test and does not
  // carry on from a fork, which would leave other threads behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SoundObject* sound = newSound();
  sound->beginStreamData(false);
  const Bytes piece(1 << 20, 0);
  // The address-space limit is set in the child process only, so the other tests keep their
  // memory. The limit leaves 80 MB: a buffer of 32 MB fits, but not another 64 MB beside it. Exit
  // code 7 is reached only through the catch of the heap's own exception, and the log goes to
  // stderr because that is where the expected text is looked for.
  EXPECT_EXIT(
      {
        vmpiSetDebugLogCallback([](const char* message) { std::fputs(message, stderr); });
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // Room for the buffer up to 32 MB; its growth to 64 MB fails.
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (80u << 20);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = room;
        setrlimit(RLIMIT_AS, &limit);
        try {
          // The 256 pieces of 1 MB would add up to 256 MB, far beyond the limit, so the loop is
          // not expected to run to its end.
          for (int i = 0; i < 256; ++i) static_cast<void>(sound->appendStreamData(piece.data(), std::int32_t(piece.size())));
        } catch (const Vxgc::HeapAbortException&) {
          std::exit(7);
        }
      },
      testing::ExitedWithCode(7), "out of memory");
}

TEST_F(SoundDownloadTest, TheFinalURLKeepsTheRequestsQueryAndCutsAnArchiveAtItsPart) {
  // The rows show three rules. A query in the request replaces that of the final URL; without one,
  // the final URL keeps its own. An mhtml prefix in either letter case is removed, and the rest is
  // cut at the exclamation mark.
  struct Case {
    const char* final;
    const char* requested;
    const char* recorded;
  } cases[] = {
      {"http://b.example/s.mp3", "http://a.example/s.mp3", "http://b.example/s.mp3"},
      {"http://b.example/s.mp3?via=1", "http://a.example/s.mp3?x=1&y=2", "http://b.example/s.mp3?x=1&y=2"},
      {"http://b.example/s.mp3?via=1", "http://a.example/s.mp3", "http://b.example/s.mp3?via=1"},
      {"MHTML:http://b.example/pack.mht!part.mp3", "http://a.example/s.mp3", "http://b.example/pack.mht"},
      {"mhtml:http://b.example/pack.mht", "http://a.example/s.mp3", "http://b.example/pack.mht"},
  };
  for (const Case& c : cases) {
    SoundObject* sound = newSound();
    sound->recordFinalURL(c.final, c.requested);
    EXPECT_EQ(vm_test::text(sound->recordedURL()), c.recorded) << c.final;
  }
  // Reported again unchanged, the URL counts as changed only when it moved.
  SoundObject* sound = newSound();
  sound->recordFinalURL("http://a.example/S.mp3", "http://a.example/s.mp3");
  EXPECT_EQ(vm_test::text(sound->recordedURL()), "http://a.example/S.mp3");
}

TEST_F(SoundDownloadTest, ALoadIsQueuedAfterItsDecisionsAndReportsAnUnknownLengthAsZero) {
  SoundObject* sound = newSound();
  listenAll(sound);
  runAsLoader();
  auto* request = newRequest("http://127.0.0.1:1/s.mp3");
  // The refused load must leave the sound unused: the load that follows on the same object would
  // otherwise fail with 2037.
  EXPECT_EQ(thrownBy([&] {
              request->set_digest(core->newStringUTF8CString(std::string(64, 'a').c_str()));
              sound->_load(request, false, 1000);
            }).id,
            2042);
  load(sound, "http://127.0.0.1:1/s.mp3");
  ASSERT_NE(sound->stream(), nullptr);
  // The load only waits in the player's queue. This test does not flush it, so nothing connects to
  // the address.
  EXPECT_FALSE(stage.player->m_urlStreamQueue.isEmpty()) << "all decisions allowed at once";
  EXPECT_TRUE(core->toBoolean(get(sound, "isBuffering")));
  EXPECT_EQ(thrownBy([&] { load(sound, "http://127.0.0.1:1/other.mp3"); }).id, 2037);
  // A length of -1 stands for unknown and is shown as 0, also after a real length was known. Each
  // of the three calls sends a progress event, which the list of types below confirms.
  sound->stream()->notifyTotalLength(-1);
  sound->stream()->notifyTotalLength(5000);
  EXPECT_EQ(getNumber(sound, "bytesTotal"), 5000);
  sound->stream()->notifyTotalLength(-1);
  EXPECT_EQ(getNumber(sound, "bytesTotal"), 0);
  EXPECT_EQ(typesHeard(), (std::vector<std::string>{"progress", "progress", "progress"}));
  call(sound, "close");
  EXPECT_EQ(sound->stream(), nullptr);
  // The first close removed the stream, so the second has nothing to close and throws.
  EXPECT_EQ(thrownBy([&] { call(sound, "close"); }).id, 2029);
}

// The body check reads the content type that is sent: a data object whose
// toString changes the request's contentType after the header block was
// built still sends the multipart type, and is refused like one.
TEST_F(SoundDownloadTest, AMultipartBodyIsCheckedWithTheContentTypeSentEvenIfTheDataChangesIt) {
  loader.sandbox = ScriptSecurityContext::kRemote;
  runAsLoader();
  URLRequestObject* request = nullptr;
  bool switched = false;
  // The data's toString (called with no event) switches the type.
  const auto hook = events_support::g_listenerHook;
  // The hook is global. Ids other than 90 go on to the former hook, and request is captured by
  // reference, so the replacement acts on the request of the current round.
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    if (id != 90) return hook(id, event);
    if (switched) request->set_contentType(str("text/plain"));
  };
  // The first round leaves the type alone and shows that this body is refused anyway; the second
  // switches the type during toString and must end the same way.
  for (bool change : {false, true}) {
    switched = change;
    SoundObject* sound = newSound();
    request = newRequest("http://a.example/upload.mp3");
    request->setMethod(str("POST"));
    request->set_contentType(str("multipart/form-data; boundary=zz"));
    ScriptObject* data = kept->keep(top->constructWithFormat<"">(top->objectClass()));
    set(data, "toString", listener(90)->toAtom());
    request->set_data(data->toAtom());
    EXPECT_EQ(thrownBy([&] { sound->_load(request, false, 1000); }).className, "SecurityError") << change;
    EXPECT_EQ(sound->stream(), nullptr) << change;
  }
  // Put back because the replacement refers to locals of this test and would outlast them.
  events_support::g_listenerHook = hook;
  EXPECT_TRUE(stage.player->m_urlStreamQueue.isEmpty());
}

// Multipart bodies a form could not send (a file upload, a nested multipart
// part, a bare LF in a header block, text after the closing delimiter) are
// refused for remote content whatever the services say of each part
// header; a plain form is queued.
TEST_F(SoundDownloadTest, MultipartBodiesAFormCouldNotSendAreRefused) {
  // The player is given a pointer to this local, so it is detached again before the test returns.
  HeldDecisions services;
  stage.player->attachSecurityServices(&services);
  loader.sandbox = ScriptSecurityContext::kRemote;
  runAsLoader();
  for (const multipart_bodies::Body& body : multipart_bodies::bodies()) {
    SoundObject* sound = newSound();
    URLRequestObject* request = newRequest("http://a.example/upload.mp3");
    request->setMethod(str("POST"));
    request->set_contentType(str(multipart_bodies::kContentType));
    request->set_data(str(body.bytes.c_str())->toAtom());
    const auto thrown = thrownBy([&] { sound->_load(request, false, 1000); });
    // An empty class name means that nothing was thrown, so one comparison covers both the refused
    // and the accepted bodies.
    EXPECT_EQ(thrown.className, body.flagged ? "SecurityError" : "") << body.name;
    EXPECT_EQ(sound->stream() == nullptr, body.flagged) << body.name;
    // An accepted body has left a load in the queue; closing it ends that load before the next
    // body is tried.
    if (!body.flagged) call(sound, "close");
  }
  stage.player->attachSecurityServices(nullptr);
}

TEST_F(SoundDownloadTest, CloseWhileAPolicyFileDecisionIsPendingLeavesItsAnswerIdle) {
  HeldDecisions services;
  stage.player->attachSecurityServices(&services);
  // The access check is the callout's; the decisions, with no answer of
  // its own, go on to the policy files of the other domain.
  struct AllowFirst final : SecurityDecisionCallout {
    // The first question, whether access is allowed, is answered with 1. Later ones get 0, which
    // leaves them open, so the decision moves on to the services and is held there.
    std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override {
      return calls++ == 0 ? 1 : 0;
    }
    int calls = 0;
  } callout;
  loader.sandbox = ScriptSecurityContext::kRemote;
  loader.callout = &callout;
  runAsLoader();
  SoundObject* sound = newSound();
  listenAll(sound);
  sound->_load(newRequest("http://b.example/s.mp3"), true, 1000);
  ASSERT_EQ(services.held.size(), 1u) << "the policy-file decision waits";
  EXPECT_TRUE(stage.player->m_urlStreamQueue.isEmpty());
  call(sound, "close");
  // The answer arrives after the close and is a yes. Even so nothing may be queued and no event
  // sent, since the load it belonged to is gone.
  services.held[0]->complete(true);
  EXPECT_TRUE(stage.player->m_urlStreamQueue.isEmpty()) << "nothing is queued for a closed load";
  EXPECT_TRUE(heard.empty());
  stage.player->attachSecurityServices(nullptr);
}

// ---- whole downloads from the test nginx ----

class SoundServerTest : public SoundDownloadTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (!server.found()) {
      // Without the server the tests are skipped on a developer's machine but fail in CI, where a
      // skip could go unnoticed.
      if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
      GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
    }
    // The process id in the name keeps test processes running at the same time from overwriting or
    // removing each other's file.
    path = server.root + "/tagged-" + std::to_string(::getpid()) + ".mp3";
    // What remains after the root starts with a slash, so it can be appended to the server's
    // address or to a prefix such as "/slow".
    name = path.substr(server.root.size());
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "
        "-metadata title=Tone -metadata artist=Sprax -metadata track=3 -id3v2_version 3 -write_id3v1 1 '" +
        path + "' 2>&1";
    // The command sends its error output to the same pipe, so that the failure message can show
    // what ffmpeg said.
    FILE* pipe = popen(make.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    std::string said;
    while (std::fgets(line, sizeof line, pipe) != nullptr) said += line;
    ASSERT_EQ(pclose(pipe), 0) << said << " (ffmpeg is in .ci/packages)";
    std::ifstream in(path, std::ios::binary);
    // The bytes on disk are kept because the download tests compare the reported byte counts with
    // their number.
    file.assign(std::istreambuf_iterator<char>(in), {});
    runAsLoader();
  }
  void TearDown() override {
    // The path is still empty when SetUp ended early for want of a server, and then there is no
    // file to remove.
    if (!path.empty()) std::remove(path.c_str());
  }
  // Looks only at the newest event, which works because complete and the two error events come
  // last in a load.
  bool ended() const {
    if (heard.empty()) return false;
    const std::string& last = heard.back().type;
    return last == "complete" || last == "ioError" || last == "securityError";
  }
  template <typename Step>
  void pumpUntilEnded(Step&& step) {
    // A load is merely queued until this flush starts it, so load must be called before this
    // method.
    stage.player->flushURLStreamQueue(stage.player->m_urlStreamQueue, false);
    // Running out of the 20 seconds is not reported here; the callers notice it when they check
    // the last event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
      stage.async.processMessages(100);
      // The step comes after the messages are handled, so it sees the state they left. It also
      // runs once in the round in which the load ends.
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  url_test::HttpServer server;
  std::string path, name;
  Bytes file;
};

TEST_F(SoundServerTest, ADownloadReportsOpenProgressBothTagsAndComplete) {
  SoundObject* sound = newSound();
  listenAll(sound);
  load(sound, server.url(name));
  pumpUntilEnded([] {});
  // Only neighbouring progress events are merged, since their number depends on how the data
  // arrives. Two id3 events in a row would both be kept, so the count below is exact.
  std::vector<std::string> order;
  for (const std::string& type : typesHeard())
    if (order.empty() || order.back() != type || type != "progress") order.push_back(type);
  // "progress" runs collapsed: the v2 tag is whole within the first block.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order.front(), "open");
  EXPECT_EQ(std::count(order.begin(), order.end(), "id3"), 2);
  EXPECT_EQ(order[order.size() - 2], "id3") << "the version 1 tag at the end";
  EXPECT_EQ(order.back(), "complete");
  EXPECT_EQ(getNumber(sound, "bytesLoaded"), double(file.size()));
  EXPECT_EQ(getNumber(sound, "bytesTotal"), double(file.size()));
  EXPECT_NEAR(getNumber(sound, "length"), 3000, 60);
  ScriptObject* info = atom::pointer<ScriptObject>(get(sound, "id3"));
  EXPECT_EQ(textOf(get(info, "songName")), "Tone");
  EXPECT_EQ(textOf(get(info, "artist")), "Sprax");
  EXPECT_EQ(vm_test::text(sound->recordedURL()), server.url(name));
  EXPECT_EQ(sound->stream(), nullptr);
}

TEST_F(SoundServerTest, ARedirectRecordsTheFinalURLWithTheRequestsQuery) {
  SoundObject* sound = newSound();
  listenAll(sound);
  load(sound, server.url("/moved" + name + "?x=1"));
  pumpUntilEnded([] {});
  ASSERT_EQ(heard.back().type, "complete");
  // The redirect leads to the plain name, and the query recorded here is the one the request
  // carried.
  EXPECT_EQ(vm_test::text(sound->recordedURL()), server.url(name + "?x=1"));
  // The test player gives the new URL no security context of its own: the
  // content is out of reach, its URL shown as the server's root.
  EXPECT_TRUE(core->toBoolean(get(sound, "isURLInaccessible")));
  EXPECT_EQ(textOf(get(sound, "url")), server.url("/"));
}

TEST_F(SoundServerTest, ASlowDownloadBuffersThenPlaysWhileTheRestArrives) {
  SoundObject* sound = newSound();
  listenAll(sound);
  // The buffer time is 500 here, half of what load passes, so playing can start earlier in the
  // slow download.
  sound->_load(newRequest(server.url("/slow" + name)), false, 500);
  bool sawBuffering = false;
  bool playedBeforeComplete = false;
  SoundChannelObject* channel = nullptr;
  pumpUntilEnded([&] {
    const bool buffering = core->toBoolean(get(sound, "isBuffering"));
    sawBuffering = sawBuffering || buffering;
    // Play is called once, at the first round in which buffering is over and some length is known.
    if (channel == nullptr && !buffering && getNumber(sound, "length") > 0) {
      channel = kept->keep(atom::pointer<SoundChannelObject>(call(sound, "play", {})));
    }
    mix.serviceFrame(stage.player);
    // Counts output only if the load has not ended at that moment, which is what shows that the
    // sound was heard before its download was complete.
    if (channel != nullptr && mix.pumpOutput() && !ended()) playedBeforeComplete = true;
  });
  ASSERT_EQ(heard.back().type, "complete");
  EXPECT_TRUE(sawBuffering);
  EXPECT_TRUE(playedBeforeComplete);
  EXPECT_GT(getNumber(channel, "position"), 0);
}

TEST_F(SoundServerTest, AMissingFileIsAnIOError) {
  SoundObject* sound = newSound();
  listenAll(sound);
  load(sound, server.url("/missing"));
  pumpUntilEnded([] {});
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().type, "ioError");
  EXPECT_EQ(sound->stream(), nullptr);
  // After the failed load the sound has no stream and no data, so play throws and does not return
  // a silent channel.
  EXPECT_EQ(thrownBy([&] { call(sound, "play", {}); }).id, 2068);
}

}  // namespace
}  // namespace sound_download_test
