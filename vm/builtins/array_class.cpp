// vm/builtins/array_class.cpp: the class object of Array: instance creation
// and the static natives (generic over any object with a length and indexed
// properties).
#include "vm/builtins/array_class.h"
#include "vm/builtins/array_indices.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/builtins/array_sorter.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// A relative position against a length: from the end when negative,
// clamped to [0, length]; NaN gives 0.
std::uint32_t clampIndex(double p, std::uint32_t length) {
  // NaN has to be caught first: every comparison with it is false, so it would slip through both
  // limits to a conversion that is undefined.
  if (std::isnan(p)) return 0;
  // With length 5, -2 becomes 3, -9 becomes -4 and then 0, and 7 becomes 5.
  double v = p < 0 ? double(length) + p : p;
  if (v < 0) v = 0;
  if (v > double(length)) v = double(length);
  return std::uint32_t(v);
}

// Gives null for primitives as well as for the null object, so the natives need a single test for
// a receiver without properties.
ScriptObject* objectOrNull(Atom a) {
  return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<ScriptObject>(a) : nullptr;
}

// The array native type behind an atom when it is an Array instance.
ArrayObject* arrayOf(DudCore* core, Atom a) {
  if (!atom::isNonNull(a, AtomKind::Object)) return nullptr;
  return core->istype(a, core->builtinTraits(BuiltinType::Array)) ? atom::pointer<ArrayObject>(a) : nullptr;
}

// Goes through the public property rather than an array field, so it works for any object with a
// length.
std::uint32_t lengthOf(Toplevel* top, Atom o) {
  DudCore* core = top->core();
  return core->toUint32(top->getPublicProperty(o, core->constantString(DudCore::kLength)));
}

// Takes a double because it holds every 32-bit length exactly, including those above the signed
// range.
void writeLength(Toplevel* top, Atom o, double length) {
  DudCore* core = top->core();
  top->setPublicProperty(o, core->constantString(DudCore::kLength), core->doubleToAtom(length));
}

// Calls the callback with (element, index, o) and the receiver thisObject.
Atom callBack(DudCore* core, FunctionObject* callback, Atom thisObject, Atom element, std::uint32_t i, Atom o) {
  // The receiver sits in argv[0] and is not counted, hence 3 arguments for 4 atoms.
  Atom argv[4] = {thisObject, element, core->uintToAtom(i), o};
  return callback->call(3, argv);
}

// TypeError 1510 when a method closure is given a this object.
void checkCallbackReceiver(Toplevel* top, FunctionObject* callback, Atom thisObject) {
  if (callback->isMethodClosure() && thisObject > atom::kNullNamespace) top->throwTypeError(1510);
}

enum class Iteration { Every, Some, ForEach, Filter, Map };

// The shared walk of every, some, forEach, filter and map.
Atom iterate(Toplevel* top, Iteration kind, Atom o, FunctionObject* callback, Atom thisObject, ArrayObject* result) {
  // Only Filter and Map write to result; the other kinds may pass null for it.
  DudCore* core = top->core();
  // The answer when no element decides: true for every, false for some. It is also what a null
  // callback or a receiver that is no object gives.
  const Atom none = kind == Iteration::Every ? atom::kTrue : kind == Iteration::Some ? atom::kFalse : atom::kUndefined;
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr || callback == nullptr) return none;
  // Map alone skips this check, so there a method closure may be given a this object.
  if (kind != Iteration::Map) checkCallbackReceiver(top, callback, thisObject);
  // The length is read once, before the first call. Elements the callback appends are not visited,
  // and indices it removes still are.
  const std::uint32_t length = lengthOf(top, o);
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom element = object->getUintProperty(i);
    const Atom r = callBack(core, callback, thisObject, element, i, o);
    switch (kind) {
      case Iteration::Every:
        // The result must be the true atom itself; a merely truthy value such as 1 ends every with
        // false, and does not count for some or filter either.
        if (r != atom::kTrue) return atom::kFalse;
        break;
      case Iteration::Some:
        if (r == atom::kTrue) return atom::kTrue;
        break;
      case Iteration::ForEach: break;
      case Iteration::Filter:
        // Pushes the element as read before the call, so a callback that overwrites the slot does
        // not change what is kept.
        if (r == atom::kTrue) result->push(&element, 1);
        break;
      // One push per index, so the result is as long as the length read at the start.
      case Iteration::Map: result->push(&r, 1); break;
    }
  }
  return none;
}

}  // namespace

// ---- the class object ----

ArrayClass::ArrayClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  Toplevel* top = toplevel();
  m_comma = core()->internConstantString(",");
  top->setArrayClass(this, this);
  setPrototypeObject(createInstance(ivtable(), top->objectPrototype()));
}

// The storage is sized for an ArrayObject and the object is built in place in it, so ivtable must
// belong to the instances of this class.
ScriptObject* ArrayClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ArrayObject))) ArrayObject(ivtable, prototype, 0);
}

ArrayObject* ArrayClass::newArray(std::uint32_t capacity) { return ArrayObject::create(this, capacity); }

// With a count of 0 the atoms pointer is not read.
ArrayObject* ArrayClass::newArrayFromAtoms(const Atom* atoms, std::uint32_t count) {
  ArrayObject* array = newArray(count);
  for (std::uint32_t i = 0; i < count; ++i) array->setUintProperty(i, atoms[i]);
  return array;
}

std::uint32_t ArrayClass::readLength(Atom object) { return lengthOf(toplevel(), object); }

// ---- natives ----

Atom ArrayClass::pop(Atom o) {
  // An Array pops for itself; what follows serves any other object through its properties.
  if (ArrayObject* a = arrayOf(core(), o)) return a->pop();
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return atom::kUndefined;
  Toplevel* top = toplevel();
  const std::uint32_t length = readLength(o);
  if (length == 0) {
    // Written even when nothing is removed, so that the receiver's length ends as the number 0.
    writeLength(top, o, 0);
    return atom::kUndefined;
  }
  // The element is read before it is deleted. With length 3, index 2 is read and deleted and the
  // length becomes 2.
  const Atom element = object->getUintProperty(length - 1);
  object->delUintProperty(length - 1);
  writeLength(top, o, double(length - 1));
  return element;
}

Atom ArrayClass::reverse(Atom o) {
  ArrayObject* a = arrayOf(core(), o);
  // A simple dense array is reversed directly in its storage, without a property access per
  // element.
  if (a != nullptr && a->isSimpleDense()) {
    a->dense().reverse();
    return o;
  }
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return o;
  const std::uint32_t length = readLength(o);
  std::uint32_t j = 0;
  // Without the test an empty receiver would wrap 0 - 1 to 4294967295 and the loop would run over
  // nearly the whole index range.
  std::uint32_t k = length == 0 ? 0 : length - 1;
  // Swaps pairs from the outside in: with length 5, (0, 4) and (1, 3), while index 2 stays. Both
  // values are read before either is written.
  for (; j < k; ++j, --k) {
    const Atom front = object->getUintProperty(j);
    const Atom back = object->getUintProperty(k);
    object->setUintProperty(j, back);
    object->setUintProperty(k, front);
  }
  return o;
}

// Two passes over the arguments: the first adds up a capacity, the second appends. An Array
// argument contributes its elements, one level deep; any other value is appended as it is.
ArrayObject* ArrayClass::concat(Atom o, ArrayObject* args) {
  DudCore* core = this->core();
  ScriptObject* object = objectOrNull(o);
  const std::uint32_t n = object != nullptr ? readLength(o) : 0;
  const std::uint32_t argc = args != nullptr ? args->getLength() : 0;
  // Summed in 64 bits, since several lengths together can exceed 32.
  std::uint64_t capacity = n;
  for (std::uint32_t i = 0; i < argc; ++i) {
    const Atom arg = args->getUintProperty(i);
    ArrayObject* a = arrayOf(core, arg);
    capacity += a != nullptr ? a->getLength() : 1;
  }
  // The capacity is only a hint: a sum at or above the limit starts from 0 and the result grows as
  // needed.
  ArrayObject* result = newArray(capacity < AtomList::kMaxCapacity ? std::uint32_t(capacity) : 0);
  // Copies the dense part in bulk and the rest element by element. The receiver is appended to an
  // empty result, so its elements can keep their indices; an argument's elements go to the current
  // end.
  auto appendArray = [&](ArrayObject* a, bool sameIndices) {
    // For an array that is not dynamic the count is 0, so all its elements are read through
    // getUintProperty.
    const std::uint32_t count = a->isDynamicArray() ? a->denseCount() : 0;
    result->dense().push(a->dense().data(), count);
    // The push went to the storage underneath the array, so the length field is brought in line
    // here.
    result->setLengthField(result->dense().length());
    const std::uint32_t length = a->getLength();
    for (std::uint32_t i = count; i < length; ++i) {
      const Atom v = a->getUintProperty(i);
      if (sameIndices) {
        result->setUintProperty(i, v);
      } else {
        result->push(&v, 1);
      }
    }
  };
  if (ArrayObject* a = arrayOf(core, o)) appendArray(a, true);
  for (std::uint32_t i = 0; i < argc; ++i) {
    const Atom arg = args->getUintProperty(i);
    if (ArrayObject* a = arrayOf(core, arg)) {
      appendArray(a, false);
    } else {
      result->push(&arg, 1);
    }
  }
  return result;
}

// Simple dense arrays shift their storage; any other object has each element moved down by one
// through its properties.
Atom ArrayClass::shift(Atom o) {
  ArrayObject* a = arrayOf(core(), o);
  if (a != nullptr && a->isSimpleDense()) {
    if (a->getLength() == 0) return atom::kUndefined;
    // The length field and the dense storage must shrink together, as the storage does not update
    // the field.
    a->setLengthField(a->getLength() - 1);
    return a->dense().shift();
  }
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return atom::kUndefined;
  Toplevel* top = toplevel();
  const std::uint32_t length = readLength(o);
  if (length == 0) {
    writeLength(top, o, 0);
    return atom::kUndefined;
  }
  const Atom first = object->getUintProperty(0);
  // Ascending order reads each element before it is overwritten: with length 3, 1 goes to 0 and 2
  // to 1, then index 2 is deleted. Writing i + 1 < length avoids subtracting from an unsigned
  // value.
  for (std::uint32_t i = 0; i + 1 < length; ++i) object->setUintProperty(i, object->getUintProperty(i + 1));
  object->delUintProperty(length - 1);
  writeLength(top, o, double(length - 1));
  return first;
}

// Both bounds may be negative and then count from the end. A receiver that is no object gives
// null, not an empty array.
ArrayObject* ArrayClass::slice(Atom o, double a, double b) {
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return nullptr;
  const std::uint32_t length = readLength(o);
  const std::uint32_t from = clampIndex(a, length);
  // The end is never below the start, so to - from cannot wrap: with length 5, bounds 4 and 2 give
  // an empty slice at 4.
  const std::uint32_t to = std::max(from, clampIndex(b, length));
  std::vector<std::uint32_t> indices;
  if (existingIndices(object, from, to, indices)) {
    // A sparse range: only what exists is copied (the holes stay holes).
    ArrayObject* result = newArray(0);
    for (std::uint32_t i : indices) result->setUintProperty(i - from, object->getUintProperty(i));
    // Set explicitly because the range may end in holes: for 10 to 1000 with elements only at 10
    // and 500, the result has indices 0 and 490 and length 990.
    result->setLength(to - from);
    return result;
  }
  ArrayObject* result = newArray(to - from);
  for (std::uint32_t i = from; i < to; ++i) result->setUintProperty(i - from, object->getUintProperty(i));
  return result;
}

// Returns the new length. An Array receiver inserts through its own method, any other object by
// moving its elements up by the argument count.
std::uint32_t ArrayClass::unshift(Atom o, ArrayObject* args) {
  const std::uint32_t argc = args != nullptr ? args->getLength() : 0;
  if (ArrayObject* a = arrayOf(core(), o)) {
    // Inserted from the last argument to the first, each at the front, so they end up in the order
    // given.
    for (std::uint32_t i = argc; i-- > 0;) {
      const Atom arg = args->getUintProperty(i);
      a->unshift(&arg, 1);
    }
    return a->getLength();
  }
  // Any other object is shifted through its indexed properties and length,
  // as the generic natives treat it (the receiver is no Array here).
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return 0;
  const std::uint32_t length = readLength(o);
  if (argc == 0) return length;
  // Added in 64 bits so that a sum past the largest 32-bit length is seen, and tested before the
  // receiver is changed.
  const std::uint64_t newLength = std::uint64_t(length) + argc;
  if (newLength > 0xFFFFFFFFu) toplevel()->throwRangeErrorArg(1005, core()->doubleToString(double(newLength)));
  // From the top down, so no element is overwritten before it has moved: with length 3 and two
  // arguments, 2 goes to 4, 1 to 3 and 0 to 2.
  for (std::uint32_t i = length; i-- > 0;) {
    if (object->hasUintProperty(i)) {
      object->setUintProperty(i + argc, object->getUintProperty(i));
    } else {
      // A hole moves too: its target is deleted, or the older value there would remain.
      object->delUintProperty(i + argc);
    }
  }
  for (std::uint32_t k = 0; k < argc; ++k) object->setUintProperty(k, args->getUintProperty(k));
  writeLength(toplevel(), o, double(newLength));
  return std::uint32_t(newLength);
}

// The arguments are start, delete count and then the elements to insert. Returns the removed
// elements, or null without arguments or without an object. Sparse receivers go to spliceSparse,
// simple dense ones are edited in their storage, and the rest are moved property by property.
ArrayObject* ArrayClass::splice(Atom o, ArrayObject* args) {
  DudCore* core = this->core();
  const std::uint32_t argc = args != nullptr ? args->getLength() : 0;
  ScriptObject* object = objectOrNull(o);
  if (argc == 0 || object == nullptr) return nullptr;
  const std::uint32_t length = readLength(o);
  const Atom startArg = args->getUintProperty(0);
  const double startValue = atom::is(startArg, AtomKind::Integer) ? double(atom::toInteger(startArg))
                                                                   : core->toNumber(startArg);
  // Truncated before clamping, so with length 5 a start of -1.5 becomes -1 and then 4.
  const std::uint32_t start = clampIndex(std::isnan(startValue) ? 0 : std::trunc(startValue), length);
  // Without a second argument everything from start on is removed.
  std::uint32_t deleteCount = length - start;
  if (argc > 1) {
    const double d = core->toNumber(args->getUintProperty(1));
    if (!std::isnan(d) && d < 0) {
      deleteCount = 0;
    } else {
      // Limited to what lies after start, so end never passes length.
      deleteCount = std::min(core->toUint32(core->doubleToAtom(std::trunc(d))), length - start);
    }
  }
  const std::uint32_t insertCount = argc > 2 ? argc - 2 : 0;
  // Signed and 64 bits wide, as it is negative when more is removed than inserted. Example: length
  // 6, start 1, 3 removed and 1 inserted give a shift of -2 and an end of 4.
  const std::int64_t shift = std::int64_t(insertCount) - std::int64_t(deleteCount);
  const std::uint32_t end = start + deleteCount;
  // Tested before any element moves, so the error leaves the receiver's elements in place.
  if (shift > 0 && std::uint64_t(length) + std::uint64_t(shift) > 0xFFFFFFFFu)
    toplevel()->throwRangeErrorArg(1005, core->doubleToString(double(std::uint64_t(length) + std::uint64_t(shift))));
  std::vector<std::uint32_t> indices;
  if (existingIndices(object, start, length, indices)) return spliceSparse(object, args, start, deleteCount, length, indices);
  // The removed elements are saved first, since every path below overwrites or deletes them.
  ArrayObject* out = newArray(deleteCount);
  for (std::uint32_t i = 0; i < deleteCount; ++i) out->setUintProperty(i, object->getUintProperty(start + i));
  ArrayObject* a = arrayOf(core, o);
  // The length must still be the one read at the start, because start, deleteCount and shift were
  // all worked out from it.
  if (a != nullptr && a->isSimpleDense() && a->getLength() == length && args->isSimpleDense()) {
    // With fewer than three arguments nothing is inserted; the source offset stays within them.
    a->dense().splice(start, insertCount, deleteCount, &args->dense(), std::min<std::uint32_t>(argc, 2));
    a->setLengthField(std::uint32_t(std::int64_t(length) + shift));
    return out;
  }
  // Shrinking moves the tail down in ascending order and then deletes the surplus at the end. In
  // the example above, 4 goes to 2 and 5 to 3, then 4 and 5 are deleted.
  if (shift < 0) {
    for (std::uint32_t i = end; i < length; ++i)
      object->setUintProperty(std::uint32_t(std::int64_t(i) + shift), object->getUintProperty(i));
    for (std::uint32_t i = std::uint32_t(std::int64_t(length) + shift); i < length; ++i) object->delUintProperty(i);
  } else if (shift > 0) {
    // Growing moves the tail up from the top, so nothing is overwritten unread: with length 4,
    // start 1 and two insertions, 3 goes to 5, 2 to 4 and 1 to 3, which frees 1 and 2.
    for (std::uint32_t i = length; i-- > end;)
      object->setUintProperty(std::uint32_t(std::int64_t(i) + shift), object->getUintProperty(i));
  }
  for (std::uint32_t k = 0; k < insertCount; ++k) object->setUintProperty(start + k, args->getUintProperty(k + 2));
  writeLength(toplevel(), o, double(std::int64_t(length) + shift));
  return out;
}

// The sparse half of splice, whose work follows the number of existing elements rather than the
// length. The caller has already limited start and deleteCount and checked the new length; indices
// must list, in ascending order, the existing elements from start up to length.
ArrayObject* ArrayClass::spliceSparse(ScriptObject* object, ArrayObject* args, std::uint32_t start,
                                      std::uint32_t deleteCount, std::uint32_t length,
                                      const std::vector<std::uint32_t>& indices) {
  const std::uint32_t argc = args->getLength();
  const std::uint32_t insertCount = argc > 2 ? argc - 2 : 0;
  const std::int64_t shift = std::int64_t(insertCount) - std::int64_t(deleteCount);
  const std::uint32_t end = start + deleteCount;
  // Every element from start on is read before any is written: the removed
  // ones go to the result, the ones after them (kept in an array the
  // collector sees while they are out of the receiver) move by the shift.
  ArrayObject* out = newArray(0);
  ArrayObject* moved = newArray(0);
  std::vector<std::uint32_t> targets;
  for (std::uint32_t i : indices) {
    const Atom value = object->getUintProperty(i);
    if (i < end) {
      out->setUintProperty(i - start, value);
    } else {
      moved->push(&value, 1);
      // Kept parallel to moved: targets[k] is the new index of moved's element k. With start 10, 5
      // removed and 1 inserted, index 12 goes to 2 in the result and index 100 moves to 96.
      targets.push_back(std::uint32_t(std::int64_t(i) + shift));
    }
  }
  // The removed range may end in holes, which the writes above do not count.
  out->setLength(deleteCount);
  // From the top down, so that deleting a dense element never moves the
  // ones above it into the sparse part.
  for (std::size_t k = indices.size(); k-- > 0;) object->delUintProperty(indices[k]);
  // Runs only after all the deletions, because a target may equal another element's old index and
  // would otherwise be deleted again.
  for (std::uint32_t k = 0; k < targets.size(); ++k) object->setUintProperty(targets[k], moved->getUintProperty(k));
  for (std::uint32_t k = 0; k < insertCount; ++k) object->setUintProperty(start + k, args->getUintProperty(k + 2));
  writeLength(toplevel(), object->toAtom(), double(std::int64_t(length) + shift));
  return out;
}

Atom ArrayClass::sort(Atom o, ArrayObject* args) { return arraynatives::sort(toplevel(), o, args); }

// Names may be one string or an Array of names. Each becomes a field with its own options, and the
// sorter also gets one options word for the whole sort. Any other value for names leaves the field
// list empty.
Atom ArrayClass::sortOn(Atom o, Atom names, Atom options) {
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return atom::kUndefined;
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  std::vector<SortField> fields;
  std::int32_t optionsWord = 0;
  if (atom::isNonNull(names, AtomKind::String)) {
    optionsWord = core->toInt32(options);
    fields.push_back({core->internString(atom::pointer<String>(names))->toAtom(), optionsWord});
  } else if (ArrayObject* list = arrayOf(core, names)) {
    const std::uint32_t n = list->getLength();
    if (n >= (1u << 29)) core->getGC()->getHeap()->signalObjectTooLarge();
    // The options start at 0 and stay so when an options Array of a different length is passed.
    for (std::uint32_t i = 0; i < n; ++i) fields.push_back({core->internAtom(list->getUintProperty(i))->toAtom(), 0});
    if (ArrayObject* optionList = arrayOf(core, options)) {
      if (optionList->getLength() == n) {
        for (std::uint32_t i = 0; i < n; ++i) fields[i].options = core->toInt32(optionList->getUintProperty(i));
        // The options of the first field also serve as the word for the whole sort.
        optionsWord = n > 0 ? fields[0].options : 0;
      }
    } else {
      // A single options value applies to every field.
      optionsWord = core->toInt32(options);
      for (SortField& f : fields) f.options = optionsWord;
    }
  }
  ArraySorter sorter(top, object, optionsWord);
  return sorter.sort(ArraySorter::Routine::Field, atom::kUndefined, fields);
}

std::int32_t ArrayClass::indexOf(Atom o, Atom searchElement, std::int32_t fromIndex) {
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return -1;
  DudCore* core = this->core();
  const std::uint32_t length = readLength(o);
  const std::int64_t from = fromIndex;
  // Worked out in 64 bits, so adding a large length cannot overflow. With length 5, -2 starts at
  // 3, -9 at 0, and 8 at 5, where the loop does not run.
  const std::int64_t start = from < 0 ? std::max<std::int64_t>(from + length, 0) : std::min<std::int64_t>(from, length);
  for (std::int64_t i = start; i < std::int64_t(length); ++i)
    if (core->strictEquals(object->getUintProperty(std::uint32_t(i)), searchElement) == atom::kTrue)
      return std::int32_t(i);
  return -1;
}

std::int32_t ArrayClass::lastIndexOf(Atom o, Atom searchElement, std::int32_t fromIndex) {
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return -1;
  DudCore* core = this->core();
  const std::uint32_t length = readLength(o);
  const std::int64_t from = fromIndex;
  std::int64_t start = from < 0 ? std::max<std::int64_t>(from + length, 0) : std::min<std::int64_t>(from, length);
  // A start at or past the end becomes the last index: with length 5, 9 is cut to 5 and then 4.
  // For an empty receiver it becomes -1, which skips the loop.
  if (start == std::int64_t(length)) start = std::int64_t(length) - 1;
  for (std::int64_t i = start; i >= 0; --i)
    if (core->strictEquals(object->getUintProperty(std::uint32_t(i)), searchElement) == atom::kTrue)
      return std::int32_t(i);
  return -1;
}

bool ArrayClass::every(Atom o, FunctionObject* callback, Atom thisObject) {
  return arraynatives::every(toplevel(), o, callback, thisObject);
}

ArrayObject* ArrayClass::filter(Atom o, FunctionObject* callback, Atom thisObject) {
  // Created before the walk, so a null callback or a receiver that is no object still gives an
  // empty array; map does the same.
  ArrayObject* result = newArray(0);
  iterate(toplevel(), Iteration::Filter, o, callback, thisObject, result);
  return result;
}

void ArrayClass::forEach(Atom o, FunctionObject* callback, Atom thisObject) {
  arraynatives::forEach(toplevel(), o, callback, thisObject);
}

ArrayObject* ArrayClass::map(Atom o, FunctionObject* callback, Atom thisObject) {
  ArrayObject* result = newArray(0);
  iterate(toplevel(), Iteration::Map, o, callback, thisObject, result);
  return result;
}

bool ArrayClass::some(Atom o, FunctionObject* callback, Atom thisObject) {
  return arraynatives::some(toplevel(), o, callback, thisObject);
}

// ---- shared with the vector classes ----

namespace arraynatives {

// No result array is needed, as this kind of walk does not push; the returned atom is turned into
// a bool by comparing it with true.
bool every(Toplevel* top, Atom o, FunctionObject* callback, Atom thisObject) {
  return iterate(top, Iteration::Every, o, callback, thisObject, nullptr) == atom::kTrue;
}

void forEach(Toplevel* top, Atom o, FunctionObject* callback, Atom thisObject) {
  iterate(top, Iteration::ForEach, o, callback, thisObject, nullptr);
}

bool some(Toplevel* top, Atom o, FunctionObject* callback, Atom thisObject) {
  return iterate(top, Iteration::Some, o, callback, thisObject, nullptr) == atom::kTrue;
}

// Accepts no arguments, options alone, a function alone, or a function followed by options. The
// choice made here is only which comparison the sorter uses.
Atom sort(Toplevel* top, Atom o, ArrayObject* args) {
  ScriptObject* object = objectOrNull(o);
  if (object == nullptr) return atom::kUndefined;
  DudCore* core = top->core();
  const std::uint32_t argc = args != nullptr ? args->getLength() : 0;
  std::int32_t options = 0;
  Atom function = atom::kUndefined;
  const String* numberName = core->traitsToString(core->builtinTraits(BuiltinType::Number));
  if (argc > 0) {
    const Atom first = args->getUintProperty(0);
    // Null and undefined fail this test and are no numbers either, so an explicit null as first
    // argument ends in the TypeError below.
    if (atom::isNonNull(first, AtomKind::Object)) {
      function = top->coerce(first, core->builtinTraits(BuiltinType::Function));
      if (argc > 1) {
        const Atom second = args->getUintProperty(1);
        // Options after a function must already be a number; they are not converted from other
        // types.
        if (!atom::isNumber(second))
          top->throwTypeErrorArgs(1034, core->toErrorString(second), const_cast<String*>(numberName));
        options = core->toInt32(second);
      }
    } else if (atom::isNumber(first)) {
      options = core->toInt32(first);
    } else {
      top->throwTypeErrorArgs(1034, core->toErrorString(first),
                              core->traitsToString(core->builtinTraits(BuiltinType::Function)));
    }
  }
  ArraySorter sorter(top, object, options);
  // The first match wins: a function, then numeric, then ignoring case, with plain string order as
  // the default. When both flags are set the comparison is numeric, but the sorter still receives
  // the full options.
  ArraySorter::Routine routine = ArraySorter::Routine::String;
  if (function != atom::kUndefined) {
    routine = ArraySorter::Routine::Script;
  } else if ((options & ArraySortOptions::kNumeric) != 0) {
    routine = ArraySorter::Routine::Numeric;
  } else if ((options & ArraySortOptions::kCaseInsensitive) != 0) {
    routine = ArraySorter::Routine::CaseInsensitive;
  }
  return sorter.sort(routine, function, {});
}

}  // namespace arraynatives

}  // namespace zemplar
