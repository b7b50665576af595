// A crafted database through the background SQL work: its schema rows
// through schema loading (with column details) and the bytes of its OBJECT,
// XML, XMLLIST and DATE columns through a statement's row copying and the
// split of DATE values into calendar fields. Every operation must end with
// a result code, never a crash or a hang.
//
// Input: fields separated by NUL bytes. The first four are one schema row
// written into the schema table as it stands in the file (type, name,
// tbl_name, sql); the rest are values stored, four at a time, into a table
// of those four column types: OBJECT as a blob, the others as text, DATE
// also as a number when the field parses as one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/sql/sql_schema_operation.h"
#include "api/sql/sql_statement_operation.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"

namespace {

using namespace sqlwork;

std::string scratchFile() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/fuzz_sql_values.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  return dir + "/values.db";
}

class ConvertingDelivery final : public SQLDelivery {
 public:
  void deliverSuccess(const char*, const SQLResponder&) override {}
  void deliverError(SQLStatementCore*, const SQLErrorReport&, bool, const SQLResponder&) override {}
  void appendRows(SQLStatementCore&, std::vector<SQLRow>& rows) override {
    for (const SQLRow& row : rows) {
      const std::span<const SQLValue> values = row.values();
      for (std::size_t i = 0; i < values.size(); ++i) {
        const SQLValue& value = values[i];
        if (row.columns->affinity[i] == 'f' &&
            (value.storage == SQLITE_INTEGER || value.storage == SQLITE_FLOAT)) {
          double parts[7];
          sqlJulianDayToFields(value.number, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5],
                               &parts[6]);
          sink += parts[0];
        }
        // Every copied unit is read, so that a view past its block shows.
        for (char16_t c : value.text()) sink += c;
        for (std::uint8_t b : value.bytes()) sink += b;
      }
    }
  }
  void deliverResult(SQLStatementCore&, std::int32_t, double, double, const SQLResponder&) override {}
  void addSchemaRows(std::vector<SQLSchemaRow>& rows, const std::string&, bool) override {
    for (const SQLSchemaRow& row : rows) {
      sink += double(row.columnList ? row.columnList->size() : 0);
      for (std::size_t i = 0; i < 4; ++i)
        if (const std::optional<std::u16string> text = row.text(i)) sink += double(text->size());
    }
  }
  void deliverSchemaResult(const SQLErrorReport&, const SQLResponder&) override {}
  void dispatchUpdateEvent(std::int32_t, const std::string&, double) override {}
  double sink = 0;
};

SQLDateParts noParts(double) { return {2000, 1, 1, 0, 0, 0, 0}; }

std::vector<std::string> split(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size && fields.size() <= 40; ++i) {
    if (data[i] == 0) fields.emplace_back();
    else fields.back() += char(data[i]);
  }
  return fields;
}

// Writes the file with the engine directly: the table of values and the
// crafted schema row.
void craft(const std::string& path, const std::vector<std::string>& fields) {
  unlink(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "create table v (o OBJECT, x XML, l XMLLIST, d DATE)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into v values (?, ?, ?, ?)", -1, &insert, nullptr);
  for (std::size_t at = 4; at + 4 <= fields.size(); at += 4) {
    sqlite3_bind_blob(insert, 1, fields[at].data(), int(fields[at].size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, fields[at + 1].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, fields[at + 2].c_str(), -1, SQLITE_TRANSIENT);
    char* end = nullptr;
    const double number = std::strtod(fields[at + 3].c_str(), &end);
    if (end != fields[at + 3].c_str() && *end == 0) sqlite3_bind_double(insert, 4, number);
    else sqlite3_bind_text(insert, 4, fields[at + 3].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, "insert into sqlite_master values (?, ?, ?, 0, ?)", -1, &row, nullptr);
  for (int i = 0; i < 4; ++i) sqlite3_bind_text(row, i + 1, fields[std::size_t(i)].c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(row);
  sqlite3_finalize(row);
  sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = [] {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    return true;
  }();
  static_cast<void>(heap);
  if (size > 4096) return 0;
  std::vector<std::string> fields = split(data, size);
  while (fields.size() < 4) fields.emplace_back();
  const std::string path = scratchFile();
  craft(path, fields);

  ASyncManager messages;
  ConvertingDelivery delivery;
  auto connection = std::make_shared<SQLConnectionCore>(messages, nullptr);
  connection->synchronous = true;
  connection->delivery = &delivery;
  auto open = std::make_unique<OpenSQLConnection>(connection, nullptr, 10);
  open->path = path;
  open->fileExisted = true;
  connection->queueOperation(std::move(open));
  if (sqlite3* db = connection->database.load()) {
    // A crafted statement in the schema must not run for long.
    sqlite3_progress_handler(db, 10000, [](void*) { return 1; }, nullptr);
    connection->queueOperation(std::make_unique<GetSQLSchemaOperation>(connection, nullptr, std::nullopt,
                                                                       std::nullopt, "main", true, 10));
    connection->queueOperation(std::make_unique<GetSQLSchemaOperation>(connection, nullptr, fields[0], fields[1],
                                                                       "main", true, 10));
    auto statement = std::make_shared<SQLStatementCore>();
    connection->addStatement(statement);
    connection->queueOperation(std::make_unique<ExecuteSQLStatement>(
        connection, statement, std::u16string(u"select o, x, l, d from v"), std::vector<SQLParameter>{}, false, -1,
        nullptr, 10, noParts));
    connection->queueOperation(std::make_unique<CloseSQLConnection>(connection, nullptr, connection->statementList(), 10));
  }
  return 0;
}
