// Sorenson H.263: libavcodec's flv clips against libavcodec's decoder (with
// the integer IDCT), the picture header, disposable pictures, size changes
// in the wrapper.
#include "media/video/h263_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "media/message/vl_message.h"
#include "media/video/sorenson_video_decoder.h"
#include "tools/videoclips/video_clips.h"

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Largest difference between our decoder's output and libavcodec's picture:
// at most 1, from the two integer IDCTs' shortcuts rounding differently.
int largestDifference(const H263Decoder& d, const videoclips::YuvPicture& ref) {
  int worst = 0;
  // Chroma is halved both ways and rounded up: a width of 5 would give 3 columns.
  const int cw = (ref.width + 1) / 2, ch = (ref.height + 1) / 2;
  // The reference planes are packed at ref.width while the decoder's planes have strides of their
  // own, so each side needs its own index.
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      worst = std::max(worst, std::abs(d.plane(0)[y * d.lumaStride() + x] - ref.y[std::size_t(y) * ref.width + x]));
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      worst = std::max(worst, std::abs(d.plane(1)[y * d.chromaStride() + x] - ref.u[std::size_t(y) * cw + x]));
      worst = std::max(worst, std::abs(d.plane(2)[y * d.chromaStride() + x] - ref.v[std::size_t(y) * cw + x]));
    }
  }
  return worst;
}

// Bits count from the top of byte 0: bit 30 lies in byte 3 and is shifted down by 7 - 6 = 1. The
// index is not checked, so callers must stay within the bytes.
int bitAt(const std::vector<std::uint8_t>& bytes, int bit) {
  return (bytes[std::size_t(bit) >> 3] >> (7 - (bit & 7))) & 1;
}

// The picture type bits follow the start code, version, temporal reference,
// size code (bits 30 to 32) and any custom size.
void setPictureType(std::vector<std::uint8_t>& picture, int type) {
  const int sizeCode = bitAt(picture, 30) << 2 | bitAt(picture, 31) << 1 | bitAt(picture, 32);
  // Size code 0 is followed by two 8-bit dimensions and code 1 by two 16-bit ones; other codes
  // carry none. With code 0 the type starts at bit 33 + 16 = 49, which is byte 6, mask 0x40.
  int bit = 33 + (sizeCode == 0 ? 16 : sizeCode == 1 ? 32 : 0);
  // The type's high bit goes first, and neighbouring bits keep their values: type 2 sets the first
  // bit and clears the second.
  for (int i = 0; i < 2; ++i, ++bit) {
    const int mask = 0x80 >> (bit & 7);
    if ((type >> (1 - i)) & 1)
      picture[std::size_t(bit) >> 3] |= std::uint8_t(mask);
    else
      picture[std::size_t(bit) >> 3] &= std::uint8_t(~mask);
  }
}

// One decoder takes each clip in order, because inter pictures predict from what it decoded
// before; an error can therefore carry into later pictures.
TEST(H263Decoder, MatchesLibavcodecOnIntraInterAndFourVectorClips) {
  struct Case {
    const char* name;
    int width, height;
    videoclips::FlvOptions options;
  };
  // The options are the key frame interval, four vectors on or off, and the quantiser, with 0 for
  // rate control. Over 14 pictures an interval of 12 brings a second key frame at picture 12,
  // while 30 leaves only the first.
  const Case cases[] = {
      {"one vector", 176, 144, {12, false, 4}},
      {"four vectors", 128, 96, {6, true, 3}},
      {"rate control, odd size", 100, 60, {30, false, 0}},
      {"coarse quantiser", 64, 48, {5, false, 31}},
  };
  for (const Case& c : cases) {
    const auto pictures = videoclips::testPictures(c.width, c.height, 14);
    const Packets packets = videoclips::encodeFlv1(pictures, c.options);
    const auto reference = videoclips::decodeFlv1(packets);
    ASSERT_EQ(reference.size(), packets.size()) << c.name;
    H263Decoder decoder(c.width, c.height);
    ASSERT_TRUE(decoder.valid());
    for (std::size_t n = 0; n < packets.size(); ++n) {
      ASSERT_EQ(decoder.decodePicture(packets[n].data(), std::int32_t(packets[n].size())), 0) << c.name << " " << n;
      EXPECT_LE(largestDifference(decoder, reference[n]), 1) << c.name << " picture " << n;
    }
    EXPECT_EQ(decoder.picturesDecoded(), std::int32_t(packets.size()));
  }
}

TEST(H263Decoder, DisposablePicturesLeaveTheReference) {
  const auto pictures = videoclips::testPictures(64, 48, 4);
  // An interval of 30 leaves picture 0 as the only intra picture of the four, so picture 1 is an
  // inter picture before its type bits are changed.
  Packets packets = videoclips::encodeFlv1(pictures, {30, false, 4});
  // Picture 1 made disposable: picture 2 then predicts from picture 0 in
  // both decoders.
  setPictureType(packets[1], 2);
  // The reference is decoded after the edit, so both decoders read the same changed bytes.
  const auto reference = videoclips::decodeFlv1(packets);
  H263Decoder decoder(64, 48);
  for (std::size_t n = 0; n < packets.size(); ++n) {
    ASSERT_EQ(decoder.decodePicture(packets[n].data(), std::int32_t(packets[n].size())), 0) << n;
    // Pictures 2 and 3 are the telling ones: a decoder that kept picture 1 as its reference would
    // predict them from the wrong samples.
    EXPECT_LE(largestDifference(decoder, reference[n]), 1) << n;
  }
  // Deblocking requested still shows the picture just decoded.
  H263Decoder deblocked(64, 48);
  ASSERT_EQ(deblocked.setOption(kH263OptionDeblocking, 2), 0);
  EXPECT_EQ(deblocked.setOption(3, 1), kH263UnknownOption);
  for (std::size_t n = 0; n < packets.size(); ++n) {
    ASSERT_EQ(deblocked.decodePicture(packets[n].data(), std::int32_t(packets[n].size())), 0);
    EXPECT_LE(largestDifference(deblocked, reference[n]), 1) << n;
  }
}

// A header from its fields, then padding.
std::vector<std::uint8_t> header(int version, int sizeCode, int width, int height, int type) {
  std::vector<bool> bits;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  // Start code (sixteen zeros and a one), version, temporal reference and size code make 33 bits,
  // the layout setPictureType counts on.
  put(1, 17), put(std::uint32_t(version), 5), put(0, 8), put(std::uint32_t(sizeCode), 3);
  if (sizeCode == 0) put(std::uint32_t(width), 8), put(std::uint32_t(height), 8);
  if (sizeCode == 1) put(std::uint32_t(width), 16), put(std::uint32_t(height), 16);
  put(std::uint32_t(type), 2), put(0, 1), put(5, 5), put(0, 1);
  // The size is rounded up to whole bytes, plus four zero bytes. Size code 5 gives 33 + 9 = 42
  // bits, so 6 bytes, or 10 with the padding.
  std::vector<std::uint8_t> bytes((bits.size() + 7) / 8 + 4, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bytes[i / 8] |= std::uint8_t(0x80 >> (i % 8));
  return bytes;
}

TEST(H263Decoder, PictureHeaders) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t error, width, height;
  };
  const Case cases[] = {
      {"size code 5", header(0, 5, 0, 0, 0), 0, 320, 240},
      {"size code 2", header(1, 2, 0, 0, 1), 0, 352, 288},
      {"custom 8-bit", header(0, 0, 40, 24, 0), 0, 40, 24},
      {"custom 16-bit", header(0, 1, 500, 300, 0), 0, 500, 300},
      {"custom zero", header(0, 0, 0, 0, 0), kH263BadCode, 0, 0},
      {"size code 7", header(0, 7, 0, 0, 0), kH263BadCode, 0, 0},
      {"version 2", header(2, 5, 0, 0, 0), kH263BadCode, 0, 0},
      {"no start code", {0, 0, 0xC0, 0, 0, 0}, kH263BadCode, 0, 0},
      {"two bytes", {0, 0}, kH263BadCode, 0, 0},
  };
  for (const Case& c : cases) {
    H263PictureHeader h;
    EXPECT_EQ(parseH263Header(c.bytes.data(), std::int32_t(c.bytes.size()), h), c.error) << c.name;
    // Sizes are compared only after a successful parse, so the zeros in the failing rows are never
    // looked at.
    if (c.error == 0) {
      EXPECT_EQ(h.width, c.width) << c.name;
      EXPECT_EQ(h.height, c.height) << c.name;
    }
  }
  // A picture of another size is not decoded; a truncated one reports the end.
  H263Decoder decoder(320, 240);
  const auto other = header(0, 3, 0, 0, 0);
  EXPECT_EQ(decoder.decodePicture(other.data(), std::int32_t(other.size())), kH263NewSize);
  // Half of an intra packet runs out of data. The same decoder must then accept the whole packet,
  // so the failed attempt may not leave it unusable.
  const Packets packets = videoclips::encodeFlv1(videoclips::testPictures(320, 240, 1), {12, false, 4});
  EXPECT_EQ(decoder.decodePicture(packets[0].data(), std::int32_t(packets[0].size() / 2)), kH263EndOfData);
  EXPECT_EQ(decoder.decodePicture(packets[0].data(), std::int32_t(packets[0].size())), 0);
}

TEST(SorensonVideoDecompressor, ReopensForANewSizeAndRefusesHugeOnes) {
  auto* wrapper = new SorensonVideoDecompressor(nullptr, nullptr);
  wrapper->addRef();
  const auto pictures = videoclips::testPictures(176, 144, 2);
  const Packets packets = videoclips::encodeFlv1(pictures, {12, false, 4});
  // The wrapper returns 1 for success and 0 for failure, the reverse of
  // H263Decoder::decodePicture, where 0 is success. It opens its decoder from the size in this
  // first picture.
  EXPECT_EQ(wrapper->decodeFrame(nullptr, packets[0].data(), std::int32_t(packets[0].size())), 1);
  ASSERT_NE(wrapper->decoder(), nullptr);
  EXPECT_EQ(wrapper->decoder()->width(), 176);
  EXPECT_EQ(wrapper->frameSource()->width, 176);
  EXPECT_EQ(wrapper->m_framesDecoded, 1);
  EXPECT_TRUE(wrapper->isKeyFrame(nullptr, packets[0].data(), std::int32_t(packets[0].size())));
  EXPECT_FALSE(wrapper->isKeyFrame(nullptr, packets[1].data(), std::int32_t(packets[1].size())));
  // Size code 1 is needed here because 40000 fits its 16-bit field but not the 8-bit one of code
  // 0.
  const auto huge = header(0, 1, 40000, 16, 0);
  EXPECT_EQ(wrapper->decodeFrame(nullptr, huge.data(), std::int32_t(huge.size())), 0);
  EXPECT_EQ(wrapper->decoder(), nullptr);
  EXPECT_EQ(wrapper->frameSource(), nullptr);
  // The refusal lasts: the packet that decoded at the start now fails as well.
  EXPECT_EQ(wrapper->decodeFrame(nullptr, packets[0].data(), std::int32_t(packets[0].size())), 0);
  wrapper->release();
}

TEST(SorensonVideoDecompressor, OnlyALateDisposablePictureMayGoUndecoded) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;  // the FLV video tag's bytes
    bool mayDrop;
  };
  // The first byte holds the frame type in its high half and codec 2 in its low half, so type 3
  // gives 0x32. mayDropLateFrame reads this byte, whereas the decodeFrame calls in the test above
  // pass the bare picture.
  const auto tag = [](int frameType, const std::vector<std::uint8_t>& picture) {
    std::vector<std::uint8_t> out = {std::uint8_t(frameType << 4 | 2)};
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
  };
  // A tag marked disposable is not enough: the picture header must also say type 2. Dropping a
  // picture that later ones predict from would spoil them, so an unreadable or absent header
  // counts as not droppable.
  const Case cases[] = {
      {"intra", tag(1, header(0, 3, 0, 0, 0)), false},
      {"inter", tag(2, header(0, 3, 0, 0, 1)), false},
      {"disposable inter", tag(3, header(0, 3, 0, 0, 2)), true},
      {"tag says disposable, picture is inter", tag(3, header(0, 3, 0, 0, 1)), false},
      {"no picture header", tag(3, {0, 0, 0xC0, 0}), false},
      {"frame type byte only", {0x32}, false},
  };
  auto* decoder = new SorensonVideoDecompressor(nullptr, nullptr);
  decoder->addRef();
  for (const Case& c : cases) {
    VLMessage* m = VLMessage::create(std::uint32_t(c.payload.size()));
    static_cast<void>(m->append(c.payload.data(), std::uint32_t(c.payload.size())));
    m->setType(9);
    EXPECT_EQ(decoder->mayDropLateFrame(*m), c.mayDrop) << c.name;
    VLMessage::deleteMessage(m);
  }
  EXPECT_EQ(decoder->framesNeeded(), 0);
  decoder->release();
}

}  // namespace
