// platform/host/deferred_library.h: shared libraries bound at their first
// call instead of at process start. The build generates, per library, a stub
// for each function the runtime calls (cmake/DeferredLibraries.cmake): a jump
// through a slot that first leads to deferredLibraryBind, which opens the
// library, fills every slot of it with the real function and lets the call
// go on. A run that never draws with GL, opens a window, fetches a URL or
// looks up a device font maps none of those libraries. Owns the binding;
// the stubs and the tables they jump through are generated.
#pragma once
#include <cstdint>

extern "C" {

// One library's record, laid out by the generated stubs (all words).
struct DeferredLibrary {
  const char* soname;   // what dlopen is given: a soname or a path
  const char* names;    // the functions, each ended by NUL; an empty name ends the list
  void** slots;         // one per function, in the order of names
  std::uint64_t count;  // functions
  std::uint64_t bound;  // set once every slot holds its function (under the binding lock)
};

// Opens the library and fills its slots; called by the stubs on a first
// call, from any thread. A library or function that cannot be found ends
// the process with a message naming it, as the loader would have at start.
void deferredLibraryBind(DeferredLibrary* library);

}
