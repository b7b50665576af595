// api/sql/sql_error_codes.h: the fixed texts and numbers of SQL failures as
// the script sees them: the error id of an engine result code, the
// runtime's own detail messages (1001 to 1011), and the quoting of names and
// texts that the runtime's own statements carry, so that a name taken from
// a script or a file never changes what the statement does.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sqlwork {

// The runtime's detail identifiers, beside the engine's 2001 to 2511.
enum SQLRuntimeDetail : std::int32_t {
  kDetailConnectionClosed = 1001,
  kDetailDatabaseNotOpen = 1002,
  kDetailParameterNames = 1003,
  kDetailParameterCount = 1004,
  kDetailAutoCompact = 1005,
  kDetailPageSize = 1006,
  kDetailSchemaNameType = 1007,
  kDetailSchemaName = 1008,
  kDetailSchemaType = 1009,
  kDetailSchemaNone = 1010,
  kDetailKeyForPlainDatabase = 1011,
};

// The script error id of an engine result code (1 gives 3115, 26 gives
// 3138, 102 gives 3143); -1 for codes without one (0, 9, 12, 27..101...).
[[nodiscard]] std::int32_t sqlResultCodeToErrorId(std::int32_t resultCode);
// The text of a runtime detail identifier; empty for other numbers.
[[nodiscard]] const char* sqlRuntimeDetailMessage(std::int32_t detailId);

// 'text' with every ' doubled: an SQL string literal.
[[nodiscard]] std::string sqlQuotedLiteral(std::string_view text);
// "name" with every " doubled: an SQL identifier, whatever it holds.
[[nodiscard]] std::string sqlQuotedIdentifier(std::string_view name);

}  // namespace sqlwork
