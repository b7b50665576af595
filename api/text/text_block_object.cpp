// api/text/text_block_object.cpp: the natives of TextBlock: settings,
// the store built from the content tree, line composition and the list of
// lines, invalidation, boundary searches and the dump.
#include "api/text/text_block_object.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "api/text/element_format_object.h"
#include "api/text/engine_font_resolution.h"
#include "api/text/font_description_object.h"
#include "api/text/text_constants.h"
#include "api/text/text_font_owners.h"
#include "api/text/text_justifier_objects.h"
#include "api/text/text_line_object.h"
#include "platform/host/utf_text.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "text/engine/layout/core_services.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/line_composer.h"
#include "text/engine/layout/line_dumper.h"
#include "text/engine/layout/line_iterator.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/unicode_properties.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// A player class id, not an error number: it goes to playerClass() to choose the class that the
// errors 2175 and 2160 are thrown as.
constexpr std::uint32_t kBlockIllegalOperation = 0;
constexpr std::int32_t kNullElementFormat = 2175;
constexpr std::int32_t kInvalidLine = 2160;
constexpr std::int32_t kInternalLayoutError = 2161;

// Indexed by code.
constexpr const char* kBlockRotationNames[] = {"rotate0", "rotate270", "rotate180", "rotate90"};
// The order matters beyond the names: lineBaselines treats the codes from 3 up (roman, ascent,
// descent) differently from the three ideographic ones.
constexpr const char* kBlockBaselineNames[] = {"ideographicTop", "ideographicCenter", "ideographicBottom",
                                          "roman",          "ascent",            "descent"};

// Engine units of a pixel value: x * 2048 rounded half up, saturated, NaN 0.
std::int32_t blockUnits(double pixels) {
  if (std::isnan(pixels)) return 0;
  // For example 12.5 pixels give 25600 units. The range tests below come before the cast because
  // converting a double outside the int32 range is undefined in C++.
  const double v = std::floor(pixels * 2048.0 + 0.5);
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return std::int32_t(0x80000000u);
  return std::int32_t(v);
}

// The element text's code points; an unpaired surrogate stands as U+FFFD
// instead of failing the whole paragraph.
std::int32_t lenientNext(const char16_t* text, std::size_t* position, std::size_t end) {
  const std::int32_t c = utf16Next(text, position, end);
  // The reader's -2 marks an unpaired surrogate; other results pass through unchanged.
  return c == -2 ? 0xFFFD : c;
}

// What splitByCase needs to repeat the mapping, passed through textStoreSplitSlots as its context
// pointer. conditions goes unchanged to the Unicode case functions.
struct CaseMapping {
  bool upper;
  std::uint32_t conditions;
};

// The code points of one slot's case mapping (1 to 3); an empty mapping
// keeps the character.
std::int32_t mapCase(std::uint32_t code, const CaseMapping& m, std::uint32_t* parts) {
  char16_t units[3];
  // n counts UTF-16 units, not characters, which is why the units are decoded again below. A full
  // upper-case mapping can grow the text: U+00DF becomes the two parts S and S.
  const std::int32_t n = m.upper ? ucdToUpper(code, m.conditions, units) : ucdToLower(code, m.conditions, units);
  if (n <= 0) {
    parts[0] = code;
    return 1;
  }
  std::int32_t count = 0;
  for (std::size_t at = 0; at < std::size_t(n) && count < 3;) {
    const std::int32_t c = utf16Next(units, &at, std::size_t(n));
    if (c < 0) break;
    parts[count++] = std::uint32_t(c);
  }
  if (count == 0) {
    parts[0] = code;
    return 1;
  }
  return count;
}

// The callback of textStoreSplitSlots: it fills parts with what one slot becomes and returns how
// many there are. Slots that are not characters come back as they are.
std::int32_t splitByCase(const VQT_Slot_& slot, void* context, std::uint32_t* parts) {
  if (!slotIsCharacter(slot)) {
    parts[0] = slot.code;
    return 1;
  }
  return mapCase(slot.code, *static_cast<const CaseMapping*>(context), parts);
}

// The feature code takes bits 2 and 3 of the properties; the mask keeps the digit bits and the
// rest intact.
void setFeatureCode(VQT_Slot_& s, std::uint32_t code) { s.props = (s.props & ~(3u << 2)) | (code & 3) << 2; }

// Bits 0-2 hold the ligature level, 3-4 the break kind and 6-7 the kerning; the other bits are
// kept. Level 2, break kind 1 and kerning 1 give 2 + 8 + 64 = 74. SlotStyle::boundary uses the
// same layout, so the two must change together.
void setBoundaryFromFormat(VQT_Boundary_& b, const ElementFormatRecord& f) {
  b.word1 = (b.word1 & ~(7u | 3u << 3 | 3u << 6)) | (std::uint32_t(f.ligatureLevel) & 7) |
            (std::uint32_t(f.breakOpportunity) & 3) << 3 | (std::uint32_t(f.kerning) & 3) << 6;
}

String* blockName(DudCore* core, const char* name) { return core->internConstantString(name); }

}  // namespace

// What the store is built from, kept for the soft hyphens' replacements
// (named: the provider's record holds them).
namespace block_store {

// What an element format gives the slots of its element, resolved once.
struct SlotStyle {
  const LocaleRecord* locale = nullptr;
  VQT_FCM_Font_* font = nullptr;  // characters only
  std::int32_t size = 0;
  // Dominant baseline in the high byte, alignment baseline in the low one. 0x0303 is the value for
  // which applySlotStyle needs no separate slot format.
  std::uint32_t baselines = 0x0303;
  std::int32_t shift = 0, before = 0, after = 0;
  // Rendering mode and hinting, packed by resolve. For a graphic, placeGraphic replaces it in the
  // slot with the element's pointer.
  std::uintptr_t clientA = 0;
  std::uint32_t clientB = 0;
  std::uint32_t digits = 0;  // digit case and width, property bits 4-7
  std::int32_t rotation = 0;
  // Values from 4 up change the characters themselves; lower ones go straight into the slot as its
  // feature code.
  std::int32_t typographicCase = 0;
  std::uint32_t boundary = 0;  // ligature level, break kind and kerning bits of a boundary word 1
};

// The style on the slots [first, end) (case mapping may add slots) and
// on the boundaries [first, end]; returns the new end.
std::int32_t applySlotStyle(VQT_TextStore_* store, std::int32_t first, std::int32_t end, const SlotStyle& style,
                            bool characters) {
  if (characters && style.typographicCase >= 4) {
    // Only case 5 maps to lower case; 4 and 6 both map to upper case and differ in the feature
    // code set below.
    const CaseMapping mapping{style.typographicCase != 5, localeIsTurkic(style.locale) ? 5u : 4u};
    for (std::int32_t i = first; i < end; ++i) {
      VQT_Slot_& s = store->slots[i];
      std::uint32_t parts[3];
      const std::uint32_t original = s.code;
      // A mapping to one character is written in place. A longer one is left for
      // textStoreSplitSlots, because adding slots here would shift those the loop has yet to
      // visit.
      if (mapCase(original, mapping, parts) == 1) s.code = parts[0];
      // Measured against the original code, as s.code may already be replaced. A mapping to
      // several characters counts as a change although the slot still holds the old one.
      const bool changed = s.code != original || mapCase(original, mapping, parts) > 1;
      std::uint32_t feature = 0;
      // Case 4 marks each slot with feature 2. Case 6 marks with 3 just the characters that the
      // mapping changed, so in "aB" the a is marked and the B is not.
      if (style.typographicCase == 4) feature = 2;
      else if (style.typographicCase == 6) feature = changed ? 3 : 0;
      setFeatureCode(s, feature);
    }
    // The run may have grown, so the style below has to cover the new end: five slots with one
    // U+00DF among them become six.
    end = textStoreSplitSlots(store, first, end, splitByCase, const_cast<CaseMapping*>(&mapping));
  } else if (characters) {
    for (std::int32_t i = first; i < end; ++i) setFeatureCode(store->slots[i], std::uint32_t(style.typographicCase));
  }
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    VQT_Slot_& s = store->slots[i];
    s.size = style.size;
    s.clientA = style.clientA;
    s.clientB = style.clientB;
    // A separate format is requested only when something differs from the defaults, so plain text
    // gets by without one.
    if (style.baselines != 0x0303 || style.shift != 0 || style.before != 0 || style.after != 0) {
      VQT_SlotFormat_* format = textStoreMutableFormat(store, i);
      if (format == nullptr) break;
      format->baselines = style.baselines;
      format->baselineShift = style.shift;
      format->trackingBefore = style.before;
      format->trackingAfter = style.after;
    }
    // The rest applies to characters. A graphic has no font or digits here, and placeGraphic sets
    // its rotation from the element instead of from the format.
    if (!characters) continue;
    s.font = style.font;
    // For a character slot this pointer carries the locale record; the cast only drops const to
    // fit the field.
    s.nested = const_cast<LocaleRecord*>(style.locale);
    s.props = (s.props & ~(0xFu << 4)) | style.digits;
    slotSetRotation(s, style.rotation);
  }
  // Includes the boundary at end, which is also the first boundary of the next element. When that
  // element is styled in its turn it overwrites the shared boundary, so between two elements the
  // later one decides.
  for (std::int32_t i = first; i <= end && i <= store->count; ++i) {
    VQT_Boundary_& b = store->bounds[i];
    b.word1 = (b.word1 & ~(7u | 3u << 3 | 3u << 6)) | style.boundary;
  }
  return end;
}

// A graphic's slot (just appended at slot) with its style, turn, element
// and box.
void placeGraphic(VQT_TextStore_* store, std::int32_t slot, const SlotStyle& style, GraphicElementObject* graphic,
                  const std::int32_t* box) {
  applySlotStyle(store, slot, slot + 1, style, false);
  VQT_Slot_& s = store->slots[slot];
  slotSetRotation(s, graphic->rotationCode());
  // Has to follow applySlotStyle, which writes the style's own clientA into the slot.
  s.clientA = reinterpret_cast<std::uintptr_t>(graphic);
  // The composer and the line's clusters measure every slot by its
  // advance and extent: a graphic's are its box along the line.
  s.advance = (graphic->rotationCode() & 1) != 0 ? -box[3] : box[1];
  s.extentAfter = s.advance;
}

// An element of the store's top level by the source text it stands for.
struct SourceRun {
  // Only top-level elements get a run. Children of an unrotated group go straight into the root
  // store and count as top level; a rotated group is one kGroup run for all its text.
  enum Kind : std::uint8_t { kText, kGraphic, kGroup };  // kGroup: a rotated group, one slot
  std::int32_t begin, end;
  Kind kind;
  // For a kGroup run this is 0 and is not read, since a range that touches a group offers no
  // hyphens.
  std::uint32_t style;  // index into the kept styles
  GraphicElementObject* graphic;
  std::int32_t* box;
};

constexpr char16_t kSoftHyphen = 0x00AD;

// A soft hyphen is a break opportunity of the line-breaking rules, but one
// taken there would show no hyphen: the lines break at soft hyphens only
// through the hyphenation replacements, which show one. Boundaries an
// element's breakOpportunity decided stay as they are.
void holdSoftHyphenBreaks(VQT_TextStore_* store) {
  for (std::int32_t i = 0; i < store->count; ++i) {
    if (store->slots[i].code != kSoftHyphen || slotKind(store->slots[i]) != kSlotCharacter) continue;
    // The boundary after slot i is bounds[i + 1]; a store has one boundary more than it has slots.
    VQT_Boundary_& after = store->bounds[i + 1];
    // Break kind 0 means that no format decided, so kind 1 can be set by a plain OR. Kind 1 is
    // also what composeLine reports as "emergency" when a line ends on it.
    if (boundaryBreakKind(after) == 0) after.word1 |= 1u << 3;
  }
}

}  // namespace block_store

using block_store::applySlotStyle;
using block_store::kSoftHyphen;
using block_store::placeGraphic;
using block_store::SlotStyle;
using block_store::SourceRun;

// ---- soft hyphens ----

// The discretionary hyphens of the content: a point at each soft hyphen
// (U+00AD) of a range that overflowed, after its first character and at
// least two characters after the point before. A point's replacement is
// the range's text with that soft hyphen shown as a hyphen (U+002D), with
// the elements' styles, analysed, prepared and shaped as the paragraph
// is; the hyphen neither ligates nor kerns and makes no word boundary.
// The provider reads only what the store was built from, never script.
// Each point's replacement costs the whole range: a range longer than
// kMaxRange units (no natural word is) offers none, and the points stop
// once a replacement's text up to its hyphen is twice the line's width
// (later ones cannot fit), so that a line costs at most a few hundred
// replacements of at most kMaxRange units.
struct TextBlockObject::Hyphens {
  static constexpr std::int32_t kMaxRange = 256;

  VQT_HyphenProvider_ provider;  // first: the callbacks cast back
  TextBlockObject* block = nullptr;
  std::vector<SlotStyle> styles;
  std::vector<SourceRun> runs;  // the top level's elements, in text order
  // Set for each composition.
  VQT_Justifier_* justifier = nullptr;
  VQT_LayoutContext_* layout = nullptr;
  // In engine units. It has to be set before each lineCompose that uses this provider, because
  // hasNext measures the replacements against it.
  std::int32_t width = 0;

  struct Iterator {
    Hyphens* owner;
    std::int32_t from, to;
    std::int32_t point = -1;    // the current point
    std::int32_t pending = -1;  // the next one, -1 for none
    std::int64_t prefix = 0;    // the last replacement's width up to its hyphen
    // The latest replacement, owned by the iterator and not by whoever receives it. It lives until
    // the next replacement or the release.
    VQT_TextStore_* store = nullptr;
  };

  explicit Hyphens(TextBlockObject* owner) : block(owner) {
    provider.begin = &Hyphens::begin;
    // prefix is 0 until a replacement has been built, so the first point gets its try. With a
    // width of 100 pixels (204800 units) the points end once a replacement needs more than 409600
    // units up to its hyphen.
    provider.hasNext = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      return it->pending >= 0 && it->prefix <= 2 * std::int64_t(it->owner->width) ? 1 : 0;
    };
    // Moves to the pending point and looks two units further on for the one after it: from a point
    // at 5 the search goes on at 7.
    provider.next = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      it->point = it->pending;
      it->pending = it->owner->find(it->point + 2, it->to);
      return it->point;
    };
    provider.replacement = &Hyphens::replacement;
    // Also reached when no replacement was built or the last one failed; store is null then, which
    // textStoreRelease has to accept, as it does for an empty block in releaseStore.
    provider.release = [](void* i, VQT_Error*) {
      auto* it = static_cast<Iterator*>(i);
      textStoreRelease(it->store);
      delete it;
    };
  }

  // The first soft hyphen in [at, to), or -1.
  [[nodiscard]] std::int32_t find(std::int32_t at, std::int32_t to) const {
    const std::u16string& raw = block->m_rawText;
    to = std::min<std::int32_t>(to, std::int32_t(raw.size()));
    for (std::int32_t i = std::max(at, 0); i < to; ++i)
      if (raw[std::size_t(i)] == kSoftHyphen) return i;
    return -1;
  }

  // The first run ending after index.
  [[nodiscard]] std::vector<SourceRun>::const_iterator runAfter(std::int32_t index) const {
    // Works because the runs are in text order, so their ends rise. With runs [0, 4) and [4, 9),
    // index 3 gives the first and index 4 the second.
    return std::upper_bound(runs.begin(), runs.end(), index,
                            [](std::int32_t i, const SourceRun& r) { return i < r.end; });
  }

  // Null means that the range offers no hyphens. Running out of memory also returns null, but sets
  // err, so the two can be told apart.
  static void* begin(VQT_HyphenProvider_* p, VQT_Error* err, std::int32_t from, std::int32_t to) {
    auto* self = reinterpret_cast<Hyphens*>(p);
    from = std::max(from, 0);
    to = std::min<std::int32_t>(to, std::int32_t(self->block->m_rawText.size()));
    if (from >= to || to - from > kMaxRange) return nullptr;
    // A rotated group stands as one unit: a range holding one is not
    // rebuilt from its text.
    for (auto r = self->runAfter(from); r != self->runs.end() && r->begin < to; ++r)
      if (r->kind == SourceRun::kGroup) return nullptr;
    // The search starts one past the range's first unit, so a soft hyphen that opens the range is
    // not a point.
    const std::int32_t first = self->find(from + 1, to);
    if (first < 0) return nullptr;
    // The nothrow form lets a failed allocation go back through err, the way the engine reports
    // its other failures, instead of as an exception through its frames.
    auto* it = new (std::nothrow) Iterator{self, from, to};
    if (it == nullptr) {
      engineFail(err, kEngineOutOfMemory, kModuleTextStore, 60);
      return nullptr;
    }
    it->pending = first;
    return it;
  }

  // Builds a store for the current point out of the kept runs and styles. The result stays the
  // iterator's and is released on the next call, so a caller must not keep it past that.
  static VQT_TextStore_* replacement(void* i, VQT_Error* err, std::int32_t* outFirst, std::int32_t* outEnd) {
    auto* it = static_cast<Iterator*>(i);
    Hyphens& h = *it->owner;
    TextBlockObject& block = *h.block;
    textStoreRelease(it->store);
    it->store = nullptr;
    if (block.m_store == nullptr || it->point < it->from || it->point >= it->to) return nullptr;
    // Uses the same memory as the block's own store.
    VQT_TextStore_* store = textStoreCreate(block.m_store->memory, err);
    if (store == nullptr) return nullptr;
    // Handed to the iterator at once, so that release frees it whatever happens further down.
    it->store = store;
    const char16_t* raw = block.m_rawText.data();
    static constexpr char16_t kHyphen[] = u"-";
    std::int32_t hyphenSlot = -1;
    for (auto r = h.runAfter(it->from); r != h.runs.end() && r->begin < it->to && store->err == 0; ++r) {
      const SlotStyle& style = h.styles[r->style];
      const std::int32_t first = store->count;
      if (r->kind == SourceRun::kGraphic) {
        textStoreAppendObject(store, kSlotGraphic, ContentElementObject::kGraphicCharacter, r->box, r->begin, 1);
        if (store->count > first) placeGraphic(store, first, style, r->graphic, r->box);
        continue;
      }
      // The part of this run that lies within the range; the first and last runs may reach beyond
      // it.
      const std::int32_t b = std::max(r->begin, it->from), e = std::min(r->end, it->to);
      // Each piece keeps its source indices, and the hyphen takes that of the soft hyphen it
      // replaces. With the soft hyphen at 2 in a five-unit text, units 0-1 are appended at 0, the
      // hyphen at 2 and units 3-4 at 3. Other soft hyphens in the range stay soft hyphens.
      if (it->point >= b && it->point < e) {
        textStoreAppendText(store, raw, std::size_t(b), std::size_t(it->point), lenientNext, b);
        textStoreAppendText(store, kHyphen, 0, 1, lenientNext, it->point);
        textStoreAppendText(store, raw, std::size_t(it->point + 1), std::size_t(e), lenientNext, it->point + 1);
      } else {
        textStoreAppendText(store, raw, std::size_t(b), std::size_t(e), lenientNext, b);
      }
      const std::int32_t end = store->count > first ? applySlotStyle(store, first, store->count, style, true) : first;
      // The hyphen's slot is looked up by its source index after styling, because case mapping may
      // have added slots in front of it.
      if (it->point >= b && it->point < e)
        for (std::int32_t k = first; k < end && hyphenSlot < 0; ++k)
          if (store->bounds[k].word0 == (kBoundaryCaretStop | std::uint32_t(it->point))) hyphenSlot = k;
    }
    if (store->err == 0 && hyphenSlot >= 0) {
      // The boundary before the hyphen. It is changed after applySlotStyle, which would write the
      // format's ligature and kerning bits back.
      VQT_Boundary_& at = store->bounds[hyphenSlot];
      at.word1 &= ~(7u | 3u << 6);  // ligature level and kerning 0
      paragraphAnalyse(store, 0, store->count, block.m_bidiLevel);
      // Cleared on both sides of the hyphen, and after paragraphAnalyse, so that the analysis
      // cannot put the word flags back.
      store->bounds[hyphenSlot].word0 &= ~kBoundaryWord;
      store->bounds[hyphenSlot + 1].word0 &= ~kBoundaryWord;
      block_store::holdSoftHyphenBreaks(store);
      // From here the steps and their order match prepareStore, so the replacement comes out
      // shaped like the paragraph around it. A change to one belongs in the other too.
      lineBreaksPrepare(store, 0, store->count, h.justifier);
      paragraphApplyAutoRotation(store, 0, store->count, block.m_lineRotation == 3 ? 1 : 0, 0);
      paragraphShape(store, 0, store->count, h.layout, 0);
    }
    if (store->err != 0 || hyphenSlot < 0) {
      // A store error is passed on to the engine. A hyphen slot that was not found just yields no
      // replacement, without an error.
      if (store->err != 0) engineSetError(err, store->err);
      textStoreRelease(store);
      it->store = nullptr;
      return nullptr;
    }
    // Its width up to the hyphen's end, where the point's line would end.
    it->prefix = 0;
    for (std::int32_t k = 0; k < store->count; ++k) {
      const std::uint32_t word = store->bounds[k].word0;
      // Stops at the first caret stop whose source index lies past the point, so the hyphen's own
      // advance is counted. For a point at 2, slots from sources 0, 1 and 2 add up and the one at
      // 3 ends the sum. Boundaries without a caret stop do not end it.
      if ((word & kBoundaryCaretStop) != 0 && std::int32_t(word & kBoundarySourceMask) > it->point) break;
      it->prefix += store->slots[k].advance;
    }
    *outFirst = 0;
    *outEnd = store->count;
    return store;
  }
};

// ---- building the store ----

struct TextBlockObject::Builder {
  TextBlockObject& block;
  PlayerToplevel* top;
  VQT_TextStore_* root;
  std::u16string& raw;
  TextFontOwners& fontOwners;  // the movies of the embedded fonts applied
  bool hasMirrors = false;

  [[noreturn]] void nullFormat() {
    PlayerDudCore* core = top->playerCore();
    core->throwPlayerError(top->playerClass(kBlockIllegalOperation), kNullElementFormat);
  }

  // What the format gives its slots, with the font resolved (and its
  // movie noted among the store's font owners).
  SlotStyle resolve(const ElementFormatRecord& f, bool characters) {
    // Turns pixel values into engine units and packs the format's codes into the bits that
    // applySlotStyle writes, so that each element is resolved once and not slot by slot.
    SlotStyle style;
    const std::string localeName = host::utf16ToUtf8(f.locale);
    // An element without a locale is treated as English.
    style.locale = localeLookup(localeName.empty() ? std::string_view("en") : localeName);
    if (characters) {
      // A format without a font description is resolved with a default one.
      FontDescriptionRecord defaults;
      style.font = resolveEngineFont(top, f.fontRecord != nullptr ? *f.fontRecord : defaults);
      // The built-in font is left out of the owners, since no movie has to be kept for it.
      if (style.font != vqt::CoreServices::getInstance(*top->playerCore()->corePlayer(), top).getBuiltinFont(top))
        fontOwners.note(style.font);
    }
    // Size 0 stands for 12 pixels, that is 24576 units.
    style.size = f.fontSize == 0 ? 12 * 2048 : blockUnits(f.fontSize);
    const std::uint32_t dominant = std::uint32_t(f.dominantBaseline);
    const std::uint32_t alignment =
        f.alignmentBaseline == ElementFormatRecord::kBaselineUseDominant ? dominant : std::uint32_t(f.alignmentBaseline);
    // With dominant baseline 3 and an alignment that follows the dominant one this gives 0x0303,
    // the default that needs no slot format.
    style.baselines = dominant << 8 | alignment;
    // The sign is turned round: a positive shift in the format is stored as a negative one in the
    // slot.
    style.shift = -blockUnits(f.baselineShift);
    // A size of 0 tracks nothing rather than dividing by it.
    style.before = f.fontSize == 0 ? 0 : blockUnits(f.trackingLeft / f.fontSize);
    // Tracking is kept relative to the font size, 2048 standing for the full size: 1.2 pixels at
    // size 12 is a tenth, stored as 205.
    style.after = f.fontSize == 0 ? 0 : blockUnits(f.trackingRight / f.fontSize);
    std::int32_t renderingMode = FontDescriptionRecord::kRenderingNormal;
    std::int32_t hinting = FontDescriptionRecord::kHintingHorizontalStem;
    if (f.fontRecord != nullptr) {
      renderingMode = f.fontRecord->renderingMode;
      hinting = f.fontRecord->cffHinting;
    }
    style.clientA = std::uintptr_t(renderingMode) << 8 | std::uintptr_t(hinting);
    // NaN is replaced before the clamp, which would let it through to the rounding. Values outside
    // 0 to 1 are cut to that range.
    const double alpha = std::clamp(std::isnan(f.alpha) ? 0.0 : f.alpha, 0.0, 1.0);
    // Alpha goes into the top byte above the RGB: red at alpha 0.5 becomes 0x80FF0000, because
    // 127.5 rounds up to 128.
    style.clientB = (f.color & 0xFFFFFF) | std::uint32_t(std::lround(alpha * 255)) << 24;
    style.digits = (std::uint32_t(f.digitCase) & 3) << 4 | (std::uint32_t(f.digitWidth) & 3) << 6;
    style.rotation = f.textRotation;
    style.typographicCase = f.typographicCase;
    style.boundary = (std::uint32_t(f.ligatureLevel) & 7) | (std::uint32_t(f.breakOpportunity) & 3) << 3 |
                     (std::uint32_t(f.kerning) & 3) << 6;
    return style;
  }

  // The style of an element, kept for the soft hyphens' replacements.
  std::uint32_t keep(const SlotStyle& style) {
    // Gives back an index and not a pointer, since the vector moves its elements as it grows.
    block.m_hyphens->styles.push_back(style);
    return std::uint32_t(block.m_hyphens->styles.size() - 1);
  }

  // One open group. store is the parent's store for an unrotated group and a new one for a rotated
  // group; sourceBegin is where its text starts in raw.
  struct Frame {
    GroupElementObject* group;
    std::uint32_t next;
    VQT_TextStore_* store;  // the store the group's children go to
    std::int32_t sourceBegin;
  };

  // Appends the content tree; groups are walked with a stack of their own.
  void append(ContentElementObject* content) {
    std::vector<Frame> stack;
    auto leaf = [&](ContentElementObject* element, VQT_TextStore_* store) {
      ElementFormatObject* format = element->get_elementFormat();
      if (element->get_eventMirror() != nullptr) hasMirrors = true;
      // Taken before raw grows, so it is the index of the element's first unit.
      const std::int32_t sourceIndex = std::int32_t(raw.size());
      if (element->kind() == ContentElementObject::Kind::Text) {
        // A missing format throws even when the text is empty.
        if (format == nullptr) nullFormat();
        std::u16string text;
        (void)element->appendText(text, true);
        raw += text;
        const std::int32_t first = store->count;
        textStoreAppendText(store, text.data(), 0, text.size(), lenientNext, sourceIndex);
        // Empty text adds no slots; it gets no run either, and its font is not resolved.
        if (store->count > first) {
          const SlotStyle style = resolve(format->record(), true);
          applySlotStyle(store, first, store->count, style, true);
          // Text inside a rotated group goes to the group's own store and gets no run of its own;
          // the group is entered as one run when it closes.
          if (store == root)
            block.m_hyphens->runs.push_back({sourceIndex, std::int32_t(raw.size()), SourceRun::kText, keep(style),
                                             nullptr, nullptr});
        }
      } else if (element->kind() == ContentElementObject::Kind::Graphic) {
        if (format == nullptr) nullFormat();
        auto* graphic = static_cast<GraphicElementObject*>(element);
        raw += ContentElementObject::kGraphicCharacter;
        // The run keeps this box's address and the slot is made from it, so m_graphicBoxes must
        // not move its elements when more are added.
        std::array<std::int32_t, 4>& box = block.m_graphicBoxes.emplace_back();
        // Width is positive and height negative, because the box extends upwards. A 20 by 10 pixel
        // graphic gives {0, 40960, 0, -20480}.
        box = {0, blockUnits(graphic->get_elementWidth()), 0, -blockUnits(graphic->get_elementHeight())};
        const std::int32_t first = store->count;
        textStoreAppendObject(store, kSlotGraphic, ContentElementObject::kGraphicCharacter, box.data(), sourceIndex,
                              1);
        if (store->count > first) {
          const SlotStyle style = resolve(format->record(), false);
          placeGraphic(store, first, style, graphic, box.data());
          if (store == root)
            block.m_hyphens->runs.push_back(
                {sourceIndex, sourceIndex + 1, SourceRun::kGraphic, keep(style), graphic, box.data()});
        }
      } else {
        // Reached by a group child of a kind that cannot be laid out; set_content already refuses
        // such an element as the content itself.
        top->playerCore()->throwPlayerError(top->typeErrorClass(), 2005);
      }
    };
    auto push = [&](GroupElementObject* group, VQT_TextStore_* store) {
      if (group->get_eventMirror() != nullptr) hasMirrors = true;
      VQT_TextStore_* target = store;
      // A turned group is laid out apart from its surroundings, so its children need a store of
      // their own. Without a turn they go straight to the parent's.
      if (group->rotationCode() != 0) {
        VQT_Error err = 0;
        target = textStoreCreate(store->memory, &err);
        if (target == nullptr) vqt::throwEngineError(err, top);
      }
      stack.push_back({group, 0, target, std::int32_t(raw.size())});
    };
    if (content->kind() == ContentElementObject::Kind::Group) push(static_cast<GroupElementObject*>(content), root);
    else leaf(content, root);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next < frame.group->childCount()) {
        ContentElementObject* child = frame.group->childAt(frame.next++);
        if (child == nullptr) continue;
        // Copied out before push, which may grow the stack and leave frame dangling; nothing after
        // it may use frame in this round.
        VQT_TextStore_* store = frame.store;
        if (child->kind() == ContentElementObject::Kind::Group) push(static_cast<GroupElementObject*>(child), store);
        else leaf(child, store);
        continue;
      }
      // A copy, because pop_back destroys the frame.
      const Frame done = frame;
      stack.pop_back();
      VQT_TextStore_* parent = stack.empty() ? root : stack.back().store;
      // The same store means that the group was not rotated: its children already stand in the
      // parent and there is nothing to fold in.
      if (done.store == parent) continue;
      // A rotated group stands in its parent as one slot holding its own.
      if (done.store->err != 0 || done.store->count == 0) {
        const VQT_Error err = done.store->err;
        textStoreRelease(done.store);
        if (err != 0) vqt::throwEngineError(err, top);
        continue;
      }
      // The slot keeps a pointer to these eight values, so m_groupBaselines, like the graphics'
      // boxes, must leave its elements where they are.
      std::array<std::int32_t, 8>& set = block.m_groupBaselines.emplace_back();
      block.lineBaselines(done.store, 0, done.store->count, (done.group->rotationCode() & 1) != 0, set.data());
      const std::int32_t first = parent->count;
      // One slot that covers all of the group's source text: a group that starts at 10 and closes
      // with raw at 25 units stands for 15. The group's store is not released here any more, as
      // the slot now refers to it.
      textStoreAppendObject(parent, kSlotGroup, 0, done.store, done.sourceBegin,
                            std::int32_t(raw.size()) - done.sourceBegin);
      if (parent == root)
        block.m_hyphens->runs.push_back(
            {done.sourceBegin, std::int32_t(raw.size()), SourceRun::kGroup, 0, nullptr, nullptr});
      if (parent->count > first) {
        VQT_Slot_& s = parent->slots[first];
        slotSetRotation(s, done.group->rotationCode());
        // On a group's slot the font field points to the baseline values, not to a font. Code that
        // reads it as a font has to test slotIsCharacter first, as lineBaselines does.
        s.font = set.data();
      }
    }
  }
};

TextBlockObject::TextBlockObject(VTable* ivtable, ScriptObject* prototype) : ContentBlockObject(ivtable, prototype) {}

TextBlockObject::~TextBlockObject() { releaseStore(); }

void TextBlockObject::argumentError(std::int32_t id) {
  playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), id);
}

// The store goes first, since its slots point to the boxes, the baselines and the fonts whose
// movies the owners hold. m_rawText stays, and preparation 0 makes the next composition build
// everything again. Calling it twice does no harm.
void TextBlockObject::releaseStore() {
  textStoreRelease(m_store);
  m_store = nullptr;
  m_fontOwners.clear();
  m_graphicBoxes.clear();
  m_groupBaselines.clear();
  m_hyphens.reset();
  m_preparation = 0;
}

// Replaces the store with one built from the content and analysed, but not yet shaped. Content
// must be set. m_store and m_preparation change only after the last step that can throw, so a
// failure leaves the block at stage 0.
void TextBlockObject::buildStore() {
  PlayerToplevel* top = playerToplevel();
  releaseStore();
  m_rawText.clear();
  VQT_Error err = 0;
  VQT_TextStore_* store = textStoreCreate(vqt::CoreServices::lastingMemory(), &err);
  if (store == nullptr) vqt::throwEngineError(err, top);
  // Frees the new store if anything below throws, such as a missing element format; it is disarmed
  // just before m_store takes the store over.
  struct Owner {
    VQT_TextStore_* store;
    ~Owner() { textStoreRelease(store); }
  } owner{store};
  // Has to exist before the builder runs, which adds its runs and styles to it.
  m_hyphens = std::make_unique<Hyphens>(this);
  TextFontOwners owners;
  Builder builder{*this, top, store, m_rawText, owners};
  builder.append(m_content.get());
  if (ElementFormatObject* format = m_content->get_elementFormat()) {
    // The paragraph's two outer boundaries follow the format of the content element itself. This
    // comes after append, whose leaves set the same boundaries from their own formats.
    setBoundaryFromFormat(store->bounds[0], format->record());
    setBoundaryFromFormat(store->bounds[store->count], format->record());
  }
  paragraphAnalyse(store, 0, store->count, m_bidiLevel);
  if (store->err != 0) vqt::throwEngineError(store->err, top);
  owner.store = nullptr;
  m_store = store;
  m_fontOwners.swap(owners);
  m_hasMirrors = builder.hasMirrors;
  // The stages are 0 for nothing usable, 1 for built and analysed, and 2 for line breaks prepared
  // and shaped. findBoundary needs stage 1, composeLine stage 2.
  m_preparation = 1;
}

// Takes the store from stage 1 to stage 2. The soft hyphens are held first, so that
// lineBreaksPrepare already finds their break kind decided.
void TextBlockObject::prepareStore(VQT_Justifier_* justifier) {
  block_store::holdSoftHyphenBreaks(m_store);
  lineBreaksPrepare(m_store, 0, m_store->count, justifier);
  // Line rotation 3 is "rotate90", the one rotation for which this call passes 1.
  paragraphApplyAutoRotation(m_store, 0, m_store->count, m_lineRotation == 3 ? 1 : 0, 0);
  vqt::CoreServices& services = vqt::CoreServices::getInstance(*getCorePlayer(), playerToplevel());
  paragraphShape(m_store, 0, m_store->count, services.layout(), 0);
  if (m_store->err != 0) {
    // Saved first, because releaseStore frees the store the error is read from.
    const VQT_Error err = m_store->err;
    releaseStore();
    vqt::throwEngineError(err, playerToplevel());
  }
  m_preparation = 2;
}

// Fills out[0] to out[5] from the font's baselines and derives the last two. The font and size
// come from the block's baseline description if it has one, otherwise from the first character in
// [first, end) that has a font.
void TextBlockObject::lineBaselines(VQT_TextStore_* store, std::int32_t first, std::int32_t end, bool rotated,
                                   std::int32_t out[8]) {
  PlayerToplevel* top = playerToplevel();
  VQT_FCM_Font_* font = nullptr;
  std::int32_t size = 0;
  if (FontDescriptionObject* description = m_baselineFontDescription.get()) {
    font = resolveEngineFont(top, description->record());
    size = blockUnits(m_baselineFontSize);
  } else {
    for (std::int32_t i = first; i < end && font == nullptr; ++i) {
      const VQT_Slot_& s = store->slots[i];
      if (slotIsCharacter(s) && s.font != nullptr) {
        font = static_cast<VQT_FCM_Font_*>(s.font);
        size = s.size;
      }
    }
    // A range without such a character, for instance graphics alone, cannot be given baselines
    // unless a baseline font description is set.
    if (font == nullptr) top->throwError(kInternalLayoutError);
  }
  VQT_Error err = 0;
  fontBaselinePositions(&err, font, size, m_baselineZero, rotated, out);
  if (err != 0) vqt::throwEngineError(err, top);
  // Baseline codes from 3 up take the last pair from entries 4 and 5, the ideographic ones from
  // entries 0 and 2.
  const bool roman = m_baselineZero >= 3;
  out[6] = roman ? out[4] : out[0];
  out[7] = roman ? out[5] : out[2];
}

std::int32_t TextBlockObject::sourceIndexAt(std::int32_t slot) const {
  // slot may equal the store's count: the boundary there carries the index at which the text ends.
  return std::int32_t(m_store->bounds[slot].word0 & kBoundarySourceMask);
}

// ---- settings ----

void TextBlockObject::set_baselineFontSize(double value) {
  if (value < 0) argumentError();
  m_baselineFontSize = value;
}

String* TextBlockObject::get_baselineZero() { return blockName(core(), kBlockBaselineNames[m_baselineZero]); }

void TextBlockObject::set_baselineZero(String* value) {
  playerToplevel()->checkNull(value, "baselineZero");
  const std::int32_t code = text_api::constantIndex(core(), value, kBlockBaselineNames);
  if (code < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008, blockName(core(), "baselineZero"));
  // Unlike the line rotation this invalidates nothing; the new value is read when lines are
  // composed from here on.
  m_baselineZero = code;
}

void TextBlockObject::set_bidiLevel(std::int32_t value) {
  if (value < 0) argumentError();
  m_bidiLevel = value;
  // The level goes into paragraphAnalyse as well as lineCompose, so the store has to be built
  // again and not just the lines.
  invalidateAll();
}

void TextBlockObject::set_content(ContentElementObject* value) {
  // Refuses a plain element, which has no layout, and one that already sits in a group. Null is
  // allowed and empties the block.
  if (value != nullptr &&
      (value->kind() == ContentElementObject::Kind::Plain || value->get_groupElement() != nullptr))
    argumentError();
  // The old link is cut before the new one is made, so setting the same element again ends with it
  // attached.
  if (ContentElementObject* old = m_content.get()) old->setTextBlock(nullptr);
  m_content = value;
  if (value != nullptr) value->setTextBlock(this);
  invalidateAll();
}

TextLineObject* TextBlockObject::get_firstInvalidLine() {
  // Found lazily: changes to the lines just raise the dirty flag, and the walk happens on the next
  // read. Code that alters the list or a line's validity has to raise it.
  if (m_firstInvalidDirty) {
    TextLineObject* found = nullptr;
    for (TextLineObject* line = m_firstLine.get(); line != nullptr; line = line->get_nextLine())
      if (!line->isValid()) {
        found = line;
        break;
      }
    m_firstInvalidLine = found;
    m_firstInvalidDirty = false;
  }
  return m_firstInvalidLine.get();
}

String* TextBlockObject::get_lineRotation() { return blockName(core(), kBlockRotationNames[m_lineRotation]); }

void TextBlockObject::set_lineRotation(String* value) {
  playerToplevel()->checkNull(value, "lineRotation");
  const std::int32_t code = text_api::constantIndex(core(), value, kBlockRotationNames);
  if (code < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008, blockName(core(), "lineRotation"));
  m_lineRotation = code;
  invalidateAll();
}

void TextBlockObject::setTextJustifier(TextJustifierObject* value) {
  playerToplevel()->checkNull(value, "textJustifier");
  PlayerToplevel* top = playerToplevel();
  // Two classes are accepted. Coming from the compiled setter, value is the result of script's
  // clone method, so this is where a clone of the wrong kind is caught.
  if (!top->isPlayerClassInstance(value->toAtom(), SpaceJustifierObject::kPlayerClassId) &&
      !top->isPlayerClassInstance(value->toAtom(), EastAsianJustifierObject::kPlayerClassId))
    argumentError();
  m_textJustifier = value;
  invalidateAll();
}

void TextBlockObject::setTabStops(ObjectVectorObject* value) {
  if (value != nullptr) {
    // Starting from 0 rules out negative positions. Equal neighbours are allowed: 10, 10, 20
    // passes and 20, 10 does not.
    double last = 0;
    for (std::uint32_t i = 0; i < value->get_length(); ++i) {
      const Atom a = value->elementAt(i);
      if (!atom::isNonNull(a, AtomKind::Object)) argumentError();
      const double position = atom::pointer<TabStopObject>(a)->get_position();
      // Written as a negation so that NaN, which compares false, is refused as well.
      if (!(position >= last)) argumentError();
      last = position;
    }
  }
  m_tabStops = value;
  invalidateAll();
}

// ---- lines ----

TextLineObject* TextBlockObject::lineAtCharIndex(std::int32_t charIndex, bool quiet) {
  const std::int32_t length = m_content.get() != nullptr ? m_content->rawLength() : 0;
  if (charIndex < 0 || charIndex >= length) {
    if (quiet) return nullptr;
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  }
  std::int64_t end = 0;
  for (TextLineObject* line = m_firstLine.get(); line != nullptr; line = line->get_nextLine()) {
    end += line->get_rawTextLength();
    if (charIndex < end) return line;
  }
  // The index is within the content but past the lines made so far. Quiet callers get the last
  // line, the others null.
  return quiet ? m_lastLine.get() : nullptr;
}

namespace {

// The line whose range (lengths summed from the first line) holds the
// index; the last line beyond them. Indices the content no longer has are
// looked up too: its lines still cover the old text.
TextLineObject* lineHolding(TextLineObject* first, TextLineObject* last, std::int32_t index) {
  // Lines hold lengths, so their ends are summed up: with lengths 10 and 8, index 9 is in the
  // first line and 10 in the second.
  std::int64_t end = 0;
  for (TextLineObject* line = first; line != nullptr; line = line->get_nextLine()) {
    end += line->get_rawTextLength();
    if (index < end) return line;
  }
  return last;
}

}  // namespace

void TextBlockObject::invalidateRange(std::int32_t begin, std::int32_t length, bool full) {
  if (begin < 0) begin = 0;
  // Worked out in 64 bits so that a large length cannot overflow. Begin 5 and length 3 give 7; a
  // length of 0 or less stands for the position begin alone.
  const std::int64_t lastIndex = length <= 0 ? begin : std::int64_t(begin) + length - 1;
  TextLineObject* first = lineHolding(m_firstLine.get(), m_lastLine.get(), begin);
  TextLineObject* last =
      lineHolding(m_firstLine.get(), m_lastLine.get(), std::int32_t(std::min<std::int64_t>(lastIndex, 0x7FFFFFFF)));
  invalidateLines(first, last, full);
}

void TextBlockObject::invalidateFromCharIndex(std::int32_t index) {
  invalidateLines(lineHolding(m_firstLine.get(), m_lastLine.get(), std::max(index, 0)), m_lastLine.get(), true);
}

// Marks first to last invalid. The lines after last become "possiblyInvalid" if they were valid,
// or invalid too when full is set. A null first still runs the part below, which a block without
// lines needs in order to have its store rebuilt.
void TextBlockObject::invalidateLines(TextLineObject* first, TextLineObject* last, bool full) {
  bool passed = false;
  for (TextLineObject* line = first; line != nullptr; line = line->get_nextLine()) {
    if (!passed || full) {
      line->setValidity("invalid", false);
    } else if (line->validityIs("valid") || line->validityIs("possiblyInvalid")) {
      line->setValidity("possiblyInvalid", false);
    } else {
      // A line in another state, such as one already invalid, must not be raised to
      // "possiblyInvalid".
      line->setValidity("invalid", false);
    }
    if (line == last) passed = true;
  }
  m_firstInvalidDirty = true;
  if (full) {
    // Only marks the store as out of date; it is freed when buildStore replaces it.
    m_preparation = 0;
    m_creationResult = nullptr;
  }
}

// Takes first to last out of the list and joins what is left: without B and C, the list A B C D
// becomes A D. first must not come after last. The outer neighbours are read before the loop
// clears the links.
void TextBlockObject::unlinkLines(TextLineObject* first, TextLineObject* last, bool markInvalid) {
  TextLineObject* before = first->get_previousLine();
  TextLineObject* after = last->get_nextLine();
  for (TextLineObject* line = first; line != nullptr;) {
    // Read before setLinks, which wipes it.
    TextLineObject* next = line->get_nextLine();
    if (markInvalid) line->setValidity("invalid", false);
    line->setLinks(nullptr, nullptr, nullptr);
    if (line == last) break;
    line = next;
  }
  if (before != nullptr) before->setNextLine(after);
  else m_firstLine = after;
  if (after != nullptr) after->setPreviousLine(before);
  else m_lastLine = before;
  m_firstInvalidDirty = true;
}

void TextBlockObject::releaseLines(TextLineObject* firstLine, TextLineObject* lastLine) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(firstLine, "firstLine");
  top->checkNull(lastLine, "lastLine");
  if (firstLine->get_textBlock() != this || lastLine->get_textBlock() != this) argumentError();
  // Either order: the one met first walking forward starts the range.
  bool lastFirst = false;
  // If firstLine turns up on the walk forward from lastLine, the two were given in reverse. The
  // second test keeps a single line, passed as both, from counting as reversed.
  for (TextLineObject* line = lastLine; line != nullptr; line = line->get_nextLine())
    if (line == firstLine && line != lastLine) {
      lastFirst = true;
      break;
    }
  if (lastFirst) std::swap(firstLine, lastLine);
  unlinkLines(firstLine, lastLine);
}

// Frees the store but leaves the lines in place. The next composition builds it again and, through
// recomposeHyphenatedLines, brings the earlier lines' ends up to date.
void TextBlockObject::releaseLineCreationData() { releaseStore(); }

struct TextBlockObject::TabProvider {
  VQT_TabProvider_ provider;  // first: the callback casts back
  ObjectVectorObject* stops;
  double xOffset;

  static std::int32_t nextStop(VQT_TabProvider_* p, std::int32_t x, VQT_TabStop_* out) {
    auto* self = reinterpret_cast<TabProvider*>(p);
    // x is in engine units from the start of the line, the stops in pixels; adding xOffset puts
    // both on the same scale.
    const double t = x / 2048.0 + self->xOffset;
    if (ObjectVectorObject* stops = self->stops) {
      for (std::uint32_t i = 0; i < stops->get_length(); ++i) {
        const Atom a = stops->elementAt(i);
        if (!atom::isNonNull(a, AtomKind::Object)) continue;
        auto* stop = atom::pointer<TabStopObject>(a);
        // Strictly greater, so a tab that stands exactly on a stop moves on to the next one.
        if (!(stop->get_position() > t)) continue;
        // start, center, end, decimal -> the engine's 1 start, 2 centre, 4 end, 3 decimal
        static constexpr std::int32_t kAlignments[] = {1, 2, 4, 3};
        out->alignment = kAlignments[stop->alignmentCode() & 3];
        out->position = blockUnits(stop->get_position() - self->xOffset);
        // The String pointer travels through the engine as a plain number, and
        // DecimalProvider::matches turns it back.
        out->token[0] = reinterpret_cast<std::intptr_t>(stop->get_decimalAlignmentToken());
        out->token[1] = 0;
        return 1;
      }
    }
    // Without stops, or past the last one, there is a start-aligned stop every 48 pixels. At 100
    // pixels with no offset the next is at 144; from exactly 96 it is 144 too, so the position
    // always moves forward.
    out->alignment = 1;
    out->position = blockUnits((std::floor(t / 48.0) + 1) * 48.0 - self->xOffset);
    out->token[0] = out->token[1] = 0;
    return 1;
  }
};

struct TextBlockObject::DecimalProvider {
  VQT_DecimalProvider_ provider;  // first
  const std::u16string* text;

  static std::int32_t matches(VQT_DecimalProvider_* p, std::int32_t index, const std::intptr_t* token) {
    auto* self = reinterpret_cast<DecimalProvider*>(p);
    auto* string = reinterpret_cast<String*>(token[0]);
    // A null token comes from the default stops or from a stop without one; it matches nothing.
    if (string == nullptr || index < 0 || std::size_t(index) >= self->text->size()) return 0;
    const TempUtf16String units(string);
    const std::u16string_view want(units.c_str(), std::size_t(units.length()));
    if (want.empty()) return 0;
    // substr cuts off at the end of the text, so a token that only half fits there is shorter than
    // want and does not match.
    return std::u16string_view(*self->text).substr(std::size_t(index), want.size()) == want ? 1 : 0;
  }
};

TextLineObject* TextBlockObject::DoCreateTextLine(TextLineObject* previousLine, double width, double xOffset,
                                                  bool forceFit, TextLineObject* reuseLine) {
  // A reused line leaves its present list before anything else, even if it belongs to another
  // block; the walks in composeLine then cannot meet it as an old line.
  if (reuseLine != nullptr)
    if (TextBlockObject* owner = reuseLine->get_textBlock()) owner->unlinkLines(reuseLine, reuseLine);
  vqt::EngineGuard guard(getCorePlayer()->textEngineHome());
  guard.acquire();
  // A new line needs just content, as createTextLine has settled the width. A reused one also
  // needs a usable width, or it falls through to be cleared.
  if (reuseLine == nullptr || (m_content.get() != nullptr && (width != 0 || forceFit))) {
    if (m_content.get() == nullptr) return nullptr;
    return composeLine(previousLine, width, xOffset, forceFit, reuseLine);
  }
  reuseLine->clearLine();
  reuseLine->setValidity("invalid", false);
  if (width == 0) m_creationResult = blockName(core(), "insufficientWidth");
  return nullptr;
}

// Positions the lines kept from an earlier store may not fit a rebuilt one once a hyphen was
// inserted. From the first hyphenated line through previousLine, each line is composed again with
// its own width and forceFit, and its end is updated. Lines before that keep theirs, and the walk
// stops at an invalid line.
void TextBlockObject::recomposeHyphenatedLines(TextLineObject* previousLine, VQT_Justifier_* justifier,
                                               TabProvider& tabs, DecimalProvider& decimal) {
  bool hyphenated = false;
  for (TextLineObject* line = m_firstLine.get(); line != nullptr && line->isValid(); line = line->get_nextLine()) {
    hyphenated = hyphenated || line->composerFlag();
    if (hyphenated) {
      // The list's first line need not start the paragraph (lines before
      // it may have been released): it starts where it was composed.
      TextLineObject* before = line->get_previousLine();
      const std::int32_t start =
          std::clamp(before != nullptr ? before->compositionEnd() : line->composeStart(), 0, m_store->count);
      VQT_LineResult_ r{};
      // The provider's width has to follow each line, as the lines may have been made with
      // different ones.
      m_hyphens->width = blockUnits(line->get_specifiedWidth());
      lineCompose(m_store, start, m_store->count, m_bidiLevel, m_hyphens->width, line->forceFit(), justifier,
                  &tabs.provider, &decimal.provider, &m_hyphens->provider, &r);
      if (m_store->err != 0) {
        const VQT_Error err = m_store->err;
        releaseStore();
        vqt::throwEngineError(err, playerToplevel());
      }
      // A composition that got nowhere leaves the old end standing.
      if (r.lineEnd > start) line->setCompositionEnd(r.lineEnd);
    }
    if (line == previousLine) break;
  }
}

TextLineObject* TextBlockObject::composeLine(TextLineObject* previousLine, double width, double xOffset,
                                             bool forceFit, TextLineObject* reuseLine) {
  PlayerToplevel* top = playerToplevel();
  TextJustifierObject* justifierObject = m_textJustifier.get();
  VQT_Justifier_* justifier = justifierObject != nullptr ? justifierObject->getEngineJustifier() : nullptr;
  if (justifier == nullptr) top->throwError(kInternalLayoutError);
  // Noted before the next two statements raise the stage: true when this very call prepares the
  // store, and so when older lines' positions may need renewing.
  const bool prepared = m_preparation < 2;
  if (m_preparation == 0) buildStore();
  // Also covers a store that findBoundary built to stage 1, which then needs no second build.
  if (m_preparation < 2) prepareStore(justifier);
  VQT_TextStore_* store = m_store;
  // Lives on the stack for this one composition. A NaN offset counts as 0, so that it does not
  // spread into the tab positions.
  TabProvider tabs{{&TabProvider::nextStop}, m_tabStops.get(), std::isnan(xOffset) ? 0.0 : xOffset};
  DecimalProvider decimal{{&DecimalProvider::matches}, &m_rawText};
  vqt::CoreServices& services = vqt::CoreServices::getInstance(*getCorePlayer(), top);
  m_hyphens->justifier = justifier;
  m_hyphens->layout = services.layout();
  if (prepared && previousLine != nullptr) recomposeHyphenatedLines(previousLine, justifier, tabs, decimal);
  // Read after the recomposition above, which may have changed the number of slots.
  const std::int32_t paragraphEnd = store->count;
  std::int32_t start = previousLine != nullptr ? previousLine->compositionEnd() : 0;
  start = std::clamp(start, 0, paragraphEnd);
  // previousLine already reaches the end of the paragraph. This also covers a store without slots.
  if (start >= paragraphEnd) {
    m_creationResult = blockName(core(), "complete");
    return nullptr;
  }
  VQT_LineResult_ r{};
  m_hyphens->width = blockUnits(width);
  lineCompose(store, start, store->count, m_bidiLevel, blockUnits(width), forceFit, justifier, &tabs.provider,
              &decimal.provider, &m_hyphens->provider, &r);
  if (store->err != 0) {
    const VQT_Error err = store->err;
    releaseStore();
    vqt::throwEngineError(err, top);
  }
  // Not one slot fitted; a line has to move forward, or repeated requests would not come to an
  // end.
  if (r.lineEnd <= start) {
    m_creationResult = blockName(core(), "insufficientWidth");
    return nullptr;
  }
  // The count is read again instead of using paragraphEnd, since a hyphen taken during lineCompose
  // can change it.
  const std::int32_t lineEnd = std::min(r.lineEnd, store->count);
  const std::int32_t contentEnd = std::clamp(r.contentEnd, start, lineEnd);
  std::int32_t set[8];
  // The odd rotation codes are "rotate270" and "rotate90", the quarter turns, which is what the
  // low bit tests.
  lineBaselines(store, start, lineEnd, (m_lineRotation & 1) != 0, set);
  lineSetBaselines(store, start, lineEnd, set);
  // From here positions are kept in two forms: slots, which hold for this store, and source
  // indices, which the list of lines works with.
  const std::int32_t beginIndex = sourceIndexAt(start);
  const std::int32_t regionEndIndex = sourceIndexAt(contentEnd);
  const std::int32_t endIndex = sourceIndexAt(lineEnd);

  // Lines already holding part of the new line's text are out of date.
  // The list is in text order and the new line starts where previousLine
  // ends: only lines after it can hold its text, and the walk stops at the
  // first line past it, so that a line added after the last walks nothing.
  {
    TextLineObject* first = nullptr;
    TextLineObject* last = nullptr;
    for (TextLineObject* line = previousLine != nullptr ? previousLine->get_nextLine() : m_firstLine.get();
         line != nullptr; line = line->get_nextLine()) {
      const std::int64_t lineBegin = line->get_textBlockBeginIndex();
      if (lineBegin >= endIndex) break;
      if (lineBegin + line->get_rawTextLength() <= beginIndex) continue;
      if (first == nullptr) first = line;
      last = line;
    }
    // Not a full invalidation: the store stays, lines holding part of the new text become invalid
    // and valid ones after them "possiblyInvalid".
    if (first != nullptr) invalidateLines(first, last, false);
  }

  std::shared_ptr<vqt::LineIterator> engineLine = makeEngineLine(store, start, contentEnd, lineEnd, m_lineRotation,
                                                                 m_bidiLevel, set, services.getBuiltinFont(top));
  if (engineLine->badSlotKind) top->throwError(kInternalLayoutError);
  if (engineLine->engineError != 0) vqt::throwEngineError(engineLine->engineError, top);

  TextLineObject* line = reuseLine;
  // Allocated only now, after the steps that can fail, so a failed request makes no line object.
  if (line == nullptr) {
    auto* lines = static_cast<TextLineClass*>(top->playerClass(TextLineObject::kPlayerClassId));
    line = lines->allocateLine();
  }
  // The new line goes after previousLine; the lines its text covers leave
  // the list, and the one holding its end keeps the rest of its text.
  TextLineObject* next = previousLine != nullptr ? previousLine->get_nextLine() : m_firstLine.get();
  // Takes out the lines that end within the new line's text. Both tests in the loop break at the
  // first line that reaches past endIndex, whether it is valid or not.
  while (next != nullptr) {
    const std::int64_t nextEnd = std::int64_t(next->get_textBlockBeginIndex()) + next->get_rawTextLength();
    if (nextEnd > endIndex && next->isValid()) break;
    if (nextEnd > endIndex && !next->isValid()) break;
    TextLineObject* after = next->get_nextLine();
    unlinkLines(next, next);
    next = after;
  }
  // Trims the line that straddles the new end. If the new line covers 0 to 12 and an old one 10 to
  // 20, the old one now begins at 12 with a length of 8, so the lengths summed along the list stay
  // right.
  if (next != nullptr && next->get_textBlockBeginIndex() < endIndex) {
    const std::int32_t nextEnd = next->get_textBlockBeginIndex() + next->get_rawTextLength();
    next->setTextBlockBeginIndex(endIndex);
    next->setRawTextLength(nextEnd - endIndex);
  }
  TextLineInfo info;
  info.regionEndPosition = contentEnd;
  info.compositionEnd = lineEnd;
  info.unjustifiedWidth = r.naturalWidth;
  info.width = r.finalWidth;
  info.tabFlag = r.tabFlag;
  info.composerFlag = r.hyphenFlag;
  const std::int32_t metrics[8] = {set[0], set[1], set[2], set[3], set[4], set[5], set[6], set[7]};
  // Setting the line up places its inline graphics, which runs script
  // that may release lines, the store or the content: the list ends and
  // the result are settled before.
  if (previousLine == nullptr) m_firstLine = line;
  if (next == nullptr) m_lastLine = line;
  m_firstInvalidDirty = true;
  // Break kind 1 at the line's end means that the line was broken where no break is allowed, which
  // script sees as "emergency".
  m_creationResult = blockName(core(), boundaryBreakKind(store->bounds[lineEnd]) == 1 ? "emergency" : "success");
  line->setupLine(this, previousLine, next, width, start, beginIndex, regionEndIndex, endIndex, m_lineRotation,
                  metrics, std::move(engineLine), info, forceFit, reuseLine != nullptr);
  return line;
}

// ---- boundaries and dump ----

std::int32_t TextBlockObject::findBoundary(std::int32_t index, bool next, bool word) {
  PlayerToplevel* top = playerToplevel();
  const std::int32_t length = m_content.get() != nullptr ? m_content->rawLength() : 0;
  if (index < 0 || index >= length) playerCore()->throwPlayerError(top->rangeErrorClass(), 2006);
  // Where no line holds the index, the quiet lookup gives the last line, so that one has to be
  // valid too; a block without lines passes.
  if (TextLineObject* line = lineAtCharIndex(index, true); line != nullptr && !line->isValid())
    playerCore()->throwPlayerError(top->playerClass(kBlockIllegalOperation), kInvalidLine);
  // Stage 1 is enough, as boundaries come from the analysis and not from shaping. composeLine
  // finishes the preparation later if a line is requested.
  if (m_preparation == 0) {
    vqt::EngineGuard guard(getCorePlayer()->textEngineHome());
    guard.acquire();
    buildStore();
  }
  const std::int32_t found = next ? textStoreFindNextBoundary(m_store, index, word)
                                  : textStoreFindPreviousBoundary(m_store, index, word);
  if (found < 0) argumentError(2006);
  return found;
}

String* TextBlockObject::dump() {
  vqt::LineDumper dumper(1);
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n";
  // Ends at the first line that is not valid; a valid line without an engine line or records is
  // skipped.
  for (TextLineObject* line = m_firstLine.get(); line != nullptr && line->isValid(); line = line->get_nextLine()) {
    vqt::LineIterator* engine = line->engineLine();
    if (engine == nullptr || engine->records == nullptr) continue;
    vqt::LineDumper lineDumper(1);
    lineDumper.dump(nullptr, engine->records, engine->rotation);
    out += lineDumper.out;
  }
  out += "</block>\n";
  return core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(out.data()), std::int32_t(out.size()));
}

ScriptObject* TextBlockClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Constructed in place in memory from allocScriptObject, which has to be asked for the full size
  // of TextBlockObject.
  return new (allocScriptObject(ivtable, sizeof(TextBlockObject))) TextBlockObject(ivtable, prototype);
}

}  // namespace zemplar
