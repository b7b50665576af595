// net/rtmfp/app/group_specifier.h: group specifier strings. A specifier is
// "G:" and the hexadecimal of a run of options (a VLU length, then a VLU
// type and the value). The options before the first empty option form the
// group's identity; those after it (passwords, bootstrap peers) do not
// change which group is meant. The group id is the SHA-256 of the identity
// text, in lowercase hexadecimal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace RTMFP {

class ICryptoAdapter;

struct GroupSpecifier {
  using Bytes = std::vector<std::uint8_t>;
  bool routing = false;
  bool multicast = false;
  bool replication = false;
  bool posting = false;
  bool serverChannel = false;
  bool peerToPeerDisabled = false;
  bool memberUpdates = false;
  // Salt and 32-byte digest of an authorization, when given.
  bool publishAuth = false, postingAuth = false;
  Bytes publishSalt, publishDigest, postingSalt, postingDigest;
  // Passwords, when given (the last of each counts).
  bool havePublishPassword = false, havePostingPassword = false;
  Bytes publishPassword, postingPassword;
  std::vector<Bytes> ipMulticastAddresses;
  std::vector<Bytes> bootstrapPeers;
  std::vector<Bytes> streamNames;
  // "G:" and the hexadecimal of the identity options, as written.
  std::string identityText;

  // False for a text that is no valid specifier.
  bool parse(const char* text);
  [[nodiscard]] bool publishAllowed() const;
  [[nodiscard]] bool postingAllowed() const;
  // The 64 lowercase hexadecimal characters of SHA-256(identity text);
  // empty when the hash fails.
  [[nodiscard]] std::string groupId(ICryptoAdapter* crypto) const;
};

// 0 when the text is not "G:" and valid hexadecimal, an option length or
// type cannot be read, or a flag option (127) holds neither 0 nor 1; 2 when peer-to-peer is disabled in the identity
// part; else 1. Only the identity part is read.
int checkGroupSpecifier(const char* text);

// False when not enabled; true without a digest; otherwise whether
// SHA-256(salt, password) is the digest (compared in constant time).
bool checkAuthorization(bool enabled, const std::vector<std::uint8_t>* salt, const std::vector<std::uint8_t>* digest,
                        const std::vector<std::uint8_t>* password);

}  // namespace RTMFP
