// player/swf/script_thread.cpp: timeline construction and destruction, the
// timeline's own action list, display object and sound decoder, and the
// clip-action owner of timelines with clip actions.
#include "player/swf/script_thread.h"

#include <utility>

#include "player/core/player_script_core.h"
#include "player/swf/action_list.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"

// Ties a timeline to its host: the constructor registers it, and the destructor lets go of
// sources, sounds, decoder and action list before unregistering it. An orphaned timeline lives on
// until its reference count is used up, so retire() is reached from orphan() or from
// releaseObjectRef(), whichever finds both conditions met. The action list and the sound decoder
// are made through the host on demand and then kept. The derived class passes its behavior list's
// callbacks on to the same host.
ScriptThread::ScriptThread(MovieHost& host) : m_host(&host) {
  m_end = kUnknownEnd;
  m_flags = static_cast<std::uint16_t>((m_flags | kJumped) & ~(0x8 | 0x100 | 0x200 | 0x400 | 0x800));
  resetPlayState();
  m_host->registerTimeline(*this);
}

ScriptThread::~ScriptThread() {
  if (AudioSource* source = m_audioSource) {
    source->detach(this);
    m_audioSource = nullptr;
  }
  if (VideoSource* source = m_videoSource) {
    source->detachVideo(this);
    m_videoSource = nullptr;
  }
  if (m_streamSound) releaseStreamChannel();
  // Event sounds it started play on under its movie's root timeline.
  if (m_host != nullptr)
    if (SoundMixer* mixer = m_host->soundMixer()) mixer->reparentTimelineSounds(this);
  m_soundDecoder.reset();
  // The member is nulled before the root over it goes, so the root never covers a pointer to the
  // freed list.
  if (m_actionList != nullptr) {
    delete m_actionList;  // its entries are released with it
    m_actionList = nullptr;
  }
  m_actionListRoot.reset();
  // The host is null here after detachFromHost(), when there is no registry left to leave.
  if (m_host != nullptr) m_host->unregisterTimeline(*this);
}

void ScriptThread::setDisplayList(DisplayList* list, bool create) {
  if (m_displayList == list) return;
  m_displayList = list;
  if (list != nullptr && create) ensureScriptObject();
}

void ScriptThread::setScriptPlayer(ScriptPlayer* movie, bool create) {
  m_player = movie;
  if (create) ensureScriptObject();
}

void ScriptThread::ensureScriptObject() {
  PlayerScriptCore* core = m_host != nullptr ? m_host->scriptCore() : nullptr;
  OlderScriptModel* model = core != nullptr ? core->model() : nullptr;
  // The model's clipObject finds the object before it makes one.
  if (model != nullptr) static_cast<void>(model->clipObject(*core, this));
}

void ScriptThread::queueAudioMessage(AudioMessagePtr message) {
  if (m_audioSource != nullptr) m_audioSource->takeAudioMessage(this, std::move(message));
}

void ScriptThread::releaseObjectRef() {
  // An unorphaned timeline stays alive at zero references. Nothing may touch a member after
  // retire(), which can free the object.
  if (--m_objectRefs <= 0 && m_orphaned) retire();
}

// The sound stops with the object; the rest goes when the timeline does.
void ScriptThread::orphan() {
  if (m_orphaned) return;
  m_orphaned = true;
  if (m_streamSound) releaseStreamChannel();
  m_soundDecoder.reset();
  if (m_host != nullptr) m_host->orphanTimeline(*this);
  // With no reference outstanding, no later releaseObjectRef() would come to retire it.
  if (m_objectRefs <= 0) retire();
}

void ScriptThread::retire() {
  if (m_host != nullptr) {
    m_host->retireTimeline(*this);
  } else {
    // Without a host the timeline frees itself, so it must have been allocated with new.
    delete this;
  }
}

bool ScriptThread::isMovieTimeline() const {
  return m_player != nullptr && static_cast<const ScriptThread*>(m_player) == this;
}

void ScriptThread::resetPlayState() {
  m_currentFrame = -1;
  m_frameLabel = nullptr;
  // Other flags survive: 0x92 (ended, playing, jumped) becomes 0x82 here and 0x87 once the three
  // play flags are set below.
  m_flags &= static_cast<std::uint16_t>(~(kEnded | kSkipNext | kSeeking));
  if (m_streamSound) {
    stopStreamSound();
    // Set after the stop, because stopStreamSound() records a state of its own.
    m_streamSound->stateCode = 11;
  }
  m_flags |= kLoop | kPlaying | kPlayingToo;
}

ActionList* ScriptThread::getActionList() {
  if (m_actionList != nullptr) return m_actionList;
  Vxgc::GC* gc = m_host->collector();
  if (gc == nullptr) return nullptr;
  // The root covers the member before the list exists, so the list is reachable as soon as it is
  // stored.
  m_actionListRoot = std::make_unique<Vxgc::GCRoot>(gc, &m_actionList, sizeof m_actionList);
  m_actionList = new (gc) ActionList();
  return m_actionList;
}

std::int32_t ScriptThread::getSoundDecoder(const std::uint8_t* data, const SCharacter& sound) {
  // Sounds are compared by address, so repeated calls for one character continue with the same
  // decoder.
  if (m_soundDecoder && m_soundDecoder->sound() != &sound) m_soundDecoder.reset();
  if (!m_soundDecoder) m_soundDecoder = m_host->createSoundDecoder(*this, sound);
  if (!m_soundDecoder) return 0;
  return m_soundDecoder->decode(data, *this);
}

BehaviorListScriptThread::BehaviorListScriptThread(MovieHost& host) : ScriptThread(host) {
  // The base constructor has already registered the timeline by now; a behaviorList() call made
  // during that registration gets the base version's null.
  m_behaviors.setOwner(this);
}

void BehaviorListScriptThread::flagCorruptContent() { host().flagCorruptContent(); }

const void* BehaviorListScriptThread::ownerSecurityContext() { return host().scriptContextOf(*this); }

void* BehaviorListScriptThread::playerActionList(int index) { return host().playerActionList(index); }

void BehaviorListScriptThread::queueActions(void* actionList, const std::uint8_t* actions,
                                            std::int32_t absolutePosition, const void* securityContext) {
  if (actionList == nullptr) return;
  // Both untyped pointers are cast back unchecked, so callers must pass exactly these types.
  host().queueClipActions(*static_cast<ActionList*>(actionList), *this, actions, absolutePosition,
                          static_cast<const ScriptSecurityContext*>(securityContext));
}
