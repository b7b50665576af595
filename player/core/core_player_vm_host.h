// player/core/core_player_vm_host.h: CorePlayerVmHost, the player object as
// the host of its virtual machine core. It answers the core's questions from
// the CorePlayer (collector, versions, script time limit, pause and resume)
// and the core globals (the virtual machine settings), carries the console's
// finished lines to the player's trace output, and owns the one
// PlayerDudCore of the player, made on first use.
//
// The no-timeout switch starts clear, so the script-timeout watchdog is live
// for every player; a host that must never time scripts out sets it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "player/core/player_dud_core.h"
#include "player/core/player_vm_host.h"

class CoreGlobals;
class CorePlayer;

class CorePlayerVmHost final : public PlayerVmHost {
 public:
  // One finished console line.
  using TraceSink = std::function<void(const char* line)>;

  // globals may be null (the default virtual machine settings).
  CorePlayerVmHost(CorePlayer& player, CoreGlobals* globals);
  // Destroys the core before the player's collector goes.
  ~CorePlayerVmHost() override;
  CorePlayerVmHost(const CorePlayerVmHost&) = delete;
  CorePlayerVmHost& operator=(const CorePlayerVmHost&) = delete;

  // The player's core: made the first time ActionScript 3 is needed, on the
  // player's collector, which the calling thread holds. An ABC block that
  // fails to load raises through the VM's error mechanism and leaves no core.
  zemplar::PlayerDudCore* ensureCore(const zemplar::PlayerDudCore::LibraryBlock& library, bool debugging);
  [[nodiscard]] zemplar::PlayerDudCore* core() const { return m_core.get(); }

  // Lines go to standard error until a sink is set (null restores that).
  void setTraceSink(TraceSink sink) { m_traceSink = std::move(sink); }
  void setScriptTimeoutDisabled(bool disabled) { m_noTimeout = disabled; }

  // ---- PlayerVmHost ----
  [[nodiscard]] Vxgc::GC* scriptCollector() override;
  [[nodiscard]] CorePlayer* corePlayer() override { return &m_player; }
  [[nodiscard]] const DudCoreInitialSettings* vmSettings() override;
  [[nodiscard]] const SamplerSwitches* samplerSwitches() override;
  [[nodiscard]] std::int32_t rootSwfVersion() override;
  [[nodiscard]] std::int32_t contentVersion() override;
  [[nodiscard]] bool scriptsBlocked() override;
  [[nodiscard]] std::uint16_t maxRecursionDepth() override;
  [[nodiscard]] CoreDisplayList* mainDisplayList() override;
  [[nodiscard]] bool scriptTimeoutDisabled() override { return m_noTimeout; }
  [[nodiscard]] std::int32_t scriptTimeLimitMs() override;
  void traceOutput(const char* text, std::int32_t flag) override;
  void pausePlayback() override;
  void resumePlayback() override;

 private:
  CorePlayer& m_player;
  CoreGlobals* m_globals;
  TraceSink m_traceSink;
  bool m_noTimeout = false;
  std::unique_ptr<zemplar::PlayerDudCore> m_core;
};
