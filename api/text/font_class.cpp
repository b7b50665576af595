// api/text/font_class.cpp: the natives of sprax.text.Font over the movies'
// font characters and the platform's font families.
#include "api/text/font_class.h"

#include <cstring>
#include <string>
#include <vector>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/device/ios/device_fonts.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

constexpr std::uint16_t kDefineFont4 = SCharacter::kOutlineFontTag;
// DefineFont2/3: flags, language, name length, then the name.
constexpr std::int32_t kNameLengthAt = 2;
// Child movies are followed this deep at most.
constexpr std::int32_t kMaxMovieDepth = 16;

const char* const kStyles[] = {"regular", "bold", "italic", "boldItalic"};

String* intern(DudCore* core, const std::string& text) {
  return core->internString(core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                std::int32_t(text.size())));
}

// The name and style of an outline font, from the key it is filed under.
bool outlineFontKey(const SCharacter& c, std::string& name, std::uint32_t& style) {
  // The map is keyed by style and name, so finding the key of a character means scanning the
  // entries and comparing pointers.
  if (c.player == nullptr) return false;
  for (const auto& [key, font] : c.player->m_outlineFontNames) {
    if (font != &c || key.empty()) continue;
    // The first byte of the key is the style plus 32, and the name follows it. For "#Foo", '#' is
    // 35, so the style is 3 (bold and italic) and the name is "Foo".
    style = std::uint32_t(std::uint8_t(key[0]) - 32) & 3u;
    name = key.substr(1);
    return true;
  }
  return false;
}

ScriptPlayer* currentMovie(PlayerToplevel* toplevel) {
  return dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
}

}  // namespace

// ---- FontObject ----

bool FontObject::isCFF() const {
  // Reads the stored type without loading it, so the answer is false until loadInfo or setDevice
  // has run.
  String* type = m_fontType.get();
  return type != nullptr && type->equalsLatin1("embeddedCFF");
}

// Sets name, style and type together, so the getters find them non-null and don't look for a bound
// character. The key is cleared because a device font has no entry in a movie's tables; hasGlyphs
// then answers false unless the object's class has a character of its own.
void FontObject::setDevice(String* name) {
  DudCore* core = playerCore();
  m_fontName = name;
  m_fontStyle = core->internConstantString("regular");
  m_fontType = core->internConstantString("device");
  m_fontKey = nullptr;
}

// DefineFont4 fonts count when they hold font data; the others when their
// flags say they have a layout (so DefineFont, which has no flags, never
// does). A name whose bytes run past the tag counts as none.
bool FontObject::describe(const SCharacter* c, FontDescription& out) {
  // Clears what an earlier call left in out, so a refused character can't pass on an old name or
  // style.
  out = {};
  if (c == nullptr || c->type != kCharFont) return false;
  out.cff = c->tagCode == kDefineFont4;
  if (out.cff) {
    if (!c->hasData()) return false;
    out.named = true;
    // An outline font without a usable key still counts as named, so loadInfo gives it a name and
    // enumerateFonts lists it.
    if (!outlineFontKey(*c, out.name, out.style) || out.name.empty()) out.name = "Builtin-Notdef";
    return true;
  }
  const FontCharacterObject* font = fontCharacterData(*c);
  if (font == nullptr || (font->fontFlags & FontCharacterObject::kHasLayout) == 0) return false;
  out.style = font->fontFlags & 3u;
  // The length byte sits at index 2, so the data must hold more than two bytes before it is read.
  // Fonts of other tags keep named false: loadInfo then sets their style and type but neither name
  // nor key.
  if ((c->tagCode == 48 || c->tagCode == 75) && font->fontData != nullptr && font->fontDataLength > kNameLengthAt) {
    const std::int32_t length = font->fontData[kNameLengthAt];
    // The name may fill what follows the length byte and no more: with 10 bytes of data, 10 - 2 -
    // 1 leaves room for 7.
    if (length <= font->fontDataLength - kNameLengthAt - 1) {
      const char* bytes = reinterpret_cast<const char*>(font->fontData + kNameLengthAt + 1);
      // A name stored with its terminator is the same name.
      out.name.assign(bytes, strnlen(bytes, std::size_t(length)));
      out.named = true;
    }
  }
  return true;
}

// A character that describe refuses leaves the fields as they were, so a getter that found null
// returns null and tries again on its next call.
void FontObject::loadInfo(SCharacter* c) {
  FontDescription info;
  if (!describe(c, info)) return;
  DudCore* core = playerCore();
  const char* style = kStyles[info.style & 3u];
  m_fontStyle = core->internConstantString(style);
  if (info.named) {
    m_fontName = intern(core, info.name);
    // Joins name and style, as in "Foo boldItalic" for style 3. Interning gives equal keys the
    // same pointer, which registerFont relies on when it compares them.
    m_fontKey = intern(core, info.name + " " + style);
  }
  m_fontType = core->internConstantString(info.cff ? "embeddedCFF" : "embedded");
}

std::int32_t FontObject::codeTableOffset(SCharacter* c) {
  if (c == nullptr || c->type != kCharFont) return -1;
  // For DefineFont4 the 0 only says that glyphs can be looked up; glyphIndex asks the character
  // itself and ignores the offset.
  if (c->tagCode == kDefineFont4) return 0;
  const FontCharacterObject* font = fontCharacterData(*c);
  if (font == nullptr || font->glyphCount == 0) return -1;
  const std::int32_t offset = getCodeTableOffset(*c);
  // Codes take two bytes each in a wide table and one otherwise. The 64-bit width keeps the sum
  // below from overflowing: 50 wide codes at offset 100 need a dataLength of at least 200.
  const std::int64_t width = (font->fontFlags & FontCharacterObject::kWideCodes) ? 2 : 1;
  // The whole table must lie inside the tag.
  if (offset < 0 || std::int64_t{offset} + font->glyphCount * width > c->dataLength) return -1;
  return offset;
}

// The code table lists the codes of the glyphs in ascending order.
std::int32_t FontObject::glyphIndex(SCharacter* c, std::int32_t codeTable, char16_t code) {
  if (c->tagCode == kDefineFont4) {
    const std::uint16_t glyph = c->glyphIndexForCode(code);
    return glyph == SCharacter::kNoGlyph ? -1 : glyph;
  }
  const FontCharacterObject* font = fontCharacterData(*c);
  if (font == nullptr || c->data == nullptr) return -1;
  const bool wide = (font->fontFlags & FontCharacterObject::kWideCodes) != 0;
  const std::int64_t width = wide ? 2 : 1;
  const std::int64_t count = font->glyphCount;
  if (codeTable < 0 || std::int64_t{codeTable} + count * width > c->dataLength) return -1;  // not from codeTableOffset
  // A table of one-byte codes can't contain a larger code, so the search is skipped.
  if (!wide && code > 0xFF) return -1;
  const std::uint8_t* table = c->data + codeTable;
  // Binary search over inclusive bounds. They are signed because high drops to -1 when the table
  // is empty or the code lies below its first entry, and that ends the loop.
  std::int64_t low = 0, high = count - 1;
  while (low <= high) {
    const std::int64_t mid = (low + high) / 2;
    // Wide codes are stored low byte first: the bytes 0x41 0x01 read as 0x0141.
    const std::uint32_t at = wide ? std::uint32_t(table[mid * 2] | table[mid * 2 + 1] << 8) : table[mid];
    if (at == code) return std::int32_t(mid);
    if (at < code) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

// Uses the traits of the object's actual class, so an instance of a Font subclass finds the
// character bound to that subclass.
SCharacter* FontObject::boundCharacter() { return playerToplevel()->findSymbolForClass(traits(), kCharFont); }

void FontObject::ensureInfo() {
  if (SCharacter* c = boundCharacter()) loadInfo(c);
}

String* FontObject::get_fontName() {
  if (m_fontName.get() == nullptr) ensureInfo();
  return m_fontName.get();
}

String* FontObject::get_fontStyle() {
  if (m_fontStyle.get() == nullptr) ensureInfo();
  return m_fontStyle.get();
}

String* FontObject::get_fontType() {
  if (m_fontType.get() == nullptr) ensureInfo();
  return m_fontType.get();
}

// Tests UTF-16 code units one by one, so a surrogate pair is looked up as two separate codes. An
// empty string gives true if the font has a code table, and a font without one gives false for any
// string.
bool FontObject::hasGlyphs(String* str) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(str, "string");
  SCharacter* c = boundCharacter();
  // Objects made by enumerateFonts may have no character bound to their class; they are found
  // again by key in the movie running now, not the one they were listed from. The type picks the
  // table, since outline fonts are filed apart from the others.
  if (c == nullptr && m_fontKey.get() != nullptr) {
    if (ScriptPlayer* movie = currentMovie(toplevel)) {
      const TempUtf8String key(m_fontKey.get());
      const auto& table = isCFF() ? movie->m_outlineFontNames : movie->m_fontNames;
      if (auto it = table.find(std::string(key.c_str())); it != table.end()) c = it->second;
    }
  }
  const std::int32_t codeTable = codeTableOffset(c);
  if (codeTable < 0) return false;
  const StringDataPointer units(str);
  for (std::int32_t i = 0; i < str->length(); ++i) {
    if (glyphIndex(c, codeTable, units[i]) < 0) return false;
  }
  return true;
}

// ---- FontClass ----

FontObject* FontClass::newFont() {
  return static_cast<FontObject*>(playerToplevel()->constructWithFormat<"">(this));
}

ArrayObject* FontClass::registered(bool cff) {
  // Each table is created on first use, so callers always get an array, if only an empty one.
  Vxgc::WriteBarrierRC<ArrayObject>& table = cff ? m_embeddedCFF : m_embedded;
  if (table.get() == nullptr) table = playerToplevel()->newArray(0);
  return table.get();
}

ArrayObject* FontClass::enumerateFonts(bool enumerateDeviceFonts) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* core = playerCore();
  ArrayObject* result = toplevel->newArray(0);
  // The lambda takes itself as its first argument because it has no name to call itself by. A
  // movie's own fonts are added before those of its children.
  const auto appendMovie = [&](auto& self, ScriptPlayer& movie, std::int32_t depth) -> void {
    for (const auto* table : {&movie.m_fontNames, &movie.m_outlineFontNames}) {
      for (const auto& [key, character] : *table) {
        FontObject* font = newFont();
        font->loadInfo(character);
        // Only the entry's own character counts: the getter would fall back
        // on a character bound to the Font class itself.
        if (!font->hasName()) continue;
        // Replaces the key loadInfo composed with the one the movie's table uses, because
        // hasGlyphs searches that table with it.
        font->setFontKey(intern(core, key));
        const Atom value = font->toAtom();
        result->push(&value, 1);
      }
    }
    // The starting movie has depth 0, so movies down to depth 16 list their fonts but those at 16
    // pass on no children. This also ends the recursion if movies refer to each other in a loop;
    // the test below only stops a movie that lists itself.
    if (depth >= kMaxMovieDepth) return;
    for (ScriptPlayer* child : movie.host().childMovies(movie)) {
      if (child != nullptr && child != &movie) self(self, *child, depth + 1);
    }
  };
  if (ScriptPlayer* movie = currentMovie(toplevel)) appendMovie(appendMovie, *movie, 0);
  // Registered fonts follow those of the movies, the "embedded" table before the "embeddedCFF"
  // one.
  for (bool cff : {false, true}) {
    ArrayObject* table = registered(cff);
    for (std::uint32_t i = 0; i < table->getLength(); ++i) {
      const Atom value = table->getUintProperty(i);
      result->push(&value, 1);
    }
  }
  if (enumerateDeviceFonts) {
    std::vector<std::string> names;
    ::enumerateDeviceFonts(&names);
    for (const std::string& name : names) {
      FontObject* font = newFont();
      font->setDevice(intern(core, name));
      const Atom value = font->toAtom();
      result->push(&value, 1);
    }
  }
  return result;
}

// Registering a font again under its key replaces the earlier object.
void FontClass::registerFont(ClassClosure* fontClass) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  toplevel->checkNull(fontClass, "font");
  SCharacter* c = toplevel->findSymbolForClass(fontClass->itraits(), kCharFont);
  // Both 1508 checks come before any table is touched, so a refused class leaves the registrations
  // unchanged.
  if (c == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 1508, core->newConstantStringLatin1("font"));
  // The class comes from the caller and need not derive from Font, hence the checked cast.
  auto* font = dynamic_cast<FontObject*>(toplevel->constructWithFormat<"">(fontClass));
  if (font == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 1508, core->newConstantStringLatin1("font"));
  // Must run before the table is chosen: isCFF reads the type, and the comparison below reads the
  // key, both of which are set here.
  font->loadInfo(c);
  ArrayObject* table = registered(font->isCFF());
  // Builds a new array of the entries to keep and then swaps it in. The new font goes to the end,
  // even when it replaces an earlier one.
  ArrayObject* kept = toplevel->newArray(0);
  for (std::uint32_t i = 0; i < table->getLength(); ++i) {
    const Atom value = table->getUintProperty(i);
    auto* other = dynamic_cast<FontObject*>(atom::pointer<ScriptObject>(value));
    // Compares pointers, which is enough because the keys are interned.
    if (other != nullptr && other->fontKey() == font->fontKey()) continue;
    kept->push(&value, 1);
  }
  const Atom value = font->toAtom();
  kept->push(&value, 1);
  (font->isCFF() ? m_embeddedCFF : m_embedded) = kept;
}

}  // namespace zemplar
