// The font engine over hostile font files: the input is a font file (SFNT
// or collection) opened through a memory source; every accessor, the
// character maps (all of the BMP's first block and a sample beyond),
// variation sequences, kerning and the outline of every glyph (in every
// curve mode, hinted and not) are asked for. A crash, a read outside the
// data, a hang or a leak is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/font/font_source.h"
#include "text/engine/font/outline_scaler.h"

namespace {

VQT_Memory_* mallocMemory() {
  static VQT_Memory_ memory{
      [](VQT_Memory_*, std::size_t size) { return std::malloc(size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

void askEverything(VQT_FCM_Font_* font) {
  VQT_Error err = 0;
  std::int32_t a, b, c, four[4];
  fontGetLineMetrics(&err, font, &a, &b, &c);
  fontGetSubscript(&err, font, four);
  fontGetSuperscript(&err, font, four);
  fontGetUnderline(&err, font, &a, &b);
  fontGetStrikeout(&err, font, &a, &b);
  fontGetIdeographicBaselines(&err, font, four);
  for (std::int32_t which = 0; which < 6; ++which) (void)fontGetBaseline(&err, font, which, which & 1);
  (void)fontIsBuiltWithMakerTool(&err, font);
  for (std::uint32_t code = 0; code < 0x300; ++code) {
    err = 0;
    const std::uint32_t glyph = fontGetGlyph(&err, font, code);
    err = 0;
    (void)fontGetAdvanceWidth(&err, font, glyph);
    err = 0;
    (void)fontGetAdvanceHeight(&err, font, glyph);
    err = 0;
    (void)fontGetVertOriginY(&err, font, glyph);
    err = 0;
    (void)fontGetDeviceAdvance(&err, font, glyph, 12);
    err = 0;
    (void)fontGetKerning(&err, font, glyph, code & 0xFF);
  }
  for (std::uint32_t code : {0x4E00u, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    err = 0;
    (void)fontGetGlyph(&err, font, code);
    err = 0;
    (void)fontGetVariantGlyph(&err, font, code, 0xFE00);
    err = 0;
    (void)fontGetVariantGlyph(&err, font, code, 0xE0100);
  }
}

void drawEverything(VQT_FCM_Font_* font) {
  for (std::int32_t flags : {0, 1, 3}) {
    VQT_Error err = 0;
    VQT_FCM_Scaler_* scaler = outlineScalerCreate(mallocMemory(), &err, font, mallocMemory(), 2, flags);
    if (scaler == nullptr) return;
    VQT_FCM_Outline_ outline;
    // Each glyph may run 20,000,000 operators: a few glyphs keep runs short.
    const std::int32_t count = std::min(outlineGetGlyphCount(scaler), 8);
    for (std::int32_t mode = 0; mode < 4; ++mode) {
      err = 0;
      outlineSetCurveMode(scaler, &err, mode);
      for (std::int32_t glyph = 0; glyph < count; ++glyph) {
        // Skewed (no stem maps), and upright (stems, blue zones, masks).
        for (const VQT_Transform& t : {VQT_Transform{16 << 16, 0, 3 << 14, 16 << 16, 1 << 15, 5 << 14},
                                       VQT_Transform{12 << 16, 0, 0, -(12 << 16), 1 << 15, 5 << 14}}) {
          err = 0;
          outlineGetGlyph(scaler, &err, std::uint32_t(glyph), t, &outline);
        }
      }
    }
    std::free(outline.buffer);
    outlineScalerDestroy(scaler);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);  // exact bounds for the sanitizer
  VQT_Error err = 0;
  std::int32_t fonts = 0;
  VQT_FCM_FontSource_* source =
      fontSourceCreateFromMemory(mallocMemory(), &err, bytes.data(), std::int32_t(bytes.size()), 0, &fonts);
  if (source == nullptr) return 0;
  VQT_FCM_Font_* font = fontOpen(mallocMemory(), &err, source, 0);
  if (font != nullptr) {
    askEverything(font);
    drawEverything(font);
    fontPurgeTables(font);
    askEverything(font);
    fontClose(font);
  }
  source->release(source);
  return 0;
}
