// net/rtmfp/util/list.cpp
#include "net/rtmfp/util/list.h"

#include <cassert>
#include <cstring>

#include "net/rtmfp/rtmfp_memory.h"

namespace RTMFPUtil {

namespace {

// Keeps elements and free nodes in one array as two doubly linked rings, joined by integer index
// instead of pointer, so the array can move when it grows. An insertion takes the node at the head
// of the free ring, links it among the elements and then calls the add callback. A removal goes
// the other way, and its callback comes last. Nodes from initialised_ upwards hold no usable links
// yet: they join the free ring in batches once it runs empty, and the array grows only when none
// of them are left.
Object* ignoreObject(Object* object) { return object; }

// Never-used nodes are initialised this many at a time.
constexpr std::int32_t kFreeNodeBatch = 16;
// Applies to the first growth: from 4 inline nodes growNodeArray is asked for 6, needs 8 with the
// two heads, and takes 16. The next step asks for 24 and takes 26.
constexpr std::int32_t kMinimumGrownNodes = 16;

}  // namespace

List::List(ObjectCallback onAdd, ObjectCallback onRemove)
    : onAdd_(onAdd != nullptr ? onAdd : &ignoreObject),
      onRemove_(onRemove != nullptr ? onRemove : &ignoreObject),
      nodes_(inline_) {
  // Each head starts linked to itself, which is an empty ring. Only node 1 carries the free flag,
  // so isValidIndex accepts 0 as a place to insert at but refuses 1.
  nodes_[0] = Node{0, 0, nullptr, 0};
  nodes_[1] = Node{1, 1, nullptr, kFree};
  initialised_ = 2;
  addFreeNodes();
}

List::~List() {
  // In a destructor the virtual remove resolves to List::remove, so an override in a derived class
  // no longer runs here; the remove callback still gets each element.
  removeAll();
  if (nodes_ != inline_) rtmfpFree(nodes_);
}

bool List::isValidIndex(std::int32_t index) const {
  return index >= 0 && index < initialised_ && (nodes_[index].flags & kFree) == 0;
}

Object* List::objectAt(std::int32_t index) const { return isValidIndex(index) ? nodes_[index].object : nullptr; }

std::int32_t List::nextIndex(std::int32_t index) const { return isValidIndex(index) ? nodes_[index].next : -1; }

std::int32_t List::previousIndex(std::int32_t index) const {
  return isValidIndex(index) ? nodes_[index].previous : -1;
}

void List::unlink(std::int32_t index) {
  Node& node = nodes_[index];
  nodes_[node.previous].next = node.next;
  nodes_[node.next].previous = node.previous;
}

void List::linkAfter(std::int32_t index, std::int32_t after) {
  Node& node = nodes_[index];
  node.previous = after;
  node.next = nodes_[after].next;
  nodes_[node.next].previous = index;
  nodes_[after].next = index;
}

std::int32_t List::insert(Object* object, std::int32_t index, bool after) {
  if (!isValidIndex(index)) return -1;
  if (nodes_[1].next == 1 && !ensureFreeNode()) return -1;
  const std::int32_t fresh = nodes_[1].next;
  unlink(fresh);
  nodes_[fresh].flags &= std::uint8_t(~kFree);
  nodes_[fresh].object = object;
  if (after) {
    linkAfter(fresh, index);
  } else {
    linkBefore(fresh, index);
  }
  ++count_;
  // Called once links and count are settled, so a callback that looks at the list finds the new
  // element in place.
  onAdd_(object);
  return fresh;
}

bool List::remove(std::int32_t index) {
  if (index == 0 || !isValidIndex(index)) return false;
  unlink(index);
  --count_;
  // Read before the node is cleared, as the callback below still needs the object after the node
  // has gone back to the free ring.
  Object* object = nodes_[index].object;
  nodes_[index].object = nullptr;
  nodes_[index].flags |= kFree;
  linkBefore(index, 1);
  onRemove_(object);
  return true;
}

bool List::ensureFreeNode() {
  if (initialised_ >= capacity_ && !growNodeArray(capacity_ * 3 / 2)) return false;
  addFreeNodes();
  return true;
}

bool List::growNodeArray(std::int32_t n) {
  std::int32_t needed = n + 2;
  if (capacity_ >= needed) return true;
  if (needed < kMinimumGrownNodes) needed = kMinimumGrownNodes;
  Node* grown;
  // The inline nodes are part of the List object and cannot be reallocated, so the first growth
  // copies them into a new block. On failure nodes_ and capacity_ keep their old values and the
  // list stays usable.
  if (nodes_ == inline_) {
    grown = static_cast<Node*>(rtmfpCalloc(std::size_t(needed), sizeof(Node)));
    if (grown == nullptr) return false;
    std::memcpy(grown, inline_, sizeof(inline_));
  } else {
    grown = static_cast<Node*>(rtmfpRealloc(nodes_, std::size_t(needed) * sizeof(Node)));
    if (grown == nullptr) return false;
  }
  nodes_ = grown;
  capacity_ = needed;
  return true;
}

// With 63 nodes of which 41 are initialised, one call adds 41 to 56 and the next 57 to 62.
void List::addFreeNodes() {
  const std::int32_t begin = initialised_;
  std::int32_t end = capacity_;
  if (end - begin > kFreeNodeBatch) end = begin + kFreeNodeBatch;
  if (begin >= end) return;
  for (std::int32_t i = begin; i < end; ++i) nodes_[i] = Node{i + 1, i - 1, nullptr, kFree};
  // Splice the run begin..end-1 onto the end of the free ring.
  const std::int32_t tail = nodes_[1].previous;
  nodes_[begin].previous = tail;
  nodes_[tail].next = begin;
  nodes_[end - 1].next = 1;
  nodes_[1].previous = end - 1;
  initialised_ = end;
}

bool List::appendList(const List* other) {
  if (other == nullptr) return false;
  // Only the elements present at the start: a list appended to itself
  // would otherwise keep meeting the elements it has just added.
  std::int32_t remaining = other->count();
  for (std::int32_t i = other->nextIndex(0); i > 0 && remaining > 0; i = other->nextIndex(i), --remaining) {
    if (append(other->objectAt(i)) < 0) return false;
  }
  return true;
}

// Starts again from the head on each pass, so a remove callback may itself change the list. The
// call to remove is virtual, which keeps a SumList's total right.
void List::removeAll() {
  while (count_ > 0) remove(nodes_[0].next);
}

std::int32_t List::findIndex(Test test, void* context, void* value) const {
  if (test == nullptr) return -1;
  for (std::int32_t i = nodes_[0].next; i != 0;) {
    // The test may remove its element (whose node then leads into the free
    // chain, never back to 0) or others: walk on from the successor noted
    // before it ran, and stop when that one went too.
    const std::int32_t next = nodes_[i].next;
    if (test(nodes_[i].object, context, value)) return i;
    // The link of a surviving element is read again, so an element the test inserted right behind
    // it is visited too.
    i = isValidIndex(i) ? nodes_[i].next : next;
    if (!isValidIndex(i)) return -1;
  }
  return -1;
}

std::int32_t List::indexOfObject(const Object* object) const {
  for (std::int32_t i = nodes_[0].next; i != 0; i = nodes_[i].next) {
    if (nodes_[i].object == object) return i;
  }
  return -1;
}

bool List::moveToFront(std::int32_t index) {
  if (!isValidIndex(index)) return false;
  // Linking the head behind itself would leave it pointing at itself and cut off the elements.
  if (index == 0) return true;
  unlink(index);
  linkAfter(index, 0);
  return true;
}

bool List::moveToBack(std::int32_t index) {
  if (!isValidIndex(index)) return false;
  if (index == 0) return true;
  unlink(index);
  linkBefore(index, 0);
  return true;
}

bool List::rotateAfterIndex(std::int32_t index) {
  if (!isValidIndex(index)) return false;
  if (index == 0) return true;
  // Moving the head of the ring behind the element turns the ring, keeping
  // the order of the elements.
  unlink(0);
  // With A B C D and the index of B, the head lands between B and C, so the list reads C D A B.
  linkAfter(0, index);
  return true;
}

SumList::SumList(SizeFunction size, ObjectCallback onAdd, ObjectCallback onRemove)
    : List(onAdd, onRemove), size_(size) {
  assert(size != nullptr && "a sum list needs a size function");
}

std::int32_t SumList::insert(Object* object, std::int32_t index, bool after) {
  const std::int32_t inserted = List::insert(object, index, after);
  // New elements get indices from 2 upwards, so a failed insertion (-1) leaves the total alone.
  if (inserted > 0) total_ += size_(object);
  return inserted;
}

bool SumList::remove(std::int32_t index) {
  if (index == 0 || !isValidIndex(index)) return false;
  // Asked before the removal, whose callback may release the object. An element must report the
  // same size here as when it was inserted, or the total drifts.
  total_ -= size_(objectAt(index));
  return List::remove(index);
}

}  // namespace RTMFPUtil
