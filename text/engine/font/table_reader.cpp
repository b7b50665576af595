// text/engine/font/table_reader.cpp: lazy fetch and bounds-checked big-endian
// reads of font tables.
#include "text/engine/font/table_reader.h"

namespace {

// Serves big-endian integers and byte spans out of one font table, whose bytes come either from a
// font source when first needed or from a range given at creation. The read functions and
// tableGetSpan go through bytesAt, which makes sure the data pointer is set and then checks the
// range against the length. A failure is recorded in the error word and yields 0 or null, so a
// caller can do several reads and test the error once. Purging drops only the pointer of a
// source-backed reader.
constexpr std::int32_t kReaderModule = kModuleTables;

// Fetches the table bytes when not yet held; false (kind 6) when they cannot be.
bool ensureData(VQT_FCM_TableReader_* r, VQT_Error* err) {
  // A set pointer means the length is valid too, as both are assigned together below. Readers over
  // a range have their pointer from creation and so never turn to a source.
  if (r->data != nullptr) return true;
  if (r->source == nullptr || r->source->getTableData == nullptr) {
    engineFail(err, kEngineReadPastEnd, kReaderModule, 1);
    return false;
  }
  std::int32_t length = 0;
  const std::uint8_t* data = r->source->getTableData(err, r->source, r->index, r->tag, &length);
  if (data == nullptr || length < 0) {
    engineFail(err, kEngineReadPastEnd, kReaderModule, 2);
    return false;
  }
  // Stored only after the checks, so a failed fetch leaves the reader unfetched and the next read
  // tries again.
  r->data = data;
  r->length = length;
  return true;
}

// The table bytes [offset, offset + size) or null (kind 6).
const std::uint8_t* bytesAt(VQT_FCM_TableReader_* r, VQT_Error* err, std::int64_t offset, std::int32_t size) {
  if (r == nullptr) {
    engineFail(err, kEngineBadArgument, kReaderModule, 3);
    return nullptr;
  }
  if (!ensureData(r, err)) return nullptr;
  // Subtracting from the length, not adding to the offset, keeps a huge offset from overflowing.
  // With length 10, offset 8 and size 4 only 2 bytes are left and the read fails; offset 10 with
  // size 0 passes, giving tableGetSpan an empty span at the end.
  if (offset < 0 || offset > r->length || r->length - offset < size) {
    engineFail(err, kEngineReadPastEnd, kReaderModule, 4);
    return nullptr;
  }
  return r->data + offset;
}

}  // namespace

VQT_FCM_TableReader_* tableReaderCreate(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_FontSource_* source,
                                        std::int32_t index, std::uint32_t tag) {
  if (*err != 0) return nullptr;
  if (source == nullptr || source->hasTable == nullptr || source->hasTable(err, source, index, tag) == 0)
    return nullptr;
  auto* r = static_cast<VQT_FCM_TableReader_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_TableReader_), kReaderModule));
  if (r == nullptr) return nullptr;
  r->source = source;
  r->index = index;
  r->tag = tag;
  r->memory = memory;
  // The zeroed allocation would read as a known, empty table; -1 makes tableEnsureLength ask the
  // source.
  r->length = -1;
  return r;
}

VQT_FCM_TableReader_* tableReaderCreateOverRange(VQT_Memory_* memory, VQT_Error* err, const std::uint8_t* data,
                                                 std::int32_t length) {
  if (*err != 0) return nullptr;
  if (length < 0 || (data == nullptr && length > 0)) {
    engineFail(err, kEngineBadArgument, kReaderModule, 5);
    return nullptr;
  }
  auto* r = static_cast<VQT_FCM_TableReader_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_TableReader_), kReaderModule));
  if (r == nullptr) return nullptr;
  static const std::uint8_t kEmpty[1] = {0};
  r->memory = memory;
  // Null data means "not fetched" to ensureData, so an empty range given as null gets a real
  // address; with length 0 that byte is never read.
  r->data = data != nullptr ? data : kEmpty;
  r->length = length;
  return r;
}

void tableReaderRelease(VQT_FCM_TableReader_* reader) {
  if (reader == nullptr) return;
  reader->memory->free(reader->memory, reader);
}

std::uint32_t tableReadU8(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  const std::uint8_t* p = bytesAt(reader, err, offset, 1);
  return p != nullptr ? p[0] : 0;
}

std::int32_t tableReadS8(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  return static_cast<std::int8_t>(tableReadU8(reader, err, offset));
}

std::uint32_t tableReadU16(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  const std::uint8_t* p = bytesAt(reader, err, offset, 2);
  return p != nullptr ? std::uint32_t(p[0]) << 8 | p[1] : 0;
}

std::int32_t tableReadS16(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  return static_cast<std::int16_t>(tableReadU16(reader, err, offset));
}

std::uint32_t tableReadU24(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  const std::uint8_t* p = bytesAt(reader, err, offset, 3);
  return p != nullptr ? std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2] : 0;
}

std::uint32_t tableReadU32(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset) {
  const std::uint8_t* p = bytesAt(reader, err, offset, 4);
  // Widening to unsigned comes before the shift, since a top byte of 0x80 or more shifted by 24
  // does not fit a signed int.
  return p != nullptr ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3] : 0;
}

const std::uint8_t* tableGetSpan(VQT_FCM_TableReader_* reader, VQT_Error* err, VQT_TableSpan* span) {
  span->pointer = nullptr;
  const std::uint8_t* p = bytesAt(reader, err, span->offset, 0);
  if (p == nullptr) {
    span->length = 0;
    return nullptr;
  }
  const std::int32_t left = reader->length - span->offset;
  // At offset 40 of a 100-byte table, requests for -1 and for 80 both become 60, while 20 stays
  // 20.
  if (span->length < 0 || span->length > left) span->length = left;
  span->pointer = p;
  ++reader->spans;
  return p;
}

void tableReleaseSpan(VQT_FCM_TableReader_* reader, VQT_TableSpan* span) {
  // The pointer is cleared below, so releasing the same span twice, or one that tableGetSpan
  // refused, does not lower the count again.
  if (reader != nullptr && span->pointer != nullptr && reader->spans > 0) --reader->spans;
  span->pointer = nullptr;
}

void tableReaderPurge(VQT_FCM_TableReader_* reader) {
  // Readers over memory ranges have no source to fetch from again.
  if (reader == nullptr || reader->source == nullptr) return;
  reader->data = nullptr;
}

std::int32_t tableEnsureLength(VQT_FCM_TableReader_* reader, VQT_Error* err) {
  if (reader == nullptr) return 0;
  if (reader->length >= 0) return reader->length;
  if (reader->source == nullptr || reader->source->tableLength == nullptr) return 0;
  reader->length = reader->source->tableLength(err, reader->source, reader->index, reader->tag);
  return reader->length;
}
