// player/core/small_allocators.h: the player's small allocators and buffer
// lists. A RasterAllocator hands out the rasteriser's fixed-size records
// (runs, active edges) from blocks it keeps for reuse; the player owns two
// pairs of them (run and active-edge allocator, index 0 and 1), made on first
// use and freed with the player. Allocation itself is the rasteriser's; this
// file creates and frees. Buffer lists are singly linked {buffer, next} nodes.
#pragma once

#include <cstdint>

// Fields as the rasteriser reads them; blocks are perBlock records each.
struct RasterAllocator {
  std::int32_t used;           // records taken from the current block
  std::int32_t perBlock;       // records per block
  void* block;                 // the current block
  void** blocks;               // the block table; unused slots null
  std::int32_t blockIndex;     // the current block's index; -1 after a reset
  std::int32_t blockCapacity;  // slots in blocks
};

inline constexpr std::int32_t kRasterBlockTableSize = 1024;
inline constexpr std::int32_t kRunRecordsPerBlock = 160;
inline constexpr std::int32_t kActiveEdgeRecordsPerBlock = 1260;

// {perBlock, perBlock, no block, a zeroed table of 1024 slots, -1, 1024}.
[[nodiscard]] RasterAllocator* createRasterAllocator(std::int32_t perBlock);
// Frees the blocks in table order up to the first empty slot, the table and
// the allocator. Null does nothing.
void freeRasterAllocator(RasterAllocator* allocator);

// The player's two pairs.
class RasterAllocators {
 public:
  RasterAllocators() = default;
  ~RasterAllocators() { freeAll(); }
  RasterAllocators(const RasterAllocators&) = delete;
  RasterAllocators& operator=(const RasterAllocators&) = delete;

  // Nothing when *runOut is already set; otherwise pair `index` (0 or 1),
  // made on first use, is stored through both outputs.
  void get(std::int32_t index, RasterAllocator** runOut, RasterAllocator** edgeOut);
  void freeAll();

 private:
  RasterAllocator* m_run[2] = {nullptr, nullptr};
  RasterAllocator* m_edge[2] = {nullptr, nullptr};
};

struct BufferNode {
  void* buffer;
  BufferNode* next;
};

// Pushes a node for buffer at the head of *list (buffers from systemAlloc).
void pushBuffer(BufferNode** list, void* buffer);
// Frees the nodes (not their buffers) until the head is null.
void freeNodeList(BufferNode** head);
// Detaches the list and frees each node's buffer (when present) and the node.
void freeDeadScripts(BufferNode** list);
