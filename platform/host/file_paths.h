// platform/host/file_paths.h: the canonical form of a native path, as the
// platform's file manager gives it: absolute, "/" separators, no "." or
// empty components, ".." taking away the component before it, and the
// symbolic links of components that exist replaced by what they point to.
// Paths need not exist: the part that does not is only folded. Stateless.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// At most this many symbolic links are followed for one path: a loop of
// links stops there, its remaining components folded as they are read.
inline constexpr std::int32_t kMaxCanonicalSteps = 30;

// The canonical form of the path; a relative path is taken from the current
// directory; an empty path names the current directory. A path holding a
// NUL byte gives "".
[[nodiscard]] std::string canonicalFilePath(const std::string& path);

// The path's text folded as the canonical form folds it, without looking at
// the disk: "/" followed by the components, "." and empty ones dropped, ".."
// taking away the component before it (nothing above the root). A relative
// path is taken from the root; "" gives "/".
[[nodiscard]] std::string foldFilePath(std::string_view path);

// The user's home directory: $HOME when it is an absolute path, else "/".
[[nodiscard]] std::string homeDirectory();

// The directory a launch reports as its current one: the process's current
// directory, or the user's home directory when that is the root ("/" is
// where a launcher leaves an application, not where its user works).
[[nodiscard]] std::string launchDirectory();

}  // namespace host
