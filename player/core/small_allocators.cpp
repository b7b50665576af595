// player/core/small_allocators.cpp: raster allocators and buffer lists.
#include "player/core/small_allocators.h"

#include <cassert>

#include "gc/system_alloc.h"

// Creates, reuses and frees the rasteriser's record allocators, and keeps singly linked lists of
// heap buffers. A new allocator starts with used equal to perBlock, so it reads like one whose
// current block is full although it has no block yet. RasterAllocators makes a run and edge pair
// together on demand and gives both pairs back through freeRasterAllocator. The structs are raw
// systemAlloc memory, so no constructor or destructor runs for them and each must go back through
// systemFree.
RasterAllocator* createRasterAllocator(std::int32_t perBlock) {
  auto* a = static_cast<RasterAllocator*>(Vxgc::systemAlloc(sizeof(RasterAllocator), Vxgc::kZero));
  a->used = perBlock;
  a->perBlock = perBlock;
  a->block = nullptr;
  a->blocks = static_cast<void**>(Vxgc::systemAlloc(kRasterBlockTableSize * sizeof(void*), Vxgc::kZero));
  a->blockIndex = -1;
  a->blockCapacity = kRasterBlockTableSize;
  return a;
}

void freeRasterAllocator(RasterAllocator* allocator) {
  if (allocator == nullptr) return;
  // The whole table: the rasteriser doubles it past 1024 slots when it needs more blocks.
  for (std::int32_t i = 0; i < allocator->blockCapacity && allocator->blocks[i] != nullptr; ++i) {
    Vxgc::systemFree(allocator->blocks[i]);
  }
  Vxgc::systemFree(allocator->blocks);
  Vxgc::systemFree(allocator);
}

void RasterAllocators::get(std::int32_t index, RasterAllocator** runOut, RasterAllocator** edgeOut) {
  assert((index == 0 || index == 1) && "one of the two pairs");
  if (*runOut != nullptr) return;
  // The two allocators of a pair are made and freed together, so testing the run allocator answers
  // for the edge allocator too.
  if (m_run[index] == nullptr) {
    m_run[index] = createRasterAllocator(kRunRecordsPerBlock);
    m_edge[index] = createRasterAllocator(kActiveEdgeRecordsPerBlock);
  }
  *runOut = m_run[index];
  *edgeOut = m_edge[index];
}

void RasterAllocators::freeAll() {
  for (int i = 0; i < 2; ++i) {
    freeRasterAllocator(m_run[i]);
    freeRasterAllocator(m_edge[i]);
    // Cleared so that the destructor can follow an explicit freeAll without freeing twice, and so
    // that get makes a new pair afterwards.
    m_run[i] = nullptr;
    m_edge[i] = nullptr;
  }
}

void pushBuffer(BufferNode** list, void* buffer) {
  auto* node = static_cast<BufferNode*>(Vxgc::systemAlloc(sizeof(BufferNode), Vxgc::kCanFail));
  if (node == nullptr) {
    // The list owns the buffer from the call on, even when no node can be made: it is freed here
    // and the list stays as it was.
    Vxgc::systemFree(buffer);
    return;
  }
  node->buffer = buffer;
  node->next = *list;
  *list = node;
}

void freeNodeList(BufferNode** head) {
  while (BufferNode* node = *head) {
    *head = node->next;
    Vxgc::systemFree(node);
  }
}

void freeDeadScripts(BufferNode** list) {
  BufferNode* node = *list;
  *list = nullptr;
  while (node != nullptr) {
    // Read before the node is freed, since the link lives inside it.
    BufferNode* next = node->next;
    if (node->buffer != nullptr) Vxgc::systemFree(node->buffer);
    Vxgc::systemFree(node);
    node = next;
  }
}
