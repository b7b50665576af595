// tests/tools/swfwriter/swf_writer_test.cpp: exact bytes of the writer's
// encodings, records, tag headers, shapes and files; CWS output inflates to
// the FWS bytes. Reading them back is tested with the player's stream reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_records.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Serialises one tag through a TagStream, so the result holds the record header as well as the
// body; tests that read .body leave the header out.
Bytes tagBytes(const swfw::Tag& t) {
  swfw::TagStream s;
  s.add(t);
  return s.bytes();
}

TEST(SwfBytesTest, FieldWidths) {
  struct Case {
    std::int32_t value;
    int signedWidth;
  };
  // A signed width includes the sign bit: 20 is 10100, five bits plus a leading 0, so 6, and -20
  // fits the same 6 as 101100. Negative powers of two need one bit less than their positive twins
  // (-2 takes 2, 2 takes 3), and 0 needs no bits at all.
  const Case cases[] = {{0, 0}, {-1, 1}, {1, 2}, {-2, 2}, {2, 3}, {20, 6}, {-20, 6}, {32767, 16}, {-32768, 16}};
  for (const Case& c : cases) EXPECT_EQ(swfw::signedBits(c.value), c.signedWidth) << c.value;
  EXPECT_EQ(swfw::unsignedBits(0), 0);
  EXPECT_EQ(swfw::unsignedBits(1), 1);
  EXPECT_EQ(swfw::unsignedBits(0xFFFFFFFF), 32);
}

TEST(SwfBytesTest, EncodedU32AndBitsAlignBeforeBytes) {
  struct Case {
    std::uint32_t value;
    Bytes expected;
  };
  // Seven bits go in each byte, lowest group first, with the top bit set while more follow. 0x80
  // is the first value to need two bytes, and the full 32 bits need five, the last holding only
  // the top four.
  const Case cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x01}},
      {0x3FFF, {0xFF, 0x7F}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    swfw::SwfBytes b;
    b.encodedU32(c.value);
    EXPECT_EQ(b.take(), c.expected) << c.value;
  }
  // The width comes first, then the value: 101 and 11 make 10111, padded with zeros to 0xB8 when
  // u16 starts a new byte. Whole integers are little-endian (34 12), while bit fields run from the
  // highest bit down, so the 32-bit -2 ends in FE.
  swfw::SwfBytes b;
  b.ub(3, 5);
  b.sb(2, -1);
  b.u16(0x1234);  // closes the bit byte first
  b.sb(32, -2);
  EXPECT_EQ(b.take(), (Bytes{0xB8, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(SwfRecordsTest, ExactBytes) {
  struct Case {
    const char* name;
    Bytes actual;
    Bytes expected;
  };
  auto rect = [](swfw::Rect r) {
    swfw::SwfBytes b;
    swfw::writeRect(b, r);
    return b.take();
  };
  auto matrix = [](swfw::Matrix m) {
    swfw::SwfBytes b;
    swfw::writeMatrix(b, m);
    return b.take();
  };
  auto cxform = [](swfw::ColorTransform cx, bool alpha) {
    swfw::SwfBytes b;
    swfw::writeColorTransform(b, cx, alpha);
    return b.take();
  };
  // -1 fits in one signed bit, so the add terms shrink to the smallest width: flags 10, width
  // 0001, then 1, 0, 0 for red, green and blue give 0x86 0x00.
  swfw::ColorTransform redDown;
  redDown.redAdd = -1;
  swfw::ColorTransform halfAlpha;
  halfAlpha.alphaMult = 128;
  // Fields in a record share the width of the widest one. In stage_rect 11000 needs 15 bits, so
  // the record takes 5 + 4 * 15 = 65 bits, padded to 9 bytes. In alpha_mult_cxform the untouched
  // multipliers are 256, which needs 10 signed bits, so alpha's 128 is written in 10 as well.
  const Case cases[] = {
      {"empty_rect", rect({}), {0x00}},
      {"stage_rect", rect({0, 11000, 0, 8000}), {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}},
      {"identity_matrix", matrix({}), {0x00}},
      {"translate_matrix", matrix(swfw::Matrix::translate(20, -20)), {0x0C, 0xA5, 0x80}},
      // HasScale, 19 bits: a = 2.0, d = 1.0; no rotation; no translation.
      {"scale_matrix", matrix({0x20000, 0, 0, 0x10000, 0, 0}), {0xCD, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
      {"identity_cxform", cxform({}, true), {0x00}},
      {"add_only_cxform", cxform(redDown, false), {0x86, 0x00}},
      // Alpha multiplier alone counts only with alpha.
      {"alpha_ignored_without_alpha", cxform(halfAlpha, false), {0x00}},
      {"alpha_mult_cxform", cxform(halfAlpha, true), {0x69, 0x00, 0x40, 0x10, 0x02, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(SwfRecordsTest, SoundInfoFieldsFollowTheirFlags) {
  swfw::SoundInfo info;
  info.syncStop = true;
  info.loopCount = 3;
  // The flag byte 0x2C is 0x20 for syncStop, 0x08 for the envelope and 0x04 for the loop count.
  // The loop count is written before the envelope, whose one-byte point count precedes a 32-bit
  // position and two 16-bit levels.
  info.envelope = std::vector<swfw::SoundEnvelopePoint>{{0x10, 1, 2}};
  swfw::SwfBytes b;
  swfw::writeSoundInfo(b, info);
  EXPECT_EQ(b.take(), (Bytes{0x2C, 0x03, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}));
}

TEST(ShapeBuilderTest, ShapeWithStyleBytes) {
  swfw::ShapeBuilder s;
  std::uint32_t red = s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  // The edge stores its width less 2, so 6 bits appear as 0100. The end record is six zero bits
  // that straddle the last two bytes.
  s.fill1(red).lineBy(20, 0);
  // One RGB fill, no lines, 1 fill bit; a style change selecting fill 1, a
  // horizontal edge of 6 bits, the end record.
  EXPECT_EQ(s.shapeWithStyle(1), (Bytes{0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x13, 0xA0, 0xA0, 0x00}));
  // Version 3 adds alpha to the colour.
  EXPECT_EQ(s.shapeWithStyle(3), (Bytes{0x01, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x10, 0x13, 0xA0, 0xA0, 0x00}));
}

TEST(ShapeBuilderTest, StyleIndicesBeyondTheArraysWidenTheirFields) {
  swfw::ShapeBuilder s;
  s.addFill(swfw::FillStyle::solid({}));
  // Only one fill exists, which alone would need a single bit; the selected index has to widen the
  // field, or 5 would be cut off.
  s.fill0(5);
  Bytes bytes = s.shapeWithStyle(1);
  // Six bytes come before the bit counts: fill count, fill type, three colour bytes and line
  // count. The high half of byte 6 is the fill width, the low half the line width.
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(bytes[6], 0x30);  // 3 fill bits hold index 5
}

TEST(SwfTagsTest, HeadersShortUpTo62BytesThenLong) {
  EXPECT_EQ(tagBytes(swfw::showFrame()), (Bytes{0x40, 0x00}));
  EXPECT_EQ(tagBytes(swfw::endTag()), (Bytes{0x00, 0x00}));
  Bytes b62 = tagBytes({swfw::kDefineBinaryData, Bytes(62)});
  EXPECT_EQ(b62.size(), 64u);
  EXPECT_EQ(b62[0], 0xFE);  // 87 << 6 | 62
  EXPECT_EQ(b62[1], 0x15);
  // A length field of 63 marks the long form, so a body of exactly 63 bytes cannot use the short
  // one; its real length follows as 32 bits.
  Bytes b63 = tagBytes({swfw::kDefineBinaryData, Bytes(63)});
  EXPECT_EQ(Bytes(b63.begin(), b63.begin() + 6), (Bytes{0xFF, 0x15, 0x3F, 0x00, 0x00, 0x00}));
  // The third member asks for the long header even where the short one would do: 1 << 6 | 63 is
  // 0x7F, then a 32-bit length of 0.
  Bytes forced = tagBytes({swfw::kShowFrame, {}, true});
  EXPECT_EQ(forced, (Bytes{0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(SwfTagsTest, ExactBodies) {
  std::uint8_t digest[20];
  // Twenty different bytes, so a shifted or reordered digest shows up.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  Bytes stub = tagBytes(swfw::doAbcStub(digest));
  // 0x149D is tag 82 with length 29: nine bytes ahead of the digest plus its 20.
  Bytes stubHead = {0x9D, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_EQ(stub.size(), 2u + 29u);
  EXPECT_EQ(Bytes(stub.begin(), stub.begin() + 11), stubHead);
  EXPECT_EQ(Bytes(stub.begin() + 11, stub.end()), Bytes(digest, digest + 20));

  EXPECT_EQ(swfw::defineSceneAndFrameLabelData({{0, "A"}, {10, "B"}}, {{3, "x"}}).body,
            (Bytes{0x02, 0x00, 'A', 0, 0x0A, 'B', 0, 0x01, 0x03, 'x', 0}));

  swfw::PlaceObject p;
  p.depth = 2;
  p.characterId = 7;
  // A matrix that is set is written even when it is the identity, as one zero byte, and raises its
  // flag: 0x26 is name 0x20, matrix 0x04 and character 0x02.
  p.matrix = swfw::Matrix{};
  p.name = "n";
  EXPECT_EQ(swfw::placeObject2(p).body, (Bytes{0x26, 0x02, 0x00, 0x07, 0x00, 0x00, 'n', 0}));
  // placeObject3 has a second flag byte, where 0x08 marks the class name; the name goes between
  // the depth and the character id.
  p.className = "C";
  EXPECT_EQ(swfw::placeObject3(p).body, (Bytes{0x26, 0x08, 0x02, 0x00, 'C', 0, 0x07, 0x00, 0x00, 'n', 0}));

  swfw::TagStream inner;
  // The sprite's frame count of 2 comes from the showFrame tags in the stream, and the end tag is
  // not counted.
  inner.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  EXPECT_EQ(swfw::defineSprite(9, inner).body, (Bytes{0x09, 0x00, 0x02, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00}));
}

TEST(SwfTagsTest, FontOffsetsCountFromTheOffsetTable) {
  swfw::ShapeBuilder glyph;
  glyph.fill1(1).moveTo(0, 0).lineBy(100, 0).lineBy(0, 100).lineBy(-100, 0).lineBy(0, -100);
  swfw::Font f;
  f.id = 3;
  f.name = "F";
  f.glyphs = {{'A', glyph.shape(), 1024, {}}, {'B', glyph.shape(), 1024, {}}};
  f.layout = swfw::Font::Layout{900, 200, 0, {}};
  Bytes body = swfw::defineFont3(f).body;
  // id, flags (layout, wide codes), language, name, glyph count.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), (Bytes{0x03, 0x00, 0x84, 0x00, 0x01, 'F', 0x02, 0x00}));
  std::size_t table = 8;
  std::size_t shapeSize = glyph.shape().size();
  auto u16At = [&](std::size_t at) { return body[at] | body[at + 1] << 8; };
  // The table has three 16-bit entries, one for each glyph and a last one for the code table, so
  // the first shape starts 6 bytes after the table's start.
  EXPECT_EQ(u16At(table), 6);
  EXPECT_EQ(u16At(table + 2), 6 + static_cast<int>(shapeSize));
  std::size_t codes = table + u16At(table + 4);
  EXPECT_EQ(u16At(codes), 'A');
  EXPECT_EQ(u16At(codes + 2), 'B');
}

TEST(SwfFileTest, HeaderAndCompression) {
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader h;
  h.version = 9;
  h.frame = {};
  Bytes fws = swfw::writeSwf(h, tags);
  Bytes expected = {'F', 'W', 'S', 9, 27, 0, 0, 0,       // signature, version, length
                    0x00, 0x00, 0x18, 0x01, 0x00,         // empty RECT, 24 fps, 1 frame
                    0x44, 0x11, 0x08, 0x00, 0x00, 0x00,   // FileAttributes
                    0x40, 0x00, 0x00, 0x00};              // ShowFrame, End
  // The length field covers the whole uncompressed file, its own header included: 8 + 5 + 6 + 4 =
  // 23. This value, not the literal above, is the one compared.
  expected[4] = static_cast<std::uint8_t>(expected.size());
  EXPECT_EQ(fws, expected);

  Bytes cws = swfw::writeSwf(h, tags, swfw::Compression::kZlib);
  ASSERT_GT(cws.size(), 8u);
  // The first 8 bytes stay uncompressed, and the length is still that of the FWS file, not of the
  // shorter or longer compressed data.
  EXPECT_EQ(Bytes(cws.begin(), cws.begin() + 8),
            (Bytes{'C', 'W', 'S', 9, static_cast<std::uint8_t>(fws.size()), 0, 0, 0}));
  Bytes inflated(fws.size() - 8);
  // uncompress takes the buffer's capacity here and puts the number of bytes written in its place,
  // so the later size check catches output that is too short.
  uLongf size = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &size, cws.data() + 8, cws.size() - 8), Z_OK);
  EXPECT_EQ(size, inflated.size());
  EXPECT_EQ(inflated, Bytes(fws.begin() + 8, fws.end()));

  h.frameCount = 16;  // an explicit count wins over the ShowFrame tags
  // Byte 11 is the low byte of the frame count only because the empty RECT takes one byte: 8
  // header bytes, 1 for the RECT, 2 for the rate.
  EXPECT_EQ(swfw::writeSwf(h, tags)[11], 16);
}

}  // namespace
