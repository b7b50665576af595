// tools/fontwriter/sfnt_writer.h: SFNT containers: a font as a set of tagged
// tables written with a sorted, checksummed directory, and collections of
// such fonts ('ttcf'). Does not know what the tables hold (font_tables.h,
// cmap_writer.h, cff_writer.h, glyf_writer.h build those).
#pragma once

#include <map>
#include <string>

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

struct SfntFont {
  std::uint32_t version = 0x00010000;  // 0x00010000 TrueType, 'OTTO' CFF
  std::map<std::string, Bytes> tables;  // four-character tags
};

[[nodiscard]] Bytes writeSfnt(const SfntFont& font);
[[nodiscard]] Bytes writeCollection(const std::vector<SfntFont>& fonts);
constexpr std::uint32_t kOtto = 0x4F54544F;

}  // namespace fontwriter
