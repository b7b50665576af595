// net/rtmfp/crypto/basic_crypto_identity.cpp: identities of the basic crypto
// profile and their discriminator form.
#include "net/rtmfp/crypto/basic_crypto_identity.h"

#include <cstring>
#include <initializer_list>

#include "net/rtmfp/crypto/basic_crypto_cert.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/crypto/far_certificate_source.h"
#include "net/rtmfp/crypto/option_reader.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;

namespace {


// Takes the field by reference and nulls it, so dropping twice is harmless and no released pointer
// stays behind.
void drop(Data*& data) {
  if (data != nullptr) data->release();
  data = nullptr;
}

// A copy with `nul` bytes of 0 behind it, or null when memory is refused.
Data* copyOf(const void* bytes, std::uint32_t length, bool nul = false) {
  auto* data = new Data();
  const std::uint8_t zero = 0;
  if (!data->appendBytes(bytes, length) || (nul && !data->appendBytes(&zero, 1))) {
    data->release();
    return nullptr;
  }
  return data;
}

bool replace(Data*& field, const void* bytes, std::uint32_t length, bool nul = false) {
  // The copy is made before the old value is dropped, so a failure leaves the field as it was.
  Data* copy = copyOf(bytes, length, nul);
  if (copy == nullptr) return false;
  drop(field);
  field = copy;
  return true;
}

}  // namespace

void BasicCryptoIdentity::clear() {
  drop(peerId_);
  drop(peerIdText_);
  drop(hostName_);
  drop(ancillaryData_);
}

bool BasicCryptoIdentity::setPeerId(const std::uint8_t* bytes, std::uint32_t length) {
  // The cached text is derived from the peer id, so both go together. They go before the copy is
  // made, so bytes must not point into this object's own peer id, and a failed copy leaves none.
  drop(peerId_);
  drop(peerIdText_);
  return bytes == nullptr || replace(peerId_, bytes, length);
}

bool BasicCryptoIdentity::setPeerIdText(const char* text) {
  drop(peerId_);
  drop(peerIdText_);
  if (text == nullptr) return true;
  auto* bytes = new Data();
  // The digits are decoded into a separate buffer, so a bad digit halfway leaves no partial peer
  // id behind.
  if (!bytes->appendBytesFromHex(text)) {
    bytes->release();
    return false;
  }
  peerId_ = bytes;
  return true;
}

bool BasicCryptoIdentity::setAncillaryData(const std::uint8_t* bytes, std::uint32_t length) {
  if (bytes == nullptr) {
    drop(ancillaryData_);
    return true;
  }
  return replace(ancillaryData_, bytes, length);
}

bool BasicCryptoIdentity::setHostName(const char* text) {
  if (text == nullptr) {
    drop(hostName_);
    return true;
  }
  // The terminating NUL is stored and counted: "abc" takes 4 bytes. encode relies on this when it
  // subtracts 1.
  return replace(hostName_, text, std::uint32_t(std::strlen(text)), true);
}

const char* BasicCryptoIdentity::getPeerIdText() {
  if (peerId_ == nullptr) return nullptr;
  // The text is built once and kept until the peer id is set again or cleared, which also ends the
  // life of the returned pointer. A 32-byte id gives 64 digits and the NUL.
  if (peerIdText_ == nullptr) {
    auto* text = new Data();
    const std::uint8_t nul = 0;
    if (!text->appendHexOfData(peerId_) || !text->appendBytes(&nul, 1)) {
      text->release();
      return nullptr;
    }
    peerIdText_ = text;
  }
  return reinterpret_cast<const char*>(peerIdText_->bytes());
}

const char* BasicCryptoIdentity::getHostName() const {
  return hostName_ != nullptr ? reinterpret_cast<const char*>(hostName_->bytes()) : nullptr;
}

const std::uint8_t* BasicCryptoIdentity::getPeerId(std::uint32_t* length) const {
  if (peerId_ == nullptr) return nullptr;
  if (length != nullptr) *length = peerId_->length();
  return peerId_->bytes();
}

const std::uint8_t* BasicCryptoIdentity::getAncillaryData(std::uint32_t* length) const {
  if (ancillaryData_ == nullptr) return nullptr;
  if (length != nullptr) *length = ancillaryData_->length();
  // Present but empty still answers a pointer.
  static const std::uint8_t kEmpty = 0;
  return ancillaryData_->length() != 0 ? ancillaryData_->bytes() : &kEmpty;
}

bool BasicCryptoIdentity::encode(Data* output) const {
  if (output == nullptr) return false;
  // Remembered so that a failure in a later option also takes back the options already appended.
  // An identity with no fields appends nothing and succeeds.
  const std::uint32_t before = output->length();
  bool ok = true;
  if (peerId_ != nullptr) ok = RTMFPUtil::appendOption(kPeerIdOption, peerId_->bytes(), peerId_->length(), output);
  // The stored NUL is not part of the option, hence the length less 1.
  if (ok && hostName_ != nullptr)
    ok = RTMFPUtil::appendOption(kHostNameOption, hostName_->bytes(), hostName_->length() - 1, output);
  if (ok && ancillaryData_ != nullptr)
    ok = RTMFPUtil::appendOption(kAncillaryDataOption, ancillaryData_->bytes(), ancillaryData_->length(), output);
  if (!ok) output->setLength(before);
  return ok;
}

bool BasicCryptoIdentity::setFromCertificate(const BasicCryptoCert* certificate) {
  // Clearing comes before the null test, so a null certificate also empties the identity.
  clear();
  if (certificate == nullptr) return false;
  std::uint8_t peerId[32];
  if (!certificate->computePeerId(peerId) || !setPeerId(peerId, sizeof peerId)) return false;
  static const std::uint8_t kEmpty = 0;
  // The pointer must not be null although the length is 0: setAncillaryData takes null as a
  // request to remove the field, while this makes it present but empty.
  if (certificate->acceptsAncillaryData() && !setAncillaryData(&kEmpty, 0)) return false;
  return certificate->getHostName() == nullptr || setHostName(certificate->getHostName());
}

bool BasicCryptoIdentity::setFromFlow(const IFarCertificateSource* flow) {
  // A null flow or a missing far certificate returns before anything is cleared, so the identity
  // keeps its earlier contents.
  if (flow == nullptr) return false;
  RTMFPUtil::Object* copy = flow->copyFarCertificate();
  if (copy == nullptr) return false;
  // The cast gives null for a certificate of another type, which setFromCertificate answers by
  // clearing the identity and returning false.
  const bool set = setFromCertificate(dynamic_cast<const BasicCryptoCert*>(copy));
  // The copy goes back through the flow's own adapter, on success and failure alike. The identity
  // has copied what it needs by then.
  flow->certificateAdapter()->releaseCertificate(copy);
  return set;
}

bool BasicCryptoIdentity::setFromDiscriminator(const std::uint8_t* bytes, std::uint32_t length) {
  if (bytes == nullptr) return false;
  // Fields absent from the discriminator end up unset rather than keeping old values. If a later
  // option is malformed, those read before it stay set, so the contents count only after true.
  clear();
  OptionReader reader(bytes, length);
  while (!reader.atEnd()) {
    Option option;
    if (!reader.next(option)) return false;
    // Unlike in a certificate, a marker ends nothing here: the options behind it still count.
    if (option.marker) continue;
    bool ok = true;
    switch (option.type) {
      case kHostNameOption:
        // The option value carries no terminator, so one is added for getHostName; an empty value
        // becomes an empty string, not a missing name.
        ok = replace(hostName_, option.value, option.valueLength, true);
        break;
      case kAncillaryDataOption:
        ok = replace(ancillaryData_, option.value, option.valueLength);
        break;
      case kPeerIdOption:
        // Any length is taken, not just the 32 bytes of a SHA-256. Going through setPeerId also
        // drops the cached text.
        ok = setPeerId(option.value, option.valueLength);
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace RTMFP
