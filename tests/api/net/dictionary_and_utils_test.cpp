// tests/api/net/dictionary_and_utils_test.cpp: Dictionary keys (identity,
// weak keys across collections, numeric names), Proxy's defaults and the
// forwarding of its instances' property operations, the
// constant classes, and the package functions that name and describe types.
#include "api/net/dictionary.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/net/proxy_object.h"
#include "tests/api/net/net_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/multiname.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_object.h"

namespace {

using namespace zemplar;
using net_test::NetFixture;

// Fixture whose helpers build dictionaries and keys inside the player heap. Objects that must
// outlive a collection go through f.p.kept, while newObject() returns one that nothing here holds,
// so a test chooses for itself whether a key stays reachable.
class DictionaryTest : public ::testing::Test {
 protected:
  // Runs the real constructor with weakKeys as its single Boolean argument, then keeps the
  // dictionary so that a collection takes at most its weak entries and not the table itself.
  DictionaryObject* newDictionary(bool weakKeys) {
    ScriptObject* made =
        f.top->constructWithFormat<"b">(f.top->playerClass(DictionaryObject::kPlayerClassId), weakKeys);
    return f.p.kept->keep(static_cast<DictionaryObject*>(made));
  }
  // The result is not kept: a caller that needs it beyond the next collection has to pass it to
  // f.p.kept->keep().
  ScriptObject* newObject() { return f.top->constructWithFormat<"">(f.top->getBuiltinClass(0)); }
  // The keys an enumeration yields, as texts.
  std::vector<std::string> keys(DictionaryObject* d) {
    std::vector<std::string> out;
    // Index 0 both starts the enumeration and marks its end, so an empty dictionary leaves the
    // loop before nextName() is called.
    for (std::int32_t i = d->nextNameIndex(0); i != 0; i = d->nextNameIndex(i)) out.push_back(f.text(d->nextName(i)));
    return out;
  }
  // Stores a key object nothing else holds, from a frame of its own so that
  // no pointer to it stays behind on the test's stack.
  [[gnu::noinline]] void addUnheldKey(DictionaryObject* d, const char* value) {
    ScriptObject* key = newObject();
    d->setAtomProperty(key->toAtom(), f.str(value)->toAtom());
    // Reads the entry back while the key is still on this frame, which proves the store worked
    // before the collection under test. Comparing atoms directly relies on f.str() giving the same
    // atom for the same text.
    ASSERT_EQ(d->getAtomProperty(key->toAtom()), f.str(value)->toAtom());
  }
  void collect() {
    f.p.gc->collect(false);
    f.p.gc->collect(false);
  }
  NetFixture f;
};

TEST_F(DictionaryTest, ObjectsAreKeysByIdentity) {
  // Three stores under two objects: a gets "a" and later "a2", b gets "b". The objects have no
  // properties, so they differ in nothing but identity, and the enumeration must report two keys.
  DictionaryObject* d = newDictionary(false);
  ScriptObject* a = f.p.kept->keep(newObject());
  ScriptObject* b = f.p.kept->keep(newObject());
  d->setAtomProperty(a->toAtom(), f.str("a")->toAtom());
  d->setAtomProperty(b->toAtom(), f.str("b")->toAtom());
  d->setAtomProperty(a->toAtom(), f.str("a2")->toAtom());
  EXPECT_EQ(f.text(d->getAtomProperty(a->toAtom())), "a2") << "the same object is one key";
  EXPECT_EQ(f.text(d->getAtomProperty(b->toAtom())), "b") << "equal contents are two keys";
  EXPECT_EQ(keys(d).size(), 2u);
  EXPECT_TRUE(d->hasAtomProperty(a->toAtom()));
  // Deletion reports success and must leave neither the key nor its value: afterwards the lookup
  // gives undefined, as for a key that was not stored.
  EXPECT_TRUE(d->deleteAtomProperty(a->toAtom()));
  EXPECT_FALSE(d->hasAtomProperty(a->toAtom()));
  EXPECT_EQ(d->getAtomProperty(a->toAtom()), atom::kUndefined);
}

TEST_F(DictionaryTest, NumericNamesAreOneKeyAndAnObjectPrinting1IsAnother) {
  DictionaryObject* d = newDictionary(false);
  // The string "1" and the integer 1 must meet in one entry. It is written under the string and
  // read under the integer, then overwritten the other way round, so a normalization that works in
  // one direction alone fails.
  d->setAtomProperty(f.str("1")->toAtom(), f.str("string")->toAtom());
  EXPECT_EQ(f.text(d->getAtomProperty(f.p.core->intToAtom(1))), "string");
  d->setAtomProperty(f.p.core->intToAtom(1), f.str("number")->toAtom());
  EXPECT_EQ(f.text(d->getAtomProperty(f.str("1")->toAtom())), "number");
  // An Array holding 1 prints "1".
  ArrayObject* printsOne = f.p.kept->keep(f.top->newArray(0));
  const Atom one = f.p.core->intToAtom(1);
  static_cast<void>(printsOne->push(&one, 1));
  ASSERT_EQ(f.text(printsOne->toAtom()), "1");
  // The array converts to "1", yet it must not find the entry of the number 1. A dictionary that
  // turned object keys into strings would return "number" here.
  EXPECT_EQ(d->getAtomProperty(printsOne->toAtom()), atom::kUndefined);
  d->setAtomProperty(printsOne->toAtom(), f.str("object")->toAtom());
  EXPECT_EQ(f.text(d->getAtomProperty(f.p.core->intToAtom(1))), "number");
  // The entry for 1 and the entry for the array make two keys, although four different key atoms
  // and three stores were used.
  EXPECT_EQ(keys(d).size(), 2u);
}

TEST_F(DictionaryTest, AnInstanceIsUsableBeforeItsConstructorRuns) {
  // A subclass's constructor may store into the object before it calls
  // super(): the entries must be kept, whichever kind the constructor then
  // asks for (the table was once installed by the constructor alone, and
  // such stores dereferenced a null table).
  auto* dictionaryClass = static_cast<ClassClosure*>(f.top->playerClass(DictionaryObject::kPlayerClassId));
  ScriptObject* key = f.p.kept->keep(newObject());
  for (const bool weakKeys : {false, true}) {
    // newInstance() allocates the object without running the constructor, which is the state a
    // subclass sees before super(). Both kinds are tried because init() may have to change the
    // kind of table that already holds entries.
    auto* d = f.p.kept->keep(static_cast<DictionaryObject*>(dictionaryClass->newInstance()));
    // One object key and one string key are stored early, since a weak table treats the two
    // differently and both must survive the change of kind.
    d->setAtomProperty(key->toAtom(), f.str("early")->toAtom());
    d->setAtomProperty(f.str("name")->toAtom(), f.str("named")->toAtom());
    EXPECT_EQ(f.text(d->getAtomProperty(key->toAtom())), "early");
    // Stands in for the constructor's part of the work. It has to settle the table's kind and
    // carry the two early entries over, which the checks below read back.
    d->init(weakKeys);
    EXPECT_EQ(d->table()->weakKeys(), weakKeys);
    EXPECT_EQ(f.text(d->getAtomProperty(key->toAtom())), "early") << weakKeys;
    EXPECT_EQ(f.text(d->getAtomProperty(f.str("name")->toAtom())), "named") << weakKeys;
    EXPECT_EQ(keys(d).size(), 2u) << weakKeys;
  }
}

TEST_F(DictionaryTest, AnUnheldWeakKeyGoesWithACollectionAndAStrongOneStays) {
  // No incremental collection still under way from the set-up may end (and
  // take the unheld key) before the first count.
  collect();
  DictionaryObject* weak = newDictionary(true);
  DictionaryObject* strong = newDictionary(false);
  // The one key that is kept. It shows that a weak entry lives as long as its object does, beside
  // an unheld key that is expected to vanish.
  ScriptObject* held = f.p.kept->keep(newObject());
  weak->setAtomProperty(held->toAtom(), f.str("held")->toAtom());
  addUnheldKey(weak, "gone");
  addUnheldKey(strong, "kept");
  // Both weak entries are present before the collection, so the count of one further down is the
  // collection's doing and not a failed store.
  ASSERT_EQ(keys(weak).size(), 2u);
  collect();
  std::vector<Atom> values;
  // Walks the table by index instead of using keys(), because values and key identity are needed.
  // This must be the first enumeration after the collection: the hasDeleted() check below depends
  // on it passing the dead entry.
  for (std::int32_t i = weak->nextNameIndex(0); i != 0; i = weak->nextNameIndex(i)) {
    values.push_back(weak->nextValue(i));
    EXPECT_EQ(weak->nextName(i), held->toAtom()) << "a weak key yields its object";
  }
  ASSERT_EQ(values.size(), 1u) << "only the live entry";
  EXPECT_EQ(f.text(values[0]), "held");
  EXPECT_EQ(f.text(weak->getAtomProperty(held->toAtom())), "held");
  EXPECT_TRUE(weak->table()->table().hasDeleted()) << "the dead entry was cleared as enumeration passed it";

  ASSERT_EQ(keys(strong).size(), 1u) << "a strong key stays alive";
  // The test holds no pointer to the strong key, so the key is recovered from the enumeration and
  // then used for a lookup, which shows that the object itself survived and not just a slot in the
  // table.
  const Atom key = strong->nextName(strong->nextNameIndex(0));
  EXPECT_TRUE(atom::isNonNull(key, AtomKind::Object));
  EXPECT_EQ(f.text(strong->getAtomProperty(key)), "kept");
}

// ---- Proxy, constants and package functions ----

class UtilsTest : public ::testing::Test {
 protected:
  // A class of the player library by its qualified name.
  ClassClosure* classNamed(const char* name) { return f.top->getClassByName(f.str(name)); }
  // Reads a public property on the class object itself, not on an instance, because the constants
  // are static.
  Atom staticConstant(const char* className, const char* name) {
    return f.top->getPublicProperty(classNamed(className)->toAtom(), f.str(name));
  }
  NetFixture f;
};

TEST_F(UtilsTest, ProxyDefaultsRaiseIllegalOperationError) {
  ScriptObject* proxy = f.p.kept->keep(f.top->constructWithFormat<"">(classNamed("sprax.utils.Proxy")));
  // The hooks live in a namespace of their own, so a lookup by public name would not reach them.
  // The namespace is interned so that the Multiname built from it can match the one the class was
  // defined with.
  Namespace* proxyNamespace = f.p.core->internNamespace(
      f.p.core->newNamespace(f.str("http://zemplar.invalid/sprax/proxy"), Namespace::kPublic));
  struct Case {
    const char* method;
    std::int32_t argc;
    std::int32_t id;
  };
  // Each row gives a hook, its argument count without the receiver, and the error its default must
  // raise. Only setProperty takes two arguments, a name and a value.
  const Case cases[] = {
      {"getProperty", 1, 2088},    {"setProperty", 2, 2089},    {"callProperty", 1, 2090},
      {"hasProperty", 1, 2091},    {"deleteProperty", 1, 2092}, {"getDescendants", 1, 2093},
      {"nextNameIndex", 1, 2105},  {"nextName", 1, 2106},       {"nextValue", 1, 2107},
  };
  for (const Case& c : cases) {
    const Multiname name(proxyNamespace, f.str(c.method));
    // Slot 0 is the receiver and the arguments follow. One array serves both counts: with argc 1
    // the last slot is simply not counted.
    Atom argv[3] = {proxy->toAtom(), f.p.core->intToAtom(0), f.p.core->intToAtom(0)};
    const vm_test::ThrownError e =
        f.thrownBy([&] { static_cast<void>(f.top->callProperty(proxy->toAtom(), &name, c.argc, argv, proxy->vtable())); });
    EXPECT_EQ(e.id, c.id) << c.method;
    EXPECT_EQ(e.className, "IllegalOperationError") << c.method;
  }
}

TEST_F(UtilsTest, ProxyInstancesForwardTheirPropertyOperationsToTheHooks) {
  // Without overrides every forwarded operation reaches a default, which
  // throws its own error: the route is what is checked here.
  auto* proxy = static_cast<ProxyObject*>(f.p.kept->keep(f.top->constructWithFormat<"">(classNamed("sprax.utils.Proxy"))));
  Namespace* publicNs = f.p.core->internNamespace(f.p.core->newNamespace(f.str(""), Namespace::kPublic));
  const Multiname x(publicNs, f.str("x"));
  Atom argv[3] = {proxy->toAtom(), f.p.core->intToAtom(1), f.p.core->intToAtom(2)};
  // Pairs an operation with the error of the hook it should land in. As the ids differ from hook
  // to hook, the id alone tells which route was taken.
  struct Case {
    const char* what;
    std::function<void()> run;
    std::int32_t id;
  };
  // Several entries share an id on purpose: access by name, by atom and by index go through
  // separate virtual methods, yet must end in the same hook. Reading p.x, p['x'] and p[3] all have
  // to give 2088.
  const Case cases[] = {
      {"p.x", [&] { static_cast<void>(proxy->getMultinameProperty(&x)); }, 2088},
      {"p['x']", [&] { static_cast<void>(proxy->getAtomProperty(f.str("x")->toAtom())); }, 2088},
      {"p[3]", [&] { static_cast<void>(proxy->getUintProperty(3)); }, 2088},
      {"p.x = 1", [&] { proxy->setMultinameProperty(&x, f.p.core->intToAtom(1)); }, 2089},
      {"p[3] = 1", [&] { proxy->setUintProperty(3, f.p.core->intToAtom(1)); }, 2089},
      {"p.x(1, 2)", [&] { static_cast<void>(proxy->callProperty(&x, 2, argv)); }, 2090},
      {"'x' in p", [&] { static_cast<void>(proxy->hasAtomProperty(f.str("x")->toAtom())); }, 2091},
      {"delete p.x", [&] { static_cast<void>(proxy->deleteMultinameProperty(&x)); }, 2092},
      {"delete p[3]", [&] { static_cast<void>(proxy->delUintProperty(3)); }, 2092},
      {"p..x", [&] { static_cast<void>(proxy->getDescendants(&x)); }, 2093},
      {"for in", [&] { static_cast<void>(proxy->nextNameIndex(0)); }, 2105},
      {"nextName", [&] { static_cast<void>(proxy->nextName(1)); }, 2106},
      {"nextValue", [&] { static_cast<void>(proxy->nextValue(1)); }, 2107},
      // Through the toplevel, as compiled code reaches a dynamic name.
      {"compiled p.x", [&] { static_cast<void>(f.top->getProperty(proxy->toAtom(), &x, proxy->vtable())); }, 2088},
      {"compiled p.x(1)", [&] { static_cast<void>(f.top->callProperty(proxy->toAtom(), &x, 1, argv, proxy->vtable())); }, 2090},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = f.thrownBy(c.run);
    EXPECT_EQ(e.id, c.id) << c.what;
    EXPECT_EQ(e.className, "IllegalOperationError") << c.what;
  }
  // hasUintProperty is not forwarded: a small index tests the object's own.
  EXPECT_FALSE(proxy->hasUintProperty(3));

  // isAttribute: only a QName with its attribute flag.
  auto* qnames = static_cast<QNameClass*>(f.top->qnameClass());
  // The third argument sets the attribute flag. The name x above lacks it, so the two QNames built
  // below differ in what isAttribute() has to examine.
  const Multiname attribute(publicNs, f.str("a"), true);
  EXPECT_TRUE(proxy->isAttribute(qnames->newQName(attribute)->toAtom()));
  EXPECT_FALSE(proxy->isAttribute(qnames->newQName(x)->toAtom()));
  // A string that merely looks like an attribute name is refused, and null gives false without an
  // error.
  EXPECT_FALSE(proxy->isAttribute(f.str("@a")->toAtom()));
  EXPECT_FALSE(proxy->isAttribute(atom::kNullObject));
}

TEST_F(UtilsTest, ConstantsAreTheNamesByteArrayAccepts) {
  EXPECT_EQ(f.text(staticConstant("sprax.utils.Endian", "BIG_ENDIAN")), "bigEndian");
  EXPECT_EQ(f.text(staticConstant("sprax.utils.Endian", "LITTLE_ENDIAN")), "littleEndian");
  EXPECT_EQ(f.text(staticConstant("sprax.utils.CompressionAlgorithm", "ZLIB")), "zlib");
  EXPECT_EQ(f.text(staticConstant("sprax.utils.CompressionAlgorithm", "DEFLATE")), "deflate");
  EXPECT_EQ(f.text(staticConstant("sprax.net.SharedObjectFlushStatus", "FLUSHED")), "flushed");
  EXPECT_EQ(f.text(staticConstant("sprax.net.SharedObjectFlushStatus", "PENDING")), "pending");

  ByteArrayObject* array = f.newByteArray({1, 2, 3});
  // Feeds the constant itself to the setter rather than a literal, so a constant spelled
  // differently from what ByteArray accepts would show up here.
  array->set_endian(f.p.core->atomToString(staticConstant("sprax.utils.Endian", "LITTLE_ENDIAN")));
  EXPECT_EQ(f.text(array->get_endian()), "littleEndian");
  // The array is packed through the constant and unpacked by inflate, which takes no algorithm.
  // Getting 1, 2, 3 back shows that both use the same raw format.
  f.call(array, "compress", {staticConstant("sprax.utils.CompressionAlgorithm", "DEFLATE")});
  f.call(array, "inflate");
  EXPECT_EQ(NetFixture::bytesOf(array), (net_test::Bytes{1, 2, 3})) << "DEFLATE is raw deflate";
}

class UtilsFunctionsTest : public UtilsTest {
 protected:
  // Looks the function up by its qualified name and calls it with one argument. Slot 0 of argv is
  // the receiver, null here, and is not part of the count of 1 passed to call().
  Atom callUtils(const char* function, Atom value) {
    const Atom fn = f.top->getDefinitionByName(f.str(function));
    Atom argv[2] = {atom::kNullObject, value};
    return atom::pointer<ScriptObject>(fn)->call(1, argv);
  }
};

TEST_F(UtilsFunctionsTest, QualifiedNamesAreTheBuiltinOnes) {
  ScriptObject* array = f.newByteArray();
  // An instance, null, a primitive number and a class object take different paths to a type name.
  // For each, the two packages must agree, whatever the name is.
  for (Atom value : {array->toAtom(), atom::kNullObject, f.p.core->intToAtom(3), classNamed("sprax.utils.Endian")->toAtom()}) {
    EXPECT_EQ(f.text(callUtils("sprax.utils.getQualifiedClassName", value)),
              f.text(callUtils("zemplar.getQualifiedClassName", value)));
    EXPECT_EQ(f.text(callUtils("sprax.utils.getQualifiedSuperclassName", value)),
              f.text(callUtils("zemplar.getQualifiedSuperclassName", value)));
  }
  // The loop above would also pass if both packages were wrong in the same way, so one result is
  // pinned to its literal text.
  EXPECT_EQ(f.text(callUtils("sprax.utils.getQualifiedClassName", array->toAtom())), "sprax.utils::ByteArray");
}

TEST_F(UtilsFunctionsTest, DescribeTypeCarriesTheRegisteredAlias) {
  ScriptObject* array = f.newByteArray();
  // The flag true makes these attribute names. Without it the lookups on the XML would search for
  // child elements called alias and name.
  const Multiname aliasName(f.p.core->findPublicNamespace(), f.str("alias"), true);
  const Multiname nameAttribute(f.p.core->findPublicNamespace(), f.str("name"), true);
  Atom description = callUtils("sprax.utils.describeType", array->toAtom());
  ASSERT_TRUE(atom::isNonNull(description, AtomKind::Object));
  auto* xml = atom::pointer<XMLObject>(description);
  EXPECT_EQ(f.text(xml->getMultinameProperty(&nameAttribute)), "sprax.utils::ByteArray");
  // A missing attribute reads as an empty result that prints as "", so the absence of an alias
  // shows up as empty text.
  EXPECT_EQ(f.text(xml->getMultinameProperty(&aliasName)), "") << "no alias, no attribute";

  // The alias is registered after the first description was made, and the type is then described
  // again, so the new attribute can come from nothing but the registration.
  f.top->registerClassAlias(f.str("bytes.Alias"), classNamed("sprax.utils.ByteArray"));
  description = callUtils("sprax.utils.describeType", array->toAtom());
  xml = atom::pointer<XMLObject>(description);
  EXPECT_EQ(f.text(xml->getMultinameProperty(&aliasName)), "bytes.Alias");
}

}  // namespace
