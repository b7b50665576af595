// text/engine/font/font_source.cpp: SFNT headers, table lookup and the memory
// font source.
#include "text/engine/font/font_source.h"

#include "text/engine/font/builtin_font.h"
#include "text/engine/font/table_reader.h"

namespace {

// Parses SFNT and collection headers and serves font tables straight from bytes in memory. The
// parsers take their 16-bit and 32-bit readers as callbacks, so they don't depend on where the
// bytes live; the memory source passes its own bounds-checked pair. Creation reads the header once
// to validate the data and note whether it is a collection. The table queries then walk the
// directory afresh through memoryFind, which turns a failed read into an absent table.
constexpr std::int32_t kSourceModule = kModuleTables;

bool recognisedVersion(std::uint32_t v) {
  return v == 0x00010000 || v == fontTag("OTTO") || v == fontTag("true") || v == fontTag("typ1");
}

// The cast holds only while base stays the first member of VQT_FCM_MemorySource_, so that both
// share one address.
VQT_FCM_MemorySource_* asMemory(VQT_FCM_FontSource_* s) { return reinterpret_cast<VQT_FCM_MemorySource_*>(s); }

std::uint32_t memoryRead16(VQT_FCM_FontSource_* s, VQT_Error* err, std::uint32_t at) {
  const VQT_FCM_MemorySource_* m = asMemory(s);
  // Testing at against length first keeps the unsigned subtraction from wrapping. With length 10,
  // at 8 passes and at 9 fails.
  if (at > m->length || m->length - at < 2) {
    engineFail(err, kEngineReadPastEnd, kSourceModule, 20);
    return 0;
  }
  return std::uint32_t(m->data[at]) << 8 | m->data[at + 1];
}

std::uint32_t memoryRead32(VQT_FCM_FontSource_* s, VQT_Error* err, std::uint32_t at) {
  const VQT_FCM_MemorySource_* m = asMemory(s);
  if (at > m->length || m->length - at < 4) {
    engineFail(err, kEngineReadPastEnd, kSourceModule, 21);
    return 0;
  }
  const std::uint8_t* p = m->data + at;
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Looks a table up in the directory; an entry outside the data is absent.
bool memoryFind(VQT_FCM_FontSource_* s, VQT_Error* err, std::int32_t index, std::uint32_t tag, std::uint32_t* offset,
                std::uint32_t* length) {
  if (*err != 0) return false;
  VQT_FCM_MemorySource_* m = asMemory(s);
  // Read errors go to a local code, so a truncated directory means an absent table and leaves the
  // caller's *err clear.
  VQT_Error local = 0;
  if (!sfntFindTable(s, &local, memoryRead16, memoryRead32, m->collection, index, tag, offset, length)) return false;
  if (local != 0) return false;
  // Subtracting avoids the overflow that offset + length could hit: in 100 bytes, offset 90 with
  // length 20 fails because only 10 remain. The 0x7FFFFFFF cap keeps the callers' casts to int32
  // non-negative.
  return *offset <= m->length && m->length - *offset >= *length && *length <= 0x7FFFFFFF;
}

const std::uint8_t* memoryGetTableData(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t index, std::uint32_t tag,
                                       std::int32_t* length) {
  *length = 0;
  std::uint32_t offset = 0, size = 0;
  if (!memoryFind(s, err, index, tag, &offset, &size)) return nullptr;
  *length = static_cast<std::int32_t>(size);
  // Points into the client's bytes. An empty table gives a non-null pointer with length 0, unlike
  // an absent one.
  return asMemory(s)->data + offset;
}

std::int32_t memoryHasTable(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t index, std::uint32_t tag) {
  std::uint32_t offset = 0, size = 0;
  return memoryFind(s, err, index, tag, &offset, &size) ? 1 : 0;
}

std::int32_t memoryTableLength(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t index, std::uint32_t tag) {
  std::uint32_t offset = 0, size = 0;
  return memoryFind(s, err, index, tag, &offset, &size) ? static_cast<std::int32_t>(size) : 0;
}

void memoryPurge(VQT_FCM_FontSource_*) {}

void memoryRelease(VQT_FCM_FontSource_* s) {
  if (s != nullptr) s->memory->free(s->memory, s);
}

}  // namespace

VQT_SfntHeader sfntReadHeader(VQT_FCM_FontSource_* source, VQT_Error* err, VQT_Read16 read16, VQT_Read32 read32,
                              std::int32_t index) {
  VQT_SfntHeader h;
  h.index = index;
  h.fontCount = 1;
  std::uint32_t version = read32(source, err, 0);
  if (version == fontTag("ttcf")) {
    h.collection = true;
    h.fontCount = read32(source, err, 8);
    // For index 2 the offset is read at 12 + 8 = 20. An index outside the collection gives
    // directory offset 0, where the ttcf tag is read again as the version; it is not recognised,
    // so version and tableCount stay 0.
    h.directoryOffset = index >= 0 && static_cast<std::uint32_t>(index) < h.fontCount
                            ? read32(source, err, 12 + 4 * static_cast<std::uint32_t>(index))
                            : 0;
    version = read32(source, err, h.directoryOffset);
  }
  if (recognisedVersion(version)) {
    h.version = version;
    h.tableCount = read16(source, err, h.directoryOffset + 4);
  }
  return h;
}

bool sfntFindTable(VQT_FCM_FontSource_* source, VQT_Error* err, VQT_Read16 read16, VQT_Read32 read32, bool collection,
                   std::int32_t index, std::uint32_t tag, std::uint32_t* offset, std::uint32_t* length) {
  std::uint32_t directory = 0;
  if (collection) directory = sfntReadHeader(source, err, read16, read32, index).directoryOffset;
  const std::uint32_t count = read16(source, err, directory + 4);
  for (std::uint32_t i = 0; i < count && *err == 0; ++i) {
    // Entries are 16 bytes each after a 12-byte header, so entry 2 of a directory at 0 starts at
    // 44. The first matching tag wins.
    const std::uint32_t entry = directory + 12 + 16 * i;
    if (read32(source, err, entry) != tag) continue;
    *offset = read32(source, err, entry + 8);
    *length = read32(source, err, entry + 12);
    return *err == 0;
  }
  return false;
}

VQT_FCM_FontSource_* fontSourceCreateFromMemory(VQT_Memory_* memory, VQT_Error* err, const std::uint8_t* data,
                                                std::int32_t length, std::int32_t kind, std::int32_t* fontCount) {
  if (*err != 0) return nullptr;
  if (data == nullptr || length < 0) {
    engineFail(err, kEngineBadArgument, kSourceModule, 22);
    return nullptr;
  }
  // No constructor runs on this block, so the struct's default member values don't apply; fields
  // not assigned below rely on the zeroing.
  auto* m = static_cast<VQT_FCM_MemorySource_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_MemorySource_), kSourceModule));
  if (m == nullptr) return nullptr;
  m->base.kind = kind;
  m->base.getTableData = memoryGetTableData;
  m->base.hasTable = memoryHasTable;
  m->base.tableLength = memoryTableLength;
  m->base.openTable = tableReaderCreate;
  m->base.purge = memoryPurge;
  m->base.release = memoryRelease;
  m->base.memory = memory;
  m->data = data;
  m->length = static_cast<std::uint32_t>(length);
  VQT_Error local = 0;
  // The readers need data and length, and memoryRelease needs base.memory, so all three are set
  // before this call. Only a failed read rejects the data; an unrecognised version does not.
  const VQT_SfntHeader header = sfntReadHeader(&m->base, &local, memoryRead16, memoryRead32, 0);
  if (local != 0) {
    memoryRelease(&m->base);
    engineFail(err, kEngineInvalidFont, kSourceModule, 23);
    return nullptr;
  }
  m->collection = header.collection;
  if (fontCount != nullptr) *fontCount = static_cast<std::int32_t>(header.fontCount);
  return &m->base;
}

VQT_FCM_FontSource_* fontSourceCreateBuiltin(VQT_Memory_* memory, VQT_Error* err) {
  if (*err != 0) return nullptr;
  const BuiltinFontBytes bytes = builtinFontBytes();
  return fontSourceCreateFromMemory(memory, err, bytes.data, bytes.length, 0, nullptr);
}
