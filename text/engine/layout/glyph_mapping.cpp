// text/engine/layout/glyph_mapping.cpp: cluster mapping with the space
// replacement table and composition, the fallback iterator, default glyph
// metrics, scaling to 1/2048 px and ligature carets.
#include "text/engine/layout/glyph_mapping.h"

#include <algorithm>
#include <limits>
#include <new>

#include "text/engine/font/char_map.h"
#include "text/engine/font/ot_common.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Turns the character slots of a text store into glyph slots in place and then gives them metrics.
// The steps build on each other: runMapGlyphs replaces character codes with glyph ids and fonts,
// glyphSetDefaultMetrics gives those glyphs advances and extents in font units, and
// runScaleMetrics settles cursive rises and converts to 1/2048 px. That last step overwrites its
// input, so a second run over the same range would scale twice. The store's err field is the
// shared stop signal: once it is set, mapping, metrics and scaling return early.
constexpr std::int32_t kModuleMapping = 12;

// Spaces a font may lack: drawn with its space glyph at a width taken from
// a stand-in character it maps, else a fraction of the em (em · 2048 / divisor).
struct Replacement {
  std::uint32_t character, replacement;
  std::int32_t divisor;
};
constexpr Replacement kReplacements[] = {
    {0x00A0, 0x0020, 2048}, {0x2000, 0, 4096}, {0x2001, 0, 2048},  {0x2002, 0, 4096},
    {0x2003, 0, 2048},      {0x2004, 0, 6144}, {0x2005, 0, 8192},  {0x2006, 0, 12288},
    {0x2007, 0x0030, 2048}, {0x2008, 0x002E, 2048}, {0x2009, 0, 16384}, {0x200A, 0, 49152},
    {0x200B, 0, 0},         {0x202F, 0, 16384}, {0x205F, 0, 10240}, {0x3000, 0, 2048},
};

std::int32_t scaleToSize(std::int32_t units, std::int32_t size, std::int32_t unitsPerEm) {
  return unitsPerEm == 0 ? 0 : fixMulDiv(units, size, unitsPerEm);
}

// The low three flag bits hold the slot's kind and the others survive. The character code is lost
// here, so whatever still needs it must read it first.
void setGlyphSlot(VQT_Slot_& s, std::uint32_t glyph, std::uint32_t kind, VQT_FCM_Font_* font) {
  s.code = glyph;
  s.flags = (s.flags & ~7u) | kind;
  s.font = font;
}

std::int32_t mapSingle(VQT_TextStore_* store, std::int32_t slot, VQT_FCM_Font_* font) {
  VQT_Slot_& s = store->slots[slot];
  VQT_Error err = 0;
  const std::uint32_t glyph = fontGetGlyph(&err, font, s.code);
  if (err == 0 && glyph != 0) {
    setGlyphSlot(s, glyph, kSlotGlyph, font);
    return 1;
  }
  for (const Replacement& r : kReplacements) {
    if (r.character != s.code) continue;
    err = 0;
    std::int32_t advance = 0;
    const std::uint32_t stand = r.replacement != 0 ? fontGetGlyph(&err, font, r.replacement) : 0;
    // This width is already in 1/2048 px, unlike the font units of other advances; the kind set
    // below makes scaleRun leave it alone. At size 24576 (12 px), U+2004 gets 24576 · 2048 / 6144
    // = 8192, which is 4 px.
    if (stand != 0 && err == 0)
      advance = scaleToSize(fontGetAdvanceWidth(&err, font, stand), s.size, fontGetUnitsPerEm(font));
    else
      advance = r.divisor == 0 ? 0 : fixDiv11(s.size, r.divisor);
    err = 0;
    const std::uint32_t space = fontGetGlyph(&err, font, 0x20);
    if (space == 0 || err != 0) {
      engineSetError(&store->err, err != 0 ? err : engineErrorCode(kEngineBadArgument, kModuleMapping, 1));
      return 0;
    }
    setGlyphSlot(s, space, kSlotReplacedGlyph, font);
    s.advance = advance;
    return 1;
  }
  return 0;
}

}  // namespace

// A longer cluster is tried character by character, then as one precomposed glyph. Slots are
// changed only after the lookups succeed, so a font that fails leaves the codes intact for the
// next one.
std::int32_t clusterMapGlyphs(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_FCM_Font_* font) {
  if (store == nullptr || store->err != 0 || font == nullptr || first < 0 || end > store->count || end <= first)
    return 0;
  const std::int32_t n = end - first;
  if (n == 1) return mapSingle(store, first, font);
  // Each character by itself; a variation selector joins its base.
  std::vector<std::uint32_t> glyphs(std::size_t(n), 0);
  std::vector<bool> joinsNext(std::size_t(n), false);
  bool all = true;
  for (std::int32_t k = 0; k < n && all; ++k) {
    const std::uint32_t code = store->slots[first + k].code;
    VQT_Error err = 0;
    // A base and its selector take one lookup. Without such a variant the plain base glyph is used
    // and the selector is still swallowed, so a missing variant alone does not send the cluster to
    // another font.
    if (k + 1 < n && ucdIsVariationSelector(store->slots[first + k + 1].code)) {
      std::uint32_t g = fontGetVariantGlyph(&err, font, code, store->slots[first + k + 1].code);
      if (g == 0 || err != 0) {
        err = 0;
        g = fontGetGlyph(&err, font, code);
      }
      glyphs[std::size_t(k)] = err == 0 ? g : 0;
      joinsNext[std::size_t(k)] = true;
      all = glyphs[std::size_t(k)] != 0;
      ++k;
      continue;
    }
    glyphs[std::size_t(k)] = fontGetGlyph(&err, font, code);
    all = err == 0 && glyphs[std::size_t(k)] != 0;
  }
  if (all) {
    std::int32_t count = n;
    // Backwards, because joining a pair moves the later slots down while the pairs still to be
    // joined keep their indices. For base, selector, mark, the first two slots join and count goes
    // from 3 to 2.
    for (std::int32_t k = n - 1; k >= 0; --k) {
      if (k + 1 < n && joinsNext[std::size_t(k)]) {
        textStoreLigateRange(store, first + k, first + k + 2, glyphs[std::size_t(k)]);
        --count;
      }
    }
    if (store->err != 0) return 0;
    std::int32_t at = first;
    for (std::int32_t k = 0; k < n; ++k) {
      // Selectors advance k but not at: in the example above, k = 2 writes slot first + 1.
      if (k > 0 && joinsNext[std::size_t(k - 1)]) continue;
      setGlyphSlot(store->slots[at++], glyphs[std::size_t(k)], kSlotGlyph, font);
    }
    return count;
  }
  // The cluster's canonical composition, as one ligature slot.
  std::vector<std::uint32_t> codes;
  for (std::int32_t k = 0; k < n; ++k) codes.push_back(store->slots[first + k].code);
  // The slots still hold characters on this path. An e followed by U+0301 composes to U+00E9, for
  // which the font may have a glyph.
  const std::int32_t composed = ucdCompose(codes.data(), codes.size());
  if (composed < 0) return 0;
  VQT_Error err = 0;
  const std::uint32_t glyph = fontGetGlyph(&err, font, std::uint32_t(composed));
  if (glyph == 0 || err != 0) return 0;
  textStoreLigateRange(store, first, end, glyph);
  if (store->err != 0) return 0;
  setGlyphSlot(store->slots[first], glyph, kSlotGlyph, font);
  return 1;
}

VQT_FallbackIterator_* fallbackIteratorCreate(VQT_LayoutContext_* context, std::int32_t script,
                                              std::uint32_t character, const LocaleRecord* locale, VQT_Error* err) {
  if (*err != 0 || context == nullptr) return nullptr;
  void* block = engineAllocZeroed(context->memory, err, sizeof(VQT_FallbackIterator_), kModuleMapping);
  if (block == nullptr) return nullptr;
  // Constructed in place in the context's memory, so fallbackIteratorRelease must call the
  // destructor itself before it frees the block.
  auto* it = new (block) VQT_FallbackIterator_();
  it->context = context;
  // Script names come before class names, and fonts are tried in that order. A script outside 0 to
  // 77 adds none.
  if (script >= 0 && script <= 77) it->names = layoutFallbackNames(context, false, script, locale);
  std::vector<std::u16string> byClass =
      layoutFallbackNames(context, true, ucdFallbackClass(character), locale);
  it->names.insert(it->names.end(), byClass.begin(), byClass.end());
  return it;
}

bool fallbackIteratorHasMore(const VQT_FallbackIterator_* it) { return it != nullptr && it->next < it->names.size(); }

// Null does not mean the end, since a name that cannot be opened gives null too; callers loop on
// fallbackIteratorHasMore. The position moves on first, so such a name is not tried again.
VQT_FCM_Font_* fallbackIteratorNext(VQT_FallbackIterator_* it) {
  if (!fallbackIteratorHasMore(it)) return nullptr;
  const std::u16string& name = it->names[it->next++];
  VQT_FontProvider_* provider = it->context->provider;
  if (provider == nullptr || provider->findFont == nullptr) return nullptr;
  VQT_Error err = 0;
  VQT_FCM_Font_* font = provider->findFont(provider, &err, name.data(), std::int32_t(name.size()));
  return err == 0 ? font : nullptr;
}

void fallbackIteratorRelease(VQT_FallbackIterator_* it) {
  if (it == nullptr) return;
  VQT_Memory_* memory = it->context->memory;
  it->~VQT_FallbackIterator_();
  memory->free(memory, it);
}

std::int32_t runMapGlyphs(VQT_LayoutContext_* context, VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  if (store == nullptr || store->err != 0) return end;
  std::int32_t i = first;
  while (i < end && store->err == 0) {
    std::int32_t e = i + 1;
    while (e < end && (store->bounds[e].word0 & kBoundaryCluster) == 0) ++e;
    if (slotKind(store->slots[i]) != kSlotCharacter) {
      i = e;
      continue;
    }
    const VQT_Slot_ head = store->slots[i];
    auto* own = static_cast<VQT_FCM_Font_*>(head.font);
    std::int32_t n = clusterMapGlyphs(store, i, e, own);
    // A slot without a font gets here too, as clusterMapGlyphs returns 0 for a null font. If the
    // iterator cannot be created, the store gets no error: a null iterator has nothing to offer
    // and the cluster falls through to the missing glyph.
    if (n == 0 && store->err == 0 && context != nullptr) {
      VQT_Error err = 0;
      VQT_FallbackIterator_* it = fallbackIteratorCreate(
          context, slotScript(head), head.code, static_cast<const LocaleRecord*>(head.nested), &err);
      while (n == 0 && store->err == 0 && fallbackIteratorHasMore(it)) {
        VQT_FCM_Font_* font = fallbackIteratorNext(it);
        if (font != nullptr && font != own) n = clusterMapGlyphs(store, i, e, font);
      }
      fallbackIteratorRelease(it);
    }
    if (n == 0 && store->err == 0) {
      // The font's missing glyph for every character.
      for (std::int32_t k = i; k < e; ++k) {
        VQT_Error err = 0;
        VQT_Slot_& s = store->slots[k];
        // Looked up one by one, so in a cluster that failed as a whole the characters the font
        // does have get their glyphs and the others glyph 0.
        setGlyphSlot(s, own != nullptr ? fontGetGlyph(&err, own, s.code) : 0, kSlotGlyph, own);
      }
      n = e - i;
    }
    // Joined slots shorten the range: a cluster of 3 that became 1 glyph moves end back by 2.
    // Unless the store is in error, n is at least 1 here, so the loop advances.
    end += n - (e - i);
    i += n;
  }
  return end;
}

// Each glyph gets its pen step (advance), the origin's distance from the pen (xPlacement) and the
// reach of its box to both sides of that origin (extentBefore, extentAfter). The first font error
// goes to the store and ends the pass.
void glyphSetDefaultMetrics(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_FCM_Font_* font,
                            std::int32_t pixelSize) {
  if (store == nullptr || store->err != 0 || font == nullptr) return;
  const std::int32_t em = fontGetUnitsPerEm(font);
  const bool device = pixelSize > 0 && em > 0 && font->source != nullptr && font->source->kind == 1;
  struct AdvanceEntry {
    std::uint32_t glyph = 0xFFFFFFFF;
    std::int32_t advance = 0;
  };
  // The top 6 bits of the hashed glyph id pick one of 64 entries, and a colliding glyph replaces
  // what is there. The advances kept are those before device rounding.
  AdvanceEntry advances[64];
  for (std::int32_t i = std::max(first, 0); i < std::min(end, store->count) && store->err == 0; ++i) {
    VQT_Slot_& s = store->slots[i];
    const std::uint32_t kind = slotKind(s);
    if (kind != kSlotGlyph && kind != 2) continue;
    s.props |= kPropNotVerticallyPositioned;
    store->bounds[i].word1 &= ~kBoundaryAttached;
    const std::int32_t rotation = slotRotation(s);
    VQT_Error err = 0;
    std::int32_t advance = 0, xPlacement = 0, before = 0, after = 0;
    if ((rotation & 1) == 0) {
      // A run repeats its glyphs: their advances are read once each.
      AdvanceEntry& known = advances[(s.code * 0x9E3779B1u) >> 26];
      if (known.glyph == s.code && s.code != 0xFFFFFFFF) {
        advance = known.advance;
      } else {
        advance = fontGetAdvanceWidth(&err, font, s.code);
        if (err == 0) known = {s.code, advance};
      }
      // The pixels per em on the device, rounded; hdmx sizes are bytes.
      const std::int64_t ppem = device ? (std::int64_t(s.size) * pixelSize + (1 << 21)) >> 22 : 0;
      if (ppem > 0 && ppem <= 0xFFFF) {
        const std::int64_t pixels = fontGetDeviceAdvance(&err, font, s.code, std::int32_t(ppem));
        // Rounded to the nearest font unit: 7 pixels at 12 per em with an em of 2048 give 28684 /
        // 24 = 1195.
        advance = std::int32_t(std::clamp<std::int64_t>((pixels * em * 2 + ppem) / (2 * ppem), 0, 0x7FFFFFFF));
      }
      if (rotation == 2) xPlacement = before = advance;
      else after = advance;
    } else {
      advance = fontGetAdvanceHeight(&err, font, s.code);
      const std::int32_t origin = fontGetVertOriginY(&err, font, s.code);
      // With a height of 1000 and a vertical origin of 880, rotation 1 has 880 before the origin
      // and 120 after it; rotation 3 has 120 before and 880 after.
      if (rotation == 1) {
        xPlacement = before = origin;
        after = advance - origin;
      } else {
        xPlacement = before = advance - origin;
        after = origin;
      }
    }
    if (err != 0) {
      engineSetError(&store->err, err);
      return;
    }
    if ((s.flags & kSlotZeroAdvance) != 0) advance = 0;
    // Only an advance of exactly one em is trimmed. Placement and extentBefore shrink together so
    // that the box still begins at the pen: for an upright glyph with em 1000 and position 0, the
    // origin moves to -500 and the box covers 0 to 500.
    if (advance == em && em != 0) {
      // Half-width punctuation: the half (or quarters) the position leaves out.
      switch (s.props & 3) {
        case 0:
          xPlacement -= em / 2;
          before -= em / 2;
          advance = em / 2;
          break;
        case 2:
          after -= em / 2;
          advance = em / 2;
          break;
        case 1:
          xPlacement -= em / 4;
          before -= em / 4;
          after -= em / 4;
          advance = em / 2;
          break;
        default:
          break;
      }
    }
    s.advance = advance;
    s.extentAfter = after;
    const VQT_SlotFormat_* f = s.format;
    if (f->xPlacement == xPlacement && f->extentBefore == before && f->yPlacement == 0 && f->yAdvance == 0) continue;
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::xPlacement, xPlacement);
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::extentBefore, before);
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::yPlacement, 0);
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::yAdvance, 0);
  }
}

namespace {

// A chain of slots attached to the slot before them: the y advances along
// it become y placements, accumulated in reading order.
void resolveCursiveChain(VQT_TextStore_* store, std::int32_t head, std::int32_t last) {
  // Slots are stored in logical order, so a right-to-left chain is walked from its last slot. With
  // y advances 10 and 20 on the two slots after the head and no placements of their own, left to
  // right gives rises 0, 0, 10 and right to left 30, 20, 0.
  const bool rtl = (slotLevel(store->slots[head]) & 1) != 0;
  std::int32_t acc = 0;
  textStoreSetFormatField(store, head, &VQT_SlotFormat_::yPlacement, 0);
  for (std::int32_t step = 0; step <= last - head && store->err == 0; ++step) {
    const std::int32_t k = rtl ? last - step : head + step;
    const VQT_SlotFormat_* f = store->slots[k].format;
    const std::int32_t yAdvance = k == head ? 0 : f->yAdvance;
    textStoreSetFormatField(store, k, &VQT_SlotFormat_::yPlacement, saturatedPosition(std::int64_t{f->yPlacement} + acc));
    acc = saturatedPosition(std::int64_t{acc} + yAdvance);
    // Cleared because the rise is now in the placement; writeLine adds yAdvance to its pen and
    // would count it twice.
    textStoreSetFormatField(store, k, &VQT_SlotFormat_::yAdvance, 0);
  }
}

// Font units to 1/2048 px at one size, each distinct value divided once
// per run (direct-mapped by value).
class ScaleMemo {
 public:
  ScaleMemo(std::int32_t size, std::int32_t em) : m_size(size), m_em(em) {}
  std::int32_t scale(std::int32_t v) {
    if (v == 0) return 0;
    // A colliding value takes over the entry. That costs another division but no wrong result,
    // since units is compared.
    Entry& e = m_entries[std::uint32_t(v) * 0x9E3779B1u >> 26];
    if (e.known && e.units == v) return e.scaled;
    e = {v, scaleToSize(v, m_size, m_em), true};
    return e.scaled;
  }

 private:
  struct Entry {
    std::int32_t units = 0, scaled = 0;
    bool known = false;
  };
  std::int32_t m_size, m_em;
  Entry m_entries[64]{};
};

// Chains are settled first, in font units, so that a summed rise is rounded once and not at every
// link.
void scaleRun(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  auto* font = static_cast<VQT_FCM_Font_*>(store->slots[first].font);
  const std::int32_t em = fontGetUnitsPerEm(font);
  if (em == 0) {
    engineFail(&store->err, kEngineBadArgument, kModuleMapping, 2);
    return;
  }
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    if ((store->slots[i].props & kPropNotVerticallyPositioned) == 0) continue;
    std::int32_t last = i;
    while (last + 1 < end && (store->bounds[last + 1].word1 & kBoundaryAttached) != 0) ++last;
    // The chain's members are resolved with it: taking each of them as a
    // head again would clear the rise it was just given, and would cost the
    // square of the chain's length.
    if (last > i) {
      resolveCursiveChain(store, i, last);
      i = last;
    }
  }
  // The run shares one size: the few distinct metrics of its glyphs are
  // divided once each and remembered, and zero stays zero.
  ScaleMemo memo(store->slots[first].size, em);
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    VQT_Slot_& s = store->slots[i];
    // mapSingle computed this advance in 1/2048 px already.
    if (slotKind(s) == kSlotReplacedGlyph) continue;
    const std::int32_t advance = s.advance;
    s.advance = memo.scale(advance);
    s.extentAfter = s.extentAfter == advance ? s.advance : memo.scale(s.extentAfter);
    // A copy, so that the four values stay in font units while the writes below change the slot's
    // format.
    const VQT_SlotFormat_ f = *s.format;
    if ((f.xPlacement | f.yPlacement | f.yAdvance | f.extentBefore) == 0) continue;
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::xPlacement, memo.scale(f.xPlacement));
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::yPlacement, memo.scale(f.yPlacement));
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::yAdvance, memo.scale(f.yAdvance));
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::extentBefore, memo.scale(f.extentBefore));
  }
}

}  // namespace

void runScaleMetrics(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  if (store == nullptr || store->err != 0) return;
  first = std::max(first, 0);
  end = std::min(end, store->count);
  std::int32_t i = first;
  while (i < end && store->err == 0) {
    const VQT_Slot_& head = store->slots[i];
    std::int32_t e = i + 1;
    while (e < end && store->slots[e].font == head.font && store->slots[e].size == head.size) ++e;
    // The kind is tested before the font is used, because a group slot keeps its baseline values
    // in that field.
    if (slotKind(head) <= kSlotReplacedGlyph && head.font != nullptr) scaleRun(store, i, e);
    i = e;
  }
}

namespace {

std::int32_t saturate32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Expects metrics already scaled by runScaleMetrics, as the even split adds the extents to an x in
// 1/2048 px. Bad arguments leave out untouched.
void ligatureCaretPositions(VQT_TextStore_* store, std::int32_t slot, std::int32_t count, std::int32_t x,
                            std::int32_t* out) {
  if (store == nullptr || slot < 0 || slot >= store->count || count <= 0) return;
  const VQT_Slot_& s = store->slots[slot];
  auto* font = static_cast<VQT_FCM_Font_*>(s.font);
  std::vector<std::int32_t> carets(std::size_t(count), 0);
  VQT_Error err = 0;
  // The font's carets are used only if it supplies exactly the number asked for.
  if (font != nullptr && fontGetLigatureCarets(&err, font, s.code, carets.data(), count) == count && err == 0) {
    const std::int32_t em = fontGetUnitsPerEm(font);
    // A caret scaled by a tiny em may lie past the range: it saturates.
    for (std::int32_t i = 0; i < count; ++i)
      out[i] = saturate32(std::int64_t(x) + scaleToSize(carets[std::size_t(i)], s.size, em));
    return;
  }
  // With x 0, nothing before the origin, 3000 after it and two carets, they fall at 1000 and 2000.
  const std::int64_t before = s.format->extentBefore, box = before + s.extentAfter;
  for (std::int32_t i = 0; i < count; ++i) out[i] = saturate32(x - before + box * (i + 1) / (count + 1));
}
