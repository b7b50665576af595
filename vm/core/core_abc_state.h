// vm/core/core_abc_state.h: what a core keeps of the ABC blocks it has loaded:
// the builtin block's pool and domain, and the precompiled records that a
// 24-byte stub arriving as content may name (in this executable, the
// application's). A field of the core, which is a root.
#pragma once

#include <cstddef>

namespace zemplar {

class Domain;
class PoolObject;
struct CompiledAbcInfo;

struct CoreAbcState {
  PoolObject* builtinPool = nullptr;
  Domain* builtinDomain = nullptr;
  // The host's list of loadable records (not owned); none by default.
  const CompiledAbcInfo* const* loadableRecords = nullptr;
  std::size_t loadableCount = 0;
};

}  // namespace zemplar
