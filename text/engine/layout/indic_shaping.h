// text/engine/layout/indic_shaping.h: the Indic family of script handlers
// (Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada,
// Malayalam, Sinhala and Khmer): syllable preparation with categories in
// the slots' shaping-form field, the two feature stages and the reordering
// of each cluster into its zones. The shared steps of every script come
// from shaping.cpp.
#pragma once

#include <cstdint>

#include "text/engine/layout/text_store.h"

std::int32_t indicPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end);
// Splits the Khmer two-part vowels, then the Indic preparation.
std::int32_t khmerPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end);
std::int32_t indicShape(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize);
// The table category of a code point (0 outside the table).
[[nodiscard]] std::uint32_t indicCategory(std::uint32_t code);

// Shared with the other handlers.
std::int32_t shapeCommonPreparation(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                    std::int32_t zwjLevel, std::int32_t zwnjLevel);
// An invisible character at slot k: merged into the slot before it (not
// before floor) or turned into a space; returns the slots removed (0 or 1).
std::int32_t shapeInvisible(VQT_TextStore_* store, std::int32_t floor, std::int32_t k, std::int32_t zwjLevel,
                            std::int32_t zwnjLevel);
[[nodiscard]] bool shapeIsLineEnd(std::uint32_t code);
// The end of the cluster that starts at slot i (at most end).
[[nodiscard]] std::int32_t shapeClusterEnd(const VQT_TextStore_* store, std::int32_t i, std::int32_t end);
// One feature list applied together through the feature filters.
std::int32_t shapeApplyTags(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t tableTag,
                            std::uint32_t script, const std::uint32_t* tags, const std::uint8_t* filters,
                            std::int32_t count);
