// The file source of a net stream: local and downloaded FLV files against
// ffprobe's packets, the pump's events and flow control, seeks for content
// of SWF 7, 8 and 9, a new play after a refused file, and teardown while the
// loader waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/files/media_file_manager.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/mp4/mp4_box_writer.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "tests/support/wake_delay.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Msg {
  std::uint8_t type;
  std::uint32_t time;
  std::uint32_t length;
  std::uint8_t first;
  bool operator==(const Msg& o) const {
    return type == o.type && time == o.time && length == o.length && first == o.first;
  }
};

std::ostream& operator<<(std::ostream& out, const Msg& m) {
  return out << "{" << int(m.type) << " @" << m.time << " len " << m.length << " first " << int(m.first) << "}";
}

class NoTempFiles final : public MediaFileManager {
 public:
  bool exists(const char* path) override { return inner.exists(path); }
  MediaFile* openForRead(const char* path) override { return inner.openForRead(path); }
  MediaFile* createTempFile() override { return nullptr; }

 private:
  ZRMediaFileManager inner;
};

// Holds the thread that reaches one operation on a temporary file until
// the test releases it: the first write after armWrite, or the first read
// from the position armReadAt names. Forces the interleavings of a loader
// that works on a download's file while the player thread goes on.
class HeldFileOperation {
 public:
  void armWrite() { arm(kWrite, -1); }
  void armReadAt(std::int64_t position) { arm(kRead, position); }
  // Whether a thread is held (waits up to 10 s for one).
  bool waitHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  // Called by the file before the operation.
  void pass(bool write, std::int64_t position) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_armed == kNone || (m_armed == kWrite) != write || (!write && position != m_position)) return;
    m_armed = kNone;
    m_held = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released; });
  }

 private:
  enum Armed { kNone, kWrite, kRead };
  void arm(Armed what, std::int64_t position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = what;
    m_position = position;
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  Armed m_armed = kNone;
  std::int64_t m_position = -1;
  bool m_held = false;
  bool m_released = false;
};

// Temporary files whose operations pass the gate first.
class HeldTempFiles final : public MediaFileManager {
 public:
  explicit HeldTempFiles(HeldFileOperation& gate) : gate(gate) {}
  bool exists(const char* path) override { return inner.exists(path); }
  MediaFile* openForRead(const char* path) override { return inner.openForRead(path); }
  MediaFile* createTempFile() override {
    MediaFile* file = inner.createTempFile();
    return file != nullptr ? new Gated(file, gate) : nullptr;
  }

 private:
  class Gated final : public MediaFile {
   public:
    Gated(MediaFile* file, HeldFileOperation& gate) : file(file), gate(gate) {}
    bool getPosition(std::int64_t& position) override { return file->getPosition(position); }
    bool getSize(std::int64_t& size) override { return file->getSize(size); }
    bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) override {
      return file->seek(offset, origin, newPosition);
    }
    bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override {
      std::int64_t position = -1;
      static_cast<void>(file->getPosition(position));
      gate.pass(false, position);
      return file->read(buffer, length, count);
    }
    bool write(const void* data, std::uint32_t length) override {
      gate.pass(true, -1);
      return file->write(data, length);
    }

   private:
    std::unique_ptr<MediaFile> file;
    HeldFileOperation& gate;
  };
  ZRMediaFileManager inner;
  HeldFileOperation& gate;
};

class TestOwner final : public FileStreamOwner {
 public:
  void sendStatus(const char* code, const char* level, const char* details) override {
    statuses.push_back(code);
    if (details != nullptr) lastDetails = details;
  }
  bool isScript3Stream() override { return false; }
  MediaFileManager* newFileManager() override {
    if (memoryOnly) return new NoTempFiles;
    if (held != nullptr) return new HeldTempFiles(*held);
    return new ZRMediaFileManager;
  }
  void enqueueMediaMessage(VLMessage* message) override { take(message); }
  void enqueueDataMessage(VLMessage* message) override { take(message); }
  void markMediaEnd() override { ++mediaEnds; }
  void setSeekNotified() override { seekNotified = true; }
  void onFileWriteFailed() override { ++writeFailures; }
  std::uint32_t bufferTimeMs() override { return bufferTime; }
  std::int64_t mediaQueueSpanMs() override {
    if (onFlowCheck) onFlowCheck();
    return -1;
  }
  std::int32_t bufferedMs() override { return buffered; }
  std::uint32_t queueLevel() override { return 0; }
  std::uint32_t consumerLevel() override { return 0; }
  bool videoBacklogLimited() override { return false; }
  std::uint32_t queuedVideoCount() override { return 0; }

  int count(const std::string& code) const {
    int n = 0;
    for (const auto& s : statuses) n += s == code ? 1 : 0;
    return n;
  }

  std::vector<std::string> statuses;
  std::string lastDetails;
  std::vector<Msg> messages;
  std::vector<Bytes> heads;  // the first 8 payload bytes of each message
  std::uint32_t bufferTime = 1000;
  std::int32_t buffered = 0;
  bool memoryOnly = false;
  HeldFileOperation* held = nullptr;  // gates the temporary files when set
  bool seekNotified = false;
  std::function<void()> onFlowCheck;  // runs as the pump checks flow control
  int mediaEnds = 0;
  int writeFailures = 0;

 private:
  void take(VLMessage* message) {
    messages.push_back({message->type(), message->timestamp(), message->length(),
                        message->length() > 0 ? message->data()[0] : std::uint8_t{0}});
    heads.emplace_back(message->data(), message->data() + std::min<std::uint32_t>(message->length(), 8));
    VLMessage::deleteMessage(message);
  }
};

// Pumps every millisecond until the predicate holds or 10 s pass.
// The limit only ends a wait that would fail anyway: it is long enough for
// tens of megabytes to pass under the sanitizers on a loaded machine.
bool pumpUntil(FileStream& stream, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + time_bounds::scaled(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < deadline) {
    stream.deliverMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void pumpFor(FileStream& stream, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    stream.deliverMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string tempDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/sprax-file-stream-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A clip Debian ffmpeg encodes: Sorenson video with the given audio codec.
std::string ffmpegClip(const std::string& name, const std::string& audio) {
  const std::string path = tempDir() + "/" + name + ".flv";
  if (access(path.c_str(), R_OK) == 0) return path;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -g 10 -c:a " +
      audio + " -ar 22050 -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// ffprobe's packets: type 8 or 9, time, payload length (with the FLV codec
// byte) and whether it is a keyframe.
std::vector<Msg> probePackets(const std::string& path) {
  const std::string out = tempDir() + "/probe.csv";
  const std::string command = "ffprobe -v error -show_packets -show_entries packet=codec_type,dts,size,flags -of csv=p=0 " +
                              path + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::vector<Msg> packets;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string type, dts, size, flags;
    std::getline(fields, type, ',');
    std::getline(fields, dts, ',');
    std::getline(fields, size, ',');
    std::getline(fields, flags, ',');
    const bool video = type == "video";
    packets.push_back({static_cast<std::uint8_t>(video ? 9 : 8), static_cast<std::uint32_t>(std::stoul(dts)),
                       static_cast<std::uint32_t>(std::stoul(size) + 1),
                       static_cast<std::uint8_t>(video ? (flags[0] == 'K' ? 1 : 2) : 0)});
  }
  return packets;
}

// The media messages with the first byte reduced to what the probe knows:
// the frame kind of video, nothing of audio.
std::vector<Msg> mediaOf(const std::vector<Msg>& messages) {
  std::vector<Msg> media;
  for (Msg m : messages) {
    if (m.type != 8 && m.type != 9) continue;
    m.first = m.type == 9 ? static_cast<std::uint8_t>(m.first >> 4) : 0;
    media.push_back(m);
  }
  return media;
}

// An FLV of our own: tags of the given type, time and first payload byte.
struct Tag {
  std::uint8_t type;
  std::uint32_t time;
  std::uint8_t first;
  std::uint32_t length = 8;
};

Bytes makeFlv(const std::vector<Tag>& tags) {
  Bytes out = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  for (const Tag& t : tags) {
    out.insert(out.end(), {t.type, std::uint8_t(t.length >> 16), std::uint8_t(t.length >> 8), std::uint8_t(t.length),
                           std::uint8_t(t.time >> 16), std::uint8_t(t.time >> 8), std::uint8_t(t.time),
                           std::uint8_t(t.time >> 24), 0, 0, 0});
    out.push_back(t.first);
    out.insert(out.end(), t.length - 1, 0x55);
    const std::uint32_t previous = 11 + t.length;
    out.insert(out.end(), {std::uint8_t(previous >> 24), std::uint8_t(previous >> 16), std::uint8_t(previous >> 8),
                           std::uint8_t(previous)});
  }
  return out;
}

std::string writeFlv(const std::string& name, const std::vector<Tag>& tags) {
  const std::string path = tempDir() + "/" + name + ".flv";
  writeFile(path, makeFlv(tags));
  return path;
}

class FileStreamTest : public ::testing::Test {
 protected:
  vxgc_test::ScopedHeap heap;
};

// The loader may recognise, read and end a short file while the pump is
// between taking its events and looking for the end: the start it flagged
// meanwhile still comes before the stop.
TEST_F(FileStreamTest, AFileReadWhileThePumpRunsStartsBeforeItStops) {
  const std::string path = writeFlv("short", {{9, 0, 0x17}, {8, 0, 0x2f}, {9, 40, 0x27}});
  TestOwner owner;
  bool first = true;
  owner.onFlowCheck = [&] {
    if (first) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first = false;
  };
  FileStream stream(&owner, 10);
  ASSERT_TRUE(stream.play(path.c_str()));
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") > 0; }));
  pumpFor(stream, 30);
  EXPECT_EQ(owner.statuses, (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Play.Stop"}));
  EXPECT_EQ(owner.messages.size(), 3u);
}

TEST_F(FileStreamTest, LocalFlvMatchesProbeAndEndsOnce) {
  for (const char* audio : {"libmp3lame", "adpcm_swf", "nellymoser"}) {
    const std::string path = ffmpegClip(std::string("clip_") + audio, audio);
    TestOwner owner;
    auto stream = std::make_unique<FileStream>(&owner, 10);
    ASSERT_TRUE(stream->play(path.c_str()));
    ASSERT_TRUE(pumpUntil(*stream, [&] { return owner.count("NetStream.Play.Stop") > 0; })) << audio;
    pumpFor(*stream, 30);
    EXPECT_EQ(owner.count("NetStream.Play.Start"), 1) << audio;
    EXPECT_EQ(owner.count("NetStream.Play.Stop"), 1) << audio;
    ASSERT_FALSE(owner.messages.empty());
    EXPECT_EQ(owner.messages.front().type, 18) << "onMetaData comes first";
    EXPECT_EQ(mediaOf(owner.messages), probePackets(path)) << audio;
  }
}

TEST_F(FileStreamTest, BufferTimeZeroDeliversNothingAndStopWaitsForEmptyBuffer) {
  const std::string path = ffmpegClip("clip_libmp3lame", "libmp3lame");
  TestOwner owner;
  owner.bufferTime = 0;
  FileStream stream(&owner, 10);
  stream.play(path.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Start") == 1; }));
  pumpFor(stream, 200);
  EXPECT_TRUE(owner.messages.empty());
  EXPECT_EQ(owner.count("NetStream.Play.Stop"), 0);

  owner.bufferTime = 1000;
  owner.buffered = 400;
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.mediaEnds > 2; }));
  pumpFor(stream, 50);
  EXPECT_EQ(owner.count("NetStream.Play.Stop"), 0) << "the owner still holds media";
  owner.buffered = 0;
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
}

// Pieces of random sizes arrive on another thread while the player pumps.
std::vector<Msg> playDownload(const Bytes& file, bool memoryOnly, std::uint32_t largestPiece, TestOwner& owner) {
  owner.memoryOnly = memoryOnly;
  FileStream stream(&owner, 10);
  stream.play("http://localhost/clip.flv");
  std::thread sender([&] {
    std::mt19937 random(42);
    std::size_t at = 0;
    while (at < file.size()) {
      // A largest piece of the whole size sends the file in one piece.
      const std::size_t n = largestPiece >= file.size() ? file.size()
                                                        : std::min<std::size_t>(file.size() - at, 1 + random() % largestPiece);
      stream.onDataArrived(file.data() + at, static_cast<std::uint32_t>(n), static_cast<std::int64_t>(file.size()));
      at += n;
      if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stream.onDataArrived(nullptr, 0, 0);
  });
  const bool ended = pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") > 0; });
  sender.join();
  EXPECT_TRUE(ended);
  return owner.messages;
}

TEST_F(FileStreamTest, DownloadInPiecesGivesTheLocalSequence) {
  const std::string path = ffmpegClip("clip_libmp3lame", "libmp3lame");
  TestOwner local;
  {
    FileStream stream(&local, 10);
    stream.play(path.c_str());
    ASSERT_TRUE(pumpUntil(stream, [&] { return local.count("NetStream.Play.Stop") > 0; }));
  }
  const Bytes file = readFile(path);
  for (bool memoryOnly : {false, true}) {
    TestOwner owner;
    EXPECT_EQ(playDownload(file, memoryOnly, 3000, owner), local.messages) << "memory " << memoryOnly;
    EXPECT_EQ(owner.count("NetStream.Play.Start"), 1);
    EXPECT_EQ(owner.writeFailures, 0);
  }
}

TEST_F(FileStreamTest, PiecesOf64MiBAreWrittenOnTheReceivingThread) {
  // An FLV of 70 MiB: the clip's tags, then large data tags.
  const std::string path = ffmpegClip("clip_libmp3lame", "libmp3lame");
  Bytes file = readFile(path);
  const std::uint32_t big = 14u << 20;
  for (int k = 0; k < 5; ++k) {
    const std::uint32_t time = 3000 + k;
    file.insert(file.end(), {18, std::uint8_t(big >> 16), std::uint8_t(big >> 8), std::uint8_t(big),
                             std::uint8_t(time >> 16), std::uint8_t(time >> 8), std::uint8_t(time), 0, 0, 0, 0});
    file.insert(file.end(), big, 0x05);
    const std::uint32_t previous = big + 11;
    file.insert(file.end(), {std::uint8_t(previous >> 24), std::uint8_t(previous >> 16), std::uint8_t(previous >> 8),
                             std::uint8_t(previous)});
  }
  TestOwner pieces, whole;
  const auto expected = playDownload(file, false, 1 << 20, pieces);
  // One piece larger than the queue's limit.
  const auto got = playDownload(file, false, static_cast<std::uint32_t>(file.size()), whole);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const Msg& m) { return m.length == big; }), 5);
}

TEST_F(FileStreamTest, EndOfDownloadBeforeDataIsStreamNotFound) {
  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play("http://localhost/none.flv");
  stream.onDataArrived(nullptr, 0, 0);
  EXPECT_EQ(owner.count("NetStream.Play.StreamNotFound"), 1);
}

// A clip of our own: video at 0 (key), 100, 200, 300 (key), 300, 400 with
// audio beside it; keyframes every 300 ms and at 12500, the last one.
std::vector<Tag> seekClip() {
  std::vector<Tag> tags;
  for (std::uint32_t t = 0; t <= 12600; t += 100) {
    tags.push_back({8, t, 0x2E});
    const bool key = (t % 300 == 0 || t == 12500) && t <= 12500;
    tags.push_back({9, t, static_cast<std::uint8_t>(key ? 0x12 : 0x22)});
  }
  return tags;
}

struct SeekRun {
  std::vector<Msg> after;  // messages delivered after the seek
  std::vector<std::string> statuses;
  std::string details;
};

SeekRun seekOnce(const std::string& path, std::int32_t swfVersion, std::int32_t target, bool expectNothing = false) {
  TestOwner owner;
  FileStream stream(&owner, swfVersion);
  stream.play(path.c_str());
  EXPECT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") > 0; }));
  owner.messages.clear();
  owner.statuses.clear();
  stream.requestSeek(target);
  if (!expectNothing)
    pumpUntil(stream, [&] { return owner.messages.size() >= 4 || owner.count("NetStream.Seek.InvalidTime") > 0; });
  pumpFor(stream, 100);
  return {owner.messages, owner.statuses, owner.lastDetails};
}

TEST_F(FileStreamTest, SeeksLandByVersion) {
  const std::string path = writeFlv("seek", seekClip());
  // 1000 lies between keyframes 900 and 1200: with video the seek moves on
  // to the next keyframe, 1200; its audio tag comes first for SWF 8 and 9,
  // which step back over tags of equal time.
  struct Case {
    std::int32_t version;
    std::uint8_t firstType;
    bool notify;
  } cases[] = {{7, 9, false}, {8, 8, true}, {9, 8, true}};
  for (const auto& c : cases) {
    const SeekRun run = seekOnce(path, c.version, 1000);
    ASSERT_FALSE(run.after.empty()) << c.version;
    EXPECT_EQ(run.after.front().time, 1200u) << c.version;
    EXPECT_EQ(run.after.front().type, c.firstType) << c.version;
    const bool notified = std::count(run.statuses.begin(), run.statuses.end(), "NetStream.Seek.Notify") > 0;
    EXPECT_EQ(notified, c.notify) << c.version;
  }
}

TEST_F(FileStreamTest, SeekPastTheEnd) {
  const std::string path = writeFlv("seek", seekClip());
  const SeekRun late = seekOnce(path, 9, 60000);
  EXPECT_EQ(std::count(late.statuses.begin(), late.statuses.end(), "NetStream.Seek.InvalidTime"), 1);
  EXPECT_EQ(late.details, "12.5") << "the last keyframe";
  // Before SWF 8 the seek waits for more data.
  const SeekRun old = seekOnce(path, 7, 60000, true);
  EXPECT_TRUE(old.after.empty());
  EXPECT_EQ(std::count(old.statuses.begin(), old.statuses.end(), "NetStream.Seek.InvalidTime"), 0);
}

TEST_F(FileStreamTest, SeekWithNoKeyframeBeforeTargetTakesTheNextOne) {
  // The first keyframe is at 500; a seek to 200 lands on it.
  std::vector<Tag> tags;
  for (std::uint32_t t = 0; t <= 1000; t += 100) tags.push_back({9, t, static_cast<std::uint8_t>(t == 500 ? 0x12 : 0x22)});
  const std::string path = writeFlv("late_key", tags);
  const SeekRun run = seekOnce(path, 9, 200);
  ASSERT_FALSE(run.after.empty());
  EXPECT_EQ(run.after.front().time, 500u);
  // With no keyframe after the target at all, the last one before it.
  const SeekRun tail = seekOnce(path, 9, 900);
  ASSERT_FALSE(tail.after.empty());
  EXPECT_EQ(tail.after.front().time, 500u);
}

TEST_F(FileStreamTest, SeekBeyondTheIndexScansForward) {
  // More tags than the ring holds: without pumping, the index stops early
  // and a seek scans forward tag by tag.
  std::vector<Tag> tags;
  for (std::uint32_t t = 0; t < 600; ++t) tags.push_back({8, t * 10, 0x2E});
  const std::string path = writeFlv("long", tags);
  TestOwner owner;
  FileStream stream(&owner, 9);
  stream.play(path.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stream.requestSeek(5000);
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.messages.size() >= 2; }));
  EXPECT_EQ(owner.messages.front().time, 5000u);
}

TEST_F(FileStreamTest, NewPlayRecognisesItsOwnFile) {
  const std::string text = tempDir() + "/not_media.txt";
  writeFile(text, Bytes(64, 'x'));
  const std::string clip = writeFlv("short", {{9, 0, 0x12}, {8, 0, 0x2E}, {9, 100, 0x22}});
  const std::string other = writeFlv("other", {{8, 0, 0x2E}, {8, 40, 0x2E}});
  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play(text.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.StreamNotFound") == 1; }));
  stream.play(clip.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
  EXPECT_EQ(owner.messages.size(), 3u);
  owner.messages.clear();
  stream.play(other.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 2; }));
  ASSERT_EQ(owner.messages.size(), 2u);
  EXPECT_EQ(owner.messages.back().time, 40u);
  // A missing file.
  stream.play((tempDir() + "/missing.flv").c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.StreamNotFound") == 2; }));
}

TEST_F(FileStreamTest, DownloadAfterALocalPlayPlaysTheDownload) {
  const std::string clip = writeFlv("short", {{9, 0, 0x12}, {8, 0, 0x2E}, {9, 100, 0x22}});
  const Bytes other = makeFlv({{8, 0, 0x2E}, {8, 40, 0x2E}});
  for (const std::string& first : {clip, tempDir() + "/missing.flv"}) {
    TestOwner owner;
    FileStream stream(&owner, 10);
    stream.play(first.c_str());
    ASSERT_TRUE(pumpUntil(stream, [&] { return !owner.statuses.empty() && owner.statuses.back() != "NetStream.Play.Start"; }));
    owner.messages.clear();
    stream.play("http://localhost/other.flv");
    pumpFor(stream, 100);
    stream.onDataArrived(other.data(), static_cast<std::uint32_t>(other.size()), static_cast<std::int64_t>(other.size()));
    stream.onDataArrived(nullptr, 0, 0);
    ASSERT_TRUE(pumpUntil(stream, [&] { return owner.messages.size() == 2 && owner.statuses.back() == "NetStream.Play.Stop"; }))
        << first;
    EXPECT_EQ(owner.messages.back().time, 40u);
  }
}

TEST_F(FileStreamTest, DataArrivingBeforeTheLoaderTakesANewPlayIsThatPlays) {
  const Bytes first = makeFlv({{9, 0, 0x12}, {8, 0, 0x2E}, {9, 100, 0x22}});
  const Bytes second = makeFlv({{8, 0, 0x2E}, {8, 40, 0x2E}});
  for (bool memoryOnly : {false, true}) {
    TestOwner owner;
    owner.memoryOnly = memoryOnly;
    // No loader thread: the test decides when the loader takes a play.
    FileStream stream(&owner, 10, false);
    const auto pumpUntilStop = [&](int stops) {
      for (int i = 0; i < 10000 && owner.count("NetStream.Play.Stop") < stops; ++i) {
        static_cast<void>(stream.runLoaderPass());
        stream.deliverMessages();
      }
      return owner.count("NetStream.Play.Stop") == stops;
    };
    stream.play("http://localhost/first.flv");
    stream.onDataArrived(first.data(), std::uint32_t(first.size()), std::int64_t(first.size()));
    stream.onDataArrived(nullptr, 0, 0);
    ASSERT_TRUE(pumpUntilStop(1)) << memoryOnly;
    EXPECT_EQ(mediaOf(owner.messages).size(), 3u);
    owner.messages.clear();
    // The whole second download arrives before the loader runs again.
    stream.play("http://localhost/second.flv");
    stream.onDataArrived(second.data(), 20, std::int64_t(second.size()));
    stream.onDataArrived(second.data() + 20, std::uint32_t(second.size() - 20), std::int64_t(second.size()));
    stream.onDataArrived(nullptr, 0, 0);
    ASSERT_TRUE(pumpUntilStop(2)) << memoryOnly;
    ASSERT_EQ(mediaOf(owner.messages).size(), 2u) << memoryOnly;
    EXPECT_EQ(owner.messages.back().time, 40u);
    EXPECT_EQ(owner.writeFailures, 0);
  }
}

// A new play whose download arrives while the loader is inside an
// operation on the earlier download's temporary file (the write of its
// second piece, or the read of its last tag) plays its own download: its
// data waits for a source of its own, and nothing the earlier pass still
// produces (a tag, its end, its sizes) reaches it.
TEST_F(FileStreamTest, ANewPlayDuringAHeldTempFileOperationPlaysItsOwnDownload) {
  std::vector<Tag> firstTags, secondTags;
  for (std::uint32_t i = 0; i < 8; ++i) firstTags.push_back({8, i * 40, 0xAA});
  for (std::uint32_t i = 0; i < 40; ++i) secondTags.push_back({9, i * 40, std::uint8_t(i == 0 ? 0x12 : 0x22)});
  const Bytes first = makeFlv(firstTags), second = makeFlv(secondTags);
  std::vector<Msg> expected;
  for (const Tag& t : secondTags) expected.push_back({9, t.time, t.length, t.first});
  const std::int64_t lastTag = std::int64_t(first.size()) - (11 + 8 + 4);
  const std::uint32_t half = std::uint32_t(first.size() / 2);
  const auto waitUntil = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  for (const bool holdWrite : {true, false}) {
    SCOPED_TRACE(holdWrite ? "held in the write of the second piece" : "held in the read of the last tag");
    HeldFileOperation held;
    TestOwner owner;
    owner.held = &held;
    FileStream stream(&owner, 10);
    stream.play("http://localhost/first.flv");
    if (holdWrite) {
      stream.onDataArrived(first.data(), half, std::int64_t(first.size()));
      ASSERT_TRUE(waitUntil([&] { return stream.bytesLoaded() == half; }));
      held.armWrite();
      stream.onDataArrived(first.data() + half, std::uint32_t(first.size() - half), std::int64_t(first.size()));
    } else {
      held.armReadAt(lastTag);
      stream.onDataArrived(first.data(), std::uint32_t(first.size()), std::int64_t(first.size()));
      stream.onDataArrived(nullptr, 0, 0);
    }
    ASSERT_TRUE(held.waitHeld());
    stream.play("http://localhost/second.flv");
    stream.onDataArrived(second.data(), std::uint32_t(second.size()), std::int64_t(second.size()));
    stream.onDataArrived(nullptr, 0, 0);
    held.release();
    EXPECT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") > 0; }));
    pumpFor(stream, 30);
    EXPECT_EQ(owner.statuses, (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Play.Stop"}));
    EXPECT_EQ(owner.messages, expected);
    EXPECT_EQ(stream.bytesLoaded(), std::int64_t(second.size()));
    EXPECT_EQ(stream.bytesTotal(), std::int64_t(second.size()));
  }
}

// A teardown that waited for the loader would wait for good on the download
// that never comes; one that stops it takes well under a second (more under
// the sanitizers), and what a loaded machine adds before the woken loader
// runs is measured beside it.
TEST_F(FileStreamTest, TeardownWhileTheLoaderWaitsOrReads) {
  const std::string path = ffmpegClip("clip_libmp3lame", "libmp3lame");
  for (int k = 0; k < 4; ++k) {
    TestOwner owner;
    time_bounds::WakeDelayProbe probe;
    const auto start = std::chrono::steady_clock::now();
    {
      FileStream stream(&owner, 10);
      if (k > 0) stream.play(k == 3 ? "http://localhost/never.flv" : path.c_str());
      if (k == 2) pumpFor(stream, 5);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const auto loaded = probe.stop();
    EXPECT_LT(took, time_bounds::scaled(std::chrono::milliseconds(1000)) + loaded)
        << k << ": the machine's wake-up delay " << loaded.count() << " ms";
  }
}

std::string ffmpegMovie(const std::string& name, const std::string& options) {
  const std::string path = tempDir() + "/" + name + ".mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 3 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac " +
      options + " -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

std::size_t probeCount(const std::string& path) {
  const std::string out = tempDir() + "/count.txt";
  EXPECT_EQ(std::system(("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path +
                         " > " + out).c_str()),
            0);
  std::ifstream in(out);
  std::size_t total = 0;
  std::string line;
  while (std::getline(in, line)) total += std::stoul(line);
  return total;
}

// Drops the "onMetaData" record that opens an MP4 delivery.
void dropMetaData(TestOwner& owner) {
  const Bytes name = {0x02, 0, 10, 'o', 'n', 'M', 'e', 't'};
  for (std::size_t i = owner.messages.size(); i-- > 0;) {
    if (owner.messages[i].type == 18 && owner.heads[i] == name) {
      owner.messages.erase(owner.messages.begin() + static_cast<std::ptrdiff_t>(i));
      owner.heads.erase(owner.heads.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

TEST_F(FileStreamTest, Mp4MessagesLocalAndDownloaded) {
  for (const char* options : {"-movflags +faststart", ""}) {
    const std::string path = ffmpegMovie(*options != 0 ? "movie_first" : "movie_last", options);
    const std::size_t packets = probeCount(path);
    TestOwner owner;
    {
      FileStream stream(&owner, 10);
      stream.play(path.c_str());
      ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; })) << options;
    }
    EXPECT_EQ(owner.count("NetStream.Play.Start"), 1);
    ASSERT_EQ(owner.messages.size(), packets + 4)
        << "the metadata, samples, two configurations and the end of sequence";
    EXPECT_EQ(owner.messages[0].type, 18);
    EXPECT_EQ(owner.messages[0].time, 0u);
    EXPECT_EQ(owner.heads[0], (Bytes{0x02, 0, 10, 'o', 'n', 'M', 'e', 't'})) << "onMetaData before the samples";
    const Bytes avcConfig = {0x17, 0, 0, 0, 0, 1};
    const auto video = std::find_if(owner.heads.begin(), owner.heads.end(), [](const Bytes& h) { return h[0] == 0x17; });
    ASSERT_NE(video, owner.heads.end());
    EXPECT_EQ(Bytes(video->begin(), video->begin() + 6), avcConfig) << "17 00 00 00 00, then the record's version";
    const auto audio = std::find_if(owner.heads.begin(), owner.heads.end(), [](const Bytes& h) { return h[0] == 0xAF; });
    ASSERT_NE(audio, owner.heads.end());
    EXPECT_EQ((*audio)[1], 0) << "AF 00 and the configuration first";
    EXPECT_EQ(owner.heads.back(), (Bytes{0x17, 2, 0, 0, 0}));

    // The same bytes as a download in pieces.
    TestOwner downloaded;
    EXPECT_EQ(playDownload(readFile(path), false, 5000, downloaded), owner.messages) << options;
  }
}

TEST_F(FileStreamTest, Mp4SeekPastTheEndCarriesTheLastTime) {
  const std::string path = ffmpegMovie("movie_first", "-movflags +faststart");
  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play(path.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
  const std::uint32_t last = owner.messages.back().time;  // the last entry's
  stream.requestSeek(60000);
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Seek.InvalidTime") == 1; }));
  std::ostringstream expected;
  expected << last / 1000.0;
  EXPECT_EQ(owner.lastDetails, expected.str());
  // A seek inside lands on a keyframe at or before the target.
  owner.messages.clear();
  owner.heads.clear();
  stream.requestSeek(1500);
  ASSERT_TRUE(pumpUntil(stream, [&] { return !owner.messages.empty(); }));
  const auto key = std::find_if(owner.heads.begin(), owner.heads.end(), [](const Bytes& h) { return h[0] == 0x17; });
  ASSERT_NE(key, owner.heads.end());
  EXPECT_EQ(owner.messages[static_cast<std::size_t>(key - owner.heads.begin())].time, 1000u);
}

TEST_F(FileStreamTest, Mp4SeekWithNoKeyframeBeforeTargetIsNotLeftPending) {
  using namespace mp4_test;
  // Four VP6 samples 100 ms apart at 1000 + 10 i; only the third is a
  // sync sample.
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  const Bytes entry = visualEntry("VP6F", 16, 16, 1, {});
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, 4, 100}), fullBox("stsc", {1, 1, 4, 1}),
                                      fullBox("stsz", {10, 4}), fullBox("stco", {1, 1000}), fullBox("stss", {1, 3})}));
  Bytes file = movie(box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 400, 0x55C40000}), box("minf", stbl)}))));
  file.resize(1100, 0);
  const std::string path = tempDir() + "/late_key.mp4";
  writeFile(path, file);
  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play(path.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
  dropMetaData(owner);
  ASSERT_EQ(owner.messages.size(), 4u);
  ASSERT_EQ(owner.heads[2][0], 0x14);
  owner.messages.clear();
  stream.requestSeek(100);
  ASSERT_TRUE(pumpUntil(stream, [&] { return !owner.messages.empty(); })) << "the seek stays pending";
  EXPECT_EQ(owner.messages.front().time, 200u) << "the next keyframe";
}

TEST_F(FileStreamTest, Vp6AdjustmentByte) {
  struct Case {
    std::uint16_t width, height;
    std::uint8_t adjustment;
  } cases[] = {{320, 240, 0x00}, {318, 238, 0x22}, {321, 240, 0xF0}};
  for (const auto& c : cases) {
    using namespace mp4_test;
    Bytes file = movie(fullTrack(visualEntry("VP6F", c.width, c.height, 1, {}), 2, 100, 2));
    file.resize(1100, 0);  // the samples at 1000 and 1010
    const std::string path = tempDir() + "/vp6.mp4";
    writeFile(path, file);
    TestOwner owner;
    FileStream stream(&owner, 10);
    stream.play(path.c_str());
    ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
    dropMetaData(owner);
    ASSERT_EQ(owner.heads.size(), 2u);
    EXPECT_EQ(owner.heads[0][0], 0x24) << "an inter frame: no sync table";
    EXPECT_EQ(owner.heads[0][1], c.adjustment) << c.width << "x" << c.height;
    EXPECT_EQ(owner.messages[1].time, 100u);
  }
}

TEST_F(FileStreamTest, CaptionsAreRecordsAndStayAfterASeek) {
  using namespace mp4_test;
  // A caption at 0 ms on one track, AMF0 samples at 0, 1000 and 2000 ms on
  // another; every sample reads the caption "abc" at offset 1000. An XMP
  // packet follows the movie box.
  Bytes file = movie(cat({fullTrack(box("text", Bytes(8, 0)), 1, 1000, 1), fullTrack(box("amf0", Bytes(8, 0)), 3, 1000, 3)}));
  Bytes xmp = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC, '<', 'x', '/', '>'};
  file = cat({file, box("uuid", xmp)});
  ASSERT_LT(file.size(), 1000u);
  file.resize(1000, 0);
  file.insert(file.end(), {0, 3, 'a', 'b', 'c'});
  file.resize(1100, 0);
  const std::string path = tempDir() + "/captions.mp4";
  writeFile(path, file);
  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play(path.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") == 1; }));
  const Bytes textData = {0x02, 0, 10, 'o', 'n', 'T', 'e', 'x'};
  ASSERT_EQ(owner.messages.size(), 6u) << "metadata, XMP, the caption and three samples";
  EXPECT_EQ(owner.heads[1], (Bytes{0x02, 0, 9, 'o', 'n', 'X', 'M', 'P'}));
  EXPECT_EQ(owner.messages[1].time, 0u);
  EXPECT_EQ(std::count(owner.heads.begin(), owner.heads.end(), textData), 1);
  owner.messages.clear();
  owner.heads.clear();
  stream.requestSeek(1500);
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.messages.size() >= 2; }));
  EXPECT_EQ(owner.heads[0], textData) << "the caption still showing comes first";
  EXPECT_EQ(owner.messages[0].time, 1000u) << "with the landing sample's time";
  EXPECT_EQ(owner.messages[1].time, 1000u);
  EXPECT_EQ(owner.heads[1][0], 0) << "then the sample";
}

TEST_F(FileStreamTest, CaptionTooLongForAMessageIsPassedOver) {
  using namespace mp4_test;
  // The caption's three full 'styl' boxes make a record of about 20 MiB.
  Bytes file = movie(cat({fullTrack(box("text", Bytes(8, 0)), 1, 1000, 1), fullTrack(box("amf0", Bytes(8, 0)), 1, 1000, 1)}));
  Bytes caption = {0, 0};
  for (int i = 0; i < 3; ++i) {
    Bytes styl = {0xFF, 0xFF};
    styl.resize(2 + 0xFFFF * 12, 0);
    caption = cat({caption, box("styl", styl)});
  }
  const std::uint8_t stsz[] = {'s', 't', 's', 'z'};
  const auto at = std::search(file.begin(), file.end(), std::begin(stsz), std::end(stsz)) - file.begin();
  for (int i = 0; i < 4; ++i) file[at + 16 + i] = static_cast<std::uint8_t>(caption.size() >> (24 - 8 * i));
  ASSERT_LT(file.size(), 1000u);
  file.resize(1000, 0);
  file = cat({file, caption});
  const std::string path = tempDir() + "/long_caption.mp4";
  writeFile(path, file);
  TestOwner owner;
  // The loader is stepped here, with a pump after every pass: the passed
  // over caption, read to the end of the file, must not end the play while
  // the AMF0 sample is still to come.
  FileStream stream(&owner, 10, false);
  stream.play(path.c_str());
  for (int i = 0; i < 1000 && owner.count("NetStream.Play.Stop") == 0; ++i) {
    static_cast<void>(stream.runLoaderPass());
    stream.deliverMessages();
  }
  for (int i = 0; i < 20; ++i) {
    static_cast<void>(stream.runLoaderPass());
    stream.deliverMessages();
  }
  EXPECT_EQ(owner.count("NetStream.Play.Stop"), 1);
  dropMetaData(owner);
  ASSERT_EQ(owner.messages.size(), 1u) << "only the AMF0 sample";
  EXPECT_EQ(owner.messages[0].type, 18);
}

TEST_F(FileStreamTest, CaptionKeptBySeekIsNotSentInTheNextPlay) {
  using namespace mp4_test;
  // Captions and AMF0 samples at 0, 1000 and 2000 ms; the file ends before
  // the samples at 2000 ms, so the step after the seek keeps failing.
  Bytes first = movie(cat({fullTrack(box("text", Bytes(8, 0)), 3, 1000, 3), fullTrack(box("amf0", Bytes(8, 0)), 3, 1000, 3)}));
  ASSERT_LT(first.size(), 1000u);
  first.resize(1000, 0);
  first.insert(first.end(), {0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string firstPath = tempDir() + "/captions_cut.mp4";
  writeFile(firstPath, first);
  // Another movie without captions.
  Bytes second = movie(fullTrack(box("amf0", Bytes(8, 0)), 6, 1000, 6));
  second.resize(1060, 0);
  const std::string secondPath = tempDir() + "/no_captions.mp4";
  writeFile(secondPath, second);

  TestOwner owner;
  FileStream stream(&owner, 10);
  stream.play(firstPath.c_str());
  pumpFor(stream, 300);
  stream.requestSeek(2000);
  pumpFor(stream, 300);
  owner.messages.clear();
  owner.heads.clear();
  const int stops = owner.count("NetStream.Play.Stop");
  stream.play(secondPath.c_str());
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.count("NetStream.Play.Stop") > stops; }));
  const Bytes textData = {0x02, 0, 10, 'o', 'n', 'T', 'e', 'x'};
  EXPECT_EQ(std::count(owner.heads.begin(), owner.heads.end(), textData), 0);
  dropMetaData(owner);
  EXPECT_EQ(owner.messages.size(), 6u);
}

// Steps an unthreaded loader with a pump after every pass until the
// predicate holds or the passes run out.
void stepUntil(FileStream& stream, int passes, const std::function<bool()>& done) {
  for (int i = 0; i < passes && !done(); ++i) {
    static_cast<void>(stream.runLoaderPass());
    stream.deliverMessages();
  }
}

TEST_F(FileStreamTest, Mp4SampleAtTheLargestTimeIsDeliveredOnceAndEndsThePlay) {
  using namespace mp4_test;
  // AMF0 samples at 0, 2147483647, 4294967294 and 4294967295 ms: the last
  // time is all ones in 32 bits.
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  const Bytes entry = box("amf0", Bytes(8, 0));
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {2, 2, 0x7FFFFFFF, 2, 1}),
                                      fullBox("stsc", {1, 1, 4, 1}), fullBox("stsz", {10, 4}), fullBox("stco", {1, 1000})}));
  Bytes file = movie(box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 5000, 0x55C40000}), box("minf", stbl)}))));
  ASSERT_LT(file.size(), 1000u);
  file.resize(1040, 0);
  const std::string path = tempDir() + "/largest_time.mp4";
  writeFile(path, file);
  TestOwner owner;
  FileStream stream(&owner, 10, false);
  stream.play(path.c_str());
  stepUntil(stream, 200, [] { return false; });
  EXPECT_EQ(owner.count("NetStream.Play.Stop"), 1);
  dropMetaData(owner);
  ASSERT_EQ(owner.messages.size(), 4u);
  EXPECT_EQ(owner.messages.back().time, 0xFFFFFFFFu);
}

// A movie whose chunks switch between two AVC descriptions: every record
// the movie yields (a configuration record at each switch, the pictures,
// the end of sequence at 4000 ms) is played, the second half included.
TEST_F(FileStreamTest, Mp4ChunksSwitchingDescriptionsPlayToTheirEnd) {
  using namespace mp4_test;
  const Bytes avcA = visualEntry("avc1", 16, 16, 1, box("avcC", {1, 66, 0, 21, 0xFF, 0xE0, 0}));
  const Bytes avcB = visualEntry("avc1", 16, 16, 1, box("avcC", {1, 77, 0, 30, 0xFF, 0xE0, 0}));
  const std::string path = tempDir() + "/switching.mp4";
  writeFile(path, switchingMovie({{avcA, avcB}}, 100));
  TestOwner owner;
  FileStream stream(&owner, 10, false);
  stream.play(path.c_str());
  stepUntil(stream, 2000, [&] { return owner.count("NetStream.Play.Stop") > 0; });
  EXPECT_EQ(owner.count("NetStream.Play.Stop"), 1);
  dropMetaData(owner);
  ASSERT_EQ(owner.messages.size(), 201u) << "100 pictures, 100 configurations and the end of sequence";
  std::size_t configurations = 0;
  for (std::size_t i = 0; i < owner.heads.size(); ++i) configurations += owner.heads[i].at(1) == 0 ? 1 : 0;
  EXPECT_EQ(configurations, 100u);
  EXPECT_EQ(owner.messages.back().time, 4000u);
  EXPECT_EQ(owner.heads.back().at(1), 2) << "the end of sequence";
}

TEST_F(FileStreamTest, ASeekAfterTheEndReadsOnFromTheNewPosition) {
  using namespace mp4_test;
  Bytes mp4 = movie(fullTrack(box("amf0", Bytes(8, 0)), 6, 1000, 6));
  mp4.resize(1060, 0);
  const std::string mp4Path = tempDir() + "/seek_after_end.mp4";
  writeFile(mp4Path, mp4);
  struct Case {
    const char* name;
    std::string path;
    std::int32_t target;
  } cases[] = {{"flv", writeFlv("seek_after_end", seekClip()), 1200}, {"mp4", mp4Path, 2000}};
  for (const Case& c : cases) {
    TestOwner owner;
    owner.buffered = 500;  // the owner still holds media: the end only marks it
    FileStream stream(&owner, 10, false);
    stream.play(c.path.c_str());
    stepUntil(stream, 2000, [&] { return owner.mediaEnds > 0; });
    ASSERT_GT(owner.mediaEnds, 0) << c.name;
    const int ends = owner.mediaEnds;
    stream.requestSeek(c.target);
    EXPECT_EQ(stream.commandFlagsForTest() & FileStream::EVENT_END_OF_FILE, 0u) << c.name;
    static_cast<void>(stream.runLoaderPass());
    stream.deliverMessages();
    EXPECT_EQ(owner.count("NetStream.Seek.Notify"), 1) << c.name;
    EXPECT_EQ(owner.mediaEnds, ends) << c.name << ": the media after the seek has not ended";
    owner.buffered = 0;
    stream.deliverMessages();
    EXPECT_EQ(owner.count("NetStream.Play.Stop"), 0) << c.name << ": an empty queue mid-file is no stop";
    stepUntil(stream, 2000, [&] { return owner.count("NetStream.Play.Stop") > 0; });
    EXPECT_EQ(owner.count("NetStream.Play.Stop"), 1) << c.name << ": the file still ends";
  }
}

TEST_F(FileStreamTest, EachLoaderPassOfAHugeMovieIsShort) {
  using namespace mp4_test;
  // 64 VP6 tracks of 4 million samples each in a table of a few kilobytes.
  Bytes tracks;
  for (int t = 0; t < 64; ++t) {
    Bytes stsd = {0, 0, 0, 0};
    put32(stsd, 1);
    const Bytes entry = visualEntry("VP6F", 16, 16, 1, {});
    stsd.insert(stsd.end(), entry.begin(), entry.end());
    const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, 0xFFFFFFFFu, 1}),
                                        fullBox("stsc", {1, 1, 0xFFFFFF, 1}), fullBox("stsz", {1, 1}),
                                        fullBox("stco", {1, 1000})}));
    const Bytes trak = box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 5000, 0x55C40000}), box("minf", stbl)})));
    tracks.insert(tracks.end(), trak.begin(), trak.end());
  }
  Bytes file = movie(tracks);
  ASSERT_LT(file.size(), 17u * 1024);
  // Padded to 4 MiB: a table bounded by the file's bytes still takes
  // millions of entries.
  file.resize(std::size_t(4) << 20, 0);
  const std::string path = tempDir() + "/huge_movie.mp4";
  writeFile(path, file);
  TestOwner owner;
  FileStream stream(&owner, 10, false);
  stream.play(path.c_str());
  // A stop or a new play waits for the pass under way: none may take long,
  // in this thread's processor time. A pass takes under 0.1 s under ASan on
  // a quiet machine and a loaded one has tripled that; the whole table made
  // in one pass takes many seconds.
  double longest = 0;
  for (int i = 0; i < 100000 && owner.count("NetStream.Play.Start") == 0; ++i) {
    const double start = test_support::threadCpuSeconds();
    static_cast<void>(stream.runLoaderPass());
    longest = std::max(longest, test_support::threadCpuSeconds() - start);
    stream.deliverMessages();
  }
  EXPECT_EQ(owner.count("NetStream.Play.Start"), 1);
  EXPECT_GE(stream.sampleTableCapacityForTest(), 4u << 20);
  EXPECT_LT(longest, 1.0) << "processor seconds";
}

// A movie of 1,100 bytes whose one video track declares 16 million
// one-byte samples from offset 1000.
Bytes overdeclaredMovie() {
  using namespace mp4_test;
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  const Bytes entry = visualEntry("VP6F", 16, 16, 1, {});
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, 0xFFFFFF, 1}),
                                      fullBox("stsc", {1, 1, 0xFFFFFF, 1}), fullBox("stsz", {1, 0xFFFFFF}),
                                      fullBox("stco", {1, 1000})}));
  Bytes file =
      movie(box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 5000, 0x55C40000}), box("minf", stbl)}))));
  EXPECT_LT(file.size(), 1000u);
  file.resize(1100, 0);
  return file;
}

// A movie of 1,100 bytes whose one track declares 16 million one-byte
// samples from offset 1000: its table is bounded by the file, not by the
// count, and the hundred samples the file holds still play, local or
// downloaded with or without its size.
TEST_F(FileStreamTest, AMovieDeclaringMoreSamplesThanItsFileHoldsGetsATableOfTheFilesSize) {
  using namespace mp4_test;
  const Bytes file = overdeclaredMovie();
  const std::string path = tempDir() + "/overdeclared.mp4";
  writeFile(path, file);
  struct Case {
    const char* name;
    bool download;
    std::int64_t total;  // -1: not known
  } cases[] = {{"local", false, 0}, {"download of known size", true, 1100}, {"download of unknown size", true, -1}};
  for (const Case& c : cases) {
    TestOwner owner;
    owner.memoryOnly = true;
    FileStream stream(&owner, 10, false);
    if (c.download) {
      stream.play("http://localhost/overdeclared");
      stream.onDataArrived(file.data(), static_cast<std::uint32_t>(file.size()), c.total);
      stream.onDataArrived(nullptr, 0, 0);
    } else {
      stream.play(path.c_str());
    }
    stepUntil(stream, 2000, [&] { return owner.messages.size() > 100; });
    EXPECT_EQ(owner.count("NetStream.Play.Start"), 1) << c.name;
    EXPECT_LE(stream.sampleTableCapacityForTest(), file.size() + FileStream::kSampleEntryAllowance) << c.name;
    dropMetaData(owner);
    EXPECT_EQ(owner.messages.size(), 100u) << c.name;
  }
}

TEST_F(FileStreamTest, AWholeDownloadEndsOnceWhateverItHolds) {
  using namespace mp4_test;
  // Three AMF0 samples at 1000, 1010 and 1020; the file ends after the first.
  Bytes cut = movie(fullTrack(box("amf0", Bytes(8, 0)), 3, 1000, 3));
  ASSERT_LT(cut.size(), 1000u);
  cut.resize(1010, 0);
  Bytes shortMovie = movie({});
  shortMovie.resize(shortMovie.size() - 2);
  struct Case {
    const char* name;
    Bytes file;
    const char* end;
    std::size_t messages;  // besides the metadata
  } cases[] = {
      {"an FLV header and no tag", makeFlv({}), "NetStream.Play.Stop", 0},
      {"samples past the end of a movie", cut, "NetStream.Play.Stop", 1},
      {"five bytes", {'F', 'L', 'V', 1, 5}, "NetStream.Play.StreamNotFound", 0},
      {"a movie box cut short", shortMovie, "NetStream.Play.FileStructureInvalid", 0},
  };
  for (const Case& c : cases) {
    TestOwner owner;
    owner.memoryOnly = true;
    FileStream stream(&owner, 10, false);
    stream.play("http://localhost/whole");
    stream.onDataArrived(c.file.data(), static_cast<std::uint32_t>(c.file.size()), -1);
    stream.onDataArrived(nullptr, 0, 0);
    stepUntil(stream, 300, [] { return false; });
    EXPECT_EQ(owner.count(c.end), 1) << c.name;
    dropMetaData(owner);
    EXPECT_EQ(owner.messages.size(), c.messages) << c.name;
  }
}

TEST_F(FileStreamTest, Mp4RefusalsEndRecognition) {
  using namespace mp4_test;
  // A box under its header: FileStructureInvalid; no enabled track:
  // NoSupportedTrackFound.
  Bytes broken = movie(box("trak", fullBox("stsz", {0, 0x3FFFFF})));
  Bytes silent = movie(fullTrack(visualEntry("zzzz", 16, 16, 1, {}), 2, 100, 2));
  silent.resize(1100, 0);
  const std::pair<Bytes, const char*> cases[] = {{broken, "NetStream.Play.FileStructureInvalid"},
                                                 {silent, "NetStream.Play.NoSupportedTrackFound"}};
  for (const auto& [file, code] : cases) {
    const std::string path = tempDir() + "/refused.mp4";
    writeFile(path, file);
    TestOwner owner;
    FileStream stream(&owner, 10);
    stream.play(path.c_str());
    ASSERT_TRUE(pumpUntil(stream, [&, code = code] { return owner.count(code) == 1; })) << code;
    EXPECT_TRUE(owner.messages.empty());
  }
}

}  // namespace

// A movie whose table comes first and whose 80,000 one-byte MP3 samples
// are described in a few bytes (one size for all, one chunk): downloaded
// without its size, its table starts at the bytes present and grows as the
// samples arrive, so every sample plays; with its size, the size bounds it.
TEST_F(FileStreamTest, AMovieOfSameSizeSamplesDownloadedWithoutItsSizePlaysWhole) {
  using namespace mp4_test;
  constexpr std::uint32_t kSamples = 80000;
  const auto build = [&](std::uint32_t dataOffset) {
    Bytes stsd = {0, 0, 0, 0};
    put32(stsd, 1);
    const Bytes entry = audioEntry(".mp3", {});
    stsd.insert(stsd.end(), entry.begin(), entry.end());
    const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, kSamples, 1}),
                                        fullBox("stsc", {1, 1, kSamples, 1}), fullBox("stsz", {1, kSamples}),
                                        fullBox("stco", {1, dataOffset})}));
    return movie(
        box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, kSamples, 0x55C40000}), box("minf", stbl)}))));
  };
  const std::size_t head = build(0).size() + 8;  // the table and the data's box header
  Bytes file = build(std::uint32_t(head));
  put32(file, 8 + kSamples);
  file.insert(file.end(), {'m', 'd', 'a', 't'});
  file.resize(head + kSamples, 0xFF);
  ASSERT_GT(kSamples, head + FileStream::kSampleEntryAllowance);
  for (const std::int64_t total : {std::int64_t(-1), std::int64_t(file.size())}) {
    TestOwner owner;
    owner.memoryOnly = true;
    FileStream stream(&owner, 10, false);
    stream.play("http://localhost/same_size.mp4");
    stream.onDataArrived(file.data(), static_cast<std::uint32_t>(head), total);
    stepUntil(stream, 200, [] { return false; });
    if (total < 0) {
      EXPECT_LE(stream.sampleTableCapacityForTest(), head + FileStream::kSampleEntryAllowance);
      EXPECT_EQ(owner.count("NetStream.Play.Start"), 0) << "the table waits for the samples' bytes";
    }
    for (std::size_t at = head; at < file.size(); at += 4096) {
      stream.onDataArrived(file.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(4096, file.size() - at)),
                           total);
      stepUntil(stream, 4, [] { return false; });
    }
    stream.onDataArrived(nullptr, 0, 0);
    stepUntil(stream, 1000000, [&] { return owner.mediaEnds > 0; });
    EXPECT_EQ(owner.count("NetStream.Play.Start"), 1) << total;
    std::size_t audio = 0;
    for (const Msg& m : owner.messages) audio += m.type == 8 ? 1 : 0;
    EXPECT_EQ(audio, kSamples) << total;
  }
}

// A movie that declares more samples than its file holds, downloaded
// without its size on the loader's thread: its table waits for bytes
// while the download goes on, and the download's end lets it play what the
// file holds.
TEST_F(FileStreamTest, TheEndOfADownloadEndsTheWaitForMoreSamples) {
  using namespace mp4_test;
  const Bytes file = overdeclaredMovie();
  TestOwner owner;
  owner.memoryOnly = true;
  FileStream stream(&owner, 10);
  stream.play("http://localhost/overdeclared");
  stream.onDataArrived(file.data(), static_cast<std::uint32_t>(file.size()), -1);
  // Long enough for the loader to fill the table to the bytes present and
  // sleep; a slower one only sees the end sooner.
  pumpFor(stream, 300);
  EXPECT_EQ(owner.count("NetStream.Play.Start"), 0);
  stream.onDataArrived(nullptr, 0, 0);
  ASSERT_TRUE(pumpUntil(stream, [&] { return owner.messages.size() > 100; }));
  EXPECT_EQ(owner.count("NetStream.Play.Start"), 1);
  dropMetaData(owner);
  EXPECT_EQ(owner.messages.size(), 100u);
}
