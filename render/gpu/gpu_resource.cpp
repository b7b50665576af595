// render/gpu/gpu_resource.cpp: the GPU resource list.
#include "render/gpu/gpu_resource.h"

// The new resource goes in front of the old head; on an empty list it becomes the tail too.
GPUResource::GPUResource(GPUResourceManager* manager) : manager(manager) {
  if (manager == nullptr) return;
  next = manager->head;
  if (manager->head != nullptr) {
    manager->head->prev = this;
  } else {
    manager->tail = this;
  }
  manager->head = this;
}

// Each missing neighbour means the list's own end pointer moves instead.
GPUResource::~GPUResource() {
  if (manager == nullptr) return;
  if (prev != nullptr) {
    prev->next = next;
  } else {
    manager->head = next;
  }
  if (next != nullptr) {
    next->prev = prev;
  } else {
    manager->tail = prev;
  }
}

// Reads next after release returns, so a release must not destroy its resource.
void GPUResourceManager::releaseAll() {
  for (GPUResource* r = head; r != nullptr; r = r->next) r->release();
}

// Walks newest first; resources restored before a failure stay restored.
bool GPUResourceManager::restoreAll() {
  for (GPUResource* r = head; r != nullptr; r = r->next) {
    if (!r->restore()) return false;
  }
  return true;
}

std::uint64_t GPUResourceManager::getTotalByteSize() const {
  std::uint64_t total = 0;
  for (const GPUResource* r = head; r != nullptr; r = r->next) total += r->getByteSize();
  return total;
}
