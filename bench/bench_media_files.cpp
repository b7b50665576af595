// Media files held in memory against libavformat on the same bytes through
// a memory AVIOContext (the peer; never linked into the product):
// - BM_FlvTags: every tag of an FLV file, through the file source's loader
//   (driven pass by pass on the benchmark thread, its pump handing every
//   message to a sink) against av_read_frame. The "tags" counter is the
//   audio and video tags each side read, equal on both. The clip is 60 s of Sorenson
//   video at 25 pictures a second with MP3 audio.
// - BM_Mp4Index: the movie header of an MP4 file with its sample tables,
//   through MP4File::parse against avformat_open_input, which reads the
//   movie box and builds its index. The clip is 10 minutes of MPEG-4 video
//   at 25 pictures a second with AAC audio, the movie box first.
// Debian ffmpeg encodes each clip once.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "net/rtmp/mp4/mp4_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const std::string& name, const std::string& options) {
  {
    char pattern[] = "/tmp/sprax-bench-media-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/" + name;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=22050 " + options + " -y " + path;
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return out;
  }
}

const Bytes& clip() {
  static const Bytes bytes = encode("clip.flv", "-t 60 -c:v flv -g 50 -c:a libmp3lame -ar 22050");
  return bytes;
}

const Bytes& movieClip() {
  static const Bytes bytes = encode("clip.mp4", "-t 600 -c:v mpeg4 -q:v 31 -g 50 -c:a aac -b:a 32k -movflags +faststart");
  return bytes;
}

class NoFiles final : public MediaFileManager {
 public:
  bool exists(const char*) override { return false; }
  MediaFile* openForRead(const char*) override { return nullptr; }
  MediaFile* createTempFile() override { return nullptr; }
};

class Sink final : public FileStreamOwner {
 public:
  void sendStatus(const char*, const char*, const char*) override {}
  bool isScript3Stream() override { return false; }
  MediaFileManager* newFileManager() override { return new NoFiles; }
  void enqueueMediaMessage(VLMessage* message) override { take(message); }
  void enqueueDataMessage(VLMessage* message) override { take(message); }
  void markMediaEnd() override {}
  void setSeekNotified() override {}
  void onFileWriteFailed() override {}
  std::uint32_t bufferTimeMs() override { return 1000; }
  std::int64_t mediaQueueSpanMs() override { return -1; }
  std::int32_t bufferedMs() override { return 0; }
  std::uint32_t queueLevel() override { return 0; }
  std::uint32_t consumerLevel() override { return 0; }
  bool videoBacklogLimited() override { return false; }
  std::uint32_t queuedVideoCount() override { return 0; }

  std::uint64_t bytes = 0;
  std::uint64_t count = 0;  // audio and video tags, as the peer's packets

 private:
  void take(VLMessage* message) {
    if (message->type() == 8 || message->type() == 9) {
      bytes += message->length();
      ++count;
    }
    VLMessage::deleteMessage(message);
  }
};

void flvTagsOurs(benchmark::State& state) {
  const Bytes& file = clip();
  std::uint64_t tags = 0;
  for (auto _ : state) {
    Sink sink;
    FileStream stream(&sink, 10, false);
    // The play comes first, as a stream asks for it: data arriving before a
    // play belongs to an earlier one and is dropped.
    stream.play("http://localhost/clip.flv");
    stream.onDataArrived(file.data(), static_cast<std::uint32_t>(file.size()), static_cast<std::int64_t>(file.size()));
    stream.onDataArrived(nullptr, 0, 0);
    for (;;) {
      const bool more = stream.runLoaderPass();
      stream.deliverMessages();
      if (!more) break;
    }
    benchmark::DoNotOptimize(sink.bytes);
    tags = sink.count;
  }
  state.counters["tags"] = static_cast<double>(tags);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tags));
}

struct MemoryReader {
  const Bytes* bytes;
  std::size_t at = 0;
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryReader*>(opaque);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), self->bytes->size() - self->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, self->bytes->data() + self->at, n);
    self->at += n;
    return static_cast<int>(n);
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemoryReader*>(opaque);
    if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(self->bytes->size());
    whence &= ~AVSEEK_FORCE;
    std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(self->at)
                        : whence == SEEK_END ? static_cast<std::int64_t>(self->bytes->size()) : 0;
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(self->bytes->size())) return -1;
    self->at = static_cast<std::size_t>(target);
    return target;
  }
};

void flvTagsLibavformat(benchmark::State& state) {
  const Bytes& file = clip();
  std::uint64_t tags = 0;
  for (auto _ : state) {
    MemoryReader reader{&file};
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &MemoryReader::read, nullptr,
                                         &MemoryReader::seek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format("flv"), nullptr) != 0) std::abort();
    AVPacket* packet = av_packet_alloc();
    std::uint64_t bytes = 0, count = 0;
    while (av_read_frame(format, packet) >= 0) {
      bytes += static_cast<std::uint64_t>(packet->size);
      ++count;
      av_packet_unref(packet);
    }
    benchmark::DoNotOptimize(bytes);
    tags = count;
    av_packet_free(&packet);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.counters["tags"] = static_cast<double>(tags);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tags));
}

void mp4IndexOurs(benchmark::State& state) {
  const Bytes& file = movieClip();
  std::unique_ptr<MemIO> io(new MemIO);
  (void)io->open();
  (void)io->write(file.data(), static_cast<std::uint32_t>(file.size()));
  std::unique_ptr<MP4File> mp4(new MP4File);
  for (auto _ : state) {
    if (!mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1)) std::abort();
    benchmark::DoNotOptimize(mp4->track(0).sampleSizes.data());
  }
}

void mp4IndexLibavformat(benchmark::State& state) {
  const Bytes& file = movieClip();
  for (auto _ : state) {
    MemoryReader reader{&file};
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &MemoryReader::read, nullptr,
                                         &MemoryReader::seek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mp4"), nullptr) != 0) std::abort();
    benchmark::DoNotOptimize(format->streams[0]);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

}  // namespace

BENCHMARK(mp4IndexOurs)->Name("BM_Mp4Index/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(mp4IndexLibavformat)->Name("BM_Mp4Index/libavformat")->Unit(benchmark::kMicrosecond);
BENCHMARK(flvTagsOurs)->Name("BM_FlvTags/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(flvTagsLibavformat)->Name("BM_FlvTags/libavformat")->Unit(benchmark::kMicrosecond);
