// text/quillet/csm_tables.cpp: tables, their lookup and the cutoff
// interpolation. The built-in rows are in csm_builtin_tables.cpp.
#include "text/quillet/csm_tables.h"

#include <cassert>

#include "gc/system_alloc.h"
#include "player/display/csm_settings.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "text/quillet/font_renderer_data.h"

namespace quillet {

namespace {

// Reached at a sharpness setting of 400 either way, since settings are divided by 10000.
constexpr float kSharpnessLimit = 0.04f;
// Reached at a thickness setting of 200 either way.
constexpr float kThicknessLimit = 0.02f;
// Combined with the style bits for a second search: bold italic, 3, becomes 0x43.
constexpr std::int32_t kShiftJisStyle = 0x40;

// Clamps to [-limit, limit]; a NaN passes unchanged.
float clampSetting(float value, float limit) {
  if (value < -limit) return -limit;
  if (value > limit) return limit;
  return value;
}

}  // namespace

CSMTable::CSMTable(const SpraxString& tableName, std::int32_t tableStyle) : name(tableName), style(tableStyle) {}

CSMTable::~CSMTable() {
  // The rows go first, because the list holds the pointers needed to free them.
  clear();
  delete m_entries;
  m_entries = nullptr;
  name.clear();
}

void* CSMTable::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }
void CSMTable::operator delete(void* block) { Vxgc::systemFree(block); }

ArrayList& CSMTable::entries() {
  if (m_entries == nullptr) m_entries = new ArrayList();
  return *m_entries;
}

// The row is raw memory that clear() hands back without running a destructor, so CSMEntry has to
// stay a plain struct. The returned pointer belongs to the table and dangles after clear().
CSMEntry* CSMTable::addEntry(float fontSize, std::int32_t colorType, float insideCutoff, float outsideCutoff) {
  auto* entry = static_cast<CSMEntry*>(Vxgc::systemAlloc(sizeof(CSMEntry), Vxgc::kZero));
  entry->fontSize = fontSize;
  entry->colorType = colorType;
  entry->insideCutoff = insideCutoff;
  entry->outsideCutoff = outsideCutoff;
  entry->factor = 1.0f;
  entries().add(entry);
  return entry;
}

void CSMTable::clear() {
  if (m_entries == nullptr) return;
  while (m_entries->size() > 0) Vxgc::systemFree(m_entries->removeAt(m_entries->size() - 1));
}

// Results carry over between calls: a row found in an earlier table stays unless this one has a
// closer row, or for the lower row an equally close one.
void CSMTable::findEntries(float size, std::int32_t colorType, const CSMEntry** lower, const CSMEntry** upper) const {
  if (m_entries == nullptr) return;
  for (std::int32_t i = 0; i < m_entries->size(); ++i) {
    const auto* entry = static_cast<const CSMEntry*>(m_entries->get(i));
    if (entry->colorType != colorType) continue;
    // An exact match counts as the lower row, so the upper row is strictly larger. applyToEntries
    // relies on this when it divides by the difference of the two sizes.
    if (entry->fontSize <= size) {
      if (*lower == nullptr || entry->fontSize >= (*lower)->fontSize) *lower = entry;
    } else if (*upper == nullptr || entry->fontSize < (*upper)->fontSize) {
      *upper = entry;
    }
  }
}

CSMTables::~CSMTables() {
  if (m_tables == nullptr) return;
  for (std::int32_t i = 0; i < m_tables->size(); ++i) delete static_cast<CSMTable*>(m_tables->get(i));
  delete m_tables;
  m_tables = nullptr;
}

ArrayList& CSMTables::tables() {
  if (m_tables == nullptr) m_tables = new ArrayList();
  return *m_tables;
}

// With the built-in tables, "Georgia" has styles 0 and 2: asking for 2 gives the italic table,
// while asking for 1 gives null, as there is no bold-italic one to fall back on.
CSMTable* CSMTables::find(const SpraxString& name, std::int32_t style) const {
  if (m_tables == nullptr) return nullptr;
  CSMTable* boldItalic = nullptr;
  for (std::int32_t i = 0; i < m_tables->size(); ++i) {
    auto* table = static_cast<CSMTable*>(m_tables->get(i));
    if (!table->name.equals(name)) continue;
    if (table->style == style) return table;
    // Only remembered, because an exact style may still follow further down the list.
    if (style != kStyleRegular && table->style == kStyleBoldItalic) boldItalic = table;
  }
  return boldItalic;
}

std::unique_ptr<CsmTables> createMovieCSMTables() { return std::make_unique<CSMTables>(); }

void applyToEntries(const CSMSettings& settings, float size, CSMEntry& out, const CSMEntry* lower,
                    const CSMEntry* upper) {
  // Where asserts are compiled out, a call without rows goes on with zero cutoffs and the
  // settings' shifts alone.
  assert((lower != nullptr || upper != nullptr) && "a bracketing row is needed");
  float inside = 0.0f;
  float outside = 0.0f;
  if (lower != nullptr && upper != nullptr) {
    const float t = (size - lower->fontSize) / (upper->fontSize - lower->fontSize);
    inside = lower->insideCutoff + (upper->insideCutoff - lower->insideCutoff) * t;
    outside = lower->outsideCutoff + (upper->outsideCutoff - lower->outsideCutoff) * t;
    // The copy keeps the lower row's own size and cutoffs; the interpolated values reach just the
    // two adjusted fields.
    out = *lower;
  } else if (const CSMEntry* only = lower != nullptr ? lower : upper) {
    // A size outside the table's range takes the nearest row's cutoffs as they are, with no
    // extrapolation.
    out = *only;
    inside = only->insideCutoff;
    outside = only->outsideCutoff;
  } else {
    out = CSMEntry{};
  }
  const float s = clampSetting(settings.sharpness / 10000.0f, kSharpnessLimit);
  const float th = clampSetting(settings.thickness / 10000.0f, kThicknessLimit);
  // Thickness moves both cutoffs the same way, sharpness moves them towards each other. With
  // sharpness 200 and thickness 100 at 10 pixels, s is 0.02 and th 0.01, so inside shifts by -0.2
  // and outside by 0.
  const float insideShift = (-0.5f * s - th) * size;
  const float outsideShift = (0.5f * s - th) * size;
  // Absolute cutoffs leave the table's values out altogether.
  if (settings.absoluteCutoffs) {
    out.adjustedInside = insideShift;
    out.adjustedOutside = outsideShift;
  } else {
    out.adjustedInside = inside + insideShift;
    out.adjustedOutside = outside + outsideShift;
  }
}

std::int32_t fontTableStyle(const SCharacter& font) {
  const FontCharacterObject* object = fontCharacterData(font);
  if (object == nullptr) return kStyleRegular;
  return ((object->fontFlags & FontCharacterObject::kItalic) ? 2 : 0) +
         ((object->fontFlags & FontCharacterObject::kBold) ? 1 : 0);
}

SCharacter* forgetFontTable(ScriptPlayer* movie, const char* fontName, std::int32_t style) {
  if (movie == nullptr) return nullptr;
  const std::string name = fontName != nullptr ? fontName : "";
  SCharacter* font = findFont(*movie, name);
  if (font == nullptr) {
    // A style outside 1 to 3 is searched for as regular.
    const std::uint32_t st = style >= 1 && style <= 3 ? std::uint32_t(style) : 0u;
    font = findFontByStyle(*movie, name, st, false, true);
    if (font == nullptr) font = findFontByStyle(*movie, name, st | kShiftJisStyle, false, true);
  }
  if (font != nullptr && font->type == kCharFont) {
    // Uses the lookup that makes no record, since a font without one has no cached table to clear.
    if (FontRendererData* data = existingFontRendererData(*font)) data->csmTable = nullptr;
  }
  return font;
}

}  // namespace quillet
