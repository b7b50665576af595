// api/sql/sql_statement_operation.h: one execution of an SQLStatement
// ("EXECUTE"): the text prepared as the application's statement (or the
// statement's prepared one reused), the parameters checked against the
// text and bound (never spliced into it), the rows stepped and copied, in
// batches of about 51,200 bytes to the main thread (or handed over in the
// call on a synchronous connection), and the rows changed and the last
// inserted row id reported at the end.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/sql/sql_operations.h"

namespace sqlwork {

class ExecuteSQLStatement final : public BackgroundSQLOperation {
 public:
  static constexpr std::size_t kBatchLimit = 51200;
  // Batches that may wait for the main thread at once (about 3 MB of rows).
  static constexpr std::int32_t kMaxPendingBatches = 64;

  // `sql` none: `next` on the prepared statement.
  ExecuteSQLStatement(std::shared_ptr<SQLConnectionCore> connection, std::shared_ptr<SQLStatementCore> statement,
                      std::optional<std::u16string> sql, std::vector<SQLParameter> parameters, bool reprepare,
                      std::int32_t prefetch, SQLResponder responder, std::int32_t swfVersion,
                      SQLDateSplitter splitDate);

  bool isCancelled() override;
  void releaseConnection() override;

  [[nodiscard]] std::size_t batchesPosted() const { return m_batchesPosted; }

 protected:
  void work(std::atomic<sqlite3*>& database) override;
  void deliver(SQLDelivery& delivery) override;
  void attach() override;
  void detach() override;

 private:
  // Engine instructions between two checks for a cancel during a step.
  static constexpr int kCancelCheckInterval = 1000;

  static int authorize(void* self, int action, const char*, const char*, const char*, const char*);
  // The engine's progress callback: non-zero ends the step as interrupted.
  static int checkCancel(void* self);
  void runOn(sqlite3* db);
  // Checks the parameters against the statement and binds them; the
  // result code.
  int checkAndBind(sqlite3* db, sqlite3_stmt* stmt);
  void fetchRows(sqlite3_stmt* stmt);
  void post(std::vector<SQLRow>& batch);

  std::shared_ptr<SQLStatementCore> m_statement;
  std::optional<std::u16string> m_sql;
  std::vector<SQLParameter> m_parameters;
  bool m_reprepare;
  std::int32_t m_prefetch;
  SQLDateSplitter m_splitDate;
  std::int32_t m_statementType = -1;
  double m_rowsAffected = 0;
  double m_lastInsertRowId = 0;
  bool m_hook = false;
  std::shared_ptr<const SQLColumns> m_columns;
  std::size_t m_batchesPosted = 0;
};

// The message of a parameter-count mismatch and its detail arguments.
SQLErrorReport parameterCountReport(int expected, int given, const std::vector<std::string>& names);

}  // namespace sqlwork
