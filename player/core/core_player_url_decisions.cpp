// player/core/core_player_url_decisions.cpp: the decisions of whether a
// movie's security context may load from or send to a URL (now, or once the
// policy files have answered), whether a request may ask for same-domain
// consent, and whether a movie may call out to the embedding page.
#include <strings.h>

#include <cstring>

#include "player/core/c_string_utils.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_access.h"

namespace {

// Rows by the movie's sandbox, columns by the page's, two modes each
// ("sameDomain", "always"): 'Y' allows; 'D' and 'd' refuse with a report;
// 'N' and 'X' refuse silently.
constexpr char kPageAccessTable[] = "DDNYDDNNNYNYNdNYXX";

// The row of a movie sandbox and the column of a page sandbox; -1 outside.
int pageTableRow(int sandbox) {
  switch (sandbox) {
    case ScriptSecurityContext::kLocalWithFile: return 0;
    case ScriptSecurityContext::kLocalWithNetwork: return 1;
    case ScriptSecurityContext::kRemote: return 2;
    default: return -1;
  }
}
int pageTableColumn(int sandbox) {
  switch (sandbox) {
    case ScriptSecurityContext::kLocalWithFile: return 0;
    case ScriptSecurityContext::kLocalTrusted: return 1;
    case ScriptSecurityContext::kRemote: return 2;
    default: return -1;
  }
}

bool startsWithIgnoreCase(const std::string& text, const char* prefix) {
  return skipPrefixIgnoreCase(text.c_str(), prefix) != nullptr;
}

// The same-domain consent asks about the two domains; when only one side
// is secure, its domain keeps the "https:" mark so that the user sees it.
void consentDomains(const std::string& source, const std::string& target, std::string& sourceDomain,
                    std::string& targetDomain) {
  sourceDomain = source;
  targetDomain = target;
  CorePlayer::urlToDomain(sourceDomain, false);
  CorePlayer::urlToDomain(targetDomain, false);
  const bool sourceSecure = startsWithIgnoreCase(source, "https:");
  const bool targetSecure = startsWithIgnoreCase(target, "https:");
  if (sourceSecure && !targetSecure) sourceDomain = "https:" + sourceDomain;
  if (targetSecure && !sourceSecure) targetDomain = "https:" + targetDomain;
}

}  // namespace

void ScriptSecurityContext::holdForConsent(std::unique_ptr<SecurityCallbackData> request) {}

void CorePlayer::decideURLAccess(std::unique_ptr<SecurityCallbackData> request) {
  if (!request) return;
  ScriptSecurityContext* context = request->m_context;
  if (context != nullptr && context->isExactDomainFlagSet()) return request->complete(true);
  if (SecurityDecisionCallout* callout = context != nullptr ? context->decisionCallout() : nullptr) {
    UrlResolution target;
    target.resolve(request->m_targetURL.c_str(), nullptr, true);
    const std::int32_t answer = callout->decide(target, context, this, request->m_kind);
    if (answer != 0) return request->complete(answer == 1);
  }
  const int sandbox = context != nullptr ? context->sandboxType() : ScriptSecurityContext::kRemote;
  if (sandbox == ScriptSecurityContext::kLocalWithFile || sandbox == ScriptSecurityContext::kLocalTrusted)
    return request->complete(true);

  // A socket connection is always decided by the host's socket policy
  // files, whatever the domains.
  if (!request->m_socketHost.empty()) {
    if (m_securityServices == nullptr) return request->complete(false);
    return m_securityServices->askPolicyFiles(std::move(request));
  }

  // The target made absolute: relative text resolves against the context
  // for SWF 8 and later content and local-with-network content, else
  // against the movie.
  std::string& target = request->m_targetURL;
  if (target.find(':') == std::string::npos) {
    UrlResolution resolved;
    if ((context != nullptr && context->swfVersion() >= 8) || sandbox == ScriptSecurityContext::kLocalWithNetwork)
      resolveURLForContext(resolved, target.c_str(), context, true);
    else
      resolveMovieURL(resolved, target.c_str(), nullptr, true);
    target = resolved.m_url.text();
    if (target.find(':') == std::string::npos) return request->complete(true);
  }

  bool acceptedLocal = false;
  if (!hasKnownScheme(target.c_str())) {
    acceptedLocal = m_securityServices != nullptr && m_securityServices->isAcceptedLocalURL(target.c_str());
    if (!acceptedLocal) {
      UrlResolution parsed;
      parsed.resolve(target.c_str(), nullptr, true);
      const bool localFile = urlRecordNamesLocalFile(parsed);
      if (!(sandbox == ScriptSecurityContext::kLocalWithNetwork && localFile)) return request->complete(false);
      // A local-with-network file request that the local-URL test does not
      // know is the sandbox's own business: allowed.
      return request->complete(true);
    }
  }

  bool askPolicyFiles;
  if (sandbox == ScriptSecurityContext::kLocalWithNetwork) {
    askPolicyFiles = true;
  } else {
    const std::string& source = request->m_sourceURL;
    askPolicyFiles = (request->m_kind != 0 && startsWithIgnoreCase(target, "https:") &&
                      !startsWithIgnoreCase(source, "https:")) ||
                     acceptedLocal || !sameDomain(source.c_str(), target.c_str(), request->m_kind != 0);
  }
  if (!askPolicyFiles) return request->complete(true);
  // Without the network layer no policy file can allow the request.
  if (m_securityServices == nullptr) return request->complete(false);
  m_securityServices->askPolicyFiles(std::move(request));
}

std::int32_t CorePlayer::decideURLAccessNow(ScriptSecurityContext* context, const char* targetURL) {
  // The completion writes through a shared cell that this call detaches
  // before it returns: an answer that comes later has nothing to write to.
  struct Cell {
    std::int32_t result = kDecisionPending;
    bool detached = false;
  };
  auto cell = std::make_shared<Cell>();
  auto request = std::make_unique<SecurityCallbackData>(this, context, [cell](bool allowed) {
    if (!cell->detached) cell->result = allowed ? kDecisionAllowed : kDecisionDenied;
  });
  if (context != nullptr && context->url() != nullptr) request->m_sourceURL = context->url();
  if (targetURL != nullptr) request->m_targetURL = targetURL;
  if (context != nullptr && context->effectiveURL() != nullptr) request->m_effectiveURL = context->effectiveURL();
  request->m_kind = 1;
  request->m_sameDomainConsent = true;
  decideURLAccess(std::move(request));
  cell->detached = true;
  return cell->result;
}

bool CorePlayer::decideSameDomainRequest(std::unique_ptr<SecurityCallbackData> request) {
  if (!request) return false;
  if (m_closing || m_corruptContent) return false;
  ScriptSecurityContext* context = request->m_context;
  const bool qualifies = context != nullptr && context->sandboxType() != ScriptSecurityContext::kLocalWithNetwork &&
                         request->m_kind == 2 && request->m_sameDomainConsent &&
                         sameDomain(request->m_sourceURL.c_str(), request->m_targetURL.c_str(), false);
  if (!qualifies) {
    request->complete(false);
    return false;
  }
  const std::int32_t global = m_globals != nullptr ? m_globals->m_sameDomainConsent : 0;
  if (global == 2 || global == 3) {
    request->complete(global == 3);
    return global == 3;
  }
  switch (context->sameDomainConsent()) {
    case 3:
      request->complete(true);
      return true;
    case 2:
      request->complete(false);
      return false;
    case 1:
      context->holdForConsent(std::move(request));
      return true;
    case 0: {
      std::string movieDomain, targetDomain;
      consentDomains(request->m_sourceURL, request->m_targetURL, movieDomain, targetDomain);
      context->holdForConsent(std::move(request));
      showSameDomainConsent(movieDomain, targetDomain);
      return true;
    }
    default:
      return true;
  }
}

bool CorePlayer::mayScriptPage(ScriptSecurityContext* context, bool sameSandboxOnly) {
  if (context == nullptr) return false;
  if (context->isExactDomainFlagSet()) return true;
  if (m_allowNetworking != 0) return false;
  if (m_allowScriptAccess == 2) return false;
  const int sandbox = context->sandboxType();
  if (sandbox == ScriptSecurityContext::kLocalTrusted) return true;

  const char* movieURL = context->url() != nullptr ? context->url() : "";
  auto report = [&](const char* pageURL) {
    if (m_securityServices != nullptr) m_securityServices->reportViolation("scriptPage", movieURL, pageURL);
  };
  std::int32_t status = 0;
  ScriptSecurityContext* page = getPageContext(status, false);
  if (status == 1) {
    if (sameSandboxOnly || sandbox != ScriptSecurityContext::kLocalWithFile) return true;
    report("<unknown>");
    return false;
  }
  if (status != 0 || page == nullptr) return false;

  const char* pageURL = page->url() != nullptr ? page->url() : "";
  if (std::strcmp(movieURL, pageURL) == 0) {
    if (sameSandboxOnly) return true;
    return sandbox != ScriptSecurityContext::kLocalWithFile && sandbox != ScriptSecurityContext::kLocalWithNetwork;
  }
  const bool always = m_allowScriptAccess == 1;
  const int pageSandbox = page->sandboxType();
  if (sandbox == ScriptSecurityContext::kRemote && pageSandbox == ScriptSecurityContext::kRemote) {
    if (always) return true;
    if (!hasKnownScheme(movieURL) || !hasKnownScheme(pageURL)) return false;
    if (skipPrefixIgnoreCase(pageURL, "https:") != nullptr && skipPrefixIgnoreCase(movieURL, "https:") == nullptr)
      return false;
    return sameDomain(movieURL, pageURL, true);
  }
  if (sameSandboxOnly) return always || sandbox == pageSandbox;
  const int row = pageTableRow(sandbox), column = pageTableColumn(pageSandbox);
  if (row < 0 || column < 0) return false;
  const char entry = kPageAccessTable[6 * row + 2 * column + (always ? 1 : 0)];
  if (entry == 'Y') return true;
  if (entry == 'D' || entry == 'd') report(pageURL);
  return false;
}

bool CorePlayer::isRedirectAllowed(const char* newURL, const char* requestURL) {
  if (newURL == nullptr || requestURL == nullptr) return false;
  UrlResolution next, asked;
  next.resolve(newURL, nullptr, false);
  asked.resolve(requestURL, nullptr, false);
  if (next.m_protocol != UrlResolution::kHttp || asked.m_protocol != UrlResolution::kHttp) return false;
  const bool nextSecure = startsWithIgnoreCase(newURL, "https:");
  if (nextSecure != startsWithIgnoreCase(requestURL, "https:")) return false;
  return strcasecmp(next.getHost(), asked.getHost()) == 0 && next.serverPort() == asked.serverPort();
}
