// player/swf/script_thread.cpp: timeline construction and destruction.
#include "player/swf/script_thread.h"

#include "player/swf/movie_host.h"

ScriptThread::ScriptThread(MovieHost& host) : m_host(&host) {
  m_end = kUnknownEnd;
  m_flags = static_cast<std::uint16_t>((m_flags | kJumped) & ~(0x8 | 0x100 | 0x200 | 0x400 | 0x800));
  resetPlayState();
  m_host->registerTimeline(*this);
}

ScriptThread::~ScriptThread() { m_host->unregisterTimeline(*this); }

void ScriptThread::resetPlayState() {
  m_currentFrame = -1;
  m_frameLabel = nullptr;
  m_flags |= kLoop | kPlaying | kPlayingToo;
}
