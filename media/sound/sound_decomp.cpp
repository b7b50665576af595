// media/sound/sound_decomp.cpp
#include "media/sound/sound_decomp.h"

#include "gc/system_alloc.h"
#include "media/sound/adpcm_decomp.h"
#include "media/sound/mp3_decomp.h"
#include "media/sound/nelly_decomp.h"
#include "media/sound/pcm_decomp.h"
#include "media/sound/script_decomp.h"

// Picks a decompressor class by format code, allocates it in system memory and binds it to a
// sound. One mapping from code to slot number serves both the factory and the cache, so they agree
// on which codes share a decompressor. A cached one stays bound to its last sound until setup
// binds another.
void* CSoundDecomp::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void CSoundDecomp::operator delete(void* block) { Vxgc::systemFree(block); }

void CSoundDecomp::setup(SoundRecord* sound, bool reset, bool recount) {
  m_sound = sound;
  m_data = sound != nullptr ? sound->data : nullptr;
  // The sound and data pointers are set first, so an override of reset can read them. The
  // parameter hides the method's name, hence this->.
  this->reset(sound, reset);
}

namespace {

// The cache slot of a format code, or -1.
int slotOf(std::int32_t formatCode) {
  switch (formatCode) {
    case kSoundPcm:
    case kSoundPcmLittleEndian:
      return 0;
    case kSoundAdpcm:
      return 1;
    case kSoundMp3:
      return 2;
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

CSoundDecomp* createSoundDecompressor(std::int32_t formatCode) {
  switch (slotOf(formatCode)) {
    case 0:
      return new CPCMDecomp();
    case 1:
      return new CAdpcmDecomp();
    case 2:
      return new CMp3Decomp();
    case 3:
      return new CNellyDecomp();
    default:
      // Script-supplied samples, which the channel's script object feeds.
      return formatCode == kSoundScript ? new CScriptDecomp() : nullptr;
  }
}

CSoundDecomp* SoundDecompCache::get(std::int32_t formatCode, bool create) {
  const int slot = slotOf(formatCode);
  // Script samples have no slot either, so they get null here although the factory can make their
  // decompressor.
  if (slot < 0) return nullptr;
  if (m_slots[slot] == nullptr && create) m_slots[slot] = createSoundDecompressor(formatCode);
  return m_slots[slot];
}

void SoundDecompCache::destroyAll() {
  for (CSoundDecomp*& slot : m_slots) {
    delete slot;
    slot = nullptr;
  }
}

bool SoundDecompCache::contains(const CSoundDecomp* decomp) const {
  // Empty slots hold null, so a null argument would otherwise match one.
  if (decomp == nullptr) return false;
  for (const CSoundDecomp* slot : m_slots)
    if (slot == decomp) return true;
  return false;
}
