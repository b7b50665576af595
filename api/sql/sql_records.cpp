// api/sql/sql_records.cpp: copying rows and columns out of the engine.
#include "api/sql/sql_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sqlwork {

// Copies engine results into records that outlive the statement, and supplies the number typing
// and text conversions that go with them. SQLRow::copy takes its column count from a shared
// SQLColumns and has SQLRowBlock::append read the statement's current row; append places text and
// blob bytes through store, and the row finds its values by index in the block it keeps alive. The
// engine's own pointers do not last past the next step, so a row must be copied before the
// statement moves on.
SQLParameter SQLParameter::number(double value) {
  SQLParameter p;
  // The trip through int32 must not overflow: only values in range go.
  if (value >= -2147483648.0 && value <= 2147483647.0 && double(std::int32_t(value)) == value) {
    // 3.0 is kept here as 3; 2.5 truncates to 2, compares unequal and becomes real, as does NaN,
    // which fails the range test.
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
      // Only the first dot counts: "t.a.b" becomes "a.b", and a name without a dot stays whole.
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

std::size_t SQLRowBlock::append(sqlite3_stmt* stmt, std::size_t count, std::size_t& size) {
  const std::size_t first = m_values.size();
  m_values.resize(first + count);
  // The estimate is 8 bytes a column plus the payload: the row (5, 'ab', NULL) adds 24 + 8 + 6 =
  // 38.
  size += 8 * count;
  for (std::size_t i = 0; i < count; ++i) {
    SQLValue& value = m_values[first + i];
    const int column = int(i);
    // The type is read before the value, since a conversion by the text or blob calls can leave it
    // undefined.
    value.storage = sqlite3_column_type(stmt, column);
    switch (value.storage) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        value.number = sqlite3_column_double(stmt, column);
        size += 8;
        break;
      case SQLITE_TEXT: {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
        const int bytes = sqlite3_column_bytes16(stmt, column);
        const std::size_t units = std::size_t(bytes) / 2;
        // Empty text keeps a null pointer and length 0 but stays SQLITE_TEXT, so it remains
        // distinct from NULL.
        if (text != nullptr && units > 0) {
          value.data = store(text, 2 * units);
          value.length = std::uint32_t(2 * units);
        }
        size += std::size_t(bytes) + 2;
        break;
      }
      case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        if (data != nullptr && bytes > 0) {
          value.data = store(data, std::size_t(bytes));
          value.length = std::uint32_t(bytes);
        }
        size += std::size_t(bytes);
        break;
      }
      default:
        value.storage = SQLITE_NULL;
        break;
    }
  }
  return first;
}

const void* SQLRowBlock::store(const void* data, std::size_t bytes) {
  // Runs start at even offsets: text is read as 16-bit units.
  const std::size_t rounded = (bytes + 1) & ~std::size_t(1);
  if (rounded > m_chunkSize - m_used) {
    // A run over 16 KiB gets its own allocation and m_chunk stays as it was, so smaller runs go on
    // filling the space left there.
    if (rounded > kChunkSize / 4) {
      m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(rounded));
      std::memcpy(m_chunks.back().get(), data, bytes);
      return m_chunks.back().get();
    }
    // The rest of the old chunk is given up. A first value of 3001 bytes rounds to 3002, so the
    // size goes from 1024 through 2048 to 4096.
    m_chunkSize = m_chunkSize == 0 ? kFirstChunkSize : std::min(2 * m_chunkSize, kChunkSize);
    while (m_chunkSize < rounded) m_chunkSize *= 2;
    m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(m_chunkSize));
    m_chunk = m_chunks.back().get();
    m_used = 0;
  }
  std::uint8_t* at = m_chunk + m_used;
  std::memcpy(at, data, bytes);
  m_used += rounded;
  return at;
}

void SQLRowBlock::clear() {
  m_values.clear();
  // Moving the owner leaves the bytes in place, so m_chunk and m_chunkSize still describe the kept
  // chunk. If only oversized runs were stored, m_chunk is null and nothing is kept.
  std::unique_ptr<std::uint8_t[]> kept;
  for (auto& chunk : m_chunks)
    if (chunk.get() == m_chunk) kept = std::move(chunk);
  m_chunks.clear();
  if (kept != nullptr) m_chunks.push_back(std::move(kept));
  m_used = 0;
}

SQLRow SQLRow::copy(sqlite3_stmt* stmt, std::shared_ptr<const SQLColumns> columns,
                    const std::shared_ptr<SQLRowBlock>& block) {
  SQLRow row;
  row.count = columns->names.size();
  row.first = block->append(stmt, row.count, row.size);
  row.block = block;
  row.columns = std::move(columns);
  return row;
}

SQLRow SQLRow::copy(sqlite3_stmt* stmt, std::shared_ptr<const SQLColumns> columns) {
  return copy(stmt, std::move(columns), std::make_shared<SQLRowBlock>());
}

std::optional<std::u16string> SQLSchemaRow::text(std::size_t column) const {
  const std::span<const SQLValue> values = row.values();
  if (column >= values.size() || values[column].storage != SQLITE_TEXT) return std::nullopt;
  return std::u16string(values[column].text());
}

std::string utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins the pair and steps over its second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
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
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    if (more > 0) c &= (0x3F >> more);
    while (more-- > 0 && p < end && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits into
    // D83D and DE00.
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
