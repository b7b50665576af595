// tests/player/swf/s_parser_test.cpp: tag headers in both forms with their
// waiting and corrupt results, the variable-length and bit-packed reads, the
// checked reads, and records written by the SWF writer read back.
#include "player/swf/s_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/swfwriter/swf_records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reader is handed b's data pointer, so the vector has to outlive the returned reader. The
// default end of -2 is replaced by the vector's length, while -1 goes to attach unchanged: the
// cases below that use it expect a missing body to be waited for, not called corrupt.
SParser readerOver(const Bytes& b, std::int32_t end = -2) {
  SParser r;
  r.attach(b.data(), 0, end == -2 ? static_cast<std::int32_t>(b.size()) : end, static_cast<std::int32_t>(b.size()));
  return r;
}

TEST(SParserTest, TagHeaders) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t end;  // -2: the bytes' length
    std::int32_t expected;
    std::int32_t posAfter;
    bool error;
  };
  // A header is a little-endian word with the tag code above six length bits. 0x0045 is tag 1 with
  // a 5-byte body; 0x15FF is tag 87 with all six length bits set, so a 32-bit length follows. A
  // waiting result puts the position back at 0, while a corrupt one leaves it behind the header,
  // at 2 or 6.
  const Case cases[] = {
      {"show_frame", {0x40, 0x00}, -2, 1, 2, false},
      {"end", {0x00, 0x00}, -2, 0, 2, false},
      {"long_form_small_body", {0xFF, 0x15, 0x05, 0, 0, 0, 1, 2, 3, 4, 5}, -2, 87, 6, false},
      {"long_length_top_bit", {0xFF, 0x15, 0x00, 0x00, 0x00, 0x80}, -1, SParser::kTagCorrupt, 6, false},
      {"one_byte", {0x40}, -2, SParser::kTagIncomplete, 0, false},
      {"body_missing", {0x45, 0x00, 1, 2, 3}, -1, SParser::kTagIncomplete, 0, false},
      {"long_length_missing", {0xFF, 0x15, 0x05, 0x00}, -1, SParser::kTagIncomplete, 0, false},
      // A body that would end past the movie can never arrive.
      {"body_past_end", {0x45, 0x00, 1, 2, 3}, 5, SParser::kTagCorrupt, 2, false},
      // pos + 0x7FFFFFFF would overflow a 32-bit end.
      {"length_wraps", {0xFF, 0x15, 0xFF, 0xFF, 0xFF, 0x7F}, -1, SParser::kTagCorrupt, 6, false},
  };
  for (const Case& c : cases) {
    SParser r = readerOver(c.bytes, c.end);
    EXPECT_EQ(r.getTag(static_cast<std::int32_t>(c.bytes.size())), c.expected) << c.name;
    EXPECT_EQ(r.m_pos, c.posAfter) << c.name;
    EXPECT_EQ(r.m_error, c.error) << c.name;
  }
}

TEST(SParserTest, IncompleteTagIsReadAgainOnceItsBytesArrive) {
  // The first tag takes 6 header bytes and 5 body bytes, so it is whole at 11 available bytes and
  // still one short at 10. The short tag behind it ends at 13.
  const Bytes b = {0xFF, 0x15, 0x05, 0, 0, 0, 1, 2, 3, 4, 5, 0x40, 0x00};
  SParser r = readerOver(b);
  for (std::int32_t available : {0, 1, 3, 6, 10}) {
    EXPECT_EQ(r.getTag(available), SParser::kTagIncomplete) << available;
    EXPECT_EQ(r.m_pos, 0);
  }
  EXPECT_EQ(r.m_tagCode >> 6, 87) << "the raw header word tells which tag is pending";
  EXPECT_EQ(r.getTag(11), 87);
  EXPECT_EQ(r.m_tagEnd, 11);
  // getTag leaves the position at the start of the body, here 6. The caller has to move to
  // m_tagEnd itself, or the body bytes would be taken for the next header.
  r.m_pos = r.m_tagEnd;
  EXPECT_EQ(r.getTag(13), 1);
}

TEST(SParserTest, PositionOutsideTheDataIsCorruptAndSticky) {
  const Bytes b = {0x40, 0x00};
  SParser r = readerOver(b);
  // Position 3 lies outside the two bytes, so unlike the corrupt lengths in the header table this
  // failure sets m_error as well.
  r.m_pos = 3;
  EXPECT_EQ(r.getTag(2), SParser::kTagCorrupt);
  EXPECT_TRUE(r.m_error);
  r.m_pos = 0;
  EXPECT_EQ(r.getTag(2), 1);
  EXPECT_TRUE(r.m_error) << "the error flag is never cleared by the reader";
}

TEST(SParserTest, EncodedU32AndBits) {
  struct Case {
    Bytes bytes;
    std::uint32_t value;
    std::int32_t length;
  };
  // Seven bits come from each byte, lowest group first, and the high bit asks for another byte:
  // 0x80 0x01 gives 0 + (1 << 7) = 0x80. The fifth byte has room for just four more bits, so 0x0F
  // and 0xFF there give the same value.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 0x7F, 1},
      {{0x80, 0x01}, 0x80, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 5},  // the fifth byte ends whatever its high bit
  };
  for (const Case& c : cases) {
    SParser r = readerOver(c.bytes);
    EXPECT_EQ(r.getEncodedU32(), c.value);
    EXPECT_EQ(r.m_pos, c.length);
  }

  // Bits are taken from the top of a byte. 0xA5 is 1010 0101: the first bit read as signed is -1,
  // the next three, 010, are 2, and the last four, 0101, are 5. The eight ones of 0xFF are -1 as a
  // signed value, which puts the position at 2.
  const Bytes bits = {0xA5, 0xFF, 0x00, 0x00, 0x00};
  SParser r = readerOver(bits);
  r.initBits();
  EXPECT_EQ(r.getBits(0), 0u);
  EXPECT_EQ(r.getSBits(0), 0);
  EXPECT_EQ(r.m_pos, 0) << "zero bits consume nothing";
  EXPECT_EQ(r.getSBits(1), -1);
  EXPECT_EQ(r.getBits(3), 2u);
  EXPECT_EQ(r.getSBits(4), 5);
  EXPECT_EQ(r.getSBits(8), -1);
  r.returnUnusedBits();
  EXPECT_EQ(r.m_pos, 2);

  const Bytes emptyRect = {0x00, 0x11, 0x22, 0x33};
  SParser rr = readerOver(emptyRect);
  // The fields start nonzero so that the check fails if getRect leaves them alone when the field
  // width is 0. The width itself takes five bits, which round up to one byte.
  SRECT rect{1, 2, 3, 4};
  rr.getRect(rect);
  EXPECT_EQ(rect.xmin | rect.xmax | rect.ymin | rect.ymax, 0);
  EXPECT_EQ(rr.m_pos, 1) << "a RECT of 0-bit fields takes one byte";
}

TEST(SParserTest, RecordsWrittenByTheWriterReadBack) {
  struct Case {
    swfw::Rect rect;
    swfw::Matrix matrix;
    swfw::ColorTransform cx;
  };
  // The tint mixes signs and sizes: 256 stands for a factor of 1, so -256 is -1 and 128 is a half.
  // An addition of -16384 is the lowest value that fits in 15 signed bits, the widest a colour
  // transform field can be.
  swfw::ColorTransform tint;
  tint.redMult = -256;
  tint.blueAdd = 255;
  tint.alphaMult = 128;
  tint.alphaAdd = -16384;
  // The last rectangle spans exactly the range of 31 signed bits, the widest field a RECT can
  // state. The translation of 1 << 29 needs 31 bits too, one more than its negative.
  const Case cases[] = {
      {{}, {}, {}},
      {{-1, 1, -20, 20}, swfw::Matrix::translate(-1, 0), tint},
      {{0, 6400, 0, 9600}, {0x8000, -0x10000, 0x7FFF, 0x30000, 1 << 29, -(1 << 29)}, {}},
      {{-(1 << 30), (1 << 30) - 1, 0, 1}, {0x10000, 1, 0, 0x10000, 0, 0}, tint},
  };
  for (bool withAlpha : {false, true}) {
    for (const Case& c : cases) {
      swfw::SwfBytes out;
      swfw::writeRect(out, c.rect);
      swfw::writeMatrix(out, c.matrix);
      swfw::writeColorTransform(out, c.cx, withAlpha);
      out.u8(0xEE);  // a byte after the records: positions must land on it
      const Bytes b = out.take();
      SParser r = readerOver(b);
      SRECT rect;
      MATRIX m;
      ColorTransform cx;
      // The reads have to follow the order of the writes. Each record starts on a byte boundary,
      // so a read that leaves the position a byte off shows up in the records behind it or in the
      // 0xEE.
      r.getRect(rect);
      r.getMatrix(m);
      r.getColorTransform(cx, withAlpha);
      EXPECT_EQ(r.getByte(), 0xEE);
      EXPECT_EQ(r.m_pos, static_cast<std::int32_t>(b.size()));
      EXPECT_FALSE(r.m_error);
      EXPECT_EQ((std::vector<std::int32_t>{rect.xmin, rect.xmax, rect.ymin, rect.ymax}),
                (std::vector<std::int32_t>{c.rect.xmin, c.rect.xmax, c.rect.ymin, c.rect.ymax}));
      EXPECT_EQ((std::vector<std::int32_t>{m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty}),
                (std::vector<std::int32_t>{c.matrix.a, c.matrix.b, c.matrix.c, c.matrix.d, c.matrix.tx, c.matrix.ty}));
      EXPECT_EQ((std::vector<int>{cx.ra, cx.ga, cx.ba, cx.rb, cx.gb, cx.bb}),
                (std::vector<int>{c.cx.redMult, c.cx.greenMult, c.cx.blueMult, c.cx.redAdd, c.cx.greenAdd, c.cx.blueAdd}));
      // A record without alpha has no alpha terms to read, so the reader has to supply the neutral
      // ones, factor 256 and addition 0, even where the tint was written.
      EXPECT_EQ(cx.aa, withAlpha ? c.cx.alphaMult : 256);
      EXPECT_EQ(cx.ab, withAlpha ? c.cx.alphaAdd : 0);
    }
  }
}

TEST(SParserTest, SoundInfoKeepsEightEnvelopePointsAndSkipsTheRest) {
  swfw::SoundInfo info;
  info.syncNoMultiple = true;
  info.inPoint = 44100;
  info.loopCount = 2;
  info.envelope = std::vector<swfw::SoundEnvelopePoint>{};
  // Ten points are written, two more than the settings keep. Point i lies at i * 100, so the last
  // one kept, index 7, is expected at 700.
  for (std::uint32_t i = 0; i < 10; ++i) info.envelope->push_back({i * 100, static_cast<std::uint16_t>(i), 7});
  swfw::SwfBytes out;
  swfw::writeSoundInfo(out, info);
  const Bytes b = out.take();

  SParser r = readerOver(b);
  SoundChannelSettings channel;
  r.getSoundInfo(&channel);
  // The two points that are not kept still have to be read past; otherwise whatever follows the
  // record would be read from the wrong place.
  EXPECT_EQ(r.m_pos, static_cast<std::int32_t>(b.size()));
  EXPECT_EQ(channel.syncFlags, 1);
  EXPECT_EQ(channel.inPoint, 44100u);
  EXPECT_EQ(channel.loopCount, 2);
  EXPECT_EQ(channel.envelopeCount, 8);
  EXPECT_EQ(channel.envelope[7].position44, 700u);
  EXPECT_EQ(channel.envelope[7].leftLevel, 7);

  SParser skip = readerOver(b);
  // With no settings to fill, the call still moves over the whole record, so a caller can skip a
  // sound's settings without knowing their length.
  skip.getSoundInfo(nullptr);
  EXPECT_EQ(skip.m_pos, static_cast<std::int32_t>(b.size()));
}

TEST(SParserTest, StringsStopAtTheEndOfTheData) {
  const Bytes b = {'a', 'b', 0, 'c', 'd', 'e', 0};
  // The end is set to 5 although 7 bytes are readable. This separates the two string reads:
  // getString gives up at the end, while getStringChecked may look on to the NUL at index 6 but
  // reports the overrun through m_error.
  SParser r = readerOver(b, 5);
  EXPECT_STREQ(r.getString(), "ab");
  EXPECT_EQ(r.m_pos, 3);
  EXPECT_EQ(r.getString(), nullptr) << "no NUL before end";
  EXPECT_FALSE(r.m_error);

  r.m_pos = 3;
  EXPECT_STREQ(r.getStringChecked(), "cde") << "still terminated within the readable bytes";
  EXPECT_TRUE(r.m_error);

  const Bytes unterminated = {'x', 'y'};
  SParser u = readerOver(unterminated);
  EXPECT_EQ(u.getStringChecked(), nullptr) << "never a string without a NUL in memory";
  EXPECT_TRUE(u.m_error);

  SParser s = readerOver(unterminated);
  // With no NUL to be found, the skip stops at the end of the data, 2, and sets the error flag
  // rather than running on.
  s.skipString(false);
  EXPECT_TRUE(s.m_error);
  EXPECT_EQ(s.m_pos, 2);

  const Bytes empty = {0, 'z'};
  SParser e = readerOver(empty);
  e.skipStringUnchecked();
  EXPECT_EQ(e.m_pos, 1);
}

TEST(SParserTest, CheckedReadsAndCopies) {
  // Glyph offsets: count 0 passes whatever the bytes; an offset beyond the
  // tag fails and sets the error flag; the position never moves.
  const Bytes table = {0x04, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  SParser g = readerOver(table);
  // The table is read as 16-bit offsets 4, 6 and 65535 against a tag end of 8. A count of 2
  // therefore passes and a count of 3 fails on the last one.
  g.m_tagEnd = 8;
  EXPECT_TRUE(g.checkGlyphOffsets(0, 0));
  EXPECT_TRUE(g.checkGlyphOffsets(2, 0));
  EXPECT_FALSE(g.m_error);
  EXPECT_FALSE(g.checkGlyphOffsets(3, 0));
  EXPECT_TRUE(g.m_error);
  EXPECT_EQ(g.m_pos, 0);

  const Bytes body = {1, 2, 3, 4, 5, 6};
  SParser c = readerOver(body);
  c.m_tagEnd = 4;
  std::uint8_t dest[8] = {};
  EXPECT_EQ(c.readBytes(dest, 8), 4) << "only up to the tag end";
  EXPECT_EQ(c.m_pos, 4);
  EXPECT_EQ(dest[3], 4);
  // A read that starts at the tag end copies nothing and is no error, so callers have to look at
  // the returned count.
  EXPECT_EQ(c.readBytes(dest, 8), 0);
  EXPECT_FALSE(c.m_error);

  SParser w = readerOver(body);
  w.m_tagEnd = 5;
  w.m_pos = 4;
  // A word needs two bytes and 5 - 4 leaves one. The checked read returns 0 and does not use up
  // the odd byte.
  EXPECT_EQ(w.getWordChecked(), 0) << "one byte left in the tag";
  EXPECT_TRUE(w.m_error);
  EXPECT_EQ(w.m_pos, 4);
}

TEST(SParserTest, ReadsBeyondTheReadableBytesSeeZeros) {
  // The reader is attached to 3 bytes of a larger array: nothing past them
  // may be read, whatever the position says.
  const Bytes b = {0x11, 0x22, 0x33, 0x44, 0x55};
  SParser r;
  r.attach(b.data(), 1, -1, 3);
  // Starting at 1, the reader finds 0x22 and 0x33 and takes zeros for the other two bytes. The
  // position still moves by the full four, to 5, beyond the readable bytes.
  EXPECT_EQ(r.getDWord(), 0x00003322u);
  EXPECT_EQ(r.m_pos, 5);
  r.m_pos = 2;
  r.initBits();
  EXPECT_EQ(r.getBits(16), 0x3300u);
  MATRIX m;
  r.m_pos = 1000;
  r.getMatrix(m);
  // A matrix read from zeros has its scale flag clear, so the scale is the default 0x10000, which
  // is 1.0 in 16.16 fixed point.
  EXPECT_EQ(m._fixed.a, 0x10000);
}

}  // namespace
