// api/sql/sql_connection_object.h: the native halves of
// sprax.data.SQLConnection and sprax.data.SQLStatement. A connection object
// owns the connection's shared core (sql_connection_core.h) and is its
// delivery: finished work reaches the script here, as success and update
// events, responder calls, errors, result objects built from rows, and
// schema objects. A statement object owns a statement core and keeps its
// results until getResult takes them. Main thread only; the operations keep
// their script objects alive through holds (sql_script_hold.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "api/sql/sql_connection_core.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ArrayObject;
class ByteArrayObject;
class ResponderObject;
class SQLStatementObject;

class SQLConnectionObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 363;

  SQLConnectionObject(VTable* ivtable, ScriptObject* prototype);
  // Closes the database as the collected connection's close would, and
  // lets go of the statements.
  ~SQLConnectionObject() override;

  [[nodiscard]] const std::shared_ptr<sqlwork::SQLConnectionCore>& sqlCore() const { return m_core; }
  // The SWF version of the content that made the connection.
  [[nodiscard]] std::int32_t swfVersion() const { return m_swfVersion; }

  // ---- natives ----
  bool get_autoCompact();
  std::uint32_t get_cacheSize();
  bool get_connected();
  bool get_inTransaction();
  std::uint32_t get_pageSize();
  double get_totalChanges();
  ScriptObject* getSchemaResult();
  void registerUpdateNotification();
  void unregisterUpdateNotification();
  void internalOpen(Atom reference, String* openMode, bool autoCompact, std::int32_t pageSize,
                    ByteArrayObject* encryptionKey);
  void internalOpenAsync(Atom reference, String* openMode, ResponderObject* responder, bool autoCompact,
                         std::int32_t pageSize, ByteArrayObject* encryptionKey);
  void internalBegin(String* sql, ResponderObject* responder);
  void internalCommit(ResponderObject* responder);
  void internalRollback(ResponderObject* responder);
  void internalSetSavepoint(String* sql, ResponderObject* responder);
  void internalReleaseSavepoint(String* sql, ResponderObject* responder);
  void internalRollbackSavepoint(String* sql, ResponderObject* responder);
  void internalAttach(String* name, Atom reference, ResponderObject* responder, ByteArrayObject* encryptionKey);
  void internalDetach(String* name, ResponderObject* responder);
  void internalAnalyze(String* resourceName, ResponderObject* responder);
  void internalDeanalyze(ResponderObject* responder);
  void internalClean(ResponderObject* responder);
  void internalRekey(ByteArrayObject* newEncryptionKey, ResponderObject* responder);
  void internalLoadSchema(String* type, String* name, String* database, bool includeColumnSchema,
                          ResponderObject* responder);
  void internalClose(ResponderObject* responder);
  void internalCancel(ResponderObject* responder);
  void internalSetCacheSize(std::uint32_t value);
  void internalSetColumnNameStyle(String* value);
  String* internalGetColumnNameStyle();
  double internalGetLastInsertRowID();

  // Builds and queues one "EXECUTE" of the statement (`sql` null: `next`).
  void executeStatement(SQLStatementObject* statement, String* sql, Atom parameters, bool reprepare,
                        std::int32_t prefetch, ScriptObject* responder);
  // The statements bound to this connection.
  void addStatement(SQLStatementObject* statement);
  void removeStatement(SQLStatementObject* statement);

  alignas(8) aot::player::sprax_data_SQLConnection_InstanceSlots m_slots{};

 private:
  class Delivery;
  friend class Delivery;

  void openDatabase(bool synchronous, Atom reference, String* openMode, ScriptObject* responder, bool autoCompact,
                    std::int32_t pageSize, ByteArrayObject* encryptionKey);
  void queueStatementText(std::string sql, const char* operationName, ScriptObject* responder,
                          bool wantDetails = true);
  void dispatchSuccess(const char* operationName, ScriptObject* responder, Atom result);
  void dispatchSchemaObjects(std::vector<sqlwork::SQLSchemaRow>& rows, const std::string& databaseName);
  sqlwork::SQLResponder hold(ScriptObject* responder, ScriptObject* statement = nullptr);

  std::shared_ptr<sqlwork::SQLConnectionCore> m_core;
  std::unique_ptr<Delivery> m_delivery;
  Vxgc::WriteBarrierRC<ArrayObject> m_schemaResults;
  Vxgc::WriteBarrierRC<ScriptObject> m_currentSchemaResult;
  std::vector<SQLStatementObject*> m_statements;  // removed by the statements' destructors
  std::int32_t m_columnNameStyle = 0;              // 0 default, 1 short, 2 long
  std::int32_t m_swfVersion = 10;
};

class SQLConnectionClass final : public PlayerClassClosure {
 public:
  explicit SQLConnectionClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  aot::player::sprax_data_SQLConnection_ClassSlots m_slots{};
};

class SQLStatementObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 364;

  SQLStatementObject(VTable* ivtable, ScriptObject* prototype);
  ~SQLStatementObject() override;

  [[nodiscard]] const std::shared_ptr<sqlwork::SQLStatementCore>& sqlCore() const { return m_core; }
  [[nodiscard]] SQLConnectionObject* connection() const { return m_connection.get(); }
  // The connection's list lost this statement (the connection is going).
  void forgetConnection();

  // ---- natives ----
  ClassClosure* get_itemClass();
  void set_itemClass(ClassClosure* value);
  bool get_prepared();
  SQLConnectionObject* get_sqlConnection();
  void set_sqlConnection(SQLConnectionObject* value);
  ScriptObject* getResult();
  bool isSQLComplete(String* sql);
  bool isExecuting();
  // A run of this statement is in progress inside the current call (a
  // synchronous connection's listener or item class runs within it).
  bool isRunningInCall();
  void internalExecute(String* sql, Atom parameters, bool reprepare, std::int32_t prefetch, ResponderObject* responder);
  void internalNext(std::int32_t prefetch, ResponderObject* responder);
  void internalCancel();

  // ---- deliveries (main thread) ----
  void appendRows(std::vector<sqlwork::SQLRow>& rows);
  void deliverResult(std::int32_t resultCode, double rowsAffected, double lastInsertRowId, ScriptObject* responder);
  // A failed run: the rows it collected belong to no result.
  void dropPendingRows() { m_pendingData = nullptr; }

  alignas(8) aot::player::sprax_data_SQLStatement_InstanceSlots m_slots{};

 private:
  std::shared_ptr<sqlwork::SQLStatementCore> m_core;
  Vxgc::WriteBarrierRC<SQLConnectionObject> m_connection;
  Vxgc::WriteBarrierRC<ClassClosure> m_itemClass;  // null: Object
  Vxgc::WriteBarrierRC<ArrayObject> m_results;
  Vxgc::WriteBarrierRC<ArrayObject> m_pendingData;
  // The interned column names of the last columns items were made for.
  std::shared_ptr<const sqlwork::SQLColumns> m_itemColumns;
  Vxgc::WriteBarrierRC<ArrayObject> m_itemNames;
};

class SQLStatementClass final : public PlayerClassClosure {
 public:
  explicit SQLStatementClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
