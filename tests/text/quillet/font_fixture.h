// tests/text/quillet/font_fixture.h: movies with embedded fonts for the glyph
// renderer's tests, written by the SWF writer and loaded into a movie with
// a recording host; glyph shapes and hand-laid font bodies (8-bit codes,
// code table anywhere) that the writer does not make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/swf/font_tags.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "text/quillet/csm_tables.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace quillet_fonts {

using Bytes = std::vector<std::uint8_t>;

// A host whose movies keep the renderer's table sets.
class TableMovieHost : public TestMovieHost {
 public:
  std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override { return quillet::createMovieCSMTables(); }
};

struct FontMovie {
  TableMovieHost host;
  Bytes file;
  ScriptPlayer movie{host};

  explicit FontMovie(const std::vector<swfw::Tag>& tags, std::uint8_t version = 10) {
    swfw::TagStream stream;
    for (const swfw::Tag& t : tags) stream.add(t);
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.gotoFrame(0, false);
  }
  SCharacter* character(std::uint16_t id) { return movie.findCharacter(id); }
  FontCharacterObject* font(std::uint16_t id) {
    SCharacter* c = character(id);
    return c != nullptr ? fontCharacterData(*c) : nullptr;
  }
};

// A closed rectangle glyph in shape units, filled by style 1.
inline Bytes rectangleGlyph(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  swfw::ShapeBuilder s;
  s.fill1(1).rectangle({x0, x1, y0, y1});
  return s.shape();
}

// SHAPE records written one by one (the shape builder merges consecutive
// style changes): one fill bit, no line bits, 16-bit fields.
class ShapeRecords {
 public:
  ShapeRecords() {
    m_bytes.ub(4, 1);
    m_bytes.ub(4, 0);
  }
  // A style-change record: an optional move, fill0 and fill1 indices (0:
  // not changed).
  ShapeRecords& change(bool move, std::int32_t x, std::int32_t y, std::uint32_t fill0, std::uint32_t fill1) {
    m_bytes.ub(1, 0);
    m_bytes.ub(1, 0);  // no new styles
    m_bytes.ub(1, 0);  // no line style
    m_bytes.ub(1, fill1 != 0);
    m_bytes.ub(1, fill0 != 0);
    m_bytes.ub(1, move);
    if (move) {
      m_bytes.ub(5, 20);
      m_bytes.sb(20, x);
      m_bytes.sb(20, y);
    }
    if (fill0 != 0) m_bytes.ub(1, fill0);
    if (fill1 != 0) m_bytes.ub(1, fill1);
    return *this;
  }
  ShapeRecords& line(std::int32_t dx, std::int32_t dy) {
    m_bytes.ub(1, 1);
    m_bytes.ub(1, 1);
    m_bytes.ub(4, 14);
    m_bytes.ub(1, 1);  // general line
    m_bytes.sb(16, dx);
    m_bytes.sb(16, dy);
    return *this;
  }
  ShapeRecords& curve(std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady) {
    m_bytes.ub(1, 1);
    m_bytes.ub(1, 0);
    m_bytes.ub(4, 14);
    m_bytes.sb(16, cdx);
    m_bytes.sb(16, cdy);
    m_bytes.sb(16, adx);
    m_bytes.sb(16, ady);
    return *this;
  }
  Bytes end() {
    m_bytes.ub(6, 0);
    m_bytes.align();
    return m_bytes.take();
  }

 private:
  swfw::SwfBytes m_bytes;
};

inline swfw::FontGlyph glyph(std::uint16_t code, const Bytes& shape) {
  swfw::FontGlyph g;
  g.code = code;
  g.shape = shape;
  return g;
}

inline swfw::Font fontOf(std::uint16_t id, const std::string& name, const std::vector<swfw::FontGlyph>& glyphs) {
  swfw::Font f;
  f.id = id;
  f.name = name;
  f.glyphs = glyphs;
  return f;
}

// A DefineFont2 (or 3) body laid out by hand: 16-bit offsets and 8-bit codes
// unless asked otherwise; with codesFirst the code table comes before the
// glyph shapes (the offsets say where everything is).
struct HandFont {
  std::uint16_t id = 1;
  std::string name = "Hand";
  std::uint8_t flags = 0;  // font flags; wide codes and offsets follow the fields below
  bool wideCodes = false;
  bool wideOffsets = false;
  bool codesFirst = false;
  std::vector<std::pair<std::uint16_t, Bytes>> glyphs;

  swfw::Tag tag(bool defineFont3 = false) const {
    swfw::SwfBytes b;
    b.u16(id);
    b.u8(std::uint8_t(flags | (wideCodes ? 0x04 : 0) | (wideOffsets ? 0x08 : 0)));
    b.u8(0);
    b.u8(std::uint8_t(name.size()));
    for (char c : name) b.u8(std::uint8_t(c));
    b.u16(std::uint16_t(glyphs.size()));
    const std::size_t entry = wideOffsets ? 4 : 2;
    const std::size_t codeBytes = glyphs.size() * (wideCodes ? 2 : 1);
    std::size_t at = (glyphs.size() + 1) * entry;
    const auto offset = [&](std::size_t v) {
      if (wideOffsets) {
        b.u32(std::uint32_t(v));
      } else {
        b.u16(std::uint16_t(v));
      }
    };
    const std::size_t codeTable = codesFirst ? at : [&] {
      std::size_t end = at;
      for (const auto& g : glyphs) end += g.second.size();
      return end;
    }();
    std::size_t shapeAt = codesFirst ? at + codeBytes : at;
    for (const auto& g : glyphs) {
      offset(shapeAt);
      shapeAt += g.second.size();
    }
    offset(codeTable);
    const auto codes = [&] {
      for (const auto& g : glyphs) {
        if (wideCodes) {
          b.u16(g.first);
        } else {
          b.u8(std::uint8_t(g.first));
        }
      }
    };
    if (codesFirst) codes();
    for (const auto& g : glyphs) b.raw(g.second);
    if (!codesFirst) codes();
    return swfw::Tag{std::uint16_t(defineFont3 ? 75 : 48), b.bytes()};
  }
};

}  // namespace quillet_fonts
