// api/sql/sql_error_codes.cpp: result codes to error ids, detail texts and
// quoting.
#include "api/sql/sql_error_codes.h"

namespace sqlwork {

// Turns numeric failures into what a script sees, and prepares names and texts for insertion into
// SQL. The parts are independent and keep no changing state: a switch from result code to error
// id, a table of message templates indexed by detail id, and one quoting routine behind two
// wrappers that differ only in the mark. Callers have to expect -1 from the switch, which is also
// the answer for success.
std::int32_t sqlResultCodeToErrorId(std::int32_t resultCode) {
  // Codes 1 to 26 map onto 3115 and up, except that 10 (I/O) and 11
  // (malformed) sit apart from their neighbours and 9 and 12 have none.
  switch (resultCode) {
    case 1: return 3115;
    case 2: return 3116;
    case 3: return 3117;
    case 4: return 3118;
    case 5: return 3119;
    case 6: return 3120;
    case 7: return 3121;
    case 8: return 3122;
    case 10: return 3128;
    case 11: return 3123;
    case 13: return 3124;
    case 14: return 3125;
    case 15: return 3126;
    case 16: return 3127;
    case 17: return 3129;
    case 18: return 3130;
    case 19: return 3131;
    case 20: return 3132;
    case 21: return 3133;
    case 22: return 3134;
    case 23: return 3135;
    case 24: return 3136;
    case 25: return 3137;
    case 26: return 3138;
    case 102: return 3143;
    default: return -1;
  }
}

const char* sqlRuntimeDetailMessage(std::int32_t detailId) {
  static const char* const kTexts[] = {
      "Connection closed.",
      "Database must be open to perform this operation.",
      "Parameter mismatch missing parameters",
      "Parameter mismatch missing values.",
      "Auto compact could not be turned on.",
      "The pageSize value could not be set.",
      "The schema object with name '%s' of type '%s' in database '%s' was not found.",
      "The schema object with name '%s' in database '%s' was not found.",
      "No schema objects with type '%s' in database '%s' were found.",
      "No schema objects in database '%s' were found.",
      "An encryption key cannot be specified when the database is not encrypted.",
  };
  // Guards the array index. The ids run without a gap and the texts stand in the same order, so
  // 1003 reads entry 2; a new id needs its text at the matching place. Templates with %s are
  // returned unfilled.
  if (detailId < kDetailConnectionClosed || detailId > kDetailKeyForPlainDatabase) return "";
  return kTexts[detailId - kDetailConnectionClosed];
}

namespace {

std::string quoted(std::string_view text, char mark) {
  std::string out;
  out.reserve(text.size() + 2);
  out += mark;
  for (char c : text) {
    out += c;
    // A doubled mark does not end the quoted text: with ' as the mark, it's becomes 'it''s'. Empty
    // text gives just the two outer marks.
    if (c == mark) out += mark;
  }
  out += mark;
  return out;
}

}  // namespace

std::string sqlQuotedLiteral(std::string_view text) { return quoted(text, '\''); }
std::string sqlQuotedIdentifier(std::string_view name) { return quoted(name, '"'); }

}  // namespace sqlwork
