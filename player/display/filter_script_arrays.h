// player/display/filter_script_arrays.h: a display object's filter list as
// the older script model sees it through the "filters" property: an array
// with one object of each filter's script class (found by class path in the
// global object of a security domain) holding a copy of the filter, and back
// from such an array a list of copies. The list keeps owning its filters;
// every object made or read here holds or gives copies only.
#pragma once

class CorePlayer;
class ScriptAtom;
class ScriptSecurityContext;
class SurfaceFilterList;

// result becomes a new older-model array with one element per filter of
// list, in order: a new object of the class the filter's class path names
// in the context's domain (called as a constructor with no arguments), its
// filter replaced by a copy of the list's when it is a filter object; or
// undefined when the path names no function. Constructors may run script
// that changes the list: the elements follow the list as it was on entry.
// Without an older model result becomes undefined.
void toScriptArray(ScriptAtom& result, const SurfaceFilterList& list, CorePlayer& player,
                   ScriptSecurityContext* context);
// Clears list; when arrayValue is an older-model array, every element (an
// own member below the array's length, taken in index order) that is an
// object of a filter kind holding a filter appends a copy of that filter.
// Other elements, and any other value, add nothing.
void setFromScriptArray(SurfaceFilterList& list, const ScriptAtom& arrayValue);
