// tools/fontwriter/layout_writer.cpp: block layout with offset fixups and
// the layout subtables of the fixture fonts.
#include "tools/fontwriter/layout_writer.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

namespace fontwriter {

// Builds a layout table as a graph of blocks and turns it into bytes in a single walk. The
// subtable functions return unplaced blocks whose child offsets are written as zero and remembered
// as links; layoutTable and gdefTable gather blocks under a root and hand it to serialize, which
// places them and fills in the offsets. Arrays that run parallel to a coverage table have to
// follow its ascending glyph order, so the builders take such entries from ordered maps or sort
// them first.
BlockPtr block() { return std::make_shared<Block>(); }

namespace {

// Places a block and, after it, its children; offsets point back into it.
std::size_t place(const BlockPtr& b, ByteOut& out, std::unordered_map<const Block*, std::size_t>& placed) {
  // A block reached again through another link is not written twice; its first position is reused.
  const auto found = placed.find(b.get());
  if (found != placed.end()) return found->second;
  const std::size_t at = out.size();
  placed[b.get()] = at;
  out.append(b->out.bytes);
  for (const Block::Link& link : b->links) {
    if (link.child == nullptr) continue;
    // Offsets count from the start of the parent block, not from the offset field. Behind a 6-byte
    // delta substitution the coverage lands at once, so the field at byte 2 gets 6. A narrow link
    // reaches at most 65535 bytes, including everything placed between parent and child.
    const std::size_t child = place(link.child, out, placed);
    if (link.wide) out.put32(at + link.at, std::uint32_t(child - at));
    else out.put16(at + link.at, std::uint32_t(child - at));
  }
  return at;
}

// The set bits choose the fields, lowest first: format 5 writes x placement, then x advance, 4
// bytes in all. Bits above 8 write nothing, so formats must stay within 0 to 15.
void writeValue(Block& b, const Value& v, std::uint16_t format) {
  if (format & 1) b.s16(v.xPlacement);
  if (format & 2) b.s16(v.yPlacement);
  if (format & 4) b.s16(v.xAdvance);
  if (format & 8) b.s16(v.yAdvance);
}

std::vector<std::uint16_t> sorted(std::vector<std::uint16_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

Bytes serialize(const BlockPtr& root) {
  ByteOut out;
  std::unordered_map<const Block*, std::size_t> placed;
  place(root, out, placed);
  return out.bytes;
}

BlockPtr coverage(std::vector<std::uint16_t> glyphs) {
  glyphs = sorted(std::move(glyphs));
  BlockPtr b = block();
  b->u16(1).u16(std::uint32_t(glyphs.size()));
  for (std::uint16_t g : glyphs) b->u16(g);
  return b;
}

BlockPtr coverageRanges(std::vector<std::uint16_t> glyphs) {
  glyphs = sorted(std::move(glyphs));
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  for (std::uint16_t g : glyphs) {
    // The sum is done in int, so 0xFFFF + 1 does not wrap to 0. Glyphs 3, 4, 5, 9 become the
    // ranges 3-5 and 9-9.
    if (!ranges.empty() && ranges.back().second + 1 == g) ranges.back().second = g;
    else ranges.push_back({g, g});
  }
  BlockPtr b = block();
  b->u16(2).u16(std::uint32_t(ranges.size()));
  std::uint32_t index = 0;
  for (const auto& [first, last] : ranges) {
    // Each range stores the coverage index of its first glyph: 3-5 starts at 0, and 9-9 at 3.
    b->u16(first).u16(last).u16(index);
    index += last - first + 1u;
  }
  return b;
}

BlockPtr classDef(const std::map<std::uint16_t, std::uint16_t>& classes) {
  BlockPtr b = block();
  b->u16(2).u16(std::uint32_t(classes.size()));
  // One range per glyph, ascending thanks to the map; glyphs left out belong to class 0.
  for (const auto& [glyph, c] : classes) b->u16(glyph).u16(glyph).u16(c);
  return b;
}

BlockPtr anchor(std::int16_t x, std::int16_t y) {
  BlockPtr b = block();
  b->u16(1).s16(x).s16(y);
  return b;
}

Bytes layoutTable(const std::vector<ScriptRecord>& scripts, const std::vector<FeatureRecord>& features,
                  const std::vector<Lookup>& lookups) {
  BlockPtr scriptList = block();
  scriptList->u16(std::uint32_t(scripts.size()));
  for (const ScriptRecord& s : scripts) {
    BlockPtr script = block();
    BlockPtr defaultLang;
    std::vector<std::pair<std::string, BlockPtr>> langs;
    for (const LangSys& l : s.langSystems) {
      BlockPtr ls = block();
      // No lookup order, and 0xFFFF for no required feature. The indices that follow are positions
      // in the features vector.
      ls->u16(0).u16(0xFFFF).u16(std::uint32_t(l.features.size()));
      for (std::uint16_t f : l.features) ls->u16(f);
      // An empty tag marks the default language system, which has its own offset field instead of
      // a tagged record. Without one, the pointer stays null and the offset 0.
      if (l.tag.empty()) defaultLang = ls;
      else langs.push_back({l.tag, ls});
    }
    script->offset16(defaultLang).u16(std::uint32_t(langs.size()));
    for (auto& [tag, ls] : langs) script->tag(tag).offset16(ls);
    scriptList->tag(s.tag).offset16(script);
  }
  BlockPtr featureList = block();
  featureList->u16(std::uint32_t(features.size()));
  for (const FeatureRecord& f : features) {
    BlockPtr feature = block();
    feature->u16(0).u16(std::uint32_t(f.lookups.size()));
    // These are positions in the lookups vector, so reordering lookups means renumbering them here
    // and in context records.
    for (std::uint16_t l : f.lookups) feature->u16(l);
    featureList->tag(f.tag).offset16(feature);
  }
  BlockPtr lookupList = block();
  lookupList->u16(std::uint32_t(lookups.size()));
  for (const Lookup& l : lookups) {
    BlockPtr lookup = block();
    lookup->u16(l.type).u16(l.flag).u16(std::uint32_t(l.subtables.size()));
    for (const BlockPtr& s : l.subtables) lookup->offset16(s);
    lookupList->offset16(lookup);
  }
  BlockPtr root = block();
  root->u32(0x00010000).offset16(scriptList).offset16(featureList).offset16(lookupList);
  return serialize(root);
}

BlockPtr singleSubst(const std::map<std::uint16_t, std::uint16_t>& map) {
  std::vector<std::uint16_t> glyphs;
  for (const auto& [from, to] : map) glyphs.push_back(from);
  BlockPtr b = block();
  // Ascending map keys match the sorted coverage, so the target at index i belongs to the glyph at
  // coverage index i.
  b->u16(2).offset16(coverage(glyphs)).u16(std::uint32_t(map.size()));
  for (const auto& [from, to] : map) b->u16(to);
  return b;
}

BlockPtr singleSubstDelta(std::vector<std::uint16_t> glyphs, std::int16_t delta) {
  BlockPtr b = block();
  b->u16(1).offset16(coverage(std::move(glyphs))).s16(delta);
  return b;
}

namespace {

// Multiple and alternate substitution share this byte layout; only the lookup type set by the
// caller tells a reader whether a list is a sequence or a choice.
BlockPtr sequenceSubst(const std::map<std::uint16_t, std::vector<std::uint16_t>>& map) {
  std::vector<std::uint16_t> glyphs;
  for (const auto& [from, to] : map) glyphs.push_back(from);
  BlockPtr b = block();
  b->u16(1).offset16(coverage(glyphs)).u16(std::uint32_t(map.size()));
  for (const auto& [from, to] : map) {
    BlockPtr seq = block();
    seq->u16(std::uint32_t(to.size()));
    for (std::uint16_t g : to) seq->u16(g);
    b->offset16(seq);
  }
  return b;
}

}  // namespace

BlockPtr multipleSubst(const std::map<std::uint16_t, std::vector<std::uint16_t>>& map) { return sequenceSubst(map); }
BlockPtr alternateSubst(const std::map<std::uint16_t, std::vector<std::uint16_t>>& map) { return sequenceSubst(map); }

BlockPtr ligatureSubst(const std::vector<Ligature>& ligatures) {
  std::map<std::uint16_t, std::vector<const Ligature*>> sets;
  // Grouping by first glyph needs at least one component in each ligature. Input order is kept
  // within a set and readers take the first match, so longer ligatures should come before their
  // own prefixes.
  for (const Ligature& l : ligatures) sets[l.components.front()].push_back(&l);
  std::vector<std::uint16_t> firsts;
  for (const auto& [g, set] : sets) firsts.push_back(g);
  BlockPtr b = block();
  b->u16(1).offset16(coverage(firsts)).u16(std::uint32_t(sets.size()));
  for (const auto& [g, set] : sets) {
    BlockPtr s = block();
    s->u16(std::uint32_t(set.size()));
    for (const Ligature* l : set) {
      BlockPtr lig = block();
      // The count includes the first component, but only the rest are written, since the coverage
      // already gives it: components 10, 10, 12 write 3, 10, 12.
      lig->u16(l->glyph).u16(std::uint32_t(l->components.size()));
      for (std::size_t k = 1; k < l->components.size(); ++k) lig->u16(l->components[k]);
      s->offset16(lig);
    }
    b->offset16(s);
  }
  return b;
}

BlockPtr contextCoverage(const std::vector<std::vector<std::uint16_t>>& input, const std::vector<LookupRecord>& records) {
  BlockPtr b = block();
  b->u16(3).u16(std::uint32_t(input.size())).u16(std::uint32_t(records.size()));
  for (const auto& c : input) b->offset16(coverage(c));
  for (const LookupRecord& r : records) b->u16(r.sequenceIndex).u16(r.lookupIndex);
  return b;
}

BlockPtr chainCoverage(const std::vector<std::vector<std::uint16_t>>& backtrack,
                       const std::vector<std::vector<std::uint16_t>>& input,
                       const std::vector<std::vector<std::uint16_t>>& lookahead,
                       const std::vector<LookupRecord>& records) {
  BlockPtr b = block();
  b->u16(3).u16(std::uint32_t(backtrack.size()));
  // Backtrack positions count away from the input, so the first entry covers the glyph right
  // before it.
  for (const auto& c : backtrack) b->offset16(coverage(c));
  b->u16(std::uint32_t(input.size()));
  for (const auto& c : input) b->offset16(coverage(c));
  b->u16(std::uint32_t(lookahead.size()));
  for (const auto& c : lookahead) b->offset16(coverage(c));
  b->u16(std::uint32_t(records.size()));
  for (const LookupRecord& r : records) b->u16(r.sequenceIndex).u16(r.lookupIndex);
  return b;
}

BlockPtr extension(std::uint16_t type, BlockPtr subtable) {
  BlockPtr b = block();
  // The type is that of the wrapped subtable; the lookup holding this block takes the extension
  // type itself. The 32-bit link lets the subtable lie beyond the reach of a 16-bit offset.
  b->u16(1).u16(type).offset32(std::move(subtable));
  return b;
}

BlockPtr singlePos(std::vector<std::uint16_t> glyphs, Value v) {
  BlockPtr b = block();
  b->u16(1).offset16(coverage(std::move(glyphs))).u16(15);
  // Format 15 writes all four fields, and this one value serves every covered glyph.
  writeValue(*b, v, 15);
  return b;
}

BlockPtr pairPos(const std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<Value, Value>>& pairs,
                 std::uint16_t format1, std::uint16_t format2) {
  std::map<std::uint16_t, std::vector<std::pair<std::uint16_t, std::pair<Value, Value>>>> sets;
  // The map orders by first glyph, then second, so each set fills in ascending second-glyph order,
  // as searching readers need. Both formats hold for all sets; a format of 0 writes no value.
  for (const auto& [key, values] : pairs) sets[key.first].push_back({key.second, values});
  std::vector<std::uint16_t> firsts;
  for (const auto& [g, set] : sets) firsts.push_back(g);
  BlockPtr b = block();
  b->u16(1).offset16(coverage(firsts)).u16(format1).u16(format2).u16(std::uint32_t(sets.size()));
  for (const auto& [g, set] : sets) {
    BlockPtr s = block();
    s->u16(std::uint32_t(set.size()));
    for (const auto& [second, values] : set) {
      s->u16(second);
      writeValue(*s, values.first, format1);
      writeValue(*s, values.second, format2);
    }
    b->offset16(s);
  }
  return b;
}

BlockPtr cursivePos(const std::vector<CursiveRecord>& records) {
  std::vector<CursiveRecord> byGlyph = records;
  // Records must line up with the sorted coverage. Coverage drops repeated glyphs while the record
  // count does not, so each glyph may have only one record.
  std::sort(byGlyph.begin(), byGlyph.end(), [](const CursiveRecord& a, const CursiveRecord& b) { return a.glyph < b.glyph; });
  std::vector<std::uint16_t> glyphs;
  for (const CursiveRecord& r : byGlyph) glyphs.push_back(r.glyph);
  BlockPtr b = block();
  b->u16(1).offset16(coverage(glyphs)).u16(std::uint32_t(byGlyph.size()));
  for (const CursiveRecord& r : byGlyph) {
    // An empty vector becomes offset 0, meaning no anchor; otherwise it must hold both x and y.
    b->offset16(r.entry.empty() ? nullptr : anchor(r.entry[0], r.entry[1]));
    b->offset16(r.exit.empty() ? nullptr : anchor(r.exit[0], r.exit[1]));
  }
  return b;
}

BlockPtr markBasePos(const std::vector<MarkRecord>& marks, const std::vector<BaseRecord>& bases, std::uint16_t classCount) {
  std::vector<MarkRecord> m = marks;
  std::sort(m.begin(), m.end(), [](const MarkRecord& a, const MarkRecord& b) { return a.glyph < b.glyph; });
  std::vector<BaseRecord> bs = bases;
  std::sort(bs.begin(), bs.end(), [](const BaseRecord& a, const BaseRecord& b) { return a.glyph < b.glyph; });
  std::vector<std::uint16_t> markGlyphs, baseGlyphs;
  for (const MarkRecord& r : m) markGlyphs.push_back(r.glyph);
  for (const BaseRecord& r : bs) baseGlyphs.push_back(r.glyph);
  BlockPtr markArray = block();
  markArray->u16(std::uint32_t(m.size()));
  for (const MarkRecord& r : m) markArray->u16(r.markClass).offset16(anchor(r.x, r.y));
  BlockPtr baseArray = block();
  baseArray->u16(std::uint32_t(bs.size()));
  // One row per base with classCount columns: a class without an anchor gets offset 0, and anchors
  // past classCount are left out. Mark classes must stay below classCount to have a column.
  for (const BaseRecord& r : bs)
    for (std::uint16_t c = 0; c < classCount; ++c)
      baseArray->offset16(c < r.anchors.size() ? anchor(r.anchors[c].first, r.anchors[c].second) : nullptr);
  BlockPtr b = block();
  b->u16(1).offset16(coverage(markGlyphs)).offset16(coverage(baseGlyphs)).u16(classCount);
  b->offset16(markArray).offset16(baseArray);
  return b;
}

Bytes gdefTable(const GdefFields& fields) {
  // Stays null without carets, which writes offset 0 in the root.
  BlockPtr carets;
  if (!fields.ligatureCarets.empty()) {
    std::vector<std::uint16_t> glyphs;
    for (const auto& [g, list] : fields.ligatureCarets) glyphs.push_back(g);
    carets = block();
    carets->offset16(coverage(glyphs)).u16(std::uint32_t(glyphs.size()));
    for (const auto& [g, list] : fields.ligatureCarets) {
      BlockPtr lig = block();
      lig->u16(std::uint32_t(list.size()));
      for (std::int16_t x : list) {
        BlockPtr value = block();
        value->u16(1).s16(x);
        lig->offset16(value);
      }
      carets->offset16(lig);
    }
  }
  BlockPtr root = block();
  root->u32(0x00010000);
  root->offset16(fields.glyphClasses.empty() ? nullptr : classDef(fields.glyphClasses));
  root->u16(0);
  root->offset16(carets);
  root->offset16(fields.markAttachClasses.empty() ? nullptr : classDef(fields.markAttachClasses));
  return serialize(root);
}

}  // namespace fontwriter
