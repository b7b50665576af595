// net/rtmfp/crypto/option_reader.h: a walk over an option list (VLU length,
// then within it a VLU type and the value) that never reads past the list.
// Zero-length options are markers without a type.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

// Option types of certificates, endpoint discriminators and keying
// components of the basic profile.
enum OptionType : std::uint32_t {
  kHostNameOption = 0,
  kAncillaryDataOption = 10,
  kEphemeralKeyOption = 13,
  kRandomOption = 14,
  kPeerIdOption = 15,
  kGroupOption = 21,
  kHMACOption = 26,
  kStaticKeyOption = 29,
  kSequenceOption = 30,
};

struct Option {
  std::uint32_t offset;  // of the option's first byte in the list
  bool marker;           // length 0: no type, no value
  std::uint32_t type;
  const std::uint8_t* value;
  std::uint32_t valueLength;
};

class OptionReader {
 public:
  OptionReader(const std::uint8_t* bytes, std::uint32_t length) : begin_(bytes), at_(bytes), end_(bytes + length) {}

  [[nodiscard]] bool atEnd() const { return at_ == end_; }
  // The next option; false when its length or type is malformed.
  bool next(Option& option) {
    std::uint32_t length = 0;
    const std::uint32_t prefix = RTMFPUtil::vluDecodeField(at_, &length, end_);
    if (prefix == 0) return false;
    const std::uint8_t* field = at_ + prefix;
    option.offset = std::uint32_t(at_ - begin_);
    option.marker = length == 0;
    at_ = field + length;
    if (option.marker) {
      option.type = 0;
      option.value = field;
      option.valueLength = 0;
      return true;
    }
    const std::uint32_t typeSize = RTMFPUtil::vluDecode32(field, &option.type, at_);
    if (typeSize == 0) return false;
    option.value = field + typeSize;
    option.valueLength = length - typeSize;
    return true;
  }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

}  // namespace RTMFP
