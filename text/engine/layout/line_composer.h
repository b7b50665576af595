// text/engine/layout/line_composer.h: composing one line of a prepared and
// shaped paragraph to a width: measuring clusters with the justifier's
// rules (committed and hanging widths, shrink, stretch and size sums per
// priority), tab stops, choosing the break among fitting, overflowing and
// emergency candidates, and distributing the justification space.
#pragma once

#include <cstdint>

#include "text/engine/layout/justifier.h"
#include "text/engine/layout/text_store.h"

struct VQT_TabStop_ {
  std::int32_t position;   // 1/2048 px from the line start
  std::int32_t alignment;  // 1 start, 2 centre, 3 decimal, 4 end
  std::intptr_t token[2];  // the decimal token (client data)
};
struct VQT_TabProvider_ {
  std::int32_t (*nextStop)(VQT_TabProvider_* provider, std::int32_t x, VQT_TabStop_* out) = nullptr;
};
struct VQT_DecimalProvider_ {
  std::int32_t (*matches)(VQT_DecimalProvider_* provider, std::int32_t sourceIndex, const std::intptr_t* token) =
      nullptr;
};

// Hyphenation points of a source range. begin gives an iterator (null for
// none); next moves it to the following point and replacement gives the
// slots [*outFirst, *outEnd) of a store that stand, hyphenated there, for
// the whole range. The composer takes those slots with their formats and
// groups, leaving neutral slots in the provider's store. A provider reports
// failure through err, which ends hyphenation with the store's error set.
struct VQT_HyphenProvider_ {
  void* (*begin)(VQT_HyphenProvider_* provider, VQT_Error* err, std::int32_t sourceStart,
                 std::int32_t sourceEnd) = nullptr;
  std::int32_t (*hasNext)(void* iterator, VQT_Error* err) = nullptr;
  std::int32_t (*next)(void* iterator, VQT_Error* err) = nullptr;
  VQT_TextStore_* (*replacement)(void* iterator, VQT_Error* err, std::int32_t* outFirst,
                                 std::int32_t* outEnd) = nullptr;
  void (*release)(void* iterator, VQT_Error* err) = nullptr;
};

struct VQT_LineResult_ {
  std::int32_t contentEnd, lineEnd, naturalWidth, finalWidth, tabFlag, hyphenFlag;
};

inline constexpr std::int32_t kNoWidthLimit = 0x7FFFFFFF;

// Composes the line starting at slot start of [start, end), first undoing
// the hyphenation replacements earlier compositions left from start on;
// hyphens (may be null) offers hyphenation points when a word overflows.
// Returns the paragraph's slot count, changed by replacements.
std::int32_t lineCompose(VQT_TextStore_* store, std::int32_t start, std::int32_t end, std::int32_t bidiLevel,
                         std::int32_t width, bool forceFit, VQT_Justifier_* justifier, VQT_TabProvider_* tabs,
                         VQT_DecimalProvider_* decimal, VQT_HyphenProvider_* hyphens, VQT_LineResult_* result);
