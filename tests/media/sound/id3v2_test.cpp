// The ID3v2 tag parser: measuring tags, the frames it hands out and the
// ones it skips, text encodings, compressed frames, and the trimming of
// version 1 fields.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "media/sound/id3v2.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Most significant byte first, the form `frame` uses for sizes in every version but 4.
Bytes bigEndian(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
// Seven bits go into each byte and the top bit stays clear, so 257 becomes 0, 0, 2, 1. Values must
// stay below 2^28, because higher bits are masked off.
Bytes synchsafe(std::uint32_t v) {
  return {std::uint8_t(v >> 21 & 0x7F), std::uint8_t(v >> 14 & 0x7F), std::uint8_t(v >> 7 & 0x7F), std::uint8_t(v & 0x7F)};
}

// Builds a ten-byte frame header (id, size, status, format) followed by `extra` and then `body`.
// The size counts `extra` as well as the body but not the header. `id` must have four characters,
// or the later fields shift.
Bytes frame(int version, const std::string& id, const Bytes& body, std::uint8_t status = 0, std::uint8_t format = 0,
            const Bytes& extra = {}) {
  Bytes out(id.begin(), id.end());
  const std::uint32_t size = std::uint32_t(body.size() + extra.size());
  const Bytes sizeBytes = version == 4 ? synchsafe(size) : bigEndian(size);
  out.insert(out.end(), sizeBytes.begin(), sizeBytes.end());
  out.push_back(status);
  out.push_back(format);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The size written in the tag header leaves out the header's own ten bytes. Entries of `frames`
// are joined as they are, so a test can also pass raw padding or a frame in another layout.
Bytes tag(int version, const std::vector<Bytes>& frames, std::uint8_t flags = 0) {
  Bytes body;
  for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
  Bytes out = {'I', 'D', '3', std::uint8_t(version), 0, flags};
  const Bytes size = synchsafe(std::uint32_t(body.size()));
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes text(std::uint8_t encoding, const Bytes& bytes) {
  Bytes out = {encoding};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}
// Copies bytes unchanged, embedded zeros included, provided the literal carries the `s` suffix; a
// plain literal would end at its first zero.
Bytes latin(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `version` goes to `nextFrame` and is separate from the tag's own version. Id and value are
// copied into strings before the next call. Any result other than 1 ends the loop, so an empty
// list does not tell a normal end from an error.
std::vector<std::pair<std::string, std::string>> frames(const Bytes& data, int version = 9) {
  ID3V2 parser;
  EXPECT_GT(parser.parseHeader(data.data(), int(data.size())), 0);
  std::vector<std::pair<std::string, std::string>> out;
  const char* id = nullptr;
  const char* value = nullptr;
  while (parser.nextFrame(&id, &value, version) == 1) out.emplace_back(id, value);
  return out;
}

TEST(ID3V2, MeasuresAndRefusesHeaders) {
  struct Case {
    Bytes header;
    int length;
    int result;
  };
  // A positive result is the length of the whole tag: size bytes 2, 1 mean 2 * 128 + 1 = 257, plus
  // the ten-byte header gives 267. Zero means the header is good but the data stops short of that
  // length, and -1 means the header is refused.
  const Case cases[] = {
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 267, 267},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 100, 0},
      {{'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0}, 100, -1},
      {{'I', 'D', '3', 3, 0, 0x20, 0, 0, 0, 0}, 100, -1},
      {{'I', 'D', '3', 4, 0, 0xD0, 0, 0, 0, 0}, 100, 10},
      {{'T', 'A', 'G', 3, 0, 0, 0, 0, 0, 0}, 100, -1},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, 9, -1},
  };
  for (const Case& c : cases) {
    Bytes data = c.header;
    // Zeros fill the data up to the length given to the parser, so it cannot read past the vector.
    data.resize(std::size_t(std::max<int>(c.length, int(c.header.size()))), 0);
    if (c.length < int(c.header.size())) data.resize(std::size_t(c.length));
    ID3V2 parser;
    EXPECT_EQ(parser.parseHeader(data.data(), c.length), c.result);
  }
}

TEST(ID3V2, HandsOutTextLinkAndCommentFrames) {
  // Skipped frames stand between wanted ones, so the walk has to step over them by their size. In
  // COMM, a three-letter language and a description ending in zero precede the text. WXXX has a
  // UTF-16 description with a two-byte terminator, but its link is in single bytes.
  const Bytes data = tag(3, {
      frame(3, "TIT2", text(1, {0xFF, 0xFE, 'A', 0, 'B', 0})),
      frame(3, "TPE1", text(1, {0xFE, 0xFF, 0, 'A', 0, 'B'})),
      frame(3, "TCOM", text(1, {0xFF, 0xFF, 0, 'C'})),      // FF FF: big-endian
      frame(3, "TALB", text(2, {0xD8, 0x3D, 0xDE, 0x00})),  // a surrogate pair
      frame(3, "WOAR", latin("http://x")),                   // no encoding byte: skipped
      frame(3, "APIC", latin("\x00image"s)),                  // not text-like: skipped
      frame(3, "COMM", text(0, latin("eng" "short\0long comment"s))),
      frame(3, "TXXX", text(3, latin("desc\0value"s))),
      frame(3, "WXXX", text(1, {0xFF, 0xFE, 'd', 0, 0, 0, 'h', 't'})),
      frame(3, "TYER", text(0, latin("\xE9t\xE9"))),
      frame(3, "TCON", text(9, latin("x"))),  // unknown encoding: skipped
      frame(3, "TRCK", text(0, latin("7")), 0, 0x40, {1}),  // encrypted: skipped
  });
  // Values come out as UTF-8 whatever the source encoding: the pair D83D DE00 is U+1F600, four
  // bytes here, and Latin-1 E9 becomes C3 A9.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TIT2", "AB"},         {"TPE1", "AB"},    {"TCOM", "C"},    {"TALB", "\xF0\x9F\x98\x80"}, {"COMM", "long comment"},
      {"TXXX", "value"},      {"WXXX", "ht"},    {"TYER", "\xC3\xA9t\xC3\xA9"},
  };
  EXPECT_EQ(frames(data), expected);
}

TEST(ID3V2, VersionTwoTagsAndPaddingEndTheWalk) {
  Bytes old = tag(2, {latin("TT2\0\0\4\0abc"s)});
  ID3V2 parser;
  EXPECT_EQ(parser.parseHeader(old.data(), int(old.size())), int(old.size()));
  const char* id = nullptr;
  const char* value = nullptr;
  // The tag is measured in full, yet its three-letter frames are not handed out: the walk ends at
  // once with 0.
  EXPECT_EQ(parser.nextFrame(&id, &value, 9), 0);
  Bytes padded = tag(4, {frame(4, "TIT2", text(0, latin("one"))), Bytes(20, 0), frame(4, "TPE1", text(0, latin("two")))});
  EXPECT_EQ(frames(padded), (std::vector<std::pair<std::string, std::string>>{{"TIT2", "one"}}));
  // A frame larger than the rest of the tag stops the walk.
  Bytes tooLong = tag(3, {frame(3, "TIT2", text(0, latin("one")))});
  // Byte 7 of the frame is the lowest byte of its size, which now claims 64 bytes where 4 remain.
  tooLong[10 + 7] = 0x40;
  EXPECT_TRUE(frames(tooLong).empty());
}

TEST(ID3V2, UnsynchronisationAndCompressedFrames) {
  // 0xFF 0x00 stands for 0xFF throughout an unsynchronised tag.
  Bytes body = frame(3, "TIT2", text(0, {0xFF, 0x00, 'a'}));
  // Both sizes count the inserted zero: the frame's is 4 and the tag's 14.
  Bytes unsynchronised = tag(3, {body}, 0x80);
  EXPECT_EQ(frames(unsynchronised), (std::vector<std::pair<std::string, std::string>>{{"TIT2", "\xC3\xBF" "a"}}));

  const Bytes plain = text(0, latin("a title that compresses well, well, well, well"));
  uLongf packedSize = compressBound(uLong(plain.size()));
  Bytes packed(packedSize);
  // `compress` replaces the worst-case bound in `packedSize` with the real length, to which the
  // buffer is then cut.
  ASSERT_EQ(compress(packed.data(), &packedSize, plain.data(), uLong(plain.size())), Z_OK);
  packed.resize(packedSize);
  // The four extra bytes give the unpacked length, encoding byte included. TPE1 follows to show
  // that the walk moves on by the packed size.
  const Bytes v3 = tag(3, {frame(3, "TIT2", packed, 0, 0x80, bigEndian(std::uint32_t(plain.size()))),
                           frame(3, "TPE1", text(0, latin("next")))});
  EXPECT_EQ(frames(v3), (std::vector<std::pair<std::string, std::string>>{
                            {"TIT2", "a title that compresses well, well, well, well"}, {"TPE1", "next"}}));
  // A declared length of 2^31 bytes is refused before anything is allocated
  // for it, and ends the walk.
  const Bytes huge = tag(3, {frame(3, "TIT2", packed, 0, 0x80, bigEndian(0x80000000u)), frame(3, "TPE1", text(0, latin("x")))});
  EXPECT_TRUE(frames(huge).empty());
  const Bytes v4 = tag(4, {frame(4, "TIT2", packed, 0, 0x09, synchsafe(0x10000000u))});
  EXPECT_TRUE(frames(v4).empty());
}

TEST(ID3V2, EmptyTextKeepsThePreviousTextForOldContent) {
  // TPE1 holds only its encoding byte, so its text is empty. With 8 the parser hands out the text
  // of the frame before it; with 9 it hands out an empty string.
  const Bytes data = tag(3, {frame(3, "TIT2", text(0, latin("first"))), frame(3, "TPE1", {0})});
  EXPECT_EQ(frames(data, 8), (std::vector<std::pair<std::string, std::string>>{{"TIT2", "first"}, {"TPE1", "first"}}));
  EXPECT_EQ(frames(data, 9), (std::vector<std::pair<std::string, std::string>>{{"TIT2", "first"}, {"TPE1", ""}}));
}

TEST(TrimTrailingWhitespace, ClearsTheTail) {
  const std::pair<std::string, std::string> cases[] = {
      {"Title \t\r\n", "Title"}, {"    ", ""}, {"a b", "a b"}, {"", ""}};
  for (const auto& [in, out] : cases) {
    std::string buffer = in;
    trimTrailingWhitespace(buffer.data());
    EXPECT_STREQ(buffer.c_str(), out.c_str());
    if (!in.empty()) {
      // Trimming works in place and leaves `size()` alone, so `back()` is still the last original
      // position. It must now be zero if whitespace stood there, which a single terminator after
      // "Title" would not achieve. The empty string is left out because it has no last character.
      EXPECT_EQ(buffer.back() == '\0', in.back() == ' ' || in.back() == '\n');
    }
  }
}

}  // namespace
