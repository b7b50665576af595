// The configuration reader ("oem.cfg") on arbitrary bytes: every byte walk
// stays within the buffer (the text is copied into an exact-size heap block,
// so a read past it faults), values land only in the fields of their keys,
// AssetCacheSize never grows once set, the heap limits are whole saturated
// page counts, and the reader of a file on disk agrees with the reader of the
// same bytes in memory. The same bytes as a signed-library usage record
// (".heu") beside a well-formed one: each record is read within its own
// bytes, so the well-formed one keeps its values, whatever the other holds
// (short, without NULs, or anything else). Any mismatch traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/core/core_globals.h"
#include "player/swf/asset_cache.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void quietConsole(void*, const char*) {}

struct ConfigSnapshot {
  std::int32_t dpi, assetCache, minRender, trigger, adaptMax;
  bool assetSet, adaptEnable;
  std::uint32_t hard, soft;
  bool operator==(const ConfigSnapshot&) const = default;
};

ConfigSnapshot snapshot(const CoreGlobals& g) {
  return {g.m_screenDPI, g.m_assetCacheSize, g.m_adaptRateMinRender, g.m_adaptRateTrigger, g.m_adaptRateMax,
          g.m_assetCacheSizeSet, g.m_adaptRateEnable, g.m_heapHardLimitPages, g.m_heapSoftLimitPages};
}

void writeBytes(const std::string& path, const void* data, std::size_t size) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

void checkUsageRecord(const std::uint8_t* data, std::size_t size) {
  static AssetCacheSource source;
  static AssetCache* cache = [] {
    char name[] = "/tmp/fuzz_player_heuXXXXXX";
    return new AssetCache(std::string(::mkdtemp(name)), "AssetCache", source);
  }();
  check(cache->usable());
  const std::string well(39, 'A');
  const std::string fuzzed(39, 'B');
  const char record[] = "0\0" "1234\0" "7\0" "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
  writeBytes(cache->directory() + well + "1.heu", record, sizeof record);
  writeBytes(cache->directory() + fuzzed + "2.heu", data, size);
  const std::vector<AssetCache::Entry> entries = cache->readEntries(true);
  check(entries.size() >= 1 && entries.size() <= 2);
  bool sawWell = false;
  for (const AssetCache::Entry& entry : entries) {
    if (entry.name == well + "1") {
      sawWell = true;
      check(entry.lastUse == 1234 && entry.useCount == 7);
    } else {
      check(entry.name == fuzzed + "2");
    }
  }
  check(sawWell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = std::make_unique<char[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(text.get(), data, size);

  CoreGlobals globals;
  globals.setConsoleSink(&quietConsole, nullptr);
  globals.m_assetCacheSize = 1 << 30;
  globals.m_assetCacheSizeSet = true;
  globals.applyConfigText(text.get(), size);
  const ConfigSnapshot memory = snapshot(globals);
  check(memory.assetCache <= (1 << 30));
  check(memory.hard == 0xFFFFFFFFu || memory.hard <= 0xFFFFFFFFu / 4096);
  check(memory.soft <= 0xFFFFFFFFu / 4096);

  // Line by line the same bytes give the same result.
  CoreGlobals lines;
  lines.setConsoleSink(&quietConsole, nullptr);
  lines.m_assetCacheSize = 1 << 30;
  lines.m_assetCacheSizeSet = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\n' || text[i] == '\0') {
      lines.applyConfigText(text.get() + start, i - start);
      if (i < size && text[i] == '\0') break;
      start = i + 1;
    }
  }
  check(snapshot(lines) == memory);

  // The file reader on the same bytes.
  static const std::string directory = [] {
    char name[] = "/tmp/fuzz_player_configXXXXXX";
    return std::string(::mkdtemp(name));
  }();
  if (std::FILE* file = std::fopen((directory + "/oem.cfg").c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CoreGlobals fromFile;
    fromFile.setConsoleSink(&quietConsole, nullptr);
    fromFile.m_assetCacheSize = 1 << 30;
    fromFile.m_assetCacheSizeSet = true;
    check(fromFile.readConfigFile(directory.c_str()));
    check(snapshot(fromFile) == memory);
  }
  checkUsageRecord(data, size);
  return 0;
}
