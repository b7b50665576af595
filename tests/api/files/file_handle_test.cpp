// Open files: positions and sizes kept by the handle, writes past the end,
// truncation, appends, temporary files that go with their handle, the
// volume-space check, and the error code a failed operation leaves.
#include "api/files/zr_file_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "api/files/file_error_codes.h"
#include "tests/api/files/file_test_support.h"
#include "tests/gc/heap_test_support.h"

namespace {

using files_test::FailingCalls;
using files_test::readFile;
using files_test::run;
using files_test::utf8;
using files_test::VolumeCalls;
using files_test::writeFile;

// Runs a file handle against a real ten-byte file and checks positions, sizes, the bytes on disk
// and the error code left behind. The fixture writes that file anew for each test, so a test may
// cut or extend it freely. Handles come from the manager as raw pointers that the test owns, and
// contents are read back from disk independently of the handle. Tests that need a failing call or
// a nearly full volume install a replacement for the file system calls, which holds until its
// scope ends.
class FileHandleTest : public ::testing::Test {
 protected:
  FileHandleTest() {
    writeFile(tenBytes, "0123456789");
    path.setUTF8(tenBytes.c_str());
  }
  // The caller owns the handle and must delete it. The result is null when the open fails, so most
  // tests assert on it first.
  ISpraxFileReadWriteTemp* openTen(std::int32_t mode = kFileModeRead | kFileModeWrite) {
    return manager.open(path, mode);
  }

  TempDirectory dir;
  // Members are initialised in the order they are declared, so dir has to stay above this line,
  // which reads its path.
  std::string tenBytes = dir.path + "/ten";
  SpraxFileString path;
  ZRFileManager manager;
};

TEST_F(FileHandleTest, ReadsSeeksAndSizesOfATenByteFile) {
  std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen(kFileModeRead));
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  std::uint32_t count = 0;
  std::uint64_t position = 0, size = 0;
  ASSERT_TRUE(file->read(buffer, 4, count));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  file->getPosition(position);
  EXPECT_EQ(position, 4u);
  struct Case {
    std::int64_t offset;
    std::int32_t origin;
    std::uint64_t expected;
  };
  // The order of the rows matters, since they share one handle: the third row counts from the 20
  // that the second leaves, giving 20 - 5 = 15. The last row leaves the position at 10 for the
  // read below.
  const Case cases[] = {
      {-3, 2, 7},   // from the end
      {20, 1, 20},  // from the start, past the end
      {-5, 0, 15},  // from the position (20)
      {0, 2, 10},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(file->seek(c.offset, c.origin, position));
    EXPECT_EQ(position, c.expected) << c.offset << "/" << c.origin;
  }
  // A read at the end succeeds with a count of 0, so callers must tell the end by the count and
  // not by a false result.
  ASSERT_TRUE(file->read(buffer, 4, count)) << "at the end";
  EXPECT_EQ(count, 0u);
  file->getSize(size);
  EXPECT_EQ(size, 10u);
}

TEST_F(FileHandleTest, WritesPastTheEndTruncationAndAppends) {
  {
    std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen());
    ASSERT_NE(file, nullptr);
    std::uint64_t position = 0, size = 0;
    ASSERT_TRUE(file->seek(20, 1, position));
    // The byte lands at offset 20 although the file ends at 10, so ten bytes of gap arise and the
    // size becomes 20 + 1 = 21.
    ASSERT_TRUE(file->write("X", 1));
    file->getSize(size);
    EXPECT_EQ(size, 21u);
    file->getPosition(position);
    EXPECT_EQ(position, 21u);
  }
  // The gap has to read back as zeros. The handle above is closed by now, so cmp sees what reached
  // the disk.
  writeFile(dir.path + "/expected", std::string("0123456789") + std::string(10, '\0') + "X");
  EXPECT_EQ(run("cmp -s " + tenBytes + " " + dir.path + "/expected"), 0);
  {
    // A write of nothing past the end still makes the file that long.
    std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen());
    std::uint64_t position = 0, size = 0;
    // 25 lies 4 past the 21 bytes left by the block above, hence the four further zeros expected
    // below.
    ASSERT_TRUE(file->seek(25, 1, position));
    ASSERT_TRUE(file->write("", 0));
    file->getSize(size);
    EXPECT_EQ(size, 25u);
  }
  EXPECT_EQ(readFile(tenBytes), std::string("0123456789") + std::string(10, '\0') + "X" + std::string(4, '\0'));

  {
    std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen());
    std::uint64_t position = 0, size = 0;
    ASSERT_TRUE(file->seek(3, 1, position));
    // truncate takes no length: it cuts at the current position, so after the seek to 3 just "012"
    // remains.
    ASSERT_TRUE(file->truncate());
    file->getSize(size);
    EXPECT_EQ(size, 3u);
  }
  EXPECT_EQ(readFile(tenBytes), "012");

  {
    // The append view writes after the last byte whatever the position.
    ISpraxFileAppendOnly* log = manager.openForAppend(path, 0);
    ASSERT_NE(log, nullptr);
    auto* handle = static_cast<FILEWrapper*>(log);
    ASSERT_TRUE(handle->appendAtEnd("ab", 2));
    std::uint64_t position = 0;
    handle->getPosition(position);
    // Three bytes kept plus two appended: the position moves to the new end, although the handle
    // was never told to seek.
    EXPECT_EQ(position, 5u);
    EXPECT_TRUE(handle->flush());
    delete log;
  }
  EXPECT_EQ(readFile(tenBytes), "012ab");
}

TEST_F(FileHandleTest, ATemporaryFileGoesWithItsHandle) {
  // Has to be set before createTempFile, which takes its directory from TMPDIR.
  vxgc_test::ScopedEnv temporary("TMPDIR", dir.path.c_str());
  ISpraxFileReadWriteTemp* file = manager.createTempFile();
  ASSERT_NE(file, nullptr);
  const std::string made = utf8(file->getPath());
  // rfind with a start of 0 can match at the beginning alone, so this is a prefix test. The rest
  // of the name is left open.
  EXPECT_EQ(made.rfind(dir.path + "/temp.", 0), 0u) << made;
  ASSERT_TRUE(file->write("temp", 4));
  std::uint64_t position = 0;
  ASSERT_TRUE(file->seek(0, 1, position));
  char buffer[4] = {};
  std::uint32_t count = 0;
  ASSERT_TRUE(file->read(buffer, 4, count));
  EXPECT_EQ(std::string(buffer, count), "temp");
  // Shows that the file has a name on disk while the handle lives, so that its absence below can
  // be put down to the delete.
  EXPECT_EQ(access(made.c_str(), F_OK), 0);
  delete file;
  EXPECT_NE(access(made.c_str(), F_OK), 0);
}

TEST_F(FileHandleTest, WritesNeedMoreThanAHundredthOfTheVolumeFree) {
  std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen());
  ASSERT_NE(file, nullptr);
  {
    // With 100 refused here and 101 accepted below, the limit is strict: exactly one hundredth is
    // not enough.
    VolumeCalls full(100);  // exactly one hundredth free
    host::ScopedFileSystemCalls installed(full);
    EXPECT_FALSE(file->write("more", 4));
    EXPECT_EQ(file->getErrorCode(), files::kInsufficientSpace);
    // The append view is reached through the concrete class, so both ways of writing through this
    // one handle meet the same check.
    auto* appendView = static_cast<FILEWrapper*>(file.get());
    EXPECT_FALSE(static_cast<ISpraxFileAppendOnly*>(appendView)->append("more", 4));
  }
  EXPECT_EQ(readFile(tenBytes), "0123456789") << "nothing written";
  VolumeCalls roomy(101);
  host::ScopedFileSystemCalls installed(roomy);
  // The refused writes must not have moved the position: "AB" replaces the first two bytes. The
  // file is then read while the handle is still open, so the bytes cannot be waiting in the
  // handle.
  EXPECT_TRUE(file->write("AB", 2));
  EXPECT_EQ(readFile(tenBytes), "AB23456789");
}

// Each failure leaves its code, where the callers raise it as the error.
TEST_F(FileHandleTest, AFailedOperationLeavesItsCode) {
  struct Case {
    const char* name;
    const char* failingCall;  // null: no failure injected
    int error;
    std::function<bool(ISpraxFileReadWriteTemp&)> operation;
    std::int32_t code;
  };
  const Case cases[] = {
      {"read", "readAt", EIO,
       [](ISpraxFileReadWriteTemp& f) {
         char b[4];
         // Starts at 99 so that a failed read has to store 0 itself. If it left the count alone,
         // the lambda would answer true and the row would fail.
         std::uint32_t n = 99;
         return f.read(b, 4, n) || n != 0;
       },
       files::kFileIOError},
      {"write", "writeAt", ENOSPC, [](ISpraxFileReadWriteTemp& f) { return f.write("x", 1); },
       files::kInsufficientSpace},
      {"truncate", "truncate", EROFS, [](ISpraxFileReadWriteTemp& f) { return f.truncate(); },
       files::kReadOnlyMedia},
      {"seek before the start", nullptr, 0,
       [](ISpraxFileReadWriteTemp& f) {
         std::uint64_t p = 0;
         // 10 - 11 = -1, one byte before the start.
         return f.seek(-11, 2, p);
       },
       files::kIllegalPathName},
      {"seek past the largest offset", nullptr, 0,
       [](ISpraxFileReadWriteTemp& f) {
         std::uint64_t p = 0;
         // 10 + INT64_MAX does not fit a signed 64-bit offset, so the seek has to be refused
         // before the sum is used.
         return f.seek(INT64_MAX, 2, p);
       },
       files::kIllegalPathName},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ISpraxFileReadWriteTemp> file(openTen());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getErrorCode(), 0);
    // Installed after the open and the check of the initial code, so an injected error can only
    // meet the operation under test.
    FailingCalls calls(c.failingCall != nullptr ? c.failingCall : "", c.error);
    host::ScopedFileSystemCalls installed(calls);
    EXPECT_FALSE(c.operation(*file)) << c.name;
    EXPECT_EQ(file->getErrorCode(), c.code) << c.name;
    // Starts at 1 so that the expected 0 must come from getPosition.
    std::uint64_t position = 1;
    file->getPosition(position);
    EXPECT_EQ(position, 0u) << c.name << ": the position stays";
  }
  // No failure is injected here: the handle's own mode makes the write fail. The last check also
  // shows that none of the failed operations above changed the file.
  std::unique_ptr<ISpraxFileReadWriteTemp> readOnly(openTen(kFileModeRead));
  EXPECT_FALSE(readOnly->write("x", 1));
  EXPECT_EQ(readOnly->getErrorCode(), files::kFileIOError);
  EXPECT_EQ(readFile(tenBytes), "0123456789");
}

}  // namespace
