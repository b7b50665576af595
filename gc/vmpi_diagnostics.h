// gc/vmpi_diagnostics.h: the porting layer's environment lookup and the
// memory manager's diagnostic output. Every message of the memory manager
// goes through Vxgc::gcLog to vmpiDebugLog, which writes to standard output
// unless a log callback is registered (tests capture output that way).
#pragma once

const char* vmpiGetenv(const char* name);

using vmpiLogCallback = void (*)(const char* message);
// Null restores standard output. Returns the previous callback.
vmpiLogCallback vmpiSetDebugLogCallback(vmpiLogCallback callback);
void vmpiDebugLog(const char* message);

namespace Vxgc {

// Formats into a 1024-byte buffer: longer output is cut, never rejected.
void gcLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Vxgc
