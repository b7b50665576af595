// player/swf/timeline_frames.cpp: frame advance, going to frames and
// seeking, play and stop, clip events and the streaming-sound header of a
// timeline. A streaming movie's root timeline never passes its loaded
// frames; a backward seek re-reads the tags from the timeline's start with
// actions and sounds suppressed for the frames passed, between the display
// list's construction push and merge, so objects that the target frame
// shows unchanged survive the seek.
#include <bit>
#include <string>

#include "player/swf/action_list.h"
#include "player/swf/clip_events.h"
#include "player/swf/movie_host.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/timeline_display.h"
#include "player/core/player_script_core.h"

namespace {

constexpr std::uint32_t kClipEventLoadBit = 0x1;
constexpr std::uint32_t kClipEventEnterFrameBit = 0x2;
constexpr std::uint32_t kClipEventKeyDownBit = 0x40;
constexpr std::uint32_t kClipEventKeyUpBit = 0x80;
constexpr std::uint32_t kClipEventDataBit = 0x100;
constexpr std::uint32_t kClipEventConstructBit = 0x40000;

// The button-state frame label of a mouse clip event (SWF 6 and later), by
// its event bit, or null for other events (clip_events.h). detail2 marks a
// menu's drag out, which leaves it up.
const char* timelineButtonLabel(std::uint32_t event, std::int32_t detail2) {
  if (event == 0 || (event & (event - 1)) != 0) return nullptr;  // one bit only
  return clipEventButtonLabel(std::countr_zero(event), detail2 != 0);
}

// Makes the timeline's root clip when it has none; false when a stage
// exists and refused it. The stage's root movie starts out shown on the
// stage's root itself, as older-model content keeps it; newer-model content
// gives the root up to the stage's Stage object and shows its main timeline
// in a root clip of its own below it, which its document class wraps.
bool timelineEnsureRootClip(ScriptThread& t) {
  TimelineDisplay* display = t.host().timelineDisplay();
  ScriptPlayer& movie = *t.m_player;
  if (t.rootObject() != nullptr) {
    if (display == nullptr || !movie.m_isActionScript3 || !display->releaseStageRoot(t)) return true;
  }
  if (display == nullptr) return true;  // nothing shows; the tags still play
  // A movie nobody placed plays without a root clip.
  if (&t == static_cast<ScriptThread*>(&movie) && movie.m_rootPlacement == ScriptPlayer::RootPlacement::kNowhere)
    return true;
  SCharacter* clip = movie.findCharacter(ScriptPlayer::kRootClipCharacterId);
  if (clip == nullptr) {
    clip = movie.createCharacter(ScriptPlayer::kRootClipCharacterId);
    if (clip == nullptr) return false;
    clip->type = kCharRootClip;
  }
  PlaceInfo info;
  info.character = clip;
  info.depth = t.m_level;
  info.flags = PlaceInfo::kHasCharacter;
  info.timeline = &t;
  info.swfVersion = movie.swfVersion();
  matrixSetIdentity(info.matrix, movie.usesSwf8Rules());
  if (movie.m_isActionScript3) {
    if (PlayerScriptCore* core = t.host().scriptCore()) {
      const std::string name = "root" + std::to_string(t.host().nextRootNameNumber());
      core->newStringAtom(info.name, name.c_str());
      info.flags |= PlaceInfo::kHasName;
    }
  }
  SObject* object = display->placeRootClip(t, info);
  if (object == nullptr) return false;
  t.m_flags |= ScriptThread::kRootClipExists;
  return true;
}

}  // namespace

bool ScriptPlayer::ensureRootClip() { return timelineEnsureRootClip(*this); }

bool ScriptPlayer::usesSwf8Rules() const {
  if (m_version > 7) return true;
  return host().parentSwfVersion(*this) > 7;
}

void ScriptThread::advanceFrame(std::int32_t step, bool rebuild) {
  if (m_flags & kSkipNext) {
    m_flags &= static_cast<std::uint16_t>(~kSkipNext);
    return;
  }
  if (m_flags & kFrozen) return;
  doClipEvent(kClipEventEnterFrameBit, 0, 0, nullptr);
  if (!(m_flags & kPlaying) && !rebuild) return;
  std::int32_t target = m_currentFrame + step;
  if (isMovieTimeline() && target > m_player->m_framesLoaded) target = m_player->m_framesLoaded;
  int result;
  if (rebuild) {
    const std::int32_t frame = m_currentFrame++;
    result = gotoFrame(frame, true);
  } else {
    result = gotoFrame(target, false);
  }
  if (result == kTagWait) return;
  if (result < 0) {
    stopPlaying();
    return;
  }
  if (result == kTagEnded) {
    stopStreamSound();
    if ((m_flags & kLoop) && m_currentFrame != 0) {
      gotoFrame(0, true);
    } else {
      m_flags &= static_cast<std::uint16_t>(~(kPlaying | kPlayingToo));
    }
  }
}

int ScriptThread::gotoFrame(std::int32_t frame, bool seek) {
  if (m_status != 0) return m_status;
  // Held-back actions keep the timeline where it is for now; they do not
  // end it.
  if (const int pending = host().runPendingActions(); pending != 0) return pending;
  ScriptPlayer& movie = *m_player;
  if (!movie.m_headerParsed) return kTagWait;
  const bool levelRoot = movie.m_levelMovie && isMovieTimeline();
  if (levelRoot && !(movie.m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad)) return 0;
  if (m_flags & kFrozen) return 0;
  if (!levelRoot && !timelineEnsureRootClip(*this)) return ScriptPlayer::kStatusNoMemory;

  TimelineDisplay* display = host().timelineDisplay();
  const bool framed = display != nullptr && host().collector() != nullptr;
  if (framed) display->setFrameContext(*this);
  int result;
  if (seek && frame < m_currentFrame) {
    m_pos = m_timelineStart;
    m_currentFrame = -1;
    m_frameLabel = nullptr;
    m_flags &= static_cast<std::uint16_t>(~kEnded);
    const bool construct = display != nullptr && rootObject() != nullptr;
    if (construct) display->pushConstruction(*this);
    m_flags |= kSeeking | kJumped;
    parseToFrame(frame - 1);
    m_flags &= static_cast<std::uint16_t>(~kSeeking);
    result = parseToFrame(frame);
    if (construct) display->mergeConstruction(*this);
  } else if (seek) {
    m_flags |= kSeeking | kJumped;
    parseToFrame(frame - 1);
    m_flags &= static_cast<std::uint16_t>(~kSeeking);
    result = parseToFrame(frame);
  } else {
    result = parseToFrame(frame);
  }
  if (framed) display->clearFrameContext(*this);
  return result;
}

void ScriptThread::stopPlaying() {
  m_flags &= static_cast<std::uint16_t>(~(kPlaying | kPlayingToo));
  stopStreamSound();
}

void ScriptThread::seekFrame(std::int32_t frame) {
  stopPlaying();
  gotoFrame(frame < 0 ? 0 : frame, true);
  if (m_player->m_isActionScript3 && m_player->swfVersion() <= 9) {
    if (TimelineDisplay* display = host().timelineDisplay()) display->skipNextAdvanceOfTree(*this);
  }
}

void ScriptThread::play(bool restart) {
  m_flags |= kJumped;
  if (restart && !(m_flags & kLoop) && m_currentFrame >= m_frameCount - 1) seekFrame(0);
  m_flags |= kPlaying | kPlayingToo;
}

bool ScriptThread::doClipEvent(std::uint32_t event, std::int32_t detail1, std::int32_t detail2, ActionList* list) {
  ScriptPlayer& movie = *m_player;
  if (movie.m_isActionScript3 && event != kClipEventLoadBit && event != kClipEventDataBit) return false;
  if (event == kClipEventEnterFrameBit) m_eventsSent = 0;
  if (m_eventsSent & event) return false;
  m_eventsSent |= event;
  bool behaviours = false;
  if (BehaviorList* behaviorsList = behaviorList()) {
    behaviours = behaviorsList->dispatch(event, static_cast<std::uint8_t>(detail1), false, list) != 0;
  }
  if (movie.swfVersion() <= 5) return behaviours;
  if (const char* label = timelineButtonLabel(event, detail2)) {
    const std::int32_t frame = findLabel(label, 0, false);
    if (frame >= 0) seekFrame(frame);
  }
  // Not queued for the clip's script object: the behaviours' answer stands.
  if (!host().clipHandlesEvent(*this, event) && event != kClipEventLoadBit) return behaviours;
  if ((event == kClipEventKeyDownBit || event == kClipEventKeyUpBit) && !host().clipHasFocus(*this)) return behaviours;
  return host().queueClipEvent(*this, list, event);
}

void ScriptThread::construct() {
  Vxgc::GC* gc = host().collector();
  if (gc == nullptr) return;
  auto* list = new (gc) ActionList();
  const bool queued = doClipEvent(kClipEventConstructBit, 0, 0, list);
  host().clipConstructed(*this, *list, queued);
}

void ScriptThread::readStreamHead() {
  StreamSoundHead head;
  head.playbackFormat = getByteChecked();
  head.streamFormat = getByteChecked();
  head.samplesPerBlock = getWordChecked();
  if (head.compression() == 2) head.latencySeek = static_cast<std::int16_t>(getWordChecked());
  if (m_error) return;
  if (m_player->m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad) {
    head.samplesPerFrame = 0;
    head.freeRunning = true;
  } else {
    head.samplesPerFrame = head.samplesPerBlock;
  }
  head.present = true;
  m_streamHead = head;
}
