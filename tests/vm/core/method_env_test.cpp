// tests/vm/core/method_env_test.cpp: calls through method environments:
// argument counts and their error, the coercion of arguments by declared
// type, the rest and `arguments` arrays, activations, and the refusals of
// methods without code, all raised as error objects of the toplevel.
#include "vm/core/method_env.h"

#include <gtest/gtest.h>

#include <vector>

#include "builtin/builtin_ids.h"
#include "builtin/builtin_offsets.h"
#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/core/array_object.h"
#include "vm/core/error_path.h"
#include "vm/core/function_object.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_info.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/invocation.h"

namespace {

using namespace zemplar;

// What the last call of a recording method received: its compiled argument
// list (receiver, parameters, then the rest or arguments array).
struct Received {
  // Slots are copied raw, not as atoms: how to read one depends on the declared type. The receiver
  // is at 0, so the first parameter is at 1.
  std::vector<ArgSlot> list;
};
// Overwritten by each call that reaches recordingEntry. A call refused before that leaves the
// former list here, so the tests read it straight after a call that succeeds.
Received g_received;

// Only lends its address to kRecording. recordingEntry ignores the code address it is given, so
// this body does not run through it.
void recordingFunction() {}
// Stands in for compiled code: it runs nothing and copies the list that the invocation built,
// after counting and coercion, for the test to inspect.
std::uint64_t recordingEntry(CodeAddress, MethodEnv* env, const ArgSlot* list) {
  const MethodSignature* s = env->method()->getMethodSignature(env->toplevel());
  const bool array = env->method()->hasFlag(MethodInfo::kNeedRest | MethodInfo::kNeedArguments);
  // The list carries no length, so it is worked out from the signature: the receiver, the declared
  // parameters, and one array if either flag is set. For "rest" that is 1 + 1 + 1 = 3 slots, for
  // "args" 0 + 1 + 1 = 2. A count too high would read past the list.
  g_received.list.assign(list, list + s->paramCount() + 1 + (array ? 1 : 0));
  return atom::kUndefined;
}
const CompiledMethodEntry kRecording{reinterpret_cast<CodeAddress>(&recordingFunction), &recordingEntry};

// A class Rec of recording methods, with a vtable in the test's toplevel.
class RecFixture : public vm_test::ToplevelFixture {
 public:
  // Builds the block completely, loads it, then makes by hand what a call needs: resolved
  // signatures, a vtable linked to a scope chain, and one instance as receiver. Each step uses the
  // result of the one before it.
  RecFixture() {
    vm_test::BlockBuilder& b = builder;
    // The method index ties three things together: the flags in the block's method record, the
    // recording entry bound to it, and the trait that makes it findable by name in Rec.
    auto add = [&](const char* name, std::vector<std::string> params, std::uint8_t flags = 0) {
      const std::uint32_t m = b.method(name, "", params);
      b.file().methods[m].flags |= flags;
      b.bind(m, kRecording);
      traits.push_back(b.methodTrait(name, abc::TraitKind::Method, m));
      return m;
    };
    add("one", {"int"});
    add("rest", {"int"}, abc::kNeedRest);
    // No declared parameters, so the arguments array comes directly after the receiver, at index 1
    // of the list.
    add("args", {}, abc::kNeedArguments);
    add("typed", {"Object", "String", "Array"});
    // Not made through add, which would bind it to kRecording: this method must have no code at
    // all, so that calling it is refused.
    const std::uint32_t none = b.method("none");
    b.withoutCode(none);
    traits.push_back(b.methodTrait("none", abc::TraitKind::Method, none));
    // Comes after the last push_back, so that the class is given all five traits.
    b.addClass("Rec", "Object", traits);
    PoolObject* pool = b.load(*this);
    // Rec is the only class this fixture adds to the block, hence index 0.
    rec = vm_test::instanceTraits(pool, 0);
    rec->resolveSignatures(toplevel);
    vtable = core->createVTable(rec, toplevel->objectVTable(), toplevel);
    kept.keepPlain(vtable);
    ScopeTypeChain* types = ScopeTypeChain::make(gc, rec, nullptr, nullptr, nullptr);
    // The scope chain refers to the vtable, so it can only be made and linked once the vtable
    // exists; the instance is created after that.
    vtable->link(ScopeChain::make(gc, vtable, nullptr, types, nullptr, core->publicNamespace()));
    object = kept.keep(core->createObject(vtable, nullptr));
  }
  MethodEnv* env(const char* name) {
    // The binding found by name holds the method's index, which selects the environment in the
    // vtable. Nothing checks for a name that is not found, so pass only names the constructor
    // added.
    const Binding b = rec->getTraitsBindings()->lookupBindingByName(core->internStringLatin1(name));
    return vtable->methodEnv(binding::index(b));
  }
  // Calls the method with the arguments; the receiver is the Rec object.
  Atom call(const char* name, std::vector<Atom> args) {
    args.insert(args.begin(), object->toAtom());
    // The count leaves out the receiver, though the array starts with it: two arguments make a
    // vector of three atoms and a count of 2.
    return env(name)->invokeAtoms(std::int32_t(args.size() - 1), args.data());
  }

  // The loaded pool reads the block's bytes, which the builder keeps.
  vm_test::BlockBuilder builder;
  std::vector<abc::Trait> traits;
  Traits* rec = nullptr;
  VTable* vtable = nullptr;
  ScriptObject* object = nullptr;
};

TEST(MethodEnvTest, ArgumentCountsAreCheckedBeforeAnyCoercion) {
  RecFixture f;
  // With a debugger set, messages carry their full text, which the cases below compare. It is
  // taken away again before the last check.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  struct Case {
    const char* name;
    const char* method;
    std::vector<Atom> args;
    const char* message;  // empty: the call succeeds
  };
  // The expected number counts declared parameters only. "rest" with three arguments passes, as
  // the two extra ones go into its array, but with none it still lacks its one parameter.
  const Case cases[] = {
      {"too_few", "one", {}, "Error #1063: Argument count mismatch on Rec/one. Expected 1, got 0."},
      {"exact", "one", {atom::fromInteger(1)}, ""},
      {"too_many", "one", {atom::fromInteger(1), atom::fromInteger(2)},
       "Error #1063: Argument count mismatch on Rec/one. Expected 1, got 2."},
      {"rest_takes_more", "rest", {atom::fromInteger(1), atom::fromInteger(2), atom::fromInteger(3)}, ""},
      {"rest_needs_its_parameter", "rest", {}, "Error #1063: Argument count mismatch on Rec/rest. Expected 1, got 0."},
      {"arguments_take_any_number", "args", {atom::kTrue, atom::kFalse}, ""},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { f.call(c.method, c.args); });
    if (c.message[0] == '\0') {
      EXPECT_FALSE(e.thrown) << c.name;
      continue;
    }
    EXPECT_EQ(e.className, "ArgumentError") << c.name;
    EXPECT_EQ(e.id, 1063) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
  }
  f.core->setDebugger(nullptr);
  // Without a debugger the message is the id alone.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { f.call("one", {}); }).message, "Error #1063");
}

TEST(MethodEnvTest, RestAndArgumentsArraysHoldWhatIsLeftOver) {
  RecFixture f;
  auto arrayOf = [&](ArgSlot s) { return slotToPointer<ArrayObject>(s); };

  f.call("rest", {atom::fromInteger(7)});
  // The receiver, the int parameter and the rest array: the array has its slot even though the 7
  // used up the only argument.
  ASSERT_EQ(g_received.list.size(), 3u);
  ArrayObject* rest = arrayOf(g_received.list[2]);
  ASSERT_NE(rest, nullptr) << "an empty rest array, never none";
  EXPECT_EQ(rest->getLength(), 0u);
  EXPECT_EQ(slotToInt32(g_received.list[1]), 7);

  // The 7 goes to the declared parameter, so element 0 of the rest array is the second argument.
  f.call("rest", {atom::fromInteger(7), atom::kTrue, atom::fromInteger(9)});
  rest = arrayOf(g_received.list[2]);
  ASSERT_EQ(rest->getLength(), 2u);
  EXPECT_EQ(rest->getUintProperty(0), atom::kTrue);
  EXPECT_EQ(rest->getUintProperty(1), atom::fromInteger(9));

  f.call("args", {});
  ArrayObject* arguments = arrayOf(g_received.list[1]);
  ASSERT_NE(arguments, nullptr);
  EXPECT_EQ(arguments->getLength(), 0u);

  // With no parameters declared, both arguments land in the array: true at 0 and 3 at 1.
  f.call("args", {atom::kTrue, atom::fromInteger(3)});
  arguments = arrayOf(g_received.list[1]);
  ASSERT_EQ(arguments->getLength(), 2u);
  EXPECT_EQ(arguments->getUintProperty(1), atom::fromInteger(3));
  // callee: the bound method of the receiver, not enumerable.
  const Atom callee = f.core->constantString(DudCore::kCallee)->toAtom();
  const Atom closure = arguments->getAtomProperty(callee);
  ASSERT_TRUE(atom::isNonNull(closure, AtomKind::Object));
  EXPECT_TRUE(atom::pointer<ScriptObject>(closure)->isMethodClosure());
  EXPECT_EQ(static_cast<MethodClosure*>(atom::pointer<ScriptObject>(closure))->savedReceiver(), f.object->toAtom());
  EXPECT_FALSE(arguments->getAtomPropertyIsEnumerable(callee));
}

TEST(MethodEnvTest, ArgumentsAreCoercedToTheirDeclaredTypes) {
  RecFixture f;
  ArrayObject* array = f.toplevel->arrayClass()->newArray(0);
  f.call("typed", {atom::kUndefined, atom::kUndefined, atom::kUndefined});
  // A slot of type Object holds an atom, so its null is the null atom. String and Array slots hold
  // bare pointers, so theirs is 0.
  EXPECT_EQ(g_received.list[1], atom::kNullObject) << "undefined to Object is null";
  EXPECT_EQ(g_received.list[2], 0u) << "undefined to String is a null String";
  EXPECT_EQ(g_received.list[3], 0u) << "undefined to a class type is a null pointer";
  // The same integer takes two forms: unchanged as an atom for Object, converted to the text "5"
  // for String. The array passes through as the same pointer, not a copy.
  f.call("typed", {atom::fromInteger(5), atom::fromInteger(5), array->toAtom()});
  EXPECT_EQ(g_received.list[1], atom::fromInteger(5));
  EXPECT_EQ(vm_test::text(slotToPointer<String>(g_received.list[2])), "5");
  EXPECT_EQ(slotToPointer<ArrayObject>(g_received.list[3]), array);
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] {
    // Only the third argument cannot be converted, as the message shows by naming "x" and Array.
    f.call("typed", {atom::kNullObject, atom::kNullObject, vm_test::str(f.core, "x")});
  });
  f.core->setDebugger(nullptr);
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1034);
  EXPECT_EQ(e.message, "Error #1034: Type Coercion failed: cannot convert \"x\" to Array.");

  // A vector of any class is a Vector.<*> (the types that take subtypes);
  // only a Vector.<int> is a Vector.<int> (the types that take themselves).
  MethodEnv* env = f.env("typed");
  auto* vectors = static_cast<VectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::Vector));
  ObjectVectorObject* ofArrays = vectors->newVector(f.toplevel->arrayClass(), 0);
  auto* ints = static_cast<IntVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorInt))->newVector(1);
  Traits* anyVector = f.core->builtinTraits(BuiltinType::VectorObject);
  Traits* intVector = f.core->builtinTraits(BuiltinType::VectorInt);
  // Calls the conversion directly, since no method of Rec declares a vector type. An accepted
  // vector must come back as the same object.
  EXPECT_EQ(atomToSlot(env, ofArrays->toAtom(), anyVector), slotFromPointer(ofArrays));
  EXPECT_EQ(atomToSlot(env, ints->toAtom(), intVector), slotFromPointer(ints));
  struct Case {
    const char* name;
    Atom value;
    Traits* type;
  };
  const Case refused[] = {
      {"array_for_any_vector", array->toAtom(), anyVector},
      {"object_vector_for_int_vector", ofArrays->toAtom(), intVector},
      {"string_for_namespace", vm_test::str(f.core, "x"), f.core->builtinTraits(BuiltinType::Namespace)},
  };
  for (const Case& c : refused) {
    const vm_test::ThrownError r = vm_test::thrownBy(f.core, [&] { static_cast<void>(atomToSlot(env, c.value, c.type)); });
    EXPECT_EQ(r.className, "TypeError") << c.name;
    EXPECT_EQ(r.id, 1034) << c.name;
  }
}

TEST(MethodEnvTest, MethodsWithoutCodeAndBadBlocksAreRefusedWithErrorObjects) {
  RecFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { f.call("none", {}); });
  EXPECT_EQ(e.className, "VerifyError");
  EXPECT_EQ(e.id, 1001) << "no body to verify";
  EXPECT_EQ(e.message, "Error #1001: The method Rec/none is not implemented.");

  // A block that arrives as content must be a stub naming a loadable record.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t id;
    const char* message;
  };
  const char* const outOfBounds = "Error #1107: The ABC data is corrupt, attempt to read out of bounds.";
  // The version comes first, minor before major, low byte first: 0x0F 0x00 is 15 and 0x2E 0x00 is
  // 46, as the last message reports. "three_bytes" ends in the middle of the major version.
  const Case blocks[] = {
      {"three_bytes", {0x10, 0x00, 0x2E}, 1107, outOfBounds},
      {"not_a_stub", {0x10, 0x00, 0x2E, 0x00, 0x00}, 1107, outOfBounds},
      {"unknown_digest", std::vector<std::uint8_t>(24, 0), 1107, outOfBounds},
      {"version_46_15", {0x0F, 0x00, 0x2E, 0x00, 0x00}, 1042,
       "Error #1042: Not an ABC file.  major_version=46 minor_version=15."},
  };
  for (const Case& c : blocks) {
    e = vm_test::thrownBy(f.core, [&] {
      auto* code = new (f.gc, 0) ConstDataScriptBufferImpl(c.bytes.data(), c.bytes.size());
      auto* domain = new (f.gc) Domain(f.core, f.builtinDomain());
      static_cast<void>(loadAbcBlock(f.core, code, f.toplevel, domain, nullptr, f.core->currentApi()));
    });
    EXPECT_EQ(e.className, "VerifyError") << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
  }

  // The readers that run without a toplevel (the lazy parts of a block)
  // raise for the running code: an error object its handlers can catch.
  e = vm_test::thrownBy(f.core, [&] {
    MethodFrame frame;
    // raiseError gets no toplevel below, so a method of this toplevel must be running for the
    // error object to be made. Entering a frame for "one" provides that.
    aotEnterFrame(f.env("one"), &frame);
    raiseError(f.core, nullptr, ErrorKind::VerifyError, 1107);
  });
  EXPECT_EQ(e.className, "VerifyError");
  EXPECT_EQ(e.message, outOfBounds);
  f.core->setDebugger(nullptr);
  // The frame was a local of the lambda, left by the throw with no call to unlink it. Had the
  // chain not been restored, it would still point into dead stack memory.
  EXPECT_EQ(f.core->frames().methodFrames, nullptr) << "the catch restored the frame chain";
}

TEST(MethodEnvTest, ActivationsAreInitialisedAndKeptWithTheClosureTable) {
  vm_test::ToplevelFixture f;
  ClassClosure* error = f.toplevel->errorClass();
  // The vtable of the class closure itself, not of its instances, because throwError is a static
  // method of Error.
  VTable* cv = error->vtable();
  const Binding b = cv->traits()->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1("throwError"));
  MethodEnv* env = cv->methodEnv(binding::index(b));
  ASSERT_NE(env, nullptr);
  // Table first, activation second: one pair holds both.
  WeakKeyHashtable* table = env->getMethodClosureTable();
  ScriptObject* activation = env->newActivation();
  // Asked for again after the activation was made: adding the second must not drop or replace the
  // table already held.
  EXPECT_EQ(env->getMethodClosureTable(), table);
  EXPECT_EQ(env->getActivationVTable(), activation->vtable());
  // The activation initialiser stored the untyped slot's undefined; the
  // typed slots hold their zero states.
  auto at = [&](std::size_t offset) { return *reinterpret_cast<Atom*>(reinterpret_cast<char*>(activation) + offset); };
  // Reads the slot's raw word at its byte offset from the start of the object, without going
  // through a property lookup, so the stored bits themselves are compared.
  EXPECT_EQ(at(aot::builtin::offset::Error_s_throwError_f), atom::kUndefined);
  EXPECT_EQ(at(aot::builtin::offset::Error_s_throwError_type), 0u);
  EXPECT_EQ(env->newActivation()->vtable(), activation->vtable()) << "one activation vtable per environment";
}

}  // namespace
