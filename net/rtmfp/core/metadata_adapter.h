// net/rtmfp/core/metadata_adapter.h: the codec of the metadata attached to
// flows. Encoded bytes come from the RTMFP memory hooks and pass to the
// core, which frees them; decoded objects belong to the core until it gives
// them back through release. The core refuses metadata over 512 bytes.
#pragma once
#include <cstdint>

namespace RTMFP {

class IMetadataAdapter {
 public:
  virtual ~IMetadataAdapter() = default;

  // True with null bytes: the flow carries no metadata.
  virtual bool encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) = 0;
  // False: the new receiving flow is rejected.
  virtual bool decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) = 0;
  virtual void release(void* metadata) = 0;
  // True: the flow belongs to the group layer.
  virtual bool queryId(void* metadata, std::uint64_t* value) { return false; }
  virtual void* makeMetadata(const void* arguments) { return nullptr; }
  virtual void dispose(void* metadata, void* argument) { release(metadata); }
};

}  // namespace RTMFP
