// net/rtmp/mp4/xmp_file.cpp: the top-level box walk that finds the XMP
// packet, and its script-data record.
#include "net/rtmp/mp4/xmp_file.h"

#include <cstring>
#include <limits>

#include "gc/system_alloc.h"
#include "net/rtmp/files/byte_sources.h"

namespace {

constexpr std::uint8_t kXmpIdentifier[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                             0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// Whether a 64-bit length needs clamping to 32 bits.
bool clampLength(std::int64_t value, std::uint32_t& result) {
  if (value < 0) {
    result = 0;
    return true;
  }
  if (value > 0xFFFFFFFFll) {
    result = 0xFFFFFFFFu;
    return true;
  }
  result = static_cast<std::uint32_t>(value);
  return false;
}

}  // namespace

void XMPFile::reset() {
  fFailed = fFound = false;
  Vxgc::systemFree(fText);
  fText = nullptr;
  fTextLength = 0;
  fWriter.clear();
  fResume = -1;
  fMovieSeen = false;
}

bool XMPFile::parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) {
  if (fFailed) return false;
  if (end == -1) {
    if (fResume < 0) fResume = 0;
    if (!io.seekTo(fResume, SEEK_ORIGIN_START) || !io.getSize(end)) return false;
  }
  bool& movieSeen = fMovieSeen;
  bool error = false;
  for (;;) {
    if (fFound) return true;
    std::int64_t start = 0;
    if (!io.getPosition(start) || (sizeLimit >= 0 && start >= sizeLimit - 1)) {
      fFailed = true;
      return fFound;
    }
    // A walk that stops here for want of bytes goes on from this box.
    fResume = start;
    std::uint64_t size = readUInt(io, 4, error);
    const auto type = static_cast<std::uint32_t>(readUInt(io, 4, error));
    std::int64_t header = 8;
    if (error) return false;
    if (size == 0) {
      io.seekTo(end, SEEK_ORIGIN_START);
      return fFound;
    }
    if (size == 1) {
      size = readUInt(io, 8, error);
      if (error) return false;
      header = 16;
    }
    // A box under its header or past any representable end cannot be
    // stepped over: the walk would stand still or go backwards.
    if (size < static_cast<std::uint64_t>(header) ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - start)) {
      fFailed = true;
      return false;
    }
    const std::int64_t boxEnd = start + static_cast<std::int64_t>(size);
    std::int64_t remaining = static_cast<std::int64_t>(size) - header;
    if (type == 0x6D6F6F76) {  // 'moov'
      movieSeen = true;
    } else if (type == 0x75756964) {  // 'uuid'
      std::int64_t available = 0;
      if (!io.getSize(available) || available < boxEnd) {
        if (sizeLimit >= 0 && sizeLimit < boxEnd) fFailed = true;
        return false;
      }
      std::uint8_t identifier[16];
      io.readExact(identifier, 16, error);
      if (error) return false;
      remaining -= 16;
      if (remaining >= 0 && remaining < kMaxPacket && std::memcmp(identifier, kXmpIdentifier, 16) == 0) {
        std::uint32_t length = 0;
        if (clampLength(remaining, length)) {
          fFailed = true;
          return false;
        }
        // The whole box is present (checked above), so this allocation is
        // backed by bytes of the file.
        char* text = static_cast<char*>(Vxgc::systemAlloc(std::size_t{length} + 4, 0));
        io.readExact(text, length, error);
        if (error) {
          Vxgc::systemFree(text);
          return false;
        }
        std::memset(text + length, 0, 4);
        fText = text;
        fTextLength = length;
        fFound = true;
        return true;
      }
    } else if (movieSeen) {
      // The packet comes right after the movie box when it is there at all.
      fFailed = true;
      return false;
    }
    if (remaining < 0 || !io.seekTo(boxEnd, SEEK_ORIGIN_START)) return false;
    std::int64_t position = 0;
    if (!io.getPosition(position) || position != boxEnd) return false;
  }
}

std::uint8_t* XMPFile::buildXMPData(bool amf3, std::uint32_t& length) {
  fWriter.begin();
  if (amf3) fWriter.putByte(0x00);
  fWriter.putString("onXMPData", true);
  fWriter.putByte(0x08);
  fWriter.put32(0);
  fWriter.putName("data");
  fWriter.putString(fText, fText == nullptr ? 0 : fTextLength, true);
  fWriter.putEnd();
  return fWriter.release(length);
}
