/*
 * Locates a named button by walking the tags of the embedded movie, and turns snapshot PNGs into
 * pixels that tests can compare. The walk stores shape bounds and button records by character id
 * and joins them to the placement only after the last tag, so definitions may come in any order.
 * For pictures, readPng fills an Image and region copies a rectangle of it into a flat byte run,
 * so two areas compare with plain equality.
 */
#include "tests/platform/ios/game_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/host/app_urls.h"
#include "player/swf/s_parser.h"

namespace game_test {

namespace {

constexpr std::int32_t kDefineShape = 2, kPlaceObject2 = 26, kDefineButton2 = 34;

}  // namespace

std::optional<Point> placedButtonCentre(const char* name) {
  const std::string_view swf = host::embeddedInitialContent();
  if (swf.size() < 21) return std::nullopt;
  SParser p;
  // An SWF file opens with 8 bytes of signature, version and length, so parsing starts at the
  // frame rectangle behind them.
  p.attach(reinterpret_cast<const std::uint8_t*>(swf.data()), 8, std::int32_t(swf.size()));
  SRECT frame;
  p.getRect(frame);
  p.m_pos += 4;  // frame rate and count
  std::map<std::uint16_t, SRECT> shapes;
  std::map<std::uint16_t, std::pair<std::uint16_t, MATRIX>> buttons;  // first record: character, matrix
  std::optional<std::pair<std::uint16_t, MATRIX>> placed;
  for (;;) {
    const std::int32_t code = p.getTag(std::int32_t(swf.size()));
    if (code <= 0) break;
    // Tag bodies are read only as far as needed; the end is kept here so that the jump at the
    // loop's foot lands on the next tag.
    const std::int32_t end = p.m_tagEnd;
    if (code == kDefineShape) {
      const std::uint16_t id = p.getWord();
      p.getRect(shapes[id]);
    } else if (code == kDefineButton2) {
      const std::uint16_t id = p.getWord();
      p.getByte();  // flags
      p.getWord();  // action offset
      p.getByte();  // the first record's states
      const std::uint16_t character = p.getWord();
      p.getWord();  // depth
      MATRIX m;
      p.getMatrix(m);
      buttons[id] = {character, m};
    } else if (code == kPlaceObject2) {
      const std::uint8_t flags = p.getByte();
      p.getWord();  // depth
      const std::uint16_t character = (flags & 0x02) ? p.getWord() : 0;
      MATRIX m;
      // The optional fields follow each other in flag order, so each one present must be consumed,
      // even if unused, to reach the instance name.
      if (flags & 0x04) p.getMatrix(m);
      if (flags & 0x08) {
        ColorTransform cx;
        p.getColorTransform(cx, true);
      }
      if (flags & 0x10) p.getWord();  // ratio
      const char* instance = (flags & 0x20) ? p.getString() : nullptr;
      if (instance != nullptr && std::strcmp(instance, name) == 0 && !placed) placed = {{character, m}};
    }
    p.m_pos = end;
  }
  if (!placed) return std::nullopt;
  const auto button = buttons.find(placed->first);
  if (button == buttons.end()) return std::nullopt;
  const auto shape = shapes.find(button->second.first);
  if (shape == shapes.end()) return std::nullopt;
  const SRECT& r = shape->second;
  const double x = placed->second.tx + button->second.second.tx + (r.xmin + r.xmax) / 2.0;
  const double y = placed->second.ty + button->second.second.ty + (r.ymin + r.ymax) / 2.0;
  // Twips become pixels at 20 to one: offsets of 2000 and a shape from 0 to 2400 give 2000 + 1200
  // = 3200, so 160.
  return Point{x / 20, y / 20};
}

bool readPng(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 | std::uint32_t(file[at + 2]) << 8 |
           file[at + 3];
  };
  // The 8-byte signature and the 25-byte IHDR chunk make 33, which covers the fixed offsets read
  // below.
  if (file.size() < 33) return false;
  image.width = be32(16);
  image.height = be32(20);
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 || file[24] != 8 ||
      file[25] != 6)
    return false;
  Bytes compressed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = be32(at);
    if (at + 12 + length > file.size()) return false;
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      compressed.insert(compressed.end(), file.begin() + std::ptrdiff_t(at + 8),
                        file.begin() + std::ptrdiff_t(at + 8 + length));
    // Length, type and checksum take 12 bytes around the data. IDAT pieces are joined first
    // because one zlib stream may span several chunks.
    at += 12 + length;
  }
  const std::size_t stride = std::size_t(image.width) * 4 + 1;
  Bytes raw(stride * image.height);
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK || size != raw.size())
    return false;
  image.rgba.clear();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Filter 0 means the row's bytes are the pixels themselves, so they are copied without undoing
    // a prediction.
    if (raw[y * stride] != 0) return false;
    image.rgba.insert(image.rgba.end(), raw.begin() + std::ptrdiff_t(y * stride + 1),
                      raw.begin() + std::ptrdiff_t((y + 1) * stride));
  }
  return true;
}

// A box of 120 by 60 pixels inside the image gives 28800 bytes; one wholly outside gives none.
Bytes region(const Image& image, const Box& box) {
  Bytes out;
  for (std::uint32_t y = box.y0; y < std::min(box.y1, image.height); ++y)
    for (std::uint32_t x = box.x0; x < std::min(box.x1, image.width); ++x) {
      const std::size_t at = (std::size_t(y) * image.width + x) * 4;
      out.insert(out.end(), image.rgba.begin() + std::ptrdiff_t(at), image.rgba.begin() + std::ptrdiff_t(at + 4));
    }
  return out;
}

}  // namespace game_test
