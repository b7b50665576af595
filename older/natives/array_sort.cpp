// older/natives/array_sort.cpp
#include "older/natives/array_sort.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "older/natives/array_natives.h"
#include "older/natives/date_natives.h"
#include "older/natives/native_arguments.h"
#include "older/natives/object_natives.h"
#include "older/object/script_name_hash_table.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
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

// Keys for more cells than this (elements times sortOn fields) are not made.
constexpr std::uint64_t kMaxKeyCells = std::uint64_t(1) << 22;

// The method indexes of the built-in toString of objects (class 101),
// dates (class 103) and arrays (class 252).
constexpr std::int32_t kObjectToString = 4;
constexpr std::int32_t kDateToString = 19;
constexpr std::int32_t kArrayToString = 9;
// Array texts nested deeper, or holding more elements in all, than these
// take the per-comparison path.
constexpr std::int32_t kMaxArrayNesting = 8;
constexpr std::int32_t kMaxArrayTextElements = 4096;

bool convertsWithoutScript(CorePlayer& player, const ScriptAtom& value, std::int32_t nesting, std::int32_t& elements);

// An array's built-in toString joins its elements 0 .. length - 1, each
// read as its own member holds it (holes undefined) and converted: it runs
// no script when the length is a number and every element converts
// without script in turn.
bool arrayTextRunsNoScript(CorePlayer& player, ScriptObjectBase* array, std::int32_t nesting,
                           std::int32_t& elements) {
  ScriptObject* model = older_natives::modelObject(array);
  if (model == nullptr || nesting >= kMaxArrayNesting) return false;
  if (ScriptSlot* length = model->findSlot(player.m_name.length)) {
    const ScriptAtom v = length->m_value.get().unwrapped();
    if (v.kind() != ScriptAtom::kInt && v.kind() != ScriptAtom::kNumber) return false;
  }
  const std::int32_t count = model->getLength();
  if (count < 0 || count > kMaxArrayTextElements - elements) return false;
  elements += count;
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptAtom element;
    model->getElement(i, element);
    if (!convertsWithoutScript(player, element, nesting + 1, elements)) return false;
  }
  return true;
}

// Whether converting the value to a string runs no script and changes
// nothing: a primitive or a clip (whose text is its path), a string object,
// or an object whose "toString" is found plainly and is the built-in one of
// objects or dates, or of arrays over elements that convert so themselves
// (or no function, or no member at all), called where the calls can neither
// wait nor pass the depth limit. With scripts aborted no call runs at all.
// nesting counts the array texts the value lies in; elements, the elements
// of array texts met so far.
bool convertsWithoutScript(CorePlayer& player, const ScriptAtom& value, std::int32_t nesting, std::int32_t& elements) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() != ScriptAtom::kObject) return true;
  ScriptObjectBase* object = v.object();
  if (object == nullptr) return false;
  if (object->m_nativeKind == ScriptObjectBase::kKindStringWrapper && object->m_stringValue.get() != nullptr)
    return true;
  if (player.m_scriptsAborted) return true;
  if (player.callsMustWait() || player.m_actionNesting >= player.m_callDepthLimit ||
      std::uint32_t(player.m_callDepth) + std::uint32_t(nesting) + 1 >= player.m_callDepthLimit)
    return false;
  ScriptAtom name;
  player.newStringAtom(name, "toString");
  ScriptAtom function;
  if (!player.findPlainMember(object, name, function)) return false;
  ScriptObjectBase* callee = function.referencedObject();
  if (callee == nullptr) {
    // A member not found may be looked up again under other rules.
    ScriptSecurityContext* context = object->getSecurityContext();
    return !function.isUndefined() || context == nullptr || !context->retriesFailedLookup();
  }
  const ScriptNativeHandler handler = callee->nativeHandler();
  const std::int32_t method = callee->methodIndex();
  if (handler == &objectNative) return method == kObjectToString;
  if (handler == &dateNative) return method == kDateToString;
  if (handler == &arrayNative && method == kArrayToString) return arrayTextRunsNoScript(player, object, nesting, elements);
  return false;
}

bool convertsWithoutScript(CorePlayer& player, const ScriptAtom& value) {
  std::int32_t elements = 0;
  return convertsWithoutScript(player, value, 0, elements);
}

// Sorts count positions stably, whatever the comparison answers: every step
// is bounded by the count. after(x, y) tells that x goes after y.
template <typename After>
void mergeSortPositions(std::uint32_t* base, std::size_t count, After after) {
  std::vector<std::uint32_t> scratch(count);
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      const std::size_t mid = std::min(left + width, count), right = std::min(left + 2 * width, count);
      std::size_t a = left, b = mid, out = left;
      while (a < mid && b < right) scratch[out++] = after(base[a], base[b]) ? base[b++] : base[a++];
      while (a < mid) scratch[out++] = base[a++];
      while (b < right) scratch[out++] = base[b++];
    }
    std::copy(scratch.begin(), scratch.end(), base);
  }
}

// The keys of a range (numbers, NaN excluded) under the quicksort's two
// scans: the first position from a start whose key is not below the pivot,
// the last one down to a bound whose key is below it, each found in
// O(log n) through the minimum and maximum of every span, and keys that
// change places.
class ScanTree {
 public:
  explicit ScanTree(const std::vector<double>& keys) : m_count(std::int64_t(keys.size())) {
    while (m_size < keys.size()) m_size *= 2;
    m_min.assign(2 * m_size, HUGE_VAL);
    m_max.assign(2 * m_size, -HUGE_VAL);
    for (std::size_t i = 0; i < keys.size(); ++i) m_min[m_size + i] = m_max[m_size + i] = keys[i];
    for (std::size_t node = m_size - 1; node >= 1; --node) pull(node);
  }
  void set(std::int64_t position, double key) {
    std::size_t node = m_size + std::size_t(position);
    m_min[node] = m_max[node] = key;
    for (node /= 2; node >= 1; node /= 2) pull(node);
  }
  // The first position in [from, to] whose key is not below the pivot;
  // to + 1 when none is.
  [[nodiscard]] std::int64_t firstNotBelow(std::int64_t from, std::int64_t to, double pivot) const {
    const std::int64_t found = first(1, 0, std::int64_t(m_size) - 1, from, to, pivot);
    return found >= 0 ? found : to + 1;
  }
  // The last position in [from, to] whose key is below the pivot; from - 1
  // when none is.
  [[nodiscard]] std::int64_t lastBelow(std::int64_t from, std::int64_t to, double pivot) const {
    const std::int64_t found = last(1, 0, std::int64_t(m_size) - 1, from, to, pivot);
    return found >= 0 ? found : from - 1;
  }

 private:
  void pull(std::size_t node) {
    m_min[node] = std::min(m_min[2 * node], m_min[2 * node + 1]);
    m_max[node] = std::max(m_max[2 * node], m_max[2 * node + 1]);
  }
  std::int64_t first(std::size_t node, std::int64_t lo, std::int64_t hi, std::int64_t from, std::int64_t to,
                     double pivot) const {
    if (hi < from || lo > to || lo >= m_count || m_max[node] < pivot) return -1;
    if (lo == hi) return lo;
    const std::int64_t mid = lo + (hi - lo) / 2;
    const std::int64_t left = first(2 * node, lo, mid, from, to, pivot);
    return left >= 0 ? left : first(2 * node + 1, mid + 1, hi, from, to, pivot);
  }
  std::int64_t last(std::size_t node, std::int64_t lo, std::int64_t hi, std::int64_t from, std::int64_t to,
                    double pivot) const {
    if (hi < from || lo > to || lo >= m_count || !(m_min[node] < pivot)) return -1;
    if (lo == hi) return lo;
    const std::int64_t mid = lo + (hi - lo) / 2;
    const std::int64_t right = last(2 * node + 1, mid + 1, hi, from, to, pivot);
    return right >= 0 ? right : last(2 * node, lo, mid, from, to, pivot);
  }

  std::int64_t m_count;
  std::size_t m_size = 1;
  std::vector<double> m_min, m_max;
};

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
      m_compareRunsNothing(compareFunction != nullptr && player.callRunsNothing(compareFunction)),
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
  // Without a compare function, and with no conversion that runs script,
  // the keys are converted once.
  if (compareFunction == nullptr && comparisonsRunNoScript()) prepareKeys();
}

ScriptArraySort::~ScriptArraySort() {
  Vxgc::GC* gc = m_player.collector();
  older_sorting::releaseValueBlock(gc, m_values, m_count);
  older_sorting::releaseValueBlock(gc, m_whole.strings, m_count);
  older_sorting::releaseValueBlock(gc, m_fieldStrings, m_count * std::uint32_t(m_fieldKeys.size()));
}

bool ScriptArraySort::comparisonsRunNoScript() {
  // compareByFields reads fields of two objects (own members, no getter
  // runs) and converts their values; any other pair it converts whole.
  bool mixed = false;
  for (std::uint32_t i = 0; i < m_count && !mixed; ++i) mixed = m_values[i].get().unwrapped().object() == nullptr;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const ScriptAtom value = m_values[i].get();
    ScriptObjectBase* object = value.unwrapped().object();
    if ((!m_byFields || object == nullptr || mixed) && !older_sorting::convertsWithoutScript(m_player, value))
      return false;
    if (!m_byFields || object == nullptr) continue;
    for (std::int32_t k = 0; k < m_fieldCount; ++k) {
      ScriptSlot* slot = older_sorting::ownSlot(object, m_fields[k].name.get());
      if (slot != nullptr && !older_sorting::convertsWithoutScript(m_player, slot->m_value.get())) return false;
    }
  }
  return true;
}

void ScriptArraySort::prepareKeys() {
  m_scriptFree = true;
  // About four times what a quicksort of random keys takes; only ranges
  // that keep splitting badly (ordered or repeated keys) use it up.
  std::uint64_t log = 1;
  while ((std::uint64_t(1) << log) < m_count) ++log;
  m_budget = 4 * std::uint64_t(m_count) * (log + 1) + 64;
  if (m_byFields && std::uint64_t(m_count) * std::uint64_t(m_fieldCount + 1) > older_sorting::kMaxKeyCells) return;
  try {
    m_isObject.assign(m_count, 0);
    if (m_byFields && m_fieldCount > 0) m_fieldKeys.resize(std::size_t(m_fieldCount));
  } catch (const std::bad_alloc&) {
    return;
  }
  // One block holds the string keys of every field (its address, in this
  // record, keeps it from the collector).
  if (!m_fieldKeys.empty()) {
    m_fieldStrings = older_sorting::newValueBlock(m_player.collector(), m_count * std::uint32_t(m_fieldKeys.size()));
    if (m_fieldStrings == nullptr) {
      m_fieldKeys.clear();
      return;
    }
  }
  bool mixed = !m_byFields;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    m_isObject[i] = m_values[i].get().unwrapped().object() != nullptr ? 1 : 0;
    if (m_isObject[i] == 0) mixed = true;
  }
  // compareByFields compares an object with a non-object under the first
  // field's options (or the sort's when there is no field).
  m_whole.options = m_byFields && m_fieldCount != 0 ? m_fields[0].options : m_options;
  if (mixed && !fillColumn(m_whole, -1)) return;
  for (std::int32_t k = 0; k < std::int32_t(m_fieldKeys.size()); ++k) {
    m_fieldKeys[std::size_t(k)].options = m_fields[k].options;
    if (!fillColumn(m_fieldKeys[std::size_t(k)], k)) return;
  }
  m_keyed = true;
}

bool ScriptArraySort::fillColumn(KeyColumn& column, std::int32_t field) {
  const bool numeric = (column.options & kNumeric) != 0;
  bool allNumbers = numeric;
  try {
    column.isNumber.assign(m_count, 0);
    if (numeric) column.numbers.assign(m_count, 0.0);
    if (field >= 0) column.present.assign(m_count, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The value compared at each position: the element, or for a field the
  // object's own member (undefined standing for a missing one).
  auto valueAt = [&](std::uint32_t i) {
    if (field < 0) return m_values[i].get();
    if (m_isObject[i] == 0) return ScriptAtom();
    ScriptSlot* slot = older_sorting::ownSlot(m_values[i].get().unwrapped().object(), m_fields[field].name.get());
    if (slot == nullptr) return ScriptAtom();
    column.present[i] = 1;
    return slot->m_value.get();
  };
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const ScriptAtom v = valueAt(i).unwrapped();
    if (numeric && older_natives::isNumberValue(v)) {
      column.isNumber[i] = 1;
      column.numbers[i] = v.kind() == ScriptAtom::kInt ? double(v.intValue()) : v.doubleValue();
    } else {
      allNumbers = false;
    }
  }
  if (allNumbers) return true;
  Vxgc::GC* gc = m_player.collector();
  RCScriptAtom* block = field < 0 ? older_sorting::newValueBlock(gc, m_count) : m_fieldStrings;
  if (block == nullptr) return false;
  column.strings = field < 0 ? block : block + std::size_t(field) * m_count;
  const bool caseInsensitive = (column.options & kCaseInsensitive) != 0;
  StringRep16* undefinedKey = nullptr;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    // Numbers too: under NUMERIC a number meets a string by its text.
    const ScriptAtom v = valueAt(i);
    StringRep16* s;
    if (v.unwrapped().isUndefined() && undefinedKey != nullptr) {
      s = undefinedKey;
    } else {
      s = m_player.toStringRep(v);
      if (caseInsensitive && s != nullptr) s = StringRep16::toUpperCase(s);
      if (v.unwrapped().isUndefined()) undefinedKey = s;
    }
    ScriptAtom key;
    key.setStringRep(s);
    RCScriptAtom::writeBarrier(gc, block, &column.strings[i], key);
  }
  return true;
}

std::int32_t ScriptArraySort::compareStrings(StringRep16* a, StringRep16* b) {
  return wideStringCompare(older_sorting::unitsOf(a), older_sorting::unitsOf(b));
}

std::int32_t ScriptArraySort::compareColumn(const KeyColumn& column, std::uint32_t a, std::uint32_t b) {
  std::int32_t r;
  if (column.isNumber[a] != 0 && column.isNumber[b] != 0) {
    const double x = column.numbers[a], y = column.numbers[b];
    r = x > y ? 1 : (x < y ? -1 : 0);
  } else {
    r = compareStrings(column.strings[a].get().stringRep(), column.strings[b].get().stringRep());
  }
  return (column.options & kDescending) != 0 ? -r : r;
}

std::int32_t ScriptArraySort::compareKeys(std::uint32_t a, std::uint32_t b) {
  if (!m_byFields || m_isObject[a] == 0 || m_isObject[b] == 0) return compareColumn(m_whole, a, b);
  for (const KeyColumn& column : m_fieldKeys) {
    if (column.present[a] == 0 && column.present[b] == 0) continue;
    const std::int32_t r = compareColumn(column, a, b);
    if (r != 0) return r;
  }
  return 0;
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

bool ScriptArraySort::callsAreOver() const {
  return m_compareFunction != nullptr && (m_player.m_scriptsAborted || (m_compareRunsNothing && m_compareCalled));
}

double ScriptArraySort::compare(const ScriptAtom& a, const ScriptAtom& b) {
  if (m_compareFunction == nullptr)
    return double(m_byFields ? compareByFields(a, b) : compareValues(a, b));
  // The call would return at once with nothing: a comparison not greater.
  if (callsAreOver()) return std::nan("");
  ActionScriptStack& stack = m_player.stack();
  stack.push(b);
  stack.push(a);
  const ScriptAtom name;
  static_cast<void>(m_player.callFunctionAndNotify(nullptr, m_thread, &name, 2, false, m_compareFunction));
  m_compareCalled = true;
  const ScriptAtom result = stack.pop();
  const older_sorting::HeldAtom held(result);
  return older_natives::numberArgument(m_player, result);
}

double ScriptArraySort::compareAt(std::uint32_t a, std::uint32_t b) {
  if (m_scriptFree) {
    if (m_budget > 0) --m_budget;
    return double(orderingAt(a, b));
  }
  return compare(m_values[a].get(), m_values[b].get());
}

std::int32_t ScriptArraySort::orderingAt(std::uint32_t a, std::uint32_t b) {
  if (m_keyed) return compareKeys(a, b);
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
    // Every comparison left would count as not greater: no range changes.
    if (callsAreOver()) return;
    // Conversions no longer run script once scripts are aborted.
    if (!m_scriptFree && m_compareFunction == nullptr && m_player.m_scriptsAborted) prepareKeys();
    if (m_scriptFree && m_budget == 0) {
      finishRange(lo, hi);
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
      // The keys as the quicksort's greater sees them: descending compares
      // them the other way round.
      std::vector<double> rangeKeys(key + lo, key + hi + 1);
      if (kDescending)
        for (double& k : rangeKeys) k = -k;
      if (!quickSortByKeys(lo, hi, std::move(rangeKeys))) mergeSortRange(lo, hi);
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
  if (m_keyed && !m_byFields && m_whole.strings == nullptr) {
    // Numbers only: their keys travel with the permutation, so the scans
    // read memory in order. The number of comparisons is counted as the
    // general case does.
    std::vector<double> keys(m_count);
    for (std::uint32_t x = 0; x < m_count; ++x) keys[x] = m_whole.numbers[order[x]];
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
  older_sorting::mergeSortPositions(m_order.data() + lo, std::size_t(hi - lo + 1),
                                    [this](std::uint32_t a, std::uint32_t b) { return orderingAt(a, b) > 0; });
}

void ScriptArraySort::finishRange(std::int64_t lo, std::int64_t hi) {
  // Each element's rank among the range's: equal for elements that compare
  // equal, in the order of the comparison. For a consistent comparison the
  // ranks compare as the elements do.
  const std::size_t count = std::size_t(hi - lo + 1);
  std::vector<double> ranks;
  try {
    std::vector<std::uint32_t> byKey(count);
    for (std::size_t k = 0; k < count; ++k) byKey[k] = std::uint32_t(k);
    const std::uint32_t* order = m_order.data() + lo;
    const auto compareAtRange = [this, order](std::uint32_t a, std::uint32_t b) { return orderingAt(order[a], order[b]); };
    older_sorting::mergeSortPositions(byKey.data(), count,
                                      [&](std::uint32_t a, std::uint32_t b) { return compareAtRange(a, b) > 0; });
    ranks.assign(count, 0);
    double rank = 0;
    for (std::size_t k = 1; k < count; ++k) {
      if (compareAtRange(byKey[k - 1], byKey[k]) != 0) ++rank;
      ranks[byKey[k]] = rank;
    }
  } catch (const std::bad_alloc&) {
    mergeSortRange(lo, hi);
    return;
  }
  if (!quickSortByKeys(lo, hi, std::move(ranks))) mergeSortRange(lo, hi);
}

bool ScriptArraySort::quickSortByKeys(std::int64_t lo, std::int64_t hi, std::vector<double> keys) {
  const std::int64_t count = hi - lo + 1;
  // Keys already in order (NaN aside) leave every partition's pivot the
  // least of its range: nothing moves.
  bool ordered = true;
  for (std::size_t k = 0; k < keys.size() && ordered; ++k)
    ordered = !std::isnan(keys[k]) && (k == 0 || !(keys[k - 1] > keys[k]));
  if (ordered) return true;
  // NaN is never below a pivot and never above one: in the tree it stands
  // above everything; as the pivot, below everything.
  const auto inTree = [](double key) { return std::isnan(key) ? HUGE_VAL : key; };
  const auto asPivot = [](double key) { return std::isnan(key) ? -HUGE_VAL : key; };
  std::vector<std::uint32_t> order(m_order.begin() + lo, m_order.begin() + hi + 1);
  std::vector<Range> pending;
  std::optional<older_sorting::ScanTree> tree;
  try {
    std::vector<double> treeKeys(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) treeKeys[k] = inTree(keys[k]);
    tree.emplace(treeKeys);
    pending.reserve(64);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto swap = [&](std::int64_t a, std::int64_t b) {
    std::swap(order[std::size_t(a)], order[std::size_t(b)]);
    std::swap(keys[std::size_t(a)], keys[std::size_t(b)]);
    tree->set(a, inTree(keys[std::size_t(a)]));
    tree->set(b, inTree(keys[std::size_t(b)]));
  };
  // quickSortWith's ranges, comparisons and swaps, each scan's stop found
  // at once: a partition costs O((swaps + 1) log n), and the swaps of all
  // partitions, each at most its smaller side, O(n log n).
  pending.push_back({0, count - 1});
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    const std::int64_t first = range.lo, last = range.hi;
    if (first >= last) continue;
    if (last == first + 1) {
      if (keys[std::size_t(first)] > keys[std::size_t(last)]) swap(first, last);
      continue;
    }
    const double pivot = asPivot(keys[std::size_t(first)]);
    std::int64_t i = first + 1, j = last;
    for (;;) {
      if (i < j) i = tree->firstNotBelow(i, j - 1, pivot);
      j = tree->lastBelow(first + 1, j, pivot);
      if (i >= j) break;
      swap(i, j);
    }
    if (j != first) swap(first, j);
    pending.push_back({j + 1, last});
    pending.push_back({first, j - 1});
  }
  std::copy(order.begin(), order.end(), m_order.begin() + lo);
  return true;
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
// not in a shared object's data (whose hooks record each change), and the
// running code may read it.
bool storesArePlain(PlayerScriptCore& player, ScriptObject* array) {
  if (array->getThread() != nullptr || array->extension().m_watchTable != nullptr || array->m_assignmentMark != 0 ||
      array->m_nativeKind == ScriptObjectBase::kKindSharedObjectData ||
      array->extension().m_sharedObjectLinks != nullptr || (array->m_objFlags & ScriptObject::kHasAccessors) != 0 ||
      !player.canReadObject(array))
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
