// api/files/file_error_codes.h: the file error codes the file layer stores
// in a manager's last-error word (and a handle's error code), which the
// script layer raises as errors of the same number, and the mapping from
// the system's errno values to them. The texts belong to the player's error
// table (player/core/player_error_table.cpp).
#pragma once
#include <cstdint>

namespace files {

enum FileErrorCode : std::int32_t {
  kFileIOError = 2038,              // "File I/O Error."
  kIllegalPathName = 3000,          // "Illegal path name."
  kAccessDenied = 3001,             // "File or directory access denied."
  kItemExists = 3002,               // "File or directory exists."
  kItemMissing = 3003,              // "File or directory does not exist."
  kInsufficientSpace = 3004,        // "Insufficient file space."
  kInsufficientResources = 3005,    // "Insufficient system resources."
  kNotAFile = 3006,                 // "Not a file."
  kNotADirectory = 3007,            // "Not a directory."
  kReadOnlyMedia = 3008,            // "Read-only or write-protected media."
  kOtherDevice = 3009,              // "Cannot move file or directory to a different device."
  kDirectoryNotEmpty = 3010,        // "Directory is not empty."
  kDestinationExists = 3011,        // "Move or copy destination already exists."
  kCannotDelete = 3012,             // "Cannot delete file or directory."
  kItemInUse = 3013,                // "File or directory is in use."
  // "Cannot copy or move a file or directory to overwrite a containing directory."
  kOverwritesContainingDirectory = 3014,
  kNoDefaultApplication = 3016,     // "No application was found that can open this file."
};

// The code of an errno value: EPERM 3006, ENOENT 3003, EACCES 3001, EBUSY
// 3013, EEXIST 3011, ENOTDIR 3007, EINVAL, ELOOP and ENAMETOOLONG 3000,
// ENOSPC and EDQUOT 3004, EROFS 3008, ENOTEMPTY 3010; 0 and every other
// value 2038.
[[nodiscard]] std::int32_t fileErrorFromErrno(int error);

}  // namespace files
