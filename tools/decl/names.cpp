// tools/decl/names.cpp: name derivation and collision checks.
#include "tools/decl/names.h"

#include <cctype>
#include <map>
#include <set>

#include "tools/decl/model.h"

namespace decl {

namespace {

// cppIdent appends an underscore to any name in this set and isIdentifier rejects it, so a new
// name used by the generated code at that scope belongs here as well.
const std::set<std::string> kKeywords = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    // Names the generated code itself uses inside the structs' scope.
    "std", "zemplar", "aot", "NULL", "assert", "offsetof"};

// Constructors and initializers get fixed names, so a method of that name in the same struct
// collides with them. For accessors and plain methods the prefixes go on before cppIdent runs, so
// a static method delete becomes s_delete, while an unprefixed instance method delete becomes
// delete_.
std::string memberName(const MethodDef& m) {
  std::string s = m.isStatic ? "s_" : "";
  switch (m.role) {
    case MethodRole::Constructor: return "iinit";
    case MethodRole::ClassInit: return "cinit";
    case MethodRole::ScriptInit: return "init";
    case MethodRole::Closure: return "fn_" + cppIdent(m.name);
    case MethodRole::Getter: return cppIdent(s + m.nsPrefix + "get_" + m.name);
    case MethodRole::Setter: return cppIdent(s + m.nsPrefix + "set_" + m.name);
    default: return cppIdent(s + m.nsPrefix + m.name);
  }
}

// Names of one generated struct, with the declaration that claimed each.
class Scope {
 public:
  Scope(std::string owner, Diagnostics& diag) : owner_(std::move(owner)), diag_(diag) {
    // Reserved up front with an empty Loc; claim reads the empty file name as the sign that the
    // clash is with a helper and not with a declaration.
    for (const char* reserved : {"iinit_defaults", "cinit_defaults", "init_defaults"}) taken_[reserved] = Loc{};
  }
  void claim(MethodDef* m) {
    // The name is stored even when it collides, and the first claimant keeps its entry in the map,
    // so every later clash is reported against that first declaration.
    m->cppName = memberName(*m);
    auto [it, fresh] = taken_.emplace(m->cppName, m->loc);
    if (fresh) return;
    diag_.error(m->loc, "the generated name " + owner_ + "::" + m->cppName + " of " + m->displayName() +
                            " collides with " + (it->second.file.empty() ? "a generated helper" : it->second.str()));
  }

 private:
  std::string owner_;
  Diagnostics& diag_;
  std::map<std::string, Loc> taken_;
};

// Nested closures are claimed in the same scope as their method, so two closures with the same
// name clash even when they sit in different methods of one class.
void claimAll(Scope& scope, MethodDef* m) {
  scope.claim(m);
  // Only closures whose direct parent is this method are followed; deeper ones are reached through
  // their own parent.
  for (MethodDef* c : m->closures)
    if (c->outer == m) claimAll(scope, c);
}

}  // namespace

bool isCppKeyword(const std::string& s) { return kKeywords.count(s) != 0; }

bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return !isCppKeyword(s);
}

// Each run of other characters becomes one underscore, and runs at either end vanish: "hello,
// world!" gives s_hello_world. Text without a letter or digit gives s_empty. Different texts can
// share a result, as "a-b" and "a b" do.
std::string constantName(const std::string& text) {
  std::string r;
  bool gap = false;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // The separator is written only once a further letter or digit follows, which is what drops
      // a trailing run.
      if (gap && !r.empty()) r += '_';
      r += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return "s_" + (r.empty() ? std::string("empty") : r);
}

// The mapping is not one to one: a.b, a$b and a_b all become a_b. The claims made in
// assignCppNames turn such clashes into errors.
std::string cppIdent(const std::string& name) {
  std::string r;
  for (char c : name) r += (c == '$' || c == '.') ? '_' : c;
  if (isCppKeyword(r)) r += '_';
  return r;
}

void assignCppNames(Block& block, Diagnostics& diag) {
  // Classes and scripts share this map, so a class named script_main clashes with the script whose
  // stem is main.
  std::map<std::string, Loc> structs;
  auto claimStruct = [&](const std::string& name, const Loc& loc, const std::string& what) {
    auto [it, fresh] = structs.emplace(name, loc);
    if (!fresh) diag.error(loc, "the generated struct name " + name + " of " + what + " collides with " + it->second.str());
  };
  for (ClassDef* c : block.classes) {
    if (!c) continue;
    c->cppStruct = cppIdent(c->qname);
    claimStruct(c->cppStruct, c->loc, "class " + c->qname);
    Scope scope(c->cppStruct, diag);
    // The constructor is claimed before the methods, so a clash over iinit is reported at the
    // method's location. The claim dereferences its argument, so iinit must not be null.
    claimAll(scope, c->iinit);
    for (MethodDef* m : c->instanceMethods) claimAll(scope, m);
    claimAll(scope, c->cinit);
    for (MethodDef* m : c->staticMethods) claimAll(scope, m);
  }
  for (ScriptDef* s : block.scripts) {
    s->cppStruct = "script_" + cppIdent(s->stem);
    claimStruct(s->cppStruct, Loc{s->path, 1}, "script " + s->path);
    Scope scope(s->cppStruct, diag);
    claimAll(scope, s->init);
    for (MethodDef* f : s->functions) claimAll(scope, f);
  }
}

}  // namespace decl
