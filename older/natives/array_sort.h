// older/natives/array_sort.h: ScriptArraySort, the engine behind the sort and
// sortOn methods of the older model's arrays. It copies the elements into a
// private vector (counted), sorts a permutation of their positions with the
// model's quicksort, then reverses it, tests it for repeated elements,
// writes the values back or hands out the permutation. A script compare
// function sees every comparison in the quicksort's exact order; the
// quicksort runs on an explicit stack, so arrays already in order cannot
// exhaust the machine stack. Where no comparison can run script (no compare
// function, and every value the comparisons convert is a primitive, a clip
// or an object whose text comes from the built-in toString of objects, of
// dates, or of arrays of such values) the keys are converted once, and a
// range that would take quadratic time is finished by the same quicksort
// over the elements' ranks with each scan's stop found in a tree: the
// quicksort's own order (ties included) for any consistent comparison, in
// O(n log^2 n).
// Once scripts are aborted a compare function is no longer called: every
// comparison it would have answered counts as not greater, which leaves the
// rest of the permutation as it stands. The same holds from the first call
// on for a compare function whose calls run nothing (an object without a
// native handler, a script-defined function the model cannot run): the
// first call leaves the trace every call would, the rest are left out.
#pragma once

#include <cstdint>
#include <vector>

#include "player/core/script_atom.h"

class CorePlayer;
class ScriptObject;
class ScriptObjectBase;
class ScriptThread;
class StringRep16;

class ScriptArraySort {
 public:
  // Option bits of sort and sortOn.
  static constexpr std::int32_t kCaseInsensitive = 1;
  static constexpr std::int32_t kDescending = 2;
  static constexpr std::int32_t kUniqueSort = 4;
  static constexpr std::int32_t kReturnIndexedArray = 8;
  static constexpr std::int32_t kNumeric = 16;
  // Longer arrays are not sorted.
  static constexpr std::uint32_t kMaxLength = 1073725439;

  // One sortOn field: a property name (interned) and its options. The
  // caller keeps the array in scanned collector memory.
  struct Field {
    RCScriptAtom name;
    std::int32_t options;
  };

  // Copies the array's own elements 0 .. length - 1 (holes undefined). An
  // empty or too long array, or one whose copy cannot be allocated, leaves
  // the record empty: every later step then does nothing.
  ScriptArraySort(CorePlayer& player, ScriptThread* thread, ScriptObject* array, bool byFields,
                  std::int32_t fieldCount, Field* fields, ScriptObjectBase* compareFunction, std::int32_t options);
  // Releases the copies.
  ~ScriptArraySort();
  ScriptArraySort(const ScriptArraySort&) = delete;
  ScriptArraySort& operator=(const ScriptArraySort&) = delete;

  [[nodiscard]] bool isEmpty() const { return m_values == nullptr; }
  [[nodiscard]] std::uint32_t size() const { return m_count; }
  void sortAll();
  void reverseOrder();
  // No neighbouring pair compares equal under the options (the compare
  // function is not used).
  [[nodiscard]] bool isUnique();
  // Elements whose position changed are replaced (setElement).
  void writeBack(ScriptObject* array);
  void appendIndices(ScriptObject* out);
  // The permutation: position k of the sorted order holds element order()[k].
  [[nodiscard]] const std::vector<std::uint32_t>& order() const { return m_order; }

 private:
  struct Range {
    std::int64_t lo, hi;
  };
  void quickSort(std::int64_t lo, std::int64_t hi);
  // quickSort over number keys that travel with the permutation.
  template <bool kDescending>
  void quickSortNumbers(std::int64_t first, std::int64_t last, double* key);
  // writeBack's plain path done at once (ScriptObject::replaceElementMembers);
  // false, having changed nothing, when an element needs the per-element path.
  bool writeBackInBulk(ScriptObject* array);
  template <typename Greater, typename Swap>
  void quickSortWith(std::int64_t lo, std::int64_t hi, Greater greater, Swap swap);
  // compare of the values at two positions of the copy.
  double compareAt(std::uint32_t a, std::uint32_t b);
  std::int32_t orderingAt(std::uint32_t a, std::uint32_t b);
  double compare(const ScriptAtom& a, const ScriptAtom& b);
  std::int32_t compareValues(const ScriptAtom& a, const ScriptAtom& b);
  std::int32_t compareByFields(const ScriptAtom& a, const ScriptAtom& b);
  std::int32_t compareStrings(StringRep16* a, StringRep16* b);
  // The keys of one way of comparing, converted once for a script-free
  // sort: each value's number (for NUMERIC) and string key (scanned
  // collector memory whose address the record holds, null when every value
  // is a number), and for sortOn fields whether each object holds the field.
  struct KeyColumn {
    std::int32_t options = 0;
    std::vector<double> numbers;
    std::vector<std::uint8_t> isNumber;
    std::vector<std::uint8_t> present;
    RCScriptAtom* strings = nullptr;
  };
  // Whether no comparison without a compare function can run script.
  [[nodiscard]] bool comparisonsRunNoScript();
  // Marks the sort script-free and converts its keys when they fit.
  void prepareKeys();
  [[nodiscard]] bool fillColumn(KeyColumn& column, std::int32_t field);
  [[nodiscard]] std::int32_t compareColumn(const KeyColumn& column, std::uint32_t a, std::uint32_t b);
  std::int32_t compareKeys(std::uint32_t a, std::uint32_t b);
  // A stable merge sort of a range: what finishes it when no memory can be
  // had for finishRange's.
  void mergeSortRange(std::int64_t lo, std::int64_t hi);
  // Finishes a range once the comparison budget is spent, in the order the
  // quicksort gives, through quickSortByKeys over the elements' ranks.
  void finishRange(std::int64_t lo, std::int64_t hi);
  // The quicksort of positions lo .. hi for keys reduced to numbers (keys[k]
  // is that of order[lo + k]; NaN is never greater nor less), each scan's
  // stop found in a tree of the keys: O(n log^2 n) whatever the keys. False,
  // having changed nothing, when its memory cannot be had.
  bool quickSortByKeys(std::int64_t lo, std::int64_t hi, std::vector<double> keys);
  // A compare function whose calls no longer run anything: scripts were
  // aborted, or it is one that runs nothing (PlayerScriptCore::callRunsNothing)
  // and was called once.
  [[nodiscard]] bool callsAreOver() const;

  CorePlayer& m_player;
  ScriptThread* m_thread;
  ScriptObjectBase* m_compareFunction;
  // The compare function runs nothing, and whether it was called yet.
  bool m_compareRunsNothing = false;
  bool m_compareCalled = false;
  std::int32_t m_options;
  bool m_byFields;
  std::int32_t m_fieldCount;
  Field* m_fields;
  RCScriptAtom* m_values = nullptr;  // scanned collector memory, counted
  std::vector<std::uint32_t> m_order;
  std::uint32_t m_count = 0;
  // Script-free sorts: the keys of whole values (sort, and sortOn where an
  // object meets a non-object), the keys of each sortOn field, which
  // elements are objects, whether the keys were made (too many fields leave
  // them out: the comparisons then read the values, still running no
  // script), and the comparisons left before the remaining ranges go to
  // the merge sort.
  bool m_scriptFree = false;
  bool m_keyed = false;
  KeyColumn m_whole;
  std::vector<KeyColumn> m_fieldKeys;
  RCScriptAtom* m_fieldStrings = nullptr;  // the fields' string keys, field by field
  std::vector<std::uint8_t> m_isObject;
  std::uint64_t m_budget = 0;
};
