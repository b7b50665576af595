// player/swf/script_thread.h: ScriptThread, one timeline: a movie's root
// timeline (the ScriptPlayer itself) or a sprite's. Its reader position is
// its place in its tag stream. This file holds the timeline's state and life
// cycle; frame advance, seeking and the tag dispatcher work on this state.
// A timeline registers with its player core for its whole life.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "player/swf/audio_source.h"
#include "platform/host/behavior_list.h"
#include "player/core/sound_xform.h"
#include "player/swf/movie_services.h"
#include "player/swf/s_parser.h"
#include "player/swf/scene_label_table.h"
#include "player/swf/sorted_int_map.h"
#include "player/swf/sound_record.h"

class ActionList;
class CSoundChannel;
class DisplayList;
class MovieHost;
class SCharacter;
class ScriptPlayer;
// The display object a timeline is rooted at (the display list's).
class SObject;

// The format of a timeline's streaming sound, from its SoundStreamHead tag.
struct StreamSoundHead {
  std::uint8_t playbackFormat = 0;
  std::uint8_t streamFormat = 0;
  std::uint16_t samplesPerBlock = 0;
  std::int16_t latencySeek = 0;  // MP3 streams only
  // Samples per frame: the block's count, 0 for a free-running stream.
  std::uint32_t samplesPerFrame = 0;
  bool freeRunning = false;
  bool present = false;

  // The stream's compression (bits 4..7 of the stream format).
  [[nodiscard]] std::int32_t compression() const { return streamFormat >> 4; }
};

class ScriptThread : public SParser {
 public:
  // Timeline flags.
  static constexpr std::uint16_t kLoop = 0x1;
  static constexpr std::uint16_t kPlaying = 0x2;
  static constexpr std::uint16_t kPlayingToo = 0x4;  // set with playing by play()
  static constexpr std::uint16_t kEnded = 0x10;
  static constexpr std::uint16_t kSkipNext = 0x20;
  static constexpr std::uint16_t kSeeking = 0x40;
  static constexpr std::uint16_t kJumped = 0x80;
  static constexpr std::uint16_t kSeekAdjustPending = 0x100;
  static constexpr std::uint16_t kFrozen = 0x200;
  static constexpr std::uint16_t kRootClipExists = 0x800;

  explicit ScriptThread(MovieHost& host);
  virtual ~ScriptThread();
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;

  // Current frame -1, no label, the streaming sound stopped; not ended,
  // skipping or seeking; the timeline plays and loops.
  void resetPlayState();
  // The clip actions of the timeline's clip; null for a timeline without them.
  [[nodiscard]] virtual BehaviorList* behaviorList() { return nullptr; }
  // The timeline's own action list, made on first use; null when the
  // timeline's host has no collector to make it in.
  ActionList* getActionList();
  // The timeline's own display object (m_rootObject, kept by placing and
  // destroying objects). The display tree owns the object; this is not a
  // collector root.
  void storeRootObject(SObject* object) { m_rootObject = object; }
  [[nodiscard]] SObject* rootObject() const { return m_rootObject; }
  // Decodes data of a sound with the decoder the timeline keeps for it: a
  // decoder kept for another sound is replaced by one for this sound. 0 when
  // no decoder can be made, else the decoder's answer.
  std::int32_t getSoundDecoder(const std::uint8_t* data, const SCharacter& sound);

  MovieHost& host() const { return *m_host; }

  // ---- objects that refer to a sprite's timeline ----
  // Its own object, the objects it placed and the shapes drawn for it each
  // hold one reference (a movie's root timeline is never counted). Once its
  // own object is gone (orphan) the timeline leaves the player's lists and
  // goes with the last reference: its host frees it.
  void retainObjectRef() { ++m_objectRefs; }
  void releaseObjectRef();
  void orphan();
  [[nodiscard]] bool isOrphaned() const { return m_orphaned; }
  [[nodiscard]] std::int32_t objectRefs() const { return m_objectRefs; }
  // The host goes first: the last reference frees the timeline itself.
  void detachFromHost() { m_host = nullptr; }

  // ---- the timeline's script object (older model) ----
  // The display list the timeline plays into. Nothing happens for the list
  // it already has; a null list is stored and ends there. With create, a
  // timeline without a script object gets one from its player's model.
  void setDisplayList(DisplayList* list, bool create);
  [[nodiscard]] DisplayList* displayList() const { return m_displayList; }
  // The timeline's movie; with create, a timeline without a script object
  // gets one from its player's model.
  void setScriptPlayer(ScriptPlayer* movie, bool create);
  // A movie's root timeline is the movie itself.
  [[nodiscard]] bool isMovieTimeline() const;

  // ---- the tag dispatcher (tag_dispatcher.cpp) ----
  // Results of doTag and the frame operations besides the status.
  static constexpr int kTagEnded = 2;
  static constexpr int kTagWait = 1;
  static constexpr int kTagBadHeader = -1;
  // Handles the next tag: kTagEnded after End, kTagWait while the tag is not
  // complete (or the movie waits for an import), kTagBadHeader for a corrupt
  // tag header (corrupt content raised), else the status after the tag.
  int doTag();
  // doTag while currentFrame < frame and the result is 0; the last result.
  int parseToFrame(std::int32_t frame);
  // The movie must keep the older script model although it has ActionScript 3 code.
  [[nodiscard]] bool isBoundToOlderScript() const;

  // ---- frames (timeline_frames.cpp) ----
  // One frame of play: the per-frame call of the player's frame step.
  void advanceFrame(std::int32_t step, bool rebuild);
  // Makes the frame current; with seek earlier frames can be reached and the
  // frames passed run neither actions nor sounds. 0 done, 1 waiting for
  // data, 2 ended, or a negative status.
  int gotoFrame(std::int32_t frame, bool seek);
  // Stops, seeks to max(frame, 0), and for ActionScript 3 movies of version 9
  // or lower skips the next advance of the root clip's whole tree.
  void seekFrame(std::int32_t frame);
  void play(bool restart);
  // Clears playing and stops the streaming sound.
  void stopPlaying();
  // Sends an older-model clip event; true when it was queued. detail2 picks
  // "_up" over "_over" for the roll-over events.
  bool doClipEvent(std::uint32_t event, std::int32_t detail1, std::int32_t detail2, ActionList* list);
  // Sends the construct event (0x40000) to a new action list.
  void construct();
  // SoundStreamHead (18) and SoundStreamHead2 (45) at the reader's position.
  void readStreamHead();
  [[nodiscard]] const StreamSoundHead& streamHead() const { return m_streamHead; }

  // ---- sounds (sound_tags.cpp) ----
  // The id that makes startSound read the SoundId and SOUNDINFO of a
  // StartSound tag at the reader.
  static constexpr std::uint16_t kSoundIdFromTag = 0xFFFF;
  // The streaming sound of the timeline, made on first use.
  struct StreamSound {
    CSoundChannel* channel = nullptr;  // one reference; null when not playing
    std::atomic<bool> ended{false};  // read by the sound output's thread
    std::int32_t startFrame = 0;     // the frame the stream was started at
    std::int32_t blockPosition = 0;  // the tag of the block that started it
    std::int32_t stateCode = 0;      // 11 after a reset of the timeline
    SoundXform transform;            // the timeline's streaming-sound transform
    // What the channel plays: the block the read-ahead handed over last,
    // in the stream head's format. The read-ahead's own position in the
    // timeline's tags, the frames it has read past, and whether it waits
    // for more of a loading movie.
    SoundRecord record;
    std::int32_t scanPosition = 0;
    std::int32_t framesAhead = 0;
    bool blockInFrame = false;  // a block came since the last ShowFrame read ahead
    bool buffering = false;
    double startMs = 0;  // the host's clock when the stream started
  };
  // Starts an event sound of the movie: a StartSound tag passes its reader
  // and kSoundIdFromTag; scripts pass no reader, the object they start it
  // for, the id, an offset in seconds and a loop count (1 or more counts).
  // Nothing for an id that is no sound, or while the movie's sound is off;
  // the mixer may refuse the channel.
  void startSound(SParser* reader, const void* owner, std::uint16_t id, double startSeconds, std::int32_t loops);
  // Starts the streaming sound at a SoundStreamBlock (the reader at the
  // block): the channel starts at the sample of the current frame. Nothing
  // unless the timeline plays, its movie's sound is on and sound output
  // runs; a refused channel leaves the stream to the next block.
  void startStreamSound();
  // Stops the streaming sound; the state records whether the movie's own
  // root timeline ended.
  void stopStreamSound();
  // The stream channel's block supplier: reads the timeline's tags ahead of
  // it from the stream's own position and hands the next SoundStreamBlock
  // to the channel's decoder. True when a block (or a frame without one,
  // which plays as a block of silence, or the end) was read; false while
  // the data is not there yet or the stream ended.
  bool fillStreamSound(CSoundChannel& channel);
  // The stream's channel plays, or read the stream to its end (one the mixer
  // stopped with the player's sounds counts as none: the next block starts
  // anew).
  [[nodiscard]] bool streamSoundHasChannel() const;
  // Null until the timeline first started its stream.
  [[nodiscard]] const StreamSound* streamSound() const { return m_streamSound.get(); }
  // The streaming-sound state, made on first use (scripts read and set its
  // transform before any stream starts).
  [[nodiscard]] StreamSound& getStreamSound() {
    if (!m_streamSound) m_streamSound = std::make_unique<StreamSound>();
    return *m_streamSound;
  }

  // ---- labels (timeline_tags.cpp) ----
  // The frame of a label (ShowFrames counted from the timeline's start,
  // labels before firstFrame skipped, ASCII case ignored unless exactCase);
  // -1 when absent or not loaded yet. The reading position is kept.
  [[nodiscard]] std::int32_t findLabel(const char* label, std::int32_t firstFrame, bool exactCase);
  // The first label of the frame, or null. The reading position is kept.
  [[nodiscard]] const char* findLabelInFrame(std::int32_t frame);
  // Every label in stream order with its 0-based frame, up to the end of
  // the loaded tags. The texts point into the movie's data. The reading
  // position is kept.
  struct FrameLabelRef {
    std::int32_t frame;
    const char* text;
  };
  void collectLabels(std::vector<FrameLabelRef>& out);
  // Queues the DoAction blocks of the frame (0-based) on the player's frame
  // actions, each bounded by its tag, without moving the reading position.
  // False when the frame is not loaded yet or the tags are corrupt.
  bool queueFrameActions(std::int32_t frame);

  // ---- code tags (code_tags.cpp) ----
  // Hands the frame's DoABC blocks not yet seen to the script core, then its
  // SymbolClass entries not yet seen, once per tag position.
  void decodeAbc();
  // Scenes and labels of DefineSceneAndFrameLabelData; null when none.
  const SceneLabelTable* sceneTable() const { return m_sceneTable.get(); }
  void setSceneTable(std::unique_ptr<SceneLabelTable> table) { m_sceneTable = std::move(table); }

  std::uint16_t m_flags = 0;
  std::int16_t m_status = 0;
  ScriptPlayer* m_player = nullptr;
  std::int32_t m_currentFrame = -1;
  std::int32_t m_timelineStart = 0;
  std::int32_t m_scriptLength = 0;
  std::int32_t m_scriptOffset = 0;
  std::int32_t m_frameCount = 0;
  std::int32_t m_level = 0;
  std::int32_t m_firstCodeTag = -1;
  SortedIntMap m_handledCodeTags{0};
  const char* m_frameLabel = nullptr;
  // Clip events sent in the current frame (their bits).
  std::uint32_t m_eventsSent = 0;
  // The timeline's slot in the player's registry of timelines.
  std::int32_t m_threadListIndex = 0;
  // The display object the timeline is rooted at (a sprite's node, a movie's
  // root clip); null while there is none. Set and cleared by the display list.
  SObject* m_rootObject = nullptr;
  // The clip's target paths, cached: slash syntax (0) and dot syntax (1).
  std::optional<std::string> m_targetPathCache[2];
  // The audio source attached by script (attachAudio); null when none. The
  // source clears it when it goes first; the timeline detaches it when it
  // goes first.
  AudioSource* m_audioSource = nullptr;
  // The video source attached by script (a video clip's attachVideo), kept
  // as the audio source is; kVideoSourceAttached in m_flags marks that one
  // was attached.
  VideoSource* m_videoSource = nullptr;
  static constexpr std::uint16_t kVideoSourceAttached = 0x400;
  // Hands an audio message to the attached source; without one the
  // message is dropped.
  void queueAudioMessage(AudioMessagePtr message);
  // "_root" of code in the clip stops at this clip's movie (SWF 7 and later).
  bool m_lockRoot = false;

 private:
  // Makes the timeline's script object when its player's model has none
  // for it yet.
  void ensureScriptObject();

  MovieHost* m_host;
  DisplayList* m_displayList = nullptr;  // not owned
  std::int32_t m_objectRefs = 0;
  bool m_orphaned = false;
  void retire();
  std::unique_ptr<SceneLabelTable> m_sceneTable;
  std::unique_ptr<SoundDecoder> m_soundDecoder;
  StreamSoundHead m_streamHead;
  std::unique_ptr<StreamSound> m_streamSound;
  // Stops and drops the stream's channel, if any; the state stays.
  void releaseStreamChannel();
  // The own action list and the root that keeps it while the timeline lives.
  ActionList* m_actionList = nullptr;
  std::unique_ptr<Vxgc::GCRoot> m_actionListRoot;
};

// A timeline whose clip carries clip actions (the root timeline of a movie
// among them): it owns their list and queues their actions on the player's
// lists through its host.
class BehaviorListScriptThread : public ScriptThread, private BehaviorListOwner {
 public:
  explicit BehaviorListScriptThread(MovieHost& host);
  BehaviorList* behaviorList() override { return &m_behaviors; }

 private:
  // ---- BehaviorListOwner ----
  void flagCorruptContent() override;
  [[nodiscard]] const void* ownerSecurityContext() override;
  [[nodiscard]] void* playerActionList(int index) override;
  void queueActions(void* actionList, const std::uint8_t* actions, std::int32_t absolutePosition,
                    const void* securityContext) override;

  BehaviorList m_behaviors;
};
