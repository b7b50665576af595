// net/transport/local/shared_memory_registry.cpp: the blocks by key, by
// identifier and by address, one mutex over all three.
#include "net/transport/local/shared_memory_registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Keeps blocks of ordinary heap memory that managers in one process share in the manner of system
// shared memory. A key leads to an identifier, attaching by identifier gives the address and
// raises the count, and detaching by address lowers it. A block stays until it is removed
// explicitly, which works only at a count of zero.
struct SharedMemoryBlock {
  int id;
  std::uint32_t key;
  std::size_t size;
  int attachedCount = 0;
  std::unique_ptr<std::uint8_t[]> memory;
};

struct Registry {
  std::mutex lock;
  std::map<std::uint32_t, SharedMemoryBlock*> byKey;
  // The owning map; the other two hold plain pointers into it and must lose their entries first.
  std::map<int, std::unique_ptr<SharedMemoryBlock>> byId;
  std::map<const void*, SharedMemoryBlock*> byAddress;
  int nextId = 0;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Registry lock held.
bool removeUnused(Registry& r, int id) {
  auto it = r.byId.find(id);
  if (it == r.byId.end() || it->second->attachedCount != 0) return false;
  // The key and the address are read from the block, so the erase that frees it comes last.
  r.byKey.erase(it->second->key);
  r.byAddress.erase(it->second->memory.get());
  r.byId.erase(it);
  return true;
}

}  // namespace

int sharedMemoryGet(std::uint32_t key, std::size_t size, int) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // An existing block is returned as it is; size matters only when one is made.
  if (auto it = r.byKey.find(key); it != r.byKey.end()) return it->second->id;
  auto block = std::make_unique<SharedMemoryBlock>();
  // The bytes are left uninitialised, so the first user has to write the header.
  block->memory.reset(new (std::nothrow) std::uint8_t[size]);
  if (block->memory == nullptr) return -1;
  // Identifiers count up from 0 and are not reused after a removal.
  block->id = r.nextId++;
  block->key = key;
  block->size = size;
  SharedMemoryBlock* raw = block.get();
  r.byKey[key] = raw;
  r.byAddress[raw->memory.get()] = raw;
  r.byId[raw->id] = std::move(block);
  return raw->id;
}

std::uint8_t* sharedMemoryAttach(int id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byId.find(id);
  if (it == r.byId.end()) return nullptr;
  ++it->second->attachedCount;
  // Everyone attached gets the same address; only the count tells them apart.
  return it->second->memory.get();
}

int sharedMemoryDetach(const void* address) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byAddress.find(address);
  if (it == r.byAddress.end()) return -1;
  if (it->second->attachedCount > 0) --it->second->attachedCount;
  return 0;
}

// Commands other than set and status end in removal, which answers -1 while anyone is attached.
int sharedMemoryControl(int id, int command, SharedMemoryStatus* status) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byId.find(id);
  if (it == r.byId.end() || command == kSharedMemorySet) return -1;
  if (command == kSharedMemoryStatus) {
    if (status != nullptr) {
      *status = SharedMemoryStatus{};
      status->attachCount = std::uint16_t(it->second->attachedCount);
    }
    return 0;
  }
  return removeUnused(r, id) ? 0 : -1;
}

void sharedMemoryRemoveIfUnused(int* holder) {
  if (holder == nullptr) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (removeUnused(r, *holder)) *holder = 0;
}

bool sharedMemoryOpen(int* holder, std::uint32_t key, std::size_t size, bool perUser, bool& inUse) {
  // Mode bits of the device's call (0600 per user, 0666 shared) mean
  // nothing inside one process.
  static_cast<void>(perUser);
  // The mutex is not recursive and both calls take it themselves, so it must not be held here. The
  // caller serialises open and attach, as the manager does with its semaphore.
  const int id = sharedMemoryGet(key, size, 0);
  if (id < 0) return false;
  *holder = id;
  SharedMemoryStatus status;
  static_cast<void>(sharedMemoryControl(id, kSharedMemoryStatus, &status));
  // The first opener sees a count of 0, gets false and initialises; once it has attached, the next
  // sees 1 and leaves the contents alone.
  inUse = status.attachCount != 0;
  return true;
}
