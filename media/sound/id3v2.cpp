// media/sound/id3v2.cpp
#include "media/sound/id3v2.h"

#include <zlib.h>

#include <cstring>
#include <span>

#include "platform/host/id3_reader.h"

namespace {

// Inflated frames are never larger than zlib's best ratio allows, nor than
// a text frame can sensibly be.
constexpr std::uint64_t kInflateRatio = 1032;
// The ratio limit binds first for small frames: 100 compressed bytes may declare at most 103200.
// From 16257 compressed bytes on, this 16 MiB cap is the lower one.
constexpr std::uint64_t kMaxInflated = 16u << 20;

// Joins four bytes of seven bits each, ignoring every top bit, so the result stays below 2^28.
// Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
std::uint32_t synchsafe(const std::uint8_t* b) {
  return std::uint32_t(b[0] & 0x7F) << 21 | std::uint32_t(b[1] & 0x7F) << 14 | std::uint32_t(b[2] & 0x7F) << 7 |
         std::uint32_t(b[3] & 0x7F);
}

}  // namespace

ID3V2::ID3V2() = default;
ID3V2::~ID3V2() = default;

// Returns -1 when there is no supported tag, 0 when the buffer ends before the tag does, and
// otherwise the tag's full length including its ten-byte header. Only the last case creates a
// reader, so nextFrame finds nothing after the other two.
int ID3V2::parseHeader(const std::uint8_t* data, int length) {
  m_data = data;
  m_bufferLength = length;
  m_tagEnd = -1;
  m_majorVersion = 4;
  m_reader.reset();
  if (data == nullptr || length <= 9 || std::memcmp(data, "ID3", 3) != 0) return -1;
  m_tagEnd = 10;
  m_majorVersion = data[3];
  if (m_majorVersion < 2 || m_majorVersion > 4) return -1;
  const std::uint8_t flags = data[5];
  if (flags & ~0xD0) return -1;
  // The stored size leaves out the ten header bytes. A stored 257 makes the tag end at offset 267.
  m_tagEnd = std::int32_t(synchsafe(data + 6)) + 10;
  if (length < m_tagEnd) return 0;
  m_unsynchronised = (flags & 0x80) != 0;
  m_reader = std::make_unique<ID3V2Reader>(std::span<const std::uint8_t>(data, std::size_t(m_tagEnd)));
  m_reader->seek(10);
  if (flags & 0x40) {
    const std::uint32_t size = m_majorVersion == 4 ? m_reader->readSynchsafe(4) : m_reader->readBigEndian(4, false);
    // The version 4 size counts its own four bytes, which are already read; version 3 leaves them
    // out. A stored 10 therefore skips 6 more bytes in version 4 and 10 in version 3.
    const std::uint32_t rest = m_majorVersion == 4 ? (size >= 4 ? size - 4 : 0) : size;
    m_reader->seek(m_reader->position() + rest);
  }
  return m_tagEnd;
}

// Advances to the next readable text, link or comment frame and returns 1, or 0 at the end or on
// malformed data. Both returned pointers refer to members that the next call may overwrite, so the
// caller must copy what it keeps.
int ID3V2::nextFrame(const char** id, const char** text, int version) {
  if (m_reader == nullptr || m_majorVersion == 2) return 0;
  ID3V2Reader& reader = *m_reader;
  const bool v4 = m_majorVersion == 4;
  for (;;) {
    if (reader.position() >= std::size_t(m_tagEnd)) return 0;
    std::string frameId;
    reader.readBytes(4, &frameId, m_unsynchronised);
    // Four zero bytes where an identifier belongs are padding, which ends the frames.
    if (frameId.size() < 4 || (frameId[0] == 0 && frameId[1] == 0 && frameId[2] == 0 && frameId[3] == 0)) return 0;
    std::int64_t size = v4 ? reader.readSynchsafe(4) : reader.readBigEndian(4, m_unsynchronised);
    if (size > std::int64_t(m_tagEnd) - std::int64_t(reader.position())) return 0;
    std::string flagBytes;
    reader.readBytes(2, &flagBytes, m_unsynchronised);
    if (flagBytes.size() < 2) return 0;
    const std::uint8_t status = std::uint8_t(flagBytes[0]);
    const std::uint8_t formatFlags = std::uint8_t(flagBytes[1]);
    const std::uint32_t allFlags = std::uint32_t(status) << 8 | formatFlags;
    bool acceptable = true;
    bool unsynchronised = m_unsynchronised;
    bool compressed = false;
    std::int64_t expected = -1;
    if (v4) {
      if (formatFlags & 0x02) unsynchronised = true;
      // Every optional field read here comes off size, so that size stays the payload still unread
      // and skipping it lands on the next frame.
      if (formatFlags & 0x40) reader.readBytes(1, nullptr, unsynchronised), --size;
      if (formatFlags & 0x04) {
        reader.readBytes(1, nullptr, unsynchronised), --size;
        acceptable = false;
      } else if (allFlags & 0x8FB0) {
        acceptable = false;
      }
      // A compressed frame without a declared length leaves expected at -1, which ends the listing
      // below.
      compressed = (formatFlags & 0x08) != 0;
      if (formatFlags & 0x01) expected = reader.readSynchsafe(4), size -= 4;
    } else {
      if (formatFlags & 0x80) {
        expected = reader.readBigEndian(4, unsynchronised), size -= 4;
        compressed = true;
      }
      if (formatFlags & 0x40) {
        reader.readBytes(1, nullptr, unsynchronised), --size;
        acceptable = false;
      } else if (allFlags & 0x1F1F) {
        acceptable = false;
      }
      if (formatFlags & 0x20) reader.readBytes(1, nullptr, unsynchronised), --size;
    }
    const bool isText = frameId[0] == 'T';
    const bool isLink = frameId[0] == 'W';
    const bool isComment = frameId == "COMM";
    const bool hasDescription = isComment || frameId.compare(1, 3, "XXX") == 0;
    if (!acceptable || !(isText || isLink || isComment) || size <= 0) {
      // Rejected frames are still read through, keeping the reader aligned.
      if (size > 0) reader.readBytes(int(size), nullptr, unsynchronised);
      continue;
    }
    std::string frame;
    reader.readBytes(int(size), &frame, unsynchronised);
    if (compressed) {
      // The declared length must be one that the compressed bytes can give.
      if (expected < 0 || std::uint64_t(expected) > kMaxInflated ||
          std::uint64_t(expected) > std::uint64_t(frame.size()) * kInflateRatio)
        return 0;
      std::string inflated(std::size_t(expected), '\0');
      uLongf produced = uLongf(expected);
      if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &produced,
                     reinterpret_cast<const Bytef*>(frame.data()), uLong(frame.size())) != Z_OK ||
          produced != uLongf(expected))
        return 0;
      frame = std::move(inflated);
    }
    std::memcpy(m_frameId, frameId.data(), 4);
    m_frameId[4] = 0;
    if (frame.empty()) continue;
    const int encoding = std::uint8_t(frame[0]);
    std::size_t at = 1;
    // A comment's three-byte language code sits between the encoding byte and the text.
    if (isComment) at += 3;
    if (encoding > 3) continue;
    std::span<const std::uint8_t> body;
    if (at < frame.size())
      body = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame.data()) + at, frame.size() - at);
    // Above version 8 an empty body yields empty text; otherwise m_text keeps its earlier value.
    if (version > 8) m_text.clear();
    if (!body.empty() || version > 8) {
      std::string decoded;
      std::size_t used = reader.decodeText(decoded, body, encoding);
      if (hasDescription) {
        // The value follows the description's terminator.
        decoded.clear();
        // A WXXX address is Latin-1 whatever encoding its description uses.
        const int valueEncoding = frameId == "WXXX" ? 0 : encoding;
        reader.decodeText(decoded, body.subspan(std::min(used, body.size())), valueEncoding);
      }
      // Going through c_str() cuts the text at its first zero character.
      m_text.assign(decoded.c_str());
    }
    *id = m_frameId;
    *text = m_text.c_str();
    return 1;
  }
}

// Shortens the string in place, so it must be writable; one of only whitespace becomes empty.
void trimTrailingWhitespace(char* s) {
  if (s == nullptr) return;
  for (std::size_t n = std::strlen(s); n > 0; --n) {
    const char c = s[n - 1];
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
    s[n - 1] = 0;
  }
}
