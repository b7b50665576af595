// tests/platform/ios/game_test_support.h: what the tests of the carried game
// as an executable share: where the built movie places a button (read from
// the movie in the "__ic" section the tests link, the same bytes sprax
// carries), and the snapshot PNGs read back into pixels.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace game_test {

using Bytes = std::vector<std::uint8_t>;

struct Point {
  double x, y;  // stage pixels
};

// The centre of the button placed under the instance name: its placement's
// translation, its first record's and the centre of that record's shape
// (the game's placements translate only). Empty when the movie has no such
// placement or the button's parts are missing.
[[nodiscard]] std::optional<Point> placedButtonCentre(const char* name);

// An 8-bit RGBA image, rows top down.
struct Image {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};

// The pixels of a PNG as the snapshot writer makes it (8-bit RGBA, every
// row with filter 0); false for anything else.
[[nodiscard]] bool readPng(const std::string& path, Image& image);

// Pixels from (x0, y0) up to (x1, y1) exclusive, clipped to the image.
struct Box {
  std::uint32_t x0, y0, x1, y1;
};
[[nodiscard]] Bytes region(const Image& image, const Box& box);

}  // namespace game_test
