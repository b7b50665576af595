// tests/player/swf/load_helpers_test.cpp: signature tests, the inflater of
// compressed movies, the movie buffer's commits and the sorted int map.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/swf/content_sniffing.h"
#include "player/swf/movie_buffer.h"
#include "player/swf/sorted_int_map.h"
#include "player/swf/swf_inflater.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies just the characters, without a terminating zero, so the length each signature test
// receives is the length written in the table.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ContentSniffingTest, Signatures) {
  using Test = bool (*)(const std::uint8_t*, std::size_t);
  struct Case {
    const char* name;
    Test test;
    Bytes bytes;
    bool expected;
  };
  // The eight bytes of the PNG signature; the table also passes the first seven, which must not be
  // enough.
  const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // Short inputs matter as much as wrong ones: each test gets a pointer and a length and must
  // refuse before reading past it. SWF letters match in any case, so "fWs" passes, while GIF
  // letters must be capitals.
  const Case cases[] = {
      {"swf_two_bytes", isSwfSignature, bytesOf("FW"), false},
      {"swf_mixed_case", isSwfSignature, bytesOf("fWs"), true},
      {"swf_compressed", isSwfSignature, bytesOf("CWS\x0a"), true},
      {"swf_lzma_is_not", isSwfSignature, bytesOf("ZWS"), false},
      {"xml", isXmlPrefix, bytesOf("<?x"), true},
      {"xml_short", isXmlPrefix, bytesOf("<?"), false},
      {"gif89a", isGifSignature, bytesOf("GIF89a"), true},
      {"gif_lower_case", isGifSignature, bytesOf("gif89a"), false},
      {"png", isPngSignature, png, true},
      {"png_seven_bytes", isPngSignature, Bytes(png.begin(), png.begin() + 7), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.test(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

TEST(SwfInflaterTest, InflatesReportsOverflowAndIgnoresInputAfterTheEnd) {
  const Bytes plain(1000, 0x5A);
  // compress takes the room available in size and writes back the bytes used, so the buffer starts
  // at the upper bound and is cut to the real length afterwards.
  uLongf size = compressBound(plain.size());
  Bytes packed(size);
  ASSERT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
  packed.resize(size);

  SwfInflater inflater;
  ASSERT_EQ(inflater.init(), Z_OK);
  Bytes out(1000);
  // Five bytes cannot hold the whole stream, so the status is kOk and not kEnded. The inflater
  // keeps its state between calls, and the next call continues with the sixth byte.
  SwfInflater::Result r = inflater.inflateChunk(packed.data(), 5, out.data(), 1000);
  EXPECT_EQ(r.status, SwfInflater::Status::kOk);
  std::uint32_t produced = r.produced;
  // The produced count belongs to one call, so the caller has to advance the output pointer and
  // shrink the room itself, as done here.
  r = inflater.inflateChunk(packed.data() + 5, static_cast<std::uint32_t>(packed.size() - 5), out.data() + produced,
                            1000 - produced);
  EXPECT_EQ(r.status, SwfInflater::Status::kEnded);
  EXPECT_EQ(produced + r.produced, 1000u);
  EXPECT_EQ(out, plain);
  // These four bytes are the start of a valid stream, so producing nothing also shows that an
  // ended inflater does not begin again.
  r = inflater.inflateChunk(packed.data(), 4, out.data(), 10);
  EXPECT_TRUE(r.ok()) << "input after the end of the stream is ignored";
  EXPECT_EQ(r.produced, 0u);

  SwfInflater small;
  ASSERT_EQ(small.init(), Z_OK);
  // One byte of room too few for the 1000 that the stream holds: this has to be reported and not
  // passed off as a normal end.
  r = small.inflateChunk(packed.data(), static_cast<std::uint32_t>(packed.size()), out.data(), 999);
  EXPECT_EQ(r.status, SwfInflater::Status::kOutputFull);
  EXPECT_FALSE(r.ok());

  SwfInflater corrupt;
  ASSERT_EQ(corrupt.init(), Z_OK);
  // A zlib header needs 8 in the low four bits of its first byte; 0xFF has 15 there, so the stream
  // fails at once.
  const Bytes junk = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(corrupt.inflateChunk(junk.data(), 4, out.data(), 10).status, SwfInflater::Status::kError);
}

TEST(MovieBufferTest, CommitsFollowTheNeedNotTheReservation) {
  MovieBuffer buffer;
  // Reserves 2 GiB of address space, which costs no committed memory until commitTo asks for some.
  ASSERT_TRUE(buffer.reserve(std::size_t{1} << 31));
  EXPECT_EQ(buffer.committed(), 0u);
  ASSERT_TRUE(buffer.commitTo(100));
  EXPECT_GE(buffer.committed(), 100u);
  EXPECT_LE(buffer.committed(), 100u + MovieBuffer::kCommitStep + 65536);
  std::uint8_t* before = buffer.data();
  buffer.data()[99] = 7;
  ASSERT_TRUE(buffer.commitTo(300000));
  // Pointers into the buffer stay valid while it grows, so a reader may hold one across later
  // commits.
  EXPECT_EQ(buffer.data(), before) << "the buffer never moves";
  EXPECT_EQ(buffer.data()[99], 7);
  EXPECT_EQ(buffer.data()[299999], 0);

  MovieBuffer tiny;
  // Ten bytes are less than one commit step, so rounding up must stop at the reserved size.
  ASSERT_TRUE(tiny.reserve(10));
  ASSERT_TRUE(tiny.commitTo(10));
  EXPECT_EQ(tiny.committed(), 10u) << "never more than the size";
}

// A released buffer's region serves the next buffer that fits in it: its
// pages are mapped already, and still read as zero once committed again.
TEST(MovieBufferTest, AReleasedRegionServesTheNextBufferCleared) {
  // The buffers share ownership of the spare, which keeps it alive after the first buffer is gone
  // and lets the second take over the region.
  const auto spare = std::make_shared<MovieBufferSpare>();
  std::uint8_t* first = nullptr;
  {
    MovieBuffer a(spare);
    ASSERT_TRUE(a.reserve(300000));
    ASSERT_TRUE(a.commitTo(300000));
    // Fills every committed byte with a nonzero value, so any byte not cleared on reuse fails the
    // scan below.
    std::memset(a.data(), 0xAB, a.committed());
    first = a.data();
  }
  MovieBuffer b(spare);
  // The request is smaller than the 300000 bytes released, so the old region can serve it and its
  // address shows the reuse.
  ASSERT_TRUE(b.reserve(200000));
  EXPECT_EQ(b.data(), first) << "the region is reused";
  ASSERT_TRUE(b.commitTo(1));
  EXPECT_LE(b.committed(), 1 + MovieBuffer::kCommitStep + 65536) << "commits still follow the need";
  ASSERT_TRUE(b.commitTo(200000));
  EXPECT_EQ(b.committed(), 200000u);
  for (std::size_t i = 0; i < b.committed(); ++i) ASSERT_EQ(b.data()[i], 0) << i;

  // Random loads of random sizes: every byte committed reads as zero until
  // written, whether its page was fresh or reused.
  std::mt19937 random(46);
  // Sizes from 1 byte to 1 MiB mix requests that fit the spare region with ones that do not. The
  // fixed seed gives the same sequence in every run, so a failure can be repeated.
  for (int round = 0; round < 40; ++round) {
    MovieBuffer buffer(spare);
    const std::size_t size = 1 + random() % (1u << 20);
    ASSERT_TRUE(buffer.reserve(size));
    std::size_t written = 0;
    while (written < size) {
      // Each step asks for 1 to 200000 bytes more, capped at the size, so the loop always advances
      // and ends exactly at the size.
      const std::size_t need = std::min(size, written + 1 + random() % 200000);
      ASSERT_TRUE(buffer.commitTo(need));
      // Scans to the end of what is committed, which may lie beyond the need, and must run before
      // the memset below. The step of 61 samples bytes to keep 40 rounds quick.
      for (std::size_t i = written; i < buffer.committed(); i += 61) ASSERT_EQ(buffer.data()[i], 0) << round << " " << i;
      std::memset(buffer.data() + written, 0x5A, need - written);
      written = need;
    }
  }
}

TEST(SortedIntMapTest, InsertFindAndGrow) {
  SortedIntMap map(0);
  // Only the addresses serve as values; the integers are never read and need no initial value.
  int values[5];
  EXPECT_EQ(map.set(10, &values[0]), nullptr);
  EXPECT_EQ(map.capacity(), 4) << "an empty map grows to 4";
  EXPECT_EQ(map.set(30, &values[1]), nullptr);
  EXPECT_EQ(map.set(20, &values[2]), nullptr);
  EXPECT_EQ(map.set(5, &values[3]), nullptr);
  EXPECT_EQ(map.set(20, &values[4]), &values[2]) << "an existing key returns its previous value";
  EXPECT_EQ(map.count(), 4);
  EXPECT_EQ(map.capacity(), 4);
  // The fifth distinct key no longer fits the capacity of 4. Setting 20 again did not count, as it
  // replaced a value in place.
  EXPECT_EQ(map.set(40, &values[0]), nullptr);
  EXPECT_EQ(map.capacity(), 8);
  const std::int32_t keys[] = {5, 10, 20, 30, 40};
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(map.keyAt(i), keys[i]);
  EXPECT_EQ(map.find(20), 2);
  // A miss gives the complement of the insert position. 25 would go before 30 at index 3, so the
  // result is ~3, or -4; being negative, it cannot be mistaken for a hit, not even at index 0.
  EXPECT_EQ(map.find(25), ~3);
  EXPECT_EQ(map.at(2), &values[4]);
  EXPECT_EQ(map.at(5), nullptr);
  EXPECT_EQ(map.at(-1), nullptr);
  map.clear();
  EXPECT_FALSE(map.contains(20));
  // Clearing removes the entries, while free also gives up the storage and brings the capacity
  // back to 0.
  map.free();
  EXPECT_EQ(map.capacity(), 0);
}

}  // namespace
