// api/sql/sql_connection_core.cpp: the shared connection and statement
// state, the choice between running an operation in the call and queueing
// it, and the small engine helpers.
#include "api/sql/sql_connection_core.h"

#include <algorithm>
#include <cstdlib>

#include "api/sql/background_sql_work_manager.h"
#include "api/sql/sql_operations.h"
#include "platform/host/async_manager.h"

namespace sqlwork {

SQLStatementCore::~SQLStatementCore() {
  if (prepared != nullptr) sqlite3_finalize(prepared);
}

void SQLStatementCore::batchDone() {
  {
    const std::lock_guard<std::mutex> guard(batchLock);
    --pendingBatches;
  }
  batchDrained.notify_all();
}

void SQLStatementCore::resetLocked() {
  if (prepared != nullptr) sqlite3_finalize(prepared);
  prepared = nullptr;
  cancelled = false;
  complete = true;
}

bool SQLStatementCore::resetIfIdle() {
  const std::lock_guard<std::mutex> guard(lock);
  if (operation != nullptr) return false;
  resetLocked();
  return true;
}

void SQLStatementCore::cancel() {
  resetIfIdle();
  if (executing || !complete) cancelled = true;
}

SQLConnectionCore::~SQLConnectionCore() = default;

BackgroundSQLWorkManager* SQLConnectionCore::getWorkManager(bool create) {
  if (vmGoing || synchronous) return nullptr;
  if (managerId >= 0) {
    if (NetworkASync* found = m_messages.findByID(managerId)) return static_cast<BackgroundSQLWorkManager*>(found);
  }
  if (!create) return nullptr;
  auto* manager = new BackgroundSQLWorkManager(m_messages, m_player);
  manager->setConnection(shared_from_this());
  // A worker that idled out left the database open: the new one closes it
  // at the end.
  manager->setOpenDatabase(database.load());
  manager->startThread();
  managerId = manager->m_id;
  return manager;
}

void SQLConnectionCore::queueOperation(std::unique_ptr<BackgroundSQLOperation> operation) {
  if (BackgroundSQLWorkManager* manager = getWorkManager(true)) {
    operation->manager = manager;
    manager->queueWork(operation.release());
    return;
  }
  // In the call: a script error thrown by the report leaves with the
  // operation deleted on the way out.
  operation->synchronous = true;
  operation->runSynchronously();
  operation->completeSynchronously(m_player);
}

void SQLConnectionCore::addStatement(const std::shared_ptr<SQLStatementCore>& statement) {
  const std::lock_guard<std::mutex> guard(m_statementsLock);
  if (std::find(m_statements.begin(), m_statements.end(), statement) == m_statements.end())
    m_statements.push_back(statement);
}

void SQLConnectionCore::removeStatement(const SQLStatementCore* statement) {
  const std::lock_guard<std::mutex> guard(m_statementsLock);
  std::erase_if(m_statements, [&](const auto& s) { return s.get() == statement; });
}

std::vector<std::shared_ptr<SQLStatementCore>> SQLConnectionCore::statementList() {
  const std::lock_guard<std::mutex> guard(m_statementsLock);
  return m_statements;
}

void SQLConnectionCore::finalizeStatements() {
  for (const auto& statement : statementList()) statement->resetIfIdle();
}

void SQLConnectionCore::cancelStatements() {
  for (const auto& statement : statementList()) statement->cancel();
}

void SQLConnectionCore::rollbackIfInTransaction() {
  sqlite3* db = database.load();
  if (db != nullptr && sqlInTransaction(db) != 0) sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
}

bool SQLConnectionCore::cancel(SQLResponder responder) {
  if (sqlite3* db = database.load()) sqlite3_interrupt(db);
  if (BackgroundSQLWorkManager* manager = getWorkManager(false)) {
    cancelStatements();
    manager->requestCancel(shared_from_this(), std::move(responder));
    return false;
  }
  finalizeStatements();
  sqlite3* db = database.load();
  return db != nullptr && sqlInTransaction(db) != 0;
}

void SQLConnectionCore::closeOnCollection(std::int32_t swfVersion) {
  if (vmGoing) return;
  if (!synchronous) {
    // A running worker may be using the database: the close is queued
    // behind its work. One that idled out left the database open for a
    // next worker that never comes, and no thread uses it: it is closed
    // here.
    if (database.load() == nullptr) return;
    if (BackgroundSQLWorkManager* manager = getWorkManager(false)) {
      auto close = std::make_unique<CloseSQLConnection>(shared_from_this(), nullptr, statementList(), swfVersion);
      database = nullptr;
      close->manager = manager;
      manager->queueWork(close.release());
      return;
    }
  }
  sqlite3* db = database.exchange(nullptr);
  if (db == nullptr) return;
  finalizeStatements();
  sqlite3_update_hook(db, nullptr, nullptr);
  if (sqlInTransaction(db) != 0)
    sqlite3_exec(db, swfVersion > 9 ? "rollback;" : "commit;", nullptr, nullptr, nullptr);
  // A statement still running holds the handle: it closes when that one is
  // finalized rather than staying open for good.
  sqlite3_close_v2(db);
}

void SQLConnectionCore::updateHook(void* self, int action, const char*, const char* table, sqlite3_int64 rowId) {
  auto* operation = static_cast<BackgroundSQLOperation*>(self);
  SQLConnectionCore* connection = operation->connection();
  if (connection == nullptr) return;
  const std::string tableName = table != nullptr ? table : "";
  if (operation->synchronous) {
    // The delivery reports a listener's error as uncaught: nothing reaches
    // the engine.
    if (connection->delivery != nullptr) connection->delivery->dispatchUpdateEvent(action, tableName, double(rowId));
    return;
  }
  if (operation->manager == nullptr) return;
  auto* message = new BackgroundSQLWorkManager::UpdateMessage;
  message->connection = connection->shared_from_this();
  message->action = action;
  message->rowId = double(rowId);
  message->tableName = tableName;
  operation->manager->postMessage(message);
}

namespace {

int firstColumnAsInteger(void* out, int columns, char** values, char**) {
  if (columns > 0 && values[0] != nullptr) *static_cast<std::int64_t*>(out) = std::strtoll(values[0], nullptr, 10);
  return 0;
}

}  // namespace

int setPragma(sqlite3* db, const std::string& name, std::int64_t value) {
  const std::string sql = "PRAGMA " + name + " = " + std::to_string(value);
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

int getPragma(sqlite3* db, const std::string& name, std::int64_t* value) {
  *value = 0;
  const std::string sql = "PRAGMA " + name;
  return sqlite3_exec(db, sql.c_str(), firstColumnAsInteger, value, nullptr);
}

}  // namespace sqlwork
