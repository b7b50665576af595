// net/transport/local/lcd_accessor.cpp: the slot and the listener table of
// a local-connection segment.
#include "net/transport/local/lcd_accessor.h"

#include <cassert>
#include <cstring>

#include "player/core/c_string_utils.h"

namespace {

// Manages one block of memory that holds a single message slot and a table of listener names.
// setMemory attaches the block, and the length word is the slot's state: zero means empty.
// writeMessage fills an empty slot, reads the target name back out of the message and looks it up
// in the table to decide whether the message stays. getMessage then exposes it, clearMessage
// empties the slot, and discardStaleMessage frees one that has waited too long, along with its
// listener. The table walks assume that nobody else changes the block meanwhile.
constexpr std::uint8_t kShortStringMarker = 2;
constexpr std::uint8_t kLongStringMarker = 12;
constexpr std::size_t kTailSize = 4;  // ':' ':' digit NUL

bool isTail(const std::uint8_t* table, std::size_t at) {
  // The bound comes first, so a string near the end of the table is never read past it. Any
  // character but NUL is accepted in the third place.
  return at + kTailSize <= ILcdAccessor::kTableSize && table[at] == ':' && table[at + 1] == ':' &&
         table[at + 2] != 0 && table[at + 3] == 0;
}

// Whether a record of kind character k is hidden from senders of the kind.
bool hiddenFrom(int kind, std::uint8_t k) {
  // addListener stores '1' plus the sandbox type, so kind 1 does not see listeners of types 0 and
  // 2, and kinds 0 and 2 do not see those of type 1. Other kinds see every record.
  if (kind == 1) return k == '1' || k == '3';
  if (kind == 0 || kind == 2) return k == '2';
  return false;
}

}  // namespace

std::uint32_t CoreLcdAccessor::readWord(std::size_t offset) const {
  std::uint32_t value;
  // memcpy works at any alignment. Words are in the machine's own byte order, so all users of the
  // block must share it.
  std::memcpy(&value, m_base + offset, sizeof value);
  return value;
}

void CoreLcdAccessor::writeWord(std::size_t offset, std::uint32_t value) {
  std::memcpy(m_base + offset, &value, sizeof value);
}

void CoreLcdAccessor::setMemory(std::uint8_t* base, bool initialise) {
  m_base = base;
  // Without initialise, the block is attached as it stands, with its message and listeners kept.
  if (base == nullptr || !initialise) return;
  writeWord(0, 1);
  writeWord(4, 1);
  writeWord(kTimeOffset, 0);
  writeWord(kLengthOffset, 0);
  // One NUL is enough to empty the table, since every walk stops at an empty string; bytes behind
  // it are left as they were.
  m_base[kTableOffset] = 0;
}

bool CoreLcdAccessor::isValid() const { return m_base != nullptr && readWord(0) == 1; }

// Returns the offset of the closing NUL, or kTableSize when there is none. A table holding just
// "ab", "::3" and "::1" takes 3 + 4 + 4 bytes, so the result is 11.
std::size_t CoreLcdAccessor::tableEnd() const {
  const std::uint8_t* table = m_base + kTableOffset;
  std::size_t at = 0;
  while (at < kTableSize && table[at] != 0) {
    const void* nul = std::memchr(table + at, 0, kTableSize - at);
    if (nul == nullptr) return kTableSize;
    at = std::size_t(static_cast<const std::uint8_t*>(nul) - table) + 1;
  }
  return at;
}

// Without a match, start is where the closing NUL stands, which is where addListener writes. With
// one, start and end span the name and, when both follow it, its two tails: "ab" at 0 has tails at
// 3 and 7 and ends at 11.
CoreLcdAccessor::Record CoreLcdAccessor::findListener(const char* name, int kind) const {
  const std::uint8_t* table = m_base + kTableOffset;
  std::size_t at = 0;
  while (at < kTableSize && table[at] != 0) {
    const void* nul = std::memchr(table + at, 0, kTableSize - at);
    // An unterminated string reports kTableSize as the start, which addListener takes as no room.
    if (nul == nullptr) return Record{false, kTableSize, kTableSize};
    const std::size_t next = std::size_t(static_cast<const std::uint8_t*>(nul) - table) + 1;
    const char* text = reinterpret_cast<const char*>(table + at);
    if (compareIgnoreCase(text, name) == 0) {
      if (!isTail(table, next) || !isTail(table, next + kTailSize)) return Record{true, at, next};
      // A hidden match does not end the search, so a later record of the same name can still be
      // found.
      if (!hiddenFrom(kind, table[next + kTailSize + 2])) return Record{true, at, next + 2 * kTailSize};
    }
    at = next;
  }
  return Record{false, at, at};
}

int CoreLcdAccessor::getListenerVersion(const char* name, int kind) {
  if (m_base == nullptr || name == nullptr) return 0;
  const Record record = findListener(name, kind);
  if (!record.found) return 0;
  if (record.end - record.start == std::strlen(name) + 1) return 1;  // a name alone
  const std::uint8_t* table = m_base + kTableOffset;
  // For "ab" at 0 this reads offset 0 + 2 + 1 + 2 = 5, the digit of its first tail: '3' gives 3.
  return int(table[record.start + std::strlen(name) + 1 + 2]) - '0';
}

std::vector<std::string> CoreLcdAccessor::listListenerNames(const char* prefix, const char* suffix) {
  std::vector<std::string> names;
  if (m_base == nullptr) return names;
  const std::size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
  const std::size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
  const std::uint8_t* table = m_base + kTableOffset;
  const std::size_t end = tableEnd();
  for (std::size_t at = 0; at < end;) {
    const char* text = reinterpret_cast<const char*>(table + at);
    const std::size_t length = strnlen(text, end - at);
    if (length == end - at) break;  // runs off an unterminated table
    at += length + 1;
    // Leaves out the tails, which begin with a colon, and also any name whose second character is
    // one.
    if (length == 0 || text[0] == ':' || (length > 1 && text[1] == ':')) continue;
    if (prefixLength > 0 && compareIgnoreCaseN(text, prefix, std::int32_t(prefixLength)) != 0) continue;
    // The length is compared first, so the suffix pointer cannot land before the start of the
    // text.
    if (suffixLength > 0 && (length < suffixLength ||
                             compareIgnoreCaseN(text + length - suffixLength, suffix, std::int32_t(suffixLength)) != 0))
      continue;
    names.emplace_back(text, length);
  }
  return names;
}

bool CoreLcdAccessor::removeListener(const char* name, int kind) {
  if (m_base == nullptr || name == nullptr) return false;
  const Record record = findListener(name, kind);
  if (!record.found) return false;
  std::uint8_t* table = m_base + kTableOffset;
  const std::size_t end = tableEnd();
  // Counting the closing NUL lets the move below carry it along. With records at 0 to 11 and 11 to
  // 22, last is 23: removing the first moves 12 bytes down, and the new closing NUL stands at 11.
  const std::size_t last = end < kTableSize ? end + 1 : kTableSize;  // through the closing NUL
  // Keeps the unsigned subtraction in the move from wrapping.
  if (record.end > last) return false;
  std::memmove(table + record.start, table + record.end, last - record.end);
  // Zeroes the bytes the move vacated, so no remains of old records lie behind the new end.
  std::memset(table + last - (record.end - record.start), 0, record.end - record.start);
  return true;
}

bool CoreLcdAccessor::addListener(const char* name, int kind, int sandboxType, char versionChar) {
  if (m_base == nullptr || name == nullptr || sandboxType < 0 || sandboxType > 8) return false;
  const Record record = findListener(name, kind);
  // Only a record visible to this kind blocks the name; one hidden from it does not, so a name can
  // stand in the table more than once.
  if (record.found || record.start >= kTableSize) return false;
  const std::size_t nameLength = std::strlen(name);
  // Name and NUL, two tails and a new closing NUL: "ab" needs 2 + 1 + 8 + 1 = 12 bytes.
  const std::size_t needed = nameLength + 1 + 2 * kTailSize + 1;
  if (needed > kTableSize - record.start) return false;
  std::uint8_t* out = m_base + kTableOffset + record.start;
  std::memcpy(out, name, nameLength + 1);
  out += nameLength + 1;
  // Sandbox types 0 to 8 become the single characters '1' to '9', which is why larger ones are
  // refused above. The last zero closes the table again.
  const std::uint8_t tails[2 * kTailSize + 1] = {':', ':', std::uint8_t(versionChar), 0,
                                                  ':', ':', std::uint8_t('1' + sandboxType), 0, 0};
  std::memcpy(out, tails, sizeof tails);
  return true;
}

bool CoreLcdAccessor::readTargetName(char* buffer, std::size_t capacity) {
  if (m_base == nullptr) return false;
  const std::uint32_t length = readWord(kLengthOffset);
  if (length <= 1 || length > std::uint32_t(kMaxMessage)) return false;
  const std::uint8_t* message = m_base + kMessageOffset;
  // The sums are 64-bit, so even a four-byte name length near the 32-bit maximum cannot wrap past
  // the bounds check.
  std::uint64_t header = 0;
  std::uint64_t nameLength = 0;
  if (message[0] == kShortStringMarker) {
    header = 3;
    if (length < header) return false;
    // The length is big-endian: bytes 2, 0, 3 announce a three-character name starting at offset
    // 3, which needs a message of at least 6 bytes and a buffer of 4.
    nameLength = std::uint64_t(message[1]) << 8 | message[2];
  } else if (message[0] == kLongStringMarker) {
    header = 5;
    if (length < header) return false;
    nameLength = std::uint64_t(message[1]) << 24 | std::uint64_t(message[2]) << 16 | std::uint64_t(message[3]) << 8 |
                 message[4];
  } else {
    return false;
  }
  if (header + nameLength > length || nameLength + 1 > capacity) return false;
  std::memcpy(buffer, message + header, nameLength);
  buffer[nameLength] = 0;
  return true;
}

int CoreLcdAccessor::writeMessage(const std::uint8_t* data, std::int32_t length, int swfVersion, int expectedVersion,
                                  int senderSandboxType) {
  if (m_base == nullptr) return kSlotBusy;
  if (readWord(kLengthOffset) != 0) return kSlotBusy;
  if (data == nullptr || length <= 0 || length > kMaxMessage) return kRefused;
  writeWord(kTimeOffset, getLockTime());
  // A nonzero length marks the slot as taken before the bytes are copied, so no reader may look
  // until this call is done.
  writeWord(kLengthOffset, std::uint32_t(length));
  std::memcpy(m_base + kMessageOffset, data, std::size_t(length));
  char name[kNameCapacity];
  // A message whose target name cannot be read, or does not fit the buffer, stays in the slot and
  // counts as delivered.
  if (!readTargetName(name, sizeof name)) return kDelivered;
  const int version = getListenerVersion(name, senderSandboxType);
  if (version == 0) {
    clearMessage();
    return kRefused;
  }
  // Up to swfVersion 8 any listener will do. With 9, expectedVersion 3 and a listener of version
  // 4, the sender is refused but the message stays; with 11 it is also cleared.
  if (swfVersion <= 8 || version == expectedVersion) return kDelivered;
  if (swfVersion == 9 || swfVersion == 10) return kRefused;  // left for that listener
  clearMessage();
  return kRefused;
}

void CoreLcdAccessor::clearMessage() {
  if (m_base == nullptr) return;
  writeWord(kTimeOffset, 0);
  // Only this word frees the slot; the message bytes stay until the next write.
  writeWord(kLengthOffset, 0);
}

bool CoreLcdAccessor::getMessage(const std::uint8_t*& data, std::int32_t& length) {
  data = nullptr;
  length = 0;
  if (m_base == nullptr) return false;
  const std::uint32_t stored = readWord(kLengthOffset);
  if (stored < 1 || stored > std::uint32_t(kMaxMessage)) return false;
  // The pointer leads into the block itself, so it is good only until the slot is cleared or
  // rewritten.
  data = m_base + kMessageOffset;
  length = std::int32_t(stored);
  return true;
}

bool CoreLcdAccessor::discardStaleMessage() {
  if (m_base == nullptr || readWord(kLengthOffset) == 0) return false;
  // Unsigned: every writer stamped before our lock, so a stamp ahead of it
  // (another writer's garbage) counts as a long wait, not a slot held for
  // weeks.
  if (getLockTime() - readWord(kTimeOffset) <= getStaleTimeout()) return false;
  char name[kNameCapacity];
  if (readTargetName(name, sizeof name)) {
    // Repeats because a name may have several records; each success shortens the table, so the
    // loop ends.
    while (removeListener(name, kAnyKind)) {
    }
  }
  clearMessage();
  return true;
}

std::uint32_t hashUserId(std::uint32_t userId) {
  std::uint32_t k = userId;
  // The steps rely on unsigned arithmetic wrapping at 32 bits. User id 0 comes out as 0xB713B713.
  k = ~(k << 15) + k;
  k = k ^ (k >> 10);
  k = k + (k << 3);
  k = k ^ (k >> 6);
  k = k + (k << 2) + (k << 14);
  k = k ^ (k >> 16);
  // Zero is mapped to 1, so the result is never 0.
  return k == 0 ? 1 : k;
}
