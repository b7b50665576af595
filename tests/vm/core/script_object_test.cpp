// tests/vm/core/script_object_test.cpp: script objects: slots by storage kind
// with their coercions, dynamic properties (index names, the prototype
// chain, enumeration, sealed objects), conversion to primitives, instance
// creation, message texts and the release of slot values.
#include "vm/core/script_object.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/vm/core/object_model_test_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/managed_size.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;
using vm_test::slotTrait;

// An object whose call answers a fixed value.
class Callable : public ScriptObject {
 public:
  Callable(VTable* vtable, Atom result) : ScriptObject(vtable), result(result) {}
  // The argument count is ignored and argv[0] is read regardless, so a caller must pass at least
  // the receiver. Keeping it lets a test check which object the call was made on.
  Atom call(std::int32_t, Atom* argv) override {
    receiver = argv[0];
    return result;
  }
  Atom result;
  Atom receiver = 0;
};

// Loads a small block with a sealed and a dynamic class and builds a linked vtable for each, plus
// one for the builtin Object. Tests make objects from these vtables and address slots by name
// through slotOf.
class ScriptObjectTest : public ::testing::Test {
 protected:
  ScriptObjectTest() {
    vm_test::BlockBuilder& b = builder;
    // One slot for each storage kind the tests cover. The slot "o" has the class's own type, so
    // another Sealed instance fits it and a Dyn instance does not; the empty type name declares an
    // untyped slot.
    b.addClass("Sealed", "Object",
               {slotTrait("i", "int"), slotTrait("u", "uint"), slotTrait("b", "Boolean"), slotTrait("d", "Number"),
                slotTrait("s", "String"), slotTrait("ns", "Namespace"), slotTrait("o", "Sealed"), slotTrait("any", ""),
                slotTrait("obj", "Object")});
    b.addClass("Dyn", "Object", {}, 0);
    // Both classes must be in the builder before this load. The indices 0 and 1 passed to
    // instanceTraits below follow the order of the addClass calls, so a class inserted ahead of
    // them shifts both.
    pool = kept.keepPlain(b.load(f));
    toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
    sealed = vtableOf(vm_test::instanceTraits(pool, 0));
    dynamic = vtableOf(vm_test::instanceTraits(pool, 1));
    object = vtableOf(f.core->builtinTraits(BuiltinType::Object));
  }
  // Creates the vtable without a base and links it at once, so that callers get one ready for
  // making instances.
  VTable* vtableOf(Traits* t) {
    VTable* v = kept.keepPlain(f.core->createVTable(t, nullptr, toplevel));
    v->link(nullptr);
    return v;
  }
  // The slots lie behind the C++ object, so the allocation asks for extraSize bytes more. Leaving
  // that out would make slot stores write past the object.
  ScriptObject* make(VTable* v, ScriptObject* proto = nullptr) {
    return kept.keep(new (f.gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, v->traits()->extraSize()) ScriptObject(v, proto));
  }
  // Looks the name up in the bindings of Sealed, so the result fits instances of that class and
  // must not be used on objects of another type.
  std::uint32_t slotOf(const char* name) {
    const Binding b = sealed->traits()->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1(name));
    return binding::index(b);
  }
  // Yields an interned String as an atom, the form in which the property calls below take their
  // names.
  Atom name(const char* text) { return f.core->internStringLatin1(text)->toAtom(); }

  // Test objects with C++ fields of their own use a type without an
  // instance area (declared before the core, which destroys them last).
  Traits plainTraits{BuiltinType::None, nullptr};
  // Holds a pointer to plainTraits and therefore has to be declared after it.
  VTable plainVTable{&plainTraits};
  vm_test::BuiltinCoreFixture f;
  // Built from f.gc, so it must stay below f: members are destroyed in reverse order, and the kept
  // objects have to go before the core does.
  vm_test::KeptObjects kept{f.gc};
  vm_test::BlockBuilder builder;
  PoolObject* pool = nullptr;
  Toplevel* toplevel = nullptr;
  VTable* sealed = nullptr;
  VTable* dynamic = nullptr;
  VTable* object = nullptr;
};

TEST_F(ScriptObjectTest, SlotsStoreByStorageKindAndCoerce) {
  ScriptObject* o = make(sealed);
  ScriptObject* other = make(sealed);
  ScriptObject* dyn = make(dynamic);
  Namespace* ns = f.core->publicNamespace();
  struct Case {
    const char* slot;
    Atom in;
    Atom out;            // read back
    std::int32_t error;  // 0: stored
  };
  // Numbers convert as in ECMAScript: -3.7 is cut toward zero to -3, not floored to -4, and -1
  // wraps to 4294967295 in the uint slot. Undefined turns into false or a typed null, but stays
  // undefined in the untyped slot. The Namespace and Sealed slots raise 1034 for a value of
  // another type instead of converting it.
  const Case cases[] = {
      {"i", f.core->doubleToAtom(-3.7), f.core->intToAtom(-3), 0},
      {"u", f.core->intToAtom(-1), f.core->uintToAtom(0xFFFFFFFFu), 0},
      {"b", name("x"), atom::kTrue, 0},
      {"b", atom::kUndefined, atom::kFalse, 0},
      {"d", name("2.5"), f.core->doubleToAtom(2.5), 0},
      {"s", atom::kUndefined, atom::kNullString, 0},
      {"ns", ns->toAtom(), ns->toAtom(), 0},
      {"ns", name("x"), 0, 1034},
      {"o", other->toAtom(), other->toAtom(), 0},
      {"o", dyn->toAtom(), 0, 1034},
      {"o", f.core->intToAtom(1), 0, 1034},
      {"o", atom::kUndefined, atom::kNullObject, 0},
      {"any", atom::kUndefined, atom::kUndefined, 0},
      {"obj", atom::kUndefined, atom::kNullObject, 0},
  };
  for (const Case& c : cases) {
    // An id of 0 from errorOf means nothing was thrown, which is why the rows that store
    // successfully carry 0 as their error.
    const VMErrorException e = vm_test::errorOf([&] { o->setSlotAtom(slotOf(c.slot), c.in); });
    EXPECT_EQ(e.id, c.error) << c.slot;
    if (c.error != 0) {
      EXPECT_EQ(e.kind, ErrorKind::TypeError) << c.slot;
      continue;
    }
    const Atom got = o->getSlotAtom(slotOf(c.slot));
    // Strict equality compares numbers by value, so the check does not depend on equal numbers
    // having identical atoms, yet it still tells undefined from null. That difference separates
    // the "any" row from the "obj" row.
    EXPECT_EQ(f.core->strictEquals(got, c.out), atom::kTrue) << c.slot << ": " << vm_test::text(f.core->atomToString(got));
  }
  // A String slot converts the integer on the way in, so the text "12" comes back.
  o->setSlotAtom(slotOf("s"), f.core->intToAtom(12));
  EXPECT_EQ(vm_test::text(f.core->atomToString(o->getSlotAtom(slotOf("s")))), "12");
  o->setSlotAtom(slotOf("any"), other->toAtom());
  EXPECT_EQ(o->getSlotObject(slotOf("any")), other);
  // The int slot holds no object, so asking for one gives null rather than an error.
  EXPECT_EQ(o->getSlotObject(slotOf("i")), nullptr);
}

TEST_F(ScriptObjectTest, IndexNamesAndIndicesNameTheSameDynamicProperty) {
  ScriptObject* o = make(dynamic);
  // Stored under the text "5" and read back with the integer 5, then the reverse with 6: both
  // spellings must end at one key.
  o->setAtomProperty(name("5"), f.core->intToAtom(50));
  EXPECT_EQ(o->getUintProperty(5), f.core->intToAtom(50));
  o->setUintProperty(6, f.core->intToAtom(60));
  EXPECT_EQ(o->getAtomProperty(name("6")), f.core->intToAtom(60));
  // An integer atom is a third way to spell the same key.
  EXPECT_TRUE(o->hasAtomProperty(f.core->intToAtom(5)));
  // Leading zeros make a name, not an index.
  EXPECT_EQ(o->getAtomProperty(name("05")), atom::kUndefined);
  // From 2^28 on, the decimal String is the key.
  o->setUintProperty(1u << 28, atom::kTrue);
  EXPECT_EQ(o->getAtomProperty(name("268435456")), atom::kTrue);
  // Deletes by index what was just read by text, so deletion has to derive the same String key as
  // the store did.
  EXPECT_TRUE(o->delUintProperty(1u << 28));
  EXPECT_FALSE(o->hasAtomProperty(name("268435456")));
}

TEST_F(ScriptObjectTest, PrototypeChainsAndSealedObjects) {
  ScriptObject* proto = make(dynamic);
  ScriptObject* o = make(dynamic, proto);
  // Sealed and dynamic objects share one prototype here, so the differences below come from the
  // receiver and not from the chain.
  ScriptObject* s = make(sealed, proto);
  proto->setAtomProperty(name("p"), f.core->intToAtom(1));
  EXPECT_EQ(o->getAtomProperty(name("p")), f.core->intToAtom(1));
  EXPECT_FALSE(o->hasAtomProperty(name("p"))) << "own properties only";
  EXPECT_EQ(o->getAtomProperty(name("missing")), atom::kUndefined);
  EXPECT_EQ(s->getAtomProperty(name("p")), f.core->intToAtom(1)) << "a sealed object reads its prototype";
  // A name found nowhere on the chain gives undefined on a dynamic object but raises 1069 on a
  // sealed one, with the property name first and the class name second.
  const VMErrorException missing = vm_test::errorOf([&] { static_cast<void>(s->getAtomProperty(name("missing"))); });
  EXPECT_EQ(missing.kind, ErrorKind::ReferenceError);
  EXPECT_EQ(missing.id, 1069);
  EXPECT_EQ(missing.arguments[0], "missing");
  EXPECT_EQ(missing.arguments[1], "Sealed");
  EXPECT_EQ(vm_test::errorOf([&] { s->setAtomProperty(name("x"), atom::kTrue); }).id, 1056);
  EXPECT_EQ(vm_test::errorOf([&] { s->setUintProperty(3, atom::kTrue); }).id, 1056);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(s->getUintProperty(3)); }).id, 1069);
  // The property is readable through the prototype but not the sealed object's own, so deletion
  // answers false. On a dynamic object, deleting an absent name answers true.
  EXPECT_FALSE(s->deleteAtomProperty(name("p")));
  EXPECT_TRUE(o->deleteAtomProperty(name("never-there")));
  // By multiname: public names only.
  Multiname pub(f.core->publicNamespace(), f.core->internStringLatin1("p"));
  EXPECT_EQ(o->getMultinameProperty(&pub), f.core->intToAtom(1));
  // The same local name "p" in a private namespace must not reach the public dynamic property.
  // Reads and writes raise even though the object is dynamic, while the has query just answers
  // false.
  auto* privateNs = new (f.gc) Namespace(0, f.core->internStringLatin1("x"), Namespace::kPrivate);
  Multiname priv(privateNs, f.core->internStringLatin1("p"));
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(o->getMultinameProperty(&priv)); }).id, 1069);
  EXPECT_EQ(vm_test::errorOf([&] { o->setMultinameProperty(&priv, atom::kTrue); }).id, 1056);
  EXPECT_FALSE(o->hasMultinameProperty(&priv));
}

TEST_F(ScriptObjectTest, EnumerationSkipsHiddenAndInheritedProperties) {
  ScriptObject* proto = make(dynamic);
  proto->setAtomProperty(name("inherited"), atom::kTrue);
  ScriptObject* o = make(dynamic, proto);
  for (const char* n : {"a", "b", "c"}) o->setAtomProperty(name(n), atom::kTrue);
  o->setUintProperty(7, atom::kFalse);
  // Hides the property from enumeration without deleting it.
  o->setAtomPropertyIsEnumerable(name("b"), false);
  EXPECT_FALSE(o->getAtomPropertyIsEnumerable(name("b")));
  std::set<std::string> seen;
  // The index advances inside the condition: 0 both starts the walk and signals its end. The
  // values in between are positions to hand to nextName and nextValue, not a running count.
  for (std::int32_t i = 0; (i = o->nextNameIndex(i)) != 0;) {
    seen.insert(vm_test::text(f.core->atomToString(o->nextName(i))));
    EXPECT_NE(o->nextValue(i), atom::kUndefined);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"a", "c", "7"}));
  EXPECT_EQ(o->nextName(0), atom::kNullString);
  // An index beyond the table must give undefined instead of reading outside it.
  EXPECT_EQ(o->nextValue(1000), atom::kUndefined);
}

TEST_F(ScriptObjectTest, PrimitivesTextsAndInstances) {
  ScriptObject* plain = make(object);
  EXPECT_EQ(vm_test::text(plain->defaultToString()), "[object Object]");
  const std::string text = vm_test::text(plain->format(f.core));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Object@", 0), 0u) << text;
  EXPECT_EQ(vm_test::text(plain->format(f.core)), text) << "an object keeps its number";
  EXPECT_NE(vm_test::text(make(object)->format(f.core)), text);
  char address[32];
  std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(plain)));
  EXPECT_EQ(text.find(address), std::string::npos) << "no heap address in texts content can read";

  // valueOf first; an object result falls back to toString; two objects raise 1050.
  ScriptObject* o = make(dynamic);
  // Allocated without extra bytes, which is correct because plainVTable's traits have no instance
  // area.
  auto* seven = kept.keep(new (f.gc) Callable(&plainVTable, f.core->intToAtom(7)));
  // Returns the object o itself, which is no primitive, so the conversion has to reject its answer
  // and go on to the other method.
  auto* self = kept.keep(new (f.gc) Callable(&plainVTable, o->toAtom()));
  auto* hello = kept.keep(new (f.gc) Callable(&plainVTable, name("hello")));
  o->setAtomProperty(name("valueOf"), seven->toAtom());
  o->setAtomProperty(name("toString"), hello->toAtom());
  EXPECT_EQ(o->defaultValue(), f.core->intToAtom(7));
  EXPECT_EQ(seven->receiver, o->toAtom());
  // String conversion asks toString first, so it gives "hello" while valueOf would still answer 7.
  EXPECT_EQ(vm_test::text(f.core->atomToString(o->defaultValueString())), "hello");
  o->setAtomProperty(name("valueOf"), self->toAtom());
  EXPECT_EQ(vm_test::text(f.core->atomToString(o->defaultValue())), "hello");
  o->setAtomProperty(name("toString"), self->toAtom());
  const VMErrorException both = vm_test::errorOf([&] { static_cast<void>(o->defaultValue()); });
  EXPECT_EQ(both.kind, ErrorKind::TypeError);
  EXPECT_EQ(both.id, 1050);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(plain->call(0, nullptr)); }).id, 1006);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(plain->construct(0, nullptr)); }).id, 1007);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(plain->applyTypeArgs(0, nullptr)); }).id, 1127);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(plain->getDescendants(nullptr)); }).id, 1016);

  // A class object without a native base makes plain instances of the
  // instance vtable's size, with the prototype as delegate.
  ScriptObject* instance = kept.keep(plain->createInstance(sealed, o));
  EXPECT_EQ(instance->vtable(), sealed);
  EXPECT_EQ(instance->getDelegate(), o);
  // This store works because createInstance reserved the slot area that the sealed vtable calls
  // for.
  instance->setSlotAtom(slotOf("d"), f.core->doubleToAtom(0.5));
  EXPECT_EQ(f.core->toNumber(instance->getSlotAtom(slotOf("d"))), 0.5);
}

// createObject with a capacity puts the table's array inside the object's
// own allocation; properties added past it, deleted and added again behave
// as in any table, and every value is released once.
TEST_F(ScriptObjectTest, ATableInsideItsObjectGrowsDeletesAndReleasesLikeAnyOther) {
  auto* value = kept.keep(f.core->newStringLatin1("value"));
  ScriptObject* o = kept.keep(f.core->createObject(dynamic, nullptr, 3));
  InlineHashtable* table = o->getTable();
  ASSERT_TRUE(table->isEmbedded());
  const auto* start = reinterpret_cast<const char*>(o);
  const auto* atoms = reinterpret_cast<const char*>(table->getAtoms());
  // The array must begin after the object's start and end within its usable bytes; length() counts
  // atoms, hence the factor sizeof(Atom).
  EXPECT_TRUE(atoms > start && atoms + table->length() * sizeof(Atom) <= start + managedUsableSize(o));

  o->setAtomProperty(name("a"), value->toAtom());
  o->setAtomProperty(name("5"), value->toAtom());
  EXPECT_TRUE(o->hasUintProperty(5));
  EXPECT_TRUE(o->deleteAtomProperty(name("a")));
  EXPECT_FALSE(o->hasAtomProperty(name("a")));
  // Deleting does not move the table out of the object; outgrowing the reserved room does, as
  // checked below.
  EXPECT_TRUE(table->isEmbedded());
  std::set<std::string> expected{"5"};
  for (int i = 0; i < 12; ++i) {
    const std::string n = "p" + std::to_string(i);
    o->setAtomProperty(name(n.c_str()), value->toAtom());
    expected.insert(n);
  }
  o->setAtomProperty(name("a"), value->toAtom());
  expected.insert("a");
  EXPECT_FALSE(table->isEmbedded()) << "grown into an array of its own";
  // One reference belongs to kept and one to each property: "5", twelve "p" names and the re-added
  // "a" make 14, so 15 in total. A reference lost or doubled while growing, or kept by the earlier
  // deletion of "a", would change the sum.
  EXPECT_EQ(value->getRefCount(), 1u + expected.size());
  std::set<std::string> seen;
  for (std::int32_t i = 0; (i = o->nextNameIndex(i)) != 0;) {
    seen.insert(vm_test::text(f.core->atomToString(o->nextName(i))));
    EXPECT_EQ(o->nextValue(i), value->toAtom());
  }
  EXPECT_EQ(seen, expected);

  // Not handed to kept, because the test deletes it itself to see its reference to value released
  // while the table is still embedded.
  ScriptObject* small = f.core->createObject(dynamic, nullptr, 2);
  small->setAtomProperty(name("k"), value->toAtom());
  EXPECT_TRUE(small->getTable()->isEmbedded());
  EXPECT_EQ(small->getAtomProperty(name("k")), value->toAtom());
  delete small;
  EXPECT_EQ(value->getRefCount(), 1u + expected.size());
}

// A value stored into an object's inner table while the collector marks
// reaches the marker through the object: it survives the collection.
TEST_F(ScriptObjectTest, AStoreIntoAnInnerTableDuringMarkingKeepsTheValue) {
  ScriptObject* o = kept.keep(f.core->createObject(dynamic, nullptr, 2));
  ASSERT_TRUE(o->getTable()->isEmbedded());
  f.gc->startMarking();
  // Marks in steps until the object has been visited; the bound of 1000 keeps a collector that
  // makes no progress from hanging the test.
  for (int i = 0; i < 1000 && !f.gc->isMarked(o); ++i) f.gc->mark();
  ASSERT_TRUE(f.gc->isMarked(o));
  // The object is already marked and the new String is referenced from its table alone. The store
  // itself must therefore tell the marker about the value, or the collection would free it.
  o->setAtomProperty(name("late"), f.core->newStringLatin1("made while marking")->toAtom());
  f.gc->completeMarking(false);
  EXPECT_EQ(vm_test::text(f.core->atomToString(o->getAtomProperty(name("late")))), "made while marking");
  EXPECT_STREQ(f.gc->verify(), "");
}

TEST_F(ScriptObjectTest, DestroyingAnObjectReleasesItsSlotAndTableValues) {
  auto* s = kept.keep(f.core->newStringLatin1("held"));
  auto* value = kept.keep(f.core->newStringLatin1("value"));
  ASSERT_EQ(s->getRefCount(), 1u);
  {
    // Allocated directly instead of through make, since kept would hold on to objects that are
    // deleted by hand below.
    auto* o = new (f.gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, sealed->traits()->extraSize()) ScriptObject(sealed);
    o->setSlotAtom(slotOf("s"), s->toAtom());
    auto* d = new (f.gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, dynamic->traits()->extraSize()) ScriptObject(dynamic);
    d->setAtomProperty(name("k"), value->toAtom());
    // One reference from kept and one from the slot; the table value is counted the same way.
    // After the deletes, both must drop back to 1.
    EXPECT_EQ(s->getRefCount(), 2u);
    EXPECT_EQ(value->getRefCount(), 2u);
    delete o;
    delete d;
  }
  EXPECT_EQ(s->getRefCount(), 1u);
  EXPECT_EQ(value->getRefCount(), 1u);
}

}  // namespace
