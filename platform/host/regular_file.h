// platform/host/regular_file.h: opening a file that content names for
// reading, only when it is a regular file. A device, a FIFO or a socket
// (also behind a symbolic link) is refused before it is opened: opening one
// is itself an act on it (a FIFO's waiting writer goes on, a terminal may
// become the controlling one), and its data may never end. Stateless.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A read-only descriptor of the regular file at path (the caller closes
// it), with its size in size; -1 when the path names no regular file, or
// one that changed into another kind while it was opened.
[[nodiscard]] int openRegularFile(const std::string& path, std::int64_t& size);

}  // namespace host
