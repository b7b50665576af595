// older/natives/array_natives.cpp
#include "older/natives/array_natives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "older/natives/array_sort.h"
#include "older/natives/native_arguments.h"
#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"

namespace older_arrays {

using older_natives::isNumberValue;
using older_natives::numberArgument;
using older_natives::int32Argument;
using older_natives::truncateToInt32;
using older_natives::modelObject;
using older_natives::clampSliceRange;
using older_natives::HeldObject;

enum Method : std::int32_t {
  kConstructor = 0, kPush, kPop, kConcat, kShift, kUnshift, kSlice, kJoin, kSplice, kToString, kSort, kReverse, kSortOn,
};

// A joined text longer than this is not made: a hostile "length" would
// otherwise ask for gigabytes of separators.
constexpr std::size_t kMaxJoinedBytes = std::size_t(1) << 26;
// sortOn name arrays from this size on abort as too large (their field
// entries would pass the collector's 32-bit sizes).
constexpr std::int64_t kMaxSortFields = std::int64_t(1) << 27;

// A length far beyond the members an object has (or had: members, counted
// before script could remove some): element copies then walk the members
// present instead of every index, and holes stay holes.
bool isSparse(ScriptObject* object, std::int64_t span, std::int32_t members = 0) {
  return span > 2 * std::int64_t(std::max(members, object->slotCount())) + 16;
}

// The element indexes in [from, to) the object has, ascending.
std::vector<std::int64_t> presentIndexes(ScriptObject* object, std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (std::int32_t k = 0; k < object->slotCount(); ++k) {
    ScriptSlot* slot = object->ownSlotAt(k);
    if (slot == nullptr || !slot->isUsed()) continue;
    const std::int64_t index = elementIndexOfName(slot->m_name.get().stringRep());
    if (index >= from && index < to) out.push_back(index);
  }
  std::sort(out.begin(), out.end());
  return out;
}

ScriptAtom elementOf(ScriptObject* object, std::int64_t index) {
  ScriptAtom value;
  if (index >= 0 && index <= INT32_MAX) object->getElement(std::int32_t(index), value);
  return value;
}

void putElement(CorePlayer& player, ScriptObject* object, std::int64_t index, const ScriptAtom& value) {
  if (index < 0 || index > INT32_MAX) return;
  ScriptAtom name;
  player.names().indexName(name, std::int32_t(index));
  static_cast<void>(object->setMember(name, value, 0));
}

// How a copy of elements ends.
enum class CopyEnd {
  kRange,         // every index of the range is written
  kSourceLength,  // also where the source's length, read again before each element, ends
};

// Copies elements [from, to) of source to destination from index at on; the
// index after the range. A range dense for the members the source had
// before script could remove some (members) writes every index, absent
// elements (holes, and elements script removed meanwhile) as
// undefined-valued elements; a sparse one keeps its holes.
std::int64_t copyElements(CorePlayer& player, ScriptObject* destination, std::int64_t at, ScriptObject* source,
                          std::int64_t from, std::int64_t to, CopyEnd end = CopyEnd::kRange,
                          std::int32_t members = 0) {
  if (to <= from) return at;
  if (isSparse(source, to - from, members)) {
    for (const std::int64_t index : presentIndexes(source, from, to))
      putElement(player, destination, at + index - from, elementOf(source, index));
  } else {
    for (std::int64_t i = from; i < to && (end == CopyEnd::kRange || i < source->getLength()); ++i)
      putElement(player, destination, at + i - from, elementOf(source, i));
  }
  return at + (to - from);
}

void setLengthOf(ScriptObject* object, std::int64_t length) {
  object->setLength(std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(length, 0), INT32_MAX)), true);
}

ScriptObject* newArray(CorePlayer& player) { return modelObject(player.newArrayObject()); }

bool isArrayObject(const ScriptAtom& value) {
  ScriptObjectBase* object = value.unwrapped().object();
  return object != nullptr && object->m_nativeKind == ScriptObjectBase::kKindArray;
}

ScriptAtom nameOf(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInternedString) return v;
  ScriptAtom name;
  if (StringRep16* s = player.toStringRep(v)) player.names().internName(name, s);
  return name;
}

void construct(CorePlayer& player, NativeCallInfo& call) {
  ScriptObject* target = nullptr;
  if (call.isConstruct == 0) {
    call.result.setNewArray(player);
    target = modelObject(call.result.object());
  } else {
    target = modelObject(call.thisObject);
  }
  if (target == nullptr) return;
  target->m_nativeKind = ScriptObjectBase::kKindArray;
  target->m_isArray = true;
  if (call.argc == 1 && isNumberValue(call.argv[0])) {
    target->setLength(truncateToInt32(numberArgument(player, call.argv[0])), true);
  } else if (call.argc == 0) {
    target->setLength(0, true);
  } else {
    for (std::int32_t i = 0; i < call.argc; ++i) target->appendElement(call.argv[i], 0);
  }
}

void join(CorePlayer& player, NativeCallInfo& call, ScriptObject* self, bool withSeparator) {
  SpraxString separator(",");
  if (withSeparator && call.argc >= 1) {
    separator = SpraxString();
    player.toSpraxString(call.argv[0], separator);
  }
  const char* sep = separator.c_str() != nullptr ? separator.c_str() : "";
  SpraxString text("");
  auto appendElement = [&](std::int64_t i) {
    if (i > 0) text.append(sep);
    SpraxString item;
    player.toSpraxString(elementOf(self, i), item);
    if (item.c_str() != nullptr) text.append(item.c_str());
    return std::size_t(text.length()) <= kMaxJoinedBytes;
  };
  // Elements from..length - 1 walked by the elements present: a run of
  // holes costs nothing when neither the separator nor the text of a hole
  // has a character. False when the text would pass the size limit.
  auto joinSparse = [&](std::int64_t from, std::int64_t length) {
    SpraxString hole;
    player.toSpraxString(ScriptAtom(), hole);
    const bool emptyRuns = separator.length() == 0 && hole.length() == 0;
    std::int64_t next = from;
    std::vector<std::int64_t> present = presentIndexes(self, from, length);
    const std::int64_t holes = length - from - std::int64_t(present.size());
    if (std::int64_t(text.length()) + (length - std::max<std::int64_t>(from, 1)) * separator.length() +
            holes * hole.length() >
        std::int64_t(kMaxJoinedBytes))
      return false;
    present.push_back(length);
    // A run of holes is the same piece again and again: appended in chunks.
    const std::string piece = std::string(sep) + (hole.c_str() != nullptr ? hole.c_str() : "");
    std::string chunk;
    for (const std::int64_t index : present) {
      std::int64_t i = emptyRuns ? index : next;
      if (i == 0 && i < index) {
        if (!appendElement(0)) return false;
        ++i;
      }
      for (std::int64_t run = index - i; run > 0;) {
        const std::int64_t take = std::min<std::int64_t>(run, 4096);
        if (std::int64_t(chunk.size()) != take * std::int64_t(piece.size())) {
          chunk.clear();
          for (std::int64_t k = 0; k < take; ++k) chunk += piece;
        }
        text.append(chunk.c_str());
        if (std::size_t(text.length()) > kMaxJoinedBytes) return false;
        run -= take;
      }
      if (index < length && !appendElement(index)) return false;
      next = index + 1;
    }
    return true;
  };
  // The length is read again before each element; once what is left of it
  // is far beyond the members (script grew it), the rest is walked by the
  // elements present.
  for (std::int64_t i = 0;; ++i) {
    const std::int64_t length = self->getLength();
    if (i >= length) break;
    if (isSparse(self, length - i)) {
      if (!joinSparse(i, length)) return;
      break;
    }
    if (!appendElement(i)) return;
  }
  call.result.setSpraxString(player, text, player.getSwfVersion());
}

void splice(CorePlayer& player, NativeCallInfo& call, ScriptObject* self) {
  if (call.argc == 0 || call.argv[0].isUndefined()) return;
  const std::int32_t length = self->getLength();
  // The kept head and the removed range are fixed before the arguments'
  // conversions run script that may shorten the array: what it removed
  // becomes undefined-valued elements, as holes do.
  const std::int32_t membersBefore = self->slotCount();
  std::int32_t start = int32Argument(player, call.argv[0]);
  std::int32_t end = length;
  clampSliceRange(start, end, length);
  std::int64_t count;
  if (call.argc == 1) {
    count = std::int64_t(length) - start;
  } else {
    if (call.argv[1].isUndefined()) return;
    count = int32Argument(player, call.argv[1]);
    if (count < 0) return;
    if (start + count > length) count = std::int64_t(length) - start;
  }
  ScriptObject* keep = newArray(player);
  ScriptObject* removed = newArray(player);
  if (keep == nullptr || removed == nullptr) return;
  const std::int64_t tail = std::int64_t(start) + count;
  std::int64_t at = copyElements(player, keep, 0, self, 0, start, CopyEnd::kRange, membersBefore);
  setLengthOf(removed, copyElements(player, removed, 0, self, start, tail, CopyEnd::kRange, membersBefore));
  for (std::int32_t i = 2; i < call.argc; ++i) putElement(player, keep, at++, call.argv[i]);
  // The rest runs to the length as it is read before each element.
  const std::int64_t keptLength = std::max<std::int64_t>(self->getLength(), tail) - tail + at;
  copyElements(player, keep, at, self, tail, std::max<std::int64_t>(self->getLength(), tail), CopyEnd::kSourceLength);
  setLengthOf(keep, keptLength);

  self->setLength(0, true);
  const std::int64_t keepLength = keep->getLength();
  copyElements(player, self, 0, keep, 0, keepLength);
  setLengthOf(self, keepLength);
  call.result.setObject(removed);
}

void reverse(CorePlayer& player, ScriptObject* self) {
  const std::int64_t length = self->getLength();
  auto swapPair = [&](std::int64_t i, std::int64_t j) {
    const ScriptAtom a = elementOf(self, i), b = elementOf(self, j);
    ScriptAtom heldA, heldB;
    heldA.assign(a);
    heldB.assign(b);
    self->setElement(std::int32_t(i), heldB);
    self->setElement(std::int32_t(j), heldA);
    heldA.release();
    heldB.release();
  };
  if (isSparse(self, length)) {
    // Pairs where both elements are missing are left alone.
    std::vector<std::int64_t> lows;
    for (const std::int64_t index : presentIndexes(self, 0, length))
      lows.push_back(std::min(index, length - 1 - index));
    std::sort(lows.begin(), lows.end());
    lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
    for (const std::int64_t i : lows)
      if (i < length - 1 - i) swapPair(i, length - 1 - i);
    return;
  }
  for (std::int64_t i = 0, j = length - 1; i < j; ++i, --j) swapPair(i, j);
}

// The sort run shared by sort and sortOn.
void runSort(CorePlayer& player, NativeCallInfo& call, ScriptObject* self, bool byFields, std::int32_t fieldCount,
             ScriptArraySort::Field* fields, ScriptObjectBase* compareFunction, std::int32_t options,
             bool descending) {
  const HeldObject heldFunction(compareFunction);
  ScriptArraySort sort(player, call.thread, self, byFields, fieldCount, fields, compareFunction, options);
  sort.sortAll();
  if (descending) sort.reverseOrder();
  if ((options & ScriptArraySort::kUniqueSort) != 0 && !sort.isUnique()) {
    call.result.setInt(0, player);
  } else if ((options & ScriptArraySort::kReturnIndexedArray) != 0) {
    if (ScriptObject* indexes = newArray(player)) {
      sort.appendIndices(indexes);
      call.result.setObject(indexes);
    }
  } else {
    sort.writeBack(self);
    call.result.setObject(self);
  }
}

void sort(CorePlayer& player, NativeCallInfo& call, ScriptObject* self) {
  ScriptObjectBase* compareFunction = nullptr;
  std::int32_t options = 0;
  if (call.argc >= 1) {
    const ScriptAtom first = call.argv[0].unwrapped();
    if (first.kind() == ScriptAtom::kObject && first.object() != nullptr) {
      compareFunction = first.object();
    } else if (isNumberValue(first)) {
      options = truncateToInt32(numberArgument(player, first));
    } else {
      return;
    }
  }
  if (call.argc > 1 && isNumberValue(call.argv[1])) options = truncateToInt32(numberArgument(player, call.argv[1]));
  const bool descending = (options & ScriptArraySort::kDescending) != 0;
  runSort(player, call, self, false, 0, nullptr, compareFunction, options & ~ScriptArraySort::kDescending, descending);
}

// The field entries live in scanned collector memory while the sort runs.
class FieldBlock {
 public:
  FieldBlock(Vxgc::GC* gc, std::int64_t count) : m_gc(gc), m_count(count) {
    if (count > 0)
      m_fields = static_cast<ScriptArraySort::Field*>(
          gc->alloc(std::size_t(count) * sizeof(ScriptArraySort::Field),
                    Vxgc::kAllocZeroed | Vxgc::kAllocScanned | Vxgc::kAllocMayFail));
  }
  ~FieldBlock() {
    if (m_fields == nullptr) return;
    for (std::int64_t k = 0; k < m_count; ++k) RCScriptAtom::writeBarrier(m_gc, m_fields, &m_fields[k].name, ScriptAtom());
    Vxgc::GC::free(m_fields);
  }
  FieldBlock(const FieldBlock&) = delete;
  FieldBlock& operator=(const FieldBlock&) = delete;
  [[nodiscard]] bool failed() const { return m_count > 0 && m_fields == nullptr; }
  void set(std::int64_t k, const ScriptAtom& name, std::int32_t options) {
    RCScriptAtom::writeBarrier(m_gc, m_fields, &m_fields[k].name, name);
    m_fields[k].options = options;
  }
  [[nodiscard]] ScriptArraySort::Field* fields() const { return m_fields; }

 private:
  Vxgc::GC* m_gc;
  std::int64_t m_count;
  ScriptArraySort::Field* m_fields = nullptr;
};

void sortOn(CorePlayer& player, NativeCallInfo& call, ScriptObject* self) {
  if (call.argc == 0) return;
  const ScriptAtom first = call.argv[0].unwrapped();
  std::int32_t options = 0;
  bool descending = false;
  if (isArrayObject(first)) {
    ScriptObject* names = modelObject(first.object());
    if (names == nullptr) return;
    const std::int64_t count = std::max<std::int32_t>(names->getLength(), 0);
    if (count >= kMaxSortFields) Vxgc::GCHeap::getInstance()->signalObjectTooLarge();
    const ScriptAtom second = call.argc > 1 ? call.argv[1].unwrapped() : ScriptAtom();
    ScriptObject* list = second.kind() == ScriptAtom::kObject ? modelObject(second.object()) : nullptr;
    if (list != nullptr && list->m_nativeKind != ScriptObjectBase::kKindArray) list = nullptr;
    // The entries come in runs: each element present in the names or the
    // options, and each run of indexes between them where both have holes
    // (such entries are all alike). A long run of holes thus costs one
    // entry, not one per index.
    std::vector<std::int64_t> cuts = presentIndexes(names, 0, count);
    if (list != nullptr) {
      const std::vector<std::int64_t> more = presentIndexes(list, 0, count);
      cuts.insert(cuts.end(), more.begin(), more.end());
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    std::vector<std::int64_t> starts;
    std::int64_t next = 0;
    for (const std::int64_t cut : cuts) {
      if (next < cut) starts.push_back(next);
      starts.push_back(cut);
      next = cut + 1;
    }
    if (next < count) starts.push_back(next);
    const std::int64_t entries = std::int64_t(starts.size());
    FieldBlock block(player.collector(), entries);
    if (block.failed()) return;
    for (std::int64_t k = 0; k < entries; ++k) block.set(k, nameOf(player, elementOf(names, starts[std::size_t(k)])), 0);
    if (call.argc > 1) {
      if (second.kind() == ScriptAtom::kObject) {
        if (list != nullptr && list->getLength() == count) {
          for (std::int64_t k = 0; k < entries; ++k)
            block.fields()[k].options = int32Argument(player, elementOf(list, starts[std::size_t(k)]));
          if (count > 0) options = block.fields()[0].options & ~ScriptArraySort::kDescending;
        }
      } else {
        const std::int32_t o = int32Argument(player, second);
        descending = (o & ScriptArraySort::kDescending) != 0;
        options = o & ~ScriptArraySort::kDescending;
        for (std::int64_t k = 0; k < entries; ++k) block.fields()[k].options = options;
      }
    }
    // A field just like the one before it compares as that one did: only
    // the first of a row of equal fields is kept.
    std::int64_t kept = 0;
    for (std::int64_t k = 0; k < entries; ++k) {
      const ScriptArraySort::Field& field = block.fields()[k];
      if (kept > 0 && block.fields()[kept - 1].name.get().word() == field.name.get().word() &&
          block.fields()[kept - 1].options == field.options)
        continue;
      if (kept != k) block.set(kept, field.name.get(), field.options);
      ++kept;
    }
    runSort(player, call, self, true, std::int32_t(kept), block.fields(), nullptr, options, descending);
    return;
  }
  if (first.kind() == ScriptAtom::kObject) {
    runSort(player, call, self, true, 0, nullptr, nullptr, 0, false);
    return;
  }
  const std::int32_t o = call.argc > 1 && isNumberValue(call.argv[1]) ? int32Argument(player, call.argv[1]) : 0;
  FieldBlock block(player.collector(), 1);
  if (block.failed()) return;
  block.set(0, nameOf(player, first), o & ~ScriptArraySort::kDescending);
  descending = (o & ScriptArraySort::kDescending) != 0;
  runSort(player, call, self, true, 1, block.fields(), nullptr, o & ~ScriptArraySort::kDescending, descending);
}


void dispatch(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  if (call.methodIndex == kConstructor) {
    construct(*player, call);
    return;
  }
  ScriptObject* self = modelObject(call.thisObject);
  if (self == nullptr || call.methodIndex < 0 || call.methodIndex > kSortOn) return;
  // The receiver stays alive while script run by the method drops it.
  const HeldObject held(self);
  switch (call.methodIndex) {
    case kPush:
      for (std::int32_t i = 0; i < call.argc; ++i) self->appendElement(call.argv[i], 0);
      call.result.setDouble(double(self->getLength()), *player);
      break;
    case kPop:
      self->popElement(call.result);
      break;
    case kConcat: {
      ScriptObject* r = newArray(*player);
      if (r == nullptr) return;
      std::int64_t at = copyElements(*player, r, 0, self, 0, self->getLength());
      for (std::int32_t i = 0; i < call.argc; ++i) {
        ScriptObject* part = isArrayObject(call.argv[i]) ? modelObject(call.argv[i].unwrapped().object()) : nullptr;
        if (part != nullptr) {
          at = copyElements(*player, r, at, part, 0, part->getLength());
        } else {
          putElement(*player, r, at++, call.argv[i]);
        }
      }
      setLengthOf(r, at);
      call.result.setObject(r);
      break;
    }
    case kShift: {
      const ScriptAtom first = elementOf(self, 0);
      ScriptAtom held;
      held.assign(first);
      self->shiftElements(-1);
      call.result = held;
      held.release();
      break;
    }
    case kUnshift:
      if (call.argc > 0) {
        self->shiftElements(call.argc);
        for (std::int32_t i = 0; i < call.argc; ++i) self->setElement(i, call.argv[i]);
      }
      call.result.setDouble(double(self->getLength()), *player);
      break;
    case kSlice: {
      const std::int32_t length = self->getLength();
      // Whether the range is sparse is judged before the arguments'
      // conversions run script that may shorten the array: every index of
      // a dense range is then written, holes and elements script removed
      // as undefined-valued elements.
      const std::int32_t membersBefore = self->slotCount();
      std::int32_t start = 0, end = length;
      if (call.argc >= 1 && !call.argv[0].isUndefined()) start = int32Argument(*player, call.argv[0]);
      if (call.argc >= 2 && !call.argv[1].isUndefined()) end = int32Argument(*player, call.argv[1]);
      clampSliceRange(start, end, length);
      ScriptObject* r = newArray(*player);
      if (r == nullptr) return;
      r->setLength(end - start, true);
      copyElements(*player, r, 0, self, start, end, CopyEnd::kRange, membersBefore);
      setLengthOf(r, std::int64_t(end) - start);
      call.result.setObject(r);
      break;
    }
    case kJoin:
    case kToString:
      join(*player, call, self, call.methodIndex == kJoin);
      break;
    case kSplice:
      splice(*player, call, self);
      break;
    case kSort:
      sort(*player, call, self);
      break;
    case kReverse:
      reverse(*player, self);
      call.result.setObject(self);
      break;
    case kSortOn:
      sortOn(*player, call, self);
      break;
    default:
      break;
  }
}

}  // namespace older_arrays

void arrayNative(NativeCallInfo& call) { older_arrays::dispatch(call); }
