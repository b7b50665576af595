// DATE values from raw bytes: the first 8 bytes are a julian day (any double:
// NaN, infinities, subnormals, extremes) that must split into calendar fields
// in range, or into NaN fields when a DATE cannot hold it; the next 28 are
// seven 32-bit fields bound as a DATE, which must bind (or be refused as
// out of range, leaving the parameter NULL), step, print as text without
// overflowing and split into fields in range. Fields of a real date (a
// month of the year, a day of the month, a time of day) must come back
// unchanged over the whole span a DATE holds, and such a date well inside
// it must bind. Any mismatch traps.
#include "sql/engine/engine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The years a DATE holds: after -188450-01-26 12:00, before 179025-09-23
// 12:00.
constexpr int kFirstYear = -188450;
constexpr int kLastYear = 179025;

void checkFields(const double v[7]) {
  if (v[0] != v[0]) {
    for (int i = 1; i < 7; ++i) check(v[i] != v[i]);
    return;
  }
  check(v[0] >= kFirstYear && v[0] <= kLastYear);
  check(v[1] >= 1 && v[1] <= 12);
  check(v[2] >= 1 && v[2] <= 31);
  check(v[3] >= 0 && v[3] <= 23);
  check(v[4] >= 0 && v[4] <= 59);
  check(v[5] >= 0 && v[5] <= 59);
  check(v[6] >= 0 && v[6] <= 999);
}

void split(double julianDay, double v[7]) {
  sqlJulianDayToFields(julianDay, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  checkFields(v);
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

sqlite3_stmt* statement() {
  static sqlite3_stmt* stmt = [] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) abort();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ?1, ?1 || ''", -1, &s, nullptr) != SQLITE_OK) abort();
    return s;
  }();
  return stmt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double v[7];
  double day = 0;
  if (size >= 8) {
    std::memcpy(&day, data, 8);
    split(day, v);
    data += 8;
    size -= 8;
  }
  if (size < 28) return 0;
  int32_t f[7];
  std::memcpy(f, data, sizeof f);

  sqlite3_stmt* stmt = statement();
  const int bound = sqlBindDate(stmt, 1, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  check(bound == SQLITE_OK || bound == SQLITE_MISMATCH);
  const bool real = f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= daysIn(f[0], f[1]) && f[3] >= 0 &&
                    f[3] <= 23 && f[4] >= 0 && f[4] <= 59 && f[5] >= 0 && f[5] <= 59 && f[6] >= 0 && f[6] <= 999;
  if (real && f[0] > kFirstYear && f[0] < kLastYear) check(bound == SQLITE_OK);
  check(sqlite3_step(stmt) == SQLITE_ROW);
  if (sqlite3_column_type(stmt, 0) == SQLITE_FLOAT) {
    check(bound == SQLITE_OK);
    const unsigned char* text = sqlite3_column_text(stmt, 1);
    check(text != nullptr && std::strlen(reinterpret_cast<const char*>(text)) < 32);
    split(sqlite3_column_double(stmt, 0), v);
    check(v[0] == v[0]);
    if (real) {
      for (int i = 0; i < 7; ++i) check(v[i] == f[i]);
    }
  } else {
    check(sqlite3_column_type(stmt, 0) == SQLITE_NULL);
  }
  sqlite3_reset(stmt);
  return 0;
}
