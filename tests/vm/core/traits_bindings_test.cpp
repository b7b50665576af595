// tests/vm/core/traits_bindings_test.cpp: binding tables built from trait
// lists: slot numbering and the 64-bit slot layout, accessors and overrides,
// the errors of bad declarations and overrides (with the console lines of a
// signature mismatch), tables rebuilt after a collection, and metadata.
#include "vm/core/traits_bindings.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/vm/core/object_model_test_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/qcache.h"
#include "vm/core/script_object.h"

namespace {

using namespace zemplar;
using vm_test::slotTrait;

// Each test gets a new core with the builtin block loaded, but no builtin scripts are run. Types
// come from blocks built in the test, and whatever must survive a collection goes through kept.
class TraitsBindingsTest : public ::testing::Test {
 protected:
  // Looks only in the public namespace of the current API version, where the builder's traits are
  // found. The result packs the kind of the member together with its index.
  Binding bindingOf(Traits* t, const char* name) {
    return t->getTraitsBindings()->lookupBinding(f.core->internStringLatin1(name), f.core->getPublicNamespace(f.core->currentApi()));
  }
  // Goes from the name to the binding, from its index to the packed layout word of the slot, and
  // from there to the byte offset within the instance. The name must belong to a slot.
  std::uint32_t offsetOf(Traits* t, const char* name) {
    const Binding b = bindingOf(t, name);
    EXPECT_TRUE(binding::isSlot(b)) << name;
    return layoutOffset(t->getTraitsBindings()->slotLayout(binding::index(b)));
  }
  // Every call makes another toplevel and keeps it alive for the rest of the test; it is bare,
  // without script or class objects prepared.
  Toplevel* toplevel() { return kept.keepPlain(new (f.gc) Toplevel(f.core)); }

  vm_test::BuiltinCoreFixture f;
  // Built from f.gc, so it has to be declared after f; members are destroyed in reverse order,
  // which lets it go while the collector still exists.
  vm_test::KeptObjects kept{f.gc};
};

TEST_F(TraitsBindingsTest, SlotsAreNumberedAndLaidOutByGroup) {
  vm_test::BlockBuilder b;
  // The declaration order differs from the layout order on purpose: int and Boolean, four bytes
  // each, come first, then the String pointer, then the Number.
  const std::uint32_t shape = b.addClass("Shape", "Object",
                                         {slotTrait("a", "int"), slotTrait("s", "String"), slotTrait("n", "Number"),
                                          slotTrait("flag", "Boolean")});
  // Declared ids 1, 2 and 4, then one more: id 3 is an untyped gap after
  // the declared pointers.
  const std::uint32_t gappy = b.addClass("Gappy", "Object",
                                         {slotTrait("x", "int", 1), slotTrait("y", "Number", 2), slotTrait("z", "String", 4),
                                          slotTrait("w", "int")});
  const std::uint32_t square = b.addClass("Square", "Shape", {slotTrait("side", "Number"), slotTrait("tag", "")});
  PoolObject* pool = kept.keepPlain(b.load(f));
  Traits* ts = vm_test::instanceTraits(pool, shape);
  ts->resolveSignatures(toplevel());
  const std::uint32_t start = f.core->builtinTraits(BuiltinType::Object)->hashtableOffset();
  // Offsets count from the start of the C++ object, so the first slot of a direct subclass of
  // Object lies right behind the ScriptObject fields.
  ASSERT_EQ(start, sizeof(ScriptObject));
  EXPECT_EQ(offsetOf(ts, "a"), start);
  EXPECT_EQ(offsetOf(ts, "flag"), start + 4);
  EXPECT_EQ(offsetOf(ts, "s"), start + 8);
  EXPECT_EQ(offsetOf(ts, "n"), start + 16);
  // 4 + 4 for a and flag, 8 for s and 8 for n.
  EXPECT_EQ(ts->getTraitsBindings()->slotAreaSize(), 24u);
  EXPECT_EQ(ts->totalSize(), start + 24u) << "sealed: no table";
  EXPECT_EQ(ts->hashtableOffset(), 0u);
  EXPECT_EQ(ts->slotReferenceMap() & 3, 3u) << "the String slot is counted";

  Traits* tg = vm_test::instanceTraits(pool, gappy);
  tg->resolveSignatures(toplevel());
  TraitsBindings* bg = tg->getTraitsBindings();
  // Five slots from four declarations: the gap at id 3 counts. Ids start at 1 and indexes at 0, so
  // the gap is index 2, and w, which has no id of its own, takes the next free one, id 5 at index
  // 4.
  ASSERT_EQ(bg->slotCount(), 5u);
  EXPECT_EQ(offsetOf(tg, "x"), start);
  EXPECT_EQ(offsetOf(tg, "w"), start + 4);
  EXPECT_EQ(binding::index(bindingOf(tg, "w")), 4u);
  EXPECT_EQ(offsetOf(tg, "z"), start + 8);
  // The gap is laid out as a real slot that holds an atom and has no type. It takes eight bytes
  // behind z and so moves y from start + 16 to start + 24.
  EXPECT_EQ(layoutStorage(bg->slotLayout(2)), SlotStorage::Atom);
  EXPECT_EQ(layoutOffset(bg->slotLayout(2)), start + 16);
  EXPECT_EQ(bg->slotType(2), nullptr);
  EXPECT_EQ(offsetOf(tg, "y"), start + 24);

  // A subclass lays its own area out behind its base's.
  Traits* tq = vm_test::instanceTraits(pool, square);
  tq->resolveSignatures(toplevel());
  // The base area ends at start + 24. Within the new area the grouping applies afresh: the untyped
  // tag goes before the Number, although side is declared first.
  EXPECT_EQ(offsetOf(tq, "tag"), start + 24);
  EXPECT_EQ(offsetOf(tq, "side"), start + 32);
  // Slot numbers go on from the base, whose four slots take 0 to 3, and follow the declaration
  // order instead of the layout.
  EXPECT_EQ(binding::index(bindingOf(tq, "side")), 4u);
  EXPECT_EQ(offsetOf(tq, "a"), start) << "inherited slots are found through the base";
}

TEST_F(TraitsBindingsTest, AccessorsAndOverridesKeepTheirDispatchIds) {
  vm_test::BlockBuilder b;
  // The elements of a braced list are evaluated left to right, so the setter is made before the
  // getter. The method numbers 2 and 3 checked below depend on that.
  const std::uint32_t base = b.addClass(
      "Base", "Object",
      {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int")),
       b.methodTrait("x", abc::TraitKind::Setter, b.method("x", "", {"int"})),
       b.methodTrait("x", abc::TraitKind::Getter, b.method("x", "int"))});
  const std::uint32_t derived = b.addClass(
      "Derived", "Base",
      {b.methodTrait("g", abc::TraitKind::Method, b.method("g")),
       b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int"), abc::kTraitOverride)});
  PoolObject* pool = kept.keepPlain(b.load(f));
  Traits* tb = vm_test::instanceTraits(pool, base);
  Traits* td = vm_test::instanceTraits(pool, derived);
  // Resolving Derived resolves Base on the way, so Base needs no call of its own.
  td->resolveSignatures(toplevel());
  // Object's own methods hold the ids below this one, so ids are written relative to it and the
  // test does not depend on how many there are.
  const std::uint32_t first = f.core->builtinTraits(BuiltinType::Object)->getTraitsBindings()->methodCount();
  const Binding f0 = bindingOf(tb, "f");
  const Binding x = bindingOf(tb, "x");
  EXPECT_EQ(f0, binding::make(first, binding::kMethod));
  EXPECT_EQ(x, binding::make(first + 1, binding::kGetterSetter)) << "the getter after the setter joins it";
  TraitsBindings* bt = tb->getTraitsBindings();
  // An accessor reserves two ids, the getter at the first and the setter behind it, whichever is
  // declared first. That is why g, the next new method, lands at first + 3.
  EXPECT_EQ(bt->method(first + 2), pool->methods.get(2)) << "the setter at id + 1";
  EXPECT_EQ(bt->method(first + 1), pool->methods.get(3));
  EXPECT_EQ(bindingOf(td, "f"), f0) << "an override keeps the dispatch id";
  EXPECT_EQ(bindingOf(td, "g"), binding::make(first + 3, binding::kMethod));
  TraitsBindings* bd = td->getTraitsBindings();
  // One for f, two for x and one for g; the override of f adds none.
  EXPECT_EQ(bd->methodCount(), first + 4);
  // The override puts a different method at the same id, so a call through the base's id reaches
  // the subclass's code, while the getter that is not overridden stays the same in both tables.
  EXPECT_NE(bd->method(first), bt->method(first));
  EXPECT_EQ(bd->method(first + 1), bt->method(first + 1));
}

TEST_F(TraitsBindingsTest, BadDeclarationsAndOverridesRaiseVerifyErrors) {
  // One faulty block for each case. The fault must lie in the class added last, because the loop
  // resolves only that one.
  struct Case {
    const char* name;
    std::function<void(vm_test::BlockBuilder&)> build;  // the last class is resolved
    std::int32_t id;
    std::string console;  // expected on the console ("" when nothing particular)
  };
  const Case cases[] = {
      {"override_of_nothing",
       [](vm_test::BlockBuilder& b) {
         b.addClass("C", "Object", {b.methodTrait("f", abc::TraitKind::Method, b.method("f"), abc::kTraitOverride)});
       },
       1053, ""},
      {"override_without_attribute",
       [](vm_test::BlockBuilder& b) {
         b.addClass("B", "Object", {b.methodTrait("f", abc::TraitKind::Method, b.method("f"))});
         // The same signature as in the base, so the absent override attribute is the only fault.
         b.addClass("C", "B", {b.methodTrait("f", abc::TraitKind::Method, b.method("f"))});
       },
       1053, ""},
      {"method_over_a_slot",
       [](vm_test::BlockBuilder& b) {
         b.addClass("B", "Object", {slotTrait("f", "int")});
         // The attribute is there, but what it would override is a slot, and a slot has no
         // dispatch id to take over.
         b.addClass("C", "B", {b.methodTrait("f", abc::TraitKind::Method, b.method("f"), abc::kTraitOverride)});
       },
       1053, ""},
      {"duplicate_slot",
       [](vm_test::BlockBuilder& b) { b.addClass("C", "Object", {slotTrait("a", "int"), slotTrait("a", "String")}); },
       1107, ""},
      {"slot_in_interface",
       [](vm_test::BlockBuilder& b) { b.addClass("I", "", {slotTrait("a", "int")}, abc::kClassInterface); },
       1057, ""},
      {"override_changes_return_type",
       [](vm_test::BlockBuilder& b) {
         b.addClass("B", "Object", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int"))});
         // In the expected console text "virt" is the base's method and "over" the overriding one,
         // each with its type and its class.
         b.addClass("C", "B", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "String"), abc::kTraitOverride)});
       },
       1053, "\nreturn types dont match\n   virt int B/f\n   over String C/f\n"},
      {"override_adds_a_parameter",
       [](vm_test::BlockBuilder& b) {
         b.addClass("B", "Object", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int"))});
         b.addClass("C", "B", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int", {"int"}), abc::kTraitOverride)});
       },
       1053, "\nparam count mismatch\n   virt params=0 optional=0 B/f\n   over params=1 optional=0 C/f\n"},
      {"interface_method_of_another_type",
       [](vm_test::BlockBuilder& b) {
         b.addClass("I", "", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "int"))}, abc::kClassInterface);
         // Implementing an interface method takes no override attribute, yet its signature is
         // compared as for an override, and "virt" then names the interface.
         b.addClass("C", "Object", {b.methodTrait("f", abc::TraitKind::Method, b.method("f", "String"))},
                    abc::kClassSealed, {"I"});
       },
       1053, "\nreturn types dont match\n   virt int I/f\n   over String C/f\n"},
  };
  for (const Case& c : cases) {
    vm_test::BlockBuilder b;
    c.build(b);
    PoolObject* pool = kept.keepPlain(b.load(f));
    Traits* t = vm_test::instanceTraits(pool, pool->classes.length() - 1);
    vm_test::ConsoleCapture console;
    // The core keeps a pointer to this local, so it must be set back to null before the iteration
    // ends.
    f.core->setConsoleStream(&console);
    const VMErrorException e = vm_test::errorOf([&] { t->resolveSignatures(toplevel()); });
    f.core->setConsoleStream(nullptr);
    EXPECT_EQ(e.kind, ErrorKind::VerifyError) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    // An empty expectation means that the console is not compared, not that it has to be silent.
    if (!c.console.empty()) EXPECT_EQ(console.text, c.console) << c.name;
  }
}

TEST_F(TraitsBindingsTest, TablesAreRebuiltAfterACollectionReclaimsThem) {
  vm_test::BlockBuilder b;
  std::vector<abc::Trait> many;
  // Odd slots are int and even ones String, so s3, checked below, is an int slot laid out among
  // others of both kinds.
  for (int i = 0; i < 9; ++i) many.push_back(slotTrait("s" + std::to_string(i), i % 2 ? "int" : "String"));
  const std::uint32_t resolved = b.addClass("Resolved", "Object", many);
  const std::uint32_t plain = b.addClass("Plain", "Object", {slotTrait("a", "int")});
  PoolObject* pool = kept.keepPlain(b.load(f));
  Traits* tr = vm_test::instanceTraits(pool, resolved);
  Traits* tp = vm_test::instanceTraits(pool, plain);
  tr->resolveSignatures(toplevel());
  // A table can be asked for before its type is resolved. Names and indexes are usable then, but
  // the slot types are not.
  EXPECT_FALSE(tp->getTraitsBindings()->typesValid()) << "an unresolved type's table has no slot types";
  const std::uint32_t before = offsetOf(tr, "s3");
  // The exponent is kept on the traits and not on the table, so it outlives the table. Nine names
  // need at least 16 entries, hence 4 or more.
  const std::uint8_t exponent = tr->bindingsCapacityExponent();
  EXPECT_GE(exponent, 4);
  // The new table may reuse the old one's memory: its weak reference tells.
  Vxgc::GCWeakRef* first = f.gc->getWeakRef(tr->getTraitsBindings());
  f.core->setCacheSize({});  // flushes the caches: only weak references remain
  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(first->get(), nullptr) << "the old table was reclaimed";
  TraitsBindings* rebuilt = tr->getTraitsBindings();
  // Tables of a resolved type come back with their slot types, with no second call to
  // resolveSignatures; the unresolved Plain still has none.
  EXPECT_TRUE(rebuilt->typesValid());
  // Objects that already exist keep their layout, so a rebuilt table has to give the same offsets.
  EXPECT_EQ(offsetOf(tr, "s3"), before);
  // Starting from the remembered exponent, the table does not have to grow again while it is
  // filled; an exponent of 4, for instance, gives 16 entries at once.
  EXPECT_EQ(rebuilt->table().capacity(), 1u << exponent) << "sized at once";
  EXPECT_FALSE(tp->getTraitsBindings()->typesValid());
}

TEST_F(TraitsBindingsTest, MetadataOfSlotsAndMethods) {
  vm_test::BlockBuilder b;
  b.file().metadata.push_back(abc::Metadata{"Inspectable", {}});
  abc::Trait slot = slotTrait("a", "int");
  // An index into the file's metadata list, here the one entry pushed above; the slot and the
  // method share it.
  slot.metadata = {0};
  abc::Trait method = b.methodTrait("f", abc::TraitKind::Method, b.method("f"));
  method.metadata = {0};
  const std::uint32_t one = b.addClass("One", "Object", {slot, method});
  const std::uint32_t two = b.addClass("Two", "One", {slotTrait("b", "int")});
  PoolObject* pool = kept.keepPlain(b.load(f));
  Traits* t1 = vm_test::instanceTraits(pool, one);
  Traits* t2 = vm_test::instanceTraits(pool, two);
  f.core->setCacheSize({32, 1, 32});
  TraitsMetadata* m1 = t1->getMetadataTable();
  PoolObject* where = nullptr;
  // Position 0 stands for no metadata. Otherwise the second argument receives the pool that the
  // position belongs to.
  EXPECT_NE(m1->getSlotMetadataPosition(0, where), 0u);
  EXPECT_EQ(where, pool);
  // Methods are asked for by dispatch id and slots by index, so the id is taken from the binding
  // of f.
  EXPECT_NE(m1->getMethodMetadataPosition(binding::index(bindingOf(t1, "f")), where), 0u);
  EXPECT_EQ(m1->getMethodMetadataPosition(0, where), 0u) << "Object's methods have none";
  TraitsMetadata* m2 = t2->getMetadataTable();
  // Slot 0 of Two is the inherited a, with its metadata from One; slot 1 is Two's own b, which has
  // none.
  EXPECT_NE(m2->getSlotMetadataPosition(0, where), 0u) << "inherited through the base metadata";
  EXPECT_EQ(m2->getSlotMetadataPosition(1, where), 0u);
  // With room for one table, building Two's evicted One's (Two's holds it as base).
  EXPECT_EQ(f.core->metadataCache()->count(), 1u);
  EXPECT_EQ(f.core->metadataCache()->first(), m2);
}

}  // namespace
