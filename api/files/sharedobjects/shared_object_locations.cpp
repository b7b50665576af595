// api/files/sharedobjects/shared_object_locations.cpp: the key and file paths
// of a shared object.
#include "api/files/sharedobjects/shared_object_locations.h"

#include <cstdio>

#include "api/files/core_file_manager.h"
#include "api/files/sharedobjects/shared_object.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"

namespace sharedobjects {
namespace {

std::string textOf(const SpraxString& s) { return s.text() != nullptr ? s.text() : ""; }

UrlResolution parsed(const std::string& text) {
  UrlResolution url;
  url.resolve(text.c_str(), nullptr, false);
  return url;
}

// The host a movie's objects are filed under: empty for file URLs, else the
// URL's domain by the context's rule.
std::string storageDomain(const UrlResolution& url, bool exact) {
  if (url.m_protocol == UrlResolution::kFile) return {};
  std::string text = textOf(url.m_url);
  CorePlayer::urlToDomain(text, exact);
  return text;
}

bool fileExists(CoreFileManager& files, const std::string& path) {
  SpraxFileString text(path.c_str());
  return !path.empty() && files.exists(text);
}

}  // namespace

std::string storageRoot(CoreFileManager& files, SharedObjectManager& manager, int kind) {
  std::string& cached = kind == 0 ? manager.m_documentsRoot : manager.m_sharedObjectRoot;
  if (cached.empty()) cached = findStorageDirectory(files, kind);
  return cached;
}

bool buildSharedObjectPaths(CoreFileManager& files, SharedObjectManager& manager, const PathRequest& request,
                            PathResult& result) {
  // A secure object, local or remote, is made and found only for content
  // that came over HTTPS: the secure flag promises that no content of
  // another protocol reads it (nor its file), not even a live object
  // content of the same site made.
  if (request.secure && !startsWithIgnoringAsciiCase(request.movieUrl, "https:")) return false;
  // 1-2: the movie URLs without their queries, and the sandbox.
  std::string firstUrl;
  std::string secondUrl;
  std::int32_t sandbox = request.sandbox;
  if (request.overrideUrl.has_value()) {
    const std::string& given = *request.overrideUrl;
    if (startsWithIgnoringAsciiCase(given, "file://")) {
      sandbox = given == "file:///local" ? 1 : given == "file:///localWithNet" ? 2 : 0;
      firstUrl = secondUrl = "file:///";
    } else {
      appendUrlWithoutQuery(firstUrl, given);
      secondUrl = firstUrl;
      sandbox = 0;
    }
  } else {
    appendUrlWithoutQuery(firstUrl, request.movieUrl);
    appendUrlWithoutQuery(secondUrl, request.effectiveUrl);
  }
  const UrlResolution movie = parsed(firstUrl);
  const std::string remoteText = request.remoteUri != nullptr ? request.remoteUri : "";
  const UrlResolution remote = parsed(remoteText);
  const std::string localText = request.localPath != nullptr ? request.localPath : "";
  const UrlResolution local = parsed(localText);
  const std::string remotePath = textOf(remote.m_path);
  const std::string localParsedPath = textOf(local.m_path);

  // 3: a remote URI of the RTMP family, from an allowed origin, naming a
  // usable object path.
  const bool isRemote = request.remoteUri != nullptr;
  if (isRemote) {
    if (!request.originAllows || !request.originAllows(remoteText, secondUrl)) return false;
    if (remote.m_protocol != UrlResolution::kRtmp) return false;
    const std::string path = !remotePath.empty() && remotePath.front() == '/' ? remotePath.substr(1) : remotePath;
    if (!isValidObjectName(path)) return false;
  }

  // 4-5: the roots.
  result = PathResult{};
  result.key = "/";
  std::string documentsRoot;
  std::string objectRoot;
  if (request.forStorage) {
    if (request.storageDirectory.has_value()) {
      documentsRoot = objectRoot = *request.storageDirectory;
    } else {
      documentsRoot = storageRoot(files, manager, 0);
      objectRoot = storageRoot(files, manager, 1);
    }
    if (documentsRoot.empty() || objectRoot.empty()) return false;
  }

  // 6: the vendor's own pages.
  const std::string movieDomain = storageDomain(movie, request.usesExactDomain);
  if (startsWithIgnoringAsciiCase(textOf(movie.m_path), "/spraxplayer/") && !request.exactDomainFlag &&
      equalsIgnoringAsciiCase(movieDomain, kVendorWebDomain)) {
    return false;
  }

  // 7-8: the domain component.
  std::string relative;
  if (request.folderName.has_value()) {
    appendPathComponent(relative, *request.folderName);
    appendPathComponent(result.key, request.applicationKey.value_or("error"));
  } else {
    std::string domain;
    if (movie.m_protocol == UrlResolution::kFile) {
      domain = sandbox == 2 ? "#localWithNet" : "localhost";
    } else {
      // The domain is one directory: a URL whose host reduces to nothing,
      // to a dot name or to text with separators files nothing.
      if (movieDomain.empty() || movieDomain == "." || movieDomain == ".." ||
          movieDomain.find_first_of("/\\") != std::string::npos) {
        return false;
      }
      domain = movieDomain == "localhost" ? "#localhost" : movieDomain;
    }
    appendPathComponent(relative, domain);
    appendPathComponent(result.key, domain);
  }
  std::string domainText = relative;

  // 9: the name.
  if (!isValidObjectName(request.name)) return false;
  appendPathComponent(result.key, sanitizeName(request.name));

  // 10: the movie's path.
  const bool hasLocalPath = !localText.empty();
  if (movie.m_protocol == UrlResolution::kFile || movie.m_protocol == UrlResolution::kAppStorage) {
    SpraxFileString movieUrlText(firstUrl.c_str());
    SpraxFileString moviePath;
    std::string remaining;
    if (files.urlToPath(movieUrlText, moviePath) && moviePath.getUTF8() != nullptr) {
      remaining = moviePath.getUTF8();
    } else {
      remaining = textOf(movie.m_path);
    }
    for (int i = 0; i < 2 && !remaining.empty() && remaining.front() == '/'; ++i) remaining.erase(0, 1);
    const std::size_t volumeEnd = remaining.find('/');
    remaining = volumeEnd == std::string::npos ? std::string() : remaining.substr(volumeEnd + 1);
    bool localPathKept = hasLocalPath;
    if (hasLocalPath) {
      if (isPathPrefix(remaining, localText)) {
        appendPathComponent(relative, localText);
      } else if (isPathPrefix(firstUrl, localText)) {
        appendPathComponent(relative, remaining);
        localPathKept = false;
      } else {
        return false;
      }
    } else {
      appendPathComponent(relative, remaining);
    }
    appendPathComponent(result.key, isRemote ? remotePath : localPathKept ? localParsedPath : remaining);
  } else {
    const std::string moviePath = textOf(movie.m_path);
    if (hasLocalPath) {
      if (!isPathPrefix(moviePath, localParsedPath)) return false;
      appendPathComponent(relative, localParsedPath);
    } else {
      appendPathComponent(relative, moviePath);
    }
    appendPathComponent(result.key, isRemote ? remotePath : hasLocalPath ? localParsedPath : moviePath);
  }

  // 11: the remote path, the name and the extension.
  if (isRemote) appendPathComponent(relative, remotePath);
  appendPathComponent(relative, sanitizeName(request.name));
  const char* extension = extensionFor(isRemote, request.secure);
  relative += extension;

  // 12: no climbing out of the domain's directory (one movie's path may not
  // reach the objects of another domain).
  if (climbsAboveStart(std::string_view(relative).substr(domainText.size()))) return false;

  if (!request.forStorage) {
    // Lookups need only the key (and the layout's paths without roots).
    domainText = splitLongComponents(escapeNonAscii(domainText));
    relative = splitLongComponents(escapeNonAscii(relative));
    result.legacyDomainDirectory = domainText;
    result.domainDirectory = domainText;
    result.legacyFilePath = relative;
    result.filePath = relative;
    return true;
  }

  // The name and the long-name record go into the file with 16-bit
  // lengths: longer ones cannot be stored.
  if (request.name.size() > kMaxStoredTextBytes || relative.size() > kMaxStoredTextBytes) return false;

  // 13-14: the optional outputs, then the escaped and split layout.
  result.longNameRecord = relative;
  result.migrationSource = documentsRoot + relative;
  domainText = splitLongComponents(escapeNonAscii(domainText));
  relative = splitLongComponents(escapeNonAscii(relative));
  result.legacyDomainDirectory = documentsRoot + domainText;
  result.domainDirectory = objectRoot + domainText;
  result.legacyFilePath = documentsRoot + relative;
  result.filePath = objectRoot + relative;

  // 15: plain names, or the hashed layout past 255 bytes.
  if (result.filePath.size() <= kMaxPlainPathBytes) {
    result.longNameRecord.clear();
    if (fileExists(files, result.filePath)) {
      result.loadedFilePath = result.filePath;
    } else if (fileExists(files, result.legacyFilePath)) {
      result.loadedFilePath = result.legacyFilePath;
    }
    return true;
  }
  const std::string hashed = hashPathName(result.longNameRecord);
  std::uint32_t highest = 0;
  std::string found;
  if (findHashedFile(files, result.domainDirectory + "/" + hashed, extension, result.longNameRecord, found,
                     highest)) {
    result.filePath = found;
    result.loadedFilePath = found;
    return true;
  }
  const bool legacyLong = result.legacyFilePath.size() > kMaxPlainPathBytes;
  if (legacyLong) {
    std::string legacyFound;
    if (findHashedFile(files, result.legacyDomainDirectory + "/" + hashed, extension, result.longNameRecord,
                       legacyFound, highest)) {
      result.loadedFilePath = legacyFound;
    } else {
      result.legacyFilePath.clear();
      result.loadedFilePath.clear();
    }
  } else if (fileExists(files, result.legacyFilePath)) {
    result.loadedFilePath = result.legacyFilePath;
  }
  char index[9];
  std::snprintf(index, sizeof index, "%08X", highest + 1);
  result.filePath = result.domainDirectory + "/" + hashed + "/" + index + extension;
  return true;
}

PathRequest pathRequestFor(ScriptSecurityContext* context) {
  PathRequest request;
  if (context == nullptr) return request;
  if (const char* url = context->url()) request.movieUrl = url;
  if (const char* effective = context->effectiveURL()) request.effectiveUrl = effective;
  else request.effectiveUrl = request.movieUrl;
  request.sandbox = context->sandboxType();
  request.exactDomainFlag = context->isExactDomainFlagSet();
  request.usesExactDomain = context->usesExactDomain();
  if (const SecurityContext* security = SecurityContext::from(context)) {
    if (SandboxDecisionCallout* callout = security->getDecisionCallout()) {
      request.storageDirectory = callout->getStoragePath(security);
      request.folderName = callout->getSharedObjectFolderName(security);
    }
  }
  return request;
}

}  // namespace sharedobjects
