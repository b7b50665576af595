// text/engine/layout/layout_context.h: the layout engine's process-wide
// context: the client's memory record, the font provider that resolves
// family names, and the font-fallback lists by script code and by fallback
// class, each entry a locale with its font names in order. Lookups walk the
// locale's parent chain (language_region, language, default). Line
// composition adds its state here as it comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/unicode/locale_records.h"

// The find-font callback and its engine context; the first member of the
// wrapper's services object, whose address serves as the provider.
struct VQT_FontProvider_ {
  VQT_FCM_Font_* (*findFont)(VQT_FontProvider_* provider, VQT_Error* err, const char16_t* chars,
                             std::int32_t count) = nullptr;
  void* engine = nullptr;
};

struct VQT_FallbackEntry {
  std::int32_t key = 0;
  const LocaleRecord* locale = nullptr;
  std::vector<std::u16string> names;
};

struct VQT_LayoutContext_ {
  VQT_Memory_* memory = nullptr;
  VQT_FontProvider_* provider = nullptr;
  std::vector<VQT_FallbackEntry> scriptFallbacks;  // in call order
  std::vector<VQT_FallbackEntry> classFallbacks;
};

[[nodiscard]] VQT_LayoutContext_* layoutContextCreate(VQT_Memory_* memory, VQT_Error* err,
                                                      VQT_FontProvider_* provider);
void layoutContextDestroy(VQT_LayoutContext_* context);

// Appends the font to the entry of (key, locale), adding the entry when new.
// The locale name goes through localeLookup ("" is the default record).
void layoutAddScriptFallback(VQT_LayoutContext_* context, VQT_Error* err, std::int32_t script,
                             const char* localeName, const char16_t* fontName);
void layoutAddClassFallback(VQT_LayoutContext_* context, VQT_Error* err, std::int32_t fallbackClass,
                            const char* localeName, const char16_t* fontName);
// The font names to try for a script (or class) under a locale: the names
// of the locale's own entry, then its parents' entries, in that order.
[[nodiscard]] std::vector<std::u16string> layoutFallbackNames(const VQT_LayoutContext_* context, bool byClass,
                                                              std::int32_t key, const LocaleRecord* locale);

// Fills the platform's fallback lists (the families of the phone's font set).
void fontInstallPlatformFallbacks(VQT_LayoutContext_* context, VQT_Error* err);
