// api/text/classic_style_sheet.h: ClassicStyleSheetImpl, the sheet a text
// field's engine holds for a style sheet object of the older script model,
// and the walk that makes every field using such an object import its text
// again after the object's styles changed. The older model owns the object
// and its "_styles" table; the engine only reads them.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"
#include "text/fields/style_sheet.h"

class PlayerScriptCore;
class ScriptObjectBase;
class SObject;
struct TextFormatRecord;

class ClassicStyleSheetImpl final : public StyleSheetImpl {
 public:
  explicit ClassicStyleSheetImpl(PlayerScriptCore& player) : m_player(&player) {}

  // The style sheet object held (a copy of the value; undefined when none).
  [[nodiscard]] ScriptAtom sheetValue() const { return m_sheet.get(); }
  // Holds the value (counted, through the collector's barriers).
  void setSheetValue(const ScriptAtom& value) { m_sheet.set(this, value); }

  // The text format of the style: the held value must be a style sheet
  // object whose own member "_styles" is an object, whose own member of the
  // name (as given, no case change) is a text format object. Members held by
  // getters count as absent: a lookup made while a field lays out its text
  // runs no script. Null for anything else.
  [[nodiscard]] const TextFormatRecord* getStyle(const char* name) const;

  bool applyStyle(const char* name, ZRECharFormat& format, EParaFormat& para, std::int32_t contentVersion,
                  std::int32_t& display) override;
  bool applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) override;

 private:
  PlayerScriptCore* m_player;
  RCScriptAtom m_sheet;
};

// Every text field below root (children before their parent) whose sheet
// holds the style sheet object imports its kept source again and is redrawn.
void refreshClassicStyleSheetFields(SObject* root, ScriptObjectBase* sheet);
