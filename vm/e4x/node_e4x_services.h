// vm/e4x/node_e4x_services.h: zemplar::NodeE4XServices, the part of the
// core's E4X interface (vm/core/e4x_services.h) that the node tree answers
// by itself: the E4X equality of two nodes. The XML classes derive from it
// and answer the rest, which needs their script objects, then install the
// result in the core.
#pragma once

#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/e4x/e4x_node.h"

namespace zemplar {

class NodeE4XServices : public E4XServices {
 public:
  // Bare names compare in the core's public namespace (every API version's
  // public namespace has its URI and kind).
  [[nodiscard]] bool deepEquals(DudCore* core, E4XNode* node, E4XNode* other) override {
    return node->equals(other, core->publicNamespace());
  }
};

}  // namespace zemplar
