// tests/vm/builtins/date_test_support.h: a time zone for the length of one
// test (TZ set and the C library's zone data reloaded), and the zones the
// date tests read local time in.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zemplar::test {

// Eight hours west, with daylight saving from the second Sunday of March to
// the first Sunday of November, for every year.
inline constexpr const char* kPacificZone = "PST8PDT,M3.2.0,M11.1.0";
inline constexpr const char* kUtcZone = "UTC0";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_saved) {
      setenv("TZ", m_saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> m_saved;
};

}  // namespace zemplar::test
