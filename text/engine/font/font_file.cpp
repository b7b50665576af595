// text/engine/font/font_file.cpp: opening fonts (metrics, baselines, table
// readers) and the per-glyph metric queries.
#include "text/engine/font/font_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

// Passed to every engineFail and allocation in this code; the small number beside it in the
// engineFail calls tells which check failed.
constexpr std::int32_t kFontModule = kModuleFont;

// The error test comes first, so a run of opens can go unchecked: after one failure the rest
// return null and leave the first error in place. A tag literal must have four characters, so
// short names are padded, as in "cvt ".
VQT_FCM_TableReader_* openTable(VQT_FCM_Font_* f, VQT_Error* err, const char (&tag)[5]) {
  if (*err != 0) return nullptr;
  return f->source->openTable(f->memory, err, f->source, f->index, fontTag(tag));
}

// Nulls the field as well, so that fontClose, which goes over the same fields again, does not
// release a reader twice.
void releaseReader(VQT_FCM_TableReader_*& r) {
  tableReaderRelease(r);
  r = nullptr;
}

// hhea/vhea: major version 1, long-metric count at 34, then the metric table.
void openMetrics(VQT_FCM_Font_* f, VQT_Error* err, VQT_FCM_TableReader_* header, const char (&metricsTag)[5],
                 VQT_FCM_TableReader_*& metrics, VQT_MetricsAccessor& accessor) {
  // A font without this header is accepted: the accessor keeps its null reader, and the advance
  // queries give their defaults.
  if (header == nullptr || *err != 0) return;
  if (tableReadU16(header, err, 0) != 1) {
    engineFail(err, kEngineInvalidFont, kFontModule, 1);
    return;
  }
  const std::uint32_t count = tableReadU16(header, err, 34);
  metrics = openTable(f, err, metricsTag);
  accessor.reader = metrics;
  accessor.longMetrics = count;
  // Each long metric takes 4 bytes with the advance first, so with a count of 3 the last advance
  // is at byte 8. Glyphs past the count share it, so it is read once here.
  if (metrics != nullptr && count > 0) {
    VQT_Error local = 0;  // a short metric table reads as advances of 0, not a failed font
    accessor.lastAdvance = static_cast<std::int32_t>(tableReadU16(metrics, &local, 4 * (std::int64_t{count} - 1)));
  }
}

std::int32_t readAdvance(VQT_Error* err, const VQT_MetricsAccessor& a, std::uint32_t glyph) {
  // -1 stands for "no metric table". It cannot be mistaken for an advance, which is an unsigned
  // 16-bit value, and lets each caller choose its own default.
  if (a.reader == nullptr) return -1;
  if (glyph < a.longMetrics) return static_cast<std::int32_t>(tableReadU16(a.reader, err, 4 * std::int64_t{glyph}));
  return a.lastAdvance;
}

// Fills one row of baselines, 0 for horizontal and 1 for vertical. It builds on ascender,
// descender and unitsPerEm, so readHeadAndMetrics must have run before it.
void computeBaselines(VQT_FCM_Font_* f, VQT_Error* err, VQT_FCM_TableReader_* base, bool vertical) {
  std::int32_t* b = f->baselines[vertical ? 1 : 0];
  std::int32_t roman = 0;
  // Without a stored roman baseline, horizontal text puts it at 0 and vertical text at -descender:
  // a descender of -200 gives a roman baseline of 200, and so a descent baseline of 0.
  if (base == nullptr || !baseFindCoordinate(f->memory, err, base, fontTag("DFLT"), fontTag("romn"), vertical, &roman))
    roman = vertical ? -f->descender : 0;
  b[kBaselineRoman] = roman;
  b[kBaselineAscent] = roman + f->ascender;
  b[kBaselineDescent] = roman + f->descender;
  std::int32_t ideo = 0, top = 0;
  const bool hasIdeo =
      base != nullptr && baseFindCoordinate(f->memory, err, base, fontTag("DFLT"), fontTag("ideo"), vertical, &ideo);
  // The top is taken from the table if it is there, else one em above the ideographic bottom, else
  // from the ascent. With a bottom of -120 and 1000 units per em, the top is 880 and the centre
  // (880 - 120) / 2 = 380.
  if (base != nullptr && baseFindCoordinate(f->memory, err, base, fontTag("DFLT"), fontTag("idtp"), vertical, &top))
    b[kBaselineIdeographicTop] = top;
  else if (hasIdeo)
    b[kBaselineIdeographicTop] = ideo + f->unitsPerEm;
  else
    b[kBaselineIdeographicTop] = b[kBaselineAscent];
  b[kBaselineIdeographicBottom] = hasIdeo ? ideo : b[kBaselineDescent];
  b[kBaselineIdeographicCentre] = (b[kBaselineIdeographicTop] + b[kBaselineIdeographicBottom]) / 2;
}

// Reads the font-wide values and fills in defaults scaled to the em where a table is missing. The
// hhea reader is borrowed and stays the caller's to release; the three readers opened here are
// released on success and failure alike.
void readHeadAndMetrics(VQT_FCM_Font_* f, VQT_Error* err, VQT_FCM_TableReader_* hhea) {
  VQT_FCM_TableReader_* head = openTable(f, err, "head");
  VQT_FCM_TableReader_* os2 = openTable(f, err, "OS/2");
  VQT_FCM_TableReader_* post = openTable(f, err, "post");
  // Only head is required: unitsPerEm, which the defaults below scale by, comes from it. The
  // second check relies on this one having set the error, or it would read through a null reader.
  if (*err == 0 && head == nullptr) engineFail(err, kEngineInvalidFont, kFontModule, 2);
  if (*err == 0 && tableReadU16(head, err, 0) != 1) engineFail(err, kEngineInvalidFont, kFontModule, 3);
  if (*err == 0) {
    f->headFlags = tableReadU16(head, err, 16);
    f->unitsPerEm = static_cast<std::int32_t>(tableReadU16(head, err, 18));
    f->xMin = tableReadS16(head, err, 36);
    f->yMin = tableReadS16(head, err, 38);
    f->xMax = tableReadS16(head, err, 40);
    f->yMax = tableReadS16(head, err, 42);
    f->indexToLocFormat = static_cast<std::int32_t>(tableReadU16(head, err, 50));
  }
  if (*err == 0) {
    const std::int32_t u = f->unitsPerEm;
    // Kept apart from descender because the OS/2 branch below uses its sign to judge the sign of
    // the typographic one.
    f->hheaDescender = hhea != nullptr ? tableReadS16(hhea, err, 6) : emFractionToUnits(u, -558);
    bool typo = false;
    if (os2 != nullptr) {
      const std::int32_t a = tableReadS16(os2, err, 68), d = tableReadS16(os2, err, 70), g = tableReadS16(os2, err, 72);
      // The OS/2 line metrics count only if the ascender lies above the descender. A table that
      // leaves both at 0 fails this test, and the hhea values or the scaled defaults are used.
      if (a > d) {
        typo = true;
        f->ascender = a;
        // Some fonts store the descender as a positive depth. If hhea has a negative one, the sign
        // is turned to match: 200 beside an hhea value of -210 becomes -200.
        f->descender = hhea != nullptr && d > 0 && f->hheaDescender < 0 ? -d : d;
        f->lineGap = g;
      }
    }
    if (!typo && hhea != nullptr) {
      f->ascender = tableReadS16(hhea, err, 4);
      f->descender = tableReadS16(hhea, err, 6);
      f->lineGap = tableReadS16(hhea, err, 8);
    } else if (!typo) {
      f->ascender = emFractionToUnits(u, 1481);
      f->descender = emFractionToUnits(u, -558);
      f->lineGap = emFractionToUnits(u, 410);
    }
    if (os2 != nullptr) {
      // Four consecutive 16-bit fields from byte 10 fill the subscript and four from byte 18 the
      // superscript, both in the order x size, y size, x offset, y offset.
      for (int i = 0; i < 4; ++i) f->subscript[i] = tableReadS16(os2, err, 10 + 2 * i);
      for (int i = 0; i < 4; ++i) f->superscript[i] = tableReadS16(os2, err, 18 + 2 * i);
      // In the table the strikeout size, at byte 26, comes before its position, at byte 28.
      f->strikeoutPosition = tableReadS16(os2, err, 28);
      f->strikeoutSize = tableReadS16(os2, err, 26);
    } else {
      const std::int32_t sub[4] = {1229, 1331, 0, 154}, sup[4] = {1229, 1331, 0, 717};
      for (int i = 0; i < 4; ++i) {
        f->subscript[i] = emFractionToUnits(u, sub[i]);
        f->superscript[i] = emFractionToUnits(u, sup[i]);
      }
      f->strikeoutPosition = emFractionToUnits(u, 537);
      f->strikeoutSize = emFractionToUnits(u, 102);
    }
    // Without a post table both underline values stay at the 0 they were constructed with.
    if (post != nullptr) {
      f->underlinePosition = tableReadS16(post, err, 8);
      f->underlineThickness = tableReadS16(post, err, 10);
    }
  }
  tableReaderRelease(head);
  tableReaderRelease(os2);
  tableReaderRelease(post);
}

}  // namespace

// Opens tables in dependency order and checks the error word between stages. The font keeps the
// source pointer and uses it later for purging and for its kind, so the source must outlive the
// font.
VQT_FCM_Font_* fontOpen(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_FontSource_* source, std::int32_t index) {
  if (*err != 0) return nullptr;
  if (source == nullptr || source->openTable == nullptr) {
    engineFail(err, kEngineBadArgument, kFontModule, 4);
    return nullptr;
  }
  auto* f = static_cast<VQT_FCM_Font_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_Font_), kFontModule));
  if (f == nullptr) return nullptr;
  // Zeroed memory is not enough: some members start at other values, such as makerTool at -1 and
  // the glyph cache codes at 0xFFFFFFFF. fontClose runs the matching destructor by hand before
  // freeing.
  new (f) VQT_FCM_Font_();
  f->memory = memory;
  f->source = source;
  f->index = index;

  VQT_FCM_TableReader_* hhea = openTable(f, err, "hhea");
  openMetrics(f, err, hhea, "hmtx", f->hmtx, f->hmtxAccessor);
  VQT_FCM_TableReader_* vhea = openTable(f, err, "vhea");
  openMetrics(f, err, vhea, "vmtx", f->vmtx, f->vmtxAccessor);
  // Must come before the baselines, which need the line metrics, and before the outline tables,
  // which need indexToLocFormat.
  readHeadAndMetrics(f, err, hhea);

  if (*err == 0) {
    f->cmap = openTable(f, err, "cmap");
    cmapOpen(err, f);
  }
  // An error in opening BASE stays in this copy, so the font still opens with computed baselines.
  // Errors met while reading an opened BASE go to err and do fail the open. Starting from *err
  // keeps the table closed after an earlier failure.
  VQT_Error baseErr = *err;
  VQT_FCM_TableReader_* base = openTable(f, &baseErr, "BASE");
  if (*err == 0) {
    computeBaselines(f, err, base, false);
    computeBaselines(f, err, base, true);
  }
  tableReaderRelease(base);

  if (*err == 0) {
    f->loca = openTable(f, err, "loca");
    if (f->loca != nullptr) f->glyf = openTable(f, err, "glyf");
    // TrueType outlines need both tables, since loca holds the offsets into glyf. The hinting
    // tables and maxp are opened only in this case.
    if (f->loca != nullptr && f->glyf != nullptr) {
      f->cvt = openTable(f, err, "cvt ");
      f->prep = openTable(f, err, "prep");
      f->fpgm = openTable(f, err, "fpgm");
      f->maxp = openTable(f, err, "maxp");
      // Copies of the reader pointers, not owners: fontClose releases the readers through loca and
      // glyf themselves.
      f->trueType = {f->loca, f->glyf, f->indexToLocFormat};
      f->hasTrueTypeOutlines = true;
    } else {
      // A loca without its glyf is of no use, so it is dropped and the font is tried as a CFF one.
      // A missing CFF table is no error here.
      releaseReader(f->loca);
      releaseReader(f->glyf);
      f->CFF = openTable(f, err, "CFF ");
    }
  }
  // These tables are optional and stay null when absent, but an error raised while opening one
  // fails the whole font at the check below.
  f->GSUB = openTable(f, err, "GSUB");
  f->GPOS = openTable(f, err, "GPOS");
  f->GDEF = openTable(f, err, "GDEF");
  f->VORG = openTable(f, err, "VORG");
  f->kern = openTable(f, err, "kern");
  f->name = openTable(f, err, "name");
  f->hdmx = openTable(f, err, "hdmx");
  f->makerTool = -1;
  tableReaderRelease(hhea);
  tableReaderRelease(vhea);
  // fontClose can take a half-opened font because every member not reached yet is still null.
  if (*err != 0) {
    fontClose(f);
    return nullptr;
  }
  return f;
}

namespace {
// Declared ahead for fontClose; the body needs the members of VQT_KernIndex, which is defined
// further down.
void releaseKernIndex(VQT_Memory_* memory, VQT_KernIndex* index);
}  // namespace

void fontClose(VQT_FCM_Font_* f) {
  if (f == nullptr) return;
  // Runs first, while the font is still whole. The two nulls tell the callback that nothing takes
  // the attachment's place.
  if (f->detach != nullptr) f->detach(f->attachment, nullptr, nullptr);
  // Must precede the release of the cmap reader, since the subtables read spans of its bytes.
  cmapClose(f);
  for (VQT_FCM_TableReader_** r : {&f->cmap, &f->hmtx, &f->vmtx, &f->GSUB, &f->GPOS, &f->GDEF, &f->VORG, &f->kern,
                                   &f->name, &f->CFF, &f->loca, &f->glyf, &f->hdmx, &f->cvt, &f->prep, &f->fpgm,
                                   &f->maxp})
    releaseReader(*r);
  // Copied out because the font is destroyed before its own block is given back.
  VQT_Memory_* memory = f->memory;
  if (f->releaseLayoutCache != nullptr) f->releaseLayoutCache(memory, f->layoutCache);
  releaseKernIndex(memory, f->kernIndex);
  f->~VQT_FCM_Font_();
  memory->free(memory, f);
}

// The old callback hears of the replacement before the fields change, receiving the old
// attachment, the new one and the new callback. It is called even if the same attachment is set
// again.
void fontSetClientData(VQT_FCM_Font_* f, void* attachment, VQT_FontDetach detach) {
  if (f == nullptr) return;
  if (f->detach != nullptr) f->detach(f->attachment, attachment, reinterpret_cast<void*>(detach));
  f->attachment = attachment;
  f->detach = detach;
}

void* fontGetClientData(VQT_FCM_Font_* f) { return f != nullptr ? f->attachment : nullptr; }

// The readers stay open and usable. The kerning index is kept too, as it holds copied values and
// offsets rather than pointers into table bytes.
void fontPurgeTables(VQT_FCM_Font_* f) {
  if (f == nullptr) return;
  // The character-map subtables read spans of the cmap bytes, which the
  // source may free: they are made again on the next lookup.
  cmapClose(f);
  for (VQT_FCM_TableReader_* r : {f->cmap, f->hmtx, f->vmtx, f->GSUB, f->GPOS, f->GDEF, f->VORG, f->kern, f->name,
                                  f->CFF, f->loca, f->glyf, f->hdmx, f->cvt, f->prep, f->fpgm, f->maxp})
    tableReaderPurge(r);
  // The source comes last, after every reader has let go of the bytes it fetched.
  if (f->source != nullptr && f->source->purge != nullptr) f->source->purge(f->source);
}

std::int32_t fontGetSourceKind(VQT_FCM_Font_* f) { return f != nullptr && f->source != nullptr ? f->source->kind : -1; }
bool fontHasCFF(VQT_FCM_Font_* f) { return f != nullptr && f->CFF != nullptr; }
std::int32_t fontGetUnitsPerEm(VQT_FCM_Font_* f) { return f != nullptr ? f->unitsPerEm : 0; }
VQT_BBox fontGetBBox(VQT_FCM_Font_* f) {
  if (f == nullptr) return {};
  return {f->xMin, f->yMin, f->xMax, f->yMax};
}
bool fontHasGSUB(VQT_FCM_Font_* f) { return f != nullptr && f->GSUB != nullptr; }
bool fontHasGPOS(VQT_FCM_Font_* f) { return f != nullptr && f->GPOS != nullptr; }
// Tells that the table exists, not that it holds a subtable fontGetKerning would use.
bool fontHasKern(VQT_FCM_Font_* f) { return f != nullptr && f->kern != nullptr; }

// The outputs are zeroed before the error check, so the caller gets defined values on failure too.
// None of the three pointers may be null.
void fontGetLineMetrics(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t* a, std::int32_t* d, std::int32_t* g) {
  *a = *d = *g = 0;
  if (*err != 0 || f == nullptr) return;
  *a = f->ascender;
  *d = f->descender;
  *g = f->lineGap;
}

void fontGetSubscript(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = *err == 0 && f != nullptr ? f->subscript[i] : 0;
}

void fontGetSuperscript(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = *err == 0 && f != nullptr ? f->superscript[i] : 0;
}

void fontGetUnderline(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t* position, std::int32_t* thickness) {
  const bool ok = *err == 0 && f != nullptr;
  *position = ok ? f->underlinePosition : 0;
  *thickness = ok ? f->underlineThickness : 0;
}

void fontGetStrikeout(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t* position, std::int32_t* size) {
  const bool ok = *err == 0 && f != nullptr;
  *position = ok ? f->strikeoutPosition : 0;
  *size = ok ? f->strikeoutSize : 0;
}

std::int32_t fontGetBaseline(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t which, bool vertical) {
  if (*err != 0 || f == nullptr) return 0;
  // The accepted range is that of BaselineIndex, which indexes the stored row directly; a new
  // entry there needs this bound and the array size changed with it.
  if (which < 0 || which > 5) {
    engineFail(err, kEngineBadArgument, kFontModule, 5);
    return 0;
  }
  return f->baselines[vertical ? 1 : 0][which];
}

void fontGetIdeographicBaselines(VQT_Error* err, VQT_FCM_Font_* f, std::int32_t out[4]) {
  const bool ok = *err == 0 && f != nullptr;
  out[0] = ok ? f->baselines[1][kBaselineIdeographicBottom] : 0;
  out[1] = ok ? f->baselines[0][kBaselineIdeographicBottom] : 0;
  out[2] = ok ? f->baselines[1][kBaselineIdeographicTop] : 0;
  out[3] = ok ? f->baselines[0][kBaselineIdeographicTop] : 0;
}

std::int32_t fontGetAdvanceWidth(VQT_Error* err, VQT_FCM_Font_* f, std::uint32_t glyph) {
  if (*err != 0 || f == nullptr) return 0;
  const std::int32_t advance = readAdvance(err, f->hmtxAccessor, glyph);
  // Without horizontal metrics the width is 0, whereas fontGetAdvanceHeight falls back to a full
  // em.
  return advance < 0 ? 0 : advance;
}

std::int32_t fontGetAdvanceHeight(VQT_Error* err, VQT_FCM_Font_* f, std::uint32_t glyph) {
  if (*err != 0 || f == nullptr) return 0;
  const std::int32_t advance = readAdvance(err, f->vmtxAccessor, glyph);
  return advance < 0 ? f->unitsPerEm : advance;
}

// Tries three sources in turn: the VORG table, then the top side bearing plus the glyph's yMax for
// TrueType outlines, then the horizontal ideographic top. A font with VORG does not go on to the
// others, even for a glyph it does not list.
std::int32_t fontGetVertOriginY(VQT_Error* err, VQT_FCM_Font_* f, std::uint32_t glyph) {
  if (*err != 0 || f == nullptr) return 0;
  if (f->VORG != nullptr) {
    if (tableReadU16(f->VORG, err, 0) != 1) {
      engineFail(err, kEngineInvalidFont, kFontModule, 6);
      return 0;
    }
    const std::int32_t fallback = tableReadS16(f->VORG, err, 4);
    // The 4-byte records start at byte 8, each a glyph followed by its origin, and must ascend by
    // glyph for this search. With 3 records the first probe is record 1, at byte 12. An empty list
    // gives hi = -1 and so the table's default.
    std::int64_t lo = 0, hi = std::int64_t{tableReadU16(f->VORG, err, 6)} - 1;
    while (lo <= hi && *err == 0) {
      const std::int64_t mid = (lo + hi) / 2;
      const std::uint32_t g = tableReadU16(f->VORG, err, 8 + 4 * mid);
      if (g == glyph) return tableReadS16(f->VORG, err, 8 + 4 * mid + 2);
      if (g < glyph) lo = mid + 1; else hi = mid - 1;
    }
    return fallback;
  }
  if (f->vmtx != nullptr && f->hasTrueTypeOutlines) {
    const VQT_MetricsAccessor& v = f->vmtxAccessor;
    const std::int64_t count = v.longMetrics;
    // Bearings of the long metrics sit 2 bytes into their records; later glyphs have bare 2-byte
    // bearings after them. That is 4 * count + 2 * (glyph - count), or 2 * (count + glyph): with 3
    // long metrics, glyph 5 is at byte 16.
    const std::int32_t topBearing = glyph < v.longMetrics ? tableReadS16(v.reader, err, 4 * std::int64_t{glyph} + 2)
                                                          : tableReadS16(v.reader, err, 2 * (count + glyph));
    // The short loca format stores half of each offset in 2 bytes, so values are doubled; the long
    // one stores the full offset in 4.
    const std::int64_t step = f->indexToLocFormat == 0 ? 2 : 4;
    auto locaAt = [&](std::int64_t g) -> std::int64_t {
      return f->indexToLocFormat == 0 ? std::int64_t{tableReadU16(f->loca, err, g * step)} * 2
                                      : std::int64_t{tableReadU32(f->loca, err, g * step)};
    };
    // A glyph's data ends where the next one's starts. Equal offsets mean no outline, and reading
    // a header there would give the yMax of another glyph. Otherwise a bearing of 120 and a yMax
    // of 760 put the origin at 880.
    const std::int64_t start = locaAt(glyph), end = locaAt(std::int64_t{glyph} + 1);
    const std::int32_t yMax = start == end ? 0 : tableReadS16(f->glyf, err, start + 8);
    return topBearing + yMax;
  }
  return f->baselines[0][kBaselineIdeographicTop];
}

// Prefers the width the font stores for this exact pixel size and otherwise scales and rounds the
// design advance.
std::int32_t fontGetDeviceAdvance(VQT_Error* err, VQT_FCM_Font_* f, std::uint32_t glyph, std::int32_t pixelSize) {
  if (*err != 0 || f == nullptr) return 0;
  if (f->hdmx != nullptr && tableReadU16(f->hdmx, err, 0) == 0 && *err == 0) {
    const std::int64_t count = tableReadS16(f->hdmx, err, 2);
    const std::int64_t recordSize = tableReadU32(f->hdmx, err, 4);
    // Records must ascend by pixel size, their first byte. A record size of 0 is refused in the
    // loop condition, since every probe would then read the same byte.
    std::int64_t lo = 0, hi = count - 1;
    while (lo <= hi && *err == 0 && recordSize > 0) {
      const std::int64_t mid = (lo + hi) / 2;
      const std::int32_t size = static_cast<std::int32_t>(tableReadU8(f->hdmx, err, 8 + mid * recordSize));
      if (size == pixelSize) {
        // Widths start 2 bytes into the record, so one of 12 bytes has room for glyphs 0 to 9. A
        // glyph beyond that leaves the search and is scaled below.
        if (glyph + 2 < recordSize) return static_cast<std::int32_t>(tableReadU8(f->hdmx, err, 8 + mid * recordSize + 2 + glyph));
        break;
      }
      if (size < pixelSize) lo = mid + 1; else hi = mid - 1;
    }
    if (*err != 0) return 0;
  }
  const std::int32_t advance = fontGetAdvanceWidth(err, f, glyph);
  // The operands carry 11 fraction bits, so adding 1024, a half, before the shift rounds to the
  // nearest pixel: a result of 19664, about 9.6, becomes 20688 >> 11 = 10. The sum is made in 64
  // bits so that it cannot overflow.
  const std::int32_t r = fixMulDiv(advance << 11, pixelSize << 11, f->unitsPerEm << 11);
  return static_cast<std::int32_t>((std::int64_t{r} + 1024) >> 11);
}

namespace {

// A qualifying format-2 subtable: its class tables' glyph ranges, read once.
struct KernClassSubtable {
  // Byte offsets from the start of the kern table. The subtable's own start is kept because the
  // class values are offsets from it.
  std::int64_t subtable, leftTable, rightTable;
  std::uint32_t leftFirst, leftCount, rightFirst, rightCount;
};

}  // namespace

// The qualifying subtables of a font's kern table, in the font's memory.
struct VQT_KernIndex {
  // The length of both keys and values, which run in parallel. No key appears twice.
  std::int64_t pairCount;
  std::uint32_t* keys;    // ascending left << 16 | right
  std::int64_t* values;   // each key's values summed over the format-0 subtables
  std::int64_t classCount;
  KernClassSubtable* classes;
};

namespace {

// Also takes an index whose arrays are only partly allocated, as buildKernIndex hands it over when
// an allocation fails.
void releaseKernIndex(VQT_Memory_* memory, VQT_KernIndex* index) {
  if (index == nullptr) return;
  for (void* p : {static_cast<void*>(index->keys), static_cast<void*>(index->values), static_cast<void*>(index->classes)})
    if (p != nullptr) memory->free(memory, p);
  memory->free(memory, index);
}

// Walks the subtables once; null with *err set when the table is invalid or
// cannot be read (nothing is kept then, so a later call reads it again).
VQT_KernIndex* buildKernIndex(VQT_FCM_Font_* f, VQT_Error* err) {
  VQT_FCM_TableReader_* k = f->kern;
  // One 32-bit read tells the two headers apart. The non-Apple one starts with a 16-bit version
  // and a 16-bit count, so version 0 with 2 subtables reads as 2; a value above 0xFFFF other than
  // Apple's means an unknown version.
  const std::uint32_t version = tableReadU32(k, err, 0);
  const bool apple = version == 0x00010000;
  if (*err != 0) return nullptr;
  if (!apple && version > 0xFFFF) {
    engineFail(err, kEngineInvalidFont, kFontModule, 7);
    return nullptr;
  }
  const std::int64_t tableLength = tableEnsureLength(k, err);
  const std::uint32_t count = apple ? tableReadU32(k, err, 4) : tableReadU16(k, err, 2);
  std::int64_t at = apple ? 8 : 4;
  // Subtables that lie apart hold no more pairs, and no more format-2
  // headers, than the table has room for: overlapping ones that would
  // make the walk reread the table are refused.
  const std::int64_t maxPairs = tableLength / 6, maxClasses = tableLength / 14;
  std::vector<std::pair<std::uint32_t, std::int64_t>> pairs;
  std::vector<KernClassSubtable> classes;
  for (std::uint32_t i = 0; i < count && *err == 0; ++i) {
    std::int64_t length = 0, data = 0;
    std::uint32_t format = 0;
    bool qualifies = false;
    if (apple) {
      length = tableReadU32(k, err, at);
      const std::uint32_t coverage = tableReadU16(k, err, at + 4);
      // Vertical and cross-stream subtables are passed over, as are those with a nonzero tuple
      // index, which belong to font variations.
      qualifies = (coverage & 0xC000) == 0 && tableReadU16(k, err, at + 6) == 0;
      format = coverage & 0xFF;
      data = at + 8;
    } else {
      length = tableReadU16(k, err, at + 2);
      const std::uint32_t coverage = tableReadU16(k, err, at + 4);
      // Of the low three bits only the horizontal one may be set: this leaves out subtables of
      // minimum values and cross-stream ones. The format is in the high byte here, but in the low
      // byte in Apple's header.
      qualifies = (coverage & 7) == 1;
      format = coverage >> 8;
      data = at + 6;
    }
    if (qualifies && format == 0) {
      const std::uint32_t n = tableReadU16(k, err, data);
      // Checked before any pair is read, against the total over all subtables so far: a 60-byte
      // table can hold at most 10 pairs.
      if (std::int64_t(pairs.size()) + n > maxPairs) {
        engineFail(err, kEngineInvalidFont, kFontModule, 8);
        break;
      }
      for (std::uint32_t p = 0; p < n && *err == 0; ++p) {
        // The pairs follow four 16-bit header fields. Reading left and right glyph as one 32-bit
        // value yields the search key directly: left 0x24 and right 0x39 give 0x00240039.
        const std::int64_t entry = data + 8 + 6 * std::int64_t{p};
        const std::uint32_t key = tableReadU32(k, err, entry);
        pairs.push_back({key, tableReadS16(k, err, entry + 4)});
      }
    }
    if (qualifies && format == 2) {
      if (std::int64_t(classes.size()) >= maxClasses) {
        engineFail(err, kEngineInvalidFont, kFontModule, 9);
        break;
      }
      KernClassSubtable c{};
      c.subtable = at;
      // Class table offsets count from the subtable's start, not from the end of its header, hence
      // at and not data.
      c.leftTable = at + tableReadU16(k, err, data + 2);
      c.rightTable = at + tableReadU16(k, err, data + 4);
      c.leftFirst = tableReadU16(k, err, c.leftTable);
      c.leftCount = tableReadU16(k, err, c.leftTable + 2);
      c.rightFirst = tableReadU16(k, err, c.rightTable);
      c.rightCount = tableReadU16(k, err, c.rightTable + 2);
      // One that no pair can reach adds nothing.
      if (c.leftCount != 0 && c.rightCount != 0) classes.push_back(c);
    }
    // A zero length would revisit the same subtable for ever.
    if (length <= 0) break;
    at += length;
  }
  if (*err != 0) return nullptr;
  // Brings equal keys together for the merge below and gives the ascending order that the binary
  // search in fontGetKerning needs.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t merged = 0;
  // Merges in place; merged is never ahead of p, so no unread pair is overwritten. Values -10 and
  // -5 for one key become a single -15.
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (merged > 0 && pairs[merged - 1].first == pairs[p].first) pairs[merged - 1].second += pairs[p].second;
    else pairs[merged++] = pairs[p];
  }
  pairs.resize(merged);
  auto* index = static_cast<VQT_KernIndex*>(engineAllocZeroed(f->memory, err, sizeof(VQT_KernIndex), kFontModule));
  if (index == nullptr) return nullptr;
  if (!pairs.empty()) {
    index->keys = static_cast<std::uint32_t*>(engineAllocZeroed(f->memory, err, pairs.size() * 4, kFontModule));
    index->values = static_cast<std::int64_t*>(engineAllocZeroed(f->memory, err, pairs.size() * 8, kFontModule));
  }
  if (!classes.empty())
    index->classes = static_cast<KernClassSubtable*>(
        engineAllocZeroed(f->memory, err, classes.size() * sizeof(KernClassSubtable), kFontModule));
  // One check covers all the array allocations. Freeing the partial index leaves the font without
  // one, and a later call can start afresh.
  if (*err != 0) {
    releaseKernIndex(f->memory, index);
    return nullptr;
  }
  index->pairCount = std::int64_t(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    index->keys[p] = pairs[p].first;
    index->values[p] = pairs[p].second;
  }
  index->classCount = std::int64_t(classes.size());
  std::copy(classes.begin(), classes.end(), index->classes);
  return index;
}

}  // namespace

// The first call builds the index and later ones reuse it. Glyph ids must fit in 16 bits, or a
// right id would spill into the left half of the key.
std::int32_t fontGetKerning(VQT_Error* err, VQT_FCM_Font_* f, std::uint32_t left, std::uint32_t right) {
  if (*err != 0 || f == nullptr || f->kern == nullptr) return 0;
  if (f->kernIndex == nullptr) f->kernIndex = buildKernIndex(f, err);
  const VQT_KernIndex* index = f->kernIndex;
  if (index == nullptr) return 0;
  VQT_FCM_TableReader_* k = f->kern;
  const std::uint32_t key = left << 16 | right;
  // 64 bits: an Apple table may hold more subtables than 32 bits of sum survive.
  std::int64_t sum = 0;
  const std::uint32_t* keys = index->keys;
  const std::uint32_t* found = std::lower_bound(keys, keys + index->pairCount, key);
  if (found != keys + index->pairCount && *found == key) sum += index->values[found - keys];
  for (std::int64_t c = 0; c < index->classCount && *err == 0; ++c) {
    const KernClassSubtable& s = index->classes[c];
    // The first comparison keeps the unsigned subtraction from wrapping. A range with first glyph
    // 40 and count 10 takes glyphs 40 to 49.
    if (left < s.leftFirst || left - s.leftFirst >= s.leftCount) continue;
    if (right < s.rightFirst || right - s.rightFirst >= s.rightCount) continue;
    // The class values are byte offsets, not class numbers, so adding both to the subtable's start
    // gives the kerning value's place: 4 + 24 + 2 reads byte 30.
    const std::int64_t l = tableReadU16(k, err, s.leftTable + 4 + 2 * std::int64_t{left - s.leftFirst});
    const std::int64_t r = tableReadU16(k, err, s.rightTable + 4 + 2 * std::int64_t{right - s.rightFirst});
    if (*err == 0) sum += tableReadS16(k, err, s.subtable + l + r);
  }
  if (*err != 0) return 0;
  return std::int32_t(std::clamp<std::int64_t>(sum, -0x7FFFFFFFLL - 1, 0x7FFFFFFF));
}

std::int64_t fontKerningCost(VQT_FCM_Font_* f) {
  // The 1 stands for the search in the merged pair list. This call does not build the index, so
  // before the first kerning query the answer is 1.
  return 1 + (f != nullptr && f->kernIndex != nullptr ? f->kernIndex->classCount : 0);
}

bool fontIsBuiltWithMakerTool(VQT_Error* err, VQT_FCM_Font_* f) {
  if (*err != 0 || f == nullptr) return false;
  if (f->makerTool >= 0) return f->makerTool == 1;
  // Set before the search, so every exit below that finds no match is remembered as "no". A table
  // that fails its checks reports the error once; later calls return false without reading it
  // again.
  f->makerTool = 0;
  VQT_FCM_TableReader_* n = f->name;
  if (n == nullptr) return false;
  const std::int64_t length = tableEnsureLength(n, err);
  if (length < 6) {
    engineFail(err, kEngineInvalidFont, kFontModule, 8);
    return false;
  }
  const std::uint32_t count = tableReadU16(n, err, 2);
  const std::int64_t strings = tableReadU16(n, err, 4);
  // The records take 12 bytes each after a 6-byte header, so 10 of them need 126 bytes.
  if (6 + 12 * std::int64_t{count} > length) {
    engineFail(err, kEngineInvalidFont, kFontModule, 9);
    return false;
  }
  for (std::uint32_t i = 0; i < count && *err == 0; ++i) {
    const std::int64_t r = 6 + 12 * std::int64_t{i};
    // Looks for the version string, name 5, in its Macintosh Roman English form. The first such
    // record decides the answer, as every path after this test returns.
    if (tableReadU16(n, err, r) != 1 || tableReadU16(n, err, r + 2) != 0 || tableReadU16(n, err, r + 4) != 0 ||
        tableReadU16(n, err, r + 6) != 5)
      continue;
    const std::int64_t size = tableReadU16(n, err, r + 8);
    const std::int64_t offset = strings + tableReadU16(n, err, r + 10);
    if (offset + size > length) {
      engineFail(err, kEngineInvalidFont, kFontModule, 10);
      return false;
    }
    if (size < 16) return false;
    // The size was read as 16 bits, so the longest string and its terminator fit.
    char text[65536 + 1];
    for (std::int64_t j = 0; j < size; ++j) text[j] = static_cast<char>(tableReadU8(n, err, offset + j));
    text[size] = 0;
    // "OTF" x ";" "PS" y ";" "Core 1.0.<2|3><digit>"
    if (std::strncmp(text, "OTF", 3) != 0 || text[3] == ';' || text[3] == 0) return false;
    const char* p = std::strchr(text + 3, ';');
    if (p == nullptr || std::strncmp(p + 1, "PS", 2) != 0 || p[3] == ';' || p[3] == 0) return false;
    p = std::strchr(p + 3, ';');
    if (p == nullptr || std::strncmp(p + 1, "Core 1.0.", 9) != 0) return false;
    // p is at the semicolon and "Core 1.0." fills p[1] to p[9], so the two digits follow at 10 and
    // 11. The second is read only if the string did not end at the first. "OTF 1.0;PS 1.0;Core
    // 1.0.23" passes.
    const char a = p[10], b = a != 0 ? p[11] : 0;
    f->makerTool = (a == '2' || a == '3') && b >= '0' && b <= '9' ? 1 : 0;
    return f->makerTool == 1;
  }
  return false;
}

// Goes from the axis to the baseline tag's position in the tag list, then to the script's record,
// and uses the position to pick that script's coordinate. Each offset counts from the structure
// that holds it, and 0 means the part is absent.
bool baseFindCoordinate(VQT_Memory_*, VQT_Error* err, VQT_FCM_TableReader_* base, std::uint32_t script,
                        std::uint32_t baselineTag, bool vertical, std::int32_t* out) {
  if (*err != 0 || base == nullptr) return false;
  if (tableReadU16(base, err, 0) != 1) {
    engineFail(err, kEngineInvalidFont, kFontModule, 11);
    return false;
  }
  const std::int64_t axis = tableReadU16(base, err, vertical ? 6 : 4);
  if (axis == 0 || *err != 0) return false;
  const std::int64_t tagList = tableReadU16(base, err, axis);
  const std::int64_t scriptList = tableReadU16(base, err, axis + 2);
  if (tagList == 0 || scriptList == 0) return false;
  const std::uint32_t tagCount = tableReadU16(base, err, axis + tagList);
  std::int64_t tagIndex = -1;
  for (std::uint32_t i = 0; i < tagCount && *err == 0; ++i)
    if (tableReadU32(base, err, axis + tagList + 2 + 4 * std::int64_t{i}) == baselineTag) {
      tagIndex = i;
      break;
    }
  if (tagIndex < 0) return false;
  const std::int64_t list = axis + scriptList;
  const std::uint32_t scriptCount = tableReadU16(base, err, list);
  std::int64_t record = -1, fallback = -1;
  for (std::uint32_t i = 0; i < scriptCount && *err == 0; ++i) {
    const std::uint32_t tag = tableReadU32(base, err, list + 2 + 6 * std::int64_t{i});
    // Asking for "DFLT" accepts the first script record whatever its tag, which is what
    // computeBaselines gets. For another script, a "DFLT" record serves only if there is no exact
    // match.
    if (script == fontTag("DFLT") || tag == script) {
      record = i;
      break;
    }
    if (tag == fontTag("DFLT") && fallback < 0) fallback = i;
  }
  if (record < 0) record = fallback;
  if (record < 0 || *err != 0) return false;
  const std::int64_t baseScript = list + tableReadU16(base, err, list + 2 + 6 * record + 4);
  const std::int64_t values = tableReadU16(base, err, baseScript);
  if (values == 0 || *err != 0) return false;
  // Coordinate offsets start 4 bytes into the values table, in tag list order: tag index 2 uses
  // the slot at byte 8.
  const std::int64_t coord = baseScript + values + tableReadU16(base, err, baseScript + values + 4 + 2 * tagIndex);
  const std::uint32_t format = tableReadU16(base, err, coord);
  if (*err != 0) return false;
  // All three formats keep the coordinate at byte 2. What formats 2 and 3 add after it is not
  // used.
  if (format < 1 || format > 3) {
    engineFail(err, kEngineInvalidFont, kFontModule, 12);
    *out = 0;
    return true;
  }
  *out = tableReadS16(base, err, coord + 2);
  return *err == 0;
}
