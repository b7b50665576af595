// vm/builtins/array_sorter.h: zemplar::ArraySorter, the sort behind the
// sort and sortOn natives of Array (and sort of the vectors). It reads every
// element once into a value list, keeps undefined and missing elements out
// of the sort, quicksorts a permutation of 32-bit positions (the values never
// move) with the compare routine the options select, and writes the receiver
// only at the end, so a compare function that throws leaves it unchanged.
// A dense Array of numbers only (numeric sorts) or of strings only (sorts by
// text) takes a shorter way with the same outcome: (key, position) pairs
// sorted with the comparison inlined, then the dense part reordered in place.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/core/array_sort.h"
#include "vm/core/atom.h"

namespace zemplar {

class AtomList;
class DudCore;
class ScriptObject;
class Toplevel;

// One field of sortOn: its interned name and its options.
struct SortField {
  Atom name;
  std::int32_t options;
};

class ArraySorter : public ArraySortRecord {
 public:
  enum class Routine { String, CaseInsensitive, Numeric, Script, Field };

  // o: the receiver (an object); options: the options word.
  ArraySorter(Toplevel* toplevel, ScriptObject* o, std::int32_t options);

  // sort: the routine the options select (or the script function, when not
  // undefined); sortOn: Routine::Field with the fields. Returns o, the
  // number 0 (UNIQUESORT found equal neighbours) or the index array
  // (RETURNINDEXEDARRAY).
  Atom sort(Routine routine, Atom function, const std::vector<SortField>& fields);

 private:
  using Compare = std::int32_t (*)(ArraySortRecord* record, std::uint32_t i, std::uint32_t j);

  static std::int32_t compareStrings(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  static std::int32_t compareCaseless(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  static std::int32_t compareNumbers(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  // compareNumbers over the doubles of a sort of numbers only.
  static std::int32_t compareDoubles(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  static std::int32_t compareScript(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  // -1, 0, 1: the compare function's answer for x then y.
  [[nodiscard]] std::int32_t scriptOrder(Atom x, Atom y) const;
  static std::int32_t compareFields(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  static std::int32_t compareDescending(ArraySortRecord* r, std::uint32_t i, std::uint32_t j);
  static Compare routineFor(std::int32_t options);

  // The shorter way of a dense Array of numbers or strings only; false (and
  // nothing done) for any other receiver or routine.
  [[nodiscard]] bool sortDenseByKeys(Routine routine, std::uint32_t length, Atom& result);
  template <typename Entry, typename Order>
  [[nodiscard]] Atom finishKeyedSort(Entry* entries, std::uint32_t length, Order& order);

  [[nodiscard]] Atom valueAt(std::uint32_t position) const;
  // TypeError 1034 for a numeric sort of a sparse Array (present: the
  // indices it holds, ascending).
  [[noreturn]] void throwMissingNumber(const std::vector<std::uint32_t>& present, std::uint32_t length);
  // -1, 0, 1 for two values by their numbers (NaN after every number).
  [[nodiscard]] static std::int32_t numericOrder(DudCore* core, Atom x, Atom y);
  [[nodiscard]] static std::int32_t doubleOrder(double a, double b);
  [[nodiscard]] std::int32_t stringOrder(Atom x, Atom y, bool caseless) const;
  [[nodiscard]] bool hasField(Atom object, Atom name) const;
  [[nodiscard]] Atom fieldOf(Atom object, Atom name) const;

  Toplevel* m_toplevel;
  DudCore* m_core;
  ScriptObject* m_object;
  std::int32_t m_options;
  Compare m_alternate = nullptr;
  Atom m_function = 0;
  AtomList* m_values = nullptr;
  const double* m_numbers = nullptr;  // by value-list entry, numeric sorts of numbers
  const std::vector<SortField>* m_fields = nullptr;
};

}  // namespace zemplar
