// The font definitions of a movie: the input is a SWF file whose DefineFont
// family, DefineFontInfo/2, DefineFontAlignZones and DefineFont4 tags are
// handled in order, after which every font is looked at (its code-table
// offset, bounds, kerning and zones) and looked up by name and style in the
// movie's tables. The first input byte picks the version the file claims
// (older rules up to 5, variants from 9). A crash, a read outside the data
// or a leak is a finding.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/definition_movie.h"
#include "player/swf/definition_tags.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

using FontFuzzHost = CorruptFlagHost;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  std::vector<std::uint8_t> file(data + 1, data + size);
  file[3] = std::uint8_t(4 + data[0] % 8);
  FontFuzzHost host;
  ScriptPlayer movie(host);
  movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
  if (movie.m_status != 0 || !movie.m_headerParsed) return 0;
  movie.m_pos = movie.m_timelineStart;
  std::vector<std::uint16_t> ids;
  for (int tags = 0; tags < 10000; ++tags) {
    const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
    if (code <= 0) break;
    SParser peek = movie;
    ids.push_back(peek.getWord());
    // A corrupt font stops nothing here: every later tag is still tried.
    host.corrupt = false;
    handleDefinitionTag(movie, static_cast<std::uint16_t>(code));
    movie.m_error = false;
    movie.m_pos = movie.m_tagEnd;
  }
  std::int64_t seen = 0;
  for (std::uint16_t id : ids) {
    const SCharacter* c = movie.findCharacter(id);
    if (c == nullptr || c->type != kCharFont) continue;
    seen += getCodeTableOffset(*c);
    if (const FontCharacterObject* font = fontCharacterData(*c)) {
      for (const SRECT& r : font->glyphBounds) seen += r.xmax - r.xmin;
      if (font->kerning) seen += std::int64_t(font->kerning->size());
      if (font->zones) seen += std::int64_t(font->zones->size());
      if (c->hasData()) seen += c->data[c->dataLength - 1];
    }
  }
  for (const auto& [key, font] : movie.m_fontNames) {
    const std::string name = key.substr(1);
    // The key's own style finds the first font of that name and style.
    if (findFontByStyle(movie, name, std::uint8_t(key[0]) - 32u, false, false) != font) __builtin_trap();
    for (std::uint32_t style = 0; style < 4; ++style) seen += findFontByStyle(movie, name, style, false, true) != nullptr;
    seen += findFont(movie, name) != nullptr;
  }
  for (const auto& [key, font] : movie.m_outlineFontNames) seen += findFontByStyle(movie, key.substr(1), 0, true, true) != nullptr;
  return seen == -1 ? 1 : 0;
}
