// Statements of the application's text (prepared through the UTF-16 entry):
// connection control is refused with its identifier and leaves the file as
// it was, the engine's own tables are hidden, and the same texts run when
// the runtime prepares them itself.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using namespace sqltest;

struct Outcome {
  int code;
  std::string message;
  int detail;
  bool hasArguments;
};

// Prepares the text with the application's mark (UTF-16) or without it
// (UTF-8) and runs it to its end.
Outcome run(sqlite3* db, const std::string& sql, bool marked) {
  sqlite3_stmt* stmt = nullptr;
  int rc;
  if (marked) {
    std::u16string text(sql.begin(), sql.end());
    rc = sqlite3_prepare16_v2(db, text.c_str(), -1, &stmt, nullptr);
  } else {
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  }
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  Outcome o{rc, rc == SQLITE_OK ? "" : sqlite3_errmsg(db), 0, false};
  sqlite3_finalize(stmt);
  o.detail = sqlGetErrorDetailId(db);
  char** a = sqlGetErrorDetailArgument(db);
  o.hasArguments = a != nullptr;
  if (a) {
    for (char** p = a; *p; ++p) sqlite3_free(*p);
    sqlite3_free(a);
  }
  return o;
}

TEST(SqlApplicationStatement, ConnectionControlIsRefusedAndChangesNothing) {
  ScratchDir dir;
  std::string file = dir.path("a.db");
  sqlite3* db = open(file);
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1); CREATE TABLE mysqlite_data(b)"), SQLITE_OK);
  const std::string other = dir.path("b.db");
  const struct {
    std::string sql;
    const char* message;
    int detail;
  } cases[] = {
      {"BEGIN", "BEGIN is not allowed in SQL.", 2083},
      {"BEGIN EXCLUSIVE TRANSACTION", "BEGIN is not allowed in SQL.", 2083},
      {"COMMIT", "COMMIT is not allowed in SQL.", 2084},
      {"END", "COMMIT is not allowed in SQL.", 2084},
      {"ROLLBACK", "ROLLBACK is not allowed in SQL.", 2085},
      {"SAVEPOINT s", "SAVEPOINT is not allowed in SQL.", 2506},
      {"RELEASE s", "RELEASE is not allowed in SQL.", 2507},
      {"ROLLBACK TO s", "ROLLBACK is not allowed in SQL.", 2085},
      {"PRAGMA user_version = 7", "PRAGMA is not allowed in SQL.", 2005},
      {"PRAGMA user_version", "PRAGMA is not allowed in SQL.", 2005},
      {"PRAGMA temp.user_version", "PRAGMA is not allowed in SQL.", 2005},
      // The table forms of the pragmas are pragmas too.
      {"SELECT * FROM pragma_database_list", "PRAGMA is not allowed in SQL.", 2005},
      {"SELECT * FROM PRAGMA_TABLE_INFO('t')", "PRAGMA is not allowed in SQL.", 2005},
      {"VACUUM", "VACUUM is not allowed from SQL.", 2037},
      {"ATTACH '" + other + "' AS o", "ATTACH is not allowed from SQL.", 2053},
      {"DETACH main", "ATTACH is not allowed from SQL.", 2053},
      {"CREATE VIRTUAL TABLE v USING nosuch(x)", "CREATE VIRTUAL TABLE is not allowed in SQL.", 2038},
      {"ANALYZE", "ANALYZE is not allowed in SQL.", 2051},
      {"SELECT * FROM SQLITE_MASTER", "no such table: 'SQLITE_MASTER'", 2013},
      {"SELECT * FROM main.sqlite_schema", "no such table: 'main.sqlite_schema'", 2013},
      {"DELETE FROM sqlite_master", "no such table: 'sqlite_master'", 2013},
  };
  const auto before = readFile(file);
  const std::string databases = scalar(db, "SELECT group_concat(name) FROM pragma_database_list");
  for (const auto& c : cases) {
    // Leave an argument behind first: a refusal records none.
    run(db, "SELECT nosuch FROM t", true);
    Outcome o = run(db, c.sql, true);
    EXPECT_EQ(o.code, SQLITE_ERROR) << c.sql;
    EXPECT_EQ(o.message, c.message) << c.sql;
    EXPECT_EQ(o.detail, c.detail) << c.sql;
    if (c.detail != 2013) {
      EXPECT_FALSE(o.hasArguments) << c.sql;
    }
    EXPECT_EQ(readFile(file), before) << c.sql;
    EXPECT_EQ(scalar(db, "SELECT group_concat(name) FROM pragma_database_list"), databases) << c.sql;
  }
  EXPECT_FALSE(access(other.c_str(), F_OK) == 0);
  EXPECT_EQ(run(db, "SELECT * FROM mysqlite_data", true).code, SQLITE_OK);

  // The runtime's own statements are not marked: the same texts run.
  for (const char* sql : {"BEGIN", "SAVEPOINT s", "RELEASE s", "COMMIT", "PRAGMA user_version = 7", "VACUUM",
                          "ANALYZE", "SELECT * FROM SQLITE_MASTER"}) {
    EXPECT_EQ(run(db, sql, false).code, SQLITE_OK) << sql;
  }
  EXPECT_EQ(run(db, "ATTACH '" + other + "' AS o", false).code, SQLITE_OK);
  EXPECT_EQ(run(db, "DETACH o", false).code, SQLITE_OK);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), "7");
}

TEST(SqlApplicationStatement, DefinitionsOfTheApplicationStillWriteTheSchema) {
  // Creating a table runs the engine's own nested statements over its
  // schema table: the mark does not hide it from them.
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  EXPECT_EQ(run(db, "CREATE TABLE t(a INTEGER PRIMARY KEY AUTOINCREMENT, b)", true).code, SQLITE_OK);
  EXPECT_EQ(run(db, "CREATE INDEX tb ON t(b)", true).code, SQLITE_OK);
  EXPECT_EQ(run(db, "INSERT INTO t(b) VALUES(1)", true).code, SQLITE_OK);
  // A column added with a CHECK has its rows checked by the engine's own
  // nested read of a pragma's table.
  EXPECT_EQ(run(db, "ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 1 CHECK(c > 0)", true).code, SQLITE_OK);
  Outcome refused = run(db, "ALTER TABLE t ADD COLUMN d INTEGER DEFAULT 0 CHECK(d > 0)", true);
  EXPECT_NE(refused.code, SQLITE_OK);
  EXPECT_EQ(refused.message, "CHECK constraint failed");
  EXPECT_EQ(scalar(db, "SELECT c FROM t"), "1");
  EXPECT_EQ(run(db, "DROP TABLE t", true).code, SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master"), "1");  // sqlite_sequence
}

TEST(SqlApplicationStatement, TheTailPointsPastTheFirstStatementInTheUtf16Text) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  // The first statement's literal holds a paired surrogate, a lone high one
  // (the conversion joins it with the unit after it), a lone low one.
  const std::u16string firsts[] = {u"SELECT 'plain';", u"SELECT '\U0001F600';", u"SELECT '\xD800x';",
                                   u"SELECT '\xDC00\xDC00';", u"SELECT '\x00E9\x4E2D';"};
  for (const std::u16string& first : firsts) {
    std::u16string text = first + u" SELECT 2";
    for (int count : {-1, static_cast<int>(text.size() * 2)}) {
      sqlite3_stmt* stmt = nullptr;
      const void* tail = nullptr;
      ASSERT_EQ(sqlite3_prepare16_v2(db, text.c_str(), count, &stmt, &tail), SQLITE_OK);
      EXPECT_EQ(static_cast<const char16_t*>(tail) - text.c_str(), static_cast<long>(first.size()))
          << first.size() << " units, count " << count;
      sqlite3_finalize(stmt);
    }
  }
  // An odd count covers its whole units only: the byte after them is not read.
  const std::u16string cut = u"SELECT 1x";
  sqlite3_stmt* stmt = nullptr;
  const void* tail = nullptr;
  ASSERT_EQ(sqlite3_prepare16_v2(db, cut.c_str(), 17, &stmt, &tail), SQLITE_OK);
  EXPECT_EQ(static_cast<const char16_t*>(tail) - cut.c_str(), 8);
  sqlite3_finalize(stmt);
}

}  // namespace
