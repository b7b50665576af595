// The detail identifier, arguments, message and code of every failure a
// compile, a running statement, ATTACH or schema loading reports, one row of
// the table each, read right after the failing call as the runtime reads them.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace failure_detail_table {

using namespace sqltest;

// The defaults describe a statement that succeeded and recorded nothing. A detail of -1 with no
// arguments is also what some failing rows expect, such as "abs overflow" and "LIKE escape", so -1
// alone does not mean success: look at the code as well.
struct Failure {
  int code = SQLITE_OK;
  std::string message;
  int detail = -1;
  std::vector<std::string> arguments;
};

// Application text goes through the UTF-16 entry, which marks it.
std::u16string widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Compiles and runs the first statement of the text and captures what the connection reports. No
// tail pointer is asked for, so anything after the first semicolon would be ignored. Rows that
// need several statements put the earlier ones in their setup.
Failure run(sqlite3* db, const std::string& sql, bool marked) {
  sqlite3_stmt* stmt = nullptr;
  // Both entries get -1 as the length, so the text is read up to its terminator. The UTF-16 copy
  // is a temporary that dies with this line; that is enough, because a v2 prepare keeps its own
  // copy of the SQL. Widening turns each byte into one unit, so marked text has to be ASCII.
  int rc = marked ? sqlite3_prepare16_v2(db, widened(sql).c_str(), -1, &stmt, nullptr)
                  : sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  // When the compile fails, rc already holds the code to report and stmt stays null, so nothing is
  // stepped.
  if (rc == SQLITE_OK) {
    // Result rows are discarded. The loop ends with the first code that is not SQLITE_ROW, and a
    // statement prepared through a v2 entry returns the specific error here, for example
    // SQLITE_CONSTRAINT for the guarded insert, without a reset first.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // A completed run is folded into SQLITE_OK, so the caller has one success value whether or not
    // rows came back.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  // Everything is read before the finalize below, because that is another call on the same
  // connection and could change its error state.
  Failure f;
  f.code = rc;
  // The text is copied into the string at once, since the buffer sqlite3_errmsg returns belongs to
  // the connection and later calls may overwrite it.
  if (rc != SQLITE_OK) f.message = sqlite3_errmsg(db);
  // Detail and arguments are read even when the statement succeeded, so an identifier left over
  // from an earlier failure would show up.
  f.detail = sqlGetErrorDetailId(db);
  f.arguments = detailArguments(db);
  // After a failed compile stmt is null, and finalizing a null statement does nothing, so both
  // paths can share this call.
  sqlite3_finalize(stmt);
  return f;
}

// Replaces every occurrence by searching again from the start after each change. So `to` must not
// contain `from`, and `from` must not be empty, or the loop would never end. Here `from` is "$DIR"
// and `to` is a scratch path.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

// Files for schema loading: one in UTF-16, one whose schema format is
// beyond what the engine reads, one whose schema text no longer parses.
void makeSchemaFixtures(const ScratchDir& dir) {
  sqlite3* db = open(dir.path("wide.db"));
  // The encoding has to be chosen before the first table is created, because SQLite fixes it once
  // the database has content. Row R2.7 attaches this file to a UTF-8 main database. A failing
  // ASSERT returns from this helper only, not from the test that called it.
  ASSERT_EQ(exec(db, "PRAGMA encoding = 'UTF-16le'; CREATE TABLE x(a)"), SQLITE_OK);
  sqlite3_close(db);
  // Both files start out as the same valid one-table database. Each is closed before its bytes are
  // edited, so the edit works on the finished file.
  for (const char* name : {"future.db", "broken.db"}) {
    db = open(dir.path(name));
    ASSERT_EQ(exec(db, "CREATE TABLE x(a)"), SQLITE_OK);
    sqlite3_close(db);
  }
  std::vector<uint8_t> bytes = readFile(dir.path("future.db"));
  // The word is stored big-endian, so byte 47 is its lowest byte. The three above it are zero, and
  // the format reads as 5, one more than SQLite's highest, 4. Row R3.2 expects the refusal.
  bytes[47] = 5;  // schema format number, the header's 32-bit word at 44
  writeFile(dir.path("future.db"), bytes);
  bytes = readFile(dir.path("broken.db"));
  // Built from the iterator range, the string keeps the zero bytes of the file, so positions in it
  // match positions in `bytes`.
  std::string text(bytes.begin(), bytes.end());
  // SQLite stores the text of each CREATE statement as typed in its schema table, so the search
  // finds it in the raw file.
  size_t at = text.find("CREATE TABLE x(a)");
  ASSERT_NE(at, std::string::npos);
  // Offset 11 is the E of TABLE: CREATE takes 0 to 5, the space 6, TABLE 7 to 11. Overwriting one
  // letter keeps the record's length, so the page still reads and only parsing the schema fails,
  // with the 'TABLX' that row R3.3 expects.
  bytes[at + 11] = 'X';  // CREATE TABLX x(a)
  writeFile(dir.path("broken.db"), bytes);
}

// The rows depend on these exact names and shapes. The UNIQUE on u creates sqlite_autoindex_u_1,
// which row C6.5 tries to drop; t and ten give column counts of one and two digits; k1 and k2 both
// hold id 1, so copying one into the other breaks the primary key. Changing a name or a column
// means checking the expected messages.
const char* kSchema =
    "CREATE TABLE t(a, b); CREATE VIEW v AS SELECT * FROM t; CREATE INDEX ti ON t(a);"
    "CREATE TABLE u(a UNIQUE); CREATE TABLE ten(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9);"
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"
    "CREATE TABLE k1(id INTEGER PRIMARY KEY, x); CREATE TABLE k2(id INTEGER PRIMARY KEY, x);"
    "INSERT INTO k1 VALUES(1, 1); INSERT INTO k2 VALUES(1, 2);"
    "CREATE TABLE guarded(a); CREATE TRIGGER guard BEFORE INSERT ON guarded BEGIN "
    "SELECT RAISE(ABORT, 'guarded rows are fixed'); END;"
    "CREATE TABLE typed(n INTEGER, d DATE);";

// Every row runs on a fresh database with the same schema and goes through `run` once, after its
// optional setup. The four reported values are then compared with the row.
TEST(SqlFailureDetail, EachFailureReportsItsRow) {
  ScratchDir dir;
  makeSchemaFixtures(dir);
  std::string nineMore;
  // The loop below already attaches aux, so these nine bring the connection to ten, the limit. The
  // a10 of row R2.1 is then the eleventh.
  for (int i = 1; i <= 9; ++i) nineMore += "ATTACH ':memory:' AS a" + std::to_string(i) + ";";
  std::string compound501 = "SELECT 1";
  // One SELECT plus 500 more makes 501 terms, one over SQLite's default limit of 500.
  for (int i = 1; i <= 500; ++i) compound501 += " UNION SELECT 1";
  std::string join65 = "SELECT 1 FROM t AS t0";
  // t0 plus t1 to t64 makes 65 tables, one over the 64 a join may have.
  for (int i = 1; i <= 64; ++i) join65 += ", t AS t" + std::to_string(i);
  const struct {
    // Only a label for the test output. It need not be unique: C1.3 appears with a qualified and
    // an unqualified name.
    const char* row;
    // Some setups fail on purpose to leave an earlier detail behind. "mismatch" first selects from
    // a missing table, which records 2013, and then expects -1, so the old identifier must be gone
    // by then.
    std::string setup;  // run unmarked before, its failures ignored
    std::string sql;
    // The same SQL can fail differently by entry. "CREATE VIRTUAL TABLE w USING nosuch" gives 2038
    // when marked, and 2501 for the unknown module when not.
    bool marked;
    int code;
    // Compared exactly, quoting included. Row C2.2 keeps the double quotes around t from the
    // statement, while R1.10 reports p without them.
    std::string message;
    // One identifier can serve several messages: 2100 covers both "1 values for 2 columns" and the
    // longer text that names the table.
    int detail;
    // Order and splitting matter. A missing table aux.nosuch gives two arguments, "aux" and
    // "nosuch", but a missing index gives the single "aux.nosuch".
    std::vector<std::string> arguments;
  } rows[] = {
      // Looking up tables.
      {"C1.1", "", "SELECT * FROM aux.nosuch", false, SQLITE_ERROR, "no such table: 'aux.nosuch'", 2013,
       {"aux", "nosuch"}},
      {"C1.2", "", "DELETE FROM nosuch", false, SQLITE_ERROR, "no such table: 'nosuch'", 2013, {"nosuch"}},
      {"C1.3", "", "DROP VIEW aux.nosuch", false, SQLITE_ERROR, "no such view: 'aux.nosuch'", 2058,
       {"aux", "nosuch"}},
      {"C1.3", "", "DROP VIEW nosuch", false, SQLITE_ERROR, "no such view: 'nosuch'", 2058, {"nosuch"}},
      {"C1 hidden", "", "SELECT * FROM SQLITE_MASTER", true, SQLITE_ERROR, "no such table: 'SQLITE_MASTER'", 2013,
       {"SQLITE_MASTER"}},
      // CREATE TABLE and CREATE VIEW.
      {"C2.1", "", "CREATE TEMP TABLE aux.w(a)", false, SQLITE_ERROR, "temporary table name must be unqualified",
       2060, {}},
      {"C2.2", "", "CREATE TABLE \"t\"(x)", false, SQLITE_ERROR, "table '\"t\"' already exists", 2061, {"\"t\""}},
      {"C2.3", "", "CREATE TABLE ti(x)", false, SQLITE_ERROR, "index 'ti' already exists", 2062, {"ti"}},
      {"C2.4", "", "CREATE TABLE w(a PRIMARY KEY, b PRIMARY KEY)", false, SQLITE_ERROR,
       "table 'w' has more than one primary key", 2065, {"w"}},
      {"C2.5", "", "CREATE TABLE w(a TEXT PRIMARY KEY AUTOINCREMENT)", false, SQLITE_ERROR,
       "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", 2066, {}},
      {"C2.6", "", "CREATE VIEW w AS SELECT ?", false, SQLITE_ERROR, "parameters are not allowed in views", 2068,
       {}},
      {"C3.1", "", "CREATE VIRTUAL TABLE w USING nosuch", true, SQLITE_ERROR,
       "CREATE VIRTUAL TABLE is not allowed in SQL.", 2038, {}},
      // CREATE INDEX.
      {"C4.1", "", "CREATE INDEX i ON sqlite_master(name)", false, SQLITE_ERROR,
       "table 'sqlite_master' may not be indexed", 2076, {"sqlite_master"}},
      {"C4.2", "", "CREATE INDEX i ON v(a)", false, SQLITE_ERROR, "views may not be indexed", 2077, {}},
      {"C4.4", "", "CREATE INDEX u ON t(a)", false, SQLITE_ERROR, "table 'u' already exists", 2061, {"u"}},
      {"C4.5", "", "CREATE INDEX ti ON t(b)", false, SQLITE_ERROR, "index 'ti' already exists", 2062, {"ti"}},
      {"C4.6", "", "CREATE INDEX i ON t(a, nosuch)", false, SQLITE_ERROR, "table 't' has no column named 'nosuch'",
       2409, {"t", "nosuch"}},
      {"C4.6", "", "CREATE TABLE w(a, UNIQUE (a, nosuch))", false, SQLITE_ERROR,
       "table 'w' has no column named 'nosuch'", 2409, {"w", "nosuch"}},
      // CREATE TRIGGER.
      {"C5.1", "", "CREATE TEMP TRIGGER main.x AFTER INSERT ON t BEGIN SELECT 1; END", false, SQLITE_ERROR,
       "temporary trigger may not have qualified name", 2028, {}},
      {"C5.3", "", "CREATE TRIGGER tr AFTER DELETE ON t BEGIN SELECT 1; END", false, SQLITE_ERROR,
       "trigger 'tr' already exists", 2030, {"tr"}},
      {"C5.4", "", "CREATE TRIGGER x AFTER INSERT ON sqlite_master BEGIN SELECT 1; END", false, SQLITE_ERROR,
       "cannot create trigger on system table", 2031, {}},
      {"C5.5", "", "CREATE TRIGGER x BEFORE INSERT ON v BEGIN SELECT 1; END", false, SQLITE_ERROR,
       "cannot create BEFORE trigger on view: 'v'", 2032, {"v"}},
      {"C5.6", "", "CREATE TRIGGER x INSTEAD OF INSERT ON t BEGIN SELECT 1; END", false, SQLITE_ERROR,
       "cannot create INSTEAD OF trigger on table: 't'", 2033, {"t"}},
      // DROP.
      {"C6.1", "", "DROP TABLE sqlite_master", false, SQLITE_ERROR, "table 'sqlite_master' may not be dropped",
       2070, {"sqlite_master"}},
      {"C6.2", "", "DROP TABLE v", false, SQLITE_ERROR, "use DROP VIEW to delete view 'v'", 2071, {"v"}},
      {"C6.3", "", "DROP VIEW t", false, SQLITE_ERROR, "use DROP TABLE to delete table 't'", 2072, {"t"}},
      {"C6.4", "", "DROP INDEX aux.nosuch", false, SQLITE_ERROR, "no such index: 'aux.nosuch'", 2081,
       {"aux.nosuch"}},
      {"C6.5", "", "DROP INDEX sqlite_autoindex_u_1", false, SQLITE_ERROR,
       "index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped", 2082, {}},
      {"C6.6", "", "DROP TRIGGER nosuch", false, SQLITE_ERROR, "no such trigger: 'nosuch'", 2034, {"nosuch"}},
      // INSERT, UPDATE and SELECT.
      {"C7.1", "", "INSERT INTO t(a, b) VALUES(1)", false, SQLITE_ERROR, "1 values for 2 columns", 2100,
       {"1", "2"}},
      {"C7.2", "", "INSERT INTO t VALUES(1, 2, 3)", false, SQLITE_ERROR,
       "table 't' has 2 columns but 3 values were supplied", 2100, {"t", "2", "3"}},
      {"C7.2", "", "INSERT INTO ten VALUES(1, 2, 3)", false, SQLITE_ERROR,
       "table 'ten' has 10 columns but 3 values were supplied", 2100, {"ten", "10", "3"}},
      {"C7.3", "", "INSERT INTO main.t(c) VALUES(1)", false, SQLITE_ERROR,
       "table 'main.t' has no column named 'c'", 2409, {"main.t", "c"}},
      {"C7.3 alias", "", "INSERT INTO t AS x(c) VALUES(1)", false, SQLITE_ERROR, "table 't' has no column named 'c'",
       2409, {"t", "c"}},
      {"C7.2 alias", "", "INSERT INTO t AS x VALUES(1)", false, SQLITE_ERROR,
       "table 't' has 2 columns but 1 values were supplied", 2100, {"t", "2", "1"}},
      {"C7.4", "", "INSERT INTO k2 SELECT * FROM k1", false, SQLITE_CONSTRAINT, "PRIMARY KEY must be unique", 2410,
       {}},
      {"C7.5", "", "UPDATE t SET c = 1", false, SQLITE_ERROR, "no such column: 'c'", 2036, {"c"}},
      {"C7.6", "", "SELECT * FROM t NATURAL JOIN u ON 1", false, SQLITE_ERROR,
       "a NATURAL join may not have an ON or USING clause", 2009, {}},
      {"C7.8", "", "SELECT * FROM t JOIN u USING (b)", false, SQLITE_ERROR,
       "cannot join using column 'b' - column not present in both tables", 2011, {"b"}},
      {"C7 compound columns", "", "SELECT 1 UNION SELECT 1, 2", false, SQLITE_ERROR,
       "SELECTs to the left and right of 'UNION' do not have the same number of result columns", 2022, {"UNION"}},
      {"C7 compound order", "", "SELECT a FROM t ORDER BY a UNION SELECT b FROM u", false, SQLITE_ERROR,
       "ORDER BY clause should come after 'UNION' not before", 2020, {"UNION"}},
      {"C7 compound terms", "", compound501, false, SQLITE_ERROR, "too many terms in compound SELECT", 2026, {}},
      {"C7 join tables", "", join65, false, SQLITE_ERROR, "at most 64 tables in a join", 2044, {"64"}},
      {"C7 RAISE outside a trigger", "", "SELECT RAISE(ABORT, 'x')", true, SQLITE_ERROR,
       "RAISE() may only be used within a trigger-program", 2099, {}},
      {"C7 function outside the set", "", "SELECT sqlite_version()", true, SQLITE_ERROR,
       "no such function: 'sqlite_version'", 2094, {"sqlite_version"}},
      // ALTER TABLE.
      {"C8.1", "", "ALTER TABLE t RENAME TO v", false, SQLITE_ERROR, "table 'v' already exists", 2061, {"v"}},
      {"C8.2", "", "ALTER TABLE t RENAME TO ti", false, SQLITE_ERROR, "index 'ti' already exists", 2062, {"ti"}},
      {"C8.3", "", "ALTER TABLE sqlite_master RENAME TO w", false, SQLITE_ERROR,
       "table 'sqlite_master' may not be altered", 2045, {}},
      {"C8.4", "", "ALTER TABLE v RENAME TO w", false, SQLITE_ERROR, "view 'v' may not be altered", 2403, {"v"}},
      {"C8.6", "", "ALTER TABLE v ADD COLUMN c", false, SQLITE_ERROR, "Cannot add a column to a view", 2050, {}},
      {"C8.7", "", "ALTER TABLE t ADD COLUMN c PRIMARY KEY", false, SQLITE_ERROR, "Cannot add a PRIMARY KEY column",
       2046, {}},
      {"C8.8", "", "ALTER TABLE t ADD COLUMN c UNIQUE", false, SQLITE_ERROR, "Cannot add a UNIQUE column", 2047,
       {}},
      // Refused only when the table has rows (k1 has one).
      {"C8.9", "SELECT nosuch FROM t", "ALTER TABLE k1 ADD COLUMN c NOT NULL", false, SQLITE_ERROR,
       "Cannot add a NOT NULL column with default value NULL", 2048, {}},
      {"C8.10", "SELECT nosuch FROM t", "ALTER TABLE k1 ADD COLUMN c DEFAULT (random())", false, SQLITE_ERROR,
       "Cannot add a column with non-constant default", 2049, {}},
      {"C3 unknown module", "", "CREATE VIRTUAL TABLE w USING nosuch", false, SQLITE_ERROR, "no such module: nosuch",
       2501, {"nosuch"}},
      // PRAGMA, ANALYZE and REINDEX.
      {"C9.1", "", "PRAGMA main.user_version = 7", true, SQLITE_ERROR, "PRAGMA is not allowed in SQL.", 2005, {}},
      {"C9.1 qualifier first", "", "PRAGMA nosuch.user_version", true, SQLITE_ERROR, "no such database: 'nosuch'",
       2408, {"nosuch"}},
      {"C9.2", "", "PRAGMA temp_store_directory = '$DIR/nosuch'", false, SQLITE_ERROR, "not a writable directory",
       2006, {}},
      {"C9.3", "", "ANALYZE", true, SQLITE_ERROR, "ANALYZE is not allowed in SQL.", 2051, {}},
      {"C9.4", "", "REINDEX nosuch", false, SQLITE_ERROR, "unable to identify the object to be reindexed", 2087,
       {}},
      // Running statements.
      {"R1.4", "", "SELECT zeroblob(2000)", false, SQLITE_TOOBIG, "string or blob too big", 2307, {}},
      {"R1.7", "BEGIN", "BEGIN", false, SQLITE_ERROR, "cannot start a transaction within a transaction", 2509, {}},
      {"R1.8", "", "ROLLBACK", false, SQLITE_ERROR, "cannot rollback - no transaction is active", 2510, {}},
      {"R1.9", "", "END", false, SQLITE_ERROR, "cannot commit - no transaction is active", 2511, {}},
      {"R1.10", "SAVEPOINT q", "RELEASE \"p\"", false, SQLITE_ERROR, "no such savepoint: 'p'", 2508, {"p"}},
      {"RAISE", "", "INSERT INTO guarded VALUES(1)", false, SQLITE_CONSTRAINT, "guarded rows are fixed", 2412, {}},
      {"mismatch", "SELECT * FROM nosuch", "SELECT 1 LIMIT 'abc'", false, SQLITE_MISMATCH, "datatype mismatch", -1,
       {}},
      {"store text as number", "", "INSERT INTO typed(n) VALUES('abc')", true, SQLITE_MISMATCH,
       "could not convert text value to numeric value.", 2300, {}},
      {"store text as date", "", "INSERT INTO typed(d) VALUES('yesterday')", true, SQLITE_MISMATCH,
       "could not convert string value to date", 2301, {}},
      {"store real as integer", "", "INSERT INTO typed(n) VALUES(2.5)", true, SQLITE_MISMATCH,
       "could not convert floating point value to integer without loss of data.", 2302, {}},
      {"abs overflow", "", "SELECT abs(-9223372036854775807 - 1)", true, SQLITE_ERROR, "integer overflow", -1, {}},
      {"LIKE escape", "", "SELECT 'a' LIKE 'a' ESCAPE 'xy'", true, SQLITE_ERROR,
       "ESCAPE expression must be a single character", -1, {}},
      // ATTACH and DETACH.
      {"R2.1", nineMore, "ATTACH ':memory:' AS a10", false, SQLITE_ERROR, "too many attached databases - max 10",
       2104, {"10"}},
      {"R2.3", "", "ATTACH ':memory:' AS AUX", false, SQLITE_ERROR, "database 'AUX' is already in use", 2106,
       {"AUX"}},
      {"R2.6", "", "ATTACH '$DIR/nosuch/x.db' AS w", false, SQLITE_CANTOPEN, "unable to open database", 2201, {}},
      {"R2.7", "", "ATTACH '$DIR/wide.db' AS w", false, SQLITE_ERROR,
       "attached databases must use the same text encoding as main database", 2108, {}},
      {"R2 numeric key", "", "ATTACH '$DIR/keyed.db' AS w KEY 12", false, SQLITE_ERROR, "Invalid key value", 2109,
       {}},
      {"detach main", "", "DETACH main", false, SQLITE_ERROR, "cannot detach database: 'main'", 2203, {"main"}},
      {"detach temp", "CREATE TEMP TABLE tt(a)", "DETACH temp", false, SQLITE_ERROR,
       "cannot detach database: 'temp'", 2203, {"temp"}},
      {"detach unknown", "", "DETACH nosuch", false, SQLITE_ERROR, "no such database: 'nosuch'", 2408, {"nosuch"}},
      {"detach in a transaction", "BEGIN", "DETACH aux", false, SQLITE_ERROR,
       "cannot DETACH database within transaction", 2202, {}},
      // Schema loading.
      {"R3.2", "", "ATTACH '$DIR/future.db' AS w", false, SQLITE_ERROR, "unsupported file format", 2208, {}},
      {"R3.3", "", "ATTACH '$DIR/broken.db' AS w", false, SQLITE_CORRUPT,
       "malformed database schema (x) - near 'TABLX': syntax error", 2207, {}},
  };
  int n = 0;
  for (const auto& r : rows) {
    // A numbered file for each row keeps what one row leaves behind, such as an open transaction
    // or extra attached databases, away from the next.
    std::string file = dir.path("row" + std::to_string(n++) + ".db");
    sqlite3* db = open(file);
    Closer closer{db};
    // With synchronous off SQLite does not wait for the disk, which matters only after a crash or
    // power loss, and no row tests that.
    ASSERT_EQ(exec(db, std::string("PRAGMA synchronous = OFF;") + kSchema), SQLITE_OK);
    // Unlike the main file, aux.db is shared by all rows, so a new row must not leave tables in
    // it. The name also provides the clash for R2.3, which attaches AUX in capitals.
    ASSERT_EQ(exec(db, "ATTACH '" + dir.path("aux.db") + "' AS aux"), SQLITE_OK);
    // Makes the 2000 bytes of zeroblob in R1.4 too big. It is set after the schema is built. SQL
    // text has a separate limit, so compound501, at 7,508 characters, still reaches the check on
    // its terms.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1000);
    if (!r.setup.empty()) exec(db, replaced(r.setup, "$DIR", dir.path("")));
    Failure f = run(db, replaced(r.sql, "$DIR", dir.path("")), r.marked);
    // EXPECT lets the other three comparisons and the remaining rows go on after a mismatch.
    EXPECT_EQ(f.code, r.code) << r.row;
    EXPECT_EQ(f.message, r.message) << r.row;
    EXPECT_EQ(f.detail, r.detail) << r.row;
    EXPECT_EQ(f.arguments, r.arguments) << r.row;
  }
}

// Covers failures the table cannot express: compiles that succeed yet leave a detail behind, and
// the column metadata call, which runs no statement.
TEST(SqlFailureDetail, DropIfExistsAndColumnMetadataRecordTheirOwnWay) {
  ScratchDir dir;
  sqlite3* db = open(dir.path("a.db"));
  Closer closer{db};
  ASSERT_EQ(exec(db, kSchema), SQLITE_OK);
  // IF EXISTS drops the message only: the lookup's detail stays until the
  // statement has run; DROP INDEX IF EXISTS records nothing.
  for (const auto& [sql, detail] :
       {std::pair<const char*, int>{"DROP TABLE IF EXISTS nosuch", 2013}, {"DROP VIEW IF EXISTS nosuch", 2058}}) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
    // Read between compile and step, the only moment when a successful compile still shows the
    // lookup's identifier.
    EXPECT_EQ(sqlGetErrorDetailId(db), detail) << sql;
    EXPECT_EQ(detailArguments(db), std::vector<std::string>{"nosuch"}) << sql;
    // Running the statement to its end resets the detail, which the next check sees as -1.
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    EXPECT_EQ(sqlGetErrorDetailId(db), -1) << sql;
    sqlite3_finalize(stmt);
  }
  // Plants a recognisable argument. If compiling the DROP INDEX below recorded or cleared
  // arguments, "kept" would be gone from the check after it.
  sqlSetErrorDetailArguments(db, 1, "kept", 4);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "DROP INDEX IF EXISTS nosuch", -1, &stmt, nullptr), SQLITE_OK);
  // Still the -1 left by the last step in the loop above, since this compile adds no identifier of
  // its own.
  EXPECT_EQ(sqlGetErrorDetailId(db), -1);
  EXPECT_EQ(detailArguments(db), std::vector<std::string>{"kept"});
  sqlite3_finalize(stmt);

  // A view, a missing table and a missing column are all "no such table column".
  for (const auto& [table, column] : {std::pair<const char*, const char*>{"t", "c"}, {"v", "a"}, {"nosuch", "a"}}) {
    // A null database name makes SQLite search all attached databases, and the null output
    // pointers are allowed because only the failure matters here.
    EXPECT_EQ(sqlite3_table_column_metadata(db, nullptr, table, column, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQLITE_ERROR);
    // The message joins both names inside one pair of quotes, for example 't.c', while the
    // arguments below keep them apart.
    EXPECT_EQ(std::string(sqlite3_errmsg(db)), std::string("no such table column: '") + table + "." + column + "'");
    // The same identifier as the "no such column" of row C7.5, which carries only the column; here
    // the table comes first, so a reader of 2036 has to look at the number of arguments.
    EXPECT_EQ(sqlGetErrorDetailId(db), 2036);
    EXPECT_EQ(detailArguments(db), (std::vector<std::string>{table, column}));
  }
}

}  // namespace failure_detail_table
