// media/video/yuv_output.cpp: the packed colour table and frame conversion.
#include "media/video/yuv_output.h"

#include <algorithm>
#include <mutex>

#include "gc/system_alloc.h"

namespace {

// Builds packed YUV-to-RGB tables and converts decoded pictures with them. computeColorTable fills
// one table for a matrix and range and has its linear terms fitted; fillColorTable keeps the
// finished tables and copies them out, and buildColorTable puts such a copy on the heap.
// convertFrame walks a picture in pairs of rows, giving blocks of 32 pixels to convertRowsVector
// where it can and the remaining columns to convertRun.
struct MatrixConstants {
  double kg, crToR, cbToB, crToG, cbToG;
};

// Indexed by YuvMatrix, so the row order must follow that enum. The green factors are divided by
// kg on use: 0.419198 / 0.587 is about 0.714.
constexpr MatrixConstants kMatrices[4] = {
    {0.587, 1.402, 1.772, 0.419198, 0.202008},
    {0.7152, 1.5748, 1.8556, 0.33480248, 0.13397432},
    {0.701, 1.576, 1.826, 0.334112, 0.158862},
    {0.59, 1.4, 1.78, 0.42, 0.1958},
};

// Conversion to a 32-bit integer rounding toward zero, then an arithmetic
// shift by 8.
std::int32_t fixedRound(double v) { return static_cast<std::int32_t>(v) >> 8; }

// Two picture pixels sharing one chroma sample.
inline void convertRun(const VideoPicture& p, const std::uint8_t* yRow, const std::uint8_t* uRow,
                       const std::uint8_t* vRow, const std::uint8_t* aRow, std::int32_t x0, std::int32_t count,
                       std::uint32_t* out) {
  const YUVColorTable& t = *p.colorTable;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = x0 + i;
    // Columns 6 and 7 both read chroma sample 3.
    const std::uint32_t rgb = yuvToArgb(t, yRow[x], uRow[x >> 1], vRow[x >> 1]);
    out[i] = aRow != nullptr ? applyVideoAlpha(rgb, aRow[x]) : rgb;
  }
}

// Builds the table of one matrix and range.
void computeColorTable(YUVColorTable& table, YuvMatrix kind, bool fullRange) {
  const MatrixConstants& m = kMatrices[static_cast<std::int32_t>(kind) & 3];
  // Limited range stretches 224 chroma steps to 255 (255 / 224) and, in scale below, 219 luma
  // steps to 255 in 1/256 units (256 * 255 / 219).
  const double s = fullRange ? 1.0 : 1.1383928571428572;
  const double kR = m.crToR * s, kB = m.cbToB * s, kGr = m.crToG * s / m.kg, kGb = m.cbToG * s / m.kg;
  const double offset = fullRange ? 0.0 : 16.0;
  const double scale = fullRange ? 256.0 : 298.0821917808219;
  for (std::int32_t i = 0; i < 256; ++i) {
    // This clamp and the chroma one (-112 to 112, inputs 16 to 240) must match the limits
    // fitColorTerms uses, or the fitted terms won't reproduce the table.
    const std::int32_t o = std::clamp(i, 16, 235);
    // The 128 is half a unit, for rounding: in limited range 235 gives 65408 >> 8 = 255, and 16
    // gives 0.
    const std::uint32_t y = std::uint32_t(fixedRound(128 + (o - offset) * scale));
    table.luma[i] = y << 2 | y << 12 | y << 22;
    const std::int32_t c = std::clamp(i - 128, -112, 112);
    // The added 256 keeps negative terms from borrowing from the neighbouring field: BT.601
    // limited range at c = -112 gives -179, stored as 77.
    const std::uint32_t r = std::uint32_t(fixedRound(128 + c * 256 * kR) + 256);
    const std::uint32_t gr = std::uint32_t(fixedRound(128 + c * -256 * kGr) + 256);
    // 0x400 is the same 256 bias in the blue field, as 0x40000000 below is in red. Each channel
    // thus carries 512 in all, which the constant in yuvToArgb takes off again.
    table.cr[i] = r << 22 | gr << 12 | 0x400u;
    const std::uint32_t b = std::uint32_t(fixedRound(128 + c * 256 * kB) + 256);
    const std::uint32_t gb = std::uint32_t(fixedRound(128 + c * -256 * kGb) + 256);
    table.cb[i] = 0x40000000u | gb << 12 | b << 2;
  }
  // Has to come last, as the fit reads the three filled runs.
  table.terms = fitColorTerms(table);
}

}  // namespace

void fillColorTable(YUVColorTable& table, YuvMatrix kind, bool fullRange) {
  // Each of the eight tables is built once (fitting its terms is a search)
  // and copied for every decoder that asks.
  static std::once_flag built[8];
  static YUVColorTable tables[8];
  // Two slots per matrix, limited range first: kBt709 in full range is 1 * 2 + 1 = 3.
  const std::int32_t index = (static_cast<std::int32_t>(kind) & 3) * 2 + (fullRange ? 1 : 0);
  std::call_once(built[index], [&] { computeColorTable(tables[index], kind, fullRange); });
  table = tables[index];
}

YUVColorTable* buildColorTable(YuvMatrix kind, bool fullRange) {
  auto* table = static_cast<YUVColorTable*>(Vxgc::systemAlloc(sizeof(YUVColorTable), Vxgc::kCanFail));
  if (table != nullptr) fillColorTable(*table, kind, fullRange);
  return table;
}

void freeColorTable(YUVColorTable* table) { Vxgc::systemFreeIfSet(table); }

std::uint32_t picturePixel32(const VideoPicture& p, std::int32_t x, std::int32_t y) {
  const std::uint8_t* yRow = p.planes[0] + std::ptrdiff_t(p.lumaStride) * y;
  // Chroma is halved both ways: with a stride of 160, pixel (5, 3) reads offset 160 + 2 = 162.
  const std::ptrdiff_t c = std::ptrdiff_t(p.chromaStride) * (y >> 1) + (x >> 1);
  const std::uint32_t rgb = yuvToArgb(*p.colorTable, yRow[x], p.planes[1][c], p.planes[2][c]);
  if (p.planes[3] == nullptr) return rgb;
  return applyVideoAlpha(rgb, p.planes[3][std::ptrdiff_t(p.alphaStride) * y + x]);
}

std::int32_t convertFrame(const VideoPicture* picture, const VideoOutputTarget* target) {
  if (picture == nullptr || target == nullptr || picture->planes[0] == nullptr) return 0;
  if (target->format != VideoOutputTarget::kFormat32) return kConvertBadFormat;
  const VideoPicture& p = *picture;
  const std::int32_t width = std::min(p.width, target->width);
  const std::int32_t height = std::min(p.height, target->height);
  if (width <= 0 || height <= 0 || p.colorTable == nullptr) return 0;
  // The vector rows write opaque pixels, so a picture with an alpha plane goes through convertRun,
  // as does one narrower than a single block.
  const bool vectorRows =
      p.colorTable->terms.exact && p.planes[3] == nullptr && width >= 32 && yuvVectorRowsAvailable();
  const auto rowOut = [&](std::int32_t r) {
    // Counted from the target's height, not the clipped one: 100 picture rows in a bottom-up
    // target of 240 fill rows 239 down to 140.
    const std::int32_t targetRow = target->bottomUp ? target->height - 1 - r : r;
    return reinterpret_cast<std::uint32_t*>(target->pixels + std::ptrdiff_t(target->rowBytes) * targetRow);
  };
  // Rows go in pairs sharing one chroma row.
  for (std::int32_t r = 0; r < height; r += 2) {
    const std::uint8_t* uRow = p.planes[1] + std::ptrdiff_t(p.chromaStride) * (r >> 1);
    const std::uint8_t* vRow = p.planes[2] + std::ptrdiff_t(p.chromaStride) * (r >> 1);
    // An odd height leaves one row in the last pass, and the second row's pointers are then null.
    const std::int32_t rows = std::min(2, height - r);
    std::int32_t done = 0;
    if (vectorRows) {
      done = convertRowsVector(p.colorTable->terms, p.planes[0] + std::ptrdiff_t(p.lumaStride) * r,
                               rows == 2 ? p.planes[0] + std::ptrdiff_t(p.lumaStride) * (r + 1) : nullptr, uRow, vRow,
                               width, rowOut(r), rows == 2 ? rowOut(r + 1) : nullptr);
    }
    for (std::int32_t i = 0; i < rows; ++i) {
      const std::uint8_t* yRow = p.planes[0] + std::ptrdiff_t(p.lumaStride) * (r + i);
      const std::uint8_t* aRow =
          p.planes[3] != nullptr ? p.planes[3] + std::ptrdiff_t(p.alphaStride) * (r + i) : nullptr;
      // Finishes what the vector rows left: at width 100 they write 96 pixels and this does 4.
      // Without them done is 0 and the whole row is converted here.
      convertRun(p, yRow, uRow, vRow, aRow, done, width - done, rowOut(r + i) + done);
    }
  }
  return 0;
}
