// platform/host/platform_utilities.h: small facts and services the player,
// the text engines and the script API ask the platform for: random bytes from
// the kernel, the microsecond timestamp and the tick count in sixtieths of a
// second, the mounted-volume test of paths, the (empty) clipboard and
// text-input hooks of the classic text engine, and freeing helpers for
// buffers of the system allocator. Stateless; callable from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Fills the buffer from the kernel's random source (getrandom); 1, or 0 when
// the kernel gives no random bytes (the buffer is then zeroed rather than
// filled with something predictable). A length of 0 or less writes nothing.
// Zeroes are no random bytes: every caller must look at the result.
[[nodiscard]] int fillRandomBytes(void* buffer, std::int64_t length);
// Stores the microsecond clock; 1.
int getMicrosecondTimestamp(std::uint64_t* timestamp);
// Sixtieths of a second on the monotonic clock; wraps after 2^32.
[[nodiscard]] std::uint32_t getTickCount();

// Whether a path or URL begins with the name (ASCII case-insensitive, as a
// bare prefix) of an entry of the volumes directory, skipping names that
// begin with "."; false when the directory cannot be opened (there is no
// "/Volumes/" on this platform) and for null.
[[nodiscard]] bool isOnMountedVolume(const char* path, const char* volumesDirectory = "/Volumes/");

// Clipboard and text-input hooks of the classic text engine. The platform
// has no clipboard for it; text entry is handled by the native text editor.
void clipboardOpen(void* window, bool flag);
[[nodiscard]] const char* passThroughString(const char* utf8);
void clipboardClose(void* window);
[[nodiscard]] const char* clipboardGetText();  // null: nothing to paste
[[nodiscard]] int clipboardHasText();          // 0
void setTextInputEnabled(void* window, bool enabled);

// Frees a system-allocator buffer when there is one and clears the pointer; 0.
int freeAndClear(void** buffer);
// A record whose first field owns a system-allocator buffer.
struct OwnedBufferRecord {
  void* buffer;
};
// Frees the record's buffer when there is one.
void releaseOwnedBuffer(OwnedBufferRecord* record);
