// tools/decl/layout.h: slot ids and the 64-bit slot layout the generated code
// assumes, by the VM's rule (vm/core/slot_layout.h). Each side (instances, class object, global object, activation) lays
// out its own slots after the slots of its bases: first the 32-bit words (int,
// uint, Boolean) at 4-byte steps, then the pointer-sized words (atoms, strings,
// namespaces, objects) from the next 8-byte boundary, then the doubles; the area
// is rounded up to 8 bytes. A native type that owns declared slots embeds them
// as its member m_slots (a generated struct of the same layout); other slots
// start at the end of the nearest native type (or zemplar::ScriptObject /
// zemplar::ClassClosure) plus the areas of the compiled classes in between.
#pragma once

#include "tools/decl/diagnostics.h"

namespace decl {

struct Block;

void layOutBlock(Block& block, Diagnostics& diag);

}  // namespace decl
