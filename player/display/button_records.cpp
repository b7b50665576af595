// player/display/button_records.cpp: reading the records of button
// characters, and the temporary objects of the hit-test state's records.
#include "player/display/button_records.h"

#include <cassert>

#include "player/core/core_player.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/timeline_tags.h"

// Decodes the records held in a button character's bytes and turns those of the hit-test state
// into temporary display objects. buttonCharacterReader bounds a parser to the character's data,
// ButtonRecordReader::next consumes one record per call, and ButtonHitStateObjects::next pulls
// from it until a record yields an object. The parser position is the shared state, so records
// come once and in stored order. An object handed out lives only until the following next call or
// the destructor.
std::uint8_t buttonStateMask(std::int32_t state) {
  static constexpr std::uint8_t kMasks[6] = {0, 1, 2, 4, 2, 0};
  return kMasks[state < 0 ? 0 : state > 5 ? 5 : state];
}

SParser buttonCharacterReader(const SCharacter& button) {
  SParser r;
  // A button without data gets an empty range, whatever its length field says.
  const std::int32_t length = button.hasData() ? button.dataLength : 0;
  r.attach(button.data, 0, length);
  r.m_tagEnd = length;
  return r;
}

ButtonRecordReader::ButtonRecordReader(const SCharacter& button, std::int32_t version)
    : m_button(button), m_version(version), m_reader(buttonCharacterReader(button)) {
  // DefineButton2 opens with its action offset.
  if (button.tagCode == kDefineButton2Code) m_reader.m_pos = 2;
}

bool ButtonRecordReader::next(ButtonRecord& out) {
  SParser& r = m_reader;
  // Resetting first leaves defaults in the fields that this record does not carry.
  out = ButtonRecord{};
  if (r.m_error) return false;
  out.flags = r.getByteChecked();
  // A zero flags byte ends the list, so false means either the end or a failed read.
  if (r.m_error || out.flags == 0) return false;
  out.id = r.getWordChecked();
  out.depth = r.getWordChecked();
  r.getMatrixChecked(out.matrix);
  if (m_button.tagCode == kDefineButton2Code) {
    r.getColorTransformChecked(out.colorTransform, true);
  } else if (const ButtonCharacterData& data = m_button.typeData.button;
             data.cxformData != nullptr && data.cxformLength > 0) {
    // DefineButton takes its colour transform from DefineButtonCxform.
    SParser cx;
    // A new parser starts at the first byte each time, so every record of the button gets the same
    // transform. A malformed one falls back to identity without failing the record.
    cx.attach(data.cxformData, 0, data.cxformLength);
    cx.m_tagEnd = data.cxformLength;
    cx.getColorTransformChecked(out.colorTransform, false);
    if (cx.m_error) out.colorTransform.setIdentity();
  }
  if (m_version >= 8 && (out.flags & 0x10)) {
    const std::int32_t start = r.m_pos;
    if (skipSwfFilterList(r)) {
      // Points into the button's own bytes, so it must not outlive them.
      out.filterList = r.m_data + start;
      out.filterListLength = r.m_pos - start;
    } else {
      // Without the list's end the next field cannot be found; the error also makes later calls
      // return false.
      r.m_error = true;
    }
  }
  if (m_version >= 8 && (out.flags & 0x20)) out.blendMode = r.getByteChecked();
  return !r.m_error;
}

namespace {

// The movie whose dictionary the records name: the one that defined the
// button, else the button's timeline's.
ScriptPlayer* buttonRecordsMovie(const SObject& button) {
  if (button.m_character != nullptr && button.m_character->player != nullptr) return button.m_character->player;
  return button.m_thread != nullptr ? button.m_thread->m_player : nullptr;
}

// The version decides whether filter and blend bytes are parsed, so a wrong one would misplace
// every following record.
std::int32_t buttonRecordsVersion(const SObject& button) {
  const ScriptPlayer* movie = buttonRecordsMovie(button);
  return movie != nullptr ? movie->swfVersion() : button.swfVersion();
}

}  // namespace

ButtonHitStateObjects::ButtonHitStateObjects(SObject& button)
    : m_button(button),
      m_movie(buttonRecordsMovie(button)),
      m_records(*button.m_character, buttonRecordsVersion(button)) {
  assert(button.m_character != nullptr && "a button object has its character");
}

ButtonHitStateObjects::~ButtonHitStateObjects() { destroyCurrent(); }

void ButtonHitStateObjects::destroyCurrent() {
  if (m_current == nullptr) return;
  m_current->destroy();
  m_current = nullptr;
}

SObject* ButtonHitStateObjects::next() {
  destroyCurrent();
  if (m_movie == nullptr) return nullptr;
  ButtonRecord record;
  while (m_records.next(record)) {
    if ((record.flags & kButtonHitTestStateFlag) == 0) continue;
    SCharacter* character = m_movie->findCharacter(record.id);
    // Unknown ids are skipped, as is a record naming the button's own character, which would place
    // the button inside itself.
    if (character == nullptr || character == m_button.m_character) continue;
    auto* object = new (m_button.player().m_gc) SObject(m_button.player());
    object->m_parent = &m_button;
    object->setSurface(m_button.surface());
    object->setThread(m_button.m_thread);
    object->m_character = character;
    object->m_characterType = character->type;
    object->m_matrix = record.matrix;
    // Record depths are relative to the button: depth 3 in a button at 10 gives 13.
    object->m_depth = m_button.m_depth + record.depth;
    object->m_flags |= SObject::kVisible;
    m_current = object;
    return object;
  }
  return nullptr;
}
