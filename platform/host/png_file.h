// platform/host/png_file.h: writing an RGBA image as a PNG file, for the
// headless shell's snapshots and the photo library. Eight bits per channel,
// no interlacing, every row filtered with filter type 0; zlib compresses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The PNG file's bytes; nothing when the image is empty or too large for
// the format.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                                 const std::vector<std::uint8_t>& pixels);

// pixels: width * height * 4 bytes, rows top to bottom, R G B A. False when
// the image is empty or too large for the format, or the file cannot be
// written.
[[nodiscard]] bool writePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                                const std::vector<std::uint8_t>& pixels);
