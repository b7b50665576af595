// api/sql/sql_schema_operation.cpp: the schema query, its rows and the
// column details of tables and views.
#include "api/sql/sql_schema_operation.h"

#include "api/sql/sql_error_codes.h"

namespace sqlwork {

namespace {

// The runtime text of the detail with its %s filled in order.
std::string formatDetail(std::int32_t detailId, const std::vector<std::string>& arguments) {
  std::string text = sqlRuntimeDetailMessage(detailId);
  std::size_t at = 0;
  for (const std::string& argument : arguments) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, argument);
    // Resuming after the inserted text keeps a "%s" inside an argument from being filled by the
    // next one.
    at += argument.size();
  }
  return text;
}

bool flagCallback(void* out, int columns, char** values, char**) {
  *static_cast<bool*>(out) = columns > 0 && values[0] != nullptr && values[0][0] == '1';
  return false;
}

int pragmaFlagCallback(void* out, int columns, char** values, char** names) {
  return flagCallback(out, columns, values, names) ? 1 : 0;
}

}  // namespace

// The query and the details of a failed lookup are both built here, before any engine work; work()
// then binds and steps, and clears the details once a row was found.
GetSQLSchemaOperation::GetSQLSchemaOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                                             std::optional<std::string> type, std::optional<std::string> name,
                                             std::string databaseName, bool wantColumns, std::int32_t swfVersion)
    : BackgroundSQLOperation(std::move(connection), std::move(responder), true, swfVersion),
      m_type(std::move(type)),
      m_name(std::move(name)),
      m_databaseName(std::move(databaseName)),
      m_wantColumns(wantColumns) {
  const std::string table =
      m_databaseName == "temp" ? "sqlite_temp_master" : sqlQuotedIdentifier(m_databaseName) + ".sqlite_master";
  // The engine's own objects have "sqlite_" in their names. The name and
  // type asked for are bound as ?1 and ?2.
  const char* condition;
  std::vector<std::string> arguments;
  if (m_name && m_type) {
    // Matching tbl_name too lets the name "t" with type "index" find the indexes on table t. The
    // exact name is not filtered here, so "sqlite_sequence" with type "table" can be found,
    // whereas the name-only query leaves it out.
    condition = " where (name = ?1 or (tbl_name = ?1 and tbl_name not like '%sqlite_%')) and type = ?2";
    m_report.detailId = kDetailSchemaNameType;
    arguments = {*m_name, *m_type, m_databaseName};
  } else if (m_name) {
    condition = " where (name = ?1 or tbl_name = ?1) and (tbl_name not like '%sqlite_%')"
                " and (name not like '%sqlite_%')";
    m_report.detailId = kDetailSchemaName;
    arguments = {*m_name, m_databaseName};
  } else if (m_type) {
    // The type stays ?2 though ?1 is absent, so work() can bind it at the same position in both
    // queries that use it.
    condition = " where type = ?2 and (tbl_name not like '%sqlite_%') and (name not like '%sqlite_%')";
    m_report.detailId = kDetailSchemaType;
    arguments = {*m_type, m_databaseName};
  } else {
    condition = " where (tbl_name not like '%sqlite_%') and (name not like '%sqlite_%')";
    m_report.detailId = kDetailSchemaNone;
    arguments = {m_databaseName};
  }
  m_query = "select name, sql, tbl_name, type from " + table + condition + ";";
  m_report.details = formatDetail(m_report.detailId, arguments);
  m_report.detailArguments = std::move(arguments);
}

void GetSQLSchemaOperation::work(std::atomic<sqlite3*>& database) {
  sqlite3* db = database.load();
  sqlite3_stmt* stmt = nullptr;
  // Without a handle nothing is prepared and stmt stays null, which sqlite3_finalize accepts.
  m_resultCode = db == nullptr ? SQLITE_MISUSE : sqlite3_prepare_v2(db, m_query.c_str(), -1, &stmt, nullptr);
  if (m_resultCode != 0) {
    sqlite3_finalize(stmt);
    return;
  }
  if (m_name) sqlite3_bind_text(stmt, 1, m_name->data(), int(m_name->size()), SQLITE_TRANSIENT);
  if (m_type) sqlite3_bind_text(stmt, 2, m_type->data(), int(m_type->size()), SQLITE_TRANSIENT);
  std::shared_ptr<const SQLColumns> columns = SQLColumns::forSchema(stmt);
  std::vector<SQLSchemaRow> batch;
  std::size_t size = 0;
  bool found = false;
  // One block holds the values of a batch's rows, as for statement results.
  auto block = std::make_shared<SQLRowBlock>();
  for (;;) {
    if (isCancelled()) break;
    m_resultCode = sqlite3_step(stmt);
    if (m_resultCode != SQLITE_ROW) break;
    found = true;
    SQLSchemaRow row{SQLRow::copy(stmt, columns, block), std::nullopt};
    // Column details are read after the row is copied: loading them
    // prepares other statements on the connection.
    if (m_wantColumns) loadColumnsForRow(db, row, m_databaseName);
    size += row.row.size;
    batch.push_back(std::move(row));
    // In a synchronous run each row is handed over as it is read; otherwise rows gather until
    // their estimated size reaches kBatchLimit.
    if (synchronous) {
      if (m_connection->delivery != nullptr) m_connection->delivery->addSchemaRows(batch, m_databaseName, false);
      batch.clear();
    } else if (size >= kBatchLimit) {
      auto* message = new BackgroundSQLWorkManager::SchemaResultMessage;
      message->connection = m_connection;
      message->rows = std::move(batch);
      message->databaseName = m_databaseName;
      batch.clear();
      size = 0;
      manager->postMessage(message);
      // The posted rows still refer to the old block. Appending to it could move the value array
      // while the main thread reads it, so the next batch gets a new one.
      block = std::make_shared<SQLRowBlock>();
    }
  }
  if (isCancelled()) {
    // A cancelled query reports an abort whatever the last step returned, and posts no message
    // marked last.
    m_resultCode = SQLITE_ABORT;
  } else if (found) {
    m_report.details.reset();
    if (!synchronous) {
      // This message goes out even with an empty batch, as when the final row filled the previous
      // one, because it carries the end mark.
      auto* message = new BackgroundSQLWorkManager::SchemaResultMessage;
      message->connection = m_connection;
      message->rows = std::move(batch);
      message->databaseName = m_databaseName;
      message->last = true;
      manager->postMessage(message);
    }
  } else {
    // Finding no row counts as a failure, even when neither name nor type was given; the details
    // built by the constructor stay in the report.
    m_resultCode = SQLITE_ERROR;
  }
  sqlite3_finalize(stmt);
}

void GetSQLSchemaOperation::deliver(SQLDelivery& delivery) {
  delivery.deliverSchemaResult(makeReport("SCHEMA"), m_responder);
}

void loadColumnsForRow(sqlite3* db, SQLSchemaRow& row, const std::string& databaseName) {
  // Positions follow the select list in the constructor: 0 name, 1 sql, 2 tbl_name, 3 type.
  const std::optional<std::u16string> type = row.text(3);
  const std::optional<std::u16string> table = row.text(2);
  if (!type || !table) return;
  const bool isTable = type->compare(0, 5, u"table") == 0;
  const bool isView = type->compare(0, 4, u"view") == 0;
  // Other kinds, such as indexes and triggers, keep columnList unset, not empty.
  if (!isTable && !isView) return;
  row.columnList = loadColumnSchemas(db, utf8(*table), databaseName, isView);
}

std::vector<SQLColumnSchema> loadColumnSchemas(sqlite3* db, const std::string& table,
                                               const std::string& databaseName, bool isView) {
  std::vector<SQLColumnSchema> list;
  // The name came from the file: quoted, it selects that table and nothing
  // else, whatever it holds.
  const std::string select =
      "select * from " + sqlQuotedIdentifier(databaseName) + "." + sqlQuotedIdentifier(table) + ";";
  bool full = false;
  sqlite3_exec(db, "PRAGMA full_column_names", pragmaFlagCallback, &full, nullptr);
  // With full names in force a column could come back as "t.id", which the metadata lookup below
  // would not match. Names are settled while preparing, so the setting is changed only around that
  // call.
  if (full) {
    sqlite3_exec(db, "PRAGMA short_column_names = 1", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA full_column_names = 0", nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr);
  // Runs before rc is looked at, so full naming comes back on even when the prepare failed.
  if (full) {
    sqlite3_exec(db, "PRAGMA short_column_names = 0", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA full_column_names = 1", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return list;
  }
  // The statement is never stepped: compiling it is enough to give the column names.
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    SQLColumnSchema column;
    column.name = name != nullptr ? name : "";
    // The metadata call fails for views, so their columns carry only a name and the defaults of
    // SQLColumnSchema.
    if (!isView) {
      const char* declared = nullptr;
      const char* collation = nullptr;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      if (sqlite3_table_column_metadata(db, databaseName.c_str(), table.c_str(), column.name.c_str(), &declared,
                                        &collation, &notNull, &primaryKey, &autoIncrement) != SQLITE_OK)
        continue;
      if (declared != nullptr) column.dataType = declared;
      // Only the exact name NOCASE is told apart; another collation, such as RTRIM, is reported as
      // binary.
      column.collation = collation != nullptr && std::string(collation) == "NOCASE" ? "noCase" : "binary";
      column.primaryKey = primaryKey == 1;
      column.allowNull = notNull == 0;
      column.autoIncrement = autoIncrement == 1;
    }
    list.push_back(std::move(column));
  }
  sqlite3_finalize(stmt);
  return list;
}

}  // namespace sqlwork
