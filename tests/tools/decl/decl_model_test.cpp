// tests/tools/decl/decl_model_test.cpp: what a valid declaration becomes: slot
// numbering and the 64-bit layout, names and namespaces with API marks, default
// constants, script order and method numbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/tools/tool_test_files.h"
#include "tools/decl/lower.h"
#include "tools/decl/model.h"
#include "vm/core/NativeTables.h"

namespace {

using tool_test_files::kDeclcSourceDir;

namespace fs = std::filesystem;

// Gives each test its own directory for the registry and sources. The blocks are built from real
// files, so a test covers parsing and resolving as well as the model it inspects.
class DeclModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates parallel runs and the test name separates the tests of one run, so
    // no test reads files left by another.
    dir_ = fs::temp_directory_path() / ("decl_model_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Zero always takes id 0, so the registry lines passed in start at id 1. The sources become
  // s0.asd, s1.asd and so on, in order, and mainIndex picks one of them as main script; -1 matches
  // none. A DeclError is not caught and fails the test.
  std::unique_ptr<decl::Block> build(const std::string& registry, const std::vector<std::string>& sources,
                                     int mainIndex = -1) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before buildBlock reads it.
    std::ofstream(dir_ / "classes.reg") << "0 Zero assigned\n" << registry;
    std::ofstream(dir_ / "base.asd") << "package {\n  public class Zero {}\n}\n";
    decl::BlockOptions o;
    o.name = "t";
    o.registryPath = (dir_ / "classes.reg").string();
    o.files = {(dir_ / "base.asd").string()};
    o.imports = {std::string(kDeclcSourceDir) + "/builtin_standin/builtin.asd"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
      fs::path p = dir_ / ("s" + std::to_string(i) + ".asd");
      std::ofstream(p) << sources[i];
      o.files.push_back(p.string());
      if (static_cast<int>(i) == mainIndex) o.mainScript = p.string();
    }
    return decl::buildBlock(o);
  }

  fs::path dir_;
};

// Returns a reference into the given vector, so the block must outlive it. A missing name throws,
// which ends the test with the name instead of reading a wrong slot.
const decl::SlotDef& slot(const std::vector<decl::SlotDef>& slots, const std::string& name) {
  for (const decl::SlotDef& s : slots)
    if (s.name == name) return s;
  throw std::runtime_error("no slot " + name);
}

TEST_F(DeclModelTest, SlotsAreNumberedAfterTheBaseAndGroupedBySize) {
  auto b = build("1 A assigned\n2 B assigned\n",
                 {"package {\n"
                  "  public class A { public var i:int; public var s:String; public var d:Number; public var f:Boolean;"
                  " public var a:*; }\n"
                  "  public class B extends A { public var j:uint; public static var k:Number; }\n"
                  "}\n"});
  // Classes are indexed by class id: 0 is Zero, 1 is A and 2 is B.
  const decl::ClassDef& a = *b->classes[1];
  struct Row {
    const char* name;
    std::uint32_t id;
    std::uint32_t offset;
  };
  // 32-bit words first (int, Boolean), then pointers from the next 8-byte
  // boundary (String, *), then doubles.
  const Row rows[] = {{"i", 1, 0}, {"s", 2, 8}, {"d", 3, 24}, {"f", 4, 4}, {"a", 5, 16}};
  // Ids follow the order of declaration while offsets follow the size groups, so f has id 4 but
  // shares the first eight bytes with i.
  for (const Row& r : rows) {
    EXPECT_EQ(slot(a.instanceSlots, r.name).slotId, r.id) << r.name;
    EXPECT_EQ(slot(a.instanceSlots, r.name).offset, r.offset) << r.name;
  }
  // Two 32-bit words, two pointers and one double: 8 + 16 + 8 = 32, with no padding.
  EXPECT_EQ(a.instanceAreaSize, 32u);
  EXPECT_EQ(a.instanceBaseExpr, "sizeof(zemplar::ScriptObject)");
  const decl::ClassDef& bc = *b->classes[2];
  EXPECT_EQ(slot(bc.instanceSlots, "j").slotId, 6u) << "ids continue after the base's";
  EXPECT_EQ(slot(bc.instanceSlots, "j").offset, 32u) << "after the base's area";
  // Static slots are numbered on their own, so k starts at 1 although B's instance slots have
  // reached 6.
  EXPECT_EQ(slot(bc.staticSlots, "k").slotId, 1u);
  EXPECT_EQ(bc.staticBaseExpr, "sizeof(zemplar::ClassClosure)");
}

TEST_F(DeclModelTest, NamesGetTheirNamespacesAndApiMarks) {
  auto b = build("1 p.A assigned\n",
                 {"package p {\n  public class A {\n    public function f():void;\n    private function g():void;\n"
                  "    protected function h():void;\n    function i():void;\n    AS3 function j():void;\n"
                  "    [API(661)] public function k():void;\n    [API(661, 670)] public function l():void;\n  }\n}\n"});
  abc::AbcFile f = decl::lowerBlock(*b);
  const abc::Instance& a = f.instances[1];
  EXPECT_EQ(a.name, abc::qname(abc::Ns{abc::NsKind::Package, "p"}, "A"));
  // The name part of a trait is optional, so it is tested before it is read. The spelled-out
  // return type makes the lambda return a reference into a.traits; plain auto would copy the name.
  auto nameOf = [&](const char* local) -> const abc::Multiname& {
    for (const abc::Trait& t : a.traits)
      if (t.name.name && *t.name.name == local) return t.name;
    throw std::runtime_error(local);
  };
  // A public member goes into the unnamed package namespace, even though its class is in package
  // p.
  EXPECT_EQ(nameOf("f"), abc::qname(abc::Ns{abc::NsKind::Package, ""}, "f"));
  EXPECT_EQ(nameOf("g"), abc::qname(abc::Ns{abc::NsKind::Private, "p:A"}, "g"));
  EXPECT_EQ(nameOf("h"), abc::qname(abc::Ns{abc::NsKind::Protected, "p:A"}, "h"));
  EXPECT_EQ(nameOf("i"), abc::qname(abc::Ns{abc::NsKind::PackageInternal, "p"}, "i"));
  EXPECT_EQ(nameOf("j"), abc::qname(abc::Ns{abc::NsKind::Namespace, std::string(zemplar::kAs3NamespaceUri)}, "j"));
  // 661 is 0x295, so the mark is U+E295, in UTF-8 the bytes EE 8A 95, added to an empty namespace
  // name. In the same way 670, or 0x29E, ends in 9E below.
  EXPECT_EQ(nameOf("k"), abc::qname(abc::Ns{abc::NsKind::Package, "\xEE\x8A\x95"}, "k")) << "U+E000 + 661";
  EXPECT_EQ(nameOf("l"), abc::multiname({abc::Ns{abc::NsKind::Package, "\xEE\x8A\x95"},
                                         abc::Ns{abc::NsKind::Package, "\xEE\x8A\x9E"}},
                                        "l"));
}

TEST_F(DeclModelTest, DefaultsBecomeConstantsOfTheDeclaredType) {
  auto b = build("1 A assigned\n",
                 {"package {\n  public class A {\n    public function f(a:Number = 2, b:* = 5, c:uint = 4294967295,"
                  " d:* = 1.5, e:String = null, g:Number = undefined, h:Boolean = true, k:int = -2147483648):void;\n"
                  "  }\n}\n"});
  const decl::MethodDef& m = *b->classes[1]->instanceMethods[0];
  ASSERT_EQ(m.params.size(), 8u);
  // The declared type decides the constant: the literal 2 becomes a double for a Number. Under *
  // the literal decides by itself, so 5 stays an integer and 1.5 is a number.
  EXPECT_EQ(m.params[0].value, abc::Value::number(2));
  EXPECT_EQ(m.params[1].value, abc::Value::integer(5));
  EXPECT_EQ(m.params[2].value, abc::Value::uinteger(4294967295u));
  EXPECT_EQ(m.params[3].value, abc::Value::number(1.5));
  EXPECT_EQ(m.params[4].value, abc::Value::null());
  EXPECT_EQ(m.params[5].value, abc::Value::none()) << "undefined is the type's default (NaN)";
  EXPECT_EQ(m.params[6].value, abc::Value::boolean(true));
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
  // written as one negated literal.
  EXPECT_EQ(m.params[7].value, abc::Value::integer(-2147483647 - 1));
  EXPECT_EQ(m.requiredCount(), 0u);
}

TEST_F(DeclModelTest, ArgumentsMarkerSetsTheFlagAndKeepsTheSignature) {
  auto b = build("1 A assigned\n",
                 {"package {\n  public class A {\n    [arguments] public function f(p:* = null):*;\n"
                  "    public function g(p:* = null):*;\n  }\n}\n"});
  const decl::MethodDef& f = *b->classes[1]->instanceMethods[0];
  const decl::MethodDef& g = *b->classes[1]->instanceMethods[1];
  EXPECT_TRUE(f.needsArguments);
  EXPECT_FALSE(g.needsArguments);
  const abc::AbcFile abcFile = decl::lowerBlock(*b);
  EXPECT_NE(abcFile.methods[f.abcIndex].flags & abc::kNeedArguments, 0);
  EXPECT_EQ(abcFile.methods[g.abcIndex].flags & abc::kNeedArguments, 0);
  // The flag alone asks for the arguments object; it adds no parameter to the signature.
  EXPECT_EQ(abcFile.methods[f.abcIndex].paramTypes, abcFile.methods[g.abcIndex].paramTypes);
}

// The sources are given in reverse: s0 holds B with id 2 and s1 holds A with id 1, so the order of
// the files cannot pass for the expected script order.
TEST_F(DeclModelTest, ScriptsRunByLowestClassIdWithTheMainScriptLast) {
  auto b = build("1 A assigned\n2 B assigned\n",
                 {"package {\n  public class B {}\n}\n", "package {\n  public class A {}\n}\n"}, 0);
  // base.asd holds Zero (id 0) but is not the main script; s0 (B) is.
  ASSERT_EQ(b->scripts.size(), 3u);
  EXPECT_EQ(b->scripts[0]->stem, "base");
  EXPECT_EQ(b->scripts[1]->stem, "s1");
  EXPECT_EQ(b->scripts[2]->stem, "s0");
  EXPECT_TRUE(b->scripts[2]->isMain);
  // A method's number equals its position, which lets other tests use abcIndex directly as an
  // index into the lowered methods.
  for (std::size_t i = 0; i < b->methods.size(); ++i) EXPECT_EQ(b->methods[i]->abcIndex, i);
}

}  // namespace
