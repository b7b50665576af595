// api/text/text_format_object.h: zemplar::TextFormatObject, the native half
// of sprax.text.TextFormat: one TextFormatRecord whose properties scripts
// read as null while unset. Setters given null or undefined unset their
// property (display refuses null); the enumerated ones compare interned
// strings, so they are case-sensitive.
#pragma once

#include <cstdint>

#include "api/text/text_format_record.h"
#include "player/core/player_class_closure.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;
class String;

class TextFormatObject final : public PlayerScriptObject {
 public:
  TextFormatObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~TextFormatObject() override { m_record.tabStops.clear(); }

  String* get_font();
  void set_font(String* value);
  Atom get_size() { return intOrNull(TextFormatRecord::kSize, m_record.size); }
  void set_size(Atom value) { setRounded(TextFormatRecord::kSize, m_record.size, value); }
  Atom get_color() { return intOrNull(TextFormatRecord::kColor, m_record.color); }
  // ToInt32 of the value, stored unmasked.
  void set_color(Atom value);
  Atom get_bold() { return boolOrNull(TextFormatRecord::kBold, m_record.bold); }
  void set_bold(Atom value) { setBool(TextFormatRecord::kBold, m_record.bold, value); }
  Atom get_italic() { return boolOrNull(TextFormatRecord::kItalic, m_record.italic); }
  void set_italic(Atom value) { setBool(TextFormatRecord::kItalic, m_record.italic, value); }
  Atom get_underline() { return boolOrNull(TextFormatRecord::kUnderline, m_record.underline); }
  void set_underline(Atom value) { setBool(TextFormatRecord::kUnderline, m_record.underline, value); }
  String* get_url() { return stringOrNull(TextFormatRecord::kUrl, m_record.url); }
  void set_url(String* value) { setString(TextFormatRecord::kUrl, m_record.url, value); }
  String* get_target() { return stringOrNull(TextFormatRecord::kTarget, m_record.target); }
  void set_target(String* value) { setString(TextFormatRecord::kTarget, m_record.target, value); }
  // "left", "right", "center" or "justify"; ArgumentError 2008 for any
  // other string.
  String* get_align();
  void set_align(String* value);
  Atom get_leftMargin() { return intOrNull(TextFormatRecord::kLeftMargin, m_record.leftMargin); }
  void set_leftMargin(Atom value) { setRounded(TextFormatRecord::kLeftMargin, m_record.leftMargin, value); }
  Atom get_rightMargin() { return intOrNull(TextFormatRecord::kRightMargin, m_record.rightMargin); }
  void set_rightMargin(Atom value) { setRounded(TextFormatRecord::kRightMargin, m_record.rightMargin, value); }
  Atom get_indent() { return intOrNull(TextFormatRecord::kIndent, m_record.indent); }
  void set_indent(Atom value) { setRounded(TextFormatRecord::kIndent, m_record.indent, value); }
  Atom get_blockIndent() { return intOrNull(TextFormatRecord::kBlockIndent, m_record.blockIndent); }
  void set_blockIndent(Atom value) { setRounded(TextFormatRecord::kBlockIndent, m_record.blockIndent, value); }
  Atom get_leading() { return intOrNull(TextFormatRecord::kLeading, m_record.leading); }
  void set_leading(Atom value) { setRounded(TextFormatRecord::kLeading, m_record.leading, value); }
  Atom get_bullet() { return boolOrNull(TextFormatRecord::kBullet, m_record.bullet); }
  void set_bullet(Atom value) { setBool(TextFormatRecord::kBullet, m_record.bullet, value); }
  Atom get_kerning() { return boolOrNull(TextFormatRecord::kKerning, m_record.kerning); }
  void set_kerning(Atom value) { setBool(TextFormatRecord::kKerning, m_record.kerning, value); }
  Atom get_letterSpacing();
  void set_letterSpacing(Atom value);
  // A new Array of the stops; null while unset.
  ArrayObject* get_tabStops();
  // null unsets; an empty Array empties the list and leaves the bit as it
  // was; else each element rounded becomes the list.
  void set_tabStops(ArrayObject* value);
  // "block", "inline", "none"; null for any other string stored.
  String* get_display();
  // TypeError 2007 for null or undefined.
  void set_display(String* value);

  [[nodiscard]] TextFormatRecord& record() { return m_record; }

 private:
  Atom intOrNull(std::uint32_t bit, std::int32_t value);
  Atom boolOrNull(std::uint32_t bit, bool value);
  String* stringOrNull(std::uint32_t bit, const std::u16string& value);
  void setRounded(std::uint32_t bit, std::int32_t& field, Atom value);
  void setBool(std::uint32_t bit, bool& field, Atom value);
  void setString(std::uint32_t bit, std::u16string& field, String* value);

  TextFormatRecord m_record;
};

class TextFormatClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 115;

  explicit TextFormatClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
