// platform/host/platform_stubs.h: the answers of a platform without keyboard
// state, lock keys, full-screen mode or platform-specific state queries, as
// the player core and the script classes ask for them; and the four-character
// code to text conversion of the file manager.
#pragma once
#include <cstdint>

[[nodiscard]] bool isKeyDown(int keyCode);  // false
[[nodiscard]] bool isLockKeyOn(int lockKey);  // false
[[nodiscard]] bool isFullScreenAllowed();  // false
[[nodiscard]] bool queryPlatformState(void* player);  // false
void notifyStageState(void* stage, int state);  // nothing
// The four bytes of the code, most significant first, as a new NUL-terminated
// string from Vxgc::systemAlloc (freed with Vxgc::systemFree).
[[nodiscard]] char* fourCharCodeToString(std::uint32_t code);
// For platform features this platform lacks (peer-to-peer parts of net
// streams and groups): 0.
int returnFalseStub(void* first, void* second, void* third, void* fourth);
