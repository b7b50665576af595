// Constraint checks: the message, identifier and arguments a failing NOT
// NULL, unique or key check reports, fixed when the check is coded.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sqltest;

TEST(SqlConstraintDetail, FailedChecksReportTheirIdentifierAndNames) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  const std::string longA(120, 'a'), longB(120, 'b');
  ASSERT_EQ(exec(db, "CREATE TABLE t(a UNIQUE, b NOT NULL); CREATE TABLE u(a, b, UNIQUE(a, b));"
                     "CREATE TABLE k(id INTEGER PRIMARY KEY, v); CREATE TABLE c(x CHECK (x > 0));"
                     "CREATE TABLE s(p TEXT PRIMARY KEY);"
                     "CREATE TABLE w(" + longA + ", " + longB + ", UNIQUE(" + longA + ", " + longB + "));"
                     "INSERT INTO t VALUES(1, 1); INSERT INTO u VALUES(1, 2); INSERT INTO k VALUES(1, 1);"
                     "INSERT INTO s VALUES('x'); INSERT INTO w VALUES(1, 1);"
                     "CREATE TABLE d(a, b); INSERT INTO d VALUES(1, 2), (1, 2)"),
            SQLITE_OK);
  const struct {
    const char* sql;
    const char* message;
    int detail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"INSERT INTO t VALUES(2, NULL)", "'t.b' may not be NULL", 2411, {"t", "b"}},
      {"INSERT INTO u VALUES(1, 2)", "columns 'a', 'b' are not unique", 2206, {"a", "b"}},
      {"INSERT INTO t VALUES(1, 5)", "column 'a' is not unique", 2206, {"a"}},
      {"INSERT INTO s VALUES('x')", "column 'p' is not unique", 2206, {"p"}},
      {"UPDATE u SET b = 2 WHERE 0", nullptr, -1, {}},
      // The key check keeps the arguments it finds: those of the NOT NULL
      // failure run just before it.
      {"INSERT INTO k VALUES(1, 2)", "PRIMARY KEY must be unique", 2410, {"t", "b"}},
      {"INSERT INTO c VALUES(-1)", "CHECK constraint failed: x > 0", -1, {"t", "b"}},
      // Building a unique index over rows that repeat a key keeps them too.
      {"CREATE UNIQUE INDEX du ON d(a, b)", "indexed columns are not unique", 2413, {"t", "b"}},
      // A unique message over 200 bytes is dropped; its identifier and
      // arguments are kept.
      {"INSERT INTO w VALUES(1, 1)", "constraint failed", 2206, {longA, longB}},
  };
  for (const auto& c : cases) {
    if (c.detail == 2410 || c.detail == 2413) exec(db, "INSERT INTO t VALUES(3, NULL)");
    int rc = exec(db, c.sql);
    if (!c.message) {
      EXPECT_EQ(rc, SQLITE_OK);
      EXPECT_EQ(sqlGetErrorDetailId(db), -1);
      continue;
    }
    EXPECT_EQ(rc, SQLITE_CONSTRAINT) << c.sql;
    EXPECT_EQ(std::string(sqlite3_errmsg(db)), c.message) << c.sql;
    EXPECT_EQ(sqlGetErrorDetailId(db), c.detail) << c.sql;
    if (c.detail != -1) {
      EXPECT_EQ(detailArguments(db), c.arguments) << c.sql;
    }
  }
}

TEST(SqlConstraintDetail, AUniqueMessageMustFitTwoHundredBytesWithItsEnd) {
  // "column '" + name + "' is not unique": 199 characters fit the 200-byte
  // buffer with the terminator; 200 do not, and the message is dropped.
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  for (size_t length : {199u, 200u}) {
    const std::string name(length - 23, 'n');
    const std::string message = "column '" + name + "' is not unique";
    ASSERT_EQ(message.size(), length);
    ASSERT_EQ(exec(db, "CREATE TABLE t(" + name + " UNIQUE); INSERT INTO t VALUES(1)"), SQLITE_OK);
    EXPECT_EQ(exec(db, "INSERT INTO t VALUES(1)"), SQLITE_CONSTRAINT);
    EXPECT_EQ(std::string(sqlite3_errmsg(db)), length < 200 ? message : "constraint failed") << length;
    EXPECT_EQ(sqlGetErrorDetailId(db), 2206) << length;
    EXPECT_EQ(detailArguments(db), std::vector<std::string>{name}) << length;
    ASSERT_EQ(exec(db, "DROP TABLE t"), SQLITE_OK);
  }
}

TEST(SqlConstraintDetail, APreparedInsertReportsTheColumnWhenRunAgainWithNull) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a UNIQUE, b NOT NULL)"), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_int(stmt, 1, 1);
  sqlite3_bind_int(stmt, 2, 1);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_reset(stmt);
  sqlite3_bind_int(stmt, 1, 2);
  sqlite3_bind_null(stmt, 2);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_CONSTRAINT);
  EXPECT_EQ(sqlGetErrorDetailId(db), 2411);
  EXPECT_EQ(detailArguments(db), (std::vector<std::string>{"t", "b"}));
  EXPECT_STREQ(sqlite3_errmsg(db), "'t.b' may not be NULL");
  sqlite3_finalize(stmt);
  EXPECT_EQ(detailArguments(db), (std::vector<std::string>{"t", "b"}));
}

}  // namespace
