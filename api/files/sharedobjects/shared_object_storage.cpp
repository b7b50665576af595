// api/files/sharedobjects/shared_object_storage.cpp: disk usage and deletion
// of a domain's stored shared objects.
#include "api/files/sharedobjects/shared_object_storage.h"

#include <algorithm>
#include <vector>

#include "api/files/core_file_manager.h"
#include "api/files/sharedobjects/shared_object.h"
#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "player/core/script_security_context.h"

namespace sharedobjects {

namespace {

// Measures and deletes the files stored for a domain. storedDataFor admits certain sandboxes only
// and hands on to diskUsage or deleteAllStoredData, which turn a URL into domain directories by
// building the paths of a placeholder object. usageOf and deleteTree then walk those directories,
// asking isProtectedDirectory and isLink again at every level. Deletion also marks matching live
// objects as dirty and answers with the usage that is left. Sums are kept in 64 bits and limited
// to this value, the largest that the 32-bit results can hold.
constexpr std::uint64_t kLargestUsage = 2147483647;

// The entries of a directory (name, directory flag); empty when it cannot
// be listed.
std::vector<FileIteratorEntry> listing(CoreFileManager& files, const std::string& directory) {
  // Copying the entries lets the iterator be closed before the caller recurses or deletes, so a
  // directory is never changed while it is being iterated.
  std::vector<FileIteratorEntry> entries;
  SpraxFileString path(directory.c_str());
  FileIteratorEntry entry;
  IFileIterator* iterator = files.newIterator(path, entry);
  if (iterator == nullptr) return entries;
  do {
    entries.push_back(entry);
  } while (files.iteratorNext(iterator, entry));
  files.deleteIterator(iterator);
  return entries;
}

// The listing follows links: a linked directory (the domain's own too) is
// not descended into, so that neither usage nor deletion reaches outside
// the storage root.
bool isLink(CoreFileManager& files, const std::string& path) {
  SpraxFileString text(path.c_str());
  return files.isSymbolicLink(text);
}

std::string childPath(const std::string& directory, FileIteratorEntry& entry) {
  const char* name = entry.m_name.getUTF8();
  return directory + "/" + (name != nullptr ? name : "");
}

std::uint64_t usageOf(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory,
                      const std::string& leaveOut, bool recursive) {
  // A protected directory counts nothing, also below a measured one.
  if (isProtectedDirectory(files, manager, directory) || isLink(files, directory)) return 0;
  std::uint64_t total = 0;
  for (FileIteratorEntry& entry : listing(files, directory)) {
    const std::string path = childPath(directory, entry);
    if (entry.m_isDirectory != 0) {
      // Each nested call returns at most kLargestUsage, so adding its result cannot realistically
      // overflow the 64-bit total.
      if (recursive) total += usageOf(files, manager, path, leaveOut, recursive);
      continue;
    }
    // An empty leaveOut excludes nothing, because a child path contains at least a "/".
    if (equalsIgnoringAsciiCase(path, leaveOut)) continue;
    SpraxFileString file(path.c_str());
    std::uint64_t size = 0;
    // Small files are charged at kSmallestFileUsage, and a file whose size cannot be read adds
    // nothing.
    if (files.getSize(file, size)) total += std::max(size, kSmallestFileUsage);
    // This test is reached only after a file, so subdirectories alone can carry the total past the
    // limit. directoryUsage therefore clamps once more.
    if (total > kLargestUsage) return kLargestUsage;
  }
  return total;
}

bool deleteTree(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory,
                bool recursive) {
  // A protected directory is spared, also below an emptied one.
  if (isProtectedDirectory(files, manager, directory) || isLink(files, directory)) return false;
  bool removed = false;
  std::vector<std::string> collected;
  for (FileIteratorEntry& entry : listing(files, directory)) {
    const std::string path = childPath(directory, entry);
    if (entry.m_isDirectory != 0) {
      // The call stands to the left of || so that it always runs. With removed first, the first
      // success would stop later subdirectories from being emptied. The file loop below keeps the
      // same order.
      if (recursive) removed = deleteTree(files, manager, path, recursive) || removed;
      continue;
    }
    collected.push_back(path);
  }
  for (const std::string& path : collected) {
    SpraxFileString file(path.c_str());
    removed = files.deleteFile(file) || removed;
  }
  SpraxFileString self(directory.c_str());
  // The directory itself goes last, once its files and subdirectories have been handled. The
  // result is true if anything at all was removed, not only when the whole tree is gone.
  return files.deleteEmptyDirectory(self, 0) || removed;
}

// The domain directories of the URL's placeholder object.
bool domainDirectories(CoreFileManager& files, SharedObjectManager& manager, PathRequest request,
                       const std::string& url, PathResult& paths) {
  // request is a copy, so these changes do not reach the caller. The name is only a placeholder,
  // since the callers use just the directories of the result, and the path and URI fields are
  // cleared so that values from the original request play no part.
  request.overrideUrl = url;
  request.name = "dummy";
  request.localPath = nullptr;
  request.remoteUri = nullptr;
  request.secure = false;
  // The directories come with the storage roots.
  request.forStorage = true;
  return buildSharedObjectPaths(files, manager, request, paths);
}

}  // namespace

std::string storageUrl(const std::string& url) {
  return url.compare(0, 9, "http://a.") == 0 ? "http://" + url.substr(9) : url;
}

namespace {

// The full path cut before its second-to-last "/" ("" when it has fewer).
std::string cutBeforeSecondToLastSlash(const std::string& path) {
  const std::size_t last = path.rfind('/');
  // For "/r/d/x/f" the last two slashes are at 6 and 4, which leaves "/r/d". The test for 0 keeps
  // last - 1 from wrapping round to npos.
  if (last == std::string::npos || last == 0) return std::string();
  const std::size_t before = path.rfind('/', last - 1);
  return before == std::string::npos ? std::string() : path.substr(0, before);
}

// The directories of the player's own placeholder object.
bool isPlayersOwnDirectory(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory) {
  // m_ownContext may be unset or return null; in both cases there is no directory of the player's
  // own to compare with.
  ScriptSecurityContext* own = manager.m_ownContext ? manager.m_ownContext() : nullptr;
  if (own == nullptr) return false;
  PathRequest request = pathRequestFor(own);
  request.name = "dummy";
  request.forStorage = true;
  PathResult paths;
  if (!buildSharedObjectPaths(files, manager, request, paths)) return false;
  for (const std::string* full : {&paths.filePath, &paths.legacyFilePath}) {
    const std::string cut = cutBeforeSecondToLastSlash(*full);
    // An empty cut means that the path had too few slashes. It is skipped, as it would otherwise
    // equal an empty directory argument.
    if (!cut.empty() && equalsIgnoringAsciiCase(cut, directory)) return true;
  }
  return false;
}

}  // namespace

bool isProtectedDirectory(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory) {
  if (isPlayersOwnDirectory(files, manager, directory)) return true;
  const std::string reserved = std::string("/") + kVendorWebDomain + "/spraxplayer";
  for (const int kind : {0, 1}) {
    const std::string root = storageRoot(files, manager, kind);
    if (root.empty() || !startsWithIgnoringAsciiCase(directory, root)) continue;
    // ASCII folding keeps lengths, so root.size() is the right place to cut even when the case
    // differs. What is left must start with "/" to match reserved, which requires a root without a
    // trailing "/".
    const std::string below = directory.substr(root.size());
    // The character after the match must be the end or a "/", so ".../spraxplayer" and
    // ".../spraxplayer/x" are protected, but ".../spraxplayer2" is not.
    if (startsWithIgnoringAsciiCase(below, reserved) &&
        (below.size() == reserved.size() || below[reserved.size()] == '/'))
      return true;
  }
  return false;
}

std::int32_t directoryUsage(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory,
                            const std::string& leaveOut, bool recursive) {
  if (directory.empty() || isProtectedDirectory(files, manager, directory)) return 0;
  // The clamp comes before the cast, because a larger value would not fit the signed 32-bit
  // result.
  return std::int32_t(std::min(usageOf(files, manager, directory, leaveOut, recursive), kLargestUsage));
}

bool deleteStoredData(CoreFileManager& files, SharedObjectManager& manager, const std::string& directory,
                      bool recursive) {
  // An empty directory has to be refused: childPath would turn it into "/name", a path at the root
  // of the file system.
  if (directory.empty() || isProtectedDirectory(files, manager, directory)) return false;
  return deleteTree(files, manager, directory, recursive);
}

std::int32_t diskUsage(CoreFileManager& files, SharedObjectManager& manager, PathRequest request,
                       const std::string& url) {
  const std::string given = storageUrl(url);
  if (given == "file:///") {
    // This URL stands for both local areas, and each nested call takes the ordinary route below.
    // Two results of 2147483647 add up to 4294967294, which is why the sum is widened before it is
    // clamped.
    const std::uint64_t sum = std::uint64_t(diskUsage(files, manager, request, "file:///local")) +
                              std::uint64_t(diskUsage(files, manager, request, "file:///localWithNet"));
    return std::int32_t(std::min(sum, kLargestUsage));
  }
  PathResult paths;
  if (!domainDirectories(files, manager, request, given, paths)) return 0;
  // Only the current domain directory is measured, with nothing left out and subdirectories
  // included; the legacy directory does not enter the figure.
  return directoryUsage(files, manager, paths.domainDirectory, std::string(), true);
}

std::int32_t deleteAllStoredData(CoreFileManager& files, SharedObjectManager& manager, PathRequest request,
                                 const std::string& url) {
  const std::string given = storageUrl(url);
  if (given == "file:///") {
    // The two partial results are dropped because the diskUsage call after them measures both
    // areas together.
    static_cast<void>(deleteAllStoredData(files, manager, request, "file:///local"));
    static_cast<void>(deleteAllStoredData(files, manager, request, "file:///localWithNet"));
    return diskUsage(files, manager, request, given);
  }
  PathResult paths;
  if (!domainDirectories(files, manager, request, given, paths)) return 0;
  // Both the current and the legacy directory are emptied. The success flags are ignored, since
  // the caller gets the remaining usage instead.
  for (const std::string* directory : {&paths.domainDirectory, &paths.legacyDomainDirectory}) {
    static_cast<void>(deleteStoredData(files, manager, *directory, true));
  }
  // Live objects of the emptied directory are written again on their next
  // save.
  for (SharedObject* object = manager.head(); object != nullptr; object = object->m_next) {
    // A match on either directory is enough to mark the object.
    if (equalsIgnoringAsciiCase(object->m_domainDirectory, paths.domainDirectory) ||
        equalsIgnoringAsciiCase(object->m_legacyDomainDirectory, paths.legacyDomainDirectory))
      object->m_dirty = true;
  }
  // The usage is measured afresh after the deletion, so files that could not be removed or were
  // spared still count.
  return diskUsage(files, manager, request, given);
}

std::int32_t storedDataFor(SharedObjectManager& manager, ScriptSecurityContext* context, const std::string& url,
                           bool deleting) {
  // A null context or a sandbox outside the three listed gives 0, the same answer as empty
  // storage, and nothing is deleted.
  if (context == nullptr) return 0;
  const int sandbox = context->sandboxType();
  if (sandbox != ScriptSecurityContext::kApplication && sandbox != ScriptSecurityContext::kRuntime &&
      sandbox != ScriptSecurityContext::kLocalTrusted)
    return 0;
  const PathRequest request = pathRequestFor(context);
  return deleting ? deleteAllStoredData(manager.files(), manager, request, url)
                  : diskUsage(manager.files(), manager, request, url);
}

}  // namespace sharedobjects
