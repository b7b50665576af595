// tools/fontwriter/cmap_writer.cpp: cmap subtables and directory.
#include "tools/fontwriter/cmap_writer.h"

#include <algorithm>

namespace fontwriter {
namespace {

// Serialises character-to-glyph mappings into the cmap subtable formats and joins finished
// subtables under a directory. Formats 4, 8 and 12 first compress the map into runs through
// groupsOf, whose elements are this struct: an inclusive code range and the glyph of its first
// code. The other formats write arrays or records directly. Lengths and offsets are either
// computed ahead from fixed header sizes or patched in once the bytes exist.
struct Group {
  std::uint32_t start, end, glyph;
};

// Relies on the map yielding codes in ascending order. Codes 65, 66, 67 to glyphs 1, 2, 3 and 70
// to glyph 4 give two groups: 65 to 67 from glyph 1, and 70 alone.
std::vector<Group> groupsOf(const CharMap& map) {
  std::vector<Group> groups;
  for (const auto& [code, glyph] : map) {
    // Both code and glyph must continue the run; a gap in either starts a new group.
    if (!groups.empty() && groups.back().end + 1 == code &&
        groups.back().glyph + (code - groups.back().start) == glyph) {
      groups.back().end = code;
      continue;
    }
    groups.push_back({code, code, glyph});
  }
  return groups;
}

// Formats 8 and 12 differ only in the 8192-byte block that format 8 puts before the group count.
// The length sits at byte 4, after the format and a reserved word.
Bytes groupTable(std::uint16_t format, const CharMap& map) {
  const std::vector<Group> groups = groupsOf(map);
  ByteOut o;
  o.u16(format);
  o.u16(0);
  o.u32(0);  // length, patched
  o.u32(0);
  if (format == 8) {
    for (int i = 0; i < 8192; ++i) o.u8(0);  // no 16-bit code is half of a pair
  }
  o.u32(std::uint32_t(groups.size()));
  for (const Group& g : groups) o.u32(g.start), o.u32(g.end), o.u32(g.glyph);
  o.put32(4, std::uint32_t(o.size()));
  return o.bytes;
}

}  // namespace

// Records go out in the order given. The cmap format wants them sorted by platform and then
// encoding, so the caller must pass them that way.
Bytes cmapTable(const std::vector<CmapRecord>& records) {
  ByteOut o;
  o.u16(0);
  o.u16(std::uint16_t(records.size()));
  // Subtables begin after the 4-byte header and 8 bytes per record. Two records with equal
  // subtables both get offset 20, and the bytes are stored once.
  std::size_t at = 4 + 8 * records.size();
  std::vector<std::size_t> offsets;
  // Points into the caller's records, which outlive the call, so subtables are compared and
  // appended without copying.
  std::vector<const Bytes*> written;
  std::vector<std::size_t> writtenAt;
  for (const CmapRecord& r : records) {
    std::size_t found = 0;
    bool shared = false;
    for (std::size_t i = 0; i < written.size(); ++i)
      if (*written[i] == r.subtable) found = writtenAt[i], shared = true;
    if (!shared) {
      written.push_back(&r.subtable);
      writtenAt.push_back(at);
      found = at;
      at += r.subtable.size();
    }
    offsets.push_back(found);
  }
  for (std::size_t i = 0; i < records.size(); ++i)
    o.u16(records[i].platform), o.u16(records[i].encoding), o.u32(std::uint32_t(offsets[i]));
  for (const Bytes* b : written) o.append(*b);
  return o.bytes;
}

Bytes cmapFormat0(const CharMap& map) {
  ByteOut o;
  o.u16(0);
  // Six header bytes plus one byte for each of the 256 codes.
  o.u16(262);
  o.u16(0);
  for (std::uint32_t c = 0; c < 256; ++c) {
    auto it = map.find(c);
    o.u8(it != map.end() ? it->second : 0);
  }
  return o.bytes;
}

Bytes cmapFormat2(const CharMap& map) {
  // Subheader 0: single bytes 0..0x7F. One subheader per lead byte, covering
  // trail bytes 0..0xFF through its own glyph array.
  std::map<std::uint32_t, std::vector<std::uint16_t>> leads;
  std::vector<std::uint16_t> singles(128, 0);
  for (const auto& [code, glyph] : map) {
    // Code 0x8140 goes to lead 0x81, position 0x40. Codes 0x80 to 0xFF and those above 0xFFFF have
    // no place in this layout and are skipped.
    if (code < 0x80) singles[code] = glyph;
    else if (code > 0xFF && code <= 0xFFFF) {
      auto& row = leads[code >> 8];
      if (row.empty()) row.assign(256, 0);
      row[code & 0xFF] = glyph;
    }
  }
  ByteOut o;
  o.u16(2);
  o.u16(0);
  o.u16(0);
  std::vector<std::uint16_t> keys(256, 0);
  std::uint16_t k = 1;
  // A key is the subheader's index times 8, its byte offset. Key 0 marks a single-byte code, so
  // leads start from 1, in the order used for the subheaders and glyph rows below.
  for (const auto& [lead, row] : leads) keys[lead] = std::uint16_t(8 * k++);
  for (std::uint16_t key : keys) o.u16(key);
  const std::size_t subheaders = o.size();  // 518
  const std::size_t count = 1 + leads.size();
  const std::size_t arrays = subheaders + 8 * count;
  // Subheader i's idRangeOffset counts from its own idRangeOffset field.
  o.u16(0);
  o.u16(128);
  o.s16(0);
  // With one lead byte the arrays start at 518 + 16 = 534 and this field lies at 524, so it holds
  // 10.
  o.u16(std::uint16_t(arrays - (subheaders + 6)));
  std::size_t next = arrays + 2 * 128;
  std::size_t i = 1;
  for (const auto& entry : leads) {
    (void)entry;
    o.u16(0);
    o.u16(256);
    o.s16(0);
    // Continuing that case, the lead's row starts at 534 + 256 = 790 and its field lies at 532,
    // giving 258.
    o.u16(std::uint16_t(next - (subheaders + 8 * i + 6)));
    next += 2 * 256;
    ++i;
  }
  // Must follow the order the offsets assumed: the single-byte array, then one row per lead.
  for (std::uint16_t g : singles) o.u16(g);
  for (const auto& [lead, row] : leads)
    for (std::uint16_t g : row) o.u16(g);
  o.put16(2, std::uint16_t(o.size()));
  return o.bytes;
}

// Segments must arrive in ascending order with the last ending at 0xFFFF, as readers search the
// end codes. At least one is needed for the search fields to make sense.
Bytes cmapFormat4Segments(const std::vector<Format4Segment>& segments) {
  const std::size_t n = segments.size();
  ByteOut o;
  o.u16(4);
  o.u16(0);
  o.u16(0);
  // Finds the largest power of two not above n. Five segments give power 4 and log2 2, so the four
  // fields hold 10, 8, 2, 2.
  std::uint16_t power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  o.u16(std::uint16_t(2 * n));
  o.u16(std::uint16_t(2 * power));
  o.u16(log2);
  o.u16(std::uint16_t(2 * n - 2 * power));
  for (const auto& s : segments) o.u16(s.end);
  o.u16(0);
  for (const auto& s : segments) o.u16(s.start);
  for (const auto& s : segments) o.s16(s.delta);
  // Counts glyph entries of earlier segments. The glyph array follows the offset entries directly,
  // so with three segments, the second being the first to have glyphs, its entry holds 2 * (3 - 1)
  // + 0 = 4.
  std::size_t glyphAt = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (segments[i].glyphs.empty()) {
      o.u16(0);
      continue;
    }
    // Offset from this idRangeOffset entry to the segment's glyphs.
    o.u16(std::uint16_t(2 * (n - i) + 2 * glyphAt));
    glyphAt += segments[i].glyphs.size();
  }
  for (const auto& s : segments)
    for (std::uint16_t g : s.glyphs) o.u16(g);
  o.put16(2, std::uint16_t(o.size()));
  return o.bytes;
}

Bytes cmapFormat4(const CharMap& map) {
  std::vector<Format4Segment> segments;
  for (const Group& g : groupsOf(map)) {
    // Groups are ascending, so nothing after this one fits in 16 bits either.
    if (g.start > 0xFFFF) break;
    // 0xFFFF is kept for the closing segment. A group from 0xFFF0 to 0x10005 is cut at 0xFFFE, and
    // one starting at 0xFFFF is dropped by the next test.
    const std::uint32_t end = std::min<std::uint32_t>(g.end, 0xFFFE);
    if (g.start > end) continue;
    // The delta is added modulo 65536: code 65 for glyph 1 stores -64.
    segments.push_back({std::uint16_t(g.start), std::uint16_t(end), std::int16_t(std::uint16_t(g.glyph - g.start)), {}});
  }
  // The closing segment the format requires: 0xFFFF + 1 wraps to glyph 0.
  segments.push_back({0xFFFF, 0xFFFF, 1, {}});
  return cmapFormat4Segments(segments);
}

Bytes cmapFormat6(std::uint16_t firstCode, const std::vector<std::uint16_t>& glyphs) {
  ByteOut o;
  o.u16(6);
  o.u16(std::uint16_t(10 + 2 * glyphs.size()));
  o.u16(0);
  o.u16(firstCode);
  o.u16(std::uint16_t(glyphs.size()));
  for (std::uint16_t g : glyphs) o.u16(g);
  return o.bytes;
}

Bytes cmapFormat8(const CharMap& map) { return groupTable(8, map); }

// Glyphs belong to consecutive codes from startCode, so a gap needs an explicit 0 entry. The
// header takes 20 bytes, and lengths and counts are 32 bits wide, unlike format 6.
Bytes cmapFormat10(std::uint32_t startCode, const std::vector<std::uint16_t>& glyphs) {
  ByteOut o;
  o.u16(10);
  o.u16(0);
  o.u32(std::uint32_t(20 + 2 * glyphs.size()));
  o.u32(0);
  o.u32(startCode);
  o.u32(std::uint32_t(glyphs.size()));
  for (std::uint16_t g : glyphs) o.u16(g);
  return o.bytes;
}

Bytes cmapFormat12(const CharMap& map) { return groupTable(12, map); }

Bytes cmapFormat14(const std::vector<VariationRecord>& records) {
  ByteOut o;
  o.u16(14);
  o.u32(0);  // length, patched
  o.u32(std::uint32_t(records.size()));
  // The records end here: a 10-byte header and 11 bytes each. One record with two ranges and one
  // mapping puts its ranges at 21 and its mappings at 21 + 4 + 8 = 33.
  std::size_t at = 10 + 11 * records.size();
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  for (const auto& r : records) {
    // Offset 0 says that the part is absent, so an empty list takes no space and writes no count
    // below.
    const std::size_t d = r.defaultRanges.empty() ? 0 : at;
    at += r.defaultRanges.empty() ? 0 : 4 + 4 * r.defaultRanges.size();
    const std::size_t m = r.mappings.empty() ? 0 : at;
    at += r.mappings.empty() ? 0 : 4 + 5 * r.mappings.size();
    offsets.emplace_back(d, m);
  }
  for (std::size_t i = 0; i < records.size(); ++i)
    o.u24(records[i].selector), o.u32(std::uint32_t(offsets[i].first)), o.u32(std::uint32_t(offsets[i].second));
  for (const auto& r : records) {
    if (!r.defaultRanges.empty()) {
      o.u32(std::uint32_t(r.defaultRanges.size()));
      for (const auto& [start, extra] : r.defaultRanges) o.u24(start), o.u8(extra);
    }
    if (!r.mappings.empty()) {
      // Sorted in a copy because readers search the mappings by code. Records and default ranges
      // keep the caller's order.
      auto sorted = r.mappings;
      std::sort(sorted.begin(), sorted.end());
      o.u32(std::uint32_t(sorted.size()));
      for (const auto& [code, glyph] : sorted) o.u24(code), o.u16(glyph);
    }
  }
  // The length sits at byte 2 here, as this format has no reserved word after its number.
  o.put32(2, std::uint32_t(o.size()));
  return o.bytes;
}

}  // namespace fontwriter
