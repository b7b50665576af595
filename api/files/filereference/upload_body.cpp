// api/files/filereference/upload_body.cpp: the upload body's three pieces
// read in turn.
#include "api/files/filereference/upload_body.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace filereference {

// Presents head, file and tail as one continuous run of bytes, with a single position that tells
// which piece the next byte comes from. The file is read in step with that position, so it has to
// be at its first byte when handed over, and a rewind must move both together.
UploadBody::UploadBody(std::string head, std::unique_ptr<ISpraxFileReadOnly> file, std::uint32_t fileSize,
                       std::string tail)
    : m_head(std::move(head)), m_file(std::move(file)), m_fileSize(fileSize), m_tail(std::move(tail)) {
  assert(m_file != nullptr && "an upload body reads an open file");
}

std::int64_t UploadBody::length() const { return std::int64_t(m_head.size() + m_fileSize + m_tail.size()); }

std::int64_t UploadBody::read(std::uint8_t* out, std::size_t count) {
  const std::uint64_t fileStart = m_head.size();
  const std::uint64_t tailStart = fileStart + m_fileSize;
  const std::uint64_t end = tailStart + m_tail.size();
  std::size_t done = 0;
  // One call may cross pieces. With a head of 10, a file of 5 and a tail of 4, a count of 12 takes
  // 10 and 2 bytes, the next call 3 and 4, and the one after returns 0.
  while (done < count && m_position < end) {
    const std::size_t room = count - done;
    if (m_position < fileStart) {
      const std::size_t take = std::min<std::uint64_t>(room, fileStart - m_position);
      std::memcpy(out + done, m_head.data() + m_position, take);
      done += take;
      m_position += take;
    } else if (m_position < tailStart) {
      const auto want = std::uint32_t(std::min<std::uint64_t>(room, tailStart - m_position));
      std::uint32_t got = 0;
      // The file ending before its size, or failing, leaves the body short.
      if (!m_file->read(out + done, want, got) || got == 0 || got > want) return -1;
      done += got;
      m_position += got;
    } else {
      const std::size_t take = std::min<std::uint64_t>(room, end - m_position);
      std::memcpy(out + done, m_tail.data() + (m_position - tailStart), take);
      done += take;
      m_position += take;
    }
  }
  return std::int64_t(done);
}

bool UploadBody::rewind() {
  std::uint64_t at = 0;
  if (!m_file->seek(0, 1, at) || at != 0) return false;
  // Reset only once the file is known to be at 0, so a failed seek leaves the position as it was.
  m_position = 0;
  return true;
}

}  // namespace filereference
