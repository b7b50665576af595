// tests/text/engine/engine_fonts.h: the font engine's tests see the host's
// device fonts through a fontconfig configuration of their own, listing
// only the directories of the Debian font packages the build names (DejaVu,
// Noto, FreeFont) and a private cache, so other installed fonts change no
// result. Including this header installs it for the whole run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace engine_fonts {

class EngineFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto dir = std::filesystem::temp_directory_path() / ("engine_fonts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "fonts.conf";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const char* d : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/noto",
                          "/usr/share/fonts/truetype/freefont"})
      out << "  <dir>" << d << "</dir>\n";
    out << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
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
[[maybe_unused]] inline ::testing::Environment* const kEngineFonts =
    ::testing::AddGlobalTestEnvironment(new EngineFonts);

}  // namespace engine_fonts
