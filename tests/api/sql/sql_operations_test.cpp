// Connection operations against the sqlite3 shell: a new file is stamped
// (user version 200000, UTF-16), keys are refused or accepted as the file
// is, names with quotes attach, analyze and detach, an open transaction
// ends at close by SWF version, and schema loading lists what the file
// holds, never the engine's own objects.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/api/sql/sql_work_test_support.h"
#include "tests/sql/sql_test_support.h"

namespace {

using namespace sqlwork_test;
using sqltest::ScratchDir;
using sqltest::shell;

// Queues operations on a connection, then checks what delivery recorded (events, errors and schema
// rows) and what a separate sqlite3 shell reads from the file. On a synchronous connection the
// outcome is recorded by the time the call returns; the asynchronous test at the end has to wait
// and pump for it. Recorded errors pile up, so a test clears them before a step whose errors it
// counts if earlier ones may remain. The connection is closed, or the database detached, before
// the shell's answer is relied on.
const std::vector<std::uint8_t> kKey(16, 0x5A);

class SQLOperationsTest : public SQLWorkTest {};

TEST_F(SQLOperationsTest, SynchronousOpenStampsAFileTheShellReads) {
  ScratchDir dir;
  const std::string path = dir.path("plain.db");
  open(path, true);
  ASSERT_EQ(delivery.events, (std::vector<std::string>{"success OPEN"}));
  sql("create table t (a TEXT)");
  sql("insert into t values ('one')");
  close();
  EXPECT_EQ(shell(path, "PRAGMA user_version;").output, "200000\n");
  EXPECT_EQ(shell(path, "PRAGMA encoding;").output, "UTF-16le\n");
  EXPECT_EQ(shell(path, "select a from t;").output, "one\n");
}

TEST_F(SQLOperationsTest, KeysAndTheirErrors) {
  ScratchDir dir;
  const std::string path = dir.path("secret.db");
  open(path, true, kKey);
  sql("create table t (a)");
  close();
  // The shell is given no key, so a nonzero exit status shows that the content on disk is
  // encrypted.
  EXPECT_NE(shell(path, "select count(*) from t;").status, 0) << "the shell reads an encrypted file";

  std::vector<std::uint8_t> wrong = kKey;
  // Flipping one bit turns 0x5A into 0x5B in a single byte, the smallest possible difference from
  // the right key.
  wrong[3] ^= 1;
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> key;
    int code;
  } opens[] = {{"wrong key", wrong, 26}, {"no key", std::nullopt, 26}, {"right key", kKey, 0}};
  // Code 26 is SQLite's "not a database", which a wrong key and a missing key both give. The right
  // key comes last, so its success also shows that the refused attempts left the file usable.
  for (const auto& c : opens) {
    delivery.errors.clear();
    open(path, true, c.key, true);
    const int code = delivery.errors.empty() ? 0 : delivery.errors[0].resultCode;
    EXPECT_EQ(code, c.code) << c.name;
    // Only a successful open leaves something to close.
    if (code == 0) close();
  }

  // A plain database cannot carry a key: re-encrypting it fails with 102.
  const std::string plain = dir.path("plain.db");
  open(plain, true);
  delivery.errors.clear();
  connection->queueOperation(std::make_unique<RekeySQLOperation>(connection, nullptr, kKey, swfVersion));
  ASSERT_EQ(delivery.errors.size(), 1u);
  EXPECT_EQ(delivery.errors[0].resultCode, 102);
  EXPECT_EQ(delivery.errors[0].operationName, std::string("REENCRYPT"));
  close();
  // ... nor be opened with one.
  delivery.errors.clear();
  open(plain, true, kKey, true);
  ASSERT_EQ(delivery.errors.size(), 1u);
  // 14 is SQLite's "cannot open" code; detail 1011 tells this case apart from a missing file or a
  // bad path.
  EXPECT_EQ(delivery.errors[0].resultCode, 14);
  EXPECT_EQ(delivery.errors[0].detailId, 1011);
}

TEST_F(SQLOperationsTest, AnExistingEmptyFileOpenedWithAKeyBecomesEncrypted) {
  ScratchDir dir;
  const std::string path = dir.path("empty.db");
  // This leaves a file of zero bytes. It exists but holds no database yet, so a key is accepted
  // here, unlike for the plain database that is refused with 14.
  std::ofstream(path).close();
  open(path, true, kKey, true);
  // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
  // while the list is empty.
  ASSERT_TRUE(delivery.errors.empty()) << delivery.errors[0].resultCode;
  sql("create table t (a)");
  close();
  EXPECT_NE(shell(path, "select count(*) from t;").status, 0);
  // Opening again with the same key shows that the file is encrypted with that key and not merely
  // unreadable.
  open(path, true, kKey, true);
  EXPECT_TRUE(delivery.errors.empty());
  close();
}

TEST_F(SQLOperationsTest, QuotedNamesAttachAnalyzeAndDetach) {
  ScratchDir dir;
  open(dir.path("main.db"), true);
  // The file name and the database name both contain an apostrophe, so a statement that quoted
  // either one wrongly would fail.
  const std::string other = dir.path("it's.db");
  connection->queueOperation(std::make_unique<AttachOperation>(connection, nullptr, other, "o'ther", std::vector<std::uint8_t>{}, swfVersion));
  sql("create table \"o'ther\".t (a)");
  run(analyzeStatement("t"), "ANALYZE");
  run(detachStatement("o'ther"), "DETACH");
  // The create table statement accounts for "result 101 rows 0", 101 being SQLite's code for a
  // finished statement; the other operations report success under their names.
  EXPECT_EQ(delivery.events, (std::vector<std::string>{"success OPEN", "success ATTACH", "result 101 rows 0",
                                                       "success ANALYZE", "success DETACH"}));
  // Attaching a new file stamps it with the user version just as opening one does.
  EXPECT_EQ(shell(other, "PRAGMA user_version;").output, "200000\n");
  // A file that cannot be opened: 14 with detail 2201 and the file's name.
  connection->queueOperation(std::make_unique<AttachOperation>(connection, nullptr, dir.path("no/such.db"), "x",
                                                               std::vector<std::uint8_t>{}, swfVersion));
  // No clearing is needed before this count: exactly one error also proves that none of the steps
  // above failed.
  ASSERT_EQ(delivery.errors.size(), 1u);
  EXPECT_EQ(delivery.errors[0].resultCode, 14);
  EXPECT_EQ(delivery.errors[0].detailId, 2201);
  EXPECT_EQ(delivery.errors[0].detailArguments, (std::vector<std::string>{"such.db"}));
  close();
}

TEST_F(SQLOperationsTest, CloseEndsAnOpenTransactionBySwfVersion) {
  for (const std::int32_t version : {9, 10}) {
    ScratchDir dir;
    const std::string path = dir.path("t.db");
    swfVersion = version;
    open(path, true);
    sql("create table t (a)");
    run("begin;");
    sql("insert into t values (1)");
    close();
    // The inserted row was never committed by the script. For version 10 close rolls it back and
    // the count is 0; for version 9 close commits it and the count is 1.
    EXPECT_EQ(shell(path, "select count(*) from t;").output, version > 9 ? "0\n" : "1\n") << version;
  }
}

TEST_F(SQLOperationsTest, ACollectedSynchronousConnectionEndsItsTransactionLikeClose) {
  ScratchDir dir;
  const std::string path = dir.path("t.db");
  open(path, true);
  sql("create table t (a)");
  run("begin;");
  sql("insert into t values (1)");
  // This stands in place of close(), with the version passed directly: 10 means the open
  // transaction is rolled back.
  connection->closeOnCollection(10);
  EXPECT_EQ(shell(path, "select count(*) from t;").output, "0\n");
}

TEST_F(SQLOperationsTest, SchemaListsTablesIndicesAndColumns) {
  ScratchDir dir;
  open(dir.path("s.db"), true);
  // AUTOINCREMENT makes SQLite create its own sqlite_sequence table, which gives the listing an
  // internal object to leave out.
  sql("create table a (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE NOT NULL)");
  // The doubled quote in the SQL stands for one, so the table is really named b"'x.
  sql("create table \"b\"\"'x\" (v REAL)");
  sql("create index ai on a (name)");
  connection->queueOperation(std::make_unique<GetSQLSchemaOperation>(connection, nullptr, std::nullopt, std::nullopt,
                                                                     "main", true, swfVersion));
  ASSERT_EQ(delivery.events.back(), "schema 101");
  std::vector<std::string> names;
  for (const SQLSchemaRow& row : delivery.schema) names.push_back(utf8(*row.text(0)) + "/" + utf8(*row.text(3)));
  // The order matters too, because the checks below pick rows by position: 0 and 1 are the tables,
  // 2 is the index.
  EXPECT_EQ(names, (std::vector<std::string>{"a/table", "b\"'x/table", "ai/index"}));  // no sqlite_sequence
  const std::vector<SQLColumnSchema>& a = *delivery.schema[0].columnList;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].primaryKey && a[0].autoIncrement);
  EXPECT_EQ(a[1].dataType, std::optional<std::string>("TEXT"));
  // The collation comes back in the script's spelling, noCase, not as the NOCASE written in the
  // SQL.
  EXPECT_EQ(a[1].collation, "noCase");
  EXPECT_FALSE(a[1].allowNull);
  ASSERT_TRUE(delivery.schema[1].columnList);
  EXPECT_EQ(delivery.schema[1].columnList->size(), 1u);
  // An index row has no column list at all, which differs from an empty one.
  EXPECT_FALSE(delivery.schema[2].columnList);

  // Not found, by type; and a name that is SQL text finds nothing.
  const struct {
    std::optional<std::string> type, name;
    int detail;
    const char* details;
  } misses[] = {{"trigger", std::nullopt, 1009, "No schema objects with type 'trigger' in database 'main' were found."},
                {std::nullopt, "x' or '1'='1", 1008,
                 "The schema object with name 'x' or '1'='1' in database 'main' was not found."}};
  // Both searches fail with code 1, so the detail id tells them apart: 1009 for a type, 1008 for a
  // name.
  for (const auto& miss : misses) {
    delivery.errors.clear();
    connection->queueOperation(std::make_unique<GetSQLSchemaOperation>(connection, nullptr, miss.type, miss.name,
                                                                       "main", false, swfVersion));
    ASSERT_EQ(delivery.errors.size(), 1u);
    EXPECT_EQ(delivery.errors[0].resultCode, 1);
    EXPECT_EQ(delivery.errors[0].detailId, miss.detail);
    EXPECT_EQ(delivery.errors[0].details, std::optional<std::string>(miss.details));
  }
  close();
}

}  // namespace

namespace {

using namespace sqlwork_test;
using sqltest::ScratchDir;
using sqltest::shell;

TEST_F(SQLWorkTest, ACollectedAsynchronousConnectionClosesItsDatabase) {
  // Its worker may already have idled out, or idle out later: either way
  // nobody else would close the file or end its transaction.
  for (const bool idledOut : {false, true}) {
    ScratchDir dir;
    const std::string path = dir.path("t.db");
    auto owner = std::make_shared<SQLConnectionCore>(messages, nullptr);
    owner->delivery = &delivery;
    // The test works on its own connection while owner holds the fixture's, until the swap at the
    // end of the pass.
    std::swap(connection, owner);
    // Events left from the first pass would satisfy the waits below too early.
    delivery.events.clear();
    open(path, false);
    ASSERT_TRUE(waitForEvents(1));
    execute(newStatement(), "create table t (a)");
    run("begin;");
    execute(newStatement(), "insert into t values (1)");
    // The four events belong to open, create, begin and insert, so the transaction is known to be
    // open with its row before collection starts.
    ASSERT_TRUE(waitForEvents(4)) << idledOut;
    // Stopping the worker by hand produces the idled-out case without waiting for it; in the other
    // pass it has not been stopped.
    if (idledOut) connection->getWorkManager(false)->stop();
    connection->delivery = nullptr;
    connection->closeOnCollection(10);
    // A use count of 1 means that only this test still holds the connection. Messages are cleaned
    // up on each try so that references they carry can go.
    EXPECT_TRUE(pumpUntil([&] {
      messages.cleanup(nullptr);
      return connection.use_count() == 1;
    })) << idledOut;
    connection->delivery = &delivery;
    for (const auto& statement : connection->statementList()) connection->removeStatement(statement.get());
    // Closed and rolled back: nothing locks the file, and the row is gone.
    EXPECT_TRUE(pumpUntil([&] {
      // begin immediate takes the write lock, so it fails while another connection still holds
      // one. A count of 0 then shows the rollback, since a commit would leave 1.
      const auto result = shell(path, "begin immediate; rollback; select count(*) from t;");
      return result.status == 0 && result.output == "0\n";
    })) << idledOut;
    // The fixture gets its own connection back, and owner lets go of the test's one when the pass
    // ends.
    std::swap(connection, owner);
  }
}

}  // namespace
