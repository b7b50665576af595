// platform/host/app_urls.h: the application's own URL schemes. "app:/" names
// a file in the application's bundle directory and "app-storage:/" one in its
// storage directory; the scheme is matched in any case. A URL's canonical
// form is what a round trip through the native path gives: the scheme in
// lower case, the query and fragment dropped, percent escapes decoded,
// "." and empty segments dropped, ".." taking away the segment before it, and
// the path encoded again. A path that climbs above the directory is refused:
// an application URL never names a file outside its directory.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// "app:/..." or "app-storage:/..." in any case.
[[nodiscard]] bool isAppURL(std::string_view url);
// The canonical form; none for other URLs, for a path above the root and for
// a path holding a NUL byte.
[[nodiscard]] std::optional<std::string> normalizeAppURL(std::string_view url);
// The relative text resolved against an application URL: from the base's
// scheme when it begins with "/", else from the base's directory; the
// relative text's query is kept. None without a base, for a base that is no
// application URL, for a relative text with a ':' anywhere, and where the
// result has no canonical form.
[[nodiscard]] std::optional<std::string> resolveAppURL(std::string_view relative,
                                                      std::optional<std::string_view> base);
// The native path of an application URL: the directory of its scheme joined
// with the decoded path ("" names the directory itself); none for other URLs
// and where the URL has no canonical form.
[[nodiscard]] std::optional<std::string> appURLToNativePath(std::string_view url, std::string_view bundleDirectory,
                                                            std::string_view storageDirectory);

// The application URL that names a native path: the scheme of the directory
// holding it (the deeper of the two when both do, the storage directory when
// they are the same), then the path below that directory encoded as in the
// canonical form; the directory itself gives "app:/" or "app-storage:/".
// Path and directories are compared folded (foldFilePath); an empty
// directory holds nothing. None for a path outside both, for a relative path
// and for a path holding a NUL byte.
[[nodiscard]] std::optional<std::string> nativePathToAppURL(std::string_view path, std::string_view bundleDirectory,
                                                            std::string_view storageDirectory);

// The "file:" URL of an absolute native path: "file://" followed by the
// folded path, each component encoded as in the canonical form.
[[nodiscard]] std::string nativePathToFileURL(std::string_view path);

// The native path of a file URL: what follows "file://localhost" or "file://"
// (any case), with a '/' in front when it has none, percent escapes decoded.
// A host name thus becomes the first directory. None for other texts, for a
// NUL byte and for a path of kMaxNativePath bytes or more.
inline constexpr std::size_t kMaxNativePath = 1024;
[[nodiscard]] std::optional<std::string> fileURLToPath(std::string_view url);

// The directories "app:/" and "app-storage:/" name for the running
// application (the runtime sets them with its identity). The bundle
// directory defaults to the main bundle's; the storage directory is empty
// until set, and URLs of its scheme then name nothing.
void setAppURLDirectories(std::string bundleDirectory, std::string storageDirectory);
[[nodiscard]] std::string appBundleDirectory();
[[nodiscard]] std::string appStorageDirectory();
// The native path of an application URL with those directories.
[[nodiscard]] std::optional<std::string> appURLToNativePath(std::string_view url);
// The application URL of a native path with those directories.
[[nodiscard]] std::optional<std::string> nativePathToAppURL(std::string_view path);

// The application the executable carries: the bytes of its read-only
// section "__ic" (empty when it has none).
[[nodiscard]] std::string_view embeddedInitialContent();

}  // namespace host
