// text/engine/font/device_fonts.cpp: family table, platform font sources and
// the device-font cache.
#include "text/engine/font/device_fonts.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "text/engine/font/table_reader.h"

namespace {

// Turns a requested font name into an open font and feeds that font its tables from the platform.
// A request goes through the family table, then a search of the cache by exact name and style,
// then a comparison of resolved faces; a request that matches nothing opens a new source and font.
// The source's callbacks copy a table from the platform on first use and keep it in a list, so
// later reads take it from there until a purge. Entries, and the fonts and sources their owners
// hold, stay in the cache until the engine context is destroyed.
constexpr std::int32_t kDeviceModule = kModuleDevice;

// An empty string marks a style the family has no face for; findFace turns it into null.
struct FamilyRow {
  const char* family;
  const char* faces[4];  // regular, bold, italic, bold italic
};
// Sorted by family name (byte-wise) for a binary search.
constexpr FamilyRow kFamilies[] = {
    {"American Typewriter", {"AmericanTypewriter", "AmericanTypewriter-Bold", "", ""}},
    {"Arial", {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
    {"Arial Hebrew", {"ArialHebrew", "ArialHebrew-Bold", "", ""}},
    {"Arial Rounded MT Bold", {"ArialRoundedMTBold", "", "", ""}},
    {"Arial Unicode MS", {"ArialUnicodeMS", "", "", ""}},
    {"Courier", {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
    {"Courier New", {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
    {"DB LCD Temp", {"DBLCDTempBlack", "", "", ""}},
    {"Geeza Pro", {"GeezaPro", "GeezaPro-Bold", "", ""}},
    {"Georgia", {"Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic"}},
    {"Heiti J", {"STHeitiJ-Light", "STHeitiJ-Medium", "", ""}},
    {"Heiti K", {"STHeitiK-Light", "STHeitiK-Medium", "", ""}},
    {"Heiti SC", {"STHeitiSC-Light", "STHeitiSC-Medium", "", ""}},
    {"Heiti TC", {"STHeitiTC-Light", "STHeitiTC-Medium", "", ""}},
    {"Helvetica", {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}},
    {"Helvetica Neue", {"HelveticaNeue", "HelveticaNeue-Bold", "", ""}},
    {"Hiragino Kaku Gothic ProN", {"HiraKakuProN-W3", "HiraKakuProN-W6", "", ""}},
    {"Marker Felt", {"MarkerFelt-Thin", "MarkerFelt-Wide", "", ""}},
    {"Thonburi", {"Thonburi", "Thonburi-Bold", "", ""}},
    {"Times New Roman",
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
    {"Trebuchet MS", {"TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic", "Trebuchet-BoldItalic"}},
    {"Verdana", {"Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic"}},
};

// The search finds the first row not less than the family, so a separate equality test is needed
// to reject a near miss. Matching is exact, including case.
const char* findFace(std::string_view family, bool bold, bool italic) {
  const auto* at = std::lower_bound(std::begin(kFamilies), std::end(kFamilies), family,
                                    [](const FamilyRow& row, std::string_view f) { return std::string_view(row.family) < f; });
  if (at == std::end(kFamilies) || std::string_view(at->family) != family) return nullptr;
  // Bold adds 1 and italic adds 2: Georgia in bold italic takes faces[3], "Georgia-BoldItalic",
  // while Arial Hebrew in italic takes faces[2], which is empty and gives null.
  const char* face = at->faces[(bold ? 1 : 0) + (italic ? 2 : 0)];
  return *face != 0 ? face : nullptr;
}

// ---- platform source ----
struct FetchedTable {
  // Each node owns one reference to its data, given back by platformPurge.
  std::uint32_t tag;
  CFDataRef data;
  FetchedTable* next;
};

// The base must stay the first member, because asPlatform casts a pointer to it into a pointer to
// the whole record. The record is made from zeroed memory without running a constructor, so the
// name is held by pointer and created separately.
struct PlatformSource {
  VQT_FCM_FontSource_ base;
  std::string* name;  // UTF-8 PostScript name
  FetchedTable* tables;
};

// Valid only for sources made by fontSourceCreateDevice, the ones with kind 1.
PlatformSource* asPlatform(VQT_FCM_FontSource_* s) { return reinterpret_cast<PlatformSource*>(s); }

// Converts UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD, so the result is
// well-formed for any input.
std::string utf8Of(const char16_t* chars, std::int32_t count) {
  std::string out;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t c = chars[i];
    // The bound on i is tested before the next unit is read, so a high surrogate at the end does
    // not read past the name. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // and the extra ++i consumes its second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    // The shift binds tighter than the OR, so 0xC0 | c >> 6 puts the top bits into the lead byte:
    // U+00E9 becomes C3 A9.
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    else out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The returned bytes belong to the source and are valid until its tables are purged or it is
// released. A table the font lacks gives null and length 0 with no error set, so callers must tell
// that apart from a failure by the error word.
const std::uint8_t* platformGetTableData(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t, std::uint32_t tag,
                                         std::int32_t* length) {
  *length = 0;
  if (*err != 0) return nullptr;
  PlatformSource* p = asPlatform(s);
  for (FetchedTable* t = p->tables; t != nullptr; t = t->next)
    if (t->tag == tag) {
      *length = std::int32_t(CFDataGetLength(t->data));
      return CFDataGetBytePtr(t->data);
    }
  CGFontRef font = CGFontCreateWithFontName(p->name->c_str());
  if (font == nullptr) {
    engineFail(err, kEngineNoPlatformFont, kDeviceModule, 1);
    return nullptr;
  }
  CFDataRef data = CGFontCopyTableForTag(font, tag);
  // The copied data carries its own reference, so the font can go before the data is used.
  CGFontRelease(font);
  if (data == nullptr) return nullptr;
  // The length is reported in 32 signed bits, so a larger table is refused instead of truncated.
  if (CFDataGetLength(data) > 0x7FFFFFFF) {
    CFDataRelease(data);
    engineFail(err, kEngineReadPastEnd, kDeviceModule, 2);
    return nullptr;
  }
  // From here the data must end up either in a node or released, or its reference would leak.
  auto* node = static_cast<FetchedTable*>(s->memory->alloc(s->memory, sizeof(FetchedTable)));
  if (node == nullptr) {
    CFDataRelease(data);
    engineFail(err, kEngineOutOfMemory, kDeviceModule, 3);
    return nullptr;
  }
  *node = {tag, data, p->tables};
  p->tables = node;
  *length = std::int32_t(CFDataGetLength(data));
  return CFDataGetBytePtr(data);
}

// Looks at the fetched tables first, then asks the platform for its tag list without copying any
// table data. A font that cannot be created counts as not having the table, and no error is set.
std::int32_t platformHasTable(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t, std::uint32_t tag) {
  if (*err != 0) return 0;
  for (FetchedTable* t = asPlatform(s)->tables; t != nullptr; t = t->next)
    if (t->tag == tag) return 1;
  CGFontRef font = CGFontCreateWithFontName(asPlatform(s)->name->c_str());
  if (font == nullptr) return 0;
  std::vector<std::uint32_t> tags;
  CGFontCopyTableTags(font, &tags);
  CGFontRelease(font);
  return std::find(tags.begin(), tags.end(), tag) != tags.end() ? 1 : 0;
}

// Fetches the whole table to measure it; the data stays in the list, so a following read costs no
// second copy.
std::int32_t platformTableLength(VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t index, std::uint32_t tag) {
  std::int32_t length = 0;
  platformGetTableData(err, s, index, tag, &length);
  return length;
}

// Invalidates every pointer platformGetTableData has handed out. The source remains usable, since
// the emptied list makes the next read fetch again.
void platformPurge(VQT_FCM_FontSource_* s) {
  PlatformSource* p = asPlatform(s);
  while (p->tables != nullptr) {
    FetchedTable* t = p->tables;
    p->tables = t->next;
    CFDataRelease(t->data);
    s->memory->free(s->memory, t);
  }
}

void platformRelease(VQT_FCM_FontSource_* s) {
  if (s == nullptr) return;
  platformPurge(s);
  // The name came from new and the record from the memory callbacks, so each goes back its own
  // way.
  delete asPlatform(s)->name;
  s->memory->free(s->memory, s);
}

void closeEntry(VQT_Memory_* memory, VQT_FCM_CacheEntry_* e) {
  memory->free(memory, e->chars);
  // Further spellings borrow the owner's font, so closing it for them too would close it twice.
  // Only the pointer values are compared, so it does not matter whether the owner has already been
  // freed.
  if (e->owner == e) {
    // The font goes before the source it reads its tables through.
    fontClose(e->font);
    if (e->source != nullptr) e->source->release(e->source);
  }
  delete e->face;
  memory->free(memory, e);
}

// What the platform resolves the name to: the face's file with its head
// and name tables (the faces of one collection file differ in them); empty
// when there is no such face.
std::string resolvedFace(const std::string& name) {
  CGFontRef font = CGFontCreateWithFontName(name.c_str());
  if (font == nullptr) return {};
  std::string face = CGFontGetPath(font);
  for (std::uint32_t tag : {fontTag("head"), fontTag("name")}) {
    // The separator is added even when the table is missing, so a face without a head table yields
    // path, NUL, NUL, name table and cannot pass its name bytes off as head bytes.
    face += '\0';
    CFDataRef data = CGFontCopyTableForTag(font, tag);
    if (data == nullptr) continue;
    face.append(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), std::size_t(CFDataGetLength(data)));
    CFDataRelease(data);
  }
  CGFontRelease(font);
  return face;
}

// Adds an entry for the name, at the head of the cache; false (kind 1 set)
// when it cannot be made.
bool addEntry(VQT_Error* err, VQT_FCM_Engine_* engine, const VQT_FontName& name, VQT_FCM_CacheEntry_* owner,
              VQT_FCM_FontSource_* source, VQT_FCM_Font_* font) {
  VQT_Memory_* memory = engine->memory;
  auto* e = static_cast<VQT_FCM_CacheEntry_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_CacheEntry_), kDeviceModule));
  // The count must be positive, which fontEngineFindDeviceFont checks before it gets here.
  char16_t* chars = e != nullptr ? static_cast<char16_t*>(engineAllocZeroed(memory, err, sizeof(char16_t) * std::size_t(name.count), kDeviceModule)) : nullptr;
  if (chars == nullptr) {
    if (e != nullptr) memory->free(memory, e);
    return false;
  }
  // The characters are copied because the name may point into the engine's name buffer, which the
  // next mapped request overwrites, or into the caller's memory.
  std::copy(name.chars, name.chars + name.count, chars);
  *e = {chars, name.count, name.bold, name.italic, source, font, engine->cache, owner != nullptr ? owner : e, nullptr};
  engine->cache = e;
  // Only further spellings count toward kMaxDeviceFontNames; owners are not limited.
  if (owner != nullptr) ++engine->spellings;
  return true;
}

}  // namespace

// Unlike fontEngineFindDeviceFont, this applies no length or ASCII test. Arial in bold gives
// "Arial-BoldMT"; Arial Hebrew in italic has no face and gives "Arial Hebrew" back.
std::string fontMapPostScriptName(std::string_view family, bool bold, bool italic) {
  const char* face = findFace(family, bold, italic);
  return face != nullptr ? std::string(face) : std::string(family);
}

// The memory record is kept by pointer, so it must outlive the context.
VQT_FCM_Engine_* fontEngineCreate(VQT_Memory_* memory, VQT_Error* err, std::intptr_t passThrough) {
  if (*err != 0) return nullptr;
  auto* e = static_cast<VQT_FCM_Engine_*>(engineAllocZeroed(memory, err, sizeof(VQT_FCM_Engine_), kDeviceModule));
  if (e == nullptr) return nullptr;
  e->names = static_cast<VQT_NameBuffer*>(engineAllocZeroed(memory, err, sizeof(VQT_NameBuffer), kDeviceModule));
  if (e->names == nullptr) {
    memory->free(memory, e);
    return nullptr;
  }
  e->memory = memory;
  e->names->memory = memory;
  e->passThrough = passThrough;
  return e;
}

void fontEngineDestroy(VQT_FCM_Engine_* engine) {
  if (engine == nullptr) return;
  // Read out first, because the record is still needed to free the engine that points to it.
  VQT_Memory_* memory = engine->memory;
  while (engine->cache != nullptr) {
    VQT_FCM_CacheEntry_* e = engine->cache;
    // The entry is unlinked before it is freed, as its next pointer is gone afterwards.
    engine->cache = e->next;
    closeEntry(memory, e);
  }
  memory->free(memory, engine->names);
  memory->free(memory, engine);
}

// Visits owners only, so a font shared by several spellings is purged once. The fonts stay open
// and cached.
void fontEnginePurge(VQT_FCM_Engine_* engine) {
  if (engine == nullptr) return;
  for (VQT_FCM_CacheEntry_* e = engine->cache; e != nullptr; e = e->next)
    if (e->owner == e) fontPurgeTables(e->font);
}

// The caller owns the result and gives it back through its release callback. The platform font is
// created here only to check that it exists and has outlines; the callbacks create it again by
// name when they need it.
VQT_FCM_FontSource_* fontSourceCreateDevice(VQT_Memory_* memory, VQT_Error* err, std::intptr_t, const char16_t* chars,
                                            std::int32_t count) {
  if (*err != 0) return nullptr;
  if (chars == nullptr || count <= 0) {
    engineFail(err, kEngineNoPlatformFont, kDeviceModule, 4);
    return nullptr;
  }
  const std::string name = utf8Of(chars, count);
  CGFontRef font = CGFontCreateWithFontName(name.c_str());
  if (font == nullptr) {
    engineFail(err, kEngineNoPlatformFont, kDeviceModule, 5);
    return nullptr;
  }
  std::vector<std::uint32_t> tags;
  const bool listed = CGFontCopyTableTags(font, &tags);
  CGFontRelease(font);
  // Either outline table is enough. The tag "CFF " needs its trailing space, since tags are four
  // bytes long.
  const bool outlines = listed && (std::find(tags.begin(), tags.end(), fontTag("CFF ")) != tags.end() ||
                                   std::find(tags.begin(), tags.end(), fontTag("glyf")) != tags.end());
  if (!outlines) {
    engineFail(err, kEngineInvalidFont, kDeviceModule, 6);
    return nullptr;
  }
  // Zeroed memory leaves the table list empty, which the first fetch and purge rely on.
  auto* p = static_cast<PlatformSource*>(engineAllocZeroed(memory, err, sizeof(PlatformSource), kDeviceModule));
  if (p == nullptr) return nullptr;
  // Kind 1 is what lets fontCopyPlatformFont recognise the record before casting it.
  p->base.kind = 1;
  p->base.getTableData = platformGetTableData;
  p->base.hasTable = platformHasTable;
  p->base.tableLength = platformTableLength;
  p->base.openTable = tableReaderCreate;
  p->base.purge = platformPurge;
  p->base.release = platformRelease;
  p->base.memory = memory;
  p->name = new std::string(name);
  return &p->base;
}

// The returned font belongs to the cache, so the caller must not close it.
VQT_FCM_Font_* fontEngineFindDeviceFont(VQT_Error* err, VQT_FCM_Engine_* engine, const VQT_FontName& requested) {
  if (*err != 0 || engine == nullptr) return nullptr;
  VQT_FontName name = requested;
  if (name.chars == nullptr || name.count <= 0) {
    engineFail(err, kEngineBadArgument, kDeviceModule, 7);
    return nullptr;
  }
  // Short ASCII family names map through the family table.
  if (engine->names != nullptr && name.count < 32 &&
      std::all_of(name.chars, name.chars + name.count, [](char16_t c) { return c < 128; })) {
    // Narrowing each unit to a char loses nothing here, because all were just found to be below
    // 128.
    const std::string family(name.chars, name.chars + name.count);
    if (const char* face = findFace(family, name.bold, name.italic)) {
      // Capped at 31 to stay within the 32 units of the name buffer.
      const std::size_t length = std::min<std::size_t>(std::strlen(face), 31);
      for (std::size_t i = 0; i < length; ++i) engine->names->chars[i] = char16_t(face[i]);
      // The face name already carries the style, so both flags are cleared: Arial in bold and a
      // plain request for Arial-BoldMT then find the same entry. When no face is found, the
      // requested name and flags are kept.
      name = {engine->names->chars, std::int32_t(length), false, false};
    }
  }
  for (VQT_FCM_CacheEntry_* e = engine->cache; e != nullptr; e = e->next)
    if (e->count == name.count && e->bold == name.bold && e->italic == name.italic &&
        std::equal(name.chars, name.chars + name.count, e->chars))
      return e->font;
  // Made before the faces are compared, so a name the platform lacks, or one without outlines,
  // fails here with its error kind.
  VQT_FCM_FontSource_* source = fontSourceCreateDevice(engine->memory, err, engine->passThrough, name.chars, name.count);
  if (*err != 0) return nullptr;
  // Another spelling of a face already open shares its font and tables.
  const std::string face = resolvedFace(utf8Of(name.chars, name.count));
  // An empty face means the name could not be resolved, and it must not match anything.
  for (VQT_FCM_CacheEntry_* e = engine->cache; e != nullptr && !face.empty(); e = e->next) {
    if (e->owner != e || e->face == nullptr || *e->face != face) continue;
    // The face is already open with its owner's source, so this new one is surplus.
    source->release(source);
    // Past the limit the shared font is still returned, just without remembering the spelling. If
    // adding the entry fails, the result is null but the owner and its font remain intact.
    if (engine->spellings < kMaxDeviceFontNames && !addEntry(err, engine, name, e, nullptr, e->font)) return nullptr;
    return e->font;
  }
  // Until addEntry succeeds, this function owns both font and source and must give them back on
  // failure; afterwards the new entry owns them.
  VQT_FCM_Font_* font = fontOpen(engine->memory, err, source, 0);
  if (*err != 0 || !addEntry(err, engine, name, nullptr, source, font)) {
    fontClose(font);
    source->release(source);
    return nullptr;
  }
  // addEntry has just put the new entry at the head, so engine->cache is that entry. Storing the
  // face lets later spellings find it.
  if (!face.empty()) engine->cache->face = new std::string(face);
  return font;
}

// Gives the owner's name, as it stood after the family table: a font first asked for as Georgia in
// bold reports "Georgia-Bold" with bold false. The characters point into the cache entry and last
// until the engine is destroyed.
bool fontEngineGetDeviceFontName(VQT_FCM_Engine_* engine, VQT_FCM_Font_* font, VQT_FontName* out) {
  if (engine == nullptr || font == nullptr) return false;
  for (VQT_FCM_CacheEntry_* e = engine->cache; e != nullptr; e = e->next)
    if (e->font == font && e->owner == e) {
      *out = {e->chars, e->count, e->bold, e->italic};
      return true;
    }
  return false;
}

// On success the caller must release the font; on failure the output is left untouched. The kind
// is tested before asPlatform, because a source over font data in memory is not a PlatformSource.
bool fontCopyPlatformFont(VQT_FCM_Font_* font, CGFontRef* out) {
  if (font == nullptr || font->source == nullptr || font->source->kind != 1) return false;
  CGFontRef platform = CGFontCreateWithFontName(asPlatform(font->source)->name->c_str());
  if (platform == nullptr) return false;
  *out = platform;
  return true;
}
