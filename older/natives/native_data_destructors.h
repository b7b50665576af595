// older/natives/native_data_destructors.h: the destructors older-model
// classes register for the native data of their objects; an object's
// destruction calls its destructor once with that data.
#pragma once

class ScriptObjectBase;

// A block allocated with Vxgc::systemAlloc (the eight numbers of a colour
// transform object): freed.
void freeNativeDataBlock(ScriptObjectBase* object, void* data);
// A bitmap-data object's surface: its reference released (nothing when
// null).
void releaseBitmapSurfaceData(ScriptObjectBase* object, void* surface);
