// api/text/classic_style_sheet.cpp: the older model's style sheets as the
// text-field engine sees them.
#include "api/text/classic_style_sheet.h"

#include <vector>

#include "api/text/text_format_record.h"
#include "gc/gc_roots.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/display/s_object.h"
#include "player/display/subtree_walk.h"
#include "text/fields/rich_edit.h"

namespace {

// The plain value of an own member (null: absent or held by a getter).
const ScriptAtom* ownValue(PlayerScriptCore& player, ScriptObjectBase* object, const char* name) {
  const ScriptAtom key = player.names().constant(name);
  ScriptSlot* slot = object->findSlot(key, true);
  // A slot with an accessor is treated like a missing one, which keeps the lookup from calling
  // into script.
  if (slot == nullptr || slot->m_accessor.get() != nullptr) return nullptr;
  // The pointer leads into the slot itself and holds only as long as the slot does. getStyle reads
  // through it at once and does not keep it.
  return &slot->m_value.get();
}

}  // namespace

// Follows sheet, "_styles" table and named format in turn and gives up with null at the first link
// that fails, so both apply methods need just one test.
const TextFormatRecord* ClassicStyleSheetImpl::getStyle(const char* name) const {
  if (name == nullptr || m_player == nullptr) return nullptr;
  ScriptObjectBase* sheet = m_sheet.get().object();
  // The kind tags are checked before anything is read as that kind; the cast of nativeData at the
  // end has no other check behind it.
  if (sheet == nullptr || sheet->m_nativeKind != ScriptObjectBase::kKindStyleSheet) return nullptr;
  const ScriptAtom* styles = ownValue(*m_player, sheet, "_styles");
  ScriptObjectBase* table = styles != nullptr ? styles->object() : nullptr;
  if (table == nullptr) return nullptr;
  const ScriptAtom* style = ownValue(*m_player, table, name);
  ScriptObjectBase* format = style != nullptr ? style->object() : nullptr;
  if (format == nullptr || format->m_nativeKind != ScriptObjectBase::kKindTextFormat) return nullptr;
  return static_cast<const TextFormatRecord*>(format->nativeData());
}

// When the style is not found, false is returned and format, para and display keep what the caller
// put in them. contentVersion matters to the character half only.
bool ClassicStyleSheetImpl::applyStyle(const char* name, ZRECharFormat& format, EParaFormat& para,
                                       std::int32_t contentVersion, std::int32_t& display) {
  const TextFormatRecord* record = getStyle(name);
  if (record == nullptr) return false;
  record->applyToCharFormat(format, contentVersion);
  record->applyToParaFormat(para);
  display = record->display;
  return true;
}

// Applies the record straight to the field's range; unlike applyStyle it has no way to report the
// record's display value.
bool ClassicStyleSheetImpl::applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin,
                                              std::int32_t end) {
  const TextFormatRecord* record = getStyle(name);
  if (record == nullptr) return false;
  record->applyToRange(field, begin, end);
  return true;
}

// Works in two passes, first collecting the matching fields and then reapplying, so that nothing
// done while text is imported again can disturb the walk over the tree.
void refreshClassicStyleSheetFields(SObject* root, ScriptObjectBase* sheet) {
  if (root == nullptr || sheet == nullptr) return;
  std::vector<RichEdit*> fields;
  visitSubtreeChildrenFirst(root, [&](SObject* object) {
    // A node may carry no text field, or one of another type. The casts turn both cases into null,
    // and the node is passed over.
    auto* field = dynamic_cast<RichEdit*>(object->extra().textField.get());
    auto* impl = field != nullptr ? dynamic_cast<ClassicStyleSheetImpl*>(field->getStyleSheet()) : nullptr;
    // Sheets are matched by object identity, so a field whose sheet merely has equal styles is not
    // refreshed.
    if (impl != nullptr && impl->sheetValue().object() == sheet) fields.push_back(field);
  });
  // The root below takes the first field to find the collector, so an empty list has to leave
  // here.
  if (fields.empty()) return;
  // The fields stay reachable while the list is worked through.
  Vxgc::GCRoot keep(Vxgc::GC::getGC(fields.front()), fields.data(), fields.size() * sizeof(RichEdit*));
  // The root covers the vector's present buffer, so nothing may be added to the list from here on:
  // a reallocation would leave the root pointing at the old memory.
  for (RichEdit* field : fields) {
    field->reapplyStyleSheet();
    // A field without a display object still gets its styles again; there is just nothing to
    // redraw.
    if (field->m_displayObject != nullptr) field->m_displayObject->invalidate(SObject::kContentChanged);
  }
}
