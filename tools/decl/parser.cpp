// tools/decl/parser.cpp: recursive descent over the token list.
#include "tools/decl/parser.h"

#include <fstream>
#include <set>
#include <sstream>

#include "tools/decl/lexer.h"

namespace decl {

namespace {

// Turns the tokens of one source text into a FileAst by recursive descent, with a method for each
// larger construct of the grammar. parseFileAt reads the bytes and hands them to parseFile, which
// lexes them and runs Parser::file. From there package, classDecl, function and activation nest as
// the braces do, each filling its own AST node and returning it by value. They share one cursor,
// i_: a method expects it on the first token of its construct and leaves it just past the last
// one. The first token that does not fit throws DeclError, so a partial tree is never returned.
const std::set<std::string> kAttrWords = {"public", "private", "protected", "internal", "static",
                                          "override", "final", "dynamic", "native"};
// These words end the run of attributes in attrs(), which would otherwise take them for a
// namespace attribute. "use" and "pool" are absent because package() and classDecl() test for them
// before they call attrs().
const std::set<std::string> kDeclWords = {"class", "interface", "function", "var", "const", "namespace", "closure"};

// The cursor only moves forward: where two forms start alike, la(1) decides between them before
// anything is consumed, so no method has to back up. The cursor is not reset either, so an object
// serves for a single call of file().
class Parser {
 public:
  Parser(std::string path, std::vector<Token> toks) : path_(std::move(path)), t_(std::move(toks)) {}

  FileAst file() {
    FileAst f;
    f.path = path_;
    for (;;) {
      if (at(Tok::End)) break;
      // Tags are read before it is known what follows. Those in front of a package go to fileMeta;
      // tags with no package after them end in the error below.
      std::vector<MetaTag> meta = metaTags();
      if (isIdent("package")) {
        if (!meta.empty()) f.fileMeta.insert(f.fileMeta.end(), meta.begin(), meta.end());
        f.packages.push_back(package());
        continue;
      }
      fail("expected 'package'");
    }
    return f;
  }

 private:
  // ---- token helpers ----
  const Token& cur() const { return t_[i_]; }
  // Looking past the end gives the last token again instead of reading out of bounds, so callers
  // may test la(1) anywhere. This needs a non-empty list, and the parsing loops need its last
  // token to be Tok::End, since that is where they stop.
  const Token& la(std::size_t k) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  Loc loc() const { return Loc{path_, cur().line}; }
  bool at(Tok k) const { return cur().kind == k; }
  bool isPunct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
  bool isIdent(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
  [[noreturn]] void fail(const std::string& msg) const {
    std::string got = at(Tok::End) ? "end of file" : "'" + cur().text + "'";
    throw DeclError(loc(), msg + ", found " + got);
  }
  void expect(const char* p) {
    if (!isPunct(p)) fail(std::string("expected '") + p + "'");
    ++i_;
  }
  bool accept(const char* p) {
    if (!isPunct(p)) return false;
    ++i_;
    return true;
  }
  std::string ident(const char* what) {
    if (!at(Tok::Ident)) fail(std::string("expected ") + what);
    return t_[i_++].text;
  }
  std::string dotted(const char* what) {
    std::string s = ident(what);
    // A dot is consumed only when a name follows it. The dot of ".<" therefore stays for type() to
    // find.
    while (isPunct(".") && la(1).kind == Tok::Ident) {
      ++i_;
      s += "." + t_[i_++].text;
    }
    return s;
  }

  // ---- metadata ----
  std::vector<MetaTag> metaTags() {
    std::vector<MetaTag> tags;
    while (isPunct("[")) {
      ++i_;
      // One bracket may hold several tags, and brackets may follow each other: "[A, B(x=1)]" and
      // "[A][B(x=1)]" give the same two tags. "A()" gives a tag without arguments, just like "A".
      for (;;) {
        MetaTag tag;
        tag.loc = loc();
        tag.name = ident("a metadata name");
        if (accept("(")) {
          if (!isPunct(")")) {
            do tag.args.push_back(metaArg());
            while (accept(","));
          }
          expect(")");
        }
        tags.push_back(std::move(tag));
        if (!accept(",")) break;
      }
      expect("]");
    }
    return tags;
  }

  MetaArg metaArg() {
    MetaArg a;
    a.loc = loc();
    // A name is a key only when "=" comes right after it; otherwise it is the value itself and the
    // key stays empty.
    if (at(Tok::Ident) && la(1).kind == Tok::Punct && la(1).text == "=") {
      a.key = t_[i_].text;
      i_ += 2;
    }
    if (at(Tok::String) || at(Tok::Ident)) {
      a.value = t_[i_++].text;
    } else if (at(Tok::Number) || isPunct("-")) {
      // The sign becomes part of the text, so "-5" is stored as the value "-5". literal() and
      // poolBlock() keep the sign in a separate flag instead.
      a.value = accept("-") ? "-" : "";
      if (!at(Tok::Number)) fail("expected a number");
      a.value += t_[i_++].text;
    } else {
      fail("expected a metadata value");
    }
    return a;
  }

  // ---- attributes ----
  Attrs attrs() {
    Attrs a;
    // Attributes may come in any order and may repeat, as each one just sets a flag.
    // Contradictions such as public with private pass here, since only the syntax is checked.
    while (at(Tok::Ident) && !kDeclWords.count(cur().text)) {
      const std::string& w = cur().text;
      if (w == "public") a.isPublic = true;
      else if (w == "private") a.isPrivate = true;
      else if (w == "protected") a.isProtected = true;
      else if (w == "internal") a.isInternal = true;
      else if (w == "static") a.isStatic = true;
      else if (w == "override") a.isOverride = true;
      else if (w == "final") a.isFinal = true;
      else if (w == "dynamic") a.isDynamic = true;
      else if (w == "native") a.isNative = true;
      else {
        // An unknown word is taken as a user namespace, at most one per declaration. Another name
        // must follow it: in "foo function bar" it is the namespace, while in "foo;" it is
        // reported as a missing declaration.
        if (!a.nsName.empty()) fail("more than one namespace attribute");
        if (la(1).kind != Tok::Ident) fail("expected a declaration");
        a.nsName = w;
      }
      ++i_;
    }
    return a;
  }

  // ---- types and literals ----
  TypeExpr type() {
    TypeExpr t;
    t.loc = loc();
    if (accept("*")) {
      t.name = "*";
      return t;
    }
    t.name = dotted("a type");
    // dotted() has stopped before ".<", so for "Vector.<int>" the name is "Vector" and the
    // parameter is parsed by a recursive call. Each nesting level consumes a ">" token of its own.
    if (isPunct(".") && la(1).kind == Tok::Punct && la(1).text == "<") {
      i_ += 2;
      t.param = std::make_shared<TypeExpr>(type());
      expect(">");
    }
    return t;
  }

  Literal literal() {
    Literal l;
    l.loc = loc();
    // The sign is kept apart from the text: "-1" gives negative with the text "1". Only a number
    // or Infinity may follow it, which the check further down enforces for all the other forms.
    if (accept("-")) l.negative = true;
    if (at(Tok::Number)) {
      l.kind = Literal::Kind::Number;
      l.text = t_[i_++].text;
      return l;
    }
    if (at(Tok::Ident) && cur().text == "Infinity") {
      ++i_;
      l.kind = Literal::Kind::Infinity;
      return l;
    }
    if (l.negative) fail("expected a number after '-'");
    if (at(Tok::String)) {
      l.kind = Literal::Kind::String;
      l.text = t_[i_++].text;
      return l;
    }
    std::string w = ident("a literal value");
    if (w == "true") l.kind = Literal::Kind::True;
    else if (w == "false") l.kind = Literal::Kind::False;
    else if (w == "null") l.kind = Literal::Kind::Null;
    else if (w == "undefined") l.kind = Literal::Kind::Undefined;
    else if (w == "NaN") l.kind = Literal::Kind::NaN;
    else {
      // Any other word is kept as a name and is not looked up here.
      l.kind = Literal::Kind::Name;
      l.text = w;
    }
    return l;
  }

  // ---- declarations ----
  PackageAst package() {
    PackageAst p;
    p.loc = loc();
    ++i_;  // package
    if (at(Tok::Ident)) p.name = dotted("a package name");
    expect("{");
    while (!accept("}")) {
      if (at(Tok::End)) fail("expected '}' closing the package");
      std::vector<MetaTag> meta = metaTags();
      if (isIdent("import")) {
        requireNoMeta(meta);
        p.imports.push_back(importDecl());
        continue;
      }
      if (isIdent("use")) {
        requireNoMeta(meta);
        p.useNamespaces.push_back(useDecl());
        continue;
      }
      // "pool" opens a pool block only before "{". Anywhere else it remains an ordinary word that
      // attrs() may read as a namespace.
      if (isIdent("pool") && la(1).kind == Tok::Punct && la(1).text == "{") {
        requireNoMeta(meta);
        poolBlock(p.pool);
        continue;
      }
      // The position is taken after the metadata but before the attributes, so a declaration is
      // located at its first attribute, if it has one, and not at its keyword.
      Loc l = loc();
      Attrs a = attrs();
      std::string w = at(Tok::Ident) ? cur().text : "";
      if (w == "class" || w == "interface") {
        p.classes.push_back(classDecl(std::move(meta), a, l));
      } else if (w == "function") {
        p.functions.push_back(function(std::move(meta), a, l, false));
      } else if (w == "closure") {
        p.closures.push_back(function(std::move(meta), a, l, true));
      } else if (w == "var" || w == "const") {
        p.vars.push_back(var(std::move(meta), a, l));
      } else if (w == "namespace") {
        p.namespaces.push_back(namespaceDecl(std::move(meta), a, l));
      } else {
        fail("expected a declaration");
      }
    }
    return p;
  }

  void requireNoMeta(const std::vector<MetaTag>& meta) {
    if (!meta.empty()) throw DeclError(meta.front().loc, "metadata must precede a definition");
  }

  std::string importDecl() {
    ++i_;
    std::string name = ident("a package name");
    // dotted() would not do here because it leaves a trailing ".*" unread. The star ends the name,
    // so "a.b.*" is returned as "a.b.*" and anything but ";" after it is an error.
    while (accept(".")) {
      if (accept("*")) {
        name += ".*";
        break;
      }
      name += "." + ident("a name");
    }
    expect(";");
    return name;
  }

  std::string useDecl() {
    ++i_;
    if (!isIdent("namespace")) fail("expected 'namespace'");
    ++i_;
    std::string n = ident("a namespace name");
    expect(";");
    return n;
  }

  void poolBlock(std::vector<PoolEntryAst>& out) {
    ++i_;
    expect("{");
    while (!accept("}")) {
      PoolEntryAst e;
      e.loc = loc();
      if (at(Tok::Ident) && la(1).kind == Tok::Punct && la(1).text == "=") {
        e.label = t_[i_].text;
        i_ += 2;
      }
      if (at(Tok::String)) {
        e.kind = PoolEntryAst::Kind::String;
        e.value = t_[i_++].text;
      } else if (at(Tok::Number) || isPunct("-")) {
        e.kind = PoolEntryAst::Kind::Number;
        e.negative = accept("-");
        if (!at(Tok::Number)) fail("expected a number");
        e.value = t_[i_++].text;
      } else {
        e.kind = PoolEntryAst::Kind::Name;
        e.value = ident("a pool constant");
        // The first name turns out to be a namespace only when "::" follows, so it is moved over:
        // "ns::x" ends with nsName "ns" and value "x", while a plain "x" leaves nsName empty.
        if (accept("::")) {
          e.nsName = e.value;
          e.value = ident("a name");
        }
      }
      expect(";");
      out.push_back(std::move(e));
    }
  }

  ClassAst classDecl(std::vector<MetaTag> meta, const Attrs& a, const Loc& l) {
    ClassAst c;
    c.meta = std::move(meta);
    c.attrs = a;
    c.loc = l;
    c.isInterface = cur().text == "interface";
    ++i_;
    c.name = ident("a class name");
    if (isIdent("extends")) {
      ++i_;
      // An interface may extend several others, and these go into the same list that "implements"
      // fills for a class. A class takes a single base.
      if (c.isInterface) {
        do c.interfaces.push_back(type());
        while (accept(","));
      } else {
        c.base = type();
      }
    }
    if (isIdent("implements")) {
      if (c.isInterface) fail("an interface cannot implement");
      ++i_;
      do c.interfaces.push_back(type());
      while (accept(","));
    }
    expect("{");
    while (!accept("}")) {
      if (at(Tok::End)) fail("expected '}' closing the class");
      std::vector<MetaTag> m = metaTags();
      if (isIdent("use")) {
        requireNoMeta(m);
        useDecl();
        continue;
      }
      if (isIdent("pool") && la(1).kind == Tok::Punct && la(1).text == "{") {
        requireNoMeta(m);
        poolBlock(c.pool);
        continue;
      }
      Loc ml = loc();
      Attrs ma = attrs();
      std::string w = at(Tok::Ident) ? cur().text : "";
      if (w == "function") {
        c.functions.push_back(function(std::move(m), ma, ml, false));
      } else if (w == "closure") {
        c.closures.push_back(function(std::move(m), ma, ml, true));
      } else if (w == "var" || w == "const") {
        c.vars.push_back(var(std::move(m), ma, ml));
      } else if (w == "namespace") {
        c.namespaces.push_back(namespaceDecl(std::move(m), ma, ml));
      } else {
        fail("expected a member declaration");
      }
    }
    return c;
  }

  FunctionAst function(std::vector<MetaTag> meta, const Attrs& a, const Loc& l, bool isClosure) {
    FunctionAst f;
    f.meta = std::move(meta);
    f.attrs = a;
    f.loc = l;
    f.isClosure = isClosure;
    ++i_;  // function or closure
    // "get" and "set" mark an accessor only when a name follows. "function get x(" is a getter
    // named x, while "function get(" is a plain function named get. Closures have no accessor
    // form.
    if (!isClosure && at(Tok::Ident) && (cur().text == "get" || cur().text == "set") && la(1).kind == Tok::Ident) {
      f.accessor = cur().text == "get" ? FunctionAst::Accessor::Get : FunctionAst::Accessor::Set;
      ++i_;
    }
    f.name = ident("a function name");
    expect("(");
    if (!isPunct(")")) {
      do {
        // Reached with hasRest set only if a comma followed the rest parameter, so the error
        // points at the parameter after it.
        if (f.hasRest) fail("the rest parameter must be the last");
        Param p;
        p.loc = loc();
        if (accept("...")) {
          f.hasRest = true;
          f.restName = ident("a parameter name");
          if (accept(":")) {
            TypeExpr t = type();
            if (t.name != "Array" && t.name != "*") throw DeclError(t.loc, "a rest parameter is an Array");
          }
          // In a do-while loop this jumps to the accept(",") test, not to the top of the body. The
          // rest parameter is thus left out of params and is recorded only in hasRest and
          // restName.
          continue;
        }
        p.name = ident("a parameter name");
        if (accept(":")) p.type = type();
        if (accept("=")) p.def = literal();
        f.params.push_back(std::move(p));
      } while (accept(","));
    }
    expect(")");
    if (accept(":")) f.returnType = type();
    // An activation block takes the place of the closing ";", which may still follow it. Closures
    // inside the block are parsed by function() again, so they can carry activations of their own.
    if (isIdent("activation")) {
      f.activation = std::make_shared<ActivationAst>(activation());
      accept(";");
    } else {
      expect(";");
    }
    return f;
  }

  ActivationAst activation() {
    ActivationAst act;
    act.loc = loc();
    ++i_;
    expect("{");
    while (!accept("}")) {
      if (at(Tok::End)) fail("expected '}' closing the activation");
      std::vector<MetaTag> m = metaTags();
      Loc l = loc();
      Attrs a = attrs();
      if (isIdent("var") || isIdent("const")) {
        act.vars.push_back(var(std::move(m), a, l));
      } else if (isIdent("closure")) {
        act.closures.push_back(function(std::move(m), a, l, true));
      } else {
        fail("expected 'var', 'const' or 'closure'");
      }
    }
    return act;
  }

  VarAst var(std::vector<MetaTag> meta, const Attrs& a, const Loc& l) {
    VarAst v;
    v.meta = std::move(meta);
    v.attrs = a;
    v.loc = l;
    v.isConst = cur().text == "const";
    ++i_;
    v.name = ident("a variable name");
    if (accept(":")) v.type = type();
    if (accept("=")) v.init = literal();
    expect(";");
    return v;
  }

  NamespaceAst namespaceDecl(std::vector<MetaTag> meta, const Attrs& a, const Loc& l) {
    NamespaceAst n;
    n.meta = std::move(meta);
    n.attrs = a;
    n.loc = l;
    ++i_;
    n.name = ident("a namespace name");
    if (accept("=")) {
      if (!at(Tok::String)) fail("expected the namespace URI");
      n.uri = t_[i_++].text;
    }
    expect(";");
    return n;
  }

  std::string path_;
  std::vector<Token> t_;
  // Index of the next unread token. It is advanced only after the tokens being skipped have been
  // checked, which keeps it from passing the final Tok::End.
  std::size_t i_ = 0;
};

}  // namespace

FileAst parseFile(const std::string& path, const std::string& source) {
  return Parser(path, lex(path, source)).file();
}

FileAst parseFileAt(const std::string& path) {
  // Binary mode hands the lexer the bytes as they are, without any line-end translation by the
  // platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DeclError(Loc{path, 0}, "cannot read the file");
  std::ostringstream s;
  s << in.rdbuf();
  return parseFile(path, s.str());
}

}  // namespace decl
