// vm/builtins/array_indices.cpp: the existing indices of a sparse Array,
// found by walking the element store and property tables rather than the
// range.
#include "vm/builtins/array_indices.h"

#include <algorithm>

#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Ranges up to this size are stepped through as they are.
constexpr std::uint32_t kPlainWalk = 1u << 16;

bool indexOfName(Atom name, std::uint32_t& index) {
  if (atom::is(name, AtomKind::Integer)) {
    const std::int32_t v = atom::toInteger(name);
    if (v < 0) return false;
    index = std::uint32_t(v);
    return true;
  }
  if (atom::isNonNull(name, AtomKind::String)) return DudCore::getIndexFromString(atom::pointer<String>(name), index);
  return false;
}

// The indices in [from, to) named by the object's dynamic table, those
// hidden from enumeration included: a read of the index finds them all.
void addTableIndices(ScriptObject* o, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& out) {
  const Traits* t = o->traits();
  if (t == nullptr || !t->isDynamic() || t->hashtableOffset() == 0) return;
  const InlineHashtable* table = o->getTable();
  const Atom* atoms = table->getAtoms();
  if (atoms == nullptr) return;
  const bool dontEnum = table->hasDontEnumSupport();
  for (std::uint32_t pair = 0; pair < table->length() / 2; ++pair) {
    const Atom key = atoms[2 * pair];
    if (key == 0 || key == InlineHashtable::kDeletedKey) continue;
    std::uint32_t index;
    if (indexOfName(dontEnum ? key & ~Atom(1) : key, index) && index >= from && index < to) out.push_back(index);
  }
}

}  // namespace

bool existingIndices(ScriptObject* object, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& out) {
  out.clear();
  if (object == nullptr || to <= from || to - from <= kPlainWalk) return false;
  DudCore* core = object->core();
  if (!core->istype(object->toAtom(), core->builtinTraits(BuiltinType::Array))) return false;
  auto* array = static_cast<ArrayObject*>(object);
  if (!array->isDynamicArray()) return false;
  // The dense part, then every index name of the array's table and of its
  // prototypes' (enumeration names an array's dense elements as numbers).
  // An Array without holes holds every index below its length.
  const std::uint32_t dense = array->denseCount();
  if (array->isSimpleDense() || std::uint64_t(std::min(dense, to) - std::min(dense, from)) * 2 >= to - from)
    return false;
  for (std::uint32_t i = from; i < std::min(dense, to); ++i) out.push_back(i);
  const Traits* arrayTraits = core->builtinTraits(BuiltinType::Array);
  for (ScriptObject* o = object; o != nullptr; o = o->getDelegate()) {
    // A prototype that is an Array itself (Array.prototype) holds dense
    // elements too.
    if (o != object && core->istype(o->toAtom(), arrayTraits)) {
      const std::uint32_t own = static_cast<ArrayObject*>(o)->denseCount();
      for (std::uint32_t i = from; i < std::min(own, to); ++i) out.push_back(i);
    }
    addTableIndices(o, from, to, out);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (std::uint64_t(out.size()) * 2 >= to - from) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace zemplar
