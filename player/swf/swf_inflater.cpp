// player/swf/swf_inflater.cpp: the zlib calls of a compressed movie.
#include "player/swf/swf_inflater.h"

int SwfInflater::init() {
  end();
  m_stream = z_stream{};
  m_ended = false;
  m_initResult = inflateInit2(&m_stream, 15);
  m_live = m_initResult == Z_OK;
  return m_initResult;
}

SwfInflater::Result SwfInflater::inflateChunk(const std::uint8_t* input, std::uint32_t inputLength,
                                              std::uint8_t* output, std::uint32_t outputLength) {
  using enum Status;
  if (m_ended) return {kEnded, 0, inputLength};
  if (!m_live) return {};
  m_stream.next_in = const_cast<Bytef*>(input);
  m_stream.avail_in = inputLength;
  m_stream.next_out = output;
  m_stream.avail_out = outputLength;
  const int rc = inflate(&m_stream, Z_NO_FLUSH);
  Result r;
  r.produced = outputLength - m_stream.avail_out;
  r.consumed = inputLength - m_stream.avail_in;
  if (rc == Z_STREAM_END) {
    m_ended = true;
    r.status = kEnded;
    return r;
  }
  // Z_BUF_ERROR only says that no progress was possible: without input that
  // is success, with input left it is a full output.
  if (rc != Z_OK && rc != Z_BUF_ERROR) return r;
  r.status = m_stream.avail_in == 0 ? kOk : kOutputFull;
  return r;
}

void SwfInflater::end() {
  if (m_live) inflateEnd(&m_stream);
  m_live = false;
}
