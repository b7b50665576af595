// api/net/dns_compiled.cpp: the compiled half of sprax.net.dns.DNSResolver:
// lookup's argument checks, the record class's type code, and the
// reverse-lookup names of PTR lookups (getPtrHost). getPtrHost follows the
// class's patterns exactly: a dotted quad of one to three digits per part
// (not limited to 255, leading zeros kept), or an IPv6 text of hex groups
// with at most one "::" expanded to the missing zero groups.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "api/net/dns_resolver.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sprax_string.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "^\d{1,3}(\.\d{1,3}){3}$": the four parts, or none.
bool dottedQuadParts(std::string_view host, std::vector<std::string_view>& parts) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && isDecimal(host[i])) continue;
    if (i < host.size() && host[i] != '.') return false;
    const std::size_t length = i - start;
    if (length < 1 || length > 3) return false;
    parts.push_back(host.substr(start, length));
    start = i + 1;
  }
  return parts.size() == 4;
}

// The pieces of the case-insensitive pattern
// "^(::){0,1}[0-9a-f]{1,4}(:{1,2}[0-9a-f]{1,4}){0,7}(::){0,1}$" as a split
// by "(:+)" gives them: hex groups and colon runs alternating, with an
// empty group before a leading and after a trailing run. False when the
// pattern does not match.
bool ipv6Pieces(std::string_view host, std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t i = 0;
  const auto run = [&](bool colons) {
    const std::size_t start = i;
    while (i < host.size() && (colons ? host[i] == ':' : isHex(host[i]))) ++i;
    return host.substr(start, i - start);
  };
  if (host.empty()) return false;
  if (host[0] == ':') {
    const std::string_view leading = run(true);
    if (leading.size() != 2) return false;
    pieces.push_back(host.substr(0, 0));
    pieces.push_back(leading);
  }
  std::string_view group = run(false);
  if (group.empty() || group.size() > 4) return false;
  pieces.push_back(group);
  std::int32_t pairs = 0;
  while (i < host.size()) {
    const std::string_view colons = run(true);
    if (colons.empty()) return false;  // a character of neither kind
    if (i == host.size()) {
      // The trailing "(::)".
      if (colons.size() != 2) return false;
      pieces.push_back(colons);
      pieces.push_back(host.substr(host.size(), 0));
      return true;
    }
    if (colons.size() > 2 || ++pairs > 7) return false;
    group = run(false);
    if (group.empty() || group.size() > 4) return false;
    pieces.push_back(colons);
    pieces.push_back(group);
  }
  return true;
}

// The reverse-lookup name of an IPv6 text, or empty.
std::string ipv6ReverseName(std::string_view host) {
  std::vector<std::string_view> pieces;
  if (!ipv6Pieces(host, pieces)) return {};
  const auto n = std::int32_t(pieces.size());
  if (n <= 0 || n > 15 || n % 2 == 0) return {};
  std::int32_t missing = (15 - n) >> 1;
  std::string digits;
  for (const std::string_view piece : pieces) {
    if (piece == ":") continue;
    if (piece == "::") {
      if (missing <= 0) return {};  // a second "::", or nothing missing
      digits.append(std::size_t(missing) * 4, '0');
      missing = -1;
      continue;
    }
    digits.append(4 - piece.size(), '0');
    digits.append(piece);
  }
  if (digits.size() != 32) return {};
  std::string name;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    name.push_back(*it);
    name.push_back('.');
  }
  return name + "ip6.arpa";
}

}  // namespace

String* reverseLookupName(PlayerDudCore* core, String* host) {
  if (host == nullptr) return nullptr;
  const SpraxString utf8(host);
  const std::string_view text(utf8.c_str());
  if (endsWith(text, ".in-addr.arpa") || endsWith(text, ".ip6.arpa")) return host;
  std::vector<std::string_view> parts;
  if (dottedQuadParts(text, parts)) {
    std::string name;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) name.append(*it).push_back('.');
    return core->newStringUTF8CString((name + "in-addr.arpa").c_str());
  }
  const std::string name = ipv6ReverseName(text);
  return name.empty() ? nullptr : core->newStringUTF8CString(name.c_str());
}

}  // namespace zemplar

namespace aot::player {

namespace {

constexpr std::uint32_t kARecordClass = 308;
constexpr std::uint32_t kAAAARecordClass = 307;
constexpr std::uint32_t kMXRecordClass = 309;
constexpr std::uint32_t kPTRRecordClass = 310;
constexpr std::uint32_t kSRVRecordClass = 311;

[[noreturn]] void throwDNSArgumentError(zemplar::MethodEnv* env, std::int32_t id, const char* parameter) {
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::PlayerDudCore* c = top->playerCore();
  c->throwPlayerError(top->argumentErrorClass(), id, c->newConstantStringLatin1(parameter));
}

}  // namespace

void sprax_net_dns_DNSResolver::lookup(zemplar::MethodEnv* env, zemplar::DNSResolverObject* self,
                                       zemplar::String* host, zemplar::ClassClosure* recordType) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (host == nullptr) throwDNSArgumentError(env, 2007, "host");
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const std::pair<std::uint32_t, std::int32_t> types[] = {
      {kARecordClass, 1}, {kAAAARecordClass, 28}, {kMXRecordClass, 15}, {kPTRRecordClass, 12}, {kSRVRecordClass, 33},
  };
  std::int32_t type = 0;
  for (const auto& [classId, code] : types) {
    if (recordType != nullptr && recordType == top->playerClass(classId)) {
      type = code;
      break;
    }
  }
  if (type == 0) throwDNSArgumentError(env, 2004, "recordType");
  zemplar::String* name = host;
  if (type == 12) {
    name = p_getPtrHost(env, self, host);
    if (name == nullptr) throwDNSArgumentError(env, 2004, "host");
  }
  self->doLookup(host, name, type);
}

zemplar::String* sprax_net_dns_DNSResolver::p_getPtrHost(zemplar::MethodEnv* env, zemplar::DNSResolverObject* self,
                                                          zemplar::String* host) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::reverseLookupName(static_cast<zemplar::PlayerToplevel*>(env->toplevel())->playerCore(), host);
}

}  // namespace aot::player
