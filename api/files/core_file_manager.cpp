// api/files/core_file_manager.cpp: the open-mode rule, the space check of
// handle writes and the parent-directory helper.
#include "api/files/core_file_manager.h"

#include "api/files/file_error_codes.h"

// Checks open modes, creates missing parent directories and gates handle writes on free space.
// SpraxFileBase::write and append both query the volume through hasSpaceForWrite on every call,
// and only then pass the bytes to the platform handle's writeAtPosition or appendAtEnd.
bool isValidOpenMode(std::int32_t mode) {
  constexpr std::int32_t kKnownBits = 0xF3;
  constexpr std::int32_t kNeedWrite = kFileModeCreate | kFileModeTruncate | kFileModeAppend | kFileModeTemporary;
  if ((mode & (kFileModeRead | kFileModeWrite)) == 0) return false;
  if ((mode & ~kKnownBits) != 0) return false;
  // Mode 0x11 (read, create) fails here because creating needs write; 0x12 passes.
  return (mode & kNeedWrite) == 0 || (mode & kFileModeWrite) != 0;
}

bool createParentDirectory(CoreFileManager& manager, SpraxFileString& path) {
  SpraxFileString parent(path);
  if (!parent.splitPath(nullptr)) return false;
  return manager.createDirectory(parent);
}

bool hasSpaceForWrite(CoreFileManager& manager, SpraxFileString& path) {
  double freeBytes = 0;
  double totalBytes = 0;
  if (!manager.getVolumeSpace(path, freeBytes, totalBytes)) return false;
  // The comparison is strict: of 500 units in total, 5 free are refused, and so is a volume
  // reporting 0 of 0.
  return freeBytes > totalBytes / 100.0;
}

bool SpraxFileBase::write(const void* data, std::uint32_t length) {
  if (m_manager == nullptr || !hasSpaceForWrite(*m_manager, getPath())) {
    m_errorCode = files::kInsufficientSpace;
    return false;
  }
  return writeAtPosition(data, length);
}

bool SpraxFileBase::append(const void* data, std::uint32_t length) {
  if (m_manager == nullptr || !hasSpaceForWrite(*m_manager, getPath())) {
    m_errorCode = files::kInsufficientSpace;
    return false;
  }
  return appendAtEnd(data, length);
}
