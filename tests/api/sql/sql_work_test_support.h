// tests/api/sql/sql_work_test_support.h: a connection core with a delivery
// that records what reaches the main thread, a message pump, and builders
// of the operations as the script natives make them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/sql/sql_operations.h"
#include "api/sql/sql_schema_operation.h"
#include "api/sql/sql_statement_operation.h"
#include "platform/host/async_manager.h"
#include "tests/gc/heap_test_support.h"
#include "tests/support/time_bounds.h"

namespace sqlwork_test {

using namespace sqlwork;

// Splits a time value as UTC: the tests only need the same split both ways.
inline SQLDateParts utcParts(double t) {
  // NaN is the one value unequal to itself. It is caught first because converting it to an integer
  // is undefined.
  if (t != t) return {0, 0, 0, 0, 0, 0, 0};
  const auto ms = std::int64_t(t);
  // Rounds down for times before 1970 too: -1 ms gives day -1, where plain division would give day
  // 0 and a negative rest.
  const std::int64_t days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
  // The rest lies in 0 to 86399999; for -1 ms it is 86399999, or 23:59:59.999.
  std::int64_t rest = ms - days * 86400000;
  // Civil date from days since 1970-01-01.
  std::int64_t z = days + 719468;
  // Days now count from 1 March of year 0 and are cut into 400-year eras of 146097 days. Starting
  // years in March puts the leap day at the end. For 2010-05-03, z is 734200, the era 5 and the
  // day in the era 3715.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The year of the era, 0 to 399, with leap days taken out before dividing: 3715 gives 10, and
  // the day of that year is 63.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so day 63 gives 2, which is May, and the next line gives the
  // 3rd.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const int year = int(yoe + era * 400 + (month <= 2));
  SQLDateParts parts{year, month, day, 0, 0, 0, 0};
  parts.hours = int(rest / 3600000);
  rest %= 3600000;
  parts.minutes = int(rest / 60000);
  rest %= 60000;
  parts.seconds = int(rest / 1000);
  parts.milliseconds = int(rest % 1000);
  return parts;
}

// Writes what arrives as short texts in one list, so a test can compare both the content and the
// order of a whole run.
class RecordingDelivery : public SQLDelivery {
 public:
  void deliverSuccess(const char* name, const SQLResponder&) override { events.push_back(std::string("success ") + name); }
  void deliverError(SQLStatementCore*, const SQLErrorReport& report, bool, const SQLResponder&) override {
    events.push_back(std::string("error ") + report.operationName + " " + std::to_string(report.resultCode));
    errors.push_back(report);
  }
  void appendRows(SQLStatementCore&, std::vector<SQLRow>& batch) override {
    ++batches;
    // Moves the rows out, leaving the batch's own elements emptied.
    for (SQLRow& row : batch) rows.push_back(std::move(row));
  }
  void deliverResult(SQLStatementCore&, std::int32_t code, double affected, double lastId,
                     const SQLResponder&) override {
    // The count is of the rows gathered so far, not of this result: two fetches of two rows read
    // "rows 2" and then "rows 4", unless the test clears `rows`.
    events.push_back("result " + std::to_string(code) + " rows " + std::to_string(rows.size()));
    rowsAffected = affected;
    lastInsertRowId = lastId;
  }
  void addSchemaRows(std::vector<SQLSchemaRow>& batch, const std::string&, bool) override {
    for (SQLSchemaRow& row : batch) schema.push_back(std::move(row));
  }
  void deliverSchemaResult(const SQLErrorReport& report, const SQLResponder&) override {
    events.push_back("schema " + std::to_string(report.resultCode));
    // `SQLITE_DONE` is the code of a schema read that succeeded, so other codes are kept as
    // errors.
    if (report.resultCode != SQLITE_DONE) errors.push_back(report);
  }
  void dispatchUpdateEvent(std::int32_t action, const std::string& table, double rowId) override {
    // The row id comes as a double; without the cast it would print as "1.000000".
    events.push_back("update " + std::to_string(action) + " " + table + " " + std::to_string(std::int64_t(rowId)));
  }

  std::vector<std::string> events;
  std::vector<SQLErrorReport> errors;
  std::vector<SQLRow> rows;
  std::vector<SQLSchemaRow> schema;
  int batches = 0;
  // Starts at -1, so a test can tell that no result came from a result that changed 0 rows.
  double rowsAffected = -1;
  double lastInsertRowId = -1;
};

class SQLWorkTest : public ::testing::Test {
 protected:
  SQLWorkTest() { connection->delivery = &delivery; }
  ~SQLWorkTest() override {
    // The worker is stopped before the handle is taken away and the queue closed.
    if (BackgroundSQLWorkManager* manager = connection->getWorkManager(false)) manager->stop();
    // Statements that still hold prepared statements finalize them later.
    if (sqlite3* db = connection->database.exchange(nullptr)) sqlite3_close_v2(db);
    messages.closeAll();
    // Keeps handling messages and cleaning up until no operation is left, as the members they use
    // are destroyed next. The wait is bounded, so a stuck operation cannot hang the run here.
    pumpUntil([&] {
      messages.cleanup(nullptr);
      return messages.operationCount() == 0;
    });
  }

  // The limit only ends a wait that would fail anyway: long enough for the
  // larger queries under the sanitizers on a loaded machine.
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + time_bounds::scaled(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
      // Messages are handled before the condition is tested, so even a condition that already
      // holds gets one pass.
      messages.processMessages(50);
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Pumps until that many events have been delivered.
  bool waitForEvents(std::size_t count) {
    // More events than asked for may have arrived; comparing the whole list afterwards is what
    // catches extra ones.
    return pumpUntil([&] { return delivery.events.size() >= count; });
  }

  void open(const std::string& path, bool synchronous, std::optional<std::vector<std::uint8_t>> key = std::nullopt,
            bool existed = false) {
    // Set before the operation is queued, so that opening already follows the chosen mode.
    connection->synchronous = synchronous;
    auto op = std::make_unique<OpenSQLConnection>(connection, nullptr, swfVersion);
    op->path = path;
    op->fileExisted = existed;
    op->key = std::move(key);
    connection->queueOperation(std::move(op));
  }
  std::shared_ptr<SQLStatementCore> newStatement() {
    auto statement = std::make_shared<SQLStatementCore>();
    // Registers the statement with the connection, whose list `close` passes to its operation.
    connection->addStatement(statement);
    return statement;
  }
  void execute(const std::shared_ptr<SQLStatementCore>& statement, const std::string& sql,
               std::vector<SQLParameter> parameters = {}, std::int32_t prefetch = -1) {
    statement->executing = true;
    connection->queueOperation(std::make_unique<ExecuteSQLStatement>(connection, statement, utf16(sql),
                                                                     std::move(parameters), false, prefetch, nullptr,
                                                                     swfVersion, utcParts));
  }
  // Goes on with the rows of an earlier `execute` on the same statement: there is no SQL text, and
  // `prefetch` limits this fetch, with -1 for the rest.
  void next(const std::shared_ptr<SQLStatementCore>& statement, std::int32_t prefetch) {
    connection->queueOperation(std::make_unique<ExecuteSQLStatement>(
        connection, statement, std::nullopt, std::vector<SQLParameter>{}, false, prefetch, nullptr, swfVersion, utcParts));
  }
  void run(const std::string& sql, const char* name = "BEGIN") {
    connection->queueOperation(
        std::make_unique<ExecuteSQLConnectionOperation>(connection, nullptr, sql, name, true, swfVersion));
  }
  void close() {
    // Built while the connection still has its handle. The handle is cleared before queuing, so
    // the fixture's destructor does not close it a second time.
    auto op = std::make_unique<CloseSQLConnection>(connection, nullptr, connection->statementList(), swfVersion);
    connection->closing = true;
    connection->database = nullptr;
    connection->queueOperation(std::move(op));
  }
  // A statement run to its end in the call (synchronous connections).
  void sql(const std::string& text) { execute(newStatement(), text); }

  // Declared first and so destroyed last; the connection, declared after the queue and the
  // delivery it points to, goes before them.
  vxgc_test::ScopedHeap heap;
  ASyncManager messages;
  RecordingDelivery delivery;
  std::shared_ptr<SQLConnectionCore> connection = std::make_shared<SQLConnectionCore>(messages, nullptr);
  std::int32_t swfVersion = 10;
};

// The name must include its prefix, as in ":id", to match the SQL text.
inline SQLParameter named(const std::u16string& name, SQLParameter p) {
  p.name = name;
  return p;
}
inline SQLParameter text(const std::string& value) {
  SQLParameter p;
  p.type = SQLParameter::Type::text;
  p.text = utf16(value);
  return p;
}

}  // namespace sqlwork_test
