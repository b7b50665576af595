// api/files/file_stream.cpp: what both file-stream cores share: the link
// with the owning object, disposal and the errors they raise.
#include "api/files/file_stream.h"

#include "api/files/file_stream_object.h"
#include "api/net/net_script_support.h"

namespace zemplar {

FileStream::FileStream(CorePlayer* player, FileStreamObject* owner, std::int32_t mode)
    : NetworkASync(asyncManagerOf(player), player), m_owner(owner), m_mode(mode) {}

FileStream::~FileStream() {
  if (m_owner != nullptr && m_owner->m_stream == this) m_owner->m_stream = nullptr;
  m_owner = nullptr;
}

Toplevel* FileStream::toplevel() { return m_owner != nullptr ? m_owner->playerToplevel() : nullptr; }

void FileStream::raise(std::uint32_t playerClassId, std::int32_t id) {
  PlayerToplevel* top = m_owner != nullptr ? m_owner->playerToplevel() : nullptr;
  assert(top != nullptr && "errors are raised only for natives of an attached object");
  top->playerCore()->throwPlayerError(top->playerClass(playerClassId), id);
}

void FileStream::detach() {
  releaseKeepAlive();
  if (m_owner != nullptr && m_owner->m_stream == this) m_owner->m_stream = nullptr;
  m_owner = nullptr;
}

void FileStream::dispose() {
  detach();
  closeQuietly();
  m_closed.store(true);
}

}  // namespace zemplar
