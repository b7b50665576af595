// api/sql/sql_operations.cpp: the operation base and the connection
// operations.
#include "api/sql/sql_operations.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "api/sql/sql_error_codes.h"

namespace sqlwork {

// ---- base ----

BackgroundSQLOperation::BackgroundSQLOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                               bool wantDetails, std::int32_t swfVersion)
    : m_connection(std::move(connection)),
      m_responder(std::move(responder)),
      m_swfVersion(swfVersion),
      m_wantDetails(wantDetails) {}

// Runs SQL work on a connection, in the background or inside the caller's own call, and hands the
// outcome to the connection's delivery. On both paths work fills a result code and a report
// between attach and detach, and deliver later turns them into a success or an error. The base
// holds the shared core until completion or abandonment, and withdraws the attached-operation
// pointer only while it still names this operation. Subclasses vary the work: plain and bound
// statements, opening and attaching files, closing and re-encrypting. Helpers at the end build
// statement texts with quoted identifiers.
BackgroundSQLOperation::~BackgroundSQLOperation() {
  if (m_connection != nullptr) {
    BackgroundSQLOperation* self = this;
    m_connection->attachedOperation.compare_exchange_strong(self, nullptr);
  }
}

void BackgroundSQLOperation::run(BackgroundServices&) {
  // The lock covers the test of the connection too: abandon (main thread)
  // releases it under the same lock.
  CriticalSectionScope scope(m_lock);
  if (m_connection == nullptr) return;
  attach();
  work(m_connection->database);
  detach();
}

// Takes no lock, unlike run, so it must not be used on an operation that another thread may run or
// abandon meanwhile.
void BackgroundSQLOperation::runSynchronously() {
  if (m_connection == nullptr) return;
  attach();
  work(m_connection->database);
  detach();
}

void BackgroundSQLOperation::complete(CorePlayer*) {
  if (m_connection != nullptr && m_connection->delivery != nullptr) deliver(*m_connection->delivery);
  // Has to follow deliver, because the deliver methods still read m_connection and m_responder.
  releaseConnection();
}

void BackgroundSQLOperation::completeSynchronously(CorePlayer* player) { complete(player); }

void BackgroundSQLOperation::abandon() {
  // If run holds the lock, this waits until the work is over; if this comes first, run finds no
  // connection and returns without touching the database.
  CriticalSectionScope scope(m_lock);
  releaseConnection();
}

void BackgroundSQLOperation::releaseConnection() {
  if (m_connection != nullptr) {
    BackgroundSQLOperation* self = this;
    // A plain store of null could wipe out another operation attached since. The local copy is
    // needed because a failed exchange writes the pointer it found into it.
    m_connection->attachedOperation.compare_exchange_strong(self, nullptr);
  }
  m_connection.reset();
  m_responder.reset();
}

void BackgroundSQLOperation::attach() { m_connection->attachedOperation = this; }

void BackgroundSQLOperation::detach() {
  if (m_connection == nullptr) return;
  BackgroundSQLOperation* self = this;
  m_connection->attachedOperation.compare_exchange_strong(self, nullptr);
}

void BackgroundSQLOperation::captureError(sqlite3* handle) {
  if (m_resultCode == 0 || handle == nullptr) return;
  m_report.detailId = sqlGetErrorDetailId(handle);
  // The detail id is kept even when details are not wanted; only the text and the arguments are
  // skipped.
  if (m_report.detailId == -1 || !m_wantDetails) return;
  if (char* message = sqlCopyErrorMessage(handle)) {
    m_report.details = message;
    sqlite3_free(message);
  }
  if (char** arguments = sqlGetErrorDetailArgument(handle)) {
    // The list ends with a null pointer. Each string is freed once copied, and the array itself
    // after the loop.
    for (char** each = arguments; *each != nullptr; ++each) {
      m_report.detailArguments.emplace_back(*each);
      sqlite3_free(*each);
    }
    sqlite3_free(arguments);
  }
}

void BackgroundSQLOperation::setRuntimeDetail(std::int32_t detailId) {
  m_report.detailId = detailId;
  m_report.details = sqlRuntimeDetailMessage(detailId);
}

SQLErrorReport BackgroundSQLOperation::makeReport(const char* operationName) const {
  SQLErrorReport report = m_report;
  // The code is filled in only now, so a change made in deliver, as in AttachOperation, shows in
  // the report.
  report.resultCode = m_resultCode;
  report.operationName = operationName;
  return report;
}

// ---- one statement ----

ExecuteSQLConnectionOperation::ExecuteSQLConnectionOperation(std::shared_ptr<SQLConnectionCore> connection,
                                                             SQLResponder responder, std::string sql,
                                                             const char* operationName, bool wantDetails,
                                                             std::int32_t swfVersion)
    : BackgroundSQLOperation(connection, std::move(responder), wantDetails, swfVersion),
      m_sql(std::move(sql)),
      m_operationName(operationName),
      m_database(connection != nullptr ? connection->database.load() : nullptr) {}

// Runs each statement in the text and discards rows, as there is no callback.
// BoundConnectionOperation has its own version for texts with parameters.
int ExecuteSQLConnectionOperation::execute() {
  return sqlite3_exec(m_database, m_sql.c_str(), nullptr, nullptr, nullptr);
}

void ExecuteSQLConnectionOperation::work(std::atomic<sqlite3*>&) {
  // The handle was read from the connection at construction, so an operation built before an open
  // has finished reports detail 1002 even if the database is open by now.
  if (m_database == nullptr) {
    m_resultCode = SQLITE_ERROR;
    setRuntimeDetail(kDetailDatabaseNotOpen);
    return;
  }
  m_resultCode = execute();
  captureError(m_database);
}

void ExecuteSQLConnectionOperation::deliver(SQLDelivery& delivery) {
  if (m_resultCode != 0) {
    delivery.deliverError(nullptr, makeReport(m_operationName), m_connection->synchronous, m_responder);
    return;
  }
  delivery.deliverSuccess(m_operationName, m_responder);
}

// Binds the texts from parameter 1 on and the blob, if set, to the next one. For an attach that
// makes the path 1, the name 2 and the key 3.
int BoundConnectionOperation::execute() {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(m_database, m_sql.c_str(), -1, &stmt, nullptr);
  int index = 1;
  for (const std::string& text : texts) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_bind_text(stmt, index++, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
  }
  if (rc == SQLITE_OK && blob) {
    // An empty vector may give a null data pointer, which SQLite would bind as NULL; the literal
    // supplies a non-null pointer, so an empty key is bound as a zero-length blob.
    rc = sqlite3_bind_blob(stmt, index, blob->empty() ? "" : static_cast<const void*>(blob->data()),
                           int(blob->size()), SQLITE_TRANSIENT);
  }
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // The end of the rows is a nonzero code, and callers take anything but 0 as a failure.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  // The step's error stays the connection's error after finalize.
  sqlite3_finalize(stmt);
  return rc;
}

// ---- files ----

std::string userVersionPragmaName(const std::optional<std::string>& databaseName) {
  return sqlQuotedIdentifier(databaseName.value_or("main")) + ".user_version";
}

void FileDetailsOperation::stampUserVersion(sqlite3* db) {
  // The outcome is dropped on purpose: a failed stamp does not fail the open or attach.
  static_cast<void>(setPragma(db, userVersionPragmaName(databaseName), kRuntimeUserVersion));
}

void FileDetailsOperation::work(std::atomic<sqlite3*>& database) {
  ExecuteSQLConnectionOperation::work(database);
  // A file that existed before keeps the version it carries.
  if (!fileExisted && m_resultCode == 0) stampUserVersion(m_database);
}

void FileDetailsOperation::deliver(SQLDelivery& delivery) {
  if (m_resultCode == 0) {
    delivery.deliverSuccess(m_operationName, m_responder);
    return;
  }
  SQLErrorReport report = makeReport(m_operationName);
  if (report.detailId == 2201) {
    std::string shown = path;
    if (!debuggerAttached) {
      // Only the last part of the path is shown without a debugger: "/data/app/a.db" becomes
      // "a.db". A path with neither separator is shown whole.
      const std::size_t cut = shown.find_last_of("/:");
      if (cut != std::string::npos) shown = shown.substr(cut + 1);
    }
    report.details = report.details.value_or("") + ": '" + shown + "'";
    report.detailArguments = {shown};
  }
  delivery.deliverError(nullptr, report, m_connection->synchronous, m_responder);
}

OpenSQLConnection::OpenSQLConnection(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                     std::int32_t swfVersion)
    : FileDetailsOperation(std::move(connection), std::move(responder), "", "OPEN", true, swfVersion) {}

// Closes the handle and nulls both pointers, so the connection is not left with a half-prepared
// database. Error details must be captured before this call, while the handle still exists.
void OpenSQLConnection::fail(std::atomic<sqlite3*>& slot, sqlite3*& db, std::int32_t code) {
  m_resultCode = code;
  sqlite3_close(db);
  db = nullptr;
  slot = nullptr;
}

void OpenSQLConnection::work(std::atomic<sqlite3*>& slot) {
  sqlite3* db = nullptr;
  m_resultCode = sqlite3_open_v2(path.c_str(), &db, openFlags, nullptr);
  // SQLite can hand back a handle even when opening fails, so this path also goes through fail to
  // close it.
  if (m_resultCode != 0) {
    setRuntimeDetail(kDetailConnectionClosed);
    return fail(slot, db, SQLITE_CANTOPEN);
  }
  sqlSetCompatibilityVersion(db, 0);
  // An existing file without a page yet is a new database to the engine:
  // with a key it becomes a new encrypted one.
  std::error_code error;
  // On failure file_size returns the largest value, not 0, so the comparison alone would pass;
  // testing error afterwards makes the answer false.
  const bool hasPages = fileExisted && std::filesystem::file_size(path, error) > 0 && !error;
  if (key) {
    if (hasPages && sqlCodecUsable(db) == 0) {
      setRuntimeDetail(kDetailKeyForPlainDatabase);
      return fail(slot, db, SQLITE_CANTOPEN);
    }
    // The key is set before the first statement, since the pages of an encrypted file cannot be
    // read without it.
    if (sqlCodecKey(db, key->data(), int(key->size())) != 0) return fail(slot, db, SQLITE_CANTOPEN);
  }
  // SQLite fixes the encoding when a database is created, so this shapes new files, while an
  // existing one keeps its own.
  m_resultCode = sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr);
  if (m_resultCode != 0) {
    captureError(db);
    return fail(slot, db, SQLITE_CANTOPEN);
  }
  if (autoCompact && setPragma(db, "auto_vacuum", 1) != 0) {
    setRuntimeDetail(kDetailAutoCompact);
    return fail(slot, db, SQLITE_CANTOPEN);
  }
  if (pageSize != 1024 && setPragma(db, "page_size", pageSize) != 0) {
    setRuntimeDetail(kDetailPageSize);
    return fail(slot, db, SQLITE_CANTOPEN);
  }
  // Nothing is stepped: preparing the select is enough to make SQLite read the schema, which
  // exposes a file that is not a readable database. 28 is the length of the text in bytes.
  sqlite3_stmt* check = nullptr;
  m_resultCode = sqlite3_prepare_v2(db, "select * from sqlite_master;", 28, &check, nullptr);
  sqlite3_finalize(check);
  if (m_resultCode != 0) {
    captureError(db);
    // Passes on the engine's own code where earlier failures give SQLITE_CANTOPEN: 26, not a
    // database, reaches the script as 3138 and not as 3125.
    return fail(slot, db, m_resultCode);
  }
  std::int64_t version = kRuntimeUserVersion;
  // A file without pages has no version to read and keeps the default, the same value that is
  // stamped below.
  if (hasPages) getPragma(db, "user_version", &version);
  sqlSetCompatibilityVersion(db, int(version));
  if (!hasPages) stampUserVersion(db);
  key.reset();
  // The handle is published only after the checks above have passed.
  slot = db;
  if (manager != nullptr) manager->setOpenDatabase(db);
}

AttachOperation::AttachOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                 std::string filePath, std::string name, std::vector<std::uint8_t> key,
                                 std::int32_t swfVersion)
    : FileDetailsOperation(std::move(connection), std::move(responder), "attach ? as ? key ?;", "ATTACH", true,
                           swfVersion) {
  // These copies come first because the moves into texts empty the parameters; error reports and
  // the version stamp read the copies later.
  path = filePath;
  databaseName = name;
  texts = {std::move(filePath), std::move(name)};
  blob = std::move(key);
}

void AttachOperation::deliver(SQLDelivery& delivery) {
  // A general failure is reported as a file that cannot be opened: code 1 becomes 14, so the
  // script sees 3125 and not 3115.
  if (m_resultCode == SQLITE_ERROR) m_resultCode = SQLITE_CANTOPEN;
  FileDetailsOperation::deliver(delivery);
}

// ---- close ----

CloseSQLConnection::CloseSQLConnection(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                       std::vector<std::shared_ptr<SQLStatementCore>> statements,
                                       std::int32_t swfVersion)
    : ExecuteSQLConnectionOperation(std::move(connection), std::move(responder), "", "CLOSE", true, swfVersion),
      m_statements(std::move(statements)) {}

void CloseSQLConnection::work(std::atomic<sqlite3*>&) {
  m_resultCode = 0;
  // Closing a connection without a database counts as success.
  if (m_database == nullptr) return;
  if (manager != nullptr) manager->setOpenDatabase(nullptr);
  sqlite3_update_hook(m_database, nullptr, nullptr);
  // Statements are let go before the close, because sqlite3_close refuses while one is still
  // unfinalized.
  for (const auto& statement : m_statements) statement->resetIfIdle();
  m_statements.clear();
  // An open transaction is rolled back for content of version 10 and up but committed for version
  // 9 and below, which thus keeps its pending changes.
  if (sqlInTransaction(m_database) != 0)
    sqlite3_exec(m_database, m_swfVersion > 9 ? "rollback;" : "commit;", nullptr, nullptr, nullptr);
  m_resultCode = sqlite3_close(m_database);
  // After a successful close the handle is gone; captureError returns on code 0 before using it.
  captureError(m_database);
  // A close refused because a run still holds a statement of the handle (a
  // listener of a synchronous run closing its connection) is reported, and
  // the handle, which the connection forgets, closes once that statement is
  // finalized: forgotten open, it would keep the file and its locks.
  if (m_resultCode != 0) sqlite3_close_v2(m_database);
  m_database = nullptr;
}

void CloseSQLConnection::deliver(SQLDelivery& delivery) {
  // Cleared before the outcome goes out, whether the close succeeded or not, so code run by the
  // delivery does not find the connection still marked as closing.
  m_connection->closing = false;
  ExecuteSQLConnectionOperation::deliver(delivery);
}

// ---- re-encrypt ----

RekeySQLOperation::RekeySQLOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                     std::vector<std::uint8_t> key, std::int32_t swfVersion)
    : BackgroundSQLOperation(std::move(connection), std::move(responder), true, swfVersion), m_key(std::move(key)) {}

void RekeySQLOperation::work(std::atomic<sqlite3*>& database) {
  m_resultCode = sqlCodecRekey(database.load(), m_key.data(), int(m_key.size()));
  m_key.clear();
}

void RekeySQLOperation::deliver(SQLDelivery& delivery) {
  if (m_resultCode != 0) {
    // The report is filled by hand with just the code and the name, since work captures no
    // details.
    SQLErrorReport report;
    report.resultCode = m_resultCode;
    report.operationName = "REENCRYPT";
    delivery.deliverError(nullptr, report, m_connection->synchronous, m_responder);
    return;
  }
  delivery.deliverSuccess("REENCRYPT", m_responder);
}

// ---- texts ----

std::string savepointStatement(const char* verb, std::string_view name) {
  // The verb goes in as it stands and must be fixed text; only the name is quoted, so a"b becomes
  // "a""b".
  return std::string(verb) + " " + sqlQuotedIdentifier(name) + ";";
}

std::string detachStatement(std::string_view name) { return "detach " + sqlQuotedIdentifier(name) + ";"; }

std::string analyzeStatement(const std::optional<std::string>& name) {
  // Without a name the statement covers the whole connection; a name that is present but empty
  // still takes the quoted form.
  return name ? "analyze " + sqlQuotedIdentifier(*name) + ";" : "analyze;";
}

}  // namespace sqlwork
