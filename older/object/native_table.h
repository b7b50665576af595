// older/object/native_table.h: ASnativeTable, the one table from the class
// ids of the older model's native classes to their dispatchers, and the
// native function objects made from it. Every caller (the "ASnative" and
// "ASconstructor" globals, native class 4, the model's nativeFunction and the
// newer model's bridge) finds a dispatcher here. Classes whose natives are
// not built yet answer through a stand-in that leaves the result undefined.
#pragma once

#include <cstdint>
#include <span>

#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

class CorePlayer;

struct ASnativeEntry {
  std::uint32_t classId;
  ScriptNativeHandler dispatcher;
};

// The 66 rows in table order.
[[nodiscard]] std::span<const ASnativeEntry> asNativeTable();
// The dispatcher of the class id, null for an id the table lacks.
[[nodiscard]] ScriptNativeHandler findNativeDispatcher(std::uint32_t classId);
// A native function object for the class id and method index into out (the
// method index is its native data); with the prototype flag it gets a
// prototype linked both ways (attributes 3). Out is left alone for an id
// the table lacks.
void makeNativeFunction(CorePlayer& player, std::uint32_t classId, std::int32_t index, bool withPrototype,
                        ScriptAtom& out);
// The handler of "ASnative" (method 0) and "ASconstructor" (method 1):
// exactly two arguments, class id and method index.
void asNativeConstructor(NativeCallInfo& call);
