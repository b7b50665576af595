// player/swf/movie_record_table.cpp
#include "player/swf/movie_record_table.h"

#include "gc/system_alloc.h"

// Frees a record's buffers before the record, because their pointers live inside it; emptying the
// table waits until the walk has visited each value, as removeAll frees no records.
void freeMovieTableRecord(HashTable::Word value, void*) {
  auto* record = reinterpret_cast<MovieTableRecord*>(value);
  if (record == nullptr) return;
  if (record->m_firstBuffer != nullptr) Vxgc::systemFree(record->m_firstBuffer);
  if (record->m_secondBuffer != nullptr) Vxgc::systemFree(record->m_secondBuffer);
  Vxgc::systemFree(record);
}

void MovieRecordTable::freeRecords(void* movie) {
  forEachValue(freeMovieTableRecord, movie);
  removeAll();
}
