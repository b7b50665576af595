// player/core/core_player_url_access.cpp: the access check every load, send
// and navigation passes first, the navigation schemes each sandbox may
// open, and the small URL classifiers the check and its callers share.
#include <dirent.h>

#include <cstring>

#include "player/core/c_string_utils.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/settings_manager.h"
#include "player/core/url_access.h"

namespace {

// Plain range tests, so the answer does not change with the C locale and bytes above 0x7F never
// count as letters.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithIgnoreCase(const char* text, const char* prefix) {
  return skipPrefixIgnoreCase(text, prefix) != nullptr;
}

// Schemes that local-with-file content may never name.
constexpr const char* kLocalWithFileBlockedSchemes[] = {"telnet:", "news:",  "gopher:", "imap:", "nntp:",
                                                        "snews:",  "wais:", "pop3:",   "rtsp:", "rlogin:"};

// Ports http(s) and ftp requests may not use: services whose protocols a
// crafted request could speak to.
constexpr std::int32_t kRestrictedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,   22,   23,   25,
                                             37,  42,  43,  53,  77,  79,  87,  95,  101, 102,  103,  104,  109,
                                             110, 111, 113, 115, 117, 119, 123, 135, 139, 143,  179,  389,  465,
                                             512, 513, 514, 515, 526, 530, 531, 532, 540, 556,  563,  587,  601,
                                             636, 993, 995, 2049, 4045, 6000};

// Navigation prefixes by sandbox type, untrusted and trusted; "*" admits any
// URL, an empty list none.
struct NavigationSchemes {
  // Both lists end with a null pointer, where the loop in isNavigationSchemeAllowed stops; an
  // entry placed after it would not be seen.
  const char* const* untrusted;
  const char* const* trusted;
};
constexpr const char* kNoSchemes[] = {nullptr};
constexpr const char* kAnyScheme[] = {"*", nullptr};
constexpr const char* kRemoteTrusted[] = {"http:/", "https:/", "mailto:", nullptr};
constexpr const char* kLocalWithFileTrusted[] = {"file:/", "mailto:", nullptr};
// "file:" without a slash, as this sandbox's list has always had it.
constexpr const char* kLocalWithNetworkTrusted[] = {"http:/", "https:/", "file:", "mailto:", nullptr};
constexpr const char* kLocalTrustedTrusted[] = {"http:/", "https:/", "file:/", "mailto:", nullptr};
constexpr const char* kApplicationSchemes[] = {"http:/", "https:/",      "file:/", "mailto:", "app:/",
                                               "app-storage:/", "tel:", "sms:",   nullptr};
// Indexed directly by the numeric sandbox type, so the rows must stay in the order of those
// constants, with kApplication as the last index used. In the first four rows the untrusted list
// is empty: such content navigates nowhere unless the caller passes trusted.
constexpr NavigationSchemes kNavigationSchemes[] = {
    {kNoSchemes, kRemoteTrusted},         {kNoSchemes, kLocalWithFileTrusted},
    {kNoSchemes, kLocalWithNetworkTrusted}, {kNoSchemes, kLocalTrustedTrusted},
    {kAnyScheme, kAnyScheme},               {kApplicationSchemes, kApplicationSchemes},
};

}  // namespace

// ---- questions asked of URL records and text ----

namespace {

// The text begins with a scheme: a letter, then letters, digits, '+', '-'
// or '.', then ':'. A single letter before ':' is a drive letter.
bool urlTextHasScheme(const char* text) {
  if (!isAsciiLetter(text[0])) return false;
  std::size_t i = 1;
  while (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.') ++i;
  // For "C:/a" the scan stops at i = 1 and the text counts as having no scheme; for "file:/a" it
  // stops at 4.
  return text[i] == ':' && i > 1;
}

}  // namespace

// Judged by the text first: whatever kind the record gives a "file:" URL
// without "//" or a text without a scheme, both name local files.
bool urlRecordNamesLocalFile(const UrlResolution& url) {
  const char* text = url.m_url.text();
  if (startsWithIgnoreCase(text, "file:")) return true;
  if (urlTextHasScheme(text)) return false;
  // Only text without a scheme gets this far, so the record's kind decides for forms such as
  // "C:/a.swf" or a bare path.
  return url.m_protocol == UrlResolution::kFile;
}

bool urlRecordHasLocation(const UrlResolution& url) {
  if (!urlRecordNamesLocalFile(url)) return url.m_host.length() != 0;
  const char* text = url.m_url.text();
  if (startsWithIgnoreCase(text, "file://")) return true;
  if (text[0] == '\\' && text[1] == '\\') return true;
  return isAsciiLetter(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool urlSchemeForAccessCheck(const char* url, std::string& scheme) {
  scheme.clear();
  if (url == nullptr || url[0] == ':') return false;
  for (const char* p = url; *p != '\0'; ++p) {
    if (*p == ':') {
      scheme.assign(url, std::size_t(p - url));
      return true;
    }
    // One of these before any ':' means the colon belongs to a path, query or fragment: "a/b:c"
    // has no scheme. The loop condition keeps the terminating zero out of strchr, which would
    // otherwise find it.
    if (std::strchr(";=#/ ?", *p) != nullptr) return false;
  }
  return false;
}

// Narrower than urlTextHasScheme: '+', '.', control characters and bytes above 0x7F make a scheme
// not plain. The access checks then refuse the URL unless it begins with a volume name.
bool urlSchemeIsPlain(const std::string& scheme) {
  for (char c : scheme) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '-') return false;
  }
  return true;
}

// The exception to the plain-scheme rule: a path may start with a volume's name and a colon. With
// a volume "Disk.1", the URL "Disk.1:dir/a.swf" yields the scheme "Disk.1", which is not plain,
// but the directory entry matches. A missing or unreadable directory matches nothing.
bool urlBeginsWithVolumeName(const char* url, const std::string& volumesDirectory) {
  if (url == nullptr || volumesDirectory.empty()) return false;
  DIR* dir = opendir(volumesDirectory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and ".." along with hidden entries; "." would otherwise match every URL that
    // begins with a dot.
    if (entry->d_name[0] == '.') continue;
    if (skipPrefix(url, entry->d_name) != nullptr) {
      found = true;
      // Leaves the loop instead of returning, so that closedir still runs.
      break;
    }
  }
  closedir(dir);
  return found;
}

// ---- the classifiers ----

bool CorePlayer::isScriptURL(const char* url) {
  if (url == nullptr) return false;
  const char* colon = std::strchr(url, ':');
  if (colon == nullptr) return false;
  std::string scheme;
  for (const char* p = url; p < colon; ++p) {
    // Everything but letters and digits is dropped before comparing, so "java script:" and
    // "java-script:" both read as "javascript". The text runs to the first colon wherever it
    // stands, so "a/myscript:x" counts as a script URL too.
    if (isAsciiLetter(*p) || isAsciiDigit(*p)) scheme += *p;
  }
  // Any scheme ending in "script" matches; the size test keeps the offset from going below zero.
  // "javascript" has 10 characters and is compared from index 4, "vbscript" from index 2.
  if (scheme.size() > 5 && equalsIgnoreCase(scheme.c_str() + scheme.size() - 6, "script")) return true;
  // These are prefix tests, so a longer scheme that merely begins with "data" is treated as a
  // script URL as well.
  return startsWithIgnoreCase(scheme.c_str(), "data") || startsWithIgnoreCase(scheme.c_str(), "sxcommand");
}

bool CorePlayer::isPortAllowed(std::int32_t port, std::int32_t protocol) {
  if (protocol != UrlResolution::kHttp && protocol != UrlResolution::kFtp) return true;
  // Must come before the table, which lists 20 and 21: port 21 passes for ftp but is refused for
  // http.
  if (protocol == UrlResolution::kFtp && (port == 20 || port == 21)) return true;
  for (std::int32_t restricted : kRestrictedPorts) {
    if (port == restricted) return false;
  }
  return true;
}

bool CorePlayer::isNavigationSchemeAllowed(const char* url, ScriptSecurityContext* context, bool trusted) {
  if (context == nullptr) return false;
  const int sandbox = context->sandboxType();
  // Keeps the table index in range; an unknown sandbox type may navigate nowhere.
  if (sandbox < 0 || sandbox > ScriptSecurityContext::kApplication) return false;
  UrlResolution resolved;
  // The prefixes are compared with the resolved text, not the given one, so a relative URL is
  // judged by what it resolves to.
  resolveURL(resolved, url, true);
  const NavigationSchemes& lists = kNavigationSchemes[sandbox];
  for (const char* const* prefix = trusted ? lists.trusted : lists.untrusted; *prefix != nullptr; ++prefix) {
    if (std::strcmp(*prefix, "*") == 0) return true;
    if (startsWithIgnoreCase(resolved.m_url.text(), *prefix)) return true;
  }
  return false;
}

bool CorePlayer::isPrivateIPv4Address(const char* host) {
  if (host == nullptr) return false;
  std::int32_t parts[4];
  const char* p = host;
  for (int i = 0; i < 4; ++i) {
    if (!isAsciiDigit(*p)) return false;
    std::int32_t value = 0;
    while (isAsciiDigit(*p)) {
      value = value * 10 + (*p++ - '0');
      // Checked after each digit, so value never exceeds 2559 and a long run of digits cannot
      // overflow.
      if (value > 255) return false;
    }
    parts[i] = value;
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p != '\0') return false;
  return parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
         (parts[0] == 192 && parts[1] == 168);
}

// decideURLAccess puts targets without one of these prefixes through its local-URL test, and
// mayScriptPage needs one on both URLs before it compares domains. Adding a prefix here changes
// both decisions.
bool CorePlayer::hasKnownScheme(const char* url) {
  for (const char* prefix : {"http://", "https://", "ftp://", "rtmp://"}) {
    if (startsWithIgnoreCase(url, prefix)) return true;
  }
  return false;
}

bool CorePlayer::isPrintURL(const char* url) {
  return startsWithIgnoreCase(url, "Print:") || startsWithIgnoreCase(url, "PrintAsBitmap:");
}

// An empty name means the movie's own window, while null means no window was named. For a match,
// startURLRequest asks mayScriptPage before it navigates.
bool CorePlayer::isSelfTarget(const char* window) {
  if (window == nullptr) return false;
  return window[0] == '\0' || equalsIgnoreCase(window, "_self") || equalsIgnoreCase(window, "_parent") ||
         equalsIgnoreCase(window, "_top");
}

std::string CorePlayer::copyURLScheme(const char* url) {
  const char* colon = url != nullptr ? std::strchr(url, ':') : nullptr;
  if (colon == nullptr) return "http:";
  for (const char* p = url; p < colon; ++p) {
    if (!isAsciiLetter(*p) && *p != '+' && *p != '-') return "http:";
  }
  return std::string(url, std::size_t(colon - url) + 1);
}

// ---- resolution, mapping and the player's restriction words ----

void CorePlayer::resolveURL(UrlResolution& out, const char* url, bool join) {
  // With a base URL set, resolution goes through the movie and no context; without one the text is
  // resolved on its own. resolveURLForContext, by contrast, always goes through the movie's
  // resolution.
  if (!m_baseURL.empty()) {
    resolveMovieURL(out, url, nullptr, join);
    return;
  }
  out.resolve(url, nullptr, join);
}

void CorePlayer::resolveURLForContext(UrlResolution& out, const char* url, ScriptSecurityContext* context,
                                      bool join) {
  resolveMovieURL(out, url, context, join);
}

bool CorePlayer::mapURL(const char* from, std::string& to) {
  return m_dudCore != nullptr && m_dudCore->mapURL(from, to);
}

// Values other than 1 and 2 read as "all". The value 2 is the one checkURLAccess refuses, and any
// value but 0 makes startURLRequest refuse navigation by content that is not exempt.
const char* CorePlayer::getAllowNetworkingName() const {
  switch (m_allowNetworking) {
    case 1: return "internal";
    case 2: return "none";
    default: return "all";
  }
}

const char* CorePlayer::getAllowScriptAccessName() const {
  switch (m_allowScriptAccess) {
    case 1: return "always";
    case 2: return "never";
    case 3: return "sameDomain";
    default: return "";
  }
}

void CorePlayer::traceSecurityEvent(const char* url, const char* ownerURL, std::int32_t messageId) {
  // The trace flag only matters with a debugger attached, and this player's
  // debugger never is.
  static_cast<void>(url);
  static_cast<void>(ownerURL);
  static_cast<void>(messageId);
}

// ---- the access check ----

bool CorePlayer::isURLBlocked(const char* url, ScriptSecurityContext* context) {
  // A shorter form of checkURLAccess: it applies the scheme, script and port rules but asks
  // neither the callout nor the sandbox's file rules, so a false result does not mean that access
  // is allowed.
  if (url == nullptr) return true;
  std::string scheme;
  if (urlSchemeForAccessCheck(url, scheme) && !urlSchemeIsPlain(scheme)) {
    const std::string volumes = m_globals != nullptr ? m_globals->m_mountedVolumesDirectory : std::string();
    if (!urlBeginsWithVolumeName(url, volumes)) return true;
  }
  if (isScriptURL(url)) return true;
  UrlResolution resolved;
  resolveURLForContext(resolved, url, context, true);
  const int sandbox = context != nullptr ? context->sandboxType() : ScriptSecurityContext::kRemote;
  return sandbox != ScriptSecurityContext::kLocalTrusted && sandbox != ScriptSecurityContext::kApplication &&
         (urlRecordNamesLocalFile(resolved) || urlRecordHasLocation(resolved)) &&
         !isPortAllowed(resolved.serverPort(), resolved.m_protocol);
}

// The first rule that answers wins. Rules on the request and the raw text come first, then those
// on the resolved URL, then the callout, and last the sandbox. The callout therefore cannot allow
// what an earlier rule refused. A null context is treated as remote content without privileges.
std::int32_t CorePlayer::checkURLAccess(const char* url, ScriptSecurityContext* context, std::int32_t kind,
                                        bool restricted) {
  if (url == nullptr) return kAccessRefused;
  const char* ownerURL = context != nullptr ? context->url() : nullptr;
  auto refuse = [&](std::int32_t code, std::int32_t messageId) {
    traceSecurityEvent(url, ownerURL, messageId);
    return code;
  };

  if (restricted && !m_requestTrusted && !(context != nullptr && context->isPrivilegedOrApplication()))
    return refuse(kAccessRestrictedRequest, 0);
  if (!(context != nullptr && context->isExempt()) && m_allowNetworking == 2)
    return refuse(kAccessNetworkingNone, 0);

  std::string scheme;
  if (urlSchemeForAccessCheck(url, scheme) && !urlSchemeIsPlain(scheme)) {
    // Without globals the directory is empty, no volume name can match, and a scheme that is not
    // plain is refused.
    const std::string volumes = m_globals != nullptr ? m_globals->m_mountedVolumesDirectory : std::string();
    if (!urlBeginsWithVolumeName(url, volumes)) return refuse(kAccessBadScheme, 0);
  }

  const int sandbox = context != nullptr ? context->sandboxType() : ScriptSecurityContext::kRemote;
  if (sandbox == ScriptSecurityContext::kLocalWithFile) {
    for (const char* blocked : kLocalWithFileBlockedSchemes) {
      if (startsWithIgnoreCase(url, blocked)) return refuse(kAccessLocalWithFileRefused, 0);
    }
  }
  // Navigation is let past this rule because startURLRequest sends script URLs through this check
  // with kAccessNavigate.
  if (kind != kAccessNavigate && isScriptURL(url)) return refuse(kAccessScriptURL, 95);

  UrlResolution resolved;
  resolveURLForContext(resolved, url, context, true);
  // "app:/" and "app-storage:/" have no host, yet the loaders read them from
  // the application's directories on disk: they are the application's own
  // files, which other content may reach only as far as it may reach local
  // files.
  const bool namesAppFile =
      resolved.m_protocol == UrlResolution::kApp || resolved.m_protocol == UrlResolution::kAppStorage;
  const bool namesFile = namesAppFile || urlRecordNamesLocalFile(resolved);
  // A URL that names no place loads nothing and passes. A file URL without
  // one ("file:/x") still names a local file, so the sandbox judges it.
  if (!namesFile && !urlRecordHasLocation(resolved)) return kAccessAllowed;

  if (sandbox != ScriptSecurityContext::kLocalTrusted && sandbox != ScriptSecurityContext::kApplication &&
      !isPortAllowed(resolved.serverPort(), resolved.m_protocol))
    return kAccessRestrictedPort;

  // Used only for local-with-file refusals, whether they come from the callout or from the sandbox
  // rule below.
  auto recordFailure = [&] {
    if (m_securityServices != nullptr)
      m_securityServices->recordFailedAccess(ownerURL, resolved.getHost(), context != nullptr ? context->contextId() : 0);
  };
  if (SecurityDecisionCallout* callout = context != nullptr ? context->decisionCallout() : nullptr) {
    const std::int32_t answer = callout->decide(resolved, context, this, kind);
    if (answer == kAccessAllowed) return kAccessAllowed;
    if (answer == kAccessSandboxRefused) return refuse(kAccessSandboxRefused, 51);
    if (answer == kAccessLocalWithFileRefused) {
      recordFailure();
      return refuse(kAccessLocalWithFileRefused, 50);
    }
    // An answer of 0 means the callout has no opinion, and the sandbox rules decide; any other
    // answer not handled above is passed on as the refusal code.
    if (answer != 0) return refuse(answer, 0);
  }

  switch (sandbox) {
    case ScriptSecurityContext::kLocalTrusted:
      return kAccessAllowed;
    case ScriptSecurityContext::kLocalWithFile:
      // Application files count as files here, so this sandbox may reach them as well.
      if (namesFile) return kAccessAllowed;
      recordFailure();
      return refuse(kAccessLocalWithFileRefused, 50);
    case ScriptSecurityContext::kLocalWithNetwork:
      if (!namesFile) return kAccessAllowed;
      // Local files may be loaded as content or sound, but not read as data or navigated to. Kinds
      // not named here are refused without a trace.
      if (kind == kAccessContent || kind == kAccessSound) return kAccessAllowed;
      if (kind == kAccessNetwork || kind == kAccessNavigate) return refuse(kAccessSandboxRefused, 0);
      return kAccessRefused;
    case ScriptSecurityContext::kRuntime:
    case ScriptSecurityContext::kApplication:
      // Must precede the namesFile test, which is also true for application files; in the other
      // order these sandboxes would be refused "app:/" URLs.
      if (namesAppFile) return kAccessAllowed;
      if (namesFile) return refuse(kAccessSandboxRefused, 51);
      return kAccessAllowed;
    default:
      if (namesFile) return refuse(kAccessSandboxRefused, 51);
      return kAccessAllowed;
  }
}

// ---- shared objects of embedded content ----

bool CorePlayer::mayUseEmbeddedSharedObjects() {
  ScriptSecurityContext* context = m_currentSecurityContext;
  if (context != nullptr) {
    if (context->isExempt() || context->isPrivilegedOrApplication()) return true;
    UrlResolution own;
    own.resolve(context->url(), nullptr, true);
    // Content that is itself a local file is allowed before any policy or setting is read.
    if (context->url() != nullptr && urlRecordNamesLocalFile(own)) return true;
  }
  const std::int32_t policy = m_globals != nullptr ? m_globals->m_embeddedSharedObjectPolicy : 0;
  if (policy == 1) return true;
  // Policy 1 has already allowed. Policy 2 skips the user setting and goes straight to the last
  // check; any other value lets the setting allow, and a false setting still leaves the decision
  // to that check, which may receive a null context.
  if (policy != 2 && settings().getBool("allowThirdPartyLSOAccess")) return true;
  return allowsEmbeddedSharedObjects(context);
}
