// text/engine/font/char_map.cpp: cmap directory, subtable choice and lookups.
#include "text/engine/font/char_map.h"

#include "text/engine/font/font_file.h"

#include <algorithm>

namespace {

// Each engineFail in this code pairs this module with a number used at no other call here, so a
// failure can be traced to its place.
constexpr std::int32_t kCmapModule = kModuleCmap;

using Reader = VQT_FCM_TableReader_;

// One glyph byte per code follows a 6-byte header, so code 65 is read at byte 71. Codes from 256
// up have no entry.
std::uint32_t lookupFormat0(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  return code < 256 ? tableReadU8(s->reader, err, 6 + code) : 0;
}

std::uint32_t lookupFormat2(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  if (code > 0xFFFF) return 0;
  Reader* r = s->reader;
  const std::uint32_t hi = code >> 8, lo = code & 0xFF;
  // A single byte whose own key is zero goes through subheader 0.
  const bool keyed = hi != 0 || tableReadU16(r, err, 6 + 2 * lo) != 0;
  // A key is the subheader's index times 8, which makes it a byte offset as it stands. The
  // subheaders start at 518, after the header's 6 bytes and 256 two-byte keys; a key of 16 leads
  // to byte 534.
  const std::uint32_t k = keyed ? tableReadU16(r, err, 6 + 2 * hi) : 0;
  const std::int64_t sub = 518 + std::int64_t{k};
  const std::uint32_t first = tableReadU16(r, err, sub), count = tableReadU16(r, err, sub + 2);
  const std::int32_t delta = tableReadS16(r, err, sub + 4);
  const std::uint32_t rangeOffset = tableReadU16(r, err, sub + 6);
  // The subheader covers only the low bytes from first to first + count - 1; others have no glyph.
  if (*err != 0 || lo < first || lo >= first + count) return 0;
  // The range offset counts from its own place in the subheader, 518 + k + 6, hence 524 + k.
  const std::uint32_t value = tableReadU16(r, err, 524 + std::int64_t{k} + rangeOffset + 2 * std::int64_t{lo - first});
  // A stored 0 means no glyph and must not have the delta added, which would turn it into some
  // other glyph.
  if (value == 0 || *err != 0) return 0;
  // The sum wraps at 16 bits, so negative deltas work: value 5 with delta -2 gives 3.
  return (value + static_cast<std::uint32_t>(delta)) & 0xFFFF;
}

// These two read without any check; the caller must have compared the offset with the subtable's
// length.
inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Lookups read the subtable's bytes directly: the reader over the span
// holds them for the subtable's life, and every offset is checked against
// its length (kind 6 past it).
std::uint32_t lookupFormat4(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  if (code > 0xFFFF) return 0;
  const std::uint8_t* base = s->reader->data;
  const std::int64_t length = s->reader->length;
  const std::int64_t n = s->count;
  // The four arrays of n 16-bit values, with the header and a 2-byte pad, end at 16 + 8n. This one
  // check covers the ends, starts, deltas and range offsets read below for any mid under n.
  if (16 + 8 * n > length) {
    engineFail(err, kEngineReadPastEnd, kCmapModule, 10);
    return 0;
  }
  // Narrow the search by the split segments (first ending above 126, above 254).
  std::int64_t lo = 0, hi = n - 1;
  // Segments before split1 end at 126 or lower, those before split2 at 254 or lower. With ends 90,
  // 122, 255 and 65535 both splits are 2: code 65 searches 0 to 2, code 200 only 2, code 300 from
  // 2 to 3. A split equals the count when no segment ends above its limit, hence the min with hi.
  if (code <= 126) hi = std::min<std::int64_t>(hi, s->split1);
  else if (code <= 254) lo = s->split1, hi = std::min<std::int64_t>(hi, s->split2);
  else lo = s->split2;
  const std::uint8_t* ends = base + 14;
  // The starts follow the ends after two bytes of padding, hence 16 and not 14.
  const std::uint8_t* starts = base + 16 + 2 * n;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    if (be16(ends + 2 * mid) < code) {
      lo = mid + 1;
      continue;
    }
    const std::uint32_t start = be16(starts + 2 * mid);
    // A code in a gap between two segments moves the bounds past each other and ends as glyph 0.
    if (start > code) {
      hi = mid - 1;
      continue;
    }
    const std::uint32_t delta = be16(base + 16 + 4 * n + 2 * mid);
    const std::int64_t rangeAt = 16 + 6 * n + 2 * mid;
    const std::uint32_t rangeOffset = be16(base + rangeAt);
    // Without a range offset the glyph is the code plus the delta, modulo 65536. A delta of 0xFFE3
    // acts as -29, so code 65 gives glyph 36.
    if (rangeOffset == 0) return (code + delta) & 0xFFFF;
    // The offset counts from the place of the range offset itself. With n 4 and mid 1 that is 16 +
    // 24 + 2 = 42; an offset of 6 and a code two above the start lead to byte 52.
    const std::int64_t glyphAt = rangeAt + rangeOffset + 2 * std::int64_t{code - start};
    // This offset comes from the font's data and can point past the arrays checked above, so it
    // needs a check of its own. No term is negative, so the upper bound is enough.
    if (glyphAt + 2 > length) {
      engineFail(err, kEngineReadPastEnd, kCmapModule, 11);
      return 0;
    }
    const std::uint32_t value = be16(base + glyphAt);
    return value != 0 ? (value + delta) & 0xFFFF : 0;
  }
  return 0;
}

std::uint32_t lookupFormat6(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  // The first test must come first: the subtraction is unsigned and would wrap for a code below
  // the first one.
  if (code < s->first || code - s->first >= s->count) return 0;
  // With first 32, code 65 is entry 33 and is read at 10 + 66 = 76.
  return tableReadU16(s->reader, err, 10 + 2 * std::int64_t{code - s->first});
}

std::uint32_t lookupFormat10(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  if (code < s->first || code - s->first >= s->count) return 0;
  // The header is longer than format 6's because its fields are 32 bits wide, so the glyphs start
  // at 20.
  return tableReadU16(s->reader, err, 20 + 2 * std::int64_t{code - s->first});
}

// A group is 12 bytes: first code, last code and the first code's glyph. For a group from 0x1F600
// to 0x1F64F starting at glyph 500, code 0x1F602 gives 502. Groups must be in ascending order, and
// lo and hi must stay within the count, since the reads in the loop are checked only by the test
// before it.
std::uint32_t searchGroups(VQT_CmapSubtable* s, VQT_Error* err, std::int64_t groups, std::int64_t lo, std::int64_t hi,
                           std::uint32_t code) {
  const std::uint8_t* base = s->reader->data;
  if (groups + 12 * std::int64_t{s->count} > s->reader->length) {
    engineFail(err, kEngineReadPastEnd, kCmapModule, 12);
    return 0;
  }
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const std::uint8_t* at = base + groups + 12 * mid;
    if (code < be32(at)) hi = mid - 1;
    else if (code > be32(at + 4)) lo = mid + 1;
    else return (code - be32(at) + be32(at + 8)) & 0xFFFF;
  }
  return 0;
}

std::uint32_t lookupFormat8(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  // The groups start after a 12-byte header, 8192 bytes of flags and the 4-byte count at 8204. No
  // splits are prepared for this format, so the whole list is searched.
  return searchGroups(s, err, 8208, 0, std::int64_t{s->count} - 1, code);
}

std::uint32_t lookupFormat12(VQT_CmapSubtable* s, VQT_Error* err, std::uint32_t code) {
  std::int64_t lo = 0, hi = std::int64_t{s->count} - 1;
  // The splits narrow the search as in format 4, here over groups.
  if (code <= 126) hi = std::min<std::int64_t>(hi, s->split1);
  else if (code <= 254) lo = s->split1, hi = std::min<std::int64_t>(hi, s->split2);
  else lo = s->split2;
  return searchGroups(s, err, 16, lo, hi, code);
}

// The index of the first segment (group) whose end exceeds the limit; the
// count when none does. Ends are sorted, so a binary search finds it.
std::uint32_t firstEndingAbove(Reader* r, VQT_Error* err, std::int64_t ends, std::int64_t stride, std::int64_t count,
                               std::uint32_t limit, bool wide) {
  // The upper bound is exclusive, so the count itself can be the answer. After a read error the
  // result has no meaning, and createSubtable discards the subtable.
  std::int64_t lo = 0, hi = count;
  while (lo < hi && *err == 0) {
    const std::int64_t mid = (lo + hi) / 2;
    const std::uint32_t end = wide ? tableReadU32(r, err, ends + stride * mid) : tableReadU16(r, err, ends + stride * mid);
    if (end > limit) hi = mid; else lo = mid + 1;
  }
  return static_cast<std::uint32_t>(lo);
}

// The span must go back to the cmap reader it was taken from, so that reader has to outlive the
// subtable. The caller's pointer is cleared, which makes a second call do nothing. createSubtable
// also uses this for a partly built record.
void destroySubtable(VQT_Memory_* memory, VQT_CmapSubtable*& s, VQT_FCM_TableReader_* cmap) {
  if (s == nullptr) return;
  tableReleaseSpan(cmap, &s->span);
  tableReaderRelease(s->reader);
  memory->free(memory, s);
  s = nullptr;
}

VQT_CmapSubtable* createSubtable(VQT_Memory_* memory, VQT_Error* err, VQT_CmapDirectory* d, std::uint32_t offset,
                                 std::uint32_t format) {
  Reader* cmap = d->cmap;
  std::int64_t length = 0;
  // The length field's place and width depend on the format: 16 bits at 2 for the old ones, 32
  // bits at 4 for 8, 10 and 12, where two reserved bytes come first, and 32 bits at 2 for 14.
  switch (format) {
    case 0: case 2: case 4: case 6: length = tableReadU16(cmap, err, std::int64_t{offset} + 2); break;
    case 8: case 10: case 12: length = tableReadU32(cmap, err, std::int64_t{offset} + 4); break;
    case 14: length = tableReadU32(cmap, err, std::int64_t{offset} + 2); break;
    default: engineFail(err, kEngineUnsupported, kCmapModule, 1); return nullptr;
  }
  if (*err != 0) return nullptr;
  // The span holds its length as a signed 32-bit number, so a greater one can't be represented.
  if (length > 0x7FFFFFFF) {
    engineFail(err, kEngineReadPastEnd, kCmapModule, 2);
    return nullptr;
  }
  auto* s = static_cast<VQT_CmapSubtable*>(engineAllocZeroed(memory, err, sizeof(VQT_CmapSubtable), kCmapModule));
  if (s == nullptr) return nullptr;
  s->format = format;
  s->span.offset = static_cast<std::int32_t>(offset);
  s->span.length = static_cast<std::int32_t>(length);
  tableGetSpan(cmap, err, &s->span);
  // A span shorter than the declared length is refused instead of being used in part.
  if (*err == 0 && s->span.length < length) engineFail(err, kEngineReadPastEnd, kCmapModule, 3);
  if (*err == 0) s->reader = tableReaderCreateOverRange(memory, err, s->span.pointer, s->span.length);
  // After a failure this may be null. The switch is still entered with the error set, and the test
  // after it discards the record.
  Reader* r = s->reader;
  switch (format) {
    case 0: s->lookup = lookupFormat0; break;
    case 2: s->lookup = lookupFormat2; break;
    case 4:
      s->lookup = lookupFormat4;
      // The field holds twice the number of segments. The count must be set before the splits,
      // which search that many ends.
      s->count = tableReadU16(r, err, 6) / 2;
      s->split1 = firstEndingAbove(r, err, 14, 2, s->count, 126, false);
      s->split2 = firstEndingAbove(r, err, 14, 2, s->count, 254, false);
      break;
    case 6:
      s->lookup = lookupFormat6;
      s->first = tableReadU16(r, err, 6);
      s->count = tableReadU16(r, err, 8);
      break;
    case 8: s->lookup = lookupFormat8; s->count = tableReadU32(r, err, 8204); break;
    case 10:
      s->lookup = lookupFormat10;
      s->first = tableReadU32(r, err, 12);
      s->count = tableReadU32(r, err, 16);
      break;
    case 12:
      s->lookup = lookupFormat12;
      s->count = tableReadU32(r, err, 12);
      // The end is the second field of a group, so the first one lies at 16 + 4 = 20 and the next
      // 12 bytes on.
      s->split1 = firstEndingAbove(r, err, 20, 12, s->count, 126, true);
      s->split2 = firstEndingAbove(r, err, 20, 12, s->count, 254, true);
      break;
    default: break;  // format 14 is enumerated, not looked up
  }
  // Failures from the span, the reader and the header reads meet here. The subtable is freed and s
  // becomes null, so the caller gets either a whole subtable or none.
  if (*err != 0) destroySubtable(memory, s, cmap);
  return s;
}

// The last record with the platform and encoding; -1 when none.
std::int64_t findRecord(VQT_CmapDirectory* d, VQT_Error* err, std::uint32_t platform, std::uint32_t encoding) {
  // Signed, so that -1 stays apart from record 0, which is a valid answer.
  std::int64_t found = -1;
  for (std::uint32_t i = 0; i < d->recordCount && *err == 0; ++i)
    if (tableReadU16(d->cmap, err, 4 + 8 * std::int64_t{i}) == platform &&
        tableReadU16(d->cmap, err, 6 + 8 * std::int64_t{i}) == encoding)
      found = i;
  return found;
}

}  // namespace

void cmapClose(VQT_FCM_Font_* font) {
  // Cleared even when no directory is open, so that glyphs found through the old map are not
  // returned for a new one.
  for (VQT_FCM_Font_::GlyphCacheEntry& e : font->glyphCache) e = {};
  VQT_CmapDirectory* d = font->cmapDirectory;
  if (d == nullptr) return;
  // The subtables go first: freeing them needs the directory's memory and cmap reader.
  destroySubtable(d->memory, font->unicodeMap, d->cmap);
  destroySubtable(d->memory, font->variantMap, d->cmap);
  d->memory->free(d->memory, d->offsets);
  d->memory->free(d->memory, d->formats);
  d->memory->free(d->memory, d);
  font->cmapDirectory = nullptr;
  font->symbol = false;
}

void cmapOpen(VQT_Error* err, VQT_FCM_Font_* font) {
  if (*err != 0) return;
  if (font->cmap == nullptr) {
    engineFail(err, kEngineInvalidFont, kCmapModule, 4);
    return;
  }
  VQT_Memory_* memory = font->memory;
  auto* d = static_cast<VQT_CmapDirectory*>(engineAllocZeroed(memory, err, sizeof(VQT_CmapDirectory), kCmapModule));
  if (d == nullptr) return;
  // The directory is tied to the font before anything more can fail, so that cmapClose can find
  // and free it however far the opening got.
  font->cmapDirectory = d;
  d->memory = memory;
  d->cmap = font->cmap;
  if (tableReadU16(d->cmap, err, 0) != 0 || (d->recordCount = tableReadU16(d->cmap, err, 2)) == 0) {
    engineFail(err, kEngineInvalidFont, kCmapModule, 5);
    cmapClose(font);
    return;
  }
  d->offsets = static_cast<std::uint32_t*>(engineAllocZeroed(memory, err, 4 * d->recordCount, kCmapModule));
  d->formats = static_cast<std::uint32_t*>(engineAllocZeroed(memory, err, 4 * d->recordCount, kCmapModule));
  for (std::uint32_t i = 0; i < d->recordCount && *err == 0; ++i) {
    d->offsets[i] = tableReadU32(d->cmap, err, 8 + 8 * std::int64_t{i});
    // A record pointing outside the table is unusable, not a broken font.
    VQT_Error local = 0;
    // On an error the format becomes 0xFFFF, which createSubtable has no case for. The record does
    // harm only if it is the one chosen.
    d->formats[i] = tableReadU16(d->cmap, &local, d->offsets[i]);
    if (local != 0) d->formats[i] = 0xFFFF;
  }
  // Pairs of platform and encoding in order of preference: maps of full Unicode first, then those
  // of the basic plane and older Unicode versions, the symbol map last. The first pair the font
  // has is taken; the next ones are not tried if its subtable fails to open.
  static constexpr std::uint32_t kOrder[][2] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {3, 0}};
  std::int64_t chosen = -1;
  for (const auto& pe : kOrder) {
    chosen = findRecord(d, err, pe[0], pe[1]);
    if (chosen < 0) continue;
    // True only when the symbol map was taken, which means that none of the Unicode pairs was
    // there.
    font->symbol = pe[0] == 3 && pe[1] == 0;
    break;
  }
  if (*err == 0 && chosen < 0) engineFail(err, kEngineInvalidFont, kCmapModule, 6);
  // Variation sequences are no character map of their own.
  if (*err == 0 && d->formats[chosen] == 14) engineFail(err, kEngineUnsupported, kCmapModule, 8);
  if (*err == 0) font->unicodeMap = createSubtable(memory, err, d, d->offsets[chosen], d->formats[chosen]);
  if (*err == 0) {
    // Platform 0, encoding 5 holds the variation sequences. A font without them opens normally,
    // but one whose record has another format is refused as a whole.
    const std::int64_t variants = findRecord(d, err, 0, 5);
    if (variants >= 0) {
      if (d->formats[variants] != 14) engineFail(err, kEngineInvalidFont, kCmapModule, 7);
      else font->variantMap = createSubtable(memory, err, d, d->offsets[variants], 14);
    }
  }
  // Opening succeeds fully or leaves the font with no directory and no subtables.
  if (*err != 0) cmapClose(font);
}

namespace {
// After a purge the subtables are chosen again from the fetched cmap.
void reopenAfterPurge(VQT_Error* err, VQT_FCM_Font_* font) {
  if (font->cmapDirectory == nullptr && font->cmap != nullptr) cmapOpen(err, font);
}
}  // namespace

std::uint32_t fontGetGlyph(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t code) {
  if (*err != 0 || font == nullptr) return 0;
  // Each code has just one slot, and a new code replaces the old one. Mixing in the next byte
  // spreads codes that share their low byte: 0x4E2D becomes 0x4E63 before the mask. The mask needs
  // a cache size that is a power of two.
  VQT_FCM_Font_::GlyphCacheEntry& cached =
      font->glyphCache[(code ^ code >> 8) & (VQT_FCM_Font_::kGlyphCacheSize - 1)];
  // A cached glyph counts only while the directory is open; after a purge the map is opened again
  // first.
  if (cached.code == code && font->cmapDirectory != nullptr) return cached.glyph;
  reopenAfterPurge(err, font);
  if (*err != 0 || font->unicodeMap == nullptr) return 0;
  const std::uint32_t glyph = font->unicodeMap->lookup(font->unicodeMap, err, code) & 0xFFFF;
  // Glyph 0 is stored too, so a missing character is searched once while it keeps its slot.
  // Results of failed reads are not stored, nor is code 0xFFFFFFFF.
  if (*err == 0 && code != 0xFFFFFFFF) cached = {code, glyph};
  return glyph;
}

void cmapEnumerateVariants(VQT_CmapSubtable* v, VQT_Error* err, VQT_CmapSubtable* base, std::uint32_t code,
                           VQT_VariantCallback callback, void* user) {
  if (*err != 0 || v == nullptr) return;
  Reader* r = v->reader;
  const std::uint32_t count = tableReadU32(r, err, 6);
  for (std::uint32_t i = 0; i < count && *err == 0; ++i) {
    // The records start at byte 10 and take 11 bytes: a 3-byte selector and two 4-byte offsets,
    // where 0 means that the selector has no such table.
    const std::int64_t record = 10 + 11 * std::int64_t{i};
    const std::uint32_t selector = tableReadU24(r, err, record);
    const std::int64_t defaults = tableReadU32(r, err, record + 3);
    const std::int64_t mappings = tableReadU32(r, err, record + 7);
    if (defaults != 0) {
      // The count is widened before the subtraction, so an empty table gives hi = -1 and not a
      // huge number.
      std::int64_t lo = 0, hi = std::int64_t{tableReadU32(r, err, defaults)} - 1;
      while (lo <= hi && *err == 0) {
        const std::int64_t mid = (lo + hi) / 2;
        const std::uint32_t start = tableReadU24(r, err, defaults + 4 + 4 * mid);
        // The range includes both its ends: start 0x4E00 with extra 2 covers 0x4E00 to 0x4E02, and
        // extra 0 covers one character.
        const std::uint32_t extra = tableReadU8(r, err, defaults + 4 + 4 * mid + 3);
        if (code < start) hi = mid - 1;
        else if (code > start + extra) lo = mid + 1;
        else {
          // A default sequence looks like the plain character, so its glyph comes from the base
          // map; the callback gets 1 to mark it. Without a base map the glyph is 0.
          const std::uint32_t glyph = base != nullptr ? base->lookup(base, err, code) & 0xFFFF : 0;
          if (*err != 0 || callback(selector, glyph, 1, user) == 0) return;
          break;
        }
      }
    }
    // Looked up even after a default match, so one selector can be reported twice, the default
    // first.
    if (mappings != 0) {
      std::int64_t lo = 0, hi = std::int64_t{tableReadU32(r, err, mappings)} - 1;
      while (lo <= hi && *err == 0) {
        const std::int64_t mid = (lo + hi) / 2;
        const std::uint32_t unicode = tableReadU24(r, err, mappings + 4 + 5 * mid);
        if (code < unicode) hi = mid - 1;
        else if (code > unicode) lo = mid + 1;
        else {
          // An entry is 5 bytes, a 3-byte character and its 2-byte glyph. The callback gets 0
          // here, as the sequence has a glyph of its own.
          const std::uint32_t glyph = tableReadU16(r, err, mappings + 4 + 5 * mid + 3);
          if (*err != 0 || callback(selector, glyph, 0, user) == 0) return;
          break;
        }
      }
    }
  }
}

namespace {
struct VariantSearch {
  std::uint32_t selector;
  std::uint32_t glyph;
};
// Returning 1 continues the enumeration and 0 stops it, so the first report for the wanted
// selector decides.
std::int32_t takeVariant(std::uint32_t selector, std::uint32_t glyph, std::int32_t, void* user) {
  auto* search = static_cast<VariantSearch*>(user);
  if (selector != search->selector) return 1;
  search->glyph = glyph;
  return 0;
}
}  // namespace

std::uint32_t fontGetVariantGlyph(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t code, std::uint32_t selector) {
  if (*err != 0 || font == nullptr) return 0;
  // A purge drops the variant map along with the character map, so this must come before the test
  // for it.
  reopenAfterPurge(err, font);
  if (*err != 0 || font->variantMap == nullptr) return 0;
  // The glyph starts at 0, which is what the caller gets when the selector is never reported.
  VariantSearch search{selector, 0};
  cmapEnumerateVariants(font->variantMap, err, font->unicodeMap, code, takeVariant, &search);
  return *err == 0 ? search.glyph : 0;
}
