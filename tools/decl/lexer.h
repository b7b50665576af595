// tools/decl/lexer.h: tokens of the declaration language (.asd files, an
// ActionScript 3 subset without bodies). Keywords are identifiers here; the
// parser gives them meaning by position, so a member may be named like one.
#pragma once

#include <string>
#include <vector>

#include "tools/decl/diagnostics.h"

namespace decl {

enum class Tok {
  Ident,
  String,   // text holds the decoded UTF-8 value
  Number,   // text holds the literal as written
  Punct,    // text holds the punctuator: { } ( ) [ ] ; : , . = * < > - @ ... ::
  End,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  int line = 0;
};

// Throws DeclError for an unterminated string or comment, a bad escape or a
// character that belongs to no token.
std::vector<Token> lex(const std::string& file, const std::string& source);

}  // namespace decl
