// player/swf/movie_record_table.h: the movie's first record table, a hash
// table of 127 chains whose values are records in system memory, each with
// up to two buffers of its own. The movie reset frees every record and its
// buffers through freeMovieTableRecord before it empties the table; the
// table's own entry clean-up frees nothing, so each record goes exactly once.
#pragma once

#include <cstdint>

#include "player/core/hash_table.h"

// A record of the table (system memory, Vxgc::systemAlloc).
struct MovieTableRecord {
  std::uint32_t m_words[2];
  void* m_firstBuffer;   // system memory, or null
  void* m_secondBuffer;  // system memory, or null
};

// HashTable::forEachValue's callback: frees the record's buffers, then the
// record itself; a null record is ignored. movie is not used.
void freeMovieTableRecord(HashTable::Word record, void* movie);

class MovieRecordTable : public HashTable {
 public:
  static constexpr std::int32_t kChains = 127;
  MovieRecordTable() : HashTable(kChains) {}
  // Frees every record (freeMovieTableRecord) and empties the table.
  void freeRecords(void* movie);
  ~MovieRecordTable() override { freeRecords(nullptr); }
};
