// Application SQL text through the engine's marked UTF-16 entry, statement
// by statement, against a database seeded with tables, an index, a view and
// triggers: every statement ends with a result code (no crash, no hang);
// a refused statement leaves no statement, the file's bytes, the
// transaction state and the attached databases as they were; and the
// detail identifier and arguments are always well formed.
//
// Its dictionary (fuzz/corpus/sql_text.dict) holds the column types, date
// strings and callable functions.
//
// Input: a flags byte (bit 0: the rest is UTF-16 units in little-endian
// order, lone surrogates and all; else each byte is one character), then
// the text.
#include "sql/engine/engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSchema =
    "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT NOT NULL, c UNIQUE, d DEFAULT 0 CHECK (d >= 0));"
    "CREATE TABLE u(x, y, z UINT, UNIQUE (x, y));"
    "CREATE TABLE k(name TEXT PRIMARY KEY, v);"
    "CREATE TABLE typed(n INTEGER, m NUMERIC, r REAL, d DATE, g Boolean, o Object, x XML, l XMLList);"
    "CREATE INDEX tb ON t(b);"
    "CREATE VIEW v AS SELECT a, b FROM t;"
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (new.a, new.b, 1); END;"
    "CREATE TRIGGER guard BEFORE DELETE ON k BEGIN SELECT RAISE(ABORT, 'kept'); END;"
    "INSERT INTO t VALUES (1, 'one', 'x', 1), (2, 'two', 'y', 2);"
    "INSERT INTO k VALUES ('a', 1), ('b', 2);";

const int kRefusals[] = {2005, 2037, 2038, 2051, 2053, 2083, 2084, 2085, 2506, 2507};

std::string scratchFile() {
  static const std::string file = [] {
    std::string pattern = "/tmp/fuzz_sql_text.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern + "/db";
  }();
  return file;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The seeded database, made once by the runtime's own (unmarked) statements.
const std::vector<uint8_t>& seed() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string file = scratchFile();
    unlink(file.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) abort();
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
    sqlite3_close(db);
    return readFile(file);
  }();
  return bytes;
}

int stopLongRuns(void* steps) { return ++*static_cast<int*>(steps) > 5000; }

int attachedCount(sqlite3* db) {
  int count = 0;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &statement, nullptr) != SQLITE_OK) abort();
  while (sqlite3_step(statement) == SQLITE_ROW) ++count;
  sqlite3_finalize(statement);
  return count;
}

// The detail the connection reports: an identifier the engine stores, and
// arguments that are a terminated array of texts, each a fresh copy; after a
// failure, a message beside an identifier. (A compile that succeeds may
// leave one without a message: DROP TABLE IF EXISTS of a missing table.)
void checkDetail(sqlite3* db, bool failed) {
  int id = sqlGetErrorDetailId(db);
  if (id != -1 && (id < 2001 || id > 2511)) abort();
  char** arguments = sqlGetErrorDetailArgument(db);
  if (arguments != nullptr) {
    for (char** a = arguments; *a != nullptr; ++a) {
      if (a - arguments > 64) abort();
      (void)strlen(*a);
      sqlite3_free(*a);
    }
    sqlite3_free(arguments);
  }
  if (failed && id != -1) {
    char* message = sqlCopyErrorMessage(db);
    if (message == nullptr) abort();
    sqlite3_free(message);
  }
}

bool isRefusal(int id) {
  for (int refusal : kRefusals) {
    if (refusal == id) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  std::u16string text;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  } else {
    for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
  }
  const std::string file = scratchFile();
  unlink((file + "-journal").c_str());
  writeFile(file, seed());

  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) abort();
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 100000);
  int steps = 0;
  sqlite3_progress_handler(db, 100, stopLongRuns, &steps);

  const char16_t* at = text.c_str();
  const char16_t* end = at + text.size();
  for (int statements = 0; at < end && statements < 16; ++statements) {
    const std::vector<uint8_t> before = readFile(file);
    const int autocommit = sqlite3_get_autocommit(db);
    const int attached = attachedCount(db);
    sqlite3_stmt* statement = nullptr;
    const void* tail = nullptr;
    int rc = sqlite3_prepare16_v2(db, at, int((end - at) * 2), &statement, &tail);
    checkDetail(db, rc != SQLITE_OK);
    if (rc != SQLITE_OK) {
      if (statement != nullptr) abort();
      if (isRefusal(sqlGetErrorDetailId(db)) &&
          (readFile(file) != before || sqlite3_get_autocommit(db) != autocommit || attachedCount(db) != attached)) {
        abort();
      }
    } else if (statement != nullptr) {
      steps = 0;
      while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) sqlite3_column_text16(statement, i);
      }
      checkDetail(db, rc != SQLITE_DONE);
      sqlite3_finalize(statement);
      checkDetail(db, false);
    }
    const char16_t* next = static_cast<const char16_t*>(tail);
    if (next != nullptr && next > end) abort();
    if (next == nullptr || next <= at) break;
    at = next;
  }
  sqlite3_close(db);
  return 0;
}
