// platform/ios/app/zr_app_descriptor.h: ZRAppDescriptor, the application's
// configuration: each property is read once from the main bundle's Info
// dictionary and, when its key is absent, taken from the built-in default
// descriptor; args and urlToOpen are set at run time. checkTypes tells a
// start-up whether the dictionary's keys hold values of the kinds the
// properties read, so a malformed descriptor is refused with its line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/property_list.h"

class ZRAppDescriptor {
 public:
  // The host part of the descriptor namespaces (the path names the version).
  static constexpr const char* kDescriptorNamespaceHost = "http://ns.quarn.com";
  static constexpr const char* kDefaultNamespacePath = "/kyn/application/2.0";

  // The application's descriptor over the main bundle's Info dictionary;
  // made on the first call, kept for the process's life.
  [[nodiscard]] static ZRAppDescriptor& activeDescriptor();
  // The built-in defaults; made on the first call.
  [[nodiscard]] static const ZRAppDescriptor& defaultDescriptor();

  // A descriptor over a dictionary (null: no keys at all); the dictionary
  // must outlive the descriptor.
  explicit ZRAppDescriptor(const PropertyListValue* info);

  // Checks the kinds of the keys the properties read: string keys hold
  // strings, flag and number keys a string, an integer or a boolean. False
  // with the key and its line otherwise.
  [[nodiscard]] static bool checkTypes(const PropertyListValue& info, PropertyListError& error);

  [[nodiscard]] const std::string& initialWindowContent();
  [[nodiscard]] const std::string& initialWindowTitle();
  [[nodiscard]] const std::string& version();
  [[nodiscard]] const std::string& namespaceURI();
  [[nodiscard]] const std::string& appID();
  [[nodiscard]] const std::string& renderMode();
  // Read from the dictionary on every call while unset.
  [[nodiscard]] bool initialWindowVisible() const;
  [[nodiscard]] bool autoOrients();
  [[nodiscard]] bool wantsLandscape();
  [[nodiscard]] bool wantsFullScreen();
  [[nodiscard]] bool resolveURLAgainstRootSWF();
  [[nodiscard]] std::int32_t maxSWFMajorVersion();

  // Null until the arguments are handed over at entry.
  [[nodiscard]] const std::optional<std::vector<std::string>>& args() const { return m_args; }
  void setArgs(std::vector<std::string> args) { m_args = std::move(args); }
  [[nodiscard]] const std::optional<std::string>& urlToOpen() const { return m_urlToOpen; }
  void setUrlToOpen(std::string url) { m_urlToOpen = std::move(url); }

 private:
  struct DefaultsTag {};
  explicit ZRAppDescriptor(DefaultsTag);
  [[nodiscard]] const PropertyListValue* lookUp(const char* key) const;
  const std::string& readString(std::optional<std::string>& field, const char* key,
                                const std::string& (ZRAppDescriptor::*fallback)());
  std::int32_t readNumber(std::int32_t& field, const char* key, std::int32_t (*convert)(const PropertyListValue&),
                          std::int32_t fallback);

  const PropertyListValue* m_info = nullptr;
  std::optional<std::string> m_initialWindowContent, m_initialWindowTitle, m_version, m_namespaceURI, m_appID,
      m_renderMode;
  // -1: not read yet.
  std::int32_t m_initialWindowVisible = -1, m_autoOrients = -1, m_wantsLandscape = -1, m_wantsFullScreen = -1,
               m_resolveURLAgainstRootSWF = -1, m_maxSWFMajorVersion = -1;
  std::optional<std::vector<std::string>> m_args;
  std::optional<std::string> m_urlToOpen;
};
