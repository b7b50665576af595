// player/core/qpcre_strings.h: the two string containers of the player's
// regular-expression support: qpcre_string, a text it owns with its length,
// and qpcre_string_list, a list that owns its strings. Both live in the
// process allocator and free what they own when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

struct qpcre_string {
  // A copy of length bytes of text (null text: an empty string without text).
  qpcre_string(const char* text, std::int32_t length);
  ~qpcre_string();
  qpcre_string(const qpcre_string&) = delete;
  qpcre_string& operator=(const qpcre_string&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  char* text = nullptr;  // NUL-terminated, from the process allocator
  std::int32_t length = 0;
};

struct qpcre_string_list {
  qpcre_string_list() = default;
  // Deletes every item, then the item array.
  ~qpcre_string_list();
  qpcre_string_list(const qpcre_string_list&) = delete;
  qpcre_string_list& operator=(const qpcre_string_list&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Takes ownership of the string.
  void append(qpcre_string* item);

  std::int32_t count = 0;
  std::int32_t capacity = 0;
  qpcre_string** items = nullptr;
};
