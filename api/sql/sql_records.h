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
#include <span>
#include <string>
#include <string_view>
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

// One copied value of a row. Its text and bytes live in the row block that
// holds the row, as long as the block.
struct SQLValue {
  std::int32_t storage = SQLITE_NULL;  // 1 integer, 2 float, 3 text, 4 blob, 5 null
  std::uint32_t length = 0;            // of the text or bytes, in bytes
  double number = 0;
  const void* data = nullptr;

  [[nodiscard]] std::u16string_view text() const {
    return storage == SQLITE_TEXT && data != nullptr ? std::u16string_view(static_cast<const char16_t*>(data), length / 2)
                                                     : std::u16string_view();
  }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return storage == SQLITE_BLOB && data != nullptr
               ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length)
               : std::span<const std::uint8_t>();
  }
};

// The copied values of many rows in one place: the value records in one
// array and every text and byte run in a few large chunks, so that copying
// a row costs no allocation of its own and a batch is freed in a few calls.
// Rows refer to their values by index, so the array may grow while rows are
// out; chunks never move, so the views stay valid.
class SQLRowBlock {
 public:
  // Room for this many values before the array grows.
  explicit SQLRowBlock(std::size_t values = 0) { m_values.reserve(values); }
  [[nodiscard]] std::size_t valueCount() const { return m_values.size(); }
  // Copies the current row of the statement (count columns); returns the
  // index of its first value and adds the row's batching estimate to size.
  std::size_t append(sqlite3_stmt* stmt, std::size_t count, std::size_t& size);
  [[nodiscard]] const SQLValue* values(std::size_t first) const { return m_values.data() + first; }
  // Drops every value, keeping the chunk being filled: only while no row
  // refers to the block.
  void clear();

 private:
  // Chunks start small (a block may hold one row) and double up to the
  // largest size; a value larger than a quarter of that gets its own.
  static constexpr std::size_t kFirstChunkSize = 1024;
  static constexpr std::size_t kChunkSize = 64 * 1024;
  const void* store(const void* data, std::size_t bytes);

  std::vector<SQLValue> m_values;
  std::vector<std::unique_ptr<std::uint8_t[]>> m_chunks;
  std::uint8_t* m_chunk = nullptr;  // the chunk being filled
  std::size_t m_chunkSize = 0;
  std::size_t m_used = 0;           // of the chunk being filled
};

struct SQLRow {
  std::shared_ptr<const SQLColumns> columns;
  std::shared_ptr<const SQLRowBlock> block;  // holds the values
  std::size_t first = 0;                     // index of the row's first value in the block
  std::size_t count = 0;
  std::size_t size = 0;  // the batching estimate

  [[nodiscard]] std::span<const SQLValue> values() const {
    return count == 0 ? std::span<const SQLValue>() : std::span<const SQLValue>(block->values(first), count);
  }

  // Copies the current row of the statement into the block.
  static SQLRow copy(sqlite3_stmt* stmt, std::shared_ptr<const SQLColumns> columns,
                     const std::shared_ptr<SQLRowBlock>& block);
  // Copies the current row of the statement into a block of its own.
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

std::string utf8(std::u16string_view text);
std::u16string utf16(const std::string& text);

}  // namespace sqlwork
