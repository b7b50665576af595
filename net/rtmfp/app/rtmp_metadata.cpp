// net/rtmfp/app/rtmp_metadata.cpp: the RTMP-stream and byte metadata codecs.
#include "net/rtmfp/app/rtmp_metadata.h"

#include <cstring>

#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

// Keeps typed metadata and converts it to and from the bytes sent with a flow. A metadata object
// has one number, value_, which is a stream id or a group-layer value depending on its type, so
// the accessors check before they hand it out. The adapters pass objects as void pointers: decode
// and makeMetadata create reference-counted ones, and release drops a reference. encode returns a
// newly allocated buffer.
bool RTMPMetadata::setType(std::int32_t type) {
  if (type_ != kNone || type == kRtmpStream) return false;
  type_ = type;
  return true;
}

bool RTMPMetadata::setValue(std::uint32_t value) {
  // Without this check a stream id, kept in the same field, could be overwritten.
  if (type_ != kValue) return false;
  value_ = value;
  return true;
}

bool RTMPMetadata::streamId(std::uint32_t* id) const {
  // A separate flag tells a missing id from id 0. A null pointer just asks whether there is one.
  if (!hasStreamId_) return false;
  if (id != nullptr) *id = value_;
  return true;
}

bool RTMPMetadata::value(std::uint32_t* value) const {
  if (type_ != kValue) return false;
  if (value != nullptr) *value = value_;
  return true;
}

namespace {

// Moves the encoding from the caller's stack buffer to the heap. The outputs are set only once the
// allocation has succeeded.
bool finish(const std::uint8_t* encoded, std::uint32_t n, std::uint8_t** bytes, std::uint32_t* length) {
  auto* out = static_cast<std::uint8_t*>(rtmfpMalloc(n));
  if (out == nullptr) return false;
  std::memcpy(out, encoded, n);
  *bytes = out;
  *length = n;
  return true;
}

}  // namespace

bool RTMPMetadataAdapter::encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) {
  if (metadata == nullptr || bytes == nullptr || length == nullptr) return false;
  // The cast is unchecked: the pointer must come from this adapter's kind of metadata, not from
  // DataMetadataAdapter.
  const auto* m = static_cast<const RTMPMetadata*>(metadata);
  // Room enough: the longest form is three bytes plus a 32-bit VLU of at most five.
  std::uint8_t out[16];
  std::uint32_t n = 0;
  switch (m->type()) {
    case RTMPMetadata::kRtmpStream: {
      out[n++] = kSignature0;
      out[n++] = kSignature1;
      std::uint32_t id = 0;
      const bool hasId = m->streamId(&id);
      // With a stream id and flag 1 this byte is 0x04 | 1 = 0x05; the id follows only when its bit
      // is set.
      out[n++] = std::uint8_t((hasId ? kHasStreamId : 0) | (m->flag() & 1));
      if (hasId) n += RTMFPUtil::vluEncode(id, out + n);
      break;
    }
    case RTMPMetadata::kServerChannel: out[n++] = 'G', out[n++] = 'C'; break;
    case RTMPMetadata::kFillinReport: out[n++] = 'F', out[n++] = 'C'; break;
    case RTMPMetadata::kFillinData: out[n++] = 'F', out[n++] = 'D'; break;
    case RTMPMetadata::kValue: {
      std::uint32_t v = 0;
      m->value(&v);
      out[n++] = 'G';
      out[n++] = 'R';
      // The value 300 is 2 * 128 + 44, so it is written as 82 2C and the whole metadata takes four
      // bytes.
      n += RTMFPUtil::vluEncode(v, out + n);
      break;
    }
    // Metadata whose type was never set has no encoding.
    default: return false;
  }
  return finish(out, n, bytes, length);
}

bool RTMPMetadataAdapter::decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) {
  if (bytes == nullptr || metadata == nullptr || length < 2) return false;
  const std::uint8_t* end = bytes + length;
  const std::uint8_t a = bytes[0];
  const std::uint8_t b = bytes[1];
  // "TC" without an options byte matches no branch and is refused at the end.
  if (a == kSignature0 && b == kSignature1 && length >= 3) {
    const std::uint8_t options = bytes[2];
    // Only this bit and the lowest one are looked at; other option bits are ignored.
    if ((options & kHasStreamId) != 0) {
      std::uint32_t id = 0;
      if (RTMFPUtil::vluDecode32(bytes + 3, &id, end) == 0) return false;
      *metadata = new RTMPMetadata(options & 1, id);
    } else {
      *metadata = new RTMPMetadata(options & 1);
    }
    return true;
  }
  std::int32_t signature = RTMPMetadata::kNone;
  if (a == 'G' && b == 'C') signature = RTMPMetadata::kServerChannel;
  else if (a == 'F' && b == 'C') signature = RTMPMetadata::kFillinReport;
  else if (a == 'F' && b == 'D') signature = RTMPMetadata::kFillinData;
  if (signature != RTMPMetadata::kNone) {
    // The setting limits decoding only; encode writes these signatures regardless.
    if (!acceptGroupSignatures_) return false;
    auto* m = new RTMPMetadata();
    // Cannot fail here, since a new object has no type yet.
    m->setType(signature);
    *metadata = m;
    return true;
  }
  if (a == 'G' && b == 'R' && length >= 3) {
    std::uint64_t v = 0;
    if (RTMFPUtil::vluDecode(bytes + 2, &v, end) == 0) return false;
    const std::uint32_t value = std::uint32_t(v);
    *metadata = makeMetadata(&value);
    return *metadata != nullptr;
  }
  return false;
}

void RTMPMetadataAdapter::release(void* metadata) {
  if (metadata != nullptr) static_cast<RTMPMetadata*>(metadata)->release();
}

bool RTMPMetadataAdapter::queryId(void* metadata, std::uint64_t* value) {
  if (metadata == nullptr) return false;
  std::uint32_t v = 0;
  // Stream ids are not reported as ids here, because value() refuses every type but kValue.
  if (!static_cast<const RTMPMetadata*>(metadata)->value(&v)) return false;
  if (value != nullptr) *value = v;
  return true;
}

void* RTMPMetadataAdapter::makeMetadata(const void* arguments) {
  if (arguments == nullptr) return nullptr;
  auto* m = new RTMPMetadata();
  // The type must be set first, as setValue refuses any other kind.
  m->setType(RTMPMetadata::kValue);
  m->setValue(*static_cast<const std::uint32_t*>(arguments));
  return m;
}

bool DataMetadataAdapter::encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) {
  if (metadata == nullptr || bytes == nullptr || length == nullptr) return false;
  const auto* data = static_cast<const RTMFPUtil::Data*>(metadata);
  *bytes = nullptr;
  *length = 0;
  // Empty data is a success with a null buffer and length 0, so callers must go by the result and
  // not by the pointer.
  if (data->length() == 0) return true;
  auto* out = static_cast<std::uint8_t*>(rtmfpCalloc(1, data->length()));
  if (out == nullptr) return false;
  std::memcpy(out, data->bytes(), data->length());
  *bytes = out;
  *length = data->length();
  return true;
}

bool DataMetadataAdapter::decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) {
  if (metadata == nullptr) return false;
  auto* data = new RTMFPUtil::Data();
  if (!data->init(bytes, length, 0)) {
    // Drops the only reference to the new object; the caller's pointer stays as it was.
    data->release();
    return false;
  }
  *metadata = data;
  return true;
}

void DataMetadataAdapter::release(void* metadata) {
  if (metadata != nullptr) static_cast<RTMFPUtil::Data*>(metadata)->release();
}

}  // namespace RTMFP
