// api/system/host_command_class.h: zemplar::SXCommandClass, the class object
// of sprax.system.SXCommand, whose one native queues a host command as a
// player URL request "SXCommand:" + command, with the argument text as the
// request's target. The player core hands queued commands to the platform
// player's handler; nothing here runs a program or a shell.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class SXCommandClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 18;
  // Commands any content may send, compared exactly (case-sensitive).
  static constexpr const char* kExemptCommands[] = {"allowscale", "exec", "quit", "fullscreen", "trapAllKeys"};

  explicit SXCommandClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // ---- native ----
  // TypeError 2007 for a null command; SecurityError 2149 for a command
  // outside the exempt ones from content that may not script its host.
  // A null args queues a request without a target.
  void _sxcommand(String* command, String* args);
};

}  // namespace zemplar
