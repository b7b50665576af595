// Statement execution: parameters are typed and bound (names matched as
// written, counts checked), rows come back whole, a prefetch stops early
// and `next` goes on, an asynchronous result arrives in ordered batches
// after the row changes it made, statements complete in queue order, and a
// cancel stops a long query with code 4 and one "CANCEL" report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/api/sql/sql_work_test_support.h"
#include "tests/sql/sql_test_support.h"

namespace {

using namespace sqlwork_test;
using sqltest::ScratchDir;

class SQLStatementTest : public SQLWorkTest {
 protected:
  // The first column of the single row of a synchronous query.
  SQLValue first(const std::string& query, std::vector<SQLParameter> parameters = {}) {
    delivery.rows.clear();
    execute(newStatement(), query, std::move(parameters));
    return delivery.rows.empty() ? SQLValue{} : delivery.rows[0].values()[0];
  }
};

TEST_F(SQLStatementTest, ScriptNumbersBindAsIntegerOrReal) {
  open(":memory:", true);
  const struct {
    double value;
    const char* type;
  } cases[] = {{5.0, "integer"}, {5.5, "real"}, {-2147483648.0, "integer"}, {2147483648.0, "real"}, {NAN, "null"}};
  for (const auto& c : cases) {
    const SQLValue v = first("select typeof(?)", {SQLParameter::number(c.value)});
    EXPECT_EQ(utf8(v.text()), c.type) << c.value;
  }
  SQLParameter yes;
  yes.type = SQLParameter::Type::boolean;
  yes.integer = 1;
  EXPECT_EQ(first("select ? = 1", {yes}).number, 1);
}

TEST_F(SQLStatementTest, DatesAndObjectsComeBackAsStored) {
  open(":memory:", true);
  sql("create table t (d DATE, o OBJECT)");
  SQLParameter date;
  date.type = SQLParameter::Type::date;
  date.real = 1272882030500.0;  // 2010-05-03 10:20:30.500 (UTC split)
  SQLParameter object;
  object.type = SQLParameter::Type::object;
  object.index = 1;  // the property "1"
  object.bytes = {0x0A, 0x0B, 0x01, 0x00, 0xFF};
  execute(newStatement(), "insert into t values (?, ?)", {date, object});
  ASSERT_TRUE(delivery.errors.empty()) << delivery.errors[0].details.value_or("");
  delivery.rows.clear();
  execute(newStatement(), "select d, o, strftime('%Y-%m-%d %H:%M:%f', d) from t");
  ASSERT_EQ(delivery.rows.size(), 1u);
  const SQLRow& row = delivery.rows[0];
  EXPECT_EQ(row.columns->affinity[0], 'f');
  double parts[7];
  sqlJulianDayToFields(row.values()[0].number, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5],
                       &parts[6]);
  EXPECT_EQ(std::vector<double>(parts, parts + 7), (std::vector<double>{2010, 5, 3, 10, 20, 30, 500}));
  EXPECT_EQ(row.values()[1].storage, SQLITE_BLOB);
  const std::span<const std::uint8_t> stored = row.values()[1].bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), object.bytes);
  EXPECT_EQ(utf8(row.values()[2].text()), "2010-05-03 10:20:30.500");
}

TEST_F(SQLStatementTest, ParametersMatchTheTextAsWritten) {
  open(":memory:", true);
  sql("create table t (id, v)");
  sql("insert into t values (5, 'five')");
  EXPECT_EQ(utf8(first("select v from t where id = :id", {named(u":id", SQLParameter::number(5))}).text()), "five");
  // Parameter texts are values, never SQL.
  EXPECT_EQ(first("select count(*) from t where v = ?", {text("x' or '1'='1")}).number, 0);

  const struct {
    const char* sql;
    std::vector<SQLParameter> parameters;
    int detail;
    const char* details;
    std::vector<std::string> arguments;
  } cases[] = {
      {"select v from t where id = :id", {named(u"id", SQLParameter::number(5))}, 1003,
       "'id' parameter name(s) found in parameters property but not in the SQL specified.", {"id"}},
      {"insert into t values (?, ?)", {SQLParameter::number(1)}, 1004,
       "Mismatch in parameter count. Found 2 in SQL specified and 1 value(s) set in parameters property.\n",
       {"2", "1"}},
      {"select :a, :b, :c", {}, 1004,
       "Mismatch in parameter count. Found 3 in SQL specified and 0 value(s) set in parameters property.\n"
       "Expecting values for ':a', ':b' and ':c'",
       {"3", "0", ":a", ":b", ":c"}},
  };
  for (const auto& c : cases) {
    delivery.errors.clear();
    execute(newStatement(), c.sql, c.parameters);
    ASSERT_EQ(delivery.errors.size(), 1u) << c.sql;
    EXPECT_EQ(delivery.errors[0].resultCode, 1) << c.sql;
    EXPECT_EQ(delivery.errors[0].detailId, c.detail) << c.sql;
    EXPECT_EQ(delivery.errors[0].details, std::optional<std::string>(c.details)) << c.sql;
    EXPECT_EQ(delivery.errors[0].detailArguments, c.arguments) << c.sql;
  }
}

TEST_F(SQLStatementTest, AMissingTableNamesItInItsDetails) {
  open(":memory:", true);
  execute(newStatement(), "select * from missing");
  ASSERT_EQ(delivery.errors.size(), 1u);
  const SQLErrorReport& e = delivery.errors[0];
  EXPECT_EQ(e.resultCode, 1);
  EXPECT_EQ(e.operationName, std::string("EXECUTE"));
  EXPECT_NE(e.details.value_or("").find("missing"), std::string::npos);
  EXPECT_EQ(e.detailId, 2013);
  EXPECT_EQ(e.detailArguments, (std::vector<std::string>{"missing"}));
}

TEST_F(SQLStatementTest, PrefetchStopsAndNextGoesOn) {
  open(":memory:", true);
  sql("create table t (a)");
  sql("insert into t values (1), (2), (3), (4), (5)");
  auto statement = newStatement();
  delivery.rows.clear();
  delivery.events.clear();
  execute(statement, "select a from t", {}, 2);
  EXPECT_FALSE(statement->complete);
  next(statement, 2);
  next(statement, -1);
  EXPECT_TRUE(statement->complete);
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"result 100 rows 2", "result 100 rows 4", "result 101 rows 5"}));
  // A statement left with rows pending does not keep the connection from
  // closing.
  execute(newStatement(), "select a from t", {}, 1);
  close();
  EXPECT_EQ(delivery.events.back(), "success CLOSE");
}

TEST_F(SQLStatementTest, AsynchronousRowsArriveInOrderedBatchesAfterTheirChanges) {
  ScratchDir dir;
  open(dir.path("a.db"), false);
  auto statement = newStatement();
  execute(statement, "create table t (id INTEGER PRIMARY KEY, v TEXT)");
  execute(statement, "insert into t (v) select 'row' from (with recursive c(x) as (select 1 union all select x + 1 "
                     "from c where x < 10000) select x from c)");
  execute(statement, "select id from t order by id");
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"success OPEN", "result 101 rows 0", "result 101 rows 0",
                                                       "result 101 rows 10000"}));
  EXPECT_GT(delivery.batches, 1);
  bool ordered = true;
  for (std::size_t i = 0; i < delivery.rows.size(); ++i) ordered &= delivery.rows[i].values()[0].number == double(i + 1);
  EXPECT_TRUE(ordered);

  // Row changes come before the result that made them.
  connection->updateListenerCount = 1;
  delivery.events.clear();
  delivery.rows.clear();
  execute(statement, "update t set v = 'x' where id <= 3");
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"update 23 t 1", "update 23 t 2", "update 23 t 3",
                                                       "result 101 rows 0"}));
  EXPECT_EQ(delivery.rowsAffected, 3);
}

// Texts and blobs of every size, from empty to larger than the worker's
// storage runs, come back whole across batches and after the worker has
// gone on copying.
TEST_F(SQLStatementTest, TextsAndBlobsOfAnySizeComeBackWhole) {
  ScratchDir dir;
  open(dir.path("a.db"), false);
  auto statement = newStatement();
  execute(statement, "create table t (id INTEGER PRIMARY KEY, v TEXT, b BLOB)");
  execute(statement, "insert into t (v) select x || ':' || substr(hex(zeroblob((x * 7919) % 45000)), 1, (x * 7919) % 45000) "
                     "from (with recursive c(x) as (select 1 union all select x + 1 from c where x < 300) select x from c)");
  execute(statement, "update t set b = cast(v as blob) where id % 3 <> 0");
  execute(statement, "select v, b from t order by id");
  ASSERT_TRUE(waitForEvents(5));
  ASSERT_EQ(delivery.rows.size(), 300u);
  EXPECT_GT(delivery.batches, 1);
  int wrong = 0;
  for (std::size_t i = 0; i < delivery.rows.size(); ++i) {
    const std::size_t id = i + 1;
    const std::string expected = std::to_string(id) + ":" + std::string((id * 7919) % 45000, '0');
    const std::span<const SQLValue> values = delivery.rows[i].values();
    const std::span<const std::uint8_t> bytes = values[1].bytes();
    // The database is UTF-16le: a text cast to a blob keeps those bytes.
    std::string stored;
    if (id % 3 != 0)
      for (char c : expected) stored += {c, '\0'};
    if (utf8(values[0].text()) != expected || (values[1].storage == SQLITE_BLOB) != !stored.empty() ||
        std::string(bytes.begin(), bytes.end()) != stored)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A main thread that does not keep up holds the worker back: no more than
// the limit of batches waits at once, and every row still arrives.
TEST_F(SQLStatementTest, UnhandledBatchesHoldTheWorkerBack) {
  open(":memory:", false);
  auto statement = newStatement();
  const std::size_t limit = ExecuteSQLStatement::kMaxPendingBatches;
  execute(statement, "with recursive c(x) as (select 1 union all select x + 1 from c where x < 400000) "
                     "select x, 'a row of some length' from c");
  const auto waiting = [&] {
    const std::lock_guard<std::mutex> guard(statement->batchLock);
    return std::size_t(statement->pendingBatches);
  };
  // The worker fills the queue in well under a second; the limit is for a
  // loaded machine under the sanitizers.
  const auto deadline = std::chrono::steady_clock::now() + time_bounds::scaled(std::chrono::seconds(10));
  while (waiting() < limit && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waiting(), limit);
  ASSERT_TRUE(pumpUntil([&] { return !delivery.events.empty() && delivery.events.back().rfind("result", 0) == 0; }));
  EXPECT_EQ(delivery.rows.size(), 400000u);
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(SQLStatementTest, CancelStopsALongQueryWithOneCancelReport) {
  open(":memory:", false);
  auto slow = newStatement();
  execute(slow, "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(connection->cancel(nullptr));
  EXPECT_FALSE(connection->cancel(nullptr));
  ASSERT_TRUE(waitForEvents(3));
  ASSERT_TRUE(pumpUntil([&] { return delivery.events.size() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  messages.processMessages(50);
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"success OPEN", "error EXECUTE 4", "success CANCEL"}));
  // After the report, statements run again.
  execute(newStatement(), "select 1");
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(delivery.events.back(), "result 101 rows 1");
}

TEST_F(SQLStatementTest, AnIdleStopAfterACancelRequestStillReportsTheCancel) {
  // The worker's idle report may reach the main thread after a cancel was
  // asked for: the stop it leads to must not lose the "CANCEL" report. The
  // request reaches the manager alone, with no interrupt: it still ends the
  // endless step already running.
  open(":memory:", false);
  ASSERT_TRUE(waitForEvents(1));
  execute(newStatement(), "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  BackgroundSQLWorkManager* manager = connection->getWorkManager(false);
  ASSERT_NE(manager, nullptr);
  manager->requestCancel(connection, nullptr);
  manager->stop();
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"success OPEN", "error EXECUTE 4", "success CANCEL"}));
}

}  // namespace

namespace {

// How many of the process's descriptors are open on the file.
int descriptorsOn(const std::string& path) {
  int count = 0;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError) == target) ++count;
  }
  return count;
}

TEST_F(SQLStatementTest, TeardownEndsTheWorkerAndClosesTheDatabase) {
  // The player's teardown closes the manager while a statement holds a
  // prepared statement, or while an endless query runs: the worker still
  // ends, and the file is closed once the statements let go.
  const struct {
    const char* name;
    const char* query;
    std::int32_t prefetch;
  } cases[] = {{"rows pending", "select a from t", 1},
               {"endless query", "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c",
                -1}};
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.path("t.db");
    auto owner = std::make_shared<SQLConnectionCore>(messages, nullptr);
    owner->delivery = &delivery;
    std::swap(connection, owner);
    open(path, false);
    auto statement = newStatement();
    execute(statement, "create table t (a)");
    execute(statement, "insert into t values (1), (2)");
    execute(statement, c.query, {}, c.prefetch);
    ASSERT_TRUE(waitForEvents(3)) << c.name;
    delivery.events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    messages.closeAll();
    EXPECT_TRUE(pumpUntil([&] {
      messages.cleanup(nullptr);
      return messages.operationCount() == 0;
    })) << c.name;
    // The worker closed the handle: the connection forgets it.
    connection->database = nullptr;
    connection->removeStatement(statement.get());
    statement.reset();
    EXPECT_EQ(descriptorsOn(path), 0) << c.name;
    std::swap(connection, owner);
  }
}

}  // namespace
