// text/engine/font/device_fonts.h: platform (device) fonts: the family table
// that maps family names to PostScript names, the platform font source that
// reads SFNT tables through the host's graphics fonts (each table copied
// once, until a purge), the font engine context with its cache of opened
// device fonts, and the graphics font behind an engine font. The cache opens
// each face the platform resolves names to once, however many spellings
// name it (the host matches family names ignoring case), and remembers at
// most kMaxDeviceFontNames further spellings; faces and names live as long
// as the context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/core_graphics.h"
#include "text/engine/font/font_file.h"

// The name and style a device font is asked for by.
struct VQT_FontName {
  const char16_t* chars = nullptr;
  std::int32_t count = 0;
  bool bold = false;
  bool italic = false;
};

struct VQT_FCM_CacheEntry_ {
  char16_t* chars = nullptr;
  std::int32_t count = 0;
  bool bold = false, italic = false;
  VQT_FCM_FontSource_* source = nullptr;  // null for a further spelling
  VQT_FCM_Font_* font = nullptr;
  VQT_FCM_CacheEntry_* next = nullptr;
  // The entry that opened the font: itself, or for a further spelling the
  // entry of the face it resolves to. Only an owner closes its font.
  VQT_FCM_CacheEntry_* owner = nullptr;
  std::string* face = nullptr;  // an owner's resolved face (file, head and name tables)
};

// Spellings kept beside the faces they resolve to; a spelling beyond them
// is resolved again on each request (and shares the face all the same).
inline constexpr std::int32_t kMaxDeviceFontNames = 256;

struct VQT_NameBuffer {
  VQT_Memory_* memory = nullptr;
  char16_t chars[32] = {};
};

struct VQT_FCM_Engine_ {
  VQT_Memory_* memory = nullptr;
  VQT_NameBuffer* names = nullptr;
  std::intptr_t passThrough = 0;
  VQT_FCM_CacheEntry_* cache = nullptr;  // newest first
  std::int32_t spellings = 0;            // entries that are not owners
};

// The PostScript name of the family's face; the family itself when the
// table has no such row or the face is empty.
[[nodiscard]] std::string fontMapPostScriptName(std::string_view family, bool bold, bool italic);

[[nodiscard]] VQT_FCM_Engine_* fontEngineCreate(VQT_Memory_* memory, VQT_Error* err, std::intptr_t passThrough);
// Closes every cached device font, then frees the context.
void fontEngineDestroy(VQT_FCM_Engine_* engine);
// Drops the fetched tables of every cached device font.
void fontEnginePurge(VQT_FCM_Engine_* engine);
// From the cache or newly opened; null on failure (kind 16 when the
// platform has no such font, kind 7 when it has no outlines).
[[nodiscard]] VQT_FCM_Font_* fontEngineFindDeviceFont(VQT_Error* err, VQT_FCM_Engine_* engine,
                                                     const VQT_FontName& name);
// The cached name of a device font; false for other fonts.
bool fontEngineGetDeviceFontName(VQT_FCM_Engine_* engine, VQT_FCM_Font_* font, VQT_FontName* out);
[[nodiscard]] VQT_FCM_FontSource_* fontSourceCreateDevice(VQT_Memory_* memory, VQT_Error* err,
                                                          std::intptr_t passThrough, const char16_t* chars,
                                                          std::int32_t count);
// The graphics font behind a device font (a new reference); false otherwise.
bool fontCopyPlatformFont(VQT_FCM_Font_* font, CGFontRef* out);
