// tests/vm/core/traits_resolution_test.cpp: resolution of a type: the slot
// default code put in front of an initializer without native or compiled
// code, dynamic tables, and supertypes (interfaces first) resolved before
// their subtypes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vm/core/object_model_test_support.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/method_info.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;
using vm_test::slotTrait;

// The code of a generated body (after max_stack, locals, scope depths and
// the code length, which are single bytes here).
std::vector<std::uint8_t> codeOf(const MethodInfo* m) {
  // Null when resolution generated nothing, and the result is then empty. Byte 4 is the code
  // length; reading it as one byte holds only for code shorter than 128 bytes.
  const std::uint8_t* body = m->generatedBody();
  if (body == nullptr) return {};
  return std::vector<std::uint8_t>(body + 5, body + 5 + body[4]);
}

TEST(TraitsResolutionTest, SlotDefaultsBecomeCodeBeforeTheInitializer) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  vm_test::BlockBuilder b;
  // Zero defaults only: no code.
  const std::uint32_t zeros = b.addClass("Zeros", "Object",
                                         {slotTrait("i", "int", 0, abc::Value::integer(0)),
                                          slotTrait("f", "Boolean", 0, abc::Value::boolean(false)),
                                          slotTrait("o", "Zeros", 0, abc::Value::null()),
                                          slotTrait("z", "Number", 0, abc::Value::number(-0.0))});
  // Defaults that need code, in an initializer with ABC code that starts by
  // calling the base constructor.
  const std::uint32_t typed = b.addClass("Typed", "Object",
                                         {slotTrait("any", ""), slotTrait("obj", "Object"), slotTrait("n", "Number"),
                                          slotTrait("k", "int", 0, abc::Value::integer(5))});
  // No initializer code at all: a method is made for the defaults.
  const std::uint32_t compiled = b.addClass("Compiled", "Object", {slotTrait("n", "Number")});
  abc::AbcFile& file = b.file();
  // The index of the initializer method, needed to give it the hand-written body below.
  const std::uint32_t typedInit = file.instances[typed].iinit;
  // Takes away the initializer code of Typed first, so that the body pushed below is the only one
  // it has.
  b.withoutCode(typedInit);
  b.withoutCode(file.instances[zeros].iinit);
  // Declares a max_stack of 1, which is too little for storing a default; that is what makes the
  // check for 2 below meaningful.
  file.bodies.push_back(abc::MethodBody{typedInit, 1, 1, 0, 1, {0x49, 0x00, 0x47}, {}, {}});
  PoolObject* pool = kept.keepPlain(b.load(f));

  Traits* tz = vm_test::instanceTraits(pool, zeros);
  tz->resolveSignatures(toplevel);
  // The memory of a new object is already right for these values; even the default of -0.0 counts
  // as zero and gets no code.
  EXPECT_EQ(tz->init()->generatedBody(), nullptr);

  Traits* tt = vm_test::instanceTraits(pool, typed);
  tt->resolveSignatures(toplevel);
  MethodInfo* init = tt->init();
  ASSERT_NE(init->generatedBody(), nullptr);
  // Storing a slot needs the object and the value on the stack together, so the declared 1 is not
  // enough.
  EXPECT_EQ(init->generatedBody()[0], 2) << "max_stack raised to 2";
  const std::vector<std::uint8_t> code = codeOf(init);
  ASSERT_GE(code.size(), 14u);
  const std::vector<std::uint8_t> defaults(code.begin(), code.begin() + 13);
  const std::uint8_t any = 1, obj = 2, n = 3, k = 4;  // slot ids (index + 1)
  // One leading byte and three groups of four, 13 in all. Each group pushes the object and then
  // the value and stores it in the slot whose id ends the group; the groups follow the declaration
  // order.
  EXPECT_EQ(defaults, (std::vector<std::uint8_t>{0x49, 0xD0, 0x21, 0x6D, any, 0xD0, 0x20, 0x6D, obj, 0xD0, 0x28, 0x6D, n}));
  // The int default takes five bytes, because its push has an operand: the constant's index at
  // code[15], which is not compared. The group therefore runs from 13 to 17.
  EXPECT_EQ(code[13], 0xD0);
  EXPECT_EQ(code[14], 0x2D) << "pushint of the constant";
  EXPECT_EQ(code[16], 0x6D);
  EXPECT_EQ(code[17], k);
  ASSERT_EQ(code[18], 0xEE) << "then the initializer's own code, past its constructsuper";
  std::size_t at = 19;
  // Reads a variable-length number at the shared position and moves past it, seven bits for each
  // byte until the high bit is clear. at() throws when the code ends too early, so nothing outside
  // is read.
  auto u30 = [&] {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = code.at(at++);
      v |= std::uint32_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return v;
    }
  };
  // An offset from the start of the pool's code: the generated body refers to the original bytes
  // and does not copy them.
  const std::uint32_t position = u30();
  EXPECT_EQ(u30(), 2u) << "two bytes of it remain";
  // Nothing may follow the reference to the original code.
  EXPECT_EQ(at, code.size());
  EXPECT_EQ(pool->codeStart()[position], 0x00);
  EXPECT_EQ(pool->codeStart()[position + 1], 0x47);
  // The signature must report the raised value as well, not the 1 of the original body.
  EXPECT_EQ(init->getMethodSignature()->maxStack(), 2);

  Traits* tc = vm_test::instanceTraits(pool, compiled);
  tc->resolveSignatures(toplevel);
  EXPECT_EQ(tc->init()->generatedBody(), nullptr) << "a compiled initializer stores its own defaults";
}

TEST(TraitsResolutionTest, TablesAndResolutionOrder) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  vm_test::BlockBuilder b;
  const std::uint32_t i = b.addClass("I", "", {b.methodTrait("m", abc::TraitKind::Method, b.method("m"))},
                                     abc::kClassInterface);
  const std::uint32_t sealed = b.addClass("Sealed", "Object", {slotTrait("a", "int")}, abc::kClassSealed, {"I"},
                                          {});
  const std::uint32_t dyn = b.addClass("Dyn", "Sealed", {slotTrait("b", "String")}, 0);
  const std::uint32_t after = b.addClass("After", "Dyn", {slotTrait("c", "int")});
  // Added through the file because the class was made without it; this has to happen before load.
  b.file().instances[sealed].traits.push_back(b.methodTrait("m", abc::TraitKind::Method, b.method("m")));
  PoolObject* pool = kept.keepPlain(b.load(f));
  Traits* ti = vm_test::instanceTraits(pool, i);
  Traits* ts = vm_test::instanceTraits(pool, sealed);
  Traits* td = vm_test::instanceTraits(pool, dyn);
  Traits* ta = vm_test::instanceTraits(pool, after);
  ta->resolveSignatures(toplevel);
  for (Traits* t : {ti, ts, td, ta}) EXPECT_TRUE(t->isResolved());
  EXPECT_EQ(ts->hashtableOffset(), 0u) << "sealed";
  EXPECT_NE(td->hashtableOffset(), 0u) << "a dynamic subclass of a sealed class has a table";
  // The table is the last thing in the instance, right behind the slots.
  EXPECT_EQ(td->totalSize(), td->hashtableOffset() + sizeof(InlineHashtable));
  EXPECT_NE(ta->hashtableOffset(), 0u) << "a sealed subclass of a dynamic class keeps one";
  // The slots of a subclass start where its base's table was.
  const std::uint32_t c = binding::index(ta->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1("c")));
  // After's slots begin at the offset where Dyn has its table, so After's own table has to sit
  // further back. An offset taken from the base's traits is therefore wrong for its subclass.
  EXPECT_EQ(layoutOffset(ta->getTraitsBindings()->slotLayout(c)), td->hashtableOffset());

  // Resolving a class first resolves the interfaces it implements.
  TraitsWorkList order(f.gc);
  ts->insertBeforeSubtypes(order);
  ti->insertBeforeSubtypes(order);
  ASSERT_EQ(order.length(), 2u);
  EXPECT_EQ(order.get(0), ti);
  EXPECT_EQ(order.get(1), ts);
}

}  // namespace
