// tools/decl/lower.h: turns a checked block model into the symbolic ABC model:
// one method_info per method in index order, metadata, the class list in
// registry order, scripts in load order and a body (without code) for every
// method that needs an activation. Markers other than passed-through metadata
// leave no trace in the block.
#pragma once

#include "tools/abcwriter/abc_model.h"

namespace decl {

struct Block;
struct ClassDef;
struct TypeRef;

abc::AbcFile lowerBlock(const Block& block);

// The multiname naming a type (absent for `*`).
std::optional<abc::Multiname> typeMultiname(const TypeRef& t);
abc::Multiname classMultiname(const ClassDef& c);
// A public name (the package namespace of the top level): what the clone
// and call recipes read and call.
abc::Multiname publicName(const std::string& name);

}  // namespace decl
