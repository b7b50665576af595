// text/device/ios/device_fonts.cpp: the generic-name table and platform font
// creation.
#include "text/device/ios/device_fonts.h"

#include "platform/host/device_font_services.h"
#include "platform/host/ui_font.h"

namespace {

// Turns font names from content into platform fonts and lists the platform's families. Generic
// names are mapped by a separate call that the caller makes first; creation does not map them.
// Creation asks the font services for a PostScript name, checks that it converts from UTF-8 and
// makes the font. The existence checks make a font and drop it again. createPlatformFont and
// makePlatformFont leave the caller with a reference to release.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

struct GenericName {
  const char* name;  // as stored (ASCII, Shift-JIS or UTF-8 bytes)
  const char* family;
};

constexpr const char* kGothic = "Hiragino Kaku Gothic ProN";
constexpr GenericName kGenericNames[] = {
    {"_sans", "Helvetica"},
    {"_serif", "Times New Roman"},
    {"_typewriter", "Courier New"},
    {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", kGothic},                  // _ゴシック, Shift-JIS
    {"\x5F\x93\x99\x95\x9D", kGothic},                                  // _等幅, Shift-JIS
    {"\x5F\x96\xBE\x92\xA9", "Heiti J"},                                // _明朝, Shift-JIS
    {"\x5F\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", kGothic},  // _ゴシック, UTF-8
    {"\x5F\xE7\xAD\x89\xE5\xB9\x85", kGothic},                          // _等幅, UTF-8
    {"\xE6\x98\x8E\xE6\x9C\x9D", "Heiti J"},                            // 明朝, UTF-8, without the underscore
};

}  // namespace

std::string mapDeviceFontName(std::string_view name) {
  for (const GenericName& g : kGenericNames)
    if (equalsIgnoreCase(name, g.name)) return g.family;
  return std::string(name);
}

std::string mapDeviceFontNameForTextBlock(std::string_view name) {
  // Tested ahead of the shared table, which would answer Helvetica.
  if (equalsIgnoreCase(name, "_sans")) return "Arial";
  return mapDeviceFontName(name);
}

UIFont* createPlatformFont(std::string_view name, std::uint32_t traits, float size) {
  const std::string postScript =
      deviceFontServices().postScriptName(name, (traits & kFontTraitBold) != 0, (traits & kFontTraitItalic) != 0);
  std::string text;
  // A name with a NUL inside cannot pass as a C string either.
  if (postScript.find('\0') != std::string::npos || !stringWithUTF8String(postScript.c_str(), text)) return nullptr;
  // The size and name go in here, but the traits do not: bold and italic have already been settled
  // by the choice of PostScript name.
  UIFont* font = UIFont::fontWithName(text, size);
  return font != nullptr ? font : UIFont::systemFontOfSize(size);
}

bool makePlatformFont(std::string_view name, UIFont** font, std::int32_t size, std::uint32_t traits) {
  *font = createPlatformFont(name, traits, float(size));
  return *font != nullptr;
}

bool platformFontExists(std::string_view name) {
  UIFont* font = nullptr;
  const bool made = makePlatformFont(name, &font, 12, 0);
  // The font was made just for the test, so its reference ends here; the result was taken before.
  if (font != nullptr) font->release();
  return made;
}

bool deviceFontAvailable(std::uint8_t* styleOut, std::int32_t size, std::string_view name, std::uint8_t style) {
  *styleOut = style;
  return platformFontExists(name);
}

std::vector<std::string> copyFontFamilyNames() { return UIFont::familyNames(); }

void enumerateDeviceFonts(std::vector<std::string>* out) {
  const std::vector<std::string> names = copyFontFamilyNames();
  // The null test follows the fetch on purpose: ZREDevice::getFontMetrics passes null merely to
  // have the names loaded.
  if (out == nullptr) return;
  for (const std::string& name : names) {
    std::string text;
    // A name that does not convert becomes an empty string, which passes the test for a leading
    // dot and still takes a place in the list.
    if (!stringWithUTF8String(name.c_str(), text)) text.clear();
    if (text.size() > 256) text.resize(256);
    if (!text.empty() && text[0] == '.') continue;
    out->push_back(text);
  }
}
