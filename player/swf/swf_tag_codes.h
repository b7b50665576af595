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

// Bitmaps, fonts, sounds, and the asset import and export of movies.
inline constexpr std::uint16_t kDefineBits = 6;
inline constexpr std::uint16_t kJpegTables = 8;
inline constexpr std::uint16_t kDefineFont = 10;
inline constexpr std::uint16_t kDefineFontInfo = 13;
inline constexpr std::uint16_t kDefineSound = 14;
inline constexpr std::uint16_t kDefineBitsLossless = 20;
inline constexpr std::uint16_t kDefineBitsJpeg2 = 21;
inline constexpr std::uint16_t kDefineBitsJpeg3 = 35;
inline constexpr std::uint16_t kDefineBitsLossless2 = 36;
inline constexpr std::uint16_t kDefineFont2 = 48;
inline constexpr std::uint16_t kExportAssets = 56;
inline constexpr std::uint16_t kImportAssets = 57;
inline constexpr std::uint16_t kDefineFontInfo2 = 62;
inline constexpr std::uint16_t kEnableDebugger2 = 64;
inline constexpr std::uint16_t kImportAssets2 = 71;
inline constexpr std::uint16_t kDefineFontAlignZones = 73;
inline constexpr std::uint16_t kDefineFont3 = 75;
inline constexpr std::uint16_t kDefineBitsJpeg4 = 90;
inline constexpr std::uint16_t kDefineFont4 = 91;
// The player's own sound tag: DefineSound with a 32-bit sample count, made
// for sounds loaded as files.
inline constexpr std::uint16_t kDefineInternalSound = 1022;

}  // namespace swftag
