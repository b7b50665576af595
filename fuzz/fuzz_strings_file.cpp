// Arbitrary bytes as a strings file, in each encoding: the first byte picks
// the byte-order mark put in front of the rest (none, UTF-8, UTF-16
// big-endian, UTF-16 little-endian). Both readers take them: the bundle's
// ".strings" tables and the user-interface strings file (held in memory by
// the resource's platform side, so nothing but the decoding and the parse is
// exercised). A load must answer the same table every time, a failed one
// leave it empty and unloaded, and every entry must be readable; a ".strings"
// table must hold valid UTF-8 and parse the same from its own copy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "platform/host/strings_file.h"
#include "platform/ios/services/resource_manager.h"
#include "tests/support/standalone_runtime.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class MemoryResources final : public rsc::ResourceManager {
 public:
  MemoryResources(zemplar::DudCore* core, const std::vector<std::uint8_t>& bytes)
      : ResourceManager(nullptr, core), m_bytes(bytes) {}
  bool getResourcePath(std::string& path) override {
    path = "memory";
    return true;
  }
  bool getResourceInfo(const std::string&, const std::uint8_t*& bytes, std::uint32_t& size) override {
    bytes = m_bytes.empty() ? nullptr : m_bytes.data();
    size = std::uint32_t(m_bytes.size());
    return true;
  }
  bool readResource(const std::string&, std::uint8_t*, std::uint32_t, std::uint32_t& countRead) override {
    countRead = 0;
    return false;
  }

 private:
  const std::vector<std::uint8_t>& m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  static const std::vector<std::uint8_t> kMarks[] = {{}, {0xEF, 0xBB, 0xBF}, {0xFE, 0xFF}, {0xFF, 0xFE}};
  std::vector<std::uint8_t> bytes = kMarks[data[0] % 4];
  bytes.insert(bytes.end(), data + 1, data + size);
  // An exact-size copy, so that a read past the bytes shows.
  const std::vector<std::uint8_t> exact(bytes);
  const std::optional<StringsTable> table = parseStringsFile(exact);
  if (table) {
    check(parseStringsFile(exact) == table);
    for (const auto& [key, value] : *table) {
      check(decodeStringsFileText({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}).has_value() ||
            key.empty());
      check(decodeStringsFileText({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}).has_value() ||
            value.empty());
    }
  }
  static vm_support::StandaloneRuntime runtime(false);
  Vxgc::EnterFrame frame;
  const bool ran = frame.run([&] {
    Vxgc::GCAutoEnter enter(runtime.gc);
    MemoryResources first(runtime.core, bytes);
    MemoryResources second(runtime.core, bytes);
    const bool loaded = first.load();
    check(second.load() == loaded);
    check(first.getStrings() == second.getStrings());
    check(first.isLoaded() == loaded);
    if (!loaded) check(first.getStrings().empty());
    for (const auto& [key, value] : first.getStrings()) check(&first.getString(key) != nullptr && first.getString(key) == value);
  });
  check(ran);
  return 0;
}
