// api/text/text_justifier_objects.h: the native halves of TabStop and of
// the justifiers of sprax.text.engine. A justifier builds the layout
// engine's justifier from its values on the first request and keeps it
// until the script object goes.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

struct LocaleRecord;
struct VQT_Justifier_;

namespace zemplar {

class String;

class TabStopObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 209;

  TabStopObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  String* get_alignment();
  // TypeError 2007 for null, ArgumentError 2008 outside the four names.
  void set_alignment(String* value);
  double get_position() { return m_position; }
  // ArgumentError 2004 below 0 (NaN is kept).
  void set_position(double value);
  String* get_decimalAlignmentToken() { return m_decimalAlignmentToken.get(); }
  void set_decimalAlignmentToken(String* value);

  [[nodiscard]] std::int32_t alignmentCode() const { return m_alignment; }

 private:
  std::int32_t m_alignment = 0;  // start, center, end, decimal
  double m_position = 0.0;
  Vxgc::WriteBarrierRC<String> m_decimalAlignmentToken;
};

class TextJustifierObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 212;

  TextJustifierObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~TextJustifierObject() override;

  String* get_locale() { return m_locale.get(); }
  // TypeError 2007 for null, ArgumentError 2004 below two characters.
  void setLocale(String* locale);
  String* get_lineJustification();
  void set_lineJustification(String* value);

  // The layout engine's justifier, built from the values held at the first
  // call; null for a plain TextJustifier.
  virtual VQT_Justifier_* getEngineJustifier() { return nullptr; }

 protected:
  // Stores the built justifier with the line justification code.
  VQT_Justifier_* keepEngineJustifier(VQT_Justifier_* justifier);
  [[nodiscard]] const LocaleRecord* localeRecord();

  Vxgc::WriteBarrierRC<String> m_locale;
  std::int32_t m_lineJustification = 0;  // unjustified, allButLast, allIncludingLast
  VQT_Justifier_* m_engineJustifier = nullptr;
};

class SpaceJustifierObject final : public TextJustifierObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 321;

  SpaceJustifierObject(VTable* ivtable, ScriptObject* prototype) : TextJustifierObject(ivtable, prototype) {}

  bool get_letterSpacing() { return m_letterSpacing; }
  void set_letterSpacing(bool value) { m_letterSpacing = value; }
  // Each keeps minimum <= optimum <= maximum and minimum >= 0 (ArgumentError
  // 2004 otherwise); NaN passes every test.
  double get_minimumSpacing() { return m_minimumSpacing; }
  void set_minimumSpacing(double value);
  double get_optimumSpacing() { return m_optimumSpacing; }
  void set_optimumSpacing(double value);
  double get_maximumSpacing() { return m_maximumSpacing; }
  void set_maximumSpacing(double value);
  // The three spacings of the source, unchecked.
  void cloneSpacing(SpaceJustifierObject* source);

  VQT_Justifier_* getEngineJustifier() override;

 private:
  bool m_letterSpacing = false;
  double m_minimumSpacing = 0.5;
  double m_optimumSpacing = 1.0;
  double m_maximumSpacing = 1.5;
};

class EastAsianJustifierObject final : public TextJustifierObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 322;

  EastAsianJustifierObject(VTable* ivtable, ScriptObject* prototype) : TextJustifierObject(ivtable, prototype) {}

  String* get_justificationStyle();
  void set_justificationStyle(String* value);

  VQT_Justifier_* getEngineJustifier() override;

 private:
  std::int32_t m_justificationStyle = 0;  // pushInKinsoku, pushOutOnly, prioritizeLeastAdjustment
};

class TabStopClass final : public PlayerClassClosure {
 public:
  explicit TabStopClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class TextJustifierClass final : public PlayerClassClosure {
 public:
  explicit TextJustifierClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class SpaceJustifierClass final : public PlayerClassClosure {
 public:
  explicit SpaceJustifierClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class EastAsianJustifierClass final : public PlayerClassClosure {
 public:
  explicit EastAsianJustifierClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
