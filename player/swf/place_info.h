// player/swf/place_info.h: PlaceInfo, the placement record that the
// place-tag reader and script paths fill and that the display list's placing
// and moving read. The flag bits are the SWF place flags (first byte, then
// PlaceObject3's second byte) plus the script mark. It lives with the tag
// reader, which fills it; the display list above only reads it.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/geometry.h"
#include "player/core/script_atom.h"

class SCharacter;
class ScriptObjectBase;
class ScriptThread;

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
  static constexpr std::uint32_t kHasClassName = 0x800;
  static constexpr std::uint32_t kHasImage = 0x1000;
  // The character record is a private copy the placed object owns; for a
  // loaded movie (type 97) the object gets a movie of its own over the
  // loaded movie's data.
  static constexpr std::uint32_t kOwnedCharacter = 0x10000;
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
  std::uint8_t cacheAsBitmap = 0;
  // The script display object to bind, or null (not counted here).
  Vxgc::RCObject* displayObject = nullptr;
  // The older model's initialisation object of a clip made by script, or
  // null (not counted here; the placed object keeps it pending).
  ScriptObjectBase* initObject = nullptr;

  // ---- what a place tag adds ----
  // The placement comes from a tag of the timeline's stream.
  bool fromTag = false;
  // The FILTERLIST bytes of a PlaceObject3 tag (inside the movie buffer,
  // already checked against the tag's end); null when none.
  const std::uint8_t* filterList = nullptr;
  std::int32_t filterListLength = 0;
  // The clip-action bytes (to the tag's end), their length and movie position.
  const std::uint8_t* clipActions = nullptr;
  std::int32_t clipActionsLength = 0;
  std::int32_t clipActionsPosition = 0;
  // The SWF version of the placing movie (0: not from a movie) and the timeline.
  std::int32_t swfVersion = 0;
  ScriptThread* timeline = nullptr;
};
