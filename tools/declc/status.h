// tools/declc/status.h: the build's account of a block: how many methods are
// native, compiled, generated, pending or without code, and which are pending.
#pragma once

#include <string>

namespace decl {
struct Block;
}

namespace declc {

std::string statusText(const decl::Block& block, std::size_t abcLength);

}  // namespace declc
