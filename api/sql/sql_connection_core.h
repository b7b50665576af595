// api/sql/sql_connection_core.h: the native state of one SQL connection and
// of its statements that the background work shares between the main thread
// and the connection's worker, and the interface (SQLDelivery) through which
// finished work reaches the script objects on the main thread. The script
// classes own a core each and implement the delivery; the work never
// touches a script object.
//
// Threads: `database` and `attachedOperation` are atomics (the worker
// stores a newly opened handle, the main thread clears it on close); the
// statement list is under `statementsLock`; a statement's prepared engine
// statement, its running operation and its complete flag are under the
// statement's own lock, which nobody holds while the engine steps, so a
// cancel only marks the atomic `cancelled`. Lock order: an operation's
// lock, the manager's cancel monitor, the statement list, a statement.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/sql/sql_records.h"

class ASyncManager;
class CorePlayer;

namespace sqlwork {

class BackgroundSQLOperation;
class BackgroundSQLWorkManager;
struct SQLStatementCore;

// The script's responder of an operation, opaque here: the script layer
// keeps its object alive through it.
using SQLResponder = std::shared_ptr<void>;

// Main thread. What the connection's script object does with results. The
// calls that run script report script errors as uncaught themselves,
// except deliverError on a synchronous connection without a responder,
// which throws the error to the script call.
class SQLDelivery {
 public:
  virtual ~SQLDelivery() = default;
  virtual void deliverSuccess(const char* operationName, const SQLResponder& responder) = 0;
  // `statement` is null for connection operations.
  virtual void deliverError(SQLStatementCore* statement, const SQLErrorReport& report, bool synchronous,
                            const SQLResponder& responder) = 0;
  virtual void appendRows(SQLStatementCore& statement, std::vector<SQLRow>& rows) = 0;
  // Code 0 or 101: the run is over; 100: more rows wait for `next`.
  virtual void deliverResult(SQLStatementCore& statement, std::int32_t resultCode, double rowsAffected,
                             double lastInsertRowId, const SQLResponder& responder) = 0;
  virtual void addSchemaRows(std::vector<SQLSchemaRow>& rows, const std::string& databaseName, bool last) = 0;
  // Result code 101 is success; anything else fails the "SCHEMA" operation.
  virtual void deliverSchemaResult(const SQLErrorReport& report, const SQLResponder& responder) = 0;
  // action: 9 delete, 18 insert, 23 update.
  virtual void dispatchUpdateEvent(std::int32_t action, const std::string& tableName, double rowId) = 0;
};

struct SQLStatementCore {
  std::mutex lock;
  sqlite3_stmt* prepared = nullptr;             // lock
  BackgroundSQLOperation* operation = nullptr;  // lock
  std::atomic<bool> complete{true};
  std::atomic<bool> cancelled{false};
  bool executing = false;  // main thread
  void* scriptObject = nullptr;     // identity for the script layer

  // Row batches posted and not yet handled or dropped: a worker that
  // outruns the main thread waits on `batchDrained` (under `batchLock`)
  // instead of queueing rows without bound.
  std::int32_t pendingBatches = 0;  // batchLock
  std::mutex batchLock;
  std::condition_variable batchDrained;
  void batchDone();

  ~SQLStatementCore();
  // Finalizes the prepared statement, clears `cancelled`, sets `complete`.
  // The lock is held by the caller.
  void resetLocked();
  // resetLocked when no operation works on the statement; answers whether
  // it did.
  bool resetIfIdle();
  // A statement's cancel: resets an idle one, marks a running one.
  void cancel();
};

class SQLConnectionCore : public std::enable_shared_from_this<SQLConnectionCore> {
 public:
  SQLConnectionCore(ASyncManager& messages, CorePlayer* player) : m_messages(messages), m_player(player) {}
  ~SQLConnectionCore();

  std::atomic<sqlite3*> database{nullptr};
  std::atomic<BackgroundSQLOperation*> attachedOperation{nullptr};
  bool synchronous = false;  // main thread
  bool closing = false;      // main thread
  std::int32_t managerId = -1;
  std::int32_t updateListenerCount = 0;
  SQLDelivery* delivery = nullptr;  // main thread; null once the script object is gone
  // The player's teardown closed the connection's worker, which closes the
  // database as it ends: nothing may queue work or reach the handle after.
  std::atomic<bool> vmGoing{false};

  // Main thread. The connection's manager, made and started when `create`
  // is set and there is none; null for a synchronous connection.
  BackgroundSQLWorkManager* getWorkManager(bool create);
  // Main thread. Runs the operation inside the call (synchronous; script
  // errors propagate after the operation is deleted) or queues it.
  void queueOperation(std::unique_ptr<BackgroundSQLOperation> operation);

  void addStatement(const std::shared_ptr<SQLStatementCore>& statement);
  void removeStatement(const SQLStatementCore* statement);
  std::vector<std::shared_ptr<SQLStatementCore>> statementList();
  // Any thread: finalizes every statement no operation works on.
  void finalizeStatements();
  void cancelStatements();
  // Any thread: "rollback;" when a database of the connection is inside a
  // transaction; the result is not reported.
  void rollbackIfInTransaction();

  // Main thread, the connection's cancel: interrupts the running engine
  // call, and on an asynchronous connection marks its statements and asks
  // the worker for a "CANCEL" report. Without a worker the statements are
  // finalized, and the answer says whether the caller must roll back an
  // open transaction (a "ROLLBACK" operation).
  [[nodiscard]] bool cancel(SQLResponder responder);

  // Main thread, for the script object being collected: the database is
  // closed, ending an open transaction as close does for the SWF version
  // (rolled back from 10 on, else committed); an asynchronous connection's
  // close is queued on its running worker, or done in the call when no
  // worker holds the database. Nothing once the teardown closed the worker
  // (a collection then may come after the message manager and the player
  // are gone, so no worker may be made).
  void closeOnCollection(std::int32_t swfVersion);

  // The engine's row-change callback; its argument is the statement
  // operation that installed it.
  static void updateHook(void* operation, int action, const char* database, const char* table,
                         sqlite3_int64 rowId);

  ASyncManager& messages() { return m_messages; }
  CorePlayer* player() { return m_player; }

 private:
  ASyncManager& m_messages;
  CorePlayer* m_player;
  std::mutex m_statementsLock;
  std::vector<std::shared_ptr<SQLStatementCore>> m_statements;
};

// The engine's exec of a pragma "PRAGMA <name> = <value>", and the first
// column of "PRAGMA <name>" as an integer (0 when no row comes).
int setPragma(sqlite3* db, const std::string& name, std::int64_t value);
int getPragma(sqlite3* db, const std::string& name, std::int64_t* value);

}  // namespace sqlwork
