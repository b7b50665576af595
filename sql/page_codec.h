// sql/page_codec.h: the page codec's transform of one database page. A page
// of size P with usable size U (at least 32 reserved bytes, U a multiple of
// 16) is stored as its content encrypted (bytes 0 to U-1), the CBC-MAC of
// the plain content encrypted (U to U+15) and the nonce in clear (U+16 to
// U+31). The key stream is AES-128 of counter blocks that start as the
// nonce and count in their bytes 4 and 5; the MAC chain starts from the
// first key-stream block. On page 1 the file header's bytes 16 to 23 stay
// in clear. Two key slots: pages for the file are encoded with the write
// slot, everything else uses the read slot; they differ only during a key
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace sql {

// One key: up to 16 bytes given (a shorter key is repeated to 16), or none.
class CodecKey {
 public:
  CodecKey() = default;
  CodecKey(const CodecKey&) = delete;
  CodecKey& operator=(const CodecKey&) = delete;
  ~CodecKey();

  // False when the cipher contexts cannot be made.
  bool set(const void* key, int length);
  bool copyFrom(const CodecKey& other);
  bool hasKey() const { return !noKey_; }
  int length() const { return length_; }
  const uint8_t* bytes() const { return bytes_; }
  EVP_CIPHER_CTX* blocks() const { return blocks_; }
  EVP_CIPHER_CTX* chain() const { return chain_; }

 private:
  void clear();

  uint8_t length_ = 0;
  bool noKey_ = true;
  uint8_t bytes_[16] = {};
  EVP_CIPHER_CTX* blocks_ = nullptr;  // AES-128, one block at a time
  EVP_CIPHER_CTX* chain_ = nullptr;   // AES-128 chained, for the MAC
};

class PageCodec {
 public:
  static constexpr int kReserve = 32;
  enum class Slot { write, read };
  enum class Decoded { plain, mismatch, failed };

  PageCodec() = default;
  PageCodec(const PageCodec&) = delete;
  PageCodec& operator=(const PageCodec&) = delete;
  ~PageCodec();

  // Both slots take the key.
  bool setKey(const void* key, int length);
  // Key change: the write slot takes the new key; commit copies it into the
  // read slot, revert puts the read slot's key back.
  bool stageKey(const void* key, int length);
  bool commitKey();
  bool revertKey();
  const CodecKey& writeKey() const { return write_; }

  // The page layout last seen in the file's header.
  void setLayout(int pageSize, int reserve);
  int pageSize() const { return pageSize_; }
  // True when pages of this size are transformed with this slot: the layout
  // is suitable and the slot has a key.
  bool transforms(Slot slot) const;

  // Encodes a plain page into the codec's output buffer, which stays valid
  // until the next call; null when the nonce or the cipher failed.
  const uint8_t* encode(const uint8_t* page, uint32_t pageNumber, Slot slot);
  // Decodes a stored page in place with the read slot. A page whose MAC
  // does not match is left as decoded and reported.
  Decoded decode(uint8_t* page, uint32_t pageNumber);

 private:
  bool keyStream(const CodecKey& key, const uint8_t* nonce);
  bool mac(const CodecKey& key, const uint8_t* content, uint8_t* out);
  bool prepare();

  CodecKey write_;
  CodecKey read_;
  int pageSize_ = 0;
  int usable_ = 0;
  // counters and key stream (U + 16 bytes each), the MAC chain's output (U)
  // and the output page (P), in one allocation made per layout.
  std::vector<uint8_t> work_;
};

}  // namespace sql
