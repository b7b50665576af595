// player/core/qpcre_strings.cpp: the regular-expression string containers.
#include "player/core/qpcre_strings.h"

#include <cstring>

#include "gc/system_alloc.h"

// Copies text into owned buffers and collects such strings in a growing pointer array, whose
// destructor deletes them, so an appended string must come from new and belong to one list only.
qpcre_string::qpcre_string(const char* source, std::int32_t count) {
  if (source == nullptr || count < 0) return;
  // The extra byte holds the terminator, so a count of 0 with a non-null source still gives an
  // allocated empty text.
  text = static_cast<char*>(Vxgc::systemAlloc(std::size_t(count) + 1, 0));
  std::memcpy(text, source, std::size_t(count));
  text[count] = '\0';
  length = count;
}

qpcre_string::~qpcre_string() {
  if (text != nullptr) Vxgc::systemFree(text);
  text = nullptr;
  length = 0;
}

void* qpcre_string::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }
void qpcre_string::operator delete(void* p) { Vxgc::systemFree(p); }

qpcre_string_list::~qpcre_string_list() {
  // The strings go first, while the array that holds their pointers still exists.
  for (std::int32_t i = 0; i < count; ++i) delete items[i];
  Vxgc::systemFreeIfSet(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

void* qpcre_string_list::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }
void qpcre_string_list::operator delete(void* p) { Vxgc::systemFree(p); }

void qpcre_string_list::append(qpcre_string* item) {
  if (count == capacity) {
    // Capacity runs 0, 8, 16, 32: the ninth append moves eight pointers into an array of 16.
    const std::int32_t grown = capacity == 0 ? 8 : capacity * 2;
    auto* fresh = static_cast<qpcre_string**>(Vxgc::systemAlloc(sizeof(qpcre_string*) * std::size_t(grown), 0));
    if (count > 0) std::memcpy(fresh, items, sizeof(qpcre_string*) * std::size_t(count));
    Vxgc::systemFreeIfSet(items);
    items = fresh;
    capacity = grown;
  }
  items[count++] = item;
}
