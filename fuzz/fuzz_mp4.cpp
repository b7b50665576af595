// MP4 movie headers from outside. The input is parsed whole, with and
// without its total size, and then by prefixes (every 1/16 of it) the way a
// download is parsed again as it grows. A crash, a hang, a sanitizer report,
// a table larger than the input, or a failed file that later parses is a
// finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/rtmp/files/byte_sources.h"
#include "gc/system_alloc.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void checkTables(const MP4File& mp4, std::size_t size) {
  for (std::uint32_t i = 0; i < mp4.trackCount(); ++i) {
    const MP4Track& t = mp4.track(i);
    check(t.sampleSizes.size() * 4 <= size + 4);
    check(t.chunkOffsets.size() * 4 <= size);
    check(t.timeRuns.size() * 8 <= size);
    check(t.offsetRuns.size() * 8 <= size);
    check(t.syncSamples.size() * 4 <= size);
    check(t.chunkRuns.size() <= size / 12 + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<MemIO> io(new MemIO);
  io->open();
  std::unique_ptr<MP4File> mp4(new MP4File);
  std::size_t written = 0;
  for (int step = 1; step <= 16; ++step) {
    const std::size_t length = size * static_cast<std::size_t>(step) / 16;
    if (length > written) {
      io->seekTo(0, SEEK_ORIGIN_END);
      io->write(data + written, static_cast<std::uint32_t>(length - written));
      written = length;
    }
    const bool wasFailed = mp4->failed();
    const bool complete = mp4->parse(*io, step == 16 ? static_cast<std::int64_t>(size) : -1, -1);
    check(!(wasFailed && complete));
    checkTables(*mp4, size);
  }
  std::unique_ptr<MP4File> whole(new MP4File);
  if (whole->parse(*io, -1, -1)) {
    // Records in decode-time order, sizes clamped; the walk ends.
    MP4Sample record{};
    while (whole->nextSample(record)) check(record.size <= 0x1000000);
  }
  checkTables(*whole, size);
  // Records: the metadata of whatever was parsed, and the input itself as a
  // timed-text sample and an image of the first track.
  for (bool amf3 : {false, true}) {
    std::uint32_t length = 0;
    Vxgc::systemFree(whole->buildMetaData(amf3, length));
    Vxgc::systemFree(whole->buildTextData(0, amf3, data, static_cast<std::uint32_t>(size), length));
    check(length <= 64 + 6 * size + 2048 + 40 * size);
    Vxgc::systemFree(whole->buildImageData(0, amf3, data, static_cast<std::uint32_t>(size), length));
  }
  std::unique_ptr<XMPFile> xmp(new XMPFile);
  const bool found = xmp->parse(*io, static_cast<std::int64_t>(size), -1);
  check(!found || xmp->textLength() <= size);
  std::uint32_t length = 0;
  Vxgc::systemFree(xmp->buildXMPData(true, length));
  return 0;
}
