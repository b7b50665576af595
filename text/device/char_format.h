// text/device/char_format.h: ECharFormat, the character format of a run of
// classic text: font name (in the field the content version selects), height,
// colour, styles, link URL and target, inline image markup, letter spacing,
// and the metrics the device measured for it (valid while bit kMetricsValid
// is set; every setter drops them). Platforms derive the concrete format,
// which knows how to select itself into its device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class EDevice;

class ECharFormat {
 public:
  // m_flags bits; the text engine may keep further bits of its own.
  static constexpr std::uint32_t kBold = 0x1;
  static constexpr std::uint32_t kItalic = 0x2;
  static constexpr std::uint32_t kUnderline = 0x8;
  static constexpr std::uint32_t kShiftJis = 0x40;
  static constexpr std::uint32_t kKerning = 0x100;
  static constexpr std::uint32_t kMetricsValid = 0x4000;
  // Longest stored name and (unless kept long) URL, in bytes.
  static constexpr std::size_t kMaxNameLength = 128;
  static constexpr std::size_t kTargetSize = 32;  // NUL included

  ECharFormat();
  ECharFormat(const ECharFormat& other);
  ECharFormat& operator=(const ECharFormat& other);
  virtual ~ECharFormat() = default;

  // Both names cleared, the name stored in the field the version selects
  // (5 and below: the legacy one), cut before its first NUL and to
  // kMaxNameLength; then the metrics are dropped.
  virtual void setFontName(std::string_view name, std::int32_t contentVersion);
  // Makes the device draw with this format.
  virtual void selectIntoDevice(EDevice& device, std::int32_t contentVersion) = 0;

  void init(std::string_view name, std::int32_t height, std::uint32_t flags, std::uint32_t color,
            std::int32_t contentVersion);
  // Cut before its first NUL, then to kMaxNameLength bytes unless keepLong.
  void setURL(std::string_view url, bool keepLong);
  // At most kTargetSize - 1 bytes stay.
  void setTarget(std::string_view target);
  void invalidateMetrics();
  // Names, URL and image markup byte for byte, the target ignoring ASCII
  // case, height, colour, letter spacing and the flags without
  // kMetricsValid; cached metrics are not compared.
  [[nodiscard]] bool equals(const ECharFormat& other) const;
  // Every field, the metrics and their validity bit included.
  void copyFrom(const ECharFormat& other);
  // Measures the metrics through the device unless they are valid.
  void updateMetrics(EDevice& device, std::int32_t contentVersion);
  // The name the version reads.
  [[nodiscard]] const std::string& fontNameFor(std::int32_t contentVersion) const {
    return contentVersion <= 5 ? m_legacyFontName : m_fontName;
  }

  std::string m_legacyFontName;  // content of SWF 5 and below, in its code page
  std::string m_fontName;        // SWF 6 and later, UTF-8
  char m_target[kTargetSize];    // NUL-terminated
  std::string m_url;
  std::string m_imageMarkup;
  std::uint32_t m_flags = 0;
  std::uint32_t m_color = 0xFF000000u;  // 0xAARRGGBB
  std::int32_t m_height = -1;           // negative: twips of the character height
  std::int32_t m_letterSpacing = 0;     // twips
  std::int32_t m_ascent = -1;           // -1: not measured
  std::int32_t m_descent = -1;
  std::int32_t m_aveCharWidth = -1;
};
