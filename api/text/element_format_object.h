// api/text/element_format_object.h: zemplar::ElementFormatObject, the native
// half of sprax.text.engine.ElementFormat: the ElementFormatRecord a text
// block hands to the layout engine (every enumerated property as its code),
// the counted font description whose record it points at, and the lock
// that content elements set when they take the format.
#pragma once

#include <cstdint>
#include <string>

#include "api/text/font_description_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class CorePlayer;

// The character format of content elements as the layout engine reads it.
struct ElementFormatRecord {
  // Rotation codes: quarter turns, added modulo 4; kRotationAuto lets the
  // engine choose per character.
  static constexpr std::int32_t kRotationAuto = 4;
  // Baseline codes; the alignment baseline also takes "useDominantBaseline".
  static constexpr std::int32_t kBaselineRoman = 3;
  static constexpr std::int32_t kBaselineUseDominant = 6;

  CorePlayer* player = nullptr;
  double alpha = 1.0;
  double baselineShift = 0.0;
  std::uint32_t color = 0;
  std::int32_t breakOpportunity = 0;  // auto, none, any, all
  std::int32_t digitCase = 0;         // default, lining, oldStyle
  std::int32_t digitWidth = 0;        // default, proportional, tabular
  std::int32_t ligatureLevel = 2;     // none, minimum, common, uncommon, exotic
  std::int32_t kerning = 1;           // off, on, auto
  std::int32_t textRotation = 0;      // rotate0, rotate270, rotate180, rotate90, auto
  std::int32_t dominantBaseline = kBaselineRoman;
  std::int32_t alignmentBaseline = kBaselineRoman;
  const FontDescriptionRecord* fontRecord = nullptr;
  std::u16string locale;
  double fontSize = 0.0;  // pixels, never negative
  double trackingRight = 0.0;
  double trackingLeft = 0.0;
  std::int32_t typographicCase = 0;  // default, title, caps, smallCaps, uppercase, lowercase, capsAndSmallCaps
};

namespace zemplar {

class String;
class ScriptObject;

class ElementFormatObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 195;

  ElementFormatObject(VTable* ivtable, ScriptObject* prototype);

  // Every setter throws IllegalOperationError 2184 while locked; the
  // enumerated ones then TypeError 2007 for null and ArgumentError 2008
  // for a name outside their list. A refused value changes nothing.
  String* get_alignmentBaseline();
  void set_alignmentBaseline(String* value);
  double get_alpha() { return m_record.alpha; }
  // NaN and values below 0 store 0, values above 1 store 1.
  void set_alpha(double value);
  double get_baselineShift() { return m_record.baselineShift; }
  void set_baselineShift(double value);
  String* get_breakOpportunity();
  void set_breakOpportunity(String* value);
  std::uint32_t get_color() { return m_record.color; }
  void set_color(std::uint32_t value);
  String* get_digitCase();
  void set_digitCase(String* value);
  String* get_digitWidth();
  void set_digitWidth(String* value);
  String* get_dominantBaseline();
  void set_dominantBaseline(String* value);
  FontDescriptionObject* get_fontDescription() { return m_fontDescription.get(); }
  // Locks the description it stores.
  void set_fontDescription(FontDescriptionObject* value);
  double get_fontSize() { return m_record.fontSize; }
  // NaN stores 0; a negative size throws ArgumentError 2004.
  void set_fontSize(double value);
  String* get_kerning();
  void set_kerning(String* value);
  String* get_ligatureLevel();
  void set_ligatureLevel(String* value);
  String* get_locale();
  void set_locale(String* value);
  bool get_locked() { return m_locked != 0; }
  // Once locked, even false is refused (2184).
  void set_locked(bool value);
  String* get_textRotation();
  void set_textRotation(String* value);
  double get_trackingLeft() { return m_record.trackingLeft; }
  void set_trackingLeft(double value);
  double get_trackingRight() { return m_record.trackingRight; }
  void set_trackingRight(double value);
  String* get_typographicCase();
  void set_typographicCase(String* value);
  // The metrics of the format's font at its size (a FontMetrics).
  ScriptObject* getFontMetrics();

  [[nodiscard]] const ElementFormatRecord& record() const { return m_record; }
  [[nodiscard]] bool isLocked() const { return m_locked != 0; }
  // The lock a content element sets when it takes the format.
  void lock() { m_locked = 1; }

 private:
  void checkUnlocked();
  template <std::size_t N>
  std::int32_t codeOf(String* value, const char* property, const char* const (&names)[N]);

  ElementFormatRecord m_record;
  Vxgc::WriteBarrierRC<FontDescriptionObject> m_fontDescription;
  std::uint8_t m_locked = 0;
};

class ElementFormatClass final : public PlayerClassClosure {
 public:
  explicit ElementFormatClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
