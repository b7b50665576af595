// text/device/char_format.cpp: the character format's setters, comparison
// and metrics cache.
#include "text/device/char_format.h"

#include <cstring>

#include "text/device/text_device.h"

namespace {

std::string_view cut(std::string_view text, std::size_t length) {
  return text.substr(0, std::min(text.size(), length));
}

bool targetsEqual(const char* a, const char* b) {
  for (std::size_t i = 0; i < ECharFormat::kTargetSize; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    const auto lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const auto ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (lx != ly) return false;
    if (x == 0) return true;
  }
  return true;
}

}  // namespace

ECharFormat::ECharFormat() { std::memset(m_target, 0, sizeof m_target); }

ECharFormat::ECharFormat(const ECharFormat& other) { copyFrom(other); }

ECharFormat& ECharFormat::operator=(const ECharFormat& other) {
  if (&other != this) copyFrom(other);
  return *this;
}

void ECharFormat::setFontName(std::string_view name, std::int32_t contentVersion) {
  // A name is a C string to its readers (markup, font lookups): the bytes of
  // an older field's code with a low byte of 0 put a NUL inside one, which
  // the exported markup took and lost all after it when read back.
  name = name.substr(0, name.find('\0'));
  m_legacyFontName.clear();
  m_fontName.clear();
  (contentVersion <= 5 ? m_legacyFontName : m_fontName).assign(cut(name, kMaxNameLength));
  invalidateMetrics();
}

void ECharFormat::init(std::string_view name, std::int32_t height, std::uint32_t flags, std::uint32_t color,
                       std::int32_t contentVersion) {
  m_legacyFontName.clear();
  m_fontName.clear();
  (contentVersion <= 5 ? m_legacyFontName : m_fontName).assign(cut(name, kMaxNameLength));
  m_height = height;
  m_flags = flags;
  m_color = color;
  std::memset(m_target, 0, sizeof m_target);
  m_url.clear();
  m_imageMarkup.clear();
  m_ascent = m_descent = m_aveCharWidth = -1;
}

void ECharFormat::setURL(std::string_view url, bool keepLong) {
  // A URL is a C string to every reader (markup, link requests, bound
  // variables): one with a NUL inside put a NUL into the exported markup,
  // which lost all text after it when read back.
  url = url.substr(0, url.find('\0'));
  m_url.assign(keepLong ? url : cut(url, kMaxNameLength));
  invalidateMetrics();
}

void ECharFormat::setTarget(std::string_view target) {
  std::memset(m_target, 0, sizeof m_target);
  std::memcpy(m_target, target.data(), std::min(target.size(), sizeof m_target));
  m_target[sizeof m_target - 1] = 0;
  invalidateMetrics();
}

void ECharFormat::invalidateMetrics() {
  m_ascent = m_descent = m_aveCharWidth = -1;
  m_flags &= ~kMetricsValid;
}

bool ECharFormat::equals(const ECharFormat& other) const {
  return m_legacyFontName == other.m_legacyFontName && m_fontName == other.m_fontName && m_url == other.m_url &&
         m_imageMarkup == other.m_imageMarkup && targetsEqual(m_target, other.m_target) && m_height == other.m_height &&
         m_color == other.m_color && m_letterSpacing == other.m_letterSpacing &&
         (m_flags & ~kMetricsValid) == (other.m_flags & ~kMetricsValid);
}

void ECharFormat::copyFrom(const ECharFormat& other) {
  m_legacyFontName = other.m_legacyFontName;
  m_fontName = other.m_fontName;
  std::memcpy(m_target, other.m_target, sizeof m_target);
  m_target[sizeof m_target - 1] = 0;
  m_url = other.m_url;
  m_imageMarkup = other.m_imageMarkup;
  m_flags = other.m_flags;
  m_color = other.m_color;
  m_height = other.m_height;
  m_letterSpacing = other.m_letterSpacing;
  m_ascent = other.m_ascent;
  m_descent = other.m_descent;
  m_aveCharWidth = other.m_aveCharWidth;
}

void ECharFormat::updateMetrics(EDevice& device, std::int32_t contentVersion) {
  if ((m_flags & kMetricsValid) != 0) return;
  selectIntoDevice(device, contentVersion);
  device.getMetrics(&m_ascent, &m_descent, &m_aveCharWidth);
  m_flags |= kMetricsValid;
}
