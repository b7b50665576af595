// tests/net/rtmfp/rtmfp_test_support.h: allocators for the RTMFP memory
// hooks that count blocks and refuse them on demand, a counted object
// that reports its destruction, and hexadecimal helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/object.h"

namespace rtmfp_test {

// Installed for its lifetime. Counts the blocks given and not yet returned;
// refuses the block with a chosen number (0 the first), every block from a
// number on, or, with a refusal period, every period-th block.
class CountingAllocator {
 public:
  CountingAllocator() : previous_(installRtmfpAllocator({&allocate, &release, this})) {}
  ~CountingAllocator() { installRtmfpAllocator(previous_); }
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;

  void refuseAt(int number) { refuseAt_ = number; }
  void refuseFrom(int number) { refuseFrom_ = number; }
  void refuseNone() { refuseAt_ = refuseFrom_ = -1; period_ = 0; }
  void refuseEvery(int period) { period_ = period; }
  // Refuses every block while set.
  void setRefuseAll(bool refuse) { refuseAll_ = refuse; }
  // While set, blocks are neither refused nor numbered (a test's own
  // fixtures are made in between).
  void setSuspended(bool suspended) { suspended_ = suspended; }

  [[nodiscard]] int requested() const { return requested_; }
  [[nodiscard]] int outstanding() const { return live_; }
  [[nodiscard]] int refusals() const { return refusals_; }

 private:
  static void* allocate(std::size_t size, void* context) {
    auto* self = static_cast<CountingAllocator*>(context);
    if (self->suspended_) {
      ++self->live_;
      return Vxgc::systemAlloc(size, Vxgc::kCanFail);
    }
    const int number = self->requested_++;
    if (self->refuseAll_ || number == self->refuseAt_ || (self->refuseFrom_ >= 0 && number >= self->refuseFrom_) ||
        (self->period_ > 0 && number % self->period_ == self->period_ - 1)) {
      ++self->refusals_;
      return nullptr;
    }
    ++self->live_;
    return Vxgc::systemAlloc(size, Vxgc::kCanFail);
  }
  static void release(void* block, void* context) {
    --static_cast<CountingAllocator*>(context)->live_;
    Vxgc::systemFree(block);
  }

  RtmfpAllocator previous_;
  int refuseAt_ = -1;
  int refuseFrom_ = -1;
  int period_ = 0;
  bool refuseAll_ = false;
  bool suspended_ = false;
  int requested_ = 0;
  int live_ = 0;
  int refusals_ = 0;
};

// A counted object that adds 1 to *destroyed when it dies.
class Tracked : public RTMFPUtil::Object {
 public:
  explicit Tracked(int* destroyed = nullptr, std::int32_t value = 0) : destroyed_(destroyed), value(value) {}
  ~Tracked() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

 private:
  int* destroyed_;

 public:
  std::int32_t value;
};

}  // namespace rtmfp_test

namespace rtmfp_test {

// Bytes from hexadecimal text (no separators), and back in lower case.
inline std::vector<std::uint8_t> fromHex(const char* text) {
  std::vector<std::uint8_t> out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (; text[0] != 0 && text[1] != 0; text += 2) out.push_back(std::uint8_t(digit(text[0]) << 4 | digit(text[1])));
  return out;
}

inline std::string toHex(const std::uint8_t* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace rtmfp_test
