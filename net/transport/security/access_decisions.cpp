// net/transport/security/access_decisions.cpp: whether code of one security
// context may script into or read the content of another, the domain-level
// rule with the callouts and allowDomain grants, the security calls of
// scripts, and the local-file notice. Refusals are false or a code; nothing
// here raises an error.
#include <cstdio>
#include <cstring>

#include "gc/system_alloc.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_calls.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_context_table.h"
#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/number_format.h"
#include "player/core/settings_manager.h"

namespace {

bool isHttpsText(const char* text) { return skipPrefixIgnoreCase(text, "https:") != nullptr; }

// A missing context reads as an empty URL, so the reports below can be given a text without a null
// test of their own.
const char* effectiveText(const SecurityContext* context) {
  return context != nullptr ? context->getEffectiveURLString() : "";
}

// The asked flag is passed down from the public calls, so a probing caller gets the same answer as
// any other but leaves no report; a context without a table also reports nothing.
void reportIfAsked(SecurityContextTable* table, bool asked, std::int32_t kind, const char* url, const char* otherURL) {
  if (asked && table != nullptr) table->reportViolation(kind, url, otherURL);
}

}  // namespace

// ---- contexts ----

bool SecurityContext::canAccess(ScriptSecurityContext* other, bool reportViolation) {
  if (other == this) return true;
  return canAccessContext(from(other), reportViolation);
}

// Like canAccess, but the answer is a code: media has outcomes a plain bool cannot carry. The
// context itself is settled first, before its own override could be consulted.
std::int32_t SecurityContext::contentAccessCode(ScriptSecurityContext* owner) {
  if (owner == this) return kContentAllowed;
  return checkContentAccess(from(owner));
}

// Runs from the cheapest and most absolute rules to the most specific: identity, override, shared
// domain, versions and flags, sandbox types, and at last the domain rule with its grants. The
// order is part of the rule, since the first step that decides ends the test; moving the allow
// lists up would let a grant beat the sandbox refusals.
bool SecurityContext::canAccessContext(SecurityContext* other, bool doReport) {
  if (other == this) return true;
  if (other == nullptr) return false;
  // The override belongs to the context being accessed: 0 leaves the decision to the steps below,
  // 1 grants, and any other value refuses without a report.
  if (other->m_accessOverride != 0) return other->m_accessOverride == 1;

  // Both sides must be compared by the same kind of domain, so one side that asks for exact
  // matching forces it on the other.
  const std::int32_t kind = usesExactDomain() || other->usesExactDomain() ? kDomainExact : kDomainLegacy;
  SecurityDomain* self = getSecurityDomain(kind);
  SecurityDomain* target = other->getSecurityDomain(kind);
  if (self == nullptr || target == nullptr) return false;

  const char* selfURL = effectiveText(this);
  const char* otherURL = effectiveText(other);
  // Domains are compared by address, so two contexts of one domain must hold the same object.
  // Sharing a domain is normally enough; the exception is a local-with-file host context that has
  // not been granted access, which is refused even here.
  if (self == target) {
    if (self->m_sandboxType == kLocalWithFile && m_isHostContext && !m_accessGranted) {
      reportIfAsked(m_table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
      if (m_table != nullptr) m_table->noticeLocalFileViolation(this, other);
      return false;
    }
    return true;
  }
  // Two contexts of version 5 or lower reach each other whatever their domains. The accessing side
  // must also have a nonzero version: 5 to 4 passes, 5 to 6 goes on, and 0 to 5 goes on as well.
  if (m_swfVersion != 0 && m_swfVersion <= 5 && other->m_swfVersion <= 5) return true;
  // The flag works one way. A flagged context gets through here, so the next test sees an
  // unflagged one trying to reach a flagged one and refuses it. Swapping the two tests would cut
  // flagged contexts off from each other.
  if (isExactDomainFlagSet()) return true;
  if (other->isExactDomainFlagSet()) {
    reportIfAsked(m_table, doReport, SecurityContextTable::kViolationAllAccess, selfURL, otherURL);
    return false;
  }
  // Reaching media is allowed at this point, but reading what it holds is a separate question:
  // checkContentAccess does not take this answer for media.
  if (other->m_isMedia) return true;

  const std::int32_t s = self->m_sandboxType, o = target->m_sandboxType;
  // Local trusted content reaches all sandboxes but the application one. That needs the class-wide
  // switch and the context's own m_trustedForApplication together, and a missing table or class
  // counts as switched off.
  if (s == kLocalTrusted) {
    if (o != kApplication) return true;
    const bool allowed = m_table != nullptr && m_table->m_globClass != nullptr &&
                         m_table->m_globClass->localTrustedReachesApplication && m_trustedForApplication;
    if (!allowed) reportIfAsked(m_table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
    return allowed;
  }
  // Settled before the allow lists are read, so an allowDomain grant by the remote side cannot
  // open it to local-with-file content.
  if (s == kLocalWithFile && o == kRemote) {
    reportIfAsked(m_table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
    if (m_table != nullptr) m_table->noticeLocalFileViolation(this, other);
    return false;
  }
  // The two local sandboxes are kept apart in both directions, again ahead of any grant.
  if ((s == kLocalWithFile && o == kLocalWithNetwork) || (s == kLocalWithNetwork && o == kLocalWithFile)) {
    reportIfAsked(m_table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
    return false;
  }

  const AllowDomainList* lists[2] = {&other->m_allowList, &target->m_allowList};
  // Mirrors where allowDomains stores its entries. Content of version 7 or lower writes named
  // domains to its domain's list, so both lists are read for it; from version 8 on a grant speaks
  // for the granting context alone, and the domain's list is left out.
  const std::int32_t listCount = other->m_swfVersion <= 7 ? 2 : 1;
  const bool allowed = self->canAccessDomain(target, lists, listCount, doReport);
  // Tested after canAccessDomain so that a refusal there is reported once, by that method. The
  // URLs and the notice arguments are swapped on purpose: the local file is named first although
  // it is the side being accessed.
  if (s == kRemote && o == kLocalWithFile && allowed) {
    // A grant of local-with-file content never opens it to remote content.
    reportIfAsked(m_table, doReport, SecurityContextTable::kViolationRefused, otherURL, selfURL);
    if (m_table != nullptr) m_table->noticeLocalFileViolation(other, this);
    return false;
  }
  return allowed;
}

bool SecurityContext::canAccessIfStrict(SecurityContext* other) {
  // The check applies as soon as either side is AS3 or above version 8; two older contexts pass
  // unchecked. A null other makes a strict context fail in canAccessContext, while a lenient one
  // still passes.
  const bool strict = m_isAS3 || m_swfVersion > 8 || (other != nullptr && (other->m_isAS3 || other->m_swfVersion > 8));
  return !strict || canAccessContext(other, true);
}

bool SecurityContext::canAccessStageOwner() {
  CorePlayer* player = m_table != nullptr ? m_table->m_corePlayer : nullptr;
  // With no player the root stays null, and canAccessIfStrict then refuses strict contexts and
  // lets the others through.
  SecurityContext* root = player != nullptr ? from(player->getRootSecurityContext()) : nullptr;
  return canAccessIfStrict(root);
}

bool SecurityContext::canAccessRootMovie() {
  CorePlayer* player = m_table != nullptr ? m_table->m_corePlayer : nullptr;
  SecurityContext* root = player != nullptr ? from(player->getRootSecurityContext()) : nullptr;
  // Content that is not AS3 never gets an AS3 root, even where canAccessStageOwner would pass it;
  // for the rest the two rules are the same.
  if (root != nullptr && root->m_isAS3 && !m_isAS3) return false;
  return canAccessStageOwner();
}

std::int32_t SecurityContext::checkContentAccess(SecurityContext* other) {
  if (other == nullptr) return kContentRefused;
  // The override is handed back unchanged as the code, whereas canAccessContext only tells 1 from
  // the other values.
  if (other->m_accessOverride != 0) return other->m_accessOverride;
  if (!other->m_isMedia) return canAccessContext(other, true) ? kContentAllowed : kContentRefused;
  // Local-with-network content gets a code of its own for media that is not remote, so the caller
  // can tell this case from a plain refusal.
  if (getSandboxType() == kLocalWithNetwork && other->getSandboxType() != kRemote) return kContentLocalMedia;
  // Media of another site: the player's load decision says whether its
  // content may be read (a pending decision is not yet a grant).
  CorePlayer* player = m_table != nullptr ? m_table->m_corePlayer : nullptr;
  if (player == nullptr) return kContentRefused;
  const std::int32_t decision = player->decideURLAccessNow(this, other->getEffectiveURLString());
  return decision == CorePlayer::kDecisionAllowed ? kContentAllowed : kContentRefused;
}

// ---- domains ----

bool SecurityDomain::canAccessDomain(const SecurityDomain* other, const AllowDomainList* const* lists,
                                     std::int32_t listCount, bool doReport) const {
  // The accessing domain is this, the accessed one is other. After the all-access flags come the
  // callouts, then the match of the two URLs, and only then the grants in the lists.
  SecurityContextTable* table = m_table;
  const char* selfURL = m_url.m_url.text();
  if (other == this) return true;
  if (other == nullptr) {
    reportIfAsked(table, doReport, SecurityContextTable::kViolationNoDomain, selfURL, nullptr);
    return false;
  }
  const char* otherURL = other->m_url.m_url.text();
  if (m_allAccess) return true;
  if (other->m_allAccess) {
    reportIfAsked(table, doReport, SecurityContextTable::kViolationAllAccess, selfURL, otherURL);
    return false;
  }
  // Both callouts are asked before either answer is used: 0 leaves the matter open, 1 grants, 2 or
  // more refuses. The order of the tests below sets their rank. With accessed 2 and accessing 1
  // the access is refused; with accessed 1 and accessing 2 it is refused too, because the
  // accessing side's refusal is tested before the accessed side's grant.
  const std::int32_t accessed = other->m_callout != nullptr ? other->m_callout->checkAccessedDomain(this, other) : 0;
  const std::int32_t accessing = m_callout != nullptr ? m_callout->checkAccessingDomain(this, other) : 0;
  if (accessed >= 2) {
    reportIfAsked(table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
    return false;
  }
  if (accessing == 1) return true;
  if (accessing >= 2) {
    reportIfAsked(table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
    return false;
  }
  if (accessed == 1) return true;

  // The scheme counts only for exact domains; for legacy ones both flags stay false and the
  // comparison two lines down holds by itself. An https accessor may match an http or an https
  // target, but an http accessor of an https target fails both tests and needs an entry from the
  // lists.
  const bool selfHttps = m_exact && isHttpsText(selfURL);
  const bool otherHttps = m_exact && isHttpsText(otherURL);
  if (selfHttps && matchesURL(otherURL, m_exact)) return true;
  if (matchesURL(otherURL, true) && selfHttps == otherHttps) return true;

  for (std::int32_t i = 0; i < listCount; ++i) {
    if (lists[i] == nullptr) continue;
    for (const AllowDomainEntry& entry : *lists[i]) {
      // This is where the insecure permission takes effect: for an http accessor of an https
      // target, an entry made without it is passed over, even one for any domain.
      if (m_exact && otherHttps && !selfHttps && !entry.m_allowInsecure) continue;
      if (entry.m_anyDomain) return true;
      // Entries that name a domain count only for an accessing domain of sandbox type 0; the
      // others can be let in by an any-domain entry alone.
      if (m_sandboxType == 0 && matchesURL(entry.m_url.m_url.text(), m_exact)) return true;
    }
  }
  reportIfAsked(table, doReport, SecurityContextTable::kViolationRefused, selfURL, otherURL);
  return false;
}

// ---- reports and the local-file notice ----

void SecurityContextTable::reportViolation(std::int32_t kind, const char* url, const char* otherURL) {
  // Violations go to a connected debugger under the trace flag; this
  // player's debugger is never connected.
  static_cast<void>(kind);
  static_cast<void>(url);
  static_cast<void>(otherURL);
}

void SecurityContextTable::noticeLocalFileViolation(SecurityContext* accessing, SecurityContext* accessed) {
  if (accessing == nullptr || accessed == nullptr) return;
  const UrlResolution& url = accessed->getEffectiveURL();
  const bool local = accessed->getSandboxType() != ScriptSecurityContext::kRemote;
  // A local file is named by its path and remote content by its host; showLocalFileNotice formats
  // the two differently, so it is also told which one it gets.
  const char* name = local ? url.m_path.text() : url.getHost();
  showLocalFileNotice(accessing->getEffectiveURLString(), name, local, accessing->m_swfVersion,
                      accessed->m_swfVersion);
}

void SecurityContextTable::showLocalFileNotice(const char* url, const char* name, bool isLocal, std::int32_t versionA,
                                               std::int32_t versionB) {
  // The state goes from 0 (nothing shown) to 1 (notice open) to 2 (done), and only 0 gets past
  // this line, so the notice appears once per table. The returns that leave it at 0 let a later
  // violation try again.
  if (m_localFileFailState != 0 || m_corePlayer == nullptr) return;
  if (m_corePlayer->m_securityTraceFlags[ScopedSecurityFlag::kLocalFileNotice] == 0) return;
  CoreGlobals* core = m_globClass != nullptr ? m_globClass->core : nullptr;
  const bool author = core != nullptr && core->m_utilityLock != nullptr && core->isAuthorMode();
  // When either side is of version 8 or higher, the notice is for author mode only. For older
  // content on both sides, a default local state of 2 settles the matter for good without showing
  // anything.
  if (versionA >= 8 || versionB >= 8) {
    if (!author) return;
  } else if (defaultLocalState() == 2) {
    m_localFileFailState = 2;
    return;
  }
  if (m_corePlayer->getWindow() == nullptr) return;

  SpraxString path;
  if (!convertURLToFilePath(nullptr, url, &path, false, true)) path.set(url);
  std::string shownName = name != nullptr ? name : "";
  // The placeholder is kept as it stands; escaping it would turn its '<' into %3C.
  if (compareIgnoreCase(shownName.c_str(), "<unknown>") != 0) {
    if (isLocal) {
      SpraxString filePath;
      if (convertURLToFilePath(nullptr, shownName.c_str(), &filePath, false, true)) shownName = filePath.text();
    } else {
      shownName = escapeDomainText(shownName.c_str());
    }
  }
  // Set before the host is called, so that a violation raised while the notice is open returns at
  // once and does not open a second one.
  m_localFileFailState = 1;
  // Without a notice host the answer is taken as 1, which opens nothing; 2 asks for the settings
  // page.
  const std::int32_t answer = m_noticeHost ? m_noticeHost(path.text(), shownName.c_str(), isLocal) : 1;
  if (answer == 2) openLocalSecuritySettings(path.text());
  m_localFileFailState = 2;
}

void SecurityContextTable::openLocalSecuritySettings(const char* path) {
  if (m_corePlayer == nullptr || m_globClass == nullptr) return;
  ScriptAtom text;
  m_corePlayer->newStringAtom(text, path != nullptr ? path : "");
  // The path and the time are stored before the page is opened, so they are already in the
  // settings when it loads.
  m_corePlayer->settings().set("localSecPath", text);
  text.release();
  m_corePlayer->settings().setNumber("localSecPathTime", getCurrentTimeMillis());
  CoreGlobals* core = m_globClass->core;
  const bool author = core != nullptr && core->m_utilityLock != nullptr && core->isAuthorMode();
  // The query tells the page which audience it has: the address ends in "?en_author" in author
  // mode and in "?en_user" otherwise.
  const std::string page = m_globClass->settingsManagerBase + m_globClass->localSecuritySettingsPage + "?en" +
                           (author ? "_author" : "_user");
  m_corePlayer->openURLNow(page.c_str(), "_blank", nullptr, 0, nullptr);
}

// ---- security calls of scripts ----

bool securityArgumentText(const ScriptAtom& value, std::string& out) {
  // Undefined, null and booleans become their script names, so an undefined argument yields the
  // text "undefined" and not a failure. Values with neither a string form nor a number give false,
  // which allowDomains answers by skipping the argument and the other calls by giving up.
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kUndefined: out = "undefined"; return true;
    case ScriptAtom::kNull: out = "null"; return true;
    case ScriptAtom::kBoolean: out = v.booleanValue() ? "true" : "false"; return true;
    default: break;
  }
  if (v.stringRep() != nullptr) {
    // The text comes from the system allocator and belongs to this function, so it is copied into
    // out and freed before returning.
    char* text = v.toNewUTF8();
    if (text == nullptr) return false;
    out = text;
    Vxgc::systemFree(text);
    return true;
  }
  if (v.kind() == ScriptAtom::kInt || v.kind() == ScriptAtom::kNumber) {
    char* text = numberToString(v.kind() == ScriptAtom::kInt ? double(v.intValue()) : v.doubleValue());
    if (text == nullptr) return false;
    out = text;
    Vxgc::systemFree(text);
    return true;
  }
  return false;
}

std::string escapeDomainText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const char* rest = text;
  if (const char* after = skipPrefixIgnoreCase(text, "https:")) {
    out = "https:";
    rest = after;
  } else if (const char* afterHttp = skipPrefixIgnoreCase(text, "http:")) {
    out = "http:";
    rest = afterHttp;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char* p = rest; *p != '\0'; ++p) {
    // Taken as unsigned so that bytes from 128 up give a table index of 8 to 15 and not a negative
    // one; the byte E9 comes out as %E9.
    const auto c = static_cast<unsigned char>(*p);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Turns each usable argument into an entry of an allow list and answers true when at least one was
// stored. Unreadable arguments are skipped without spoiling the rest.
void allowDomains(SecurityCallRecord& record, bool insecureCall) {
  CorePlayer* player = record.player;
  SecurityContext* context = SecurityContext::from(player->m_secondSecurityContext);
  record.result.setBoolean(0);
  // The exact domain is required up front because the branch for older versions stores into it
  // without a further test.
  if (context == nullptr || context->m_exactDomain.get() == nullptr) return;
  // The https restriction exists only for contexts with exact domains, so entries of the others
  // are marked as allowing insecure access whichever call was made.
  const bool allowInsecure = insecureCall || !context->usesExactDomain();
  bool any = false;
  for (std::int32_t i = 0; i < record.argc; ++i) {
    std::string text;
    if (!securityArgumentText(record.argv[i], text)) continue;
    AllowDomainEntry entry;
    entry.m_allowInsecure = allowInsecure;
    if (text == "*") {
      entry.m_anyDomain = true;
      // The any-domain grant goes to the context's own list at every version, so it does not open
      // other contexts of the same domain.
      context->m_allowList.push_back(entry);
      any = true;
      continue;
    }
    // A bare name such as example.com is given a scheme so that it resolves as a URL; a text with
    // a colon is resolved as it stands.
    if (text.find(':') == std::string::npos) text.insert(0, "http://");
    entry.m_url.resolve(text.c_str(), nullptr, false);
    if (context->m_swfVersion > 7) {
      context->m_allowList.push_back(entry);
    } else {
      // Content of version 7 or lower grants for its whole domain. The entry goes to the exact and
      // the legacy domain alike, because canAccessContext may later compare by either kind.
      context->m_exactDomain->m_allowList.push_back(entry);
      if (SecurityDomain* legacy = context->m_legacyDomain.get()) legacy->m_allowList.push_back(entry);
    }
    any = true;
  }
  record.result.setBoolean(any ? 1 : 0);
}

}  // namespace

// Dispatches one script call and leaves its answer in record.result. Several paths return without
// writing it (no player, an unknown kind, a context not entitled to the call), so the caller's
// initial value is what the script then gets.
void runSecurityCall(SecurityCallRecord& record, PolicyFileManager* policyFiles) {
  CorePlayer* player = record.player;
  if (player == nullptr) return;
  switch (record.kind) {
    case SecurityCallRecord::kAllowDomain:
    case SecurityCallRecord::kAllowInsecureDomain:
      allowDomains(record, record.kind == SecurityCallRecord::kAllowInsecureDomain);
      return;
    case SecurityCallRecord::kLoadPolicyFile: {
      std::string text;
      if (record.argc < 1 || !securityArgumentText(record.argv[0], text) || text.empty()) {
        record.result.setBoolean(0);
        return;
      }
      if (text.find(':') == std::string::npos) text.insert(0, "http://");
      if (policyFiles != nullptr)
        policyFiles->loadPolicyFile(text.c_str(), SecurityContext::from(player->m_secondSecurityContext));
      // True means that the argument was usable; it says nothing about whether the policy file
      // arrives or grants anything.
      record.result.setBoolean(1);
      return;
    }
    case SecurityCallRecord::kPlayerHostCall:
    case SecurityCallRecord::kEscapeDomain: {
      ScriptSecurityContext* current = player->m_currentSecurityContext;
      // These two calls are for flagged contexts only; for the others the result stays untouched.
      if (current == nullptr || !current->isExactDomainFlagSet() || record.argc < 1) return;
      if (record.kind == SecurityCallRecord::kPlayerHostCall) {
        // The host of this platform answers undefined to both operations.
        record.result.setUndefined();
        return;
      }
      std::string text;
      if (!securityArgumentText(record.argv[0], text)) return;
      const std::string escaped = escapeDomainText(text.c_str());
      record.result.setString(*player, escaped.c_str(), 10);
      return;
    }
    case SecurityCallRecord::kSandboxType: {
      const SecurityContext* current = SecurityContext::from(player->m_currentSecurityContext);
      if (current == nullptr) return;
      const char* name = current->getSandboxTypeName();
      if (name != nullptr) record.result.setString(*player, name, 10);
      return;
    }
    default:
      return;
  }
}
