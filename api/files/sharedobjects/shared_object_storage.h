// api/files/sharedobjects/shared_object_storage.h: the stored data of a
// domain as SharedObject.getDiskUsage and SharedObject.deleteAll see it: the
// bytes a directory's files take (each file at least 1024), the removal of
// its files and then of the directory, and the protected locations that are
// neither measured nor emptied. Player thread only.
#pragma once
#include <cstdint>
#include <string>

class CoreFileManager;
class ScriptSecurityContext;
class SharedObjectManager;

namespace sharedobjects {

struct PathRequest;

// The least a file counts for in a directory's usage.
inline constexpr std::uint64_t kSmallestFileUsage = 1024;

// A URL that begins with "http://a." stands for the same URL without the
// "a." after the scheme.
[[nodiscard]] std::string storageUrl(const std::string& url);

// Whether the directory is protected: the directory of the player's own
// stored data (its own context's placeholder object's file paths, each cut
// before their second-to-last "/"), or, below one of the manager's storage
// roots, the reserved location: the vendor's web domain's "spraxplayer"
// path.
[[nodiscard]] bool isProtectedDirectory(CoreFileManager& files, SharedObjectManager& manager,
                                        const std::string& directory);

// The bytes the directory's files take (subdirectories too when recursive),
// leaving out the file named (compared without regard to case), clamped to
// 0 .. 2147483647; 0 for a protected directory.
[[nodiscard]] std::int32_t directoryUsage(CoreFileManager& files, SharedObjectManager& manager,
                                          const std::string& directory, const std::string& leaveOut, bool recursive);

// Deletes the directory's files (and empties subdirectories when
// recursive), then the directory when it is empty; whether anything went.
// Nothing for a protected directory.
bool deleteStoredData(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory,
                      bool recursive);

// The usage of the stored data of the URL ("file:///" sums the two local
// sandboxes), with the request's context half.
[[nodiscard]] std::int32_t diskUsage(CoreFileManager& files, SharedObjectManager& manager, PathRequest request,
                                     const std::string& url);
// Deletes that stored data; the live objects of the deleted directory are
// marked dirty, to be written again by their next save. The usage after.
std::int32_t deleteAllStoredData(CoreFileManager& files, SharedObjectManager& manager, PathRequest request,
                                 const std::string& url);

// SharedObject.deleteAll (deleting) and getDiskUsage for the calling
// context: the URL's stored data deleted (the usage after is answered) or
// measured. Another domain's stored data is only for privileged code (the
// application's own, the runtime's and trusted local content): for any
// other context, or none, 0 and nothing done.
std::int32_t storedDataFor(SharedObjectManager& manager, ScriptSecurityContext* context, const std::string& url,
                           bool deleting);

}  // namespace sharedobjects
