// player/display/button_records.h: the records of a DefineButton or
// DefineButton2 character (which character shows in which state, at which
// depth, under which matrix and colour transform), read from the
// character's bytes and bounded by its tag, and the temporary objects that
// hit tests and stage bounds place for the records of the hit-test state.
// The state machine that shows and hides records is button_states.cpp's.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/swf/s_parser.h"

class SCharacter;
class ScriptPlayer;
class SObject;

inline constexpr std::uint16_t kDefineButton2Code = 34;
// The record flag of the hit-test state.
inline constexpr std::uint8_t kButtonHitTestStateFlag = 0x8;

// The record flags of a shown button state (0 none, 1 up, 2 over, 3 down,
// 4 down outside; states above 5 use 5's).
[[nodiscard]] std::uint8_t buttonStateMask(std::int32_t state);

struct ButtonRecord {
  std::uint8_t flags = 0;
  std::uint16_t id = 0;
  std::uint16_t depth = 0;
  MATRIX matrix;
  ColorTransform colorTransform;
  std::uint8_t blendMode = 1;
  // The record's FILTERLIST bytes (inside the character's data, checked
  // against its end); null when it has none.
  const std::uint8_t* filterList = nullptr;
  std::int32_t filterListLength = 0;
};

// A reader over the button character's bytes; its checked reads stop at them.
[[nodiscard]] SParser buttonCharacterReader(const SCharacter& button);

// Walks the records of a button character in order. version is the SWF
// version of the button's movie: from 8 on, records carry filters (0x10,
// whose bytes the record points at) and a blend mode (0x20).
class ButtonRecordReader {
 public:
  ButtonRecordReader(const SCharacter& button, std::int32_t version);
  // The next record; false at the list's end (a record with flags 0) or when
  // the bytes run out (failed() then tells).
  bool next(ButtonRecord& out);
  [[nodiscard]] bool failed() const { return m_reader.m_error; }
  // After the list's end: the reader stands after the end byte (DefineButton
  // keeps its action block there).
  [[nodiscard]] const SParser& reader() const { return m_reader; }

 private:
  const SCharacter& m_button;
  std::int32_t m_version;
  SParser m_reader;
};

// The records of an older-model button's hit-test state, one after the
// other, each placed as a temporary object: not linked into any child list,
// the button as parent, at the button's depth plus the record's, with the
// record's character and matrix. The previous one is destroyed when the next
// is asked for, and the last one with the walk, so none outlives it.
// Records naming the button's own character or an unknown one are skipped.
class ButtonHitStateObjects {
 public:
  explicit ButtonHitStateObjects(SObject& button);
  ~ButtonHitStateObjects();
  ButtonHitStateObjects(const ButtonHitStateObjects&) = delete;
  ButtonHitStateObjects& operator=(const ButtonHitStateObjects&) = delete;
  // The next record's object; null at the end.
  SObject* next();

 private:
  void destroyCurrent();

  SObject& m_button;
  ScriptPlayer* m_movie;
  ButtonRecordReader m_records;
  SObject* m_current = nullptr;
};
