// The RTMFP utility library on arbitrary bytes. The first byte picks a
// mode: variable-length integers (decode, re-encode, 32-bit and field
// forms), option lists (every option parsed is appended again and reads
// back the same), the wire form of socket addresses (decode, encode back to
// the same bytes, text within its bound), hexadecimal text (accepted text
// comes back in lower case; refused text leaves the length), or a script of
// collection operations on a Set of buffers (keys with equal hashes among
// them) and a SparseArray, checked against std::set and std::map while the
// memory hooks refuse blocks on the script's demand. A broken property
// traps; leaks show in the replay's leak check.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::Data;
using RTMFPUtil::Object;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void fuzzVlu(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    std::uint64_t value = 0;
    const std::uint32_t n = RTMFPUtil::vluDecode(p, &value, end);
    std::uint32_t value32 = 0;
    check(RTMFPUtil::vluDecode32(p, &value32, end) == n);
    if (n == 0) return;
    check(p + n <= end);
    // The 32-bit form consumes the same bytes but saturates: 0x100000000 comes back as 0xFFFFFFFF.
    check(value32 == (value > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(value)));
    std::uint8_t encoded[10];
    const std::uint32_t length = RTMFPUtil::vluEncode(value, encoded);
    // Each byte carries 7 bits, so 64 bits need at most 10 bytes. The input may be padded with
    // leading zero groups, which the encoder leaves out: 80 05 decodes to 5 from two bytes and
    // encodes as the single byte 05.
    check(length >= 1 && length <= 10 && length <= n);
    std::uint64_t again = 0;
    check(RTMFPUtil::vluDecode(encoded, &again, encoded + length) == length && again == value);
    std::uint32_t fieldLength = 0;
    const std::uint32_t prefix = RTMFPUtil::vluDecodeField(p, &fieldLength, end);
    // A nonzero prefix promises that the field's body lies inside the input. The loop still
    // advances by n alone, so the body is then read as further integers.
    if (prefix != 0) check(prefix == n && std::size_t(end - p - prefix) >= fieldLength);
    p += n;
  }
}

// An option is a length, then a type and a value that together fill that length: 03 0A 61 62 is
// type 10 with a 2-byte value.
void fuzzOptions(const std::uint8_t* p, const std::uint8_t* end) {
  Data rebuilt;
  while (p < end) {
    std::uint32_t length = 0;
    const std::uint32_t prefix = RTMFPUtil::vluDecodeField(p, &length, end);
    if (prefix == 0) return;
    const std::uint8_t* body = p + prefix;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(body, &type, body + length);
    // Advancing before the type check lets an option without a readable type be skipped instead of
    // read again forever.
    p = body + length;
    if (typeLength == 0) continue;
    // Kept as an offset because appending may move the buffer; the pointers below are taken
    // afterwards.
    const std::uint32_t before = rebuilt.length();
    check(RTMFPUtil::appendOption(type, body + typeLength, length - typeLength, &rebuilt));
    const std::uint8_t* q = rebuilt.bytes() + before;
    const std::uint8_t* rebuiltEnd = rebuilt.bytes() + rebuilt.length();
    std::uint32_t again = 0;
    const std::uint32_t againPrefix = RTMFPUtil::vluDecodeField(q, &again, rebuiltEnd);
    check(againPrefix != 0 && q + againPrefix + again == rebuiltEnd);
    std::uint64_t typeAgain = 0;
    const std::uint32_t typeAgainLength = RTMFPUtil::vluDecode(q + againPrefix, &typeAgain, rebuiltEnd);
    check(typeAgainLength != 0 && typeAgain == type);
    // Value sizes are compared, not whole lengths, since a padded type in the input is written
    // back shorter.
    check(again - typeAgainLength == length - typeLength);
    check(std::memcmp(q + againPrefix + typeAgainLength, body + typeLength, length - typeLength) == 0);
  }
}

void fuzzSockaddr(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    RTMFPUtil::Sockaddr address;
    const std::uint32_t n = address.decode(p, end);
    if (n == 0) return;
    check(n == 7 || n == 19);
    std::uint8_t encoded[19];
    check(address.encode(encoded) == n);
    // Only bits 7, 1 and 0 of the first byte survive the round trip, so 0x7D would come back as
    // 0x01. The address and port bytes must match exactly.
    check(encoded[0] == (p[0] & 0x83));
    check(std::memcmp(encoded + 1, p + 1, n - 1) == 0);
    char text[RTMFPUtil::Sockaddr::kMaxTextLength + 1];
    const std::uint32_t length = address.toText(text, false);
    check(length > 0 && length <= RTMFPUtil::Sockaddr::kMaxTextLength && std::strlen(text) == length);
    RTMFPUtil::Sockaddr copy;
    check(copy.decode(encoded, encoded + n) == n && copy.isEqual(&address) && copy.hash() == address.hash());
    p += n;
  }
}

void fuzzHex(const std::uint8_t* p, const std::uint8_t* end) {
  const std::string text(reinterpret_cast<const char*>(p), std::size_t(end - p));
  // The byte already present shows that accepted text is appended after it and that refused text
  // leaves no partial output: 97ea gives length 3, a refusal 1.
  Data data("\x7f", 1);
  const bool accepted = data.appendBytesFromHex(text.c_str());
  // The input may hold a NUL, so strlen() counts just what appendBytesFromHex() sees through
  // c_str().
  const std::size_t characters = std::strlen(text.c_str());
  if (!accepted) {
    check(data.length() == 1);
    return;
  }
  check(data.length() == 1 + characters / 2);
  Data hex;
  check(hex.appendHex(data.bytes() + 1, data.length() - 1));
  for (std::size_t i = 0; i < characters; ++i) check(hex.bytes()[i] == std::tolower(std::uint8_t(text[i])));
}

// Buffers of up to 4 bytes; among them pairs with equal hashes.
const char* const kKeyHex[] = {"97eaebf2", "58f4ad47", "934dfb86", "befe780d", "", "00", "ff", "0001", "ab", "abcd"};

// Each step takes two bytes, an operation and an argument. For additions the models change only
// when the collection reports success, so a refused block must leave the contents as they were.
void fuzzCollections(const std::uint8_t* p, const std::uint8_t* end) {
  // Declared outside the inner block, whose end destroys both collections, so that the last check
  // can demand zero outstanding blocks.
  rtmfp_test::CountingAllocator allocator;
  {
    RTMFPUtil::Set set(&RTMFPUtil::dataLess, &RTMFPUtil::dataEqual, &Object::retainIfNotNull,
                       &Object::releaseIfNotNull);
    RTMFPUtil::SparseArray array;
    std::set<std::string> setModel;
    std::map<std::uint64_t, std::string> arrayModel;
    for (; p + 1 < end; p += 2) {
      const std::uint8_t op = p[0];
      const std::uint8_t arg = p[1];
      const std::string hex = kKeyHex[arg % (sizeof(kKeyHex) / sizeof(kKeyHex[0]))];
      allocator.setSuspended(true);
      Data* key = new Data();
      check(key->appendBytesFromHex(hex.c_str()));
      allocator.setSuspended(false);
      // Bit 7 of the operation refuses the next block.
      allocator.refuseAt((op & 0x80) != 0 ? allocator.requested() : -1);
      // The product binds before the shift: bits 3 to 6 of op give a shift of 0 to 60, below the
      // 64-bit width. With op 0x1C and arg 5 the shift is 12 and the index 0x5000.
      const std::uint64_t index = std::uint64_t(arg) << ((op >> 3) & 0x0F) * 4;
      switch (op & 0x07) {
        case 0:
        case 1:
          if (set.add(key)) setModel.insert(hex);
          break;
        case 2:
          check(set.removeObject(static_cast<Object*>(key)) == (setModel.erase(hex) == 1));
          break;
        case 3:
          check(set.contains(static_cast<Object*>(key)) == (setModel.count(hex) == 1));
          break;
        case 4:
          if (array.setValueAtIndex(key, index)) arrayModel[index] = hex;
          break;
        case 5:
          // This must hold even with a refusal armed, so removal may not fail for want of a block.
          check(array.removeValueAtIndex(index) == (arrayModel.erase(index) == 1));
          break;
        case 6: {
          auto* value = static_cast<Data*>(array.valueAtIndex(index));
          auto it = arrayModel.find(index);
          check((value != nullptr) == (it != arrayModel.end()));
          break;
        }
        case 7:
          // Which element the set holds first is not modelled, so the model is cleared whole and
          // removeAll() takes the rest.
          if (set.count() > 0) check(set.removeFirst());
          setModel.clear();
          set.removeAll();
          break;
      }
      allocator.refuseAt(-1);
      // Drops the script's own reference; the set holds another through the retain function it was
      // given.
      key->release();
      check(set.count() == std::int32_t(setModel.size()));
      check(array.count() == std::int32_t(arrayModel.size()));
    }
    check(set.verify() && array.verify());
    std::uint64_t previous = 0;
    // Index 0 is valid, and without this flag the test 0 < 0 would fail on it as the first entry.
    bool first = true;
    struct Walk {
      std::uint64_t* previous;
      bool* first;
    } walk{&previous, &first};
    array.enumerateIndicesAndValues(
        [](std::uint64_t index, Object*, void* context) {
          auto* w = static_cast<Walk*>(context);
          check(*w->first || *w->previous < index);
          *w->first = false;
          *w->previous = index;
          return true;
        },
        &walk);
  }
  check(allocator.outstanding() == 0);
}

}  // namespace

// A first byte of 7 picks mode 2, since 7 % 5 is 2. A one-byte input leaves p equal to end, so
// each mode must accept an empty range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* p = data + 1;
  const std::uint8_t* end = data + size;
  switch (data[0] % 5) {
    case 0:
      fuzzVlu(p, end);
      break;
    case 1:
      fuzzOptions(p, end);
      break;
    case 2:
      fuzzSockaddr(p, end);
      break;
    case 3:
      fuzzHex(p, end);
      break;
    case 4:
      fuzzCollections(p, end);
      break;
  }
  return 0;
}
