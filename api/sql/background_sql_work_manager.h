// api/sql/background_sql_work_manager.h: the worker of one asynchronous SQL
// connection (a BackgroundWorkManager of its own), the interface of its
// work items, the messages that carry rows, schema rows, row changes and
// the end of a cancel to the main thread, and the cancel protocol: a
// request marks the manager cancelled; when the worker next goes idle it
// finalizes the connection's statements, rolls back an open transaction
// and posts one CancelMessage, whose delivery clears the mark and reports
// "CANCEL". Items that ask isCancelled meanwhile stop with code 4.
//
// Locks: the base's queue monitor, then the cancel monitor (onIdle takes it
// inside the queue monitor); the cancel monitor is never held while script
// runs or while waiting for the worker.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/files/background_work_manager.h"
#include "api/sql/sql_connection_core.h"

namespace sqlwork {

class BackgroundSQLWorkManager;

class BackgroundSQLWork : public BackgroundWork {
 public:
  virtual void releaseConnection() {}
  virtual void completeSynchronously(CorePlayer* player) = 0;
  virtual void runSynchronously() = 0;
  // Once true, stays true for the item. Only the thread running the item
  // asks.
  virtual bool isCancelled();

  BackgroundSQLWorkManager* manager = nullptr;
  bool synchronous = false;

 protected:
  bool m_cancelled = false;
};

class BackgroundSQLWorkManager final : public BackgroundWorkManager {
 public:
  struct CancelMessage;
  struct CancelState {
    CancelMessage* pendingCancel = nullptr;
    bool cancelRequested = false;
    sqlite3* openHandle = nullptr;
  };

  struct DataResultMessage final : NetworkASyncMessage<DataResultMessage, BackgroundSQLWorkManager> {
    // Handled or dropped, the batch no longer holds its poster back.
    ~DataResultMessage() override {
      if (statement != nullptr) statement->batchDone();
    }
    std::shared_ptr<SQLConnectionCore> connection;
    std::shared_ptr<SQLStatementCore> statement;
    std::vector<SQLRow> rows;
  };
  struct SchemaResultMessage final : NetworkASyncMessage<SchemaResultMessage, BackgroundSQLWorkManager> {
    std::shared_ptr<SQLConnectionCore> connection;
    std::vector<SQLSchemaRow> rows;
    std::string databaseName;
    bool last = false;
  };
  struct UpdateMessage final : NetworkASyncMessage<UpdateMessage, BackgroundSQLWorkManager> {
    std::shared_ptr<SQLConnectionCore> connection;
    std::int32_t action = 0;
    double rowId = 0;
    std::string tableName;
  };
  struct CancelMessage final : NetworkASyncMessage<CancelMessage, BackgroundSQLWorkManager> {
    std::shared_ptr<SQLConnectionCore> connection;
    SQLResponder responder;
  };

  BackgroundSQLWorkManager(ASyncManager& messages, CorePlayer* player);
  ~BackgroundSQLWorkManager() override;

  // Main thread: marks the manager cancelled; the first request of a round
  // prepares the CancelMessage (a second one merges into it).
  void requestCancel(const std::shared_ptr<SQLConnectionCore>& connection, SQLResponder responder);
  // Worker: the handle the connection holds open (closed at shut-down).
  void setOpenDatabase(sqlite3* handle);
  // Main thread, before startThread: the connection the worker serves,
  // told when the teardown closes the worker.
  void setConnection(const std::shared_ptr<SQLConnectionCore>& connection) { m_connection = connection; }
  [[nodiscard]] bool isCancelRequested();
  // Any thread: the player's teardown has closed the manager, or the
  // message manager went: nothing it posts is delivered any more.
  [[nodiscard]] bool isClosing() const { return m_closing.load() || m_closed.load(); }

  // The idle time-out: only the worker ends; the database stays open for
  // the connection's next worker. Nothing happens while a cancel waits to
  // be reported.
  void stop() override;
  // The player's teardown closes the manager with the message manager's
  // lock held: the running item is interrupted and left to finish (it may
  // be posting), and the worker closes the open database when it ends.
  void onClosed() override;

  void processMessage(DataResultMessage& message);
  void processMessage(SchemaResultMessage& message);
  void processMessage(UpdateMessage& message);
  void processMessage(CancelMessage& message);
  using BackgroundWorkManager::processMessage;

 protected:
  void onIdle() override;
  NetworkASyncMessageImpl* takeIdleMessage() override;
  // Closes the open database: no item can use it any more.
  void onThreadExit() override;

 private:
  Monitor<CancelState> m_cancel;
  // cancelRequested, written under the monitor and read without it: the
  // worker asks once or twice per row stepped.
  std::atomic<bool> m_cancelRequested{false};
  CancelMessage* m_idleMessage = nullptr;  // worker only
  std::atomic<bool> m_closing{false};
  std::weak_ptr<SQLConnectionCore> m_connection;
};

}  // namespace sqlwork
