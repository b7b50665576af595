// api/text/text_format_object.cpp: the property natives of TextFormat, its
// class object, and its compiled constructor.
#include "api/text/text_format_object.h"

#include <algorithm>

#include "api/text/text_constants.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "text/fields/rich_edit.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

// The property natives translate between script values and one TextFormatRecord, where a mask bit
// tells a set property from an unset one. Getters answer null while the bit is clear, and
// unsetting leaves the old value in the field, so a field means something only together with its
// bit. display is the exception: it has no bit and is judged by its number alone. The compiled
// constructor passes its arguments through the same setters after the super constructor has run.
// Positions in the two name tables are the numbers the record stores, so "center" is 2.
constexpr const char* kAlignNames[] = {"left", "right", "center", "justify"};
constexpr const char* kDisplayNames[] = {"block", "inline", "none"};

}  // namespace

Atom TextFormatObject::intOrNull(std::uint32_t bit, std::int32_t value) {
  return m_record.isSet(bit) ? core()->intToAtom(value) : atom::kNullObject;
}

Atom TextFormatObject::boolOrNull(std::uint32_t bit, bool value) {
  return m_record.isSet(bit) ? atom::fromBoolean(value) : atom::kNullObject;
}

// A property set to an empty string goes through newStringUTF16 instead of giving null, which lets
// a script tell an emptied link from an unset one.
String* TextFormatObject::stringOrNull(std::uint32_t bit, const std::u16string& value) {
  return m_record.isSet(bit) ? core()->newStringUTF16(value.data(), std::int32_t(value.size())) : nullptr;
}

void TextFormatObject::setRounded(std::uint32_t bit, std::int32_t& field, Atom value) {
  if (atom::isNullOrUndefined(value)) {
    m_record.mask &= ~bit;
    return;
  }
  // Conversion comes before the mask change, so an exception from toNumber leaves the property as
  // it was. Halves round to the even neighbour in the default rounding mode: 12.5 stores 12 and
  // 13.5 stores 14.
  field = textScriptInt(core()->toNumber(value));
  m_record.mask |= bit;
}

void TextFormatObject::setBool(std::uint32_t bit, bool& field, Atom value) {
  // undefined unsets the property here; toBoolean would have turned it into a stored false.
  if (atom::isNullOrUndefined(value)) {
    m_record.mask &= ~bit;
    return;
  }
  field = core()->toBoolean(value);
  m_record.mask |= bit;
}

void TextFormatObject::setString(std::uint32_t bit, std::u16string& field, String* value) {
  if (value == nullptr) {
    m_record.mask &= ~bit;
    return;
  }
  field = UTF16Text::fromString(value).m_chars;
  m_record.mask |= bit;
}

String* TextFormatObject::get_font() { return stringOrNull(TextFormatRecord::kFont, m_record.font); }

void TextFormatObject::set_font(String* value) {
  if (value == nullptr) {
    m_record.mask &= ~TextFormatRecord::kFont;
    return;
  }
  // Unlike the other strings, a font name is cut by the record: "Arial<b" reads back as "Arial".
  m_record.setFont(UTF16Text::fromString(value).m_chars);
}

void TextFormatObject::set_color(Atom value) {
  if (atom::isNullOrUndefined(value)) {
    m_record.mask &= ~TextFormatRecord::kColor;
    return;
  }
  // 0x1FF0000 reads back whole from here; applyToCharFormat later keeps its low 24 bits, 0xFF0000.
  m_record.color = core()->toInt32(value);
  m_record.mask |= TextFormatRecord::kColor;
}

String* TextFormatObject::get_align() {
  // The range test guards the table lookup: mergePara copies a field's alignment number unchecked,
  // so the bit alone does not prove that it lies in 0 to 3.
  if (!m_record.isSet(TextFormatRecord::kAlign) || m_record.align < 0 || m_record.align > 3) return nullptr;
  return core()->internConstantString(kAlignNames[m_record.align]);
}

void TextFormatObject::set_align(String* value) {
  if (value == nullptr) {
    m_record.mask &= ~TextFormatRecord::kAlign;
    return;
  }
  const std::int32_t align = text_api::constantIndex(core(), value, kAlignNames);
  // Thrown before the record is written, so an unknown name leaves the former alignment in place.
  if (align < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008, core()->internConstantString("align"));
  m_record.align = align;
  m_record.mask |= TextFormatRecord::kAlign;
}

Atom TextFormatObject::get_letterSpacing() {
  return m_record.isSet(TextFormatRecord::kLetterSpacing) ? core()->doubleToAtom(m_record.letterSpacing)
                                                          : atom::kNullObject;
}

void TextFormatObject::set_letterSpacing(Atom value) {
  if (atom::isNullOrUndefined(value)) {
    m_record.mask &= ~TextFormatRecord::kLetterSpacing;
    return;
  }
  // Kept as a double, not rounded as sizes and margins are: 0.5 reads back as 0.5 and becomes 10
  // twips when applied.
  m_record.letterSpacing = core()->toNumber(value);
  m_record.mask |= TextFormatRecord::kLetterSpacing;
}

ArrayObject* TextFormatObject::get_tabStops() {
  if (!m_record.isSet(TextFormatRecord::kTabStops)) return nullptr;
  // Changes a script makes to this array do not reach the record; it has to assign the array back
  // through set_tabStops.
  ArrayObject* array = playerToplevel()->newArray(std::uint32_t(m_record.tabStops.size()));
  for (std::size_t i = 0; i < m_record.tabStops.size(); ++i)
    array->setUintProperty(std::uint32_t(i), core()->intToAtom(m_record.tabStops[i]));
  return array;
}

void TextFormatObject::set_tabStops(ArrayObject* value) {
  if (value == nullptr) {
    m_record.mask &= ~TextFormatRecord::kTabStops;
    return;
  }
  const std::uint32_t length = value->getLength();
  if (length == 0) {
    m_record.tabStops.clear();
    return;
  }
  // Only the stops the record keeps are read: a sparse array may declare
  // billions.
  const std::uint32_t kept = std::uint32_t(std::min<std::size_t>(length, TextFormatRecord::kMaxTabStops));
  // Gathered apart from the record: converting an element can run script, and a throw midway then
  // leaves the old stops whole.
  std::vector<std::int32_t> stops;
  stops.reserve(kept);
  for (std::uint32_t i = 0; i < kept; ++i) stops.push_back(textScriptInt(core()->toNumber(value->getUintProperty(i))));
  m_record.setTabStops(stops.data(), std::int32_t(stops.size()));
}

String* TextFormatObject::get_display() {
  if (m_record.display < 0 || m_record.display > 2) return nullptr;
  return core()->internConstantString(kDisplayNames[m_record.display]);
}

void TextFormatObject::set_display(String* value) {
  playerToplevel()->checkNull(value, "display");
  const std::int32_t display = text_api::constantIndex(core(), value, kDisplayNames);
  // An unlisted name replaces the stored display, where set_align would throw and keep the old
  // value.
  m_record.display = display < 0 ? TextFormatRecord::kDisplayOther : display;
}

ScriptObject* TextFormatClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(TextFormatObject))) TextFormatObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::TextFormatObject;

// Each argument that is not null goes through its property's setter, in
// the order of the parameters.
void sprax_text_TextFormat::iinit(MethodEnv* env, TextFormatObject* self, String* font, Atom size, Atom color,
                                  Atom bold, Atom italic, Atom underline, String* url, String* target, String* align,
                                  Atom leftMargin, Atom rightMargin, Atom indent, Atom leading) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Only null counts as not given. Zero and false pass and are stored; undefined passes too, and
  // the setter takes it as unset.
  const auto given = [](Atom a) { return a != zemplar::atom::kNullObject && a != zemplar::atom::kNullString; };
  if (font != nullptr) self->set_font(font);
  if (given(size)) self->set_size(size);
  if (given(color)) self->set_color(color);
  if (given(bold)) self->set_bold(bold);
  if (given(italic)) self->set_italic(italic);
  if (given(underline)) self->set_underline(underline);
  if (url != nullptr) self->set_url(url);
  if (target != nullptr) self->set_target(target);
  // An unknown name throws here, after the earlier properties are stored and before the margins,
  // indent and leading are looked at.
  if (align != nullptr) self->set_align(align);
  if (given(leftMargin)) self->set_leftMargin(leftMargin);
  if (given(rightMargin)) self->set_rightMargin(rightMargin);
  if (given(indent)) self->set_indent(indent);
  if (given(leading)) self->set_leading(leading);
}

}  // namespace aot::player
