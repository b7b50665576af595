// tests/vm/runtime/object_creation_test.cpp: array and object literals,
// function expressions and classes made by compiled code, and the vector
// type cells of type application.
#include "vm/runtime/object_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/vm/runtime/calls_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"

namespace {

using namespace calls_test;

// The kind of each word decides how it is boxed, so one literal mixes an int, a string, a Number
// and a Boolean. The elements must come back in the order of the words.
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
  // A zero descriptor describes no words, so a null word pointer is accepted and the array is
  // empty.
  EXPECT_EQ(static_cast<ArrayObject*>(aotNewArray(f.script, 0, nullptr))->getLength(), 0u);

  // 1500 elements: the atom vector lives in scratch memory for the call.
  std::vector<ArgSlot> many(1500);
  // Every element gets its own index as value, so that element 1499 shows the last word was read
  // from the right place.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = slotFromInt32(std::int32_t(i));
  // One kInt and 1499 more give the 1500 words.
  std::vector<std::uint8_t> d = wide(kInt, kInt, many.size() - 1);
  // The scratch top is taken before the call and must be the same after it. Scratch memory that
  // was not released would pile up with each large literal.
  char* const top = scratchTop(f.script);
  auto* big = static_cast<ArrayObject*>(aotNewArrayWide(f.script, d.data(), many.data()));
  EXPECT_EQ(scratchTop(f.script), top);
  ASSERT_EQ(big->getLength(), 1500u);
  EXPECT_EQ(big->getUintProperty(1499), atom::fromInteger(1499));
}

// The words are name and value pairs: a is 1, b is 2, then a is 3. The later pair does not
// overwrite the earlier one, so a stays 1.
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
  // One kStr and one kInt describe only the first pair, so the remaining four words are not part
  // of this literal.
  const std::vector<std::uint8_t> d = wide(kStr, kInt, 1);
  EXPECT_EQ(atom::pointer<ScriptObject>(aotNewObjectWide(f.script, d.data(), words))->getAtomProperty(a->toAtom()),
            atom::fromInteger(1));
  EXPECT_TRUE(atom::isNonNull(aotNewObject(f.script, 0, nullptr), AtomKind::Object));
}

// Each evaluation makes a new function object, prototype and captured scope, while the scope type
// chain belongs to the method and is shared by them all. The chain is missing before the first
// evaluation, and its address must not change in the 99 that follow.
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
  // The comparison in the loop would also hold if the chain had stayed null, so its existence is
  // checked separately before it is used.
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->traits(), f.core->builtinTraits(BuiltinType::Function));

  // Sets of pointers drop duplicates, so a size of 100 proves that no two evaluations shared a
  // function or a prototype.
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
    // The function returns the scope value it captured: number 37 must give 37, even though its
    // chain is shared with the other 99.
    EXPECT_EQ(aotCallFunctionObj(f.script, fn, word({kAny}), self), atom::fromInteger(i)) << "its own scope value";
  }
  EXPECT_EQ(distinct.size(), 100u);
  EXPECT_EQ(prototypes.size(), 100u);
}

// Follows what making a class leaves behind: the two type cells, the scope type chains, the
// prototypes and the run of the class initialiser. The first cell of a pair holds the type of the
// class object, the second the type of its instances.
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
  // Code of an instance sees one scope more than code of the class, namely the class object
  // itself.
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
  // The class object is itself an instance of Class, so its delegate is Class's prototype. This
  // chain is separate from the one that links baseProto and subProto.
  EXPECT_EQ(f.baseClass->getDelegate(), f.toplevel->classClass()->prototypeObject());

  // The class initialiser ran once; the static method is the class's.
  EXPECT_EQ(g_seen.cinitRuns, 1);
  // A static method takes the class object as its receiver.
  const ArgSlot onClass[1] = {objWord(f.baseClass)};
  EXPECT_EQ(aotCallPropObjToInt(f.script, f.mn("count"), f.baseClass, word({kObj}), onClass), 1);
  EXPECT_TRUE(f.baseClass->vtable()->traits()->getTraitsBindings()->lookupBindingByName(
                  f.core->internStringLatin1("count")) != binding::kNone);
}

// Each entry pairs a place for the vector type with the cell of its element type; a null element
// cell stands for Vector.<*>. Applying Vector to a class fills the entry whose element cell holds
// that class's instance type and leaves the others alone.
TEST(ObjectCreationTest, TypeApplicationFillsTheVectorTypeCells) {
  CallsFixture f;
  ClassClosure* vector = f.toplevel->coreClass(Toplevel::CoreClass::Vector);
  AotVectorTypeCell cells[3] = {{nullptr, &f.baseCells[1]}, {nullptr, &f.subCells[1]}, {nullptr, nullptr}};
  aotSetVectorTypeCells(cells, 3);

  // The words of a type application are the type arguments themselves, with no receiver in front.
  const ArgSlot ofBase[1] = {objWord(f.baseClass)};
  ScriptObject* r = aotCallValueToObj(f.script, vector, word({kObj}), ofBase);
  ASSERT_NE(r, nullptr);
  Traits* vectorOfBase = static_cast<ClassClosure*>(r)->itraits();
  EXPECT_EQ(cells[0].vectorCell, vectorOfBase);
  EXPECT_EQ(cells[1].vectorCell, nullptr);
  // A second application must return the class already made; otherwise two vectors of Base would
  // have different types and the filled cell would no longer match.
  EXPECT_EQ(aotCallValueToAtom(f.script, vector, word({kObj}), ofBase), r->toAtom()) << "the same class again";
  EXPECT_EQ(cells[0].vectorCell, vectorOfBase);

  // A null word as the type argument asks for Vector.<*>, which belongs to the third entry.
  const ArgSlot ofAny[1] = {0};
  const Atom anyVector = aotCallValueToAtom(f.script, vector, word({kObj}), ofAny);
  EXPECT_EQ(cells[2].vectorCell, atom::pointer<ClassClosure>(anyVector)->itraits()) << "Vector.<*>";

  // Errors fill nothing.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  // Vector takes exactly one type argument. Passing Sub twice must raise 1128 before Sub's cell is
  // filled, although Sub has an entry in the table.
  const ArgSlot two[2] = {objWord(f.subClass), objWord(f.subClass)};
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallValueToAtom(f.script, vector, word({kObj, kObj}), two));
            }).id,
            1128);
  EXPECT_EQ(cells[1].vectorCell, nullptr);
  // A null value and an ordinary class both fail with 1127: being a class is not enough, the value
  // must accept type arguments.
  for (ScriptObject* notFactory : {static_cast<ScriptObject*>(nullptr), static_cast<ScriptObject*>(f.baseClass)}) {
    EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
                static_cast<void>(aotCallValueToObj(f.script, notFactory, word({kObj}), ofBase));
              }).message,
              "Error #1127: Type application attempted on a non-parameterized type.");
  }
  f.core->setDebugger(nullptr);

  // A table without a Vector.<*> entry: that application fills nothing.
  AotVectorTypeCell typed[1] = {{nullptr, &f.baseCells[1]}};
  // Replaces the three-entry table, so the fills below can only go to this one.
  aotSetVectorTypeCells(typed, 1);
  static_cast<void>(aotCallValueToAtom(f.script, vector, word({kObj}), ofAny));
  EXPECT_EQ(typed[0].vectorCell, nullptr);
  // The setter takes no core, so the table is not tied to this fixture. It is taken away again
  // because the entries are locals of this test.
  aotSetVectorTypeCells(nullptr, 0);
}

// The name index decides the kind of scope: 0 gives a plain object, any other name used here gives
// a scope with one slot and traits of its own. The slot's type comes from the description pointer,
// where null means untyped.
TEST(ObjectCreationTest, CatchScopes) {
  CallsFixture f;
  ScriptObject* plain = aotNewCatchScope(f.script, 0, nullptr);
  EXPECT_EQ(plain->traits(), f.core->builtinTraits(BuiltinType::Object)) << "a clause without a variable";

  const std::uint32_t v = f.mn("v");
  ScriptObject* scope = aotNewCatchScope(f.script, v, nullptr);
  Traits* traits = scope->traits();
  EXPECT_EQ(traits->posType(), TraitsPosType::Catch);
  EXPECT_EQ(scope->getDelegate(), nullptr) << "no prototype";
  EXPECT_NE(aotNewCatchScope(f.script, v, nullptr)->traits(), traits) << "new traits for every scope";
  EXPECT_EQ(traits->getTraitsBindings()->slotType(0), nullptr) << "no description: any value";
  // The untyped slot takes a string, and the value is then found through an ordinary lookup by
  // name.
  f.setPublic(scope, "v", vm_test::str(f.core, "e"));
  EXPECT_EQ(vm_test::text(f.core->atomToString(f.toplevel->getPublicProperty(scope->toAtom(), f.core->internStringLatin1("v")))), "e");

  // A description inside the block's bytes names the slot's type by the type
  // index it holds there.
  const std::uint32_t intName = f.mn("int");
  // Indices from 0x80 up take more than one byte in the block's encoding, and the search below
  // looks for a single byte.
  ASSERT_LT(intName, 0x80u) << "a one-byte index";
  const std::uint8_t* code = f.pool->codeStart();
  // Any byte in the block equal to the index of int will do as a description, because only the
  // index read at that position matters. The pointer has to lie inside the block's bytes, so a
  // local copy would not serve.
  const std::uint8_t* at = std::find(code + 1, code + f.pool->codeLength(), std::uint8_t(intName));
  ASSERT_NE(at, code + f.pool->codeLength());
  const Atom typed = aotNewCatchScopeToAtom(f.script, v, at);
  EXPECT_EQ(atom::pointer<ScriptObject>(typed)->traits()->getTraitsBindings()->slotType(0),
            f.core->builtinTraits(BuiltinType::Int));
}

// What callee becomes depends on the kind of method behind the environment. A method has no
// function object of its own, so a closure bound to the receiver is stored; a nested function
// stores the very object it was made as.
TEST(ObjectCreationTest, ArgumentsCalleeAndTheGlobalScope) {
  CallsFixture f;
  ScriptObject* base = f.make(f.baseClass);
  MethodEnv* twice = f.methodEnv(f.baseClass, "twice");
  const Atom callee = f.core->constantString(DudCore::kCallee)->toAtom();

  // A method: itself bound to the receiver.
  ArrayObject* arguments = f.kept.keep(f.toplevel->newArray(0));
  aotSetArgumentsCallee(twice, arguments, base->toAtom());
  ScriptObject* bound = atom::pointer<ScriptObject>(arguments->getAtomProperty(callee));
  ASSERT_TRUE(bound->isMethodClosure());
  EXPECT_EQ(bound->getCallMethodEnv(), twice);
  EXPECT_FALSE(arguments->getAtomPropertyIsEnumerable(callee));
  // The call passes undefined as this, yet the method sees base: the binding wins over the word
  // given. The argument 7 still arrives and comes back as 14.
  const ArgSlot seven[2] = {atom::kUndefined, slotFromInt32(7)};
  EXPECT_EQ(aotCallFunctionObj(f.script, bound, word({kAny, kInt}), seven), atom::fromInteger(14));
  EXPECT_EQ(g_seen.receiver, base) << "called on the receiver it was bound to";

  // A nested function: its function object.
  ScriptObject* fn = f.function(atom::fromInteger(1));
  ArrayObject* nestedArguments = f.kept.keep(f.toplevel->newArray(0));
  // The function object is found from its environment alone, since the receiver given here is
  // undefined.
  aotSetArgumentsCallee(fn->getCallMethodEnv(), nestedArguments, atom::kUndefined);
  EXPECT_EQ(nestedArguments->getAtomProperty(callee), fn->toAtom());

  // A class method and the script's own environment lead to the same global object.
  EXPECT_EQ(aotGetGlobalScope(twice), f.global);
  EXPECT_EQ(aotGetGlobalScope(f.script), f.global);
}

// The function returns its innermost scope value, so getting the with object back shows that the
// value was captured. The chain must also mark that scope as a with scope.
TEST(ObjectCreationTest, ANestedFunctionMadeInsideWithSeesTheWithObject) {
  CallsFixture f;
  ScriptObject* with = f.objectWith("w", atom::fromInteger(9));
  // The only scope has no type cell.
  Traits** const scopeTypes[1] = {nullptr};
  const Atom values[1] = {with->toAtom()};
  Traits* cell = nullptr;
  // This call passes a cell of its own, separate from the fixture's functionCell.
  ScriptObject* fn = f.kept.keep(aotNewFunction(f.script, &cell, scopeTypes, 1, 1, values, f.nestedIndex));
  const ScopeTypeChain* chain = f.pool->methods.get(f.nestedIndex)->declaringScope();
  ASSERT_NE(chain, nullptr);
  EXPECT_TRUE(chain->isWith(chain->size() - 1)) << "the innermost scope is a with scope";
  const ArgSlot self[1] = {atom::kUndefined};
  EXPECT_EQ(aotCallFunctionObj(f.script, fn, word({kAny}), self), with->toAtom()) << "its innermost scope value";
}

// Two scripts: the first defines interface I, the main one class C
// implementing it. The first script's initialiser records whether C exists.
struct InterfaceScript {
  // The initialiser is a plain function with a fixed signature, so it reports what it saw through
  // static members.
  static inline int runs = 0;
  static inline Traits** classCell = nullptr;
  static inline bool classMadeBefore = false;
  static Atom init(MethodEnv*, Atom) {
    ++runs;
    // The cell is filled once C's type exists, so a null here means the script ran early enough.
    // The pointer must be set before the script can run.
    classMadeBefore = *classCell != nullptr;
    return atom::kUndefined;
  }
};

// Builds a block of two scripts, readies the second and makes C from it. Nothing in the test runs
// the first script directly, so a run count of 1 can only come from making the class, which needs
// interface I.
TEST(ObjectCreationTest, MakingAClassRunsTheScriptOfItsInterfaceFirst) {
  vm_test::ToplevelFixture f;
  const abc::Ns pub{abc::NsKind::Package, ""};
  abc::AbcFile file;
  file.methods.resize(6);  // 0, 1: script initialisers; 2, 3: I's; 4, 5: C's
  abc::Instance i;
  i.name = abc::qname(pub, "I");
  i.flags = abc::kClassInterface;
  i.iinit = 2;
  abc::Instance c;
  c.name = abc::qname(pub, "C");
  c.super = abc::qname(pub, "Object");
  c.interfaces = {abc::qname(pub, "I")};
  c.iinit = 4;
  file.instances = {i, c};
  // The static initialisers are methods 3 and 5, beside the instance initialisers 2 and 4 set
  // above.
  file.classes = {abc::Class{3, {}}, abc::Class{5, {}}};
  auto classTrait = [&](const char* name, std::uint32_t index) {
    abc::Trait t;
    t.name = abc::qname(pub, name);
    t.kind = abc::TraitKind::Class;
    t.index = index;
    return t;
  };
  // Script 0 has method 0 as its initialiser and defines I; script 1 has method 1 and defines C.
  file.scripts = {abc::Script{0, {classTrait("I", 0)}}, abc::Script{1, {classTrait("C", 1)}}};
  std::vector<CompiledMethodEntry> code(6, {reinterpret_cast<CodeAddress>(&vm_test::fixtureNoCode), &vm_test::fixtureNoCall});
  code[0] = compiled(&InterfaceScript::init, &entryAtomToAtom);
  vm_test::FixtureRecord record(abc::emitAbc(file).bytes, code, 2);
  const CompiledAbcInfo* records[] = {&record.info};
  setLoadableRecords(f.core, records, 1);
  PoolObject* pool = f.kept.keepPlain(vm_test::loadContent(f, record.stub()));
  // The list of records is a local array and is needed only while the content loads, so it is
  // withdrawn right after.
  setLoadableRecords(f.core, nullptr, 0);
  auto* domainEnv = f.kept.keepPlain(new (f.gc) DomainEnv(f.core, pool->domain(), f.toplevel->abcEnv()->domainEnv()));
  Toplevel* top = f.toplevel;
  ScriptEnv* main = f.kept.keepPlain(f.core->prepareAbcScripts(pool, domainEnv, top, nullptr));
  ScriptObject* global = f.kept.keep(main->initGlobal());

  Traits* cells[2] = {};
  // Reset just before the class is made, so that only runs caused by aotNewClass are counted.
  InterfaceScript::runs = 0;
  InterfaceScript::classCell = &cells[0];
  Traits* scriptType = global->traits();
  Traits* objectType = f.toplevel->objectClass()->vtable()->traits();
  // The scope types are passed as addresses of cells, in the same order as the values: the global
  // object first, then the Object class.
  Traits** const scopeTypes[2] = {&scriptType, &objectType};
  const Atom values[2] = {global->toAtom(), f.toplevel->objectClass()->toAtom()};
  ClassClosure* made = f.kept.keep(aotNewClass(main, &cells[0], &cells[1], scopeTypes, 2, 0, values,
                                               f.toplevel->objectClass(), 1));
  EXPECT_EQ(InterfaceScript::runs, 1);
  EXPECT_FALSE(InterfaceScript::classMadeBefore) << "the interface's script runs before the class exists";
  EXPECT_EQ(made->ivtable()->traits(), cells[1]);
}

}  // namespace
