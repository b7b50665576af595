// platform/host/main_bundle.h: HostBundle, the stand-in for the phone's main
// bundle: the directory that holds the executable, and its Info dictionary,
// read from "Info.plist" in that directory. A missing file is an empty
// dictionary (every key then takes its default); a malformed one is an error
// the caller reports. Does not own what the keys mean (the application
// descriptor in platform/ios does).
#pragma once
#include <optional>
#include <string>

#include "platform/host/property_list.h"

class HostBundle {
 public:
  static constexpr const char* kInfoFileName = "Info.plist";

  explicit HostBundle(std::string directory);

  // The bundle of the running executable. Its directory is the executable's
  // unless setMainBundleDirectory chose another before the first call.
  [[nodiscard]] static HostBundle& mainBundle();
  // For the start-up code and tests; replaces the main bundle.
  static void setMainBundleDirectory(const std::string& directory);
  // The directory of the running executable ("." when it cannot be found).
  [[nodiscard]] static std::string executableDirectory();

  [[nodiscard]] const std::string& bundlePath() const { return m_directory; }
  [[nodiscard]] std::string infoFilePath() const { return m_directory + "/" + kInfoFileName; }
  // Reads the Info dictionary once; later calls answer the first outcome.
  // False with the error (line 0: the file as a whole) when the file exists
  // but is no property list with a dictionary at its top.
  [[nodiscard]] bool loadInfoDictionary(PropertyListError& error);
  // The dictionary read (loading it first); empty when the file is missing
  // or malformed.
  [[nodiscard]] const PropertyListValue& infoDictionary();
  // A file of the bundle by name, when it exists.
  [[nodiscard]] std::optional<std::string> pathForResource(const std::string& name) const;

 private:
  std::string m_directory;
  bool m_loaded = false;
  bool m_loadFailed = false;
  PropertyListError m_loadError;
  PropertyListValue m_info = PropertyListValue::dictionary({});
};
