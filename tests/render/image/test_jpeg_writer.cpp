/*
 * Compresses a fixture's samples to JPEG bytes in memory with libjpeg. jpegComponents gives the
 * number of samples per pixel, encodeJpeg takes the library from its defaults to a finished
 * buffer, and deblockingSegment makes data for the fixture's app14 list. The library needs its
 * calls in this order: input colour space, defaults, overrides, start, markers, rows, finish.
 */
#include "tests/render/image/test_jpeg_writer.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace image_test {

int jpegComponents(JpegKind kind) {
  switch (kind) {
    case JpegKind::Grey: return 1;
    case JpegKind::Unknown2: return 2;
    case JpegKind::YCbCr:
    case JpegKind::Unknown3: return 3;
    default: return 4;
  }
}

std::vector<std::uint8_t> encodeJpeg(const JpegFixture& f) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  const int components = jpegComponents(f.kind);
  cinfo.image_width = JDIMENSION(f.width);
  cinfo.image_height = JDIMENSION(f.height);
  cinfo.input_components = components;
  const bool unknown = f.kind == JpegKind::Unknown2 || f.kind == JpegKind::Unknown3 || f.kind == JpegKind::Unknown4;
  cinfo.in_color_space = f.kind == JpegKind::Grey    ? JCS_GRAYSCALE
                         : f.kind == JpegKind::YCbCr ? JCS_RGB
                         : unknown                   ? JCS_UNKNOWN
                                                     : JCS_CMYK;
  // The defaults are derived from in_color_space, so that is set first. CMYK input is stored as
  // CMYK by default, which is why YCCK has to be asked for afterwards.
  jpeg_set_defaults(&cinfo);
  if (f.kind == JpegKind::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, f.quality, TRUE);
  if (f.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts markers only between the start and the first scanline.
  for (const auto& segment : f.app14)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 14, segment.data(), unsigned(segment.size()));
  std::vector<std::uint8_t> row(std::size_t(f.width) * components);
  for (std::int32_t y = 0; y < f.height; ++y) {
    for (std::int32_t x = 0; x < f.width; ++x) {
      for (int c = 0; c < components; ++c) {
        const std::size_t at = (std::size_t(y) * f.width + x) * components + c;
        row[std::size_t(x) * components + c] = f.samples.empty() ? f.fill[c] : f.samples[at];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The size is final only after jpeg_finish_compress. The buffer was allocated by jpeg_mem_dest
  // and is ours to free once copied.
  std::vector<std::uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Both numbers go high byte first: a strength of 0x0203 ends the nine bytes with 2, 3.
std::vector<std::uint8_t> deblockingSegment(std::uint16_t version, std::uint16_t strength) {
  return {'S', 'p', 'r', 'a', 'x', std::uint8_t(version >> 8), std::uint8_t(version), std::uint8_t(strength >> 8),
          std::uint8_t(strength)};
}

}  // namespace image_test
