// text/engine/layout/ot_lookups.cpp: feature selection, lookup lists and
// the GSUB and GPOS subtable types over a text store. Table reads go
// through the font's bounds-checked readers, so a malformed offset records
// kind 6 and the subtable simply does not apply.
#include "text/engine/layout/ot_lookups.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "text/engine/font/ot_common.h"
#include "text/engine/layout/glyph_run.h"

namespace {

constexpr std::int32_t kModuleLookups = 13;
constexpr std::uint32_t kTagDFLT = fontTag("DFLT");
constexpr std::uint32_t kTagDflt = fontTag("dflt");
constexpr std::uint32_t kTagVert = fontTag("vert");

constexpr std::uint32_t kFlagRightToLeft = 1, kFlagIgnoreBase = 2, kFlagIgnoreLigatures = 4, kFlagIgnoreMarks = 8;

struct FeatureItem {
  std::uint32_t tag;
  std::vector<std::uint32_t> lookups;
};

struct LookupEntry {
  std::uint32_t index;
  std::int32_t ordinal;
};

VQT_FCM_TableReader_* tableOf(VQT_FCM_Font_* font, std::uint32_t tag) {
  return tag == kTagGSUB ? font->GSUB : tag == kTagGPOS ? font->GPOS : nullptr;
}

// One unit of work from the budget; false (kind 2 in *err) once it is spent.
bool payWork(std::int64_t* budget, VQT_Error* err, std::int32_t location) {
  if (--*budget >= 0) return true;
  if (*err == 0) engineFail(err, kEngineStackOverflow, kModuleLookups, location);
  return false;
}

// Every record walked here pays from the budget: the lists are the font's,
// up to 65535 records each, and are read again for every run.
std::vector<FeatureItem> selectFeatures(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t tableTag,
                                        std::uint32_t script, std::uint32_t language, const std::uint32_t* tags,
                                        std::int32_t count, std::int64_t* budget) {
  std::vector<FeatureItem> items;
  VQT_FCM_TableReader_* r = tableOf(font, tableTag);
  if (r == nullptr || *err != 0) return items;
  auto pay = [&] { return payWork(budget, err, 23); };
  const std::uint32_t scriptList = tableReadU16(r, err, 4), featureList = tableReadU16(r, err, 6);
  const std::uint32_t scripts = tableReadU16(r, err, scriptList);
  std::int64_t scriptTable = -1, dflt = -1;
  for (std::uint32_t i = 0; i < scripts && *err == 0 && pay(); ++i) {
    const std::int64_t rec = scriptList + 2 + 6 * std::int64_t(i);
    const std::uint32_t tag = tableReadU32(r, err, rec);
    if (tag == script && scriptTable < 0) scriptTable = scriptList + tableReadU16(r, err, rec + 4);
    if (tag == kTagDFLT && dflt < 0) dflt = scriptList + tableReadU16(r, err, rec + 4);
  }
  if (scriptTable < 0) scriptTable = dflt;
  if (scriptTable < 0 || *err != 0) return items;
  std::int64_t langSys = -1;
  if (language != kTagDflt) {
    const std::uint32_t langs = tableReadU16(r, err, scriptTable + 2);
    for (std::uint32_t i = 0; i < langs && *err == 0 && pay(); ++i) {
      const std::int64_t rec = scriptTable + 4 + 6 * std::int64_t(i);
      if (tableReadU32(r, err, rec) != language) continue;
      const std::uint32_t offset = tableReadU16(r, err, rec + 4);
      if (offset != 0) langSys = scriptTable + offset;
      break;
    }
  }
  if (langSys < 0) {
    const std::uint32_t offset = tableReadU16(r, err, scriptTable);
    if (offset == 0 || *err != 0) return items;
    langSys = scriptTable + offset;
  }
  const std::uint32_t features = tableReadU16(r, err, featureList);
  auto readFeature = [&](std::uint32_t index) {
    FeatureItem item;
    const std::int64_t rec = featureList + 2 + 6 * std::int64_t(index);
    item.tag = tableReadU32(r, err, rec);
    const std::int64_t feature = featureList + tableReadU16(r, err, rec + 4);
    const std::uint32_t n = tableReadU16(r, err, feature + 2);
    for (std::uint32_t k = 0; k < n && *err == 0 && pay(); ++k)
      item.lookups.push_back(tableReadU16(r, err, feature + 4 + 2 * k));
    std::sort(item.lookups.begin(), item.lookups.end());
    return item;
  };
  const std::uint32_t indexCount = tableReadU16(r, err, langSys + 4);
  bool hasVert = false;
  // Only the first feature of each asked-for tag is ever used: reading only
  // those keeps a language system that lists one long feature thousands of
  // times from costing the product of the two counts.
  for (std::uint32_t i = 0; i < indexCount && *err == 0 && pay(); ++i) {
    const std::uint32_t index = tableReadU16(r, err, langSys + 6 + 2 * std::int64_t(i));
    if (index >= features) continue;
    const std::uint32_t tag = tableReadU32(r, err, featureList + 2 + 6 * std::int64_t(index));
    if (std::find(tags, tags + count, tag) == tags + count) continue;
    if (std::any_of(items.begin(), items.end(), [&](const FeatureItem& item) { return item.tag == tag; })) continue;
    items.push_back(readFeature(index));
    hasVert = hasVert || items.back().tag == kTagVert;
  }
  // Vertical forms of TrueType fonts: the first 'vert' of any script.
  const bool wantsVert = std::find(tags, tags + count, kTagVert) != tags + count;
  if (tableTag == kTagGSUB && font->hasTrueTypeOutlines && wantsVert && !hasVert) {
    for (std::uint32_t i = 0; i < features && *err == 0 && pay(); ++i) {
      if (tableReadU32(r, err, featureList + 2 + 6 * std::int64_t(i)) != kTagVert) continue;
      items.push_back(readFeature(i));
      break;
    }
  }
  return items;
}

std::vector<LookupEntry> buildLookupList(const std::vector<FeatureItem>& items, const std::uint32_t* tags,
                                         std::int32_t count) {
  std::vector<LookupEntry> list;
  for (std::int32_t t = 0; t < count; ++t) {
    for (const FeatureItem& item : items) {
      if (item.tag != tags[t]) continue;
      for (std::uint32_t lookup : item.lookups) list.push_back({lookup, t});
      break;
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const LookupEntry& a, const LookupEntry& b) { return a.index < b.index; });
  return list;
}

struct Anchor {
  std::int32_t x = 0, y = 0;
};

// A whole table in memory, read with bounds checks of its own: the hot
// paths of matching read here instead of through the reader.
struct TableBytes {
  const std::uint8_t* p = nullptr;
  std::int64_t n = 0;
  bool fail(VQT_Error* err, std::int64_t at, std::int64_t size) const {
    // One unsigned comparison: a negative offset wraps past any table size.
    if (std::uint64_t(at) + std::uint64_t(size) <= std::uint64_t(n)) return false;
    if (*err == 0) *err = engineErrorCode(kEngineReadPastEnd, kModuleLookups, 20);
    return true;
  }
  std::uint32_t u16(VQT_Error* err, std::int64_t at) const {
    return fail(err, at, 2) ? 0 : std::uint32_t(p[at]) << 8 | p[at + 1];
  }
  std::int32_t s16(VQT_Error* err, std::int64_t at) const { return std::int16_t(std::uint16_t(u16(err, at))); }
  std::uint32_t u32(VQT_Error* err, std::int64_t at) const { return u16(err, at) << 16 | u16(err, at + 2); }

  std::uint32_t coverage(VQT_Error* err, std::int64_t offset, std::uint32_t glyph) const {
    const std::uint32_t format = u16(err, offset), count = u16(err, offset + 2);
    if (*err != 0) return kNotCovered;
    std::uint32_t lo = 0, hi = count;
    if (format == 1) {
      if (fail(err, offset + 4, 2 * std::int64_t(count))) return kNotCovered;
      const std::uint8_t* a = p + offset + 4;
      while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        const std::uint32_t g = std::uint32_t(a[2 * mid]) << 8 | a[2 * mid + 1];
        if (g == glyph) return mid;
        if (g < glyph) lo = mid + 1;
        else hi = mid;
      }
      return kNotCovered;
    }
    if (format == 2) {
      if (fail(err, offset + 4, 6 * std::int64_t(count))) return kNotCovered;
      const std::uint8_t* a = p + offset + 4;
      while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        const std::uint8_t* r = a + 6 * mid;
        const std::uint32_t start = std::uint32_t(r[0]) << 8 | r[1], end = std::uint32_t(r[2]) << 8 | r[3];
        if (glyph < start) hi = mid;
        else if (glyph > end) lo = mid + 1;
        else return ((std::uint32_t(r[4]) << 8 | r[5]) + glyph - start) & 0xFFFF;
      }
      return kNotCovered;
    }
    *err = engineErrorCode(kEngineUnsupported, kModuleLookups, 21);
    return kNotCovered;
  }

  std::uint32_t classOf(VQT_Error* err, std::int64_t offset, std::uint32_t glyph) const {
    const std::uint32_t format = u16(err, offset);
    if (*err != 0) return 0;
    if (format == 1) {
      const std::uint32_t start = u16(err, offset + 2), count = u16(err, offset + 4);
      if (*err != 0 || glyph < start || glyph - start >= count) return 0;
      return u16(err, offset + 6 + 2 * std::int64_t(glyph - start));
    }
    if (format == 2) {
      const std::uint32_t count = u16(err, offset + 2);
      if (fail(err, offset + 4, 6 * std::int64_t(count))) return 0;
      const std::uint8_t* a = p + offset + 4;
      std::uint32_t lo = 0, hi = count;
      while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        const std::uint8_t* r = a + 6 * mid;
        const std::uint32_t start = std::uint32_t(r[0]) << 8 | r[1], end = std::uint32_t(r[2]) << 8 | r[3];
        if (glyph < start) hi = mid;
        else if (glyph > end) lo = mid + 1;
        else return std::uint32_t(r[4]) << 8 | r[5];
      }
      return 0;
    }
    *err = engineErrorCode(kEngineUnsupported, kModuleLookups, 22);
    return 0;
  }
};

// The whole table through a span of the reader; empty when unreadable.
struct HeldTable {
  VQT_FCM_TableReader_* reader = nullptr;
  VQT_TableSpan span;
  TableBytes bytes;
  explicit HeldTable(VQT_FCM_TableReader_* r) : reader(r) {
    if (r == nullptr) return;
    VQT_Error err = 0;
    span.offset = 0;
    span.length = -1;
    if (tableGetSpan(r, &err, &span) != nullptr && err == 0) bytes = {span.pointer, span.length};
  }
  ~HeldTable() {
    if (reader != nullptr) tableReleaseSpan(reader, &span);
  }
  HeldTable(const HeldTable&) = delete;
  HeldTable& operator=(const HeldTable&) = delete;
};

// Answers remembered per glyph id for one generation: a new generation
// forgets them all without clearing, so a memo costs nothing per call
// however many glyphs the font has. Grown on demand up to the 16-bit ids.
class GlyphMemo {
 public:
  void next() {
    if (++m_generation > kMaxGeneration) {
      std::fill(m_entries.begin(), m_entries.end(), 0);
      m_generation = 1;
    }
  }
  // The remembered value of g, or -1.
  [[gnu::always_inline]] std::int32_t get(std::uint32_t g) const {
    if (g >= m_entries.size()) return -1;
    const std::uint32_t e = m_entries[g];
    return e >> 8 == m_generation ? std::int32_t(e & 0xFF) : -1;
  }
  void put(std::uint32_t g, std::uint8_t value) {
    if (g > 0xFFFF) return;
    if (g >= m_entries.size())
      m_entries.resize(std::min<std::size_t>(0x10000, std::max<std::size_t>(g + 1, 2 * m_entries.size())), 0);
    m_entries[g] = m_generation << 8 | value;
  }

 private:
  static constexpr std::uint32_t kMaxGeneration = 0xFFFFFF;
  // Per glyph id: the generation (high 24 bits) and the value.
  std::vector<std::uint32_t> m_entries;
  std::uint32_t m_generation = 1;
};

// The memos of one application: GDEF classes (for the whole call), which
// glyphs a lookup may start at (per lookup) and the run's distinct glyphs
// (per gathering). Kept per thread between calls; a nested application
// uses memos of its own.
struct LookupMemos {
  GlyphMemo glyphClass, starts, seen;
  // Classes of class definitions met while matching, by (definition,
  // glyph), direct-mapped; entries of an earlier application are stale.
  struct ClassEntry {
    std::uint32_t generation = 0;
    std::uint32_t glyph = 0;
    std::int64_t offset = 0;
    std::uint32_t value = 0;
  };
  static constexpr std::size_t kClassEntries = 512;
  std::array<ClassEntry, kClassEntries> classes{};
  // Coverage indices met while matching, kept the same way: the walk that
  // learnt a subtable may start at a glyph looks the index up again.
  std::array<ClassEntry, kClassEntries> coverages{};
  std::uint32_t classGeneration = 0;
  std::vector<std::uint32_t> distinct;
  std::vector<std::int32_t> ordinals;
  bool busy = false;
};

// Per font, kept with it: where each lookup may start at a glyph, by
// (table, lookup index, glyph), direct-mapped; the merged lookup lists of
// lately asked (table, script, language, features); and which scripts the
// tables have. The answers follow from the font's tables alone, so they
// hold for every later run of the font, and a paragraph of one run per
// character does not walk the font's lists once per run.
struct FontStartCache {
  static constexpr std::uint32_t kEntries = 4096;
  struct Entry {
    std::uint32_t key;    // lookup index << 16 | glyph
    std::uint32_t value;  // the start memo's value | kKnown
  };
  static constexpr std::uint32_t kKnown = 0x100;
  Entry tables[2][kEntries];  // GPOS, GSUB

  // Lists longer than kMaxList, or asked with more than kMaxTags features,
  // are made again each time (and paid for each time).
  static constexpr std::int32_t kMaxTags = 32, kMaxList = 1024;
  static constexpr std::uint32_t kListEntries = 32;
  struct ListEntry {
    bool used;
    bool gsub;
    std::uint32_t script, language;
    std::int32_t tagCount;
    std::uint32_t tags[kMaxTags];
    std::int32_t size;
    LookupEntry* list;  // size entries from the font's memory (null when size is 0)
  };
  ListEntry lists[kListEntries];

  static constexpr std::uint32_t kScriptEntries = 64;
  struct ScriptEntry {
    std::uint32_t script;
    std::uint8_t answer;  // 0 unknown, 1 absent, 2 present
  };
  ScriptEntry scripts[2][kScriptEntries];  // GPOS, GSUB

  static FontStartCache* of(VQT_FCM_Font_* font) {
    if (font->layoutCache != nullptr || font->releaseLayoutCache != nullptr)
      return static_cast<FontStartCache*>(font->layoutCache);
    VQT_Error err = 0;
    void* block = engineAllocZeroed(font->memory, &err, sizeof(FontStartCache), kModuleLookups);
    // Without room the font simply goes without (and does not ask again).
    font->layoutCache = block;
    font->releaseLayoutCache = [](VQT_Memory_* memory, void* cache) {
      if (cache == nullptr) return;
      for (ListEntry& e : static_cast<FontStartCache*>(cache)->lists)
        if (e.list != nullptr) memory->free(memory, e.list);
      memory->free(memory, cache);
    };
    return static_cast<FontStartCache*>(block);
  }

  static std::uint32_t listSlot(bool gsub, std::uint32_t script, std::uint32_t language, const std::uint32_t* tags,
                                std::int32_t count) {
    std::uint32_t h = (script * 0x9E3779B1u) ^ (language * 0x85EBCA77u) ^ (gsub ? 0xC2B2AE3Du : 0u);
    for (std::int32_t k = 0; k < count; ++k) h = (h ^ tags[k]) * 0x27D4EB2Fu;
    return (h >> 16) % kListEntries;
  }
  const ListEntry* findList(bool gsub, std::uint32_t script, std::uint32_t language, const std::uint32_t* tags,
                            std::int32_t count) const {
    if (count > kMaxTags) return nullptr;
    const ListEntry& e = lists[listSlot(gsub, script, language, tags, count)];
    if (!e.used || e.gsub != gsub || e.script != script || e.language != language || e.tagCount != count ||
        !std::equal(tags, tags + count, e.tags))
      return nullptr;
    return &e;
  }
  void keepList(VQT_Memory_* memory, bool gsub, std::uint32_t script, std::uint32_t language,
                const std::uint32_t* tags, std::int32_t count, const std::vector<LookupEntry>& list) {
    if (count > kMaxTags || list.size() > std::size_t(kMaxList)) return;
    ListEntry& e = lists[listSlot(gsub, script, language, tags, count)];
    if (e.list != nullptr) memory->free(memory, e.list);
    e = {};
    LookupEntry* copy = nullptr;
    if (!list.empty()) {
      VQT_Error err = 0;
      copy = static_cast<LookupEntry*>(engineAllocZeroed(memory, &err, list.size() * sizeof(LookupEntry), kModuleLookups));
      if (copy == nullptr) return;
      std::copy(list.begin(), list.end(), copy);
    }
    e.used = true;
    e.gsub = gsub;
    e.script = script;
    e.language = language;
    e.tagCount = count;
    std::copy(tags, tags + count, e.tags);
    e.size = std::int32_t(list.size());
    e.list = copy;
  }
};

// The merged lookup list of the request, from the font's memo or made (and
// paid for) from its tables.
std::vector<LookupEntry> lookupListFor(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t tableTag,
                                       std::uint32_t script, std::uint32_t language, const std::uint32_t* tags,
                                       std::int32_t count, std::int64_t* budget) {
  const bool gsub = tableTag == kTagGSUB;
  FontStartCache* cache = FontStartCache::of(font);
  if (cache != nullptr)
    if (const FontStartCache::ListEntry* e = cache->findList(gsub, script, language, tags, count))
      return std::vector<LookupEntry>(e->list, e->list + e->size);
  std::vector<LookupEntry> list =
      buildLookupList(selectFeatures(font, err, tableTag, script, language, tags, count, budget), tags, count);
  if (*err == 0 && cache != nullptr) cache->keepList(font->memory, gsub, script, language, tags, count, list);
  return list;
}

struct Result {
  bool applied = false;
  std::int32_t next = 0;
  std::int32_t change = 0;
};

struct Applier {
  VQT_FCM_Font_* font;
  const TableBytes* t;
  const TableBytes* gdef;
  bool gsub;
  VQT_TextStore_* run;
  const VQT_MatchFilter_* filter;
  std::int64_t lookupList;
  std::int32_t start, end;
  std::uint32_t flag = 0;
  const std::int32_t* ordinals = nullptr;
  std::int32_t ordinalCount = 0;
  std::int32_t depth = 0;
  // Matched positions, one list per nesting depth, kept between matches.
  std::array<std::vector<std::int32_t>, kMaxLookupDepth + 1> matchLists{};
  std::vector<std::int32_t>& matchList() { return matchLists[std::size_t(std::clamp(depth, 0, kMaxLookupDepth))]; }
  // The paragraph's (or this application's) work budget.
  std::int64_t* budget = nullptr;
  std::int32_t growthLimit = 0;

  // Reads of the table record here: a malformed or unsupported subtable
  // does not apply, and the run goes on. Limits and allocation failures go
  // to the run's own error word and stop the application.
  mutable VQT_Error tableErr = 0;
  VQT_Error* err() const { return &tableErr; }
  bool failed() const { return tableErr != 0 || run->err != 0; }
  void fatal(std::int32_t kind, std::int32_t location) const { engineFail(&run->err, kind, kModuleLookups, location); }
  // One subtable at one position, its table errors contained.
  Result tryAt(std::uint32_t type, std::int64_t sub, std::int32_t pos) {
    Result result = applySubtable(type, sub, pos);
    if (tableErr != 0) {
      tableErr = 0;
      return {};
    }
    return result;
  }
  std::uint32_t u16(std::int64_t at) const { return t->u16(err(), at); }
  std::int32_t s16(std::int64_t at) const { return t->s16(err(), at); }
  std::uint32_t glyph(std::int32_t i) const { return run->slots[i].code; }
  LookupMemos* memos = nullptr;
  std::uint32_t coverageIndex(std::int64_t offset, std::uint32_t g) const {
    if (tableErr != 0) return t->coverage(err(), offset, g);
    LookupMemos::ClassEntry& e =
        memos->coverages[(g * 0x9E3779B1u ^ std::uint32_t(offset) * 0x85EBCA77u) >> 7 & (LookupMemos::kClassEntries - 1)];
    if (e.generation == memos->classGeneration && e.glyph == g && e.offset == offset) return e.value;
    const std::uint32_t c = t->coverage(err(), offset, g);
    if (tableErr == 0) e = {memos->classGeneration, g, offset, c};
    return c;
  }
  std::uint32_t classIn(std::int64_t offset, std::uint32_t g) const {
    if (tableErr != 0) return t->classOf(err(), offset, g);
    LookupMemos::ClassEntry& e =
        memos->classes[(g * 0x9E3779B1u ^ std::uint32_t(offset) * 0x85EBCA77u) >> 7 & (LookupMemos::kClassEntries - 1)];
    if (e.generation == memos->classGeneration && e.glyph == g && e.offset == offset) return e.value;
    const std::uint32_t c = t->classOf(err(), offset, g);
    if (tableErr == 0) e = {memos->classGeneration, g, offset, c};
    return c;
  }

  // GDEF glyph classes (remembered per glyph id, 0xFF unknown) and
  // lookup-flag skipping.
  GlyphMemo* classMemo = nullptr;
  std::uint32_t gdefClass(std::uint32_t g) const {
    if (gdef->p == nullptr) return 0;
    const std::int32_t known = classMemo->get(g);
    if (known >= 0) return std::uint32_t(known);
    VQT_Error local = 0;
    const std::uint32_t offset = gdef->u16(&local, 4);
    const std::uint32_t c = offset == 0 || local != 0 ? 0 : gdef->classOf(&local, offset, g);
    if (c <= 0xFF) classMemo->put(g, std::uint8_t(c));
    return c;
  }
  // Components a ligature removed in this pass stay in place, marked,
  // until the pass ends.
  bool skipped(std::int32_t i) const { return slotRemoved(run->slots[i]) || skippedGlyph(glyph(i)); }
  bool removedAny = false;
  bool skippedGlyph(std::uint32_t g) const {
    if (gdef->p == nullptr || (flag & 0xFF0E) == 0) return false;
    const std::uint32_t c = gdefClass(g);
    if (((flag & kFlagIgnoreBase) != 0 && c == 1) || ((flag & kFlagIgnoreLigatures) != 0 && c == 2) ||
        ((flag & kFlagIgnoreMarks) != 0 && c == 3))
      return true;
    const std::uint32_t markType = flag >> 8;
    if (markType == 0 || c != 3) return false;
    VQT_Error local = 0;
    const std::uint32_t offset = gdef->u16(&local, 10);
    if (offset == 0 || local != 0) return true;
    return gdef->classOf(&local, offset, g) != markType;
  }
  // Every glyph a match or a search looks at is paid from the work budget,
  // so long rules over long runs of one glyph, or a base with thousands of
  // marks, stop with an error instead of taking quadratic time.
  bool spend() const {
    if (--*budget >= 0) return true;
    if (run->err == 0) fatal(kEngineStackOverflow, 18);
    return false;
  }
  // count units at once (a count the font gives, paid before it is walked).
  bool spend(std::int64_t count) const {
    *budget -= count;
    if (*budget >= 0) return true;
    if (run->err == 0) fatal(kEngineStackOverflow, 18);
    return false;
  }
  std::int32_t nextUnskipped(std::int32_t i) {
    for (; i < end && spend(); ++i)
      if (!skipped(i)) return i;
    return -1;
  }
  std::int32_t prevUnskipped(std::int32_t i) {
    for (; i >= start && spend(); --i)
      if (!skipped(i)) return i;
    return -1;
  }

  // No match may take a replaced space; substitutions no kind-2 slot.
  bool accepts(const std::int32_t* idx, std::int32_t n) const {
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint32_t kind = slotKind(run->slots[idx[k]]);
      if (kind == kSlotReplacedGlyph || (gsub && kind == 2)) return false;
    }
    return filter == nullptr || filter->accept == nullptr ||
           filter->accept(filter->user, run, idx, n, ordinals, ordinalCount) != 0;
  }

  std::int32_t classOf(std::uint32_t g) const { return std::int32_t(gdefClass(g)); }

  // The coverage that decides whether a subtable can start at a glyph.
  std::int64_t firstCoverage(std::uint32_t type, std::int64_t sub) const {
    const std::uint32_t extensionType = gsub ? 7 : 9;
    for (std::int32_t hops = 0; type == extensionType && hops < 2; ++hops) {
      type = u16(sub + 2);
      sub += t->u32(err(), sub + 4);
    }
    const std::uint32_t format = u16(sub);
    const bool context = gsub ? type == 5 : type == 7;
    const bool chaining = gsub ? type == 6 : type == 8;
    if ((context || chaining) && format == 3) {
      if (context) return sub + u16(sub + 6);
      const std::int64_t input = sub + 4 + 2 * std::int64_t(u16(sub + 2)) + 2;
      return sub + u16(input);
    }
    return sub + u16(sub + 2);
  }
  // The first subtable of the lookup that may start at glyph g (subtables
  // when none may): the subtables before it cannot apply there. memo: per
  // glyph id 0 for none, else 1 + that index (kept up to 254, a lower
  // index beyond).
  std::uint32_t firstStart(GlyphMemo& memo, std::uint32_t type, std::int64_t lookup, std::uint32_t subtables,
                           std::uint32_t g) const {
    const std::int32_t known = memo.get(g);
    if (known >= 0) return known == 0 ? subtables : std::uint32_t(known - 1);
    std::uint32_t s = 0;
    for (; s < subtables && spend(); ++s) {
      const std::int64_t sub = lookup + u16(lookup + 6 + 2 * std::int64_t(s));
      const std::int64_t coverage = firstCoverage(type, sub);
      // A subtable that cannot be read is tried in full, where it fails alone.
      const bool may = tableErr != 0 || coverageIndex(coverage, g) != kNotCovered || tableErr != 0;
      tableErr = 0;
      if (may) break;
    }
    // A search the budget cut short knows nothing.
    if (run->err != 0) return subtables;
    memo.put(g, s >= subtables ? 0 : std::uint8_t(std::min<std::uint32_t>(s, 254) + 1));
    return s;
  }

  // firstStart for a glyph the lookup does not skip, else subtables; both
  // answers depend on the glyph alone while one lookup is walked, so one
  // memo holds them.
  FontStartCache::Entry* startCache = nullptr;  // this table's entries, or none
  std::uint32_t lookupIndex = 0;                // of the lookup being walked
  std::uint32_t startAt(GlyphMemo& memo, std::uint32_t type, std::int64_t lookup, std::uint32_t subtables,
                        std::uint32_t g) const {
    const std::int32_t known = memo.get(g);
    if (known >= 0) return known == 0 ? subtables : std::uint32_t(known - 1);
    const std::uint32_t key = lookupIndex << 16 | g;
    FontStartCache::Entry* cached =
        startCache != nullptr && g <= 0xFFFF && tableErr == 0
            ? &startCache[(key * 0x9E3779B1u) >> 20 & (FontStartCache::kEntries - 1)]
            : nullptr;
    if (cached != nullptr && cached->key == key && (cached->value & FontStartCache::kKnown) != 0) {
      const std::uint32_t raw = cached->value & 0xFF;
      memo.put(g, std::uint8_t(raw));
      return raw == 0 ? subtables : raw - 1;
    }
    std::uint32_t s = subtables;
    if (skippedGlyph(g)) memo.put(g, 0);
    else s = firstStart(memo, type, lookup, subtables, g);
    const std::int32_t raw = memo.get(g);
    if (cached != nullptr && raw >= 0 && run->err == 0) *cached = {key, std::uint32_t(raw) | FontStartCache::kKnown};
    return s;
  }

  Result applySubtable(std::uint32_t type, std::int64_t sub, std::int32_t pos);
  Result applyLookupAt(std::uint32_t lookupIndex, std::int32_t pos);
  Result single(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result multiple(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result alternate(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result ligature(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result context(std::int64_t sub, std::int32_t pos, bool chaining);
  Result applyRecords(std::int64_t records, std::uint32_t count, std::vector<std::int32_t>& matched);
  Result singlePos(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result pairPos(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result cursive(std::int64_t sub, std::int32_t pos, std::uint32_t cov);
  Result markAttach(std::uint32_t type, std::int64_t sub, std::int32_t pos, std::uint32_t cov);

  std::int32_t valueSize(std::uint32_t format) const { return 2 * __builtin_popcount(format & 0xFF); }
  void applyValue(std::int64_t at, std::uint32_t format, std::int32_t slot) {
    std::int32_t v[4] = {0, 0, 0, 0};
    std::int64_t p = at;
    for (std::int32_t b = 0; b < 4; ++b)
      if ((format & (1u << b)) != 0) {
        v[b] = s16(p);
        p += 2;
      }
    if (!failed() && (v[0] | v[1] | v[2] | v[3]) != 0) textStoreAdjustPosition(run, slot, v[0], v[1], v[2], v[3]);
  }
  Anchor anchor(std::int64_t at) {
    Anchor a;
    const std::uint32_t format = u16(at);
    if (format < 1 || format > 3) {
      if (!failed()) engineFail(err(), kEngineInvalidFont, kModuleLookups, 1);
      return a;
    }
    a.x = s16(at + 2);
    a.y = s16(at + 4);
    return a;
  }
  // True when the subtable at `sub` is format 1; otherwise fails the
  // engine as unsupported at `location`.
  bool formatOne(std::int64_t sub, std::int32_t location) {
    if (u16(sub) == 1) return true;
    engineFail(err(), kEngineUnsupported, kModuleLookups, location);
    return false;
  }
  // The set a covered glyph selects in a format-1 multiple, alternate or
  // ligature substitution; false when the format is not 1 (the engine
  // failed at `location`) or the coverage index is past the set count.
  bool coveredSet(std::int64_t sub, std::uint32_t cov, std::int32_t location, std::int64_t* set) {
    if (!formatOne(sub, location) || cov >= u16(sub + 4)) return false;
    *set = sub + u16(sub + 6 + 2 * std::int64_t(cov));
    return true;
  }
  bool grow(std::int32_t extra) {
    if (run->count + extra > growthLimit) {
      fatal(kEngineRunGrowth, 2);
      return false;
    }
    return true;
  }
};

Result Applier::single(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  const std::uint32_t format = u16(sub);
  std::uint32_t g = 0;
  if (format == 1) {
    g = (glyph(pos) + u16(sub + 4)) & 0xFFFF;
  } else if (format == 2) {
    if (cov >= u16(sub + 4)) return {};
    g = u16(sub + 6 + 2 * std::int64_t(cov));
  } else {
    engineFail(err(), kEngineUnsupported, kModuleLookups, 3);
    return {};
  }
  if (failed() || !accepts(&pos, 1)) return {};
  textStoreSetGlyph(run, pos, g);
  return {true, pos + 1, 0};
}

Result Applier::multiple(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  std::int64_t seq = 0;
  if (!coveredSet(sub, cov, 4, &seq)) return {};
  const std::uint32_t n = u16(seq);
  if (n == 0) {
    engineFail(err(), kEngineInvalidFont, kModuleLookups, 5);
    return {};
  }
  // Refused before the font's count of glyphs is read.
  if (failed() || !grow(std::int32_t(n) - 1) || !spend(n) || !accepts(&pos, 1)) return {};
  std::vector<std::uint32_t> glyphs;
  for (std::uint32_t k = 0; k < n; ++k) glyphs.push_back(u16(seq + 2 + 2 * std::int64_t(k)));
  if (failed()) return {};
  textStoreInsertGlyphs(run, pos, glyphs.data(), std::int32_t(n));
  if (failed()) return {};
  end += std::int32_t(n) - 1;
  return {true, pos + std::int32_t(n), std::int32_t(n) - 1};
}

Result Applier::alternate(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  std::int64_t set = 0;
  if (!coveredSet(sub, cov, 6, &set)) return {};
  if (u16(set) == 0 || failed() || !accepts(&pos, 1)) return {};
  textStoreSetGlyph(run, pos, u16(set + 2));
  return {true, pos + 1, 0};
}

Result Applier::ligature(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  std::int64_t set = 0;
  if (!coveredSet(sub, cov, 7, &set)) return {};
  const std::uint32_t ligatures = u16(set);
  for (std::uint32_t l = 0; l < ligatures && !failed() && spend(); ++l) {
    const std::int64_t lig = set + u16(set + 2 + 2 * std::int64_t(l));
    const std::uint32_t ligGlyph = u16(lig), components = u16(lig + 2);
    if (components == 0) continue;
    std::vector<std::int32_t>& matched = matchList();
    matched.assign(1, pos);
    for (std::uint32_t k = 1; k < components && !failed(); ++k) {
      const std::int32_t next = nextUnskipped(matched.back() + 1);
      if (next < 0 || glyph(next) != u16(lig + 4 + 2 * std::int64_t(k - 1))) break;
      matched.push_back(next);
    }
    if (failed() || matched.size() != components) continue;
    if (!accepts(matched.data(), std::int32_t(matched.size()))) continue;
    // Marks between the components get component numbers of the ligature.
    const bool ligClass = classOf(ligGlyph) == 2;
    std::int32_t sum = 0;
    for (std::size_t k = 0; k + 1 < matched.size(); ++k) {
      sum += textStoreComponentCount(run, matched[k]);
      for (std::int32_t m = matched[k] + 1; m < matched[k + 1]; ++m) {
        if (slotRemoved(run->slots[m]) || classOf(glyph(m)) != 3) continue;
        const std::int32_t number = textStoreComponentIndex(run, m) + sum;
        if (!ligClass) textStoreSetComponentIndex(run, m, 0);
        else if (number <= 0xFFFE) textStoreSetComponentIndex(run, m, number);
      }
    }
    std::int32_t total = 0;
    for (std::int32_t m : matched) total += textStoreComponentCount(run, m);
    const bool contiguous = matched.back() - matched.front() + 1 == std::int32_t(matched.size());
    if (contiguous) textStoreLigateRange(run, pos, matched.back() + 1, ligGlyph, true);
    else textStoreLigate(run, matched.data(), std::int32_t(matched.size()), ligGlyph, true);
    removedAny = true;
    textStoreSetComponentCount(run, pos, ligClass ? std::min(total, 0xFFFF) : 1);
    if (failed()) return {};
    return {true, pos + 1, 0};
  }
  return {};
}

// Nested lookups at the matched positions, in record order.
Result Applier::applyRecords(std::int64_t records, std::uint32_t count, std::vector<std::int32_t>& matched) {
  Result total{true, 0, 0};
  const std::int32_t after = matched.back() + 1;
  for (std::uint32_t k = 0; k < count && !failed() && spend(); ++k) {
    const std::uint32_t seq = u16(records + 4 * std::int64_t(k));
    const std::uint32_t lookup = u16(records + 4 * std::int64_t(k) + 2);
    if (seq >= matched.size()) continue;
    const std::int32_t at = matched[seq];
    if (at >= end) continue;
    const Result nested = applyLookupAt(lookup, at);
    if (!nested.applied || nested.change == 0) continue;
    total.change += nested.change;
    for (std::int32_t& m : matched)
      if (m > at) m += nested.change;
  }
  total.next = std::max(after + total.change, matched.front() + 1);
  return total;
}

Result Applier::context(std::int64_t sub, std::int32_t pos, bool chaining) {
  const std::uint32_t format = u16(sub);
  std::vector<std::int32_t>& matched = matchList();
  // Matches count items forward from pos by a test of (item index, glyph).
  auto matchInput = [&](std::uint32_t count, auto&& test) {
    matched.assign(1, pos);
    for (std::uint32_t k = 1; k < count; ++k) {
      const std::int32_t next = nextUnskipped(matched.back() + 1);
      if (next < 0 || !test(k, glyph(next))) return false;
      matched.push_back(next);
    }
    return !failed();
  };
  auto matchBacktrack = [&](std::uint32_t count, auto&& test) {
    std::int32_t at = pos - 1;
    for (std::uint32_t k = 0; k < count; ++k) {
      at = prevUnskipped(at);
      if (at < start || !test(k, glyph(at))) return false;
      --at;
    }
    return !failed();
  };
  auto matchLookahead = [&](std::uint32_t count, auto&& test) {
    std::int32_t at = matched.back() + 1;
    for (std::uint32_t k = 0; k < count; ++k) {
      at = nextUnskipped(at);
      if (at < 0 || !test(k, glyph(at))) return false;
      ++at;
    }
    return !failed();
  };

  if (format == 1 || format == 2) {
    const std::uint32_t cov = coverageIndex(sub + u16(sub + 2), glyph(pos));
    if (cov == kNotCovered) return {};
    std::int64_t backDef = 0, inputDef = 0, aheadDef = 0;
    std::uint32_t setIndex = cov;
    std::int64_t setArray = sub + (chaining ? 6 : 6);
    std::uint32_t setCount = u16(sub + 4);
    if (format == 2) {
      if (chaining) {
        backDef = sub + u16(sub + 4);
        inputDef = sub + u16(sub + 6);
        aheadDef = sub + u16(sub + 8);
        setCount = u16(sub + 10);
        setArray = sub + 12;
      } else {
        inputDef = sub + u16(sub + 4);
        setCount = u16(sub + 6);
        setArray = sub + 8;
      }
      setIndex = classIn(inputDef, glyph(pos));
    }
    if (setIndex >= setCount || failed()) return {};
    const std::uint32_t setOffset = u16(setArray + 2 * std::int64_t(setIndex));
    if (setOffset == 0) return {};
    const std::int64_t set = sub + setOffset;
    const std::uint32_t rules = u16(set);
    for (std::uint32_t ri = 0; ri < rules && !failed() && spend(); ++ri) {
      std::int64_t rule = set + u16(set + 2 + 2 * std::int64_t(ri));
      auto value = [&](std::int64_t def, std::uint32_t g) {
        return format == 1 ? g : classIn(def, g);
      };
      std::uint32_t backCount = 0;
      std::int64_t back = 0;
      if (chaining) {
        backCount = u16(rule);
        back = rule + 2;
        rule = back + 2 * std::int64_t(backCount);
      }
      const std::uint32_t inputCount = u16(rule);
      if (inputCount == 0) continue;
      std::int64_t input = rule + (chaining ? 2 : 4);
      std::uint32_t aheadCount = 0, recordCount = 0;
      std::int64_t ahead = 0, records = 0;
      if (chaining) {
        aheadCount = u16(input + 2 * std::int64_t(inputCount - 1));
        ahead = input + 2 * std::int64_t(inputCount - 1) + 2;
        recordCount = u16(ahead + 2 * std::int64_t(aheadCount));
        records = ahead + 2 * std::int64_t(aheadCount) + 2;
      } else {
        recordCount = u16(rule + 2);
        records = input + 2 * std::int64_t(inputCount - 1);
      }
      if (failed()) return {};
      const bool ok =
          matchInput(inputCount,
                     [&](std::uint32_t k, std::uint32_t g) { return value(inputDef, g) == u16(input + 2 * std::int64_t(k - 1)); }) &&
          matchBacktrack(backCount,
                         [&](std::uint32_t k, std::uint32_t g) { return value(backDef, g) == u16(back + 2 * std::int64_t(k)); }) &&
          matchLookahead(aheadCount,
                         [&](std::uint32_t k, std::uint32_t g) { return value(aheadDef, g) == u16(ahead + 2 * std::int64_t(k)); });
      if (!ok || !accepts(matched.data(), std::int32_t(matched.size()))) continue;
      return applyRecords(records, recordCount, matched);
    }
    return {};
  }
  if (format != 3) {
    engineFail(err(), kEngineUnsupported, kModuleLookups, 8);
    return {};
  }
  std::uint32_t backCount = 0, inputCount = 0, aheadCount = 0, recordCount = 0;
  std::int64_t back = 0, input = 0, ahead = 0, records = 0;
  if (chaining) {
    backCount = u16(sub + 2);
    back = sub + 4;
    inputCount = u16(back + 2 * std::int64_t(backCount));
    input = back + 2 * std::int64_t(backCount) + 2;
    aheadCount = u16(input + 2 * std::int64_t(inputCount));
    ahead = input + 2 * std::int64_t(inputCount) + 2;
    recordCount = u16(ahead + 2 * std::int64_t(aheadCount));
    records = ahead + 2 * std::int64_t(aheadCount) + 2;
  } else {
    inputCount = u16(sub + 2);
    recordCount = u16(sub + 4);
    input = sub + 6;
    records = input + 2 * std::int64_t(inputCount);
  }
  if (inputCount == 0 || failed()) return {};
  auto covered = [&](std::int64_t array, std::uint32_t k, std::uint32_t g) {
    return coverageIndex(sub + u16(array + 2 * std::int64_t(k)), g) != kNotCovered;
  };
  if (!covered(input, 0, glyph(pos))) return {};
  // Fonts of one maker tool list their backtrack coverages the other way round.
  const bool reversed = gsub && chaining && backCount > 1 && fontIsBuiltWithMakerTool(err(), font);
  const bool ok =
      matchInput(inputCount, [&](std::uint32_t k, std::uint32_t g) { return covered(input, k, g); }) &&
      matchBacktrack(backCount,
                     [&](std::uint32_t k, std::uint32_t g) {
                       return covered(back, reversed ? backCount - 1 - k : k, g);
                     }) &&
      matchLookahead(aheadCount, [&](std::uint32_t k, std::uint32_t g) { return covered(ahead, k, g); });
  if (!ok || !accepts(matched.data(), std::int32_t(matched.size()))) return {};
  return applyRecords(records, recordCount, matched);
}

Result Applier::singlePos(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  const std::uint32_t format = u16(sub), valueFormat = u16(sub + 4);
  std::int64_t at = 0;
  if (format == 1) {
    at = sub + 6;
  } else if (format == 2) {
    if (cov >= u16(sub + 6)) return {};
    at = sub + 8 + std::int64_t(cov) * valueSize(valueFormat);
  } else {
    engineFail(err(), kEngineUnsupported, kModuleLookups, 9);
    return {};
  }
  if (failed() || !accepts(&pos, 1)) return {};
  applyValue(at, valueFormat, pos);
  return {true, pos + 1, 0};
}

Result Applier::pairPos(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  const std::uint32_t format = u16(sub), vf1 = u16(sub + 4), vf2 = u16(sub + 6);
  const std::int32_t second = nextUnskipped(pos + 1);
  if (second < 0 || failed()) return {};
  const std::int32_t s1 = valueSize(vf1), s2 = valueSize(vf2);
  std::int64_t v1 = -1;
  if (format == 1) {
    if (cov >= u16(sub + 8)) return {};
    const std::int64_t set = sub + u16(sub + 10 + 2 * std::int64_t(cov));
    const std::uint32_t n = u16(set);
    const std::int64_t recordSize = 2 + s1 + s2;
    std::uint32_t lo = 0, hi = n;
    while (lo < hi && !failed()) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::uint32_t g = u16(set + 2 + recordSize * mid);
      if (g == glyph(second)) {
        v1 = set + 2 + recordSize * mid + 2;
        break;
      }
      if (g < glyph(second)) lo = mid + 1;
      else hi = mid;
    }
  } else if (format == 2) {
    const std::uint32_t c1 = classIn(sub + u16(sub + 8), glyph(pos));
    const std::uint32_t c2 = classIn(sub + u16(sub + 10), glyph(second));
    const std::uint32_t n1 = u16(sub + 12), n2 = u16(sub + 14);
    if (c1 >= n1 || c2 >= n2) return {};
    v1 = sub + 16 + (std::int64_t(c1) * n2 + c2) * (s1 + s2);
  } else {
    engineFail(err(), kEngineUnsupported, kModuleLookups, 10);
    return {};
  }
  if (v1 < 0 || failed()) return {};
  const std::int32_t idx[2] = {pos, second};
  if (!accepts(idx, 2)) return {};
  applyValue(v1, vf1, pos);
  applyValue(v1 + s1, vf2, second);
  return {true, vf2 != 0 ? second + 1 : second, 0};
}

Result Applier::cursive(std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  if (!formatOne(sub, 11)) return {};
  const std::uint32_t n = u16(sub + 4);
  const std::int32_t next = nextUnskipped(pos + 1);
  if (cov >= n || next < 0) return {};
  const std::uint32_t exitOffset = u16(sub + 6 + 4 * std::int64_t(cov) + 2);
  const std::uint32_t cov2 = coverageIndex(sub + u16(sub + 2), glyph(next));
  if (exitOffset == 0 || cov2 == kNotCovered || cov2 >= n) return {};
  const std::uint32_t entryOffset = u16(sub + 6 + 4 * std::int64_t(cov2));
  if (entryOffset == 0 || failed()) return {};
  const Anchor exit = anchor(sub + exitOffset), entry = anchor(sub + entryOffset);
  const std::int32_t idx[2] = {pos, next};
  if (failed() || !accepts(idx, 2)) return {};
  // The exit of the first glyph meets the entry of the second along the
  // run's direction; the vertical difference rides on the chain.
  VQT_Slot_& a = run->slots[pos];
  VQT_Slot_& b = run->slots[next];
  const bool rtl = (slotLevel(a) & 1) != 0;
  const std::int64_t ax = a.format->xPlacement, bx = b.format->xPlacement;
  if (!rtl) {
    textStoreSetPosition(run, pos, std::int32_t(ax), a.format->yPlacement, saturatedPosition(exit.x + ax),
                         a.format->yAdvance);
    const std::int64_t d = entry.x + bx;
    textStoreSetPosition(run, next, saturatedPosition(bx - d), b.format->yPlacement, saturatedPosition(b.advance - d),
                         b.format->yAdvance);
  } else {
    const std::int64_t d = exit.x + ax;
    textStoreSetPosition(run, pos, saturatedPosition(ax - d), a.format->yPlacement, saturatedPosition(a.advance - d),
                         a.format->yAdvance);
    textStoreSetPosition(run, next, std::int32_t(bx), b.format->yPlacement, saturatedPosition(entry.x + bx),
                         b.format->yAdvance);
  }
  const bool childFirst = (flag & kFlagRightToLeft) != 0;
  textStoreSetPosition(run, pos, run->slots[pos].format->xPlacement, run->slots[pos].format->yPlacement,
                       run->slots[pos].advance, childFirst ? entry.y - exit.y : exit.y - entry.y);
  textStoreSetAttached(run, next, true);
  return {true, next, 0};
}

Result Applier::markAttach(std::uint32_t type, std::int64_t sub, std::int32_t pos, std::uint32_t cov) {
  if (!formatOne(sub, 12)) return {};
  const std::int64_t markArray = sub + u16(sub + 8), baseArray = sub + u16(sub + 10);
  const std::uint32_t classCount = u16(sub + 6);
  if (cov >= u16(markArray) || failed()) return {};
  // The glyph the mark attaches to.
  std::int32_t base = pos - 1;
  for (; base >= start; --base) {
    if (!spend()) return {};
    if (skipped(base)) continue;
    if (type != 6 && classOf(glyph(base)) == 3) continue;
    break;
  }
  if (base < start || failed()) return {};
  const std::uint32_t baseCov = coverageIndex(sub + u16(sub + 4), glyph(base));
  if (baseCov == kNotCovered || baseCov >= u16(baseArray)) return {};
  const std::uint32_t markClass = u16(markArray + 2 + 4 * std::int64_t(cov));
  const Anchor mark = anchor(markArray + u16(markArray + 2 + 4 * std::int64_t(cov) + 2));
  if (markClass >= classCount || failed()) return {};
  std::int64_t record = 0, origin = baseArray;
  if (type == 5) {
    const std::int64_t attach = baseArray + u16(baseArray + 2 + 2 * std::int64_t(baseCov));
    const std::uint32_t components = u16(attach);
    if (components == 0) return {};
    const std::int32_t index = textStoreComponentIndex(run, pos);
    const std::uint32_t component =
        index <= 0 ? components - 1 : std::min<std::uint32_t>(std::uint32_t(index), components) - 1;
    record = attach + 2 + 2 * std::int64_t(component) * classCount;
    origin = attach;
  } else {
    if (type == 6 && textStoreComponentIndex(run, pos) != textStoreComponentIndex(run, base)) return {};
    record = baseArray + 2 + 2 * std::int64_t(baseCov) * classCount;
  }
  const std::uint32_t anchorOffset = u16(record + 2 * std::int64_t(markClass));
  if (anchorOffset == 0 || failed()) return {};
  const Anchor b = anchor(origin + anchorOffset);
  const std::int32_t idx[2] = {base, pos};
  if (failed() || !accepts(idx, 2)) return {};
  // The mark's anchor onto the base's: the pen has moved by the advances
  // from the base up to the mark (backwards in right-to-left runs).
  std::int64_t advances = 0;
  for (std::int32_t k = base; k < pos; ++k) advances += run->slots[k].advance;
  const bool rtl = (slotLevel(run->slots[base]) & 1) != 0;
  const std::int32_t dx = saturatedPosition(std::int64_t{b.x} - mark.x + (rtl ? advances : -advances));
  const std::int32_t dy = b.y - mark.y;
  VQT_Slot_& m = run->slots[pos];
  textStoreSetPosition(run, pos, dx, dy, m.advance, m.format->yAdvance);
  if (dy != 0) m.props &= ~(1u << 9);
  for (std::int32_t k = base + 1; k <= pos; ++k) textStoreSetAttached(run, k, true);
  return {true, pos + 1, 0};
}

Result Applier::applySubtable(std::uint32_t type, std::int64_t sub, std::int32_t pos) {
  if (--*budget < 0) {
    if (run->err == 0) fatal(kEngineStackOverflow, 13);
    return {};
  }
  const std::uint32_t extensionType = gsub ? 7 : 9;
  if (type == extensionType) {
    if (u16(sub) != 1) {
      engineFail(err(), kEngineUnsupported, kModuleLookups, 14);
      return {};
    }
    const std::uint32_t inner = u16(sub + 2);
    if (inner == extensionType) return {};
    return applySubtable(inner, sub + t->u32(err(), sub + 4), pos);
  }
  const std::uint32_t format = u16(sub);
  const bool contextual = gsub ? (type == 5 || type == 6) : (type == 7 || type == 8);
  if (contextual) return context(sub, pos, gsub ? type == 6 : type == 8);
  (void)format;
  const std::uint32_t cov = coverageIndex(sub + u16(sub + 2), glyph(pos));
  if (cov == kNotCovered || failed()) return {};
  if (gsub) {
    switch (type) {
      case 1: return single(sub, pos, cov);
      case 2: return multiple(sub, pos, cov);
      case 3: return alternate(sub, pos, cov);
      case 4: return ligature(sub, pos, cov);
      default: break;
    }
  } else {
    switch (type) {
      case 1: return singlePos(sub, pos, cov);
      case 2: return pairPos(sub, pos, cov);
      case 3: return cursive(sub, pos, cov);
      case 4:
      case 5:
      case 6: return markAttach(type, sub, pos, cov);
      default: break;
    }
  }
  engineFail(err(), kEngineUnsupported, kModuleLookups, 15);
  return {};
}

// A nested lookup at one position: its first subtable that applies.
Result Applier::applyLookupAt(std::uint32_t lookupIndex, std::int32_t pos) {
  if (depth >= kMaxLookupDepth) {
    fatal(kEngineStackOverflow, 16);
    return {};
  }
  if (lookupIndex >= u16(lookupList)) return {};
  const std::int64_t lookup = lookupList + u16(lookupList + 2 + 2 * std::int64_t(lookupIndex));
  const std::uint32_t type = u16(lookup), savedFlag = flag, subtables = u16(lookup + 4);
  flag = u16(lookup + 2);
  ++depth;
  Result result;
  if (!skipped(pos))
    for (std::uint32_t s = 0; s < subtables && run->err == 0 && !result.applied; ++s) {
      const std::int64_t sub = lookup + u16(lookup + 6 + 2 * std::int64_t(s));
      result = tableErr == 0 ? tryAt(type, sub, pos) : Result{};
    }
  --depth;
  flag = savedFlag;
  return result;
}

}  // namespace

bool lookupWorkPay(VQT_TextStore_* store, std::int64_t units) {
  if (store == nullptr || !store->lookupWorkSet) return true;
  store->lookupWork -= units;
  if (store->lookupWork >= 0) return true;
  if (store->err == 0) engineFail(&store->err, kEngineStackOverflow, kModuleLookups, 24);
  return false;
}

bool otSkipGlyph(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t flag, std::uint32_t glyph) {
  if (font == nullptr || font->GDEF == nullptr || (flag & 0xFF0E) == 0) return false;
  const std::uint32_t glyphClass = fontGetGlyphClass(err, font, glyph);
  if (((flag & kFlagIgnoreBase) != 0 && glyphClass == 1) || ((flag & kFlagIgnoreLigatures) != 0 && glyphClass == 2) ||
      ((flag & kFlagIgnoreMarks) != 0 && glyphClass == 3))
    return true;
  const std::uint32_t markType = flag >> 8;
  if (markType != 0 && glyphClass == 3) {
    const std::uint32_t offset = tableReadU16(font->GDEF, err, 10);
    if (offset == 0) return true;
    return otClassOf(font->GDEF, err, offset, glyph) != markType;
  }
  return false;
}

bool fontHasScript(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t table, std::uint32_t script) {
  if (*err != 0 || font == nullptr) return false;
  VQT_FCM_TableReader_* r = table == 1 ? font->GSUB : font->GPOS;
  if (r == nullptr) return false;
  // Asked for every run: the walk of the font's script list is made once.
  FontStartCache* cache = FontStartCache::of(font);
  FontStartCache::ScriptEntry* known =
      cache == nullptr ? nullptr
                       : &cache->scripts[table == 1 ? 1 : 0][(script * 0x9E3779B1u) >> 26 & (FontStartCache::kScriptEntries - 1)];
  if (known != nullptr && known->answer != 0 && known->script == script) return known->answer == 2;
  const std::uint32_t list = tableReadU16(r, err, 4);
  const std::uint32_t n = tableReadU16(r, err, list);
  bool found = false;
  for (std::uint32_t i = 0; i < n && *err == 0 && !found; ++i)
    found = tableReadU32(r, err, list + 2 + 6 * std::int64_t(i)) == script;
  if (*err != 0) return false;
  if (known != nullptr) *known = {script, std::uint8_t(found ? 2 : 1)};
  return found;
}

bool fontHasFeatures(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t tableTag, std::uint32_t script,
                     std::uint32_t language, const std::uint32_t* tags, std::int32_t count, VQT_TextStore_* payer) {
  if (*err != 0 || font == nullptr) return false;
  if ((tableTag != kTagGSUB && tableTag != kTagGPOS) || count <= 0) {
    engineFail(err, kEngineBadArgument, kModuleLookups, 17);
    return false;
  }
  std::int64_t granted = kLookupWorkSlack;
  std::int64_t* budget = payer != nullptr && payer->lookupWorkSet ? &payer->lookupWork : &granted;
  return !lookupListFor(font, err, tableTag, script, language, tags, count, budget).empty();
}

std::int32_t fontApplyFeatures(VQT_FCM_Font_* font, std::uint32_t tableTag, std::uint32_t script,
                               std::uint32_t language, const std::uint32_t* tags, std::int32_t count,
                               VQT_TextStore_* run, std::int32_t start, std::int32_t end,
                               const VQT_MatchFilter_* filter) {
  if (run == nullptr || run->err != 0 || font == nullptr || count <= 0) return end;
  VQT_FCM_TableReader_* r = tableOf(font, tableTag);
  if (r == nullptr) return end;
  start = std::max(start, 0);
  end = std::min(end, run->count);
  std::int64_t granted = lookupWorkFor(std::int64_t(end) - start);
  std::int64_t* budget = run->lookupWorkSet ? &run->lookupWork : &granted;
  const std::vector<LookupEntry> list = lookupListFor(font, &run->err, tableTag, script, language, tags, count, budget);
  if (list.empty() || run->err != 0) return end;
  const HeldTable table(r);
  const HeldTable gdef(font->GDEF);
  VQT_Error headerErr = 0;
  const std::int64_t lookupList = table.bytes.u16(&headerErr, 8);
  if (headerErr != 0) return end;
  Applier a{font, &table.bytes, &gdef.bytes, tableTag == kTagGSUB, run, filter, lookupList, start, end};
  const std::int64_t length = std::max(end - start, 1);
  a.growthLimit = std::int32_t(std::min<std::int64_t>(0x3FFFFFF, run->count + length * kRunGrowthFactor + kRunGrowthSlack));
  // Hostile nestings of context rules, long rule lists and lookup lists of
  // thousands of lookups that do nothing run out of it instead of hanging.
  a.budget = budget;
  // Made at a thread's first application rather than held in the thread's
  // static block, which every thread of the process gets a copy of.
  thread_local std::unique_ptr<LookupMemos> threadMemos;
  if (threadMemos == nullptr) threadMemos = std::make_unique<LookupMemos>();
  std::unique_ptr<LookupMemos> own;
  LookupMemos* memos = threadMemos.get();
  if (memos->busy) {
    own = std::make_unique<LookupMemos>();
    memos = own.get();
  }
  memos->busy = true;
  struct Release {
    LookupMemos* m;
    ~Release() { m->busy = false; }
  } release{memos};
  memos->glyphClass.next();
  a.classMemo = &memos->glyphClass;
  a.memos = memos;
  // The starts follow from the font's tables only while they can all be
  // read: a run that could not fetch the glyph classes (after a purge,
  // short of memory) neither uses nor teaches the font's answers.
  const bool tablesWhole = font->GDEF == nullptr || gdef.bytes.p != nullptr;
  if (FontStartCache* cache = tablesWhole ? FontStartCache::of(font) : nullptr)
    a.startCache = cache->tables[a.gsub ? 1 : 0];
  if (++memos->classGeneration == 0) {
    memos->classes.fill({});
    memos->coverages.fill({});
    memos->classGeneration = 1;
  }
  GlyphMemo& covers = memos->starts;
  GlyphMemo& seen = memos->seen;
  // The distinct glyphs of the run: a lookup that none of them may start
  // is not walked at all. Kept while the run holds few distinct glyphs;
  // gathered again after a substitution lookup changed the run.
  constexpr std::size_t kMaxDistinct = 512;
  // The lists of one application, kept with the memos so their room is reused.
  std::vector<std::uint32_t>& distinct = memos->distinct;
  std::vector<std::int32_t>& ordinals = memos->ordinals;
  bool filtering = false;
  auto gather = [&] {
    seen.next();
    distinct.clear();
    filtering = true;
    for (std::int32_t k = a.start; k < a.end && filtering && a.spend(); ++k) {
      const std::uint32_t g = a.glyph(k);
      if (g <= 0xFFFF ? seen.get(g) >= 0 : std::find(distinct.begin(), distinct.end(), g) != distinct.end()) continue;
      seen.put(g, 1);
      distinct.push_back(g);
      filtering = distinct.size() <= kMaxDistinct;
    }
  };
  // Gathered when a lookup is about to be tested against it: the last
  // lookup is walked without the test, as the walk learns the same answers
  // at the same cost.
  bool stale = true;
  for (std::size_t i = 0; i < list.size() && run->err == 0 && a.spend();) {
    std::size_t j = i;
    ordinals.clear();
    // A feature may list one lookup many times: its ordinal goes to the
    // filter once, and every entry is paid for.
    for (; j < list.size() && list[j].index == list[i].index; ++j)
      if (std::find(ordinals.begin(), ordinals.end(), list[j].ordinal) == ordinals.end())
        ordinals.push_back(list[j].ordinal);
    if (j - i > 1 && !a.spend(std::int64_t(j - i - 1))) break;
    a.ordinals = ordinals.data();
    a.ordinalCount = std::int32_t(ordinals.size());
    const std::uint32_t index = list[i].index;
    a.lookupIndex = index;
    const std::uint32_t lookups = a.u16(a.lookupList);
    const std::int64_t lookup = a.lookupList + a.u16(a.lookupList + 2 + 2 * std::int64_t(index));
    const std::uint32_t type = a.u16(lookup);
    const std::uint32_t subtables = a.u16(lookup + 4);
    a.flag = a.u16(lookup + 2);
    const bool readable = a.tableErr == 0 && index < lookups;
    a.tableErr = 0;
    bool wanted = readable;
    covers.next();
    const bool last = j == list.size();
    if (readable && !last && stale) {
      gather();
      stale = false;
    }
    if (readable && !last && filtering) {
      wanted = false;
      for (std::size_t d = 0; d < distinct.size() && !wanted && a.spend(); ++d) {
        wanted = a.startAt(covers, type, lookup, subtables, distinct[d]) < subtables;
        a.tableErr = 0;
      }
    }
    bool changed = false;
    if (wanted) {
      // Which glyphs some subtable may start at, learnt as the run is walked.
      for (std::int32_t pos = a.start; pos < a.end && run->err == 0 && a.spend();) {
        const VQT_Slot_& slot = run->slots[pos];
        // Most positions are answered by the memo alone.
        const std::int32_t known = slotRemoved(slot) ? 0 : covers.get(slot.code);
        a.tableErr = 0;
        const std::uint32_t from = known == 0  ? subtables
                                   : known > 0 ? std::uint32_t(known - 1)
                                               : a.startAt(covers, type, lookup, subtables, slot.code);
        a.tableErr = 0;
        if (from >= subtables) {
          ++pos;
          continue;
        }
        Result result;
        for (std::uint32_t s = from; s < subtables && run->err == 0 && !result.applied; ++s) {
          const std::int64_t sub = lookup + a.u16(lookup + 6 + 2 * std::int64_t(s));
          result = a.tableErr == 0 ? a.tryAt(type, sub, pos) : Result{};
          a.tableErr = 0;
        }
        changed = changed || result.applied;
        pos = result.applied && result.next > pos ? result.next : pos + 1;
      }
    }
    if (a.removedAny) {
      a.end = textStoreDropRemoved(run, a.start, a.end);
      a.removedAny = false;
    }
    if (changed && a.gsub) stale = true;
    i = j;
  }
  return a.end;
}
