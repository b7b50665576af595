// api/files/file_error_codes.cpp: errno values to file error codes.
#include "api/files/file_error_codes.h"

#include <cerrno>

namespace files {

// Picks the code with a single switch. Zero has no case and comes back as 2038, not as success, so
// call this only after a failure; EIO also ends in the default.
std::int32_t fileErrorFromErrno(int error) {
  switch (error) {
    case EPERM: return kNotAFile;
    case ENOENT: return kItemMissing;
    case EACCES: return kAccessDenied;
    case EBUSY: return kItemInUse;
    case EEXIST: return kDestinationExists;
    case ENOTDIR: return kNotADirectory;
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG: return kIllegalPathName;
    case ENOSPC:
    case EDQUOT: return kInsufficientSpace;
    case EROFS: return kReadOnlyMedia;
    case ENOTEMPTY: return kDirectoryNotEmpty;
    default: return kFileIOError;
  }
}

}  // namespace files
