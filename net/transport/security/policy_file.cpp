// net/transport/security/policy_file.cpp: policy files: their scope, parsing
// of the policy document, the allow entries and their language (domains,
// header-name lists, to-ports lists), and the grant test.
#include "net/transport/security/policy_file.h"

#include <cstring>
#include <strings.h>

#include "gc/gc_object.h"
#include "gc/system_alloc.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/policy_file_socket.h"
#include "player/core/c_string_utils.h"
#include "player/core/ip_address.h"
#include "player/core/url_resolution.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_tokenizer.h"

namespace {

// Spelled out as ASCII ranges so that the locale has no say in what a policy means.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return skipPrefixIgnoreCase(text.c_str(), prefix) != nullptr;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         strcasecmp(text.c_str() + (text.size() - suffix.size()), suffix.c_str()) == 0;
}

// A header-name character: bytes 33 to 126 but '*', ',' and ':'.
bool isHeaderChar(unsigned char c) { return c >= 33 && c <= 126 && c != '*' && c != ',' && c != ':'; }

}  // namespace

// ---- the policy language ----

std::optional<std::vector<std::string>> parseHeaderList(const char* text) {
  // A missing or empty list is an error and not an empty grant, so addEntry refuses a headers
  // entry without its attribute.
  if (text == nullptr || text[0] == '\0') return std::nullopt;
  // Handled ahead of the loop because '*' is no header character: there it would read as an empty
  // token and fail.
  if (std::strcmp(text, "*") == 0) return std::vector<std::string>{"*"};
  std::vector<std::string> patterns;
  const char* p = text;
  for (;;) {
    const char* start = p;
    while (isHeaderChar(static_cast<unsigned char>(*p))) ++p;
    if (p == start) return std::nullopt;  // an empty token (or a lone "*")
    if (*p == '*') ++p;                   // a prefix pattern
    // The star stays in the stored pattern for headerPatternMatches to find. "X-A*,Foo" gives
    // "X-A*" and "Foo"; "X*Y" fails because a star must be followed by a comma or the end, and "A,
    // B" fails at the space.
    patterns.emplace_back(start, std::size_t(p - start));
    if (*p == '\0') return patterns;
    if (*p != ',') return std::nullopt;
    // After the comma another token must follow, so "A," is refused by the empty-token test on the
    // next turn.
    ++p;
  }
}

bool headerPatternMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*") return true;
  if (!pattern.empty() && pattern.back() == '*') {
    // Compares only what stands before the star: "X-*" has n = 2 and matches "x-foo" as well as a
    // bare "X-".
    const std::size_t n = pattern.size() - 1;
    return name.size() >= n && strncasecmp(pattern.c_str(), name.c_str(), n) == 0;
  }
  return strcasecmp(pattern.c_str(), name.c_str()) == 0;
}

// Each name needs a pattern of its own choice, and one unmatched name refuses them all. No names
// are granted trivially; an empty pattern list refuses as soon as there is a name.
bool headerNamesGranted(const std::vector<std::string>& patterns, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    bool matched = false;
    for (const std::string& pattern : patterns) {
      if (headerPatternMatches(pattern, name)) {
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

namespace {

// Decimal digits at p (at least one); the value saturates above 65535 so
// that an endless run cannot overflow.
bool readPortNumber(const char*& p, std::int32_t& value) {
  if (!isDigit(*p)) return false;
  value = 0;
  while (isDigit(*p)) {
    // One more digit is taken only while the value is at most 65535, so it never exceeds 655359.
    // The remaining digits are still consumed, which leaves p at the character after the number
    // for the caller's syntax test.
    if (value <= 65535) value = value * 10 + (*p - '0');
    ++p;
  }
  return true;
}

}  // namespace

std::optional<std::vector<PortRange>> parsePortList(const char* text, bool fromHighPort,
                                                    const std::function<void(const std::string&)>& dropped) {
  // Two kinds of error are kept apart: bad syntax anywhere refuses the whole list, while a
  // well-formed range with unusable numbers is dropped alone and reported. The result can
  // therefore be an empty list, which grants no port.
  if (text == nullptr) return std::nullopt;
  if (std::strcmp(text, "*") == 0) return std::vector<PortRange>{PortRange{true, 0, 0}};
  std::vector<PortRange> ranges;
  const char* p = text;
  for (;;) {
    const char* start = p;
    std::int32_t low = 0, high = 0;
    if (!readPortNumber(p, low)) return std::nullopt;
    // A single port is a range of one, so "843" is stored as 843 to 843.
    high = low;
    if (*p == '-') {
      ++p;
      if (!readPortNumber(p, high)) return std::nullopt;
    }
    if (*p != '\0' && *p != ',') return std::nullopt;
    // A server that is not privileged cannot speak for privileged ports.
    if (fromHighPort && low >= 1 && low <= 1023 && high >= 1024) low = 1024;
    // Here low may already have been raised: from a high port, "500-2000" has become 1024 to 2000
    // and is kept, while "80-90" stays below 1024 and is dropped. Port 0, ports above 65535 and
    // reversed ranges such as "2000-1000" are dropped for every server.
    const bool inRange = low >= 1 && low <= 65535 && high >= 1 && high <= 65535;
    const bool privilegedFromHigh = fromHighPort && (low < 1024 || high < 1024);
    if (inRange && !privilegedFromHigh && high >= low) {
      ranges.push_back(PortRange{false, low, high});
    } else if (dropped) {
      // The token is cut from the source text, so the report shows the range as it was written and
      // not with a raised lower end.
      dropped(std::string(start, std::size_t(p - start)));
    }
    if (*p == '\0') return ranges;
    ++p;
  }
}

bool isValidPolicyHostName(const char* text) {
  if (text == nullptr || text[0] == '\0' || text[0] == '.') return false;
  bool named = false;
  char previous = '\0';
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.' && previous == '.') return false;
    if (isLetter(*p) || *p == '-') named = true;
    previous = *p;
  }
  return previous != '.' && named;
}

bool isDottedIPv4(const char* text) {
  if (text == nullptr) return false;
  std::int32_t parts = 0, digits = 0, value = 0;
  // The terminating NUL closes a part just as a dot does, so the last part gets the same test
  // before the loop ends.
  for (const char* p = text;; ++p) {
    if (*p == '.' || *p == '\0') {
      if (digits < 1 || digits > 3 || value > 255) return false;
      ++parts;
      if (*p == '\0') break;
      digits = value = 0;
      continue;
    }
    if (isDigit(*p)) {
      ++digits;
      // The value stops growing after three digits while the count goes on, so a long run cannot
      // overflow and is refused by the count.
      if (digits <= 3) value = value * 10 + (*p - '0');
    }
  }
  return parts == 4;
}

bool isValidPolicyDomain(const char* text) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "*") == 0) return true;
  // What follows "*." must be a host name, so "*.example.com" is valid, while "*." and
  // "*.10.0.0.1" are not.
  if (text[0] == '*' && text[1] == '.') return isValidPolicyHostName(text + 2);
  return isValidPolicyHostName(text) || isDottedIPv4(text);
}

bool policyDomainMatches(const std::string& pattern, const char* requester) {
  if (pattern == "*") return true;
  // A requester that is unknown or is itself "*" is covered by the pattern "*" alone.
  if (requester == nullptr || std::strcmp(requester, "*") == 0) return false;
  const std::string asked = requester;
  if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.') {
    const std::string suffix = pattern.substr(2);
    // "*.example.com" covers example.com itself and names below it. The dot put in front of the
    // suffix keeps badexample.com out.
    return strcasecmp(asked.c_str(), suffix.c_str()) == 0 || endsWithNoCase(asked, "." + suffix);
  }
  return strcasecmp(asked.c_str(), pattern.c_str()) == 0;
}

// ---- URLs of policy files ----

bool normalizePolicyURL(const char* text, std::string& out) {
  // Cleared first, so a failed call leaves an empty text, which governs treats as outside every
  // scope.
  out.clear();
  if (text == nullptr) return false;
  // The path is folded as the request will be: "." segments go, and a ".."
  // that ends the path (before a query or fragment) takes its parent. A
  // "." kept for a ".." to pop would leave the target one directory deeper
  // than the one the server is asked for.
  std::string path = text, rest;
  const std::size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    // The query and fragment are set aside so that slashes and dots in them are not folded as path
    // segments; they are joined again after the path is done.
    const std::size_t end = path.find_first_of("?#", scheme + 3);
    if (end != std::string::npos) {
      rest = path.substr(end);
      path.resize(end);
    }
    std::size_t at = path.find('/', scheme + 3);
    if (at != std::string::npos) {
      std::string kept = path.substr(0, at);
      while (at < path.size()) {
        std::size_t next = path.find('/', at + 1);
        if (next == std::string::npos) next = path.size();
        if (path.compare(at, next - at, "/.") != 0)
          kept.append(path, at, next - at);
        else if (next == path.size())
          kept += '/';
        at = next;
      }
      path = std::move(kept);
    }
  }
  SpraxString folded;
  // Only ".." segments with real parents are left for this step in a URL with a scheme. When it
  // fails there is no usable target, and the whole call fails.
  if (!normalizeDotSegments(path.c_str(), folded)) return false;
  const std::string joined = std::string(folded.text()) + rest;
  SpraxString stripped;
  stripDefaultPort(joined.c_str(), stripped);
  out = stripped.text();
  return true;
}

std::string getMasterURL(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t slash = url.find('/', scheme + 3);
  return url.substr(0, slash) + "/crossdomain.xml";
}

std::string getPolicyScope(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t authority = scheme + 3;
  std::size_t end = url.find_first_of("?#", authority);
  if (end == std::string::npos) end = url.size();
  const std::size_t firstSlash = url.find('/', authority);
  if (firstSlash == std::string::npos || firstSlash >= end) return url.substr(0, end) + "/";
  const std::size_t lastSlash = url.rfind('/', end - 1);
  return url.substr(0, lastSlash + 1);
}

bool parseSocketURL(const char* text, std::string& host, std::int32_t& port) {
  const char* rest = skipPrefixIgnoreCase(text, "xmlsocket://");
  if (rest == nullptr) return false;
  // The port is mandatory and starts after the last colon; an empty host is refused as well.
  const char* colon = std::strrchr(rest, ':');
  if (colon == nullptr || colon == rest) return false;
  const char* p = colon + 1;
  std::int32_t value = 0;
  if (!readPortNumber(p, value) || *p != '\0' || value < 1 || value > 65535) return false;
  const std::string name(rest, std::size_t(colon - rest));
  if (!isValidPolicyHostName(name.c_str()) && !isDottedIPv4(name.c_str())) return false;
  // The outputs are written only after every test has passed, so a failed call leaves the caller's
  // values as they were.
  host = name;
  port = value;
  return true;
}

// ---- files ----

PolicyFile::PolicyFile(PolicyFileManager* manager, CorePlayer* player, Vxgc::GC* gc, SecurityDomain* domain)
    : m_manager(manager), m_player(player), m_domain(domain), m_domainRoot(gc, &m_domain, sizeof m_domain) {}

PolicyFile::~PolicyFile() {
  // The domain holds a plain pointer back to its master file. It is cleared only when it still
  // names this file, because another file may have taken the place since.
  if (m_domain != nullptr && m_domain->m_masterPolicy == this) m_domain->m_masterPolicy = nullptr;
  if (m_socket != nullptr) m_socket->abandon();
  m_socket = nullptr;
}

std::int32_t PolicyFile::getKind() const {
  if (m_isSocket) return kKindSocket;
  // Once a final URL is known it decides the kind, so a file asked for over one scheme and
  // delivered from another counts as the latter.
  const std::string& url = m_finalURL.empty() ? m_url : m_finalURL;
  if (startsWithNoCase(url, "http:")) return kKindHttp;
  if (startsWithNoCase(url, "https:")) return kKindHttps;
  if (startsWithNoCase(url, "ftp:")) return kKindFtp;
  return kKindOther;
}

// Moves the file to the address it really came from and recomputes what depends on it. True means
// that an earlier scope existed and the new one differs from it, apart from letter case; the first
// call on a file without a scope gives false.
bool PolicyFile::setFinalURL(const std::string& url) {
  const std::string oldScope = m_scope;
  m_finalURL = url;
  m_scope = getPolicyScope(url);
  m_isMaster = strcasecmp(url.c_str(), getMasterURL(url).c_str()) == 0;
  if (m_domain != nullptr) {
    // The domain's pointer must follow the change: a file that becomes master takes the place, and
    // one that ceases to be master gives it up only if it held it.
    if (m_isMaster)
      m_domain->m_masterPolicy = this;
    else if (m_domain->m_masterPolicy == this)
      m_domain->m_masterPolicy = nullptr;
  }
  return !oldScope.empty() && strcasecmp(oldScope.c_str(), m_scope.c_str()) != 0;
}

bool PolicyFile::governs(const std::string& target, bool socketTarget, const std::string& targetHost) const {
  // Socket and URL policies never answer for each other. A socket policy is matched by host alone;
  // its ports are tested later, in allows.
  if (socketTarget != m_isSocket) return false;
  if (m_isSocket) return strcasecmp(m_host.c_str(), targetHost.c_str()) == 0;
  // A target whose dot segments climb above its host normalises to nothing.
  if (target.empty() || m_scope.empty()) return false;
  const std::string under = target + "/";
  return under.size() >= m_scope.size() && strncasecmp(under.c_str(), m_scope.c_str(), m_scope.size()) == 0;
}

// One entry has to meet all conditions at once (security, port, headers, domain); they are not
// pieced together from several entries. A port of 0 skips the port test and null headers skip the
// header test.
bool PolicyFile::allows(std::int32_t kind, const char* requester, bool insecure,
                        const std::vector<std::string>* headers, std::int32_t port) const {
  if (port != 0 && !m_isSocket) return false;
  // parsePortList raises or drops explicit ranges from a high port, but "*" is stored as any port.
  // This line holds that case back: a policy served from port 5000 with to-ports "*" still does
  // not open port 80.
  if (m_isSocket && m_port >= 1024 && port != 0 && port < 1024) return false;
  if (kind != kAccess && kind != kHeaders) return false;
  const std::vector<PolicyEntry>& entries = kind == kAccess ? m_accessEntries : m_headerEntries;
  for (const PolicyEntry& entry : entries) {
    if (insecure && !entry.m_allowInsecure) continue;
    if (port != 0) {
      bool inRange = false;
      for (const PortRange& range : entry.m_ports) {
        if (range.m_any || (range.m_low <= port && port <= range.m_high)) {
          inRange = true;
          break;
        }
      }
      if (!inRange) continue;
    }
    // Access entries carry no header patterns, so asking for header names with kAccess fails for
    // every entry unless the list of names is empty.
    if (headers != nullptr && !headerNamesGranted(entry.m_headers, *headers)) continue;
    if (policyDomainMatches(entry.m_domain, requester)) return true;
  }
  return false;
}

// Builds the entry aside and stores it only at the end, so a false return leaves both lists as
// they were. The caller logs the refused entry.
bool PolicyFile::addEntry(std::int32_t kind, const char* domain, const char* secure, const char* headers,
                          const char* toPorts) {
  if (domain == nullptr) return false;
  const std::string& url = m_finalURL.empty() ? m_url : m_finalURL;
  const bool overHttps = !m_isSocket && getKind() == kKindHttps;
  if (secure != nullptr) {
    if (m_isSocket) {
      // For a socket policy from a host that is not loopback, the secure attribute is reported but
      // keeps its effect.
      IPAddress address;
      const bool local = strcasecmp(m_host.c_str(), "localhost") == 0 ||
                         (address.parse(m_host.c_str(), false) && address.isLoopback());
      if (!local) m_manager->log(2, 92, {url.c_str()});
    } else if (!overHttps) {
      m_manager->log(2, 91, {url.c_str()});
      // Outside https the attribute is reported and then ignored, so secure="true" in a file
      // fetched over http ends up as the default, which allows insecure requesters.
      secure = nullptr;
    }
  }
  PolicyEntry entry;
  // The default depends on how the file came: over https insecure requesters are shut out,
  // otherwise they are let in. A value other than default, true or false refuses the entry, and
  // that includes an empty one.
  if (secure == nullptr || strcasecmp(secure, "default") == 0)
    entry.m_allowInsecure = !overHttps;
  else if (strcasecmp(secure, "true") == 0)
    entry.m_allowInsecure = false;
  else if (strcasecmp(secure, "false") == 0)
    entry.m_allowInsecure = true;
  else
    return false;

  if (kind == kHeaders) {
    std::optional<std::vector<std::string>> patterns = parseHeaderList(headers);
    if (!patterns) return false;
    entry.m_headers = std::move(*patterns);
  }
  if (m_isSocket) {
    // A socket policy must name its ports: without the attribute parsePortList gives nothing and
    // the entry is refused. Header entries are passed no ports, so in a socket policy they are
    // refused as well.
    std::optional<std::vector<PortRange>> ports =
        parsePortList(toPorts, m_port >= 1024, [&](const std::string& token) {
          m_manager->log(2, 85, {token.c_str(), url.c_str()});
        });
    if (!ports) return false;
    entry.m_ports = std::move(*ports);
  }
  if (!isValidPolicyDomain(domain)) return false;
  entry.m_domain = domain;
  (kind == kHeaders ? m_headerEntries : m_accessEntries).push_back(std::move(entry));
  return true;
}

// ---- parsing ----

namespace {

// A token, made in the collector, deleted on scope exit.
class TokenHolder {
 public:
  explicit TokenHolder(Vxgc::GC* gc) : m_token(new (gc) zemplar::XMLToken()) {}
  ~TokenHolder() { delete m_token; }
  // Copying is ruled out because two holders would delete the same token.
  TokenHolder(const TokenHolder&) = delete;
  TokenHolder& operator=(const TokenHolder&) = delete;
  zemplar::XMLToken& operator*() const { return *m_token; }

 private:
  zemplar::XMLToken* m_token;
};

bool nameIs(zemplar::String* s, const char* name) { return s != nullptr && s->equalsLatin1(name); }

bool equalsIgnoreCaseLatin1(zemplar::String* s, const char* text) {
  const std::int32_t n = std::int32_t(std::strlen(text));
  if (s == nullptr || s->length() != n) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t c = s->codeUnitAt(i);
    // The range test must come before the narrowing: U+0141 cut to eight bits is 0x41 and would
    // pass for 'A'.
    if (c > 127 || foldToLower(std::uint8_t(c)) != foldToLower(std::uint8_t(text[i]))) return false;
  }
  return true;
}

// The attribute of that name (ASCII case ignored; of two, the later), as
// UTF-8; nullopt when absent.
std::optional<std::string> attribute(const zemplar::XMLToken& token, const char* name) {
  std::optional<std::string> found;
  std::uint32_t cursor = 0;
  zemplar::String* attributeName = nullptr;
  zemplar::String* value = nullptr;
  while (token.nextAttribute(cursor, attributeName, value)) {
    if (!equalsIgnoreCaseLatin1(attributeName, name)) continue;
    char* text = value != nullptr ? duplicateStringUTF8(value) : nullptr;
    // An attribute without a value becomes an empty text and stays distinct from an absent one.
    // The difference matters for secure, where absent means the default and empty refuses the
    // entry.
    found = text != nullptr ? std::string(text) : std::string();
    Vxgc::systemFreeIfSet(text);
  }
  return found;
}

// The pointer belongs to the optional, so it may be used only while that optional lives and is
// unchanged.
const char* orNull(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

// A text of a byte-order mark followed only by spaces, tabs, CRs and LFs.
bool isByteOrderMarkText(zemplar::String* text) {
  if (text == nullptr || text->length() < 1) return false;
  std::int32_t at = 0;
  // The mark is accepted in two shapes: as the single unit U+FEFF, or as its two bytes widened to
  // one unit each, in either order.
  const char16_t first = text->codeUnitAt(0);
  if (first == 0xFEFF) {
    at = 1;
  } else if (text->length() >= 2 && ((first == 0xFE && text->codeUnitAt(1) == 0xFF) ||
                                     (first == 0xFF && text->codeUnitAt(1) == 0xFE))) {
    at = 2;
  } else {
    return false;
  }
  for (; at < text->length(); ++at) {
    if (!zemplar::XMLTokenizer::isWhitespace(text->codeUnitAt(at))) return false;
  }
  return true;
}

constexpr const char* kAllowAccess = "allow-access-from";
constexpr const char* kAllowHeaders = "allow-http-request-headers-from";

}  // namespace

// A small state machine over the tokenizer: a prologue, one root element, and nothing but comments
// after it. Inside the root it tracks at most one open allow element and a stack of unknown
// elements. The result is all or nothing for the entries: a structural error empties both lists,
// while a bad allow entry is only logged and left out.
bool PolicyFile::parse(const char* data, std::int32_t length) {
  // Emptied before the early return, so a new parse replaces the old grants even when it fails at
  // once.
  m_accessEntries.clear();
  m_headerEntries.clear();
  zemplar::DudCore* core = m_manager->core();
  if (core == nullptr || data == nullptr || length < 0) return false;
  // The document ends at its first NUL byte, and what follows is ignored.
  const void* nul = std::memchr(data, 0, std::size_t(length));
  const std::int32_t size = nul != nullptr ? std::int32_t(static_cast<const char*>(nul) - data) : length;
  zemplar::String* text = core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(data), size);
  zemplar::XMLTokenizer tokenizer(core, text);
  // Blank text between elements would otherwise arrive as text tokens and fail the test for stray
  // text inside the root.
  tokenizer.setSkipWhitespace(true);
  TokenHolder holder(core->getGC());
  zemplar::XMLToken& token = *holder;
  const std::string& url = m_finalURL.empty() ? m_url : m_finalURL;

  enum class Phase { kBeforeRoot, kInRoot, kAfterRoot };
  Phase phase = Phase::kBeforeRoot;
  std::vector<std::string> skipped;  // open unknown elements
  std::string openAllow;             // the open allow element, if any
  bool siteControlSeen = false;
  bool first = true;
  bool ok = true;
  for (;;) {
    const zemplar::XMLTokenStatus status = tokenizer.getNext(token);
    if (status == zemplar::XMLTokenStatus::EndOfInput) break;
    if (status != zemplar::XMLTokenStatus::Ok) {
      ok = false;
      break;
    }
    // Taken down before the comment test, so a byte-order mark is tolerated only as the very first
    // token, not after a comment.
    const bool wasFirst = first;
    first = false;
    const zemplar::XMLTokenType type = token.type();
    // Comments carry nothing anywhere.
    if (type == zemplar::XMLTokenType::Comment) continue;
    if (wasFirst && type == zemplar::XMLTokenType::Text && isByteOrderMarkText(token.text())) continue;

    if (phase == Phase::kBeforeRoot) {
      if (type == zemplar::XMLTokenType::XMLDeclaration || type == zemplar::XMLTokenType::Doctype) continue;
      if (type != zemplar::XMLTokenType::ElementTag || !nameIs(token.text(), "cross-domain-policy")) {
        ok = false;
        break;
      }
      // An empty root has no closing tag to wait for. It makes a valid policy that grants nothing.
      phase = token.isEmptyElement() ? Phase::kAfterRoot : Phase::kInRoot;
      continue;
    }
    if (phase == Phase::kAfterRoot) {
      ok = false;
      break;
    }
    // The content of an unknown element is passed over whole, so an allow element nested in one
    // grants nothing. The nesting is still checked: for "<a><b></b></a>" the stack grows to a, b
    // and is emptied by the two closing tags in reverse order.
    if (!skipped.empty()) {
      if (type == zemplar::XMLTokenType::Text || type == zemplar::XMLTokenType::CDATA) continue;
      if (type != zemplar::XMLTokenType::ElementTag) {
        ok = false;
        break;
      }
      zemplar::String* name = token.text();
      // Closing tags arrive as element tags whose name starts with a slash; the comparison skips
      // that slash.
      if (name != nullptr && name->length() > 0 && name->codeUnitAt(0) == '/') {
        char* closing = duplicateStringUTF8(name);
        const bool matches = closing != nullptr && skipped.back() == closing + 1;
        Vxgc::systemFreeIfSet(closing);
        if (!matches) {
          ok = false;
          break;
        }
        skipped.pop_back();
      } else if (!token.isEmptyElement()) {
        char* opened = duplicateStringUTF8(name);
        skipped.emplace_back(opened != nullptr ? opened : "");
        Vxgc::systemFreeIfSet(opened);
      }
      continue;
    }
    if (type != zemplar::XMLTokenType::ElementTag) {
      ok = false;  // a stray text or declaration inside the policy
      break;
    }
    zemplar::String* name = token.text();
    if (nameIs(name, "/cross-domain-policy")) {
      // The root may not close while an allow element is still open. Unknown elements need no test
      // here, as the stack is empty at this point.
      if (!openAllow.empty()) {
        ok = false;
        break;
      }
      phase = Phase::kAfterRoot;
      continue;
    }
    if (name != nullptr && name->length() > 0 && name->codeUnitAt(0) == '/') {
      // With no unknown element open, the only closing tag that can be right is that of the open
      // allow element.
      if (openAllow.empty() || !nameIs(name, ("/" + openAllow).c_str())) {
        ok = false;
        break;
      }
      openAllow.clear();
      continue;
    }
    if (nameIs(name, "site-control")) {
      // At most one site-control, written as an empty element and not inside an allow element.
      // Where it stands among the allow elements is not prescribed.
      if (!openAllow.empty() || !token.isEmptyElement() || siteControlSeen) {
        ok = false;
        break;
      }
      siteControlSeen = true;
      const std::optional<std::string> value = attribute(token, "permitted-cross-domain-policies");
      // Passed on as soon as it is read, before the rest of the document has been checked; without
      // the attribute the element has no effect.
      if (value) m_manager->applySiteControl(*this, value->c_str());
      continue;
    }
    const bool accessElement = nameIs(name, kAllowAccess);
    if (accessElement || nameIs(name, kAllowHeaders)) {
      // Allow elements do not nest, which is why a single name is enough to remember the open one.
      if (!openAllow.empty()) {
        ok = false;
        break;
      }
      const char* element = accessElement ? kAllowAccess : kAllowHeaders;
      const std::optional<std::string> domain = attribute(token, "domain");
      const std::optional<std::string> secure = attribute(token, "secure");
      // Each kind of element is read only for its own attributes, so headers on an access element
      // or to-ports on a headers element are ignored.
      const std::optional<std::string> headers = accessElement ? std::nullopt : attribute(token, "headers");
      const std::optional<std::string> ports = accessElement ? attribute(token, "to-ports") : std::nullopt;
      if (!addEntry(accessElement ? kAccess : kHeaders, orNull(domain), orNull(secure), orNull(headers),
                    orNull(ports)))
        m_manager->log(2, 86, {element, domain ? domain->c_str() : "", url.c_str()});
      // Remembered even when the entry was refused, since its closing tag still has to be matched.
      if (!token.isEmptyElement()) openAllow = element;
      continue;
    }
    // An unknown element that is empty needs no tracking; one with content starts the skipping
    // above, also inside an open allow element.
    if (!token.isEmptyElement()) {
      char* opened = duplicateStringUTF8(name);
      skipped.emplace_back(opened != nullptr ? opened : "");
      Vxgc::systemFreeIfSet(opened);
    }
  }
  token.clear();
  // Input that ends early lands here: an empty document, a missing root or an element left open
  // never reached the phase after the root.
  if (ok && phase != Phase::kAfterRoot) ok = false;
  if (!ok) {
    m_accessEntries.clear();
    m_headerEntries.clear();
  }
  return ok;
}
