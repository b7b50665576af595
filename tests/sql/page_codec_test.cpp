// The page codec: its stored layout (recomputed with the openssl command),
// keys, damaged pages, key changes, and the shell's view of encrypted files.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace sqltest;

constexpr int kPage = 1024;
constexpr int kUsable = kPage - 32;

std::string hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// A keyed database of two tables: t1 on page 2, t2 on page 3, and enough
// rows in t3 to fill `extraPages` more pages.
std::string makeDatabase(const ScratchDir& dir, const std::string& name, const std::string& key,
                         int extraRows = 0) {
  std::string file = dir.path(name);
  sqlite3* db = open(file, &key);
  Closer closer{db};
  EXPECT_EQ(exec(db, "CREATE TABLE t1(a, b); CREATE TABLE t2(a, b); CREATE TABLE t3(a, b);"
                     "INSERT INTO t1 VALUES (1, 'one'), (2, 'two');"
                     "INSERT INTO t2 VALUES (3, 'three');"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                         std::to_string(extraRows) + ") INSERT INTO t3 SELECT i, randomblob(200) FROM n;"),
            SQLITE_OK);
  return file;
}

TEST(PageCodec, StoredLayoutIsRecomputedByOpenssl) {
  ScratchDir dir;
  const std::string key = "0123456789abcdef";
  std::string file = makeDatabase(dir, "layout.db", key);
  std::vector<uint8_t> bytes = readFile(file);
  ASSERT_EQ(bytes.size() % kPage, 0u);
  // Page 1: the header fields 16 to 23 in clear, 32 reserved bytes.
  const uint8_t header[8] = {0x04, 0x00, 1, 1, 32, 64, 32, 32};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 24), std::vector<uint8_t>(header, header + 8));
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 15), "SQLite format 3");

  // Page 2: counter blocks from the nonce, key stream by AES-128-ECB.
  const uint8_t* page = bytes.data() + kPage;
  const uint8_t* nonce = page + kUsable + 16;
  std::vector<uint8_t> counters;
  for (int i = 0; i <= kUsable / 16; ++i) {
    uint8_t block[16];
    std::copy(nonce, nonce + 16, block);
    unsigned count = (nonce[4] + 256u * nonce[5] + unsigned(i)) & 0xffff;
    block[4] = uint8_t(count);
    block[5] = uint8_t(count >> 8);
    counters.insert(counters.end(), block, block + 16);
  }
  writeFile(dir.path("counters"), counters);
  std::string keyHex = hex(reinterpret_cast<const uint8_t*>(key.data()), 16);
  ASSERT_EQ(runCommand("openssl enc -aes-128-ecb -nopad -K " + keyHex + " -in " + dir.path("counters") +
                       " -out " + dir.path("stream"))
                .status,
            0);
  std::vector<uint8_t> stream = readFile(dir.path("stream"));
  ASSERT_EQ(stream.size(), counters.size());
  std::vector<uint8_t> plain(page, page + kUsable + 16);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= stream[i];
  EXPECT_EQ(plain[0], 13);  // a table leaf
  // The MAC: a CBC chain over the plain content starting from AES(nonce).
  writeFile(dir.path("content"), std::vector<uint8_t>(plain.begin(), plain.begin() + kUsable));
  ASSERT_EQ(runCommand("openssl enc -aes-128-cbc -nopad -K " + keyHex + " -iv " + hex(stream.data(), 16) +
                       " -in " + dir.path("content") + " -out " + dir.path("chain"))
                .status,
            0);
  std::vector<uint8_t> chain = readFile(dir.path("chain"));
  ASSERT_EQ(chain.size(), size_t(kUsable));
  EXPECT_EQ(std::vector<uint8_t>(chain.end() - 16, chain.end()),
            std::vector<uint8_t>(plain.begin() + kUsable, plain.end()));

  CommandResult refused = shell(file, "SELECT count(*) FROM t1;");
  EXPECT_NE(refused.output.find("is not a database"), std::string::npos) << refused.output;
}

TEST(PageCodec, ShortKeysRepeatAndLongKeysAreCut) {
  ScratchDir dir;
  const struct {
    std::string given;
    std::string same;
    int reported;
  } cases[] = {
      {"abcde", "abcdeabcdeabcdea", 5},
      {"0123456789abcdefXYZW", "0123456789abcdef", 16},
  };
  for (const auto& c : cases) {
    std::string file = makeDatabase(dir, "k" + std::to_string(c.reported) + ".db", c.given);
    {
      sqlite3* db = open(file, &c.given);
      Closer closer{db};
      const void* key = nullptr;
      int length = 0;
      sqlCodecGetKey(db, 0, &key, &length);
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(length, c.reported);
      EXPECT_EQ(std::string(static_cast<const char*>(key), 16), c.same.substr(0, 16));
      // What it reports is the same key, also when handed straight back.
      ASSERT_EQ(sqlCodecRekey(db, key, length), SQLITE_OK);
    }
    sqlite3* db = open(file, &c.same);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "SELECT b FROM t1 WHERE a = 2"), "two") << c.given;
  }
}

TEST(PageCodec, APageWrittenTwiceIsStoredDifferently) {
  ScratchDir dir;
  const std::string key = "twice";
  std::string file = makeDatabase(dir, "twice.db", key);
  std::vector<uint8_t> first = readFile(file);
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    ASSERT_EQ(exec(db, "UPDATE t1 SET b = 'x' WHERE a = 1; UPDATE t1 SET b = 'one' WHERE a = 1;"), SQLITE_OK);
  }
  std::vector<uint8_t> second = readFile(file);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(std::vector<uint8_t>(first.begin() + kPage, first.begin() + 2 * kPage),
            std::vector<uint8_t>(second.begin() + kPage, second.begin() + 2 * kPage));
  sqlite3* db = open(file, &key);
  Closer closer{db};
  EXPECT_EQ(scalar(db, "SELECT group_concat(b) FROM t1"), "one,two");
}

TEST(PageCodec, DamagedPagesAndWrongKeysFailTheStatement) {
  ScratchDir dir;
  const std::string key = "damage";
  std::string original = makeDatabase(dir, "damage.db", key);
  std::vector<uint8_t> bytes = readFile(original);
  // A flipped bit in page 3's content, MAC or nonce fails the read of t2.
  for (int offset : {100, kUsable + 3, kUsable + 20}) {
    std::vector<uint8_t> damaged = bytes;
    damaged[size_t(2 * kPage + offset)] ^= 0x10;
    std::string file = dir.path("flipped" + std::to_string(offset) + ".db");
    writeFile(file, damaged);
    sqlite3* db = open(file, &key);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "SELECT b FROM t1 WHERE a = 1"), "one");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t2"), "error 11: database disk image is malformed") << offset;
  }
  const std::string wrong = "damagf";
  sqlite3* db = open(original, &wrong);
  Closer closer{db};
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t1"), "error 26: file is encrypted or is not a database");
}

TEST(PageCodec, KeyChangesKeepTheFileWhenRefused) {
  ScratchDir dir;
  const std::string key = "old key";
  // To a new key, then to none: the shell reads the result.
  std::string file = makeDatabase(dir, "rekey.db", key, 300);
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    EXPECT_EQ(sqlCodecUsable(db), 1);
    std::string next = "new key";
    ASSERT_EQ(sqlCodecRekey(db, next.data(), int(next.size())), SQLITE_OK);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "300");
  }
  {
    std::string stale = key;
    sqlite3* db = open(file, &stale);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "error 26: file is encrypted or is not a database");
    std::string next = "new key";
    ASSERT_EQ(sqlCodecKey(db, next.data(), int(next.size())), SQLITE_OK);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "300");
    ASSERT_EQ(sqlCodecRekey(db, "", 0), SQLITE_OK);
  }
  EXPECT_EQ(shell(file, "PRAGMA integrity_check; SELECT count(*) FROM t3;").output, "ok\n300\n");

  // Refusals: a file with 32 reserved bytes opened without a key, and a file
  // without reserved bytes, keyed or not.
  std::string plain = dir.path("plain.db");
  ASSERT_EQ(shell(plain, "CREATE TABLE t(a); INSERT INTO t VALUES (1);").status, 0);
  const struct {
    std::string target;
    bool keyed;
    int usable;
  } refusals[] = {{file, false, 1}, {plain, false, 0}, {plain, true, 0}};
  for (const auto& r : refusals) {
    std::vector<uint8_t> before = readFile(r.target);
    sqlite3* db = open(r.target, r.keyed ? &key : nullptr);
    Closer closer{db};
    EXPECT_EQ(sqlCodecUsable(db), r.usable);
    EXPECT_EQ(sqlCodecRekey(db, key.data(), int(key.size())), SQL_CANNOT_ENCRYPT) << r.target << r.keyed;
    EXPECT_EQ(sqlite3_errcode(db), SQL_CANNOT_ENCRYPT);
    EXPECT_EQ(readFile(r.target), before);
  }
}

TEST(PageCodec, AnInterruptedKeyChangeKeepsTheOldKey) {
  ScratchDir dir;
  const std::string key = "old key";
  std::string file = makeDatabase(dir, "interrupted.db", key, 400);
  sqlite3* db = nullptr;
  int journalPages = 0;
  WatchedLayer interrupter("interrupter", [&](int kind, int amount) {
    if (kind == SQLITE_OPEN_MAIN_JOURNAL && amount == kPage && ++journalPages == 50) sqlite3_interrupt(db);
  });
  db = open(file, &key, "interrupter");
  {
    Closer closer{db};
    // A small cache makes the change write pages under the new key before
    // the interrupt, which the rollback must undo.
    ASSERT_EQ(exec(db, "PRAGMA cache_size = 10"), SQLITE_OK);
    std::string next = "new key";
    EXPECT_EQ(sqlCodecRekey(db, next.data(), int(next.size())), SQLITE_INTERRUPT);
    EXPECT_EQ(journalPages, 50);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "400");  // the interrupt flag was cleared
    // An interrupt while nothing runs stops no later key change.
    sqlite3_interrupt(db);
    EXPECT_EQ(sqlCodecRekey(db, key.data(), int(key.size())), SQLITE_OK);
  }
  sqlite3* reopened = open(file, &key);
  Closer closer{reopened};
  EXPECT_EQ(scalar(reopened, "SELECT count(*) FROM t3"), "400");
  EXPECT_EQ(scalar(reopened, "PRAGMA integrity_check"), "ok");
}

// True when a temporary file the engine holds open (deleted, named by its
// "etilqs_" prefix) contains the text.
bool openTempFileHolds(const std::string& text) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    char target[4096];
    ssize_t n = readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target).find("etilqs_") == std::string::npos) continue;
    std::vector<uint8_t> bytes = readFile(entry.path().string());
    if (std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(PageCodec, TemporaryFilesNeverHoldPlainRows) {
  ScratchDir dir;
  const std::string key = "temp key";
  const std::string marker = "confidential-row";
  std::string file = dir.path("temp.db");
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    ASSERT_EQ(exec(db, "CREATE TABLE t(a, b);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000)"
                       " INSERT INTO t SELECT i, '" + marker + "-' || substr('0000' || i, -5) || randomblob(100) FROM n;"),
              SQLITE_OK);
  }
  bool leaked = false;
  // VACUUM writes to the main journal once its copy is complete: look then.
  bool looked = false;
  WatchedLayer watcher("temp-watcher", [&](int kind, int) {
    if (kind == SQLITE_OPEN_MAIN_JOURNAL && !looked) {
      looked = true;
      leaked = openTempFileHolds(marker);
    }
  });
  sqlite3* db = open(file, &key, "temp-watcher");
  Closer closer{db};
  // A small cache makes VACUUM's copy and the sorter spill to temporary files.
  ASSERT_EQ(exec(db, "PRAGMA cache_size = 10"), SQLITE_OK);
  sqlite3_stmt* sorted = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT b FROM t ORDER BY b DESC", -1, &sorted, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(sorted), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(sorted, 0)), marker.size() + 6),
            marker + "-02000");
  leaked = leaked || openTempFileHolds(marker);
  sqlite3_finalize(sorted);
  EXPECT_FALSE(leaked) << "sorter";
  ASSERT_EQ(exec(db, "VACUUM"), SQLITE_OK);
  EXPECT_TRUE(looked);
  EXPECT_FALSE(leaked) << "vacuum";
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t"), "2000");
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
}

// The codec encodes pages for the page size in force: VACUUM keeps it.
TEST(PageCodec, VacuumKeepsTheEncryptedPageSize) {
  ScratchDir dir;
  const std::string key = "vacuum key";
  std::string file = makeDatabase(dir, "vacuum.db", key, 300);
  for (const char* size : {"4096", "512"}) {
    {
      sqlite3* db = open(file, &key);
      Closer closer{db};
      EXPECT_EQ(exec(db, std::string("PRAGMA page_size = ") + size + "; VACUUM;"), SQLITE_OK) << size;
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "300") << size;
    }
    sqlite3* db = open(file, &key);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok") << size;
    EXPECT_EQ(scalar(db, "PRAGMA page_size"), "1024") << size;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM t3"), "300") << size;
  }
}

}  // namespace

namespace {

// 6,000 rows of 400 bytes: about 2,500 pages, more than the 2,000 pages of
// the cache, so an update of every row spills changed pages to the file
// and starts a new journal segment before it ends.
const char kSpillTable[] =
    "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT CHECK(length(b) <= 400));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000)"
    " INSERT INTO t SELECT i, replace(hex(zeroblob(200)), '0', substr('ABCDEFGHIJKLMNOPQRSTUVWXYZ', 1 + i % 26, 1)) FROM n;";
// Every row changed; the last one breaks the CHECK.
const char kFailingUpdate[] =
    "UPDATE t SET b = CASE WHEN a < 6000 THEN lower(b) ELSE hex(zeroblob(300)) END";
const char kContent[] =
    "SELECT count(*) || '|' || sum(b = replace(hex(zeroblob(200)), '0', substr('ABCDEFGHIJKLMNOPQRSTUVWXYZ', 1 + a % 26, 1))) || '|' ||"
    " sum(length(b)) FROM t";

// Runs the statements (with an interrupt after `interruptAfter` journalled
// pages when it is not 0), then one more write, and reports the table as
// the next connection reads it.
std::string afterRollback(const std::string& file, const std::string* key, const std::string& statements,
                          int interruptAfter) {
  sqlite3* db = nullptr;
  int journalPages = 0;
  WatchedLayer interrupter("spill-interrupter", [&](int kind, int amount) {
    if (kind == SQLITE_OPEN_MAIN_JOURNAL && amount == kPage && ++journalPages == interruptAfter) {
      sqlite3_interrupt(db);
    }
  });
  db = open(file, key, "spill-interrupter");
  {
    Closer closer{db};
    exec(db, statements);  // fails, as it should, in most cases
    EXPECT_EQ(exec(db, "INSERT INTO t VALUES (6001, 'next write')"), SQLITE_OK) << statements;
    EXPECT_GT(journalPages, 2000) << statements;
  }
  sqlite3* reader = open(file, key);
  Closer closer{reader};
  return scalar(reader, kContent) + " " + scalar(reader, "PRAGMA integrity_check");
}

TEST(PageCodec, RollbackOfAWriteLargerThanTheCacheRestoresEveryPage) {
  ScratchDir dir;
  const std::string key = "spill key";
  const std::string plainBase = dir.path("plain-base.db");
  const std::string keyedBase = dir.path("keyed-base.db");
  for (const std::string* k : {static_cast<const std::string*>(nullptr), &key}) {
    sqlite3* db = open(k ? keyedBase : plainBase, k);
    Closer closer{db};
    ASSERT_EQ(exec(db, kSpillTable), SQLITE_OK);
  }
  const std::string update = kFailingUpdate;
  const struct {
    const char* name;
    std::string statements;
    int interruptAfter;
  } cases[] = {
      {"CHECK fails, statement aborts", update, 0},
      {"OR ROLLBACK", "BEGIN; " + std::string("UPDATE OR ROLLBACK") + update.substr(6), 0},
      {"explicit ROLLBACK", "BEGIN; UPDATE t SET b = lower(b); ROLLBACK;", 0},
      {"cancel", "UPDATE t SET b = lower(b)", 2300},
  };
  const std::string intact = "6001|6000|2400010 ok";
  for (const auto& c : cases) {
    std::string results[2];
    for (int keyed = 0; keyed < 2; ++keyed) {
      std::string file = dir.path(std::string(keyed ? "keyed" : "plain") + ".db");
      writeFile(file, readFile(keyed ? keyedBase : plainBase));
      results[keyed] = afterRollback(file, keyed ? &key : nullptr, c.statements, c.interruptAfter);
    }
    EXPECT_EQ(results[0], intact) << c.name;
    EXPECT_EQ(results[1], results[0]) << c.name;
  }
}

// A write-ahead log would hold rows the codec never sees: the journal mode
// stays, even in exclusive locking mode, and no log file is made.
TEST(PageCodec, NoWriteAheadLogIsKept) {
  ScratchDir dir;
  const std::string key = "log key";
  std::string file = makeDatabase(dir, "log.db", key);
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "PRAGMA locking_mode = EXCLUSIVE"), "exclusive");
    EXPECT_EQ(scalar(db, "PRAGMA journal_mode = WAL"), "delete");
    ASSERT_EQ(exec(db, "INSERT INTO t1 VALUES (3, 'in-the-clear?')"), SQLITE_OK);
    EXPECT_NE(access((file + "-wal").c_str(), F_OK), 0);
  }
  std::vector<uint8_t> bytes = readFile(file);
  EXPECT_EQ(bytes[18], 1);  // the file format versions of a rollback journal
  EXPECT_EQ(bytes[19], 1);
  sqlite3* db = open(file, &key);
  Closer closer{db};
  EXPECT_EQ(scalar(db, "SELECT b FROM t1 WHERE a = 3"), "in-the-clear?");
}

// Free-list pages allocated and freed in one transaction are never written:
// they stay holes of zeros in the file.
TEST(PageCodec, PagesNeverWrittenReadAsZeros) {
  ScratchDir dir;
  const std::string key = "hole key";
  std::string file = dir.path("holes.db");
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    ASSERT_EQ(exec(db, "BEGIN; CREATE TABLE a(x);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
                       " INSERT INTO a SELECT randomblob(500) FROM n;"
                       "CREATE TABLE b(x);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100)"
                       " INSERT INTO b SELECT randomblob(500) FROM n;"
                       "DELETE FROM a; COMMIT;"),
              SQLITE_OK);
  }
  std::vector<uint8_t> bytes = readFile(file);
  int holes = 0;
  for (size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
    holes += std::all_of(bytes.begin() + long(at), bytes.begin() + long(at + kPage), [](uint8_t b) { return b == 0; });
  }
  ASSERT_GT(holes, 40);
  std::string next = "next hole key";
  {
    sqlite3* db = open(file, &key);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqlCodecRekey(db, next.data(), int(next.size())), SQLITE_OK);
    EXPECT_EQ(exec(db, "VACUUM"), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM b"), "100");
  }
  int root = 0;
  {
    sqlite3* db = open(file, &next);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM b"), "100");
    root = std::stoi(scalar(db, "SELECT rootpage FROM sqlite_master WHERE name = 'b'"));
  }
  // A b-tree page of zeros is still a damaged file.
  bytes = readFile(file);
  std::fill(bytes.begin() + long(root - 1) * kPage, bytes.begin() + long(root) * kPage, 0);
  writeFile(file, bytes);
  sqlite3* damaged = open(file, &next);
  Closer damagedCloser{damaged};
  EXPECT_EQ(scalar(damaged, "SELECT count(*) FROM b"), "error 11: database disk image is malformed");
}

// A new database writes the pages a small cache spills before its page 1
// (and the header the codec could learn the layout from): whichever way
// the codec came to the database, those pages are encoded too, the rows
// read back on the same connection and after a reopen, and no row text
// reaches the file in clear. The same statements on a plain file leave
// the text there, which shows the scan finds it.
TEST(PageCodec, PagesANewDatabaseSpillsBeforePageOneAreEncoded) {
  ScratchDir dir;
  const std::string key = "spill before page one";
  const std::string fill =
      "CREATE TABLE %s(a INTEGER, b TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
      " INSERT INTO %s SELECT i, 'PLAINTEXT-ROW-' || i || hex(zeroblob(190)) FROM n;";
  const auto filled = [&](const char* table) {
    char* sql = sqlite3_mprintf(fill.c_str(), table, table);
    std::string text = sql;
    sqlite3_free(sql);
    return text;
  };
  enum class Way { none, key, attachCall, keyThenPageSize, attachWithKey, attachTakingMainKey };
  const struct {
    const char* name;
    Way way;
    bool keyed;  // the file that gets the rows
  } cases[] = {
      {"plain file", Way::none, false},
      {"sqlCodecKey", Way::key, true},
      {"sqlCodecAttach", Way::attachCall, true},
      {"sqlCodecKey, then a page size", Way::keyThenPageSize, true},
      {"ATTACH with a key", Way::attachWithKey, true},
      {"ATTACH taking the main database's key", Way::attachTakingMainKey, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mainFile = dir.path(std::string("main-") + std::to_string(int(c.way)) + ".db");
    const std::string auxFile = dir.path(std::string("aux-") + std::to_string(int(c.way)) + ".db");
    const bool attached = c.way == Way::attachWithKey || c.way == Way::attachTakingMainKey;
    const std::string& file = attached ? auxFile : mainFile;
    const char* table = attached ? "aux.t" : "t";
    {
      sqlite3* db = open(mainFile);
      Closer closer{db};
      switch (c.way) {
        case Way::none:
        case Way::attachWithKey:
          break;
        case Way::key:
        case Way::attachTakingMainKey:
          ASSERT_EQ(sqlCodecKey(db, key.data(), int(key.size())), SQLITE_OK);
          break;
        case Way::attachCall:
          ASSERT_EQ(sqlCodecAttach(db, 0, key.data(), int(key.size())), SQLITE_OK);
          break;
        case Way::keyThenPageSize:
          ASSERT_EQ(sqlCodecKey(db, key.data(), int(key.size())), SQLITE_OK);
          ASSERT_EQ(exec(db, "PRAGMA page_size = 4096"), SQLITE_OK);
          break;
      }
      if (c.way == Way::attachWithKey) {
        ASSERT_EQ(exec(db, "ATTACH '" + auxFile + "' AS aux KEY '" + key + "'"), SQLITE_OK);
      } else if (c.way == Way::attachTakingMainKey) {
        ASSERT_EQ(exec(db, "ATTACH '" + auxFile + "' AS aux"), SQLITE_OK);
      }
      ASSERT_EQ(exec(db, "PRAGMA cache_size = 10"), SQLITE_OK);
      if (attached) ASSERT_EQ(exec(db, "PRAGMA aux.cache_size = 10"), SQLITE_OK);
      ASSERT_EQ(exec(db, "BEGIN;" + filled(table) + "COMMIT;"), SQLITE_OK) << sqlite3_errmsg(db);
      EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM ") + table), "300");
    }
    const std::vector<uint8_t> bytes = readFile(file);
    const std::string marker = "PLAINTEXT-ROW-";
    int inClear = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), marker.begin(), marker.end())) != bytes.end();
         ++at) {
      ++inClear;
    }
    if (c.keyed) {
      EXPECT_EQ(inClear, 0);
      EXPECT_EQ(bytes[20], 32) << "the codec's reserve";
    } else {
      EXPECT_EQ(inClear, 300);
    }
    sqlite3* db = open(file, c.keyed ? &key : nullptr);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(db, "SELECT count(*) || ' ' || sum(length(b)) FROM t"), "300 118992");
  }
}

}  // namespace
