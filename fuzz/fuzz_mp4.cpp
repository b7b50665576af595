// MP4 movie headers from outside. The input is parsed whole, with and
// without its total size, and then by prefixes (every 1/16 of it) the way a
// download is parsed again as it grows; then a file source plays it as a
// download in the same pieces, its loader on the fuzzing thread, until the
// file ends. A crash, a hang, a sanitizer report, a table larger than the
// input, descriptions and font tables holding more memory than the input
// (and the fixed allowance), a sample table of more entries than the bytes
// then present (and its allowance), a failed file that later parses, a
// whole file whose play never ends (or is refused), a loader that never
// comes to rest, a sample table that misses records the movie yields, or
// more messages than the table has records is a finding.
//
// An input that starts "PAD" and a count n is a larger file: a file type
// box, n × 2048 empty boxes, then the rest of the input, parsed in 64 + n
// pieces (up to 4 MiB in 319 pieces, past the 1 MiB and 16 pieces of the
// others): a walk that goes back over the boxes before the place it
// stopped for every piece is a finding, read off the byte source's reads
// against those of one parse of the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/file_stream_sink.h"
#include "net/rtmp/files/byte_sources.h"
#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"
#include "tests/net/rtmp/mp4/counting_io.h"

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

// Whether the file source takes the file for a movie (not for an FLV).
bool movieSignature(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || std::string_view(reinterpret_cast<const char*>(data), 3) == "FLV") return false;
  const std::string_view type(reinterpret_cast<const char*>(data) + 4, 4);
  return type == "ftyp" || type == "moov" || type == "wide";
}

// The input as a download in 16 pieces; records: what the whole movie
// yields (0 when it does not parse); yielded: the same when the parses
// with and without the file's size agree on it, else -1.
void play(const std::uint8_t* data, std::size_t size, std::uint64_t records, std::int64_t yielded) {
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
  // Every record the movie yields has its place in the sample table, up to
  // the table's bound of the file's bytes and its allowance.
  const std::uint64_t entries = stream.mp4SamplesForTest();
  if (yielded >= 0 && movieSignature(data, size))
    check(entries == std::min<std::uint64_t>({std::uint64_t(yielded), size + FileStream::kSampleEntryAllowance,
                                              FileStream::kMaxSampleEntries}));
  // The records, the metadata and the XMP packet.
  check(owner.taken <= entries + 2);
  check(owner.taken <= records + 2);
}

// The records nextSample yields for the file parsed whole with the size
// limit; -1 when it does not parse.
std::int64_t yieldedRecords(BaseIO& io, std::int64_t sizeLimit) {
  std::unique_ptr<MP4File> mp4(new MP4File);
  if (!mp4->parse(io, sizeLimit, -1)) return -1;
  std::int64_t n = 0;
  MP4Sample record{};
  while (mp4->nextSample(record)) ++n;
  check(std::uint64_t(n) <= mp4->recordCount());
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  if (inputSize > (1u << 20)) return 0;
  // The file, and the pieces its download arrives in.
  std::vector<std::uint8_t> padded;
  int pieces = 16;
  if (inputSize >= 4 && std::memcmp(input, "PAD", 3) == 0) {
    const std::uint8_t ftyp[16] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0};
    const std::uint8_t free[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    padded.assign(ftyp, ftyp + 16);
    for (std::size_t i = 0; i < std::size_t(input[3]) * 2048; ++i) padded.insert(padded.end(), free, free + 8);
    padded.insert(padded.end(), input + 4, input + inputSize);
    pieces = 64 + input[3];
  }
  const std::uint8_t* data = padded.empty() ? input : padded.data();
  const std::size_t size = padded.empty() ? inputSize : padded.size();

  std::unique_ptr<mp4_test::CountingIO> io(new mp4_test::CountingIO);
  std::unique_ptr<MP4File> mp4(new MP4File);
  std::size_t written = 0;
  bool complete = false;
  for (int step = 1; step <= pieces; ++step) {
    const std::size_t length = size * static_cast<std::size_t>(step) / std::size_t(pieces);
    if (length > written) {
      io->seekTo(0, SEEK_ORIGIN_END);
      io->write(data + written, static_cast<std::uint32_t>(length - written));
      written = length;
    }
    // As the file source does, a movie read whole is not parsed again.
    if (complete) continue;
    const bool wasFailed = mp4->failed();
    complete = mp4->parse(*io, step == pieces ? static_cast<std::int64_t>(size) : -1, -1);
    check(!(wasFailed && complete));
    checkTables(*mp4, size);
  }
  // The walk in pieces goes over each box about once, and once more when
  // it stopped inside a box and waited for the whole file: no more than
  // twice one parse of the whole file and a few reads per piece.
  std::unique_ptr<mp4_test::CountingIO> once(new mp4_test::CountingIO);
  once->write(data, static_cast<std::uint32_t>(size));
  std::unique_ptr<MP4File> reference(new MP4File);
  static_cast<void>(reference->parse(*once, static_cast<std::int64_t>(size), -1));
  check(io->reads <= 2 * once->reads + 8 * std::uint64_t(pieces) + 64);

  std::unique_ptr<MP4File> whole(new MP4File);
  std::uint64_t records = 0;
  if (whole->parse(*io, -1, -1)) {
    records = std::min<std::uint64_t>(whole->recordCount(), 0x400000);
    // Records in decode-time order, sizes clamped; the walk ends.
    MP4Sample record{};
    while (whole->nextSample(record)) check(record.size <= 0x1000000);
  }
  checkTables(*whole, size);
  const std::int64_t unsized = yieldedRecords(*io, -1);
  const std::int64_t sized = yieldedRecords(*io, static_cast<std::int64_t>(size));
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
  play(data, size, records, unsized == sized ? sized : -1);
  return 0;
}
