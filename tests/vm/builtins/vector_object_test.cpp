// tests/vm/builtins/vector_object_test.cpp: vector instances: element
// access at and beyond the length, fixed vectors, property names that read
// as numbers, conversions of the typed kinds, the bounds of _spliceHelper,
// type application and the conversion call of the element classes.
#include "vm/builtins/vector_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

class Vectors : public vm_test::ToplevelFixture {
 public:
  Vectors() { core->setDebugger(vm_test::debuggerStandIn(core)); }  // full message texts
  ~Vectors() { core->setDebugger(nullptr); }

  IntVectorObject* ints(std::vector<std::int32_t> values) {
    auto* c = static_cast<IntVectorClass*>(toplevel->coreClass(Toplevel::CoreClass::VectorInt));
    IntVectorObject* v = kept.keep(c->newVector(std::uint32_t(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) v->setUintProperty(std::uint32_t(i), atom::fromInteger(values[i]));
    return v;
  }
  VectorClass* vectorClass() { return static_cast<VectorClass*>(toplevel->coreClass(Toplevel::CoreClass::Vector)); }
  // A Vector.<elementType> (null: Vector.<*>) holding the atoms.
  ObjectVectorObject* objects(ClassClosure* elementType, std::vector<Atom> values) {
    ObjectVectorObject* v = kept.keep(vectorClass()->newVector(elementType, 0));
    for (Atom a : values) v->push(&a, 1);
    return v;
  }
  Atom s(const char* text) { return core->internStringLatin1(text)->toAtom(); }
  std::string text(VectorBaseObject* v) {
    std::string out;
    for (std::uint32_t i = 0; i < v->length(); ++i)
      out += (i > 0 ? "," : "") + vm_test::text(core->atomToString(v->getUintProperty(i)));
    return out;
  }
  // The error f raises: class, id and message as one text ("" for none).
  std::string raised(const std::function<void()>& f) {
    const vm_test::ThrownError e = vm_test::thrownBy(core, f);
    return e.thrown ? e.className + " " + e.message : "";
  }
};

TEST(VectorObjectTest, WritesAtTheLengthAppendAndFurtherOnesAreRefused) {
  Vectors f;
  IntVectorObject* v = f.ints({1, 2});
  v->setUintProperty(2, atom::fromInteger(3));
  EXPECT_EQ(f.text(v), "1,2,3");
  EXPECT_EQ(f.raised([&] { v->setUintProperty(4, atom::fromInteger(5)); }),
            "RangeError Error #1125: The index 4 is out of range 3.");
  EXPECT_EQ(f.raised([&] { static_cast<void>(v->getUintProperty(3)); }),
            "RangeError Error #1125: The index 3 is out of range 3.");
  EXPECT_EQ(f.raised([&] { static_cast<void>(v->getUintProperty(0xFFFFFFFFu)); }),
            "RangeError Error #1125: The index -1 is out of range 3.")
      << "typed vectors read the index as signed";
  ObjectVectorObject* o = f.objects(nullptr, {f.s("a")});
  EXPECT_EQ(f.raised([&] { static_cast<void>(o->getUintProperty(0xFFFFFFFFu)); }),
            "RangeError Error #1125: The index 4294967295 is out of range 1.");
  EXPECT_EQ(v->length(), 3u);

  // A fixed vector: a write at the length is an index error, every length
  // change a fixed-vector error; the same length is no change for objects.
  v->set_fixed(true);
  EXPECT_EQ(f.raised([&] { v->setUintProperty(3, atom::fromInteger(4)); }),
            "RangeError Error #1125: The index 3 is out of range 3.");
  const Atom one = atom::fromInteger(1);
  const std::string fixedError = "RangeError Error #1126: Cannot change the length of a fixed Vector.";
  EXPECT_EQ(f.raised([&] { v->push(&one, 1); }), fixedError);
  EXPECT_EQ(f.raised([&] { v->pop(); }), fixedError);
  EXPECT_EQ(f.raised([&] { v->unshift(&one, 1); }), fixedError);
  EXPECT_EQ(f.raised([&] { v->set_length(3); }), fixedError) << "typed: any length set";
  EXPECT_EQ(f.raised([&] { v->unshift(&one, 0); }), "") << "nothing to insert";
  v->setUintProperty(0, atom::fromInteger(9));
  EXPECT_EQ(f.text(v), "9,2,3") << "stores inside the length are allowed";
  o->set_fixed(true);
  EXPECT_EQ(f.raised([&] { o->set_length(1); }), "");
  EXPECT_EQ(f.raised([&] { o->set_length(2); }), fixedError);
  EXPECT_EQ(o->length(), 1u);
}

TEST(VectorObjectTest, NamesThatReadAsNumbersAreIndices) {
  Vectors f;
  IntVectorObject* v = f.ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(v->getAtomProperty(f.s("1e1")), atom::fromInteger(10));
  EXPECT_EQ(v->getAtomProperty(f.s("3")), atom::fromInteger(3));
  EXPECT_TRUE(v->hasAtomProperty(f.s("1e1")));
  v->setAtomProperty(f.s("11"), atom::fromInteger(11));
  EXPECT_EQ(v->length(), 12u);
  EXPECT_EQ(f.raised([&] { static_cast<void>(v->getAtomProperty(f.s("1.5"))); }),
            "ReferenceError Error #1069: Property 1.5 not found on __AS3__.vec.Vector.<int> and there is no default "
            "value.");
  EXPECT_EQ(f.raised([&] { v->setAtomProperty(f.s("1.5"), atom::fromInteger(1)); }),
            "ReferenceError Error #1056: Cannot create property 1.5 on __AS3__.vec.Vector.<int>.");
  EXPECT_FALSE(v->hasAtomProperty(f.s("1.5")));
  EXPECT_EQ(f.raised([&] { v->setAtomProperty(f.s("x"), atom::fromInteger(1)); }).rfind("ReferenceError Error #1056", 0),
            0u);
  // for-in: the indices, as numbers.
  std::vector<Atom> names;
  for (std::int32_t i = v->nextNameIndex(0); i != 0; i = v->nextNameIndex(i)) names.push_back(v->nextName(i));
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[11], atom::fromInteger(11));
}

TEST(VectorObjectTest, TypedKindsConvertOnStore) {
  Vectors f;
  auto* uints = static_cast<UIntVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorUint))->newVector(1);
  auto* doubles = static_cast<DoubleVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorDouble))->newVector(1);
  IntVectorObject* ints = f.ints({0});
  ints->setUintProperty(0, f.core->doubleToAtom(3.7));
  uints->setUintProperty(0, atom::fromInteger(-1));
  doubles->setUintProperty(0, f.s("2.5"));
  EXPECT_EQ(f.text(ints), "3");
  EXPECT_EQ(f.text(uints), "4294967295");
  EXPECT_EQ(f.text(doubles), "2.5");
  doubles->set_length(0);
  EXPECT_EQ(doubles->pop(), 0.0) << "an empty Number vector pops 0";
  // An object vector coerces to its element type.
  ObjectVectorObject* arrays = f.objects(f.toplevel->arrayClass(), {});
  EXPECT_EQ(f.raised([&] { arrays->setUintProperty(0, atom::fromInteger(1)); }).rfind("TypeError Error #1034", 0), 0u);
  EXPECT_EQ(arrays->length(), 0u) << "the coercion fails before the append changes anything";
}

TEST(VectorObjectTest, SpliceHelperChecksItsBounds) {
  Vectors f;
  IntVectorObject* v = f.ints({1, 2, 3, 4});
  // Insert 7, 8 at 1 in place of one element; then delete two at 2.
  IntVectorObject* source = f.ints({0, 7, 8});
  v->_spliceHelper(1, 2, 1, source->toAtom(), 1);
  EXPECT_EQ(f.text(v), "1,7,8,3,4");
  v->_spliceHelper(2, 0, 2, atom::kNullObject, 0);
  EXPECT_EQ(f.text(v), "1,7,4");
  // Into itself: the inserted elements are read before anything moves.
  v->_spliceHelper(0, 3, 0, v->toAtom(), 0);
  EXPECT_EQ(f.text(v), "1,7,4,1,7,4");
  v->_spliceHelper(6, 0, 0, v->toAtom(), 0);
  EXPECT_EQ(f.text(v), "1,7,4,1,7,4");
  // From an Array, converted on the way in.
  ArrayObject* array = vm_test::makeArray(f, {f.s("5"), f.core->doubleToAtom(6.9)});
  v->_spliceHelper(6, 2, 0, array->toAtom(), 0);
  EXPECT_EQ(f.text(v), "1,7,4,1,7,4,5,6");

  // Arguments no compiled caller makes are refused before anything moves.
  struct Case {
    const char* name;
    std::uint32_t insertPoint, insertCount, deleteCount;
    std::int32_t offset;
    const char* error;
  };
  const Case refused[] = {
      {"insert_point_beyond_the_length", 9, 0, 0, 0, "RangeError Error #1125: The index 9 is out of range 8."},
      {"delete_beyond_the_length", 6, 0, 3, 0, "RangeError Error #1125: The index 9 is out of range 8."},
      {"delete_count_wrapping", 1, 0, 0xFFFFFFFFu, 0, "RangeError Error #1125: The index 4294967296 is out of range 8."},
      {"negative_offset", 0, 1, 0, -1, "RangeError Error #1125: The index -1 is out of range 8."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(f.raised([&] { v->_spliceHelper(c.insertPoint, c.insertCount, c.deleteCount, source->toAtom(), c.offset); }),
              c.error)
        << c.name;
    EXPECT_EQ(f.text(v), "1,7,4,1,7,4,5,6") << c.name;
  }
  // Too few source elements: the reads past the source's end are refused.
  EXPECT_EQ(f.raised([&] { v->_spliceHelper(0, 4, 4, source->toAtom(), 1); }).rfind("RangeError Error #1125", 0), 0u);

  // Object vectors: the same bounds; a fixed one refuses only length changes.
  ObjectVectorObject* o = f.objects(nullptr, {f.s("a"), f.s("b"), f.s("c")});
  ObjectVectorObject* more = f.objects(nullptr, {f.s("x"), f.s("y")});
  o->_spliceHelper(1, 2, 1, more->toAtom(), 0);
  EXPECT_EQ(f.text(o), "a,x,y,c");
  o->set_fixed(true);
  o->_spliceHelper(0, 1, 1, more->toAtom(), 1);
  EXPECT_EQ(f.text(o), "y,x,y,c");
  EXPECT_EQ(f.raised([&] { o->_spliceHelper(0, 1, 0, more->toAtom(), 0); }),
            "RangeError Error #1126: Cannot change the length of a fixed Vector.");
  EXPECT_EQ(f.raised([&] { o->_spliceHelper(5, 0, 0, more->toAtom(), 0); }),
            "RangeError Error #1125: The index 5 is out of range 4.");
  o->set_fixed(false);
  o->_spliceHelper(0, 4, 0, o->toAtom(), 0);
  EXPECT_EQ(f.text(o), "y,x,y,c,y,x,y,c");
}

TEST(VectorObjectTest, TypeApplicationAndConversionCalls) {
  Vectors f;
  VectorClass* vectors = f.vectorClass();
  Atom arrayType[1] = {f.toplevel->arrayClass()->toAtom()};
  const Atom arrays = vectors->applyTypeArgs(1, arrayType);
  EXPECT_EQ(vectors->applyTypeArgs(1, arrayType), arrays) << "one class per element type";
  Atom stringType[1] = {f.toplevel->coreClass(Toplevel::CoreClass::String)->toAtom()};
  const Atom strings = vectors->applyTypeArgs(1, stringType);
  EXPECT_EQ(atom::pointer<ClassClosure>(strings)->prototypeObject(),
            atom::pointer<ClassClosure>(arrays)->prototypeObject());
  Atom intType[1] = {f.toplevel->coreClass(Toplevel::CoreClass::Int)->toAtom()};
  EXPECT_EQ(vectors->applyTypeArgs(1, intType), f.toplevel->coreClass(Toplevel::CoreClass::VectorInt)->toAtom());
  EXPECT_EQ(f.raised([&] { vectors->applyTypeArgs(2, intType); }).rfind("TypeError Error #1128", 0), 0u);

  auto* intClass = static_cast<IntVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorInt));
  ArrayObject* mixed = vm_test::makeArray(f, {atom::fromInteger(1), f.s("2"), f.core->doubleToAtom(3.5)});
  Atom argv[2] = {atom::kNullObject, mixed->toAtom()};
  const Atom converted = intClass->call(1, argv);
  EXPECT_EQ(f.text(atom::pointer<VectorBaseObject>(converted)), "1,2,3");
  argv[1] = converted;
  EXPECT_EQ(intClass->call(1, argv), converted) << "a vector of the class comes back itself";
  argv[1] = atom::kNullObject;
  EXPECT_EQ(f.raised([&] { intClass->call(1, argv); }),
            "TypeError Error #1034: Type Coercion failed: cannot convert null to __AS3__.vec.Vector.<int>.");
  EXPECT_EQ(f.raised([&] { intClass->call(2, argv); }),
            "ArgumentError Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
}

}  // namespace

namespace {

// A value whose valueOf shrinks the vector it is stored into: the conversion
// runs before the index is checked, so the store is refused instead of
// landing past the length (where it would come back when the vector grows).
TEST(VectorObjectTest, AStoreConvertsBeforeItChecksTheIndex) {
  Vectors f;
  IntVectorObject* v = f.ints({1, 2, 3});
  const vm_test::NativeFunction::Body shrink = [&](Atom, const std::vector<Atom>&) {
    v->set_length(1);
    return atom::fromInteger(7);
  };
  Atom none[1] = {atom::kNullObject};
  ScriptObject* value = f.kept.keep(atom::pointer<ScriptObject>(f.toplevel->objectClass()->construct(0, none)));
  f.toplevel->setPublicProperty(value->toAtom(), f.core->internConstantString("valueOf"),
                                vm_test::NativeFunction::make(f, &shrink)->toAtom());
  EXPECT_EQ(f.raised([&] { v->setUintProperty(2, value->toAtom()); }),
            "RangeError Error #1125: The index 2 is out of range 1.");
  v->set_length(3);
  EXPECT_EQ(f.text(v), "1,0,0") << "nothing stored past the shrunk length";
}

// push converts each value before it takes the index it appends at: a
// valueOf that appends to the vector keeps its element, one that empties
// the vector leaves the pushed value first, and one that fixes the vector
// makes the push refused.
TEST(VectorObjectTest, APushConvertsBeforeItTakesTheIndex) {
  Vectors f;
  IntVectorObject* v = nullptr;
  std::function<void()> effect;
  const vm_test::NativeFunction::Body valueOf = [&](Atom, const std::vector<Atom>&) {
    effect();
    return atom::fromInteger(7);
  };
  Atom none[1] = {atom::kNullObject};
  ScriptObject* value = f.kept.keep(atom::pointer<ScriptObject>(f.toplevel->objectClass()->construct(0, none)));
  f.toplevel->setPublicProperty(value->toAtom(), f.core->internConstantString("valueOf"),
                                vm_test::NativeFunction::make(f, &valueOf)->toAtom());
  const Atom pushed[1] = {value->toAtom()};
  struct Case {
    const char* name;
    std::function<void(IntVectorObject*)> effect;
    const char* raised;
    const char* contents;
  };
  const Case cases[] = {
      {"appends", [&](IntVectorObject* w) { const Atom five = atom::fromInteger(5); w->push(&five, 1); }, "", "1,5,7"},
      {"empties", [](IntVectorObject* w) { w->set_length(0); }, "", "7"},
      {"fixes", [](IntVectorObject* w) { w->set_fixed(true); }, "RangeError Error #1126", "1"},
  };
  for (const Case& c : cases) {
    v = f.ints({1});
    effect = [&] { c.effect(v); };
    const std::string raised = f.raised([&] { v->push(pushed, 1); });
    EXPECT_EQ(raised.substr(0, std::strlen(c.raised)), c.raised) << c.name << ": " << raised;
    if (*c.raised == '\0') EXPECT_EQ(raised, "") << c.name;
    EXPECT_EQ(f.text(v), c.contents) << c.name;
  }
}

// Lengths from script that no storage can hold (length = -1, a constructor
// length near 2^32) raise the catchable Error 1000 instead of aborting.
TEST(VectorObjectTest, LengthsBeyondAnyStorageRaiseAnError) {
  Vectors f;
  IntVectorObject* v = f.ints({1});
  EXPECT_EQ(f.raised([&] { v->set_length(0xFFFFFFFFu); }).rfind("Error Error #1000", 0), 0u);
  EXPECT_EQ(v->length(), 1u);
  ObjectVectorObject* o = f.objects(nullptr, {f.s("a")});
  EXPECT_EQ(f.raised([&] { o->set_length(0xFFFFFFFFu); }).rfind("Error Error #1000", 0), 0u);
  auto* c = static_cast<IntVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorInt));
  EXPECT_EQ(f.raised([&] { static_cast<void>(c->newVector(0xFFFFFFF0u)); }).rfind("Error Error #1000", 0), 0u);
}

}  // namespace
