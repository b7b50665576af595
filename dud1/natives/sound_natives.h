// dud1/natives/sound_natives.h: the older model's sound object (native
// class 500) and its ID3 data.
//
// A sound object speaks for the whole player, for the clip its target path
// names, or (after a load) for the movie level that holds the loaded file.
// It controls volume, pan and the channel transform of what it is bound
// to, attaches, starts and stops sounds of a movie's library, reports
// duration and position, loads sound files and exposes their ID3 tags.
//
// ID3 data: processSoundID3 collects the ID3v2 tag of a sound's bytes as
// they arrive and keeps the last ID3v1 block seen, and tells the script
// ("onID3" with true) once a tag is complete. The collection grows with
// the bytes that arrive and never beyond kMaxCollectedID3Bytes: a header
// may announce any size. Player thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CorePlayer;
class ScriptAtom;
class ScriptObjectBase;
class ScriptThread;
struct NativeCallInfo;

// A tag announced larger than this is not collected (the player announces
// no ID3v2 data for it); 16 MiB holds any tag with a cover picture.
inline constexpr std::uint32_t kMaxCollectedID3Bytes = 16u << 20;

// The ID3v2 tag collected from a loading file: its announced length
// (header included) and the bytes that arrived so far.
struct SoundID3Collection {
  std::uint32_t size = 0;
  bool complete = false;
  std::vector<std::uint8_t> bytes;
  [[nodiscard]] bool full() const { return bytes.size() == size; }
};

// The native data of a sound object.
struct OlderSoundRecord {
  std::string targetPath;         // the clip the sound is bound to; empty: none
  std::int32_t characterId = -1;  // the attached sound (low 16 bits); 1 after a load
  std::int32_t level = -1;        // the level holding a loaded sound file
  std::unique_ptr<std::array<std::uint8_t, 128>> id3v1;
  std::unique_ptr<SoundID3Collection> id3v2;
  bool flag = true;
  bool checkPolicyFile = false;
};

// The kinds of processSoundID3's bytes.
inline constexpr std::int32_t kID3NoData = 0;      // only check what is known
inline constexpr std::int32_t kID3Chunk = 2;       // a chunk of the file
inline constexpr std::int32_t kID3MaybeLast = 3;   // a chunk that may end the file
inline constexpr std::int32_t kID3LastBytes = 4;   // the file's last 128 bytes

// Dispatcher of class 500 (see the index table in sound_natives.cpp).
void soundNative(NativeCallInfo& call);

// The record of a sound object; null for any other object.
[[nodiscard]] OlderSoundRecord* soundRecordOf(ScriptObjectBase* object);

// Collects ID3 data of arriving bytes for the sound object and announces a
// completed tag once. Nothing for an object without a sound record.
void processSoundID3(CorePlayer& player, ScriptObjectBase* sound, const std::uint8_t* bytes, std::int32_t length,
                     std::int32_t kind);

// The value of the "id3" property: a new object whose string members
// describe the sound's ID3v1 and ID3v2 tags; undefined when there are none
// or the code may not read the sound's movie. Into out.
void readSoundID3(CorePlayer& player, ScriptObjectBase* sound, ScriptAtom& out);

// The native-data destructor of the record.
void destroySoundRecord(ScriptObjectBase* object, void* record);
