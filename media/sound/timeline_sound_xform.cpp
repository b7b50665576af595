// media/sound/timeline_sound_xform.cpp
#include "media/sound/timeline_sound_xform.h"

#include "media/sound/sound_convert.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"

namespace {

// Sprites and the two kinds of movie clip carry a timeline's sound.
bool carriesSound(std::int32_t characterType) {
  // Other display objects still count as links in the parent chain, but their sound is left out.
  return characterType == 6 || characterType == 97 || characterType == 98;
}

}  // namespace

SoundXform displayChainSoundXform(const ScriptThread& timeline) {
  SoundXform x;
  // Without a player root stays null, and the walk runs to the topmost object.
  const SObject* root = timeline.m_player != nullptr ? timeline.m_player->rootObject() : nullptr;
  for (const SObject* object = timeline.rootObject(); object != nullptr && object != root; object = object->parent()) {
    if (!carriesSound(object->m_characterType)) continue;
    const ScriptThread* thread = object->thread();
    const auto* stream = thread != nullptr ? thread->streamSound() : nullptr;
    if (stream == nullptr) continue;
    SoundXform composed;
    // The old x is still an input here, so the result is built apart and then copied back; each
    // pass adds the next clip outward.
    composeSoundXform(composed, x, stream->transform);
    x = composed;
  }
  return x;
}
