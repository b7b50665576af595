// tools/decl/registry.h: the checked-in class registry of a block. One line per
// class id, in id order: "<id> <qualified name> pinned|assigned|reserved"; '#'
// starts a comment. The block's class list follows the registry, so ids never
// depend on file order; a reserved id becomes a placeholder class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/decl/diagnostics.h"

namespace decl {

enum class RegStatus { Pinned, Assigned, Reserved };

// The name of a reserved id that no class is meant for yet (a spare id).
inline constexpr char kSpareName[] = "-";

struct RegEntry {
  std::uint32_t id = 0;
  // "pkg.sub.Name" or "Name": the class the id belongs to, declared or not;
  // kSpareName for a reserved id that belongs to no class yet.
  std::string name;
  RegStatus status = RegStatus::Assigned;
  Loc loc;
};

struct Registry {
  std::string path;
  std::vector<RegEntry> entries;  // entries[i].id == i
};

// A list of ids fixed by native code: "<id> <class name>" per line, the name
// without package (as the ids are given). Checked against the registry.
struct PinnedList {
  std::string path;
  std::vector<RegEntry> entries;
};

// Parses and checks the registry text: ids must run 0, 1, 2, ... without gaps
// or repeats, a name may be registered only once (reserved lines included),
// statuses must be known, and only reserved ids may be spare.
Registry parseRegistry(const std::string& path, const std::string& text);
Registry readRegistry(const std::string& path);

PinnedList parsePinned(const std::string& path, const std::string& text);
PinnedList readPinned(const std::string& path);

// Every pinned entry must sit at its id, with status pinned once declared or
// reserved until then, and every pinned registry line must be in the list. `expectedCount` (when non-zero) is the
// exact number of classes the block must have.
void checkPinned(const Registry& reg, const PinnedList& pinned, std::uint32_t expectedCount, Diagnostics& diag);

// The local name of a qualified name ("a.b.C" -> "C").
std::string localName(const std::string& qualified);
// The package of a qualified name ("a.b.C" -> "a.b", "C" -> "").
std::string packageName(const std::string& qualified);

}  // namespace decl
