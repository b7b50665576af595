// tools/swfwriter/swf_tags.cpp: tag bodies.
#include "tools/swfwriter/swf_tags.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace swfw {

namespace {

// Builds the bodies of SWF tags. Builders write their fields into a local SwfBytes in the order
// the format lays them out, and swfTagOf closes open bits, moves the bytes out and pairs them with
// the tag code. Headers are added later by TagStream::add. Variants of a tag share a helper, as
// the PlaceObject, font, button and symbol tags do. Scripts, filter lists and a sprite's inner
// tags arrive as finished bytes and are appended unchanged. Field limits are checked by
// assertions, while a zlib failure throws.
Tag swfTagOf(std::uint16_t code, SwfBytes& body) { return Tag{code, body.take()}; }

// Compresses at the highest level into a buffer of worst-case size, then trims it to the size
// compress2 reports. The result carries no length of its own, so callers put it last in the tag,
// where the body's end closes it.
std::vector<std::uint8_t> zlibCompressForTag(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib failed to compress tag data");
  out.resize(size);
  return out;
}

// Writes a 16-bit count, then an id and a NUL-terminated name per entry. The symbol, export and
// import tags share this list.
void writeSwfSymbolEntries(SwfBytes& b, const std::vector<SymbolEntry>& entries) {
  assert(entries.size() <= 0xFFFF && "too many symbols for one tag");
  b.u16(static_cast<std::uint16_t>(entries.size()));
  for (const SymbolEntry& e : entries) {
    b.u16(e.id);
    b.string(e.name);
  }
}

// Serves both PlaceObject2 and PlaceObject3. The third form adds a second flags byte and the
// fields it announces; the second form asserts that none of those fields is set.
Tag swfPlaceObjectTag(const PlaceObject& p, bool third) {
  SwfBytes b;
  std::uint8_t f = 0;
  // The flags record presence, not value: a ratio or clip depth set to 0 is still flagged and
  // written.
  if (p.clipActions) f |= 0x80;
  if (p.clipDepth) f |= 0x40;
  if (p.name) f |= 0x20;
  if (p.ratio) f |= 0x10;
  if (p.colorTransform) f |= 0x08;
  if (p.matrix) f |= 0x04;
  if (p.characterId) f |= 0x02;
  if (p.move) f |= 0x01;
  b.u8(f);
  if (third) {
    std::uint8_t g = 0;
    if (p.hasImage) g |= 0x10;
    if (p.className) g |= 0x08;
    if (p.cacheAsBitmap) g |= 0x04;
    if (p.blendMode) g |= 0x02;
    if (p.filterList) g |= 0x01;
    b.u8(g);
  } else {
    assert(!p.className && !p.hasImage && !p.filterList && !p.blendMode && !p.cacheAsBitmap &&
           "field of PlaceObject3 in a PlaceObject2");
  }
  b.u16(p.depth);
  // From here on a reader finds fields by position alone, guided by the flags. The order is not
  // that of the flag bits: the class name, flagged in the second byte, comes before the character
  // id, flagged in the first.
  if (p.className) b.string(*p.className);
  if (p.characterId) b.u16(*p.characterId);
  if (p.matrix) writeMatrix(b, *p.matrix);
  if (p.colorTransform) writeColorTransform(b, *p.colorTransform, true);
  if (p.ratio) b.u16(*p.ratio);
  if (p.name) b.string(*p.name);
  if (p.clipDepth) b.u16(*p.clipDepth);
  // The list must already hold its count byte, as filterList produces it, since nothing is added
  // here.
  if (p.filterList) b.raw(*p.filterList);
  if (p.blendMode) b.u8(*p.blendMode);
  if (p.cacheAsBitmap) b.u8(*p.cacheAsBitmap);
  // Clip actions come last and bring their own structure and end marker; they are copied as given.
  if (p.clipActions) b.raw(*p.clipActions);
  return swfTagOf(third ? kPlaceObject3 : kPlaceObject2, b);
}

void writeSwfButtonRecords(SwfBytes& b, const std::vector<ButtonRecord>& records, bool second) {
  for (const ButtonRecord& r : records) {
    // A record with no states would start with a zero byte, which a reader takes for the end of
    // the list. The upper four bits are refused because this writer has no fields for what they
    // would announce.
    assert(r.states != 0 && (r.states & 0xF0) == 0 && "a button record needs a state and no other bits");
    b.u8(r.states);
    b.u16(r.characterId);
    b.u16(r.depth);
    writeMatrix(b, r.matrix);
    // Only the DefineButton2 form has a colour transform per record, in the layout with alpha.
    if (second) writeColorTransform(b, r.colorTransform, true);
  }
  b.u8(0);  // CharacterEndFlag
}

// Writes the layout shared by DefineFont2 and DefineFont3. Shape sizes are summed first because
// the offset width must be known before the flags and the table go out. Shapes, codes, advances
// and bounds are separate runs in the same glyph order, so an index means the same glyph in all of
// them.
Tag swfFontTag(std::uint16_t code, const Font& f) {
  const std::size_t n = f.glyphs.size();
  assert(n <= 0xFFFF && f.name.size() <= 0xFF && "font too large for its fields");
  // Offsets count from the start of the offset table; the code-table offset
  // is its last entry.
  std::size_t shapeBytes = 0;
  for (const FontGlyph& g : f.glyphs) shapeBytes += g.shape.size();
  // The code-table offset is the largest entry, so testing it for the 16-bit case decides for the
  // whole table. Two glyphs with 100 shape bytes give 3 * 2 + 100 = 106, which stays narrow.
  bool wide = f.forceWideOffsets || (n + 1) * 2 + shapeBytes > 0xFFFF;
  std::size_t entry = wide ? 4 : 2;

  SwfBytes b;
  b.u16(f.id);
  std::uint8_t flags = f.narrowCodes ? 0x00 : 0x04;  // wide codes
  if (f.layout) flags |= 0x80;
  if (f.smallText) flags |= 0x20;
  if (wide) flags |= 0x08;
  if (f.italic) flags |= 0x02;
  if (f.bold) flags |= 0x01;
  b.u8(flags);
  b.u8(f.language);
  // The name has a length byte in front and no terminating NUL, unlike names written with
  // string().
  b.u8(static_cast<std::uint8_t>(f.name.size()));
  for (char c : f.name) b.u8(static_cast<std::uint8_t>(c));
  b.u16(static_cast<std::uint16_t>(n));
  // The first shape starts right after the table, which has one entry more than there are glyphs.
  // With narrow offsets and shapes of 10 and 20 bytes the entries are 6, 16 and 36.
  std::size_t offset = (n + 1) * entry;
  auto writeOffset = [&](std::size_t v) {
    if (wide)
      b.u32(static_cast<std::uint32_t>(v));
    else
      b.u16(static_cast<std::uint16_t>(v));
  };
  for (const FontGlyph& g : f.glyphs) {
    writeOffset(offset);
    offset += g.shape.size();
  }
  writeOffset(offset);
  for (const FontGlyph& g : f.glyphs) b.raw(g.shape);
  for (const FontGlyph& g : f.glyphs) {
    if (f.narrowCodes) {
      // Only the low byte of the code is written, so narrow codes need characters below 256.
      b.u8(static_cast<std::uint8_t>(g.code));
    } else {
      b.u16(g.code);
    }
  }
  // The layout block has no size of its own; its flag was set above from the same test, and the
  // two must agree.
  if (f.layout) {
    b.u16(f.layout->ascent);
    b.u16(f.layout->descent);
    b.s16(f.layout->leading);
    // Advances and bounds are taken from the glyphs but written only with a layout; without one
    // they are ignored.
    for (const FontGlyph& g : f.glyphs) b.s16(g.advance);
    for (const FontGlyph& g : f.glyphs) writeRect(b, g.bounds);
    // The kerning count is written even when there are no pairs.
    b.u16(static_cast<std::uint16_t>(f.layout->kerning.size()));
    for (const KerningRecord& k : f.layout->kerning) {
      b.u16(k.left);
      b.u16(k.right);
      b.s16(k.adjustment);
    }
  }
  return swfTagOf(code, b);
}

}  // namespace

Tag endTag() { return Tag{kEnd, {}}; }
Tag showFrame() { return Tag{kShowFrame, {}}; }

Tag fileAttributes(std::uint32_t flags) {
  SwfBytes b;
  b.u32(flags);
  return swfTagOf(kFileAttributes, b);
}

Tag metadata(std::string_view xml) {
  SwfBytes b;
  b.string(xml);
  return swfTagOf(kMetadata, b);
}

// The tag stores three bytes; the alpha of the colour is dropped.
Tag setBackgroundColor(Rgba color) {
  SwfBytes b;
  b.rgb(color);
  return swfTagOf(kSetBackgroundColor, b);
}

Tag frameLabel(std::string_view name) {
  SwfBytes b;
  b.string(name);
  return swfTagOf(kFrameLabel, b);
}

Tag scriptLimits(std::uint16_t maxRecursionDepth, std::uint16_t timeoutSeconds) {
  SwfBytes b;
  b.u16(maxRecursionDepth);
  b.u16(timeoutSeconds);
  return swfTagOf(kScriptLimits, b);
}

Tag setTabIndex(std::uint16_t depth, std::uint16_t tabIndex) {
  SwfBytes b;
  b.u16(depth);
  b.u16(tabIndex);
  return swfTagOf(kSetTabIndex, b);
}

// The action bytes are the whole body. No end action is appended, so the caller supplies it.
Tag doAction(std::span<const std::uint8_t> actions) {
  return Tag{kDoAction, std::vector<std::uint8_t>(actions.begin(), actions.end())};
}

Tag doInitAction(std::uint16_t spriteId, std::span<const std::uint8_t> actions) {
  SwfBytes b;
  b.u16(spriteId);
  b.raw(actions);
  return swfTagOf(kDoInitAction, b);
}

Tag defineSceneAndFrameLabelData(const std::vector<SceneEntry>& scenes, const std::vector<FrameLabelEntry>& labels) {
  SwfBytes b;
  // Both lists are led by a variable-length count, and an empty list still writes its zero count.
  // A scene's offset and a label's frame use the same encoding.
  b.encodedU32(static_cast<std::uint32_t>(scenes.size()));
  for (const SceneEntry& s : scenes) {
    b.encodedU32(s.frameOffset);
    b.string(s.name);
  }
  b.encodedU32(static_cast<std::uint32_t>(labels.size()));
  for (const FrameLabelEntry& l : labels) {
    b.encodedU32(l.frame);
    b.string(l.name);
  }
  return swfTagOf(kDefineSceneAndFrameLabelData, b);
}

Tag doAbc(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc) {
  SwfBytes b;
  b.u32(flags);
  b.string(name);
  // The block has no length field; it runs to the end of the tag, so nothing may be written after
  // it.
  b.raw(abc);
  return swfTagOf(kDoAbc, b);
}

Tag doAbcOld(std::span<const std::uint8_t> abc) { return Tag{kDoAbcOld, std::vector<std::uint8_t>(abc.begin(), abc.end())}; }

// Builds a 24-byte stand-alone block, the zero word and the 20 digest bytes, and wraps it as doAbc
// does. The fixed span extent makes the digest length part of the type.
Tag doAbcStub(std::span<const std::uint8_t, 20> digest) {
  SwfBytes stub;
  stub.u32(0);  // version word 0: the block is named by its digest
  stub.raw(digest);
  // Only whole bytes were written, so bytes() is complete without align(); doAbc copies them
  // before stub goes away.
  return doAbc(1, "", stub.bytes());
}

Tag symbolClass(const std::vector<SymbolEntry>& symbols) {
  SwfBytes b;
  writeSwfSymbolEntries(b, symbols);
  return swfTagOf(kSymbolClass, b);
}

Tag exportAssets(const std::vector<SymbolEntry>& assets) {
  SwfBytes b;
  writeSwfSymbolEntries(b, assets);
  return swfTagOf(kExportAssets, b);
}

Tag importAssets(std::string_view url, const std::vector<SymbolEntry>& assets) {
  SwfBytes b;
  b.string(url);
  writeSwfSymbolEntries(b, assets);
  return swfTagOf(kImportAssets, b);
}

Tag importAssets2(std::string_view url, const std::vector<SymbolEntry>& assets) {
  SwfBytes b;
  b.string(url);
  b.u8(1);  // reserved, must be 1
  b.u8(0);
  writeSwfSymbolEntries(b, assets);
  return swfTagOf(kImportAssets2, b);
}

Tag placeObject2(const PlaceObject& p) { return swfPlaceObjectTag(p, false); }
Tag placeObject3(const PlaceObject& p) { return swfPlaceObjectTag(p, true); }

Tag placeObject(std::uint16_t id, std::uint16_t depth, const Matrix& m, const std::optional<ColorTransform>& cx) {
  SwfBytes b;
  b.u16(id);
  b.u16(depth);
  writeMatrix(b, m);
  // No flag marks the colour transform. A reader learns of it from bytes left in the body after
  // the matrix, so it must stay last. This older tag uses the form without alpha.
  if (cx) writeColorTransform(b, *cx, false);
  return swfTagOf(kPlaceObject, b);
}

Tag removeObject(std::uint16_t id, std::uint16_t depth) {
  SwfBytes b;
  b.u16(id);
  b.u16(depth);
  return swfTagOf(kRemoveObject, b);
}

Tag removeObject2(std::uint16_t depth) {
  SwfBytes b;
  b.u16(depth);
  return swfTagOf(kRemoveObject2, b);
}

Tag placeImage(std::uint16_t bitmapId, std::uint16_t depth, const Rect& bounds) {
  SwfBytes b;
  b.u16(bitmapId);
  b.u16(depth);
  writeRect(b, bounds);
  return swfTagOf(kPlaceImage, b);
}

// Versions 1 to 4 share this path. The edge bounds and the extra flags are written for version 4
// only and ignored otherwise.
Tag defineShape(int version, std::uint16_t id, const Rect& bounds, const ShapeBuilder& shape, const Rect& edgeBounds,
                std::uint8_t shape4Flags) {
  static constexpr std::uint16_t kCodes[] = {kDefineShape, kDefineShape2, kDefineShape3, kDefineShape4};
  assert(version >= 1 && version <= 4 && "shape versions are 1 to 4");
  SwfBytes b;
  b.u16(id);
  writeRect(b, bounds);
  if (version == 4) {
    writeRect(b, edgeBounds);
    b.u8(shape4Flags);
  }
  // The same version goes to the shape builder and picks the tag code, so the encoding of the
  // styles and the tag stay in step.
  b.raw(shape.shapeWithStyle(version));
  return swfTagOf(kCodes[version - 1], b);
}

// Edge bounds decide the version: with both present the tag is DefineMorphShape2 and h.flags is
// written, with neither it is DefineMorphShape and h.flags is ignored. The rest, after the bounds,
// is the caller's finished bytes.
Tag defineMorphShape(const MorphShapeHeader& h, std::span<const std::uint8_t> rest) {
  assert(h.startEdgeBounds.has_value() == h.endEdgeBounds.has_value() && "version 2 needs both edge bounds");
  bool second = h.startEdgeBounds.has_value();
  SwfBytes b;
  b.u16(h.id);
  writeRect(b, h.startBounds);
  writeRect(b, h.endBounds);
  if (second) {
    writeRect(b, *h.startEdgeBounds);
    writeRect(b, *h.endEdgeBounds);
    b.u8(h.flags);
  }
  b.raw(rest);
  return swfTagOf(second ? kDefineMorphShape2 : kDefineMorphShape, b);
}

Tag defineSprite(std::uint16_t id, const TagStream& tags) {
  SwfBytes b;
  b.u16(id);
  // The count covers ShowFrame tags put in through add(); those appended with TagStream::raw are
  // not included. No End tag is added for the inner stream either.
  b.u16(tags.frameCount());
  b.raw(tags.bytes());
  return swfTagOf(kDefineSprite, b);
}

Tag defineBinaryData(std::uint16_t id, std::span<const std::uint8_t> data) {
  SwfBytes b;
  b.u16(id);
  // Four reserved zero bytes stand between the id and the data.
  b.u32(0);
  b.raw(data);
  return swfTagOf(kDefineBinaryData, b);
}

Tag defineScalingGrid(std::uint16_t id, const Rect& splitter) {
  SwfBytes b;
  b.u16(id);
  writeRect(b, splitter);
  return swfTagOf(kDefineScalingGrid, b);
}

Tag freeCharacter(std::uint16_t id) {
  SwfBytes b;
  b.u16(id);
  return swfTagOf(kFreeCharacter, b);
}

Tag defineVideoStream(std::uint16_t id, std::uint16_t numFrames, std::uint16_t width, std::uint16_t height,
                      std::uint8_t flags, std::uint8_t codec) {
  SwfBytes b;
  b.u16(id);
  b.u16(numFrames);
  b.u16(width);
  b.u16(height);
  b.u8(flags);
  b.u8(codec);
  return swfTagOf(kDefineVideoStream, b);
}

Tag videoFrame(std::uint16_t streamId, std::uint16_t frameNum, std::span<const std::uint8_t> data) {
  SwfBytes b;
  b.u16(streamId);
  b.u16(frameNum);
  b.raw(data);
  return swfTagOf(kVideoFrame, b);
}

// The tables carry no character id; they are the whole body.
Tag jpegTables(std::span<const std::uint8_t> tables) {
  return Tag{kJpegTables, std::vector<std::uint8_t>(tables.begin(), tables.end())};
}

Tag defineBits(std::uint16_t id, std::span<const std::uint8_t> jpeg) {
  SwfBytes b;
  b.u16(id);
  b.raw(jpeg);
  return swfTagOf(kDefineBits, b);
}

Tag defineBitsJpeg2(std::uint16_t id, std::span<const std::uint8_t> image) {
  SwfBytes b;
  b.u16(id);
  b.raw(image);
  return swfTagOf(kDefineBitsJpeg2, b);
}

Tag defineBitsJpeg3(std::uint16_t id, std::span<const std::uint8_t> image, std::span<const std::uint8_t> alpha) {
  SwfBytes b;
  b.u16(id);
  // The image length tells a reader where the image stops and the compressed alpha begins. Alpha
  // is passed uncompressed and packed here.
  b.u32(static_cast<std::uint32_t>(image.size()));
  b.raw(image);
  b.raw(zlibCompressForTag(alpha));
  return swfTagOf(kDefineBitsJpeg3, b);
}

// Takes the pixel data uncompressed and packs it here. For format 3 the colour table entries must
// lead that data, since only their number is written apart; other formats ignore colorTableSize.
Tag defineBitsLossless(bool withAlpha, std::uint16_t id, std::uint8_t format, std::uint16_t width,
                       std::uint16_t height, std::span<const std::uint8_t> data, std::uint16_t colorTableSize) {
  assert((format == 3 || format == 4 || format == 5) && "lossless formats are 3, 4 and 5");
  SwfBytes b;
  b.u16(id);
  b.u8(format);
  b.u16(width);
  b.u16(height);
  if (format == 3) {
    assert(colorTableSize >= 1 && colorTableSize <= 256 && "a colour table has 1 to 256 entries");
    // Storing one less than the size lets 256 entries fit in a byte, as 255.
    b.u8(static_cast<std::uint8_t>(colorTableSize - 1));
  }
  b.raw(zlibCompressForTag(data));
  return swfTagOf(withAlpha ? kDefineBitsLossless2 : kDefineBitsLossless, b);
}

Tag defineButton(std::uint16_t id, const std::vector<ButtonRecord>& records, std::span<const std::uint8_t> actions) {
  SwfBytes b;
  b.u16(id);
  writeSwfButtonRecords(b, records, false);
  b.raw(actions);
  return swfTagOf(kDefineButton, b);
}

Tag defineButton2(std::uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions) {
  // The records go into their own buffer first because the offset in front of them depends on
  // their size: 20 bytes of records give 2 + 20 = 22.
  SwfBytes recordBytes;
  writeSwfButtonRecords(recordBytes, records, true);
  SwfBytes b;
  b.u16(id);
  b.u8(trackAsMenu ? 1 : 0);
  // ActionOffset counts from its own first byte to the first condition
  // action; 0 means none.
  b.u16(actions.empty() ? 0 : static_cast<std::uint16_t>(2 + recordBytes.size()));
  // The record list ends with a whole zero byte, so no bits are pending and bytes() and size()
  // cover all of it.
  b.raw(recordBytes.bytes());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const ButtonCondAction& a = actions[i];
    bool last = i + 1 == actions.size();
    // The size counts the two 16-bit fields of the entry as well, so 10 action bytes give 14 and
    // lead to the next entry. 0 marks the last one, which runs to the end of the tag.
    b.u16(last ? 0 : static_cast<std::uint16_t>(4 + a.actions.size()));
    b.u16(a.conditions);
    b.raw(a.actions);
  }
  return swfTagOf(kDefineButton2, b);
}

Tag defineEditText(const EditText& t) {
  SwfBytes b;
  b.u16(t.id);
  writeRect(b, t.bounds);
  // Sixteen single bits follow, filling exactly two bytes, so the next field starts aligned
  // without padding. Their order is fixed by the format; the optional fields below must test the
  // same members.
  b.bit(t.initialText.has_value());
  b.bit(t.wordWrap);
  b.bit(t.multiline);
  b.bit(t.password);
  b.bit(t.readOnly);
  b.bit(t.color.has_value());
  b.bit(t.maxLength.has_value());
  b.bit(t.fontId.has_value());
  b.bit(t.fontClass.has_value());
  b.bit(t.autoSize);
  b.bit(t.layout.has_value());
  b.bit(t.noSelect);
  b.bit(t.border);
  b.bit(t.wasStatic);
  b.bit(t.html);
  b.bit(t.useOutlines);
  if (t.fontId) b.u16(*t.fontId);
  if (t.fontClass) b.string(*t.fontClass);
  // The height belongs to a font given either by id or by class, so it is written once for either
  // and left out without one.
  if (t.fontId || t.fontClass) b.u16(t.fontHeight);
  if (t.color) b.rgba(*t.color);
  if (t.maxLength) b.u16(*t.maxLength);
  if (t.layout) {
    b.u8(t.layout->align);
    b.u16(t.layout->leftMargin);
    b.u16(t.layout->rightMargin);
    b.u16(t.layout->indent);
    b.s16(t.layout->leading);
  }
  // The variable name has no flag and is written even when empty, as a lone NUL. The initial text
  // comes after it.
  b.string(t.variableName);
  if (t.initialText) b.string(*t.initialText);
  return swfTagOf(kDefineEditText, b);
}

Tag defineText(bool text2, std::uint16_t id, const Rect& bounds, const Matrix& m,
               const std::vector<TextRecord>& records) {
  // The index and advance widths are written once, ahead of the records, so a first pass over the
  // glyphs of all records finds the largest need.
  std::uint32_t maxIndex = 0;
  int advanceBits = 0;
  for (const TextRecord& r : records)
    for (const TextRecord::Glyph& g : r.glyphs) {
      maxIndex = std::max(maxIndex, g.index);
      advanceBits = std::max(advanceBits, signedBits(g.advance));
    }
  // A highest index of 5 gives 3 bits, and an advance of 200 gives 9 with its sign bit. If the
  // highest index is 0 the width is 0 and ub writes nothing for the indices.
  int glyphBits = unsignedBits(maxIndex);

  SwfBytes b;
  b.u16(id);
  writeRect(b, bounds);
  writeMatrix(b, m);
  b.u8(static_cast<std::uint8_t>(glyphBits));
  b.u8(static_cast<std::uint8_t>(advanceBits));
  for (const TextRecord& r : records) {
    assert(r.glyphs.size() <= 255 && "a text record holds at most 255 glyphs");
    // The top bit marks a text record and keeps its first byte apart from the zero that ends the
    // list, even when no style field is set.
    std::uint8_t flags = 0x80;
    if (r.fontId) flags |= 0x08;
    if (r.color) flags |= 0x04;
    if (r.yOffset) flags |= 0x02;
    if (r.xOffset) flags |= 0x01;
    b.u8(flags);
    if (r.fontId) b.u16(*r.fontId);
    if (r.color) {
      if (text2)
        b.rgba(*r.color);
      else
        b.rgb(*r.color);
    }
    // The x offset is written before the y offset, although its flag is the lower bit. The text
    // height follows both, yet depends on the font flag.
    if (r.xOffset) b.s16(*r.xOffset);
    if (r.yOffset) b.s16(*r.yOffset);
    if (r.fontId) b.u16(r.textHeight);
    b.u8(static_cast<std::uint8_t>(r.glyphs.size()));
    for (const TextRecord::Glyph& g : r.glyphs) {
      b.ub(glyphBits, g.index);
      b.sb(advanceBits, g.advance);
    }
    b.align();
  }
  b.u8(0);  // EndOfRecordsFlag
  return swfTagOf(text2 ? kDefineText2 : kDefineText, b);
}

Tag defineFont2(const Font& f) { return swfFontTag(kDefineFont2, f); }
Tag defineFont3(const Font& f) { return swfFontTag(kDefineFont3, f); }

Tag defineFont(std::uint16_t id, const std::vector<std::vector<std::uint8_t>>& glyphShapes) {
  SwfBytes b;
  b.u16(id);
  // Offsets count from the start of the table, which here has no extra closing entry. Shapes of 10
  // and 20 bytes in a two-glyph font get offsets 4 and 14.
  std::size_t offset = glyphShapes.size() * 2;
  for (const auto& g : glyphShapes) {
    assert(offset <= 0xFFFF && "DefineFont offsets are 16-bit");
    b.u16(static_cast<std::uint16_t>(offset));
    offset += g.size();
  }
  for (const auto& g : glyphShapes) b.raw(g);
  return swfTagOf(kDefineFont, b);
}

Tag defineFontInfo(bool info2, std::uint16_t fontId, std::string_view name, std::uint8_t flags,
                   std::uint8_t language, const std::vector<std::uint16_t>& codes) {
  assert(name.size() <= 0xFF && "a font name has at most 255 bytes");
  SwfBytes b;
  b.u16(fontId);
  b.u8(static_cast<std::uint8_t>(name.size()));
  for (char c : name) b.u8(static_cast<std::uint8_t>(c));
  b.u8(flags);
  // Only DefineFontInfo2 has the language byte; the older tag ignores the argument.
  if (info2) b.u8(language);
  for (std::uint16_t code : codes) {
    // The caller's flags go out as given, and bit 0 of them also sets the code width here, so flag
    // and data agree. No count is written; the codes run to the end of the tag.
    if (flags & 0x01)
      b.u16(code);
    else
      b.u8(static_cast<std::uint8_t>(code));
  }
  return swfTagOf(info2 ? kDefineFontInfo2 : kDefineFontInfo, b);
}

Tag defineFont4(std::uint16_t id, std::uint8_t flags, std::string_view name, std::span<const std::uint8_t> fontData) {
  SwfBytes b;
  b.u16(id);
  b.u8(flags);
  b.string(name);
  b.raw(fontData);
  return swfTagOf(kDefineFont4, b);
}

Tag defineFontAlignZones(std::uint16_t fontId, std::uint8_t csmTableHint, const std::vector<AlignZone>& zones) {
  SwfBytes b;
  b.u16(fontId);
  // The hint occupies the top two bits of its byte: 2 becomes 0x80. Higher bits of the argument
  // are masked off.
  b.u8(static_cast<std::uint8_t>((csmTableHint & 3) << 6));
  for (const AlignZone& z : zones) {
    // Each zone is 10 bytes: this count, two pairs of 16-bit values and the mask byte. The number
    // of zones is not stored, so the list must match the font's glyphs.
    b.u8(2);  // NumZoneData
    for (int i = 0; i < 2; ++i) {
      b.u16(z.coordinate[i]);
      b.u16(z.range[i]);
    }
    b.u8(static_cast<std::uint8_t>((z.maskY ? 2 : 0) | (z.maskX ? 1 : 0)));
  }
  return swfTagOf(kDefineFontAlignZones, b);
}

Tag defineSound(const Sound& s) {
  SwfBytes b;
  b.u16(s.id);
  // The four bit fields add up to one byte: format 2 at rate 3, 16-bit and stereo gives 0x2F. A
  // format above 15 or a rate above 3 fails the assertion in ub.
  b.ub(4, s.format);
  b.ub(2, s.rate);
  b.bit(s.sixteenBit);
  b.bit(s.stereo);
  b.u32(s.sampleCount);
  b.raw(s.data);
  return swfTagOf(kDefineSound, b);
}

Tag startSound(std::uint16_t id, const SoundInfo& info) {
  SwfBytes b;
  b.u16(id);
  writeSoundInfo(b, info);
  return swfTagOf(kStartSound, b);
}

// Differs from startSound only in naming the sound by class instead of by id; the sound info that
// follows is the same.
Tag startSound2(std::string_view className, const SoundInfo& info) {
  SwfBytes b;
  b.string(className);
  writeSoundInfo(b, info);
  return swfTagOf(kStartSound2, b);
}

}  // namespace swfw
