// api/sql/sql_records.cpp: copying rows and columns out of the engine.
#include "api/sql/sql_records.h"

#include <cmath>
#include <cstring>

namespace sqlwork {

SQLParameter SQLParameter::number(double value) {
  SQLParameter p;
  // The trip through int32 must not overflow: only values in range go.
  if (value >= -2147483648.0 && value <= 2147483647.0 && double(std::int32_t(value)) == value) {
    p.type = Type::integer;
    p.integer = std::int32_t(value);
  } else {
    p.type = Type::real;
    p.real = value;
  }
  return p;
}

namespace {

std::shared_ptr<const SQLColumns> columnsOf(sqlite3_stmt* stmt, bool schema) {
  auto columns = std::make_shared<SQLColumns>();
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    std::string text = name != nullptr ? name : "";
    if (schema) {
      const std::size_t dot = text.find('.');
      if (dot != std::string::npos) text = text.substr(dot + 1);
    } else {
      for (char& c : text)
        if (c == '.') c = '_';
    }
    columns->names.push_back(std::move(text));
    columns->affinity.push_back(sqlColumnAffinity(stmt, i));
  }
  return columns;
}

}  // namespace

std::shared_ptr<const SQLColumns> SQLColumns::forStatement(sqlite3_stmt* stmt) { return columnsOf(stmt, false); }
std::shared_ptr<const SQLColumns> SQLColumns::forSchema(sqlite3_stmt* stmt) { return columnsOf(stmt, true); }

SQLRow SQLRow::copy(sqlite3_stmt* stmt, std::shared_ptr<const SQLColumns> columns) {
  SQLRow row;
  const std::size_t count = columns->names.size();
  row.values.resize(count);
  row.size = 8 * count;
  for (std::size_t i = 0; i < count; ++i) {
    SQLValue& value = row.values[i];
    const int column = int(i);
    value.storage = sqlite3_column_type(stmt, column);
    switch (value.storage) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        value.number = sqlite3_column_double(stmt, column);
        row.size += 8;
        break;
      case SQLITE_TEXT: {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
        const int bytes = sqlite3_column_bytes16(stmt, column);
        if (text != nullptr) value.text.assign(text, std::size_t(bytes) / 2);
        row.size += std::size_t(bytes) + 2;
        break;
      }
      case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        if (data != nullptr && bytes > 0) value.bytes.assign(data, data + bytes);
        row.size += std::size_t(bytes);
        break;
      }
      default:
        value.storage = SQLITE_NULL;
        break;
    }
  }
  row.columns = std::move(columns);
  return row;
}

std::optional<std::u16string> SQLSchemaRow::text(std::size_t column) const {
  if (column >= row.values.size() || row.values[column].storage != SQLITE_TEXT) return std::nullopt;
  return row.values[column].text;
}

std::string utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > 0) c &= (0x3F >> more);
    while (more-- > 0 && p < end && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

}  // namespace sqlwork
