// Random bytes from the kernel, the tick count and its wrap, the mounted
// volume test, and the empty clipboard hooks.
#include "platform/host/platform_utilities.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "gc/system_alloc.h"
#include "platform/host/clock.h"
#include "tests/platform/host/temp_directory.h"

namespace {

TEST(PlatformUtilitiesTest, RandomBytesComeFromTheKernel) {
  std::array<unsigned char, 64> first{}, second{};
  EXPECT_EQ(fillRandomBytes(first.data(), first.size()), 1);
  EXPECT_EQ(fillRandomBytes(second.data(), second.size()), 1);
  EXPECT_NE(first, second) << "two fills of 64 bytes never agree";
  std::array<unsigned char, 8> guard;
  guard.fill(0xAA);
  EXPECT_EQ(fillRandomBytes(guard.data(), 6), 1);
  EXPECT_EQ(guard[6], 0xAA);
  EXPECT_EQ(guard[7], 0xAA);
  EXPECT_EQ(fillRandomBytes(guard.data(), 0), 1);
  EXPECT_EQ(fillRandomBytes(guard.data(), -4), 1);
  // The same clock reading gave the same bytes when they were seeded from it.
  VirtualClock clock;
  ScopedHostClock installed(clock);
  ASSERT_EQ(fillRandomBytes(first.data(), first.size()), 1);
  ASSERT_EQ(fillRandomBytes(second.data(), second.size()), 1);
  EXPECT_NE(first, second);
}

TEST(PlatformUtilitiesTest, TicksAreSixtiethsAndWrap) {
  VirtualClock clock(1000000);
  ScopedHostClock installed(clock);
  EXPECT_EQ(getTickCount(), 60u);
  clock.advanceMicroseconds(16666);
  EXPECT_EQ(getTickCount(), 60u);
  clock.advanceMicroseconds(1);
  EXPECT_EQ(getTickCount(), 61u);
  std::uint64_t stamp = 0;
  EXPECT_EQ(getMicrosecondTimestamp(&stamp), 1);
  EXPECT_EQ(stamp, 1016667u);
  VirtualClock wrapped(((std::uint64_t(1) << 32) * 1000000 + 59) / 60);
  ScopedHostClock installedWrapped(wrapped);
  EXPECT_EQ(getTickCount(), 0u);
}

TEST(PlatformUtilitiesTest, MountedVolumesArePrefixesOfNames) {
  EXPECT_FALSE(isOnMountedVolume("/Volumes/Disk/file")) << "no /Volumes on this platform";
  TempDirectory volumes;
  std::filesystem::create_directory(volumes.path + "/Disk");
  std::filesystem::create_directory(volumes.path + "/.hidden");
  const std::string directory = volumes.path + "/";
  EXPECT_TRUE(isOnMountedVolume("disk/file", directory.c_str()));
  EXPECT_TRUE(isOnMountedVolume("DISKETTE", directory.c_str())) << "a bare prefix";
  EXPECT_FALSE(isOnMountedVolume(".hidden/file", directory.c_str()));
  EXPECT_FALSE(isOnMountedVolume("Dis", directory.c_str()));
  EXPECT_FALSE(isOnMountedVolume(nullptr, directory.c_str()));
}

TEST(PlatformUtilitiesTest, ClipboardHooksHoldNothing) {
  const char text[] = "copied";
  clipboardOpen(nullptr, true);
  EXPECT_EQ(passThroughString(text), text);
  clipboardClose(nullptr);
  EXPECT_EQ(clipboardGetText(), nullptr);
  EXPECT_EQ(clipboardHasText(), 0);
  setTextInputEnabled(nullptr, true);
  void* buffer = Vxgc::systemAlloc(8, 0);
  EXPECT_EQ(freeAndClear(&buffer), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(freeAndClear(&buffer), 0);
  OwnedBufferRecord record{Vxgc::systemAlloc(8, 0)};
  releaseOwnedBuffer(&record);
  EXPECT_EQ(record.buffer, nullptr);
}

}  // namespace
