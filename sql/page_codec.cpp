// sql/page_codec.cpp: the page codec's transform (see page_codec.h), with
// OpenSSL's AES-128 block cipher; nonces from OpenSSL's generator.
#include "sql/page_codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cassert>
#include <cstring>
#include <new>

namespace sql {

namespace {

EVP_CIPHER_CTX* newCipher(const EVP_CIPHER* cipher, const uint8_t* key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  if (EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

}  // namespace

CodecKey::~CodecKey() { clear(); }

void CodecKey::clear() {
  // Freeing a context wipes its key schedule.
  EVP_CIPHER_CTX_free(blocks_);
  EVP_CIPHER_CTX_free(chain_);
  blocks_ = chain_ = nullptr;
  OPENSSL_cleanse(bytes_, sizeof bytes_);
  length_ = 0;
  noKey_ = true;
}

bool CodecKey::set(const void* key, int length) {
  // The key may be this slot's own bytes (as reported for the key in force):
  // take them before the slot is wiped.
  uint8_t repeated[16];
  int m = length > 16 ? 16 : length;
  if (key != nullptr && m > 0) {
    const uint8_t* given = static_cast<const uint8_t*>(key);
    for (int i = 0; i < 16; ++i) repeated[i] = given[i % m];
  }
  clear();
  if (key == nullptr || length <= 0) return true;
  std::memcpy(bytes_, repeated, sizeof bytes_);
  OPENSSL_cleanse(repeated, sizeof repeated);
  blocks_ = newCipher(EVP_aes_128_ecb(), bytes_);
  chain_ = newCipher(EVP_aes_128_cbc(), bytes_);
  if (blocks_ == nullptr || chain_ == nullptr) {
    clear();
    return false;
  }
  length_ = static_cast<uint8_t>(m);
  noKey_ = false;
  return true;
}

bool CodecKey::copyFrom(const CodecKey& other) {
  if (&other == this) return true;
  if (!other.hasKey()) return set(nullptr, 0);
  if (!set(other.bytes_, 16)) return false;
  length_ = other.length_;
  return true;
}

// The work buffer held key stream and plain pages.
PageCodec::~PageCodec() {
  if (!work_.empty()) OPENSSL_cleanse(work_.data(), work_.size());
}

bool PageCodec::setKey(const void* key, int length) {
  return write_.set(key, length) && read_.copyFrom(write_);
}

bool PageCodec::stageKey(const void* key, int length) { return write_.set(key, length); }

bool PageCodec::commitKey() { return read_.copyFrom(write_); }

bool PageCodec::revertKey() { return write_.copyFrom(read_); }

void PageCodec::setLayout(int pageSize, int reserve) {
  pageSize_ = pageSize;
  usable_ = pageSize - reserve;
}

bool PageCodec::transforms(Slot slot) const {
  const CodecKey& key = slot == Slot::write ? write_ : read_;
  return key.hasKey() && pageSize_ >= 512 && pageSize_ - usable_ >= kReserve && usable_ > 0 &&
         usable_ % 16 == 0;
}

// The work buffer for the page size in force; false when it cannot be had.
bool PageCodec::prepare() {
  size_t stream = static_cast<size_t>(usable_) + 16;
  size_t size = 2 * stream + static_cast<size_t>(usable_) + static_cast<size_t>(pageSize_);
  if (work_.size() == size) return true;
  try {
    if (!work_.empty()) OPENSSL_cleanse(work_.data(), work_.size());
    work_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    work_.clear();
    return false;
  }
  return true;
}

// Key stream of U + 16 bytes: AES of the counter blocks, which are the nonce
// with a 16-bit count in bytes 4 (low) and 5 (high) that wraps.
bool PageCodec::keyStream(const CodecKey& key, const uint8_t* nonce) {
  size_t blocks = static_cast<size_t>(usable_) / 16 + 1;
  uint8_t* counters = work_.data();
  uint8_t* stream = counters + blocks * 16;
  unsigned start = nonce[4] | (nonce[5] << 8);
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t* block = counters + i * 16;
    std::memcpy(block, nonce, 16);
    unsigned count = (start + static_cast<unsigned>(i)) & 0xffff;
    block[4] = static_cast<uint8_t>(count);
    block[5] = static_cast<uint8_t>(count >> 8);
  }
  int produced = 0;
  return EVP_EncryptUpdate(key.blocks(), stream, &produced, counters, static_cast<int>(blocks * 16)) == 1 &&
         produced == static_cast<int>(blocks * 16);
}

// CBC-MAC of the U content bytes: the chain starts from AES(nonce), which is
// the key stream's first block.
bool PageCodec::mac(const CodecKey& key, const uint8_t* content, uint8_t* out) {
  size_t stream = static_cast<size_t>(usable_) + 16;
  const uint8_t* first = work_.data() + stream;
  uint8_t* chained = work_.data() + 2 * stream;
  int produced = 0;
  if (EVP_EncryptInit_ex(key.chain(), nullptr, nullptr, nullptr, first) != 1 ||
      EVP_EncryptUpdate(key.chain(), chained, &produced, content, usable_) != 1 || produced != usable_) {
    return false;
  }
  std::memcpy(out, chained + usable_ - 16, 16);
  return true;
}

const uint8_t* PageCodec::encode(const uint8_t* page, uint32_t pageNumber, Slot slot) {
  assert(transforms(slot));
  if (!prepare()) return nullptr;
  const CodecKey& key = slot == Slot::write ? write_ : read_;
  size_t stream = static_cast<size_t>(usable_) + 16;
  const uint8_t* ks = work_.data() + stream;
  uint8_t* out = work_.data() + 2 * stream + usable_;
  uint8_t nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1 || !keyStream(key, nonce)) return nullptr;
  uint8_t tag[16];
  if (!mac(key, page, tag)) return nullptr;
  for (int i = 0; i < usable_; ++i) out[i] = page[i] ^ ks[i];
  for (int i = 0; i < 16; ++i) out[usable_ + i] = tag[i] ^ ks[usable_ + i];
  std::memcpy(out + usable_ + 16, nonce, 16);
  std::memset(out + usable_ + 32, 0, static_cast<size_t>(pageSize_ - usable_ - 32));
  if (pageNumber == 1) std::memcpy(out + 16, page + 16, 8);
  return out;
}

PageCodec::Decoded PageCodec::decode(uint8_t* page, uint32_t pageNumber) {
  assert(transforms(Slot::read));
  if (!prepare()) return Decoded::failed;
  size_t stream = static_cast<size_t>(usable_) + 16;
  const uint8_t* ks = work_.data() + stream;
  uint8_t nonce[16];
  std::memcpy(nonce, page + usable_ + 16, 16);
  if (!keyStream(read_, nonce)) return Decoded::failed;
  uint8_t header[8];
  std::memcpy(header, page + 16, 8);
  for (size_t i = 0; i < stream; ++i) page[i] ^= ks[i];
  if (pageNumber == 1) std::memcpy(page + 16, header, 8);
  uint8_t tag[16];
  if (!mac(read_, page, tag)) return Decoded::failed;
  return CRYPTO_memcmp(tag, page + usable_, 16) == 0 ? Decoded::plain : Decoded::mismatch;
}

}  // namespace sql
