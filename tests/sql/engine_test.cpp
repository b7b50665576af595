// The SQL engine's settings, limits and added entry points, and files and
// locks shared with the unpatched sqlite3 shell.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace sqltest;

// Joins four bytes, most significant first, which is how the SQLite file header stores its
// integers: 00 00 00 04 gives 4. Each byte is widened to uint32_t before its shift, so a top byte
// of 0x80 or more does not run into the sign bit of an int. There is no bounds check; the caller
// must know that at + 3 lies inside the vector.
uint32_t be32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
         bytes[at + 3];
}

TEST(SqlEngine, NewConnectionStartsWithTheRuntimeSettings) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  const struct {
    const char* sql;
    const char* value;
  } cases[] = {
      {"PRAGMA page_size", "1024"},        {"PRAGMA cache_size", "2000"},
      {"PRAGMA journal_mode", "delete"},   {"PRAGMA synchronous", "2"},
      {"PRAGMA recursive_triggers", "0"},  {"PRAGMA x.cache_size", "2000"},
      {"PRAGMA x.synchronous", "2"},
  };
  // The attach comes before the loop because two of the cases read their setting through the
  // schema name x, so the defaults are checked for an attached database as well as for main.
  ASSERT_EQ(exec(db, "ATTACH '" + dir.path("x.db") + "' AS x"), SQLITE_OK);
  for (const auto& c : cases) EXPECT_EQ(scalar(db, c.sql), c.value) << c.sql;
  // A new value of -1 makes sqlite3_limit return the current limit and leave it unchanged, so
  // these lines only read.
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, -1), 1000);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1), 999);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1), 10);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, -1), 500);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, -1), 25000);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1), 50000);
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1), 1000000000);
  EXPECT_EQ(sqlCompatibilityVersion(db), 0);
  EXPECT_EQ(sqlSetCompatibilityVersion(db, 200000), SQLITE_OK);
  EXPECT_EQ(sqlCompatibilityVersion(db), 200000);
}

// Pages of 512 to 32768 bytes: a larger size asked for is ignored, and a
// file the shell made with 65536-byte pages is no database here.
TEST(SqlEngine, PageSizesStopAt32768) {
  ScratchDir dir;
  for (const char* size : {"32768", "65536"}) {
    sqlite3* db = open(dir.path(std::string(size) + ".db"));
    Closer closer{db};
    // The page size is asked for before the first table is created, because the size is fixed once
    // the first page is written. Both statements go in one call to keep that order.
    ASSERT_EQ(exec(db, std::string("PRAGMA page_size = ") + size + "; CREATE TABLE t(a)"), SQLITE_OK);
    EXPECT_EQ(scalar(db, "PRAGMA page_size"), std::string(size) == "32768" ? "32768" : "1024") << size;
  }
  std::string large = dir.path("shell-large.db");
  ASSERT_EQ(shell(large, "PRAGMA page_size = 65536; CREATE TABLE t(a); INSERT INTO t VALUES (1);").status, 0);
  sqlite3* db = open(large);
  Closer closer{db};
  // SQLite reads the header when a statement first needs it, not when the file is opened, so the
  // refusal shows up in this query. scalar hands a failure back as text with its code, here 26,
  // which is SQLITE_NOTADB.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t"), "error 26: file is encrypted or is not a database");
}

TEST(SqlEngine, NewFilePassesTheShellsIntegrityCheck) {
  ScratchDir dir;
  std::string file = dir.path("new.db");
  {
    sqlite3* db = open(file);
    Closer closer{db};
    // Of the keys 1 to 500, 166 are multiples of 3, so the delete leaves 334 rows, the count the
    // shell must find below. Growing blobs, an index and the deletions give the integrity check
    // more to look at than a freshly filled table would.
    ASSERT_EQ(exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c);"
                       "CREATE INDEX tb ON t(b);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500)"
                       " INSERT INTO t(b, c) SELECT 'row ' || i, zeroblob(i) FROM n;"
                       "DELETE FROM t WHERE a % 3 = 0;"),
              SQLITE_OK);
  }
  std::vector<uint8_t> bytes = readFile(file);
  // This stops the test before the fixed header offsets below are indexed in a file too short to
  // hold them.
  ASSERT_GE(bytes.size(), 1024u);
  // The page size is a two-byte big-endian number at offset 16: 04 00 is 4 * 256 = 1024.
  EXPECT_EQ((bytes[16] << 8) | bytes[17], 1024);
  EXPECT_EQ(bytes[20], 0);                // no reserved bytes without a key
  EXPECT_EQ(be32(bytes, 44), 4u);         // schema format
  CommandResult check = shell(file, "PRAGMA integrity_check; SELECT count(*) FROM t;");
  EXPECT_EQ(check.output, "ok\n334\n");
}

TEST(SqlEngine, FilesTheShellMadeStaySound) {
  for (int pageSize : {1024, 4096}) {
    ScratchDir dir;
    std::string file = dir.path("shell.db");
    ASSERT_EQ(shell(file, "PRAGMA page_size=" + std::to_string(pageSize) +
                              "; CREATE TABLE t(a, b); CREATE INDEX ta ON t(a);"
                              " INSERT INTO t SELECT value, randomblob(300) FROM generate_series(1, 200);")
                  .status,
              0);
    {
      sqlite3* db = open(file);
      Closer closer{db};
      // The insert adds 1001 to 1200 beside 1 to 200, making 400 rows. Multiples of 7 number 28 in
      // the first range and 29 in the second, so 343 remain. The page size must still be the one
      // the shell chose, since an existing file keeps its own.
      ASSERT_EQ(exec(db, "INSERT INTO t SELECT a + 1000, b FROM t; DELETE FROM t WHERE a % 7 = 0;"), SQLITE_OK);
      EXPECT_EQ(scalar(db, "PRAGMA page_size"), std::to_string(pageSize));
      EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
    }
    EXPECT_EQ(shell(file, "PRAGMA integrity_check; SELECT count(*) FROM t;").output, "ok\n343\n") << pageSize;
  }
}

TEST(SqlEngine, ExclusiveLocksAreHonouredBothWays) {
  ScratchDir dir;
  std::string file = dir.path("locks.db");
  ASSERT_EQ(shell(file, "CREATE TABLE t(a); INSERT INTO t VALUES (1);").status, 0);
  std::string ready = dir.path("ready");
  // The shell holds an exclusive lock until `ready` is removed.
  std::string script = "(echo 'BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);'; echo '.shell touch " + ready +
                       "'; while [ -e " + ready + " ] || [ ! -e " + ready + ".done ]; do sleep 0.05; done;"
                       " echo 'COMMIT;') | sqlite3 -batch " + shellQuoted(file);
  // The script blocks until its shell ends, so it runs on its own thread. Its loop ends only when
  // `ready` is gone and `ready`.done exists: without the second test it would stop at once, before
  // the shell had created `ready`. The shell itself touches `ready` after running BEGIN EXCLUSIVE
  // and the insert, so the file appears only once that input has been processed.
  std::thread holder([&] { runCommand(script); });
  // Waits for the lock in steps of 10 ms, 400 at most, which is about four seconds.
  for (int i = 0; i < 400 && access(ready.c_str(), F_OK) != 0; ++i) usleep(10000);
  if (access(ready.c_str(), F_OK) != 0) {
    // With `ready` absent, creating the .done file is enough to end the script's loop. The thread
    // must be joined before FAIL returns from the test, because destroying a joinable std::thread
    // terminates the whole process.
    writeFile(ready + ".done", {});
    holder.join();
    FAIL() << "the shell did not take its lock";
  }
  {
    sqlite3* db = open(file);
    Closer closer{db};
    EXPECT_EQ(exec(db, "INSERT INTO t VALUES (3)"), SQLITE_BUSY);
  }
  writeFile(ready + ".done", {});
  unlink(ready.c_str());
  // The join returns after the shell has committed and exited, so its lock is gone before the
  // roles are swapped below.
  holder.join();

  sqlite3* db = open(file);
  Closer closer{db};
  ASSERT_EQ(exec(db, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (4);"), SQLITE_OK);
  CommandResult refused = shell(file, "INSERT INTO t VALUES (5);");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("database is locked"), std::string::npos) << refused.output;
  ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
  // Rows 3 and 5 were each refused while the other side held its lock, so only 1, 2 and 4 are in
  // the file.
  EXPECT_EQ(shell(file, "SELECT group_concat(a) FROM t;").output, "1,2,4\n");
}

TEST(SqlEngine, LimitsNameTheirValues) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("limits.db"));
  Closer closer{db};
  // A chain of n additions is a tree n + 1 deep.
  auto chain = [](int additions) {
    std::string sql = "SELECT 0";
    // Addition groups to the left, so each further term puts the whole expression so far one level
    // deeper. 999 additions reach depth 1000 and still pass; 1000 additions reach 1001 and are
    // refused.
    for (int i = 0; i < additions; ++i) sql += "+1";
    return sql;
  };
  EXPECT_EQ(scalar(db, chain(999)), "999");
  EXPECT_EQ(scalar(db, chain(1000)), "error 1: Expression tree is too large (maximum depth 1000)");
  // With the 17 characters around the literal the statement is 999,997 bytes long, just under a
  // million.
  EXPECT_EQ(scalar(db, "SELECT length('" + std::string(1000000 - 20, 'x') + "')"), "999980");
  // A parameter that was never bound reads as NULL, so the highest permitted number compiles and
  // yields 1, and the next one up fails to compile.
  EXPECT_EQ(scalar(db, "SELECT ?999 IS NULL"), "1");
  EXPECT_EQ(scalar(db, "SELECT ?1000"), "error 1: variable number must be between ?1 and ?999");
  // Ten attachments use up the limit read in the settings test; main does not count towards it.
  // The eleventh must fail with the limit named in its message.
  for (int i = 1; i <= 10; ++i) {
    std::string sql = "ATTACH '" + dir.path("x" + std::to_string(i)) + "' AS x" + std::to_string(i);
    ASSERT_EQ(exec(db, sql), SQLITE_OK) << i;
  }
  EXPECT_EQ(exec(db, "ATTACH '" + dir.path("x11") + "' AS x11"), SQLITE_ERROR);
  EXPECT_STREQ(sqlite3_errmsg(db), "too many attached databases - max 10");
  // Programs are not bounded by the instruction limit.
  std::string row = "SELECT 0";
  // Each row has 1500 columns: the leading 0 and 1499 expressions with two function calls apiece.
  // Five such rows joined by UNION ALL make 14,990 calls, enough to push the program past 25,000
  // instructions.
  for (int i = 1; i < 1500; ++i) row += ", abs(" + std::to_string(i) + ") + length('x')";
  std::string wide = row;
  for (int i = 0; i < 4; ++i) wide += " UNION ALL " + row;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, wide.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int instructions = 0;
  sqlite3_stmt* explain = nullptr;
  // EXPLAIN returns one row for each instruction of the program, so counting its rows measures the
  // program without running it.
  ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN " + wide).c_str(), -1, &explain, nullptr), SQLITE_OK);
  while (sqlite3_step(explain) == SQLITE_ROW) ++instructions;
  EXPECT_GT(instructions, 25000);
  // Both statements have to go before the connection is closed, because sqlite3_close refuses
  // while a statement is still open.
  sqlite3_finalize(explain);
  sqlite3_finalize(statement);
}

TEST(SqlEngine, ConnectionsKeepTheStockCollationsAndRefuseToCloseWithStatements) {
  ScratchDir dir;
  // No Closer here: the test closes the connection itself, first to see the refusal and then, at
  // the end, for good.
  sqlite3* db = open(dir.path("c.db"));
  const struct {
    const char* sql;
    const char* value;
  } cases[] = {
      {"SELECT 'abc' = 'ABC' COLLATE BINARY", "0"},
      {"SELECT 'abc' = 'ABC' COLLATE NOCASE", "1"},
      {"SELECT 'abc' = 'abc   ' COLLATE RTRIM", "1"},
      {"SELECT 'ab' < 'abc' COLLATE BINARY", "1"},
      {"SELECT 'x' = 'x' COLLATE nosuch", "error 1: no such collation sequence: 'nosuch'"},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar(db, c.sql), c.value) << c.sql;
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT 1", -1, &statement, nullptr), SQLITE_OK);
  // A refused close must leave the connection as it was, which the query after it confirms.
  // Finalizing the one open statement is what lets the last close succeed.
  EXPECT_EQ(sqlite3_close(db), SQLITE_BUSY);
  EXPECT_STREQ(sqlite3_errmsg(db), "unable to close due to unfinalised statements");
  EXPECT_EQ(scalar(db, "SELECT 2"), "2");
  auto noop = [](sqlite3_context*, int, sqlite3_value**) {};
  // A function may declare up to 127 arguments, so 128 is misuse. The 256-character name after it
  // is likewise one over the longest that SQLite accepts, 255 bytes.
  EXPECT_EQ(sqlite3_create_function(db, "f", 127, SQLITE_UTF8, nullptr, noop, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_create_function(db, "f", 128, SQLITE_UTF8, nullptr, noop, nullptr, nullptr), SQLITE_MISUSE);
  EXPECT_EQ(sqlite3_create_function(db, std::string(256, 'g').c_str(), 1, SQLITE_UTF8, nullptr, noop, nullptr,
                                    nullptr),
            SQLITE_MISUSE);
  sqlite3_finalize(statement);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

TEST(SqlEngine, InTransactionFollowsEveryDatabase) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("t.db"));
  Closer closer{db};
  EXPECT_EQ(sqlInTransaction(nullptr), 0);
  ASSERT_EQ(exec(db, "CREATE TABLE t(a); ATTACH '" + dir.path("u.db") + "' AS u; CREATE TABLE u.v(a);"), SQLITE_OK);
  EXPECT_EQ(sqlInTransaction(db), 0);
  // A plain BEGIN is deferred and takes no lock on any file, so it is the SELECT that starts a
  // transaction, and only on u. The insert after the next BEGIN does the same for main.
  ASSERT_EQ(exec(db, "BEGIN; SELECT * FROM u.v;"), SQLITE_OK);
  EXPECT_EQ(sqlInTransaction(db), 1);  // a read transaction on the attached database
  ASSERT_EQ(exec(db, "COMMIT; BEGIN; INSERT INTO t VALUES (1);"), SQLITE_OK);
  EXPECT_EQ(sqlInTransaction(db), 1);
  ASSERT_EQ(exec(db, "ROLLBACK"), SQLITE_OK);
  EXPECT_EQ(sqlInTransaction(db), 0);
}

// A worker writes in transactions while the main thread asks; meant to run
// under the thread sanitizer too (the tsan preset).
TEST(SqlEngine, InTransactionIsSafeWhileAWorkerWrites) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("w.db"));
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a)"), SQLITE_OK);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker shares the main thread's connection, so the polls below can land before, inside
    // or between its 200 transactions.
    for (int i = 0; i < 200; ++i) {
      exec(db, "BEGIN; INSERT INTO t VALUES (" + std::to_string(i) + "); COMMIT;");
    }
    done = true;
  });
  int seen = 0, polls = 0;
  while (!done) {
    seen += sqlInTransaction(db);
    ++polls;
  }
  worker.join();
  EXPECT_GT(polls, 0);
  // Each answer is added to seen, so the sum can exceed the number of polls only if some call
  // returned more than 1.
  EXPECT_LE(seen, polls);
  EXPECT_EQ(sqlInTransaction(db), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t"), "200");
}

// Runs `writes` in a child process that dies at its fifth page write to the
// database file, after the journal was synced and four pages were written:
// a hot journal stays, and only playing it back restores the file.
void killWriterMidway(const std::string& file, const std::string* key, const std::string& writes) {
  // The bytes are taken before the fork so that the last check can show that the child really
  // changed the file.
  std::vector<uint8_t> before = readFile(file);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      int pages = 0;
      // The callback gets the kind of file being written, and only main database pages are
      // counted; journal writes pass by. At the fifth page _exit ends the process without running
      // destructors, so nothing rolls back or removes the journal.
      WatchedLayer killer("killer", [&pages](int kind, int) {
        if (kind == SQLITE_OPEN_MAIN_DB && ++pages == 5) _exit(0);
      });
      sqlite3* db = open(file, key, "killer");
      exec(db, writes);
    } catch (...) {
    }
    // Status 3 tells a child that ran out of writes, or threw, from one that died on time with 0.
    // Leaving through _exit also keeps the child from carrying on with the rest of the test
    // program. Catching exceptions above serves the same end.
    _exit(3);  // not reached when the write came
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(access((file + "-journal").c_str(), F_OK), 0);
  ASSERT_NE(readFile(file), before);
}

TEST(SqlEngine, AHotJournalIsPlayedBack) {
  const char* writes = "UPDATE t SET b = 'changed'; DELETE FROM t WHERE a > 50; INSERT INTO t(b) VALUES ('new');";
  const char* before = "SELECT count(*), sum(b = 'kept') FROM t";
  // Plain: our writer dies, the shell plays its journal back.
  {
    ScratchDir dir;
    std::string file = dir.path("plain.db");
    ASSERT_EQ(shell(file, "CREATE TABLE t(a INTEGER PRIMARY KEY, b, c); INSERT INTO t(b, c) SELECT 'kept', "
                          "randomblob(500) FROM generate_series(1, 300);").status,
              0);
    killWriterMidway(file, nullptr, writes);
    EXPECT_EQ(shell(file, std::string(before) + "; PRAGMA integrity_check;").output, "300|300\nok\n");
    // Playback in delete mode ends by removing the journal, so its absence shows that the shell
    // finished the recovery.
    EXPECT_NE(access((file + "-journal").c_str(), F_OK), 0);

    // The shell dies inside its transaction, after a small cache made it
    // write pages; we play its journal back.
    std::vector<uint8_t> intact = readFile(file);
    // The dot command runs in a child of the sqlite3 process, so $PPID there is sqlite3 itself;
    // the single quotes keep the outer shell from expanding it first. SIGKILL leaves no chance to
    // roll back. The cache of five pages forces changed pages into the file before any commit.
    runCommand("sqlite3 -batch " + shellQuoted(file) + " " +
               shellQuoted("PRAGMA cache_size = 5; BEGIN; " + std::string(writes)) + " '.shell kill -9 $PPID'");
    ASSERT_EQ(access((file + "-journal").c_str(), F_OK), 0);
    ASSERT_NE(readFile(file), intact);
    sqlite3* db = open(file);
    Closer closer{db};
    EXPECT_EQ(scalar(db, "SELECT count(*) || '|' || sum(b = 'kept') FROM t"), "300|300");
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  }
  // Encrypted: the next keyed reader decodes the journal with its key.
  {
    ScratchDir dir;
    std::string file = dir.path("secret.db");
    std::string key = "journal key";
    {
      sqlite3* db = open(file, &key);
      Closer closer{db};
      ASSERT_EQ(exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b, c);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
                         " INSERT INTO t(b, c) SELECT 'kept', randomblob(500) FROM n;"),
                SQLITE_OK);
    }
    killWriterMidway(file, &key, writes);
    std::vector<uint8_t> journal = readFile(file + "-journal");
    {
      std::string wrong = "not the key";
      sqlite3* db = open(file, &wrong);
      Closer closer{db};
      // The first eight characters are the code alone; the test does not tie itself to the wording
      // of the message.
      EXPECT_EQ(scalar(db, before).substr(0, 8), "error 26");
    }
    EXPECT_EQ(readFile(file + "-journal"), journal);  // a wrong key leaves the journal
    sqlite3* db = open(file, &key);
    Closer closer{db};
    // scalar gives the first column only, so this sees the row count, and the sum needs a query of
    // its own.
    EXPECT_EQ(scalar(db, before), "300");
    EXPECT_EQ(scalar(db, "SELECT sum(b = 'kept') FROM t"), "300");
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace

namespace {

// Files damaged by the shell with writable_schema, and by hand.
TEST(SqlEngine, IntegrityCheckReportsWithItsMessages) {
  ScratchDir dir;
  std::string sound = dir.path("sound.db");
  ASSERT_EQ(shell(sound, "PRAGMA page_size=1024; CREATE TABLE t1(a); CREATE TABLE t2(a);"
                         "INSERT INTO t1 VALUES (1); INSERT INTO t2 VALUES (2);").status,
            0);
  std::vector<uint8_t> bytes = readFile(sound);
  // One page for the schema and one for each table's root, which makes t1's root page 2 and t2's
  // page 3. The expected reports below rest on this layout.
  ASSERT_EQ(bytes.size(), 3u * 1024);

  // Two pages nothing references: the header counts five pages.
  std::string unused = dir.path("unused.db");
  std::vector<uint8_t> grown = bytes;
  grown.resize(5 * 1024, 0);
  // The header keeps the page count as a big-endian number in bytes 28 to 31. For a count this
  // small only the last byte matters, and it goes from 3 to 5 to match the two zero pages just
  // added.
  grown[31] = 5;
  writeFile(unused, grown);

  // A second tree whose root is the first tree's.
  std::string shared = dir.path("shared.db");
  writeFile(shared, bytes);
  // Pointing t2 at page 2 does two kinds of damage: page 2 is now the root of both trees, and page
  // 3 belongs to none.
  ASSERT_EQ(shell(shared, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage=2 WHERE name='t2';").status,
            0);

  const struct {
    std::string file;
    const char* sql;
    const char* report;
  } cases[] = {
      {sound, "PRAGMA integrity_check", "ok"},
      {unused, "PRAGMA integrity_check", "*** in database main ***\nPage 4 is never used\nPage 5 is never used"},
      {unused, "PRAGMA integrity_check(1)", "*** in database main ***\nPage 4 is never used"},
      {shared, "PRAGMA integrity_check",
       "*** in database main ***\nList of tree roots: 2nd reference to page 2\nPage 3 is never used"},
  };
  for (const auto& c : cases) {
    sqlite3* db = open(c.file);
    Closer closer{db};
    EXPECT_EQ(scalar(db, c.sql), c.report) << c.file << " " << c.sql;
  }
}

}  // namespace
