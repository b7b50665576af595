// player/core/script_value_conversion.h: values crossing between the
// ActionScript 3 model (atoms) and the older ActionScript 1/2 model
// (ScriptAtom). Object graphs are copied property by property; a table of
// the objects already converted keeps shared and cyclic references intact.
// Both directions work off a list of objects still to fill instead of
// recursing, so a deeply nested graph cannot exhaust the machine stack.
// Older-model values are made by the player of the toplevel's core.
#pragma once

#include "player/core/script_atom.h"
#include "vm/core/atom.h"

class PlayerScriptCore;

namespace zemplar {

class HeapHashtable;
class PlayerToplevel;

// The older-model share of the player whose core made the toplevel; null
// for a core without a player object.
[[nodiscard]] PlayerScriptCore* scriptPlayerOf(PlayerToplevel* toplevel);

// The ActionScript 3 value as an older-model value (stored in out). With a
// visited table: a deep copy of objects (dynamic properties only). Without:
// a Sprite is its timeline's clip, a bridged connection, stream, product
// manager or shared object its older-model object, and any other object an
// opaque holder (kind 39) that converts back to the very same object.
void atomToScriptAtom(ScriptAtom& out, PlayerToplevel* toplevel, Atom value, HeapHashtable* visited);

// The older-model value as an ActionScript 3 value, with a table of its own.
[[nodiscard]] Atom scriptAtomToAtom(PlayerToplevel* toplevel, const ScriptAtom* value);
// The same with the caller's table (which must not be null).
[[nodiscard]] Atom convertScriptAtom(PlayerToplevel* toplevel, const ScriptAtom* value, HeapHashtable* visited);

// A visited table for one conversion, in the toplevel's collector.
[[nodiscard]] HeapHashtable* newVisitedTable(PlayerToplevel* toplevel);

}  // namespace zemplar
