// media/sound/sound_record.h: the sound layer's name for SoundRecord, which
// the SWF reader below it defines (its sound characters carry one).
#pragma once

#include "player/swf/sound_record.h"
