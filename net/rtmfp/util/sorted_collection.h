// net/rtmfp/util/sorted_collection.h: the keyed containers of the RTMFP
// libraries. SortedCollection is a skip list kept in order by an orderer;
// elements that neither sorts before the other are ties and stand together
// in a run, inside which the orderer's equality identifies them (buffers
// and addresses are ordered by hash, so a run is a set of equal hashes).
// Set replaces a member when an equal element is added; Dictionary holds
// key/value associations ordered by key; SparseArray is keyed by unsigned
// 64-bit indices. Nodes come from the RTMFP memory hooks; a refused node is
// a false result that changes nothing.
//
// Keys are untyped pointers: the element itself in collections and sets
// (object keys are passed as Object*), the association's key in
// dictionaries, a pointer to a 64-bit index in sparse arrays.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/junky_random_source.h"
#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class List;

using Key = const void*;
using LessFunction = bool (*)(Key a, Key b);
using EqualFunction = bool (*)(Key a, Key b);

class IOrderer : public Object {
 public:
  virtual bool isOrderedBefore(Key a, Key b) const = 0;
  // By default the same pointer.
  virtual bool isEqual(Key a, Key b) const { return a == b; }
};

// The standard (less, equal) pairs: objects by identity; byte buffers and
// socket addresses by unsigned hash, then by content; 64-bit indices.
bool pointerLess(Key a, Key b);
bool pointerEqual(Key a, Key b);
bool dataLess(Key a, Key b);
bool dataEqual(Key a, Key b);
bool sockaddrLess(Key a, Key b);
bool sockaddrEqual(Key a, Key b);
bool uint64Less(Key a, Key b);
bool uint64Equal(Key a, Key b);

class SortedCollection : public Object {
 public:
  using Visitor = bool (*)(Object* object, void* context);

  static constexpr int kMaxLevels = 20;

  // Both functions are required (a missing one ends the process), as are
  // both callbacks.
  SortedCollection(LessFunction less, EqualFunction equal, ObjectCallback onAdd, ObjectCallback onRemove);
  // Uses `orderer`, holding a reference to it when `retainOrderer` is set.
  SortedCollection(IOrderer* orderer, bool retainOrderer, ObjectCallback onAdd, ObjectCallback onRemove);
  ~SortedCollection() override;

  [[nodiscard]] std::int32_t count() const { return count_; }
  [[nodiscard]] Object* firstObject() const;

  bool add(Object* object) { return addWithKey(keyOf(object), object); }
  // An element equal to none goes after the ties already present; in a set
  // an equal element replaces the member, elsewhere it goes just before the
  // first equal member. False only when the node is refused.
  bool addWithKey(Key key, Object* object);

  [[nodiscard]] bool contains(Key key) const { return member(key) != nullptr; }
  // The element equal to `key`, or null (borrowed).
  [[nodiscard]] Object* member(Key key) const;
  bool removeEqual(Key key);
  // Removes the element whose key is this very pointer.
  bool removeIdentical(Key key);
  bool removeFirst();
  void removeAll();

  // Calls visitor on each element in order while it returns true; it must
  // not change the collection.
  void enumerate(Visitor visitor, void* context) const;
  // Over a snapshot list made with the given callbacks (normally retain and
  // release): the visitor may change the collection. False when the
  // snapshot could not be made (nothing was visited).
  bool enumerateSafely(Visitor visitor, void* context, ObjectCallback onAdd, ObjectCallback onRemove) const;
  bool appendToList(List* list) const;
  bool addList(const List* list);

  [[nodiscard]] std::int32_t topLevel() const { return topLevel_; }
  // Checks the links of every level against the order (tests).
  [[nodiscard]] bool verify() const;

 protected:
  virtual Key keyOf(Object* object) const { return object; }
  void setUnique() { unique_ = true; }

 private:
  struct Node;
  struct Search;
  enum class Match { kEqual, kIdentical };

  // The hash behind a hash order (buffers, addresses): less (a, b) holds
  // exactly when rank (a) < rank (b).
  using RankFunction = std::uint32_t (*)(Key key);

  void initHead();
  Node* find(Key key, Match match, Search& search) const;
  template <typename NodeBefore, typename KeyBefore>
  Node* findBy(Key key, Match match, Search& search, NodeBefore nodeBefore, KeyBefore keyBefore) const;
  void unlinkAndFree(Node* node, Search& search);
  // The less function is called directly when the collection made its own
  // orderer of it: searches compare many times.
  bool isBefore(Key a, Key b) const { return less_ != nullptr ? less_(a, b) : orderer_->isOrderedBefore(a, b); }

  IOrderer* orderer_;
  LessFunction less_ = nullptr;
  // Set for the hash orders: each node keeps its key's hash, so that a
  // search compares integers in the nodes it passes instead of reading
  // every key it passes.
  RankFunction rank_ = nullptr;
  bool ownsOrderer_;
  bool unique_ = false;
  ObjectCallback onAdd_;
  ObjectCallback onRemove_;
  std::int32_t count_ = 0;
  std::int32_t topLevel_ = 0;
  Node* head_ = nullptr;
  JunkyRandomSource random_;
};

class Set : public SortedCollection {
 public:
  Set(LessFunction less, EqualFunction equal, ObjectCallback onAdd, ObjectCallback onRemove);

  [[nodiscard]] Object* anyObject() const { return firstObject(); }
  bool removeObject(Key key) { return removeEqual(key); }
  // Adds every member of `other`; true at once for this set itself, false
  // for null or at the first addition that fails.
  bool unionSet(const Set* other);
};

class IAssociation : public Object {
 public:
  [[nodiscard]] virtual Key key() const = 0;
  [[nodiscard]] virtual Object* value() const = 0;
};

// Holds a reference to both its key and its value.
class Association : public IAssociation {
 public:
  Association(Object* key, Object* value);
  ~Association() override;
  [[nodiscard]] Key key() const override { return key_; }
  [[nodiscard]] Object* value() const override { return value_; }

 private:
  Object* key_;
  Object* value_;
};

class ISparseArrayAssociation : public IAssociation {
 public:
  explicit ISparseArrayAssociation(std::uint64_t index) : index_(index) {}
  [[nodiscard]] std::uint64_t index() const { return index_; }
  [[nodiscard]] Key key() const override { return &index_; }

 private:
  std::uint64_t index_;
};

class SparseArrayAssociation : public ISparseArrayAssociation {
 public:
  SparseArrayAssociation(std::uint64_t index, Object* value);
  ~SparseArrayAssociation() override;
  [[nodiscard]] Object* value() const override { return value_; }

 private:
  Object* value_;
};

// Associations ordered by key; keys and values are both kept alive.
class Dictionary : protected Set {
 public:
  using KeyValueVisitor = bool (*)(Object* key, Object* value, void* context);

  Dictionary(LessFunction less, EqualFunction equal);

  using Set::count;
  using Set::removeAll;
  using Set::retain;
  using Set::release;
  using Set::verify;

  // An association with an equal key is replaced (its value released).
  bool setValueForKey(Object* value, Key key);
  [[nodiscard]] Object* valueForKey(Key key) const;
  bool removeValueForKey(Key key) { return removeEqual(key); }
  void enumerateKeysAndValues(KeyValueVisitor visitor, void* context) const;
  void enumerateKeysAndValuesSafely(KeyValueVisitor visitor, void* context) const;

 protected:
  Key keyOf(Object* object) const override;
  // A new association (count 1) of `key` and `value`, or null.
  virtual IAssociation* newAssociation(Key key, Object* value);
};

class SparseArray : protected Dictionary {
 public:
  using IndexValueVisitor = bool (*)(std::uint64_t index, Object* value, void* context);

  SparseArray();

  using Dictionary::count;
  using Dictionary::removeAll;
  using Dictionary::retain;
  using Dictionary::release;
  using Dictionary::verify;

  bool setValueAtIndex(Object* value, std::uint64_t index) { return setValueForKey(value, &index); }
  [[nodiscard]] Object* valueAtIndex(std::uint64_t index) const { return valueForKey(&index); }
  bool removeValueAtIndex(std::uint64_t index) { return removeValueForKey(&index); }
  // In ascending index order while the visitor returns true.
  void enumerateIndicesAndValues(IndexValueVisitor visitor, void* context) const;
  void enumerateIndicesAndValuesSafely(IndexValueVisitor visitor, void* context) const;

 protected:
  IAssociation* newAssociation(Key key, Object* value) override;
  virtual IAssociation* newIndexAssociation(std::uint64_t index, Object* value);
};

}  // namespace RTMFPUtil
