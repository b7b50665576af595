// api/sql/sql_schema_operation.h: loading the schema of one database of a
// connection ("SCHEMA"): its tables, views, indices and triggers, of one
// type or name when asked, without the engine's own objects, each table
// and view with its column details when asked. Names and types are bound
// into the query and table names read from the file are quoted; rows go to
// the main thread in batches of about 5,200 bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sql/sql_operations.h"

namespace sqlwork {

class GetSQLSchemaOperation final : public BackgroundSQLOperation {
 public:
  static constexpr std::size_t kBatchLimit = 5200;

  // type: "table", "view", "index", "trigger" or none.
  GetSQLSchemaOperation(std::shared_ptr<SQLConnectionCore> connection, SQLResponder responder,
                        std::optional<std::string> type, std::optional<std::string> name, std::string databaseName,
                        bool wantColumns, std::int32_t swfVersion);

  [[nodiscard]] const std::string& query() const { return m_query; }

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;

 private:
  std::optional<std::string> m_type;
  std::optional<std::string> m_name;
  std::string m_databaseName;
  bool m_wantColumns;
  std::string m_query;
};

// The column details of a table or view; empty when its columns cannot be
// read. Changes no setting of the connection it leaves.
std::vector<SQLColumnSchema> loadColumnSchemas(sqlite3* db, const std::string& table,
                                               const std::string& databaseName, bool isView);
// Column details for a schema row of a table or view; nothing for others.
void loadColumnsForRow(sqlite3* db, SQLSchemaRow& row, const std::string& databaseName);

}  // namespace sqlwork
