// player/swf/definition_tags.cpp: definition tags that record where their
// data lies, and the scene and label table.
#include "player/swf/definition_tags.h"

#include <memory>
#include <vector>
#include <new>

#include "player/swf/bitmap_tags.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

// The common start: the id and a new record, or null when the id is taken.
SCharacter* beginDefinition(ScriptThread& t, std::int32_t type) {
  // The id is consumed even when it is taken. Callers return at once on null, so the earlier
  // record keeps all its fields.
  const std::uint16_t id = t.getWord();
  SCharacter* c = t.m_player->createCharacter(id);
  if (!c) return nullptr;
  c->type = type;
  c->tagCode = t.m_tagCode;
  return c;
}

// The rest of the tag is the character's data.
void takeRestOfTag(ScriptThread& t, SCharacter& c) {
  // Starts at the reader's current position, so a handler must first read the fields it does not
  // want in the data. The reader itself does not move.
  c.data = t.m_data + t.m_pos;
  c.dataLength = t.m_tagEnd - t.m_pos;
}

void readBoundsTwice(ScriptThread& t, SCharacter& c) {
  t.getRect(c.bounds);
  c.edgeBounds = c.bounds;
}

// A scene or label list: an EncodedU32 count (high bit clear, no larger than
// the bytes left in the tag), then frame numbers (EncodedU32) and names.
// False when the count or an entry is corrupt; the entries read stay.
template <class Entry>
bool readNamedFrames(ScriptThread& t, std::vector<Entry>& out, std::uint32_t Entry::*frame) {
  const std::uint32_t count = t.getEncodedU32();
  // The count is checked before reserve, so a corrupt one cannot ask for a huge allocation: a
  // count of 5000 with 40 bytes left is refused. The bound is generous, as an entry needs at least
  // two bytes, one for the number and one for the name's terminator.
  if ((count & 0x80000000u) != 0 || static_cast<std::int64_t>(count) > t.m_tagEnd - t.m_pos) return false;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    e.*frame = t.getEncodedU32();
    const char* name = t.getString();
    // The position is checked after the name is read, because a name without a terminator inside
    // the tag carries the reader past the tag's end. Such an entry is not added.
    if (!name || t.m_pos < 0 || t.m_pos > t.m_tagEnd) return false;
    e.name = name;
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

void handleDefineShape(ScriptThread& t, std::uint16_t code) {
  SCharacter* c = beginDefinition(t, kCharShape);
  if (!c) return;
  readBoundsTwice(t, *c);
  // Only this code stores a separate edge rectangle, which replaces the copy made above; for the
  // other shape codes both rectangles stay equal.
  if (code == 83) {
    t.getRect(c->edgeBounds);
    c->typeData.shape4Flags = t.getByte();
  }
  takeRestOfTag(t, *c);
}

void handleDefineMorphShape(ScriptThread& t, std::uint16_t code) {
  SCharacter* c = beginDefinition(t, kCharMorphShape);
  if (!c) return;
  readBoundsTwice(t, *c);
  t.getRect(c->typeData.morph.endBounds);
  // A default for code 46, which stores no edge rectangles; code 84 overwrites it below.
  c->typeData.morph.endEdgeBounds = c->typeData.morph.endBounds;
  if (code == 84) {
    t.getRect(c->edgeBounds);
    t.getRect(c->typeData.morph.endEdgeBounds);
    c->typeData.morph.flags = t.getByte();
  }
  // The rectangles vary in length, so the overrun is tested once after all of them, before a data
  // length is derived from the position.
  if (t.m_pos > t.m_tagEnd) t.m_error = true;
  takeRestOfTag(t, *c);
}

void handleDefineButton(ScriptThread& t, std::uint16_t code) {
  SCharacter* c = beginDefinition(t, kCharButton);
  if (!c) return;
  c->typeData.button = ButtonCharacterData{};
  // Must be read before the position is stored: for code 34 both the data and streamPosition start
  // after this byte, for code 7 directly after the id.
  if (code == 34) c->typeData.button.trackAsMenu = t.getByte();
  c->streamPosition = t.m_pos + t.m_scriptOffset;
  takeRestOfTag(t, *c);
}

void handleDefineText(ScriptThread& t, std::uint16_t) {
  SCharacter* c = beginDefinition(t, kCharText);
  if (!c) return;
  readBoundsTwice(t, *c);
  c->typeData.text = TextCharacterData{};
  takeRestOfTag(t, *c);
}

void handleDefineEditText(ScriptThread& t) {
  SCharacter* c = beginDefinition(t, kCharEditText);
  if (!c) return;
  readBoundsTwice(t, *c);
  c->typeData.editText = EditTextCharacterData{};
  takeRestOfTag(t, *c);
  // The data was taken above, so it still includes these two bytes; they are read here only to
  // look at the flags. The first is skipped, and a clear lowest bit in the second reports device
  // text to the host.
  t.getByte();
  const std::uint8_t second = t.getByte();
  if (!(second & 0x01)) t.host().markDeviceTextPresent(t);
}

void handleDefineSprite(ScriptThread& t) {
  SCharacter* c = beginDefinition(t, kCharSprite);
  if (!c) return;
  c->typeData.sprite = SpriteCharacterData{};
  // Read ahead of takeRestOfTag, so the sprite's data starts after the frame count. streamPosition
  // below names the same place, as taking the data leaves the reader where it is.
  c->typeData.sprite.frameCount = t.getWord();
  takeRestOfTag(t, *c);
  c->typeData.sprite.byteCount = c->dataLength;
  c->streamPosition = t.m_pos + t.m_scriptOffset;
}

void handleDefineVideoStream(ScriptThread& t) {
  SCharacter* c = beginDefinition(t, kCharVideo);
  if (!c) return;
  VideoCharacterData& v = c->typeData.video;
  v = VideoCharacterData{};
  v.numFrames = t.getWord();
  const std::int32_t width = t.getWord();
  const std::int32_t height = t.getWord();
  v.flags = static_cast<std::uint8_t>(t.getByte() & ~0x01);
  v.codec = t.getByte();
  // Cannot be a real slot: numFrames is at most 65535, so the slots end at 65534.
  v.lastDecodedFrame = 0xFFFF;
  // Pixels become twips, 20 to the pixel: a 320 by 240 video gets the bounds 0 to 6400 and 0 to
  // 4800.
  c->bounds = SRECT{0, width * 20, 0, height * 20};
  c->edgeBounds = c->bounds;
  // No tables are made for an empty stream; handleVideoFrame tests the same count before it
  // divides by it or touches the tables.
  if (v.numFrames == 0) return;
  // The trailing parentheses zero the arrays, so a frame that has not arrived has a null pointer
  // and length 0.
  v.frameData = new (std::nothrow) const std::uint8_t*[v.numFrames]();
  v.frameLengths = new (std::nothrow) std::int32_t[v.numFrames]();
  // One table without the other is useless, and handleVideoFrame writes to both unchecked, so the
  // character is given up if either allocation fails.
  if (!v.frameData || !v.frameLengths) t.m_player->freeCharacter(c->id, true);
}

void handleVideoFrame(ScriptThread& t) {
  const std::uint16_t id = t.getWordChecked();
  const std::uint16_t number = t.getWordChecked();
  if (t.m_error) return;
  SCharacter* c = t.m_player->findOwnDefinition(id);
  if (!c || c->type != kCharVideo || c->typeData.video.numFrames == 0) return;
  VideoCharacterData& v = c->typeData.video;
  // Numbers past the declared count wrap around: with 10 frames, number 12 goes to slot 2 and
  // replaces what was there. This keeps the index inside both tables.
  const std::uint16_t frame = static_cast<std::uint16_t>(number % v.numFrames);
  v.frameData[frame] = t.m_data + t.m_pos;
  v.frameLengths[frame] = t.m_tagEnd - t.m_pos;
}

void handleDefineBinaryData(ScriptThread& t) {
  SCharacter* c = beginDefinition(t, kCharBinaryData);
  if (!c) return;
  t.m_pos += 4;  // reserved
  takeRestOfTag(t, *c);
}

void handleDefineScalingGrid(ScriptThread& t) {
  // Looks up the movie's own record, so for an imported id the grid goes to the placeholder and
  // not to its target. A later grid for the same id replaces the earlier one.
  SCharacter* c = t.m_player->findOwnDefinition(t.getWordChecked());
  if (!c) return;
  c->scalingGrid = t.m_data + t.m_pos;
  c->scalingGridLength = t.m_tagEnd - t.m_pos;
}

void handleFreeCharacter(ScriptThread& t) { t.m_player->freeCharacter(t.getWord(), true); }

void handleDefineSceneAndFrameLabelData(ScriptThread& t) {
  if (t.host().isBoundToOlderScript(t)) return;
  t.host().ensureScriptCore();
  // Built aside and handed to the timeline only by finish, which the corrupt path also runs.
  auto table = std::make_unique<SceneLabelTable>();
  // Stores what was read so far; a table without scenes leaves none.
  auto finish = [&] { t.setSceneTable(table->scenes.empty() ? nullptr : std::move(table)); };
  auto corrupt = [&] {
    t.host().flagCorruptContent();
    finish();
  };
  if (!readNamedFrames(t, table->scenes, &SceneLabelTable::Scene::firstFrame)) return corrupt();
  for (std::size_t i = 0; i < table->scenes.size(); ++i) {
    // A scene lasts until the next one starts, the last until the timeline ends: starts 0, 10 and
    // 25 in 40 frames give 10, 15 and 15. The first list must be complete before this can be
    // computed.
    const std::int64_t next = i + 1 < table->scenes.size() ? table->scenes[i + 1].firstFrame : t.m_frameCount;
    table->scenes[i].frameCount = next - table->scenes[i].firstFrame;
  }
  if (!readNamedFrames(t, table->labels, &SceneLabelTable::Label::frame)) return corrupt();
  finish();
}

void handlePlaceBitmapImage(ScriptThread& t) {
  const SCharacter* bitmap = t.m_player->findCharacter(t.getWord());
  if (bitmap == nullptr || bitmap->type != kCharBitmap) return;
  // Made before the record, so a failure here leaves nothing to free.
  CharacterObject* surface = t.host().createSharedBitmapSurface(*bitmap);
  if (surface == nullptr) return;
  // Created directly and not through createCharacter, so it takes no id in the movie's dictionary.
  // The depth and rectangle follow the bitmap id in the tag and must be read in that order.
  auto* record = new SCharacter(t.m_player, kCharIdPlacedImage, kCharBitmapImage, t.m_tagCode);
  record->typeData.object = surface;
  record->flags |= SCharacter::kOwnsObject;
  const std::uint16_t depth = t.getWord();
  readBoundsTwice(t, *record);
  t.host().placeBitmapRecord(t, record, depth);
}

// Handlers that serve several layouts get the code as an argument. VideoFrame ends in the default
// case, so the caller has to handle it itself.
bool handleDefinitionTag(ScriptThread& t, std::uint16_t code) {
  switch (code) {
    case 85:
      handlePlaceBitmapImage(t);
      return true;
    case 2:
    case 22:
    case 32:
    case 83:
      handleDefineShape(t, code);
      return true;
    case 3:
      handleFreeCharacter(t);
      return true;
    case 7:
    case 34:
      handleDefineButton(t, code);
      return true;
    case 11:
    case 33:
      handleDefineText(t, code);
      return true;
    case 37:
      handleDefineEditText(t);
      return true;
    case 39:
      handleDefineSprite(t);
      return true;
    case 46:
    case 84:
      handleDefineMorphShape(t, code);
      return true;
    case 60:
      handleDefineVideoStream(t);
      return true;
    case 78:
      handleDefineScalingGrid(t);
      return true;
    case 86:
      handleDefineSceneAndFrameLabelData(t);
      return true;
    case 87:
      handleDefineBinaryData(t);
      return true;
    case 6:
    case 20:
    case 21:
    case 35:
    case 36:
    case 90:
      handleDefineBits(t);
      return true;
    case 8:
      handleJpegTables(t);
      return true;
    case 10:
      handleDefineFont(t);
      return true;
    case 48:
    case 75:
      handleDefineFont2(t);
      return true;
    case 13:
    case 62:
      handleDefineFontInfo(t);
      return true;
    case 73:
      handleDefineFontAlignZones(t);
      return true;
    case 91:
      handleDefineFont4(t);
      return true;
    case 56:
      handleExportAssets(t);
      return true;
    case 57:
    case 71:
      handleImportAssets(t);
      return true;
    case 64:
      handleEnableDebugger2(t);
      return true;
    default:
      return false;
  }
}
