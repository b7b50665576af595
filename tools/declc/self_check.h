// tools/declc/self_check.h: the block's bytes, read back by the independent
// reader, must give the model that was emitted, and that model must agree with
// the declarations (class list in registry order, scripts with the main script
// last, methods in index order with their native flags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/abcwriter/abc_model.h"

namespace decl {
struct Block;
}

namespace declc {

// Throws std::runtime_error describing the first disagreement.
void selfCheck(const decl::Block& block, const abc::AbcFile& lowered, const std::vector<std::uint8_t>& bytes);

}  // namespace declc
