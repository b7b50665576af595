// older/natives/array_sort.cpp
#include "older/natives/array_sort.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "older/natives/native_arguments.h"
#include "older/object/script_name_hash_table.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"
#include "player/core/wide_string.h"

namespace older_sorting {

constexpr std::uint32_t kScannedBlock = Vxgc::kAllocZeroed | Vxgc::kAllocScanned | Vxgc::kAllocMayFail;

// A scanned collector block of count value fields, or null when it cannot
// be had (sizes past 2^31 bytes are refused here rather than aborting).
RCScriptAtom* newValueBlock(Vxgc::GC* gc, std::uint32_t count) {
  const std::uint64_t bytes = std::uint64_t(count) * sizeof(RCScriptAtom);
  if (bytes > 0x7FFFFFFFu) return nullptr;
  return static_cast<RCScriptAtom*>(gc->alloc(std::size_t(bytes), kScannedBlock));
}

void releaseValueBlock(Vxgc::GC* gc, RCScriptAtom* block, std::uint32_t count) {
  if (block == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) RCScriptAtom::writeBarrier(gc, block, &block[i], ScriptAtom());
  Vxgc::GC::free(block);
}

const char16_t* unitsOf(StringRep16* s) {
  const char16_t* units = s != nullptr ? s->getBuffer() : nullptr;
  return units != nullptr ? units : u"";
}

ScriptSlot* ownSlot(ScriptObjectBase* object, const ScriptAtom& name) {
  if (ScriptObject* model = older_natives::modelObject(object)) return model->findSlot(name);
  return object->findSlot(name, true);
}

// A value held counted while a comparison that may run script reads it.
class HeldAtom {
 public:
  explicit HeldAtom(const ScriptAtom& value) { m_value.assign(value); }
  ~HeldAtom() { m_value.release(); }
  HeldAtom(const HeldAtom&) = delete;
  HeldAtom& operator=(const HeldAtom&) = delete;
  [[nodiscard]] const ScriptAtom& get() const { return m_value; }

 private:
  ScriptAtom m_value;
};

}  // namespace older_sorting


ScriptArraySort::ScriptArraySort(CorePlayer& player, ScriptThread* thread, ScriptObject* array, bool byFields,
                                 std::int32_t fieldCount, Field* fields, ScriptObjectBase* compareFunction,
                                 std::int32_t options)
    : m_player(player),
      m_thread(thread),
      m_compareFunction(compareFunction),
      m_options(options),
      m_byFields(byFields),
      m_fieldCount(fieldCount),
      m_fields(fields) {
  const std::uint32_t n = std::uint32_t(array->getLength());
  if (n - 1 > kMaxLength - 1) return;
  Vxgc::GC* gc = player.collector();
  RCScriptAtom* values = older_sorting::newValueBlock(gc, n);
  if (values == nullptr) return;
  try {
    m_order.resize(n);
  } catch (const std::bad_alloc&) {
    Vxgc::GC::free(values);
    return;
  }
  m_values = values;
  m_count = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    m_order[i] = i;
    RCScriptAtom::writeBarrier(gc, values, &values[i], ScriptAtom());
  }
  // Own elements only (the prototype chain is not consulted), found by
  // walking the members once: each index name is canonical, so no two
  // members stand for one element.
  if (array->findSlot(player.m_name.length) != nullptr) {
    for (std::int32_t k = 0; k < array->slotCount(); ++k) {
      ScriptSlot* slot = array->ownSlotAt(k);
      if (slot == nullptr || !slot->isUsed()) continue;
      const std::int64_t index = elementIndexOfName(slot->m_name.get().stringRep());
      if (index >= 0 && index < std::int64_t(n))
        RCScriptAtom::writeBarrier(gc, values, &values[index], slot->m_value.get());
    }
  }
  // Without a compare function and without objects no comparison can run
  // script: the keys are converted once.
  if (compareFunction == nullptr && !byFields) {
    bool plain = true;
    for (std::uint32_t i = 0; i < n && plain; ++i) {
      const std::uint32_t kind = values[i].get().kind();
      plain = kind != ScriptAtom::kObject && kind != ScriptAtom::kClip;
    }
    if (plain) prepareKeys();
  }
}

ScriptArraySort::~ScriptArraySort() {
  Vxgc::GC* gc = m_player.collector();
  older_sorting::releaseValueBlock(gc, m_values, m_count);
  older_sorting::releaseValueBlock(gc, m_strings, m_count);
}

void ScriptArraySort::prepareKeys() {
  const bool numeric = (m_options & kNumeric) != 0;
  bool allNumbers = numeric;
  try {
    m_isNumber.assign(m_count, 0);
    m_numbers.assign(m_count, 0.0);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const ScriptAtom v = m_values[i].get().unwrapped();
    if (numeric && older_natives::isNumberValue(v)) {
      m_isNumber[i] = 1;
      m_numbers[i] = v.kind() == ScriptAtom::kInt ? double(v.intValue()) : v.doubleValue();
    } else {
      allNumbers = false;
    }
  }
  if (!allNumbers) {
    Vxgc::GC* gc = m_player.collector();
    m_strings = older_sorting::newValueBlock(gc, m_count);
    if (m_strings == nullptr) return;
    for (std::uint32_t i = 0; i < m_count; ++i) {
      // Numbers too: under NUMERIC a number meets a string by its text.
      StringRep16* s = m_player.toStringRep(m_values[i].get());
      if ((m_options & kCaseInsensitive) != 0 && s != nullptr) s = StringRep16::toUpperCase(s);
      ScriptAtom key;
      key.setStringRep(s);
      RCScriptAtom::writeBarrier(gc, m_strings, &m_strings[i], key);
    }
  }
  m_scriptFree = true;
  // About four times what a quicksort of random keys takes; only ranges
  // that keep splitting badly (ordered or repeated keys) use it up.
  std::uint64_t log = 1;
  while ((std::uint64_t(1) << log) < m_count) ++log;
  m_budget = 4 * std::uint64_t(m_count) * (log + 1) + 64;
}

std::int32_t ScriptArraySort::compareStrings(StringRep16* a, StringRep16* b) {
  return wideStringCompare(older_sorting::unitsOf(a), older_sorting::unitsOf(b));
}

std::int32_t ScriptArraySort::compareKeys(std::uint32_t a, std::uint32_t b) {
  std::int32_t r;
  if (m_isNumber[a] != 0 && m_isNumber[b] != 0) {
    const double x = m_numbers[a], y = m_numbers[b];
    r = x > y ? 1 : (x < y ? -1 : 0);
  } else {
    r = compareStrings(m_strings[a].get().stringRep(), m_strings[b].get().stringRep());
  }
  return (m_options & kDescending) != 0 ? -r : r;
}

std::int32_t ScriptArraySort::compareValues(const ScriptAtom& a, const ScriptAtom& b) {
  std::int32_t r;
  if ((m_options & kNumeric) != 0 && older_natives::isNumberValue(a) && older_natives::isNumberValue(b)) {
    const double x = older_natives::numberArgument(m_player, a), y = older_natives::numberArgument(m_player, b);
    r = x > y ? 1 : (x < y ? -1 : 0);
  } else {
    StringRep16* sa = m_player.toStringRep(a);
    StringRep16* sb = m_player.toStringRep(b);
    if ((m_options & kCaseInsensitive) != 0) {
      if (sa != nullptr) sa = StringRep16::toUpperCase(sa);
      if (sb != nullptr) sb = StringRep16::toUpperCase(sb);
    }
    r = compareStrings(sa, sb);
  }
  return (m_options & kDescending) != 0 ? -r : r;
}

std::int32_t ScriptArraySort::compareByFields(const ScriptAtom& a, const ScriptAtom& b) {
  ScriptObjectBase* oa = a.unwrapped().object();
  ScriptObjectBase* ob = b.unwrapped().object();
  if (oa != nullptr && ob != nullptr) {
    for (std::int32_t k = 0; k < m_fieldCount; ++k) {
      m_options = m_fields[k].options;
      const ScriptAtom name = m_fields[k].name.get();
      ScriptSlot* sa = older_sorting::ownSlot(oa, name);
      ScriptSlot* sb = older_sorting::ownSlot(ob, name);
      if (sa == nullptr && sb == nullptr) continue;
      const older_sorting::HeldAtom va(sa != nullptr ? sa->m_value.get() : ScriptAtom());
      const older_sorting::HeldAtom vb(sb != nullptr ? sb->m_value.get() : ScriptAtom());
      const std::int32_t r = compareValues(va.get(), vb.get());
      if (r != 0) return r;
    }
    return 0;
  }
  if (m_fieldCount != 0) m_options = m_fields[0].options;
  return compareValues(a, b);
}

double ScriptArraySort::compare(const ScriptAtom& a, const ScriptAtom& b) {
  if (m_compareFunction == nullptr)
    return double(m_byFields ? compareByFields(a, b) : compareValues(a, b));
  ActionScriptStack& stack = m_player.stack();
  stack.push(b);
  stack.push(a);
  const ScriptAtom name;
  static_cast<void>(m_player.callFunctionAndNotify(nullptr, m_thread, &name, 2, false, m_compareFunction));
  const ScriptAtom result = stack.pop();
  const older_sorting::HeldAtom held(result);
  return older_natives::numberArgument(m_player, result);
}

double ScriptArraySort::compareAt(std::uint32_t a, std::uint32_t b) {
  if (m_scriptFree) {
    if (m_budget > 0) --m_budget;
    return double(compareKeys(a, b));
  }
  return compare(m_values[a].get(), m_values[b].get());
}

std::int32_t ScriptArraySort::orderingAt(std::uint32_t a, std::uint32_t b) {
  if (m_scriptFree) return compareKeys(a, b);
  const ScriptAtom va = m_values[a].get(), vb = m_values[b].get();
  return m_byFields ? compareByFields(va, vb) : compareValues(va, vb);
}

void ScriptArraySort::sortAll() {
  if (m_values != nullptr) quickSort(0, std::int64_t(m_count) - 1);
}

template <typename Greater, typename Swap>
void ScriptArraySort::quickSortWith(std::int64_t first, std::int64_t last, Greater greater, Swap swap) {
  // The recursion of the model's quicksort (left range first, then the
  // right one), with the pending ranges on a stack of our own.
  std::vector<Range> pending{{first, last}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    const std::int64_t lo = range.lo, hi = range.hi;
    if (lo >= hi) continue;
    if (m_scriptFree && m_budget == 0) {
      mergeSortRange(lo, hi);
      continue;
    }
    if (hi == lo + 1) {
      if (greater(lo, hi)) swap(lo, hi);
      continue;
    }
    // The pivot stays at lo until the partition ends.
    std::int64_t i = lo + 1, j = hi;
    for (;;) {
      while (i < j && greater(lo, i)) ++i;
      while (j > lo && !greater(lo, j)) --j;
      if (i >= j) break;
      swap(i, j);
    }
    if (j != lo) swap(lo, j);
    pending.push_back({j + 1, hi});
    pending.push_back({lo, j - 1});
  }
}

template <bool kDescending>
void ScriptArraySort::quickSortNumbers(std::int64_t first, std::int64_t last, double* key) {
  // quickSortWith's ranges, comparisons and swaps for number keys, with the
  // pivot's key and the comparison budget held in registers: the budget is
  // only read when a range starts, so a partition's comparisons are
  // charged once it ends.
  std::uint32_t* order = m_order.data();
  auto greater = [](double a, double b) { return kDescending ? a < b : a > b; };
  auto swap = [order, key](std::int64_t a, std::int64_t b) {
    std::swap(order[a], order[b]);
    std::swap(key[a], key[b]);
  };
  std::uint64_t budget = m_budget;
  auto spend = [&budget](std::uint64_t count) { budget = budget > count ? budget - count : 0; };
  std::vector<Range> pending{{first, last}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    const std::int64_t lo = range.lo, hi = range.hi;
    if (lo >= hi) continue;
    if (budget == 0) {
      m_budget = 0;
      mergeSortRange(lo, hi);
      continue;
    }
    if (hi == lo + 1) {
      spend(1);
      if (greater(key[lo], key[hi])) swap(lo, hi);
      continue;
    }
    // The pivot stays at lo until the partition ends.
    const double pivot = key[lo];
    std::int64_t i = lo + 1, j = hi;
    std::uint64_t compared = 0;
    for (;;) {
      while (i < j) {
        ++compared;
        if (!greater(pivot, key[i])) break;
        ++i;
      }
      while (j > lo) {
        ++compared;
        if (greater(pivot, key[j])) break;
        --j;
      }
      if (i >= j) break;
      swap(i, j);
    }
    spend(compared);
    if (j != lo) swap(lo, j);
    pending.push_back({j + 1, hi});
    pending.push_back({lo, j - 1});
  }
  m_budget = budget;
}

void ScriptArraySort::quickSort(std::int64_t first, std::int64_t last) {
  std::uint32_t* order = m_order.data();
  auto swapOrder = [order](std::int64_t a, std::int64_t b) { std::swap(order[a], order[b]); };
  if (m_scriptFree && m_strings == nullptr) {
    // Numbers only: their keys travel with the permutation, so the scans
    // read memory in order. The number of comparisons is counted as the
    // general case does.
    std::vector<double> keys(m_count);
    for (std::uint32_t x = 0; x < m_count; ++x) keys[x] = m_numbers[order[x]];
    if ((m_options & kDescending) != 0) {
      quickSortNumbers<true>(first, last, keys.data());
    } else {
      quickSortNumbers<false>(first, last, keys.data());
    }
    return;
  }
  auto greater = [this, order](std::int64_t a, std::int64_t b) { return compareAt(order[a], order[b]) > 0; };
  quickSortWith(first, last, greater, swapOrder);
}

void ScriptArraySort::mergeSortRange(std::int64_t lo, std::int64_t hi) {
  // Bottom-up and stable; every step is bounded by the range whatever the
  // comparison answers.
  const std::size_t count = std::size_t(hi - lo + 1);
  std::uint32_t* base = m_order.data() + lo;
  std::vector<std::uint32_t> scratch(count);
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      const std::size_t mid = std::min(left + width, count), right = std::min(left + 2 * width, count);
      std::size_t a = left, b = mid, out = left;
      while (a < mid && b < right) scratch[out++] = compareKeys(base[a], base[b]) > 0 ? base[b++] : base[a++];
      while (a < mid) scratch[out++] = base[a++];
      while (b < right) scratch[out++] = base[b++];
    }
    std::copy(scratch.begin(), scratch.end(), base);
  }
}

void ScriptArraySort::reverseOrder() {
  if (m_values == nullptr) return;
  std::reverse(m_order.begin(), m_order.end());
}

bool ScriptArraySort::isUnique() {
  if (m_values == nullptr || m_count <= 1) return true;
  for (std::uint32_t k = 0; k + 1 < m_count; ++k)
    if (orderingAt(m_order[k], m_order[k + 1]) == 0) return false;
  return true;
}

namespace older_sorting {

// Whether replacing an element of the object can run nothing but the
// store: no watches, no inherited setters, no timeline, no assignment mark,
// and the running code may read it.
bool storesArePlain(PlayerScriptCore& player, ScriptObject* array) {
  if (array->getThread() != nullptr || array->extension().m_watchTable != nullptr || array->m_assignmentMark != 0 ||
      (array->m_objFlags & ScriptObject::kHasAccessors) != 0 || !player.canReadObject(array))
    return false;
  ScriptObjectBase* walk = array;
  for (std::int32_t steps = 0; steps < PlayerScriptCore::kMaxPrototypeSteps; ++steps) {
    walk = walk->getPrototypeObject();
    if (walk == nullptr) return true;
    auto* proto = dynamic_cast<ScriptObject*>(walk);
    if (proto == nullptr || (proto->m_objFlags & ScriptObject::kHasAccessors) != 0) return false;
  }
  return false;
}

}  // namespace older_sorting

void ScriptArraySort::writeBack(ScriptObject* array) {
  if (m_values == nullptr) return;
  if (!older_sorting::storesArePlain(m_player, array)) {
    for (std::uint32_t i = 0; i < m_count; ++i)
      if (m_order[i] != i) array->setElement(std::int32_t(i), m_values[m_order[i]].get());
    return;
  }
  if (writeBackInBulk(array)) return;
  // What setElement does when no script can run: the old element's member
  // goes and a new one (attributes 0) takes the value at the end of the
  // member order. Elements that forbid deletion or carry an accessor take
  // the general path.
  for (std::uint32_t i = 0; i < m_count; ++i) {
    if (m_order[i] == i) continue;
    const ScriptAtom value = m_values[m_order[i]].get();
    ScriptAtom name;
    m_player.names().indexName(name, std::int32_t(i));
    ScriptSlot* old = array->findSlot(name, true);
    if (old != nullptr) {
      if ((old->getFlags() & (kSlotDontDelete | kSlotWatched)) != 0 || old->m_accessor.get() != nullptr) {
        array->setElement(std::int32_t(i), value);
        continue;
      }
      if (ScriptVarIndexNameHashTable* index = array->slotIndex()) static_cast<void>(index->remove(array->slotArray(), name, true));
      array->clearSlot(old);
    }
    // An array grows to cover the element (script may have shortened it).
    if (array->m_nativeKind == ScriptObjectBase::kKindArray && std::int32_t(i) >= array->getLength())
      array->setLength(std::int32_t(i) + 1, true);
    ScriptSlot* slot = array->addSlot(name, 0);
    ++array->m_namesAdded;
    array->storeValue(slot, value);
  }
}

bool ScriptArraySort::writeBackInBulk(ScriptObject* array) {
  // The per-element path's result in one pass over the members, when no
  // moved element needs the general path and the array's length already
  // covers every moved element (so no "length" store comes between).
  if (array->slotIndex() == nullptr) return false;
  std::int64_t lastMoved = -1;
  for (std::int64_t i = std::int64_t(m_count) - 1; i >= 0 && lastMoved < 0; --i)
    if (m_order[std::size_t(i)] != std::uint32_t(i)) lastMoved = i;
  if (lastMoved < 0) return true;
  if (array->m_nativeKind == ScriptObjectBase::kKindArray && lastMoved >= array->getLength()) return false;
  std::vector<std::int32_t> positions;
  std::vector<ScriptObject::ElementValue> elements;
  try {
    positions.reserve(m_count);
    elements.reserve(m_count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ScriptSlot* slots = array->slotArray();
  for (std::int32_t k = 0; k < array->slotCount(); ++k) {
    const ScriptSlot& slot = slots[k];
    if (!slot.isUsed()) continue;
    const std::int64_t index = elementIndexOfName(slot.m_name.get().stringRep());
    if (index < 0 || index >= std::int64_t(m_count) || m_order[std::size_t(index)] == std::uint32_t(index)) continue;
    if ((slot.getFlags() & (kSlotDontDelete | kSlotWatched)) != 0 || slot.m_accessor.get() != nullptr) return false;
    positions.push_back(k);
  }
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (m_order[i] != i) elements.push_back({std::int32_t(i), m_values[m_order[i]].get()});
  array->replaceElementMembers(positions, elements);
  return true;
}

void ScriptArraySort::appendIndices(ScriptObject* out) {
  if (m_values == nullptr) return;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    ScriptAtom index;
    index.setInt(std::int32_t(m_order[i]), m_player);
    out->appendElement(index, 0);
  }
}
