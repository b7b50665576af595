// The image decoders against their peers on the same bytes, made once by
// our fixture writers: a 512 x 384 RGBA PNG (every filter in turn), decoded
// by ours into premultiplied pixels and by libpng's simplified API into
// RGBA; a 512 x 384 GIF of 256 colours, decoded by ours into indexed pixels
// and by giflib's DGifSlurp; a 1024 x 768 YCbCr JPEG, decoded by ours into
// 32-bit pixels and by bare libjpeg-turbo into RGB rows. Report the ratio of
// ours to the peer in the same run.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/image/gif_reader.h"
#include "render/image/jpeg_decoder.h"
#include "render/image/png_reader.h"
#include "tests/render/image/test_gif_writer.h"
#include "tests/render/image/test_jpeg_writer.h"
#include "tests/render/image/test_png_writer.h"

namespace {

// Smooth content with some noise, as photographs and drawings have.
std::uint8_t benchSample(std::int32_t x, std::int32_t y, std::int32_t c) {
  // A ramp divided by 3 plus noise from 0 to 12, cut to a byte. For x = 3, y = 3, c = 0 the ramp
  // is 12 / 3 = 4 and the noise 337944 % 13 = 9, giving 13. Large coordinates wrap: a ramp of 1108
  // becomes 84. At the sizes used here the products stay well inside 32 bits.
  return std::uint8_t((x * (c + 1) + y * (3 - c)) / 3 + ((x * 7919 + y * 104729 + c) % 13));
}

const std::vector<std::uint8_t>& benchPng() {
  // The lambda runs at the first call only. The benchmarks fetch the bytes before their loops, so
  // encoding is not timed.
  static const std::vector<std::uint8_t> bytes = [] {
    image_test::PngFixture f;
    f.colorType = 6, f.bitDepth = 8, f.width = 512, f.height = 384;
    // Alpha runs from 255 down to 56 and is never zero, so the pixels vary in transparency without
    // any vanishing completely.
    for (std::int32_t y = 0; y < f.height; ++y)
      for (std::int32_t x = 0; x < f.width; ++x)
        for (std::int32_t c = 0; c < 4; ++c) f.samples.push_back(c == 3 ? std::uint8_t(255 - (x + y) % 200) : benchSample(x, y, c));
    return image_test::encodePng(f);
  }();
  return bytes;
}

const std::vector<std::uint8_t>& benchGif() {
  static const std::vector<std::uint8_t> bytes = [] {
    image_test::GifFixture f;
    f.screenWidth = f.width = 512, f.screenHeight = f.height = 384;
    // GIF stores the table size as an exponent less one, so 7 means 2^8 = 256 colours, and indices
    // of that range need a minimum code size of 8.
    f.globalColorBits = 7, f.minimumCodeSize = 8;
    // The high four bits follow the smooth sample and the low four the row: sample 100 in row 5
    // gives 96 + 5 = 101. The largest index is 240 + 15 = 255, so it fits the colour table.
    for (std::int32_t y = 0; y < f.height; ++y)
      for (std::int32_t x = 0; x < f.width; ++x) f.indices.push_back(std::uint8_t(benchSample(x, y, 0) / 16 * 16 + y % 16));
    return image_test::encodeGif(f);
  }();
  return bytes;
}

const std::vector<std::uint8_t>& benchJpeg() {
  static const std::vector<std::uint8_t> bytes = [] {
    image_test::JpegFixture f;
    f.width = 1024, f.height = 768, f.quality = 85;
    for (std::int32_t y = 0; y < f.height; ++y)
      for (std::int32_t x = 0; x < f.width; ++x)
        for (std::int32_t c = 0; c < 3; ++c) f.samples.push_back(benchSample(x, y, c));
    return image_test::encodeJpeg(f);
  }();
  return bytes;
}

void BM_Png_ours(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchPng();
  for (auto _ : state) {
    // A new target for each pass puts its setup inside the measured time. It is declared before
    // the reader that points to it, so it outlives that reader.
    SBitmapCore target;
    PNGReader reader(bytes.data(), bytes.size(), &target, nullptr);
    // The header has to be read before decoding, and the short circuit skips decode when that
    // fails.
    if (!reader.readHeader() || !reader.decode(false)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(target.m_bits);
  }
}
BENCHMARK(BM_Png_ours)->Name("BM_Png/ours");

void BM_Png_libpng(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchPng();
  // Lives outside the loop, so the first pass allocates 512 * 384 * 4 = 786,432 bytes and later
  // passes reuse them.
  std::vector<std::uint8_t> pixels;
  for (auto _ : state) {
    png_image image;
    // libpng's simplified API requires the structure to be zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Set after the header is read, which fills in the file's own format, and before the size is
    // computed, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_Png_libpng)->Name("BM_Png/libpng");

void BM_Gif_ours(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchGif();
  for (auto _ : state) {
    SBitmapCore target;
    GIFReader reader(bytes.data(), bytes.size(), &target);
    if (!reader.readHeader() || !reader.readImage()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(target.m_bits);
  }
}
BENCHMARK(BM_Gif_ours)->Name("BM_Gif/ours");

// A read cursor over borrowed bytes. pos never passes the size, which keeps the unsigned
// subtraction in readGifMemory from wrapping.
struct GifMemory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos;
};

int readGifMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  // Copies no more than what is left: with 10 bytes remaining and 255 asked for, it copies and
  // returns 10, and the next call returns 0. giflib takes a short count as a read failure.
  const std::size_t n = std::min<std::size_t>(std::size_t(count), memory->bytes->size() - memory->pos);
  std::memcpy(out, memory->bytes->data() + memory->pos, n);
  memory->pos += n;
  return int(n);
}

void BM_Gif_giflib(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchGif();
  for (auto _ : state) {
    // Made anew for each pass so that reading starts at byte 0; DGifOpen passes its address to the
    // callback as UserData.
    GifMemory memory{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, readGifMemory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(gif);
    // Frees the images DGifSlurp stored as well as the handle, so memory does not build up over
    // the iterations.
    DGifCloseFile(gif, &error);
  }
}
BENCHMARK(BM_Gif_giflib)->Name("BM_Gif/giflib");

void BM_Jpeg_ours(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchJpeg();
  for (auto _ : state) {
    SBitmapCore target;
    // Declared before the decoder, which is given its address, so the source is destroyed last.
    JPEGMemorySource source(bytes.data(), bytes.size());
    JPEGDecoder decoder;
    decoder.setSource(&source);
    if (!decoder.decode(target, nullptr, 0, false, 1)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(target.m_bits);
  }
}
BENCHMARK(BM_Jpeg_ours)->Name("BM_Jpeg/ours");

void BM_Jpeg_libjpeg(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = benchJpeg();
  std::vector<std::uint8_t> pixels;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_decompress, which already reports
    // problems through it.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output dimensions are settled by jpeg_start_decompress, so they are read after it. Here
    // a row is 1024 * 3 = 3072 bytes and the image 2,359,296.
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * cinfo.output_components;
    pixels.resize(rowBytes * cinfo.output_height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next
    // row's place. All rows must be read before jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_Jpeg_libjpeg)->Name("BM_Jpeg/libjpeg");

}  // namespace
