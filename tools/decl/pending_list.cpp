// tools/decl/pending_list.cpp: applies a block's pending list to its model.
#include "tools/decl/pending_list.h"

#include <fstream>
#include <set>
#include <sstream>

#include "tools/decl/model.h"

namespace decl {

namespace {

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

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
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
    if (!seen.insert(entry).second) {
      diag.error(loc, "'" + entry + "' is listed twice");
      continue;
    }
    if (entry.rfind("script ", 0) == 0) {
      std::string stem = trim(entry.substr(7));
      ScriptDef* script = nullptr;
      for (ScriptDef* s : block.scripts)
        if (s->stem == stem) script = s;
      if (!script) {
        diag.error(loc, "no script of this block comes from a file named " + stem);
        continue;
      }
      script->listedPending = true;
      stubWithClosures(script->init);
      for (MethodDef* f : script->functions) stubWithClosures(f);
      for (MethodDef* c : script->closures) stubWithClosures(c);
      continue;
    }
    if (entry.find_first_of(" \t") != std::string::npos) {
      diag.error(loc, "expected a qualified class name or \"script <file stem>\"");
      continue;
    }
    ClassDef* cls = nullptr;
    for (ClassDef* c : block.classes)
      if (c && !c->placeholder && c->qname == entry) cls = c;
    if (!cls) {
      diag.error(loc, "no class of this block is named " + entry);
      continue;
    }
    cls->listedPending = true;
    stubWithClosures(cls->iinit);
    stubWithClosures(cls->cinit);
    for (MethodDef* m : cls->instanceMethods) stubWithClosures(m);
    for (MethodDef* m : cls->staticMethods) stubWithClosures(m);
    for (MethodDef* c : cls->closures) stubWithClosures(c);
  }
  if (block.options.strict && !seen.empty())
    diag.error(Loc{path, 0}, "strict builds allow no pending list");
}

}  // namespace decl
