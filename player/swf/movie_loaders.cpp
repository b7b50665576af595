// player/swf/movie_loaders.cpp: the data operations of the loader kinds.
#include "player/swf/movie_loaders.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/swf/movie_host.h"

DebugInfoLoader::DebugInfoLoader(MovieHost& host, ScriptPlayer& debugged)
    : ScriptPlayer(host), m_debugged(debugged.getHandle()) {
  m_debugged->addRef();
}

DebugInfoLoader::~DebugInfoLoader() {
  if (m_debugged != nullptr) m_debugged->release();
}

void DebugInfoLoader::swfDataComplete() {
  // The debugger hooks of this player take no debug data.
  if (m_debugged != nullptr) {
    m_debugged->release();
    m_debugged = nullptr;
  }
  freeDataBuffer();
  host().networkOperationDone(*this);
}

void ApplicationLoader::streamData(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  m_bytesReceived += count;
  appendSniffData(bytes, count);
}

void ApplicationLoader::appendSniffData(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  if (!m_sniff) {
    const bool announced = m_bytesTotalHint != -1 && m_bytesTotalHint > 0;
    const bool streamingSound = (m_loadMethodFlags & kStreamingSoundLoad) != 0;
    const std::int32_t capacity = announced && !streamingSound ? std::max(m_bytesTotalHint, count) : count;
    m_sniff.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!m_sniff) return;
    m_sniffLength = 0;
    m_sniffCapacity = capacity;
  } else if (std::int64_t{m_sniffLength} + count > m_sniffCapacity) {
    const std::int64_t capacity = std::int64_t{m_sniffLength} + std::max(count, m_sniffLength / 5);
    if (capacity < std::int64_t{m_sniffLength} + count || capacity > 0x7FFFFFFF) return;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!grown) return;
    std::memcpy(grown.get(), m_sniff.get(), static_cast<std::size_t>(m_sniffLength));
    m_sniff = std::move(grown);
    m_sniffCapacity = static_cast<std::int32_t>(capacity);
  }
  std::memcpy(m_sniff.get() + m_sniffLength, bytes, static_cast<std::size_t>(count));
  m_sniffLength += count;
}

void NetStreamFileLoader::pushSwfData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_stream == nullptr) return;
  if (!m_sawData && !m_stream->createdLoader(*this)) m_stream->adoptAddress(m_url.text.c_str());
  m_sawData = true;
  m_stream->streamData(bytes, count, m_bytesTotalHint);
}

void NetStreamFileLoader::swfDataComplete() {
  if (m_stream != nullptr) m_stream->streamEnded();
  delete this;
}

void PolicyFileLoader::streamData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_status == kStatusNoMemory) return;
  appendToDataBuffer(bytes, count);
}

void PolicyFileLoader::swfDataComplete() {
  if (m_requester != nullptr) {
    // The buffer keeps a byte beyond its capacity for this terminator.
    const char* text = "";
    if (std::uint8_t* data = dataBuffer()) {
      data[m_bytesLoaded] = 0;
      text = reinterpret_cast<const char*>(data);
    }
    m_requester->policyFileLoaded(m_requestUrl.text, m_finalUrl.text, m_succeeded, text, responseHeaders());
  }
  freeDataBuffer();
  delete this;
}
