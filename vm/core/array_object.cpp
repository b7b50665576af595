// vm/core/array_object.cpp: Array instances: the element store with its
// dense and sparse parts, deletion, length changes, push, pop, unshift and
// enumeration.
#include "vm/core/array_object.h"

#include <vector>

#include "gc/gc.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Array indices end at 2^32 - 2: the length must be representable.
constexpr std::uint32_t kMaxIndex = 0xFFFFFFFEu;

}  // namespace

// The capacity affects storage only. m_length and m_lowSparse keep their zero initialisers, so a
// new array has no elements whatever capacity it was given.
ArrayObject::ArrayObject(VTable* vtable, ScriptObject* prototype, std::uint32_t capacity)
    : ScriptObject(vtable, prototype) {
  m_dense.init(capacity);
}

ArrayObject* ArrayObject::create(ClassClosure* arrayClass, std::uint32_t capacity) {
  // Both the instance vtable and the prototype come from the class passed in, which is how an
  // array of a subclass gets its own.
  VTable* iv = arrayClass->ivtable();
  return new (allocScriptObject(iv, sizeof(ArrayObject))) ArrayObject(iv, arrayClass->prototypeObject(), capacity);
}

ArrayObject::~ArrayObject() {
  m_lowSparse = 0;
  m_length = 0;
  m_dense.clear();
}

bool ArrayObject::isDynamicArray() const {
  const Traits* t = traits();
  return t != nullptr && t->isDynamic();
}

std::uint32_t ArrayObject::bytesUsed() const {
  std::uint32_t bytes = ScriptObject::bytesUsed();
  // Element storage is added only while the dense count equals the length; three elements then add
  // 3 * sizeof(Atom). In other states the figure is the base object's alone.
  if (isSimpleDense()) bytes += m_length * std::uint32_t(sizeof(Atom));
  return bytes;
}

// Writes index only when it returns true, so callers must test the result before using it.
// Negative integers are refused and stay ordinary property names.
bool ArrayObject::indexOf(Atom name, std::uint32_t& index) {
  if (atom::is(name, AtomKind::Integer)) {
    const std::int32_t v = atom::toInteger(name);
    if (v < 0) return false;
    index = std::uint32_t(v);
    return true;
  }
  if (atom::isNonNull(name, AtomKind::String)) return DudCore::getIndexFromString(atom::pointer<String>(name), index);
  return false;
}

// ---- by name ----

Atom ArrayObject::getAtomProperty(Atom name) {
  std::uint32_t index;
  // The checks run from cheap to costly: a string name is parsed as an index only when the array
  // is dynamic and has dense elements. Whatever fails here, sparse indices included, is looked up
  // in the base table.
  if (isDynamicArray() && m_dense.length() > 0 && indexOf(name, index) && index < m_dense.length())
    return m_dense.get(index);
  // Names are compared as atoms, by identity and not by text. This read also serves sealed arrays,
  // whereas assigning to the length is handled here only for dynamic ones.
  if (name == core()->constantString(DudCore::kLength)->toAtom()) return core()->uintToAtom(m_length);
  return ScriptObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value) {
  if (isDynamicArray()) {
    std::uint32_t index;
    if (indexOf(name, index)) {
      storeElement(index, value);
      return;
    }
    DudCore* core = this->core();
    if (name == core->constantString(DudCore::kLength)->toAtom()) {
      setLength(core->toUint32(value));
      return;
    }
  }
  ScriptObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name) {
  std::uint32_t index;
  if (isDynamicArray() && m_dense.length() > 0 && indexOf(name, index) && index < m_dense.length())
    return delUintProperty(index);
  return ScriptObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name) {
  std::uint32_t index;
  // A dense index below the count is present without looking at the value, because the dense part
  // has no holes. An element holding undefined therefore still counts as present.
  if (isDynamicArray() && m_dense.length() > 0 && indexOf(name, index) && index < m_dense.length()) return true;
  return ScriptObject::hasAtomProperty(name);
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name) {
  std::uint32_t index;
  if (isDynamicArray() && m_dense.length() > 0 && indexOf(name, index) && index < m_dense.length()) return true;
  return ScriptObject::getAtomPropertyIsEnumerable(name);
}

// ---- by index ----

Atom ArrayObject::getUintProperty(std::uint32_t index) {
  if (index < m_dense.length() && isDynamicArray()) return m_dense.get(index);
  return ScriptObject::getUintProperty(index);
}

void ArrayObject::setUintProperty(std::uint32_t index, Atom value) { storeElement(index, value); }

bool ArrayObject::hasUintProperty(std::uint32_t index) {
  if (index < m_dense.length() && isDynamicArray()) return true;
  return ScriptObject::hasUintProperty(index);
}

Atom ArrayObject::getIntProperty(std::int32_t index) {
  // -1 becomes the property named "-1"; casting it to unsigned would read index 4294967295
  // instead.
  if (index < 0) return getAtomProperty(core()->internInt(index)->toAtom());
  return getUintProperty(std::uint32_t(index));
}

// Chooses the part that receives an element. An index equal to the dense count appends, a lower
// one overwrites, and a higher one goes to the sparse part. With one dense element, storing at 5
// leaves the count at 1 and sets the length to 6 and m_lowSparse to 5.
void ArrayObject::storeElement(std::uint32_t index, Atom value) {
  if (!isDynamicArray()) {
    ScriptObject::setUintProperty(index, value);
    return;
  }
  // 2^32 - 1 is no array index: it would need a length that does not fit.
  // It is an ordinary property of that name and leaves the length alone.
  if (index > kMaxIndex) {
    ScriptObject::setUintProperty(index, value);
    return;
  }
  const std::uint32_t count = m_dense.length();
  if (count > 0) {
    if (index == count) {
      m_dense.push(value);
      // The length may already be larger because of sparse elements or an earlier setLength, so it
      // is only ever raised here. The append may also have closed the gap to the lowest sparse
      // index, hence the migration that follows.
      if (m_length < m_dense.length()) m_length = m_dense.length();
      migrateSparseToDense();
      return;
    }
    if (index < count) {
      m_dense.set(index, value);
      return;
    }
  } else if (index == 0) {
    // The dense part is empty and gets its first element. A non-zero length means the array was
    // already longer, so sparse elements may start at index 1 and are pulled in.
    m_dense.push(value);
    if (m_length == 0) {
      m_length = 1;
    } else {
      migrateSparseToDense();
    }
    return;
  }
  // Adding 1 cannot overflow, as indices above kMaxIndex returned earlier.
  if (m_length <= index) m_length = index + 1;
  // Zero can stand for "no sparse index" because index 0 never gets this far: both branches above
  // put it in the dense part.
  if (m_lowSparse == 0 || m_lowSparse > index) m_lowSparse = index;
  enterSparse(index, value);
}

void ArrayObject::enterSparse(std::uint32_t index, Atom value) {
  // Keys from 2^28 on are the decimal strings. They go straight to the base
  // table: through the virtual setAtomProperty the index name would come
  // back to the element store.
  if (index >= kIntegerKeyLimit) {
    ScriptObject::setAtomProperty(core()->internUint(index)->toAtom(), value);
    return;
  }
  ScriptObject::setUintProperty(index, value);
}

// Moves elements one at a time for as long as the lowest sparse index equals the dense count. With
// a count of 3, sparse keys 3 and 4 and a length of 5, it moves 3, steps to 4, moves that and
// clears m_lowSparse, leaving a count of 5.
void ArrayObject::migrateSparseToDense() {
  if (m_lowSparse == 0 || m_dense.length() != m_lowSparse) return;
  while (m_dense.length() == m_lowSparse) {
    const Atom value = ScriptObject::getUintProperty(m_lowSparse);
    m_dense.push(value);
    ScriptObject::delUintProperty(m_lowSparse);
    // The element just moved was the last one below the length, so no sparse index is left to look
    // for. Otherwise the neighbouring key is tried first, and the full table walk runs only when
    // there is a gap.
    if (m_lowSparse + 1 == m_length) {
      m_lowSparse = 0;
    } else if (ScriptObject::hasUintProperty(m_lowSparse + 1)) {
      ++m_lowSparse;
    } else {
      rescanLowSparse();
    }
  }
  // An emptied sparse table gives its memory back.
  if (ScriptObject::nextNameIndex(0) == 0) {
    InlineHashtable* table = getTable();
    table->destroy();
    table->setDontEnumSupport();
    table->initialize(Vxgc::GC::getGC(this), 2);
  }
}

// Walks the whole table, so its cost grows with the number of dynamic properties. Keys that are
// not array indices are passed over.
void ArrayObject::rescanLowSparse() {
  m_lowSparse = 0;
  for (std::int32_t i = ScriptObject::nextNameIndex(0); i != 0; i = ScriptObject::nextNameIndex(i)) {
    std::uint32_t index;
    if (indexOf(ScriptObject::nextName(i), index) && (m_lowSparse == 0 || m_lowSparse > index)) m_lowSparse = index;
  }
}

bool ArrayObject::delUintProperty(std::uint32_t index) {
  const std::uint32_t count = m_dense.length();
  if (!isDynamicArray() || index >= count) return ScriptObject::delUintProperty(index);
  // Removing the last dense element needs no move. The length stays as it was, so deleting index 2
  // of three elements leaves a count of 2 and a length of 3.
  if (index == count - 1) {
    m_dense.removeAt(index);
    return true;
  }
  // The elements above the hole must be copied out before the splice discards them. Deleting index
  // 1 of [a, b, c, d] enters c and d under 2 and 3, cuts the count to 1 and sets m_lowSparse to 2,
  // while the length stays 4.
  for (std::uint32_t i = index + 1; i < count; ++i) enterSparse(i, m_dense.get(i));
  m_dense.splice(index, 0, count - index, nullptr, 0);
  // The elements above the hole now start the sparse part; recording it lets
  // a later append reach them, and keeps them from hiding behind new dense
  // elements of the same indices.
  if (m_lowSparse == 0 || m_lowSparse > index + 1) m_lowSparse = index + 1;
  return true;
}

void ArrayObject::dropSparseFrom(std::uint32_t from) {
  // Keys are collected first and deleted afterwards, so the table does not change while its
  // enumeration positions are in use.
  std::vector<std::uint32_t> doomed;
  for (std::int32_t i = ScriptObject::nextNameIndex(0); i != 0; i = ScriptObject::nextNameIndex(i)) {
    std::uint32_t index;
    if (indexOf(ScriptObject::nextName(i), index) && index >= from) doomed.push_back(index);
  }
  for (std::uint32_t index : doomed) ScriptObject::delUintProperty(index);
}

void ArrayObject::setLength(std::uint32_t newLength) {
  if (!isDynamicArray()) return;
  const std::uint32_t old = getLength();
  if (newLength < old) {
    if (m_dense.length() > newLength) m_dense.splice(newLength, 0, m_dense.length() - newLength, nullptr, 0);
    // The sparse keys at or above the new length go, found by walking the
    // table (deleting index by index could take 2^32 steps).
    if (m_lowSparse != 0) {
      dropSparseFrom(newLength);
      // A lowest index below the new length has survived the cut and is still right. With sparse
      // keys 5 and 8, cutting to 6 removes 8 and keeps 5; cutting to 4 removes both, and the
      // rescan gives 0.
      if (m_lowSparse >= newLength) rescanLowSparse();
    }
  }
  m_length = newLength;
}

// ---- push, pop, unshift ----

std::uint32_t ArrayObject::push(const Atom* args, std::int32_t argc) {
  if (isSimpleDense()) {
    m_dense.push(args, std::uint32_t(argc));
    m_length += std::uint32_t(argc);
    return m_length;
  }
  // The length is read again for each argument because the previous store normally raised it.
  // Going through storeElement also lets an append join up with the sparse part.
  for (std::int32_t i = 0; i < argc; ++i) storeElement(getLength(), args[i]);
  return m_length;
}

Atom ArrayObject::pop() {
  if (isSimpleDense()) {
    if (m_length == 0) return atom::kUndefined;
    --m_length;
    return m_dense.pop();
  }
  const std::uint32_t length = getLength();
  if (length == 0) return atom::kUndefined;
  const std::uint32_t last = length - 1;
  // The element is read before setLength removes it from whichever part holds it.
  const Atom element = isDynamicArray() && last < m_dense.length() ? m_dense.get(last)
                                                                    : ScriptObject::getUintProperty(last);
  setLength(getLength() - 1);
  return element;
}

std::uint32_t ArrayObject::unshift(const Atom* args, std::int32_t argc) {
  if (argc <= 0) return getLength();
  const auto n = std::uint32_t(argc);
  if (isSimpleDense()) {
    m_dense.unshift(args, n);
    m_length += n;
    return m_length;
  }
  const std::uint32_t length = getLength();
  DudCore* core = this->core();
  // Runs from the top down so that no element is overwritten before it has been moved. With a
  // length of 3 and two arguments, 2 goes to 4, 1 to 3 and 0 to 2, which frees 0 and 1 for the
  // arguments.
  for (std::uint32_t i = length; i-- > 0;) {
    // The dense count is tested on every pass, since the stores in this loop can change it.
    const Atom element = isDynamicArray() && i < m_dense.length() ? m_dense.get(i) : ScriptObject::getUintProperty(i);
    // The sum is taken in 64 bits because it can pass the largest array index. Such an element is
    // kept as an ordinary property under its decimal name.
    const std::uint64_t target = std::uint64_t(i) + n;
    if (target > kMaxIndex) {
      ScriptObject::setAtomProperty(core->internDouble(double(target))->toAtom(), element);
    } else {
      storeElement(std::uint32_t(target), element);
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) storeElement(k, args[k]);
  const std::uint64_t newLength = std::uint64_t(length) + n;
  // The length is capped at 2^32 - 1, the largest value its field can hold.
  setLength(newLength > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(newLength));
  return getLength();
}

// ---- enumeration ----

std::int32_t ArrayObject::nextNameIndex(std::int32_t index) {
  const auto count = std::int32_t(m_dense.length());
  if (index < count) return index + 1;
  const std::int32_t j = ScriptObject::nextNameIndex(index - count);
  return j == 0 ? 0 : j + count;
}

Atom ArrayObject::nextName(std::int32_t index) {
  const auto count = std::int32_t(m_dense.length());
  // Positions start at 1 because 0 means start or end, so position 1 names index 0.
  if (index >= 1 && index <= count) return core()->intToAtom(index - 1);
  return ScriptObject::nextName(index - count);
}

Atom ArrayObject::nextValue(std::int32_t index) {
  const auto count = std::int32_t(m_dense.length());
  if (index >= 1 && index <= count) return m_dense.get(std::uint32_t(index - 1));
  return ScriptObject::nextValue(index - count);
}

String* ArrayObject::format(DudCore* core) {
  // Never the address: content reads these texts in error messages.
  return String::append(core->newStringLatin1("[]@"), core->intToHexString(core->objectNumber(toAtom())));
}

}  // namespace zemplar
