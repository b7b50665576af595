// net/rtmfp/util/sha256.cpp: the state rules of the hash contexts over
// libcrypto. The algorithms are fetched once per process; a context that
// libcrypto could not make fails every operation.
#include "net/rtmfp/util/sha256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>

namespace RTMFPUtil {

namespace {

// Puts small state machines of flags around libcrypto's SHA-256 digest and HMAC. Data goes in
// through input; the first result finishes the message and stores the 32 bytes in the object, and
// later calls copy from there. Input after a result marks the context corrupted until a reset,
// setKey, restart or copyFrom clears it. An HMAC context takes data only once setKey has
// succeeded. The fetched algorithms are function-local statics shared by the contexts and are not
// freed here.
const EVP_MD* sha256Digest() {
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return digest;
}

// A failed fetch is remembered too: the static stays null, and each later HMAC context is made
// without libcrypto state.
EVP_MAC* hmacAlgorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

SHA256Context::SHA256Context() : context_(EVP_MD_CTX_new()) { reset(); }

SHA256Context::~SHA256Context() {
  EVP_MD_CTX_free(context_);
  OPENSSL_cleanse(digest_, sizeof digest_);
}

SHA256Context* SHA256Context::reset() {
  computed_ = false;
  corrupted_ = false;
  // The constructor cannot report a failure, so open_ carries it: input and result refuse while it
  // is false.
  open_ = context_ != nullptr && sha256Digest() != nullptr &&
          EVP_DigestInit_ex(context_, sha256Digest(), nullptr) == 1;
  return this;
}

bool SHA256Context::input(const void* bytes, std::uint32_t length) {
  if (length == 0) return true;
  if (bytes == nullptr) return false;
  // Set before the test below, so the late call itself is refused, and result then fails although
  // digest_ still holds the bytes.
  if (computed_) corrupted_ = true;
  if (corrupted_ || !open_) return false;
  return EVP_DigestUpdate(context_, bytes, length) == 1;
}

bool SHA256Context::result(std::uint8_t digest[kSHA256Size]) {
  if (digest == nullptr || corrupted_) return false;
  if (!computed_) {
    unsigned int size = 0;
    // Finalising spends libcrypto's state, so the digest is kept in digest_ and repeated calls are
    // served from there.
    if (!open_ || EVP_DigestFinal_ex(context_, digest_, &size) != 1) return false;
    computed_ = true;
    open_ = false;
  }
  std::memcpy(digest, digest_, kSHA256Size);
  return true;
}

bool SHA256Context::copyFrom(const SHA256Context* source) {
  if (source == nullptr || source->corrupted_ || context_ == nullptr) return false;
  if (source == this) return true;
  // A finished context holds only its digest: libcrypto's state behind it
  // is spent and is not copied.
  if (source->open_ && EVP_MD_CTX_copy_ex(context_, source->context_) != 1) return false;
  // An unfinished source stays usable: after a shared prefix is hashed, both contexts can go on
  // with different endings.
  open_ = source->open_;
  computed_ = source->computed_;
  corrupted_ = false;
  std::memcpy(digest_, source->digest_, kSHA256Size);
  return true;
}

bool sha256(const void* bytes, std::uint32_t length, std::uint8_t digest[kSHA256Size]) {
  if (digest == nullptr || (bytes == nullptr && length != 0) || sha256Digest() == nullptr) return false;
  static const std::uint8_t kNothing = 0;
  unsigned int size = 0;
  return EVP_Digest(length != 0 ? bytes : &kNothing, length, digest, &size, sha256Digest(), nullptr) == 1;
}

HMACSHA256Context::HMACSHA256Context()
    : context_(hmacAlgorithm() != nullptr ? EVP_MAC_CTX_new(hmacAlgorithm()) : nullptr) {
  if (context_ == nullptr) return;
  char digestName[] = "SHA256";
  // Length 0 lets libcrypto measure the string itself. The digest choice stays in the context, so
  // setKey passes no parameters.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
  if (EVP_MAC_CTX_set_params(context_, params) != 1) {
    // Falls back to the null case that setKey tests; without keyed_ the other calls refuse as
    // well.
    EVP_MAC_CTX_free(context_);
    context_ = nullptr;
  }
}

HMACSHA256Context::~HMACSHA256Context() {
  EVP_MAC_CTX_free(context_);  // clears the key material it holds
  OPENSSL_cleanse(mac_, sizeof mac_);
}

bool HMACSHA256Context::setKey(const void* key, std::uint32_t length) {
  if (key == nullptr && length != 0) return false;
  // The old key stops counting before the new one is tried, so a failed init leaves the context
  // unkeyed. The refusal above comes earlier and leaves the old key in force.
  keyed_ = false;
  computed_ = corrupted_ = false;
  if (context_ == nullptr) return false;
  // A null key would ask libcrypto to keep the previous one: the empty key
  // is passed as a real pointer with length 0.
  static const std::uint8_t kEmptyKey = 0;
  if (EVP_MAC_init(context_, length != 0 ? static_cast<const unsigned char*>(key) : &kEmptyKey, length, nullptr) != 1)
    return false;
  keyed_ = true;
  return true;
}

bool HMACSHA256Context::restart() {
  computed_ = corrupted_ = false;
  // A null key makes libcrypto keep the present one. keyed_ is tested first and implies a non-null
  // context_.
  return keyed_ && EVP_MAC_init(context_, nullptr, 0, nullptr) == 1;
}

bool HMACSHA256Context::input(const void* bytes, std::uint32_t length) {
  if (length == 0) return true;
  if (bytes == nullptr) return false;
  if (computed_) corrupted_ = true;
  if (corrupted_ || !keyed_) return false;
  return EVP_MAC_update(context_, static_cast<const unsigned char*>(bytes), length) == 1;
}

bool HMACSHA256Context::result(std::uint8_t mac[kSHA256Size]) {
  if (mac == nullptr || corrupted_ || !keyed_) return false;
  if (!computed_) {
    std::size_t size = 0;
    if (EVP_MAC_final(context_, mac_, &size, kSHA256Size) != 1 || size != kSHA256Size) return false;
    computed_ = true;
  }
  std::memcpy(mac, mac_, kSHA256Size);
  return true;
}

bool hmacSHA256(const void* key, std::uint32_t keyLength, const void* bytes, std::uint32_t length,
                std::uint8_t mac[kSHA256Size]) {
  HMACSHA256Context context;
  // The first failing step ends the chain. An empty message works: input accepts length 0 and
  // result finalises without data.
  return context.setKey(key, keyLength) && context.input(bytes, length) && context.result(mac);
}

}  // namespace RTMFPUtil
