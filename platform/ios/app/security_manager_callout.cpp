// platform/ios/app/security_manager_callout.cpp: the shell's answers to the
// virtual machine's security and identity questions.
#include "platform/ios/app/security_manager_callout.h"

#include <cassert>
#include <cstring>
#include <optional>
#include <string>

#include "api/system/security_domain_class.h"
#include "net/transport/security/security_domain.h"
#include "platform/host/app_urls.h"
#include "platform/host/file_paths.h"
#include "platform/host/utf_text.h"
#include "platform/ios/app/runtime.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/swf/script_player.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace runtime {

namespace {

// What application content may use.
constexpr std::string_view kApplicationCapabilities[] = {"file",     "fileRead", "fileWrite", "fileAppstore",
                                                         "filePathAccess", "fileTemp", "httpAll", "html",
                                                         "window",   "screen"};

// The text is copied by its length into a string of its own, so it stays valid after the temporary
// UTF-8 text is gone. Callers test for null before they come here.
std::string calloutText(zemplar::String* s) {
  const zemplar::TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

zemplar::String* calloutString(zemplar::PlayerDudCore* core, const std::string& text) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

// An absent text becomes a null string, while an empty one still goes through the conversion
// above, so a host function that gives no answer is passed on as null.
zemplar::String* calloutString(zemplar::PlayerDudCore* core, const std::optional<std::string>& text) {
  return text ? calloutString(core, *text) : nullptr;
}

}  // namespace

// ---- identifiers ----

bool isValidApplicationID(const char* id) {
  if (id == nullptr || *id == '\0') return false;
  const std::size_t length = std::strlen(id);
  // A length equal to the limit is still accepted. Beyond that only the set of characters counts,
  // not their order: "a.b-1" passes, and "a_b" is refused for its underscore.
  if (length > std::size_t(SecurityManagerCallout::kMaxApplicationIDLength)) return false;
  constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
  for (std::size_t i = 0; i < length; ++i)
    if (allowed.find(id[i]) == std::string_view::npos) return false;
  return true;
}

bool isValidPublisherID(const char* id) {
  if (id == nullptr || *id == '\0') return true;
  // Forty digits and ".1" make 42 characters. The length test comes first, so id + 40 lies inside
  // the string when it is compared; the loop then accepts uppercase hexadecimal digits only.
  if (std::strlen(id) != 42 || std::strcmp(id + 40, ".1") != 0) return false;
  constexpr std::string_view hex = "0123456789ABCDEF";
  for (int i = 0; i < 40; ++i)
    if (hex.find(id[i]) == std::string_view::npos) return false;
  return true;
}

std::int32_t getStorageNameLength(const char* applicationID, const char* publisherID) {
  if (!isValidApplicationID(applicationID)) return -1;
  if (!isValidPublisherID(publisherID)) return -2;
  return -3;
}

std::int32_t writeStorageName(const char* applicationID, const char* publisherID, char*, std::int32_t length) {
  if (!isValidApplicationID(applicationID)) return -1;
  if (!isValidPublisherID(publisherID)) return -2;
  return length != 0 ? -3 : -4;
}

// ---- the callout ----

bool SecurityManagerCallout::allows(std::int32_t sandboxType, std::string_view capability) {
  // The runtime sandbox is answered before the table is read, so it may also use names that the
  // table lacks. Application content needs an exact match: "fileRead" is allowed, "fileread" is
  // not. Every other sandbox gets nothing.
  if (sandboxType == ScriptSecurityContext::kRuntime) return true;
  if (sandboxType != ScriptSecurityContext::kApplication) return false;
  for (std::string_view allowed : kApplicationCapabilities)
    if (capability == allowed) return true;
  return false;
}

// Null means permitted. A refusal is handed back to the caller as an exception object, not thrown
// from here.
zemplar::Exception* SecurityManagerCallout::checkPermission(zemplar::String* permission,
                                                            zemplar::ScriptObject* securityDomain) {
  // The runtime installs the callout on its core and takes it away before
  // the core goes: without a core there is no caller, and no heap to make
  // a refusal in.
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  assert(core != nullptr && "the callout answers the runtime's core");
  if (core == nullptr) return nullptr;
  zemplar::PlayerCodeContext* running = core->currentCodeContext();
  // The domain's sandbox; without a domain object, that of the calling code.
  std::int32_t sandbox = ScriptSecurityContext::kRemote;
  // The cast gives null both for a null argument and for an object of another type, so the
  // branches below tell the two apart: only a null argument falls back to the calling code. An
  // object that is not a security domain, or that has no domain, keeps the starting value kRemote.
  auto* domainObject = dynamic_cast<zemplar::SecurityDomainObject*>(securityDomain);
  if (domainObject != nullptr && domainObject->domain() != nullptr) {
    sandbox = domainObject->domain()->m_sandboxType;
  } else if (securityDomain == nullptr) {
    if (const ScriptSecurityContext* context = running != nullptr ? running->securityContext() : nullptr)
      sandbox = context->sandboxType();
  }
  const std::string capability = permission != nullptr ? calloutText(permission) : std::string();
  // A runtime without its root movie runs no application: nothing is allowed.
  ScriptPlayer* root = m_runtime.rootScriptPlayer();
  // A null permission is refused whatever the sandbox, even the runtime's own, because it is
  // tested before allows() is asked.
  if (root != nullptr && permission != nullptr && allows(sandbox, capability)) return nullptr;
  // Made through the root movie's toplevel, else the calling code's.
  zemplar::PlayerToplevel* toplevel = root != nullptr ? root->ensureToplevel() : nullptr;
  // The toplevel can still be null after this, when no code is running or the running code has no
  // script player; refusal() handles that case.
  if (toplevel == nullptr && running != nullptr && running->scriptPlayer() != nullptr)
    toplevel = core->createToplevel(running->scriptPlayer());
  return refusal(*core, toplevel, permission);
}

zemplar::Exception* SecurityManagerCallout::refusal(zemplar::PlayerDudCore& core, zemplar::PlayerToplevel* toplevel,
                                                    zemplar::String* permission) {
  zemplar::String* message = permission != nullptr ? permission : core.internConstantString("");
  // The error class is reached through a toplevel, so without one the exception carries the
  // message string itself as its value.
  if (toplevel == nullptr) return new (core.getGC()) zemplar::Exception(&core, message->toAtom(), nullptr);
  zemplar::ExceptionFrame frame;
  // Building the error object can itself throw, so the frame is opened before the construction and
  // left on both ways out, through endTry() or beginCatch(). An exception thrown there takes the
  // place of the security error, so the caller gets a refusal either way.
  frame.beginTry(&core);
  try {
    const zemplar::Atom error = toplevel->constructWithFormat<"S">(toplevel->securityErrorClass(), message)->toAtom();
    frame.endTry();
    return new (core.getGC()) zemplar::Exception(&core, error, nullptr);
  } catch (const zemplar::ThrownException& thrown) {
    frame.beginCatch();
    return thrown.exception();
  }
}

zemplar::String* SecurityManagerCallout::getAppId() {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  return core != nullptr ? calloutString(core, m_runtime.applicationID()) : nullptr;
}

zemplar::String* SecurityManagerCallout::getPubId() {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  return core != nullptr ? calloutString(core, m_runtime.publisherID()) : nullptr;
}

zemplar::Atom SecurityManagerCallout::getAppResourceDir() {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  // The result is an atom, so a missing core is answered with the null object atom and not with a
  // null pointer.
  if (core == nullptr) return zemplar::atom::kNullObject;
  return calloutString(core, host::utf16ToUtf8(m_runtime.contentDirectory()))->toAtom();
}

zemplar::String* SecurityManagerCallout::mapURL(zemplar::String* url) {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  if (core == nullptr || url == nullptr) return nullptr;
  return calloutString(core, host::normalizeAppURL(calloutText(url)));
}

zemplar::String* SecurityManagerCallout::resolveURL(zemplar::String* url, zemplar::String* base) {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  if (core == nullptr || url == nullptr) return nullptr;
  std::optional<std::string> baseText;
  if (base != nullptr) baseText = calloutText(base);
  std::optional<std::string_view> baseView;
  // The view points into baseText, which must therefore live until the call below is done. A null
  // base leaves the view absent, which is distinct from a base that is present but empty.
  if (baseText) baseView = *baseText;
  return calloutString(core, host::resolveAppURL(calloutText(url), baseView));
}

zemplar::String* SecurityManagerCallout::getApplicationStorageID() {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  zemplar::String* applicationID = getAppId();
  zemplar::String* publisherID = getPubId();
  if (core == nullptr || applicationID == nullptr || publisherID == nullptr) return nullptr;
  const std::string application = calloutText(applicationID);
  const std::string publisher = calloutText(publisherID);
  const std::int32_t length = getStorageNameLength(application.c_str(), publisher.c_str());
  if (length < 1) return nullptr;
  std::string name(std::size_t(length), '\0');
  if (writeStorageName(application.c_str(), publisher.c_str(), name.data(), length) != 0) return nullptr;
  name.resize(std::strlen(name.c_str()));
  return calloutString(core, name);
}

zemplar::String* SecurityManagerCallout::getRuntimeDataDirectory() {
  zemplar::PlayerDudCore* core = m_runtime.getDudCore();
  std::string path = Runtime::getApplicationSupportPath();
  // An empty path means that there is no data directory; leaving here also keeps path.back() below
  // valid.
  if (core == nullptr || path.empty()) return nullptr;
  for (const char* component : {kRuntimeDataVendor, kRuntimeDataProduct}) {
    // A separator is added only where one is missing: starting from "/a/" with components V and P,
    // the path becomes "/a/V" and then "/a/V/P".
    if (path.back() != '/') path += '/';
    path += component;
  }
  return calloutString(core, host::canonicalFilePath(path));
}

}  // namespace runtime
