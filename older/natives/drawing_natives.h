// older/natives/drawing_natives.h: the dispatcher of native class 901, the
// drawing methods of older-model clips (fills, pen moves, straight and
// curved edges, line styles, gradient fills and line gradients, ending a
// fill, clearing), the creation of an empty child clip and the clip's
// nine-slice grid. Each drawing call appends one command to the drawing of
// the clip's display object, in twips; line-style and gradient arguments
// are decoded by the rules of the running script's SWF version. Player
// thread only.
#pragma once

#include "player/core/script_object_base.h"

void drawingNatives(NativeCallInfo& call);
