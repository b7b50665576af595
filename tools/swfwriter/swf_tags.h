// tools/swfwriter/swf_tags.h: tag codes and the bodies of the tags that
// fixtures and the embedded application use. Each helper returns a Tag for a
// TagStream; tags without a helper are written with TagStream::add and a body
// built with SwfBytes. Helpers write well-formed bodies only; malformed
// fixtures change the bytes afterwards or use TagStream::raw.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_records.h"

namespace swfw {

enum TagCode : std::uint16_t {
  kEnd = 0,
  kShowFrame = 1,
  kDefineShape = 2,
  kFreeCharacter = 3,
  kPlaceObject = 4,
  kRemoveObject = 5,
  kDefineBits = 6,
  kDefineButton = 7,
  kJpegTables = 8,
  kSetBackgroundColor = 9,
  kDefineFont = 10,
  kDefineText = 11,
  kDoAction = 12,
  kDefineFontInfo = 13,
  kDefineSound = 14,
  kStartSound = 15,
  kDefineButtonSound = 17,
  kSoundStreamHead = 18,
  kSoundStreamBlock = 19,
  kDefineBitsLossless = 20,
  kDefineBitsJpeg2 = 21,
  kDefineShape2 = 22,
  kDefineButtonCxform = 23,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineShape3 = 32,
  kDefineText2 = 33,
  kDefineButton2 = 34,
  kDefineBitsJpeg3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineEditText = 37,
  kDefineSprite = 39,
  kFrameLabel = 43,
  kSoundStreamHead2 = 45,
  kDefineMorphShape = 46,
  kDefineFont2 = 48,
  kExportAssets = 56,
  kImportAssets = 57,
  kDoInitAction = 59,
  kDefineVideoStream = 60,
  kVideoFrame = 61,
  kDefineFontInfo2 = 62,
  kDebugId = 63,
  kEnableDebugger2 = 64,
  kScriptLimits = 65,
  kSetTabIndex = 66,
  kFileAttributes = 69,
  kPlaceObject3 = 70,
  kImportAssets2 = 71,
  kDoAbcOld = 72,  // ABC block without flags and name
  kDefineFontAlignZones = 73,
  kCsmTextSettings = 74,
  kDefineFont3 = 75,
  kSymbolClass = 76,
  kMetadata = 77,
  kDefineScalingGrid = 78,
  kDoAbc = 82,
  kDefineShape4 = 83,
  kDefineMorphShape2 = 84,
  kPlaceImage = 85,  // bitmap id, depth, rectangle
  kDefineSceneAndFrameLabelData = 86,
  kDefineBinaryData = 87,
  kStartSound2 = 89,
  kDefineBitsJpeg4 = 90,
  kDefineFont4 = 91,
};

// FileAttributes flag bits.
enum FileAttributeFlag : std::uint32_t {
  kUseNetwork = 0x01,
  kRelativeUrls = 0x02,
  kSuppressCrossDomainCaching = 0x04,
  kActionScript3 = 0x08,
  kHasMetadata = 0x10,
  kUseGpu = 0x20,
  kUseDirectBlit = 0x40,
};

// --- Control and file-level tags ---
Tag endTag();
Tag showFrame();
Tag fileAttributes(std::uint32_t flags);
Tag metadata(std::string_view xml);
Tag setBackgroundColor(Rgba color);
Tag frameLabel(std::string_view name);
Tag scriptLimits(std::uint16_t maxRecursionDepth, std::uint16_t timeoutSeconds);
Tag setTabIndex(std::uint16_t depth, std::uint16_t tabIndex);
Tag doAction(std::span<const std::uint8_t> actions);
Tag doInitAction(std::uint16_t spriteId, std::span<const std::uint8_t> actions);

struct SceneEntry {
  std::uint32_t frameOffset = 0;
  std::string name;
};
struct FrameLabelEntry {
  std::uint32_t frame = 0;
  std::string name;
};
Tag defineSceneAndFrameLabelData(const std::vector<SceneEntry>& scenes, const std::vector<FrameLabelEntry>& labels);

// --- Code and symbols ---
// DoABC (82): flags (bit 0: lazy initialisation), name, the block.
Tag doAbc(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc);
// The older DoABC form (72): the block alone.
Tag doAbcOld(std::span<const std::uint8_t> abc);
// The application's stub: DoABC with flags 1, an empty name, a zero version
// word and the 20-byte digest of a block compiled into the executable.
Tag doAbcStub(std::span<const std::uint8_t, 20> digest);

struct SymbolEntry {
  std::uint16_t id = 0;  // 0: the main timeline
  std::string name;
};
Tag symbolClass(const std::vector<SymbolEntry>& symbols);
Tag exportAssets(const std::vector<SymbolEntry>& assets);
Tag importAssets(std::string_view url, const std::vector<SymbolEntry>& assets);
Tag importAssets2(std::string_view url, const std::vector<SymbolEntry>& assets);

// --- Placement ---
struct PlaceObject {
  bool move = false;
  std::uint16_t depth = 1;
  std::optional<std::uint16_t> characterId;
  std::optional<Matrix> matrix;
  std::optional<ColorTransform> colorTransform;  // with alpha (PlaceObject2/3)
  std::optional<std::uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<std::uint16_t> clipDepth;
  std::optional<std::vector<std::uint8_t>> clipActions;  // raw CLIPACTIONS bytes
  // PlaceObject3 only.
  std::optional<std::string> className;
  bool hasImage = false;
  std::optional<std::vector<std::uint8_t>> filterList;  // raw FILTERLIST bytes
  std::optional<std::uint8_t> blendMode;
  std::optional<std::uint8_t> cacheAsBitmap;
};
Tag placeObject2(const PlaceObject& p);
Tag placeObject3(const PlaceObject& p);
// PlaceObject (4): id, depth, matrix and, when given, a CXFORM without alpha.
Tag placeObject(std::uint16_t id, std::uint16_t depth, const Matrix& m,
                const std::optional<ColorTransform>& cx = std::nullopt);
Tag removeObject(std::uint16_t id, std::uint16_t depth);
Tag removeObject2(std::uint16_t depth);
Tag placeImage(std::uint16_t bitmapId, std::uint16_t depth, const Rect& bounds);

// --- Shapes, sprites and simple definitions ---
// version 1 to 4 (DefineShape to DefineShape4); edgeBounds and flags are
// written for version 4 only.
Tag defineShape(int version, std::uint16_t id, const Rect& bounds, const ShapeBuilder& shape,
                const Rect& edgeBounds = {}, std::uint8_t shape4Flags = 0);
// DefineMorphShape (46) or, with edge bounds, DefineMorphShape2 (84): the
// bounds records, then the rest of the body (offset, morph styles, edges)
// as given.
struct MorphShapeHeader {
  std::uint16_t id = 0;
  Rect startBounds, endBounds;
  std::optional<Rect> startEdgeBounds, endEdgeBounds;  // both set: version 2
  std::uint8_t flags = 0;                              // version 2 only
};
Tag defineMorphShape(const MorphShapeHeader& h, std::span<const std::uint8_t> rest);
Tag defineSprite(std::uint16_t id, const TagStream& tags);
Tag defineBinaryData(std::uint16_t id, std::span<const std::uint8_t> data);
Tag defineScalingGrid(std::uint16_t id, const Rect& splitter);
Tag freeCharacter(std::uint16_t id);
Tag defineVideoStream(std::uint16_t id, std::uint16_t numFrames, std::uint16_t width, std::uint16_t height,
                      std::uint8_t flags, std::uint8_t codec);
Tag videoFrame(std::uint16_t streamId, std::uint16_t frameNum, std::span<const std::uint8_t> data);

// --- Bitmaps ---
Tag jpegTables(std::span<const std::uint8_t> tables);
Tag defineBits(std::uint16_t id, std::span<const std::uint8_t> jpeg);
Tag defineBitsJpeg2(std::uint16_t id, std::span<const std::uint8_t> image);
// The alpha plane (one byte per pixel) is compressed with zlib here.
Tag defineBitsJpeg3(std::uint16_t id, std::span<const std::uint8_t> image, std::span<const std::uint8_t> alpha);
// format 3 (colour-mapped; colorTableSize entries), 4 (15-bit, version 1
// only) or 5 (32-bit pixels); the pixel data (with the colour table first for
// format 3) is compressed with zlib here.
Tag defineBitsLossless(bool withAlpha, std::uint16_t id, std::uint8_t format, std::uint16_t width,
                       std::uint16_t height, std::span<const std::uint8_t> data, std::uint16_t colorTableSize = 0);

// --- Buttons ---
struct ButtonRecord {
  enum State : std::uint8_t { kUp = 0x01, kOver = 0x02, kDown = 0x04, kHitTest = 0x08 };
  std::uint8_t states = kUp | kOver | kDown | kHitTest;
  std::uint16_t characterId = 0;
  std::uint16_t depth = 1;
  Matrix matrix;
  ColorTransform colorTransform;  // DefineButton2 only
};
struct ButtonCondAction {
  std::uint16_t conditions = 0;
  std::vector<std::uint8_t> actions;  // with their closing 0 byte
};
Tag defineButton(std::uint16_t id, const std::vector<ButtonRecord>& records, std::span<const std::uint8_t> actions);
Tag defineButton2(std::uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions = {});

// --- Text and fonts ---
struct EditText {
  std::uint16_t id = 0;
  Rect bounds;
  bool wordWrap = false, multiline = false, password = false, readOnly = false;
  bool autoSize = false, noSelect = false, border = false, wasStatic = false, html = false;
  bool useOutlines = false;
  std::optional<std::uint16_t> fontId;
  std::optional<std::string> fontClass;
  std::uint16_t fontHeight = 240;  // twips; written with a font or font class
  std::optional<Rgba> color;
  std::optional<std::uint16_t> maxLength;
  struct Layout {
    std::uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
    std::uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    std::int16_t leading = 0;
  };
  std::optional<Layout> layout;
  std::string variableName;
  std::optional<std::string> initialText;
};
Tag defineEditText(const EditText& t);

struct TextRecord {
  std::optional<std::uint16_t> fontId;  // written with textHeight
  std::uint16_t textHeight = 240;
  std::optional<Rgba> color;
  std::optional<std::int16_t> xOffset, yOffset;
  struct Glyph {
    std::uint32_t index = 0;
    std::int32_t advance = 0;
  };
  std::vector<Glyph> glyphs;  // at most 255
};
// DefineText (RGB colours) or DefineText2 (RGBA).
Tag defineText(bool text2, std::uint16_t id, const Rect& bounds, const Matrix& m,
               const std::vector<TextRecord>& records);

struct FontGlyph {
  std::uint16_t code = 0;
  std::vector<std::uint8_t> shape;  // SHAPE records, e.g. ShapeBuilder::shape()
  std::int16_t advance = 0;
  Rect bounds;
};
struct KerningRecord {
  std::uint16_t left = 0, right = 0;
  std::int16_t adjustment = 0;
};
struct Font {
  std::uint16_t id = 0;
  std::string name;
  bool bold = false, italic = false, smallText = false;
  std::uint8_t language = 0;
  std::vector<FontGlyph> glyphs;  // codes ascending
  struct Layout {
    std::uint16_t ascent = 0, descent = 0;
    std::int16_t leading = 0;
    std::vector<KerningRecord> kerning;
  };
  std::optional<Layout> layout;  // advances and bounds come from the glyphs
  bool forceWideOffsets = false;
  bool narrowCodes = false;  // 8-bit codes (each code's low byte)
};
// DefineFont2 or DefineFont3 (same layout; 16-bit codes unless narrowCodes).
Tag defineFont2(const Font& f);
Tag defineFont3(const Font& f);

// DefineFont (10): the glyph offset table (from its own start) and the glyphs.
Tag defineFont(std::uint16_t id, const std::vector<std::vector<std::uint8_t>>& glyphShapes);
// DefineFontInfo (13) or DefineFontInfo2 (62, with the language byte): the
// name, the flags byte as given (SmallText 0x20, ShiftJIS 0x10, ANSI 0x08,
// Italic 0x04, Bold 0x02, WideCodes 0x01) and the code table (16-bit codes
// with WideCodes, else 8-bit).
Tag defineFontInfo(bool info2, std::uint16_t fontId, std::string_view name, std::uint8_t flags,
                   std::uint8_t language, const std::vector<std::uint16_t>& codes);
// DefineFont4 (91): flags (HasFontData 0x04, Italic 0x02, Bold 0x01), the
// name and the font file.
Tag defineFont4(std::uint16_t id, std::uint8_t flags, std::string_view name, std::span<const std::uint8_t> fontData);

struct AlignZone {
  std::uint16_t coordinate[2] = {0, 0};  // half-precision floats, as bits
  std::uint16_t range[2] = {0, 0};
  bool maskX = false, maskY = true;
};
Tag defineFontAlignZones(std::uint16_t fontId, std::uint8_t csmTableHint, const std::vector<AlignZone>& zones);

// --- Sound ---
struct Sound {
  std::uint16_t id = 0;
  std::uint8_t format = 0;  // 4 bits: 0 raw, 1 ADPCM, 2 MP3, 3 raw little-endian, ...
  std::uint8_t rate = 3;    // 2 bits: 5.5, 11, 22, 44 kHz
  bool sixteenBit = true, stereo = false;
  std::uint32_t sampleCount = 0;
  std::vector<std::uint8_t> data;
};
Tag defineSound(const Sound& s);
Tag startSound(std::uint16_t id, const SoundInfo& info);
Tag startSound2(std::string_view className, const SoundInfo& info);

}  // namespace swfw
