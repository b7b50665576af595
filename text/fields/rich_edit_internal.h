// text/fields/rich_edit_internal.h: what the field's sources share: the
// device level every measuring operation opens and closes (levels nest),
// and the code units the layout treats specially.
#pragma once

#include <algorithm>
#include <cstdint>

#include "text/device/text_device.h"

namespace rich_edit {
inline constexpr std::uint16_t kTab = 9, kLF = 10, kCR = 13, kSpace = 32, kNoBreakSpace = 160;
[[nodiscard]] inline bool isBreakCode(std::uint16_t c) { return c == kCR || c == kLF; }
}  // namespace rich_edit

// Margins, indents and tab stops scaled to the device are held to a range
// whose sums with each other and with the text rectangle's edges stay in
// 32 bits, however far the field is scaled.
inline constexpr std::int64_t kMaxDeviceParagraphLength = std::int64_t(1) << 28;
[[nodiscard]] inline std::int32_t boundedDeviceLength(std::int64_t length) {
  return std::int32_t(std::clamp(length, -kMaxDeviceParagraphLength, kMaxDeviceParagraphLength));
}

class DeviceScope {
 public:
  explicit DeviceScope(EDevice& device) : m_device(device) { m_device.attach(nullptr); }
  ~DeviceScope() { m_device.endDraw(); }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  EDevice& m_device;
};
