// Primary keys: which declared types make the key the row id, and key
// columns that refuse NULL by ending the transaction.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace sqltest;

// Each test runs SQL on a new database file in its own scratch folder and judges the engine by
// result codes, error details and what later queries return. The first looks at how tables are
// declared: which keys alias the row id, and which declarations fail. The second looks at what a
// refused row does to the transaction around it. The closer is declared after the folder, so the
// connection closes before its files are removed.
TEST(SqlPrimaryKey, IntIntegerAndUintKeysAreTheRowId) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  const struct {
    const char* column;
    bool rowId;
  } cases[] = {
      {"a int PRIMARY KEY", true},           {"a uint PRIMARY KEY", true},
      {"a INTEGER PRIMARY KEY", true},       {"a Integer PRIMARY KEY ASC", true},
      {"a INTEGER PRIMARY KEY DESC", false}, {"a BIGINT PRIMARY KEY", false},
      {"a UNSIGNED INT PRIMARY KEY", false}, {"a INT(8) PRIMARY KEY", false},
      {"a TEXT PRIMARY KEY", false},
  };
  for (const auto& c : cases) {
    const std::string create = std::string("CREATE TABLE t(") + c.column + ", b)";
    ASSERT_EQ(exec(db, create), SQLITE_OK) << create;
    ASSERT_EQ(exec(db, "INSERT INTO t(a, b) VALUES(5, 'x')"), SQLITE_OK) << create;
    // The row stores 5 in a: an aliased row id reads back as 5, while a separate one starts at 1
    // in the empty table.
    EXPECT_EQ(scalar(db, "SELECT rowid FROM t"), c.rowId ? "5" : "1") << create;
    ASSERT_EQ(exec(db, "DROP TABLE t"), SQLITE_OK);
  }
  // A NULL in the row id column asks for a new row id.
  ASSERT_EQ(exec(db, "CREATE TABLE r(a UINT PRIMARY KEY AUTOINCREMENT, b); INSERT INTO r VALUES(7, 1);"
                     "INSERT INTO r VALUES(NULL, 2)"),
            SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT a FROM r WHERE b = 2"), "8");

  const struct {
    const char* sql;
    const char* message;
    int detail;
  } failures[] = {
      {"CREATE TABLE f(a TEXT PRIMARY KEY AUTOINCREMENT)", "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY",
       2066},
      {"CREATE TABLE f(a PRIMARY KEY, b, PRIMARY KEY(b))", "table 'f' has more than one primary key", 2065},
      {"CREATE TABLE f(a, A)", "column 'A' already exists", 2064},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(exec(db, f.sql), SQLITE_ERROR) << f.sql;
    EXPECT_STREQ(sqlite3_errmsg(db), f.message);
    EXPECT_EQ(sqlGetErrorDetailId(db), f.detail) << f.sql;
  }
}

TEST(SqlPrimaryKey, ANullKeyRollsTheTransactionBack) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE k(a TEXT PRIMARY KEY, b); CREATE TABLE n(a TEXT PRIMARY KEY NOT NULL, b);"
                     "CREATE TABLE p(a, b, PRIMARY KEY(b, a))"),
            SQLITE_OK);
  // The NOT NULL in n makes the difference: its failure undoes only the statement, where a plain
  // key's ends the transaction.
  const struct {
    const char* table;
    const char* insert;
    int code;
    bool transactionOpen;  // after the failure
    const char* rows;      // of the table after COMMIT (when still open)
  } cases[] = {
      {"k", "INSERT INTO k VALUES(NULL, 2)", SQLITE_CONSTRAINT, false, "0"},
      {"p", "INSERT INTO p VALUES('x', NULL)", SQLITE_CONSTRAINT, false, "0"},
      {"k", "INSERT OR IGNORE INTO k VALUES(NULL, 2)", SQLITE_OK, true, "1"},
      {"n", "INSERT INTO n VALUES(NULL, 2)", SQLITE_CONSTRAINT, true, "1"},
  };
  for (const auto& c : cases) {
    const std::string table = c.table;
    // The 'kept' row shows which of the two happened, as it vanishes only with the whole
    // transaction.
    ASSERT_EQ(exec(db, "BEGIN; INSERT INTO " + table + " VALUES('kept', 1)"), SQLITE_OK);
    EXPECT_EQ(exec(db, c.insert), c.code) << c.insert;
    // Autocommit is 0 between BEGIN and the transaction's end.
    EXPECT_EQ(sqlite3_get_autocommit(db) == 0, c.transactionOpen) << c.insert;
    if (c.transactionOpen) exec(db, "COMMIT");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + table), c.rows) << c.insert;
    // Table k serves two cases, and a leftover 'kept' would collide with the next one's key.
    exec(db, "DELETE FROM " + table);
  }
}

}  // namespace
