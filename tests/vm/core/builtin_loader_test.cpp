// tests/vm/core/builtin_loader_test.cpp: the core reads the builtin block that
// declc generates: its 34 classes in their fixed order, its six scripts, and
// every method bound to its native record, its compiled function or the
// entry that refuses calls with 1107.
#include "vm/core/builtin_loader.h"

#include <gtest/gtest.h>

#include "builtin/builtin_ids.h"
#include "builtin/builtin_tables.h"
#include "tests/vm/core/abc_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/traits.h"
#include "vm/core/vm_error.h"
#include "vm/runtime/invocation.h"

namespace {

using namespace zemplar;

TEST(BuiltinLoaderTest, ClassesScriptsAndBindingsOfTheBuiltinBlock) {
  vm_test::BuiltinCoreFixture f;
  PoolObject* pool = f.builtinPool();
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->isBuiltin());

  // The typed vector types are renamed once the core has taken them.
  const char* kNames[34] = {"Object", "Class", "Function", "Namespace", "Boolean", "Number", "int", "uint",
                            "String", "Array", "Vector", "Vector.<*>", "Vector.<int>", "Vector.<uint>",
                            "Vector.<Number>", "MethodClosure", "Math", "Error", "DefinitionError", "EvalError",
                            "RangeError", "ReferenceError", "SecurityError", "SyntaxError", "TypeError",
                            "URIError", "VerifyError", "UninitializedError", "ArgumentError", "RegExp", "Date",
                            "XML", "XMLList", "QName"};
  // The counts are asserted, not just expected, because the loop and the checks after it index the
  // pool by fixed positions.
  ASSERT_EQ(pool->classes.length(), 34u);
  for (std::uint32_t i = 0; i < 34; ++i) {
    // The pool lists the class side; itraits leads to the instance side. The two names differ by a
    // "$", as in "int" and "int$", and the class initializer must name the class side as its
    // declaring type.
    Traits* ctraits = pool->classes.get(i);
    ASSERT_NE(ctraits->itraits(), nullptr) << i;
    EXPECT_EQ(vm_test::text(ctraits->itraits()->name()), kNames[i]) << "class " << i;
    EXPECT_EQ(vm_test::text(ctraits->name()), std::string(kNames[i]) + "$");
    EXPECT_EQ(ctraits->init()->declaringTraits(), ctraits);
  }
  // Spot checks that the core's type table agrees with positions in the block: Number is class 5
  // and Vector.<Number>, known as VectorDouble, is class 14. Void is not among the 34 classes, so
  // here it need only exist.
  EXPECT_EQ(f.core->builtinTraits(BuiltinType::Object), pool->classes.get(0)->itraits());
  EXPECT_EQ(f.core->builtinTraits(BuiltinType::Number), pool->classes.get(5)->itraits());
  EXPECT_EQ(f.core->builtinTraits(BuiltinType::VectorDouble), pool->classes.get(14)->itraits());
  ASSERT_NE(f.core->builtinTraits(BuiltinType::Void), nullptr);

  ASSERT_EQ(pool->scripts.length(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    // Compiled code's table must point at the same traits objects as the pool, so loading has to
    // fill in both.
    EXPECT_EQ(aot::builtin::compiledAbcInfo.scriptTraits[i], pool->scripts.get(i)) << "script " << i;
    EXPECT_TRUE(pool->scripts.get(i)->init()->hasFlag(MethodInfo::kBuiltin));
  }

  // Every method: its native record, its compiled function, or no code.
  std::vector<const NativeMethodEntry*> natives(pool->methods.length());
  for (const NativeMethodEntry* e = aot::builtin::nativeMethods; e->methodId != -1; ++e) natives[e->methodId] = e;
  std::uint32_t native = 0, compiled = 0, none = 0;
  ASSERT_EQ(pool->methods.length(), aot::builtin::kMethodCount);
  for (std::uint32_t i = 0; i < pool->methods.length(); ++i) {
    MethodInfo* m = pool->methods.get(i);
    EXPECT_TRUE(m->hasFlag(MethodInfo::kBuiltin));
    const CompiledMethodEntry* const c = aot::builtin::compiledAbcInfo.compiledMethod(i);
    // The native record is looked at first, so a method with both a record and a compiled function
    // counts as native, and must then not be marked compiled.
    if (natives[i] != nullptr) {
      ++native;
      EXPECT_EQ(m->thunk(), natives[i]->thunk) << i;
      EXPECT_FALSE(m->isCompiled());
    } else if (c != nullptr) {
      ++compiled;
      // A compiled method reports itself as native too; isNative alone cannot tell the two kinds
      // apart.
      EXPECT_TRUE(m->isCompiled() && m->isNative()) << i;
      EXPECT_EQ(m->handler(), c->function) << i;
      EXPECT_EQ(m->callEntry(), c->call) << i;
      EXPECT_EQ(m->thunk(), &invokeCompiledMethod) << "the builtin block reads Number only after its methods";
    } else {
      ++none;
      EXPECT_FALSE(m->isNative()) << i;
    }
  }
  EXPECT_EQ(native, 293u);
  EXPECT_EQ(compiled, 560u);
  // Since 293 + 560 is already 853, this also requires that no method is left without code. A
  // change to the builtin sources that adds or removes methods has to update these numbers.
  EXPECT_EQ(native + compiled + none, 853u);

  // Methods with an activation have it in the record: Error.throwError's
  // activation holds its closure's slot.
  const std::uint32_t throwError = aot::builtin::method::Error_s_throwError;
  MethodInfo* m = pool->methods.get(throwError);
  ASSERT_NE(m->activationTraits(), nullptr);
  EXPECT_EQ(aot::builtin::compiledAbcInfo.activationTraits[throwError], m->activationTraits());
  // Checks both directions over the whole table: a method that needs an activation has its traits
  // entered, and one that does not has a null entry.
  for (std::uint32_t i = 0; i < aot::builtin::kMethodCount; ++i)
    EXPECT_EQ(aot::builtin::compiledAbcInfo.activationTraits[i] != nullptr, pool->methods.get(i)->needsActivation())
        << i;
}

}  // namespace
