// The video decoders on outside bytes. The first byte chooses the path:
// H.263 pictures (a decoder of a size from the next bytes, then pictures cut
// from the data, and the codec-2 wrapper, which reopens for new sizes);
// screen video versions 1 and 2 (packets cut from the data into one
// decoder, so blocks keep state between frames); VP6 stream messages of
// codecs 4 and 5 (crops, alpha offsets, the alpha decoder) and embedded VP6
// frames. Reads outside the data are caught by ASan; the published picture
// must fit its planes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/message/vl_message.h"
#include "media/video/h263_decoder.h"
#include "media/video/screen_video_decoder.h"
#include "media/video/sorenson_video_decoder.h"
#include "media/video/vp6_video_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Splits the data into pieces, each preceded by a 16-bit length.
std::vector<std::vector<std::uint8_t>> pieces(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t at = 0;
  while (at + 2 <= size && out.size() < 16) {
    const std::size_t n = std::min<std::size_t>(size - at - 2, std::size_t(data[at]) << 8 | data[at + 1]);
    out.emplace_back(data + at + 2, data + at + 2 + n);
    at += 2 + n;
  }
  return out;
}

// Reads every pixel of the picture through the getters.
void readPicture(VideoDecoderBase& decoder) {
  const VideoPicture* p = decoder.frameSource();
  if (p == nullptr || p->planes[0] == nullptr) return;
  check(p->width > 0 && p->height > 0);
  std::vector<std::uint32_t> row(std::size_t(p->width) + 2);
  for (std::int32_t y = 0; y <= p->height; y += 7) check(decoder.getRow32(0, y << 16, p->width + 2, row.data()));
}

void fuzzH263(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  H263Decoder decoder(1 + data[0] % 80, 1 + data[1] % 64);
  auto* wrapper = new SorensonVideoDecompressor(nullptr, nullptr);
  wrapper->addRef();
  for (const auto& piece : pieces(data + 2, size - 2)) {
    static_cast<void>(decoder.decodePicture(piece.data(), std::int32_t(piece.size())));
    // Sizes above a few hundred pixels cost time, not coverage.
    H263PictureHeader h;
    const bool parsed = parseH263Header(piece.data(), std::int32_t(piece.size()), h) == 0;
    if (parsed && std::int64_t(h.width) * h.height > 512 * 512) continue;
    static_cast<void>(wrapper->decodeFrame(nullptr, piece.data(), std::int32_t(piece.size())));
    readPicture(*wrapper);
  }
  wrapper->release();
}

void fuzzScreen(const std::uint8_t* data, std::size_t size) {
  auto* decoder = new ZLibVideoDecompressor(nullptr, nullptr);
  decoder->addRef();
  for (const auto& piece : pieces(data, size)) {
    if (decoder->decodeFrame(nullptr, piece.data(), std::int32_t(piece.size())) == 1) {
      std::vector<std::uint32_t> words(std::size_t(decoder->m_imageWidth) * decoder->m_imageHeight);
      decoder->copyGrid(words.data(), decoder->m_imageWidth);
    }
  }
  decoder->release();
}

void fuzzVp6(const std::uint8_t* data, std::size_t size, bool messages) {
  auto* decoder = new VP6VideoDecompressor(nullptr, nullptr);
  decoder->addRef();
  decoder->setProcessorCount(1);
  std::uint32_t timestamp = 0;
  for (const auto& piece : pieces(data, size)) {
    if (messages) {
      VLMessage* m = VLMessage::create(std::uint32_t(piece.size()));
      if (!piece.empty()) check(m->append(piece.data(), std::uint32_t(piece.size())));
      m->setLength(std::uint32_t(piece.size()));
      m->setType(9);
      m->setTimestamp(timestamp += 40);
      static_cast<void>(decoder->decodeMessage(nullptr, m, true, false));
      VLMessage::deleteMessage(m);
    } else {
      static_cast<void>(decoder->decodeFrame(nullptr, piece.data(), std::int32_t(piece.size())));
    }
    readPicture(*decoder);
  }
  decoder->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 4) {
    case 0:
      fuzzH263(data + 1, size - 1);
      break;
    case 1:
      fuzzScreen(data + 1, size - 1);
      break;
    case 2:
      fuzzVp6(data + 1, size - 1, true);
      break;
    default:
      fuzzVp6(data + 1, size - 1, false);
      break;
  }
  return 0;
}
