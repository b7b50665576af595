// tools/decl/registry.cpp: line parsers for the registry and the pinned list.
#include "tools/decl/registry.h"

#include <fstream>
#include <map>
#include <sstream>

namespace decl {

namespace {

// Reads two line-based lists, the class registry and the pinned ids, and checks one against the
// other. Both parsers split lines with registryLineWords, convert ids with parseId, gather errors
// in a local Diagnostics and call its check() after the last line. parseRegistry accepts an entry
// only when its id equals the number of entries so far, so an id is also an index into the list.
// checkPinned depends on that and must be given a registry built this way.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DeclError(Loc{path, 0}, "cannot read the file");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a line into words, dropping a '#' comment; empty when blank.
std::vector<std::string> registryLineWords(const std::string& line) {
  // Without a '#', find() returns npos and substr() keeps the whole line.
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

bool parseId(const std::string& s, std::uint32_t& out) {
  // Nine digits give at most 999999999, which fits in 32 bits, so the sum below cannot overflow.
  // Signs are refused, leading zeros are accepted ("007" is 7), and out is written only on
  // success.
  if (s.empty() || s.size() > 9) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = v;
  return true;
}

}  // namespace

// "a.b.C" gives "C"; a name without a dot is returned whole. packageName gives the other half,
// "a.b", or an empty string when there is no dot.
std::string localName(const std::string& q) {
  auto dot = q.rfind('.');
  return dot == std::string::npos ? q : q.substr(dot + 1);
}

std::string packageName(const std::string& q) {
  auto dot = q.rfind('.');
  return dot == std::string::npos ? std::string() : q.substr(0, dot);
}

Registry parseRegistry(const std::string& path, const std::string& text) {
  Registry reg;
  reg.path = path;
  Diagnostics diag;
  std::map<std::string, int> seen;
  std::istringstream in(text);
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    Loc loc{path, lineNo};
    std::vector<std::string> w = registryLineWords(line);
    if (w.empty()) continue;
    if (w.size() != 3) {
      diag.error(loc, "expected '<id> <name> pinned|assigned|reserved'");
      continue;
    }
    RegEntry e;
    e.loc = loc;
    e.name = w[1];
    if (!parseId(w[0], e.id)) {
      diag.error(loc, "'" + w[0] + "' is not a class id");
      continue;
    }
    if (w[2] == "pinned") e.status = RegStatus::Pinned;
    else if (w[2] == "assigned") e.status = RegStatus::Assigned;
    else if (w[2] == "reserved") e.status = RegStatus::Reserved;
    else {
      diag.error(loc, "unknown status '" + w[2] + "' (pinned, assigned or reserved)");
      continue;
    }
    // Ids must run 0, 1, 2 and so on without gaps. A rejected line adds no entry, so the lines
    // after it are reported too: if the line for id 3 is bad, id 4 fails with "expected 3".
    if (e.id != reg.entries.size()) {
      diag.error(loc, "class id " + std::to_string(e.id) + " out of sequence: expected " +
                          std::to_string(reg.entries.size()));
      continue;
    }
    if (e.name == kSpareName && e.status != RegStatus::Reserved) {
      diag.error(loc, "only a reserved id may be left without a class name ('" + std::string(kSpareName) + "')");
      continue;
    }
    // The spare name may stand on many reserved lines, so it is kept out of the duplicate check. A
    // reserved line with a real class name is still checked.
    if (e.name != kSpareName) {
      // emplace() leaves an existing element unchanged, so the message always gives the line where
      // the name first appeared.
      auto [it, fresh] = seen.emplace(e.name, lineNo);
      if (!fresh) {
        diag.error(loc, "class " + e.name + " registered twice (first at line " + std::to_string(it->second) + ")");
        continue;
      }
    }
    reg.entries.push_back(std::move(e));
  }
  diag.check();
  return reg;
}

Registry readRegistry(const std::string& path) { return parseRegistry(path, readText(path)); }

PinnedList parsePinned(const std::string& path, const std::string& text) {
  PinnedList list;
  list.path = path;
  Diagnostics diag;
  std::istringstream in(text);
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    std::vector<std::string> w = registryLineWords(line);
    if (w.empty()) continue;
    RegEntry e;
    e.loc = Loc{path, lineNo};
    if (w.size() != 2 || !parseId(w[0], e.id)) {
      diag.error(e.loc, "expected '<id> <class name>'");
      continue;
    }
    e.name = w[1];
    e.status = RegStatus::Pinned;
    list.entries.push_back(std::move(e));
  }
  diag.check();
  return list;
}

PinnedList readPinned(const std::string& path) { return parsePinned(path, readText(path)); }

void checkPinned(const Registry& reg, const PinnedList& pinned, std::uint32_t expectedCount, Diagnostics& diag) {
  // An expected count of 0 turns this check off.
  if (expectedCount != 0 && reg.entries.size() != expectedCount)
    diag.error(Loc{reg.path, 0}, "the registry lists " + std::to_string(reg.entries.size()) +
                                     " classes; the block must have exactly " + std::to_string(expectedCount));
  std::map<std::string, const RegEntry*> byLocal;
  for (const RegEntry& p : pinned.entries) byLocal[p.name] = &p;
  for (const RegEntry& p : pinned.entries) {
    // The id is used directly as an index. It is null when the registry is too short to hold the
    // pinned id.
    const RegEntry* at = p.id < reg.entries.size() ? &reg.entries[p.id] : nullptr;
    // A pinned class not declared yet keeps its id as a reserved line.
    if (at && localName(at->name) == p.name && at->status != RegStatus::Assigned) continue;
    if (at && localName(at->name) == p.name) {
      diag.error(at->loc, "class " + at->name + " has the pinned id " + std::to_string(p.id) + " and must be marked pinned");
      continue;
    }
    // Find where the pinned class moved to, to say so.
    std::string where = "is missing from the registry";
    // Pinned names carry no package, so local names are compared. If "C" is pinned to 3 but a.b.C
    // stands at 5, the message says it moved to id 5; should several classes share the local name,
    // the last one is given.
    for (const RegEntry& e : reg.entries)
      if (localName(e.name) == p.name)
        where = "moved to id " + std::to_string(e.id) + " (" + e.loc.str() + ")";
    diag.error(at ? at->loc : Loc{reg.path, 0},
               "pinned class " + p.name + " must have id " + std::to_string(p.id) + " (" + p.loc.str() + ") but " + where);
  }
  // The reverse check: each line marked pinned must have an entry in the pinned list with the same
  // local name and the same id, so a class cannot be marked pinned in the registry alone.
  for (const RegEntry& e : reg.entries) {
    if (e.status != RegStatus::Pinned) continue;
    auto it = byLocal.find(localName(e.name));
    if (it == byLocal.end() || it->second->id != e.id)
      diag.error(e.loc, "class " + e.name + " is marked pinned but id " + std::to_string(e.id) +
                            " is not fixed for it in " + pinned.path);
  }
}

}  // namespace decl
