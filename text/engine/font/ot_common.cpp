// text/engine/font/ot_common.cpp: binary searches of coverage and class
// tables, and the GDEF class and caret lookups built on them.
#include "text/engine/font/ot_common.h"

namespace {

// Looks glyphs up in OpenType coverage and class tables, and uses those lookups to answer GDEF
// questions about a font. The GDEF functions read an offset from the table header, treat 0 as a
// missing subtable, and pass the position on to the generic searches. Errors travel through the
// shared *err: once it is set, each function returns its empty result.
constexpr std::int32_t kModuleOpenType = 11;

}  // namespace

std::uint32_t otCoverageIndex(VQT_FCM_TableReader_* r, VQT_Error* err, std::int64_t offset, std::uint32_t glyph) {
  if (*err != 0 || r == nullptr) return kNotCovered;
  const std::uint32_t format = tableReadU16(r, err, offset);
  const std::uint32_t count = tableReadU16(r, err, offset + 2);
  if (*err != 0) return kNotCovered;
  if (format == 1) {
    // The search covers the half-open range [lo, hi) and relies on the glyph ids being in
    // ascending order.
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::uint32_t g = tableReadU16(r, err, offset + 4 + 2 * std::int64_t(mid));
      if (*err != 0) return kNotCovered;
      if (g == glyph) return mid;
      if (g < glyph) lo = mid + 1;
      else hi = mid;
    }
    return kNotCovered;
  }
  if (format == 2) {
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::int64_t at = offset + 4 + 6 * std::int64_t(mid);
      const std::uint32_t start = tableReadU16(r, err, at), end = tableReadU16(r, err, at + 2);
      if (*err != 0) return kNotCovered;
      // Ranges are sorted and hold a first glyph, a last glyph and the coverage index of the
      // first. For a range 10 to 20 with index 5, glyph 12 gives 5 + 12 - 10 = 7.
      if (glyph < start) hi = mid;
      else if (glyph > end) lo = mid + 1;
      else return (tableReadU16(r, err, at + 4) + glyph - start) & 0xFFFF;
    }
    return kNotCovered;
  }
  engineFail(err, kEngineUnsupported, kModuleOpenType, 1);
  return kNotCovered;
}

std::uint32_t otClassOf(VQT_FCM_TableReader_* r, VQT_Error* err, std::int64_t offset, std::uint32_t glyph) {
  if (*err != 0 || r == nullptr) return 0;
  const std::uint32_t format = tableReadU16(r, err, offset);
  if (format == 1) {
    const std::uint32_t start = tableReadU16(r, err, offset + 2);
    const std::uint32_t count = tableReadU16(r, err, offset + 4);
    // The start test comes first so that glyph - start can't wrap. With start 100 and count 3,
    // glyph 102 reads the class at offset + 10 and glyph 103 gets 0.
    if (*err != 0 || glyph < start || glyph - start >= count) return 0;
    return tableReadU16(r, err, offset + 6 + 2 * std::int64_t(glyph - start));
  }
  if (format == 2) {
    const std::uint32_t count = tableReadU16(r, err, offset + 2);
    std::uint32_t lo = 0, hi = count;
    while (lo < hi && *err == 0) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::int64_t at = offset + 4 + 6 * std::int64_t(mid);
      const std::uint32_t start = tableReadU16(r, err, at), end = tableReadU16(r, err, at + 2);
      if (glyph < start) hi = mid;
      else if (glyph > end) lo = mid + 1;
      else return tableReadU16(r, err, at + 4);
    }
    return 0;
  }
  if (*err == 0) engineFail(err, kEngineUnsupported, kModuleOpenType, 2);
  return 0;
}

std::uint32_t fontGetGlyphClass(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph) {
  if (*err != 0 || font == nullptr || font->GDEF == nullptr) return 0;
  const std::uint32_t offset = tableReadU16(font->GDEF, err, 4);
  return offset == 0 ? 0 : otClassOf(font->GDEF, err, offset, glyph);
}

std::int32_t fontGetLigatureCarets(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph, std::int32_t* out,
                                   std::int32_t max) {
  if (*err != 0 || font == nullptr || font->GDEF == nullptr) return 0;
  VQT_FCM_TableReader_* g = font->GDEF;
  const std::uint32_t list = tableReadU16(g, err, 8);
  if (*err != 0 || list == 0) return 0;
  const std::uint32_t index = otCoverageIndex(g, err, list + tableReadU16(g, err, list), glyph);
  // The coverage table and the caret list carry separate counts, so the index is checked against
  // the list's own before it selects an offset. Index 3 reads that offset at list + 10, relative
  // to list.
  if (index == kNotCovered || index >= tableReadU16(g, err, list + 2)) return 0;
  const std::int64_t ligGlyph = list + tableReadU16(g, err, list + 4 + 2 * std::int64_t(index));
  const std::int32_t count = std::int32_t(tableReadU16(g, err, ligGlyph));
  for (std::int32_t i = 0; i < count && i < max && *err == 0; ++i) {
    const std::int64_t caret = ligGlyph + tableReadU16(g, err, ligGlyph + 2 + 2 * std::int64_t(i));
    // Formats 1 and 3 hold a coordinate; a contour point (2) has none here.
    const std::uint32_t format = tableReadU16(g, err, caret);
    // Writing 0 for a contour point keeps out[i] matched to caret i.
    out[i] = format == 2 ? 0 : tableReadS16(g, err, caret + 2);
  }
  // Returns the full count even when it exceeds max: with 5 carets and max 2, two are written and
  // 5 is returned. After an error the result is 0, though out may already hold some values.
  return *err != 0 ? 0 : count;
}
