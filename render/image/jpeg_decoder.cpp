// render/image/jpeg_decoder.cpp: JPEGDecoder, the layer around libjpeg (see
// the header). Every library call goes through jpeg_library.c, which turns
// the library's fatal errors into negative codes.
#include "render/image/jpeg_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "player/core/bitmap_size_limit.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/image/decoder_buffer.h"

// Decodes JPEG data into a bitmap: bytes flow from a byte source through a 512-byte buffer into
// libjpeg, and its scanlines are converted, optionally deblocked and stored in the target's rows.
// The calls share one library context, so the order matters: set a source, read the header, choose
// scale and output colour space, start, read every line, finish. An image header is read once and
// remembered, so a decoder that has read one needs reset before it can take another image. Library
// failures travel upward as negative codes, and decode frees the target's pixels when one reaches
// it after the scale check.
std::int32_t JPEGMemorySource::readBytes(std::uint8_t* destination, std::int32_t count) noexcept {
  if (count <= 0 || m_pos >= m_length) return 0;
  // The result is at most count, so it fits the signed return value; with 700 bytes held and 512
  // asked for, successive calls return 512, 188 and then 0.
  const std::size_t n = std::min<std::size_t>(std::size_t(count), m_length - m_pos);
  std::memcpy(destination, m_data + m_pos, n);
  m_pos += n;
  return std::int32_t(n);
}

namespace {

// Bytes of the two segments the APP14 examination compares against.
constexpr std::uint8_t kAdobeSegmentId[5] = {'A', 'd', 'o', 'b', 'e'};
constexpr std::uint8_t kDeblockingSegmentId[5] = {'S', 'p', 'r', 'a', 'x'};

// setSource has already put the buffer in its starting state and the source is not owned, so the
// library's start and end notifications have nothing to do.
void jpegSourceInit(j_decompress_ptr) noexcept {}
void jpegSourceTerm(j_decompress_ptr) noexcept {}

JPEGDecoder::SourceManager& jpegSourceOf(j_decompress_ptr cinfo) {
  // The library's record is the first member of ours.
  return *reinterpret_cast<JPEGDecoder::SourceManager*>(cinfo->src);
}

// The library's output order whose bytes make native 0xAARRGGBB words.
constexpr J_COLOR_SPACE kJpegNativeArgb = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

std::uint8_t jpegClampSample(std::int32_t v) { return std::uint8_t(std::clamp(v, 0, 255)); }

// Sum of a quantisation table's 64 entries, 0 without the table.
std::int64_t jpegQuantisationSum(const JQUANT_TBL* table) {
  // The library leaves a table slot null when the stream defined no table for it.
  if (table == nullptr) return 0;
  std::int64_t sum = 0;
  for (int i = 0; i < DCTSIZE2; ++i) sum += table->quantval[i];
  return sum;
}

// The deblocking correction f(v) for the limit s.
std::int32_t jpegDeblockCorrection(std::int32_t v, std::int32_t s) {
  // For s = 16 a v of 10 is returned whole, 20 shrinks to 12, and 32 or more gives 0: small steps
  // are taken for block artefacts, large ones for real edges in the picture.
  const std::int32_t magnitude = v < 0 ? -v : v;
  if (magnitude < s) return v;
  if (magnitude < 2 * s) return (v < 0 ? -1 : 1) * (2 * s - magnitude);
  return 0;
}

}  // namespace

boolean JPEGDecoder::fillInputBuffer(j_decompress_ptr cinfo) noexcept {
  SourceManager& manager = jpegSourceOf(cinfo);
  // A missing source counts as an ended stream, so the library still gets bytes to work on.
  std::int32_t count = manager.source != nullptr ? manager.source->readBytes(manager.buffer, kInputBufferSize) : 0;
  if (count <= 0) {
    // A stream that ends early is completed with an end-of-image marker.
    manager.buffer[0] = 0xFF;
    manager.buffer[1] = JPEG_EOI;
    count = 2;
  }
  // The library may have moved its pointer anywhere in the buffer, so both pointer and count are
  // set again on each refill.
  manager.pub.next_input_byte = manager.buffer;
  manager.pub.bytes_in_buffer = std::size_t(count);
  // TRUE means data is available. As this callback does not return FALSE, the library does not
  // suspend in the middle of a header or scanline.
  return TRUE;
}

void JPEGDecoder::skipInputData(j_decompress_ptr cinfo, long count) noexcept {
  if (count <= 0) return;
  SourceManager& manager = jpegSourceOf(cinfo);
  std::size_t remaining = std::size_t(count);
  // Skipping 700 bytes with 100 buffered leaves 600, a refill of 512 leaves 88, and the next
  // refill is entered at offset 88 with 424 bytes left. Past the end of the data each refill still
  // supplies the two marker bytes, so the loop terminates.
  while (remaining > manager.pub.bytes_in_buffer) {
    remaining -= manager.pub.bytes_in_buffer;
    fillInputBuffer(cinfo);
  }
  manager.pub.next_input_byte += remaining;
  manager.pub.bytes_in_buffer -= remaining;
}

void JPEGDecoder::reset() {
  // This has to come before the memset, which clears the created flag and the pointers the library
  // needs to free its pools. In the constructor the flag is still 0 and the call does nothing.
  jpegLibraryDestroy(&m_library);
  std::memset(&m_library, 0, sizeof m_library);
  // This also clears the callbacks and the source pointer, so setSource must run again before the
  // next header is read.
  std::memset(&m_source, 0, sizeof m_source);
  m_lastError = 0;
  m_strengthPresent = false;
  m_strength = 0;
  m_imageHeaderRead = false;
}

void JPEGDecoder::setSource(JPEGByteSource* source) {
  m_source.source = source;
  m_source.pub.init_source = jpegSourceInit;
  m_source.pub.fill_input_buffer = fillInputBuffer;
  m_source.pub.skip_input_data = skipInputData;
  m_source.pub.resync_to_restart = jpeg_resync_to_restart;
  m_source.pub.term_source = jpegSourceTerm;
  m_source.pub.next_input_byte = m_source.buffer;
  // A count of zero makes the library call fillInputBuffer for its first byte; bytes left over
  // from a previous source are dropped. The library context is untouched, so tables read from one
  // source remain for an image in the next.
  m_source.pub.bytes_in_buffer = 0;
}

bool JPEGDecoder::ensureCreated() {
  // A context that has already failed reports its stored code again instead of being created anew;
  // only reset gives a fresh one.
  if (m_library.created) return m_library.failure >= 0 || fail(m_library.failure);
  // The library keeps this pointer to m_source, a member of the decoder, so the decoder must stay
  // at one address while the context exists.
  const int code = jpegLibraryCreate(&m_library, &m_source.pub, kLibraryMemoryLimit);
  return code >= 0 || fail(code);
}

void JPEGDecoder::destroy() { jpegLibraryDestroy(&m_library); }

void JPEGDecoder::readDeblockingSegments() {
  for (jpeg_saved_marker_ptr marker = m_library.cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 14) continue;
    // The library was asked to save 14 bytes of each segment, so nothing beyond that may be read
    // here.
    const unsigned length = std::min<unsigned>(marker->data_length, 14);
    const std::uint8_t* data = marker->data;
    // The library reads its own colour-transform segment.
    if (length >= 12 && std::memcmp(data, kAdobeSegmentId, 5) == 0) continue;
    // Nine bytes are the least that hold the five-byte identifier, a two-byte version and a
    // two-byte strength.
    if (length < 9 || std::memcmp(data, kDeblockingSegmentId, 5) != 0) continue;
    if ((data[5] << 8 | data[6]) != 0) continue;
    m_strengthPresent = true;
    // The strength is big-endian: bytes 1 and 0 give 256. The loop runs on, so a later matching
    // segment replaces an earlier one.
    m_strength = std::uint16_t(data[7] << 8 | data[8]);
  }
}

std::int32_t JPEGDecoder::readHeader(bool requireImage) {
  // The library reads an image's header once: start or getInfo followed by
  // decode asks again and gets the header already read.
  if (m_imageHeaderRead) return JPEG_HEADER_OK;
  // On failure ensureCreated has already stored the code in m_lastError.
  if (!ensureCreated()) return m_lastError;
  const int code = jpegLibraryReadHeader(&m_library, requireImage ? 1 : 0);
  if (code < 0) {
    m_lastError = code;
    return code;
  }
  // A stream of tables only leaves this false, so the next call reads another header and can find
  // the image that uses those tables.
  m_imageHeaderRead = code == JPEG_HEADER_OK;
  readDeblockingSegments();
  return code;
}

bool JPEGDecoder::start(JPEGByteSource* source, bool* outFlag) {
  setSource(source);
  const std::int32_t code = readHeader(false);
  if (code == kJpegBadHuffmanTable && outFlag != nullptr) *outFlag = true;
  return code >= 0;
}

bool JPEGDecoder::getInfo(SBitmapCore& target, bool to16Bit) {
  if (readHeader(true) < 0) return false;
  // These are the full-size dimensions; the reduced scales are applied only in decode.
  const std::int32_t width = std::int32_t(m_library.cinfo.image_width);
  target.m_format = to16Bit ? kBitmapRgb555 : kBitmapArgb32;
  target.m_width = width;
  target.m_height = std::int32_t(m_library.cinfo.image_height);
  target.m_rowBytes = width * (to16Bit ? 2 : 4);
  return true;
}

namespace {

// The rows are converted from grey (one component), RGB (the library's
// conversion of YCbCr or RGB data, three) and CMYK (of CMYK or YCCK data,
// four). Any other layout, such as two components in no colour space, would
// be read with the wrong sample size: it is refused before a row is read.
bool hasConvertibleColourSpace(const jpeg_decompress_struct& cinfo) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: return cinfo.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB: return cinfo.num_components == 3;
    case JCS_CMYK:
    case JCS_YCCK: return cinfo.num_components == 4;
    default: return false;
  }
}

// Converts one delivered scanline of the library's output colour space into
// 0xAARRGGBB words.
void convertJpegScanline(const std::uint8_t* samples, J_COLOR_SPACE space, std::int32_t count,
                         std::uint32_t* out) {
  switch (space) {
    case JCS_GRAYSCALE:
      // Multiplying by 0x010101 copies the grey value into all three channels: 0x80 becomes
      // 0x808080.
      for (std::int32_t x = 0; x < count; ++x) out[x] = 0xFF000000u | samples[x] * 0x010101u;
      return;
    case JCS_CMYK:
      for (std::int32_t x = 0; x < count; ++x, samples += 4)
        out[x] = jpegCmykToArgb(samples[0], samples[1], samples[2], samples[3]);
      return;
    default:  // RGB
      for (std::int32_t x = 0; x < count; ++x, samples += 3)
        out[x] = 0xFF000000u | std::uint32_t(samples[0]) << 16 | std::uint32_t(samples[1]) << 8 | samples[2];
      return;
  }
}

// Writes a row of 32-bit pixels into a target row of its format; count is
// already clipped to the target's width.
void storeJpegRow(SBitmapCore& target, std::int32_t y, const std::uint32_t* row32, std::int32_t count) {
  std::uint8_t* destination = target.m_baseAddr + std::ptrdiff_t(y) * target.m_rowBytes;
  if (target.m_format == kBitmapRgb555) {
    convertRowTo555(y, 0, count, row32, reinterpret_cast<std::uint16_t*>(destination));
  } else {
    std::memcpy(destination, row32, std::size_t(count) * 4);
  }
}

}  // namespace

std::uint32_t jpegYCbCrToArgb(std::int32_t y, std::int32_t cb, std::int32_t cr) {
  // The factors are 16.16 fixed point and each constant is 128 times its factors, which centres
  // chroma on zero. The shift rounds down: with y = 128, a cr of 129 gives red 129, while 127
  // gives 126.
  const std::int32_t red = y + ((cr * 91881 - 11760768) >> 16);
  const std::int32_t green = y - ((cb * 22554 + cr * 46802 - 8877568) >> 16);
  const std::int32_t blue = y + ((cb * 116130 - 14864640) >> 16);
  return 0xFF000000u | std::uint32_t(jpegClampSample(red)) << 16 | std::uint32_t(jpegClampSample(green)) << 8 |
         jpegClampSample(blue);
}

std::uint32_t jpegCmykToArgb(std::uint32_t c, std::uint32_t m, std::uint32_t y, std::uint32_t k) {
  const auto channel = [k](std::uint32_t v) {
    // Divides by 255 without a division: 255 x 255 gives 65025 + 254 + 1 = 65280, which shifts to
    // exactly 255. Samples arrive inverted, 255 meaning no ink, so the product with k is the
    // brightness.
    const std::uint32_t product = v * k;
    return (product + product / 256 + 1) >> 8;
  };
  return 0xFF000000u | channel(c) << 16 | channel(m) << 8 | channel(y);
}

void deblockEdgeLine(const std::uint8_t* p, std::ptrdiff_t step, std::uint8_t* out, std::int32_t threshold) {
  const auto at = [p, step](int i) { return std::int32_t(p[i * step]); };
  int equalPairs = 0;
  // Seven neighbouring pairs are compared and six must match, so one clean step at the edge still
  // counts as flat. With 100 on the left and 108 on the right, the samples beside the edge become
  // 103 and 105.
  for (int i = -4; i < 3; ++i) equalPairs += at(i) == at(i + 1);
  if (equalPairs >= 6) {
    // Flat area: a seven-tap smoothing with the centre counted twice.
    for (int j = -4; j <= 3; ++j) {
      std::int32_t sum = at(j) + 4;
      for (int k = j - 3; k <= j + 3; ++k) sum += at(k);
      out[j * step] = std::uint8_t(sum >> 3);
    }
    return;
  }
  // A quarter of the threshold limits the correction; with a threshold below 4 this branch changes
  // nothing.
  const std::int32_t s = std::min(threshold / 4, 127);
  // Samples 98, 100 | 110, 113 give (98 - 113 + 30 + 4) >> 3 = 2, so with s = 16 the two at the
  // edge become 102 and 108.
  const std::int32_t v = (at(-2) - at(1) + 3 * (at(0) - at(-1)) + 4) >> 3;
  const std::int32_t correction = jpegDeblockCorrection(v, s);
  for (int j = -4; j <= 3; ++j) out[j * step] = std::uint8_t(at(j));
  out[-step] = jpegClampSample(at(-1) + correction);
  out[0] = jpegClampSample(at(0) - correction);
}

void deblockPlane(std::uint8_t* plane, std::uint8_t* work, std::int32_t width, std::int32_t height,
                  std::int32_t threshold) {
  const std::size_t bytes = std::size_t(width) * std::size_t(height);
  // Samples no edge reaches keep their values in both passes.
  std::memcpy(work, plane, bytes);
  // Each edge reads seven samples on either side but writes only four, so its window overlaps its
  // neighbours' output. Reading from plane and writing to work keeps the result independent of the
  // order of the edges.
  for (std::int32_t y = 0; y < height; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * width;
    for (std::int32_t x = 8; x < width; x += 8) deblockEdgeLine(plane + row + x, 1, work + row + x, threshold);
  }
  // The second pass reads work and writes plane, so plane must first hold the first pass's result
  // for the rows that no horizontal edge reaches.
  std::memcpy(plane, work, bytes);
  for (std::int32_t y = 8; y < height; y += 8) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * width;
    for (std::int32_t x = 0; x < width; ++x) deblockEdgeLine(work + row + x, width, plane + row + x, threshold);
  }
}

std::int32_t JPEGDecoder::decodeRows(SBitmapCore& target, bool deblock, std::uint32_t strength) {
  jpeg_decompress_struct& cinfo = m_library.cinfo;
  const std::int32_t outWidth = std::int32_t(cinfo.output_width);
  const std::int32_t outHeight = std::int32_t(cinfo.output_height);
  const std::int32_t components = cinfo.output_components;
  // Rows and columns beyond a smaller target are clipped; a larger target keeps its remaining
  // pixels as they are.
  const std::int32_t width = std::min(outWidth, target.m_width);
  const std::int32_t height = std::min(outHeight, target.m_height);
  DecoderBuffer scanline;
  DecoderBuffer row32;
  if (!scanline.allocate(std::size_t(outWidth) * components, false)) return kJpegOutOfMemory;
  if (!row32.allocate(std::size_t(outWidth) * 4, false)) return kJpegOutOfMemory;
  std::uint32_t* row = reinterpret_cast<std::uint32_t*>(row32.data());

  if (cinfo.out_color_space == kJpegNativeArgb) {
    // The library writes native 0xAARRGGBB words itself, straight into the
    // target's rows where a whole row fits.
    while (cinfo.output_scanline < cinfo.output_height) {
      // Taken before the read, because the library advances output_scanline as it delivers the
      // line.
      const std::int32_t y = std::int32_t(cinfo.output_scanline);
      // The library writes outWidth pixels at a time, so a narrower target has to go through the
      // scanline buffer or its row would be overrun.
      const bool direct = y < height && width == outWidth;
      std::uint8_t* into = direct ? target.m_baseAddr + std::ptrdiff_t(y) * target.m_rowBytes : scanline.data();
      const int lines = jpegLibraryReadScanline(&m_library, into);
      if (lines < 0) return lines;
      if (lines == 0) break;
      if (!direct && y < height) storeJpegRow(target, y, reinterpret_cast<const std::uint32_t*>(scanline.data()), width);
    }
    return 0;
  }
  if (!deblock) {
    while (cinfo.output_scanline < cinfo.output_height) {
      const int lines = jpegLibraryReadScanline(&m_library, scanline.data());
      if (lines < 0) return lines;
      if (lines == 0) break;
      const std::int32_t y = std::int32_t(cinfo.output_scanline) - 1;
      // Lines below the target are still read, since the library refuses to finish an image whose
      // lines were not all taken.
      if (y >= height) continue;
      convertJpegScanline(scanline.data(), cinfo.out_color_space, width, row);
      storeJpegRow(target, y, row, width);
    }
    return 0;
  }

  // Planes with a margin of 8 samples on every side, in whole blocks.
  const std::int32_t planeWidth = (outWidth + 31) & ~7;
  const std::int32_t planeHeight = (outHeight + 31) & ~7;
  const std::size_t planeBytes = std::size_t(planeWidth) * std::size_t(planeHeight);
  DecoderBuffer planes;
  DecoderBuffer work;
  if (!planes.allocate(planeBytes * components, true)) return kJpegOutOfMemory;
  if (!work.allocate(planeBytes, false)) return kJpegOutOfMemory;
  const auto planeOf = [&](std::int32_t c) { return planes.data() + planeBytes * c; };
  std::int32_t lastRow = 7;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int lines = jpegLibraryReadScanline(&m_library, scanline.data());
    if (lines < 0) return lines;
    if (lines == 0) break;
    // The count has already moved past this line, hence the minus one; the 8 skips the top margin.
    lastRow = std::int32_t(cinfo.output_scanline) - 1 + 8;
    for (std::int32_t c = 0; c < components; ++c) {
      std::uint8_t* line = planeOf(c) + std::ptrdiff_t(lastRow) * planeWidth;
      for (std::int32_t x = 0; x < outWidth; ++x) line[x + 8] = scanline.data()[x * components + c];
      // The margins repeat the outermost samples, so the filter sees no artificial step at the
      // image border.
      std::memset(line, line[8], 8);
      std::memset(line + 8 + outWidth, line[8 + outWidth - 1], std::size_t(planeWidth - 8 - outWidth));
    }
  }
  for (std::int32_t c = 0; c < components; ++c) {
    std::uint8_t* plane = planeOf(c);
    // A stream that delivered no line leaves the planes as they came.
    const std::uint8_t* first = plane + std::ptrdiff_t(8) * planeWidth;
    // The top margin and the rows below the last line are filled by repetition in the same way.
    for (std::int32_t y = 0; y < 8; ++y) std::memcpy(plane + std::ptrdiff_t(y) * planeWidth, first, planeWidth);
    const std::uint8_t* last = plane + std::ptrdiff_t(lastRow) * planeWidth;
    for (std::int32_t y = lastRow + 1; y < planeHeight; ++y)
      std::memcpy(plane + std::ptrdiff_t(y) * planeWidth, last, planeWidth);
  }
  // At strength 256 the factor is 1/64, so the threshold is the mean quantiser step: a sum of 4096
  // gives 64. The sum is 64-bit because a full table times a 16-bit strength exceeds 32 bits.
  const std::int64_t t1 = jpegQuantisationSum(cinfo.quant_tbl_ptrs[0]) * strength / 16384;
  const std::int64_t t2 =
      cinfo.quant_tbl_ptrs[1] == nullptr ? t1 : (t1 + jpegQuantisationSum(cinfo.quant_tbl_ptrs[1])) * strength / 16384;
  for (std::int32_t c = 0; c < components; ++c) {
    const std::int64_t t = c == 0 ? t1 : t2;
    deblockPlane(planeOf(c), work.data(), planeWidth, planeHeight, std::int32_t(std::min<std::int64_t>(t, INT32_MAX)));
  }
  for (std::int32_t y = 0; y < height; ++y) {
    // Steps over the top and left margins back to the image's own samples.
    const std::ptrdiff_t at = std::ptrdiff_t(y + 8) * planeWidth + 8;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int32_t luma = planeOf(0)[at + x];
      row[x] = components >= 3 ? jpegYCbCrToArgb(luma, planeOf(1)[at + x], planeOf(2)[at + x])
                               : 0xFF000000u | std::uint32_t(luma) * 0x010101u;
    }
    storeJpegRow(target, y, row, width);
  }
  return 0;
}

bool JPEGDecoder::decode(SBitmapCore& target, bool* outFlag, std::int32_t deblocking, bool to16Bit,
                         std::int32_t scaleDenominator) {
  // Used once the target may be touched: it drops the target's pixels, so a failed decode leaves
  // no half-written picture.
  const auto failed = [&](std::int32_t code) {
    target.freeBits(false);
    if (code == kJpegOutOfMemory && outFlag != nullptr) *outFlag = true;
    return fail(code);
  };
  if (scaleDenominator != 1 && scaleDenominator != 2 && scaleDenominator != 4 && scaleDenominator != 8)
    return fail(-1);
  if (const std::int32_t code = readHeader(true); code < 0) return failed(code);
  jpeg_decompress_struct& cinfo = m_library.cinfo;
  // The decoder knows no player: no image beyond what any content may make
  // is decoded, so a hostile header cannot make the library allocate it.
  if (!isBitmapSizeWithinLargestLimit(cinfo.image_width, cinfo.image_height)) return failed(kJpegOutOfMemory);
  if (!hasConvertibleColourSpace(cinfo)) return failed(jpegLibraryConversionNotImplemented());
  // Scale and output colour space must be set after the header, which resets them to defaults, and
  // before the start, which fixes the output size from them.
  cinfo.scale_num = 1;
  cinfo.scale_denom = unsigned(scaleDenominator);

  bool deblock = deblocking != 0 || (m_strengthPresent && m_strength != 0);
  std::uint32_t strength = m_strengthPresent ? m_strength : 256;
  // The caller's factor is relative to 256: a stream strength of 512 with deblocking 128 gives
  // 256. The result is held to 16 bits.
  if (deblocking != 0) strength = std::min<std::uint32_t>(std::uint32_t(std::int64_t(strength) * deblocking / 256), 65535);
  // The filter works on luma and chroma planes or on grey alone, so other colour spaces are
  // decoded without it.
  if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_GRAYSCALE) deblock = false;
  // Keeps the library from converting to RGB; decodeRows does that itself after filtering.
  if (deblock) cinfo.out_color_space = cinfo.jpeg_color_space;
  // A target that already has pixels decides by its own format and to16Bit is ignored.
  const bool to32Bit = target.m_bits != nullptr ? target.m_format == kBitmapArgb32 : !to16Bit;
  if (!deblock && to32Bit && cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = kJpegNativeArgb;

  // The scaled output_width and output_height used for the allocation below are settled by this
  // call.
  if (const int code = jpegLibraryStartDecompress(&m_library); code < 0) return failed(code);
  if (target.m_bits == nullptr) {
    // Running out of memory here fails the decode (-54) instead of aborting.
    const bool softAlloc = target.m_softAlloc;
    target.m_softAlloc = true;
    const bool allocated = target.allocBits(to16Bit ? kBitmapRgb555 : kBitmapArgb32, std::int32_t(cinfo.output_width),
                                            std::int32_t(cinfo.output_height), nullptr, false, target.m_noMipmaps);
    // The caller's setting is put back whether or not the allocation succeeded.
    target.m_softAlloc = softAlloc;
    if (!allocated) return failed(kJpegOutOfMemory);
  } else if (target.m_format != kBitmapRgb555 && target.m_format != kBitmapArgb32) {
    return failed(-1);
  }
  registerBlitters();
  target.lockBits();
  // Locking may leave no base address, in which case there is nowhere to write and the decode ends
  // as out of memory.
  std::int32_t code = target.m_baseAddr != nullptr ? decodeRows(target, deblock, strength) : kJpegOutOfMemory;
  target.unlockBits();
  // Finishing runs only after the rows succeeded, so an earlier error code is not replaced; its
  // own failure also fails the decode.
  if (code >= 0) code = jpegLibraryFinish(&m_library);
  if (code < 0) return failed(code);
  return true;
}
