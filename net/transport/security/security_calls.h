// net/transport/security/security_calls.h: the security calls of scripts
// (allowDomain, allowInsecureDomain, loadPolicyFile, the player-UI calls and
// the sandbox type), as the natives of the Security class hand them over:
// the player, the arguments as older-model values, the result and the kind.
#pragma once

#include <cstdint>
#include <string>

#include "player/core/script_atom.h"

class CorePlayer;
class PolicyFileManager;
class SecurityContextTable;

struct SecurityCallRecord {
  static constexpr std::int32_t kAllowDomain = 0;
  static constexpr std::int32_t kAllowInsecureDomain = 1;
  static constexpr std::int32_t kLoadPolicyFile = 2;
  static constexpr std::int32_t kPlayerHostCall = 3;
  static constexpr std::int32_t kEscapeDomain = 4;
  static constexpr std::int32_t kSandboxType = 5;

  CorePlayer* player = nullptr;
  std::int32_t argc = 0;
  const ScriptAtom* argv = nullptr;
  ScriptAtom result;  // unchanged unless the call sets it
  std::int32_t kind = 0;
};

// Runs the call against the player's current and effective contexts;
// loadPolicyFile hands its URL to the policy-file manager (null: dropped).
// Never throws: a call that cannot run leaves false or the result as it was.
void runSecurityCall(SecurityCallRecord& record, PolicyFileManager* policyFiles);

// A value's text as the security calls read their arguments: strings,
// numbers, Booleans, null and undefined; false (skipped) for other values.
[[nodiscard]] bool securityArgumentText(const ScriptAtom& value, std::string& out);
// Kind 4's escaping: a leading "http:" or "https:" (either case) is kept
// in lower case; of the rest, ASCII letters, digits, '-' and '.' stay and
// every other byte becomes '%' and two upper-case hex digits.
[[nodiscard]] std::string escapeDomainText(const char* text);
