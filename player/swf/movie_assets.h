// player/swf/movie_assets.h: characters shared between movies by name.
// ExportAssets names characters of a movie; ImportAssets and ImportAssets2
// name a movie by URL and the characters wanted from it, and the importing
// movie's timelines wait (their tags stay unread) until that movie is loaded
// and its code may be shared; each import then becomes a placeholder record
// that lookups follow to the exported character. Also the lookups of fonts
// by name and by name and style across movies, outline fonts (DefineFont4)
// and the EnableDebugger2 tag. Where movies come from (URL lookups, loads
// into levels, security decisions) is the host's.
#pragma once

#include <cstdint>
#include <string>

class SCharacter;
class ScriptPlayer;
class ScriptThread;

// ExportAssets (56).
void handleExportAssets(ScriptThread& thread);
// ImportAssets (57) and ImportAssets2 (71).
void handleImportAssets(ScriptThread& thread);
// DefineFont4 (91): an outline font of the text engine, registered under
// its style and name among the movie's outline fonts.
void handleDefineFont4(ScriptThread& thread);
// EnableDebugger2 (64): the password digest is read; this player opens no
// debugger session from content.
void handleEnableDebugger2(ScriptThread& thread);

// The font exported or imported under the name: the movie's own names, then
// (SWF 6 and later) the movies it imports from, then its parent movie;
// null when none has it.
[[nodiscard]] SCharacter* findFont(ScriptPlayer& movie, const std::string& name);

// Style bits of the font-name keys.
inline constexpr std::uint32_t kFontStyleBold = 1;
inline constexpr std::uint32_t kFontStyleItalic = 2;

// The font of the name and style: the movie's outline fonts (outline) or
// its other fonts; with tryVariants, in SWF 9 and later, the other three
// styles in a fixed order; then the movies loaded into this one, the same
// way; last, for ActionScript 3 movies, the symbol whose class is named
// "<name> regular" ("bold", "italic", "boldItalic"). Null when none.
[[nodiscard]] SCharacter* findFontByStyle(ScriptPlayer& movie, const std::string& name, std::uint32_t style,
                                          bool outline, bool tryVariants);
// The font in the first movie, else in the second (either may be null),
// other styles allowed.
[[nodiscard]] SCharacter* findFontInMovies(ScriptPlayer* first, ScriptPlayer* second, const std::string& name,
                                           std::uint32_t style, bool outline);
