// tools/decl/parser.h: the recursive-descent parser of .asd files. It checks
// syntax only; names, types and markers are checked by the model.
#pragma once

#include <string>

#include "tools/decl/ast.h"

namespace decl {

// Throws DeclError (file:line) at the first syntax error.
FileAst parseFile(const std::string& path, const std::string& source);

// Reads the file and parses it; a file that cannot be read is an error too.
FileAst parseFileAt(const std::string& path);

}  // namespace decl
