// player/core/config_file.cpp: the optional "oem.cfg" beside the application:
// a few process-wide tuning values read during the first acquire of the core
// globals. One setting a line; keys match without regard to ASCII case as
// prefixes of the line, the first key of kConfigKeys that matches wins; '#'
// starts a comment. Lines that name no key, and values that cannot be read,
// are skipped with a console line, so a typo never turns into a zero limit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/number_text.h"

namespace {

enum class ConfigKey { kScreenDPI, kHeapSoftLimit, kHeapHardLimit, kAssetCacheSize, kAdaptRateEnable,
                       kAdaptRateMinRender, kAdaptRateTrigger, kAdaptRateMax };

struct ConfigKeyName {
  const char* name;
  ConfigKey key;
};

// In the order they are tested.
constexpr ConfigKeyName kConfigKeys[] = {
    {"ScreenDPI", ConfigKey::kScreenDPI},
    {"HeapSoftLimit", ConfigKey::kHeapSoftLimit},
    {"HeapHardLimit", ConfigKey::kHeapHardLimit},
    {"AssetCacheSize", ConfigKey::kAssetCacheSize},
    {"AdaptRateEnable", ConfigKey::kAdaptRateEnable},
    {"AdaptRateMinRender", ConfigKey::kAdaptRateMinRender},
    {"AdaptRateTrigger", ConfigKey::kAdaptRateTrigger},
    {"AdaptRateMax", ConfigKey::kAdaptRateMax},
};

// The longest value text read; longer digit runs overflow 32 bits anyway.
constexpr std::size_t kConfigValueBytes = 128;
// The longest part of a skipped line shown on the console.
constexpr std::size_t kConfigShownBytes = 80;

bool configIsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool configEndsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

char configFoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The key at position, or null.
const ConfigKeyName* configMatchKey(std::size_t position, const char* buffer, std::size_t length) {
  for (const ConfigKeyName& key : kConfigKeys) {
    const std::size_t n = std::strlen(key.name);
    if (length - position < n) continue;
    bool equal = true;
    for (std::size_t i = 0; i < n && equal; ++i) equal = configFoldAscii(buffer[position + i]) == configFoldAscii(key.name[i]);
    if (equal) return &key;
  }
  return nullptr;
}

// Passes the spaces and '=' behind a key.
std::size_t configSkipSeparators(std::size_t position, const char* buffer, std::size_t length) {
  while (position < length && (buffer[position] == ' ' || buffer[position] == '=')) ++position;
  return position;
}

// The line from position as printable text, cut to kConfigShownBytes.
std::string configShownLine(std::size_t position, const char* buffer, std::size_t length) {
  std::string shown;
  for (std::size_t i = position; i < length && !configEndsLine(buffer[i]); ++i) {
    if (shown.size() == kConfigShownBytes) {
      shown += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(buffer[i]);
    shown += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  return shown;
}

}  // namespace

std::uint32_t CoreGlobals::megabytesToPages(std::int32_t megabytes) {
  const std::uint64_t bytes = std::uint64_t(std::uint32_t(megabytes)) * 1048576u;
  return std::uint32_t(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu) / kConfigPageBytes);
}

std::int32_t CoreGlobals::parseConfigInt(std::size_t position, const char* buffer, std::size_t length,
                                         bool* wellFormed) {
  position = configSkipSeparators(position, buffer, length);
  char text[kConfigValueBytes];
  std::size_t n = 0;
  while (position + n < length && n + 1 < sizeof text && !configEndsLine(buffer[position + n])) {
    text[n] = buffer[position + n];
    ++n;
  }
  text[n] = '\0';
  std::int32_t value = 0;
  const bool read = stringToIntRadix(text, &value, 10, false);
  if (wellFormed != nullptr) *wellFormed = read;
  return read ? value : 0;
}

bool CoreGlobals::parseConfigBool(std::size_t position, const char* buffer, std::size_t length, bool* wellFormed) {
  position = configSkipSeparators(position, buffer, length);
  const bool present = position < length && !configEndsLine(buffer[position]);
  if (wellFormed != nullptr) *wellFormed = present;
  if (!present) return false;
  const std::size_t left = length - position;
  const char* text = buffer + position;
  return text[0] == '1' || (left >= 4 && std::memcmp(text, "true", 4) == 0) ||
         (left >= 3 && std::memcmp(text, "yes", 3) == 0);
}

void CoreGlobals::applyConfigLine(std::size_t position, const char* buffer, std::size_t length) {
  const ConfigKeyName* key = configMatchKey(position, buffer, length);
  if (key == nullptr) {
    trace(0, "oem.cfg: unknown setting skipped: %s\n", configShownLine(position, buffer, length).c_str());
    return;
  }
  const std::size_t value = position + std::strlen(key->name);
  bool wellFormed = false;
  if (key->key == ConfigKey::kAdaptRateEnable) {
    const bool enable = parseConfigBool(value, buffer, length, &wellFormed);
    if (wellFormed) m_adaptRateEnable = enable;
  } else {
    const std::int32_t number = parseConfigInt(value, buffer, length, &wellFormed);
    if (wellFormed) {
      switch (key->key) {
        case ConfigKey::kScreenDPI: m_screenDPI = number; break;
        case ConfigKey::kHeapSoftLimit:
          m_heapSoftLimitPages = megabytesToPages(number);
          applyHeapLimit(false);
          break;
        case ConfigKey::kHeapHardLimit:
          m_heapHardLimitPages = megabytesToPages(number);
          applyHeapLimit(true);
          break;
        case ConfigKey::kAssetCacheSize:
          if (!m_assetCacheSizeSet || number < m_assetCacheSize) m_assetCacheSize = number;
          m_assetCacheSizeSet = true;
          break;
        case ConfigKey::kAdaptRateMinRender: m_adaptRateMinRender = number; break;
        case ConfigKey::kAdaptRateTrigger: m_adaptRateTrigger = number; break;
        case ConfigKey::kAdaptRateMax: m_adaptRateMax = number; break;
        case ConfigKey::kAdaptRateEnable: break;
      }
    }
  }
  if (!wellFormed)
    trace(0, "oem.cfg: malformed value skipped: %s\n", configShownLine(position, buffer, length).c_str());
}

void CoreGlobals::applyHeapLimit(bool hard) {
  // The process heap, whoever made it (the application, as a rule).
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap == nullptr) return;
  if (Vxgc::environmentSetsHeapLimit(hard ? Vxgc::kHeapLimitVariable : Vxgc::kHeapSoftLimitVariable)) return;
  const Vxgc::GCHeapConfig& config = heap->getConfig();
  if (hard)
    heap->setPageLimits(m_heapHardLimitPages, config.heapSoftLimit);
  else
    heap->setPageLimits(config.heapLimit, m_heapSoftLimitPages);
}

void CoreGlobals::applyConfigText(const char* buffer, std::size_t length) {
  bool skipping = false;
  for (std::size_t i = 0; i < length && buffer[i] != '\0'; ++i) {
    const char c = buffer[i];
    if (skipping) {
      if (c == '\n' || c == '\r') skipping = false;
    } else if (c == '#') {
      skipping = true;
    } else if (configIsLetter(c)) {
      applyConfigLine(i, buffer, length);
      skipping = true;
    }
  }
}

bool CoreGlobals::readConfigFile(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return false;
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path += "oem.cfg";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  applyConfigText(text.data(), text.size());
  return true;
}
