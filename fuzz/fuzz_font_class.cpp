// The Font class's reading of font characters: the input holds a choice
// byte, then the body of a font tag (font id 1): DefineFont with a
// DefineFontInfo whose body follows a 16-bit length, DefineFont2,
// DefineFont3 or DefineFont4. The tags go through the definition-tag
// handlers; then the font is described as the Font class describes it (its
// name, style and type), its code table located and every code unit below
// 0x200, and a few above, looked up. A crash, a read outside the data,
// undefined behaviour or a hang is a finding.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/text/font_class.h"
#include "fuzz/definition_movie.h"
#include "fuzz/leak_check_pause.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

constexpr std::uint16_t kFontTags[] = {10, 48, 75, 91};
constexpr std::uint16_t kDefineFontInfo = 13;
constexpr std::uint16_t kDefineFontInfo2 = 62;

using FontFuzzHost = CorruptFlagHost;

struct Input {
  std::uint8_t choices = 0;
  std::vector<std::uint8_t> font, info;
};

bool readInput(const std::uint8_t* data, std::size_t size, Input& out) {
  return splitDefinitionInput(data, size, 3, out.choices, out.font, out.info);
}

void readFont(const Input& in) {
  const std::uint16_t tag = kFontTags[in.choices & 3];
  swfw::TagStream stream;
  stream.add(swfw::fileAttributes(swfw::kActionScript3));
  std::vector<std::uint8_t> fontBody{1, 0}, infoBody{1, 0};
  fontBody.insert(fontBody.end(), in.font.begin(), in.font.end());
  infoBody.insert(infoBody.end(), in.info.begin(), in.info.end());
  stream.add(swfw::Tag{tag, fontBody, true});
  if (tag == 10) stream.add(swfw::Tag{(in.choices & 4) ? kDefineFontInfo2 : kDefineFontInfo, infoBody, true});
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frameCount = 1;
  header.version = 10;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, stream);
  FontFuzzHost host;
  ScriptPlayer movie(host);
  readDefinitionTags(movie, file, 6);
  SCharacter* font = movie.findCharacter(1);
  zemplar::FontDescription description;
  static_cast<void>(zemplar::FontObject::describe(font, description));
  const std::int32_t codeTable = zemplar::FontObject::codeTableOffset(font);
  if (codeTable < 0) return;
  volatile std::int32_t found = 0;
  for (std::uint32_t code = 0; code < 0x200; ++code) {
    if (zemplar::FontObject::glyphIndex(font, codeTable, char16_t(code)) >= 0) found = found + 1;
  }
  for (char16_t code : {char16_t(0x7FFF), char16_t(0xFFFE), char16_t(0xFFFF)}) {
    if (zemplar::FontObject::glyphIndex(font, codeTable, code) >= 0) found = found + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  Input input;
  if (!readInput(data, size, input)) return 0;
  LeakCheckPause pause;
  runHeadlessPlayer<HeadlessPlayer>([&](CorePlayer&, VirtualClock&) { readFont(input); });
  return 0;
}
