// Error detail identifiers and arguments: what the engine records beside a
// failure's code and message, and the entry points that read and set them.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sqltest;

// The outcome of one statement, held as copies so that it can be compared after the connection has
// moved on. For a statement that succeeded, code is SQLITE_OK and message is empty.
struct Failure {
  int code;
  std::string message;
  // -1 when the engine recorded no identifier.
  int detail;
  std::vector<std::string> arguments;
};

// Prepares and runs the text: the first failure's code and message, and the
// detail identifier and arguments once the statement is finalized.
Failure run(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    // Result rows are passed over, since only the way the statement ends matters here. SQLITE_DONE
    // is then turned into SQLITE_OK, so callers have a single success code to compare with.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  // The message is copied before sqlite3_finalize, while the detail is read after it, so run also
  // checks that the identifier and arguments outlive the statement. If preparing failed, stmt is
  // still null and finalizing it does nothing.
  Failure f{rc, rc == SQLITE_OK ? "" : sqlite3_errmsg(db), 0, {}};
  sqlite3_finalize(stmt);
  f.detail = sqlGetErrorDetailId(db);
  f.arguments = detailArguments(db);
  return f;
}

std::string repeated(const std::string& item, int count, const std::string& separator) {
  std::string out;
  // The separator goes before every item but the first: "?" three times with ", " gives "?, ?, ?".
  // A count of zero gives an empty string.
  for (int i = 0; i < count; ++i) out += (i ? separator : "") + item;
  return out;
}

TEST(SqlErrorDetail, CompileErrorsRecordTheirIdentifierAndNames) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  // The set-up serves particular cases: u and v share the column a so that a bare a is ambiguous,
  // t and tx already exist so that creating them again fails, and tv lives in temp so that a view
  // in main may not refer to it.
  ASSERT_EQ(exec(db, "CREATE TABLE t(x); CREATE TABLE u(a); CREATE TABLE v(a); CREATE TABLE mysqlite_data(y);"
                     "CREATE INDEX tx ON t(x); CREATE TEMP VIEW tv AS SELECT 1"),
            SQLITE_OK);
  std::string wideColumns;
  // Builds c0 to c2000, which is 2001 names and one more than SQLite's default limit of 2000
  // columns.
  for (int i = 0; i < 2001; ++i) wideColumns += (i ? ", c" : "c") + std::to_string(i);
  const struct {
    std::string sql;
    std::string message;
    int detail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"SELECT nosuch FROM t", "no such column: 'nosuch'", 2036, {"nosuch"}},
      {"SELECT t.nosuch FROM t", "no such column: 't.nosuch'", 2036, {"t", "nosuch"}},
      {"SELECT main.t.nosuch FROM t", "no such column: 'main.t.nosuch'", 2036, {"main", "t", "nosuch"}},
      {"UPDATE t SET nosuch = 1", "no such column: 'nosuch'", 2036, {"nosuch"}},
      {"CREATE TABLE t(y)", "table 't' already exists", 2061, {"t"}},
      {"CREATE INDEX tx ON t(x)", "index 'tx' already exists", 2062, {"tx"}},
      {"SELECT x FROM t x x", "near 'x': syntax error", 2003, {"x"}},
      {"SELECT ?1000", "variable number must be between ?1 and ?999", 2090, {"998"}},
      {"SELECT ?0", "variable number must be between ?1 and ?999", 2090, {"998"}},
      {"SELECT " + repeated("?", 1000, ", "), "too many SQL variables", 2091, {}},
      {"SELECT a FROM u, v", "ambiguous column name: 'a'", 2093, {"a"}},
      {"CREATE TABLE w(" + wideColumns + ")", "too many columns on 'w'", 2015, {"w"}},
      {"SELECT x, x FROM t ORDER BY x, 3", "2nd ORDER BY term out of range - should be between 1 and 2", 2016,
       {"2nd", "2"}},
      {"CREATE TABLE sqlite_x(a)", "object name reserved for internal use: 'sqlite_x'", 2402, {"sqlite_x"}},
      {"SELECT * FROM nosuch", "no such table: 'nosuch'", 2013, {"nosuch"}},
      {"SELECT * FROM main.nosuch", "no such table: 'main.nosuch'", 2013, {"main", "nosuch"}},
      {"SELECT " + std::string(120, '(') + "1" + std::string(120, ')'), "parser stack overflow", 2001, {}},
      {"SELECT nosuch(1)", "no such function: 'nosuch'", 2094, {"nosuch"}},
      {"SELECT abs(1, 2)", "wrong number of arguments to function 'abs'", 2095, {"abs"}},
      {"SELECT x FROM t WHERE count(*) > 1", "misuse of aggregate function 'count'", 2406, {"count"}},
      {"SELECT 1 UNION SELECT 1, 2",
       "SELECTs to the left and right of 'UNION' do not have the same number of result columns", 2022, {"UNION"}},
      {"SELECT * FROM t INNER OUTER JOIN u", "unknown or unsupported join type: 'INNER OUTER'", 2007,
       {"INNER", "OUTER"}},
      {"SELECT x FROM t ORDER BY x COLLATE nosuch", "no such collation sequence: 'nosuch'", 2067, {"nosuch"}},
      {"CREATE TABLE w(a DEFAULT (x + 1))", "default value of column 'a' is not constant", 2404, {"a"}},
      {"CREATE TABLE nosuch.w(a)", "no such database: 'nosuch'", 2408, {"nosuch"}},
      {"SELECT 'unended", "unrecognized token: ''unended'", 2209, {"'unended"}},
      {"SELECT abs(" + repeated("1", 128, ", ") + ")", "too many arguments on function 'abs'", 2002, {"abs"}},
      {"SELECT x FROM t UNION SELECT x FROM t ORDER BY x + 1", "1st ORDER BY term does not match any column in the result set",
       2019, {"1st"}},
      {"SELECT x FROM t GROUP BY count(*)", "aggregate functions are not allowed in the GROUP BY clause", 2024, {}},
      {"CREATE TABLE w(a CHECK (a > ?))", "parameters prohibited in CHECK constraints", 2097, {}},
      {"CREATE TABLE w(a, FOREIGN KEY (b) REFERENCES t(x))", "unknown column 'b' in foreign key definition", 2075,
       {"b"}},
      {"CREATE VIEW main.w AS SELECT * FROM temp.tv",
       "view 'w' cannot reference objects in database 'temp'", 2054, {"view", "w", "temp"}},
  };
  // All cases run on one connection, so the order tests something too: a case that expects no
  // arguments, such as the one with too many variables, follows one that left "998" behind and
  // must not show it.
  for (const auto& c : cases) {
    Failure f = run(db, c.sql);
    // Some statements run to thousands of characters; the first 60 are enough to tell which case
    // failed.
    EXPECT_EQ(f.code, SQLITE_ERROR) << c.sql.substr(0, 60);
    EXPECT_EQ(f.message, c.message) << c.sql.substr(0, 60);
    EXPECT_EQ(f.detail, c.detail) << c.sql.substr(0, 60);
    EXPECT_EQ(f.arguments, c.arguments) << c.sql.substr(0, 60);
  }
  // A register reference outside the engine's own statements is no syntax
  // error of the parser's: the stock message, no identifier, and the
  // arguments of the failure before it stay.
  run(db, "SELECT x, x FROM t ORDER BY x, 3");
  Failure hash = run(db, "SELECT #1");
  EXPECT_EQ(hash.code, SQLITE_ERROR);
  EXPECT_EQ(hash.message, "near \"#1\": syntax error");
  EXPECT_EQ(hash.detail, -1);
  // These come from the ORDER BY statement run just above, whose own result is not kept. It is
  // there to leave arguments behind.
  EXPECT_EQ(hash.arguments, (std::vector<std::string>{"2nd", "2"}));
  // A statement that then runs to its end reports no detail.
  Failure ok = run(db, "SELECT * FROM mysqlite_data");
  EXPECT_EQ(ok.code, SQLITE_OK);
  EXPECT_EQ(ok.detail, -1);
  EXPECT_TRUE(ok.arguments.empty());
}

TEST(SqlErrorDetail, ReadersAndBindingsKeepTheirRules) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  // A connection that has not failed yet has no identifier and no arguments, and the message copy
  // is a null pointer, not an empty string.
  EXPECT_EQ(sqlGetErrorDetailId(db), -1);
  EXPECT_TRUE(detailArguments(db).empty());
  EXPECT_EQ(sqlCopyErrorMessage(db), nullptr);

  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?, ?", -1, &stmt, nullptr), SQLITE_OK);
  // The statement has two parameters, bound as 1 and 2, so 0 and 3 lie just outside either end.
  for (int index : {0, 3}) {
    EXPECT_EQ(sqlite3_bind_int(stmt, index, 1), SQLITE_RANGE);
    EXPECT_STREQ(sqlite3_errmsg(db), "variable number must be between ?0 and ?1");
    EXPECT_EQ(sqlGetErrorDetailId(db), 2090);
    EXPECT_EQ(detailArguments(db), std::vector<std::string>{"1"});
  }
  // The caller owns the copy and has to release it with sqlite3_free.
  char* message = sqlCopyErrorMessage(db);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "variable number must be between ?0 and ?1");
  sqlite3_free(message);
  // Each read is a fresh copy: freeing one leaves the connection's.
  char** first = sqlGetErrorDetailArgument(db);
  char** second = sqlGetErrorDetailArgument(db);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first[0], second[0]);
  for (char** a : {first, second}) {
    // The string is released before the array, because the array holds the only pointer to it. One
    // string is all there is, since the failed bind recorded a single argument.
    sqlite3_free(a[0]);
    sqlite3_free(a);
  }
  EXPECT_EQ(detailArguments(db), std::vector<std::string>{"1"});
  // A good bind clears the arguments and keeps the identifier; so do a
  // column read out of range and a collation registered.
  auto compareBytes = [](void*, int an, const void* a, int bn, const void* b) {
    // Compares the bytes both strings have and lets the shorter one sort first on a tie: "ab"
    // against "abc" matches over two bytes and gives 2 - 3 = -1.
    int n = an < bn ? an : bn;
    int c = memcmp(a, b, size_t(n));
    return c != 0 ? c : an - bn;
  };
  const struct {
    const char* name;
    std::function<void()> clear;
  } clears[] = {
      {"bind", [&] { EXPECT_EQ(sqlite3_bind_int(stmt, 1, 1), SQLITE_OK); }},
      {"column out of range",
       [&] {
         // The out-of-range read yields 0 and sets SQLITE_RANGE as the error code, yet the
         // identifier stays at the 2090 left by the failed binds, as the loop below checks.
         EXPECT_EQ(sqlite3_column_int(stmt, 5), 0);
         EXPECT_EQ(sqlite3_errcode(db), SQLITE_RANGE);
       }},
      {"collation",
       [&] { EXPECT_EQ(sqlite3_create_collation(db, "bytes", SQLITE_UTF8, nullptr, compareBytes), SQLITE_OK); }},
  };
  for (const auto& c : clears) {
    // An argument is put back before each round; otherwise the second and third would find the
    // list already empty and prove nothing. Setting arguments this way leaves the identifier
    // alone.
    sqlSetErrorDetailArguments(db, 1, "left", 4);
    c.clear();
    EXPECT_EQ(sqlGetErrorDetailId(db), 2090) << c.name;
    EXPECT_TRUE(detailArguments(db).empty()) << c.name;
  }
  sqlite3_finalize(stmt);

  // The setters: pairs with lengths, and the two-step form.
  sqlSetErrorDetailArguments(db, 2, "abcdef", 3, "xy", 2);
  // The length decides how much is stored, not the end of the string: "abcdef" with 3 is kept as
  // "abc".
  EXPECT_EQ(detailArguments(db), (std::vector<std::string>{"abc", "xy"}));
  // Three slots are numbered from 0. Slot 1 is never filled and reads back as an empty string, and
  // the write to slot 3 is ignored because it lies past the end. The slots may be filled in any
  // order.
  sqlAllocErrorDetailArguments(db, 3);
  sqlSetErrorDetailArgument(db, 2, "c");
  sqlSetErrorDetailArgument(db, 3, "beyond");
  sqlSetErrorDetailArgument(db, 0, "a");
  EXPECT_EQ(detailArguments(db), (std::vector<std::string>{"a", "", "c"}));
  // A count of zero empties the list, with the same result as sqlClearErrorDetailArguments below.
  sqlSetErrorDetailArguments(db, 0);
  EXPECT_TRUE(detailArguments(db).empty());
  sqlSetErrorDetailArguments(db, 1, "q", 1);
  sqlClearErrorDetailArguments(db);
  EXPECT_TRUE(detailArguments(db).empty());

  // Without a connection the answer is a fixed text, still handed over as a copy for the caller to
  // free. The other two readers give their "nothing recorded" values, -1 and a null pointer.
  message = sqlCopyErrorMessage(nullptr);
  EXPECT_STREQ(message, "out of memory");
  sqlite3_free(message);
  EXPECT_EQ(sqlGetErrorDetailId(nullptr), -1);
  EXPECT_EQ(sqlGetErrorDetailArgument(nullptr), nullptr);
}

TEST(SqlErrorDetail, AFailureWithoutAnIdentifierReportsNone) {
  ScratchDir dir;
  std::string file = dir.path("a.db");
  sqlite3* db = open(file);
  Closer closer{db};
  sqlite3* other = open(file);
  Closer otherCloser{other};
  ASSERT_EQ(exec(db, "CREATE TABLE t(x)"), SQLITE_OK);
  // The table is created first, since this lock keeps db from writing until the other connection
  // commits.
  ASSERT_EQ(exec(other, "BEGIN EXCLUSIVE"), SQLITE_OK);
  // Leaves 2036 on the connection, so the -1 after the busy insert shows that the later failure
  // replaced it and was not merely the starting value.
  EXPECT_EQ(run(db, "SELECT nosuch FROM t").detail, 2036);
  Failure busy = run(db, "INSERT INTO t VALUES(1)");
  EXPECT_EQ(busy.code, SQLITE_BUSY);
  EXPECT_EQ(busy.detail, -1);
  exec(other, "COMMIT");
}

// An authorizer that refuses reading t.x, calling abs() and deleting.
int refuseSome(void*, int action, const char* a, const char* b, const char*, const char*) {
  // SQLite passes null for names that do not apply to an action, hence the fallback to an empty
  // string before comparing. For a read the two names are the table and the column.
  if (action == SQLITE_READ && std::string(a ? a : "") == "t" && std::string(b ? b : "") == "x") return SQLITE_DENY;
  // For a function call the name arrives in the second string, not the first.
  if (action == SQLITE_FUNCTION && std::string(b ? b : "") == "abs") return SQLITE_DENY;
  if (action == SQLITE_DELETE) return SQLITE_DENY;
  return SQLITE_OK;
}

TEST(SqlErrorDetail, AuthorizerRefusalsRecordTheirIdentifierAndNames) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(x)"), SQLITE_OK);
  // Installed after the table exists, so the set-up above is not put to it. It stays in force for
  // the rest of the test, and lets the later ATTACH through because that action matches none of
  // its refusals.
  sqlite3_set_authorizer(db, refuseSome, nullptr);
  const struct {
    std::string sql;
    std::string message;
    int detail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"SELECT x FROM t", "access to 't.x' is prohibited", 2055, {"t", "x"}},
      {"SELECT abs(1)", "not authorized to use function 'abs'", 2405, {"abs"}},
      {"DELETE FROM t", "not authorized", 2056, {}},
  };
  for (const auto& c : cases) {
    Failure f = run(db, c.sql);
    // A refusal makes preparation fail, so run never steps these statements, and the code is
    // SQLITE_AUTH in place of the general SQLITE_ERROR.
    EXPECT_EQ(f.code, SQLITE_AUTH) << c.sql;
    EXPECT_EQ(f.message, c.message) << c.sql;
    EXPECT_EQ(f.detail, c.detail) << c.sql;
    EXPECT_EQ(f.arguments, c.arguments) << c.sql;
  }
  // With another database attached, the read names the database too.
  ASSERT_EQ(exec(db, "ATTACH '" + dir.path("b.db") + "' AS b"), SQLITE_OK);
  // Same column as in the first case, yet the message and the arguments now start with main, so
  // code that reads the arguments by position must allow for two or three names.
  Failure f = run(db, "SELECT x FROM main.t");
  EXPECT_EQ(f.message, "access to 'main.t.x' is prohibited");
  EXPECT_EQ(f.arguments, (std::vector<std::string>{"main", "t", "x"}));
}

}  // namespace
