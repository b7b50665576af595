// text/engine/layout/layout_context.cpp: the layout context and its fallback
// lists, and the platform's fallback table.
#include "text/engine/layout/layout_context.h"

#include <new>

namespace {

// Holds ordered lists of fallback font names, keyed by script or by class together with a locale,
// and collects the names to try for a key. Both public add functions go through addFallback, which
// extends a matching entry or appends a new one, so the order of calls decides the order in which
// fonts are tried. Lookup starts at the requested locale and moves to its parents, gathering
// matches on the way. Additions do nothing once the caller's error word is set, so a long series
// of them needs only one check at the end.
constexpr std::int32_t kLayoutModule = 8;

void addFallback(std::vector<VQT_FallbackEntry>& list, VQT_Error* err, std::int32_t key, const char* localeName,
                 const char16_t* fontName) {
  if (*err != 0) return;
  if (fontName == nullptr) {
    engineFail(err, kEngineBadArgument, kLayoutModule, 1);
    return;
  }
  const LocaleRecord* locale = localeLookup(localeName != nullptr ? localeName : "");
  // Locales are compared by record pointer, so two locale names share an entry only when
  // localeLookup returns the same record for both.
  for (VQT_FallbackEntry& e : list)
    if (e.key == key && e.locale == locale) {
      // A name is appended even if the entry already holds it, and lookups then return it twice.
      e.names.emplace_back(fontName);
      return;
    }
  list.push_back({key, locale, {fontName}});
}

}  // namespace

VQT_LayoutContext_* layoutContextCreate(VQT_Memory_* memory, VQT_Error* err, VQT_FontProvider_* provider) {
  if (*err != 0) return nullptr;
  void* block = engineAllocZeroed(memory, err, sizeof(VQT_LayoutContext_), kLayoutModule);
  if (block == nullptr) return nullptr;
  // The block is only zeroed bytes; placement new constructs the vectors in it. That is why
  // destruction runs the destructor by hand and then frees through the same memory record.
  auto* context = new (block) VQT_LayoutContext_();
  context->memory = memory;
  context->provider = provider;
  return context;
}

void layoutContextDestroy(VQT_LayoutContext_* context) {
  if (context == nullptr) return;
  // Read before the destructor ends the context's lifetime, because the free below still needs it.
  VQT_Memory_* memory = context->memory;
  context->~VQT_LayoutContext_();
  memory->free(memory, context);
}

void layoutAddScriptFallback(VQT_LayoutContext_* context, VQT_Error* err, std::int32_t script, const char* localeName,
                             const char16_t* fontName) {
  // A null context is ignored without setting the error word.
  if (context != nullptr) addFallback(context->scriptFallbacks, err, script, localeName, fontName);
}

void layoutAddClassFallback(VQT_LayoutContext_* context, VQT_Error* err, std::int32_t fallbackClass,
                            const char* localeName, const char16_t* fontName) {
  if (context != nullptr) addFallback(context->classFallbacks, err, fallbackClass, localeName, fontName);
}

std::vector<std::u16string> layoutFallbackNames(const VQT_LayoutContext_* context, bool byClass, std::int32_t key,
                                                const LocaleRecord* locale) {
  std::vector<std::u16string> names;
  if (context == nullptr) return names;
  const std::vector<VQT_FallbackEntry>& list = byClass ? context->classFallbacks : context->scriptFallbacks;
  // The locale loop is the outer one, so a nearer locale's names come before its parents' whatever
  // the order of the list. For class 57 under zh_CN, Heiti SC comes before the default entry's
  // Heiti TC. A null locale starts at the default record.
  for (const LocaleRecord* l = locale != nullptr ? locale : localeDefault(); l != nullptr; l = localeParent(l))
    for (const VQT_FallbackEntry& e : list)
      if (e.key == key && e.locale == l) names.insert(names.end(), e.names.begin(), e.names.end());
  return names;
}

void fontInstallPlatformFallbacks(VQT_LayoutContext_* context, VQT_Error* err) {
  const char16_t* times = u"Times New Roman";
  const char16_t* unicodeMs = u"Arial Unicode MS";
  const char16_t* thonburi = u"Thonburi";
  const char16_t* gothic = u"AppleGothic";
  for (std::int32_t script : {1, 13, 20, 26, 35}) layoutAddScriptFallback(context, err, script, "", times);
  layoutAddScriptFallback(context, err, 23, "", gothic);
  layoutAddScriptFallback(context, err, 23, "", times);
  for (std::int32_t script : {2, 17}) layoutAddScriptFallback(context, err, script, "", unicodeMs);
  layoutAddScriptFallback(context, err, 60, "", thonburi);
  layoutAddScriptFallback(context, err, 60, "", unicodeMs);
  layoutAddScriptFallback(context, err, 34, "", unicodeMs);

  for (std::int32_t c : {0, 1, 2, 5, 6}) layoutAddClassFallback(context, err, c, "", times);
  layoutAddClassFallback(context, err, 20, "", thonburi);
  layoutAddClassFallback(context, err, 20, "", unicodeMs);
  layoutAddClassFallback(context, err, 21, "", unicodeMs);
  for (std::int32_t c : {47, 46}) layoutAddClassFallback(context, err, c, "", times);

  for (std::int32_t c : {44, 45, 46, 47, 60, 56, 55, 61, 96, 52}) {
    for (const char* chinese : {"zh_HK", "zh_TW", "zh_MO"}) layoutAddClassFallback(context, err, c, chinese, u"Heiti TC");
    layoutAddClassFallback(context, err, c, "zh_CN", u"Heiti SC");
    layoutAddClassFallback(context, err, c, "ja", u"Hiragino Kaku Gothic ProN");
    layoutAddClassFallback(context, err, c, "ja", u"Heiti J");
    layoutAddClassFallback(context, err, c, "ko", gothic);
    layoutAddClassFallback(context, err, c, "ko", u"Heiti K");
    // These go to the default entry, so a lookup under one of the locales above reaches them after
    // that locale's own fonts.
    for (const char16_t* font : {times, u"Heiti TC", u"Heiti SC", u"Hiragino Kaku Gothic ProN"})
      layoutAddClassFallback(context, err, c, "", font);
  }
  layoutAddClassFallback(context, err, 57, "zh_CN", u"Heiti SC");
  layoutAddClassFallback(context, err, 57, "", u"Heiti TC");
  layoutAddClassFallback(context, err, 58, "", u"Hiragino Kaku Gothic ProN");
  layoutAddClassFallback(context, err, 53, "", u"Hiragino Kaku Gothic ProN");
  // Must stay last so that Arial Unicode MS ends up behind the names already in these default
  // entries: class 6 gives Times New Roman first, while class 48 has no other font.
  for (std::int32_t c : {6, 48, 45, 44, 47, 46, 60}) layoutAddClassFallback(context, err, c, "", unicodeMs);
}
