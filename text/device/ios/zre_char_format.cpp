// text/device/ios/zre_char_format.cpp: the platform font of a format and its
// device size.
#include "text/device/ios/zre_char_format.h"

#include <cmath>

#include "platform/host/ui_font.h"
#include "player/core/core_player.h"
#include "text/device/ios/device_fonts.h"
#include "text/device/ios/zre_device.h"
#include "text/device/text_device.h"

// Finds the platform font for a format and keeps it until the format changes. A device asks for it
// through selectIntoDevice, which leads to ZREDevice::applyFormat and from there to fontSizeFor
// and resolveFont. resolveFont tries the names in the format's list, then a fallback, and stores
// the result through setPlatformFont, the one place where the held reference changes. Assigning
// another format or setting a name drops the font, so the next resolveFont starts afresh.
ZRECharFormat& ZRECharFormat::operator=(const ZRECharFormat& other) {
  if (&other != this) {
    ECharFormat::operator=(other);
    clearPlatformFont();
  }
  return *this;
}

ZRECharFormat::~ZRECharFormat() { clearPlatformFont(); }

void ZRECharFormat::setFontName(std::string_view name, std::int32_t contentVersion) {
  ECharFormat::setFontName(name, contentVersion);
  clearPlatformFont();
}

void ZRECharFormat::selectIntoDevice(EDevice& device, std::int32_t contentVersion) {
  if (auto* zre = dynamic_cast<ZREDevice*>(&device)) zre->selectFormat(*this, contentVersion);
}

void ZRECharFormat::setPlatformFont(UIFont* font, std::uint32_t flags) {
  // Clearing when no font is held also ends here, so the metrics are left alone.
  if (font == m_platformFont) return;
  if (font != nullptr) font->retain();
  m_platformFontFlags = flags;
  UIFont* old = m_platformFont;
  m_platformFont = font;
  if (old != nullptr) old->release();
  invalidateMetrics();
}

float ZRECharFormat::fontSizeFor(EDeviceOwner* owner) const {
  // A negative height is taken as it stands and a positive one is in tenths: -12 gives 12, and 125
  // also gives 12.
  std::int32_t size = m_height < 0 ? -m_height : m_height / 10;
  MATRIX matrix = owner != nullptr ? owner->deviceMatrix() : MATRIX{};
  const double d = matrixGetD(matrix);
  const std::int32_t version = owner != nullptr ? owner->getContentVersion() : 10;
  CorePlayer* player = owner != nullptr ? owner->corePlayer() : nullptr;
  if (version < 8 || player == nullptr || !player->usesSwf8Rules()) {
    // The 16.16 product, truncated toward zero.
    const std::int64_t fixedD = matrix.form == kMatrixFixed ? matrix._fixed.d : std::llround(d * 65536.0);
    // Truncates where the other branch rounds: size 12 with d 1.3 comes to about 15.6, which is 15
    // here and 16 there. The product is formed in 64 bits so that it cannot overflow before the
    // division.
    size = std::int32_t(std::int64_t(size) * fixedD / 65536);
  } else {
    size = std::int32_t(std::lrintf(float(size) * float(d)));
  }
  // From version 8 a size scaled down to nothing becomes 1; older content keeps 0.
  if (version >= 8 && size == 0) return 1.0f;
  return float(size);
}

namespace {

// The fallback family of a format that names no usable font.
std::string fallbackName(const ECharFormat& format, EDeviceOwner* owner, std::int32_t contentVersion,
                         std::string_view lastElement, UIFont** font, std::int32_t size, std::uint32_t traits) {
  constexpr const char* kGothic = "Hiragino Kaku Gothic ProN";
  if (contentVersion < 6) return (format.m_flags & ECharFormat::kShiftJis) != 0 ? kGothic : "Times New Roman";
  // Without an owner the code counts as 1, which ends in the default family.
  switch (owner != nullptr ? owner->getFontLanguageCode() : 1) {
    case 2: {
      // ヒラギノ明朝 Pro W3 when the name asks for a Mincho face, else
      // Osaka－等幅; both in Shift-JIS, which is no UTF-8, so neither makes
      // a font here and the Gothic face follows.
      const bool mincho = lastElement.find("\x96\xBE\x92\xA9") != std::string_view::npos ||
                          lastElement.find("Mincho") != std::string_view::npos;
      const char* first = mincho ? "\x83\x71\x83\x89\x83\x4D\x83\x6D\x96\xBE\x92\xA9\x20\x50\x72\x6F\x20\x57\x33"
                                 : "\x4F\x73\x61\x6B\x61\x81\x7C\x93\x99\x95\x9D";
      if (makePlatformFont(first, font, size, traits)) return first;
      return kGothic;
    }
    case 3:
      return "AppleGothic";
    case 4:
      return "Heiti SC";
    case 5:
      return "Heiti TC";
    default:
      return "Times New Roman";
  }
}

}  // namespace

UIFont* ZRECharFormat::resolveFont(EDeviceOwner* owner, std::int32_t contentVersion) {
  // A failed resolve leaves no font, so it is tried again on the next call.
  if (m_platformFont != nullptr && m_platformFontFlags == m_flags) return m_platformFont;
  const auto size = std::int32_t(fontSizeFor(owner));
  const std::uint32_t traits =
      ((m_flags & kBold) != 0 ? kFontTraitBold : 0) | ((m_flags & kItalic) != 0 ? kFontTraitItalic : 0);
  // The mapping sees the whole list at once, so a generic name is replaced only when it is the
  // entire string.
  const std::string list = mapDeviceFontName(contentVersion < 6 ? m_legacyFontName : m_fontName);
  UIFont* font = nullptr;
  std::string_view lastElement;
  // The bound includes list.size() so that an empty list or a trailing comma yields one empty
  // element, which is skipped. Since creation falls back to the system font, the first element
  // that converts ends the search even if that family is not installed.
  for (std::size_t at = 0; at <= list.size() && font == nullptr;) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    // Of each element only its first 255 bytes count.
    const std::string_view element = std::string_view(list).substr(at, std::min<std::size_t>(end - at, 255));
    if (!element.empty()) {
      lastElement = element;
      if (platformFontExists(element)) makePlatformFont(element, &font, size, traits);
    }
    at = end + 1;
  }
  if (font == nullptr) {
    const std::string fallback = fallbackName(*this, owner, contentVersion, lastElement, &font, size, traits);
    // fallbackName may already have made a font; making another would overwrite the pointer and
    // lose that reference.
    if (font == nullptr) makePlatformFont(fallback, &font, size, traits);
  }
  setPlatformFont(font, m_flags);
  // setPlatformFont has taken its own reference by now, so the one from creation is given up. The
  // returned pointer is borrowed from the format.
  if (font != nullptr) font->release();
  return m_platformFont;
}
