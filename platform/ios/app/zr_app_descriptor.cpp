// platform/ios/app/zr_app_descriptor.cpp: the descriptor's keys, defaults and
// caching.
#include "platform/ios/app/zr_app_descriptor.h"

#include <memory>

#include "platform/host/main_bundle.h"

namespace {

// Answers the application's settings from a property list, looking each one up when it is first
// asked for and caching most answers in fields. An empty optional (strings) or -1 (numbers) means
// not read yet. A missing key, or a string setting of another kind, is answered from one shared
// defaults object whose fields are all filled at construction, so asking it never leads to a
// further lookup. The type check stands apart: it examines a list and reports the first misfit,
// and the getters do not depend on it having run.
constexpr const char* kZRInitialWindowContentKey = "ZRInitialWindowContent";
constexpr const char* kZRInitialWindowTitleKey = "ZRInitialWindowTitle";
constexpr const char* kZRVersionKey = "CFBundleShortVersionString";
constexpr const char* kZRNamespaceURIKey = "ZRNamespaceURI";
constexpr const char* kZRAppIDKey = "CFBundleIdentifier";
constexpr const char* kZRRenderModeKey = "renderMode";
constexpr const char* kZRInitialWindowVisibleKey = "ZRInitialWindowVisible";
constexpr const char* kZRAutoOrientsKey = "ZRAutoOrients";
constexpr const char* kZRWantsLandscapeKey = "UIInterfaceOrientation";
constexpr const char* kZRWantsFullScreenKey = "UIStatusBarHidden";
constexpr const char* kZRResolveURLKey = "ZRResolveURLAgainstRootSWF";
constexpr const char* kZRMaxSWFMajorVersionKey = "ZRMaxSWFMajorVersion";
constexpr const char* kZRLandscapeRight = "UIInterfaceOrientationLandscapeRight";

std::int32_t zrDescriptorBool(const PropertyListValue& value) { return value.boolValue() ? 1 : 0; }
std::int32_t zrDescriptorInt(const PropertyListValue& value) { return value.intValue(); }
// Only the exact right-landscape name counts: any other string, and a value that is not a string,
// gives 0.
std::int32_t zrDescriptorLandscape(const PropertyListValue& value) {
  return value.kind() == PropertyListValue::Kind::kString && value.text() == kZRLandscapeRight ? 1 : 0;
}

// Trailing slashes are dropped first: "/a/Test.app/" has 12 characters, end becomes 11, the slash
// before it is at 2, and the 8 characters from 3 give "Test.app". Both "" and "/" give "".
std::string zrLastPathComponent(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

}  // namespace

// Built on the first call and kept until the process exits, so callers share one set of cached
// values.
ZRAppDescriptor& ZRAppDescriptor::activeDescriptor() {
  static std::unique_ptr<ZRAppDescriptor> active;
  if (active == nullptr) {
    HostBundle& bundle = HostBundle::mainBundle();
    active = std::make_unique<ZRAppDescriptor>(&bundle.infoDictionary());
  }
  return *active;
}

const ZRAppDescriptor& ZRAppDescriptor::defaultDescriptor() {
  static const ZRAppDescriptor defaults{DefaultsTag{}};
  return defaults;
}

// The list is referenced, not copied, so it must outlive the descriptor. With null every lookup
// misses and the defaults answer.
ZRAppDescriptor::ZRAppDescriptor(const PropertyListValue* info) : m_info(info) {}

ZRAppDescriptor::ZRAppDescriptor(DefaultsTag) {
  // A relative path: a bundle at "/apps/Test.app" gives "Test.app/initialContent", which the
  // controller joins to its launch directory.
  m_initialWindowContent = zrLastPathComponent(HostBundle::mainBundle().bundlePath()) + "/initialContent";
  m_initialWindowTitle = "TestApp";
  m_version = "1.0";
  m_namespaceURI = std::string(kDescriptorNamespaceHost) + kDefaultNamespacePath;
  m_appID = "com.quarn.kyn.TestApp";
  m_renderMode = "auto";
  m_initialWindowVisible = 1;
  m_autoOrients = 0;
  m_wantsLandscape = 0;
  m_wantsFullScreen = 1;
  m_resolveURLAgainstRootSWF = 0;
  m_maxSWFMajorVersion = 10;
}

// A missing key passes, since the getters have a default for it. Error is written only when the
// answer is false, with the line of the offending value.
bool ZRAppDescriptor::checkTypes(const PropertyListValue& info, PropertyListError& error) {
  static const char* const kStringKeys[] = {kZRInitialWindowContentKey, kZRInitialWindowTitleKey, kZRVersionKey,
                                            kZRNamespaceURIKey,         kZRAppIDKey,              kZRRenderModeKey,
                                            kZRWantsLandscapeKey};
  static const char* const kScalarKeys[] = {kZRInitialWindowVisibleKey, kZRAutoOrientsKey, kZRWantsFullScreenKey,
                                            kZRResolveURLKey, kZRMaxSWFMajorVersionKey};
  for (const char* key : kStringKeys) {
    const PropertyListValue* value = info.find(key);
    if (value != nullptr && value->kind() != PropertyListValue::Kind::kString) {
      error = {value->line(), std::string("\"") + key + "\" must hold a <string>"};
      return false;
    }
  }
  for (const char* key : kScalarKeys) {
    const PropertyListValue* value = info.find(key);
    // Only containers are refused here; a string passes, as the message says, and is left to the
    // value's own conversion.
    if (value != nullptr && (value->kind() == PropertyListValue::Kind::kArray ||
                             value->kind() == PropertyListValue::Kind::kDictionary)) {
      error = {value->line(), std::string("\"") + key + "\" must hold a <string>, <integer>, <true/> or <false/>"};
      return false;
    }
  }
  return true;
}

const PropertyListValue* ZRAppDescriptor::lookUp(const char* key) const {
  return m_info != nullptr ? m_info->find(key) : nullptr;
}

// The fallback is the calling getter itself, run on the defaults object. A string that is present
// but empty is kept, not replaced by the default.
const std::string& ZRAppDescriptor::readString(std::optional<std::string>& field, const char* key,
                                               const std::string& (ZRAppDescriptor::*fallback)()) {
  if (!field) {
    const PropertyListValue* value = lookUp(key);
    if (value != nullptr && value->kind() == PropertyListValue::Kind::kString) {
      field = value->text();
    } else {
      // The getters are not const because they may fill their cache. On the defaults object the
      // field is already set, so the call changes nothing.
      ZRAppDescriptor& defaults = const_cast<ZRAppDescriptor&>(defaultDescriptor());
      field = (defaults.*fallback)();
    }
  }
  return *field;
}

// A value that converts to -1 is returned as it is but looks unread, so the next call looks it up
// again.
std::int32_t ZRAppDescriptor::readNumber(std::int32_t& field, const char* key,
                                         std::int32_t (*convert)(const PropertyListValue&), std::int32_t fallback) {
  if (field == -1) {
    const PropertyListValue* value = lookUp(key);
    field = value != nullptr ? convert(*value) : fallback;
  }
  return field;
}

const std::string& ZRAppDescriptor::initialWindowContent() {
  return readString(m_initialWindowContent, kZRInitialWindowContentKey, &ZRAppDescriptor::initialWindowContent);
}
const std::string& ZRAppDescriptor::initialWindowTitle() {
  return readString(m_initialWindowTitle, kZRInitialWindowTitleKey, &ZRAppDescriptor::initialWindowTitle);
}
const std::string& ZRAppDescriptor::version() {
  return readString(m_version, kZRVersionKey, &ZRAppDescriptor::version);
}
const std::string& ZRAppDescriptor::namespaceURI() {
  return readString(m_namespaceURI, kZRNamespaceURIKey, &ZRAppDescriptor::namespaceURI);
}
const std::string& ZRAppDescriptor::appID() { return readString(m_appID, kZRAppIDKey, &ZRAppDescriptor::appID); }
const std::string& ZRAppDescriptor::renderMode() {
  return readString(m_renderMode, kZRRenderModeKey, &ZRAppDescriptor::renderMode);
}

// Being const, this getter cannot fill the cache: while the field is -1, each call consults the
// list again.
bool ZRAppDescriptor::initialWindowVisible() const {
  if (m_initialWindowVisible != -1) return m_initialWindowVisible != 0;
  const PropertyListValue* value = lookUp(kZRInitialWindowVisibleKey);
  if (value != nullptr) return value->boolValue();
  return defaultDescriptor().m_initialWindowVisible != 0;
}

bool ZRAppDescriptor::autoOrients() {
  // The default is an argument, so the defaults object is built even when the key is present.
  return readNumber(m_autoOrients, kZRAutoOrientsKey, zrDescriptorBool, defaultDescriptor().m_autoOrients) != 0;
}
bool ZRAppDescriptor::wantsLandscape() {
  return readNumber(m_wantsLandscape, kZRWantsLandscapeKey, zrDescriptorLandscape,
                    defaultDescriptor().m_wantsLandscape) != 0;
}
bool ZRAppDescriptor::wantsFullScreen() {
  // The key speaks of the status bar: hiding it means full screen, and without the key the answer
  // is true.
  return readNumber(m_wantsFullScreen, kZRWantsFullScreenKey, zrDescriptorBool,
                    defaultDescriptor().m_wantsFullScreen) != 0;
}
bool ZRAppDescriptor::resolveURLAgainstRootSWF() {
  return readNumber(m_resolveURLAgainstRootSWF, kZRResolveURLKey, zrDescriptorBool,
                    defaultDescriptor().m_resolveURLAgainstRootSWF) != 0;
}
std::int32_t ZRAppDescriptor::maxSWFMajorVersion() {
  return readNumber(m_maxSWFMajorVersion, kZRMaxSWFMajorVersionKey, zrDescriptorInt,
                    defaultDescriptor().m_maxSWFMajorVersion);
}
