// player/display/subtree_walk.h: a walk over a display subtree without
// recursion, so deep trees cannot exhaust the stack.
#pragma once

#include <vector>

#include "player/display/s_object.h"

// Calls visit(object) for every object of the subtree under root, root
// included, children before their parent. The tree must not change during
// the walk: collect what may run script and act on it afterwards.
template <typename Visit>
void visitSubtreeChildrenFirst(SObject* root, Visit&& visit) {
  if (root == nullptr) return;
  struct Step {
    SObject* object;
    SObject* nextChild;
  };
  std::vector<Step> path{{root, root->firstChild()}};
  while (!path.empty()) {
    Step& top = path.back();
    if (SObject* child = top.nextChild) {
      top.nextChild = child->nextSibling();
      path.push_back({child, child->firstChild()});
      continue;
    }
    SObject* done = top.object;
    path.pop_back();
    visit(done);
  }
}
