// tests/text/device/pinned_fonts.h: text tests measure with DejaVu only. A
// test executable that includes this header points fontconfig at a
// configuration of its own (the DejaVu directory and a private cache) for
// the whole run, so the fonts installed on the machine change no result;
// tests that need DejaVu skip with a message when it is missing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/host/ui_font.h"

namespace pinned_fonts {

inline constexpr const char* kDejaVuDirectory = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class PinnedFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto dir = std::filesystem::temp_directory_path() / ("pinned_fonts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "fonts.conf";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << kDejaVuDirectory << "</dir>\n  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
        << "</fontconfig>\n";
    out.close();
    ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
    m_dir = dir;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

 private:
  std::filesystem::path m_dir;
};
[[maybe_unused]] inline ::testing::Environment* const kPinnedFonts =
    ::testing::AddGlobalTestEnvironment(new PinnedFonts);

// True when the pinned configuration finds DejaVu Sans as the system font.
inline bool dejaVuInstalled() {
  static const bool installed = [] {
    UIFont* font = UIFont::systemFontOfSize(12);
    const bool ok = font != nullptr && font->familyName() == "DejaVu Sans";
    if (font != nullptr) font->release();
    return ok;
  }();
  return installed;
}

}  // namespace pinned_fonts
