// gc/iteration_safe_list.h: a list of pointers that tolerates removal while
// it is being iterated: removal only clears a slot, and the array is
// compacted once no iteration runs. Iterate by index (at(i) up to capacity())
// between beginIteration and endIteration, skipping null slots. The array
// comes from Vxgc::systemAlloc. Not thread-safe: the page heap guards its lists.
#pragma once
#include <cstdint>

namespace Vxgc {

class IterationSafeListBase {
 public:
  IterationSafeListBase() = default;
  IterationSafeListBase(const IterationSafeListBase&) = delete;
  IterationSafeListBase& operator=(const IterationSafeListBase&) = delete;

  // False when the array could not grow.
  [[nodiscard]] bool add(void* item);
  void remove(void* item);
  void beginIteration() { ++iteratorCount; }
  void endIteration();
  // Frees the array; the list is empty afterwards.
  void destroy();

  [[nodiscard]] std::uint32_t size() const { return count; }
  [[nodiscard]] std::uint32_t capacity() const { return capacityItems; }
  [[nodiscard]] void* at(std::uint32_t index) const { return items[index]; }
  // Where the next round-robin pass starts.
  [[nodiscard]] std::uint32_t getCursor() const { return cursor; }
  void setCursor(std::uint32_t index) { cursor = index; }
  // The first non-null slot at or after index, wrapping to 0 at the end
  // (0 when the list is empty).
  [[nodiscard]] std::uint32_t nextUsed(std::uint32_t index) const;

 private:
  void compact();
  [[nodiscard]] std::uint32_t usedEnd() const;

  std::uint32_t count = 0;
  std::uint32_t capacityItems = 0;
  void** items = nullptr;
  std::uint32_t iteratorCount = 0;
  bool holes = false;
  std::uint32_t cursor = 0;
};

template <typename T>
class IterationSafeList : public IterationSafeListBase {
 public:
  [[nodiscard]] bool add(T* item) { return IterationSafeListBase::add(item); }
  void remove(T* item) { IterationSafeListBase::remove(item); }
  [[nodiscard]] T* at(std::uint32_t index) const {
    return static_cast<T*>(IterationSafeListBase::at(index));
  }
};

}  // namespace Vxgc
