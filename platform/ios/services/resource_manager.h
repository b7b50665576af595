// platform/ios/services/resource_manager.h: rsc::ResourceManager, the table of
// user-interface strings the class library shows (the labels of the default
// edit menu, keyed "EDIT__CUT" and so on), read on the first lookup from the
// runtime bundle's XML file "ContentUIText.xml" and kept for the runtime's
// life. A file that cannot be found or does not parse leaves the table
// unloaded (every lookup tries again); one found but empty or unreadable
// loads an empty table for good. rsc::Plat_ResourceManager finds the file
// through the runtime bundle and reads it from disk. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CorePlayer;

namespace zemplar {
class DudCore;
class String;
}  // namespace zemplar

namespace rsc {

class ResourceManager {
 public:
  static constexpr const char* kResourceName = "ContentUIText";
  static constexpr const char* kResourceType = "xml";

  // player: its SWF version decides how the file's text becomes a string;
  // core: the virtual machine whose XML tokenizer reads the file.
  ResourceManager(CorePlayer* player, zemplar::DudCore* core) : m_player(player), m_core(core) {}
  virtual ~ResourceManager() = default;
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // The manager of the runtime singleton; null without a runtime.
  [[nodiscard]] static ResourceManager* getInstance();

  // The UTF-8 text stored for the identifier, "" when there is none (a
  // null identifier is the empty key). Keys are case-sensitive.
  [[nodiscard]] const std::string& getString(const std::string& identifier);
  // The table, loaded first when it is not.
  [[nodiscard]] const std::map<std::string, std::string>& getStrings();
  // Reads and parses the file into the table; false (table unchanged)
  // when the file is missing or does not parse.
  bool load();
  // The resource's bytes followed by four zero bytes (so that 8-bit and
  // 16-bit readers of any length stop inside the buffer), or nothing when
  // its size or its bytes cannot be had.
  [[nodiscard]] bool readResourceData(const std::string& path, std::vector<std::uint8_t>& out);
  [[nodiscard]] bool isLoaded() const { return m_loaded; }

  // ---- what the platform provides ----
  // The resource file's path.
  virtual bool getResourcePath(std::string& path) = 0;
  // The resource's size; a resource held in memory also gives its bytes
  // (null for one on disk).
  virtual bool getResourceInfo(const std::string& path, const std::uint8_t*& bytes, std::uint32_t& size) = 0;
  // Copies the whole resource into the buffer; false (count 0) when it is
  // larger than the buffer or delivers fewer bytes than its size.
  virtual bool readResource(const std::string& path, std::uint8_t* buffer, std::uint32_t bufferSize,
                            std::uint32_t& countRead) = 0;

 private:
  std::map<std::string, std::string> m_strings;
  CorePlayer* m_player;
  zemplar::DudCore* m_core;
  bool m_loaded = false;
};

// Fills table from the text of a strings file: in every top-level "asf",
// every "str" with a "name" attribute takes the first text of each of its
// "val" children in turn (the last one wins, as does the last of a repeated
// key); everything else is ignored. False, with table untouched, when the
// text is no well-formed XML.
[[nodiscard]] bool parseStringTable(zemplar::DudCore* core, zemplar::String* text,
                                    std::map<std::string, std::string>& table);

// The text of a resource file decoded by its byte-order mark: EF BB BF
// UTF-8, FE FF UTF-16 big-endian, FF FE UTF-16 little-endian (each without
// its mark, as UTF-8); anything else the bytes as they are. The text ends at
// its first NUL character. bytes must be followed by four zero bytes.
[[nodiscard]] std::string decodeResourceText(const std::uint8_t* bytes, std::uint32_t size);

class Plat_ResourceManager final : public ResourceManager {
 public:
  // The file is looked up in the bundle on resourceDirectory (by default the
  // runtime bundle's).
  Plat_ResourceManager(CorePlayer* player, zemplar::DudCore* core, std::string resourceDirectory);
  Plat_ResourceManager(CorePlayer* player, zemplar::DudCore* core);

  bool getResourcePath(std::string& path) override;
  bool getResourceInfo(const std::string& path, const std::uint8_t*& bytes, std::uint32_t& size) override;
  bool readResource(const std::string& path, std::uint8_t* buffer, std::uint32_t bufferSize,
                    std::uint32_t& countRead) override;

 private:
  std::string m_resourceDirectory;
};

}  // namespace rsc
