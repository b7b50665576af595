// api/net/groupspec_object.cpp: GroupSpecifier's natives over
// OpenSSL: RAND_bytes for random text, SHA-256 through the transport's
// digest.
#include "api/net/groupspec_object.h"

#include <openssl/rand.h>

#include "api/net/byte_array_object.h"
#include "api/net/group_specifier_text.h"
#include "net/transport/url/sha256_digest.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"

namespace zemplar {

// Turns bytes into hexadecimal text for script. One native fills a fixed stack buffer from a
// random source, the other from a SHA-256 digest; both then pass it through groupspec::hexOfBytes
// and return the interned Latin-1 string.
ScriptObject* GroupspecClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(GroupspecObject))) GroupspecObject(ivtable, prototype);
}

String* GroupspecClass::GetCryptoRandomString(std::uint32_t length) {
  // This test must come first: length bounds the writes into the stack buffer and is later cast to
  // int. 32 passes, 33 returns null.
  if (length > kMaxRandomBytes) return nullptr;
  std::uint8_t bytes[kMaxRandomBytes] = {};
  // A zero length never calls the source, so it succeeds even when the generator would fail.
  if (length > 0) {
    const RandomSource source = m_randomSource != nullptr ? m_randomSource : &RAND_bytes;
    if (source(bytes, int(length)) != 1) return nullptr;
  }
  const std::string text = groupspec::hexOfBytes(bytes, length);
  return core()->internStringLatin1(text.data(), std::int32_t(text.size()));
}

String* GroupspecClass::calcSHA256Digest(ByteArrayObject* data) {
  // The throw has to leave the function, since data is dereferenced just below.
  if (data == nullptr) playerToplevel()->throwTypeErrorName(2007, "data");
  std::uint8_t digest[kSha256DigestBytes];
  sha256Digest(data->file().data(), data->get_length(), digest);
  const std::string text = groupspec::hexOfBytes(digest, sizeof digest);
  return core()->internStringLatin1(text.data(), std::int32_t(text.size()));
}

}  // namespace zemplar
