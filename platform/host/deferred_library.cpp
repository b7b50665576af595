// platform/host/deferred_library.cpp: opening a deferred library at its first
// call and filling the slots its stubs jump through.
#include "platform/host/deferred_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One lock for every library: binding happens a few times per process, and
// one lock keeps two first calls into one library from opening it twice.
std::mutex& bindingLock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void cannotBind(const char* what, const char* soname, const char* detail) {
  std::fprintf(stderr, "cannot load %s%s: %s\n", what, soname, detail != nullptr ? detail : "not found");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" void deferredLibraryBind(DeferredLibrary* library) {
  std::lock_guard<std::mutex> guard(bindingLock());
  if (library->bound != 0) return;
  // Lazy binding inside the library: its own calls resolve as they are made.
  void* handle = dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) cannotBind("", library->soname, dlerror());
  const char* name = library->names;
  for (std::uint64_t i = 0; i < library->count; ++i) {
    dlerror();
    void* function = dlsym(handle, name);
    if (function == nullptr) {
      char what[256];
      std::snprintf(what, sizeof what, "%s from ", name);
      cannotBind(what, library->soname, dlerror());
    }
    // A stub on another thread may read the slot at any moment: it sees the
    // binding thunk (and waits here) or the function.
    __atomic_store_n(&library->slots[i], function, __ATOMIC_RELEASE);
    name += std::strlen(name) + 1;
  }
  library->bound = 1;
}
