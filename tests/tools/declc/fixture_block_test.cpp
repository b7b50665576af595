// tests/tools/declc/fixture_block_test.cpp: the fixture block's generated code,
// compiled and linked against the runtime doubles: every row of the compiled,
// native, class and activation tables, the call entries and thunks behind
// them, pending stubs, generated bodies, the block record and its digest, and
// the generated files against their golden copies.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>

#include "fixture_compiled.h"
#include "fixture_ids.h"
#include "fixture_offsets.h"
#include "fixture_tables.h"
#include "tests/tools/declc/doubles/natives.h"
#include "tests/tools/tool_test_files.h"
#include "tools/abcwriter/abc_reader.h"

namespace {

using tool_test_files::kFixtureDir;
using tool_test_files::kGoldenDir;
using tool_test_files::readWholeFile;

namespace af = aot::fixture;
using zemplar::ArgSlot;
using zemplar::Atom;
using zemplar::CodeAddress;

// Each generated function has its own signature, so their addresses can only be compared once cast
// to one common type. Deducing F as the function type lets a single helper take them all.
template <class F>
CodeAddress address(F* f) {
  return reinterpret_cast<CodeAddress>(f);
}

// The block is parsed on the first call and kept in a static, so the references into it that tests
// hold stay valid. Lookups through it use what the bytes contain rather than the generated
// constants.
const abc::ReadResult& block() {
  static abc::ReadResult r = abc::readAbc({af::abcBytes, af::kAbcLength});
  return r;
}

// Pool index of a string, found by reading the bytes independently.
std::uint32_t poolString(const std::string& s) {
  // Index 0 means the string was not found. The check is an EXPECT because gtest's ASSERT macros
  // can only be used in functions that return void.
  std::uint32_t i = block().pools.stringIndex(s);
  EXPECT_NE(i, 0u) << s;
  return i;
}

// Tests compare the resulting pointers, so this works only while the double gives the same String
// object for the same pool index.
zemplar::String* pooled(const std::string& s) { return zemplar::aotPoolString(nullptr, poolString(s)); }

// Calls a compiled method through its table row, as typed code would be reached from an untyped
// list. The first slot is the receiver and the arguments follow it. The list is taken by value
// because the entry wants a mutable pointer, so nothing the callee does to it reaches the caller.
std::uint64_t callCompiled(std::uint32_t method, std::vector<ArgSlot> list) {
  const zemplar::CompiledMethodEntry* const e = af::compiledAbcInfo.compiledMethod(method);
  EXPECT_NE(e, nullptr);
  // The EXPECT above does not stop the function, so this return is what keeps a missing row from
  // being dereferenced.
  if (e == nullptr) return 0;
  zemplar::MethodEnv env;
  return e->call(e->function, &env, list.data());
}

// Finds the row by a linear search up to the terminator, whose methodId is -1, then calls its
// thunk. The args vector is a copy that dies on return, so a pointer into it that a native has
// recorded must not be read afterwards.
std::uint64_t callNative(std::uint32_t method, std::vector<ArgSlot> args) {
  for (const zemplar::NativeMethodEntry* e = af::nativeMethods; e->methodId != -1; ++e)
    if (e->methodId == static_cast<std::intptr_t>(method)) {
      zemplar::MethodEnv env;
      // The count passed to a thunk leaves out the receiver: the list {receiver, 7.9} gives 2 - 1
      // = 1. The list must therefore hold at least the receiver, or the count would be -1.
      return e->thunk(&env, static_cast<std::int32_t>(args.size()) - 1, args.data());
    }
  ADD_FAILURE() << "no native row for method " << method;
  return 0;
}

ArgSlot ptr(const void* p) { return zemplar::slotFromPointer(p); }
ArgSlot num(double d) { return zemplar::slotFromDouble(d); }
// The low three bits of an atom hold its type tag, and 2 marks a string. Elsewhere in these tests
// 1 marks an object, 3 a namespace, 6 an integer shifted left by three, and 7 a pointer to a
// double.
Atom stringAtom(zemplar::String* s) { return reinterpret_cast<Atom>(s) | 2; }

TEST(FixtureBlockTest, CompiledMethodTableHasOneRowPerMethod) {
  using namespace af::method;
  struct Row {
    const char* what;
    std::uint32_t method;
    CodeAddress function;  // null: no compiled function
  };
  // The rows stand in order of method id, because the loop below expects each id to equal its
  // position. A method added to the fixture needs its row at the same place, not at the end.
  const Row rows[] = {
      {"interface constructor", fixture_IShape_iinit, nullptr},
      {"interface method", fixture_IShape_area, nullptr},
      {"interface class initialiser", fixture_IShape_cinit, address(&af::fixture_IShape::cinit)},
      {"ctor_store constructor", fixture_Point2_iinit, address(&af::fixture_Point2::iinit)},
      {"empty recipe", fixture_Point2_reset, address(&af::fixture_Point2::reset)},
      {"const-only class initialiser", fixture_Point2_cinit, address(&af::fixture_Point2::cinit)},
      {"compiled constructor", fixture_Widget_iinit, address(&af::fixture_Widget::iinit)},
      {"native with rest", fixture_Widget_frob, nullptr},
      {"native", fixture_Widget_scaleBy, nullptr},
      {"forwarder", fixture_Widget_grow, address(&af::fixture_Widget::grow)},
      {"compiled method", fixture_Widget_area, address(&af::fixture_Widget::area)},
      {"compiled Boolean method", fixture_Widget_isBig, address(&af::fixture_Widget::isBig)},
      {"method with activation", fixture_Widget_sum, address(&af::fixture_Widget::sum)},
      {"closure", fixture_Widget_fn_add, address(&af::fixture_Widget::fn_add)},
      {"pending compiled", fixture_Widget_later, address(&af::fixture_Widget::later)},
      {"pending native", fixture_Widget_nativeLater, nullptr},
      {"slot getter", fixture_Widget_get_widgetSize, address(&af::fixture_Widget::get_widgetSize)},
      {"slot setter", fixture_Widget_set_widgetSize, address(&af::fixture_Widget::set_widgetSize)},
      {"native getter", fixture_Widget_get_count, nullptr},
      {"generated class initialiser", fixture_Widget_cinit, address(&af::fixture_Widget::cinit)},
      {"static native", fixture_Widget_s_make, nullptr},
      {"constructor of a pending class", fixture_Gadget_iinit, address(&af::fixture_Gadget::iinit)},
      {"native of a pending class", fixture_Gadget_spin, nullptr},
      {"class initialiser of a pending class", fixture_Gadget_cinit, address(&af::fixture_Gadget::cinit)},
      {"placeholder constructor", zemplar_reserved_R4_iinit, address(&af::zemplar_reserved_R4::iinit)},
      {"placeholder class initialiser", zemplar_reserved_R4_cinit, address(&af::zemplar_reserved_R4::cinit)},
      {"script initialiser", script_shapes_init, address(&af::script_shapes::init)},
      {"placeholder script initialiser", script_reserved_R4_init, address(&af::script_reserved_R4::init)},
      {"main script initialiser", script_fixture_init, address(&af::script_fixture::init)},
      {"package function", script_fixture_makeWidget, address(&af::script_fixture::makeWidget)},
      {"package native", script_fixture_widgetCount, nullptr},
  };
  // These two sizes are asserted first so that the loop covers the whole table and a missing row
  // cannot go unnoticed.
  ASSERT_EQ(std::size(rows), af::kMethodCount);
  ASSERT_EQ(af::compiledAbcInfo.compiledMethodCount, af::kMethodCount);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(r.method, i) << r.what;
    const zemplar::CompiledMethodEntry* const e = af::compiledAbcInfo.compiledMethod(r.method);
    // A method without compiled code may have no entry or an entry with a null function; both
    // count as null here.
    EXPECT_EQ(e != nullptr ? e->function : nullptr, r.function) << r.what;
    // The call entry must be present exactly when the function is, since callCompiled uses the two
    // together.
    EXPECT_EQ(e != nullptr && e->call != nullptr, r.function != nullptr) << r.what;
  }
}

TEST(FixtureBlockTest, CallEntriesPassTheCompiledListToTypedFunctions) {
  zemplar::WidgetObject w;
  zemplar::String* label = pooled("w");
  // The value 4 is the atom for undefined, which the call entry supplies because iinit itself
  // returns nothing.
  EXPECT_EQ(callCompiled(af::method::fixture_Widget_iinit, {ptr(&w), zemplar::slotFromInt32(9), ptr(label)}), 4u)
      << "a void function returns undefined";
  // The compiled constructor first stored the non-zero defaults.
  EXPECT_EQ(w.m_slots.size, 9);
  EXPECT_EQ(w.m_slots.label, label);
  // The body of iinit assigns only size and label after calling iinit_defaults, so extra, ratio
  // and _flag show what the generated defaults stored.
  EXPECT_EQ(w.m_slots.extra, 4u) << "untyped slot defaults to undefined";
  EXPECT_EQ(w.m_slots.ratio, 0.5);
  EXPECT_EQ(w.m_slots._flag, 1u);

  EXPECT_EQ(zemplar::slotToDouble(callCompiled(af::method::fixture_Widget_area, {ptr(&w), num(3), num(4)})), 12.0);
  EXPECT_EQ(zemplar::slotToInt32(callCompiled(af::method::fixture_Widget_get_widgetSize, {ptr(&w)})), 9);
  EXPECT_EQ(callCompiled(af::method::fixture_Widget_isBig, {ptr(&w), zemplar::slotFromUint32(8)}), 1u);
  // The limit has to stay unsigned: 9 > 4294967295 is false, whereas the same bits read as a
  // signed number would be -1 and the answer would turn to true.
  EXPECT_EQ(callCompiled(af::method::fixture_Widget_isBig, {ptr(&w), zemplar::slotFromUint32(0xFFFFFFFF)}), 0u);
  callCompiled(af::method::fixture_Widget_set_widgetSize, {ptr(&w), zemplar::slotFromInt32(-11)});
  EXPECT_EQ(w.m_slots.size, -11);
  // scaleBy multiplies by 10, so 1.5 gives 15, a result that shows the call went through the
  // native member.
  EXPECT_EQ(zemplar::slotToDouble(callCompiled(af::method::fixture_Widget_grow, {ptr(&w), num(1.5)})), 15.0)
      << "the forwarder calls the native scaleBy";

  zemplar::ArrayObject values;
  // These are the integer atoms 14, 22 and 30. sum shifts each right by three, which drops the tag
  // and leaves 1 + 2 + 3 = 6.
  values.values = {(1 << 3) | 6, (2 << 3) | 6, (3 << 3) | 6};
  EXPECT_EQ(zemplar::slotToDouble(callCompiled(af::method::fixture_Widget_sum, {ptr(&w), ptr(&values)})), 6.0);
  // makeWidget ignores its global argument, so a null receiver will do. It returns the address of
  // a function-local static, which outlives the call and must not be deleted; a later call would
  // overwrite its size.
  auto* made = zemplar::slotToPointer<zemplar::WidgetObject>(
      callCompiled(af::method::script_fixture_makeWidget, {ptr(nullptr), zemplar::slotFromInt32(77)}));
  EXPECT_EQ(made->m_slots.size, 77);
}

TEST(FixtureBlockTest, PendingMethodsThrowNotImplemented) {
  zemplar::WidgetObject w;
  try {
    callCompiled(af::method::fixture_Widget_later, {ptr(&w)});
    // Reached only if the call returns. FAIL does not throw, so the handler below cannot mistake
    // it for the expected exception.
    FAIL() << "pending compiled method returned";
  } catch (const zemplar::NotImplemented& e) {
    // The text is the qualified class name, a slash and the method name, which lets whoever hits a
    // stub see what is still to be written.
    EXPECT_STREQ(e.what(), "fixture.Widget/later");
  }
  EXPECT_THROW(callNative(af::method::fixture_Widget_nativeLater, {ptr(&w), zemplar::slotFromInt32(1)}),
               zemplar::NotImplemented);
  EXPECT_THROW(callNative(af::method::fixture_Gadget_spin, {ptr(&w), zemplar::slotFromInt32(1)}),
               zemplar::NotImplemented);
  // A placeholder class refuses every instance.
  EXPECT_THROW(callCompiled(af::method::zemplar_reserved_R4_iinit, {ptr(&w)}), zemplar::NotImplemented);
}

TEST(FixtureBlockTest, NativeMethodTableRows) {
  struct Row {
    std::uint32_t method;
    bool pending;
  };
  // The order matters: the loop compares row n of the table with row n here, and the ids rise just
  // as in the compiled method table.
  const Row rows[] = {
      {af::method::fixture_Widget_frob, false},       {af::method::fixture_Widget_scaleBy, false},
      {af::method::fixture_Widget_nativeLater, true}, {af::method::fixture_Widget_get_count, false},
      {af::method::fixture_Widget_s_make, false},     {af::method::fixture_Gadget_spin, true},
      {af::method::script_fixture_widgetCount, false},
  };
  std::size_t n = 0;
  for (const zemplar::NativeMethodEntry* e = af::nativeMethods; e->methodId != -1; ++e, ++n) {
    // Stops before rows[n] is read out of bounds if the table has more entries than expected.
    ASSERT_LT(n, std::size(rows));
    EXPECT_EQ(e->methodId, static_cast<std::intptr_t>(rows[n].method)) << n;
    // A pending native has no handler but still has a thunk, so calling it reaches the stub that
    // throws instead of a null pointer.
    EXPECT_EQ(e->handler == nullptr, rows[n].pending) << n;
    EXPECT_NE(e->thunk, nullptr) << n;
  }
  EXPECT_EQ(n, std::size(rows));
  // The loop leaves n at the terminator, so this is the row with methodId -1, and its pointers
  // must be null too.
  const zemplar::NativeMethodEntry& end = af::nativeMethods[n];
  EXPECT_EQ(end.handler, nullptr);
  EXPECT_EQ(end.thunk, nullptr);
}

TEST(FixtureBlockTest, ThunksUnboxArgumentsAndFillDefaults) {
  zemplar::WidgetObject w;
  // Only the required argument: the defaults true and "abc", no rest.
  EXPECT_EQ(zemplar::slotToInt32(callNative(af::method::fixture_Widget_frob, {ptr(&w), num(7.9)})), 7);
  EXPECT_EQ(w.lastFrob.x, 7.9);
  EXPECT_TRUE(w.lastFrob.flag);
  EXPECT_EQ(w.lastFrob.name, pooled("abc"));
  EXPECT_EQ(w.lastFrob.rest, nullptr);
  EXPECT_EQ(w.lastFrob.restCount, 0);

  // Every argument plus two extra atoms; a Boolean word of 2 arrives as true.
  zemplar::String* given = pooled("w");
  // Slot 0 is the receiver and slots 1 to 3 are the declared parameters. The last two are the
  // integer atoms for 2 and 3, since 0x16 is (2 << 3) | 6 and 0x1E is (3 << 3) | 6; they make up
  // the rest.
  std::vector<ArgSlot> args = {ptr(&w), num(1), 2, ptr(given), 0x16, 0x1E};
  zemplar::MethodEnv env;
  // frob owns the first row of the table, as NativeMethodTableRows checks, so no search is needed.
  const zemplar::NativeMethodEntry* frob = af::nativeMethods;
  // The thunk is called directly because callNative works on its own copy of the list, and the
  // check on rest below needs the address of the list really passed. The count is 5: six slots
  // less the receiver.
  EXPECT_EQ(zemplar::slotToInt32(frob->thunk(&env, 5, args.data())), 3);
  EXPECT_TRUE(w.lastFrob.flag);
  EXPECT_EQ(w.lastFrob.name, given);
  // The rest arguments are not copied: the native gets a pointer to the fifth slot of the caller's
  // list, valid only as long as that list lives.
  EXPECT_EQ(w.lastFrob.rest, reinterpret_cast<const Atom*>(&args[4]));
  EXPECT_EQ(w.lastFrob.restCount, 2);

  // The handler calls the member virtually.
  zemplar::FancyWidgetObject fancy;
  EXPECT_EQ(zemplar::slotToInt32(callNative(af::method::fixture_Widget_frob, {ptr(&fancy), num(1)})), -1);

  EXPECT_EQ(zemplar::slotToDouble(callNative(af::method::fixture_Widget_scaleBy, {ptr(&w), num(2)})), 20.0);
  EXPECT_EQ(zemplar::slotToUint32(callNative(af::method::fixture_Widget_get_count, {ptr(&w)})), 42u);

  // Static native: uint default 4294967295, a string atom for the untyped tag, false.
  zemplar::WidgetClass cls(nullptr);
  // Only the receiver is passed, so the count is 0 and each of the three parameters takes its
  // default.
  auto* made = zemplar::slotToPointer<zemplar::WidgetObject>(callNative(af::method::fixture_Widget_s_make, {ptr(&cls)}));
  // make hands out a member of cls, so the result lives and dies with cls and is not freed here.
  EXPECT_EQ(made, &cls.made);
  EXPECT_EQ(cls.lastMake.n, 4294967295u);
  EXPECT_EQ(cls.lastMake.tag, stringAtom(pooled("t")));
  EXPECT_FALSE(cls.lastMake.on);

  EXPECT_EQ(zemplar::slotToInt32(callNative(af::method::script_fixture_widgetCount, {ptr(nullptr)})), 7);
}

TEST(FixtureBlockTest, NativeClassTableHasTheClassesWithNativeHalves) {
  const zemplar::NativeClassEntry& widget = af::nativeClasses[0];
  EXPECT_EQ(widget.classIndex, static_cast<std::intptr_t>(af::FixtureClass::Widget));
  EXPECT_EQ(widget.sizeofClass, sizeof(zemplar::WidgetClass));
  // A slot block begins at its first slot, so the offset in the entry must equal that slot's own:
  // VERSION for the class object and size for an instance. WidgetObject has native fields,
  // padding_ among them, ahead of its slots, so the offset cannot be worked out from the size of
  // the base class.
  EXPECT_EQ(widget.offsetofSlotsClass, af::offset::fixture_Widget_s_VERSION);
  EXPECT_EQ(widget.sizeofInstance, sizeof(zemplar::WidgetObject));
  EXPECT_EQ(widget.offsetofSlotsInstance, af::offset::fixture_Widget_size);
  // Gadget's native half is pending: no row; the table ends.
  EXPECT_EQ(af::nativeClasses[1].classIndex, -1);
  EXPECT_EQ(af::nativeClasses[1].factory, nullptr);

  zemplar::VTable vt;
  // The factory allocates the object and the caller owns it.
  zemplar::ClassClosure* c = widget.factory(&vt);
  // A dynamic_cast of null gives null, so this one check covers both a factory that returned
  // nothing and one that built the wrong class.
  ASSERT_NE(dynamic_cast<zemplar::WidgetClass*>(c), nullptr);
  EXPECT_EQ(c->vtable(), &vt);
  // Deleting through the base pointer is correct because ScriptObject has a virtual destructor.
  delete c;
}

TEST(FixtureBlockTest, ActivationInitialiserStoresNonZeroDefaults) {
  // Runs over every method id, so it shows both that sum has an initialiser and that no other
  // method has one.
  for (std::uint32_t m = 0; m < af::kMethodCount; ++m)
    EXPECT_EQ(af::compiledAbcInfo.activationInitializer(m) != nullptr, m == af::method::fixture_Widget_sum) << m;
  EXPECT_EQ(af::compiledAbcInfo.activationInitializerCount, af::kMethodCount);
  // Imitates an activation object: the object header followed by raw slot bytes. The bytes start
  // at zero, which the check of the untouched slot seen relies on. The values read back below take
  // 8 + 4 + 8 + 8 bytes, which fit into 32 with alignment.
  struct Activation {
    zemplar::ScriptObject object;
    alignas(8) unsigned char slots[32] = {};
  } act;
  // The generated offsets count from the start of the object and assume that slots follow the
  // header directly. Padding between the two members would make every read below miss, so this is
  // asserted first.
  ASSERT_EQ(reinterpret_cast<unsigned char*>(&act.slots) - reinterpret_cast<unsigned char*>(&act),
            static_cast<std::ptrdiff_t>(sizeof(zemplar::ScriptObject)));
  const zemplar::CompiledMethodEntry* const initializer = af::compiledAbcInfo.activationInitializer(af::method::fixture_Widget_sum);
  ASSERT_NE(initializer, nullptr);
  const zemplar::CompiledMethodEntry& init = *initializer;
  zemplar::MethodEnv env;
  // An activation initialiser takes one argument, the activation object, in the receiver's place.
  ArgSlot list[] = {ptr(&act.object)};
  EXPECT_EQ(init.call(init.function, &env, list), 4u);
  auto at = [&](std::size_t offset) { return reinterpret_cast<unsigned char*>(&act) + offset; };
  // NaN never compares equal, not even to itself, so isnan is used instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*reinterpret_cast<double*>(at(af::offset::fixture_Widget_sum_total))));
  EXPECT_EQ(*reinterpret_cast<std::int32_t*>(at(af::offset::fixture_Widget_sum_count)), 1);
  EXPECT_EQ(*reinterpret_cast<Atom*>(at(af::offset::fixture_Widget_sum_note)), stringAtom(pooled("n")));
  EXPECT_EQ(*reinterpret_cast<Atom*>(at(af::offset::fixture_Widget_sum_seen)), 0u) << "null needs no store";
}

TEST(FixtureBlockTest, GeneratedInitialisersStoreDefaultsAndCreateClasses) {
  // The log is shared by all tests in this program, so it is emptied before anything is counted.
  zemplar::callLog().clear();
  zemplar::WidgetClass cls(nullptr);
  callCompiled(af::method::fixture_Widget_cinit, {ptr(&cls)});
  EXPECT_EQ(cls.m_slots.VERSION, 3);
  EXPECT_TRUE(std::isnan(cls.m_slots.scale));

  // A global object built like the activation above: a header, then zeroed bytes that the script
  // initialisers fill at the generated offsets.
  struct Global {
    zemplar::ScriptObject object;
    alignas(8) unsigned char slots[48] = {};
  } shapes, main;
  // The order of these two calls fixes the order of the log: classes 0 and 1 come from shapes,
  // then 2 and 3 from the main script.
  callCompiled(af::method::script_shapes_init, {ptr(&shapes.object)});
  callCompiled(af::method::script_fixture_init, {ptr(&main.object)});
  const auto& made = zemplar::callLog().newClasses;
  // The block has five classes, but R4 is not created by either of these scripts. The size is
  // asserted because the loop below indexes four entries.
  ASSERT_EQ(made.size(), 4u);
  std::uint32_t objectName = block().pools.multinameIndex(abc::qname(abc::Ns{abc::NsKind::Package, ""}, "Object"));
  // Each class is created with its base chain on the scope: Object is found
  // for the two classes of the main script (one extends the other) and for
  // the class of the other script that extends Object.
  EXPECT_EQ(zemplar::callLog().findDefs, (std::vector<std::uint32_t>{objectName, objectName, objectName}));
  struct Expect {
    std::uint32_t classIndex;
    zemplar::ClassClosure* base;
    std::uint32_t script;
  };
  // Asks the double for the object that the initialisers should have received as Object. The dummy
  // arguments work only while the double answers with the same object whatever it is asked for.
  auto* object = static_cast<zemplar::ClassClosure*>(zemplar::aotGetPropObjToObj(nullptr, 0, nullptr));
  const std::uint32_t mainScript = af::script::script_fixture;
  // The interface has no base. Class 3, Gadget, must get the very class object made for class 2,
  // Widget, just before it, which is why a base has to be created ahead of the classes that extend
  // it.
  const Expect expect[] = {
      {0, nullptr, 0}, {1, object, 0}, {2, object, mainScript}, {3, zemplar::callLog().createdClasses[2], mainScript}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(made[i].classIndex, expect[i].classIndex) << i;
    EXPECT_EQ(made[i].base, expect[i].base) << i;
    // Addresses are compared, not contents: each class must be given its own cells, because two
    // classes sharing a cell would overwrite each other's traits.
    EXPECT_EQ(made[i].classCell, &af::classTypeCells[expect[i].classIndex]) << i;
    EXPECT_EQ(made[i].instanceCell, &af::instanceTypeCells[expect[i].classIndex]) << i;
    EXPECT_EQ(made[i].scopeCell, &af::compiledAbcInfo.scriptTraits[expect[i].script]) << i;
  }
  auto slot = [](Global& g, std::size_t offset) { return reinterpret_cast<unsigned char*>(&g) + offset; };
  const auto& created = zemplar::callLog().createdClasses;
  // The initialiser must also publish each new class in its global slot, where code finds it by
  // name; the first and last of the four are checked.
  EXPECT_EQ(*reinterpret_cast<zemplar::ScriptObject**>(slot(shapes, af::offset::script_shapes_IShape)), created[0]);
  EXPECT_EQ(*reinterpret_cast<zemplar::ScriptObject**>(slot(main, af::offset::script_fixture_Gadget)), created[3]);
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(slot(main, af::offset::script_fixture_LIMIT)), 10u);
  // counter is untyped and so holds an atom, 62 for the number 7, while the uint LIMIT above is
  // stored as the plain number 10.
  EXPECT_EQ(*reinterpret_cast<Atom*>(slot(main, af::offset::script_fixture_counter)), Atom{(7 << 3) | 6});
  EXPECT_EQ(*reinterpret_cast<Atom*>(slot(main, af::offset::script_fixture_fx)),
            reinterpret_cast<Atom>(zemplar::aotPoolNamespace(nullptr, af::ns::fx)) | 3);
  Atom half = *reinterpret_cast<Atom*>(slot(main, af::offset::script_fixture_half));
  EXPECT_EQ(half & 7, 7u) << "a double atom";
  // Clearing the three tag bits leaves the address of the boxed double, which therefore has to be
  // aligned to eight bytes.
  EXPECT_EQ(*reinterpret_cast<const double*>(half & ~Atom{7}), 2.5);
  // Each frame that was entered must have been left again, or the chain of frames would keep
  // pointing at a finished call.
  EXPECT_EQ(zemplar::callLog().framesEntered, zemplar::callLog().framesExited);
}

TEST(FixtureBlockTest, ConstructorRecipesStoreArgumentsAndCallTheBase) {
  zemplar::callLog().clear();
  // Holds two doubles and one pointer, 8 + 8 + 8 = 24 bytes, behind the object header.
  struct Point {
    zemplar::ScriptObject object;
    alignas(8) unsigned char slots[24] = {};
  } p;
  callCompiled(af::method::fixture_Point2_iinit, {ptr(&p.object), num(1.5), num(2.5)});
  auto at = [&](std::size_t offset) { return reinterpret_cast<unsigned char*>(&p) + offset; };
  EXPECT_EQ(*reinterpret_cast<double*>(at(af::offset::fixture_Point2_x)), 1.5);
  EXPECT_EQ(*reinterpret_cast<double*>(at(af::offset::fixture_Point2_y)), 2.5);
  EXPECT_EQ(*reinterpret_cast<zemplar::String**>(at(af::offset::fixture_Point2_p__tag)), pooled("pt"));
  EXPECT_EQ(zemplar::callLog().superCalls, 1);
  // The base constructor is called with the receiver alone, boxed as an object atom with tag 1; x
  // and y are not passed on.
  EXPECT_EQ(zemplar::callLog().superArgs, (std::vector<Atom>{reinterpret_cast<Atom>(&p.object) | 1}));

  zemplar::WidgetObject g;
  callCompiled(af::method::fixture_Gadget_iinit, {ptr(&g)});
  // The log was not cleared in between, so 2 means that this constructor added exactly one call.
  EXPECT_EQ(zemplar::callLog().superCalls, 2);
}

TEST(FixtureBlockTest, RecordDescribesTheBlockAndItsDigestIsItsSha1) {
  const zemplar::CompiledAbcInfo& r = af::compiledAbcInfo;
  // Compares pointers: the record must refer to the block's own bytes, not to a copy.
  EXPECT_EQ(r.abcData, af::abcBytes);
  EXPECT_EQ(r.abcLength, af::kAbcLength);
  EXPECT_EQ(r.debugInfo, nullptr);
  EXPECT_EQ(r.scriptCount, af::kScriptCount);
  EXPECT_TRUE(std::equal(std::begin(r.digest), std::end(r.digest), std::begin(af::kDigest)));

  // An independent SHA-1 (libgcrypt) of the bytes the record names.
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  // A SHA-1 digest has 20 bytes. libgcrypt requires gcry_check_version to be called before its
  // other functions, so the assertion above is also the initialisation.
  unsigned char oracle[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, oracle, r.abcData, r.abcLength);
  EXPECT_TRUE(std::equal(std::begin(oracle), std::end(oracle), std::begin(r.digest)));

  // The same bytes were written to the build tree.
  std::ifstream in(std::string(kFixtureDir) + "/fixture.abc", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With both ends given, std::equal also compares lengths, so a short or missing file fails the
  // test without a read past the end.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), af::abcBytes, af::abcBytes + af::kAbcLength) &&
              file.size() == af::kAbcLength);
}

TEST(FixtureBlockTest, ConstantsNameWhatTheBytesHold) {
  const abc::ReadResult& b = block();
  ASSERT_EQ(b.file.instances.size(), af::kClassCount);
  // The order is that of the class indexes, so Widget is 2 and Gadget 3, as the class creation
  // test expects.
  const char* names[] = {"IShape", "Point2", "Widget", "Gadget", "R4"};
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(*b.file.instances[i].name.name, names[i]);
  EXPECT_EQ(b.file.scripts.back().init, af::method::script_fixture_init) << "the main script is last";
  EXPECT_EQ(*b.pools.multinames[af::mn::fixture_Widget].name, "Widget");
  EXPECT_EQ(b.pools.multinames[af::mn::AS3_toString].ns->uri, zemplar::kAs3NamespaceUri);
  EXPECT_EQ(b.pools.strings[af::str::pattern], "%[0-9]");
  // 3000000000 is above 2147483647, the largest int, so it has to come from the unsigned pool.
  EXPECT_EQ(b.pools.uints[af::num::big], 3000000000u);
  EXPECT_EQ(b.pools.namespaces[af::ns::AS3].uri, zemplar::kAs3NamespaceUri);
  // Only the method with an activation has a body, without code.
  ASSERT_EQ(b.file.bodies.size(), 1u);
  EXPECT_EQ(b.file.bodies[0].method, af::method::fixture_Widget_sum);
  EXPECT_TRUE(b.file.bodies[0].code.empty());
  // The four traits are the activation's slots total, count, note and seen.
  EXPECT_EQ(b.file.bodies[0].traits.size(), 4u);
  EXPECT_TRUE(b.file.methods[af::method::fixture_Widget_sum].flags & abc::kNeedActivation);
}

// The generated files are kept as golden copies: a change of the generator
// shows up as a diff of them (refresh with the update_declc_golden target).
TEST(FixtureBlockTest, GeneratedFilesMatchTheGoldenCopies) {
  const char* files[] = {"fixture_ids.h",     "fixture_compiled.h", "fixture_slots.h", "fixture_offsets.h",
                         "fixture_tables.h",  "fixture_tables.cpp", "fixture_abc.cpp", "fixture.abc",
                         "fixture.abc.txt",   "fixture_status.txt"};
  for (const char* f : files) {
    std::string generated = readWholeFile(std::string(kFixtureDir) + "/" + f);
    std::string golden = readWholeFile(std::string(kGoldenDir) + "/" + f);
    // Without this check two empty files would count as a match.
    EXPECT_FALSE(generated.empty()) << f;
    // EXPECT_TRUE is used because EXPECT_EQ would print both files in full when they differ.
    EXPECT_TRUE(generated == golden) << f << " differs from its golden copy";
  }
}

}  // namespace
