// net/rtmfp/util/list.h: the ordered container of the RTMFP libraries.
// Elements are addressed by integer node indices that stay the same while
// the element is in the list; callers keep them and iterate by index (start
// at 0, take the next index until it comes back to 0). Node 0 heads the
// ring of elements, node 1 the ring of free nodes; freed nodes go to the
// end of the free ring, so a stale index stays invalid as long as possible.
// The node array lives inline until it first grows, then in a block of the
// RTMFP memory hooks; it never shrinks. SumList also keeps the total of a
// size each element reports.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class List : public Object {
 public:
  // A test of findIndex: (element, context, value) → whether it matches.
  using Test = bool (*)(Object* object, void* context, void* value);

  // Missing callbacks do nothing: such a list stores plain pointers.
  explicit List(ObjectCallback onAdd = nullptr, ObjectCallback onRemove = nullptr);
  ~List() override;

  // Inserts after (or before) the node at `index`; the new index, or -1 for
  // an invalid index or when the node array cannot grow (nothing changes).
  virtual std::int32_t insert(Object* object, std::int32_t index, bool after);
  // Removes the element at `index`; false for 0 or an invalid index.
  virtual bool remove(std::int32_t index);

  [[nodiscard]] std::int32_t count() const { return count_; }
  [[nodiscard]] bool isValidIndex(std::int32_t index) const;
  // Null for an invalid index and for 0.
  [[nodiscard]] Object* objectAt(std::int32_t index) const;
  // From 0 the first (last) element; 0 past the end; -1 for an invalid index.
  [[nodiscard]] std::int32_t nextIndex(std::int32_t index) const;
  [[nodiscard]] std::int32_t previousIndex(std::int32_t index) const;
  [[nodiscard]] Object* first() const { return objectAt(nextIndex(0)); }
  [[nodiscard]] Object* last() const { return objectAt(previousIndex(0)); }

  std::int32_t insertAfter(Object* object, std::int32_t index) { return insert(object, index, true); }
  std::int32_t insertBefore(Object* object, std::int32_t index) { return insert(object, index, false); }
  std::int32_t append(Object* object) { return insert(object, 0, false); }
  std::int32_t prepend(Object* object) { return insert(object, 0, true); }
  // Appends the other list's elements in order; false for null or at the
  // first append that fails (the earlier ones stay).
  bool appendList(const List* other);

  bool removeFirst() { return count_ > 0 && remove(nextIndex(0)); }
  bool removeLast() { return count_ > 0 && remove(previousIndex(0)); }
  void removeAll();

  // The first element for which test (element, context, value) holds; -1
  // when none does or test is null. A test that removes its own element
  // goes on with the next; one that removes the next ends the search.
  [[nodiscard]] std::int32_t findIndex(Test test, void* context, void* value) const;
  [[nodiscard]] std::int32_t indexOfObject(const Object* object) const;

  // Reorderings: true for 0 (nothing done), false for an invalid index.
  bool moveToFront(std::int32_t index);
  bool moveToBack(std::int32_t index);
  // Makes the element the last one; its successors come first.
  bool rotateAfterIndex(std::int32_t index);

  [[nodiscard]] std::int32_t nodeCapacity() const { return capacity_; }

 private:
  struct Node {
    std::int32_t next;
    std::int32_t previous;
    Object* object;
    std::uint8_t flags;  // bit 0: free
  };
  static constexpr std::int32_t kInlineNodes = 4;
  static constexpr std::uint8_t kFree = 1;

  void unlink(std::int32_t index);
  void linkAfter(std::int32_t index, std::int32_t after);
  void linkBefore(std::int32_t index, std::int32_t before) { linkAfter(index, nodes_[before].previous); }
  bool ensureFreeNode();
  bool growNodeArray(std::int32_t n);
  void addFreeNodes();

  std::int32_t capacity_ = kInlineNodes;
  std::int32_t initialised_ = 0;
  std::int32_t count_ = 0;
  ObjectCallback onAdd_;
  ObjectCallback onRemove_;
  Node* nodes_;
  Node inline_[kInlineNodes];
};

class SumList : public List {
 public:
  using SizeFunction = std::int32_t (*)(Object* object);

  SumList(SizeFunction size, ObjectCallback onAdd = nullptr, ObjectCallback onRemove = nullptr);

  std::int32_t insert(Object* object, std::int32_t index, bool after) override;
  bool remove(std::int32_t index) override;

  [[nodiscard]] std::int32_t total() const { return total_; }

 private:
  std::int32_t total_ = 0;
  SizeFunction size_;
};

}  // namespace RTMFPUtil
