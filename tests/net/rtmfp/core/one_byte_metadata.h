// tests/net/rtmfp/core/one_byte_metadata.h: a flow metadata adapter that
// writes one fixed byte for every send flow and decodes any metadata to
// null, for harnesses that need flows to open but never read metadata.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/rtmfp_memory.h"

namespace rtmfp_test {

class OneByteMetadata : public RTMFP::IMetadataAdapter {
 public:
  explicit OneByteMetadata(std::uint8_t tag) : tag_(tag) {}

  bool encode(void*, std::uint8_t** bytes, std::uint32_t* length) override {
    *bytes = static_cast<std::uint8_t*>(rtmfpMalloc(1));
    **bytes = tag_;
    *length = 1;
    return true;
  }
  bool decode(const std::uint8_t*, std::uint32_t, void** metadata) override {
    *metadata = nullptr;
    return true;
  }
  void release(void*) override {}

 private:
  std::uint8_t tag_;
};

}  // namespace rtmfp_test
