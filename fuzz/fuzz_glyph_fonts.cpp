// The glyph renderer's reading of SWF fonts: the input is a SWF file whose
// DefineFont family and DefineFontAlignZones tags are handled in order (the
// first input byte picks the version the file claims) and whose
// CSMTextSettings bodies go through the settings reader. Then every code of
// every font's code table (and a few codes the fonts lack) is built into
// path data from its glyph shape, each built glyph gets its zones copied
// from the font, and the font's cutoff table is looked up; fonts small
// enough to measure in bounded time are measured once with the zone
// analysis on, which walks every glyph again. Invariants that trap: built
// data has at least two elements, its code, and element types 0 to 2.
// A crash, a read outside the data, undefined behaviour or a leak is a
// finding.
#include <cstdint>
#include <memory>
#include <vector>

#include "player/display/csm_settings.h"
#include "fuzz/definition_movie.h"
#include "player/swf/definition_tags.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/quillet.h"
#include "text/quillet/sadf_path.h"

namespace {

constexpr std::uint16_t kCsmTextSettingsTag = 74;
// The analysis samples two grids per glyph and seven for the font, each
// costing up to one pass per outline segment: fonts are measured only while
// their glyphs stay this small in count and elements.
constexpr std::uint32_t kMaxMeasuredGlyphs = 32;
constexpr std::int64_t kMaxMeasuredElements = 4096;

class GlyphFontFuzzHost : public CorruptFlagHost {
 public:
  std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override { return quillet::createMovieCSMTables(); }
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Builds one glyph; the number of its elements (0 when nothing was built).
std::int64_t buildGlyph(quillet::Quillet& q, SCharacter& font, std::uint32_t code) {
  quillet::SADFPath path(&q, &font, code);
  if (!path.buildFromSwfFont(nullptr)) {
    check(!path.hasData() || path.outline()->elementCount >= 2);
    return 0;
  }
  quillet::SADFPathData* data = path.outline();
  check(data->elementCount >= 2 && data->code == (code & 0xFFFF));
  for (std::int32_t i = 0; i < data->elementCount; ++i) check(data->elements[i].type >= 0 && data->elements[i].type <= 2);
  q.analyseFont(&font, data, nullptr);
  return data->elementCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  std::vector<std::uint8_t> file(data + 1, data + size);
  file[3] = std::uint8_t(4 + data[0] % 8);
  GlyphFontFuzzHost host;
  ScriptPlayer movie(host);
  movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
  if (movie.m_status != 0 || !movie.m_headerParsed) return 0;
  movie.m_pos = movie.m_timelineStart;
  std::vector<std::uint16_t> ids;
  std::int64_t seen = 0;
  for (int tags = 0; tags < 10000; ++tags) {
    const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
    if (code <= 0) break;
    SParser peek = movie;
    ids.push_back(peek.getWord());
    if (code == kCsmTextSettingsTag) {
      // The body after the text id, as a text character keeps it.
      const std::int32_t length = movie.m_tagEnd - movie.m_pos - 2;
      const std::uint8_t* body = length >= 0 ? movie.m_data + movie.m_pos + 2 : nullptr;
      std::unique_ptr<CSMSettings> settings(CSMSettings::readFromSWF(body, length, nullptr, ids.back()));
      seen += settings->antiAliasType + settings->gridFitType + (settings->thickness == settings->thickness);
    } else {
      host.corrupt = false;
      handleDefinitionTag(movie, static_cast<std::uint16_t>(code));
    }
    movie.m_error = false;
    movie.m_pos = movie.m_tagEnd;
  }

  quillet::Quillet q(nullptr, movie.swfVersion());
  for (std::uint16_t id : ids) {
    SCharacter* c = movie.findCharacter(id);
    if (c == nullptr || c->type != kCharFont) continue;
    seen += q.findTableForFont(&movie, "Arial", *c) != nullptr;
    quillet::SwfGlyphTable table;
    if (!quillet::swfGlyphTableOf(*c, table)) continue;
    const std::int64_t codeTable = table.offset(table.glyphCount);
    std::int64_t elements = 0;
    std::uint32_t glyphs = 0;
    for (std::uint32_t i = 0; i < table.glyphCount; ++i) {
      const std::int64_t glyphCode = table.code(codeTable, i);
      if (glyphCode < 0) break;
      elements += buildGlyph(q, *c, std::uint32_t(glyphCode));
      ++glyphs;
    }
    for (std::uint32_t missing : {0x0u, 0xFFFFu, 0x1005Au}) seen += buildGlyph(q, *c, missing);
    if (glyphs <= kMaxMeasuredGlyphs && elements <= kMaxMeasuredElements) {
      q.m_analyseFonts = true;
      quillet::SADFPathData probe{};
      probe.code = 'Z';
      q.analyseFont(c, &probe, nullptr);
      q.m_analyseFonts = false;
      seen += probe.zoneMask;
    }
    seen += elements;
  }
  return seen == -1 ? 1 : 0;
}
