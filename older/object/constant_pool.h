// older/object/constant_pool.h: helpers beside the object model that serve a
// movie's data: ConstantPool, the pool of script names whose strings stay in
// the movie's bytes until first used; copyBorrowedMovieData, which gives a
// record its own copy of bytes it borrowed from a movie being released;
// StreamSoundRecord, a timeline's streaming-sound record in its initial state;
// and the readers that copy a zero-terminated string out of a byte stream.
// Copies are in system memory (Vxgc::systemFree). Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/script_atom.h"

class PlayerScriptCore;
class SParser;

class ConstantPool : public Vxgc::GCObject {
 public:
  // count entries, entry i holding the offset of its string in data (of
  // dataLength bytes, which must outlive the pool until resolveAll).
  [[nodiscard]] static ConstantPool* make(PlayerScriptCore& player, const std::uint8_t* data,
                                          std::uint32_t dataLength, const std::uint32_t* offsets,
                                          std::uint32_t count);
  // The entry as an interned name (interned on first use for the running
  // version), borrowed. False with undefined for an index at or beyond the
  // count, or an offset outside the data.
  [[nodiscard]] bool get(std::uint32_t index, ScriptAtom& out);
  // Interns every entry, so the pool no longer refers to the movie's bytes.
  void resolveAll();
  [[nodiscard]] std::uint32_t count() const { return m_count; }
  [[nodiscard]] const ScriptAtom& entry(std::uint32_t index) const { return entries()[index]; }

 private:
  ConstantPool(PlayerScriptCore& player, const std::uint8_t* data, std::uint32_t dataLength, std::uint32_t count)
      : m_player(&player), m_data(data), m_dataLength(dataLength), m_count(count) {}
  [[nodiscard]] ScriptAtom* entries() { return reinterpret_cast<ScriptAtom*>(this + 1); }
  [[nodiscard]] const ScriptAtom* entries() const { return reinterpret_cast<const ScriptAtom*>(this + 1); }

  PlayerScriptCore* m_player;
  const std::uint8_t* m_data;  // null once every entry is interned
  std::uint32_t m_dataLength;
  std::uint32_t m_count;
};

// A range a record borrows from a movie's data, shared with the movie by a
// use count.
struct BorrowedMovieData {
  const std::uint8_t* m_data = nullptr;
  std::uint32_t m_length = 0;
  std::int32_t* m_useCount = nullptr;  // the movie data's shared use count
  std::uint32_t m_word = 0;
  void* m_owner = nullptr;  // the movie data's owner
};
// The record gets its own zero-terminated copy (system memory, the record's
// from now on) and lets go of the movie's data: one use fewer, no owner.
void copyBorrowedMovieData(BorrowedMovieData& record);

// A timeline's streaming-sound record (made on first use by the timeline).
struct StreamSoundRecord {
  std::uint8_t m_flags[2];
  std::int32_t m_format;
  std::int32_t m_words[5];
  std::uint8_t m_active;
  std::uint8_t m_started;
  std::int32_t m_position;
  std::uint8_t m_pending;
  std::int64_t m_samples;
  std::int32_t m_frame;
  std::uint8_t m_blocked;
  std::int32_t m_counters[3];
  std::int32_t m_volume[2];
  std::int32_t m_pan[2];
  std::int32_t m_level;
  // The initial state: format 11, active, volumes and level 100.
  void init();
};

// A cursor over bytes: end -1 when the data has no known end.
struct ByteReader {
  const std::uint8_t* m_data = nullptr;
  std::int64_t m_position = 0;
  std::int64_t m_end = -1;
  std::uint8_t m_error = 0;
  // A copy of the bytes from the position up to the next zero byte, the
  // position then past it. Data that ends first sets the error flag and
  // copies up to the end; a position outside the data sets it and gives null.
  [[nodiscard]] char* readStringCopy();
};

// A copy of the parser's next string (SParser::getString); null stays null.
[[nodiscard]] char* parserStringCopy(SParser& parser);
