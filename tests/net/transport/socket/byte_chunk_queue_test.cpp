/*
 * Checks a byte queue built from chunks: writes add at the back and may grow the capacity, while
 * reads and skips take from the front and may free chunks. The tests run chosen sequences of calls
 * and compare chunkCount, capacity, available and the bytes read back. Where exactly two chunks
 * are wanted, a one-byte write comes first, because a large write into an empty queue makes one
 * large chunk. The last test runs random calls against a deque that holds the expected bytes.
 */
#include "net/transport/socket/byte_chunk_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "tests/gc/gc_test_support.h"

namespace {

// Byte i is (from + i) modulo 256, since the 8-bit counter wraps: with from at 3, index 253 holds
// 0. Neighbouring bytes differ, so a dropped or swapped byte shows in a comparison.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

TEST(ByteChunkQueueTest, ChunkGeometry) {
  // One allocation unit per chunk, its header taken off the data.
  EXPECT_EQ(ByteChunkQueue::kChunkHeaderSize % 16, 0u);
  EXPECT_GE(ByteChunkQueue::kChunkHeaderSize, sizeof(ByteChunkQueue::Chunk));
  EXPECT_EQ(ByteChunkQueue::kUnitCapacity, 65536u - ByteChunkQueue::kChunkHeaderSize);
}

TEST(ByteChunkQueueTest, GrowthSteps) {
  const std::uint32_t unit = ByteChunkQueue::kUnitCapacity;
  struct Case {
    const char* name;
    std::int32_t growthLimit;              // 0: none
    std::vector<std::uint32_t> writes;     // lengths, in order
    std::size_t chunks;                    // after the writes
    // Counts data bytes only. Two one-unit chunks pay a header each, giving 2 * unit; one chunk of
    // four units pays a single header.
    std::uint32_t capacity;
  };
  // After a one-byte write, unit - 2 more bytes end at unit - 1 and fit, while unit - 1 more end
  // at unit and add a chunk. In the last case 3 * 65536 bytes plus a header exceed three units, so
  // the chunk takes four.
  const Case cases[] = {
      {"one_byte_makes_one_unit_chunk", 0, {1}, 1, unit},
      {"zero_bytes_still_make_a_chunk", 0, {0}, 1, unit},
      {"one_short_of_capacity_fits", 0, {1, unit - 2}, 1, unit},
      // The test is greater or equal: a write ending at the capacity grows.
      {"ending_at_capacity_grows", 0, {1, unit - 1}, 2, 2 * unit},
      {"full_then_one_more_doubles", 0, {unit - 1, 1}, 2, 2 * unit},
      {"limit_bounds_the_doubling", 100000, {unit - 1, 1}, 2, 2 * unit},
      {"large_write_one_big_chunk", 0, {3 * 65536}, 1, 4 * 65536 - ByteChunkQueue::kChunkHeaderSize},
  };
  for (const Case& c : cases) {
    // A new fixture and queue for each case, so no capacity carries over. The fixture is declared
    // first and therefore outlives the queue.
    vxgc_test::CollectorFixture fx;
    ByteChunkQueue queue;
    queue.setGrowthLimit(c.growthLimit);
    for (std::uint32_t length : c.writes) {
      // For length 0 the vector is empty and its data pointer may be null; the write must still
      // succeed and make a chunk.
      const std::vector<std::uint8_t> bytes(length, 7);
      ASSERT_TRUE(queue.write(bytes.data(), length)) << c.name;
    }
    EXPECT_EQ(queue.chunkCount(), c.chunks) << c.name;
    EXPECT_EQ(queue.capacity(), c.capacity) << c.name;
    EXPECT_TRUE(queue.verify()) << c.name;
  }
}

// A one-unit queue cannot show the limit, because doubling it and adding the one unit needed give
// the same size. Both queues therefore start with a chunk already larger than the limit of 100000.
TEST(ByteChunkQueueTest, LimitCapsTheDoublingOfALargeQueue) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue limited;
  ByteChunkQueue free;
  limited.setGrowthLimit(100000);
  const std::vector<std::uint8_t> block(4 * 65536, 1);
  for (ByteChunkQueue* queue : {&limited, &free}) {
    ASSERT_TRUE(queue->write(block.data(), std::uint32_t(block.size())));
    // Writes exactly the free bytes, so the end lands on the capacity and both queues have to
    // grow. The free part must not exceed the block, which is the source of the bytes.
    ASSERT_TRUE(queue->write(block.data(), queue->capacity() - queue->available()));
  }
  // Without the limit the step doubles the capacity; with it, only what the
  // write needs (one unit) is added.
  EXPECT_GE(free.capacity(), 2 * (4 * 65536 - ByteChunkQueue::kChunkHeaderSize));
  EXPECT_LT(limited.capacity(), free.capacity());
}

TEST(ByteChunkQueueTest, ReadsAcrossChunksInOrder) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  const auto bytes = counting(3 * 65536 + 17, 3);
  // Small writes so that several chunks form.
  for (std::size_t at = 0; at < bytes.size(); at += 5000)
    ASSERT_TRUE(queue.write(bytes.data() + at, std::uint32_t(std::min<std::size_t>(5000, bytes.size() - at))));
  ASSERT_GT(queue.chunkCount(), 1u);
  std::vector<std::uint8_t> peeked(bytes.size());
  // The peek crosses the chunks without moving the read position, so the loop below can read the
  // same bytes again.
  ASSERT_TRUE(queue.read(peeked.data(), std::uint32_t(peeked.size()), true));
  EXPECT_EQ(peeked, bytes);
  EXPECT_EQ(queue.available(), bytes.size());
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> piece(7777);
  // Of the 196625 bytes, 25 pieces of 7777 take 194425, which leaves 2200 for the final read.
  while (queue.available() >= piece.size()) {
    ASSERT_TRUE(queue.read(piece.data(), std::uint32_t(piece.size()), false));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  const std::uint32_t rest = queue.available();
  piece.resize(rest);
  ASSERT_TRUE(queue.read(piece.data(), rest, false));
  out.insert(out.end(), piece.begin(), piece.end());
  EXPECT_EQ(out, bytes);
  EXPECT_TRUE(queue.verify());
}

TEST(ByteChunkQueueTest, ShortReadsAndSkipsConsumeNothing) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  ASSERT_TRUE(queue.write("abc", 3));
  char out[4] = {};
  // Four bytes are asked of three: the call fails as a whole and does not hand over the part it
  // has.
  EXPECT_FALSE(queue.read(out, 4, false));
  EXPECT_FALSE(queue.skip(4));
  EXPECT_EQ(queue.available(), 3u);
  // A null destination reports success but consumes nothing, so it cannot stand in for skip.
  EXPECT_TRUE(queue.read(nullptr, 2, false));
  EXPECT_EQ(queue.available(), 3u);
  ASSERT_TRUE(queue.skip(1));
  ASSERT_TRUE(queue.read(out, 2, false));
  EXPECT_EQ(std::string(out, 2), "bc");
}

TEST(ByteChunkQueueTest, FullDrainFreesEveryChunk) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  const auto bytes = counting(70000);
  // A first small write makes a one-unit chunk; the next adds another.
  ASSERT_TRUE(queue.write(bytes.data(), 1));
  ASSERT_TRUE(queue.write(bytes.data() + 1, std::uint32_t(bytes.size() - 1)));
  ASSERT_EQ(queue.chunkCount(), 2u);
  // These 100 bytes lie well inside the first chunk, so no chunk is released yet.
  ASSERT_TRUE(queue.skip(100));
  EXPECT_EQ(queue.chunkCount(), 2u);
  ASSERT_TRUE(queue.skip(queue.available()));
  EXPECT_EQ(queue.chunkCount(), 0u);
  EXPECT_EQ(queue.capacity(), 0u);
  ASSERT_TRUE(queue.write("x", 1));
  EXPECT_EQ(queue.chunkCount(), 1u);
}

// A stream that never empties its queue reuses its chunks: the capacity
// stops growing once it holds the largest backlog.
TEST(ByteChunkQueueTest, RingReuseAllocatesNothingOnceGrown) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  const auto block = counting(40000);
  std::vector<std::uint8_t> out(40000);
  ASSERT_TRUE(queue.write(block.data(), 40000));
  std::uint32_t settled = 0;
  // The backlog swings between 40000 and 80000 bytes: more than one unit holds, and never zero, so
  // no full drain frees the chunks. Every round writes the same block, so each read must return it
  // wherever the read position stands.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(queue.write(block.data(), 40000));
    ASSERT_TRUE(queue.read(out.data(), 40000, false));
    ASSERT_EQ(out, block);
    // Rounds 0 to 20 let the capacity settle; the other 179 must leave it unchanged.
    if (round == 20) settled = queue.capacity();
  }
  EXPECT_EQ(queue.capacity(), settled);
  EXPECT_EQ(queue.available(), 40000u);
}

TEST(ByteChunkQueueTest, FirstSpanFollowsTheReadPosition) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  EXPECT_TRUE(queue.firstSpan().empty());
  const auto bytes = counting(ByteChunkQueue::kUnitCapacity + 10);
  ASSERT_TRUE(queue.write(bytes.data(), 1));
  ASSERT_TRUE(queue.write(bytes.data() + 1, std::uint32_t(bytes.size() - 1)));
  ASSERT_EQ(queue.chunkCount(), 2u);
  auto span = queue.firstSpan();
  // The second write filled the first chunk to its last byte before using the next one, so the
  // span is a whole unit.
  EXPECT_EQ(span.size(), ByteChunkQueue::kUnitCapacity);
  EXPECT_EQ(span[0], bytes[0]);
  // A read that ends exactly at the chunk's end: the next span is the rest.
  std::vector<std::uint8_t> out(ByteChunkQueue::kUnitCapacity);
  ASSERT_TRUE(queue.read(out.data(), std::uint32_t(out.size()), false));
  span = queue.firstSpan();
  ASSERT_EQ(span.size(), 10u);
  EXPECT_EQ(span[0], bytes[ByteChunkQueue::kUnitCapacity]);
}

TEST(ByteChunkQueueTest, RandomOperationsMatchADeque) {
  vxgc_test::CollectorFixture fx;
  ByteChunkQueue queue;
  std::deque<std::uint8_t> model;
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(63);
  std::uint8_t next = 0;
  std::vector<std::uint8_t> buffer;
  for (int step = 0; step < 3000; ++step) {
    // About a third of the lengths range up to 139999, more than two units hold; the others stay
    // below 3000.
    const std::uint32_t length = random() % 3 == 0 ? random() % 140000 : random() % 3000;
    switch (random() % 4) {
      case 0:
      case 1:
        buffer.resize(length);
        for (auto& b : buffer) b = next++;
        ASSERT_TRUE(queue.write(buffer.data(), length));
        model.insert(model.end(), buffer.begin(), buffer.end());
        break;
      case 2: {
        const bool peek = random() % 2 == 0;
        buffer.assign(length, 0);
        const bool ok = queue.read(buffer.data(), length, peek);
        ASSERT_EQ(ok, length <= model.size());
        // Leaves the switch, not the loop, so the size check below still runs and would catch a
        // failed read that consumed bytes.
        if (!ok) break;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), model.begin()));
        if (!peek) model.erase(model.begin(), model.begin() + length);
        break;
      }
      default: {
        const bool ok = queue.skip(length);
        ASSERT_EQ(ok, length <= model.size());
        if (ok) model.erase(model.begin(), model.begin() + length);
      }
    }
    ASSERT_EQ(queue.available(), model.size());
    ASSERT_TRUE(queue.verify());
  }
}

}  // namespace
