// older/natives/native_data_destructors.cpp
#include "older/natives/native_data_destructors.h"

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_data_surface.h"

// Destructors that give up an object's native data: a plain block goes back to the system
// allocator, a surface loses one reference.
void freeNativeDataBlock(ScriptObjectBase*, void* data) { Vxgc::systemFree(data); }

void releaseBitmapSurfaceData(ScriptObjectBase*, void* surface) {
  if (surface != nullptr) static_cast<BitmapDataSurface*>(surface)->release(nullptr);
}
