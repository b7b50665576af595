// FLV files from outside, played by a file source whose loader runs on the
// fuzzing thread. Byte 0 picks the content's SWF version (7 to 10), bytes 1
// and 2 a seek target in units of 100 ms, byte 3 the size of the pieces the
// rest arrives in as a download held in memory. Loader passes run after
// every piece, then the download ends and the loader runs until the file
// ends, a seek is requested and the loader runs until it rests again. A
// crash, a hang, a sanitizer report, a queue that holds more than the ring,
// a whole file whose play never ends (or is refused), or a loader that
// never comes to rest is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/file_stream_sink.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"

namespace {

using fuzzsink::check;
using fuzzsink::Owner;

// Passes until the loader waits; a pass that always makes progress is
// bounded by the bytes (one tag of at least 15 bytes per pass).
void runPasses(FileStream& stream, std::size_t size) {
  for (std::size_t i = 0; i < size + 8; ++i) {
    if (!stream.runLoaderPass()) return;
    if (i % 64 == 63) stream.deliverMessages();
  }
}

// Passes with the pump after each until the loader rests (a few passes in
// a row without progress); false when it still makes progress after more
// passes than the file has tags.
bool runToRest(FileStream& stream, std::size_t size) {
  int idle = 0;
  for (std::size_t i = 0; i < size + 64; ++i) {
    const bool progress = stream.runLoaderPass();
    stream.deliverMessages();
    idle = progress ? 0 : idle + 1;
    if (idle == 4) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::int32_t swfVersion = 7 + data[0] % 4;
  const std::int32_t target = (data[1] << 8 | data[2]) * 100;
  const std::size_t piece = 1 + data[3] % 64 * 16;
  const std::uint8_t* file = data + 4;
  const std::size_t length = size - 4;

  Owner owner;
  FileStream stream(&owner, swfVersion, false);
  // The play comes first and its download after it, as a stream asks for
  // them: data arriving before a play belongs to an earlier one.
  stream.play("http://localhost/fuzz.flv");
  stream.onDataArrived(file, static_cast<std::uint32_t>(std::min(piece, length)), -1);
  for (std::size_t at = std::min(piece, length); at < length; at += piece) {
    runPasses(stream, length);
    stream.onDataArrived(file + at, static_cast<std::uint32_t>(std::min(piece, length - at)), -1);
  }
  stream.onDataArrived(nullptr, 0, 0);
  // The whole file is here: its play ends, or the file is refused.
  check(runToRest(stream, length));
  check(owner.ends == 1);
  stream.requestSeek(target);
  check(runToRest(stream, length));
  // After the seek the file ends again, unless the seek was refused or
  // waits for data (before SWF 8) that will never come.
  const bool pending = (stream.commandFlagsForTest() & FileStream::SEEK_REQUESTED) != 0;
  check(owner.ends <= 2);
  check(owner.ends == 2 || owner.invalidSeeks > 0 || pending);
  return 0;
}
