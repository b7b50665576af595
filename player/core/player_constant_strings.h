// player/core/player_constant_strings.h: PlayerConstantStrings, the 354
// interned event and keyword names the player's natives read by fixed index
// (entry 16 is "enterFrame"), so that an event type from script is compared
// with an entry by identity. The index is the interface: natives are written
// against it, and names that occur twice hold the same interned string.
// Owned by the player's virtual machine core; entries are counted references.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"

namespace zemplar {

class DudCore;
class String;

class PlayerConstantStrings {
 public:
  static constexpr std::uint32_t kCount = 354;
  // Indices natives of this layer use by name.
  static constexpr std::uint32_t kActivate = 0;
  static constexpr std::uint32_t kDeactivate = 14;
  static constexpr std::uint32_t kEnterFrame = 16;
  static constexpr std::uint32_t kExitFrame = 17;
  static constexpr std::uint32_t kFrameConstructed = 21;
  static constexpr std::uint32_t kUncaughtError = 27;
  static constexpr std::uint32_t kRender = 86;
  // The eight touch types, then the six gesture types, consecutive.
  static constexpr std::uint32_t kFirstTouchType = 101;
  static constexpr std::uint32_t kTouchTypeCount = 8;
  static constexpr std::uint32_t kFirstGestureType = 109;
  static constexpr std::uint32_t kGestureTypeCount = 6;
  static constexpr std::uint32_t kAllComplete = 314;
  static constexpr std::uint32_t kDefault = 71;
  static constexpr std::uint32_t kDefaultAgain = 252;

  // All entries null: nothing can read them before initConstantStrings.
  PlayerConstantStrings() = default;
  // Releases each entry once.
  ~PlayerConstantStrings();
  PlayerConstantStrings(const PlayerConstantStrings&) = delete;
  PlayerConstantStrings& operator=(const PlayerConstantStrings&) = delete;

  // Interns every name of the packed list with the core, in index order.
  void initConstantStrings(DudCore* core);
  void releaseAll();

  [[nodiscard]] String* operator[](std::uint32_t index) const { return m_entries[index]; }
  // The packed list itself: NUL-terminated names in index order, then an
  // empty name.
  [[nodiscard]] static const char* packedNames();

 private:
  Vxgc::RCPtr<String> m_entries[kCount];
};

}  // namespace zemplar
