// player/swf/tag_dispatcher.cpp: ScriptThread::doTag, the one consumer of a
// timeline's tag stream. Each call handles one tag in two stages: definition
// tags change the movie's dictionary and settings, control tags act on the
// timeline. Whatever a handler read, the reader resumes at the tag's end, so
// no handler can move the stream into or past another tag; corrupt bytes are
// never thrown, they raise the player's corrupt-content flag.
#include <algorithm>
#include <cstring>

#include "player/core/player_script_core.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_tags.h"
#include "player/swf/swf_tag_codes.h"
#include "player/swf/timeline_display.h"
#include "player/swf/timeline_tags.h"

// The bodies are the format's fixed sizes, or sized by their own counts for
// the gradient and convolution filters.
bool skipSwfFilterList(SParser& r) {
  const std::int32_t start = r.m_pos;
  const std::int64_t limit = std::min(r.m_end, r.m_tagEnd);
  std::int64_t at = start;
  auto byteAt = [&](std::int64_t offset) -> std::int32_t {
    return offset >= 0 && offset < limit && offset < r.readable() ? r.m_data[offset] : -1;
  };
  const std::int32_t count = byteAt(at++);
  if (count < 0) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t type = byteAt(at++);
    std::int64_t size = 0;
    switch (type) {
      case 0: size = 23; break;  // drop shadow
      case 1: size = 9; break;   // blur
      case 2: size = 15; break;  // glow
      case 3: size = 27; break;  // bevel
      case 4:                    // gradient glow
      case 7: {                  // gradient bevel
        const std::int32_t colors = byteAt(at);
        if (colors < 0) return false;
        size = 1 + 5 * std::int64_t{colors} + 19;
        break;
      }
      case 5: {  // convolution
        const std::int32_t columns = byteAt(at), rows = byteAt(at + 1);
        if (columns < 0 || rows < 0) return false;
        size = 15 + 4 * std::int64_t{columns} * rows;
        break;
      }
      case 6: size = 80; break;  // colour matrix
      default: return false;
    }
    at += size;
    if (at > limit) return false;
  }
  r.m_pos = static_cast<std::int32_t>(at);
  return true;
}

namespace {

// A player-made image record (type 12, id 0xFFF4) over a bitmap character,
// owning a surface that shares its pixels; null when none can be made.
SCharacter* dispatcherImageRecord(ScriptThread& t, const SCharacter* bitmap) {
  if (bitmap == nullptr || bitmap->type != kCharBitmap) return nullptr;
  CharacterObject* surface = t.host().createSharedBitmapSurface(*bitmap);
  if (surface == nullptr) return nullptr;
  auto* record = new SCharacter(t.m_player, kCharIdPlacedImage, kCharBitmapImage, t.m_tagCode);
  record->typeData.object = surface;
  record->flags |= SCharacter::kOwnsObject;
  record->bounds = bitmap->bounds;
  record->edgeBounds = bitmap->edgeBounds;
  return record;
}

void dispatcherFreeRecord(SCharacter* record) {
  if (record == nullptr) return;
  record->freeData();
  delete record;
}

// The character of a PlaceObject2/3 tag; null places nothing. ownedRecord
// receives an image record that the placement must take or free.
SCharacter* dispatcherPlacedCharacter(ScriptThread& t, std::uint32_t flags, SCharacter*& ownedRecord) {
  ScriptPlayer& movie = *t.m_player;
  const bool image = flags & PlaceInfo::kHasImage;
  if ((flags & PlaceInfo::kHasClassName) && movie.m_isActionScript3) {
    const char* name = t.getTagString();
    if (name == nullptr) {
      t.m_error = true;
      return nullptr;
    }
    SCharacter* found = t.host().characterForClassName(movie, name);
    if (found == nullptr || !image) return found;
    return ownedRecord = dispatcherImageRecord(t, found);
  }
  if (flags & PlaceInfo::kHasClassName) {
    // An older-model movie has no script domain: the name is passed over.
    if (t.getTagString() == nullptr) {
      t.m_error = true;
      return nullptr;
    }
  }
  if (image && (flags & PlaceInfo::kHasCharacter)) {
    const std::uint16_t id = t.getWordChecked();
    if (t.m_error) return nullptr;
    return ownedRecord = dispatcherImageRecord(t, movie.findCharacter(id));
  }
  if (flags & PlaceInfo::kHasCharacter) {
    const std::uint16_t id = t.getWordChecked();
    if (t.m_error) return nullptr;
    return movie.findCharacter(id);
  }
  return nullptr;
}

// PlaceObject2 (26) and PlaceObject3 (70).
void dispatcherPlaceObject2(ScriptThread& t, bool placeObject2) {
  ScriptPlayer& movie = *t.m_player;
  PlaceInfo info;
  info.fromTag = true;
  info.timeline = &t;
  std::uint32_t flags = t.getByteChecked();
  if (!placeObject2) flags |= std::uint32_t{t.getByteChecked()} << 8;
  flags &= 0x1FFF;  // bits 5..7 of the second byte mean nothing
  info.depth = t.getWordChecked();
  if (t.m_error) return;
  SCharacter* ownedRecord = nullptr;
  if (flags & (PlaceInfo::kHasCharacter | PlaceInfo::kHasClassName)) {
    info.character = dispatcherPlacedCharacter(t, flags, ownedRecord);
    if (info.character == nullptr) return;
  }
  matrixSetIdentity(info.matrix, movie.usesSwf8Rules());
  if (flags & PlaceInfo::kHasMatrix) t.getMatrixChecked(info.matrix);
  if (flags & PlaceInfo::kHasColorTransform) t.getColorTransformChecked(info.colorTransform, true);
  if (flags & PlaceInfo::kHasRatio) info.ratio = t.getWordChecked();
  if (flags & PlaceInfo::kHasName) {
    const char* name = t.getTagString();
    if (name == nullptr) {
      t.m_error = true;
    } else if (PlayerScriptCore* core = t.host().scriptCore()) {
      core->newStringAtom(info.name, name);
    }
  }
  if (flags & PlaceInfo::kHasClipDepth) info.clipDepth = t.getWordChecked();
  if (flags & PlaceInfo::kHasFilterList) {
    const std::int32_t start = t.m_pos;
    if (skipSwfFilterList(t)) {
      info.filterList = t.m_data + start;
      info.filterListLength = t.m_pos - start;
    } else {
      t.m_error = true;
    }
  }
  if (flags & PlaceInfo::kHasBlendMode) info.blendMode = t.getByteChecked();
  if (flags & PlaceInfo::kHasCacheAsBitmap) info.cacheAsBitmap = t.getByteChecked();
  if ((flags & PlaceInfo::kHasClipActions) && !t.host().timelineActionsDisabled(t)) {
    if (t.m_pos > t.m_tagEnd) {
      t.m_error = true;
    } else {
      info.clipActions = t.m_data + t.m_pos;
      info.clipActionsLength = t.m_tagEnd - t.m_pos;
      info.clipActionsPosition = t.m_pos + t.m_scriptOffset;
    }
  }
  if (t.m_error) {
    dispatcherFreeRecord(ownedRecord);
    return;
  }
  info.flags = flags;
  info.swfVersion = movie.swfVersion();
  TimelineDisplay* display = t.host().timelineDisplay();
  SObject* placed = nullptr;
  if (display != nullptr) {
    placed = (flags & PlaceInfo::kMove) ? display->moveObject(t, info) : display->placeObject(t, info);
  }
  // An object placed or moved takes its image record (a move that does not
  // show it frees it); a refused placement or move leaves it here.
  if (ownedRecord != nullptr && placed == nullptr) dispatcherFreeRecord(ownedRecord);
}

// SetBackgroundColor (9): an RGB colour for the stage.
void dispatcherSetBackground(ScriptThread& t) {
  TimelineDisplay* display = t.host().timelineDisplay();
  if (display == nullptr || !display->hasDisplayList(t)) return;
  if (t.bytesLeftInTag() < 3) {
    t.m_error = true;
    return;
  }
  display->setBackgroundColor(t, t.getColor(false));
}

// DoAction (12): the actions are queued, never run where they are met.
void dispatcherDoAction(ScriptThread& t) {
  if ((t.m_flags & ScriptThread::kSeeking) || t.host().timelineActionsDisabled(t)) return;
  const std::int32_t length = t.bytesLeftInTag();
  if (length <= 0) return;
  t.host().queueTimelineActions(2, t, t.atPos(), t.m_pos + t.m_scriptOffset, -1, length);
}

// ScriptLimits (65): recursion depth and timeout (seconds; 0 means the
// default 15 s, at most 60 s).
void dispatcherScriptLimits(ScriptThread& t) {
  const std::uint16_t depth = t.getWordChecked();
  const std::uint16_t seconds = t.getWordChecked();
  if (t.m_error) return;
  std::int32_t timeoutMs = std::int32_t{seconds} * 1000;
  if (timeoutMs == 0) timeoutMs = 15000;
  if (timeoutMs > 60000) timeoutMs = 60000;
  t.host().setScriptLimits(depth, timeoutMs);
}

// DefineButtonSound (17) and DefineButtonCxform (23): the first of each is
// kept for the button.
void dispatcherButtonExtra(ScriptThread& t, std::uint16_t code) {
  const std::uint16_t id = t.getWordChecked();
  if (t.m_error) return;
  SCharacter* button = t.m_player->findOwnDefinition(id);
  if (button == nullptr || button->type != kCharButton) return;
  ButtonCharacterData& data = button->typeData.button;
  const std::uint8_t*& kept = code == swftag::kDefineButtonSound ? data.soundData : data.cxformData;
  std::int32_t& length = code == swftag::kDefineButtonSound ? data.soundLength : data.cxformLength;
  if (kept != nullptr) return;
  kept = t.atPos();
  length = t.bytesLeftInTag();
}

// CSMTextSettings (74): kept for a static or edit text.
void dispatcherCsmSettings(ScriptThread& t) {
  const std::uint16_t id = t.getWordChecked();
  if (t.m_error) return;
  SCharacter* text = t.m_player->findOwnDefinition(id);
  if (text == nullptr) return;
  if (text->type == kCharText) {
    text->typeData.text.csmSettings = t.atPos();
    text->typeData.text.csmLength = t.bytesLeftInTag();
  } else if (text->type == kCharEditText) {
    text->typeData.editText.csmSettings = t.atPos();
    text->typeData.editText.csmLength = t.bytesLeftInTag();
  }
}

// DebugID (63): the 16-byte identifier of the movie; a shorter body gives
// the bytes it has, the rest zero.
void dispatcherDebugId(ScriptThread& t) {
  std::uint8_t id[16] = {};
  if (t.readBytes(id, 16) <= 0 || t.m_error) return;
  t.m_player->setDebugId(id);
}

// The definition stage: true when the code is a definition tag (whether or
// not its handler acted).
bool dispatcherDefinitionStage(ScriptThread& t, std::uint16_t code) {
  switch (code) {
    case swftag::kEnd:
      t.m_flags |= ScriptThread::kEnded;
      return true;
    case swftag::kDefineButtonSound:
    case swftag::kDefineButtonCxform:
      dispatcherButtonExtra(t, code);
      return true;
    case swftag::kCsmTextSettings:
      dispatcherCsmSettings(t);
      return true;
    case swftag::kScriptLimits:
      dispatcherScriptLimits(t);
      return true;
    case swftag::kDebugId:
      dispatcherDebugId(t);
      return true;
    case swftag::kDefineSound:
      handleDefineSound(t, false);
      return true;
    case swftag::kDefineInternalSound:
      handleDefineSound(t, true);
      return true;
    case 67: case 68: case 69: case 80: case 81:
      return true;
    default:
      return handleDefinitionTag(t, code);
  }
}

void dispatcherControlStage(ScriptThread& t, std::uint16_t code) {
  const bool seeking = t.m_flags & ScriptThread::kSeeking;
  switch (code) {
    case swftag::kShowFrame:
      handleShowFrame(t);
      break;
    case swftag::kPlaceObject:
      handlePlaceObject(t);
      break;
    case swftag::kRemoveObject:
    case swftag::kRemoveObject2:
      handleRemoveObject(t, code);
      break;
    case swftag::kSetBackgroundColor:
      dispatcherSetBackground(t);
      break;
    case swftag::kDoAction:
      dispatcherDoAction(t);
      break;
    case swftag::kStartSound:
    case swftag::kSoundStreamBlock:
    case swftag::kStartSound2:
      // While the stream plays, its channel reads the blocks and StartSound
      // tags ahead; StartSound2 names a class, which only the timeline's
      // own pass can look up.
      if (seeking || (t.streamSoundHasChannel() && code != swftag::kStartSound2)) break;
      if (code == swftag::kStartSound) {
        t.startSound(&t, nullptr, ScriptThread::kSoundIdFromTag, 0, 0);
      } else if (code == swftag::kSoundStreamBlock) {
        t.startStreamSound();
      } else {
        t.host().soundTag(t, code);
      }
      break;
    case swftag::kSoundStreamHead:
    case swftag::kSoundStreamHead2:
      t.readStreamHead();
      break;
    case swftag::kPlaceObject2:
      dispatcherPlaceObject2(t, true);
      if (t.m_error) t.host().flagCorruptContent();
      break;
    case swftag::kPlaceObject3:
      dispatcherPlaceObject2(t, false);
      break;
    case swftag::kFrameLabel:
      // A label without its NUL inside the tag is refused.
      if (const char* label = t.getTagString()) t.m_frameLabel = label;
      break;
    case swftag::kDoInitAction:
      if (!t.host().timelineActionsDisabled(t)) handleDoInitAction(t);
      break;
    case swftag::kVideoFrame:
      handleVideoFrame(t);
      break;
    case swftag::kSetTabIndex:
      handleSetTabIndex(t);
      break;
    case swftag::kDoAbcOld:
    case swftag::kSymbolClass:
    case swftag::kDoAbc:
      if (t.m_firstCodeTag == -1 && !t.isBoundToOlderScript()) t.m_firstCodeTag = t.m_tagStart;
      break;
    default:
      break;  // unknown codes are skipped by their length
  }
}

}  // namespace

bool ScriptThread::isBoundToOlderScript() const { return host().isBoundToOlderScript(*this); }

int ScriptThread::doTag() {
  if (m_flags & kEnded) return kTagEnded;
  ScriptPlayer& movie = *m_player;
  // A movie that waits for an import source reads nothing until it is there.
  if (!movie.resolveImportWait()) return kTagWait;
  const std::int32_t available = isMovieTimeline() ? movie.m_bytesLoaded : m_scriptLength;
  const std::int32_t start = m_pos;
  const std::int32_t code = getTag(available);
  if (code == kTagCorrupt) {
    m_pos = start;  // the tag is not consumed
    host().flagCorruptContent();
    return kTagBadHeader;
  }
  if (code == kTagIncomplete) return kTagWait;
  const auto tagCode = static_cast<std::uint16_t>(code);
  const bool levelRoot = movie.m_levelMovie && isMovieTimeline();
  const bool playsControls = !levelRoot || (movie.m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad);
  bool handled = dispatcherDefinitionStage(*this, tagCode);
  if (movie.m_levelMovie && (tagCode == swftag::kDoAbcOld || tagCode == swftag::kSymbolClass ||
                             tagCode == swftag::kDoAbc)) {
    if (m_firstCodeTag == -1) {
      m_firstCodeTag = m_tagStart;
    } else if (tagCode == swftag::kSymbolClass) {
      decodeAbc();
    }
    handled = false;
  }
  if (!handled && playsControls) dispatcherControlStage(*this, tagCode);
  m_pos = m_tagEnd;
  if (m_error) host().flagCorruptContent();
  if (host().isCorruptContent()) m_status = ScriptPlayer::kStatusCorrupt;
  return m_status;
}

int ScriptThread::parseToFrame(std::int32_t frame) {
  int result = 0;
  while (m_currentFrame < frame && result == 0) result = doTag();
  return result;
}
