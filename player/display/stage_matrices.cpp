// player/display/stage_matrices.cpp
#include "player/display/stage_matrices.h"

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"

// The view transform of the node's stage in twips (the identity for a
// stage shown at 1:1): the device matrix with pixels taken back to twips.
void stageViewTwips(const SObject& node, MATRIX& out) {
  matrixSetIdentity(out, true);
  const DisplayList* displayList = node.getDisplayList();
  if (displayList == nullptr) return;
  MATRIX device, toTwips;
  displayList->getDeviceMatrix(device);
  matrixSetFloatScale(20.0f, 20.0f, toTwips);
  matrixConcat(device, toTwips, out);
}

// The node's matrix followed by its ancestors' up to its stage's root.
void chainToStage(const SObject& node, MATRIX& out) {
  const DisplayList* displayList = node.getDisplayList();
  const SObject* root = displayList != nullptr ? displayList->root() : nullptr;
  matrixSetIdentity(out, node.player().usesSwf8Rules());
  for (const SObject* o = &node; o != nullptr && o != root; o = o->parent()) {
    MATRIX own = o->m_matrix;
    matrixConcat(out, own, out);
  }
}
