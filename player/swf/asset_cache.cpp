// player/swf/asset_cache.cpp: the signed-library cache's directory, lookups,
// usage records, totals and eviction.
#include "player/swf/asset_cache.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/host/platform_utilities.h"

namespace {

// Exactly 32 characters, so the low five bits of a random byte index it directly; a different
// length needs a different mask in the constructor.
constexpr char kDirectoryAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Also how the constructor recognises a cache directory made earlier, so changing it would make
// existing ones go unnoticed.
constexpr std::size_t kDirectoryNameLength = 8;
// Library and usage file names: 40 digits and a 4-character extension.
constexpr std::size_t kCacheFileNameLength = 44;
// Two digits a byte: the first 20 of the digest's 32 bytes. The file name therefore cannot prove
// the whole digest, which is why lookup hashes the contents.
constexpr std::size_t kNameDigits = 40;
// A whole usage record: two hashes of 64 digits, a millisecond time and a
// count already exceed 130 bytes, so a record cut at 130 would lose the
// name hash that tells a library shared across names.
constexpr std::size_t kUsageReadLimit = 512;
constexpr std::size_t kSizeReadLimit = 20;
// Ten digits are enough for the largest total addToTotal stores, 4294967295.
constexpr std::size_t kTotalReadLimit = 10;
// Trimming goes down to this share of the limit rather than just under it, so that the next
// addition does not start another eviction at once.
constexpr double kTrimFraction = 0.6;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// lstat does not follow links, so a link to a directory is refused here.
bool isDirectory(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory, or a link to one.
bool isDirectoryOrLinkToOne(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An existing directory (not a link to one), or one made private to the user.
bool ensurePrivateDirectory(const std::string& path) {
  if (isDirectory(path)) return true;
  // The second look covers another process making the directory between the check and mkdir.
  return mkdir(path.c_str(), 0700) == 0 || isDirectory(path);
}

// Makes every directory of the path that is missing. The directories above
// the last may be links (a home or cache directory often is one); the last,
// the cache's own, may not.
bool ensureDirectories(const std::string& path) {
  // The search starts at 1 to skip the root's slash. For "/home/u/cache" the loop handles "/home"
  // and "/home/u"; the full path has no slash after it and is left to the stricter check below.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string parent = path.substr(0, at);
    if (isDirectoryOrLinkToOne(parent)) continue;
    if (mkdir(parent.c_str(), 0700) != 0 && !isDirectoryOrLinkToOne(parent)) return false;
  }
  return ensurePrivateDirectory(path);
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. Sorting makes the constructor choose the same directory on each run
  // and gives eviction a fixed order among equal times.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::int64_t> fileSize(const std::string& path) {
  struct stat info;
  // Only regular files have a size here: a link or a directory counts as absent, for fileExists
  // too.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::int64_t(info.st_size);
}

bool fileExists(const std::string& path) { return fileSize(path).has_value(); }

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

// Up to limit bytes of the file; none when it cannot be read.
std::optional<std::string> readFilePrefix(const std::string& path, std::size_t limit) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string out(limit, '\0');
  // Cuts the buffer to the bytes that came, so a file shorter than the limit leaves no padding of
  // NULs that would look like record fields.
  out.resize(std::fread(out.data(), 1, limit, f.get()));
  return out;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

std::string hexDigits(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// SHA-256 of the file's bytes; none when it cannot be read.
std::optional<std::string> fileSha256Hex(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n > 0 && EVP_DigestUpdate(context.get(), chunk, n) != 1) return std::nullopt;
    // A short read means the end or an error; ferror below tells them apart, so that the hash of
    // half a file is never returned.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(f.get())) return std::nullopt;
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  return hexDigits(digest, length);
}

// The leading decimal number of the text; 0 when it has none.
std::int64_t leadingNumber(const std::string& text) {
  // Parsing stops at the first character that is not a digit, including the NUL that ends a stored
  // total. A leading minus is accepted, and values out of range saturate.
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The fields of a NUL-separated record.
std::vector<std::string> splitFields(const std::string& record) {
  // Empty fields keep their place: "1", NUL, NUL, "ab" gives "1" and "", and the unfinished "ab"
  // is dropped.
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < record.size()) {
    const std::size_t end = record.find('\0', at);
    if (end == std::string::npos) break;  // a field without its NUL is cut off
    fields.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// "%.0f" writes no exponent or fraction, so leadingNumber can read the text back. Whole numbers
// are exact up to 2^53, far above a present-day millisecond time.
std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

}  // namespace

std::string sha256Hex(const void* data, std::size_t length) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failure yields an empty string, which recordUse recognises by its length not being 64.
  if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return hexDigits(digest, size);
}

double AssetCacheSource::nowMs() {
  using namespace std::chrono;
  return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void AssetCacheSource::randomBytes(std::uint8_t* out, std::size_t count) {
  fillRandomBytes(out, std::int64_t(count));
}

AssetCache::AssetCache(const std::string& cacheRoot, const std::string& subdirectory, AssetCacheSource& source)
    : m_source(source) {
  // Only an absolute root is accepted. Returning early leaves m_directory empty, which is what
  // usable() tests.
  if (cacheRoot.empty() || cacheRoot[0] != '/') return;
  const std::string base = cacheRoot + "/" + subdirectory;
  if (!ensureDirectories(base)) return;
  // The random name is made once and then found again: the first 8-character directory in sorted
  // order is taken, whatever its characters.
  for (const std::string& name : directoryEntries(base)) {
    if (name.size() == kDirectoryNameLength && isDirectory(base + "/" + name)) {
      m_directory = base + "/" + name + "/";
      return;
    }
  }
  std::uint8_t random[kDirectoryNameLength];
  source.randomBytes(random, sizeof random);
  std::string name;
  // 256 is a multiple of 32, so each character is equally likely. Byte 37 gives 37 & 31 = 5, the
  // letter F.
  for (std::uint8_t byte : random) name.push_back(kDirectoryAlphabet[byte & 31]);
  if (ensurePrivateDirectory(base + "/" + name)) m_directory = base + "/" + name + "/";
}

std::int64_t AssetCache::sizeLimit() {
  if (m_source.localFileReadDisabled()) return 0;
  // A negative configured size becomes 0 and turns the cache off, whereas a negative player
  // setting is ignored and the default applies.
  if (const auto mib = m_source.configuredSizeMiB()) return std::max<std::int64_t>(*mib, 0) << 20;
  if (const auto kib = m_source.settingSizeKiB(); kib && *kib >= 0) return std::int64_t(*kib) << 10;
  return kDefaultLimit;
}

std::string AssetCache::lookup(const std::uint8_t (&digest)[kDigestBytes], const char* requestName) {
  if (!usable() || sizeLimit() == 0) return {};
  const std::string digestHex = hexDigits(digest, kDigestBytes);
  const std::string stem = m_directory + digestHex.substr(0, kNameDigits);
  const std::string library = stem + ".swz";
  if (!fileExists(library)) return {};
  // The file name is only a name: the bytes must be the library asked for.
  const std::optional<std::string> actual = fileSha256Hex(library);
  if (!actual || *actual != digestHex) return {};
  // Reached only after the hash matched, so a damaged library gains no use and no newer last-use
  // time.
  recordUse(stem + ".heu", digestHex, requestName);
  return library;
}

std::optional<AssetCache::Usage> AssetCache::readUsage(const std::string& path) const {
  const std::optional<std::string> record = readFilePrefix(path, kUsageReadLimit);
  if (!record) return std::nullopt;
  const std::vector<std::string> fields = splitFields(*record);
  // The name hash may be missing, but the first four fields may not: a shorter record counts as no
  // record at all.
  if (fields.size() < 4) return std::nullopt;
  Usage usage;
  // Any flag with its low byte set marks a shared library ("1" as written).
  usage.shared = (leadingNumber(fields[0]) & 0xFF) != 0;
  usage.lastUse = double(leadingNumber(fields[1]));
  usage.useCount = leadingNumber(fields[2]);
  usage.digest = fields[3];
  if (fields.size() > 4) usage.nameHash = fields[4];
  return usage;
}

void AssetCache::writeUsage(const std::string& path, const Usage& usage) const {
  std::string record;
  // The order must match the field indexes in readUsage, since the fields carry no labels.
  for (const std::string& field : {std::string(usage.shared ? "1" : "0"), numberText(usage.lastUse),
                                   numberText(double(usage.useCount)), usage.digest}) {
    record += field;
    record.push_back('\0');
  }
  if (usage.nameHash.size() == 64) {
    record += usage.nameHash;
    record.push_back('\0');
  }
  writeWholeFile(path, record);
}

void AssetCache::recordUse(const std::string& usagePath, const std::string& digestHex, const char* requestName) {
  const std::optional<Usage> old = readUsage(usagePath);
  const std::string nameHash = requestName != nullptr ? sha256Hex(requestName, std::strlen(requestName)) : "";
  Usage usage;
  // A missing or unreadable record starts the count again at 1.
  usage.useCount = old ? old->useCount + 1 : 1;
  const std::string oldHash = old ? old->nameHash : "";
  // Requested under two names: the library is shared across names and is
  // the last to go.
  usage.shared = (old && old->shared) || (oldHash.size() == 64 && nameHash.size() == 64 && oldHash != nameHash);
  usage.lastUse = m_source.nowMs();
  usage.digest = digestHex;
  // A use without a name keeps the earlier hash. After uses under A, then no name, then B, the
  // hash of A is still there to compare, and the library becomes shared.
  usage.nameHash = nameHash.size() == 64 ? nameHash : oldHash;
  writeUsage(usagePath, usage);
}

std::int64_t AssetCache::addToTotal(std::int64_t bytes) {
  if (!usable()) return 0;
  const std::optional<std::string> stored = readFilePrefix(sizeFilePath(), kSizeReadLimit);
  // A missing total counts as 0, which computeTotal relies on to store a fresh sum. Bytes may be
  // negative: 4096 stored and -8192 added gives 0.
  const std::int64_t total = std::clamp<std::int64_t>((stored ? leadingNumber(*stored) : 0) + bytes, 0, UINT32_MAX);
  std::string text = numberText(double(total));
  text.push_back('\0');
  writeWholeFile(sizeFilePath(), text);
  return total;
}

std::int64_t AssetCache::computeTotal() {
  if (!usable()) return 0;
  // A stored total wins over the files themselves, so code that deletes files must delete this one
  // too to force a recount.
  if (const std::optional<std::string> stored = readFilePrefix(sizeFilePath(), kTotalReadLimit))
    return leadingNumber(*stored);
  std::int64_t total = 0;
  for (const std::string& name : directoryEntries(m_directory)) {
    // Sizes round up to whole blocks: 1 byte counts 4096, 4097 bytes count 8192, an empty file 0.
    // Usage records and foreign files count as well.
    if (const std::optional<std::int64_t> size = fileSize(m_directory + name))
      total += (*size + kBlockSize - 1) / kBlockSize * kBlockSize;
  }
  return addToTotal(total);
}

std::vector<AssetCache::Entry> AssetCache::readEntries(bool all) {
  std::vector<Entry> entries;
  for (const std::string& name : directoryEntries(m_directory)) {
    // Libraries are found through their usage records, so one without a readable record is not
    // offered for eviction.
    if (name.size() != kCacheFileNameLength || name.compare(kNameDigits, 4, ".heu") != 0) continue;
    const std::optional<Usage> usage = readUsage(m_directory + name);
    if (!usage || (usage->shared && !all)) continue;
    entries.push_back({usage->lastUse, usage->useCount, name.substr(0, kNameDigits)});
  }
  return entries;
}

std::int64_t AssetCache::trim(bool all, std::int64_t total, std::int64_t limit) {
  std::vector<Entry> entries = readEntries(all);
  if (entries.empty()) return total;
  // With the 20 MiB limit and a total of 24 MiB, the target is 12 MiB and so 12 MiB must go. A
  // limit of 0 asks for the whole total.
  std::int64_t toFree = total - std::int64_t(double(limit) * kTrimFraction);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
  for (const Entry& entry : entries) {
    if (toFree <= 0) break;
    const std::string library = m_directory + entry.name + ".swz";
    const std::optional<std::int64_t> size = fileSize(library);
    // toFree is a running estimate that only decides when to stop; the total returned is counted
    // anew below.
    if (size && deleteFile(library)) toFree -= (*size / kBlockSize + 1) * kBlockSize;
    // The record goes even when its library is already missing, which clears out orphaned records.
    if (deleteFile(m_directory + entry.name + ".heu")) toFree -= kBlockSize;
  }
  // Without this, computeTotal would return the stored total from before the eviction.
  deleteFile(sizeFilePath());
  return computeTotal();
}

std::int64_t AssetCache::ensureWithinLimit() {
  if (!usable()) return 0;
  const std::int64_t limit = sizeLimit();
  std::int64_t total = computeTotal();
  if (total <= limit) return total;
  total = trim(false, total, limit);
  if (total <= limit) return total;
  for (const std::string& name : directoryEntries(m_directory)) {
    // Names of 44 characters are left for the last pass; unlink does not remove subdirectories.
    if (name.size() != kCacheFileNameLength) deleteFile(m_directory + name);
  }
  deleteFile(sizeFilePath());
  total = computeTotal();
  if (total <= limit) return total;
  // Shared libraries become candidates only here, when the two gentler passes were not enough.
  return trim(true, total, limit);
}
