// text/quillet/csm_tables.h: the stroke-modulation ("CSM") tables: per font
// name and style, rows of inside and outside cutoffs tuned for a pixel size
// and for dark or light text. A table gives the two rows that bracket a size;
// the settings of the text interpolate them and add their thickness and
// sharpness. The renderer instance holds the built-in tables, each movie a
// set its scripts fill; a table set owns its tables, a table its rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/core/array_list.h"
#include "player/core/sprax_string.h"
#include "player/swf/movie_services.h"

class CSMSettings;
class SCharacter;
class ScriptPlayer;

namespace quillet {

// Colour types of the rows.
inline constexpr std::int32_t kDarkText = 0;
inline constexpr std::int32_t kLightText = 1;

// Font styles of the tables: bit 0 bold, bit 1 italic.
inline constexpr std::int32_t kStyleRegular = 0;
inline constexpr std::int32_t kStyleBoldItalic = 3;

// One row. Allocated zero-filled with Vxgc::systemAlloc.
struct CSMEntry {
  float fontSize;       // the pixel size the row is tuned for
  std::int32_t colorType;
  float insideCutoff;   // positive in the built-in tables
  float outsideCutoff;  // negative in the built-in tables
  float factor;         // 1.0 in every row
  float adjustedInside;   // results of applyToEntries
  float adjustedOutside;
};

class CSMTable {
 public:
  CSMTable(const SpraxString& name, std::int32_t style);
  // Frees every row and the list, and clears the name.
  virtual ~CSMTable();
  CSMTable(const CSMTable&) = delete;
  CSMTable& operator=(const CSMTable&) = delete;
  // Instances come zero-filled from Vxgc::systemAlloc.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // The row list, made empty on first call.
  ArrayList& entries();
  // A new row appended to the list (factor 1.0, results 0).
  CSMEntry* addEntry(float fontSize, std::int32_t colorType, float insideCutoff, float outsideCutoff);
  // Removes and frees every row.
  void clear();
  // Brackets size among the rows of colorType, updating *lower and *upper
  // (which the caller sets to null before the first search): the lower row
  // is the largest size at or below size (the later of equal sizes), the
  // upper the smallest size above it (the earlier of equal sizes). A table
  // without rows leaves both as they are.
  void findEntries(float size, std::int32_t colorType, const CSMEntry** lower, const CSMEntry** upper) const;

  SpraxString name;
  ArrayList* m_entries = nullptr;  // of CSMEntry*, owned
  std::int32_t style;
};

// The tables of a renderer instance or of a movie.
class CSMTables : public CsmTables {
 public:
  CSMTables() = default;
  // Deletes every table, then the list.
  ~CSMTables() override;
  CSMTables(const CSMTables&) = delete;
  CSMTables& operator=(const CSMTables&) = delete;

  // The table list, made empty on first call.
  ArrayList& tables();
  // The first table of the name and style; failing that, for a style other
  // than regular, the last bold-italic table of the name. Null when none.
  [[nodiscard]] CSMTable* find(const SpraxString& name, std::int32_t style) const;

  ArrayList* m_tables = nullptr;  // of CSMTable*, owned
};

// What a movie host returns from createCsmTables: an empty set.
std::unique_ptr<CsmTables> createMovieCSMTables();

// Interpolates the bracketing rows for size (at least one of lower and
// upper is given) and applies the settings' sharpness and thickness: out
// becomes a copy of the lower row (else the upper one) whose adjusted
// cutoffs hold the result.
void applyToEntries(const CSMSettings& settings, float size, CSMEntry& out, const CSMEntry* lower,
                    const CSMEntry* upper);

// The style of a font character as the tables use it, from its DefineFont2/3
// flags: (italic ? 2 : 0) + (bold ? 1 : 0); 0 for other fonts.
std::int32_t fontTableStyle(const SCharacter& font);

// Clears the table cached in the movie's font of that name (found by name,
// else by name and style, else by name and style with the Shift-JIS flag),
// so that its next glyph looks its table up again. The character found, or
// null (also for a null movie).
SCharacter* forgetFontTable(ScriptPlayer* movie, const char* fontName, std::int32_t style);

}  // namespace quillet
