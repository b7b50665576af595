// player/swf/movie_loaders.cpp: the data operations of the loader kinds.
#include "player/swf/movie_loaders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "player/swf/movie_host.h"

DebugInfoLoader::DebugInfoLoader(MovieHost& host, ScriptPlayer& debugged)
    : ScriptPlayer(host), m_debugged(debugged.getHandle()) {
  m_debugged->addRef();
}

void DebugInfoLoader::holdDebuggedMovie(ScriptPlayerHandle* handle) {
  if (handle != nullptr) handle->addRef();
  if (m_debugged != nullptr) m_debugged->release();
  m_debugged = handle;
}

DebugInfoLoader::~DebugInfoLoader() {
  if (m_debugged != nullptr) m_debugged->release();
}

bool DebugInfoLoader::swfDataComplete(bool ok, std::int32_t) {
  // The debugger hooks of this player take no debug data. A debugged movie
  // that waited for its debug information with all its data in goes on.
  if (m_debugged != nullptr) {
    ScriptPlayer* target = m_debugged->player;
    if (target != nullptr && target->buffer() != nullptr && target->m_totalLength >= 0 &&
        target->m_bytesLoaded >= target->m_totalLength) {
      target->processData();
      host().startFrameClock();
    }
    m_debugged->release();
    m_debugged = nullptr;
  }
  host().networkOperationDone(*this);
  discard();
  return false;
}

void ApplicationLoader::streamData(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  m_bytesReceived += count;
  appendSniffData(bytes, count);
}

namespace {
std::atomic<NetStreamDataSink::Finder> g_sinkFinder{nullptr};
}  // namespace

void NetStreamDataSink::setFinder(Finder finder) { g_sinkFinder.store(finder); }

NetStreamDataSink* NetStreamDataSink::find(ScriptObjectBase* owner) {
  const Finder finder = g_sinkFinder.load();
  return finder != nullptr && owner != nullptr ? finder(owner) : nullptr;
}

void NetStreamFileLoader::pushSwfData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_stream == nullptr) return;
  if (!m_sawData && !m_stream->createdLoader(*this)) m_stream->adoptAddress(m_url.text.c_str());
  m_sawData = true;
  m_stream->streamData(bytes, count, m_bytesTotalHint);
}

bool NetStreamFileLoader::swfDataComplete(bool, std::int32_t) {
  // Forgotten first: the stream's end may run script that plays anew.
  if (NetStreamDataSink* stream = m_stream) {
    m_stream = nullptr;
    stream->streamEnded();
  }
  delete this;
  return false;
}

void PolicyFileLoader::streamData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_status == kStatusNoMemory) return;
  appendToDataBuffer(bytes, count);
}

bool PolicyFileLoader::swfDataComplete(bool ok, std::int32_t) {
  if (m_requester != nullptr) {
    // The buffer keeps a byte beyond its capacity for this terminator.
    const char* text = "";
    if (std::uint8_t* data = dataBuffer()) {
      data[m_bytesLoaded] = 0;
      text = reinterpret_cast<const char*>(data);
    }
    m_requester->policyFileLoaded(m_requestUrl.text, m_finalUrl.text, ok, text, responseHeaders());
  }
  discard();
  return false;
}
