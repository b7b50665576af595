// text/engine/font/font_source.h: SFNT and collection headers, the table
// directory, and the memory font source (font bytes held by the client, for
// embedded fonts and the built-in font). A directory entry whose range lies
// outside the font data reads as an absent table. Does not copy the bytes.
#pragma once

#include <cstdint>

#include "text/engine/font/engine_services.h"

struct VQT_SfntHeader {
  std::uint32_t fontCount = 0;  // 1 for a single font
  std::int32_t index = 0;
  std::uint32_t version = 0;    // 0 when not recognised
  std::uint32_t directoryOffset = 0;
  std::uint32_t tableCount = 0;
  bool collection = false;
};

// Bounds-checked readers over the source's bytes (kind 6 past the end).
using VQT_Read16 = std::uint32_t (*)(VQT_FCM_FontSource_* source, VQT_Error* err, std::uint32_t offset);
using VQT_Read32 = std::uint32_t (*)(VQT_FCM_FontSource_* source, VQT_Error* err, std::uint32_t offset);

VQT_SfntHeader sfntReadHeader(VQT_FCM_FontSource_* source, VQT_Error* err, VQT_Read16 read16, VQT_Read32 read32,
                              std::int32_t index);
// The table's offset and length; false when absent.
bool sfntFindTable(VQT_FCM_FontSource_* source, VQT_Error* err, VQT_Read16 read16, VQT_Read32 read32,
                   bool collection, std::int32_t index, std::uint32_t tag, std::uint32_t* offset,
                   std::uint32_t* length);

struct VQT_FCM_MemorySource_ {
  VQT_FCM_FontSource_ base;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  bool collection = false;
};

// A memory source over data (which must outlive it), or null: kind 7 when
// no SFNT header can be read. fontCount, when given, receives the number of
// fonts in the file.
[[nodiscard]] VQT_FCM_FontSource_* fontSourceCreateFromMemory(VQT_Memory_* memory, VQT_Error* err,
                                                              const std::uint8_t* data, std::int32_t length,
                                                              std::int32_t kind, std::int32_t* fontCount);
// The memory source over the built-in fallback font (null when *err is set).
[[nodiscard]] VQT_FCM_FontSource_* fontSourceCreateBuiltin(VQT_Memory_* memory, VQT_Error* err);
