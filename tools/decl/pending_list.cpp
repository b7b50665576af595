// tools/decl/pending_list.cpp: applies a block's pending list to its model.
#include "tools/decl/pending_list.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "tools/decl/model.h"

namespace decl {

namespace {

// Marks the methods a pending list names as stubs by changing their Impl in the block's model.
// applyPendingList reads the entries line by line, rejects repeated ones and passes each to
// applyScriptEntry or applyClassEntry. An entry without parts stubs everything through
// stubWithClosures; one with parts goes through readParts and stubParts, which touch only the
// named kinds of code. Stubbing a method twice is harmless, because the pending kinds are left as
// they are, so a closure may be reached by more than one path.
void stubMethod(MethodDef* m) {
  switch (m->impl) {
    case Impl::Native: m->impl = Impl::PendingNative; break;
    case Impl::Compiled:
    case Impl::Generated: m->impl = Impl::PendingCompiled; break;
    default: return;  // already pending, or no code
  }
  m->listedPending = true;
}

void stubWithClosures(MethodDef* m) {
  if (!m) return;
  stubMethod(m);
  for (MethodDef* c : m->closures) stubWithClosures(c);
}

// Which parts of a partly written class or script are still stubs.
struct Parts {
  bool natives = false;
  bool compiled = false;
  std::set<std::string> except;  // hand-written methods that are written
};

// A hand-written initialiser that is not written yet is generated instead.
void generateInitializer(MethodDef* init, Recipe recipe) {
  // Only a hand-written initialiser is replaced. One that is already generated keeps its recipe,
  // and it is not marked as listed.
  if (!init || init->impl != Impl::Compiled) return;
  init->impl = Impl::Generated;
  init->recipe = recipe;
  init->listedPending = true;
}

// Stubs what the parts name of one method and its closures; generated code
// (recipes) stays.
void stubParts(MethodDef* m, const Parts& parts, bool exempt) {
  if (!m) return;
  // A closure is exempt with the method that makes it, never by its own
  // name (prototype closures share their names with methods).
  exempt = exempt || (m->role != MethodRole::Closure && parts.except.count(m->name) != 0);
  if (!exempt) {
    if (parts.natives && m->impl == Impl::Native) stubMethod(m);
    if (parts.compiled && m->impl == Impl::Compiled) stubMethod(m);
  }
  // Closures listed here that belong to another outer method are skipped, so they do not inherit
  // the exemption of this one.
  for (MethodDef* c : m->closures)
    if (c->outer == m) stubParts(c, parts, exempt);
}

// Carriage returns count as blanks, so a list with CRLF line ends reads the same. Text of blanks
// only becomes empty.
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> pendingEntryWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Reads "[natives] [compiled] [except <name>...]" from words[first..]; false
// (with a message) when malformed.
bool readParts(const std::vector<std::string>& w, std::size_t first, Parts& parts, std::string& error) {
  std::size_t i = first;
  // The order is fixed and each word may occur once: "natives compiled" is accepted, "compiled
  // natives" is not. For "a.B natives except f g" with first = 1 the loop stops at index 2, and f
  // and g go into the set.
  for (; i < w.size() && w[i] != "except"; ++i) {
    if (w[i] == "natives" && !parts.natives && !parts.compiled) parts.natives = true;
    else if (w[i] == "compiled" && !parts.compiled) parts.compiled = true;
    else {
      error = "expected \"natives\", \"compiled\" or \"except\", found \"" + w[i] + "\"";
      return false;
    }
  }
  if (i < w.size()) {
    if (i + 1 == w.size()) {
      error = "\"except\" names no method";
      return false;
    }
    for (++i; i < w.size(); ++i) parts.except.insert(w[i]);
  }
  // "except" alone is not enough, since it only takes methods out of the parts named before it.
  if (!parts.natives && !parts.compiled) {
    error = "name the pending parts: \"natives\", \"compiled\" or both";
    return false;
  }
  return true;
}

void applyScriptEntry(Block& block, const std::vector<std::string>& w, const Loc& loc, Diagnostics& diag) {
  if (w.size() < 2) {
    diag.error(loc, "expected \"script <file stem>\"");
    return;
  }
  ScriptDef* script = nullptr;
  for (ScriptDef* s : block.scripts)
    if (s->stem == w[1]) script = s;
  if (!script) {
    diag.error(loc, "no script of this block comes from a file named " + w[1]);
    return;
  }
  if (w.size() == 2) {
    script->listedPending = true;
    stubWithClosures(script->init);
    for (MethodDef* f : script->functions) stubWithClosures(f);
    for (MethodDef* c : script->closures) stubWithClosures(c);
    return;
  }
  Parts parts;
  std::string error;
  if (!readParts(w, 2, parts, error)) {
    diag.error(loc, error);
    return;
  }
  // An unknown name is reported, but the entry is still applied. Only the script's functions count
  // here, so its initialiser cannot be exempted.
  for (const std::string& n : parts.except) {
    bool found = false;
    for (const MethodDef* f : script->functions) found = found || f->name == n;
    if (!found) diag.error(loc, "script " + w[1] + " has no function named " + n);
  }
  script->partlyPending = true;
  for (MethodDef* f : script->functions) stubParts(f, parts, false);
  if (parts.compiled) {
    for (MethodDef* c : script->closures) stubParts(c, parts, false);
    generateInitializer(script->init, Recipe::ScriptInit);
  }
}

void applyClassEntry(Block& block, const std::vector<std::string>& w, const Loc& loc, Diagnostics& diag) {
  ClassDef* cls = nullptr;
  // The list of classes may hold null slots and placeholders; neither can be named by an entry.
  for (ClassDef* c : block.classes)
    if (c && !c->placeholder && c->qname == w[0]) cls = c;
  if (!cls) {
    diag.error(loc, "no class of this block is named " + w[0]);
    return;
  }
  if (w.size() == 1) {
    cls->listedPending = true;
    stubWithClosures(cls->iinit);
    stubWithClosures(cls->cinit);
    for (MethodDef* m : cls->instanceMethods) stubWithClosures(m);
    for (MethodDef* m : cls->staticMethods) stubWithClosures(m);
    for (MethodDef* c : cls->closures) stubWithClosures(c);
    return;
  }
  Parts parts;
  std::string error;
  if (!readParts(w, 1, parts, error)) {
    diag.error(loc, error);
    return;
  }
  if (!cls->hasNativeClassType()) {
    diag.error(loc, cls->qname + " has no native class object; list it whole or not at all");
    return;
  }
  std::set<std::string> names;
  // The lambda receives itself as an argument because a lambda held in an auto variable cannot
  // name itself in its own body.
  auto collect = [&](const MethodDef* m, auto&& self) -> void {
    names.insert(m->name);
    for (const MethodDef* c : m->closures)
      if (c->outer == m) self(c, self);
  };
  for (const MethodDef* m : cls->instanceMethods) collect(m, collect);
  for (const MethodDef* m : cls->staticMethods) collect(m, collect);
  collect(cls->iinit, collect);
  collect(cls->cinit, collect);
  for (const std::string& n : parts.except)
    if (!names.count(n)) diag.error(loc, cls->qname + " has no method named " + n);
  cls->partlyPending = true;
  cls->nativesPending = parts.natives;
  stubParts(cls->iinit, parts, false);
  for (MethodDef* m : cls->instanceMethods) stubParts(m, parts, false);
  for (MethodDef* m : cls->staticMethods) stubParts(m, parts, false);
  if (parts.natives && cls->hasNativeInstanceType()) {
    // Generated code on the instance side names the native instance type,
    // which does not exist yet.
    auto stubGenerated = [](MethodDef* m) {
      if (m->impl == Impl::Generated) stubMethod(m);
    };
    stubGenerated(cls->iinit);
    for (MethodDef* m : cls->instanceMethods) stubGenerated(m);
  }
  // Naming the class initialiser after "except" keeps it hand-written and leaves the class's
  // closure list alone here.
  if (parts.compiled && !parts.except.count(cls->cinit->name)) {
    // The initialiser's closures are stubs; the initialiser itself is
    // generated so that the class object can be created.
    for (MethodDef* c : cls->closures) stubParts(c, parts, false);
    generateInitializer(cls->cinit, Recipe::ClassInit);
  }
}

}  // namespace

void applyPendingList(Block& block, const std::string& path, Diagnostics& diag) {
  std::ifstream in(path);
  if (!in) {
    diag.error(Loc{path, 0}, "cannot read the pending list");
    return;
  }
  std::set<std::string> seen;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    Loc loc{path, lineNo};
    std::string entry = trim(line.substr(0, line.find('#')));
    if (entry.empty()) continue;
    std::vector<std::string> w = pendingEntryWords(entry);
    // The key leaves out the parts, so "a.B" and "a.B natives" count as the same entry. The word
    // "script" is kept in the key so that a file stem cannot clash with a class name.
    const std::string key = w[0] == "script" && w.size() > 1 ? "script " + w[1] : w[0];
    if (!seen.insert(key).second) {
      diag.error(loc, "'" + key + "' is listed twice");
      continue;
    }
    if (w[0] == "script") {
      // The second word is checked before the class is looked up, so "a.B except f" gets this
      // message and not the one from readParts.
      applyScriptEntry(block, w, loc, diag);
    } else if (w.size() > 1 && w[1] != "natives" && w[1] != "compiled") {
      diag.error(loc, "expected a qualified class name, then \"natives\", \"compiled\" or nothing");
    } else {
      applyClassEntry(block, w, loc, diag);
    }
  }
  // Any entry counts, even one that was rejected above. A list holding only comments and blank
  // lines passes a strict build.
  if (block.options.strict && !seen.empty())
    diag.error(Loc{path, 0}, "strict builds allow no pending list");
}

}  // namespace decl
