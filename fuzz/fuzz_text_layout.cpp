// The layout engine over hostile text, settings and layout tables: the
// input holds the paragraph level and element settings, UTF-16 text (bidi
// controls, marks, surrogates, any script) and byte patches applied to the
// GSUB, GPOS, GDEF and kern tables of a fixture font whose lookups cover
// every supported type. The text goes through analysis, break preparation
// with a space or East Asian justifier, automatic rotation and shaping;
// lines are composed at a width from the input (justified by its mode,
// hyphenated at points every few units when the input asks),
// placed on baselines, encoded as glyph records, walked (also as a line
// iterator with every walk flag, its records size and its debug dump) and
// released. The high bits of the first byte may also ask for large valid
// structures sized by the input: thousands of lookups sharing a ligature
// set of many ligatures (some of no components), a context of many records,
// a long Sequence or a long chained input; value records and a kern table of
// tens of thousands of subtables that push advances past 32 bits. A crash,
// a read outside the data, a hang or a leak is a finding.
#include <algorithm>
#include <cstdint>
#include <string>
#include <cstdlib>
#include <map>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/font/font_source.h"
#include "text/engine/layout/glyph_records.h"
#include "text/engine/layout/justifier.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/line_composer.h"
#include "text/engine/layout/line_dumper.h"
#include "text/engine/layout/line_iterator.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/unicode_properties.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/layout_writer.h"
#include "tools/fontwriter/sfnt_writer.h"

namespace {

namespace fw = fontwriter;

VQT_Memory_* mallocMemory() {
  static VQT_Memory_ memory{
      [](VQT_Memory_*, std::size_t size) { return std::malloc(size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

struct BaseTables {
  fw::CharMap map;
  std::map<std::string, fw::Bytes> tables;
};

// Glyphs 1-255 map Latin, digits, Arabic, Hebrew, Devanagari, Thai and marks.
const BaseTables& baseTables() {
  static const BaseTables base = [] {
    BaseTables b;
    std::uint16_t g = 1;
    auto add = [&](std::uint32_t first, std::uint32_t last) {
      for (std::uint32_t c = first; c <= last && g < 250; ++c) b.map[c] = g++;
    };
    add(0x20, 0x7E);
    add(0x300, 0x304);
    add(0x5D0, 0x5D8);
    add(0x627, 0x64E);
    add(0x915, 0x94D);
    add(0xE01, 0xE3A);
    const std::string scripts[] = {"latn", "arab", "dev2", "hebr", "thai"};
    std::vector<fw::ScriptRecord> records;
    for (const std::string& s : scripts) records.push_back({s, {{"", {0, 1, 2, 3, 4, 5, 6, 7}}}});
    b.tables["GSUB"] = fw::layoutTable(
        records,
        {{"ccmp", {0}}, {"liga", {1}}, {"init", {2}}, {"fina", {3}}, {"half", {4}}, {"rphf", {5}}, {"pres", {6}},
         {"calt", {7}}},
        {{1, 0, {fw::singleSubst({{1, 2}, {3, 4}})}},
         {4, 8, {fw::ligatureSubst({{{70, 73}, 200}, {{70, 70, 73}, 201}})}},
         {2, 0, {fw::multipleSubst({{100, {100, 101, 102}}})}},
         {3, 0, {fw::alternateSubst({{103, {104, 105}}})}},
         {5, 0, {fw::contextCoverage({{140}, {180}}, {{0, 0}, {1, 6}})}},
         {6, 0, {fw::chainCoverage({{70}}, {{71}}, {{72}}, {{0, 1}})}},
         {7, 0, {fw::extension(1, fw::singleSubstDelta({150, 151}, 3))}},
         {1, 0, {fw::singleSubstDelta({60, 61}, 1)}}});
    b.tables["GPOS"] = fw::layoutTable(
        {{"latn", {{"", {0, 1, 2, 3}}}}, {"arab", {{"", {0, 1, 2, 3}}}}, {"dev2", {{"", {0, 1, 2, 3}}}}},
        {{"kern", {0}}, {"mark", {1}}, {"curs", {2}}, {"mkmk", {3}}},
        {{2, 0, {fw::pairPos({{{34, 54}, {{0, 0, -50, 0}, {}}}, {{54, 34}, {{5, 5, 5, 5}, {1, 1, 1, 1}}}}, 15, 15)}},
         {4, 0, {fw::markBasePos({{96, 0, 50, 400}, {97, 1, 20, 300}}, {{66, {{100, 700}, {120, 650}}}}, 2)}},
         {3, 8, {fw::cursivePos({{110, {0, 0}, {500, 20}}, {111, {10, 0}, {480, -20}}})}},
         {6, 0, {fw::markBasePos({{98, 0, 0, 0}}, {{96, {{0, 200}}}}, 1)}}});
    fw::GdefFields gdef;
    for (std::uint16_t m = 96; m <= 100; ++m) gdef.glyphClasses[m] = 3;
    gdef.glyphClasses[200] = 2;
    gdef.ligatureCarets[200] = {300, 600};
    gdef.markAttachClasses[96] = 1;
    b.tables["GDEF"] = fw::gdefTable(gdef);
    b.tables["kern"] = fw::kernFormat0Table({{34, 54, -80}, {60, 61, 40}});
    return b;
  }();
  return base;
}

// A GSUB or GPOS whose 'ccmp', 'liga' and 'mark' list `lookups` lookups
// that all share one lookup table over the subtable, under every script
// (list entries may point at one table, so offsets stay forward in 16 bits).
fw::Bytes sharedLookups(std::uint32_t lookups, std::uint16_t type, const fw::BlockPtr& subtable) {
  fw::BlockPtr lookup = fw::block();
  lookup->u16(type).u16(0).u16(1).offset16(subtable);
  fw::BlockPtr lookupList = fw::block();
  fw::BlockPtr feature = fw::block();
  lookupList->u16(lookups);
  feature->u16(0).u16(lookups);
  for (std::uint32_t i = 0; i < lookups; ++i) {
    lookupList->offset16(lookup);
    feature->u16(i);
  }
  fw::BlockPtr featureList = fw::block();
  featureList->u16(3);
  for (const char* tag : {"ccmp", "liga", "mark"}) featureList->tag(tag).offset16(feature);
  fw::BlockPtr langSys = fw::block();
  langSys->u16(0).u16(0xFFFF).u16(3).u16(0).u16(1).u16(2);
  fw::BlockPtr script = fw::block();
  script->offset16(langSys).u16(0);
  fw::BlockPtr scriptList = fw::block();
  scriptList->u16(1).tag("DFLT").offset16(script);
  fw::BlockPtr root = fw::block();
  root->u32(0x00010000).offset16(scriptList).offset16(featureList).offset16(lookupList);
  return fw::serialize(root);
}

// Large valid structures, sized by count and size (mode 1-7).
void largeStructures(BaseTables& base, std::uint32_t mode, std::uint32_t count, std::uint32_t size) {
  const std::uint32_t lookups = 1 + count % 30000;
  switch (mode) {
    case 1: {  // ligatures, some of no components, in many lookups
      const std::uint32_t n = 1 + size % 30000;
      fw::BlockPtr empty = fw::block();
      empty->u16(200).u16(0);
      fw::BlockPtr real = fw::block();
      real->u16(201).u16(2).u16(73);
      fw::BlockPtr set = fw::block();
      set->u16(n);
      for (std::uint32_t k = 0; k < n; ++k) set->offset16(k + 1 == n || k % 7 == 3 ? real : empty);
      fw::BlockPtr sub = fw::block();
      sub->u16(1).offset16(fw::coverage({70})).u16(1).offset16(set);
      base.tables["GSUB"] = sharedLookups(lookups, 4, sub);
      break;
    }
    case 2: {  // a context of many records, most past the input
      const std::uint32_t n = 1 + size % 16000;
      fw::BlockPtr sub = fw::block();
      sub->u16(3).u16(2).u16(n).offset16(fw::coverage({70})).offset16(fw::coverage({71}));
      for (std::uint32_t k = 0; k < n; ++k) sub->u16(k % 5).u16(k % 3);
      base.tables["GSUB"] = sharedLookups(lookups, 5, sub);
      break;
    }
    case 3: {  // a long Sequence
      const std::uint32_t n = 1 + size % 65535;
      fw::BlockPtr sequence = fw::block();
      sequence->u16(n);
      for (std::uint32_t k = 0; k < n; ++k) sequence->u16(70 + k % 4);
      fw::BlockPtr sub = fw::block();
      sub->u16(1).offset16(fw::coverage({70})).u16(1).offset16(sequence);
      base.tables["GSUB"] = sharedLookups(lookups, 2, sub);
      break;
    }
    case 4: {  // a chained input of many coverages
      const std::uint32_t n = 1 + size % 16000;
      fw::BlockPtr coverA = fw::coverage({70, 71});
      fw::BlockPtr sub = fw::block();
      sub->u16(3).u16(0).u16(n);
      for (std::uint32_t k = 0; k < n; ++k) sub->offset16(coverA);
      sub->u16(1).offset16(fw::coverage({72})).u16(1).u16(0).u16(0);
      base.tables["GSUB"] = sharedLookups(lookups, 6, sub);
      break;
    }
    case 5:  // lookups that apply nowhere, for text of many runs
      base.tables["GSUB"] = sharedLookups(lookups, 1, fw::singleSubst({{252, 253}}));
      break;
    case 6: {  // advances past 32 bits: value records and a kern table of many subtables
      const std::int16_t v = (size & 1) != 0 ? 32767 : -32768;
      base.tables["GPOS"] = sharedLookups(lookups, 1, fw::singlePos({34, 54, 70, 96}, {v, v, v, v}));
      base.tables.erase("GSUB");
      fw::ByteOut kern;
      const std::uint32_t n = 1 + size % 70000;
      kern.u32(0x00010000);
      kern.u32(n);
      for (std::uint32_t k = 0; k < n; ++k)
        for (std::uint32_t w : {0u, 22u, 0u, 0u, 1u, 6u, 0u, 0u, 34u, 54u, std::uint32_t(std::uint16_t(v))}) kern.u16(w);
      base.tables["kern"] = kern.bytes;
      break;
    }
    case 7: {  // a Microsoft kern table of many subtables, pairs and classes
      fw::ByteOut kern;
      const std::uint32_t n = 1 + size % 0xFFFF;
      kern.u16(0);
      kern.u16(n);
      for (std::uint32_t k = 0; k < n; ++k) {
        if (k % 3 == 2) {  // format 2: glyphs 34..35 against 54..55
          for (std::uint32_t w : {0u, 38u, 0x0201u, 4u, 14u, 22u, 30u, 34u, 2u, 30u, 34u, 54u, 2u, 0u, 2u})
            kern.u16(w);
          for (std::int16_t v : {-5, 6, 7, -8}) kern.s16(v);
        } else {
          for (std::uint32_t w : {0u, 20u, 0x0001u, 1u, 6u, 0u, 0u, 34u + k % 3, 54u, std::uint32_t(std::uint16_t(-7))})
            kern.u16(w);
        }
      }
      base.tables["kern"] = kern.bytes;
      break;
    }
    default: break;
  }
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint32_t u8() { return at < size ? data[at++] : 0; }
  std::uint32_t u16() { return u8() << 8 | u8(); }
};

std::int32_t stopAfter(VQT_GlyphVisitor_*, VQT_FCM_Font_*, std::uint32_t, std::int32_t, std::uint32_t, std::uintptr_t,
                       std::int32_t, std::int32_t, std::int32_t) {
  return 0;
}

// Hyphenation points every step source units; a point's replacement is the
// range's text with a hyphen inserted there, prepared like the paragraph.
struct Hyphens {
  VQT_HyphenProvider_ provider;  // first: the callbacks cast back
  const std::u16string* text;
  VQT_FCM_Font_* font;
  VQT_Justifier_* justifier;
  std::int32_t level, step;
  struct Iterator {
    Hyphens* owner;
    std::int32_t from, to, point;
    VQT_TextStore_* store = nullptr;
  };
  Hyphens(const std::u16string* t, VQT_FCM_Font_* f, VQT_Justifier_* j, std::int32_t l, std::int32_t s)
      : text(t), font(f), justifier(j), level(l), step(s) {
    provider.begin = [](VQT_HyphenProvider_* p, VQT_Error*, std::int32_t from, std::int32_t to) -> void* {
      auto* self = reinterpret_cast<Hyphens*>(p);
      to = std::min(to, std::int32_t(self->text->size()));
      return from < to ? new Iterator{self, from, to, from} : nullptr;
    };
    provider.hasNext = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      return it->point + it->owner->step < it->to;
    };
    provider.next = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      return it->point += it->owner->step;
    };
    provider.replacement = [](void* i, VQT_Error* err, std::int32_t* first, std::int32_t* end) -> VQT_TextStore_* {
      auto* it = static_cast<Iterator*>(i);
      const Hyphens& h = *it->owner;
      textStoreRelease(it->store);
      it->store = textStoreCreate(mallocMemory(), err);
      if (it->store == nullptr) return nullptr;
      const char16_t* t = h.text->data();
      textStoreAppendText(it->store, t, std::size_t(it->from), std::size_t(it->point), utf16Next, it->from);
      textStoreAppendText(it->store, u"-", 0, 1, utf16Next, it->point);
      textStoreAppendText(it->store, t, std::size_t(it->point), std::size_t(it->to), utf16Next, it->point);
      for (std::int32_t k = 0; k < it->store->count; ++k) it->store->slots[k].font = h.font;
      paragraphAnalyse(it->store, 0, it->store->count, h.level);
      lineBreaksPrepare(it->store, 0, it->store->count, h.justifier);
      paragraphShape(it->store, 0, it->store->count, nullptr, 0);
      *first = 0;
      *end = it->store->count;
      return it->store;
    };
    provider.release = [](void* i, VQT_Error*) {
      auto* it = static_cast<Iterator*>(i);
      textStoreRelease(it->store);
      delete it;
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint32_t first = in.u8();
  const std::int32_t level = std::int32_t(first % 3);
  // One input in eight builds a large structure: each costs milliseconds.
  const std::uint32_t mode = (first & 0x1C) == 0x1C ? first >> 5 : 0;
  std::uint32_t count = 0, structureSize = 0;
  if (mode != 0) {
    count = in.u16();
    structureSize = in.u16();
  }
  const std::uint32_t settings = in.u16();
  const std::uint32_t layout = in.u16();  // width, justifier, mode, style
  const std::size_t units = std::min<std::size_t>(in.u8() * 2u, 400);
  std::u16string text;
  for (std::size_t i = 0; i < units && in.at + 1 < size; ++i) text += char16_t(in.u16());
  // Patches: table selector, offset, value.
  BaseTables base = baseTables();
  largeStructures(base, mode, count, structureSize);
  const char* names[] = {"GSUB", "GPOS", "GDEF", "kern"};
  while (in.at + 3 < size) {
    fw::Bytes& t = base.tables[names[in.u8() % 4]];
    const std::uint32_t offset = in.u16();
    const std::uint8_t value = std::uint8_t(in.u8());
    if (!t.empty()) t[offset % t.size()] = value;
  }
  fw::SfntFont f;
  fw::HeadFields head;
  head.unitsPerEm = 1000;
  f.tables["head"] = fw::headTable(head);
  f.tables["hhea"] = fw::horizontalHeader(800, -200, 0, 256);
  std::vector<std::pair<std::uint16_t, std::int16_t>> metrics;
  for (std::uint16_t g = 0; g < 256; ++g) metrics.push_back({std::uint16_t(300 + (g % 7) * 100), 0});
  f.tables["hmtx"] = fw::metricsTable(metrics);
  f.tables["maxp"] = fw::maxpTable(256, false);
  f.tables["cmap"] = fw::cmapTable({{3, 1, fw::cmapFormat4(base.map)}});
  for (auto& [tag, bytes] : base.tables) f.tables[tag] = bytes;
  const fw::Bytes bytes = fw::writeSfnt(f);

  VQT_Error err = 0;
  VQT_FCM_FontSource_* source =
      fontSourceCreateFromMemory(mallocMemory(), &err, bytes.data(), std::int32_t(bytes.size()), 0, nullptr);
  VQT_FCM_Font_* font = source != nullptr ? fontOpen(mallocMemory(), &err, source, 0) : nullptr;
  if (font == nullptr) {
    if (source != nullptr) source->release(source);
    return 0;
  }
  VQT_TextStore_* store = textStoreCreate(mallocMemory(), &err);
  textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
  for (std::int32_t i = 0; i < store->count; ++i) {
    VQT_Slot_& s = store->slots[i];
    s.font = font;
    s.props = (s.props & ~0x1FCu) | (settings & 0x1FC);  // cases, digit settings, slashed zero
    if ((settings & 0x200) != 0) slotSetRotation(s, 4);
    if ((settings & 0x400) != 0) store->bounds[i].word1 |= 1u << 3;  // no break
  }
  VQT_Justifier_* justifier = (layout & 0x100) != 0
                                  ? eastAsianJustifierCreate(mallocMemory(), &err, localeLookup("ja"))
                                  : spaceJustifierCreate(mallocMemory(), &err, localeLookup((layout & 0x200) ? "fr" : "th"));
  justifierSetMode(justifier, std::int32_t(layout >> 10 & 3) % 3);
  eastAsianJustifierSetStyle(justifier, std::int32_t(layout >> 12 & 3) % 3);
  paragraphAnalyse(store, 0, store->count, level);
  if ((settings & 0x1000) != 0)  // kerning on: the kern table and the 'kern' feature apply
    for (std::int32_t i = 0; i <= store->count; ++i) boundarySetKerning(store->bounds[i], 1);
  lineBreaksPrepare(store, 0, store->count, justifier);
  paragraphApplyAutoRotation(store, 0, store->count, (settings >> 11) & 1, 0);
  std::int32_t end = paragraphShape(store, 0, store->count, nullptr, 0);
  Hyphens hyphens(&text, font, justifier, level, std::int32_t(layout >> 14) + 1);
  const std::int32_t width = (layout & 0xFF) == 0 ? kNoWidthLimit : std::int32_t(layout & 0xFF) * 400;
  const std::int32_t set[8] = {0, 0, 0, 0, 0, 0, 1600, -400};
  for (std::int32_t start = 0, lines = 0; store->err == 0 && end == store->count && start < end && lines < 500;
       ++lines) {
    VQT_LineResult_ r{};
    end = lineCompose(store, start, end, level, width, (settings & 0x8000) != 0, justifier, nullptr, nullptr,
                      (layout >> 14) != 0 ? &hyphens.provider : nullptr, &r);
    const std::int32_t lineEnd = r.lineEnd > start ? r.lineEnd : std::min(end, start + 1);
    const std::int32_t contentEnd = std::clamp(r.contentEnd, start, lineEnd);
    lineSetBaselines(store, start, lineEnd, set);
    {
      // The line as its consumers hold it: every walk, the size and the dump.
      vqt::LineIterator line(store, start, contentEnd, lineEnd, std::int32_t(settings >> 4 & 3), level, set, nullptr,
                             nullptr);
      if (line.records != nullptr) {
        vqt::LineGlyphVisitor visitor;
        visitor.glyphCallback = [](vqt::LineGlyphVisitor*, std::int32_t, std::uint32_t, std::int32_t, std::int32_t,
                                   std::int32_t) { return std::int32_t(1); };
        visitor.clusterCallback = vqt::continueWalk;
        visitor.elementCallback = [](vqt::LineGlyphVisitor*, std::int32_t, std::int32_t, std::uintptr_t) {};
        for (std::int32_t flags : {15, 9, 6, 2}) (void)vqt::forEachLineGlyph(&line, &visitor, flags);
        (void)line.recordsSize();
        vqt::LineDumper dumper(1);
        dumper.dump(nullptr, line.records, line.rotation);
      }
    }
    VQT_GlyphRecords_* records = lineBuildGlyphRecords(store, start, contentEnd, lineEnd, level, set);
    VQT_GlyphVisitor_ visitor;
    visitor.glyph = stopAfter;
    (void)glyphRecordsWalk(records, &visitor);
    glyphRecordsFree(mallocMemory(), records);
    start = lineEnd;
  }
  if (store->err == 0) {
    // Composing from the start again undoes every replacement.
    VQT_LineResult_ r{};
    lineCompose(store, 0, store->count, level, kNoWidthLimit, false, justifier, nullptr, nullptr, nullptr, &r);
  }
  justifierRelease(justifier);
  textStoreRelease(store);
  fontClose(font);
  source->release(source);
  return 0;
}
