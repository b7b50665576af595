// player/core/player_capabilities.h: PlayerCapabilities, what the player
// tells content it can do. The capabilities service fills it
// (CorePlayer::fillCapabilities); the older model's capabilities object
// gets it member by member (CorePlayer::setCapabilityMembers).
#pragma once

#include <cstdint>
#include <string>

struct PlayerCapabilities {
  std::string version;  // the platform word, a blank, four numbers with commas
  bool hasAudio = true;
  bool hasStreamingAudio = true;
  bool hasStreamingVideo = true;
  bool hasEmbeddedVideo = true;
  bool hasMP3 = true;
  bool hasAudioEncoder = false;
  bool hasVideoEncoder = false;
  bool hasAccessibility = false;
  bool hasPrinting = false;
  bool hasScreenPlayback = false;
  bool hasScreenBroadcast = false;
  bool isDebugger = false;
  std::string playerType = "Desktop";
  // The next two and screenDPI are replaced by the globals' values when
  // the members are set.
  bool avHardwareDisable = false;
  bool localFileReadDisable = false;
  bool windowlessDisable = true;
  bool hasTLS = false;
  bool isEmbeddedInVandrel = false;
  std::string maxLevelIDC = "5.1";
  std::uint32_t screenDPI = 72;
};
