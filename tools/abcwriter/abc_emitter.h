// tools/abcwriter/abc_emitter.h: writes a symbolic ABC model as the bytes of a
// 46.16 block. Every string, number, namespace, set and multiname the model
// uses is interned into its pool; each pool is sorted by value, so the bytes
// depend only on the model, never on the order in which it was built.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/abcwriter/abc_model.h"
#include "tools/abcwriter/abc_pools.h"

namespace abc {

struct EmitResult {
  std::vector<std::uint8_t> bytes;
  AbcPools pools;
};

// The model must be consistent (method, class and metadata indices in range);
// violations are programming errors and are asserted.
EmitResult emitAbc(const AbcFile& file);

}  // namespace abc
