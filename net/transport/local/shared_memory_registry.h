// net/transport/local/shared_memory_registry.h: the process's registry of
// shared-memory blocks behind local connections, with the calling convention
// of System V shared memory (get by key, attach, detach, status, remove). The
// blocks stay inside the process: two players of one process meet in them,
// two processes never do. The registry is guarded by its own mutex; the
// bytes of a block are guarded by the caller (the scope's lock).
#pragma once

#include <cstddef>
#include <cstdint>

// Commands of sharedMemoryControl.
inline constexpr int kSharedMemoryRemove = 0;
inline constexpr int kSharedMemorySet = 1;
inline constexpr int kSharedMemoryStatus = 2;

struct SharedMemoryStatus {
  std::uint16_t attachCount = 0;
};

// The identifier of the block of key, made (size bytes, not cleared) when
// absent; an existing block is returned whatever size is asked. -1 when no
// memory can be had.
[[nodiscard]] int sharedMemoryGet(std::uint32_t key, std::size_t size, int flags);
// The block's bytes, counted as attached once more; null for an unknown id.
[[nodiscard]] std::uint8_t* sharedMemoryAttach(int id);
// 0, or -1 when no block has that address.
int sharedMemoryDetach(const void* address);
// -1 for an unknown id or kSharedMemorySet; status fills the attach count;
// remove takes a block nobody is attached to out of the registry and frees
// it (a block still attached is kept: -1).
int sharedMemoryControl(int id, int command, SharedMemoryStatus* status);
// Removes the block when nobody is attached (one step under the registry's
// lock) and sets the holder to 0.
void sharedMemoryRemoveIfUnused(int* holder);
// Gets the block of key into the holder; inUse tells whether somebody was
// attached already. False when no block can be had.
[[nodiscard]] bool sharedMemoryOpen(int* holder, std::uint32_t key, std::size_t size, bool perUser, bool& inUse);
