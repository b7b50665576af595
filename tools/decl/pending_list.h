// tools/decl/pending_list.h: a block's pending list, the classes and scripts
// whose C++ is not written yet. Each listed class loses its native class entry
// and every method of it (native, hand-written or generated) becomes a stub
// that throws "not implemented" when called; a listed script does the same for
// its initialiser and functions. The ABC bytes stay exactly those of the
// declarations, so the block loads and binds fully while its code is written
// one class at a time; an entry is deleted from the list once its class exists.
#pragma once

#include <string>

#include "tools/decl/diagnostics.h"

namespace decl {

struct Block;

// Reads the list at `path`: one entry per line, a class by its qualified name
// ("Object", "__AS3__.vec.Vector") or a script as "script <file stem>"; "#"
// starts a comment. Reports unknown, duplicate and malformed entries.
void applyPendingList(Block& block, const std::string& path, Diagnostics& diag);

}  // namespace decl
