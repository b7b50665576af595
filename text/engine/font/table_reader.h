// text/engine/font/table_reader.h: VQT_FCM_TableReader_, the bounds-checked
// reader of one font table (or of a byte range already in memory). Table
// bytes are fetched from the source on the first read and read in place; a
// purge forgets them so the next read fetches again. Every read past the
// table records kind 6 and yields 0. Does not own the bytes.
#pragma once

#include <cstdint>

#include "text/engine/font/engine_services.h"

struct VQT_FCM_TableReader_ {
  VQT_FCM_FontSource_* source = nullptr;  // null for a reader over a memory range
  std::int32_t index = 0;
  std::uint32_t tag = 0;
  VQT_Memory_* memory = nullptr;
  const std::uint8_t* data = nullptr;  // null until fetched
  std::int32_t length = -1;            // -1 until known
  std::int32_t spans = 0;              // spans currently handed out
};

// A span of table bytes: length -1 asks for everything from the offset.
struct VQT_TableSpan {
  const std::uint8_t* pointer = nullptr;
  std::int32_t length = 0;
  std::int32_t offset = 0;
};

// The standard openTable of sources: null without error when the table is absent.
[[nodiscard]] VQT_FCM_TableReader_* tableReaderCreate(VQT_Memory_* memory, VQT_Error* err,
                                                      VQT_FCM_FontSource_* source, std::int32_t index,
                                                      std::uint32_t tag);
// A reader over bytes in memory (kind 3 for a negative length).
[[nodiscard]] VQT_FCM_TableReader_* tableReaderCreateOverRange(VQT_Memory_* memory, VQT_Error* err,
                                                               const std::uint8_t* data, std::int32_t length);
void tableReaderRelease(VQT_FCM_TableReader_* reader);

[[nodiscard]] std::uint32_t tableReadU8(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
[[nodiscard]] std::int32_t tableReadS8(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
[[nodiscard]] std::uint32_t tableReadU16(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
[[nodiscard]] std::int32_t tableReadS16(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
[[nodiscard]] std::uint32_t tableReadU24(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
[[nodiscard]] std::uint32_t tableReadU32(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset);
// Points span at the table bytes from its offset, length clipped to the
// table; kind 6 when the offset lies beyond it. Returns the pointer.
const std::uint8_t* tableGetSpan(VQT_FCM_TableReader_* reader, VQT_Error* err, VQT_TableSpan* span);
void tableReleaseSpan(VQT_FCM_TableReader_* reader, VQT_TableSpan* span);
// Forgets the fetched data; the next read fetches it again.
void tableReaderPurge(VQT_FCM_TableReader_* reader);
// The table's length (fetching it when not yet known); 0 on error.
[[nodiscard]] std::int32_t tableEnsureLength(VQT_FCM_TableReader_* reader, VQT_Error* err);
