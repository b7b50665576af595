// render/image/decoder_buffer.h: DecoderBuffer, a working buffer of a
// decoder or mip-level build. Its size comes from outside input, so it is
// taken with the may-fail flag: running out of memory fails the decode
// instead of aborting the player operation. Freed with its owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gc/system_alloc.h"

class DecoderBuffer {
 public:
  DecoderBuffer() = default;
  ~DecoderBuffer() { Vxgc::systemFree(m_data); }
  DecoderBuffer(const DecoderBuffer&) = delete;
  DecoderBuffer& operator=(const DecoderBuffer&) = delete;

  // Replaces the buffer with one of `bytes` bytes, zeroed when asked; false
  // (and no buffer) when memory runs out or bytes is 0.
  [[nodiscard]] bool allocate(std::size_t bytes, bool zeroed) {
    Vxgc::systemFree(m_data);
    m_data = nullptr;
    m_size = 0;
    if (bytes == 0) return false;
    m_data = static_cast<std::uint8_t*>(
        Vxgc::systemAlloc(bytes, Vxgc::kCanFail | (zeroed ? std::uint32_t(Vxgc::kZero) : 0u)));
    if (m_data != nullptr) m_size = bytes;
    return m_data != nullptr;
  }

  [[nodiscard]] std::uint8_t* data() const { return m_data; }
  [[nodiscard]] std::size_t size() const { return m_size; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};
