// api/system/security_class.cpp: the natives of sprax.system.Security.
#include "api/system/security_class.h"

#include <cstring>

#include "api/system/system_class.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_calls.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_domain.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sandbox_door.h"
#include "player/core/script_atom.h"
#include "player/core/string_rep16.h"
#include "vm/core/array_object.h"
#include "vm/core/domain_env.h"

namespace zemplar {

namespace {

// The panels showSettings knows, with the numbers the platform gets.
struct SettingsPanel {
  const char* name;
  std::int32_t number;
};
// Each name carries its own number, so the row order is free: "display" is 5 yet stands before
// "settingsManager", which is 4. A new row needs both values, since the position in the table
// implies nothing.
constexpr SettingsPanel kSettingsPanels[] = {
    {"default", -1}, {"privacy", 0}, {"localStorage", 1}, {"microphone", 2},
    {"camera", 3},   {"display", 5}, {"settingsManager", 4},
};

// The older-model values handed to a security call, in a scanned array of
// the player's collector (the strings they name stay reachable while the
// call allocates); each is released when the call is over, however it ends.
class SecurityCallArguments {
 public:
  // The slot count is fixed here, and the index operator does no bounds check, so callers must
  // stay below count.
  SecurityCallArguments(CorePlayer& player, std::size_t count)
      : m_values(player.newAtomArray(std::uint32_t(count))), m_count(count) {}
  // Releases the whole array, including slots that were never given a string because the
  // conversion returned null.
  ~SecurityCallArguments() {
    for (std::size_t i = 0; i < m_count; ++i) m_values[i].release();
  }
  // A copy would share m_values, and both destructors would then release the same slots.
  SecurityCallArguments(const SecurityCallArguments&) = delete;
  SecurityCallArguments& operator=(const SecurityCallArguments&) = delete;
  [[nodiscard]] ScriptAtom* data() { return m_values; }
  ScriptAtom& operator[](std::size_t i) { return m_values[i]; }

 private:
  ScriptAtom* m_values;
  std::size_t m_count;
};

// The record borrows the slots of args, so args has to outlive the call. The cast gives null when
// the player's services are not a PolicyFileManager, and that null is handed on as it is. Neither
// caller wants the result, so it is released here.
void runCall(CorePlayer* player, SecurityCallArguments& args, std::int32_t argc, std::int32_t kind) {
  SecurityCallRecord record;
  record.player = player;
  record.argc = argc;
  record.argv = args.data();
  record.kind = kind;
  runSecurityCall(record, dynamic_cast<PolicyFileManager*>(player->securityServices()));
  record.result.release();
}

}  // namespace

// Arguments are ignored. The function has no return statement and so relies on the helper not
// coming back.
Atom SecurityClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

void SecurityClass::allowDomain(const Atom* argv, std::int32_t argc) {
  allowDomains(argv, argc, SecurityCallRecord::kAllowDomain);
}

void SecurityClass::allowInsecureDomain(const Atom* argv, std::int32_t argc) {
  allowDomains(argv, argc, SecurityCallRecord::kAllowInsecureDomain);
}

// Shared body of allowDomain and allowInsecureDomain, which differ just in the kind that ends up
// in the record. All arguments travel in one security call: for ("*", null) slot 0 holds "*", slot
// 1 holds "null" and argc is 2.
void SecurityClass::allowDomains(const Atom* argv, std::int32_t argc, std::int32_t kind) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  if (context != nullptr && context->sandboxType() == ScriptSecurityContext::kApplication)
    core->throwPlayerError(toplevel->securityErrorClass(), 3207);
  CorePlayer* player = getCorePlayer();
  const SecurityContextSwitcher switched(player, SecurityContext::from(context));
  if (argc <= 0)
    core->throwPlayerError(toplevel->argumentErrorClass(), 2001, core->internConstantString("0"),
                           core->internConstantString("1"));
  // Tested after the argument checks, so a call without arguments still raises its error when
  // there is no player.
  if (player == nullptr) return;
  // Every argument by its string form: null is "null", 12 is "12".
  SecurityCallArguments values{*player, std::size_t(argc)};
  for (std::int32_t i = 0; i < argc; ++i) {
    String* text = core->atomToString(argv[i]);
    // The call takes the player's own string type, so the script string is converted first. When
    // that gives null the slot is left as allocated, and later arguments keep their index.
    StringRep16* rep = StringRep16::newFromString(player->names(), text);
    if (rep != nullptr) values[std::size_t(i)].setStringRep(rep);
  }
  runCall(player, values, argc, kind);
}

void SecurityClass::loadPolicyFile(String* url) {
  PlayerToplevel* toplevel = playerToplevel();
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  const SecurityContextSwitcher switched(player, SecurityContext::from(context));
  // Null is rejected before the player is tested, so the TypeError does not depend on a player
  // being present.
  toplevel->checkNull(url, "url");
  if (player == nullptr) return;
  SecurityCallArguments values{*player, 1};
  if (StringRep16* rep = StringRep16::newFromString(player->names(), url)) values[0].setStringRep(rep);
  runCall(player, values, 1, SecurityCallRecord::kLoadPolicyFile);
}

bool SecurityClass::get_exactSettings() {
  const SecurityContext* context = SecurityContext::from(playerToplevel()->getCurrentSecurityContext());
  // Code without a context reads false.
  return context != nullptr && context->getExactSettings();
}

void SecurityClass::set_exactSettings(bool value) {
  SecurityContext* context = SecurityContext::from(playerToplevel()->getCurrentSecurityContext());
  // Without a context there is nowhere to keep the setting, so the assignment is dropped silently.
  // The lock is tested before the write, which means a refused assignment leaves the old value in
  // place.
  if (context == nullptr) return;
  if (context->isExactSettingsLocked()) playerCore()->throwPlayerError(playerToplevel()->securityErrorClass(), 2054);
  context->setExactSettings(value);
}

bool SecurityClass::get_disableDUD1Loading() {
  const CorePlayer* player = getCorePlayer();
  if (player == nullptr) return false;
  // The override in the globals wins over the player's own flag unless it is 0: 1 reads as true,
  // and any other value, such as 2, reads as false. Missing globals count as 0.
  const std::int32_t override = player->m_globals != nullptr ? player->m_globals->m_disableDud1LoadingOverride : 0;
  if (override == 0) return player->m_disableDud1Loading;
  return override == 1;
}

void SecurityClass::set_disableDUD1Loading(bool value) {
  SecurityContext* context = SecurityContext::from(playerToplevel()->getCurrentSecurityContext());
  CorePlayer* player = getCorePlayer();
  // A missing player yields a null root, so the test below also covers that case with error 2110,
  // and the write after it can use player without a check of its own.
  const SecurityContext* root = player != nullptr ? SecurityContext::from(player->getRootSecurityContext()) : nullptr;
  if (context == nullptr || root == nullptr || !context->canAccessStageOwner() || !root->m_isAS3)
    playerCore()->throwPlayerError(playerToplevel()->securityErrorClass(), 2110);
  // Changes the player's flag and leaves the override alone. With an override of 2, storing true
  // here still makes the getter answer false.
  player->m_disableDud1Loading = value;
}

namespace {

// The toplevel of the running code's domain.
PlayerToplevel* callingToplevel(PlayerToplevel* toplevel) {
  // The class object may belong to another toplevel than the code now running, so the running
  // domain is asked first and the passed toplevel serves when there is none.
  DomainEnv* env = toplevel->getCurrentDomainEnv();
  return env != nullptr ? static_cast<PlayerToplevel*>(env->toplevel()) : toplevel;
}

}  // namespace

// The sandbox bridge's proxy function calls this with its source toplevel before it applies the
// target, and calls the output counterpart with its destination toplevel on the result.
ArrayObject* SecurityClass::duplicateSandboxBridgeInputArguments(Atom toplevel, ArrayObject* args) {
  return copyArgumentsAcrossSandboxes(toplevel, args, callingToplevel(playerToplevel()));
}

Atom SecurityClass::duplicateSandboxBridgeOutputArgument(Atom toplevel, Atom value) {
  return copyResultAcrossSandboxes(toplevel, value, callingToplevel(playerToplevel()));
}

void SecurityClass::showSettings(String* panel) {
  playerToplevel()->checkNull(panel, "panel");
  PlayerDudCore* core = playerCore();
  for (const SettingsPanel& known : kSettingsPanels) {
    // Interned strings with equal text are the same object, so comparing pointers compares the
    // text, case included: "Camera" does not match "camera".
    if (core->internConstantString(known.name) != core->internString(panel)) continue;
    // The platform's settings panels: none on this platform, so the
    // number goes no further.
    static_cast<void>(known.number);
    return;
  }
}

String* SecurityClass::get_sandboxType() {
  const ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  // Both a missing context and a type without a name end as null here, and the return turns either
  // into "".
  const char* name = context != nullptr ? sandboxTypeName(context->sandboxType()) : nullptr;
  return playerCore()->internConstantString(name != nullptr ? name : "");
}

}  // namespace zemplar
