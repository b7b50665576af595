// api/files/file_path_model.h: the path model of sprax.filesystem.File: the
// text rules that fold a path, resolve components against a file, relate
// two files and confine a file to a root directory. A file's state is its
// native path (absolute, "/" separators, no trailing "/" but the root's),
// its permission flags and its redline, the length of the root prefix it is
// confined to (0: not confined).
//
// Confinement is decided on whole components, and a confined file whose
// root exists is also checked on the disk: a symbolic link below the root
// that leads out of it counts as leaving the root. Reads the disk only for
// that check; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// The permission bits of a File.
inline constexpr std::uint32_t kFilePermissionUpload = 1;
inline constexpr std::uint32_t kFilePermissionProgrammatic = 8;
inline constexpr std::uint32_t kFilePermissionLocalStore = 16;
inline constexpr std::uint32_t kFilePermissionTemp = 32;
inline constexpr std::uint32_t kFilePermissionAppResource = 64;

struct FilePathState {
  std::string path;
  std::uint32_t flags = 0;
  std::uint32_t redline = 0;  // in bytes of path's UTF-8 text
  bool operator==(const FilePathState&) const = default;
};

// True when the first character is not "/" (the empty path too).
[[nodiscard]] bool pathIsRelative(std::string_view path);
// Whether path lies in prefix, component by component: equal, or longer
// with a "/" ending the prefix or following it in path.
[[nodiscard]] bool pathHasPrefix(std::string_view path, std::string_view prefix);
// The text split at every "/" (empty components kept; "" gives one).
[[nodiscard]] std::vector<std::string> splitPath(std::string_view path);

// "/" followed by the path's components, empty ones and "." skipped and
// ".." taking away the one before; then the extra components by the same
// rules, except that ".." never takes away the path's own components when
// keepBase is set. A relative path comes back anchored at "/".
[[nodiscard]] std::string normalizePath(std::string_view path, const std::vector<std::string>* extra = nullptr,
                                        bool keepBase = false);

// The state a path is given with these flags: a redline of the path's
// length when the flags hold a confining bit (16, 32 or 64) and none was
// given; the programmatic bit added.
[[nodiscard]] FilePathState makeFileInfo(std::string path, std::uint32_t flags, std::uint32_t redline);

// Whether the path stays in the root prefix of a confined state: on the
// text, and on the disk when the root exists (symbolic links followed).
[[nodiscard]] bool staysConfined(std::string_view path, std::string_view root);

// The components resolved against the file. A path leaving the file's root
// is clamped to the root when the file lies in application storage or the
// application directory (16 or 64), and loses its confinement otherwise
// (flags 8, redline 0).
[[nodiscard]] FilePathState resolveComponents(const FilePathState& file, const std::vector<std::string>& components,
                                              bool keepBase);

// The path of `to` relative to `from`; none where the two differ in bit 16
// or 64, or where no such path exists (without useDotDot: `to` outside
// `from`; with it: no common first directory, or different volumes under
// "/mnt" or "/Volumes"). "" for the same path; never begins with "/".
[[nodiscard]] std::optional<std::string> relativePath(const FilePathState& from, const FilePathState& to,
                                                      bool useDotDot);

// The canonical state of a file whose path was canonicalised to canonical:
// the path folded; confinement dropped (flags 8, redline 0) when the
// canonical path leaves the file's root.
[[nodiscard]] FilePathState canonicalState(const FilePathState& file, std::string_view canonical);

// The application URL of a relative path below its directory: the scheme
// ("app" or "app-storage") with each component percent-encoded as
// encodeURIComponent does; "" gives "<scheme>:/".
[[nodiscard]] std::string appURLForRelativePath(std::string_view scheme, std::string_view relative);
// encodeURIComponent and decodeURIComponent over UTF-8 bytes; decoding gives
// none for a malformed escape or escaped bytes that are not UTF-8.
[[nodiscard]] std::string encodeURIComponent(std::string_view text);
[[nodiscard]] std::optional<std::string> decodeURIComponent(std::string_view text);

// The parts of a URL: scheme (lower-cased), authority present and its text,
// path; none when it has no scheme.
struct URLParts {
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
};
[[nodiscard]] std::optional<URLParts> splitURL(std::string_view url);

}  // namespace files
