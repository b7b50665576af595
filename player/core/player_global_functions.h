// player/core/player_global_functions.h: the natives of the player library's
// package-level functions (player_functions.asd): trace, getTimer, the
// definition and class-alias lookups, the multi-byte URL escapes, the
// debugger and profiler switches and the authoring-only commands. Each gets
// the global object of its script as receiver and reaches its player
// toplevel through it. unescapeMultiByte's decoder is also a plain function
// for the fuzz and unit tests.
#pragma once

#include <cstdint>
#include <string>

#include "vm/core/atom.h"

namespace zemplar {

class ClassClosure;
class ScriptObject;
class String;

struct PlayerGlobalFunctions {
  // The arguments' String forms on one console line, separated by spaces.
  static void trace(ScriptObject* global, const Atom* argv, std::int32_t argc);
  // Milliseconds since the toplevel was made (wrapping after 2^31).
  static std::int32_t getTimer(ScriptObject* global);
  static Atom getDefinitionByName(ScriptObject* global, String* name);
  static String* escapeMultiByte(ScriptObject* global, String* value);
  static String* unescapeMultiByte(ScriptObject* global, String* value);
  static void registerClassAlias(ScriptObject* global, String* aliasName, ClassClosure* classObject);
  static ClassClosure* getClassByAlias(ScriptObject* global, String* aliasName);
  static String* getAliasName(ScriptObject* global, Atom value);
  static void enterDebugger(ScriptObject* global);
  static void profile(ScriptObject* global, bool on);
  static void showRedrawRegions(ScriptObject* global, bool on, std::uint32_t color);
  // IllegalOperationError 2013, always.
  static String* VxExecute(ScriptObject* global, String* command);
  static void VxEndCommand(ScriptObject* global, bool status, String* text);
};

// The bytes unescapeMultiByte decodes from its text: "%XX" escapes become
// their byte, each run of them converted from the system code page first
// when runsFromCodePage; an escape whose first digit is bad drops the '%'
// and that character, one whose second digit is bad drops all three, and
// one cut short by the end drops what is left. Never reads past length.
[[nodiscard]] std::string unescapeMultiByteBytes(const char* text, std::int32_t length, bool runsFromCodePage);

}  // namespace zemplar
