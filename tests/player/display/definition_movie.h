// tests/player/display/definition_movie.h: characters defined from a
// swfwriter movie by the definition-tag handlers, placing them on a test
// stage, reading pixels of the memory canvas a stage renders into, and the
// body of a morph shape.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/swf/definition_tags.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/swf/test_movie_host.h"
#include "tests/render/render_test_support.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_test {

// A movie of definition tags (and the frames of embedded video streams), run
// through the handlers as the dispatcher would; its characters are what the
// tests place.
class DefinitionMovie {
 public:
  explicit DefinitionMovie(const std::vector<swfw::Tag>& tags) : movie(host) {
    swfw::TagStream stream;
    stream.add(swfw::fileAttributes(swfw::kActionScript3));
    for (const swfw::Tag& t : tags) stream.add(t);
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.frameCount = 1;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    for (;;) {
      const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
      if (code <= 1) break;
      // Video frames go to their stream's character, as the frame does.
      if (code == swfw::kVideoFrame) {
        handleVideoFrame(movie);
      } else {
        handleDefinitionTag(movie, std::uint16_t(code));
      }
      movie.m_pos = movie.m_tagEnd;
    }
  }
  SCharacter* character(std::uint16_t id) { return movie.findCharacter(id); }

  TestMovieHost host;
  std::vector<std::uint8_t> file;
  ScriptPlayer movie;
};

// Places the character under parent (null: the stage's root).
inline SObject* placeCharacter(StageFixture& f, SCharacter* character, std::int32_t depth,
                               const MATRIX& matrix = MATRIX{}, SObject* parent = nullptr) {
  PlaceInfo info;
  info.character = character;
  info.depth = depth;
  info.matrix = matrix;
  info.flags |= PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
  return DisplayList::placeObject(*f.player, parent != nullptr ? parent : &f.root(), info);
}

// 0xAARRGGBB of a premultiplied canvas pixel.
inline std::uint32_t pixelAt(const render_test::MemoryCanvas& canvas, std::int32_t x, std::int32_t y) {
  return reinterpret_cast<const std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
}

inline bool closeTo(std::uint32_t a, std::uint32_t b, std::int32_t tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(std::int32_t(a >> shift & 0xFF) - std::int32_t(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

// The body of a morph shape from a red square at (100..500) to a blue one
// at (300..800): offset, morph styles, start edges, end edges.
inline std::vector<std::uint8_t> morphSquares() {
  swfw::SwfBytes styles;
  styles.u8(1);
  styles.u8(0x00);
  styles.rgba({255, 0, 0, 255});
  styles.rgba({0, 0, 255, 255});
  styles.u8(0);
  swfw::ShapeBuilder start;
  start.fill0(1).rectangle({100, 500, 100, 500});
  swfw::ShapeBuilder end;
  end.fill0(1).moveTo(300, 300).lineBy(500, 0).lineBy(0, 500).lineBy(-500, 0).lineBy(0, -500);
  const std::vector<std::uint8_t> startEdges = start.shape(), endEdges = end.shape();
  const auto offset = std::uint32_t(styles.bytes().size() + startEdges.size());
  std::vector<std::uint8_t> body;
  for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(offset >> (8 * i)));
  body.insert(body.end(), styles.bytes().begin(), styles.bytes().end());
  body.insert(body.end(), startEdges.begin(), startEdges.end());
  body.insert(body.end(), endEdges.begin(), endEdges.end());
  return body;
}

}  // namespace display_test
