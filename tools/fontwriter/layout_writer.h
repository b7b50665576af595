// tools/fontwriter/layout_writer.h: OpenType layout tables for fixture
// fonts: GSUB and GPOS (script list, feature list, lookup list) over
// subtables built from blocks that link to each other by 16- or 32-bit
// offsets, and GDEF (glyph classes, mark attachment classes, ligature
// carets). Blocks are laid out depth-first after their parent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

// One block of a layout table; offsets are relative to its start.
struct Block {
  ByteOut out;
  struct Link {
    std::size_t at;
    std::shared_ptr<Block> child;
    bool wide;
  };
  std::vector<Link> links;
  Block& u16(std::uint32_t v) { out.u16(v); return *this; }
  Block& s16(std::int32_t v) { out.s16(v); return *this; }
  Block& u32(std::uint32_t v) { out.u32(v); return *this; }
  Block& tag(const std::string& t) { out.tag(t); return *this; }
  // A null child writes offset 0.
  Block& offset16(std::shared_ptr<Block> child) { links.push_back({out.size(), std::move(child), false}); out.u16(0); return *this; }
  Block& offset32(std::shared_ptr<Block> child) { links.push_back({out.size(), std::move(child), true}); out.u32(0); return *this; }
};
using BlockPtr = std::shared_ptr<Block>;
[[nodiscard]] BlockPtr block();
[[nodiscard]] Bytes serialize(const BlockPtr& root);

[[nodiscard]] BlockPtr coverage(std::vector<std::uint16_t> glyphs);        // format 1, sorted
[[nodiscard]] BlockPtr coverageRanges(std::vector<std::uint16_t> glyphs);  // format 2
[[nodiscard]] BlockPtr classDef(const std::map<std::uint16_t, std::uint16_t>& classes);  // format 2
[[nodiscard]] BlockPtr anchor(std::int16_t x, std::int16_t y);

struct LangSys {
  std::string tag;  // "" for the default
  std::vector<std::uint16_t> features;
};
struct ScriptRecord {
  std::string tag;
  std::vector<LangSys> langSystems;
};
struct FeatureRecord {
  std::string tag;
  std::vector<std::uint16_t> lookups;
};
struct Lookup {
  std::uint16_t type = 1;
  std::uint16_t flag = 0;
  std::vector<BlockPtr> subtables;
};
[[nodiscard]] Bytes layoutTable(const std::vector<ScriptRecord>& scripts, const std::vector<FeatureRecord>& features,
                                const std::vector<Lookup>& lookups);

// GSUB subtables.
[[nodiscard]] BlockPtr singleSubst(const std::map<std::uint16_t, std::uint16_t>& map);  // format 2
[[nodiscard]] BlockPtr singleSubstDelta(std::vector<std::uint16_t> glyphs, std::int16_t delta);
[[nodiscard]] BlockPtr multipleSubst(const std::map<std::uint16_t, std::vector<std::uint16_t>>& map);
[[nodiscard]] BlockPtr alternateSubst(const std::map<std::uint16_t, std::vector<std::uint16_t>>& map);
struct Ligature {
  std::vector<std::uint16_t> components;
  std::uint16_t glyph;
};
[[nodiscard]] BlockPtr ligatureSubst(const std::vector<Ligature>& ligatures);
struct LookupRecord {
  std::uint16_t sequenceIndex, lookupIndex;
};
// Context (type 5/7) and chaining context (type 6/8) of format 3.
[[nodiscard]] BlockPtr contextCoverage(const std::vector<std::vector<std::uint16_t>>& input,
                                       const std::vector<LookupRecord>& records);
[[nodiscard]] BlockPtr chainCoverage(const std::vector<std::vector<std::uint16_t>>& backtrack,
                                     const std::vector<std::vector<std::uint16_t>>& input,
                                     const std::vector<std::vector<std::uint16_t>>& lookahead,
                                     const std::vector<LookupRecord>& records);
[[nodiscard]] BlockPtr extension(std::uint16_t type, BlockPtr subtable);

// GPOS subtables (values: x placement, y placement, x advance, y advance).
struct Value {
  std::int16_t xPlacement = 0, yPlacement = 0, xAdvance = 0, yAdvance = 0;
};
[[nodiscard]] BlockPtr singlePos(std::vector<std::uint16_t> glyphs, Value v);
[[nodiscard]] BlockPtr pairPos(const std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<Value, Value>>& pairs,
                               std::uint16_t format1, std::uint16_t format2);
struct CursiveRecord {
  std::uint16_t glyph;
  std::vector<std::int16_t> entry, exit;  // {x, y} or empty
};
[[nodiscard]] BlockPtr cursivePos(const std::vector<CursiveRecord>& records);
struct MarkRecord {
  std::uint16_t glyph, markClass;
  std::int16_t x, y;
};
struct BaseRecord {
  std::uint16_t glyph;
  std::vector<std::pair<std::int16_t, std::int16_t>> anchors;  // one per class
};
[[nodiscard]] BlockPtr markBasePos(const std::vector<MarkRecord>& marks, const std::vector<BaseRecord>& bases,
                                   std::uint16_t classCount);

struct GdefFields {
  std::map<std::uint16_t, std::uint16_t> glyphClasses;
  std::map<std::uint16_t, std::uint16_t> markAttachClasses;
  std::map<std::uint16_t, std::vector<std::int16_t>> ligatureCarets;
};
[[nodiscard]] Bytes gdefTable(const GdefFields& fields);

}  // namespace fontwriter
