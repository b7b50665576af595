// tools/decl/lexer.cpp: a hand-written scanner with line tracking.
#include "tools/decl/lexer.h"

#include <cctype>

namespace decl {

namespace {

// The parameter is unsigned because std::isalpha is undefined for negative char values.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$'; }
bool identPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; }

// Splits the code point into six-bit groups behind a lead byte that tells the length. 0x20AC takes
// the third branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Lexer {
 public:
  Lexer(const std::string& file, const std::string& src) : file_(file), s_(src) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      // Skipping comes before the end test, so trailing blanks or comments never lead to next(),
      // which reads a character without a bounds check.
      skipSpaceAndComments();
      if (i_ >= s_.size()) break;
      out.push_back(next());
    }
    // The list always closes with an End token, even for empty input, and it carries the last line
    // reached.
    out.push_back(Token{Tok::End, "", line_});
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& msg) const { throw DeclError(Loc{file_, line_}, msg); }

  // Yields a NUL past the end, so lookahead needs no bounds check of its own.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  void skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      // Line comments stop in front of their newline, so it is counted here too.
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '/' && peek(1) == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && peek(1) == '*') {
        // Keeps the opening line for the error, since line_ will have moved to the end of the file
        // by then.
        int start = line_;
        // Steps over both characters so that the star of the opener cannot also serve as the star
        // of the closer.
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == '*' && peek(1) == '/')) {
          if (s_[i_] == '\n') ++line_;
          ++i_;
        }
        if (i_ >= s_.size()) throw DeclError(Loc{file_, start}, "unterminated comment");
        i_ += 2;
      } else {
        break;
      }
    }
  }

  Token next() {
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (identStart(c)) {
      std::size_t b = i_;
      while (i_ < s_.size() && identPart(static_cast<unsigned char>(s_[i_]))) ++i_;
      return Token{Tok::Ident, s_.substr(b, i_ - b), line_};
    }
    // Tested before the punctuators, so ".5" becomes a number and not a dot followed by 5.
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) return number();
    if (c == '"' || c == '\'') return string(static_cast<char>(c));
    // Longer punctuators must be tried before the single characters, or "..." would come out as
    // three dots and "::" as two colons.
    if (c == '.' && peek(1) == '.' && peek(2) == '.') {
      i_ += 3;
      return Token{Tok::Punct, "...", line_};
    }
    if (c == ':' && peek(1) == ':') {
      i_ += 2;
      return Token{Tok::Punct, "::", line_};
    }
    // Signs are punctuators, so "-1" yields two tokens and the number text never starts with a
    // sign.
    static const std::string single = "{}()[];:,.=*<>-@+";
    if (single.find(static_cast<char>(c)) != std::string::npos) {
      ++i_;
      return Token{Tok::Punct, std::string(1, static_cast<char>(c)), line_};
    }
    fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }

  Token number() {
    std::size_t b = i_;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      i_ += 2;
      while (std::isxdigit(static_cast<unsigned char>(peek()))) ++i_;
    } else {
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
      if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
        ++i_;
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
      } else if (peek() == '.' && !std::isalpha(static_cast<unsigned char>(peek(1))) && peek(1) != '.') {
        ++i_;  // "1." is a number; "1.x" or "1..." are not
      }
      if (peek() == 'e' || peek() == 'E') {
        std::size_t save = i_;
        ++i_;
        if (peek() == '+' || peek() == '-') ++i_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) {
          // Returns to the "e" when no exponent digits follow, which makes the check below reject
          // "1e+" as malformed.
          i_ = save;
        } else {
          while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
        }
      }
    }
    // A number must not run into a name: "12px" is an error, not two tokens.
    if (identPart(static_cast<unsigned char>(peek()))) fail("malformed number");
    return Token{Tok::Number, s_.substr(b, i_ - b), line_};
  }

  // Reads exactly n digits, most significant first: "41" gives 4 * 16 + 1 = 65. Fewer digits or
  // the end of input fail through peek().
  std::uint32_t hexDigits(int n) {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
      char h = peek();
      if (!std::isxdigit(static_cast<unsigned char>(h))) fail("bad escape in string");
      v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                           : (std::tolower(h) - 'a' + 10));
      ++i_;
    }
    return v;
  }

  Token string(char quote) {
    int start = line_;
    ++i_;
    std::string out;
    for (;;) {
      // A raw newline ends the string with an error, so a missing quote is reported on its own
      // line instead of swallowing the following ones.
      if (i_ >= s_.size() || s_[i_] == '\n') throw DeclError(Loc{file_, start}, "unterminated string");
      char c = s_[i_++];
      if (c == quote) break;
      if (c != '\\') {
        // Other bytes are copied unchanged, so UTF-8 text in the source stays UTF-8.
        out += c;
        continue;
      }
      char e = peek();
      ++i_;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        // The two digits name a code point, not a raw byte: \xE9 is stored as C3 A9.
        case 'x': appendUtf8(out, hexDigits(2)); break;
        case 'u': {
          std::uint32_t cp = hexDigits(4);
          // Surrogates have no valid UTF-8 form and pairs are not combined, so a character above
          // U+FFFF has to be written literally.
          if (cp >= 0xD800 && cp <= 0xDFFF) fail("surrogate escape in string");
          appendUtf8(out, cp);
          break;
        }
        default: fail(std::string("bad escape \\") + e + " in string");
      }
    }
    return Token{Tok::String, out, start};
  }

  std::string file_;
  // Held by reference, so the source text must outlive the lexer.
  const std::string& s_;
  std::size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> lex(const std::string& file, const std::string& source) { return Lexer(file, source).run(); }

}  // namespace decl
