// api/files/file_urls.h: the file manager's text conversions between paths
// and URLs, the colon-separated path style and the destination rule of
// rename. They read the disk only where said (pathToURL) and make nothing.
// Stateless; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace files {

// The "file:" URL of a path: a leading "~" or "~user" expanded to the home
// directory, a relative path taken from the current directory, every byte
// but the unreserved characters, "!$&'()*+,;=:@" and "/" percent-encoded,
// and a "/" added when the path names an existing directory.
[[nodiscard]] std::string pathToFileURL(std::string_view path);

// The path of a URL: what lies after the scheme and authority and before
// "?" or "#", its escapes decoded once (an escaped "?" or "#" stays in the
// path), without a trailing "/". None when an escape anywhere is malformed,
// and when the decoded text is not UTF-8 or would hold a NUL.
[[nodiscard]] std::optional<std::string> urlToPath(std::string_view url);

// Whether the path is written with ":" separators: a ":" before the first
// "/", or anywhere when there is no "/".
[[nodiscard]] bool isColonSeparatedPath(std::string_view path);

// The "/" form of a colon-separated path, in form C: the first component
// names the volume, the one volume being the root, so "Disk:a:b" gives
// "/a/b"; a leading ":" makes the path relative (":a:b" gives "a/b"); an
// empty component names the directory above ("a::b" gives "/../b"); a
// trailing ":" is dropped; a "/" inside a name becomes ":". None for a name
// "." or "..", which no "/" path can spell, and for a path that is not
// colon-separated or begins with "/".
[[nodiscard]] std::optional<std::string> colonPathToPosix(std::string_view path);

// Where rename moves the item at path for the new name: the new path itself
// when it has a "/"; otherwise that name in path's directory when path has
// one; otherwise the new path.
[[nodiscard]] std::string renameDestination(std::string_view newPath, std::string_view path);

}  // namespace files
