// tools/decl/checks.h: checks that compare declarations with each other, which
// the loader itself does not make on builtin blocks: id order of bases and
// interfaces, final bases, duplicate names, overrides and interface
// implementations with their signatures, native bindings, recipes and pending
// methods in strict builds.
#pragma once

#include "tools/decl/diagnostics.h"

namespace decl {

struct Block;

void checkBlock(Block& block, Diagnostics& diag);

}  // namespace decl
