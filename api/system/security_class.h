// api/system/security_class.h: zemplar::SecurityClass, the class object of
// sprax.system.Security, with the natives of its static members. They check
// the caller, convert the arguments and hand the work to the network
// layer's security calls (allowed domains, policy files) and to the
// security contexts (exact settings, sandbox type); the sandbox bridge's
// copies are the player core's. The class has no instances.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;

class SecurityClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 90;

  explicit SecurityClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // ---- natives ----
  // SecurityError 3207 from application content (before the count is
  // looked at); ArgumentError 2001 without arguments. Each argument's
  // string form ("*", a URL, or a host read as "http://" host) is granted
  // to the calling content.
  void allowDomain(const Atom* argv, std::int32_t argc);
  void allowInsecureDomain(const Atom* argv, std::int32_t argc);
  // TypeError 2007 for null; an empty text loads nothing; a text without a
  // scheme is read as "http://".
  void loadPolicyFile(String* url);
  bool get_exactSettings();
  // SecurityError 2054 once the security layer has used the setting.
  void set_exactSettings(bool value);
  bool get_disableDUD1Loading();
  // SecurityError 2110 unless the caller can access the stage and the root
  // movie is ActionScript 3.0 content.
  void set_disableDUD1Loading(bool value);
  // Null when toplevel is not an object or args is null; otherwise the
  // copies in the toplevel of that object.
  ArrayObject* duplicateSandboxBridgeInputArguments(Atom toplevel, ArrayObject* args);
  // Null when toplevel is not an object; otherwise the value copied from
  // that object's toplevel to the caller's.
  Atom duplicateSandboxBridgeOutputArgument(Atom toplevel, Atom value);
  // TypeError 2007 for null; the listed panels go to the platform, which
  // shows none here; other names do nothing.
  void showSettings(String* panel);
  // The name of the calling content's sandbox; "" for a type without one.
  String* get_sandboxType();

  // REMOTE, LOCAL_WITH_FILE, LOCAL_WITH_NETWORK, LOCAL_TRUSTED, APPLICATION.
  aot::player::sprax_system_Security_ClassSlots m_slots;

 private:
  void allowDomains(const Atom* argv, std::int32_t argc, std::int32_t kind);
};

}  // namespace zemplar
