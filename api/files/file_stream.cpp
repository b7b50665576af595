// api/files/file_stream.cpp: what both file-stream cores share: the link
// with the owning object, disposal and the errors they raise.
#include "api/files/file_stream.h"

#include "api/files/file_stream_object.h"
#include "api/net/net_script_support.h"

namespace zemplar {

// Ties a stream core to its script object and takes that tie apart again. The constructor only
// records the owner and its toplevel. Destruction and detach clear the owner's pointer only while
// it still names this core, so a newer stream is left alone.
FileStream::FileStream(CorePlayer* player, FileStreamObject* owner, std::int32_t mode)
    : NetworkASync(asyncManagerOf(player), player),
      m_owner(owner),
      m_toplevel(owner != nullptr ? owner->playerToplevel() : nullptr),
      m_mode(mode) {}

FileStream::~FileStream() {
  if (m_owner != nullptr && m_owner->m_stream == this) m_owner->m_stream = nullptr;
  m_owner = nullptr;
}

void FileStream::raise(std::uint32_t playerClassId, std::int32_t id) {
  auto* top = static_cast<PlayerToplevel*>(m_toplevel);
  assert(top != nullptr && "errors are raised only for natives of an object that opened the stream");
  top->playerCore()->throwPlayerError(top->playerClass(playerClassId), id);
}

void FileStream::detach() {
  releaseKeepAlive();
  if (m_owner != nullptr && m_owner->m_stream == this) m_owner->m_stream = nullptr;
  m_owner = nullptr;
}

// Detaching first means closeQuietly runs with no owner; m_closed is set only once that close has
// returned.
void FileStream::dispose() {
  detach();
  closeQuietly();
  m_closed.store(true);
}

}  // namespace zemplar
