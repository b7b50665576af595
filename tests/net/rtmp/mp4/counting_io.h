// tests/net/rtmp/mp4/counting_io.h: CountingIO, a byte source over memory
// that counts its reads: the work a box walk does, read off its calls
// rather than the clock, for the tests and the MP4 fuzz target.
#pragma once
#include <cstdint>

#include "net/rtmp/files/byte_sources.h"

namespace mp4_test {

class CountingIO final : public BaseIO {
 public:
  CountingIO() { static_cast<void>(inner.open()); }
  bool open() override { return true; }
  bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& position) override {
    return inner.seek(offset, origin, position);
  }
  bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override {
    ++reads;
    return inner.read(buffer, length, count);
  }
  bool write(const void* data, std::uint32_t length) override { return inner.write(data, length); }
  bool getPosition(std::int64_t& position) override { return inner.getPosition(position); }
  bool getSize(std::int64_t& size) override { return inner.getSize(size); }
  bool isOpen() override { return true; }
  std::uint64_t reads = 0;

 private:
  MemIO inner;
};

}  // namespace mp4_test
