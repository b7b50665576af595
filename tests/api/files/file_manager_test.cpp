// The platform's file manager: its answers and error codes (real and
// through a failing system call, since tests may run as root), directories
// and their listings, temporary names, canonical paths, links, and trees
// copied, moved and removed as coreutils does it, links never followed.
#include "api/files/zr_file_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/files/file_error_codes.h"
#include "platform/host/host_settings.h"
#include "tests/api/files/file_test_support.h"
#include "tests/gc/heap_test_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using files_test::FailingCalls;
using files_test::output;
using files_test::shellQuoted;
using files_test::readFile;
using files_test::run;
using files_test::utf8;
using files_test::writeFile;

// Drives the file manager on real items in a temporary directory and checks the outcome with plain
// system calls and shell tools, so that the manager is not judged by its own answers. Failures
// that are hard to bring about come from replacement file system calls, installed for a scope. The
// manager keeps its last error until another is stored, so the order of calls matters wherever a
// code is checked, and some tests reset or preset it. The later tests on whole trees use a derived
// fixture that adds a varied source tree.
class FileManagerTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
  static SpraxFileString path(const std::string& text) { return SpraxFileString(text.c_str()); }

  TempDirectory dir;
  ZRFileManager manager;
};

// Each row runs in a directory of its own with a fresh manager and gives a
// text: the result and the code left, or what the operation made.
TEST_F(FileManagerTest, AnswersAndErrorCodes) {
  struct Case {
    const char* name;
    const char* failingCall;  // through the seam; null: the real system
    int error;
    std::function<std::string(ZRFileManager&, const std::string& base)> run;
    std::string expected;
  };
  // "true" or "false", then the last-error word.
  auto outcomeOf = [](ZRFileManager& m, bool result) {
    return std::string(result ? "true " : "false ") + std::to_string(m.getLastError());
  };
  const Case cases[] = {
      {"open of a directory", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         SpraxFileString p = path(base);
         return outcomeOf(m, m.open(p, kFileModeRead | kFileModeWrite) != nullptr);
       },
       "false 3006"},
      {"create without write is no mode, and stores nothing", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         // A marker set beforehand tells "stored nothing" apart from "stored 0".
         m.setLastError(77);
         SpraxFileString p = path(base + "/new.txt");
         // The result is taken in a statement of its own because the operands of + have no fixed
         // order: otherwise the access check could run before the open. Later rows do the same.
         const std::string result = outcomeOf(m, m.open(p, 0x11) != nullptr);
         return result + (access((base + "/new.txt").c_str(), F_OK) == 0 ? " made" : " none");
       },
       "false 77 none"},
      {"openForRead of a missing file", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         SpraxFileString p = path(base + "/missing");
         return outcomeOf(m, m.openForRead(p) != nullptr);
       },
       "false 3003"},
      {"two temporary names in an empty directory", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         SpraxFileString d = path(base), first, second;
         // The first call must really take its name on disk, or the second would find SpraxTmp0
         // free again.
         const bool made = m.createTempFileIn(d, first) && m.createTempFileIn(d, second);  // in order
         return std::string(made ? "" : "failed ") + utf8(first).substr(base.size()) + " " +
                utf8(second).substr(base.size());
       },
       "/SpraxTmp0 /SpraxTmp1"},
      {"a link in the way of a temporary name is not written through", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         mkdir((base + "/d").c_str(), 0755);
         // The link dangles, so a check that follows links would call the name free, and a create
         // that follows them would make "elsewhere". The name has to count as taken.
         symlink((base + "/elsewhere").c_str(), (base + "/d/SpraxTmp0").c_str());
         SpraxFileString d = path(base + "/d"), made;
         const bool ok = m.createTempFileIn(d, made);
         return std::string(ok ? "" : "failed ") + utf8(made).substr(base.size()) +
                (access((base + "/elsewhere").c_str(), F_OK) == 0 ? " wrote through" : "");
       },
       "/d/SpraxTmp1"},
      {"rename to a plain name stays in the directory", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         mkdir((base + "/docs").c_str(), 0755);
         writeFile(base + "/docs/old.txt", "kept");
         // rename takes the new name first and the old path second, the other way round from move.
         // A plain name is placed beside the old item, not in the working directory of the
         // process.
         SpraxFileString newName = path("new.txt"), old = path(base + "/docs/old.txt");
         const std::string result = outcomeOf(m, m.rename(newName, old));
         return result + " " + readFile(base + "/docs/new.txt") +
                (access((base + "/docs/old.txt").c_str(), F_OK) == 0 ? " old left" : "");
       },
       "true 0 kept"},
      {"rename never replaces an item", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         writeFile(base + "/a", "a");
         writeFile(base + "/b", "b");
         SpraxFileString to = path("b"), from = path(base + "/a");
         const std::string result = outcomeOf(m, m.rename(to, from));
         return result + " " + readFile(base + "/b");
       },
       "false 3011 b"},
      {"move onto an item without overwrite", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         writeFile(base + "/a", "a");
         writeFile(base + "/b", "b");
         SpraxFileString from = path(base + "/a"), to = path(base + "/b");
         // The same clash as in the rename row above, but move leaves 3012 where rename leaves
         // 3011.
         const std::string result = outcomeOf(m, m.move(from, to, false));
         return result + " " + readFile(base + "/b");
       },
       "false 3012 b"},
      {"move with overwrite replaces a directory tree", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         writeFile(base + "/a", "a");
         mkdir((base + "/tree").c_str(), 0755);
         writeFile(base + "/tree/inside", "x");
         SpraxFileString from = path(base + "/a"), to = path(base + "/tree");
         const std::string result = outcomeOf(m, m.move(from, to, true));
         // Reading succeeds only if the path now names a file, so the directory and the item
         // inside it must have given way to it.
         return result + " " + readFile(base + "/tree");
       },
       "true 0 a"},
      {"urlToPath decodes an escaped space", nullptr, 0,
       [&](ZRFileManager& m, const std::string&) {
         SpraxFileString url = path("file:///a%20b/c"), out;
         const std::string result = outcomeOf(m, m.urlToPath(url, out));
         return result + " " + utf8(out);
       },
       "true 0 /a b/c"},
      {"a success keeps the earlier code", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         SpraxFileString missing = path(base + "/missing"), present = path(base);
         // Stores 3003 on purpose. The createDirectory that follows succeeds, because the
         // directory is already there, and must not clear it.
         static_cast<void>(m.deleteFile(missing));
         return outcomeOf(m, m.createDirectory(present));
       },
       "true 3003"},
      {"getFileSize of a directory is 0, a success that keeps the earlier code", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         m.setLastError(77);
         SpraxFileString p = path(base);
         // Starts at 5 so that the 0 must be stored by the call.
         std::uint64_t size = 5;
         const std::string result = outcomeOf(m, m.getFileSize(p, size));
         return result + " " + std::to_string(size);
       },
       "true 77 0"},
      {"isHidden of an existing dot name, then of a missing one", nullptr, 0,
       [&](ZRFileManager& m, const std::string& base) {
         mkdir((base + "/.cache").c_str(), 0755);
         SpraxFileString hidden = path(base + "/.cache"), missing = path(base + "/.gone");
         // The leading dot alone is not enough: a missing dot name answers false and leaves an
         // error, while the existing one leaves the code at 0.
         const std::string first = outcomeOf(m, m.isHidden(hidden));
         return first + " " + outcomeOf(m, m.isHidden(missing));
       },
       "true 0 false 3003"},
      {"deleteFile refused (EACCES)", "unlinkAt", EACCES,
       [&](ZRFileManager& m, const std::string& base) {
         writeFile(base + "/f", "f");
         SpraxFileString p = path(base + "/f");
         return outcomeOf(m, m.deleteFile(p));
       },
       "false 3001"},
      {"createDirectory on a full volume (ENOSPC)", "makeDirectoryAt", ENOSPC,
       [&](ZRFileManager& m, const std::string& base) {
         // Two levels are missing, so the first attempt to make one already meets the full volume.
         SpraxFileString p = path(base + "/new/dir");
         return outcomeOf(m, m.createDirectory(p));
       },
       "false 3004"},
      {"createSymbolicLink on read-only media (EROFS)", "symlinkAt", EROFS,
       [&](ZRFileManager& m, const std::string& base) {
         SpraxFileString link = path(base + "/l"), target = path("/x");
         return outcomeOf(m, m.createSymbolicLink(link, target));
       },
       "false 3008"},
      {"deleteEmptyDirectory of a full directory (ENOTEMPTY)", "unlinkAt", ENOTEMPTY,
       [&](ZRFileManager& m, const std::string& base) {
         // The directory is really empty. The injected error alone makes the call fail, so the row
         // tests how ENOTEMPTY is turned into a code.
         SpraxFileString p = path(base);
         return outcomeOf(m, m.deleteEmptyDirectory(p, 0));
       },
       "false 3010"},
      {"rename failing with an input/output error (EIO)", "renameAt", EIO,
       [&](ZRFileManager& m, const std::string& base) {
         writeFile(base + "/a", "a");
         SpraxFileString to = path("b"), from = path(base + "/a");
         return outcomeOf(m, m.rename(to, from));
       },
       "false 2038"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A directory for each row keeps leftovers apart, which matters for the rows that expect
    // particular temporary names.
    const std::string base = at("case" + std::to_string(index++));
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    // A new manager starts with the code 0, which rows such as "true 0" rely on.
    ZRFileManager fresh;
    // Declared before the installed scope so that it is destroyed after it: the replacement must
    // outlive its installation.
    std::unique_ptr<FailingCalls> calls;
    std::unique_ptr<host::ScopedFileSystemCalls> installed;
    if (c.failingCall != nullptr) {
      calls = std::make_unique<FailingCalls>(c.failingCall, c.error);
      installed = std::make_unique<host::ScopedFileSystemCalls>(*calls);
    }
    EXPECT_EQ(c.run(fresh, base), c.expected) << c.name;
    if (calls != nullptr) {
      // Without this a row could pass because the operation failed for some other reason than the
      // injected one.
      EXPECT_GT(calls->hits, 0) << c.name << ": the failing call was never made";
    }
  }
}

TEST_F(FileManagerTest, OpenForAppendKeepsOrEmptiesAndOpenRefusesWhatIsNoFile) {
  writeFile(at("log"), "12345");
  SpraxFileString log = path(at("log"));
  ISpraxFileAppendOnly* keep = manager.openForAppend(log, 0);
  ASSERT_NE(keep, nullptr);
  EXPECT_TRUE(keep->append("67", 2));
  // Closes the handle before the contents are read and the log is opened again.
  delete keep;
  EXPECT_EQ(readFile(at("log")), "1234567");
  ISpraxFileAppendOnly* emptied = manager.openForAppend(log, 1);
  ASSERT_NE(emptied, nullptr);
  EXPECT_TRUE(emptied->append("x", 1));
  delete emptied;
  EXPECT_EQ(readFile(at("log")), "x");

  // A fifo would hold a blocking open until a writer came.
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  SpraxFileString fifo = path(at("fifo"));
  // The call must come back with an error by itself. If it waited for a writer, this test would
  // hang.
  EXPECT_EQ(manager.openForRead(fifo), nullptr);
  EXPECT_EQ(manager.getLastError(), files::kNotAFile);
}

TEST_F(FileManagerTest, CreateDirectoryMakesEachMissingLevelOwnedLikeItsParent) {
  ASSERT_EQ(mkdir(at("a").c_str(), 0755), 0);
  SpraxFileString deep = path(at("a/b/c"));
  EXPECT_TRUE(manager.createDirectory(deep));
  struct stat parent {}, b {}, c {};
  ASSERT_EQ(stat(at("a").c_str(), &parent), 0);
  ASSERT_EQ(stat(at("a/b").c_str(), &b), 0);
  ASSERT_EQ(stat(at("a/b/c").c_str(), &c), 0);
  EXPECT_TRUE(S_ISDIR(c.st_mode));
  EXPECT_EQ(b.st_uid, parent.st_uid);
  EXPECT_EQ(c.st_gid, parent.st_gid);
  // Repeating the call is harmless: a directory that is already there counts as success.
  EXPECT_TRUE(manager.createDirectory(deep)) << "an existing directory";
  writeFile(at("file"), "");
  // Reset so that the last check proves something: a file in the way, as the item itself or as a
  // parent, makes the call answer false without storing a code.
  manager.setLastError(0);
  SpraxFileString onFile = path(at("file")), below = path(at("file/sub"));
  EXPECT_FALSE(manager.createDirectory(onFile));
  EXPECT_FALSE(manager.createDirectory(below));
  EXPECT_EQ(manager.getLastError(), 0);
}

TEST_F(FileManagerTest, ListingsAreFlatComposedAndEmptyDirectoriesGiveNone) {
  ASSERT_EQ(mkdir(at("list").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("list/sub").c_str(), 0755), 0);
  writeFile(at("list/sub/inner"), "");
  // The name is written as a plain e followed by a combining accent, while the listing is expected
  // to give the single composed character C3 A9.
  writeFile(at("list/e\xCC\x81.txt"), "");
  ASSERT_EQ(symlink(at("list/sub").c_str(), at("list/link").c_str()), 0);
  SpraxFileString listed = path(at("list"));
  FileIteratorEntry entry;
  // newIterator already fills entry with the first item. Reading has to start from entry, as the
  // do loop below does, or the first item would be lost.
  IFileIterator* iterator = manager.newIterator(listed, entry);
  ASSERT_NE(iterator, nullptr);
  std::vector<std::string> seen;
  do seen.push_back(utf8(entry.m_name) + ":" + std::to_string(entry.m_isDirectory));
  while (manager.iteratorNext(iterator, entry));
  EXPECT_TRUE(manager.deleteIterator(iterator));
  // A directory gives its entries in no promised order, so they are sorted before the comparison.
  std::sort(seen.begin(), seen.end());
  // A link to a directory is reported as a directory, and sub's own content does not appear.
  EXPECT_EQ(seen, (std::vector<std::string>{"link:1", "sub:1", "\xC3\xA9.txt:0"}));

  ASSERT_EQ(mkdir(at("empty").c_str(), 0755), 0);
  SpraxFileString empty = path(at("empty"));
  // With no first item to put into entry there is no iterator either, so null here does not by
  // itself mean an error.
  EXPECT_EQ(manager.newIterator(empty, entry), nullptr);
  EXPECT_TRUE(manager.deleteIterator(nullptr));

  IFileIterator* volumes = manager.newVolumeIterator(entry);
  ASSERT_NE(volumes, nullptr);
  EXPECT_EQ(utf8(entry.m_name), "/");
  EXPECT_EQ(entry.m_isDirectory, 1);
  // The root is the one volume listed, and newVolumeIterator has already delivered it.
  EXPECT_FALSE(manager.iteratorNext(volumes, entry));
  manager.deleteIterator(volumes);
}

TEST_F(FileManagerTest, DatesAccessAndSizes) {
  writeFile(at("f"), "0123456789");
  // The first element is the access time, the second the modification time. Dates come in
  // milliseconds: 1000000000 s and 250000000 ns give 1000000000250.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
  SpraxFileString f = path(at("f"));
  double created = 0, modified = 0;
  ASSERT_TRUE(manager.getDates(f, created, modified));
  EXPECT_EQ(modified, 1000000000250.0);
  EXPECT_GE(created, 0.0);
  {
    // A file system that keeps no birth time: both are the modification time.
    struct NoBirthTime : host::FileSystemCalls {
      int statxAt(int d, const char* p, int fl, unsigned mask, struct statx* info) override {
        const int result = FileSystemCalls::statxAt(d, p, fl, mask, info);
        // The real call has filled the structure, and just the bit that vouches for the birth time
        // is cleared. The manager therefore has to look at the mask and not at the field.
        info->stx_mask &= ~unsigned(STATX_BTIME);
        return result;
      }
    } calls;
    host::ScopedFileSystemCalls installed(calls);
    ASSERT_TRUE(manager.getDates(f, created, modified));
    EXPECT_EQ(created, modified);
  }
  SpraxFileString missing = path(at("missing"));
  EXPECT_FALSE(manager.getDates(missing, created, modified));
  EXPECT_EQ(manager.getLastError(), files::kItemMissing);

  // 3 stands for a file that can be read and written. When accessAt fails below, the answer drops
  // to 1: the part worth 2 goes and the part worth 1 stays.
  EXPECT_EQ(manager.getAccess(f), 3);
  EXPECT_EQ(manager.getAccess(missing), 0);
  {
    FailingCalls unwritable("accessAt", EACCES);
    host::ScopedFileSystemCalls installed(unwritable);
    EXPECT_EQ(manager.getAccess(f), 1);
  }
  std::uint64_t size = 0;
  EXPECT_TRUE(manager.getFileSize(f, size));
  EXPECT_EQ(size, 10u);
  SpraxFileString directory = path(dir.path);
  EXPECT_TRUE(manager.getFileSize(directory, size));
  EXPECT_EQ(size, 0u);
  double freeBytes = 0, totalBytes = 0;
  EXPECT_TRUE(manager.getVolumeSpace(f, freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0.0);
  EXPECT_EQ(manager.getCreatorCode(f), 0u);
  // Still the code from the failed getDates above: none of the calls since then has replaced it.
  EXPECT_EQ(manager.getLastError(), files::kItemMissing);
}

TEST_F(FileManagerTest, LinksAndCanonicalPaths) {
  ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
  writeFile(at("real/file"), "");
  SpraxFileString link = path(at("rel")), target = path("real/file");
  // The link comes first and its target second, the reverse of the system's symlink.
  ASSERT_TRUE(manager.createSymbolicLink(link, target));
  EXPECT_TRUE(manager.isSymbolicLink(link));
  // getCanonicalPath rewrites its argument in place, so it is given a copy.
  SpraxFileString canonical = link;
  EXPECT_TRUE(manager.getCanonicalPath(canonical));
  EXPECT_EQ(utf8(canonical), at("real/file")) << "a relative target from the link's directory";

  // The whole target of a link longer than any first guess.
  std::string longTarget;
  while (longTarget.size() < 3000) longTarget += "component/";
  // The loop above stops after 300 rounds of ten characters, at exactly 3000 bytes. That is below
  // the 4096 that Linux allows for a path, and the target need not exist.
  SpraxFileString longLink = path(at("long")), longText = path(longTarget);
  ASSERT_TRUE(manager.createSymbolicLink(longLink, longText));
  SpraxFileString read;
  ASSERT_TRUE(manager.readSymbolicLink(longLink, read));
  EXPECT_EQ(utf8(read), longTarget);

  struct Case {
    std::string written;
    std::string expected;
  };
  // The ".." row must not be shortened as text: if the component before it were a link, the
  // shortened path could name another place.
  const Case cases[] = {
      {at("real/file"), at("real/file")},
      {at("real/missing/x"), at("real/missing/x")},  // missing components stay as written
      {at("real/./file"), at("real/./file")},        // "." and ".." keep their places
      {at("real/../real"), at("real/../real")},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SpraxFileString p = path(c.written);
    EXPECT_TRUE(manager.getCanonicalPath(p)) << c.written;
    EXPECT_EQ(utf8(p), c.expected) << c.written;
  }

  // A path of many components costs time in proportion to its length.
  std::string many = at("real");
  // Adds 24000 characters, far more than a single Linux path call accepts, so the path cannot be
  // resolved by handing it over whole. Its components after "real" do not exist and must come back
  // as written.
  for (int i = 0; i < 12000; ++i) many += "/a";
  SpraxFileString manyPath = path(many);
  // Processor time of this thread, so a busy machine does not spoil the measurement. The limit of
  // 5 seconds is loose and meant to catch work that grows with the square of the length.
  const double start = test_support::threadCpuSeconds();
  EXPECT_TRUE(manager.getCanonicalPath(manyPath));
  EXPECT_LT(test_support::threadCpuSeconds() - start, 5.0);
  EXPECT_EQ(utf8(manyPath), many);
}

TEST_F(FileManagerTest, SpecialDirectories) {
  vxgc_test::ScopedEnv home("HOME", "/home/tester");
  // Ends in a slash on purpose: the expected "/var/tmp" shows that it is dropped.
  vxgc_test::ScopedEnv temp("TMPDIR", "/var/tmp/");
  HostSettings settings;
  settings.userDataDirectory = "/home/tester/.local/share/sprax";
  settings.applicationDirectoryName = "org.example.app";
  ScopedHostSettings installed(settings);
  // The documents directory is the user data directory followed by the application's name. It
  // comes from the settings, whereas the home directory comes from HOME.
  const std::string documents = "/home/tester/.local/share/sprax/org.example.app";
  struct Case {
    const char* name;
    // A pointer to member lets one loop call all these getters, since they share a signature.
    bool (ZRFileManager::*get)(SpraxFileString&);
    std::string expected;
  };
  const Case cases[] = {
      {"documents", &ZRFileManager::getDocumentsDirectory, documents},
      {"documents path", &ZRFileManager::getDocumentsPath, documents},
      {"application support", &ZRFileManager::getApplicationSupportDirectory, documents + "/Application Support"},
      {"desktop", &ZRFileManager::getDesktopDirectory, documents + "/Desktop"},
      {"home", &ZRFileManager::getHomeDirectory, "/home/tester"},
      {"user", &ZRFileManager::getUserDirectory, "/home/tester"},
      {"temporary", &ZRFileManager::getTempDirectory, "/var/tmp"},
      {"product temporary", &ZRFileManager::getProductTempDirectory, "/var/tmp/.quarn/Sprax_Player"},
  };
  for (const Case& c : cases) {
    SpraxFileString out;
    EXPECT_TRUE((manager.*c.get)(out)) << c.name;
    EXPECT_EQ(utf8(out), c.expected) << c.name;
  }
  // Overrides the earlier TMPDIR for the rest of the test. The scopes end in reverse order, so
  // each puts back what it found.
  vxgc_test::ScopedEnv scratch("TMPDIR", dir.path.c_str());
  SpraxFileString made;
  ASSERT_TRUE(manager.makeTempFilePath(made));
  EXPECT_EQ(utf8(made).rfind(dir.path + "/temp.", 0), 0u) << utf8(made);
  // makeTempFilePath must leave a file behind at the path it gives, not just choose a name.
  EXPECT_EQ(access(utf8(made).c_str(), F_OK), 0);
  SpraxFileString named;
  ASSERT_TRUE(manager.createTempDirectoryName(named));
  EXPECT_EQ(utf8(named), dir.path + "/SpraxTmp0");
}

// ---- trees ----

class FileTreeTest : public FileManagerTest {
 protected:
  FileTreeTest() {
    // The link targets outside the tree.
    mkdir(at("outside").c_str(), 0755);
    writeFile(at("outside/secret.txt"), "secret");
    const std::string s = at("src");
    mkdir(s.c_str(), 0755);
    writeFile(s + "/a.txt", "alpha");
    writeFile(s + "/empty", "");
    writeFile(s + "/space name.txt", "spaced");
    writeFile(s + "/\xC3\xA9t\xC3\xA9", "composed");
    writeFile(s + "/.hidden", "h");
    writeFile(s + "/script.sh", "#!/bin/sh\n");
    chmod((s + "/script.sh").c_str(), 0755);
    writeFile(s + "/private.txt", "p");
    chmod((s + "/private.txt").c_str(), 0600);
    mkdir((s + "/sub").c_str(), 0755);
    writeFile(s + "/sub/b.txt", std::string(100000, 'b'));
    mkdir((s + "/sub/deeper").c_str(), 0750);
    // The explicit length keeps the leading zero byte, at which a plain literal would end.
    writeFile(s + "/sub/deeper/c.bin", std::string("\0\1\2\3", 4));
    mkdir((s + "/sub/empty-dir").c_str(), 0700);
    mkdir((s + "/locked").c_str(), 0755);
    // The order matters: the file is written and given its mode before its directory loses write
    // permission, after which an ordinary user could create nothing in it.
    writeFile(s + "/locked/r.txt", "read only");
    chmod((s + "/locked/r.txt").c_str(), 0444);
    chmod((s + "/locked").c_str(), 0555);
    symlink(at("outside/secret.txt").c_str(), (s + "/link-out").c_str());
    symlink(at("outside").c_str(), (s + "/link-dir").c_str());
    // Relative to the link's own directory, so it leads to the copied sub/b.txt once the tree has
    // been copied.
    symlink("sub/b.txt", (s + "/link-rel").c_str());
    symlink("does-not-exist", (s + "/dangling").c_str());
  }
  // The 0555 directory would keep an ordinary user from deleting what it holds. This destructor
  // runs before the members of the base class go, so the temporary directory can then be cleared.
  ~FileTreeTest() override { run("chmod -R u+w " + shellQuoted(dir.path) + " 2>/dev/null"); }

  // Types, permission bits and link targets of every item, and the sizes of
  // the files, relative to the tree's top.
  static std::string describe(const std::string& top) {
    // %P leaves out the starting point, so trees in different places can be compared, and sort
    // removes the directory order. Sizes are listed for plain files alone because a directory's
    // own size depends on the file system.
    return output("cd " + shellQuoted(top) + " && find . -printf '%y %m %l %P\\n' | sort && " +
                  "find . -type f -printf '%s %P\\n' | sort");
  }
  static bool sameTrees(const std::string& a, const std::string& b) {
    // diff compares contents and link targets but not permission bits, which describe adds. Dates
    // are not compared.
    return run("diff -r --no-dereference " + shellQuoted(a) + " " + shellQuoted(b) + " >/dev/null") == 0 &&
           describe(a) == describe(b);
  }
};

TEST_F(FileTreeTest, CopyMoveAndRemoveMatchCoreutils) {
  // "ours" does not exist yet, so copy has to make the missing parent as well.
  SpraxFileString source = path(at("src")), copied = path(at("ours/copy"));
  ASSERT_TRUE(manager.copy(source, copied, false)) << manager.getLastError();
  // cp gives the expected result under the same umask, so the permission bits need not be spelled
  // out here.
  ASSERT_EQ(run("cp -r " + shellQuoted(at("src")) + " " + shellQuoted(at("cp-copy"))), 0);
  EXPECT_TRUE(sameTrees(at("ours/copy"), at("cp-copy"))) << describe(at("ours/copy")) << describe(at("cp-copy"));
  // Links stay links: nothing of what they point to is copied.
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and report a directory.
  ASSERT_EQ(lstat(at("ours/copy/link-dir").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile(at("outside/secret.txt")), "secret");
  EXPECT_EQ(output("ls -A " + shellQuoted(at("ours"))), "copy\n") << "no staging name left";

  // rm -r could not empty the 0555 directory as an ordinary user. Both trees get the same change,
  // so they stay comparable.
  run("chmod -R u+w " + shellQuoted(at("ours/copy")) + " " + shellQuoted(at("cp-copy")));
  SpraxFileString moved = path(at("ours/moved"));
  ASSERT_TRUE(manager.move(copied, moved, false));
  ASSERT_EQ(run("mv " + shellQuoted(at("cp-copy")) + " " + shellQuoted(at("cp-moved"))), 0);
  EXPECT_TRUE(sameTrees(at("ours/moved"), at("cp-moved")));
  // The old path must be gone, otherwise the move would have been a copy.
  EXPECT_NE(access(at("ours/copy").c_str(), F_OK), 0);

  ASSERT_TRUE(manager.remove(moved));
  ASSERT_EQ(run("rm -r " + shellQuoted(at("cp-moved"))), 0);
  EXPECT_NE(access(at("ours/moved").c_str(), F_OK), 0);
  EXPECT_EQ(output("ls -A " + shellQuoted(at("ours"))), "");
  EXPECT_EQ(readFile(at("outside/secret.txt")), "secret") << "removal never follows a link";
  SpraxFileString gone = moved;
  // Removing an item that is already gone is a failure with a code, not a silent success.
  EXPECT_FALSE(manager.remove(gone));
  EXPECT_EQ(manager.getLastError(), files::kItemMissing);
}

TEST_F(FileTreeTest, AFailedCopyLeavesTheDestinationAsItWas) {
  ASSERT_EQ(mkdir(at("dest").c_str(), 0755), 0);
  // Serves as a witness: if a failed copy had cleared the destination before its own work was
  // complete, this file would be gone.
  writeFile(at("dest/keep"), "old");
  SpraxFileString source = path(at("src")), destination = path(at("dest"));
  struct Case {
    const char* name;
    const char* call;
    std::string suffix;
    std::int32_t code;
  };
  // The rows fail at different depths: at the source's top, at a file two levels down, and while
  // data is being written.
  const Case cases[] = {
      {"the source cannot be read", "accessAt", "/src", files::kAccessDenied},
      {"a file deep inside cannot be read", "openAt", "b.txt", files::kAccessDenied},
      {"the volume fills during the copy", "copyRange", "", files::kInsufficientSpace},
  };
  for (const Case& c : cases) {
    // The name is compared as text, since == on two char pointers would compare addresses. The
    // suffix picks out the path that is to fail, so the other calls go through.
    FailingCalls calls(c.call, c.call == std::string("copyRange") ? ENOSPC : EACCES, c.suffix);
    host::ScopedFileSystemCalls installed(calls);
    EXPECT_FALSE(manager.copy(source, destination, true)) << c.name;
    EXPECT_EQ(manager.getLastError(), c.code) << c.name;
    EXPECT_EQ(readFile(at("dest/keep")), "old") << c.name;
    // A partly made copy would show up as a further name in this list.
    EXPECT_EQ(output("ls -A " + shellQuoted(dir.path)), "dest\noutside\nsrc\n") << c.name << ": nothing left beside it";
  }
  // The replacement calls are gone with the loop, so the same copy now succeeds. Equal trees also
  // mean that "keep" did not survive: overwriting replaces the destination and does not merge into
  // it.
  EXPECT_TRUE(manager.copy(source, destination, true));
  EXPECT_TRUE(sameTrees(at("src"), at("dest")));
}

// Renames of the item at a path that ends with "/src" answer EXDEV, as a
// move to another file system does, besides the failing call of the base.
class CrossVolumeCalls : public FailingCalls {
 public:
  using FailingCalls::FailingCalls;
  int renameAt(int fd, const char* from, int td, const char* to, unsigned flags) override {
    const std::string text(from);
    // The length is checked first because text.size() - 4 would wrap round to a huge number for a
    // shorter name.
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "/src") == 0) {
      errno = EXDEV;
      return -1;
    }
    // Other renames go on to the base, so moves within one volume still work unless the injected
    // failure meets them.
    return FailingCalls::renameAt(fd, from, td, to, flags);
  }
};

TEST_F(FileTreeTest, AFailedMoveLeavesTheDestinationAndTheSourceAsTheyWere) {
  ASSERT_EQ(mkdir(at("dest").c_str(), 0755), 0);
  writeFile(at("dest/keep"), "old");
  // A move to another volume has to delete the source after copying it, and the 0555 directory
  // would prevent that for an ordinary user.
  run("chmod -R u+w " + shellQuoted(at("src")));
  // A reference copy is needed because src itself is gone after the successful move at the end.
  ASSERT_EQ(run("cp -r " + shellQuoted(at("src")) + " " + shellQuoted(at("expected"))), 0);
  SpraxFileString source = path(at("src")), destination = path(at("dest"));
  struct Case {
    const char* name;
    const char* call;
    int error;
    bool crossVolume;
    std::int32_t code;
  };
  const Case cases[] = {
      {"the source cannot be renamed", "renameAt", EACCES, false, files::kAccessDenied},
      {"across volumes, the volume fills during the copy", "copyRange", ENOSPC, true, files::kInsufficientSpace},
  };
  for (const Case& c : cases) {
    // Declared before the installed scope, so the replacement is still alive when the scope ends.
    std::unique_ptr<FailingCalls> calls = c.crossVolume ? std::make_unique<CrossVolumeCalls>(c.call, c.error, "/src")
                                                        : std::make_unique<FailingCalls>(c.call, c.error, "/src");
    host::ScopedFileSystemCalls installed(*calls);
    EXPECT_FALSE(manager.move(source, destination, true)) << c.name;
    EXPECT_EQ(manager.getLastError(), c.code) << c.name;
    EXPECT_EQ(readFile(at("dest/keep")), "old") << c.name;
    // Even when a copy had begun, nothing of the source may be missing: it can be removed only
    // once the whole copy is in place.
    EXPECT_TRUE(sameTrees(at("src"), at("expected"))) << c.name;
    EXPECT_EQ(output("ls -A " + shellQuoted(dir.path)), "dest\nexpected\noutside\nsrc\n") << c.name;
  }
  // No call goes by this name, so the refused rename is the one obstacle left. The move then has
  // to succeed by copying and removing.
  CrossVolumeCalls acrossVolumes("none", 0);
  host::ScopedFileSystemCalls installed(acrossVolumes);
  EXPECT_TRUE(manager.move(source, destination, true)) << manager.getLastError();
  EXPECT_TRUE(sameTrees(at("dest"), at("expected")));
  EXPECT_NE(access(at("src").c_str(), F_OK), 0);
}

// Unlinks of the named item first replace it with a fifo (statAt) or move
// a directory away (unlinkAt): what another process may do while a walk
// goes on.
class ChangingCalls : public host::FileSystemCalls {
 public:
  // Without a "from" path the object swaps the named item for a fifo; with one it moves that
  // directory to "to". Each object does its change once.
  ChangingCalls(std::string name, std::string from = "", std::string to = "")
      : m_name(std::move(name)), m_from(std::move(from)), m_to(std::move(to)) {}
  int statAt(int d, const char* p, struct stat* info, int flags) override {
    // The real call comes first, so the caller is told of a plain file and then finds a fifo at
    // the same name.
    const int result = FileSystemCalls::statAt(d, p, info, flags);
    if (m_from.empty() && !m_done && m_name == p) {
      // Set before the change, so a second look at the name does not swap it again.
      m_done = true;
      unlinkat(d, p, 0);
      mkfifoat(d, p, 0644);
    }
    return result;
  }
  int unlinkAt(int d, const char* p, int flags) override {
    if (!m_from.empty() && !m_done && m_name == p) {
      m_done = true;
      ::rename(m_from.c_str(), m_to.c_str());
    }
    // The unlink still finds its item after the rename, because d refers to the open directory
    // itself and not to its path.
    return FileSystemCalls::unlinkAt(d, p, flags);
  }

 private:
  std::string m_name, m_from, m_to;
  bool m_done = false;
};

TEST_F(FileManagerTest, AFileReplacedByAFifoDuringACopyFailsItWithoutWaiting) {
  ASSERT_EQ(mkdir(at("src").c_str(), 0755), 0);
  writeFile(at("src/swap"), "data");
  ChangingCalls calls("swap");
  host::ScopedFileSystemCalls installed(calls);
  SpraxFileString source = path(at("src")), destination = path(at("dest"));
  // Runs on another thread so that a copy stuck on opening the fifo cannot hang the whole test.
  auto copying = std::async(std::launch::async, [&] { return manager.copy(source, destination, false); });
  if (copying.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "the copy waits for a writer of the fifo";
    // Opening the writing end releases a reader that is waiting. O_NONBLOCK keeps this open from
    // waiting in turn: with no reader it fails, hence the test below. Without the release, get()
    // would block for good.
    const int writer = open(at("src/swap").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  // get() also waits for the thread to finish, so the error code and the directory are read when
  // nothing is changing them any more.
  EXPECT_FALSE(copying.get());
  EXPECT_EQ(manager.getLastError(), files::kFileIOError);
  EXPECT_EQ(output("ls -A " + shellQuoted(dir.path)), "src\n") << "nothing left beside";
}

// Lowers the number of descriptors the process may hold, for a scope.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    struct rlimit lowered = m_saved;
    // Only the soft limit changes, and min keeps it from being raised. The hard limit stays as it
    // was, so the destructor can restore the old value without special rights.
    lowered.rlim_cur = std::min(limit, m_saved.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

 private:
  struct rlimit m_saved {};
};

TEST_F(FileManagerTest, TreesDeeperThanTheDescriptorLimitAreCopiedAndRemoved) {
  std::string below;
  ASSERT_EQ(mkdir(at("deep").c_str(), 0755), 0);
  // 200 levels against a limit of 64 descriptors: a walk that kept one open for each level would
  // run out about a third of the way down.
  for (int level = 0; level < 200; ++level) {
    below += "/d";
    ASSERT_EQ(mkdir((at("deep") + below).c_str(), 0755), 0);
  }
  writeFile(at("deep") + below + "/leaf", "bottom");
  SpraxFileString source = path(at("deep")), copied = path(at("copy"));
  {
    // Limited to this block because child processes inherit the limit, and the diff below has to
    // walk the same depth.
    ScopedDescriptorLimit limit(64);
    EXPECT_TRUE(manager.copy(source, copied, false)) << manager.getLastError();
  }
  EXPECT_EQ(run("diff -r " + shellQuoted(at("deep")) + " " + shellQuoted(at("copy"))), 0);
  {
    ScopedDescriptorLimit limit(64);
    EXPECT_TRUE(manager.remove(source)) << manager.getLastError();
  }
  EXPECT_NE(access(at("deep").c_str(), F_OK), 0);
  // Looks at the copy after its source has been removed, so the two must be independent down to
  // the last level.
  EXPECT_EQ(readFile(at("copy") + below + "/leaf"), "bottom");
}

TEST_F(FileManagerTest, ATreeMovedDuringItsRemovalIsNotFollowedOutOfIt) {
  // A chain tree/d/d/... deeper than the levels a walk keeps open, so that
  // the walk climbs back through "..". While it empties the deepest level,
  // the fifth moves to elsewhere/d: climbing on from there would reach
  // elsewhere, and from there the directory that holds an empty "d" of its
  // own.
  std::string chain = at("tree");
  for (int level = 0; level < 24; ++level) chain += "/d";
  // Makes the chain, the place the moved level goes to, and the empty "d" that a misled walk would
  // remove.
  ASSERT_EQ(run("mkdir -p " + shellQuoted(chain) + " " + shellQuoted(at("elsewhere")) + " " + shellQuoted(at("d"))),
            0);
  writeFile(chain + "/leaf", "x");
  // The path names the fifth "d" below tree. It moves just before the leaf at level 24 is
  // unlinked, when the walk has the whole way up still to go.
  ChangingCalls calls("leaf", at("tree/d/d/d/d/d"), at("elsewhere/d"));
  host::ScopedFileSystemCalls installed(calls);
  SpraxFileString tree = path(at("tree"));
  // The removal has to notice that the directory it climbed into is not the one it came through,
  // and give up with a failure.
  EXPECT_FALSE(manager.deleteDirectoryTree(tree));
  EXPECT_EQ(access(at("d").c_str(), F_OK), 0) << "an item outside the tree was removed";
  EXPECT_EQ(access(at("elsewhere").c_str(), F_OK), 0);
  // The fourth level, from which the moved one was taken, is still there: the walk stopped instead
  // of carrying on above the break.
  EXPECT_EQ(access(at("tree/d/d/d/d").c_str(), F_OK), 0);
}

TEST_F(FileTreeTest, CopiesThatWouldReachTheirOwnSourceAreRefused) {
  SpraxFileString source = path(at("src")), inside = path(at("src/sub/copy"));
  // The copy would lie inside the tree being read, so the walk could meet its own output.
  EXPECT_FALSE(manager.copy(source, inside, false));
  EXPECT_EQ(manager.getLastError(), files::kIllegalPathName);
  SpraxFileString sub = path(at("src/sub")), top = path(at("src"));
  // Replacing src would destroy src/sub, the very thing to be copied. Overwrite is true here, so
  // the refusal does not come from the destination being there.
  EXPECT_FALSE(manager.copy(sub, top, true));
  EXPECT_EQ(manager.getLastError(), files::kOverwritesContainingDirectory);
  EXPECT_FALSE(manager.move(sub, top, true));
  EXPECT_EQ(manager.getLastError(), files::kOverwritesContainingDirectory);
  EXPECT_EQ(readFile(at("src/a.txt")), "alpha");
  // Neither "." nor ".." is ever removed: either would take more than the
  // path names.
  SpraxFileString dotDot = path(at("src/sub/.."));
  EXPECT_FALSE(manager.deleteDirectoryTree(dotDot));
  EXPECT_EQ(readFile(at("src/a.txt")), "alpha");
}

}  // namespace
