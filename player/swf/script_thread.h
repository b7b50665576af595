// player/swf/script_thread.h: ScriptThread, one timeline: a movie's root
// timeline (the ScriptPlayer itself) or a sprite's. Its reader position is
// its place in its tag stream. This file holds the timeline's state and life
// cycle; frame advance, seeking and the tag dispatcher work on this state.
// A timeline registers with its player core for its whole life.
#pragma once

#include <cstdint>
#include <memory>

#include "player/swf/s_parser.h"
#include "player/swf/scene_label_table.h"
#include "player/swf/sorted_int_map.h"

class MovieHost;
class ScriptPlayer;
// The display object a timeline is rooted at (the display list's).
class SObject;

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

  // Current frame -1, no label; the timeline plays and loops.
  void resetPlayState();

  MovieHost& host() const { return *m_host; }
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
  // The timeline's slot in the player's registry of timelines.
  std::int32_t m_threadListIndex = 0;
  // The display object the timeline is rooted at (a sprite's node, a movie's
  // root clip); null while there is none. Set and cleared by the display list.
  SObject* m_rootObject = nullptr;

 private:
  MovieHost* m_host;
  std::unique_ptr<SceneLabelTable> m_sceneTable;
};
