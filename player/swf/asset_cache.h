// player/swf/asset_cache.h: AssetCache, the on-disk cache of signed runtime
// libraries (".swz") that movies request by digest, shared by all movies.
// Files live in one directory (mode 0700) under the user's cache directory:
// each library is named after the first 20 bytes of its SHA-256 digest in
// upper-case hexadecimal, beside it a usage record (".heu") with its last
// use and use count, and "cacheSize.txt" keeps the total. The cache trims
// itself to its size limit by evicting the least recently used libraries.
// A library is only handed out when its bytes hash to the digest asked for.
// How a downloaded library is written into the cache is its writer's
// business, not this file's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the cache's limits, clock and randomness come from (the player's
// globals and settings, in tests a fixture).
class AssetCacheSource {
 public:
  virtual ~AssetCacheSource() = default;
  // Reading local files is forbidden: the cache is off.
  [[nodiscard]] virtual bool localFileReadDisabled() { return false; }
  // The configuration's "AssetCacheSize" in MiB; none when not configured.
  [[nodiscard]] virtual std::optional<std::int32_t> configuredSizeMiB() { return std::nullopt; }
  // The player setting "secureCrossDomainCacheSize" in KiB; none when absent.
  [[nodiscard]] virtual std::optional<std::int32_t> settingSizeKiB() { return std::nullopt; }
  // Milliseconds of the wall clock (last-use times).
  [[nodiscard]] virtual double nowMs();
  // Random bytes for the cache directory's name.
  virtual void randomBytes(std::uint8_t* out, std::size_t count);
};

class AssetCache {
 public:
  static constexpr std::int64_t kBlockSize = 4096;
  static constexpr std::int64_t kDefaultLimit = 0x1400000;  // 20 MiB
  static constexpr std::size_t kDigestBytes = 32;

  // Finds or makes cacheRoot/subdirectory/<8 characters>; on any failure the
  // cache has no directory and finds nothing.
  AssetCache(const std::string& cacheRoot, const std::string& subdirectory, AssetCacheSource& source);
  AssetCache(const AssetCache&) = delete;
  AssetCache& operator=(const AssetCache&) = delete;

  [[nodiscard]] bool usable() const { return !m_directory.empty(); }
  // The cache directory, with a trailing '/'; empty when unusable.
  [[nodiscard]] const std::string& directory() const { return m_directory; }

  // 0 (off) while local file reading is forbidden; else the configured size,
  // else the player setting, else 20 MiB.
  [[nodiscard]] std::int64_t sizeLimit();
  // The path of the cached library of the digest, its use recorded under
  // the request name (null: none); empty when the cache is off, holds no
  // such library, or holds one whose bytes do not hash to the digest.
  [[nodiscard]] std::string lookup(const std::uint8_t (&digest)[kDigestBytes], const char* requestName);
  // Adds to the stored total and returns the new total.
  std::int64_t addToTotal(std::int64_t bytes);
  // The stored total, or the files' sizes summed (whole blocks) and stored.
  [[nodiscard]] std::int64_t computeTotal();
  // Trims the cache to its limit (libraries never requested under two
  // names first, foreign files next, then every library); the total.
  std::int64_t ensureWithinLimit();

  // One usage record as the eviction reads it.
  struct Entry {
    double lastUse = 0;
    std::int64_t useCount = 0;
    std::string name;  // the first 40 digits of the digest
  };
  // The usage records, skipping those of shared libraries unless all.
  [[nodiscard]] std::vector<Entry> readEntries(bool all);

 private:
  struct Usage {
    bool shared = false;
    double lastUse = 0;
    std::int64_t useCount = 0;
    std::string digest;
    std::string nameHash;
  };
  [[nodiscard]] std::optional<Usage> readUsage(const std::string& path) const;
  void writeUsage(const std::string& path, const Usage& usage) const;
  void recordUse(const std::string& usagePath, const std::string& digestHex, const char* requestName);
  std::int64_t trim(bool all, std::int64_t total, std::int64_t limit);
  [[nodiscard]] std::string sizeFilePath() const { return m_directory + "cacheSize.txt"; }

  AssetCacheSource& m_source;
  std::string m_directory;
};

// SHA-256 as 64 upper-case hexadecimal digits.
[[nodiscard]] std::string sha256Hex(const void* data, std::size_t length);
