// api/text/style_sheet_object.cpp: the native half of sprax.text.StyleSheet
// and the engine-side sheet of text fields over it.
#include "api/text/style_sheet_object.h"

#include <string>
#include <string_view>
#include <vector>

#include "api/text/text_format_object.h"
#include "api/text/text_format_record.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/subtree_walk.h"
#include "text/fields/rich_edit.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

constexpr std::int32_t kCheckTypeFailedError = 2005;

// The view borrows the bytes of the temporary, so the TempUtf8String must outlive every use of it;
// callers keep it in a named local for that reason.
std::string_view utf8Of(const TempUtf8String& text) { return {text.c_str(), std::size_t(text.length())}; }

String* stringOfUtf8(DudCore* core, std::string_view bytes) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int32_t(bytes.size()));
}

// Every text field engine below the root, children before their parent.
void collectFields(SObject* root, std::vector<RichEdit*>& out) {
  visitSubtreeChildrenFirst(root, [&](SObject* object) {
    if (auto* field = dynamic_cast<RichEdit*>(object->extra().textField.get())) out.push_back(field);
  });
}

}  // namespace

StyleSheetObject::~StyleSheetObject() { DudCore::clearAtomField(&m_slots._css); }

ScriptObject* StyleSheetClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(StyleSheetObject))) StyleSheetObject(ivtable, prototype);
}

Atom StyleSheetObject::get__styles() {
  ScriptObject* styles = m_styles;
  return styles != nullptr ? styles->toAtom() : atom::kNullObject;
}

// Null and non-object values raise ArgumentError before the member is touched, so the old table
// survives a refused value and the pointer conversion below only meets object atoms.
void StyleSheetObject::set__styles(Atom value) {
  if (!atom::isNonNull(value, AtomKind::Object))
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), kCheckTypeFailedError,
                                   core()->internConstantString("0"), core()->internConstantString("Object"));
  m_styles = atom::pointer<ScriptObject>(value);
}

// Works in two passes: it first gathers the text fields of all display lists, then refreshes those
// that use this sheet. Reapplying while walking would let script alter the tree under the walk.
// Fields that are on no display list are not reached.
void StyleSheetObject::_update() {
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return;
  std::vector<RichEdit*> fields;
  forEachDisplayList(player->m_displayListManager, [&fields](CoreDisplayList& list) {
    auto* stage = dynamic_cast<DisplayList*>(&list);
    if (stage != nullptr && stage->root() != nullptr) collectFields(stage->root(), fields);
  });
  // A re-import may run script (image classes): the fields stay reachable
  // while the list is worked through.
  Vxgc::GCRoot root(core()->getGC(), fields.data(), fields.size() * sizeof(RichEdit*));
  // The root above covers the vector's buffer at its present address and size, so nothing may be
  // added to the vector from here on.
  for (RichEdit* field : fields) {
    // A field without a sheet gives a null pointer, which the cast passes on as null, so such
    // fields are skipped along with those that use another sheet.
    auto* impl = dynamic_cast<StyleSheetObjectImpl*>(field->getStyleSheet());
    if (impl == nullptr || impl->sheet() != this) continue;
    field->reapplyStyleSheet();
    if (field->m_displayObject != nullptr) field->m_displayObject->invalidate(SObject::kContentChanged);
  }
}

// Returns a table from selector to an object of declarations, the shape parseCSS enumerates. Null
// text and text the parser rejects both give null. If the parsed list repeats a selector, the
// later object replaces the earlier one entirely. Values are stored as Strings, and transform
// converts them to numbers.
Atom StyleSheetObject::_parseCSSInternal(String* cssText) {
  if (cssText == nullptr) return atom::kNullObject;
  const TempUtf8String text(cssText);
  const auto styles = css::parseStyleSheet(utf8Of(text));
  if (!styles) return atom::kNullObject;
  PlayerToplevel* top = playerToplevel();
  ScriptObject* result = top->objectClass()->newInstance();
  for (const css::Style& style : *styles) {
    ScriptObject* object = top->objectClass()->newInstance();
    for (const css::Declaration& d : style.declarations)
      top->setPublicProperty(object->toAtom(), core()->internString(stringOfUtf8(core(), d.name)),
                             stringOfUtf8(core(), d.value)->toAtom());
    top->setPublicProperty(result->toAtom(), core()->internString(stringOfUtf8(core(), style.selector)),
                           object->toAtom());
  }
  return result->toAtom();
}

String* StyleSheetObject::_parseCSSFontFamily(String* fontFamily) {
  if (fontFamily == nullptr) return nullptr;
  const TempUtf8String text(fontFamily);
  const auto names = css::parseFontFamily(utf8Of(text));
  return names ? stringOfUtf8(core(), *names) : nullptr;
}

std::uint32_t StyleSheetObject::_parseColor(String* color) {
  if (color == nullptr) return 0;
  const TempUtf8String text(color);
  return css::parseColor(utf8Of(text));
}

// Looks a style up for the layout side, which cannot take a script exception: anything thrown is
// reported as uncaught and answered with null. The result points into the TextFormat held by the
// table, so it should be used at once and not kept across changes to the sheet.
const TextFormatRecord* StyleSheetObject::getTextFormatForStyle(const char* name) {
  ScriptObject* styles = m_styles;
  if (styles == nullptr || name == nullptr) return nullptr;
  PlayerDudCore* pcore = playerCore();
  PlayerToplevel* top = playerToplevel();
  const TextFormatRecord* result = nullptr;
  ExceptionFrame frame;
  frame.beginTry(pcore);
  try {
    std::string key(name);
    // Matches the lower-cased keys of setStyle, for ASCII letters only: 'A' (65) becomes 'a' (97).
    // Bytes of multi-byte UTF-8 characters lie outside the range and stay intact.
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    String* interned = pcore->internStringUTF8(reinterpret_cast<const std::uint8_t*>(key.data()),
                                               std::int32_t(key.size()), false);
    const Atom value = top->getPublicProperty(styles->toAtom(), interned);
    if (!atom::isNullOrUndefined(value)) {
      // An overriding transform can return any value, so the class is checked before the cast. The
      // error is thrown inside the try and ends in the handler below.
      if (!top->isPlayerClassInstance(value, TextFormatClass::kPlayerClassId))
        pcore->throwPlayerError(top->argumentErrorClass(), kCheckTypeFailedError, pcore->internConstantString("0"),
                                pcore->internConstantString("TextFormat"));
      result = &atom::pointer<TextFormatObject>(value)->record();
    }
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    pcore->handleUncaughtException(pcore->frames().exceptionBeingThrown, getSecurityContext(), top);
    result = nullptr;
  }
  return result;
}

// On false the format, paragraph and display arguments are left as they came, so the caller can go
// on with its current ones. That covers a missing sheet, an unknown name and a failed lookup.
bool StyleSheetObjectImpl::applyStyle(const char* name, ZRECharFormat& format, EParaFormat& para,
                                      std::int32_t contentVersion, std::int32_t& display) {
  StyleSheetObject* sheet = m_sheet;
  if (sheet == nullptr) return false;
  const TextFormatRecord* record = sheet->getTextFormatForStyle(name);
  if (record == nullptr) return false;
  record->applyToCharFormat(format, contentVersion);
  record->applyToParaFormat(para);
  display = record->display;
  return true;
}

// Uses the same lookup as applyStyle, but the record writes straight into the field's characters
// from begin to end instead of filling formats for the caller.
bool StyleSheetObjectImpl::applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) {
  StyleSheetObject* sheet = m_sheet;
  if (sheet == nullptr) return false;
  const TextFormatRecord* record = sheet->getTextFormatForStyle(name);
  if (record == nullptr) return false;
  record->applyToRange(field, begin, end);
  return true;
}

}  // namespace zemplar
