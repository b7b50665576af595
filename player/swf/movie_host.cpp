// player/swf/movie_host.cpp: the defaults that free what no layer above takes
// (a movie buffer, a placed bitmap record).
#include "player/swf/movie_host.h"

#include "player/swf/movie_buffer.h"
#include "player/swf/s_character.h"

void MovieHost::releaseMovieBuffer(std::unique_ptr<MovieBuffer> buffer) { buffer.reset(); }

// Without a display list nobody shows the record.
void MovieHost::placeBitmapRecord(ScriptThread&, SCharacter* record, std::uint16_t) {
  if (record == nullptr) return;
  record->freeData();
  delete record;
}
