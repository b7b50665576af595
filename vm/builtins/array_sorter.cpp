// vm/builtins/array_sorter.cpp: the sorter of sort and sortOn: filling the
// value list, the compare routines and writing the result.
#include "vm/builtins/array_sorter.h"
#include "vm/builtins/array_indices.h"

#include <cmath>
#include <cstring>

#include "gc/system_alloc.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/atom_list.h"
#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

// Lengths from 2^28 on are not sorted (the receiver comes back unchanged).
constexpr std::uint32_t kMaxSortLength = (1u << 28) - 1;

// The value and element lists of one sort: counted, in a collected holder
// that the sorter's frame keeps alive.
class SortLists : public Vxgc::GCFinalizedObject {
 public:
  AtomList values;
  AtomList elements;
};

// The index permutation (and the numbers of a numeric sort), from the
// system allocator, freed on every way out.
template <typename T>
class SystemArray {
 public:
  explicit SystemArray(std::uint32_t n)
      : m_items(n == 0 ? nullptr : static_cast<T*>(Vxgc::systemAlloc(std::size_t(n) * sizeof(T), 0))) {}
  ~SystemArray() { Vxgc::systemFree(m_items); }
  SystemArray(const SystemArray&) = delete;
  SystemArray& operator=(const SystemArray&) = delete;
  [[nodiscard]] T* data() const { return m_items; }

 private:
  T* m_items;
};

// -1, 0 or 1 from an ordering number.
std::int32_t sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

String* stringOf(DudCore* core, Atom a) {
  return atom::isNonNull(a, AtomKind::String) ? atom::pointer<String>(a) : core->atomToString(a);
}

// The entries of the keyed sorts: the key and the element's position.
struct ArraySortNumberEntry {
  double key;
  std::uint32_t position;
};
struct ArraySortStringEntry {
  const void* units;
  std::uint32_t lengthAndWidth;  // length << 1, plus 1 for 16-bit units
  std::uint32_t position;
};

// Two runs of code units in UTF-16 order: negative, zero or positive by the
// first unit that differs, then by length. Reads the units in place, with
// the widths decided once per comparison.
template <bool kCaseless, typename A, typename B>
std::int32_t compareSortUnitRuns(const A* a, std::int32_t aLength, const B* b, std::int32_t bLength) {
  const std::int32_t n = aLength < bLength ? aLength : bLength;
  if constexpr (!kCaseless && sizeof(A) == 1 && sizeof(B) == 1) {
    // Unsigned bytes: memcmp's sign is that of the first differing unit.
    if (n > 0) {
      const int order = std::memcmp(a, b, std::size_t(n));
      if (order != 0) return order;
    }
  } else {
    for (std::int32_t k = 0; k < n; ++k) {
      char16_t ca = a[k];
      char16_t cb = b[k];
      if constexpr (kCaseless) {
        ca = String::unicharToLower(ca);
        cb = String::unicharToLower(cb);
      }
      if (ca != cb) return std::int32_t(ca) - std::int32_t(cb);
    }
  }
  return aLength - bLength;
}

template <bool kCaseless>
std::int32_t compareSortUnits(const void* a, std::int32_t aLength, bool aWide, const void* b,
                          std::int32_t bLength, bool bWide) {
  using Narrow = std::uint8_t;
  if (!aWide && !bWide)
    return compareSortUnitRuns<kCaseless>(static_cast<const Narrow*>(a), aLength, static_cast<const Narrow*>(b), bLength);
  if (!aWide)
    return compareSortUnitRuns<kCaseless>(static_cast<const Narrow*>(a), aLength, static_cast<const char16_t*>(b), bLength);
  if (!bWide)
    return compareSortUnitRuns<kCaseless>(static_cast<const char16_t*>(a), aLength, static_cast<const Narrow*>(b), bLength);
  return compareSortUnitRuns<kCaseless>(static_cast<const char16_t*>(a), aLength, static_cast<const char16_t*>(b), bLength);
}

template <bool kCaseless>
std::int32_t compareStringEntries(const ArraySortStringEntry& a, const ArraySortStringEntry& b) {
  return compareSortUnits<kCaseless>(a.units, std::int32_t(a.lengthAndWidth >> 1), (a.lengthAndWidth & 1) != 0,
                                 b.units, std::int32_t(b.lengthAndWidth >> 1), (b.lengthAndWidth & 1) != 0);
}

double sortKeyNumberOf(Atom a) {
  return atom::is(a, AtomKind::Integer) ? double(atom::toInteger(a)) : atom::doubleValue(a);
}

}  // namespace

ArraySorter::ArraySorter(Toplevel* toplevel, ScriptObject* o, std::int32_t options)
    : m_toplevel(toplevel), m_core(toplevel->core()), m_object(o), m_options(options) {}

ArraySorter::Compare ArraySorter::routineFor(std::int32_t options) {
  if ((options & ArraySortOptions::kNumeric) != 0) return &compareNumbers;
  if ((options & ArraySortOptions::kCaseInsensitive) != 0) return &compareCaseless;
  return &compareStrings;
}

Atom ArraySorter::valueAt(std::uint32_t position) const { return m_values->get(index[position]); }

// A missing element reads as undefined, which has no number, and a sparse
// Array misses some: the error names what the full walk (from the top
// index down) meets first, an element without a number or the first
// missing one.
void ArraySorter::throwMissingNumber(const std::vector<std::uint32_t>& present, std::uint32_t length) {
  DudCore* core = m_core;
  std::uint32_t expected = length - 1;
  for (std::size_t k = present.size(); k-- > 0 && present[k] == expected; --expected) {
    const Atom element = m_object->getUintProperty(present[k]);
    if (!atom::isNumber(element) && std::isnan(core->toNumber(element)))
      m_toplevel->throwTypeErrorArgs(1034, core->toErrorString(element),
                                     core->traitsToString(core->builtinTraits(BuiltinType::Number)));
  }
  m_toplevel->throwTypeErrorArgs(1034, core->toErrorString(atom::kUndefined),
                                 core->traitsToString(core->builtinTraits(BuiltinType::Number)));
}

Atom ArraySorter::sort(Routine routine, Atom function, const std::vector<SortField>& fields) {
  DudCore* core = m_core;
  // A comparator (or a field's getter) may sort again.
  core->checkStack(m_toplevel);
  m_function = function;
  m_fields = &fields;
  switch (routine) {
    case Routine::String: compare = &compareStrings; break;
    case Routine::CaseInsensitive: compare = &compareCaseless; break;
    case Routine::Numeric: compare = &compareNumbers; break;
    case Routine::Script: compare = &compareScript; break;
    case Routine::Field: compare = &compareFields; break;
  }
  if (routine != Routine::Field && (m_options & ArraySortOptions::kDescending) != 0) {
    m_alternate = compare;
    compare = &compareDescending;
  }
  const bool singleField = routine == Routine::Field && fields.size() == 1;
  const bool numeric = compare == &compareNumbers || m_alternate == &compareNumbers;

  const Atom receiver = m_object->toAtom();
  const std::uint32_t length = core->toUint32(
      m_toplevel->getPublicProperty(receiver, core->constantString(DudCore::kLength)));
  if (length == 0 || length > kMaxSortLength) return receiver;
  if (Atom result = 0; sortDenseByKeys(routine, length, result)) return result;
  // A sparse Array sorts the elements it holds: `count` entries, entry i
  // at index at(i), and every other index is missing. An index array
  // names every index, so it takes the full walk. The check for equal
  // neighbours compares the missing elements too: two of them both read as
  // undefined, and undefined equals undefined under every built-in
  // comparison, so a unique sort has already failed (a numeric one meets
  // a missing element first and refuses it). A compare function may call
  // two undefineds different, so it is asked about each missing one after
  // the elements held are sorted.
  std::vector<std::uint32_t> present;
  const bool unique = (m_options & ArraySortOptions::kUniqueSort) != 0;
  const bool indexed = (m_options & ArraySortOptions::kReturnIndexedArray) != 0;
  const bool holdsFew = (!indexed || (unique && routine != Routine::Script)) &&
                        existingIndices(m_object, 0, length, present);
  // existingIndices answers true only when more than half the range is
  // missing, which here is at least two indices.
  if (holdsFew && unique && routine != Routine::Script) {
    if (numeric && !singleField) throwMissingNumber(present, length);
    return atom::kZero;
  }
  const bool sparse = holdsFew;
  const std::uint32_t count = sparse ? std::uint32_t(present.size()) : length;
  const auto at = [&](std::uint32_t i) { return sparse ? present[i] : i; };
  if (sparse && numeric && !singleField) throwMissingNumber(present, length);

  SystemArray<std::uint32_t> permutation(count);
  index = permutation.data();
  // A numeric sort of numbers only compares the doubles read once here;
  // any other value keeps the conversion at each comparison.
  SystemArray<double> numbers(numeric && !singleField ? count : 0);
  bool allNumbers = numbers.data() != nullptr;
  auto* lists = new (core->getGC()) SortLists();
  m_values = &lists->values;
  // Every entry exists from the start (undefined), so that the entries of
  // elements a single-field sortOn skips read as undefined everywhere,
  // including the UNIQUESORT scan.
  lists->values.init(count);
  for (std::uint32_t i = 0; i < count; ++i) lists->values.push(atom::kUndefined);
  if (singleField) {
    lists->elements.init(count);
    for (std::uint32_t i = 0; i < count; ++i) lists->elements.push(atom::kUndefined);
  }

  std::uint32_t undefinedStart = count;
  std::uint32_t missingStart = count;
  for (std::uint32_t i = count; i-- > 0;) {
    index[i] = i;
    const Atom element = m_object->getUintProperty(at(i));
    bool isUndefined;
    if (singleField) {
      lists->elements.set(i, element);
      const bool object = atom::isNonNull(element, AtomKind::Object);
      if (object) lists->values.set(i, fieldOf(element, fields[0].name));
      isUndefined = !object || lists->values.get(i) == atom::kUndefined;
    } else {
      // A numeric sort refuses what has no number, but sorts (and writes
      // back) the elements themselves: "10" stays a String.
      if (numeric && !atom::isNumber(element) && std::isnan(core->toNumber(element)))
        m_toplevel->throwTypeErrorArgs(1034, core->toErrorString(element),
                                       core->traitsToString(core->builtinTraits(BuiltinType::Number)));
      if (allNumbers) {
        if (atom::isNumber(element)) {
          numbers.data()[i] = core->toNumber(element);
        } else {
          allNumbers = false;
        }
      }
      lists->values.set(i, element);
      isUndefined = element == atom::kUndefined;
    }
    if (!isUndefined) continue;
    --undefinedStart;
    std::swap(index[i], index[undefinedStart]);
    if (!m_object->hasUintProperty(at(i))) {
      --missingStart;
      std::swap(index[undefinedStart], index[missingStart]);
    }
  }

  if (allNumbers) {
    m_numbers = numbers.data();
    if (compare == &compareNumbers) compare = &compareDoubles;
    if (m_alternate == &compareNumbers) m_alternate = &compareDoubles;
  }
  if (singleField) {
    compare = routineFor(fields[0].options);
    if ((fields[0].options & ArraySortOptions::kDescending) != 0) {
      m_alternate = compare;
      compare = &compareDescending;
    }
  }
  if (undefinedStart > 1) sortRange(this, 0, undefinedStart - 1);

  if (unique) {
    for (std::uint32_t i = 0; i + 1 < count; ++i)
      if (compare(this, i, i + 1) == 0) return atom::kZero;
    if (count < length) {
      // The missing elements follow the held ones: the compare function
      // gets each neighbouring pair of the full order, undefined after the
      // last held element and after each missing one.
      const bool descending = (m_options & ArraySortOptions::kDescending) != 0;
      Atom previous = count > 0 ? valueAt(count - 1) : atom::kUndefined;
      for (std::uint32_t i = count > 0 ? count : 1; i < length; ++i) {
        const std::int32_t order =
            descending ? scriptOrder(atom::kUndefined, previous) : scriptOrder(previous, atom::kUndefined);
        if (order == 0) return atom::kZero;
        previous = atom::kUndefined;
      }
    }
  }
  if ((m_options & ArraySortOptions::kReturnIndexedArray) != 0) {
    ArrayObject* result = m_toplevel->arrayClass()->newArray(length);
    for (std::uint32_t i = 0; i < length; ++i) result->setUintProperty(i, core->uintToAtom(index[i]));
    return result->toAtom();
  }
  const AtomList& source = singleField ? lists->elements : lists->values;
  for (std::uint32_t i = 0; i < missingStart; ++i) m_object->setUintProperty(i, source.get(index[i]));
  if (sparse) {
    // The indices held before, from the top down, above the sorted ones.
    for (std::size_t k = present.size(); k-- > 0 && present[k] >= missingStart;) m_object->delUintProperty(present[k]);
  } else {
    for (std::uint32_t i = missingStart; i < length; ++i) m_object->delUintProperty(i);
  }
  lists->values.clear();
  lists->elements.clear();
  return receiver;
}

// ---- keyed sorts of dense arrays ----

bool ArraySorter::sortDenseByKeys(Routine routine, std::uint32_t length, Atom& result) {
  if (routine != Routine::String && routine != Routine::CaseInsensitive && routine != Routine::Numeric) return false;
  if (!m_core->istype(m_object->toAtom(), m_core->builtinTraits(BuiltinType::Array))) return false;
  auto* array = static_cast<ArrayObject*>(m_object);
  // Every element in the dense part: the element reads of the general way
  // would read exactly these atoms, and run no script.
  if (!array->isDynamicArray() || !array->isSimpleDense() || array->denseCount() != length) return false;
  const Atom* atoms = array->dense().data();
  const bool descending = (m_options & ArraySortOptions::kDescending) != 0;
  if (routine == Routine::Numeric) {
    for (std::uint32_t i = 0; i < length; ++i)
      if (!atom::isNumber(atoms[i])) return false;
    SystemArray<ArraySortNumberEntry> entries(length);
    for (std::uint32_t i = 0; i < length; ++i) entries.data()[i] = {sortKeyNumberOf(atoms[i]), i};
    auto up = [](const ArraySortNumberEntry& a, const ArraySortNumberEntry& b) { return doubleOrder(a.key, b.key); };
    auto down = [](const ArraySortNumberEntry& a, const ArraySortNumberEntry& b) { return doubleOrder(b.key, a.key); };
    result = descending ? finishKeyedSort(entries.data(), length, down) : finishKeyedSort(entries.data(), length, up);
    return true;
  }
  for (std::uint32_t i = 0; i < length; ++i)
    if (!atom::isNonNull(atoms[i], AtomKind::String)) return false;
  SystemArray<ArraySortStringEntry> entries(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    const String* s = atom::pointer<String>(atoms[i]);
    entries.data()[i] = {s->units(), std::uint32_t(s->length()) << 1 | (s->is8Bit() ? 0u : 1u), i};
  }
  using Entry = ArraySortStringEntry;
  if (routine == Routine::CaseInsensitive) {
    auto up = [](const Entry& a, const Entry& b) { return compareStringEntries<true>(a, b); };
    auto down = [](const Entry& a, const Entry& b) { return compareStringEntries<true>(b, a); };
    result = descending ? finishKeyedSort(entries.data(), length, down) : finishKeyedSort(entries.data(), length, up);
    return true;
  }
  auto up = [](const Entry& a, const Entry& b) { return compareStringEntries<false>(a, b); };
  auto down = [](const Entry& a, const Entry& b) { return compareStringEntries<false>(b, a); };
  result = descending ? finishKeyedSort(entries.data(), length, down) : finishKeyedSort(entries.data(), length, up);
  return true;
}

// Sorts the entries, then what the general way does after its sort: the
// UNIQUESORT check, the index array, or the receiver reordered (here in
// place: the dense part holds the same atoms in another order).
template <typename Entry, typename Order>
Atom ArraySorter::finishKeyedSort(Entry* entries, std::uint32_t length, Order& order) {
  sortEntries(entries, 0, length - 1, order);
  if ((m_options & ArraySortOptions::kUniqueSort) != 0) {
    for (std::uint32_t i = 0; i + 1 < length; ++i)
      if (order(entries[i], entries[i + 1]) == 0) return atom::kZero;
  }
  if ((m_options & ArraySortOptions::kReturnIndexedArray) != 0) {
    ArrayObject* result = m_toplevel->arrayClass()->newArray(length);
    for (std::uint32_t i = 0; i < length; ++i) result->setUintProperty(i, m_core->uintToAtom(entries[i].position));
    return result->toAtom();
  }
  SystemArray<std::uint32_t> positions(length);
  for (std::uint32_t i = 0; i < length; ++i) positions.data()[i] = entries[i].position;
  SystemArray<Atom> scratch(length);
  static_cast<ArrayObject*>(m_object)->dense().permute(positions.data(), scratch.data());
  return m_object->toAtom();
}

// ---- compare routines ----

std::int32_t ArraySorter::stringOrder(Atom x, Atom y, bool caseless) const {
  const String* a = stringOf(m_core, x);
  const String* b = stringOf(m_core, y);
  const auto compare = caseless ? &compareSortUnits<true> : &compareSortUnits<false>;
  return compare(a->units(), a->length(), !a->is8Bit(), b->units(), b->length(), !b->is8Bit());
}

std::int32_t ArraySorter::numericOrder(DudCore* core, Atom x, Atom y) {
  if (atom::is(x, AtomKind::Integer) && atom::is(y, AtomKind::Integer)) {
    const std::int32_t a = atom::toInteger(x);
    const std::int32_t b = atom::toInteger(y);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return doubleOrder(core->toNumber(x), core->toNumber(y));
}

std::int32_t ArraySorter::doubleOrder(double a, double b) {
  // Two numbers in order, the usual case, without a jump.
  const std::int32_t order = std::int32_t(a > b) - std::int32_t(a < b);
  if (order != 0) return order;
  // Equal, NaN, or the same infinity twice (whose difference is NaN, and
  // which sorts as greater).
  const double d = a - b;
  if (!std::isnan(d)) return sign(d);
  if (!std::isnan(b)) return 1;
  return std::isnan(a) ? 0 : -1;
}

std::int32_t ArraySorter::compareStrings(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return s->stringOrder(s->valueAt(i), s->valueAt(j), false);
}

std::int32_t ArraySorter::compareCaseless(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return s->stringOrder(s->valueAt(i), s->valueAt(j), true);
}

std::int32_t ArraySorter::compareNumbers(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return numericOrder(s->m_core, s->valueAt(i), s->valueAt(j));
}

std::int32_t ArraySorter::compareDoubles(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return doubleOrder(s->m_numbers[s->index[i]], s->m_numbers[s->index[j]]);
}

std::int32_t ArraySorter::compareDescending(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return s->m_alternate(r, j, i);
}

std::int32_t ArraySorter::compareScript(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  return s->scriptOrder(s->valueAt(i), s->valueAt(j));
}

std::int32_t ArraySorter::scriptOrder(Atom x, Atom y) const {
  Atom argv[3] = {m_object->toAtom(), x, y};
  const Atom result = atom::pointer<ScriptObject>(m_function)->call(2, argv);
  if (atom::is(result, AtomKind::Integer)) {
    const std::int32_t v = atom::toInteger(result);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  const double d = m_core->toNumber(result);
  return std::isnan(d) ? 0 : sign(std::trunc(d));
}

Atom ArraySorter::fieldOf(Atom object, Atom name) const {
  Multiname m(m_core->findPublicNamespace(), atom::pointer<String>(name));
  ScriptObject* o = atom::pointer<ScriptObject>(object);
  // getProperty raises for sealed objects without the name; absent is undefined.
  const Binding b = o->traits() != nullptr ? m_toplevel->getBinding(o->traits(), &m) : Binding(binding::kNone);
  if (b == binding::kNone && !o->hasAtomProperty(name)) {
    for (ScriptObject* p = o->getDelegate(); p != nullptr; p = p->getDelegate())
      if (p->hasAtomProperty(name)) return p->getAtomProperty(name);
    return atom::kUndefined;
  }
  return m_toplevel->getProperty(object, &m, o->vtable());
}

bool ArraySorter::hasField(Atom object, Atom name) const {
  ScriptObject* o = atom::pointer<ScriptObject>(object);
  Multiname m(m_core->findPublicNamespace(), atom::pointer<String>(name));
  if (o->traits() != nullptr && m_toplevel->getBinding(o->traits(), &m) != binding::kNone) return true;
  return o->hasAtomProperty(name);
}

std::int32_t ArraySorter::compareFields(ArraySortRecord* r, std::uint32_t i, std::uint32_t j) {
  auto* s = static_cast<ArraySorter*>(r);
  const bool descending = (s->m_options & ArraySortOptions::kDescending) != 0;
  auto early = [descending](std::int32_t v) { return descending ? -v : v; };
  const Atom x = s->valueAt(i);
  const Atom y = s->valueAt(j);
  const bool xo = atom::isNonNull(x, AtomKind::Object);
  const bool yo = atom::isNonNull(y, AtomKind::Object);
  if (!xo && !yo) return 0;
  if (!yo) return early(-1);
  if (!xo) return early(1);
  for (const SortField& f : *s->m_fields) {
    const Atom a = s->fieldOf(x, f.name);
    const Atom b = s->fieldOf(y, f.name);
    std::int32_t result = 0;
    if (a == atom::kUndefined || b == atom::kUndefined) {
      if (b == atom::kUndefined && a != atom::kUndefined) {
        result = -1;
      } else if (a == atom::kUndefined && b != atom::kUndefined) {
        result = 1;
      } else {
        const bool ha = s->hasField(x, f.name);
        const bool hb = s->hasField(y, f.name);
        result = ha == hb ? 0 : ha ? -1 : 1;
      }
      if (result != 0) return early(result);
      continue;
    }
    if ((f.options & ArraySortOptions::kNumeric) != 0) {
      const double da = s->m_core->toNumber(a);
      const double db = s->m_core->toNumber(b);
      if (std::isnan(da) && std::isnan(db)) continue;
      result = numericOrder(s->m_core, a, b);
    } else {
      result = s->stringOrder(a, b, (f.options & ArraySortOptions::kCaseInsensitive) != 0);
      result = result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    if (result != 0) return (f.options & ArraySortOptions::kDescending) != 0 ? -result : result;
  }
  return 0;
}

}  // namespace zemplar
