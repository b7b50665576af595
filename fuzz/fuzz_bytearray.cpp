// Byte arrays and byte buffers over arbitrary bytes. The first byte picks
// what runs: uncompress and inflate of the rest (a failure must leave the
// array's bytes and position as they were), a sequence of script reads,
// writes and index accesses (the op bytes come from the front, the data from
// the back), and the byte-buffer reader's reads. ActionScript errors are
// expected; a crash, a sanitizer report or a broken check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "api/net/byte_array_object.h"
#include "fuzz/leak_check_pause.h"
#include "gc/system_alloc.h"
#include "player/core/vl_data_parser.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint32_t kMaxArrayLength = 1 << 18;

PlayerEventsRuntime& fuzzRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

// Runs f inside an exception frame; true when it raised.
bool raises(DudCore* core, const std::function<void()>& f) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return false;
  } catch (const ThrownException&) {
    frame.beginCatch();
    return true;
  }
}

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::uint32_t next32() { return std::uint32_t(next()) << 24 | std::uint32_t(next()) << 16 | next() << 8 | next(); }
};

class ByteArrayRun {
 public:
  explicit ByteArrayRun(PlayerEventsRuntime& rt) : rt(rt), kept(rt.gc) {}

  ByteArrayObject* make(const Bytes& bytes) {
    ScriptObject* made = rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(ByteArrayObject::kPlayerClassId));
    auto* array = kept.keep(static_cast<ByteArrayObject*>(made));
    if (!bytes.empty()) array->file().write(bytes.data(), std::uint32_t(bytes.size()));
    array->set_position(0);
    return array;
  }
  ByteArrayRun(const ByteArrayRun&) = delete;
  ByteArrayRun& operator=(const ByteArrayRun&) = delete;

  static Bytes bytesOf(ByteArrayObject* array) {
    const std::uint8_t* data = array->file().data();
    return data == nullptr ? Bytes() : Bytes(data, data + array->get_length());
  }

  // Uncompression of arbitrary bytes: on failure the array is as it was.
  void uncompress(const Bytes& bytes, bool raw) {
    ByteArrayObject* array = make(bytes);
    array->set_position(std::uint32_t(bytes.size() / 2));
    String* algorithm = rt.str(raw ? "deflate" : "zlib");
    if (raises(rt.core, [&] { array->_uncompress(algorithm); })) {
      check(bytesOf(array) == bytes);
      check(array->get_position() == bytes.size() / 2);
    } else {
      check(array->get_position() == 0);
      // What inflated compresses and inflates back to itself.
      const Bytes inflated = bytesOf(array);
      array->_compress(algorithm);
      array->_uncompress(algorithm);
      check(bytesOf(array) == inflated);
    }
  }

  // Script-visible operations chosen by op bytes over the data.
  void operations(Input& ops, const Bytes& data) {
    ByteArrayObject* array = make(data);
    ByteArrayObject* other = make({});
    static const char* const kCharSets[] = {"utf-8", "utf-16", "unicodeFFFE", "iso-8859-1", "shift_jis", "nonsense"};
    for (int budget = 0; ops.more() && budget < 64; ++budget) {
      const std::uint8_t op = ops.next();
      // Appending the array's own text to itself grows it threefold a time:
      // keep inputs fast.
      if (array->get_length() > kMaxArrayLength) array->set_length(kMaxArrayLength / 4);
      const std::uint32_t before = array->get_position();
      const std::uint32_t available = array->get_bytesAvailable();
      const bool raised = raises(rt.core, [&] { apply(op, ops, array, other, kCharSets); });
      // A read that runs short consumes nothing (readUTF keeps its two
      // length bytes read).
      if (raised && op % 24 < 10 && op % 24 != 5)
        check(array->get_position() == before && array->get_bytesAvailable() == available);
      if (raised && op % 24 == 5) check(array->get_position() == before || array->get_position() == before + 2);
      check(array->file().length() <= array->file().capacity() || array->file().isBorrowed());
    }
  }

 private:
  void apply(std::uint8_t op, Input& ops, ByteArrayObject* array, ByteArrayObject* other,
             const char* const* charSets) {
    switch (op % 24) {
      case 0: static_cast<void>(array->readByte()); break;
      case 1: static_cast<void>(array->readShort()); break;
      case 2: static_cast<void>(array->readInt()); break;
      case 3: static_cast<void>(array->readFloat()); break;
      case 4: static_cast<void>(array->readDouble()); break;
      case 5: static_cast<void>(array->readUTF()); break;
      case 6: static_cast<void>(array->readUTFBytes(ops.next() * 3u)); break;
      case 7: static_cast<void>(array->readMultiByte(ops.next(), rt.str(charSets[ops.next() % 6]))); break;
      case 8: array->readBytes(other, ops.next(), ops.next()); break;
      case 9: static_cast<void>(array->readBoolean()); break;
      case 10: array->set_position(ops.next32() % 9000); break;
      case 11: array->set_endian(rt.str((ops.next() & 1) != 0 ? "littleEndian" : "bigEndian")); break;
      case 12: array->writeInt(std::int32_t(ops.next32())); break;
      case 13: array->writeBytes(other, ops.next(), ops.next()); break;
      case 14: array->writeUTF(array->readUTFBytes(std::min<std::uint32_t>(array->get_bytesAvailable(), ops.next())));
        break;
      case 15: array->writeMultiByte(array->_toString(), rt.str(charSets[ops.next() % 6])); break;
      case 16: array->set_length(ops.next32() % 9000); break;
      case 17: array->setUintProperty(ops.next32() % 9000, rt.core->intToAtom(ops.next())); break;
      case 18: static_cast<void>(array->getUintProperty(ops.next32() % 9000)); break;
      case 19: static_cast<void>(array->_toString()); break;
      case 20: array->_compress(rt.str((ops.next() & 1) != 0 ? "deflate" : "zlib")); break;
      case 21: array->_uncompress(rt.str((ops.next() & 1) != 0 ? "deflate" : "zlib")); break;
      case 22: other->writeBytes(array, ops.next32(), 0); break;
      case 23: rt.gc->collect(false); break;
    }
  }

  PlayerEventsRuntime& rt;
  vm_test::KeptObjects kept;
};

// The byte-buffer reader: reads past the end fail stickily and never move
// the cursor backwards or past its limit.
void bufferReads(const Bytes& bytes) {
  VLDataParser r(bytes.data(), std::int32_t(bytes.size()));
  Input ops{bytes.data(), bytes.size()};
  for (int budget = 0; ops.more() && budget < 256; ++budget) {
    const std::int32_t before = r.position();
    const bool failedBefore = r.error();
    std::int32_t length = -7;
    switch (ops.next() % 7) {
      case 0: static_cast<void>(r.readU8()); break;
      case 1: static_cast<void>(r.readU16()); break;
      case 2: static_cast<void>(r.readU32()); break;
      case 3: static_cast<void>(r.readDouble()); break;
      case 4:
        if (r.readTagHeader(length) < 0) check(length == -7);
        break;
      case 5: Vxgc::systemFree(r.readString(VLDataParser::kShortString)); break;
      case 6: Vxgc::systemFree(r.readString(VLDataParser::kLongString)); break;
    }
    check(r.position() >= before);
    check(!failedBefore || r.error());
    check(r.error() || r.position() <= r.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  const std::uint8_t mode = data[0];
  const Bytes rest(data + 1, data + size);
  bufferReads(rest);
  PlayerEventsRuntime& rt = fuzzRuntime();
  {
    ByteArrayRun run(rt);
    if ((mode & 1) != 0) run.uncompress(rest, false);
    if ((mode & 2) != 0) run.uncompress(rest, true);
    if ((mode & 4) != 0) {
      // The op bytes are the front of the input, the data its back half.
      Input ops{rest.data(), rest.size() / 2};
      run.operations(ops, Bytes(rest.begin() + std::ptrdiff_t(rest.size() / 2), rest.end()));
    }
  }
  return 0;
}
