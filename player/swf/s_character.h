// player/swf/s_character.h: SCharacter, one entry of a movie's character
// dictionary (or a holder record the player makes for objects without a tag).
// Definition tags fill it without copying: data points into the movie's
// buffer, which outlives its characters. The type-specific area is a union
// laid out per type; objects it owns for other subsystems (bitmaps, fonts,
// sounds, bitmap surfaces) are CharacterObjects released with the record.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class CoreCriticalSectionBase;
class FontEngineClient;
class GlyphEdgeSink;
class OutlineFont;
class ScriptPlayer;
struct OutlineSegment;

enum CharacterType : std::int32_t {
  kCharShape = 0,
  kCharBitmap = 1,
  kCharButton = 2,
  kCharFont = 3,
  kCharText = 4,
  kCharSound = 5,
  kCharSprite = 6,
  kCharMorphShape = 7,
  kCharEditText = 9,
  kCharVideo = 10,
  kCharBitmapImage = 12,
  kCharBinaryData = 13,
  kCharTextLine = 14,
  kCharImport = 96,
  kCharScriptSprite = 97,
  kCharRootClip = 98,
};

// Ids of records the player makes outside the dictionary, and of retired ones.
inline constexpr std::uint16_t kCharIdRetired = 0xFFF3;
inline constexpr std::uint16_t kCharIdPlacedImage = 0xFFF4;

// What a character owns for another subsystem; deleted with the character.
class CharacterObject {
 public:
  virtual ~CharacterObject() = default;
};

struct ButtonCharacterData {
  const std::uint8_t* soundData;  // DefineButtonSound body after the id
  std::int32_t soundLength;
  const std::uint8_t* cxformData;  // DefineButtonCxform body after the id
  std::int32_t cxformLength;
  std::uint8_t trackAsMenu;
};

struct TextCharacterData {
  std::uint32_t word;
  const std::uint8_t* csmSettings;  // CSMTextSettings body after the id
  std::int32_t csmLength;
};

struct EditTextCharacterData {
  const std::uint8_t* csmSettings;  // CSMTextSettings body after the id
  std::int32_t csmLength;
};

struct SpriteCharacterData {
  std::uint16_t frameCount;
  std::int32_t byteCount;  // bytes of the sprite's tag stream
  bool initActionsDone;
  std::int32_t* frameTable;  // owned (new[]), made by the timeline code
};

struct MorphCharacterData {
  SRECT endBounds;
  SRECT endEdgeBounds;
  std::uint8_t flags;
};

struct VideoCharacterData {
  const std::uint8_t** frameData;  // owned (new[]), numFrames entries
  std::int32_t* frameLengths;      // owned (new[]), numFrames entries
  std::uint16_t numFrames;
  std::uint8_t flags;  // smoothing bit cleared
  std::uint8_t codec;
  std::uint16_t lastDecodedFrame;
};

class SCharacter;

union CharacterTypeData {
  std::uint8_t shape4Flags;          // DefineShape4
  CharacterObject* object;           // bitmap, font, sound, bitmap image (flag bit 0 set)
  ButtonCharacterData button;
  TextCharacterData text;            // static text
  EditTextCharacterData editText;
  SpriteCharacterData sprite;
  MorphCharacterData morph;
  VideoCharacterData video;
  SCharacter* importTarget;          // import placeholder
};

class SCharacter {
 public:
  static constexpr std::uint8_t kOwnsObject = 0x01;
  static constexpr std::uint8_t kInSymbolTable = 0x02;

  SCharacter(ScriptPlayer* player, std::uint16_t id, std::int32_t type, std::uint16_t tagCode);
  SCharacter(const SCharacter&) = delete;
  SCharacter& operator=(const SCharacter&) = delete;

  // Releases what the type-specific area owns; every freed pointer becomes
  // null. The record itself belongs to its owner.
  void freeData();
  // The DefineScalingGrid rectangle; empty when there is none or when it is
  // malformed (xmax < xmin or ymax < ymin).
  void getScalingGrid(SRECT& out) const;
  // Data of a non-positive length counts as none.
  bool hasData() const { return data != nullptr && dataLength > 0; }

  // ---- outline fonts (tag code 91), outline_font.cpp ----
  static constexpr std::uint16_t kOutlineFontTag = 91;
  static constexpr std::uint16_t kNoGlyph = 0xFFFF;
  // Outcomes of nextOutlineSegment.
  static constexpr std::int32_t kSegmentEdge = 0;
  static constexpr std::int32_t kSegmentMove = 1;
  static constexpr std::int32_t kSegmentEnd = 128;
  // Makes the record an outline font of the text engine's (type 3, tag 91)
  // over the font file's bytes; what it held before is freed.
  void initOutlineFont(FontEngineClient& client, const std::uint8_t* fontFile, std::int32_t length);
  // The engine's font object, made from the data on first use; null when
  // the record is no outline font, has no data or no engine, or a step fails.
  void* getFontObject();
  // An instance of the font object (engine arguments 2 and 1, mode 1) whose
  // glyph count the record keeps; null when a step fails.
  void* getFontInstance();
  // kNoGlyph without a font object, on an engine error, or for glyph 0.
  [[nodiscard]] std::uint16_t glyphIndexForCode(std::uint32_t code);
  // The lowest code of a glyph, from a table built on first use by asking
  // the engine for every code; kNoGlyph outside the glyph count or when the
  // engine fails (the table is then not kept).
  [[nodiscard]] std::uint16_t codeForGlyphIndex(std::uint16_t glyph);
  // Asks the engine for a glyph's outline under the matrix, y flipped (in
  // fixed form, converted when it is float); the cursor starts at its first
  // command.
  void loadGlyphOutline(std::uint16_t glyph, const MATRIX& matrix);
  // The next outline command as a segment in twips, transformed by the
  // matrix when one is given: kSegmentMove for a move (its point in anchor2),
  // kSegmentEdge for a line or curve, kSegmentEnd at the end or on an
  // unknown command.
  std::int32_t nextOutlineSegment(const MATRIX* matrix, OutlineSegment& out);
  // The glyph's edges at a scale of 1024, under the lock (the globals'
  // critical section; null for none), one edge per line or curve.
  void buildGlyphEdges(CoreCriticalSectionBase* lock, GlyphEdgeSink& sink, std::uint16_t glyph, const MATRIX* matrix);
  // The engine objects of an outline font; made for a tag-91 record when
  // the movie's host has a font engine. Null otherwise.
  OutlineFont* outlineFont();

  CharacterTypeData typeData;
  SRECT edgeBounds;
  SRECT bounds;
  const std::uint8_t* scalingGrid = nullptr;
  std::int32_t scalingGridLength = 0;
  SCharacter* next = nullptr;
  ScriptPlayer* player = nullptr;
  void* reserved = nullptr;
  const std::uint8_t* data = nullptr;
  std::int32_t dataLength = 0x7FFFFFFF;
  std::int32_t type = kCharShape;
  std::uint16_t id = 0;
  std::uint16_t tagCode = 0;
  std::uint8_t flags = 0;
  std::int32_t streamPosition = 0;
};
