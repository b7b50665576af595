// tests/text/engine/fixture_fonts.h: fixture fonts for the font engine's
// tests, written with the font writer, and a malloc-backed memory record.
#pragma once

#include <cstdlib>
#include <memory>

#include "text/engine/font/font_file.h"
#include "text/engine/font/font_source.h"
#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/glyf_writer.h"
#include "tools/fontwriter/sfnt_writer.h"

namespace fixture {

inline VQT_Memory_* mallocMemory() {
  static VQT_Memory_ memory{
      [](VQT_Memory_*, std::size_t size) { return std::malloc(size); },
      [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size); },
      [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

// head, hhea, hmtx (glyphs advances 100·(i+1)), maxp, cmap (3,1) format 4 of
// the map, post; no outlines. Tests add or drop tables.
inline fontwriter::SfntFont basicFont(const fontwriter::CharMap& map, std::uint16_t unitsPerEm = 1000,
                                      std::uint16_t glyphs = 4) {
  fontwriter::SfntFont f;
  fontwriter::HeadFields head;
  head.unitsPerEm = unitsPerEm;
  head.xMax = 900;
  head.yMax = 800;
  f.tables["head"] = fontwriter::headTable(head);
  f.tables["hhea"] = fontwriter::horizontalHeader(750, -250, 90, glyphs);
  std::vector<std::pair<std::uint16_t, std::int16_t>> metrics;
  for (std::uint16_t i = 0; i < glyphs; ++i) metrics.push_back({std::uint16_t(100 * (i + 1)), 0});
  f.tables["hmtx"] = fontwriter::metricsTable(metrics);
  f.tables["maxp"] = fontwriter::maxpTable(glyphs, false);
  f.tables["cmap"] = fontwriter::cmapTable({{3, 1, fontwriter::cmapFormat4(map)}});
  f.tables["post"] = fontwriter::postTable(-100, 50);
  return f;
}

// An opened font over bytes it keeps alive; closes on destruction.
class OpenFont {
 public:
  explicit OpenFont(fontwriter::Bytes bytes) : m_bytes(std::move(bytes)) {
    m_source = fontSourceCreateFromMemory(mallocMemory(), &m_err, m_bytes.data(), std::int32_t(m_bytes.size()), 0,
                                          nullptr);
    m_font = fontOpen(mallocMemory(), &m_err, m_source, 0);
  }
  ~OpenFont() {
    fontClose(m_font);
    if (m_source != nullptr) m_source->release(m_source);
  }
  OpenFont(const OpenFont&) = delete;
  OpenFont& operator=(const OpenFont&) = delete;
  VQT_FCM_Font_* font() const { return m_font; }
  VQT_Error error() const { return m_err; }
  std::int32_t kind() const { return engineErrorKind(m_err); }

 private:
  fontwriter::Bytes m_bytes;
  VQT_Error m_err = 0;
  VQT_FCM_FontSource_* m_source = nullptr;
  VQT_FCM_Font_* m_font = nullptr;
};

}  // namespace fixture
