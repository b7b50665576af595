// net/rtmfp/util/sorted_collection.cpp
#include "net/rtmfp/util/sorted_collection.h"

#include <cstdlib>
#include <span>

#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"

namespace RTMFPUtil {

namespace {

// Implements a skip list of counted objects and, on top of it, a set, a dictionary and an array
// with 64-bit indices. The operations by key start in find, which records the predecessor on each
// level so that addWithKey and unlinkAndFree can splice there. The order may be coarser than
// equality: data and addresses are ordered by hash, so elements sharing a hash lie side by side as
// ties, and isEqual tells them apart. Dictionaries store associations and supply their own keyOf.
// Keys travel untyped, so the order functions must fit the keys' real type.
template <typename T>
const T* keyAs(Key key) {
  return static_cast<const T*>(static_cast<const Object*>(key));
}

// Lets two plain functions serve as an orderer. They must agree: equal keys may not be ordered
// before one another, because find looks for a match only among ties.
class FunctionOrderer : public IOrderer {
 public:
  FunctionOrderer(LessFunction less, EqualFunction equal) : less_(less), equal_(equal) {}
  bool isOrderedBefore(Key a, Key b) const override { return less_(a, b); }
  bool isEqual(Key a, Key b) const override { return equal_(a, b); }

 private:
  LessFunction less_;
  EqualFunction equal_;
};

IOrderer* newFunctionOrderer(LessFunction less, EqualFunction equal) {
  // A constructor has no result to report this with, and a collection without an order cannot
  // work.
  if (less == nullptr || equal == nullptr) std::abort();
  return new FunctionOrderer(less, equal);
}

}  // namespace

// Compared as integers, because C++ leaves the order of unrelated pointers unspecified.
bool pointerLess(Key a, Key b) { return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b); }
bool pointerEqual(Key a, Key b) { return a == b; }
// A null key (a lookup with nothing) orders as hash 0 and equals only null.
template <typename T>
std::uint32_t hashOf(Key key) {
  return key != nullptr ? keyAs<T>(key)->hash() : 0;
}

// Unequal contents with the same hash are ties here, neither before the other, and dataEqual has
// to settle them.
bool dataLess(Key a, Key b) { return hashOf<Data>(a) < hashOf<Data>(b); }
bool dataEqual(Key a, Key b) { return a == nullptr || b == nullptr ? a == b : keyAs<Data>(a)->isEqual(keyAs<Data>(b)); }
bool sockaddrLess(Key a, Key b) { return hashOf<Sockaddr>(a) < hashOf<Sockaddr>(b); }
bool sockaddrEqual(Key a, Key b) {
  return a == nullptr || b == nullptr ? a == b : keyAs<Sockaddr>(a)->isEqual(keyAs<Sockaddr>(b));
}
// These keys are addresses of 64-bit integers, not objects, and are read without a null test.
bool uint64Less(Key a, Key b) { return *static_cast<const std::uint64_t*>(a) < *static_cast<const std::uint64_t*>(b); }
bool uint64Equal(Key a, Key b) { return *static_cast<const std::uint64_t*>(a) == *static_cast<const std::uint64_t*>(b); }

namespace {

// The ranks must be the same values that dataLess and sockaddrLess compare, since find uses them
// in place of those functions.
std::uint32_t dataRank(Key key) { return hashOf<Data>(key); }
std::uint32_t sockaddrRank(Key key) { return hashOf<Sockaddr>(key); }

}  // namespace

// A node: its element, its level, its key's rank under a hash order, then
// forward pointers for levels 0 to its level. Kept small: a search passes
// many nodes.
struct SortedCollection::Node {
  Object* object;
  std::int32_t level;
  std::uint32_t rank;
  // The pointers lie directly behind the struct in the same allocation; a node of level 2 has
  // three, indexed 0 to 2.
  Node** forward() { return reinterpret_cast<Node**>(this + 1); }
  static Node* allocate(std::int32_t level) {
    auto* node = static_cast<Node*>(rtmfpCalloc(1, sizeof(Node) + sizeof(Node*) * std::size_t(level + 1)));
    if (node != nullptr) node->level = level;
    return node;
  }
};

// Where a search ended: each level's predecessor and whether the walk along
// level 0 passed ties of the key.
struct SortedCollection::Search {
  // A search fills levels 0 to topLevel_ only; the entries above hold nothing until a caller sets
  // them.
  Node* predecessors[kMaxLevels];
  bool passedTie = false;
};

SortedCollection::SortedCollection(LessFunction less, EqualFunction equal, ObjectCallback onAdd,
                                   ObjectCallback onRemove)
    : orderer_(newFunctionOrderer(less, equal)), less_(less), ownsOrderer_(true), onAdd_(onAdd), onRemove_(onRemove) {
  // With a rank, find compares integers kept in the nodes and need not visit the elements on the
  // way down. Other order functions take the general path, even if they compare hashes.
  if (less == &dataLess) rank_ = &dataRank;
  if (less == &sockaddrLess) rank_ = &sockaddrRank;
  initHead();
}

SortedCollection::SortedCollection(IOrderer* orderer, bool retainOrderer, ObjectCallback onAdd,
                                   ObjectCallback onRemove)
    : orderer_(orderer), ownsOrderer_(retainOrderer), onAdd_(onAdd), onRemove_(onRemove) {
  if (orderer == nullptr) std::abort();
  // Without this retain the caller must keep the orderer alive as long as the collection;
  // ownsOrderer_ tells the destructor which case it was.
  if (retainOrderer) orderer->retain();
  initHead();
}

void SortedCollection::initHead() {
  // The callbacks are called without a null test later on, so both are required here.
  if (onAdd_ == nullptr || onRemove_ == nullptr) std::abort();
  // The head has pointers for all kMaxLevels levels, so topLevel_ can rise without replacing it.
  head_ = Node::allocate(kMaxLevels - 1);
  if (head_ == nullptr) std::abort();
}

SortedCollection::~SortedCollection() {
  removeAll();
  // The head holds no element: the remove callback is not called for it.
  rtmfpFree(head_);
  if (ownsOrderer_) orderer_->release();
}

Object* SortedCollection::firstObject() const {
  Node* first = head_->forward()[0];
  return first != nullptr ? first->object : nullptr;
}

SortedCollection::Node* SortedCollection::find(Key key, Match match, Search& search) const {
  if (rank_ != nullptr) {
    // Taken once, so the key's hash is not fetched again for each node.
    const std::uint32_t rank = rank_(key);
    return findBy(
        key, match, search, [rank](const Node* node) { return node->rank < rank; },
        [rank](const Node* node) { return rank < node->rank; });
  }
  return findBy(
      key, match, search, [this, key](const Node* node) { return isBefore(keyOf(node->object), key); },
      [this, key](const Node* node) { return isBefore(key, keyOf(node->object)); });
}

// nodeBefore (node): the node's key is ordered before the searched key;
// keyBefore (node): the searched key is ordered before the node's.
template <typename NodeBefore, typename KeyBefore>
SortedCollection::Node* SortedCollection::findBy(Key key, Match match, Search& search, NodeBefore nodeBefore,
                                                 KeyBefore keyBefore) const {
  // Goes right while nodes lie before the key, then drops a level from the same node. With 10, 20,
  // 30 and only 20 on level 1, a search for 30 goes from the head to 20, drops, and finds 30 next
  // without meeting 10. Afterwards x is the last node before the key, and its ties, if there are
  // any, follow on level 0.
  Node* x = head_;
  // A node found not to be before the key on one level is not compared
  // again on the levels below.
  Node* notBefore = nullptr;
  for (std::int32_t level = topLevel_; level >= 0; --level) {
    Node* next = x->forward()[level];
    while (next != nullptr && next != notBefore && nodeBefore(next)) {
      x = next;
      next = x->forward()[level];
    }
    notBefore = next;
    search.predecessors[level] = x;
  }
  for (Node* node = x->forward()[0]; node != nullptr; node = node->forward()[0]) {
    // A match is a tie of the key (the descent stopped before it), so it
    // is tested first: a hit then costs no further comparison.
    const Key nodeKey = keyOf(node->object);
    const bool matches = match == Match::kEqual ? orderer_->isEqual(nodeKey, key) : nodeKey == key;
    if (matches) return node;
    // Ties are contiguous, so the first node ordered after the key ends the walk.
    if (keyBefore(node)) return nullptr;
    // A passed tie is the predecessor on every level it stands on, so that
    // an element behind it is unlinked from all of its levels.
    for (std::int32_t level = 0; level <= node->level; ++level) search.predecessors[level] = node;
    search.passedTie = true;
  }
  return nullptr;
}

bool SortedCollection::addWithKey(Key key, Object* object) {
  Search search;
  Node* found = find(key, Match::kEqual, search);
  if (found != nullptr && unique_) {
    // The new object enters before the old one leaves: if both are the same object, its count
    // cannot touch 0 in between.
    onAdd_(object);
    Object* old = found->object;
    found->object = object;
    if (rank_ != nullptr) found->rank = rank_(keyOf(object));
    // Comes last because it may destroy the old object; the node already holds the new one and its
    // rank.
    onRemove_(old);
    return true;
  }
  // An element placed behind passed ties stays on level 0. For others, each draw below a third of
  // maxValue() climbs one more level.
  std::int32_t level = 0;
  if (!search.passedTie) {
    while (level < kMaxLevels - 1 && random_.next() < JunkyRandomSource::maxValue() / 3) ++level;
  }
  if (level > topLevel_) {
    // The list grows by one level at a time: a draw of 5 while topLevel_ is 1 becomes 2. The
    // search recorded no predecessor up there, so the head is entered.
    level = topLevel_ + 1;
    search.predecessors[level] = head_;
  }
  Node* node = Node::allocate(level);
  // Nothing has changed yet and onAdd_ has not run, so the collection stays as it was and the
  // caller's reference is untouched.
  if (node == nullptr) return false;
  if (level > topLevel_) topLevel_ = level;
  node->object = object;
  if (rank_ != nullptr) node->rank = rank_(keyOf(object));
  onAdd_(object);
  for (std::int32_t i = 0; i <= level; ++i) {
    Node* predecessor = search.predecessors[i];
    // The node takes over the successor first; the other way round the rest of the level would be
    // lost.
    node->forward()[i] = predecessor->forward()[i];
    predecessor->forward()[i] = node;
  }
  ++count_;
  return true;
}

Object* SortedCollection::member(Key key) const {
  Search search;
  Node* found = find(key, Match::kEqual, search);
  return found != nullptr ? found->object : nullptr;
}

void SortedCollection::unlinkAndFree(Node* node, Search& search) {
  // Above the node's own height the predecessor leads elsewhere, so the first mismatch ends the
  // loop.
  for (std::int32_t level = 0; level <= topLevel_ && search.predecessors[level]->forward()[level] == node; ++level) {
    search.predecessors[level]->forward()[level] = node->forward()[level];
  }
  // Set aside because the callback runs last, after the node is freed and count and levels are
  // right. It may destroy the object, so callers use neither afterwards.
  Object* object = node->object;
  rtmfpFree(node);
  --count_;
  while (topLevel_ > 0 && head_->forward()[topLevel_] == nullptr) --topLevel_;
  onRemove_(object);
}

bool SortedCollection::removeEqual(Key key) {
  Search search;
  Node* found = find(key, Match::kEqual, search);
  if (found == nullptr) return false;
  unlinkAndFree(found, search);
  return true;
}

bool SortedCollection::removeIdentical(Key key) {
  Search search;
  // Compares key pointers, so an equal but different object stays. The order still guides the
  // search: a key whose hash changed since it was added may not be found.
  Node* found = find(key, Match::kIdentical, search);
  if (found == nullptr) return false;
  unlinkAndFree(found, search);
  return true;
}

bool SortedCollection::removeFirst() {
  Node* first = head_->forward()[0];
  if (first == nullptr) return false;
  Search search;
  // The head precedes the first node on each level where that node stands, so no search is needed.
  for (Node*& predecessor : search.predecessors) predecessor = head_;
  unlinkAndFree(first, search);
  return true;
}

void SortedCollection::removeAll() {
  Node* node = head_->forward()[0];
  for (Node*& forward : std::span(head_->forward(), kMaxLevels)) forward = nullptr;
  count_ = 0;
  topLevel_ = 0;
  // The collection is already empty when the callbacks run, so that one
  // which reaches back into it finds a consistent structure.
  while (node != nullptr) {
    // Read now, because the pointer is freed together with the node.
    Node* next = node->forward()[0];
    Object* object = node->object;
    rtmfpFree(node);
    onRemove_(object);
    node = next;
  }
}

void SortedCollection::enumerate(Visitor visitor, void* context) const {
  for (Node* node = head_->forward()[0]; node != nullptr; node = node->forward()[0]) {
    // The step onwards reads this node after the call, so a visitor must not remove the element it
    // is given. enumerateSafely allows that.
    if (!visitor(node->object, context)) return;
  }
}

bool SortedCollection::enumerateSafely(Visitor visitor, void* context, ObjectCallback onAdd,
                                       ObjectCallback onRemove) const {
  // The visitor sees the elements as they were at the start, whatever it adds or removes.
  // Retaining callbacks keep a removed object alive until its turn is over.
  List snapshot(onAdd, onRemove);
  if (!appendToList(&snapshot)) return false;
  while (snapshot.count() > 0) {
    // Stopping early is no failure: the result only tells whether the snapshot could be made.
    if (!visitor(snapshot.first(), context)) break;
    snapshot.removeFirst();
  }
  return true;
}

bool SortedCollection::appendToList(List* list) const {
  if (list == nullptr) return false;
  for (Node* node = head_->forward()[0]; node != nullptr; node = node->forward()[0]) {
    // On failure the elements appended so far stay in the list.
    if (list->append(node->object) < 0) return false;
  }
  return true;
}

bool SortedCollection::addList(const List* list) {
  if (list == nullptr) return false;
  for (std::int32_t i = list->nextIndex(0); i > 0; i = list->nextIndex(i)) {
    // On failure the elements added so far stay in the collection.
    if (!add(list->objectAt(i))) return false;
  }
  return true;
}

bool SortedCollection::verify() const {
  std::int32_t seen = 0;
  for (Node* node = head_->forward()[0]; node != nullptr; node = node->forward()[0]) {
    ++seen;
    Node* next = node->forward()[0];
    // Only a strict inversion is an error; ties may stand in any sequence.
    if (next != nullptr && isBefore(keyOf(next->object), keyOf(node->object))) return false;
    if (node->level > topLevel_) return false;
  }
  if (seen != count_) return false;
  // Every upper level is a subsequence of the level below it.
  for (std::int32_t level = 1; level < kMaxLevels; ++level) {
    // below only moves forward, so each level is checked in one joint walk. A node that is missing
    // from the level beneath, or out of sequence with it, runs it to null.
    Node* below = head_->forward()[level - 1];
    for (Node* node = head_->forward()[level]; node != nullptr; node = node->forward()[level]) {
      if (level > topLevel_ || node->level < level) return false;
      while (below != nullptr && below != node) below = below->forward()[level - 1];
      if (below == nullptr) return false;
    }
  }
  return true;
}

Set::Set(LessFunction less, EqualFunction equal, ObjectCallback onAdd, ObjectCallback onRemove)
    : SortedCollection(less, equal, onAdd, onRemove) {
  // Makes addWithKey replace an equal element instead of placing a second one beside it.
  setUnique();
}

bool Set::unionSet(const Set* other) {
  if (other == nullptr) return false;
  if (other == this) return true;
  struct Union {
    Set* target;
    bool ok = true;
  } state{this};
  // A snapshot that cannot be made is a union that did not happen.
  const bool visited = other->enumerateSafely(
      [](Object* object, void* context) {
        auto* state = static_cast<Union*>(context);
        // An equal element already here is replaced by the other set's object. The first failure
        // stops the visit, and earlier additions remain.
        state->ok = state->target->add(object);
        return state->ok;
      },
      &state, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  return visited && state.ok;
}

// Holds its own references to key and value, so a dictionary need only retain the association.
Association::Association(Object* key, Object* value)
    : key_(Object::retainIfNotNull(key)), value_(Object::retainIfNotNull(value)) {}

Association::~Association() {
  Object::releaseIfNotNull(key_);
  Object::releaseIfNotNull(value_);
}

// The index is passed on as a number, so only the value is counted.
SparseArrayAssociation::SparseArrayAssociation(std::uint64_t index, Object* value)
    : ISparseArrayAssociation(index), value_(Object::retainIfNotNull(value)) {}

SparseArrayAssociation::~SparseArrayAssociation() { Object::releaseIfNotNull(value_); }

Dictionary::Dictionary(LessFunction less, EqualFunction equal)
    : Set(less, equal, &Object::retainIfNotNull, &Object::releaseIfNotNull) {}

// The cast requires each element of a dictionary to be an IAssociation; a plain object added to
// one would break the search.
Key Dictionary::keyOf(Object* object) const { return static_cast<IAssociation*>(object)->key(); }

IAssociation* Dictionary::newAssociation(Key key, Object* value) {
  // Valid only for keys that are Objects; const is dropped so that the association can retain the
  // key. SparseArray, whose keys are integers, makes its associations differently.
  return new Association(const_cast<Object*>(static_cast<const Object*>(key)), value);
}

bool Dictionary::setValueForKey(Object* value, Key key) {
  IAssociation* association = newAssociation(key, value);
  if (association == nullptr) return false;
  // The whole association is swapped when an equal key exists, so the stored key object is
  // replaced along with the value.
  const bool added = addWithKey(association->key(), association);
  // Gives up the creation reference. After a successful add the dictionary's own reference
  // remains; after a failed one this destroys the association, which releases key and value.
  association->release();
  return added;
}

Object* Dictionary::valueForKey(Key key) const {
  Object* association = member(key);
  // Null means either an absent key or a stored null value; member tells the two apart.
  return association != nullptr ? static_cast<IAssociation*>(association)->value() : nullptr;
}

namespace {

// Carries the caller's visitor and context through the single context pointer that enumerate hands
// on.
struct KeyValueVisit {
  Dictionary::KeyValueVisitor visitor;
  void* context;
};

bool visitAssociation(Object* object, void* context) {
  auto* visit = static_cast<KeyValueVisit*>(context);
  auto* association = static_cast<IAssociation*>(object);
  return visit->visitor(const_cast<Object*>(static_cast<const Object*>(association->key())), association->value(),
                        visit->context);
}

struct IndexValueVisit {
  SparseArray::IndexValueVisitor visitor;
  void* context;
};

bool visitIndexAssociation(Object* object, void* context) {
  auto* visit = static_cast<IndexValueVisit*>(context);
  auto* association = static_cast<ISparseArrayAssociation*>(object);
  // Hands out the number itself, as the key behind it is not an Object that a visitor could use.
  return visit->visitor(association->index(), association->value(), visit->context);
}

}  // namespace

void Dictionary::enumerateKeysAndValues(KeyValueVisitor visitor, void* context) const {
  KeyValueVisit visit{visitor, context};
  enumerate(&visitAssociation, &visit);
}

void Dictionary::enumerateKeysAndValuesSafely(KeyValueVisitor visitor, void* context) const {
  KeyValueVisit visit{visitor, context};
  // The snapshot retains the associations, so a key and value removed by the visitor last until
  // their visit ends.
  enumerateSafely(&visitAssociation, &visit, &Object::retainIfNotNull, &Object::releaseIfNotNull);
}

SparseArray::SparseArray() : Dictionary(&uint64Less, &uint64Equal) {}

IAssociation* SparseArray::newAssociation(Key key, Object* value) {
  // Copies the number behind the pointer, so a caller may use the address of a local variable as
  // the key. The search in setValueForKey then uses the association's own key.
  return newIndexAssociation(*static_cast<const std::uint64_t*>(key), value);
}

IAssociation* SparseArray::newIndexAssociation(std::uint64_t index, Object* value) {
  return new SparseArrayAssociation(index, value);
}

void SparseArray::enumerateIndicesAndValues(IndexValueVisitor visitor, void* context) const {
  IndexValueVisit visit{visitor, context};
  enumerate(&visitIndexAssociation, &visit);
}

void SparseArray::enumerateIndicesAndValuesSafely(IndexValueVisitor visitor, void* context) const {
  IndexValueVisit visit{visitor, context};
  // Indices come in ascending order as of the snapshot; entries removed meanwhile are still
  // visited, and new ones are not.
  enumerateSafely(&visitIndexAssociation, &visit, &Object::retainIfNotNull, &Object::releaseIfNotNull);
}

}  // namespace RTMFPUtil
