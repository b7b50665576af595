// api/sql/sql_records.h: the plain records that SQL work hands between the
// main thread and a connection's worker: typed statement parameters (made
// on the main thread, bound on the worker), result columns and copied rows
// (made on the worker, turned into script values on the main thread),
// schema rows with their column details, and the error report of a failed
// operation. None of them refers to a script object.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/engine/engine.h"

namespace sqlwork {

// One statement parameter, by name (as the SQL text writes it, prefix
// included) or by 0-based position.
struct SQLParameter {
  enum class Type : std::int32_t { integer = 0, real, text, object, null, boolean, date, xml, xmlList };
  std::optional<std::u16string> name;
  std::int32_t index = 0;
  Type type = Type::null;
  std::int32_t integer = 0;  // integer, boolean
  double real = 0;           // real; date: the script time value in ms
  std::u16string text;       // text, xml, xmlList
  std::vector<std::uint8_t> bytes;  // object: its AMF bytes

  // A script number: INTEGER when it survives the trip through a 32-bit
  // integer, else REAL (fractions, NaN, infinities, large values).
  static SQLParameter number(double value);
};

// The calendar parts a DATE parameter binds: local time of the script time
// value, from the virtual machine's date arithmetic.
struct SQLDateParts {
  int year, month, day, hours, minutes, seconds, milliseconds;
};
// Local-time parts of a script time value (already truncated or NaN); the
// script layer supplies it. NaN gives NaN-derived parts (0s).
using SQLDateSplitter = SQLDateParts (*)(double timeValue);

// The columns of a result: names and affinity letters.
struct SQLColumns {
  std::vector<std::string> names;
  std::vector<char> affinity;

  // Statement results: engine names with every '.' made '_'.
  static std::shared_ptr<const SQLColumns> forStatement(sqlite3_stmt* stmt);
  // Schema results: each name after its first '.'.
  static std::shared_ptr<const SQLColumns> forSchema(sqlite3_stmt* stmt);
};

// One copied value of a row.
struct SQLValue {
  std::int32_t storage = SQLITE_NULL;  // 1 integer, 2 float, 3 text, 4 blob, 5 null
  double number = 0;
  std::u16string text;
  std::vector<std::uint8_t> bytes;
};

struct SQLRow {
  std::shared_ptr<const SQLColumns> columns;
  std::vector<SQLValue> values;
  std::size_t size = 0;  // the batching estimate

  // Copies the current row of the statement.
  static SQLRow copy(sqlite3_stmt* stmt, std::shared_ptr<const SQLColumns> columns);
};

struct SQLColumnSchema {
  std::string name;
  std::optional<std::string> dataType;
  std::string collation = "binary";  // or "noCase"
  bool primaryKey = false;
  bool allowNull = true;
  bool autoIncrement = false;
};

// A row of the schema query: name, sql, tbl_name and type, with the
// column details of a table or view when they were asked for.
struct SQLSchemaRow {
  SQLRow row;
  std::optional<std::vector<SQLColumnSchema>> columnList;
  // The text of column i, or none for NULL.
  [[nodiscard]] std::optional<std::u16string> text(std::size_t column) const;
};

// What a failed operation reports.
struct SQLErrorReport {
  std::int32_t resultCode = 0;
  const char* operationName = "";
  std::optional<std::string> details;
  std::int32_t detailId = -1;
  std::vector<std::string> detailArguments;
};

std::string utf8(const std::u16string& text);
std::u16string utf16(const std::string& text);

}  // namespace sqlwork
