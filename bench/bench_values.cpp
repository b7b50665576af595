// Number text conversions against the standard library's shortest forms:
// BM_DoubleToString/{ours,to_chars} and BM_StringToDouble/{ours,from_chars}
// over the same doubles (half of ordinary magnitudes, half of any exponent).
// Interning names, against a set of std::string (BM_Intern/{ours,
// unordered_set}), and atom-keyed tables, against an unordered_map of words
// (BM_AtomTable/{ours,unordered_map}).
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"

namespace {

using zemplar::MathUtils;

// The fixed seed gives the same 4096 values in each run, so results can be compared between
// builds. Even positions hold ordinary magnitudes, odd ones arbitrary exponents.
const std::vector<double>& sampleDoubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::vector<double> out;
    for (int i = 0; i < 4096; ++i) {
      const std::uint64_t bits = random();
      if (i % 2 == 0) {
        // 1e-5 to 1e15, full mantissas.
        out.push_back(std::pow(10.0, static_cast<double>(bits % 20000) / 1000.0 - 5.0));
      } else {
        // Keeps the exponent field within 1 to 0x7FE, which rules out zero, subnormals, infinities
        // and NaN. Top bits of 0xFFF, for example, give 1 + 4095 % 2046 = 4.
        const std::uint64_t exponent = 1 + (bits >> 52) % 0x7FE;
        // Only the low 52 bits of the random word are kept beside the exponent, so the sign bit is
        // clear and the values are all positive.
        out.push_back(std::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) | (exponent << 52)));
      }
    }
    return out;
  }();
  return values;
}

// The standard library's shortest round-trip text of each sample double, in the same order, so
// both parsers read identical input that neither of them is favoured by having written at run
// time.
const std::vector<std::string>& sampleTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (double value : sampleDoubles()) {
      // The shortest form of a double needs at most 24 characters, so the conversion cannot run
      // out of room. It writes no terminator; result.ptr marks the end.
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      out.emplace_back(buffer, result.ptr);
    }
    return out;
  }();
  return texts;
}

void BM_DoubleToString(benchmark::State& state, bool ours) {
  const std::vector<double>& values = sampleDoubles();
  std::size_t i = 0;
  for (auto _ : state) {
    // Steps through the samples and wraps round after 4096, so ordinary and extreme magnitudes
    // take turns.
    const double value = values[i++ % values.size()];
    if (ours) {
      const zemplar::DoubleText text = MathUtils::convertDoubleToString(value, 0, 15);
      benchmark::DoNotOptimize(text.data()[0]);
    } else {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      // Both the end pointer and a written character are consumed, so the conversion cannot be
      // optimised away.
      benchmark::DoNotOptimize(result.ptr);
      benchmark::DoNotOptimize(buffer[0]);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_StringToDouble(benchmark::State& state, bool ours) {
  const std::vector<std::string>& texts = sampleTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % texts.size()];
    double value = 0;
    if (ours) {
      benchmark::DoNotOptimize(MathUtils::convertStringToDouble(text, value, true));
    } else {
      // from_chars leaves value untouched on failure, which is why it is set to 0 on each pass.
      benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value).ptr);
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

using Runtime = vm_support::StandaloneRuntime;

// Shared by the interning and table benchmarks, so the heap and the core's interned strings
// outlive a single benchmark call.
Runtime& runtime() {
  static Runtime instance(false);
  return instance;
}

// Identifier-like names, 4 to 20 characters.
const std::vector<std::string>& sampleNames() {
  static const std::vector<std::string> names = [] {
    std::mt19937 random(7);
    std::vector<std::string> out;
    for (int i = 0; i < 4096; ++i) {
      std::string name;
      const int length = 4 + int(random() % 17);
      for (int j = 0; j < length; ++j) name += char(j == 0 ? 'a' + random() % 26 : "abcdefghijklmnopqrstuvwxyz_0123456789"[random() % 37]);
      // Adding the index brings the length to between 5 and 24 characters. The random part may
      // itself end in digits, so this makes equal names very unlikely rather than impossible.
      name += std::to_string(i);
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

// Together with std::equal_to<>, is_transparent lets find take a string_view without building a
// std::string. Stored strings are hashed through the same string_view hash, as lookups must agree
// with them.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every name once into an empty table, then each looked up three times.
void BM_Intern(benchmark::State& state, bool ours) {
  const std::vector<std::string>& names = sampleNames();
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  zemplar::DudCore* core = runtime().core;
  for (auto _ : state) {
    if (ours) {
      // The names die with the iteration; a fresh table keeps the runs alike.
      for (int round = 0; round < 4; ++round) {
        for (const std::string& name : names) {
          benchmark::DoNotOptimize(core->internStringLatin1(name.data(), std::int32_t(name.size())));
        }
      }
      // The collection runs with the timer stopped, so its cost is not in the result.
      state.PauseTiming();
      runtime().gc->collect(false);
      state.ResumeTiming();
    } else {
      // This set is destroyed at the end of the branch, with the timer still running.
      std::unordered_set<std::string, TransparentHash, std::equal_to<>> set;
      for (int round = 0; round < 4; ++round) {
        for (const std::string& name : names) {
          auto found = set.find(std::string_view(name));
          // A std::string is copied only when the name is absent, so the three later rounds are
          // pure lookups.
          if (found == set.end()) found = set.emplace(name).first;
          benchmark::DoNotOptimize(&*found);
        }
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * std::int64_t(names.size()));
}

// A dictionary of 1024 interned-string keys filled, read four times over,
// half its keys removed and read again.
void BM_AtomTable(benchmark::State& state, bool ours) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  zemplar::DudCore* core = runtime().core;
  std::vector<zemplar::Atom> keys;
  // Holds a counted reference to each key string, since the atoms in keys are plain words.
  std::vector<Vxgc::RCPtr<zemplar::String>> keep;
  for (int i = 0; i < 1024; ++i) {
    zemplar::String* key = core->internStringLatin1(sampleNames()[std::size_t(i)].c_str());
    keep.emplace_back(key);
    keys.push_back(key->toAtom());
  }
  // Takes the buffer's address and size as they are now, so it must follow the filling loop, and
  // keep must not grow afterwards. Being declared later, it is also destroyed before the buffer.
  Vxgc::GCRoot root(runtime().gc, keep.data(), keep.size() * sizeof(keep[0]));
  std::int64_t operations = 0;
  for (auto _ : state) {
    if (ours) {
      auto* table = new (runtime().gc) zemplar::HeapHashtable(runtime().gc);
      Vxgc::GCRoot tableRoot(runtime().gc, &table, sizeof table);
      for (std::size_t i = 0; i < keys.size(); ++i) table->add(keys[i], zemplar::atom::fromInteger(std::int32_t(i)));
      for (int round = 0; round < 4; ++round) {
        for (zemplar::Atom key : keys) benchmark::DoNotOptimize(table->get(key));
      }
      // Removes the keys at even positions, 512 of 1024, so the last read is half hits and half
      // misses.
      for (std::size_t i = 0; i < keys.size(); i += 2) benchmark::DoNotOptimize(table->remove(keys[i]));
      for (zemplar::Atom key : keys) benchmark::DoNotOptimize(table->get(key));
      // Deleted explicitly within the timed loop, as the map in the other branch is destroyed
      // there too.
      delete table;
    } else {
      std::unordered_map<zemplar::Atom, zemplar::Atom> table;
      for (std::size_t i = 0; i < keys.size(); ++i) table[keys[i]] = zemplar::atom::fromInteger(std::int32_t(i));
      for (int round = 0; round < 4; ++round) {
        for (zemplar::Atom key : keys) {
          auto found = table.find(key);
          benchmark::DoNotOptimize(found == table.end() ? zemplar::atom::kUndefined : found->second);
        }
      }
      for (std::size_t i = 0; i < keys.size(); i += 2) table.erase(keys[i]);
      for (zemplar::Atom key : keys) {
        auto found = table.find(key);
        benchmark::DoNotOptimize(found == table.end() ? zemplar::atom::kUndefined : found->second);
      }
    }
    // One fill, four reads and the last read make 6 x 1024, plus 512 removals: 6656 operations per
    // iteration.
    operations += std::int64_t(keys.size()) * 6 + std::int64_t(keys.size()) / 2;
  }
  state.SetItemsProcessed(operations);
}

// The second argument becomes the case name after the slash, and the flag picks the branch inside
// the shared function.
BENCHMARK_CAPTURE(BM_DoubleToString, ours, true);
BENCHMARK_CAPTURE(BM_DoubleToString, to_chars, false);
BENCHMARK_CAPTURE(BM_StringToDouble, ours, true);
BENCHMARK_CAPTURE(BM_StringToDouble, from_chars, false);
BENCHMARK_CAPTURE(BM_Intern, ours, true);
BENCHMARK_CAPTURE(BM_Intern, unordered_set, false);
BENCHMARK_CAPTURE(BM_AtomTable, ours, true);
BENCHMARK_CAPTURE(BM_AtomTable, unordered_map, false);

}  // namespace
