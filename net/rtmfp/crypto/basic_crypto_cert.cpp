// net/rtmfp/crypto/basic_crypto_cert.cpp: certificate parsing and the group
// and key queries of the basic crypto profile.
#include "net/rtmfp/crypto/basic_crypto_cert.h"

#include "net/rtmfp/crypto/option_reader.h"
#include "net/rtmfp/util/sha256.h"

namespace RTMFP {

namespace {


// The slot of groups 2, 5 and 14, else -1.
int groupSlot(std::int64_t group) {
  // Maps a group id to its index in staticKeys_, which is also the shift from kGroup2 to its flag:
  // group 14 gives slot 2, and 0x04 << 2 is 0x10, kGroup14.
  switch (group) {
    case 2: return 0;
    case 5: return 1;
    case 14: return 2;
    default: return -1;
  }
}

}  // namespace

BasicCryptoCert::~BasicCryptoCert() { clear(); }

// Returns to the state of a certificate with no bytes. setBytes starts here, so no host name, key
// place or flag of an earlier certificate survives into a new parse.
void BasicCryptoCert::clear() {
  bytes_.setLength(0);
  signedLength_ = 0;
  if (hostName_ != nullptr) hostName_->release();
  hostName_ = nullptr;
  for (KeyPlace& place : staticKeys_) place = {0, 0};
  flags_ = 0;
}

bool BasicCryptoCert::setBytes(const std::uint8_t* bytes, std::uint32_t length) {
  clear();
  if (bytes == nullptr || !bytes_.appendBytes(bytes, length)) return false;
  // Parsing runs over the own copy, because the key places are kept as offsets from this base and
  // getStaticKey adds them to bytes_ later.
  const std::uint8_t* base = bytes_.bytes();
  OptionReader reader(base, length);
  bool interpreted = true;
  while (!reader.atEnd()) {
    Option option;
    if (!reader.next(option)) return false;
    // Only the first marker fixes the signed length. Options behind it are still read, so a
    // truncated one there fails the parse, but they change no field.
    if (option.marker) {
      if (interpreted) signedLength_ = option.offset;
      interpreted = false;
      continue;
    }
    if (!interpreted) continue;
    switch (option.type) {
      case kHostNameOption: {
        auto* name = new RTMFPUtil::Data();
        const std::uint8_t nul = 0;
        if (!name->appendBytes(option.value, option.valueLength) || !name->appendBytes(&nul, 1)) {
          name->release();
          return false;
        }
        if (hostName_ != nullptr) hostName_->release();
        hostName_ = name;
        break;
      }
      case kAncillaryDataOption:
        flags_ |= kAcceptsAncillaryData;
        break;
      case kGroupOption:
      case kStaticKeyOption: {
        // The value starts with the group id as a VLU; in a static key option the rest is the key.
        // A value of 129 bytes that starts with 0x02 is group 2 with a 128-byte key, placed one
        // byte into the value.
        std::uint32_t group = 0;
        const std::uint32_t size = RTMFPUtil::vluDecode32(option.value, &group, option.value + option.valueLength);
        if (size == 0) return false;
        const int slot = groupSlot(group);
        if (slot >= 0) flags_ |= std::uint8_t(kGroup2 << slot);
        if (option.type == kStaticKeyOption) {
          // Set for a group without a slot too. Such a certificate then counts as having static
          // keys, and supportsGroup ignores any groups its group options name.
          flags_ |= kHasStaticKeys;
          if (slot >= 0)
            staticKeys_[slot] = {std::uint32_t(option.value + size - base), option.valueLength - size};
        }
        break;
      }
      default:
        break;
    }
  }
  // Without a marker the peer id covers all the bytes.
  if (interpreted) signedLength_ = length;
  return true;
}

bool BasicCryptoCert::copyFrom(const BasicCryptoCert* other) {
  if (other == nullptr) return false;
  // setBytes clears bytes_ before it copies, so copying from itself would lose the source.
  if (other == this) return true;
  static const std::uint8_t kNothing = 0;
  // setBytes refuses a null pointer, so an empty source is passed as a valid pointer with length
  // 0.
  return setBytes(other->bytes_.length() != 0 ? other->bytes_.bytes() : &kNothing, other->bytes_.length());
}

int BasicCryptoCert::compare(const BasicCryptoCert* a, const BasicCryptoCert* b) {
  if (b == nullptr) return -1;
  if (a == nullptr) return 1;
  return a->bytes_.compare(&b->bytes_);
}

const char* BasicCryptoCert::getHostName() const {
  return hostName_ != nullptr ? reinterpret_cast<const char*>(hostName_->bytes()) : nullptr;
}

const std::uint8_t* BasicCryptoCert::getStaticKey(std::int32_t group, std::uint32_t* length) const {
  const int slot = groupSlot(group);
  // A static key option that holds only a group id leaves length 0 and counts as no key.
  if (!hasStaticKeys() || slot < 0 || staticKeys_[slot].length == 0) return nullptr;
  if (length != nullptr) *length = staticKeys_[slot].length;
  return bytes_.bytes() + staticKeys_[slot].offset;
}

bool BasicCryptoCert::supportsGroup(std::int32_t group) const {
  if (hasStaticKeys()) return getStaticKey(group, nullptr) != nullptr;
  const int slot = groupSlot(group);
  return slot >= 0 && (flags_ & (kGroup2 << slot)) != 0;
}

std::int32_t BasicCryptoCert::chooseGroup(const BasicCryptoCert* own, const BasicCryptoCert* far,
                                          std::int32_t preferred) {
  if (own == nullptr || far == nullptr) return -1;
  // With own groups 2 and 14, far groups 2, 5 and 14 and 5 preferred, this test fails and the loop
  // picks 14.
  if (own->supportsGroup(preferred) && far->supportsGroup(preferred)) return preferred;
  for (const std::int32_t group : {14, 5, 2})
    if (own->supportsGroup(group) && far->supportsGroup(group)) return group;
  return -1;
}

bool BasicCryptoCert::computePeerId(std::uint8_t peerId[32]) const {
  return RTMFPUtil::sha256(bytes_.bytes(), signedLength_, peerId);
}

}  // namespace RTMFP
