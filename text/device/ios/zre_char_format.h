// text/device/ios/zre_char_format.h: ZRECharFormat, the character format of
// this platform: an ECharFormat that also keeps the platform font resolved
// for it and the flags it was resolved for. The font is never copied with
// the format; any change of name or flags makes it resolve again.
#pragma once

#include <cstdint>

#include "text/device/char_format.h"

class EDeviceOwner;
class UIFont;

class ZRECharFormat : public ECharFormat {
 public:
  ZRECharFormat() = default;
  // The platform font is not copied.
  ZRECharFormat(const ZRECharFormat& other) : ECharFormat(other) {}
  ZRECharFormat& operator=(const ZRECharFormat& other);
  ~ZRECharFormat() override;

  void setFontName(std::string_view name, std::int32_t contentVersion) override;
  void selectIntoDevice(EDevice& device, std::int32_t contentVersion) override;

  // Keeps a reference to the font (a different one drops the metrics).
  void setPlatformFont(UIFont* font, std::uint32_t flags);
  void clearPlatformFont() { setPlatformFont(nullptr, 0); }
  [[nodiscard]] UIFont* platformFont() const { return m_platformFont; }

  // The device font size in pixels: the height under the owner's device
  // matrix (owner may be null: no scaling).
  [[nodiscard]] float fontSizeFor(EDeviceOwner* owner) const;
  // The platform font for the format (kept until name or flags change):
  // the first element of the mapped name list that makes a font, else the
  // fallback of the field's language.
  UIFont* resolveFont(EDeviceOwner* owner, std::int32_t contentVersion);

 private:
  UIFont* m_platformFont = nullptr;  // a reference of ours
  std::uint32_t m_platformFontFlags = 0;
};
