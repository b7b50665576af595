// tools/decl/names.h: C++ names of generated code. Every compiled function is a
// static member of a struct named after its class or script,
// aot::<block>::<pkg_Class>::<name>; names derive from the ActionScript names
// and are checked for collisions, so a generated name is never ambiguous.
#pragma once

#include <string>

#include "tools/decl/diagnostics.h"

namespace decl {

struct Block;

// Member names: iinit, cinit, init (scripts), name (public), s_name (static),
// get_x / set_x, <Ns>_name (user namespace), p_ private, pr_ protected, i_
// internal, fn_label (closures); '$' becomes '_', C++ keywords get a trailing '_'.
void assignCppNames(Block& block, Diagnostics& diag);

bool isCppKeyword(const std::string& s);
bool isIdentifier(const std::string& s);
// An identifier made from any text ("%[0-9]" -> "s_0_9"); may be empty of
// meaning but is always a valid C++ identifier prefix.
std::string constantName(const std::string& text);
// '$' and '.' become '_', keywords get a trailing '_'.
std::string cppIdent(const std::string& name);

}  // namespace decl
