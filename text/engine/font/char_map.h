// text/engine/font/char_map.h: character maps: the cmap directory of a font,
// the choice of its Unicode and variation-sequence subtables, and lookups in
// formats 0, 2, 4, 6, 8, 10, 12 and 14. Subtables are read through readers
// over exactly their bytes, so a lookup can never read outside them; a read
// past a subtable records kind 6 and maps to glyph 0.
#pragma once

#include <cstdint>

#include "text/engine/font/table_reader.h"

struct VQT_FCM_Font_;
struct VQT_CmapSubtable;

using VQT_CmapLookup = std::uint32_t (*)(VQT_CmapSubtable* subtable, VQT_Error* err, std::uint32_t code);

struct VQT_CmapSubtable {
  VQT_CmapLookup lookup = nullptr;
  VQT_TableSpan span;
  VQT_FCM_TableReader_* reader = nullptr;  // over the span
  std::uint32_t format = 0;
  std::uint32_t count = 0;   // segments (4), groups (8, 12), entries (6, 10)
  std::uint32_t first = 0;   // firstCode (6), startCharCode (10)
  std::uint32_t split1 = 0;  // format 4 and 12: first segment ending above 126 (254)
  std::uint32_t split2 = 0;
};

struct VQT_CmapDirectory {
  VQT_Memory_* memory = nullptr;
  VQT_FCM_TableReader_* cmap = nullptr;
  std::uint32_t recordCount = 0;
  std::uint32_t* offsets = nullptr;
  std::uint32_t* formats = nullptr;
};

// Builds the directory and chooses the subtables of an open font (kind 7
// when no usable Unicode subtable exists). On failure nothing stays held.
void cmapOpen(VQT_Error* err, VQT_FCM_Font_* font);
void cmapClose(VQT_FCM_Font_* font);

// 0 when the font has no usable subtable or the code is not mapped.
[[nodiscard]] std::uint32_t fontGetGlyph(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t code);
// 0 when there is no such variation sequence (or no format-14 subtable).
[[nodiscard]] std::uint32_t fontGetVariantGlyph(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t code,
                                                std::uint32_t selector);
// Calls callback(selector, glyph, isDefault, user) for each record covering
// the code; a callback returning 0 stops.
using VQT_VariantCallback = std::int32_t (*)(std::uint32_t selector, std::uint32_t glyph, std::int32_t isDefault,
                                             void* user);
void cmapEnumerateVariants(VQT_CmapSubtable* variants, VQT_Error* err, VQT_CmapSubtable* base, std::uint32_t code,
                           VQT_VariantCallback callback, void* user);
