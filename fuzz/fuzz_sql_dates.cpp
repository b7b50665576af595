// DATE values from raw bytes: the first 8 bytes are a julian day (any double:
// NaN, infinities, subnormals, extremes) that must split into calendar fields
// in range; the next 28 are seven 32-bit fields bound as a DATE, which must
// bind (or store NULL), step, print as text without overflowing and split
// into fields in range. Fields of a date the engine holds (years 1 to 9999,
// a real day of the month, a time of day) must come back unchanged. Any
// mismatch traps.
#include "sql/engine/engine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void checkFields(const double v[7]) {
  check(v[0] >= -4713 && v[0] <= 9999);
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
  check(sqlBindDate(stmt, 1, f[0], f[1], f[2], f[3], f[4], f[5], f[6]) == SQLITE_OK);
  check(sqlite3_step(stmt) == SQLITE_ROW);
  if (sqlite3_column_type(stmt, 0) == SQLITE_FLOAT) {
    const unsigned char* text = sqlite3_column_text(stmt, 1);
    check(text != nullptr && std::strlen(reinterpret_cast<const char*>(text)) < 32);
    split(sqlite3_column_double(stmt, 0), v);
    bool held = f[0] >= 1 && f[0] <= 9999 && f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= daysIn(f[0], f[1]) &&
                f[3] >= 0 && f[3] <= 23 && f[4] >= 0 && f[4] <= 59 && f[5] >= 0 && f[5] <= 59 && f[6] >= 0 &&
                f[6] <= 999;
    if (held) {
      for (int i = 0; i < 7; ++i) check(v[i] == f[i]);
    }
  } else {
    check(sqlite3_column_type(stmt, 0) == SQLITE_NULL);
  }
  sqlite3_reset(stmt);
  return 0;
}
