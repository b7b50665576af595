// Column types, their affinity letters and the conversions of values stored
// into them, DATE values (binding, splitting, printing), the functions and
// expressions statements may use, result-column names and compound limits,
// and DETACH, ATTACH and VACUUM with the page codec's key.
#include "tests/sql/sql_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace column_types {

using namespace sqltest;

struct Outcome {
  int code = SQLITE_OK;
  std::string message;
  int detail = -1;
  std::vector<std::string> arguments;
  std::vector<std::string> firstRow;  // as text, "NULL" for NULL
};

// Prepares (script text through the marked UTF-16 entry), binds through
// `bind` and steps to the end; the first row's values and the failure as the
// runtime reads it.
template <typename Bind>
Outcome run(sqlite3* db, const std::string& sql, bool script, Bind bind) {
  sqlite3_stmt* stmt = nullptr;
  Outcome o;
  std::u16string wide(sql.begin(), sql.end());
  int rc = script ? sqlite3_prepare16_v2(db, wide.c_str(), -1, &stmt, nullptr)
                  : sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    bind(stmt);
    bool first = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; first && i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        o.firstRow.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      first = false;
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  o.code = rc;
  if (rc != SQLITE_OK) o.message = sqlite3_errmsg(db);
  o.detail = sqlGetErrorDetailId(db);
  o.arguments = detailArguments(db);
  sqlite3_finalize(stmt);
  return o;
}

Outcome run(sqlite3* db, const std::string& sql, bool script = false) {
  return run(db, sql, script, [](sqlite3_stmt*) {});
}

TEST(SqlColumnTypes, DeclaredTypesGiveTheirLetters) {
  const struct {
    const char* type;
    char letter;
  } rows[] = {
      {"INTEGER", 'd'}, {"INT", 'd'},      {"UINT", 'd'},     {"BIGINT", 'd'},  {"VARCHAR(20)", 'a'},
      {"TEXT", 'a'},    {"String", 'a'},   {"DOUBLE", 'e'},   {"FLOAT", 'e'},   {"REAL", 'e'},
      {"BLOB", 'b'},    {"NONE", 'b'},     {"DATE", 'f'},     {"DATETIME", 'f'}, {"Boolean", 'g'},
      {"Object", 'h'},  {"XML", 'A'},      {"XMLList", 'B'},  {"NUMERIC", 'c'}, {"DECIMAL", 'c'},
      {"", 'c'},        {"CHARINT", 'd'},  {"BLOBDATE", 'b'}, {"DATEBLOB", 'f'}, {"TEXTXML", 'A'},
  };
  for (const auto& row : rows) EXPECT_EQ(sqlAffinityType(row.type), row.letter) << row.type;
  EXPECT_EQ(sqlAffinityType(nullptr), 'c');

  // The letter of each result column is its table column's, through views;
  // expressions, rowid and unknown columns give 'b'.
  sqlite3* db = open(":memory:");
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(d DATE, g Boolean, o Object, x XML, l XMLList, s String, n, r REAL);"
                     "CREATE VIEW v AS SELECT d, n FROM t; INSERT INTO t VALUES(1, 1, 1, 1, 1, 1, 1, 1);"),
            SQLITE_OK);
  const struct {
    const char* sql;
    std::string letters;
  } queries[] = {
      {"SELECT d, d+1 FROM t", "fb"},
      {"SELECT g, o, x, l, s, n, r, rowid, 1 FROM t", "ghABabebb"},  // n has no type: NONE
      {"SELECT * FROM v", "fb"},
      {"SELECT x.d FROM (SELECT d FROM t) AS x", "f"},
  };
  for (const auto& q : queries) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, q.sql, -1, &stmt, nullptr), SQLITE_OK) << q.sql;
    std::string letters;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) letters += sqlColumnAffinity(stmt, i);
    EXPECT_EQ(letters, q.letters) << q.sql;
    sqlite3_finalize(stmt);
  }
  EXPECT_EQ(sqlColumnAffinity(nullptr, 0), 'b');

  // DATE, BOOLEAN and OBJECT compare as numbers; XML and XMLLIST as NONE.
  ASSERT_EQ(exec(db, "CREATE TABLE c(x XML, n NUMERIC, s TEXT, g Boolean, o Object);"
                     "INSERT INTO c VALUES('1.0', 1, '1', 1, 1)"),
            SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT (x = n) || (x = s) || (g = s) || (o = s) || (x = '1') FROM c"), "10110");

  // OBJECT, XML and XMLLIST keep the texts they are given, numbers among
  // them, and the integrity check accepts them.
  ASSERT_EQ(exec(db, "INSERT INTO t(o, x, l, s) VALUES('12', '12', '1.5', 'kept')"), SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT typeof(o) || typeof(x) || typeof(l) FROM t WHERE s = 'kept'"), "texttexttext");
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
}

// A bound value for one row of the conversion table.
struct Bound {
  enum Kind { text, real, integer, blob, null } kind;
  std::string bytes;
  double number = 0;
};

TEST(SqlColumnTypes, StoredValuesConvertOrFailAndChangeNothing) {
  ScratchDir dir;
  const std::string file = dir.path("types.db");
  sqlite3* db = open(file);
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, m NUMERIC, r REAL, d DATE, b BOOLEAN,"
                     " s TEXT, o OBJECT)"),
            SQLITE_OK);
  const std::string kText = "could not convert text value to numeric value.";
  const std::string kReal = "could not convert floating point value to integer without loss of data.";
  const std::string kDate = "could not convert string value to date";
  const struct {
    const char* column;
    std::string literal;  // as written in script SQL
    Bound bound;          // the same value bound
    int detail;           // -1: stored
    std::string stored;   // typeof and value as the sqlite3 shell prints them
  } rows[] = {
      {"n", "'abc'", {Bound::text, "abc"}, 2300, ""},
      {"m", "'abc'", {Bound::text, "abc"}, 2300, ""},
      {"r", "'12abc'", {Bound::text, "12abc"}, 2300, ""},
      {"n", "x'01'", {Bound::blob, "\x01"}, 2300, ""},
      {"n", "2.5", {Bound::real, "", 2.5}, 2302, ""},
      {"n", "'12'", {Bound::text, "12"}, -1, "integer|12"},
      {"n", "2.0", {Bound::real, "", 2.0}, -1, "integer|2"},
      {"m", "'1.5'", {Bound::text, "1.5"}, -1, "real|1.5"},
      {"r", "2.5", {Bound::real, "", 2.5}, -1, "real|2.5"},
      {"d", "'2010-05-03 10:20:30.500'", {Bound::text, "2010-05-03 10:20:30.500"}, -1, "real|2455319.93090856"},
      {"d", "'2451545.0'", {Bound::text, "2451545.0"}, -1, "real|2451545.0"},
      {"d", "'yesterday'", {Bound::text, "yesterday"}, 2301, ""},
      {"d", "'-4713-11-24 12:00:00'", {Bound::text, "-4713-11-24 12:00:00"}, 2301, ""},
      {"d", "x'0102'", {Bound::blob, "\x01\x02"}, -1, "blob|\x01\x02"},
      {"d", "7", {Bound::integer, "7"}, -1, "integer|7"},
      {"b", "'false'", {Bound::text, "false"}, -1, "integer|1"},
      {"b", "'0'", {Bound::text, "0"}, -1, "integer|1"},
      {"b", "''", {Bound::text, ""}, -1, "integer|0"},
      {"b", "0.0", {Bound::real, "", 0.0}, -1, "integer|0"},
      {"b", "3", {Bound::integer, "3"}, -1, "integer|1"},
      {"b", "NULL", {Bound::null}, -1, "null|"},
      {"s", "12", {Bound::integer, "12"}, -1, "text|12"},
      {"o", "'abc'", {Bound::text, "abc"}, -1, "text|abc"},
  };
  int id = 0;
  for (const auto& row : rows) {
    for (bool bound : {false, true}) {
      ++id;
      std::string label = std::string(row.column) + " <- " + row.literal + (bound ? " bound" : "");
      std::string sql = "INSERT INTO t(id, " + std::string(row.column) + ") VALUES(" + std::to_string(id) + ", " +
                        (bound ? "?" : row.literal) + ")";
      Outcome o = run(db, sql, true, [&](sqlite3_stmt* stmt) {
        if (!bound) return;
        const Bound& b = row.bound;
        switch (b.kind) {
          case Bound::text: sqlite3_bind_text(stmt, 1, b.bytes.c_str(), -1, SQLITE_TRANSIENT); break;
          case Bound::real: sqlite3_bind_double(stmt, 1, b.number); break;
          case Bound::integer: sqlite3_bind_int64(stmt, 1, std::stoll(b.bytes)); break;
          case Bound::blob: sqlite3_bind_blob(stmt, 1, b.bytes.data(), int(b.bytes.size()), SQLITE_TRANSIENT); break;
          case Bound::null: sqlite3_bind_null(stmt, 1); break;
        }
      });
      if (row.detail < 0) {
        EXPECT_EQ(o.code, SQLITE_OK) << label << ": " << o.message;
        continue;
      }
      EXPECT_EQ(o.code, SQLITE_MISMATCH) << label;
      EXPECT_EQ(o.message, row.detail == 2300 ? kText : row.detail == 2301 ? kDate : kReal) << label;
      EXPECT_EQ(o.detail, row.detail) << label;
      EXPECT_TRUE(o.arguments.empty()) << label;
      EXPECT_EQ(run(db, "SELECT count(*) FROM t WHERE id = " + std::to_string(id)).firstRow,
                std::vector<std::string>{"0"})
          << label;
    }
  }
  // UPDATE converts, and fails, as INSERT does.
  ASSERT_EQ(exec(db, "INSERT INTO t(id, n) VALUES(1000, 1)"), SQLITE_OK);
  Outcome update = run(db, "UPDATE t SET n = 'x' WHERE id = 1000", true);
  EXPECT_EQ(update.code, SQLITE_MISMATCH);
  EXPECT_EQ(update.detail, 2300);
  ASSERT_EQ(exec(db, "DELETE FROM t WHERE id = 1000"), SQLITE_OK);

  // Inside a transaction a failure on a later row undoes the statement's
  // earlier rows, and only them (a table without constraints, whose checks
  // would ask for that on their own).
  ASSERT_EQ(exec(db, "BEGIN; CREATE TABLE w(k, n INTEGER); INSERT INTO w VALUES(1, 1), (2, 2)"), SQLITE_OK);
  for (const char* sql : {"INSERT INTO w VALUES(3, 3), (4, 'x')", "INSERT INTO w SELECT 5, 5 UNION ALL SELECT 6, 'x'",
                          "UPDATE w SET n = CASE k WHEN 1 THEN 7 ELSE 'x' END"}) {
    EXPECT_EQ(run(db, sql, true).code, SQLITE_MISMATCH) << sql;
    EXPECT_EQ(scalar(db, "SELECT group_concat(k || '=' || n) FROM w"), "1=1,2=2") << sql;
  }
  ASSERT_EQ(exec(db, "ROLLBACK"), SQLITE_OK);

  // Rows stored before a column was added read its default as a stored
  // value: converted, a failed conversion ignored.
  ASSERT_EQ(exec(db, "CREATE TABLE a(k); INSERT INTO a VALUES(1);"
                     "ALTER TABLE a ADD COLUMN d DATE DEFAULT '2010-01-01';"
                     "ALTER TABLE a ADD COLUMN b BOOLEAN DEFAULT 'x'; INSERT INTO a(k) VALUES(2);"
                     "ALTER TABLE a ADD COLUMN e DATE DEFAULT 'never'"),
            SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT group_concat(typeof(d) || ' ' || d || ' ' || typeof(b) || ' ' || b || ' ' || e, ',')"
                       " FROM a"),
            "real 2455197.5 integer 1 0.0,real 2455197.5 integer 1 0.0");
  // The integrity check reads those defaults as the rows do.
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  ASSERT_EQ(exec(db, "DROP TABLE a"), SQLITE_OK);

  // What was stored, read by the unpatched shell.
  id = 0;
  std::string expected;
  for (const auto& row : rows) {
    for (int twice = 0; twice < 2; ++twice) {
      ++id;
      if (row.detail < 0) {
        expected += std::to_string(id) + "|" + row.stored + "\n";
      }
    }
  }
  std::string query = "SELECT id, CASE";
  for (const char* c : {"n", "m", "r", "d", "b", "s", "o"}) {
    query += std::string(" WHEN ") + c + " IS NOT NULL THEN typeof(" + c + ") || '|' || " + c;
  }
  query += " ELSE 'null|' END FROM t ORDER BY id";
  CommandResult shelled = shell(file, query);
  ASSERT_EQ(shelled.status, 0) << shelled.output;
  EXPECT_EQ(shelled.output, expected);
}

// Reals with an exact 64-bit integer value, however large, are stored as
// the integer, as the shell stores them; at the bounds, where the
// conversion saturates, they stay reals (and INTEGER refuses them).
TEST(SqlColumnTypes, IntegerValuedRealsAreStoredAsTheShellStoresThem) {
  ScratchDir dir;
  const std::string ours = dir.path("ours.db");
  const std::string stock = dir.path("stock.db");
  const char* table = "CREATE TABLE t(k INTEGER PRIMARY KEY, n INTEGER, m NUMERIC, r REAL);";
  const char* values[] = {"2251799813685247.0", "2251799813685248.0", "4503599627370496.0", "3e15",
                          "'3e15'", "9007199254740991.0", "-4503599627370496.0", "1e18",
                          "9223372036854775807.0", "-9223372036854775808.0", "2.5"};
  std::string inserts;
  sqlite3* db = open(ours);
  Closer closer{db};
  ASSERT_EQ(exec(db, table), SQLITE_OK);
  for (int k = 0; k < int(std::size(values)); ++k) {
    std::string row = "INSERT INTO t(k, m, r) VALUES(" + std::to_string(k) + ", " + values[k] + ", " + values[k] + ");";
    std::string integer = "UPDATE t SET n = " + std::string(values[k]) + " WHERE k = " + std::to_string(k) + ";";
    inserts += row + integer;
    ASSERT_EQ(exec(db, row), SQLITE_OK) << values[k];
    Outcome o = run(db, integer, true);
    // Our INTEGER column refuses what the shell would keep as a real.
    std::string shellType = shell(":memory:", std::string(table) + row + integer + "SELECT typeof(n) FROM t;").output;
    EXPECT_EQ(o.detail, shellType == "real\n" ? 2302 : -1) << values[k] << " " << o.message;
  }
  ASSERT_EQ(shell(stock, table + inserts).status, 0);
  const std::string query =
      "SELECT k, CASE typeof(n) WHEN 'integer' THEN n END, typeof(m), m, typeof(r), r, quote(CAST(m AS TEXT))"
      " FROM t ORDER BY k;";
  CommandResult stockRows = shell(stock, query);
  ASSERT_EQ(stockRows.status, 0) << stockRows.output;
  EXPECT_EQ(shell(ours, query).output, stockRows.output);
  EXPECT_NE(stockRows.output.find("2|4503599627370496|integer|4503599627370496"), std::string::npos);
}

TEST(SqlColumnTypes, BooleanReadsTheFirstByteOfWideText) {
  sqlite3* db = open(":memory:");
  Closer closer{db};
  ASSERT_EQ(exec(db, "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(b BOOLEAN)"), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?), ('a')", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text16(stmt, 1, u"\u0100", -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  EXPECT_EQ(scalar(db, "SELECT group_concat(b) FROM t"), "0,1");
}

// A scratch file holding the table t(id INTEGER PRIMARY KEY, d DATE),
// open for the life of the object.
struct DateTable {
  DateTable() { EXPECT_EQ(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, d DATE)"), SQLITE_OK); }
  ScratchDir dir;
  const std::string file = dir.path("dates.db");
  sqlite3* const db = open(file);
  Closer closer{db};
};

TEST(SqlColumnTypes, DatesBindSplitAndPrint) {
  DateTable table;
  const std::string& file = table.file;
  sqlite3* db = table.db;

  const struct {
    int fields[7];
    const char* stored;  // the REAL the shell reads
    const char* text;    // the bound value converted to text by the engine
  } rows[] = {
      {{2010, 5, 3, 10, 20, 30, 500}, "2455319.930908565", "2010-05-03 10:20:30.500"},
      {{2010, 5, 3, 10, 20, 30, 5}, "2455319.930902835", "2010-05-03 10:20:30.005"},
      {{2010, 5, 3, 10, 30, 0, 0}, "2455319.9375", "2010-05-03"},
      {{2000, 1, 1, 12, 0, 0, 0}, "2451545", "2000-01-01"},
      {{1969, 12, 31, 23, 59, 59, 999}, "2440587.499999988", "1969-12-31 23:59:59.999"},
  };
  int id = 0;
  for (const auto& row : rows) {
    ++id;
    const int* f = row.fields;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, 1, id);
    ASSERT_EQ(sqlBindDate(stmt, 2, f[0], f[1], f[2], f[3], f[4], f[5], f[6]), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);

    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 || ''", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlBindDate(stmt, 1, f[0], f[1], f[2], f[3], f[4], f[5], f[6]), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), std::string(row.text));
    sqlite3_finalize(stmt);

    CommandResult stored = shell(file, "SELECT printf('%.16g', d) FROM t WHERE id = " + std::to_string(id));
    EXPECT_EQ(stored.output, std::string(row.stored) + "\n") << row.text;

    // The stored value splits into the fields it was bound from.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT d FROM t WHERE id = ?", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, 1, id);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    double out[7];
    sqlJulianDayToFields(sqlite3_column_double(stmt, 0), &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                         &out[6]);
    sqlite3_finalize(stmt);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], f[i]) << row.text << " field " << i;
  }

  // A bound date matches the stored one; the text of a date does not.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE d = ?", -1, &stmt, nullptr), SQLITE_OK);
  sqlBindDate(stmt, 1, 2010, 5, 3, 10, 20, 30, 500);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t WHERE d = '2010-05-03'"), "0");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM t WHERE d = julianday('2010-05-03 10:30')"), "1");

  // 'now' is the time of the statement.
  ASSERT_EQ(exec(db, "INSERT INTO t VALUES(100, 'now')"), SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT abs(d - julianday('now')) < 0.001 FROM t WHERE id = 100"), "1");
  ASSERT_EQ(exec(db, "CREATE TABLE checked(d DATE CHECK (d > 2451545)); INSERT INTO checked VALUES('now')"),
            SQLITE_OK);

  // Binding errors are the binding's.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?", -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlBindDate(stmt, 2, 2010, 1, 1, 0, 0, 0, 0), SQLITE_RANGE);
  EXPECT_EQ(sqlGetErrorDetailId(db), 2090);
  EXPECT_EQ(sqlBindDate(stmt, 0, 2010, 1, 1, 0, 0, 0, 0), SQLITE_RANGE);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlBindDate(stmt, 1, 2010, 1, 1, 0, 0, 0, 0), SQLITE_MISUSE);
  sqlite3_finalize(stmt);

  // The date functions the conversion and printing rest on.
  const struct {
    const char* sql;
    const char* value;
  } functions[] = {
      {"SELECT julianday('2000-01-01 12:00:00')", "2451545.0"},
      {"SELECT date(2451545.0)", "2000-01-01"},
      {"SELECT time('24:00')", "00:00:00"},
      {"SELECT date('2010-13-01') IS NULL", "1"},
      {"SELECT datetime('2010-05-03T10:20:30Z') = datetime('2010-05-03 10:20:30')", "1"},
      {"SELECT strftime('%f', '2010-05-03 10:20:59.9996')", "59.999"},
      // A modifier is read as its first 29 bytes: the 30th here is no unit.
      {"SELECT datetime('2000-01-01 00:00:00', '+00000000000000000001 secondsX')", "2000-01-01 00:00:01"},
  };
  for (const auto& fn : functions) EXPECT_EQ(scalar(db, fn.sql), fn.value) << fn.sql;
}

// A DATE holds every millisecond of the span its REAL of julian days tells
// apart: after -188450-01-26 12:00 and before 179025-09-23 12:00. Dates on
// both sides of the engine's own date range (-4713-11-24 to 9999-12-31) come
// back as they were bound; dates past either end of the span are refused,
// and a value stored there reads as no date rather than as another one.
TEST(SqlColumnTypes, DatesComeBackOverTheWholeSpanTheyHold) {
  DateTable table;
  const std::string& file = table.file;
  sqlite3* db = table.db;
  const struct {
    int fields[7];
    bool held;
  } rows[] = {
      {{-188450, 1, 26, 12, 0, 0, 0}, false},
      {{-188450, 1, 26, 12, 0, 0, 1}, true},
      {{-100000, 6, 15, 3, 4, 5, 6}, true},
      {{-4714, 11, 24, 11, 59, 59, 999}, true},
      {{-4713, 11, 24, 12, 0, 0, 0}, true},
      {{-1, 6, 15, 3, 4, 5, 6}, true},
      {{0, 1, 1, 0, 0, 0, 0}, true},
      {{9999, 12, 31, 23, 59, 59, 999}, true},
      {{10000, 1, 1, 0, 0, 0, 0}, true},
      {{12345, 6, 15, 3, 4, 5, 6}, true},
      {{179025, 9, 23, 11, 59, 59, 999}, true},
      {{179025, 9, 23, 12, 0, 0, 0}, false},
      {{275759, 6, 15, 3, 4, 5, 6}, false},
      // Years whose milliseconds overflow 64 bits.
      {{-584614079, 12, 31, 0, 0, 0, 256}, false},
      {{INT_MIN, 1, 1, 0, 0, 0, 0}, false},
      {{INT_MAX, 12, 31, 23, 59, 59, 999}, false},
  };
  int id = 0;
  for (const auto& row : rows) {
    const int* f = row.fields;
    const std::string name = std::to_string(f[0]) + "-" + std::to_string(f[1]) + "-" + std::to_string(f[2]) + " " +
                             std::to_string(f[3]) + ":" + std::to_string(f[4]) + ":" + std::to_string(f[5]) + "." +
                             std::to_string(f[6]);
    ++id;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, 1, id);
    EXPECT_EQ(sqlBindDate(stmt, 2, f[0], f[1], f[2], f[3], f[4], f[5], f[6]), row.held ? SQLITE_OK : SQLITE_MISMATCH)
        << name;
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << name;
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT d FROM t WHERE id = ?", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, 1, id);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int type = sqlite3_column_type(stmt, 0);
    double out[7];
    sqlJulianDayToFields(sqlite3_column_double(stmt, 0), &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                         &out[6]);
    sqlite3_finalize(stmt);
    if (!row.held) {
      EXPECT_EQ(type, SQLITE_NULL) << name << ": a refused date is not stored";
      continue;
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], f[i]) << name << " field " << i;
    // Within the years of the date functions, the unpatched shell reads the
    // stored day as the same date and time.
    if (f[0] >= 0 && f[0] <= 9999) {
      char expected[40];
      std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.%03d\n", f[0], f[1], f[2], f[3], f[4],
                    f[5], f[6]);
      EXPECT_EQ(shell(file, "SELECT strftime('%Y-%m-%d %H:%M:%f', d) FROM t WHERE id = " + std::to_string(id)).output,
                expected);
    }
  }

  // Stored values: those a DATE holds split into their fields, the rest
  // (not numbers, or past either end of the span) into no date at all.
  const double limit = 67108864.0;  // 2^26 days
  const struct {
    double day;
    std::vector<double> fields;  // empty: NaN in every field
  } stored[] = {
      {NAN, {}},
      {-INFINITY, {}},
      {INFINITY, {}},
      {-1e300, {}},
      {1e300, {}},
      {-limit, {}},
      {limit, {}},
      {std::nextafter(limit, 0.0), {179025, 9, 23, 11, 59, 59, 999}},
      {std::nextafter(-limit, 0.0), {-188450, 1, 26, 12, 0, 0, 1}},
      {-0.0, {-4713, 11, 24, 12, 0, 0, 0}},
      {5373484.5, {10000, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& s : stored) {
    double v[7];
    sqlJulianDayToFields(s.day, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    for (int i = 0; i < 7; ++i) {
      if (s.fields.empty()) {
        EXPECT_TRUE(std::isnan(v[i])) << s.day << " field " << i;
      } else {
        EXPECT_EQ(v[i], s.fields[i]) << s.day << " field " << i;
      }
    }
  }
}

TEST(SqlColumnTypes, FunctionsAndExpressions) {
  sqlite3* db = open(":memory:");
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a)"), SQLITE_OK);
  const struct {
    const char* sql;
    int code;
    std::string result;  // the first row's values joined by '|', or the message
    int detail;
  } rows[] = {
      {"SELECT round(2.5), round(1.23456, 99) = 1.23456", SQLITE_OK, "3.0|1", -1},
      {"SELECT abs(-9223372036854775807 - 1)", SQLITE_ERROR, "integer overflow", -1},
      {"SELECT 'ABC' LIKE 'abc', 'ABC' GLOB 'abc', 'a%' LIKE 'a\\%' ESCAPE '\\'", SQLITE_OK, "1|0|1", -1},
      {"SELECT 'a' LIKE 'a' ESCAPE 'xy'", SQLITE_ERROR, "ESCAPE expression must be a single character", -1},
      {"SELECT typeof(1), typeof(1.5), typeof('a'), typeof(x'00'), typeof(NULL), quote(NULL), hex(x'0aff')",
       SQLITE_OK, "integer|real|text|blob|null|NULL|0AFF", -1},
      {"SELECT TRUE, FALSE, true", SQLITE_OK, "1|0|1", -1},
      {"SELECT sqlite_version()", SQLITE_ERROR, "no such function: 'sqlite_version'", 2094},
      {"SELECT printf('%d', 1)", SQLITE_ERROR, "no such function: 'printf'", 2094},
      {"SELECT iif(1, 2, 3)", SQLITE_ERROR, "no such function: 'iif'", 2094},
      // A DEFAULT runs in the statements that store rows: its functions are
      // checked when the table is defined.
      {"CREATE TABLE f0(a DEFAULT (printf('%d', 1)))", SQLITE_ERROR, "no such function: 'printf'", 2094},
      {"CREATE TABLE f1(a DEFAULT (upper(substr('xy', 1, 1))))", SQLITE_OK, "", -1},
      {"SELECT RAISE(ABORT, 'x')", SQLITE_ERROR, "RAISE() may only be used within a trigger-program", 2099},
  };
  for (const auto& row : rows) {
    Outcome o = run(db, row.sql);
    EXPECT_EQ(o.code, row.code) << row.sql << ": " << o.message;
    std::string joined;
    for (const auto& v : o.firstRow) joined += (joined.empty() ? "" : "|") + v;
    EXPECT_EQ(o.code == SQLITE_OK ? joined : o.message, row.result) << row.sql;
    if (row.detail != -1) EXPECT_EQ(o.detail, row.detail) << row.sql;
  }
  // ALTER TABLE's own statements still use what they need.
  EXPECT_EQ(exec(db, "ALTER TABLE t ADD COLUMN b DEFAULT 1"), SQLITE_OK);

  // A double-quoted word in a DEFAULT is a text below compatibility version
  // 200000 and a name, so no constant, from it on; SELECT lists never read
  // it by this rule.
  EXPECT_EQ(exec(db, "CREATE TABLE d0(a DEFAULT \"word\")"), SQLITE_OK);
  EXPECT_EQ(exec(db, "INSERT INTO d0 DEFAULT VALUES"), SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT a FROM d0"), "word");
  ASSERT_EQ(sqlSetCompatibilityVersion(db, 199999), SQLITE_OK);
  EXPECT_EQ(exec(db, "CREATE TABLE d1(a DEFAULT \"word\")"), SQLITE_OK);
  ASSERT_EQ(sqlSetCompatibilityVersion(db, 200000), SQLITE_OK);
  Outcome strict = run(db, "CREATE TABLE d2(a DEFAULT \"word\")");
  EXPECT_EQ(strict.code, SQLITE_ERROR);
  EXPECT_EQ(strict.message, "default value of column 'a' is not constant");
  EXPECT_EQ(exec(db, "CREATE TABLE d3(a DEFAULT 'word', b DEFAULT word)"), SQLITE_OK);
  // Only the DEFAULT reads the version: a double-quoted word naming no
  // column in a CHECK is a string, as in the shell.
  ASSERT_EQ(exec(db, "CREATE TABLE d4(a TEXT CHECK(a <> \"x\"))"), SQLITE_OK);
  EXPECT_EQ(exec(db, "INSERT INTO d4 VALUES ('y')"), SQLITE_OK);
  EXPECT_EQ(exec(db, "INSERT INTO d4 VALUES ('x')"), SQLITE_CONSTRAINT);
  // The schema written at version 0 still reads.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM d0"), "1");
}

TEST(SqlColumnTypes, SelectNamesAndLimits) {
  sqlite3* db = open(":memory:");
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 2)"), SQLITE_OK);

  auto names = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string joined;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::string(sqlite3_errmsg(db));
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      joined += (i ? "," : "") + std::string(sqlite3_column_name(stmt, i));
    }
    sqlite3_finalize(stmt);
    return joined;
  };
  EXPECT_EQ(names("SELECT a AS x, t.a, a+1, rowid FROM t"), "x,a,a+1,rowid");
  ASSERT_EQ(exec(db, "PRAGMA full_column_names = 1"), SQLITE_OK);
  EXPECT_EQ(names("SELECT a AS x, t.a, a+1 FROM t"), "x,t.a,a+1");
  ASSERT_EQ(exec(db, "PRAGMA full_column_names = 0; PRAGMA short_column_names = 0"), SQLITE_OK);
  EXPECT_EQ(names("SELECT t.a FROM t"), "t.a");

  std::string compound500 = "SELECT 1";
  for (int i = 1; i < 500; ++i) compound500 += " UNION SELECT 1";
  std::string join64 = "SELECT 1 FROM t AS t0";
  for (int i = 1; i < 64; ++i) join64 += ", t AS t" + std::to_string(i);
  const struct {
    std::string sql;
    int detail;
    std::vector<std::string> arguments;
  } rows[] = {
      {"SELECT 1 UNION SELECT 1, 2", 2022, {"UNION"}},
      {compound500, -1, {}},
      {compound500 + " UNION SELECT 1", 2026, {}},
      {join64, -1, {}},
      {join64 + ", t AS t64", 2044, {"64"}},
  };
  for (const auto& row : rows) {
    Outcome o = run(db, row.sql);
    EXPECT_EQ(o.code, row.detail == -1 ? SQLITE_OK : SQLITE_ERROR) << row.sql.substr(0, 60) << ": " << o.message;
    if (row.detail != -1) {
      EXPECT_EQ(o.detail, row.detail) << row.sql.substr(0, 60);
      EXPECT_EQ(o.arguments, row.arguments) << row.sql.substr(0, 60);
    }
  }
}

TEST(SqlColumnTypes, ExplainListsTheProgramAndStopsWhenInterrupted) {
  sqlite3* db = open(":memory:");
  Closer closer{db};
  ASSERT_EQ(exec(db, "CREATE TABLE t(a, b); CREATE INDEX ta ON t(a); CREATE TABLE u(c)"), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "EXPLAIN SELECT a FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_GE(sqlite3_column_count(stmt), 8);
  EXPECT_EQ(std::string(sqlite3_column_name(stmt, 0)), "addr");
  EXPECT_EQ(std::string(sqlite3_column_name(stmt, 1)), "opcode");
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    EXPECT_EQ(sqlite3_column_int(stmt, 0), rows);
    ++rows;
  }
  EXPECT_GT(rows, 3);
  // Interrupted while listing: the interrupt status, and no detail.
  sqlite3_reset(stmt);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  sqlSetErrorDetailArguments(db, 1, "stale", 5);
  sqlite3_interrupt(db);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_INTERRUPT);
  EXPECT_EQ(sqlGetErrorDetailId(db), -1);
  EXPECT_TRUE(detailArguments(db).empty());
  sqlite3_finalize(stmt);

  // The query plan has one row for each table of a join.
  ASSERT_EQ(sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT * FROM t, u WHERE t.a = u.c", -1, &stmt, nullptr),
            SQLITE_OK);
  int loops = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) ++loops;
  EXPECT_EQ(loops, 2);
  sqlite3_finalize(stmt);
}

int traceStatement(unsigned, void* context, void*, void* text) {
  static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(text));
  return 0;
}

TEST(SqlColumnTypes, AttachDetachAndVacuumKeepTheKey) {
  ScratchDir dir;
  const std::string key = "attach key 16 by";
  const std::string mainFile = dir.path("main.db");
  sqlite3* db = open(mainFile, &key);
  Closer closer{db};
  std::vector<std::string> traced;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, &traced);
  ASSERT_EQ(exec(db, "PRAGMA user_version = 200000; CREATE TABLE t(a DATE); INSERT INTO t VALUES('2010-05-03')"),
            SQLITE_OK);

  // A key reaches ATTACH as a bound value; without one the main key is used.
  const std::string otherKey = "another key 16 b";
  auto attach = [&](const std::string& file, const std::string& name, const std::string* withKey) {
    sqlite3_stmt* stmt = nullptr;
    std::string sql = "ATTACH ? AS " + name + (withKey ? " KEY ?" : "");
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return Outcome{};
    sqlite3_bind_text(stmt, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    if (withKey) sqlite3_bind_blob(stmt, 2, withKey->data(), int(withKey->size()), SQLITE_TRANSIENT);
    Outcome o;
    o.code = sqlite3_step(stmt);
    o.detail = sqlGetErrorDetailId(db);
    o.message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return o;
  };
  ASSERT_EQ(attach(dir.path("keyed.db"), "keyed", &otherKey).code, SQLITE_DONE);
  ASSERT_EQ(attach(dir.path("inherits.db"), "inherits", nullptr).code, SQLITE_DONE);
  ASSERT_EQ(exec(db, "CREATE TABLE keyed.k(a); INSERT INTO keyed.k VALUES('secret row');"
                     "CREATE TABLE inherits.k(a); INSERT INTO inherits.k VALUES('secret row')"),
            SQLITE_OK);
  Outcome numeric = run(db, "ATTACH '" + dir.path("n.db") + "' AS n KEY 12");
  EXPECT_EQ(numeric.code, SQLITE_ERROR);
  EXPECT_EQ(numeric.message, "Invalid key value");
  EXPECT_EQ(numeric.detail, 2109);

  Outcome detachMain = run(db, "DETACH main");
  EXPECT_EQ(detachMain.code, SQLITE_ERROR);
  EXPECT_EQ(detachMain.detail, 2203);
  EXPECT_EQ(detachMain.arguments, std::vector<std::string>{"main"});
  ASSERT_EQ(exec(db, "DETACH keyed; DETACH inherits"), SQLITE_OK);
  for (const char* name : {"keyed.db", "inherits.db"}) {
    std::vector<uint8_t> bytes = readFile(dir.path(name));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("secret row"), std::string::npos) << name;
  }
  // Each opens with its own key again.
  for (const auto& [name, k] : {std::pair{"keyed.db", otherKey}, std::pair{"inherits.db", key}}) {
    sqlite3* again = open(dir.path(name), &k);
    EXPECT_EQ(scalar(again, "SELECT a FROM k"), "secret row") << name;
    sqlite3_close(again);
  }

  // VACUUM keeps the key, page size and user version, and moves the schema
  // version on by one.
  const int pageSize = std::stoi(scalar(db, "PRAGMA page_size"));
  const int schemaVersion = std::stoi(scalar(db, "PRAGMA schema_version"));
  ASSERT_EQ(exec(db, "PRAGMA page_size = 4096; VACUUM"), SQLITE_OK);
  EXPECT_EQ(std::stoi(scalar(db, "PRAGMA page_size")), pageSize);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), "200000");
  EXPECT_EQ(std::stoi(scalar(db, "PRAGMA schema_version")), schemaVersion + 1);
  sqlite3* reopened = open(mainFile, &key);
  EXPECT_EQ(scalar(reopened, "SELECT date(a) FROM t"), "2010-05-03");
  sqlite3_close(reopened);

  // No statement text that ran holds a key, in clear or in hexadecimal.
  ASSERT_FALSE(traced.empty());
  auto hex = [](const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
  };
  for (const std::string& text : traced) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& k : {key, otherKey}) {
      EXPECT_EQ(text.find(k), std::string::npos) << text;
      EXPECT_EQ(lower.find(hex(k)), std::string::npos) << text;
    }
  }
}

}  // namespace column_types
