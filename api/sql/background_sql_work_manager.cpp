// api/sql/background_sql_work_manager.cpp: the connection's worker, its
// messages and the cancel protocol.
#include "api/sql/background_sql_work_manager.h"

namespace sqlwork {

bool BackgroundSQLWork::isCancelled() {
  if (!m_cancelled && manager != nullptr) m_cancelled = manager->isCancelRequested();
  return m_cancelled;
}

BackgroundSQLWorkManager::BackgroundSQLWorkManager(ASyncManager& messages, CorePlayer* player)
    : BackgroundWorkManager(messages, player) {}

BackgroundSQLWorkManager::~BackgroundSQLWorkManager() {
  // The base destructor ends the worker; a cancel never posted goes here.
  delete m_cancel.pendingCancel;
  m_cancel.pendingCancel = nullptr;
}

void BackgroundSQLWorkManager::requestCancel(const std::shared_ptr<SQLConnectionCore>& connection,
                                             SQLResponder responder) {
  {
    MonitorScope scope(m_cancel);
    if (!m_cancel.cancelRequested && m_cancel.pendingCancel == nullptr) {
      auto* message = new CancelMessage;
      message->connection = connection;
      message->responder = std::move(responder);
      m_cancel.pendingCancel = message;
    }
    m_cancel.cancelRequested = true;
    m_cancelRequested = true;
  }
  // Outside the cancel monitor: the queue monitor comes first.
  if (isQueueEmpty()) wakeWorker();
}

void BackgroundSQLWorkManager::setOpenDatabase(sqlite3* handle) {
  MonitorScope scope(m_cancel);
  m_cancel.openHandle = handle;
}

bool BackgroundSQLWorkManager::isCancelRequested() { return m_cancelRequested.load(); }

void BackgroundSQLWorkManager::onIdle() {
  MonitorScope scope(m_cancel);
  CancelMessage* message = m_cancel.pendingCancel;
  if (message == nullptr) return;
  m_cancel.pendingCancel = nullptr;
  message->connection->finalizeStatements();
  message->connection->rollbackIfInTransaction();
  // Posted by the worker loop once the queue's lock is released.
  m_idleMessage = message;
}

NetworkASyncMessageImpl* BackgroundSQLWorkManager::takeIdleMessage() {
  CancelMessage* message = m_idleMessage;
  m_idleMessage = nullptr;
  return message;
}

void BackgroundSQLWorkManager::stop() {
  {
    MonitorScope scope(m_cancel);
    // A cancel not yet reported keeps the worker: its idle report may have
    // been posted before the request, and stopping now would drop the
    // "CANCEL" report. The worker idles out again once it is handled.
    if (m_cancel.cancelRequested) return;
    m_cancel.openHandle = nullptr;
  }
  // The connection has no worker now: its next work makes one, and its
  // collection closes the database itself without asking the message
  // manager (which may be gone by then).
  if (const std::shared_ptr<SQLConnectionCore> connection = m_connection.lock())
    if (connection->managerId == m_id) connection->managerId = -1;
  BackgroundWorkManager::stop();
}

void BackgroundSQLWorkManager::onClosed() {
  m_closing = true;
  if (const std::shared_ptr<SQLConnectionCore> connection = m_connection.lock()) connection->vmGoing = true;
  {
    // The running item is not waited for: an endless query is interrupted
    // so that the worker ends.
    MonitorScope scope(m_cancel);
    if (m_cancel.openHandle != nullptr) sqlite3_interrupt(m_cancel.openHandle);
  }
  shutdownWork(false);
}

void BackgroundSQLWorkManager::onThreadExit() {
  MonitorScope scope(m_cancel);
  if (m_cancel.openHandle != nullptr) {
    // Statements may still hold prepared statements: the handle is freed
    // when the last of them is finalized. The connection no longer names it.
    if (const std::shared_ptr<SQLConnectionCore> connection = m_connection.lock()) {
      sqlite3* expected = m_cancel.openHandle;
      connection->database.compare_exchange_strong(expected, nullptr);
    }
    sqlite3_close_v2(m_cancel.openHandle);
    m_cancel.openHandle = nullptr;
  }
}

void BackgroundSQLWorkManager::processMessage(DataResultMessage& message) {
  if (message.connection->delivery == nullptr) return;
  message.connection->delivery->appendRows(*message.statement, message.rows);
}

void BackgroundSQLWorkManager::processMessage(SchemaResultMessage& message) {
  if (message.connection->delivery != nullptr)
    message.connection->delivery->addSchemaRows(message.rows, message.databaseName, message.last);
}

void BackgroundSQLWorkManager::processMessage(UpdateMessage& message) {
  if (message.connection->delivery != nullptr)
    message.connection->delivery->dispatchUpdateEvent(message.action, message.tableName, message.rowId);
}

void BackgroundSQLWorkManager::processMessage(CancelMessage& message) {
  {
    MonitorScope scope(m_cancel);
    m_cancel.cancelRequested = false;
    m_cancelRequested = false;
  }
  if (message.connection->delivery != nullptr) message.connection->delivery->deliverSuccess("CANCEL", message.responder);
}

}  // namespace sqlwork
