// gc/vmpi_memory.h: the porting layer's memory calls: the C library's
// allocator and the virtual-memory operations the page heap builds on
// (reserve address space, commit, decommit, release). Sizes are in bytes and
// multiples of the system page size where pages are meant. Owns nothing.
#pragma once
#include <cstddef>
#include <cstdint>

void* vmpiAlloc(std::size_t size);
// Zero-filled: the C library knows which of its memory is fresh from the
// system (and so already zero) and clears only the rest.
void* vmpiAllocZeroed(std::size_t size);
void vmpiFree(void* ptr);

// Page-aligned blocks for a page heap that does not use virtual memory.
void* vmpiAllocAligned(std::size_t size);
void vmpiReleaseAligned(void* ptr);

// Reserves address space with no access. A non-null address must be honoured
// exactly: when the system places the range elsewhere it is unmapped again
// and the result is null. A range placed by the system that can hold a large
// page starts on a large-page boundary.
void* vmpiReserveMemoryRegion(void* address, std::size_t size);
bool vmpiReleaseMemoryRegion(void* address, std::size_t size);
// Makes reserved pages readable and writable: pages never committed or
// decommitted since read as zero, pages already committed keep their bytes.
// The system may back committed memory with large pages.
bool vmpiCommitMemory(void* address, std::size_t size);
// Gives pages back to the system while keeping the range reserved.
bool vmpiDecommitMemory(void* address, std::size_t size);

// True when the kernel can reserve, commit and decommit pages: the page heap
// then reserves address space and decommits pages.
bool vmpiModernKernel();
// Pages of the system page size that are resident and private to the process.
std::uint32_t vmpiGetPrivateResidentPageCount();
std::uint32_t vmpiGetVMPageSize();
// The size of the large pages (transparent huge pages) the system backs
// committed memory with when a whole one is committed and first touched;
// 0 when it has none.
std::size_t vmpiGetLargePageSize();
