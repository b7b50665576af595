// tests/vm/runtime/object_creation_test.cpp: array and object literals,
// function expressions and classes made by compiled code, and the vector
// type cells of type application.
#include "vm/runtime/object_creation.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/vm/runtime/calls_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"

namespace {

using namespace calls_test;

TEST(ObjectCreationTest, ArrayLiterals) {
  CallsFixture f;
  const ArgSlot words[4] = {slotFromInt32(-3), slotFromPointer(f.core->internStringLatin1("s")), slotFromDouble(0.5),
                            slotFromBool(true)};
  auto* array = static_cast<ArrayObject*>(aotNewArray(f.script, word({kInt, kStr, kNum, kBool}), words));
  ASSERT_EQ(array->getLength(), 4u);
  EXPECT_EQ(array->getUintProperty(0), atom::fromInteger(-3));
  EXPECT_EQ(vm_test::text(f.core->atomToString(array->getUintProperty(1))), "s");
  EXPECT_EQ(f.core->toNumber(array->getUintProperty(2)), 0.5);
  EXPECT_EQ(array->getUintProperty(3), atom::kTrue);
  EXPECT_EQ(static_cast<ArrayObject*>(aotNewArray(f.script, 0, nullptr))->getLength(), 0u);

  // 1500 elements: the atom vector lives in scratch memory for the call.
  std::vector<ArgSlot> many(1500);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = slotFromInt32(std::int32_t(i));
  std::vector<std::uint8_t> d = wide(kInt, kInt, many.size() - 1);
  char* const top = scratchTop(f.script);
  auto* big = static_cast<ArrayObject*>(aotNewArrayWide(f.script, d.data(), many.data()));
  EXPECT_EQ(scratchTop(f.script), top);
  ASSERT_EQ(big->getLength(), 1500u);
  EXPECT_EQ(big->getUintProperty(1499), atom::fromInteger(1499));
}

TEST(ObjectCreationTest, ObjectLiteralsKeepTheFirstOfTwoEqualNames) {
  CallsFixture f;
  String* a = f.core->internStringLatin1("a");
  String* b = f.core->internStringLatin1("b");
  const ArgSlot words[6] = {slotFromPointer(a), slotFromInt32(1), slotFromPointer(b), slotFromInt32(2),
                            slotFromPointer(a), slotFromInt32(3)};
  const Atom literal = aotNewObject(f.script, word({kStr, kInt, kStr, kInt, kStr, kInt}), words);
  ScriptObject* o = atom::pointer<ScriptObject>(literal);
  EXPECT_EQ(o->getAtomProperty(a->toAtom()), atom::fromInteger(1));
  EXPECT_EQ(o->getAtomProperty(b->toAtom()), atom::fromInteger(2));
  EXPECT_EQ(o->getDelegate(), f.toplevel->objectPrototype());
  const std::vector<std::uint8_t> d = wide(kStr, kInt, 1);
  EXPECT_EQ(atom::pointer<ScriptObject>(aotNewObjectWide(f.script, d.data(), words))->getAtomProperty(a->toAtom()),
            atom::fromInteger(1));
  EXPECT_TRUE(atom::isNonNull(aotNewObject(f.script, 0, nullptr), AtomKind::Object));
}

TEST(ObjectCreationTest, AFunctionExpressionEvaluatedAHundredTimesSetsItsPlaceUpOnce) {
  CallsFixture f;
  MethodInfo* nested = f.pool->methods.get(f.nestedIndex);
  EXPECT_EQ(nested->declaringScope(), nullptr);
  std::vector<ScriptObject*> functions;
  ScopeTypeChain* chain = nullptr;
  for (std::int32_t i = 0; i < 100; ++i) {
    functions.push_back(f.function(atom::fromInteger(i)));
    if (i == 0) chain = nested->declaringScope();
    ASSERT_EQ(nested->declaringScope(), chain) << "the scope type chain is built at the first evaluation only";
  }
  EXPECT_EQ(f.functionCell, f.core->builtinTraits(BuiltinType::Function));
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->traits(), f.core->builtinTraits(BuiltinType::Function));

  std::set<ScriptObject*> distinct;
  std::set<ScriptObject*> prototypes;
  const Atom constructor = f.core->internStringLatin1("constructor")->toAtom();
  for (std::int32_t i = 0; i < 100; ++i) {
    auto* fn = static_cast<FunctionObject*>(functions[std::size_t(i)]);
    distinct.insert(fn);
    prototypes.insert(fn->prototypeObject());
    EXPECT_EQ(fn->prototypeObject()->getAtomProperty(constructor), fn->toAtom());
    EXPECT_FALSE(fn->prototypeObject()->getAtomPropertyIsEnumerable(constructor));
    const ArgSlot self[1] = {atom::kUndefined};
    EXPECT_EQ(aotCallFunctionObj(f.script, fn, word({kAny}), self), atom::fromInteger(i)) << "its own scope value";
  }
  EXPECT_EQ(distinct.size(), 100u);
  EXPECT_EQ(prototypes.size(), 100u);
}

TEST(ObjectCreationTest, AClassMadeByCompiledCode) {
  CallsFixture f;
  Traits* baseStatic = f.baseCells[0];
  Traits* baseInstance = f.baseCells[1];
  ASSERT_NE(baseStatic, nullptr);
  EXPECT_EQ(f.baseClass->vtable()->traits(), baseStatic);
  EXPECT_EQ(f.baseClass->ivtable()->traits(), baseInstance);
  EXPECT_EQ(baseStatic->itraits(), baseInstance);
  EXPECT_EQ(f.subCells[1]->base(), baseInstance);

  // Scope type chains: the class's on the script's scope stack, the
  // instances' one further with the class.
  ScopeTypeChain* classChain = baseStatic->declaringScope();
  ScopeTypeChain* instanceChain = baseInstance->declaringScope();
  ASSERT_NE(classChain, nullptr);
  ASSERT_NE(instanceChain, nullptr);
  EXPECT_EQ(classChain->traits(), baseStatic);
  EXPECT_EQ(instanceChain->traits(), baseInstance);
  EXPECT_EQ(instanceChain->size(), classChain->size() + 1);

  // Prototypes: Object.prototype under Base's, Base's under Sub's; each
  // names its class as its constructor, not enumerable.
  const Atom constructor = f.core->internStringLatin1("constructor")->toAtom();
  ScriptObject* baseProto = f.baseClass->prototypeObject();
  ScriptObject* subProto = f.subClass->prototypeObject();
  EXPECT_EQ(baseProto->getDelegate(), f.toplevel->objectPrototype());
  EXPECT_EQ(subProto->getDelegate(), baseProto);
  EXPECT_EQ(subProto->getAtomProperty(constructor), f.subClass->toAtom());
  EXPECT_FALSE(subProto->getAtomPropertyIsEnumerable(constructor));
  EXPECT_EQ(f.baseClass->getDelegate(), f.toplevel->classClass()->prototypeObject());

  // The class initialiser ran once; the static method is the class's.
  EXPECT_EQ(g_seen.cinitRuns, 1);
  const ArgSlot onClass[1] = {objWord(f.baseClass)};
  EXPECT_EQ(aotCallPropObjToInt(f.script, f.mn("count"), f.baseClass, word({kObj}), onClass), 1);
  EXPECT_TRUE(f.baseClass->vtable()->traits()->getTraitsBindings()->lookupBindingByName(
                  f.core->internStringLatin1("count")) != binding::kNone);
}

TEST(ObjectCreationTest, TypeApplicationFillsTheVectorTypeCells) {
  CallsFixture f;
  ClassClosure* vector = f.toplevel->coreClass(Toplevel::CoreClass::Vector);
  AotVectorTypeCell cells[3] = {{nullptr, &f.baseCells[1]}, {nullptr, &f.subCells[1]}, {nullptr, nullptr}};
  aotSetVectorTypeCells(cells, 3);

  const ArgSlot ofBase[1] = {objWord(f.baseClass)};
  ScriptObject* r = aotCallValueToObj(f.script, vector, word({kObj}), ofBase);
  ASSERT_NE(r, nullptr);
  Traits* vectorOfBase = static_cast<ClassClosure*>(r)->itraits();
  EXPECT_EQ(cells[0].vectorCell, vectorOfBase);
  EXPECT_EQ(cells[1].vectorCell, nullptr);
  EXPECT_EQ(aotCallValueToAtom(f.script, vector, word({kObj}), ofBase), r->toAtom()) << "the same class again";
  EXPECT_EQ(cells[0].vectorCell, vectorOfBase);

  const ArgSlot ofAny[1] = {0};
  const Atom anyVector = aotCallValueToAtom(f.script, vector, word({kObj}), ofAny);
  EXPECT_EQ(cells[2].vectorCell, atom::pointer<ClassClosure>(anyVector)->itraits()) << "Vector.<*>";

  // Errors fill nothing.
  f.core->setDebugger(vm_test::debuggerStandIn());
  const ArgSlot two[2] = {objWord(f.subClass), objWord(f.subClass)};
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallValueToAtom(f.script, vector, word({kObj, kObj}), two));
            }).id,
            1128);
  EXPECT_EQ(cells[1].vectorCell, nullptr);
  for (ScriptObject* notFactory : {static_cast<ScriptObject*>(nullptr), static_cast<ScriptObject*>(f.baseClass)}) {
    EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
                static_cast<void>(aotCallValueToObj(f.script, notFactory, word({kObj}), ofBase));
              }).message,
              "Error #1127: Type application attempted on a non-parameterized type.");
  }
  f.core->setDebugger(nullptr);

  // A table without a Vector.<*> entry: that application fills nothing.
  AotVectorTypeCell typed[1] = {{nullptr, &f.baseCells[1]}};
  aotSetVectorTypeCells(typed, 1);
  static_cast<void>(aotCallValueToAtom(f.script, vector, word({kObj}), ofAny));
  EXPECT_EQ(typed[0].vectorCell, nullptr);
  aotSetVectorTypeCells(nullptr, 0);
}

}  // namespace
