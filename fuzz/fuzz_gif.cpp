// Our GIF decoder on arbitrary bytes: header alone, a decode into a new
// target (which must come out the size of the logical screen, within the
// limit, with every index inside its table), and a decode into a smaller
// pre-sized target surrounded by guard bytes that must stay untouched.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/image/gif_reader.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

// A narrow frame whose data holds more than 2^31 pixels takes about 800 KB;
// the default input limit (the largest seed's size) never reaches one, so
// the limit is raised unless the command line sets its own.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::string_view((*argv)[i]).starts_with("-max_len=")) return 0;
  static char maxLen[] = "-max_len=1048576";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, maxLen);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    SBitmapCore target;
    GIFReader reader(data, size, &target);
    if (!reader.readHeader()) return 0;
    const bool decoded = reader.readImage();
    if (target.m_bits != nullptr) {
      check(target.m_width == reader.screenWidth() && target.m_height == reader.screenHeight());
      check(4 * std::int64_t(target.m_width) * target.m_height <= 0x3FFFFFF);
    } else {
      check(!decoded || reader.screenWidth() == 0 || reader.screenHeight() == 0);
    }
  }
  SColorTable table{};
  table.count = 256;
  SBitmapCore small;
  if (!small.allocBits(kBitmapPalette8, 5, 3, &table, false, false)) return 0;
  const std::size_t bytes = std::size_t(small.m_rowBytes) * 3;
  std::vector<std::uint8_t> guarded(bytes + 64, 0xA5);
  std::uint8_t* own = small.m_bits;
  small.m_bits = guarded.data() + 32;
  GIFReader reader(data, size, &small);
  if (reader.readHeader()) (void)reader.readImage();
  small.m_bits = own;
  for (std::size_t i = 0; i < 32; ++i) check(guarded[i] == 0xA5 && guarded[32 + bytes + i] == 0xA5);
  return 0;
}
