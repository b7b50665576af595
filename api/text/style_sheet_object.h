// api/text/style_sheet_object.h: zemplar::StyleSheetObject, the native half
// of sprax.text.StyleSheet: the table of TextFormats by lower-case style
// name that text fields apply (_styles), the CSS readers, and the walk that
// makes every field using the sheet import its text again (_update); and
// zemplar::StyleSheetObjectImpl, the engine-side sheet a text field holds,
// which looks its styles up in a StyleSheetObject.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "text/fields/style_sheet.h"
#include "vm/core/atom.h"

struct TextFormatRecord;

namespace zemplar {

class String;

class StyleSheetObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 352;

  StyleSheetObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  // Releases the reference slots.
  ~StyleSheetObject() override;

  // The table of formats; null when it holds none.
  Atom get__styles();
  // Any object; ArgumentError 2005 for anything else, null included.
  void set__styles(Atom value);
  // Every text field of the player whose sheet is this one imports its
  // text again and is redrawn.
  void _update();
  // The rules of CSS text as an object of plain style objects (declaration
  // values as Strings under camel-case property names); null for a syntax
  // error or a null text.
  Atom _parseCSSInternal(String* cssText);
  String* _parseCSSFontFamily(String* fontFamily);
  std::uint32_t _parseColor(String* color);

  // The record of the format stored under the name (lower-cased here);
  // null when there is none. A stored value that is no TextFormat is
  // reported as an uncaught ArgumentError 2005 and gives null.
  const TextFormatRecord* getTextFormatForStyle(const char* name);

  alignas(8) aot::player::sprax_text_StyleSheet_InstanceSlots m_slots{};

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_styles;
};

class StyleSheetClass final : public PlayerClassClosure {
 public:
  explicit StyleSheetClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// The sheet a text field's engine holds for a script style sheet. A field
// given another sheet keeps its impl and points it at the new sheet.
class StyleSheetObjectImpl final : public StyleSheetImpl {
 public:
  explicit StyleSheetObjectImpl(StyleSheetObject* sheet) : m_sheet(sheet) {}
  [[nodiscard]] StyleSheetObject* sheet() const { return m_sheet; }
  void setSheet(StyleSheetObject* sheet) { m_sheet = sheet; }

  bool applyStyle(const char* name, ZRECharFormat& format, EParaFormat& para, std::int32_t contentVersion,
                  std::int32_t& display) override;
  bool applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) override;

 private:
  Vxgc::WriteBarrierRC<StyleSheetObject> m_sheet;
};

}  // namespace zemplar
