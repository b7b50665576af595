// net/rtmfp/app/rtmp_metadata.h: the metadata codecs of the connection's
// instance and of the group layer. RTMPMetadataAdapter reads and writes the
// RTMP-stream metadata of RTMP over RTMFP ("TC", an options byte, the
// stream id as a VLU), the group and fill-in signatures "GC", "FC" and "FD"
// (only when the owner accepts group signatures) and the value metadata
// "GR" + VLU that marks flows of the group layer. DataMetadataAdapter
// treats metadata as plain bytes.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/util/object.h"

namespace RTMFP {

class RTMPMetadata : public RTMFPUtil::Object {
 public:
  enum Type : std::int32_t {
    kNone = 0,
    kRtmpStream = 1,
    kServerChannel = 2,
    kFillinReport = 3,
    kFillinData = 4,
    kValue = -1
  };

  RTMPMetadata() = default;
  // An RTMP stream flow without a stream id.
  explicit RTMPMetadata(std::uint32_t flag) : type_(kRtmpStream), flag_(flag & 1) {}
  RTMPMetadata(std::uint32_t flag, std::uint32_t streamId)
      : type_(kRtmpStream), value_(streamId), flag_(flag & 1), hasStreamId_(true) {}

  // Only while no type is set, and never to the RTMP stream type (which
  // comes from the constructors).
  bool setType(std::int32_t type);
  // Only on value metadata.
  bool setValue(std::uint32_t value);

  [[nodiscard]] std::int32_t type() const { return type_; }
  [[nodiscard]] std::uint32_t flag() const { return flag_; }
  // False when the flow names no stream.
  bool streamId(std::uint32_t* id) const;
  // False unless this is value metadata.
  bool value(std::uint32_t* value) const;

 private:
  std::int32_t type_ = kNone;
  std::uint32_t value_ = 0;
  std::uint32_t flag_ = 0;
  bool hasStreamId_ = false;
};

class RTMPMetadataAdapter : public IMetadataAdapter {
 public:
  // The RTMP-stream signature of RTMP over RTMFP.
  static constexpr std::uint8_t kSignature0 = 'T';
  static constexpr std::uint8_t kSignature1 = 'C';
  static constexpr std::uint8_t kHasStreamId = 0x04;

  explicit RTMPMetadataAdapter(bool acceptGroupSignatures) : acceptGroupSignatures_(acceptGroupSignatures) {}

  bool encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) override;
  bool decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) override;
  void release(void* metadata) override;
  // The value of value metadata ("GR"); false for every other kind.
  bool queryId(void* metadata, std::uint64_t* value) override;
  // New value metadata (one reference for the caller) holding the 32-bit
  // value `arguments` points at; null without one.
  void* makeMetadata(const void* arguments) override;

 private:
  bool acceptGroupSignatures_;
};

class DataMetadataAdapter : public IMetadataAdapter {
 public:
  bool encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) override;
  bool decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) override;
  void release(void* metadata) override;
};

}  // namespace RTMFP
