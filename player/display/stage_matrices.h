// player/display/stage_matrices.h: the matrices that take a display
// object's coordinates to its stage: the chain of its own and its
// ancestors' matrices up to the stage's root, and the stage's view
// transform in twips. Both script models' transform objects report them.
#pragma once

#include "player/core/geometry.h"

class SObject;

// The view transform of the node's stage in twips (the identity for a
// stage shown at 1:1, and for a node without a display list).
void stageViewTwips(const SObject& node, MATRIX& out);
// The node's matrix followed by its ancestors' up to its stage's root.
void chainToStage(const SObject& node, MATRIX& out);
