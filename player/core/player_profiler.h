// player/core/player_profiler.h: zemplar::PlayerProfiler, the player core's
// answer to the virtual machine's profiler hook. Each event becomes a record
// of the player's profile recorder (Profiler): it reads the microsecond
// clock, turns the VM's strings and method descriptions into UTF-8 and
// applies the player's suppression rules: most events are dropped unless the
// recorder wants profiling data, no sampler is enabled, and the core is not
// running the class library's own scripts for a new domain.
//
// Made only for a core with the debugger support flag; it copies the
// recorder's three switches at construction, and the recorder keeps the
// script switch up to date afterwards. A finalised object of the core's
// collector; the core unlinks it from the recorder before it goes.
#pragma once

#include <cstdint>
#include <string>

#include "vm/core/profiler.h"

class Profiler;

namespace zemplar {

class PlayerDudCore;

class PlayerProfiler : public zemplar::Profiler {
 public:
  explicit PlayerProfiler(PlayerDudCore* core);
  ~PlayerProfiler() override;

  void stringEvent(String* text) override;
  void numberEvent(std::uint32_t value) override;
  void profileSwitchEvent(bool on) override;
  void methodEntry(MethodInfo* method) override;
  void methodExit() override;
  void exceptionCaught(MethodInfo* method) override;
  void currentMovie(const char* url) override;
  void timeEventA() override;
  void timeEventB() override;
  void countedTimeEvent(std::uint32_t value) override;

  [[nodiscard]] PlayerDudCore* core() const { return m_core; }
  // The receiver type's name (as a multiname's full text) and the method's
  // display name ("" when it has none), as UTF-8.
  void nameMethod(MethodInfo* method, std::string& typeName, std::string& methodName) const;

 private:
  // The player's recorder, or null.
  [[nodiscard]] ::Profiler* recorder() const;
  // The recorder when it wants data (G) and no sampler is enabled (S).
  [[nodiscard]] ::Profiler* timedRecorder() const;
  // Not while the core runs the library's scripts for a new domain (T).
  [[nodiscard]] bool outsideToplevelCreation() const;

  PlayerDudCore* m_core;
};

}  // namespace zemplar
