// MP4 movie headers from outside. The input is parsed whole, with and
// without its total size, and then by prefixes (every 1/16 of it) the way a
// download is parsed again as it grows; then a file source plays it as a
// download in the same pieces, its loader on the fuzzing thread, until the
// file ends. A crash, a hang, a sanitizer report, a table larger than the
// input, descriptions and font tables holding more memory than the input
// (and the fixed allowance), a sample table of more entries than the bytes
// then present (and its allowance), a failed file that later parses, a
// whole file whose play never ends (or is refused), a loader that never
// comes to rest, or more messages than the movie has records is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/file_stream_sink.h"
#include "net/rtmp/files/byte_sources.h"
#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"

namespace {

using fuzzsink::check;
using fuzzsink::Owner;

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
  std::uint64_t descriptionBytes = 0;
  for (std::uint32_t i = 0; i < mp4.trackCount(); ++i) {
    for (const MP4SampleDescription& d : mp4.track(i).descriptions) descriptionBytes += sizeof d + d.fontTable.size();
  }
  check(descriptionBytes <= size + MP4File::kTableAllowance);
}

// Passes with the pump after each until the loader rests (a few passes in
// a row without progress); false when it still makes progress after the
// given number of passes.
bool runToRest(FileStream& stream, std::uint64_t passes) {
  int idle = 0;
  for (std::uint64_t i = 0; i < passes; ++i) {
    const bool progress = stream.runLoaderPass();
    stream.deliverMessages();
    idle = progress ? 0 : idle + 1;
    if (idle == 4) return true;
  }
  return false;
}

// The input as a download in 16 pieces; records: what the whole movie
// yields (0 when it does not parse).
void play(const std::uint8_t* data, std::size_t size, std::uint64_t records) {
  Owner owner;
  FileStream stream(&owner, 10, false);
  stream.play("http://localhost/fuzz.mp4");
  // Each pass delivers or passes over one record, or fills a share of the
  // sample table (a few hundred shares at most).
  const std::uint64_t passes = 2 * records + 4096;
  std::size_t written = 0;
  for (int step = 1; step <= 16; ++step) {
    const std::size_t length = size * static_cast<std::size_t>(step) / 16;
    if (length == written) continue;
    stream.onDataArrived(data + written, static_cast<std::uint32_t>(length - written), -1);
    written = length;
    check(runToRest(stream, passes));
    check(stream.sampleTableCapacityForTest() <= length + FileStream::kSampleEntryAllowance);
  }
  stream.onDataArrived(nullptr, 0, 0);
  check(runToRest(stream, passes));
  check(stream.sampleTableCapacityForTest() <= size + FileStream::kSampleEntryAllowance);
  check(owner.ends == 1);
  // The records, the metadata and the XMP packet.
  check(owner.taken <= records + 2);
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
  std::uint64_t records = 0;
  if (whole->parse(*io, -1, -1)) {
    records = std::min<std::uint64_t>(whole->recordCount(), 0x400000);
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
  play(data, size, records);
  return 0;
}
