// platform/host/platform_stubs.cpp
#include "platform/host/platform_stubs.h"

#include "gc/system_alloc.h"

// Answers platform queries with fixed values whatever the arguments, and turns four-character
// codes into newly allocated text.
bool isKeyDown(int /*keyCode*/) { return false; }
bool isLockKeyOn(int /*lockKey*/) { return false; }
bool isFullScreenAllowed() { return false; }
bool queryPlatformState(void* /*player*/) { return false; }
void notifyStageState(void* /*stage*/, int /*state*/) {}

char* fourCharCodeToString(std::uint32_t code) {
  auto* text = static_cast<char*>(Vxgc::systemAlloc(5, 0));
  // The shift runs 24, 16, 8, 0, so 0x54455854 becomes "TEXT".
  for (int i = 0; i < 4; ++i) text[i] = char(code >> (24 - 8 * i));
  text[4] = '\0';
  return text;
}

int returnFalseStub(void* /*first*/, void* /*second*/, void* /*third*/, void* /*fourth*/) { return 0; }
