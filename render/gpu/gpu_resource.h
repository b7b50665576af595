// render/gpu/gpu_resource.h: GPUResource and GPUResourceManager, the list of
// every object that holds GPU memory, so that all of it can be released and
// rebuilt as one group when the platform takes the GPU away and gives it
// back. The manager does not own its resources; each leaves the list in its
// destructor. Main thread only.
#pragma once

#include <cstdint>

class GPUResourceManager;

class GPUResource {
 public:
  // With a manager, joins the head of its list.
  explicit GPUResource(GPUResourceManager* manager);
  virtual ~GPUResource();
  GPUResource(const GPUResource&) = delete;
  GPUResource& operator=(const GPUResource&) = delete;

  // Frees every GPU object, keeping the description.
  virtual void release() = 0;
  // Recreates them.
  virtual bool restore() = 0;
  [[nodiscard]] virtual std::uint64_t getByteSize() const { return 0; }

  GPUResource* next = nullptr;
  GPUResource* prev = nullptr;
  GPUResourceManager* manager;
};

class GPUResourceManager {
 public:
  GPUResourceManager() = default;
  virtual ~GPUResourceManager() = default;
  GPUResourceManager(const GPUResourceManager&) = delete;
  GPUResourceManager& operator=(const GPUResourceManager&) = delete;

  virtual void releaseAll();
  // From the head; stops with false at the first resource that fails.
  virtual bool restoreAll();
  [[nodiscard]] virtual std::uint64_t getTotalByteSize() const;

  GPUResource* head = nullptr;
  GPUResource* tail = nullptr;
};
