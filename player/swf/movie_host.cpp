// player/swf/movie_host.cpp: the default release of a movie buffer.
#include "player/swf/movie_host.h"

#include "player/swf/movie_buffer.h"

void MovieHost::releaseMovieBuffer(std::unique_ptr<MovieBuffer> buffer) { buffer.reset(); }
