// net/transport/security/security_callouts.cpp: the answers of the local,
// application and runtime callouts.
#include "net/transport/security/security_callouts.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_context_table.h"
#include "player/core/c_string_utils.h"
#include "player/core/player_dud_core.h"
#include "player/core/script_atom.h"

namespace {

// Turns the sandbox type of a context or domain into answers about loads, domain access, storage,
// settings and names. Answers about a context's application data first pass through
// isApplicationContext, which looks at the domain chosen by SWF version and treats a missing
// context or domain as not application. The storage path comes from the globals reached through
// the context's table, while the runtime name is built from the core's ids on each call.
bool isApplicationContext(const SecurityContext* context) {
  if (context == nullptr) return false;
  const SecurityDomain* domain = context->getSecurityDomain(SecurityContext::kDomainByVersion);
  return domain != nullptr && domain->isApplicationSandbox();
}

// The UTF-8 text of a VM string; empty for none.
std::string utf8Text(zemplar::String* s) {
  if (s == nullptr) return std::string();
  // The duplicate belongs to this function; std::string takes its own copy before the buffer is
  // freed. A null duplicate also gives empty text.
  char* copy = duplicateStringUTF8(s);
  std::string text = copy != nullptr ? copy : "";
  Vxgc::systemFreeIfSet(copy);
  return text;
}

}  // namespace

std::int32_t LocalFileSecurityDecisionCallout::checkCrossSandboxLoad(const SecurityContext* a,
                                                                     const SecurityContext* b) {
  if (a == nullptr || b == nullptr) return 0;
  const std::int32_t sa = a->getSandboxType(), sb = b->getSandboxType();
  // Only types 1 and 2 together, in either order, are refused; equal types or a pair such as 1 and
  // 3 give 0.
  if ((sa == 1 && sb == 2) || (sa == 2 && sb == 1)) return 2140;
  return 0;
}

std::int32_t ApplicationFileSecurityDecisionCallout::checkCrossSandboxLoad(const SecurityContext* a,
                                                                           const SecurityContext*) {
  // The first context alone decides. A null one counts as type 0 and so gets 2140.
  const std::int32_t sa = a != nullptr ? a->getSandboxType() : 0;
  return sa == 4 || sa == 5 ? 0 : 2140;
}

std::int32_t ApplicationFileSecurityDecisionCallout::checkAccessingDomain(const SecurityDomain* self,
                                                                          const SecurityDomain*) {
  return self != nullptr && self->m_sandboxType == 5 ? 1 : 0;
}

std::int32_t ApplicationFileSecurityDecisionCallout::checkAccessedDomain(const SecurityDomain* self,
                                                                         const SecurityDomain*) {
  // Unlike checkAccessingDomain, this never answers "no opinion": type 4 or 5 gives 1, everything
  // else, null included, the refusal 5.
  return self != nullptr && (self->m_sandboxType == 4 || self->m_sandboxType == 5) ? 1 : 5;
}

std::int32_t ApplicationFileSecurityDecisionCallout::urlBelongsToDomain(const SecurityDomain* domain,
                                                                        const char* url, bool) {
  if (domain == nullptr || !domain->isApplicationSandbox()) return 2;
  // Only the scheme is compared, in either case: "APP:/main.swf" gives 1, a URL of another scheme
  // 0.
  return skipPrefixIgnoreCase(url, "app:") != nullptr ? 1 : 0;
}

std::optional<std::string> ApplicationFileSecurityDecisionCallout::getStoragePath(const SecurityContext* context) {
  if (!isApplicationContext(context) || context->m_table == nullptr) return std::nullopt;
  const SecurityGlobals* globals = context->m_table->m_globClass;
  if (globals == nullptr || globals->applicationStoragePath.empty()) return std::nullopt;
  return globals->applicationStoragePath;
}

std::optional<std::string> ApplicationFileSecurityDecisionCallout::getSharedObjectFolderName(
    const SecurityContext* context) {
  if (!isApplicationContext(context)) return std::nullopt;
  return std::string("#SharedObjects");
}

std::int32_t ApplicationFileSecurityDecisionCallout::getSetting(const SecurityContext* context, const char* name,
                                                                ScriptAtom& out, PlayerScriptCore* player) {
  // The only exit with 0, and it leaves out untouched. Past it each name is answered with 1,
  // unknown ones with null.
  if (!isApplicationContext(context) || name == nullptr) return 0;
  static constexpr const char* kAllowed[] = {"allow", "always", "defaultalways", "p2pallow", "p2palways"};
  for (const char* allowed : kAllowed) {
    if (std::strcmp(name, allowed) == 0) {
      out.setBoolean(1);
      return 1;
    }
  }
  if (std::strcmp(name, "klimit") == 0 || std::strcmp(name, "defaultklimit") == 0) {
    // setInt needs the player, so without one the answer is null but still counts as given.
    if (player != nullptr)
      out.setInt(-2, *player);
    else
      out.setNull();
    return 1;
  }
  if (std::strcmp(name, "windowlessDisable") == 0) {
    out.setBoolean(0);
    return 1;
  }
  out.setNull();
  return 1;
}

std::optional<std::string> TervikRuntimeSecurityDecisionCallout::getDomainName(const SecurityContext*) {
  const std::string application = m_core != nullptr ? utf8Text(m_core->getApplicationId()) : std::string();
  const std::string publisher = m_core != nullptr ? utf8Text(m_core->getPublisherId()) : std::string();
  // A null core reads as two empty ids. Ids "demo" and "acme" give "runtime#demo.acme"; with
  // "acme" alone the result is "runtime#.acme".
  if (application.empty() && publisher.empty()) return std::string("runtime##runtime");
  std::string name = "runtime#" + application;
  if (!publisher.empty()) name += "." + publisher;
  return name;
}
