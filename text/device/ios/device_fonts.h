// text/device/ios/device_fonts.h: device font names and platform fonts: the
// generic names content uses ("_sans", "_serif", "_typewriter" and the
// Japanese ones) mapped to platform families, platform fonts made by name,
// style and size (falling back to the system font), and the list of the
// platform's families for the script API. Platform fonts are the host's
// UIFont (reference counted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class UIFont;

// Style traits of font creation.
inline constexpr std::uint32_t kFontTraitItalic = 1;
inline constexpr std::uint32_t kFontTraitBold = 2;

// The generic name's platform family (ASCII case ignored; the first match
// of the table wins); any other name unchanged.
[[nodiscard]] std::string mapDeviceFontName(std::string_view name);
// As mapDeviceFontName, except that "_sans" gives "Arial".
[[nodiscard]] std::string mapDeviceFontNameForTextBlock(std::string_view name);

// A new reference, or null when the name (after the PostScript name lookup)
// is not UTF-8. A name that is UTF-8 but no installed family gives the
// system font of the size.
[[nodiscard]] UIFont* createPlatformFont(std::string_view name, std::uint32_t traits, float size);
// createPlatformFont into *font (owning); true when a font was made.
bool makePlatformFont(std::string_view name, UIFont** font, std::int32_t size, std::uint32_t traits);
// Every name that is UTF-8 is accepted (the system font stands in).
[[nodiscard]] bool platformFontExists(std::string_view name);
// Writes the style byte; the size is not used.
[[nodiscard]] bool deviceFontAvailable(std::uint8_t* styleOut, std::int32_t size, std::string_view name,
                                       std::uint8_t style);
// The platform's families in its order, without the hidden ones (names
// beginning with "."), each cut to 256 bytes; null only loads the list.
void enumerateDeviceFonts(std::vector<std::string>* out);
[[nodiscard]] std::vector<std::string> copyFontFamilyNames();
