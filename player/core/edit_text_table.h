// player/core/edit_text_table.h: EditTextTable, the player's table of text
// fields bound to variables: variable names (C strings, owned with
// VarHashTable::kOwnsKeys) to the text fields. Every field bound to a name
// is on that name's chain, newest first, linked through its BoundTextField
// part; the table keeps the chain's head. The text fields (above this
// layer) derive from BoundTextField, add themselves when bound and remove
// themselves when they go.
#pragma once

#include "player/core/hash_table.h"

class BoundTextField {
 public:
  // The next (older) field bound to the same name; null at the end.
  BoundTextField* m_nextBound = nullptr;
};

class EditTextTable : public VarHashTable {
 public:
  static constexpr std::int32_t kBuckets = 15;
  EditTextTable() : VarHashTable(kBuckets, kOwnsKeys) {}
  ~EditTextTable() override { removeAll(); }

  // The newest field bound to the name; null when none is.
  [[nodiscard]] BoundTextField* find(const char* path) const;
  // The field heads the name's chain (a null name does nothing).
  void addEditText(const char* path, BoundTextField* field);
  // The field leaves the name's chain; the last one takes the name out of
  // the table. False for a null name, a name not in the table or a field
  // not on its chain.
  bool removeEditText(const char* path, BoundTextField* field);
  void removeAll() {
    ++m_changes;
    VarHashTable::removeAll();
  }
  // Counts the changes to the chains: a walk that runs script between two
  // steps compares it to know whether its next link still holds.
  [[nodiscard]] std::uint32_t changes() const { return m_changes; }

 private:
  std::uint32_t m_changes = 0;
};
