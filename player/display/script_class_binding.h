// player/display/script_class_binding.h: binding the script object of a
// newly constructed clip, button, text field or video of the older script
// model to its class: a named button, text field or video to the global
// "Button", "TextField" or "Video" class; a sprite to the class registered
// under its export name, or else to the "MovieClip" prototype. A clip with a
// class runs the class's constructor instead of its construct event. Player
// thread only.
#pragma once

class CorePlayer;
class ScriptThread;

// Null does nothing; a timeline the constructor destroys is left at once.
void playerBindScriptClass(CorePlayer& player, ScriptThread* timeline);
