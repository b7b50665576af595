// api/sql/sql_statement_operation.cpp: preparing, binding, stepping and
// copying the rows of one statement execution.
#include "api/sql/sql_statement_operation.h"

#include <chrono>
#include <climits>
#include <cmath>

#include "api/sql/sql_error_codes.h"

namespace sqlwork {

ExecuteSQLStatement::ExecuteSQLStatement(std::shared_ptr<SQLConnectionCore> connection,
                                         std::shared_ptr<SQLStatementCore> statement,
                                         std::optional<std::u16string> sql, std::vector<SQLParameter> parameters,
                                         bool reprepare, std::int32_t prefetch, SQLResponder responder,
                                         std::int32_t swfVersion, SQLDateSplitter splitDate)
    : BackgroundSQLOperation(connection, std::move(responder), true, swfVersion),
      m_statement(std::move(statement)),
      m_sql(std::move(sql)),
      m_parameters(std::move(parameters)),
      m_reprepare(reprepare),
      m_prefetch(prefetch),
      m_splitDate(splitDate),
      m_hook(connection != nullptr && connection->updateListenerCount > 0 && connection->database.load() != nullptr) {}

bool ExecuteSQLStatement::isCancelled() {
  if (m_statement == nullptr || m_statement->cancelled) return true;
  return BackgroundSQLOperation::isCancelled();
}

void ExecuteSQLStatement::releaseConnection() {
  if (m_statement != nullptr) {
    const std::lock_guard<std::mutex> guard(m_statement->lock);
    if (m_statement->operation == this) m_statement->operation = nullptr;
  }
  BackgroundSQLOperation::releaseConnection();
  m_statement.reset();
}

void ExecuteSQLStatement::attach() {
  BackgroundSQLOperation::attach();
  if (m_statement == nullptr) return;
  const std::lock_guard<std::mutex> guard(m_statement->lock);
  m_statement->operation = this;
}

void ExecuteSQLStatement::detach() {
  if (m_statement != nullptr) {
    const std::lock_guard<std::mutex> guard(m_statement->lock);
    if (m_statement->operation == this) m_statement->operation = nullptr;
  }
  BackgroundSQLOperation::detach();
}

int ExecuteSQLStatement::authorize(void* self, int action, const char*, const char*, const char*, const char*) {
  auto* operation = static_cast<ExecuteSQLStatement*>(self);
  if (operation->m_statementType == -1 &&
      (action == SQLITE_DELETE || action == SQLITE_INSERT || action == SQLITE_SELECT || action == SQLITE_UPDATE))
    operation->m_statementType = action;
  return SQLITE_OK;
}

void ExecuteSQLStatement::work(std::atomic<sqlite3*>& database) {
  // The handle is read once: the main thread may clear the field (close).
  sqlite3* db = database.load();
  if (m_hook && db != nullptr)
    sqlite3_update_hook(db, &SQLConnectionCore::updateHook, static_cast<BackgroundSQLOperation*>(this));
  // On the worker a cancel also ends a step already running: the main
  // thread's interrupt is lost when it comes just before the step begins,
  // and a request made to the manager alone sends none.
  const bool watch = !synchronous && db != nullptr;
  if (watch) sqlite3_progress_handler(db, kCancelCheckInterval, &ExecuteSQLStatement::checkCancel, this);
  runOn(db);
  // A listener of a synchronous run (the update hook dispatches to script)
  // may have closed the connection: it forgot the handle, whose close then
  // waits for this run's statement. A statement kept for next() (the run
  // stopped at a row) would hold the handle, the file and its write lock
  // until the statement object is collected: it is finalized here, which
  // frees the handle. Such a handle is not touched again. (On the worker a
  // close is queued behind this run and finds the statement idle.) The run
  // owns the prepared statement while attached, so no lock is taken: the
  // close took the statement's lock inside the engine's step.
  if (synchronous && database.load() != db) {
    sqlite3_finalize(m_statement->prepared);
    m_statement->prepared = nullptr;
    m_statement->complete = true;
  } else {
    if (watch) sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (m_hook && db != nullptr) sqlite3_update_hook(db, nullptr, nullptr);
  }
  m_parameters.clear();
}

int ExecuteSQLStatement::checkCancel(void* self) {
  return static_cast<ExecuteSQLStatement*>(self)->isCancelled() ? 1 : 0;
}

void ExecuteSQLStatement::runOn(sqlite3* db) {
  SQLStatementCore& statement = *m_statement;
  // The operation owns the prepared statement while attached: the main
  // thread leaves it alone, so it is used here without the lock.
  if (isCancelled() || db == nullptr) {
    m_resultCode = SQLITE_ABORT;
    const std::lock_guard<std::mutex> guard(statement.lock);
    statement.resetLocked();
    return;
  }
  if (m_reprepare) {
    const std::lock_guard<std::mutex> guard(statement.lock);
    statement.resetLocked();
  }
  if (statement.prepared == nullptr || sqlite3_expired(statement.prepared) != 0) {
    if (statement.prepared != nullptr) {
      sqlite3_finalize(statement.prepared);
      statement.prepared = nullptr;
    }
    m_resultCode = sqlite3_set_authorizer(db, &ExecuteSQLStatement::authorize, this);
    if (m_resultCode == 0) {
      const std::u16string text = m_sql.value_or(u"");
      m_resultCode = sqlite3_prepare16_v2(db, text.c_str(), -1, &statement.prepared, nullptr);
      sqlite3_set_authorizer(db, nullptr, nullptr);
    }
    if (m_resultCode != 0) {
      sqlite3_finalize(statement.prepared);
      statement.prepared = nullptr;
      captureError(db);
      return;
    }
    statement.complete = false;
  }
  if (statement.complete) {
    m_resultCode = sqlite3_reset(statement.prepared);
    statement.complete = m_resultCode != 0;
  }
  if (m_resultCode != 0) return;
  if (m_sql) {
    m_resultCode = checkAndBind(db, statement.prepared);
    if (m_resultCode != 0) return;
  }
  fetchRows(statement.prepared);
  if (isCancelled()) {
    sqlite3_finalize(statement.prepared);
    statement.prepared = nullptr;
    m_resultCode = SQLITE_ABORT;
    return;
  }
  captureError(db);
  m_rowsAffected = 0;
  if (m_statementType == SQLITE_DELETE || m_statementType == SQLITE_INSERT || m_statementType == SQLITE_UPDATE)
    m_rowsAffected = double(sqlite3_changes(db));
  if (m_statementType == SQLITE_INSERT) m_lastInsertRowId = double(sqlite3_last_insert_rowid(db));
  if (m_resultCode != SQLITE_ROW) {
    sqlite3_finalize(statement.prepared);
    statement.prepared = nullptr;
  }
}

SQLErrorReport parameterCountReport(int expected, int given, const std::vector<std::string>& names) {
  SQLErrorReport report;
  report.detailId = kDetailParameterCount;
  std::string message = "Mismatch in parameter count. Found " + std::to_string(expected) +
                        " in SQL specified and " + std::to_string(given) +
                        " value(s) set in parameters property.\n";
  report.detailArguments = {std::to_string(expected), std::to_string(given)};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == 0) message += "Expecting values for '" + names[i] + "'";
    else if (i + 1 < names.size()) message += ", '" + names[i] + "'";
    else message += " and '" + names[i] + "'";
    report.detailArguments.push_back(names[i]);
  }
  report.details = message;
  return report;
}

int ExecuteSQLStatement::checkAndBind(sqlite3* db, sqlite3_stmt* stmt) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  const int given = int(m_parameters.size());
  if (expected > 0 && given != expected) {
    std::vector<std::string> names;
    for (int i = 1; i <= expected; ++i)
      if (const char* name = sqlite3_bind_parameter_name(stmt, i)) names.emplace_back(name);
    // The list of names follows the numbering: the last named one is "and".
    const std::int32_t code = SQLITE_ERROR;
    SQLErrorReport report = parameterCountReport(expected, given, names);
    m_report.detailId = report.detailId;
    m_report.details = report.details;
    m_report.detailArguments = report.detailArguments;
    return code;
  }
  if (expected == 0 && m_parameters.empty()) return SQLITE_OK;
  std::vector<std::string> unmatched;
  for (SQLParameter& parameter : m_parameters) {
    if (!parameter.name) {
      parameter.index += 1;
      continue;
    }
    parameter.index = sqlite3_bind_parameter_index(stmt, utf8(*parameter.name).c_str());
    if (parameter.index == 0) unmatched.push_back(utf8(*parameter.name));
  }
  if (!unmatched.empty()) {
    std::string message;
    for (std::size_t i = 0; i < unmatched.size(); ++i) {
      if (i == 0) message += "'" + unmatched[i] + "'";
      else if (i + 1 < unmatched.size()) message += ", '" + unmatched[i] + "'";
      else message += " and '" + unmatched[i] + "'";
      m_report.detailArguments.push_back(unmatched[i]);
    }
    message += " parameter name(s) found in parameters property but not in the SQL specified.";
    m_report.detailId = kDetailParameterNames;
    m_report.details = message;
    return SQLITE_ERROR;
  }
  int rc = SQLITE_OK;
  for (const SQLParameter& p : m_parameters) {
    switch (p.type) {
      case SQLParameter::Type::integer:
      case SQLParameter::Type::boolean:
        rc = sqlite3_bind_int(stmt, p.index, p.integer);
        break;
      case SQLParameter::Type::real:
        rc = sqlite3_bind_double(stmt, p.index, p.real);
        break;
      case SQLParameter::Type::text:
      case SQLParameter::Type::xml:
      case SQLParameter::Type::xmlList:
        // The real length: a text may hold NUL characters.
        rc = p.text.size() > std::size_t(INT_MAX / 2)
                 ? SQLITE_TOOBIG
                 : sqlite3_bind_text16(stmt, p.index, p.text.data(), int(p.text.size() * sizeof(char16_t)),
                                       SQLITE_TRANSIENT);
        break;
      case SQLParameter::Type::object:
        rc = sqlite3_bind_blob(stmt, p.index, p.bytes.empty() ? "" : static_cast<const void*>(p.bytes.data()),
                               int(p.bytes.size()), SQLITE_TRANSIENT);
        break;
      case SQLParameter::Type::null:
        rc = sqlite3_bind_null(stmt, p.index);
        break;
      case SQLParameter::Type::date: {
        double t = p.real;
        // An invalid Date has no fields: it binds NULL, as a NaN real does.
        if (std::isnan(t) || std::isinf(t) || std::fabs(t) > 8.64e15) {
          rc = sqlite3_bind_null(stmt, p.index);
          break;
        }
        t = std::trunc(t);
        const SQLDateParts d = m_splitDate(t);
        rc = sqlBindDate(stmt, p.index, d.year, d.month, d.day, d.hours, d.minutes, d.seconds, d.milliseconds);
        break;
      }
    }
    if (rc != SQLITE_OK) break;
  }
  m_resultCode = rc;
  captureError(db);
  return rc;
}

void ExecuteSQLStatement::post(std::vector<SQLRow>& batch) {
  {
    // Back-pressure: the worker waits while the main thread is behind; a
    // cancel or the player's teardown ends the wait.
    std::unique_lock<std::mutex> guard(m_statement->batchLock);
    while (m_statement->pendingBatches >= kMaxPendingBatches) {
      if (isCancelled() || manager->isClosing()) break;
      m_statement->batchDrained.wait_for(guard, std::chrono::milliseconds(5));
    }
    if (isCancelled()) {
      batch.clear();
      return;
    }
    ++m_statement->pendingBatches;
  }
  auto* message = new BackgroundSQLWorkManager::DataResultMessage;
  message->connection = m_connection;
  message->statement = m_statement;
  message->rows = std::move(batch);
  batch = std::vector<SQLRow>();
  batch.reserve(message->rows.size());
  ++m_batchesPosted;
  manager->postMessage(message);
}

void ExecuteSQLStatement::fetchRows(sqlite3_stmt* stmt) {
  std::int32_t count = 0;
  std::size_t size = 0;
  std::vector<SQLRow> batch;
  batch.reserve(synchronous ? 1 : 1024);
  // The values of every row of a batch go into one block, handed over
  // with the batch; the next batch starts a new one.
  auto block = std::make_shared<SQLRowBlock>(synchronous ? 0 : 1024);
  for (;;) {
    if (m_prefetch != -1 && count >= m_prefetch) break;
    if (isCancelled()) break;
    m_resultCode = sqlite3_step(stmt);
    if (m_resultCode != SQLITE_ROW) break;
    if (m_columns == nullptr) m_columns = SQLColumns::forStatement(stmt);
    batch.push_back(SQLRow::copy(stmt, m_columns, block));
    size += batch.back().size;
    if (synchronous) {
      // In the call: each row becomes its item at once. The block is
      // reused unless the delivery kept the row.
      if (m_connection->delivery != nullptr) m_connection->delivery->appendRows(*m_statement, batch);
      batch.clear();
      if (block.use_count() == 1)
        block->clear();
      else
        block = std::make_shared<SQLRowBlock>();
    } else if (size >= kBatchLimit && !isCancelled()) {
      // The next batch is about as large: its values get room at once.
      const std::size_t values = block->valueCount();
      post(batch);
      block = std::make_shared<SQLRowBlock>(values + values / 8);
      size = 0;
    }
    ++count;
  }
  if (!synchronous && size > 0 && !isCancelled()) post(batch);
}

void ExecuteSQLStatement::deliver(SQLDelivery& delivery) {
  const bool cancelled = isCancelled();
  SQLStatementCore& statement = *m_statement;
  statement.executing = false;
  statement.cancelled = false;
  if (!cancelled && (m_resultCode == 0 || m_resultCode == SQLITE_ROW || m_resultCode == SQLITE_DONE)) {
    statement.complete = m_resultCode != SQLITE_ROW;
    delivery.deliverResult(statement, m_resultCode, m_rowsAffected, m_lastInsertRowId, m_responder);
    return;
  }
  if (cancelled || m_resultCode == SQLITE_INTERRUPT) m_resultCode = SQLITE_ABORT;
  statement.complete = true;
  delivery.deliverError(&statement, makeReport("EXECUTE"), m_connection->synchronous, m_responder);
}

}  // namespace sqlwork
