// gc/vmpi_diagnostics.cpp: the log callback slot is process-wide and atomic,
// since any thread may log while another registers a callback.
#include "gc/vmpi_diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<vmpiLogCallback> logCallback{nullptr};

}  // namespace

const char* vmpiGetenv(const char* name) { return std::getenv(name); }

vmpiLogCallback vmpiSetDebugLogCallback(vmpiLogCallback callback) {
  return logCallback.exchange(callback);
}

void vmpiDebugLog(const char* message) {
  if (vmpiLogCallback callback = logCallback.load()) {
    callback(message);
    return;
  }
  std::printf("%s", message);
}

namespace Vxgc {

void gcLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  vmpiDebugLog(buffer);
}

}  // namespace Vxgc
