// net/rtmfp/app/group_specifier.cpp: reading group specifiers, their
// authorizations and the group id.
#include "net/rtmfp/app/group_specifier.h"

#include <openssl/crypto.h>

#include <cstring>

#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

namespace {

// Turns the hexadecimal text of a specifier into bytes, walks them as options and collects what
// they say. GroupSpecifier::parse fills the fields that publishAllowed, postingAllowed and groupId
// read later, so it has to succeed first, and it expects a new object because it adds to the
// fields without clearing them. checkGroupSpecifier uses the same walk but stops at the identity
// part and keeps nothing. Both permission checks end in checkAuthorization.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text succeeds with no bytes, so a bare "G:" is readable. On a bad digit, out keeps the
// bytes decoded before it. "4a" gives 4 << 4 | 10 = 74.
bool decodeHex(const char* text, std::vector<std::uint8_t>* out) {
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  out->reserve(length / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(std::uint8_t(high << 4 | low));
  }
  return true;
}

// Calls visit(type, value, length, inIdentity) for every option; false
// when a length or type cannot be read or visit refuses. `identityBytes`
// gets the count of option bytes before the first end marker.
template <typename Visit>
bool walkOptions(const std::vector<std::uint8_t>& bytes, bool identityOnly, std::size_t* identityBytes, Visit visit) {
  const std::uint8_t* start = bytes.data();
  const std::uint8_t* p = start;
  const std::uint8_t* end = start + bytes.size();
  bool inIdentity = true;
  *identityBytes = bytes.size();
  while (p < end) {
    std::uint32_t length = 0;
    // Nothing below checks p + length against end; the walk relies on this call returning 0 for a
    // field that runs past it.
    const std::uint32_t used = RTMFPUtil::vluDecodeField(p, &length, end);
    if (used == 0) return false;
    if (length == 0) {
      // The offset excludes the marker itself. In the bytes 01 00 00, the first two are an option
      // of length 1 and type 0, and the marker stands at offset 2. Later empty options are skipped
      // without moving this boundary.
      if (inIdentity) *identityBytes = std::size_t(p - start);
      inIdentity = false;
      if (identityOnly) return true;
      p += used;
      continue;
    }
    p += used;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(p, &type, p + length);
    if (typeLength == 0) return false;
    // The length covers type and value together, so length 5 with a one-byte type leaves 4 value
    // bytes.
    if (!visit(type, p + typeLength, length - typeLength, inIdentity)) return false;
    p += length;
  }
  return true;
}

// The digest is the last 32 bytes and the salt whatever precedes it: 40 bytes give an 8-byte salt,
// and exactly 32 an empty one.
bool splitAuthorization(const std::uint8_t* value, std::uint32_t length, std::vector<std::uint8_t>* salt,
                        std::vector<std::uint8_t>* digest) {
  if (length < 32) return false;
  salt->assign(value, value + length - 32);
  digest->assign(value + length - 32, value + length);
  return true;
}

}  // namespace

bool GroupSpecifier::parse(const char* text) {
  if (text == nullptr || text[0] != 'G' || text[1] != ':') return false;
  std::vector<std::uint8_t> bytes;
  if (!decodeHex(text + 2, &bytes)) return false;
  std::size_t identityBytes = 0;
  const bool ok = walkOptions(bytes, false, &identityBytes,
                              [&](std::uint64_t type, const std::uint8_t* value, std::uint32_t length, bool identity) {
    switch (type) {
      // A flag option after the identity part is ignored, not refused, and cannot clear a flag set
      // earlier.
      case 0: routing = routing || identity; return true;
      case 1: multicast = multicast || identity; return true;
      case 2: replication = replication || identity; return true;
      case 3: posting = posting || identity; return true;
      case 5:
        // Only an authorization in the identity counts. There, one shorter than 32 bytes fails the
        // whole parse; a repeated one replaces the salt and digest before it.
        if (!identity) return true;
        publishAuth = true;
        return splitAuthorization(value, length, &publishSalt, &publishDigest);
      case 7:
        if (!identity) return true;
        postingAuth = true;
        return splitAuthorization(value, length, &postingSalt, &postingDigest);
      case 10: {
        // A temporary address object only validates the option; the raw bytes are stored.
        if (!NativeMulticastAddress().parse(value, length)) return false;
        ipMulticastAddresses.emplace_back(value, value + length);
        return true;
      }
      case 11: bootstrapPeers.emplace_back(value, value + length); return true;
      case 12: serverChannel = serverChannel || identity; return true;
      case 13: peerToPeerDisabled = peerToPeerDisabled || identity; return true;
      case 21:
        havePublishPassword = true;
        publishPassword.assign(value, value + length);
        return true;
      case 23:
        havePostingPassword = true;
        postingPassword.assign(value, value + length);
        return true;
      case 27: memberUpdates = memberUpdates || identity; return true;
      case 33:
        if (identity) streamNames.emplace_back(value, value + length);
        return true;
      case 127: {
        std::uint64_t flag = 0;
        // The flag is checked on both sides of the marker but not stored.
        return RTMFPUtil::vluDecode(value, &flag, value + length) != 0 && flag <= 1;
      }
      default:
        return true;
    }
  });
  if (!ok) return false;
  // Two characters for "G:" and two for each identity byte: with 2 bytes, the first 6 characters.
  // The text is copied with its letter case, so the same options written in other case give
  // another group id.
  identityText.assign(text, 2 + 2 * identityBytes);
  return true;
}

// A null digest means that no password is asked for. With an authorization but no password given,
// the answer is false.
bool GroupSpecifier::publishAllowed() const {
  return checkAuthorization(multicast, &publishSalt, publishAuth ? &publishDigest : nullptr,
                            havePublishPassword ? &publishPassword : nullptr);
}

bool GroupSpecifier::postingAllowed() const {
  return checkAuthorization(posting, &postingSalt, postingAuth ? &postingDigest : nullptr,
                            havePostingPassword ? &postingPassword : nullptr);
}

std::string GroupSpecifier::groupId(ICryptoAdapter* crypto) const {
  std::uint8_t digest[32];
  if (!crypto->hash(reinterpret_cast<const std::uint8_t*>(identityText.data()), std::uint32_t(identityText.size()),
                    digest))
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::uint8_t b : digest) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

// The whole text must be valid hexadecimal, even past the marker. A result of 1 does not promise
// that parse succeeds: a too short authorization passes here.
int checkGroupSpecifier(const char* text) {
  if (text == nullptr || text[0] != 'G' || text[1] != ':') return 0;
  std::vector<std::uint8_t> bytes;
  if (!decodeHex(text + 2, &bytes)) return 0;
  bool disabled = false;
  std::size_t identityBytes = 0;
  // A flag option a join would refuse is refused here too.
  if (!walkOptions(bytes, true, &identityBytes,
                   [&](std::uint64_t type, const std::uint8_t* value, std::uint32_t length, bool) {
                     // No identity test is needed, as this walk ends at the first marker.
                     disabled = disabled || type == 13;
                     std::uint64_t flag = 0;
                     return type != 127 || (RTMFPUtil::vluDecode(value, &flag, value + length) != 0 && flag <= 1);
                   }))
    return 0;
  return disabled ? 2 : 1;
}

bool checkAuthorization(bool enabled, const std::vector<std::uint8_t>* salt, const std::vector<std::uint8_t>* digest,
                        const std::vector<std::uint8_t>* password) {
  if (!enabled) return false;
  if (digest == nullptr) return true;
  if (salt == nullptr || password == nullptr || digest->size() != 32) return false;
  RTMFPUtil::SHA256Context context;
  std::uint8_t computed[32];
  // The salt goes in before the password; the other order would give a different digest.
  if (!context.input(salt->data(), std::uint32_t(salt->size())) ||
      !context.input(password->data(), std::uint32_t(password->size())) || !context.result(computed))
    return false;
  return CRYPTO_memcmp(computed, digest->data(), 32) == 0;
}

}  // namespace RTMFP
