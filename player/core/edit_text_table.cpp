// player/core/edit_text_table.cpp: the chains of text fields bound to a
// variable name.
#include "player/core/edit_text_table.h"

#include "player/core/c_string_utils.h"

BoundTextField* EditTextTable::find(const char* path) const {
  Word head = 0;
  if (path == nullptr || !lookup(path, &head)) return nullptr;
  return reinterpret_cast<BoundTextField*>(head);
}

void EditTextTable::addEditText(const char* path, BoundTextField* field) {
  if (path == nullptr || field == nullptr) return;
  ++m_changes;
  BoundTextField* head = find(path);
  if (head == field) return;
  // A field already on the chain leaves its place first: linked twice, it
  // would close the chain into a ring.
  for (BoundTextField* at = head; at != nullptr && at->m_nextBound != nullptr; at = at->m_nextBound) {
    if (at->m_nextBound != field) continue;
    at->m_nextBound = field->m_nextBound;
    break;
  }
  field->m_nextBound = head;
  static_cast<void>(insert(duplicateString(path), reinterpret_cast<Word>(field)));
}

bool EditTextTable::removeEditText(const char* path, BoundTextField* field) {
  BoundTextField* head = find(path);
  if (head == nullptr || field == nullptr) return false;
  ++m_changes;
  if (head == field) {
    BoundTextField* next = field->m_nextBound;
    field->m_nextBound = nullptr;
    if (next != nullptr) return insert(duplicateString(path), reinterpret_cast<Word>(next));
    return remove(path);
  }
  for (BoundTextField* at = head; at->m_nextBound != nullptr; at = at->m_nextBound) {
    if (at->m_nextBound != field) continue;
    at->m_nextBound = field->m_nextBound;
    field->m_nextBound = nullptr;
    return true;
  }
  return false;
}
