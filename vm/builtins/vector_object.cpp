// vm/builtins/vector_object.cpp: vector instances: element access and
// property names, growth, length changes and the instance natives.
#include "vm/builtins/vector_object.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "vm/builtins/vector_class.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_object.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Reads take the three cases apart: an index goes to the elements, NonIntegral raises error 1069
// and Other is looked up on the prototype chain. Writes accept an index and refuse the rest with
// error 1056.
enum class NameKind { Index, NonIntegral, Other };

// How a property name addresses a vector: an index (integer atoms, index
// strings, and digit-leading strings whose number is an int), a
// digit-leading string of a non-integral number, or anything else.
NameKind classify(Atom name, std::uint32_t& index) {
  // A negative integer wraps to a large index: -1 becomes 4294967295, which then fails the bounds
  // checks of the element accessors like any index past the end.
  if (atom::is(name, AtomKind::Integer)) {
    index = std::uint32_t(atom::toInteger(name));
    return NameKind::Index;
  }
  if (!atom::isNonNull(name, AtomKind::String)) return NameKind::Other;
  String* s = atom::pointer<String>(name);
  if (DudCore::getIndexFromString(s, index)) return NameKind::Index;
  // The string "-1" does not start with a digit, so unlike the integer -1 it is treated as an
  // ordinary name and not as an index.
  if (s->length() == 0 || s->codeUnitAt(0) < '0' || s->codeUnitAt(0) > '9') return NameKind::Other;
  const double d = s->toNumber();
  // A name such as "12abc" starts with a digit but is no number, so it stays an ordinary name.
  if (std::isnan(d)) return NameKind::Other;
  if (d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0) {
    index = std::uint32_t(std::int32_t(d));
    return NameKind::Index;
  }
  // "1.5" ends here, and so does a digit-leading whole number above 2147483647 that
  // getIndexFromString did not accept.
  return NameKind::NonIntegral;
}

// The first slot of argv is the receiver and is not counted, hence 3 arguments for 4 entries: the
// callback sees element, index and vector.
Atom callBack(DudCore* core, FunctionObject* callback, Atom thisObject, Atom element, std::uint32_t i, Atom vector) {
  Atom argv[4] = {thisObject, element, core->uintToAtom(i), vector};
  return callback->call(3, argv);
}

// Storage sizes of 2^32 bytes or more are too large to allocate.
// A length from script (length = -1, new Vector.<int>(0xFFFFFFFF)) may ask
// for any size: storage of 2^32 bytes or more is refused like an allocation
// that fails, with the catchable Error 1000, not by aborting the heap.
void checkStorageSize(DudCore* core, Toplevel* toplevel, std::uint64_t elements, std::size_t elementSize) {
  // The product is formed in 64 bits so that it cannot wrap. For 8-byte elements 536870911 still
  // passes, while 536870912 gives exactly 2^32 and is refused.
  if (elements * elementSize >= (std::uint64_t(1) << 32)) raiseError(core, toplevel, ErrorKind::Error, 1000);
}

// Inexact growth adds a quarter as spare room, so repeated appends do not reallocate each time:
// 100 gives 125, while 3 stays 3. The sum is 64 bits wide because a large count plus its quarter
// may exceed 32 bits; checkStorageSize must see it before it is narrowed.
std::uint64_t newCapacity(std::uint32_t required, bool exact) {
  return exact ? required : std::uint64_t(required) + required / 4;
}

}  // namespace

// ---- shared ----

VectorBaseObject::VectorBaseObject(VTable* vtable, ScriptObject* prototype) : ScriptObject(vtable, prototype) {}

// Callers rely on raiseError not returning: what follows this check changes the length or moves
// elements.
void VectorBaseObject::checkNotFixed() {
  if (m_fixed) raiseError(core(), toplevel(), ErrorKind::RangeError, 1126);
}

// The flag only changes how the index is printed: 0xFFFFFFFF reads as -1 when signed and as
// 4294967295 otherwise. The second number in the message is the current length.
void VectorBaseObject::indexError(std::uint32_t index, bool signedIndex) {
  DudCore* core = this->core();
  String* text = signedIndex ? core->intToString(std::int32_t(index)) : core->uintToString(index);
  raiseError(core, toplevel(), ErrorKind::RangeError, 1125, text, core->uintToString(m_length));
}

// Validates the whole request before anything moves and returns the length after the splice. With
// 10 elements, 3 inserted and 5 deleted, the result is 8.
std::uint32_t VectorBaseObject::checkSplice(std::uint32_t insertPoint, std::uint32_t insertCount,
                                            std::uint32_t deleteCount, std::int32_t offset) {
  // The compiled halves compute these; a mistaken call must not reach
  // outside the storage.
  if (insertPoint > m_length) indexError(insertPoint, false);
  // The sum is 64 bits wide; in 32 bits a huge deleteCount could wrap to a small end and pass the
  // test.
  const std::uint64_t deleteEnd = std::uint64_t(insertPoint) + deleteCount;
  if (deleteEnd > m_length) {
    // The end may lie beyond 32 bits; the message names it whole.
    DudCore* core = this->core();
    raiseError(core, toplevel(), ErrorKind::RangeError, 1125, core->doubleToString(double(deleteEnd)),
               core->uintToString(m_length));
  }
  if (offset < 0) indexError(std::uint32_t(offset), true);
  const std::int64_t length = std::int64_t(m_length) + insertCount - deleteCount;
  // The new length must fit the 32-bit m_length; the signed 64-bit sum above makes the excess
  // visible instead of wrapping.
  if (length > std::int64_t(0xFFFFFFFFu)) core()->getGC()->getHeap()->signalObjectTooLarge();
  return std::uint32_t(length);
}

Atom VectorBaseObject::getAtomProperty(Atom name) {
  std::uint32_t index;
  switch (classify(name, index)) {
    case NameKind::Index: return getUintProperty(index);
    case NameKind::NonIntegral: {
      DudCore* core = this->core();
      Multiname m(core->findPublicNamespace(), core->internAtom(name));
      raiseError(core, toplevel(), ErrorKind::ReferenceError, 1069, core->multinameToString(&m),
                 core->traitsToString(traits()));
    }
    case NameKind::Other: break;
  }
  // The lookup starts at the delegate, since a name that is no index never denotes an element.
  return getAtomPropertyFromProtoChain(name, getDelegate(), traits());
}

// Names other than indexes cannot be created on a vector, so even one that the prototype chain
// could answer for reading raises error 1056 here.
void VectorBaseObject::setAtomProperty(Atom name, Atom value) {
  std::uint32_t index;
  if (classify(name, index) == NameKind::Index) {
    setUintProperty(index, value);
    return;
  }
  DudCore* core = this->core();
  Multiname m(core->findPublicNamespace(), core->internAtom(name));
  raiseError(core, toplevel(), ErrorKind::ReferenceError, 1056, core->multinameToString(&m),
             core->traitsToString(traits()));
}

bool VectorBaseObject::hasAtomProperty(Atom name) {
  std::uint32_t index;
  switch (classify(name, index)) {
    // An index equal to the length is reported as absent, although setUintProperty would accept it
    // as an append on a vector that is not fixed.
    case NameKind::Index: return index < m_length;
    case NameKind::NonIntegral: return false;
    case NameKind::Other: break;
  }
  return ScriptObject::hasAtomProperty(name);
}

// Enumeration positions are one higher than element indexes, because 0 is kept for start and end.
// Position 1 names element 0.
Atom VectorBaseObject::nextName(std::int32_t index) {
  if (index >= 1 && std::uint32_t(index) <= m_length) return core()->intToAtom(index - 1);
  return atom::kNullString;
}

Atom VectorBaseObject::nextValue(std::int32_t index) {
  if (index >= 1 && std::uint32_t(index) <= m_length) return getUintProperty(std::uint32_t(index - 1));
  return atom::kUndefined;
}

// Steps the enumeration: for 3 elements the calls give 0 to 1, 1 to 2, 2 to 3 and then 3 to 0,
// which ends it. The length is read afresh on each step, so a vector shortened during the loop
// ends it early.
std::int32_t VectorBaseObject::nextNameIndex(std::int32_t index) {
  return index >= 0 && std::uint32_t(index) < m_length ? index + 1 : 0;
}

std::uint32_t VectorBaseObject::push(const Atom* args, std::int32_t argc) {
  checkNotFixed();
  const std::uint64_t wanted = std::uint64_t(m_length) + std::uint32_t(argc);
  if (wanted > 0xFFFFFFFFu) core()->getGC()->getHeap()->signalObjectTooLarge();
  // Room for all arguments is reserved at once, so the appends below normally find the capacity in
  // place. Each append still does its own checks, since converting an argument can run script that
  // alters the vector.
  grow(std::uint32_t(wanted), false);
  for (std::int32_t i = 0; i < argc; ++i) append(args[i]);
  return m_length;
}

Atom VectorBaseObject::_filter(FunctionObject* callback, Atom thisObject) {
  DudCore* core = this->core();
  VectorBaseObject* result = newVector(0);
  // The length is taken once. Elements the callback adds are not visited, and if it shortens the
  // vector, getUintProperty raises a range error at the first missing index.
  const std::uint32_t length = m_length;
  if (callback == nullptr || length == 0) return result->toAtom();
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom element = getUintProperty(i);
    // Only the Boolean true keeps an element; other values that would count as true in a
    // condition, such as 1, do not. Writing at the result's own length appends.
    if (callBack(core, callback, thisObject, element, i, toAtom()) == atom::kTrue)
      result->setUintProperty(result->m_length, element);
  }
  return result->toAtom();
}

Atom VectorBaseObject::_map(FunctionObject* callback, Atom thisObject) {
  DudCore* core = this->core();
  const std::uint32_t length = m_length;
  VectorBaseObject* result = newVector(length);
  // Without a callback the result still has the full length, holding the default elements, whereas
  // _filter returns an empty vector in that case.
  if (callback == nullptr) return result->toAtom();
  for (std::uint32_t i = 0; i < length; ++i)
    result->setUintProperty(i, callBack(core, callback, thisObject, getUintProperty(i), i, toAtom()));
  return result->toAtom();
}

// ---- int, uint and Number vectors ----

template <typename T>
TypedVectorObject<T>::~TypedVectorObject() {
  Vxgc::systemFree(m_array);
  m_array = nullptr;
  m_length = m_capacity = 0;
}

// Converting may run script (valueOf), so callers must convert before they rely on the length, the
// capacity or m_array.
template <typename T>
T TypedVectorObject<T>::convert(Atom value) {
  if constexpr (std::is_same_v<T, double>) {
    return core()->toNumber(value);
  } else {
    // The unsigned case reuses the signed conversion and reinterprets the bits, so -1 is stored as
    // 4294967295.
    return T(core()->toInt32(value));
  }
}

// Unsigned elements need their own branch: passed through intToAtom, those above 2147483647 would
// come out negative.
template <typename T>
Atom TypedVectorObject<T>::box(T value) {
  if constexpr (std::is_same_v<T, double>) {
    return core()->doubleToAtom(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return core()->uintToAtom(value);
  } else {
    return core()->intToAtom(value);
  }
}

// Ensures capacity without touching m_length. The new storage is obtained before the old is
// released, so a failed allocation raises with the vector unchanged. The storage beyond m_length
// is zero, and set_length and initLength depend on that.
template <typename T>
void TypedVectorObject<T>::grow(std::uint32_t required, bool exact) {
  if (m_capacity >= required) return;
  DudCore* core = this->core();
  const std::uint64_t capacity = newCapacity(required, exact);
  checkStorageSize(core, toplevel(), capacity, sizeof(T));
  auto* fresh = static_cast<T*>(Vxgc::systemAlloc(std::size_t(capacity) * sizeof(T), Vxgc::kZero | Vxgc::kCanFail));
  if (fresh == nullptr) raiseError(core, toplevel(), ErrorKind::Error, 1000);
  if (m_array != nullptr) std::memcpy(fresh, m_array, std::size_t(m_length) * sizeof(T));
  Vxgc::systemFree(m_array);
  m_array = fresh;
  m_capacity = std::uint32_t(capacity);
}

// Sets the length of a new vector without the fixed check. The zeroed storage from grow supplies
// the elements.
template <typename T>
void TypedVectorObject<T>::initLength(std::uint32_t length) {
  grow(length, true);
  m_length = length;
}

template <typename T>
Atom TypedVectorObject<T>::getUintProperty(std::uint32_t index) {
  if (index >= m_length) indexError(index, true);
  return box(m_array[index]);
}

template <typename T>
void TypedVectorObject<T>::append(Atom value) {
  const T converted = convert(value);
  checkNotFixed();
  // Without this test the addition on the next line would wrap to 0 and grow would do nothing.
  if (m_length == 0xFFFFFFFFu) core()->getGC()->getHeap()->signalObjectTooLarge();
  grow(m_length + 1, false);
  m_array[m_length++] = converted;
}

template <typename T>
void TypedVectorObject<T>::setUintProperty(std::uint32_t index, Atom value) {
  // The conversion runs first: a valueOf that shrinks the vector must not
  // make the store land past the length checked before it.
  const T converted = convert(value);
  if (index < m_length) {
    m_array[index] = converted;
    return;
  }
  // Writing exactly at the length appends one element, unless the vector is fixed. With 3
  // elements, index 3 extends the vector and index 4 raises, so no gaps can arise.
  if (index != m_length || m_fixed) indexError(index, false);
  grow(index + 1, false);
  m_length = index + 1;
  m_array[index] = converted;
}

template <typename T>
void TypedVectorObject<T>::set_length(std::uint32_t newLength) {
  checkNotFixed();
  if (newLength < m_length) {
    // The dropped elements are cleared so that growing again shows zeros: going from 5 to 2 and
    // back to 4 reads 0 at indexes 2 and 3.
    std::memset(m_array + newLength, 0, std::size_t(m_length - newLength) * sizeof(T));
  } else {
    grow(newLength, true);
  }
  m_length = newLength;
}

template <typename T>
T TypedVectorObject<T>::pop() {
  checkNotFixed();
  if (m_length == 0) return T(0);
  const T value = m_array[--m_length];
  // Clearing the vacated slot keeps the storage past the length zero, as set_length expects when
  // it grows.
  m_array[m_length] = T(0);
  return value;
}

template <typename T>
std::uint32_t TypedVectorObject<T>::unshift(const Atom* args, std::int32_t argc) {
  // With no arguments nothing changes, so this returns before the fixed check and does not raise
  // even on a fixed vector.
  if (argc <= 0) return m_length;
  checkNotFixed();
  const auto n = std::uint32_t(argc);
  // Every argument is converted before anything moves: a conversion that
  // throws (valueOf) must not leave the elements shifted out of the length.
  std::vector<T> converted(n);
  for (std::uint32_t k = 0; k < n; ++k) converted[k] = convert(args[k]);
  // The length is read only now, because the conversions above may have run script that changed
  // it.
  const std::uint64_t wanted = std::uint64_t(m_length) + n;
  if (wanted > 0xFFFFFFFFu) core()->getGC()->getHeap()->signalObjectTooLarge();
  grow(std::uint32_t(wanted), false);
  std::memmove(m_array + n, m_array, std::size_t(m_length) * sizeof(T));
  for (std::uint32_t k = 0; k < n; ++k) m_array[k] = converted[k];
  m_length += n;
  return m_length;
}

template <typename T>
void TypedVectorObject<T>::_reverse() {
  // This also guards the subtraction below, which would wrap for an empty vector.
  if (m_length < 2) return;
  for (std::uint32_t i = 0, j = m_length - 1; i < j; ++i, --j) std::swap(m_array[i], m_array[j]);
}

// Replaces deleteCount elements at insertPoint with insertCount elements read from args, starting
// at offset. It works in this order: check, save a copy if the source is this vector, grow, move
// the tail, then fill the opening.
template <typename T>
void TypedVectorObject<T>::_spliceHelper(std::uint32_t insertPoint, std::uint32_t insertCount,
                                         std::uint32_t deleteCount, Atom args, std::int32_t offset) {
  checkNotFixed();
  const std::uint32_t newLength = checkSplice(insertPoint, insertCount, deleteCount, offset);
  ScriptObject* source = atom::isNonNull(args, AtomKind::Object) ? atom::pointer<ScriptObject>(args) : nullptr;
  const bool sameClass = source != nullptr && source->traits() == traits();
  // A splice of the vector into itself reads its elements before they move.
  std::vector<T> own;
  if (sameClass && source == this && std::uint64_t(std::uint32_t(offset)) + insertCount <= m_length)
    own.assign(m_array + offset, m_array + offset + insertCount);
  if (newLength > m_length) grow(newLength, false);
  const std::uint32_t tailFrom = insertPoint + deleteCount;
  const std::uint32_t tailTo = insertPoint + insertCount;
  // When as many elements are inserted as deleted, the tail is already in place and only the
  // overwriting remains.
  if (tailTo != tailFrom) {
    // With 6 elements, insertPoint 1, 3 deleted and 1 inserted, elements 4 and 5 move to 2 and 3,
    // and the memset below clears the vacated 4 and 5. The ranges may overlap, hence memmove.
    std::memmove(m_array + tailTo, m_array + tailFrom, std::size_t(m_length - tailFrom) * sizeof(T));
    if (newLength < m_length) std::memset(m_array + newLength, 0, std::size_t(m_length - newLength) * sizeof(T));
  }
  m_length = newLength;
  if (source == nullptr || insertCount == 0) return;
  if (sameClass) {
    auto* other = static_cast<TypedVectorObject<T>*>(source);
    // For a splice into itself the test tells whether the copy was made. With offset 3 and
    // insertCount 2, a copy gives 5 <= 2 + 3, while an empty own gives 5 <= 3 and falls to the
    // loop.
    if (std::uint64_t(std::uint32_t(offset)) + insertCount <= (other == this ? own.size() + offset : other->m_length)) {
      const T* from = other == this ? own.data() : other->m_array + offset;
      std::memcpy(m_array + insertPoint, from, std::size_t(insertCount) * sizeof(T));
      return;
    }
  }
  // A source of another class, or a range that runs past the source's end, goes through its
  // getUintProperty, and each value is converted on storing.
  for (std::uint32_t i = 0; i < insertCount; ++i)
    setUintProperty(insertPoint + i, source->getUintProperty(std::uint32_t(offset) + i));
}

// The member templates are defined in this source file, so a further element type needs its own
// line here to link.
template class TypedVectorObject<std::int32_t>;
template class TypedVectorObject<std::uint32_t>;
template class TypedVectorObject<double>;

VectorBaseObject* IntVectorObject::newVector(std::uint32_t length) {
  return static_cast<IntVectorClass*>(toplevel()->coreClass(Toplevel::CoreClass::VectorInt))->newVector(length);
}

VectorBaseObject* UIntVectorObject::newVector(std::uint32_t length) {
  return static_cast<UIntVectorClass*>(toplevel()->coreClass(Toplevel::CoreClass::VectorUint))->newVector(length);
}

VectorBaseObject* DoubleVectorObject::newVector(std::uint32_t length) {
  return static_cast<DoubleVectorClass*>(toplevel()->coreClass(Toplevel::CoreClass::VectorDouble))->newVector(length);
}

// ---- object vectors ----

ObjectVectorObject::ObjectVectorObject(VTable* vtable, ScriptObject* prototype, ClassClosure* elementType)
    : VectorBaseObject(vtable, prototype) {
  if (elementType != nullptr) DudCore::atomWriteBarrierInit(Vxgc::GC::getGC(this), this, &m_type, elementType->toAtom());
}

ObjectVectorObject::~ObjectVectorObject() {
  if (m_array != nullptr) {
    // Clearing the first m_length entries is enough: the slots beyond hold only null, which grow,
    // pop, set_length and _spliceHelper maintain.
    DudCore::clearAtoms(m_array, m_length);
    Vxgc::GC::free(m_array);
    m_array = nullptr;
  }
  m_length = m_capacity = 0;
  DudCore::clearAtomField(&m_type);
}

ClassClosure* ObjectVectorObject::elementType() const {
  return m_type != 0 ? atom::pointer<ClassClosure>(m_type) : nullptr;
}

// A vector without an element type stores values as they are. Otherwise coerce may raise, so
// callers coerce before changing the vector.
Atom ObjectVectorObject::coerceElement(Atom value) {
  ClassClosure* type = elementType();
  if (type == nullptr) return value;
  return toplevel()->coerce(value, type->itraits());
}

// Replaces an entry with its counts kept right. The barrier names m_array as the container because
// the entries live in that separate allocation, not in this object.
void ObjectVectorObject::storeAt(std::uint32_t index, Atom value) {
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), m_array, &m_array[index], value);
}

void ObjectVectorObject::grow(std::uint32_t required, bool exact) {
  if (m_capacity >= required) return;
  DudCore* core = this->core();
  const std::uint64_t capacity = newCapacity(required, exact);
  checkStorageSize(core, toplevel(), capacity, sizeof(Atom));
  Vxgc::GC* gc = core->getGC();
  auto* fresh = static_cast<Atom*>(
      gc->alloc(std::size_t(capacity) * sizeof(Atom), Vxgc::kAllocZeroed | Vxgc::kAllocScanned | Vxgc::kAllocMayFail));
  if (fresh == nullptr) raiseError(core, toplevel(), ErrorKind::Error, 1000);
  // Zeroed memory is not enough here, since an empty entry must read as the null object atom.
  // Filling starts at m_length because the copy below supplies the entries before it.
  for (std::uint64_t i = m_length; i < capacity; ++i) fresh[i] = atom::kNullObject;
  // The new array is stored further down by a plain pointer assignment, so the collector is told
  // beforehand that this object changes.
  Vxgc::GC::markingBarrier(gc, this);
  if (m_array != nullptr) {
    // The counts move with the atoms; the old storage keeps no reference.
    std::memcpy(fresh, m_array, std::size_t(m_length) * sizeof(Atom));
    std::memset(m_array, 0, std::size_t(m_length) * sizeof(Atom));
    Vxgc::GC::free(m_array);
  }
  m_array = fresh;
  m_capacity = std::uint32_t(capacity);
}

Atom ObjectVectorObject::getUintProperty(std::uint32_t index) {
  if (index >= m_length) indexError(index, false);
  return m_array[index];
}

void ObjectVectorObject::append(Atom value) {
  const Atom element = coerceElement(value);
  checkNotFixed();
  if (m_length == 0xFFFFFFFFu) core()->getGC()->getHeap()->signalObjectTooLarge();
  grow(m_length + 1, false);
  const std::uint32_t index = m_length++;
  storeAt(index, element);
}

void ObjectVectorObject::setUintProperty(std::uint32_t index, Atom value) {
  // Coerced first, as the typed vectors convert first.
  const Atom element = coerceElement(value);
  if (index < m_length) {
    storeAt(index, element);
    return;
  }
  if (index != m_length || m_fixed) indexError(index, false);
  grow(index + 1, false);
  m_length = index + 1;
  storeAt(index, element);
}

// Passing on the element type makes the results of _filter and _map coerce their elements just as
// this vector does.
VectorBaseObject* ObjectVectorObject::newVector(std::uint32_t length) {
  return static_cast<VectorClass*>(toplevel()->coreClass(Toplevel::CoreClass::Vector))->newVector(elementType(), length);
}

void ObjectVectorObject::set_length(std::uint32_t newLength) {
  // Setting the current length again is accepted even on a fixed vector.
  if (newLength == m_length) return;
  checkNotFixed();
  if (newLength > m_length) {
    grow(newLength, true);
  } else {
    // Dropped entries are overwritten one by one through storeAt so that their references are
    // released. Growing needs no such loop, because grow leaves null past the length.
    for (std::uint32_t i = newLength; i < m_length; ++i) storeAt(i, atom::kNullObject);
  }
  m_length = newLength;
}

Atom ObjectVectorObject::get_type() { return m_type != 0 ? m_type : atom::kNullObject; }

void ObjectVectorObject::set_type(Atom type) {
  // Anything but a non-null object is kept as 0, which switches coercion off. Elements already
  // stored are not coerced again.
  const Atom value = atom::isNonNull(type, AtomKind::Object) ? type : 0;
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_type, value);
}

Atom ObjectVectorObject::pop() {
  checkNotFixed();
  if (m_length == 0) return atom::kUndefined;
  const Atom value = m_array[m_length - 1];
  // The caller gets the value; the count goes with the entry.
  if (atom::isCounted(value)) Vxgc::GC::incrementRef(value);
  storeAt(m_length - 1, atom::kNullObject);
  --m_length;
  if (atom::isCounted(value)) Vxgc::GC::decrementRef(value);
  return value;
}

std::uint32_t ObjectVectorObject::unshift(const Atom* args, std::int32_t argc) {
  if (argc <= 0) return m_length;
  checkNotFixed();
  const auto n = std::uint32_t(argc);
  const std::uint64_t wanted = std::uint64_t(m_length) + n;
  if (wanted > 0xFFFFFFFFu) core()->getGC()->getHeap()->signalObjectTooLarge();
  grow(std::uint32_t(wanted), false);
  Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), m_array);
  std::memmove(m_array + n, m_array, std::size_t(m_length) * sizeof(Atom));
  // The opened entries are nulled by plain assignment. Their old atoms now live n places further
  // on together with their counts, and storeAt would release those counts wrongly.
  for (std::uint32_t k = 0; k < n; ++k) m_array[k] = atom::kNullObject;
  // The length is raised before the arguments are stored, so that setUintProperty finds each index
  // in range.
  m_length += n;
  for (std::uint32_t k = 0; k < n; ++k) setUintProperty(k, args[k]);
  return m_length;
}

void ObjectVectorObject::_reverse() {
  if (m_length < 2) return;
  // Swapping leaves each atom in the array exactly once, so no counts change and one barrier for
  // the whole array replaces one per store.
  Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), m_array);
  for (std::uint32_t i = 0, j = m_length - 1; i < j; ++i, --j) std::swap(m_array[i], m_array[j]);
}

void ObjectVectorObject::_spliceHelper(std::uint32_t insertPoint, std::uint32_t insertCount,
                                       std::uint32_t deleteCount, Atom args, std::int32_t offset) {
  const std::uint32_t newLength = checkSplice(insertPoint, insertCount, deleteCount, offset);
  // A fixed vector accepts a splice that inserts as many elements as it deletes, because its
  // length stays the same.
  if (newLength != m_length) checkNotFixed();
  ScriptObject* source = atom::isNonNull(args, AtomKind::Object) ? atom::pointer<ScriptObject>(args) : nullptr;
  const bool sameClass = source != nullptr && source->traits() == traits();
  // A splice of the vector into itself reads its elements before they move.
  // The copies hold counts of their own until the end, also when a store
  // raises.
  struct CountedCopies {
    std::vector<Atom> atoms;
    ~CountedCopies() {
      for (Atom a : atoms)
        if (atom::isCounted(a)) Vxgc::GC::decrementRef(a);
    }
  } copies;
  std::vector<Atom>& own = copies.atoms;
  if (sameClass && source == this && std::uint64_t(std::uint32_t(offset)) + insertCount <= m_length) {
    // The copy must come before grow and the tail move, which replace or rearrange m_array. It
    // takes counts because nulling the deleted entries below could otherwise release the last
    // reference to an element about to be inserted.
    own.assign(m_array + offset, m_array + offset + insertCount);
    for (Atom a : own)
      if (atom::isCounted(a)) Vxgc::GC::incrementRef(a);
  }
  if (newLength > m_length) grow(newLength, false);
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  const std::uint32_t tailFrom = insertPoint + deleteCount;
  const std::uint32_t tailTo = insertPoint + insertCount;
  if (tailTo != tailFrom) {
    // The elements that are deleted release their counts; the tail moves
    // with its counts; the opened or vacated entries become null.
    for (std::uint32_t i = insertPoint; i < tailFrom; ++i) storeAt(i, atom::kNullObject);
    Vxgc::GC::markingBarrier(gc, m_array);
    std::memmove(m_array + tailTo, m_array + tailFrom, std::size_t(m_length - tailFrom) * sizeof(Atom));
    if (tailTo < tailFrom) {
      // After the tail has moved down, its old slots still hold duplicate bits without counts, so
      // they are overwritten directly and not through storeAt.
      for (std::uint32_t i = newLength; i < m_length; ++i) m_array[i] = atom::kNullObject;
    } else {
      // With 4 elements, insertPoint 1, 1 deleted and 3 inserted, elements 2 and 3 move to 4 and
      // 5, then 1 to 3 become null. The stores below then release nothing that belongs to the
      // moved tail.
      for (std::uint32_t i = insertPoint; i < tailTo; ++i) m_array[i] = atom::kNullObject;
    }
  }
  m_length = newLength;
  if (source != nullptr) {
    // For a splice into itself, own holds insertCount atoms only if the range was valid and
    // copied; for another vector the range is checked against that vector's length.
    if (sameClass && (source == this ? own.size() == insertCount
                                     : std::uint64_t(std::uint32_t(offset)) + insertCount <=
                                           static_cast<ObjectVectorObject*>(source)->m_length)) {
      for (std::uint32_t i = 0; i < insertCount; ++i) {
        const Atom v = source == this ? own[i] : static_cast<ObjectVectorObject*>(source)->m_array[offset + i];
        // Even with the same class each element passes through setUintProperty, which coerces it
        // and takes a count for the new entry; a raw memory copy would duplicate references
        // without counting them.
        setUintProperty(insertPoint + i, v);
      }
    } else {
      for (std::uint32_t i = 0; i < insertCount; ++i)
        setUintProperty(insertPoint + i, source->getUintProperty(std::uint32_t(offset) + i));
    }
  }
}

}  // namespace zemplar
