// tools/decl/pending_list.h: a block's pending list, the classes and scripts
// whose C++ is not written yet, in whole or in part. The ABC bytes stay
// exactly those of the declarations, so the block loads and binds fully while
// its code is written one piece at a time; an entry is narrowed or deleted as
// the pieces are written.
#pragma once

#include <string>

#include "tools/decl/diagnostics.h"

namespace decl {

struct Block;

// Reads the list at `path`, one entry per line ("#" starts a comment):
//   <class>                         nothing of the class is written: no class
//                                   entry, every method a stub
//   <class> [natives] [compiled] [except <name>...]
//                                   the class object is written (class entry
//                                   and factory); its natives (natives) and
//                                   its hand-written compiled methods
//                                   (compiled) are stubs, but the methods
//                                   named after `except`; with `natives` the
//                                   native instance type is not used either
//   script <stem>                   the script's initialiser and functions are stubs
//   script <stem> [natives] [compiled]
//                                   the script's native / compiled functions are stubs
// A hand-written class or script initialiser that is pending in the second
// and fourth forms is generated instead (it stores the slot defaults; a
// script's also creates its classes), so the class or script can still be
// created. Reports unknown, duplicate and malformed entries.
void applyPendingList(Block& block, const std::string& path, Diagnostics& diag);

}  // namespace decl
