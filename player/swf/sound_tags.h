// player/swf/sound_tags.h: sound characters (DefineSound, and the player's
// own tag 1022 for sounds loaded as files). The character points into the
// movie buffer for its samples; its sample count is lowered to what the data
// holds. Starting and stopping sounds on timelines is ScriptThread's
// (startSound, startStreamSound, stopStreamSound), in sound_tags.cpp.
#pragma once

#include <cstdint>

#include "player/swf/s_character.h"
#include "player/swf/sound_record.h"

class ScriptThread;

// What a sound character owns: its format and where its samples lie.
class SoundCharacterObject : public CharacterObject {
 public:
  std::uint8_t format = 0;        // the SoundFormat byte: format nibble, rate, 16-bit, stereo
  std::uint32_t sampleCount = 0;  // SoundSampleCount, lowered to what the data holds
  const std::uint8_t* sampleData = nullptr;
  std::int32_t dataLength = 0;
  std::uint16_t seekSamples = 0;  // MP3: the word that starts the data
  const void* owner = nullptr;    // the object the sound was last started for
  bool internal = false;          // defined by the player's tag 1022
  // What the mixer plays: the data after the MP3 seek word, the format
  // byte as the format word.
  SoundRecord record;

  // The format nibble: 0 PCM, 1 ADPCM, 2 MP3, 3 PCM little-endian, 4 to 6 Nellymoser.
  [[nodiscard]] std::uint8_t compression() const { return format >> 4; }
};

// The sound object of a sound character; null for anything else.
[[nodiscard]] SoundCharacterObject* soundCharacterData(const SCharacter& character);

// DefineSound (14, internal false) and tag 1022 (internal true). Formats
// above 6 are not sounds this player plays: the character is removed again.
void handleDefineSound(ScriptThread& thread, bool internal);
