// The byte sources: the memory source's block arithmetic and bounds, the
// reader's position surviving a writer's appends between brackets, the big-
// endian and exact reads, and the file sources over the platform's file
// manager, with and without a handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/files/media_file_manager.h"
#include "net/rtmp/files/byte_sources.h"

namespace {

// Gives the same bytes on each run, so a read can be checked against its place in the data. With
// seed 7, indices 0, 1 and 2 give 7 >> 3 = 0, 138 >> 3 = 17 and 269 >> 3 = 33.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 7) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
  return bytes;
}

// Returns only the bytes that were really read, so a short read shows in the size. It moves the
// source's position to the end of what it read. The checks are EXPECT because gtest's ASSERT can't
// be used in a function that returns a value.
std::vector<std::uint8_t> readAll(BaseIO& io, std::int64_t from, std::uint32_t length) {
  std::vector<std::uint8_t> out(length);
  std::uint32_t got = 0;
  EXPECT_TRUE(io.seekTo(from, SEEK_ORIGIN_START));
  EXPECT_TRUE(io.read(out.data(), length, got));
  out.resize(got);
  return out;
}

TEST(MemIO, EmptySeeksAndReadsAtEnd) {
  std::unique_ptr<MemIO> io(new MemIO);
  EXPECT_FALSE(io->isOpen());
  ASSERT_TRUE(io->open());
  std::int64_t size = -1, position = -1;
  EXPECT_TRUE(io->getSize(size));
  EXPECT_TRUE(io->getPosition(position));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(position, 0);
  std::uint8_t byte = 0;
  // Starts at 9 so that the zero below must have been written by read. Reading at the end is a
  // success with a count of 0, not a failure.
  std::uint32_t count = 9;
  EXPECT_TRUE(io->read(&byte, 1, count));
  EXPECT_EQ(count, 0u);

  const auto data = pattern(100);
  ASSERT_TRUE(io->write(data.data(), 100));
  // The cases depend on their order, since a seek from the current position starts where the one
  // before it landed: -30 from the end of 100 gives 70, then -20 gives 50. An offset of 500 is cut
  // to the size, and the unknown origin 9 leaves the position at 50.
  struct Case {
    std::int64_t offset;
    std::int32_t origin;
    std::int64_t expected;
  } cases[] = {
      {40, SEEK_ORIGIN_START, 40}, {500, SEEK_ORIGIN_START, 100}, {0, SEEK_ORIGIN_END, 100},
      {-30, SEEK_ORIGIN_END, 70},  {-20, SEEK_ORIGIN_CURRENT, 50}, {7, 9, 50},
  };
  for (const auto& c : cases) {
    std::int64_t landed = -1;
    EXPECT_TRUE(io->seek(c.offset, c.origin, landed)) << c.offset;
    EXPECT_EQ(landed, c.expected) << c.offset << " origin " << c.origin;
  }
}

TEST(MemIO, NegativePositionFails) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const auto data = pattern(64);
  ASSERT_TRUE(io->write(data.data(), 64));
  std::int64_t landed = 0;
  ASSERT_TRUE(io->seek(10, SEEK_ORIGIN_START, landed));
  // Each target is exactly one byte before the start: 0 - 1, 64 - 65 and 10 - 11. The position
  // must still be 10 after each refusal, or the last case would not compute -1.
  for (auto [offset, origin] : {std::pair{-1, SEEK_ORIGIN_START}, {-65, SEEK_ORIGIN_END}, {-11, SEEK_ORIGIN_CURRENT}}) {
    EXPECT_FALSE(io->seek(offset, origin, landed));
    std::int64_t position = -1;
    EXPECT_TRUE(io->getPosition(position));
    EXPECT_EQ(position, 10) << "a refused seek leaves the position";
  }
  // Reading from the source after the refusals shows that the content, too, is still in place.
  EXPECT_EQ(readAll(*io, 10, 4), std::vector<std::uint8_t>(data.begin() + 10, data.begin() + 14));
}

TEST(MemIO, CrossesBlockBoundariesAndShortens) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const std::int64_t block = MemIO::kBlockSize;
  const auto data = pattern(static_cast<std::size_t>(3 * block + 1000));
  // Appends of odd sizes that straddle blocks, one covering a whole middle block.
  const std::uint32_t pieces[] = {1000, static_cast<std::uint32_t>(block), 77, static_cast<std::uint32_t>(2 * block) - 77};
  std::size_t at = 0;
  // The pieces add up to the data's size. They end at 1000, block + 1000, block + 1077 and 3 *
  // block + 1000, so the last one starts inside the second block, fills the third and runs into
  // the fourth.
  for (std::uint32_t n : pieces) {
    ASSERT_TRUE(io->write(data.data() + at, n));
    at += n;
  }
  std::int64_t size = 0;
  ASSERT_TRUE(io->getSize(size));
  ASSERT_EQ(size, static_cast<std::int64_t>(at));
  EXPECT_EQ(readAll(*io, 0, static_cast<std::uint32_t>(at)), std::vector<std::uint8_t>(data.begin(), data.begin() + at));
  // Five bytes on each side of the first boundary: an offset not restarted in the second block
  // would show here.
  EXPECT_EQ(readAll(*io, block - 5, 10), std::vector<std::uint8_t>(data.begin() + block - 5, data.begin() + block + 5));
  // A read past the end is cut at the size.
  EXPECT_EQ(readAll(*io, size - 3, 100).size(), 3u);

  // Writing before the end shortens the content to the end of the write.
  ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_START));
  ASSERT_TRUE(io->write(data.data(), 10));
  ASSERT_TRUE(io->getSize(size));
  EXPECT_EQ(size, 10);
}

TEST(MemIO, WriteEndingPastTableIsRefused) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const std::uint32_t huge = 0xFFFFFFFFu;
  std::vector<std::uint8_t> one(1, 0xAB);
  ASSERT_TRUE(io->write(one.data(), 1));
  // From position 2 a write of 2^32 - 1 bytes would end past the 4 GiB the
  // table holds: it is refused before any copy (the buffer is one byte, so
  // a copy would fault under ASan).
  ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_END));
  // The second byte matters: from position 1 the huge write would end exactly at 4 GiB, while from
  // 2 it ends at 4294967297, one byte beyond.
  ASSERT_TRUE(io->write(one.data(), 1));  // position 2
  EXPECT_FALSE(io->write(one.data(), huge));
  std::int64_t size = 0;
  ASSERT_TRUE(io->getSize(size));
  // A refused write leaves the size as it was.
  EXPECT_EQ(size, 2);
}

TEST(BaseIO, ReaderPositionSurvivesWriterAppends) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const auto data = pattern(300);
  ASSERT_TRUE(io->write(data.data(), 100));
  ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_START));

  io->lock(true);  // records position 0
  EXPECT_EQ(io->getSavedPosition(), 0);
  std::uint8_t buffer[40];
  bool error = false;
  io->readExact(buffer, 40, error);
  EXPECT_FALSE(error);
  io->unlock(true);
  EXPECT_EQ(io->getSavedPosition(), 40);

  // The argument tells the two sides apart: true brackets the reader, false the writer. The writer
  // moves the shared position to 100 and then to 300, but its unlock must not replace the saved 40
  // that the reader's next lock restores.
  io->lock(false);
  ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_END));
  ASSERT_TRUE(io->write(data.data() + 100, 200));
  io->unlock(false);

  io->lock(true);
  std::int64_t position = -1;
  ASSERT_TRUE(io->getPosition(position));
  EXPECT_EQ(position, 40);
  io->readExact(buffer, 40, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(0, std::memcmp(buffer, data.data() + 40, 40));
  io->unlock(true);
}

TEST(BaseIO, ReaderAndWriterOnTwoThreads) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const auto data = pattern(200000);
  // The reader records its position before the writer first moves it.
  io->lock(true);
  io->unlock(true);
  // Makes 200 appends of 1000 bytes. It seeks to the end inside each bracket, because the reader
  // may have moved the shared position in between.
  std::thread writer([&] {
    for (std::size_t at = 0; at < data.size(); at += 1000) {
      io->lock(false);
      io->seekTo(0, SEEK_ORIGIN_END);
      io->write(data.data() + at, 1000);
      io->unlock(false);
    }
  });
  std::vector<std::uint8_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The deadline turns lost data into a failed comparison below instead of a test that never ends.
  while (seen.size() < data.size() && std::chrono::steady_clock::now() < deadline) {
    std::uint8_t chunk[333];
    std::uint32_t got = 0;
    io->lock(true);
    // A count of 0 only means that the reader has caught up, so the loop tries again. Chunks of
    // 333 bytes don't divide the appends of 1000, so reads also end in the middle of an append.
    io->read(chunk, sizeof chunk, got);
    io->unlock(true);
    seen.insert(seen.end(), chunk, chunk + got);
  }
  writer.join();
  EXPECT_EQ(seen, data);
}

TEST(BaseIO, BigEndianAndExactReads) {
  std::unique_ptr<MemIO> io(new MemIO);
  ASSERT_TRUE(io->open());
  const std::uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02, 0xAA, 0xBB, 0xCC};
  ASSERT_TRUE(io->write(bytes, sizeof bytes));
  ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_START));
  bool error = false;
  // 00 00 01 02 is 1 * 256 + 2 = 258. A width of 0, as in the next call, reads nothing and is no
  // error.
  EXPECT_EQ(io->readBigEndian(4, error), 258u);
  EXPECT_EQ(io->readBigEndian(0, error), 0u);
  EXPECT_FALSE(error);
  EXPECT_EQ(io->readBigEndian(4, error), 0u);  // only 3 left
  EXPECT_TRUE(error);
  error = false;
  // Goes back to the three remaining bytes explicitly, so the next checks don't depend on where
  // the failed read left the position.
  ASSERT_TRUE(io->seekTo(4, SEEK_ORIGIN_START));
  std::uint8_t out[4];
  io->readExact(out, 0, error);
  EXPECT_FALSE(error);
  io->readExact(out, 4, error);
  EXPECT_TRUE(error);
  io->readExact(out, 0, error);
  EXPECT_TRUE(error) << "the flag is never cleared";
}

TEST(FileIO, MissingFileFailsEveryOperation) {
  ZRMediaFileManager manager;
  std::unique_ptr<ReadFileIO> io(new ReadFileIO("/nonexistent/sprax-media.flv", &manager));
  EXPECT_FALSE(io->open());
  EXPECT_FALSE(io->isOpen());
  // The 5 here and below is a marker that a failing call has to overwrite: seek and getPosition
  // report -1, getSize reports 0 and read a count of 0, so a caller never sees a stale value.
  std::int64_t value = 5;
  EXPECT_FALSE(io->seek(0, SEEK_ORIGIN_START, value));
  EXPECT_EQ(value, -1);
  std::uint8_t byte = 0;
  std::uint32_t count = 5;
  EXPECT_FALSE(io->read(&byte, 1, count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(io->getPosition(value));
  EXPECT_EQ(value, -1);
  value = 5;
  EXPECT_FALSE(io->getSize(value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(io->write(&byte, 1));
}

TEST(FileIO, ReadsLocalFileAndTempFileGrows) {
  const auto data = pattern(5000);
  // A writable array and not a pointer to a literal, because mkstemp replaces the X characters in
  // place.
  char path[] = "/tmp/sprax-byte-source-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);

  // Declared before the sources that are given its address, so it is destroyed after them.
  ZRMediaFileManager manager;
  std::unique_ptr<ReadFileIO> local(new ReadFileIO(path, &manager));
  ASSERT_TRUE(local->open());
  EXPECT_TRUE(manager.exists(path));
  std::int64_t size = 0;
  ASSERT_TRUE(local->getSize(size));
  EXPECT_EQ(size, 5000);
  // Of the 100 bytes asked for from 4990, only the last 10 exist.
  EXPECT_EQ(readAll(*local, 4990, 100), std::vector<std::uint8_t>(data.end() - 10, data.end()));
  EXPECT_FALSE(local->write(data.data(), 1));
  // Lets go of the source before the file is removed.
  local.reset();
  std::remove(path);

  std::unique_ptr<TempFileIO> temp(new TempFileIO(&manager));
  ASSERT_TRUE(temp->open());
  // An empty reader bracket saves position 0. Without it, the first append would leave the shared
  // position at 1250, with nothing saved for the reader to go back to.
  temp->lock(true);
  temp->unlock(true);
  // Four rounds of 1250 bytes make up the 5000. The reader takes exactly what was just appended,
  // so its saved position always equals at when a round begins.
  for (std::size_t at = 0; at < data.size(); at += 1250) {
    temp->lock(false);
    ASSERT_TRUE(temp->seekTo(0, SEEK_ORIGIN_END));
    ASSERT_TRUE(temp->write(data.data() + at, 1250));
    temp->unlock(false);
    temp->lock(true);
    std::vector<std::uint8_t> got(1250);
    bool error = false;
    temp->readExact(got.data(), 1250, error);
    temp->unlock(true);
    ASSERT_FALSE(error) << at;
    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + at, 1250));
  }
}

}  // namespace
