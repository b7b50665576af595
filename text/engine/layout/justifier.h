// text/engine/layout/justifier.h: VQT_Justifier_, the language-dependent
// spacing decisions of line composition, and its two implementations: the
// space justifier (word spaces, optional letter spacing, French spacing,
// letter spacing by default for Thai and Lao) and the East Asian justifier
// (pair rules between character classes, kinsoku by break-choice style).
#pragma once

#include <cstdint>

#include "text/engine/layout/text_store.h"
#include "text/engine/unicode/locale_records.h"

struct VQT_SpacingRule_ {
  std::int32_t shrinkPriority, minimum, optimum, maximum, stretchPriority;
};

// The measuring values preferFitting compares: the committed width and
// the shrink, stretch and size sums of ten priorities each.
struct VQT_LineValues_ {
  std::int32_t width;
  std::int32_t shrink[10], stretch[10], size[10];
};

struct VQT_Justifier_ {
  VQT_Memory_* memory = nullptr;
  std::int32_t mode = 1;  // 0 unjustified, 1 all but the last line, 2 all lines
  const std::uint8_t* lineBreakOverride = nullptr;
  std::int32_t (*charProperty)(VQT_Justifier_* j, std::uint32_t code, bool vertical) = nullptr;
  void (*classify)(VQT_Justifier_* j, VQT_TextStore_* store, std::int32_t first, std::int32_t end) = nullptr;
  bool (*isHanging)(VQT_Justifier_* j, std::int32_t justificationClass) = nullptr;
  const VQT_SpacingRule_* (*classRule)(VQT_Justifier_* j, std::int32_t justificationClass) = nullptr;
  const VQT_SpacingRule_* (*pairRule)(VQT_Justifier_* j, std::int32_t justificationClass, std::int32_t neighbour,
                                      bool before) = nullptr;
  bool (*allowsTracking)(VQT_Justifier_* j, std::int32_t justificationClass, std::int32_t neighbour,
                         bool before) = nullptr;
  bool (*preferFitting)(VQT_Justifier_* j, const VQT_LineValues_* fit, std::int32_t fitEnd,
                        const VQT_LineValues_* over, std::int32_t overEnd, std::int32_t width,
                        const VQT_TextStore_* store) = nullptr;
  // Space justifier.
  bool french = false;
  VQT_SpacingRule_ rules[3] = {};
  VQT_SpacingRule_ letterRule = {};
  // East Asian justifier: 0 push in kinsoku, 1 push out only, 2 least adjustment.
  std::int32_t style = 0;
};

[[nodiscard]] VQT_Justifier_* spaceJustifierCreate(VQT_Memory_* memory, VQT_Error* err, const LocaleRecord* locale);
[[nodiscard]] VQT_Justifier_* eastAsianJustifierCreate(VQT_Memory_* memory, VQT_Error* err,
                                                       const LocaleRecord* locale);
void justifierSetMode(VQT_Justifier_* j, std::int32_t mode);
[[nodiscard]] std::int32_t justifierGetMode(const VQT_Justifier_* j);
void eastAsianJustifierSetStyle(VQT_Justifier_* j, std::int32_t style);
void spaceJustifierSetRule(VQT_Justifier_* j, std::int32_t rule, std::int32_t minimum, std::int32_t optimum,
                           std::int32_t maximum);
void spaceJustifierSetLetterRule(VQT_Justifier_* j, std::int32_t minimum, std::int32_t optimum, std::int32_t maximum);
void justifierRelease(VQT_Justifier_* j);

// Badness of values for a target width: how far the priorities 0, 2, 4, 6
// and 8 must stretch or shrink (2048 per priority used up), 0x7FFFF7FF or
// 0x7FFFFFFF when they cannot.
[[nodiscard]] std::int32_t lineBadness(const VQT_LineValues_* values, std::int32_t width);

// The justification class of a slot (flags bits 20-27).
[[nodiscard]] inline std::int32_t slotJustificationClass(const VQT_Slot_& s) { return std::int32_t(s.flags >> 20 & 0xFF); }
inline void slotSetJustificationClass(VQT_Slot_& s, std::int32_t c) {
  s.flags = (s.flags & ~(0xFFu << 20)) | (std::uint32_t(c) & 0xFF) << 20;
}
