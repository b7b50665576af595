// api/events/event_names.h: the indices in the core's constant-string table
// (PlayerConstantStrings) of the event and phase names that the typed
// dispatch and the input routing compare and raise. Types are compared by
// the identity of these interned strings. The table is the player core's;
// tests check each index against its text.
#pragma once

#include <cstdint>

namespace zemplar::event_names {

inline constexpr std::uint32_t kClick = 6;
inline constexpr std::uint32_t kDoubleClick = 15;
inline constexpr std::uint32_t kKeyDown = 28;
inline constexpr std::uint32_t kKeyUp = 30;
inline constexpr std::uint32_t kMouseDown = 34;
inline constexpr std::uint32_t kMouseMove = 37;
inline constexpr std::uint32_t kMouseUp = 40;
inline constexpr std::uint32_t kCode = 51;
inline constexpr std::uint32_t kLevel = 52;
inline constexpr std::uint32_t kOutputProgress = 78;
inline constexpr std::uint32_t kSecurityError = 91;
inline constexpr std::uint32_t kStatus = 95;
inline constexpr std::uint32_t kTextInput = 99;
inline constexpr std::uint32_t kTimer = 100;
inline constexpr std::uint32_t kTouchBegin = 101;
inline constexpr std::uint32_t kTouchEnd = 102;
inline constexpr std::uint32_t kTouchMove = 103;
inline constexpr std::uint32_t kTouchTap = 108;
inline constexpr std::uint32_t kGesturePressAndTap = 113;
inline constexpr std::uint32_t kIsRelatedObjectInaccessible = 118;
inline constexpr std::uint32_t kBegin = 162;
inline constexpr std::uint32_t kUpdate = 163;
inline constexpr std::uint32_t kEnd = 164;
inline constexpr std::uint32_t kAll = 188;

}  // namespace zemplar::event_names
