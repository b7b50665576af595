// tests/vm/core/abc_parser_test.cpp: blocks the reader refuses, each with its
// error and id; a stub naming a known record loads that record's block; and
// calls of the methods of a loaded block through atoms: defaults filled,
// argument counts checked, a Number result through the Number invoker, and a
// method without code refused on its first call, not at load.
#include "vm/core/abc_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/vm/core/abc_test_support.h"
#include "tests/vm/core/object_model_test_support.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/byte_writer.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/output_stream.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vm_error.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/invocation.h"

namespace {

using namespace zemplar;

const abc::Ns kPublic{abc::NsKind::Package, ""};

abc::Multiname type(const char* name) { return abc::qname(kPublic, name); }

// ---- the hand-written compiled functions of the fixture block ----

struct Seen {
  std::int32_t a = 0;
  String* b = nullptr;
};
Seen g_seen;

String* fixtureF(MethodEnv*, ScriptObject*, std::int32_t a, String* b) {
  g_seen = {a, b};
  return b;
}
std::uint64_t callF(CodeAddress fn, MethodEnv* env, const ArgSlot* list) {
  auto target = reinterpret_cast<String* (*)(MethodEnv*, ScriptObject*, std::int32_t, String*)>(fn);
  return slotFromPointer(target(env, slotToPointer<ScriptObject>(list[0]), slotToInt32(list[1]),
                                slotToPointer<String>(list[2])));
}
double fixtureG(MethodEnv*, ScriptObject*) { return 2.5; }
std::uint64_t callG(CodeAddress fn, MethodEnv* env, const ArgSlot* list) {
  auto target = reinterpret_cast<double (*)(MethodEnv*, ScriptObject*)>(fn);
  return slotFromDouble(target(env, slotToPointer<ScriptObject>(list[0])));
}

// Methods: 0 script init, 1 f(a:int, b:String = "x"):String (compiled),
// 2 g():Number (compiled), 3 h():* (no code at all).
abc::AbcFile fixtureFile() {
  abc::AbcFile f;
  f.methods.resize(4);
  f.methods[1].paramTypes = {type("int"), type("String")};
  f.methods[1].returnType = type("String");
  f.methods[1].name = "f";
  f.methods[1].flags = abc::kHasOptional;
  f.methods[1].optionals = {abc::Value::utf8("x")};
  f.methods[2].returnType = type("Number");
  f.methods[2].name = "g";
  f.methods[3].name = "h";
  abc::Script s;
  s.init = 0;
  for (std::uint32_t i = 1; i <= 3; ++i) {
    abc::Trait t;
    t.name = abc::qname(kPublic, *f.methods[i].name);
    t.kind = abc::TraitKind::Method;
    t.index = i;
    s.traits.push_back(t);
  }
  f.scripts.push_back(s);
  return f;
}

std::vector<CompiledMethodEntry> fixtureCode() {
  return {{nullptr, nullptr},
          {reinterpret_cast<CodeAddress>(&fixtureF), &callF},
          {reinterpret_cast<CodeAddress>(&fixtureG), &callG},
          {nullptr, nullptr}};
}

std::vector<std::uint8_t> emit(const abc::AbcFile& f) { return abc::emitAbc(f).bytes; }

struct ExpectedError {
  std::int32_t id = 0;  // 0: loads
  std::vector<std::string> args;
};

ExpectedError loadError(vm_test::BuiltinCoreFixture& f, const std::vector<std::uint8_t>& bytes) {
  try {
    static_cast<void>(vm_test::loadContent(f, bytes));
    return {};
  } catch (const VMErrorException& e) {
    EXPECT_EQ(e.kind, ErrorKind::VerifyError);
    ExpectedError got{e.id, {}};
    for (const auto& a : e.arguments)
      if (a) got.args.push_back(*a);
    return got;
  }
}

TEST(AbcParserTest, MalformedAndRefusedBlocks) {
  vm_test::BuiltinCoreFixture f;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;       // loaded as content...
    std::vector<std::uint8_t> recordBlock;   // ...or, when set, through a stub naming a record of these bytes
    std::vector<CompiledMethodEntry> code;
    ExpectedError expected;
  };
  abc::ByteWriter stringPastEnd;  // version, empty int/uint/double pools, a string of 5 bytes with 2 left
  stringPastEnd.raw(std::vector<std::uint8_t>{0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 2, 5, 'a', 'b'});
  abc::ByteWriter stringToLastByte;  // the string's bytes end exactly at the block's end
  stringToLastByte.raw(std::vector<std::uint8_t>{0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 2, 2, 'a', 'b'});

  // A block whose one string (eight ASCII bytes, then two more) is followed
  // by a namespace of an unknown kind: a string read as valid text leads
  // to that namespace's error, one that is not valid UTF-8 stops the load.
  auto stringThenBadNamespace = [](std::uint8_t b8, std::uint8_t b9) {
    abc::ByteWriter w;
    w.raw(std::vector<std::uint8_t>{0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 2, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', b8, b9,
                                    2, 0xFF, 0});
    return w.bytes();
  };

  abc::AbcFile native = fixtureFile();
  native.methods[3].flags = abc::kNative;
  abc::AbcFile compiledBody = fixtureFile();
  compiledBody.bodies.push_back(abc::MethodBody{2, 1, 1, 0, 1, {0x47}, {}, {}});
  abc::AbcFile emptyCode = fixtureFile();
  emptyCode.bodies.push_back(abc::MethodBody{3, 1, 1, 0, 1, {}, {}, {}});
  abc::AbcFile functionTrait = fixtureFile();
  functionTrait.scripts[0].traits[2].kind = abc::TraitKind::Function;
  abc::AbcFile setName = fixtureFile();  // a trait named over a namespace set: builtin blocks only
  setName.scripts[0].traits[0].name = abc::multiname({kPublic, abc::Ns{abc::NsKind::Package, "a"}}, "f");
  std::vector<std::uint8_t> trailing = emit(fixtureFile());
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF});

  std::vector<std::uint8_t> version4615 = emit(fixtureFile());
  version4615[0] = 0x0F;
  std::vector<std::uint8_t> unknownStub(24, 0);
  for (int i = 4; i < 24; ++i) unknownStub[i] = std::uint8_t(i * 7);

  const Case cases[] = {
      {"three_bytes", {0x10, 0x00, 0x2E}, {}, {}, {1107, {}}},
      {"version_46_15", version4615, {}, {}, {1042, {"46", "15"}}},
      {"stub_with_unknown_digest", unknownStub, {}, {}, {1107, {}}},
      {"stub_one_byte_short", std::vector<std::uint8_t>(23, 0), {}, {}, {1107, {}}},
      {"whole_block_as_content", emit(fixtureFile()), {}, {}, {1107, {}}},
      {"string_past_the_end", {}, stringPastEnd.bytes(), {}, {1107, {}}},
      {"string_to_the_last_byte", {}, stringToLastByte.bytes(), {}, {1107, {}}},
      {"string_ascii", {}, stringThenBadNamespace('i', 'j'), {}, {1033, {"1"}}},
      {"string_two_byte_form_after_ascii", {}, stringThenBadNamespace(0xC3, 0xA9), {}, {1033, {"1"}}},
      {"string_overlong_after_ascii", {}, stringThenBadNamespace(0xC0, 0x80), {}, {1107, {}}},
      {"string_lone_continuation_after_ascii", {}, stringThenBadNamespace('i', 0x80), {}, {1107, {}}},
      {"string_cut_two_byte_form", {}, stringThenBadNamespace('i', 0xC3), {}, {1107, {}}},
      {"native_method_without_record", {}, emit(native), fixtureCode(), {1079, {}}},
      {"compiled_method_with_a_body_without_activation", {}, emit(compiledBody), fixtureCode(), {1067, {"global/g"}}},
      {"body_without_code", {}, emit(emptyCode), fixtureCode(), {1043, {"0"}}},
      {"unsupported_trait_kind", {}, emit(functionTrait), fixtureCode(), {1045, {"5"}}},
      {"trait_named_by_a_namespace_set", {}, emit(setName), fixtureCode(), {1033, {"6"}}},
      {"bytes_after_the_last_body", {}, trailing, fixtureCode(), {0, {}}},
  };
  for (const Case& c : cases) {
    ExpectedError got;
    if (c.recordBlock.empty()) {
      got = loadError(f, c.content);
    } else {
      vm_test::FixtureRecord record(c.recordBlock, c.code);
      const CompiledAbcInfo* records[] = {&record.info};
      setLoadableRecords(f.core, records, 1);
      got = loadError(f, record.stub());
      setLoadableRecords(f.core, nullptr, 0);
    }
    EXPECT_EQ(got.id, c.expected.id) << c.name;
    EXPECT_EQ(got.args, c.expected.args) << c.name;
  }
}

// A block whose constant pools end in the given bytes: version 46.16, empty
// int, uint and double pools, the string pool {"", "a"}, then the tail (the
// namespace pool onwards). Nothing after the pools is needed: the errors
// these cases test stop the reader there.
std::vector<std::uint8_t> poolsEndingIn(std::vector<std::uint8_t> tail) {
  abc::ByteWriter w;
  w.u16(16);
  w.u16(46);
  for (int pool = 0; pool < 3; ++pool) w.u30(0);
  w.u30(2);
  w.string("a");
  w.raw(tail);
  return w.take();
}

// Blocks, each malformed in one way, read as the block of a precompiled
// record; every id the reader raises appears here, each with its arguments.
TEST(AbcParserTest, EachMalformationGivesItsErrorId) {
  vm_test::BuiltinCoreFixture f;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    ExpectedError expected;
  };
  std::vector<Case> cases = {
      // Constant pools, byte by byte: {ns count, ns entries..., set count, sets..., mn count, mn entries...}.
      {"u30_of_2_to_the_30", {0x10, 0x00, 0x2E, 0x00, 0x80, 0x80, 0x80, 0x80, 0x04}, {1107, {}}},
      {"count_larger_than_the_bytes_left", {0x10, 0x00, 0x2E, 0x00, 100, 1, 2}, {1107, {}}},
      {"namespace_of_an_unknown_kind", poolsEndingIn({2, 0x42, 1}), {1033, {"1"}}},
      {"namespace_set_naming_namespace_0", poolsEndingIn({2, 0x16, 1, 2, 1, 0}), {1080, {}}},
      {"qname_namespace_out_of_range", poolsEndingIn({1, 1, 2, 0x07, 5, 1}), {1032, {"5", "1"}}},
      {"qname_name_out_of_range", poolsEndingIn({1, 1, 2, 0x07, 0, 9}), {1032, {"9", "2"}}},
      {"multiname_without_a_set", poolsEndingIn({1, 1, 2, 0x09, 1, 0}), {1032, {"0", "1"}}},
      {"multiname_of_an_unknown_kind", poolsEndingIn({1, 1, 2, 0x42, 0}), {1033, {"1"}}},
      {"type_name_with_two_parameters", poolsEndingIn({1, 1, 3, 0x07, 0, 1, 0x1D, 1, 2, 1, 1}), {1107, {}}},
      // The table's last entry ends at the block's last byte, one entry short.
      {"multiname_table_ending_at_the_last_byte", poolsEndingIn({1, 1, 3, 0x07, 0, 1}), {1107, {}}},
  };
  auto model = [&](const char* name, const std::function<void(abc::AbcFile&)>& edit, ExpectedError expected) {
    abc::AbcFile file = fixtureFile();
    edit(file);
    cases.push_back({name, emit(file), std::move(expected)});
  };
  auto addClass = [](abc::AbcFile& file, const char* name, std::optional<abc::Multiname> super, std::uint8_t flags,
                     std::vector<abc::Multiname> interfaces = {}) {
    abc::Instance i;
    i.name = type(name);
    i.super = std::move(super);
    i.flags = flags;
    i.interfaces = std::move(interfaces);
    i.iinit = std::uint32_t(file.methods.size());
    file.methods.emplace_back();
    abc::Class c;
    c.cinit = std::uint32_t(file.methods.size());
    file.methods.emplace_back();
    file.instances.push_back(i);
    file.classes.push_back(c);
  };
  const abc::Multiname object = type("Object");
  model("script_init_past_the_methods", [](abc::AbcFile& b) { b.scripts[0].init = 9; }, {1027, {"9", "4"}});
  model("script_init_in_a_block_without_methods", [](abc::AbcFile& b) {
    b.methods.clear();
    b.scripts[0].traits.clear();
  }, {1027, {"0", "0"}});
  model("two_scripts_sharing_an_initialiser", [](abc::AbcFile& b) { b.scripts.push_back(abc::Script{0, {}}); },
        {1071, {"global$init", "global"}});
  model("method_bound_by_two_traits", [](abc::AbcFile& b) {
    abc::Trait again = b.scripts[0].traits[0];
    again.name = type("again");
    b.scripts[0].traits.push_back(again);
  }, {1107, {}});
  model("more_optionals_than_parameters", [](abc::AbcFile& b) {
    b.methods[1].optionals = {abc::Value::utf8("x"), abc::Value::utf8("y"), abc::Value::utf8("z")};
  }, {1107, {}});
  model("metadata_index_past_the_metadata", [](abc::AbcFile& b) { b.scripts[0].traits[0].metadata = {3}; },
        {1107, {}});
  model("class_trait_past_the_classes", [](abc::AbcFile& b) {
    abc::Trait t;
    t.name = type("C");
    t.kind = abc::TraitKind::Class;
    t.index = 4;
    b.scripts[0].traits.push_back(t);
  }, {1060, {"4", "0"}});
  model("class_trait_before_its_class", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    abc::Trait t;
    t.name = type("Self");
    t.kind = abc::TraitKind::Class;
    b.instances[0].traits.push_back(t);
  }, {1059, {"0"}});
  model("base_class_unknown", [&](abc::AbcFile& b) { addClass(b, "A", type("Missing"), 0); }, {1014, {"Missing"}});
  model("base_class_void", [&](abc::AbcFile& b) { addClass(b, "A", type("void"), 0); }, {1022, {}});
  model("base_class_final", [&](abc::AbcFile& b) {
    addClass(b, "A", object, abc::kClassFinal);
    addClass(b, "B", type("A"), 0);
  }, {1103, {"B"}});
  model("base_class_an_interface", [&](abc::AbcFile& b) {
    addClass(b, "I", std::nullopt, abc::kClassInterface);
    addClass(b, "B", type("I"), 0);
  }, {1110, {"B", "I"}});
  model("interface_with_a_base", [&](abc::AbcFile& b) { addClass(b, "I", object, abc::kClassInterface); },
        {1110, {"I", "Object"}});
  model("implementing_a_class", [&](abc::AbcFile& b) { addClass(b, "A", object, 0, {object}); },
        {1111, {"A", "Object"}});
  model("two_bodies_for_one_method", [](abc::AbcFile& b) {
    b.bodies.push_back(abc::MethodBody{3, 1, 1, 0, 1, {0x47}, {}, {}});
    b.bodies.push_back(abc::MethodBody{3, 1, 1, 0, 1, {0x47}, {}, {}});
  }, {1121, {"global/h"}});
  model("body_of_an_interface_method", [&](abc::AbcFile& b) {
    addClass(b, "I", std::nullopt, abc::kClassInterface);
    b.methods.emplace_back();
    abc::Trait m;
    m.name = type("m");
    m.kind = abc::TraitKind::Method;
    m.index = std::uint32_t(b.methods.size() - 1);
    b.instances[0].traits.push_back(m);
    b.bodies.push_back(abc::MethodBody{std::uint32_t(b.methods.size() - 1), 1, 1, 0, 1, {0x47}, {}, {}});
  }, {1122, {"I/m"}});
  // Trait names of instances, classes and activations are checked at load
  // like those of scripts, though only a type's bindings decode them: 1033
  // names the refused name's multiname index.
  const abc::Multiname setNamed = abc::multiname({kPublic, abc::Ns{abc::NsKind::Package, "a"}}, "x");
  auto slotNamed = [](abc::Multiname name) {
    abc::Trait t;
    t.name = std::move(name);
    t.kind = abc::TraitKind::Slot;
    return t;
  };
  auto refusedName = [&](const char* name, const std::function<void(abc::AbcFile&)>& edit, const abc::Multiname& bad) {
    abc::AbcFile file = fixtureFile();
    edit(file);
    abc::EmitResult emitted = abc::emitAbc(file);
    const std::uint32_t index = emitted.pools.multinameIndex(bad);
    cases.push_back({name, std::move(emitted.bytes), {1033, {std::to_string(index)}}});
  };
  refusedName("instance_trait_named_by_a_namespace_set", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    b.instances[0].traits.push_back(slotNamed(setNamed));
  }, setNamed);
  refusedName("class_trait_named_by_a_namespace_set", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    b.classes[0].traits.push_back(slotNamed(setNamed));
  }, setNamed);
  refusedName("activation_trait_named_by_a_namespace_set", [&](abc::AbcFile& b) {
    b.bodies.push_back(abc::MethodBody{3, 1, 1, 0, 1, {0x47}, {}, {slotNamed(setNamed)}});
  }, setNamed);
  const abc::Multiname typeNameOverSet = abc::typeName(setNamed, type("int"));
  refusedName("instance_trait_named_by_a_type_name_over_a_set", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    b.instances[0].traits.push_back(slotNamed(typeNameOverSet));
  }, typeNameOverSet);
  model("instance_trait_named_by_a_type_name_over_a_qname", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    b.instances[0].traits.push_back(slotNamed(abc::typeName(type("Vector"), type("int"))));
  }, {0, {}});
  model("instance_trait_named_at_run_time", [&](abc::AbcFile& b) {
    addClass(b, "A", object, 0);
    abc::Multiname late;
    late.kind = abc::MnKind::RTQNameL;
    b.instances[0].traits.push_back(slotNamed(late));
  }, {0, {}});

  for (const Case& c : cases) {
    vm_test::FixtureRecord record(c.block, fixtureCode());
    const CompiledAbcInfo* records[] = {&record.info};
    setLoadableRecords(f.core, records, 1);
    const ExpectedError got = loadError(f, record.stub());
    setLoadableRecords(f.core, nullptr, 0);
    EXPECT_EQ(got.id, c.expected.id) << c.name;
    EXPECT_EQ(got.args, c.expected.args) << c.name;
  }
}

// Two type names whose parameters name each other: the block loads (type
// names are only read at load), and resolving the method's parameter type is
// refused instead of recursing without end.
TEST(AbcParserTest, TypeNamesNamingEachOtherAreRefused) {
  vm_test::BuiltinCoreFixture f;
  abc::ByteWriter w;
  w.raw(std::vector<std::uint8_t>{0x10, 0x00, 0x2E, 0x00, 0, 0, 0});  // version, no int, uint, double
  w.u30(2);                                                           // strings: "Vector"
  w.string("Vector");
  w.u30(2);  // namespaces: the public one
  w.u8(0x16);
  w.u30(0);
  w.u30(0);  // no namespace sets
  w.u30(4);  // multinames: Vector, TypeName(Vector, [3]), TypeName(Vector, [2])
  w.raw(std::vector<std::uint8_t>{0x07, 1, 1, 0x1D, 1, 1, 3, 0x1D, 1, 1, 2});
  w.raw(std::vector<std::uint8_t>{1, 1, 0, 2, 0, 0});  // one method (param type [2]), flags 0
  w.raw(std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0});  // no metadata or classes; a script; no bodies
  vm_test::FixtureRecord record(w.bytes());
  const CompiledAbcInfo* records[] = {&record.info};
  setLoadableRecords(f.core, records, 1);
  PoolObject* pool = vm_test::loadContent(f, record.stub());
  setLoadableRecords(f.core, nullptr, 0);
  try {
    static_cast<void>(pool->methods.get(0)->getMethodSignature());
    ADD_FAILURE() << "resolved";
  } catch (const VMErrorException& e) {
    EXPECT_EQ(e.id, 1107);
  }
}

// A method's activation traits are named after the method; the name of a
// function of a script ("global/g") is made while reading, and a traits name
// is always an interned string, which also keeps it.
TEST(AbcParserTest, ActivationTraitsTakeAnInternedName) {
  vm_test::BuiltinCoreFixture f;
  abc::AbcFile file = fixtureFile();
  file.methods[2].flags |= abc::kNeedActivation;
  file.bodies.push_back(abc::MethodBody{2, 1, 1, 0, 1, {}, {}, {}});
  vm_test::FixtureRecord record(emit(file), fixtureCode());
  const CompiledAbcInfo* records[] = {&record.info};
  setLoadableRecords(f.core, records, 1);
  PoolObject* pool = vm_test::loadContent(f, record.stub());
  setLoadableRecords(f.core, nullptr, 0);
  const Traits* activation = pool->methods.get(2)->activationTraits();
  ASSERT_NE(activation, nullptr);
  ASSERT_NE(activation->name(), nullptr);
  EXPECT_EQ(vm_test::text(activation->name()), "global/g");
  EXPECT_TRUE(activation->name()->isInterned());
}

// Each compiled method gets the invoker of its own declared return type,
// also when several methods share one return type entry: only Number of
// the builtin namespace takes the Number invoker.
TEST(AbcParserTest, CompiledMethodsTakeTheInvokerOfTheirReturnType) {
  vm_test::BuiltinCoreFixture f;
  struct Row {
    const char* name;
    std::optional<abc::Multiname> returnType;
    bool numberInvoker;
  };
  const Row rows[] = {
      {"number", type("Number"), true},
      {"string", type("String"), false},
      {"number_again", type("Number"), true},
      {"any", std::nullopt, false},
      {"string_again", type("String"), false},
      {"number_of_another_package", abc::qname(abc::Ns{abc::NsKind::Package, "other"}, "Number"), false},
      {"number_a_third_time", type("Number"), true},
  };
  abc::AbcFile file;
  file.methods.resize(1);  // 0: the script's initialiser, without code
  abc::Script script;
  std::vector<CompiledMethodEntry> code{{nullptr, nullptr}};
  for (const Row& row : rows) {
    abc::MethodInfo m;
    m.returnType = row.returnType;
    m.name = row.name;
    file.methods.push_back(m);
    abc::Trait t;
    t.name = type(row.name);
    t.kind = abc::TraitKind::Method;
    t.index = std::uint32_t(file.methods.size() - 1);
    script.traits.push_back(t);
    code.push_back({reinterpret_cast<CodeAddress>(&fixtureG), &callG});
  }
  file.scripts.push_back(script);
  vm_test::FixtureRecord record(emit(file), code);
  const CompiledAbcInfo* records[] = {&record.info};
  setLoadableRecords(f.core, records, 1);
  PoolObject* pool = vm_test::loadContent(f, record.stub());
  setLoadableRecords(f.core, nullptr, 0);
  for (std::uint32_t i = 0; i < std::size(rows); ++i) {
    const MethodInfo* m = pool->methods.get(i + 1);
    EXPECT_TRUE(m->isCompiled()) << rows[i].name;
    EXPECT_EQ(m->thunk(), rows[i].numberInvoker ? &invokeCompiledMethodNumber : &invokeCompiledMethod) << rows[i].name;
  }
}

// A class traits is named after its instance traits with "$" behind, one
// interned string whatever the name's width and length.
TEST(AbcParserTest, ClassTraitsTakeTheInstanceNameAndADollar) {
  vm_test::BuiltinCoreFixture f;
  struct Row {
    const char* label;
    std::string name;      // UTF-8, as written in the block
    std::string expected;  // vm_test::text of the class traits' name
    bool sevenBit;
  };
  const std::string longName(200, 'L');
  const Row rows[] = {
      {"ascii", "Plain", "Plain$", true},
      {"latin1", "Caf\xC3\xA9", "Caf\\u233$", false},
      {"sixteen_bit", "\xCE\xA9mega", "\\u937mega$", false},
      {"longer_than_the_stack_buffer", longName, longName + "$", true},
  };
  vm_test::BlockBuilder b;
  std::vector<std::uint32_t> classes;
  for (const Row& row : rows) classes.push_back(b.addClass(row.name, "Object", {}));
  PoolObject* pool = b.load(f);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const String* name = pool->classes.get(classes[i])->name();
    ASSERT_NE(name, nullptr) << rows[i].label;
    EXPECT_EQ(vm_test::text(name), rows[i].expected) << rows[i].label;
    EXPECT_TRUE(name->isInterned()) << rows[i].label;
    if (rows[i].sevenBit) EXPECT_NE(name->flags() & String::k7Bit, 0u) << rows[i].label;
  }
}

class LoadedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const CompiledAbcInfo* records[] = {&record.info};
    setLoadableRecords(f.core, records, 1);
    pool = vm_test::loadContent(f, record.stub(), f.core->apiBitForVersion(662));  // an older API
    setLoadableRecords(f.core, nullptr, 0);
  }
  Atom call(std::uint32_t method, std::vector<Atom> args) {
    auto* env = new (f.gc) MethodEnv(f.core, pool->methods.get(method), nullptr);
    args.insert(args.begin(), atom::kNullObject);
    return env->method()->invoker()(env, std::int32_t(args.size() - 1), args.data());
  }
  ExpectedError callError(std::uint32_t method, std::vector<Atom> args) {
    try {
      static_cast<void>(call(method, std::move(args)));
      return {};
    } catch (const VMErrorException& e) {
      ExpectedError got{e.id, {}};
      for (const auto& a : e.arguments)
        if (a) got.args.push_back(*a);
      return got;
    }
  }

  vm_test::BuiltinCoreFixture f;
  vm_test::FixtureRecord record{emit(fixtureFile()), fixtureCode()};
  PoolObject* pool = nullptr;
};

TEST_F(LoadedFixture, StubLoadsTheRecordsBlock) {
  ASSERT_NE(pool, nullptr);
  EXPECT_FALSE(pool->isBuiltin());
  EXPECT_EQ(pool->scripts.length(), 1u);
  EXPECT_EQ(record.info.scriptTraits[0], pool->scripts.get(0));
  EXPECT_TRUE(pool->methods.get(1)->isCompiled());
  EXPECT_FALSE(pool->methods.get(3)->isNative()) << "h has no code and still loads";
}

TEST_F(LoadedFixture, InvocationThroughAtoms) {
  EXPECT_EQ(pool->methods.get(1)->thunk(), &invokeCompiledMethod);
  EXPECT_EQ(pool->methods.get(2)->thunk(), &invokeCompiledMethodNumber) << "a Number result";

  Atom r = call(1, {atom::fromInteger(7)});
  EXPECT_EQ(g_seen.a, 7);
  EXPECT_EQ(vm_test::text(g_seen.b), "x") << "the declared default fills the missing argument";
  EXPECT_EQ(vm_test::text(atom::pointer<String>(r)), "x");
  r = call(1, {atom::fromInteger(8), vm_test::str(f.core, "y")});
  EXPECT_EQ(vm_test::text(atom::pointer<String>(r)), "y");

  EXPECT_EQ(f.core->toNumber(call(2, {})), 2.5);

  const ExpectedError tooFew = callError(1, {});
  EXPECT_EQ(tooFew.id, 1063);
  ASSERT_EQ(tooFew.args.size(), 3u);
  EXPECT_EQ(tooFew.args[1], "1") << "expected";
  EXPECT_EQ(tooFew.args[2], "0") << "given";
  const ExpectedError tooMany = callError(1, {atom::kTrue, atom::kTrue, atom::kTrue});
  EXPECT_EQ(tooMany.id, 1063);
  EXPECT_EQ(tooMany.args[2], "3");

  EXPECT_EQ(callError(3, {}).id, 1001) << "no code and no body: the verifier refuses it when called";
}

TEST(AbcParserTest, ParseFlagListsWhatIsRead) {
  vm_test::BuiltinCoreFixture f;
  StringOutputStream console(f.gc);
  f.core->setConsoleStream(&console);
  f.core->setVerboseFlags(DudCore::kVerboseParse);
  vm_test::FixtureRecord record(emit(fixtureFile()), fixtureCode());
  const CompiledAbcInfo* records[] = {&record.info};
  setLoadableRecords(f.core, records, 1);
  static_cast<void>(vm_test::loadContent(f, record.stub()));
  setLoadableRecords(f.core, nullptr, 0);
  f.core->setConsoleStream(nullptr);
  f.core->setVerboseFlags(0);
  const std::string text(console.c_str(), std::size_t(console.length()));
  for (const char* line : {"major=0 minor=0\n", "major=46 minor=16\n", "=utf8 String\n", "method_count=4\n",
                           "        returnType=String\n", "            paramType[0]=int\n",
                           "        name_index=", " \"f\"\n        flags=8\n", "class_count=0\n", "script_count=1\n",
                           "] init_index=0\n",
                           "            method name=g disp_id=0 (ignored) method_index=2 attr=virtual\n",
                           "bodies_count=0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Compiled code names properties through the multinames the pool keeps: each
// one reads as its entry decodes, whatever order they are first asked for in,
// and stays where it was made while the others are made.
TEST(AbcParserTest, KeptMultinamesMatchTheirEntriesAndStayPut) {
  vm_test::BuiltinCoreFixture f;
  PoolObject* pool = f.builtinPool();
  const std::uint32_t count = pool->multinameCount;
  ASSERT_GT(count, 200u);
  std::vector<const Multiname*> kept(count, nullptr);
  for (std::uint32_t i = count; i-- > 1;) kept[i] = &pool->parsedMultiname(i);
  for (std::uint32_t i = 1; i < count; ++i) {
    Multiname expected;
    pool->parseMultinameIndex(i, expected);
    const Multiname& again = pool->parsedMultiname(i);
    EXPECT_EQ(&again, kept[i]) << i;
    EXPECT_EQ(again.getName(), expected.getName()) << i;
    EXPECT_EQ(again.flags(), expected.flags()) << i;
    EXPECT_EQ(again.getNsset(), expected.getNsset()) << i;
    EXPECT_EQ(again.typeParameter(), expected.typeParameter()) << i;
    if (!again.isNsset() && !again.isRtns()) EXPECT_EQ(again.getNamespace(), expected.getNamespace()) << i;
  }
}

// Compiled code remembers, per multiname entry, the binding it last found: an
// entry of every multiname of a large pool, with and without a run-time name,
// some remembered after marking has scanned the memo (into its storage and
// into storage made then), reads back as remembered after collections, its
// names held by the memo alone; another type or another run-time name is not
// the remembered lookup.
TEST(AbcParserTest, RememberedBindingsOfAWholePoolSurviveCollections) {
  vm_test::BuiltinCoreFixture f;
  PoolObject* pool = f.builtinPool();
  const std::uint32_t count = pool->multinameCount;
  ASSERT_GT(count, 200u);
  ASSERT_GE(pool->classes.length(), 3u);
  Traits* types[3] = {pool->classes.get(0), pool->classes.get(1), pool->classes.get(2)};
  struct Remembered {
    Traits* traits;
    String* name;
    String* interned;
  };
  std::vector<Remembered> plain(count), named(count);
  auto remember = [&](std::uint32_t i) {
    const std::uintptr_t b = 8 * std::uintptr_t(i);
    plain[i] = {types[i % 3], nullptr, nullptr};
    pool->rememberBinding(i, plain[i].traits, nullptr, nullptr, b);
    const std::string text = "n" + std::to_string(i);
    String* interned = f.core->internStringLatin1(text.c_str());
    String* name = f.core->newStringLatin1(text.c_str());
    named[i] = {types[(i + 1) % 3], name, interned};
    pool->rememberBinding(i, named[i].traits, name, named[i].interned, b + 1);
  };
  for (std::uint32_t i = 1; i < count / 2; i += 2) remember(i);
  f.gc->startMarking();
  for (int step = 0; step < 8; ++step) f.gc->mark();
  for (std::uint32_t i = 2; i < count / 2; i += 2) remember(i);
  for (std::uint32_t i = count / 2; i < count; ++i) remember(i);
  f.gc->completeMarking(false);
  f.gc->collect(false);
  f.gc->collect(false);
  for (std::uint32_t i = 1; i < count; ++i) {
    std::uintptr_t b = 0;
    String* interned = nullptr;
    ASSERT_TRUE(pool->rememberedBinding(i, plain[i].traits, nullptr, b, interned)) << i;
    EXPECT_EQ(b, 8 * std::uintptr_t(i)) << i;
    EXPECT_EQ(interned, nullptr) << i;
    ASSERT_TRUE(pool->rememberedBinding(i, named[i].traits, named[i].name, b, interned)) << i;
    EXPECT_EQ(b, 8 * std::uintptr_t(i) + 1) << i;
    EXPECT_EQ(interned, named[i].interned) << i;
    EXPECT_EQ(vm_test::text(interned), "n" + std::to_string(i)) << i;
    EXPECT_EQ(vm_test::text(named[i].name), "n" + std::to_string(i)) << i;
    EXPECT_FALSE(pool->rememberedBinding(i, types[(i + 2) % 3], nullptr, b, interned)) << i;
    EXPECT_FALSE(pool->rememberedBinding(i, named[i].traits, named[(i % (count - 1)) + 1].name, b, interned)) << i;
  }
}

// The memo's memory follows what is remembered: the first binding remembered
// in a large pool takes less than a word per multiname of the pool.
TEST(AbcParserTest, FirstRememberedBindingTakesLittleMemory) {
  vm_test::BuiltinCoreFixture f;
  PoolObject* pool = f.builtinPool();
  const std::uint32_t count = pool->multinameCount;
  ASSERT_GT(count, 200u);
  std::size_t before = 0, after = 0, unused = 0;
  f.gc->sumUsage(&unused, &before);
  pool->rememberBinding(count / 2, pool->classes.get(0), nullptr, nullptr, 8);
  f.gc->sumUsage(&unused, &after);
  EXPECT_LT(after - before, count * sizeof(void*));
  std::uintptr_t b = 0;
  String* interned = nullptr;
  EXPECT_TRUE(pool->rememberedBinding(count / 2, pool->classes.get(0), nullptr, b, interned));
  EXPECT_EQ(b, 8u);
}

TEST_F(LoadedFixture, RunningCodeOfABlockGivesItsApi) {
  EXPECT_EQ(f.core->getAPI(), f.core->getDefaultAPI()) << "no method frames";
  auto* builtinEnv = new (f.gc) MethodEnv(f.core, f.builtinPool()->methods.get(0), nullptr);
  auto* fixtureEnv = new (f.gc) MethodEnv(f.core, pool->methods.get(1), nullptr);
  MethodFrame outer;
  aotEnterFrame(fixtureEnv, &outer);
  MethodFrame inner;
  aotEnterFrame(builtinEnv, &inner);
  EXPECT_EQ(f.core->getAPI(), f.core->apiBitForVersion(662)) << "builtin frames are passed over";
  aotExitFrame(builtinEnv, &inner);
  aotExitFrame(fixtureEnv, &outer);
}

}  // namespace
