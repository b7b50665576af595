// api/sql/sql_operations.h: the operations on an SQL connection as a whole:
// the base every SQL operation shares (its connection and responder, its
// lock around the engine work, its result code and error details) and
// open, close, re-encrypt, attach and the one-statement operations
// (transactions, savepoints, detach, analyze, compact). Each runs its
// engine work once, on the worker or inside the script call, and reports
// once on the main thread.
//
// Statement texts that the runtime builds never carry a name, path or key
// taken from the script or a file as SQL: they are bound as parameters or
// quoted.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sql/background_sql_work_manager.h"
#include "platform/host/critical_section.h"

namespace sqlwork {

class BackgroundSQLOperation : public BackgroundSQLWork {
 public:
  BackgroundSQLOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder, bool wantDetails,
                         std::int32_t swfVersion);
  ~BackgroundSQLOperation() override;

  void run(BackgroundServices& services) override;
  void runSynchronously() override;
  void complete(CorePlayer* player) override;
  void completeSynchronously(CorePlayer* player) override;
  // Waits for the engine work, then lets go of the connection.
  void abandon() override;
  void releaseConnection() override;

  [[nodiscard]] std::int32_t resultCode() const { return m_resultCode; }
  [[nodiscard]] const SQLErrorReport& report() const { return m_report; }
  // The connection while the operation holds it (on the thread that runs
  // the work, or under the lock).
  [[nodiscard]] SQLConnectionCore* connection() const { return m_connection.get(); }

 protected:
  // The engine work, given the connection's handle slot.
  virtual void work(std::atomic<sqlite3*>& database) = 0;
  // Main thread, with the connection's delivery.
  virtual void deliver(SQLDelivery& delivery) {}
  virtual void attach();
  virtual void detach();

  // The detail identifier of the engine's last error on the handle, with
  // its message and arguments when details are wanted.
  void captureError(sqlite3* handle);
  void setRuntimeDetail(std::int32_t detailId);
  // The report for dispatch: this result code and operation name.
  SQLErrorReport makeReport(const char* operationName) const;

  std::shared_ptr<SQLConnectionCore> m_connection;
  SQLResponder m_responder;
  std::int32_t m_resultCode = 0;
  std::int32_t m_swfVersion;
  PlatformCriticalSection m_lock;
  SQLErrorReport m_report;  // details, detail id and arguments
  bool m_wantDetails;
};

// One statement the runtime runs on the connection as it stood when the
// operation was built.
class ExecuteSQLConnectionOperation : public BackgroundSQLOperation {
 public:
  ExecuteSQLConnectionOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                std::string sql, const char* operationName, bool wantDetails,
                                std::int32_t swfVersion);

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;
  // Runs m_sql on m_database with its bound texts; result code.
  virtual int execute();

  std::string m_sql;
  const char* m_operationName;
  sqlite3* m_database;
};

// The names an operation's statement binds, in order ("?" in its text).
class BoundConnectionOperation : public ExecuteSQLConnectionOperation {
 public:
  using ExecuteSQLConnectionOperation::ExecuteSQLConnectionOperation;
  std::vector<std::string> texts;        // bound as text
  std::optional<std::vector<std::uint8_t>> blob;  // bound after the texts

 protected:
  int execute() override;
};

class FileDetailsOperation : public BoundConnectionOperation {
 public:
  using BoundConnectionOperation::BoundConnectionOperation;
  std::string path;
  std::optional<std::string> databaseName;  // none: "main"
  bool fileExisted = false;
  bool debuggerAttached = false;  // the full path is shown in messages

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;
  void stampUserVersion(sqlite3* db);
};

class OpenSQLConnection final : public FileDetailsOperation {
 public:
  OpenSQLConnection(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder, std::int32_t swfVersion);
  std::optional<std::vector<std::uint8_t>> key;
  bool autoCompact = false;
  int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int pageSize = 1024;

 protected:
  void work(std::atomic<sqlite3*>& database) override;

 private:
  void fail(std::atomic<sqlite3*>& slot, sqlite3*& db, std::int32_t code);
};

// "attach ? as ? key ?": the path, the name and the key are bound.
class AttachOperation final : public FileDetailsOperation {
 public:
  AttachOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder, std::string path,
                  std::string name, std::vector<std::uint8_t> key, std::int32_t swfVersion);

 protected:
  void deliver(SQLDelivery& delivery) override;
};

class CloseSQLConnection final : public ExecuteSQLConnectionOperation {
 public:
  CloseSQLConnection(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                     std::vector<std::shared_ptr<SQLStatementCore>> statements, std::int32_t swfVersion);

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;

 private:
  std::vector<std::shared_ptr<SQLStatementCore>> m_statements;
};

class RekeySQLOperation final : public BackgroundSQLOperation {
 public:
  RekeySQLOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                    std::vector<std::uint8_t> key, std::int32_t swfVersion);

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;

 private:
  std::vector<std::uint8_t> m_key;
};

// The texts of the connection operations, built from script arguments:
// names are quoted, never spliced.
std::string savepointStatement(const char* verb, std::string_view name);  // "savepoint", "release savepoint", "rollback to"
std::string detachStatement(std::string_view name);
std::string analyzeStatement(const std::optional<std::string>& name);
// "PRAGMA <db>.user_version = 200000" for a database name.
std::string userVersionPragmaName(const std::optional<std::string>& databaseName);

// The compatibility version a new database is stamped with.
constexpr std::int32_t kRuntimeUserVersion = 200000;

}  // namespace sqlwork
