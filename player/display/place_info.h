// player/display/place_info.h: PlaceInfo, the placement record that the
// place-tag reader and script paths fill and that placing and moving read.
// The flag bits are the SWF place flags (first byte, then PlaceObject3's
// second byte) plus the script mark.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/geometry.h"
#include "player/core/script_atom.h"

class SCharacter;

struct PlaceInfo {
  static constexpr std::uint32_t kMove = 0x1;
  static constexpr std::uint32_t kHasCharacter = 0x2;
  static constexpr std::uint32_t kHasMatrix = 0x4;
  static constexpr std::uint32_t kHasColorTransform = 0x8;
  static constexpr std::uint32_t kHasRatio = 0x10;
  static constexpr std::uint32_t kHasName = 0x20;
  static constexpr std::uint32_t kHasClipDepth = 0x40;
  static constexpr std::uint32_t kHasClipActions = 0x80;
  static constexpr std::uint32_t kHasFilterList = 0x100;
  static constexpr std::uint32_t kHasBlendMode = 0x200;
  static constexpr std::uint32_t kHasCacheAsBitmap = 0x400;
  static constexpr std::uint32_t kPlacedByScript = 0x20000;

  MATRIX matrix;
  ColorTransform colorTransform;
  std::uint32_t flags = 0;
  SCharacter* character = nullptr;
  std::int32_t depth = 0;
  std::uint16_t ratio = 0;
  std::uint16_t clipDepth = 0;
  // The object starts script-controlled (flag 4).
  bool scriptControlled = false;
  // Copied into the object's flag 0x80.
  bool display = false;
  // Undefined when the tag names none.
  ScriptAtom name;
  std::uint8_t blendMode = 1;
  // The script display object to bind, or null (not counted here).
  Vxgc::RCObject* displayObject = nullptr;
};
