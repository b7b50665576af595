// older/natives/sound_natives.h: the older model's sound object (native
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
// ("onID3" with true, or an "id3" event of the newer-model object that
// stands for the sound) once a tag is complete. The collection grows with
// the bytes that arrive and never beyond kMaxCollectedID3Bytes: a header
// may announce any size. Player thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "player/core/player_script_core.h"

class CorePlayer;
class ScriptAtom;
class ScriptObjectBase;
class ScriptPlayer;
class ScriptSecurityContext;
class ScriptThread;
class SecurityCallbackData;
struct NativeCallInfo;
struct ScriptPlayerHandle;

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

// Sound files load into levels of their own, numbered from here by the
// player's count of sound loads: levels scripts of ordinary content cannot
// name, apart from the levels they load movies into.
inline constexpr std::int32_t kFirstSoundLevel = 0x7F000000;
inline constexpr std::int32_t kSoundLevelMask = 0x00FFFFFF;

// Request kinds of a sound load: the file played whole as an event sound,
// or streamed as it arrives.
inline constexpr std::uint16_t kSoundLoadWhole = 0x1100;
inline constexpr std::uint16_t kSoundLoadStreamed = 0x1900;

// The newer-model object a sound's announcements go to: a weak reference
// (the peer holds the sound, not the other way round), itself kept by this
// root.
class SoundEventPeerLink final : public Vxgc::GCRoot {
 public:
  SoundEventPeerLink(Vxgc::GC* gc, SoundEventPeer* peer);
  // The peer while its object lives; null once it has been collected.
  [[nodiscard]] SoundEventPeer* peer() const;

 private:
  Vxgc::GCWeakRef* m_object;
  SoundEventPeer* m_peer;
};

// The native data of a sound object.
struct OlderSoundRecord {
  OlderSoundRecord() = default;
  OlderSoundRecord(const OlderSoundRecord&) = delete;
  OlderSoundRecord& operator=(const OlderSoundRecord&) = delete;
  ~OlderSoundRecord();
  std::string targetPath;         // the clip the sound is bound to; empty: none
  std::int32_t characterId = -1;  // the attached sound (low 16 bits); 1 after a load
  std::int32_t level = -1;        // the level holding a loaded sound file
  std::unique_ptr<std::array<std::uint8_t, 128>> id3v1;
  std::unique_ptr<SoundID3Collection> id3v2;
  // Set: the sound's ID3 announcements are "id3" events of this peer.
  std::unique_ptr<SoundEventPeerLink> eventPeer;
  bool flag = true;
  bool checkPolicyFile = false;
  // The movie of the level a load made (counted handle: the movie may go
  // first); null before a load.
  ScriptPlayerHandle* levelMovie = nullptr;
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

// Makes the peer stand for the sound object (null: none does); nothing for
// an object without a sound record.
void setSoundEventPeer(CorePlayer& player, ScriptObjectBase* sound, SoundEventPeer* peer);

// The value of the "id3" property: a new object whose string members
// describe the sound's ID3v1 and ID3v2 tags; undefined when there are none
// or the code may not read the sound's movie. Into out.
void readSoundID3(CorePlayer& player, ScriptObjectBase* sound, ScriptAtom& out);

// Opens the load of a sound file at once: the file goes to the movie of the
// record's level, made here for the load with the sound object as its
// listener (its ID3 bytes and "onLoad"). flags: kSoundLoadWhole or
// kSoundLoadStreamed.
void loadSoundURL(CorePlayer& player, const char* url, ScriptObjectBase* sound, std::uint16_t flags,
                  ScriptSecurityContext* context);

// The answer to a sound load that waited for a security decision, made
// for the sound level given to that load: allowed opens it (loadSoundURL
// with the pending request's URL, object, kind and context); refused opens
// nothing and calls the object's "onLoad" with false. A load whose sound
// has since been given another level (a later load, a new record) does
// neither.
void continueSoundLoad(SecurityCallbackData& record, bool allowed, std::int32_t level);

// The native-data destructor of the record: a movie still loading or
// playing the sound's file stops.
void destroySoundRecord(ScriptObjectBase* object, void* record);
