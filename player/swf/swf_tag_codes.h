// player/swf/swf_tag_codes.h: the SWF tag codes that the tag dispatcher,
// the timeline searches and the code-tag walk name, as the format numbers
// them.
#pragma once

#include <cstdint>

namespace swftag {

inline constexpr std::uint16_t kEnd = 0;
inline constexpr std::uint16_t kShowFrame = 1;
inline constexpr std::uint16_t kPlaceObject = 4;
inline constexpr std::uint16_t kRemoveObject = 5;
inline constexpr std::uint16_t kSetBackgroundColor = 9;
inline constexpr std::uint16_t kDoAction = 12;
inline constexpr std::uint16_t kStartSound = 15;
inline constexpr std::uint16_t kDefineButtonSound = 17;
inline constexpr std::uint16_t kSoundStreamHead = 18;
inline constexpr std::uint16_t kSoundStreamBlock = 19;
inline constexpr std::uint16_t kDefineButtonCxform = 23;
inline constexpr std::uint16_t kPlaceObject2 = 26;
inline constexpr std::uint16_t kRemoveObject2 = 28;
inline constexpr std::uint16_t kFrameLabel = 43;
inline constexpr std::uint16_t kSoundStreamHead2 = 45;
inline constexpr std::uint16_t kDoInitAction = 59;
inline constexpr std::uint16_t kVideoFrame = 61;
inline constexpr std::uint16_t kScriptLimits = 65;
inline constexpr std::uint16_t kSetTabIndex = 66;
inline constexpr std::uint16_t kPlaceObject3 = 70;
inline constexpr std::uint16_t kDoAbcOld = 72;
inline constexpr std::uint16_t kCsmTextSettings = 74;
inline constexpr std::uint16_t kSymbolClass = 76;
inline constexpr std::uint16_t kDoAbc = 82;
inline constexpr std::uint16_t kStartSound2 = 89;
inline constexpr std::uint16_t kDebugId = 63;

}  // namespace swftag
