// older/object/constant_pool.cpp
#include "older/object/constant_pool.h"

#include <cstring>
#include <new>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/swf/s_parser.h"

namespace {

// One byte more than the length is allocated for the closing zero. The caller owns the copy.
char* copyBytes(const void* bytes, std::size_t length) {
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(length + 1, 0));
  // With length 0 the source may be null, which memcpy must not be given.
  if (length != 0) std::memcpy(copy, bytes, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

// The entries sit directly behind the pool in the same allocation, which is why their size is
// requested as extra and the memory is scanned by the collector.
ConstantPool* ConstantPool::make(PlayerScriptCore& player, const std::uint8_t* data, std::uint32_t dataLength,
                                 const std::uint32_t* offsets, std::uint32_t count) {
  // Widened first: with 8-byte atoms, 0x20000000 entries would already wrap a 32-bit product to 0.
  const std::uint64_t extra = std::uint64_t(sizeof(ScriptAtom)) * count;
  Vxgc::GC* gc = player.collector();
  auto* pool = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, std::size_t(extra))
      ConstantPool(player, data, dataLength, count);
  ScriptAtom* entries = pool->entries();
  // Offset 5 is stored as word 40; its clear low three bits make it an integer, and get shifts it
  // back by 3.
  for (std::uint32_t i = 0; i < count; ++i)
    entries[i] = ScriptAtom::fromWord(std::uintptr_t(offsets[i]) << 3);  // an integer: not yet interned
  return pool;
}

// An entry of integer kind is still an offset. The first successful call replaces it with the
// name, and later calls no longer touch the data.
bool ConstantPool::get(std::uint32_t index, ScriptAtom& out) {
  if (index >= m_count) {
    out = ScriptAtom();
    return false;
  }
  ScriptAtom& entry = entries()[index];
  if (entry.kind() == ScriptAtom::kInt) {
    const std::uint64_t offset = std::uint64_t(entry.word() >> 3);
    if (m_data == nullptr || offset >= m_dataLength) {
      out = ScriptAtom();
      return false;
    }
    // A string that runs to the end of the data is cut there.
    const auto* start = reinterpret_cast<const char*>(m_data + offset);
    // With 100 bytes of data and offset 96, at most 4 bytes are read.
    const std::string text(start, strnlen(start, m_dataLength - offset));
    ScriptAtom name;
    m_player->newStringAtomForVersion(name, text.c_str(), m_player->getSwfVersion());
    // The entry is written directly, not through a field that does its own barrier, so the pool is
    // reported before the store.
    Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), this);
    entry = name;
  }
  out = entry;
  return true;
}

// An entry whose offset was out of range stays an integer; the null data pointer then makes get go
// on returning false for it.
void ConstantPool::resolveAll() {
  ScriptAtom ignored;
  for (std::uint32_t i = 0; i < m_count; ++i) static_cast<void>(get(i, ignored));
  m_data = nullptr;
}

// The bytes are copied before the use count drops, since the movie's data may go once nobody
// counts on it.
void copyBorrowedMovieData(BorrowedMovieData& record) {
  char* copy = copyBytes(record.m_data, record.m_length);
  record.m_data = reinterpret_cast<const std::uint8_t*>(copy);
  if (record.m_useCount != nullptr) --*record.m_useCount;
  record.m_owner = nullptr;
  record.m_useCount = nullptr;
  record.m_word = 0;
}

// Sets every field, as the struct has no default values of its own.
void StreamSoundRecord::init() {
  m_flags[0] = m_flags[1] = 0;
  m_format = 11;
  for (std::int32_t& w : m_words) w = 0;
  m_active = 1;
  m_started = 0;
  m_position = 0;
  m_pending = 0;
  m_samples = 0;
  m_frame = 0;
  m_blocked = 0;
  for (std::int32_t& c : m_counters) c = 0;
  m_volume[0] = m_volume[1] = 100;
  m_pan[0] = m_pan[1] = 0;
  m_level = 100;
}

// With the bytes "ab", zero, "c" and end 4, the first call gives "ab" and moves to 3; the second
// gives "c", moves to 4 and sets the error flag. A position equal to the end gives an empty copy,
// not null, also with the flag set.
char* ByteReader::readStringCopy() {
  if (m_position < 0 || (m_end >= 0 && m_position > m_end)) {
    m_error = 1;
    return nullptr;
  }
  const std::int64_t start = m_position;
  std::int64_t stop = start;
  while ((m_end < 0 || stop < m_end) && m_data[stop] != 0) ++stop;
  if (m_end >= 0 && stop >= m_end) {
    m_error = 1;
    m_position = m_end;
  } else {
    m_position = stop + 1;
  }
  return copyBytes(m_data + start, std::size_t(stop - start));
}

char* parserStringCopy(SParser& parser) {
  const char* text = parser.getString();
  return text != nullptr ? copyBytes(text, std::strlen(text)) : nullptr;
}
