// player/core/edit_text_table.h: EditTextTable, the player's table of text
// fields bound to variables: variable names (C strings, owned with
// VarHashTable::kOwnsKeys) to the text fields. Lookups and binding are the
// text-field helpers'; the table adds nothing to VarHashTable but the
// destruction that empties it while its own operations are still in force.
#pragma once

#include "player/core/hash_table.h"

class EditTextTable : public VarHashTable {
 public:
  static constexpr std::int32_t kBuckets = 15;
  EditTextTable() : VarHashTable(kBuckets, kOwnsKeys) {}
  ~EditTextTable() override { removeAll(); }
};
