// tests/tools/decl/decl_errors_test.cpp: registry and declaration errors. Each
// row builds a small block and must fail with a message naming the file and
// line to fix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "tests/tools/tool_test_files.h"
#include "tools/decl/model.h"

namespace {

using tool_test_files::kDeclcSourceDir;

namespace fs = std::filesystem;

// One faulty block and the error it must give. Place and message are separate fields because they
// are searched for separately, so a row can quote just the telling part of a long message. The
// tweak is for rows that need another option or another file; the default null leaves the block as
// build set it up.
struct Case {
  const char* name;
  std::string registry;  // lines after "0 Zero assigned"
  std::string source;    // the text of a.asd
  std::string where;     // "a.asd:<line>" or "classes.reg:<line>"
  std::string message;   // part of the message
  std::function<void(decl::BlockOptions&, const fs::path&)> tweak = nullptr;
};

// Replaces the file if it exists. Binary mode keeps each \n as one byte on every platform, and the
// stream closes when the function returns, so the text is on disk before buildBlock opens the
// file.
void write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Builds the case's block; returns the error text, or "" when it built.
std::string build(const Case& c, const fs::path& dir) {
  // Creates the parent directories as well and accepts a directory that is already there. It has
  // to come before the writes, since an ofstream creates no directories and would fail without a
  // word.
  fs::create_directories(dir);
  write(dir / "classes.reg", "0 Zero assigned\n" + c.registry);
  // Zero needs a declaration too, because a registered class that no file of the block declares is
  // an error of its own and would hide the one under test. It lives in base.asd so that it does
  // not shift the lines of a.asd.
  write(dir / "base.asd", "package {\n  public class Zero {}\n}\n");
  write(dir / "a.asd", c.source);
  decl::BlockOptions o;
  o.name = "t";
  o.registryPath = (dir / "classes.reg").string();
  o.files = {(dir / "base.asd").string(), (dir / "a.asd").string()};
  // An import is not one of the block's own files, so the classes it declares need no line in
  // classes.reg and do not count as part of the block.
  o.imports = {std::string(kDeclcSourceDir) + "/builtin_standin/builtin.asd"};
  // Runs after the files are written and the options filled in, so it can override an option or
  // add a file to dir, and before buildBlock, so that both take effect.
  if (c.tweak) c.tweak(o, dir);
  try {
    // The built block is dropped, as only success or failure matters here. Only DeclError is
    // turned into text; another exception passes through and fails the test itself.
    decl::buildBlock(o);
  } catch (const decl::DeclError& e) {
    return e.what();
  }
  return "";
}

TEST(DeclErrorsTest, EachErrorNamesItsFileAndLine) {
  const Case cases[] = {
      {"unregistered class", "", "package {\n  public class A {}\n}\n", "a.asd:2", "class A is not registered"},
      {"registered twice", "1 A assigned\n2 A assigned\n", "package {\n  public class A {}\n}\n", "classes.reg:3",
       "class A registered twice (first at line 2)"},
      {"id out of sequence", "2 A assigned\n", "package {\n  public class A {}\n}\n", "classes.reg:2",
       "class id 2 out of sequence: expected 1"},
      {"unknown status", "1 A kept\n", "package {\n  public class A {}\n}\n", "classes.reg:2", "unknown status 'kept'"},
      {"registered but not declared", "1 A assigned\n", "package {\n}\n", "classes.reg:2",
       "class A is registered but no .asd file of the block declares it"},
      {"declared twice", "1 A assigned\n", "package {\n  public class A {}\n  public class A {}\n}\n", "a.asd:3",
       "class A is declared twice"},
      {"wrong class count", "1 A assigned\n", "package {\n  public class A {}\n}\n", "classes.reg:0",
       "the registry lists 2 classes; the block must have exactly 3",
       [](decl::BlockOptions& o, const fs::path&) { o.expectedClassCount = 3; }},
      {"pinned id moved", "1 B assigned\n2 A pinned\n", "package {\n  public class A {}\n  public class B {}\n}\n",
       "classes.reg:2", "pinned class A must have id 1",
       [](decl::BlockOptions& o, const fs::path& d) {
         write(d / "pinned.txt", "0 Zero\n1 A\n");
         // build leaves pinnedPath unset, so pins are checked just in the rows that set it. The
         // file is written into the case's directory and goes away with it.
         o.pinnedPath = (d / "pinned.txt").string();
       }},
      {"reserved name registered twice", "1 A assigned\n2 R reserved\n3 R reserved\n",
       "package {\n  public class A {}\n}\n", "classes.reg:4", "class R registered twice (first at line 3)"},
      {"spare id not reserved", "1 A assigned\n2 - assigned\n", "package {\n  public class A {}\n}\n",
       "classes.reg:3", "only a reserved id may be left without a class name"},
      {"declared class still reserved", "1 A reserved\n", "package {\n  public class A {}\n}\n", "a.asd:2",
       "class A is registered as reserved"},
      {"pinned class reserved at another id", "1 A reserved\n2 B assigned\n",
       "package {\n  public class B {}\n}\n", "classes.reg:3", "pinned class A must have id 2",
       [](decl::BlockOptions& o, const fs::path& d) {
         write(d / "pinned.txt", "2 A\n");
         o.pinnedPath = (d / "pinned.txt").string();
       }},
      {"base with a higher id", "1 B assigned\n2 A assigned\n",
       "package {\n  public class A {}\n  public class B extends A {}\n}\n", "a.asd:3",
       "base A (id 2) must have a lower id than B (id 1)"},
      {"interface with a higher id", "1 B assigned\n2 I assigned\n",
       "package {\n  public interface I {}\n  public class B implements I {}\n}\n", "a.asd:3",
       "interface I (id 2) must have a lower id than B (id 1)"},
      {"type does not resolve", "1 A assigned\n", "package {\n  public class A {\n    public function f(x:Nope):void;\n  }\n}\n",
       "a.asd:3", "type Nope does not resolve"},
      {"base is final", "1 A assigned\n2 B assigned\n",
       "package {\n  public final class A {}\n  public class B extends A {}\n}\n", "a.asd:3",
       "B cannot extend the final class A"},
      {"base is an interface", "1 I assigned\n2 B assigned\n",
       "package {\n  public interface I {}\n  public class B extends I {}\n}\n", "a.asd:3",
       "B cannot extend the interface I"},
      {"implements a class", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A {}\n  public class B implements A {}\n}\n", "a.asd:3",
       "B cannot implement A, which is not an interface"},
      {"override return type", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A { public function f():int; }\n  public class B extends A {\n"
       "    override public function f():String;\n  }\n}\n",
       "a.asd:4", "override signature mismatch: B/f():String overrides A/f():int"},
      {"override parameter count", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A { public function f(a:int = 1):void; }\n  public class B extends A {\n"
       "    override public function f(a:int):void;\n  }\n}\n",
       "a.asd:4", "override signature mismatch"},
      {"override attribute missing", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A { public function f():void; }\n  public class B extends A {\n"
       "    public function f():void;\n  }\n}\n",
       "a.asd:4", "method f of B overrides A/f and needs the override attribute"},
      {"override of nothing", "1 A assigned\n",
       "package {\n  public class A {\n    override public function f():void;\n  }\n}\n", "a.asd:3",
       "is marked override but overrides nothing"},
      {"override of a final method", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A { final public function f():void; }\n  public class B extends A {\n"
       "    override public function f():void;\n  }\n}\n",
       "a.asd:4", "overrides the final A/f"},
      {"interface method missing", "1 I assigned\n2 B assigned\n",
       "package {\n  public interface I { function f():void; }\n  public class B implements I {}\n}\n", "a.asd:3",
       "B does not implement method f of interface I"},
      {"interface signature", "1 I assigned\n2 B assigned\n",
       "package {\n  public interface I { function f(x:int):void; }\n  public class B implements I {\n"
       "    public function f(x:uint):void;\n  }\n}\n",
       "a.asd:4", "interface signature mismatch: B/f(uint):void implements I/f(int):void"},
      {"native constructor leaves a default unset", "1 A assigned\n",
       "package {\n  [native(cls=\"AClass\", instance=\"AObject\")]\n  public class A {\n    public var n:Number;\n"
       "    [native] public function A();\n  }\n}\n",
       "a.asd:4", "the native constructor of A would leave the default of n unset"},
      {"native method without a native type", "1 A assigned\n",
       "package {\n  public class A {\n    [native] public function f():void;\n  }\n}\n", "a.asd:3",
       "needs a native instance type"},
      {"arguments on a native", "1 A assigned\n",
       "package {\n  [native(cls=\"AClass\", instance=\"AObject\")]\n  public class A {\n"
       "    [native, arguments] public function f():void;\n  }\n}\n",
       "a.asd:4", "[arguments] belongs on hand-written compiled methods"},
      {"arguments with a rest parameter", "1 A assigned\n",
       "package {\n  public class A {\n    [arguments] public function f(...r):void;\n  }\n}\n", "a.asd:3",
       "a method takes a rest parameter or [arguments], not both"},
      {"illegal default", "1 A assigned\n",
       "package {\n  public class A {\n    public function f(x:int = \"s\"):void;\n  }\n}\n", "a.asd:3",
       "illegal default value for type int"},
      {"uint default out of range", "1 A assigned\n",
       "package {\n  public class A {\n    public var u:uint = -1;\n  }\n}\n", "a.asd:3",
       "illegal default value for type uint"},
      {"required after optional", "1 A assigned\n",
       "package {\n  public class A {\n    public function f(a:int = 1, b:int):void;\n  }\n}\n", "a.asd:3",
       "parameter b follows an optional parameter"},
      {"variable in an interface", "1 I assigned\n", "package {\n  public interface I {\n    var x:int;\n  }\n}\n",
       "a.asd:3", "an interface declares no variables"},
      {"duplicate member", "1 A assigned\n",
       "package {\n  public class A {\n    public var x:int;\n    public function x():void;\n  }\n}\n", "a.asd:4",
       "duplicate name x in A"},
      {"fixed slot id moved", "1 A assigned\n",
       "package {\n  public class A {\n    public var a:int;\n    [slot(1)] public var b:int;\n  }\n}\n", "a.asd:4",
       "slot b has id 2, not the fixed id 1"},
      {"API on an unversioned name", "1 A assigned\n",
       "package {\n  public class A {\n    [API(661)] AS3 function f():void;\n  }\n}\n", "a.asd:3",
       "[API] on a name whose namespace is not versioned"},
      {"API version out of range", "1 A assigned\n",
       "package {\n  public class A {\n    [API(700)] public function f():void;\n  }\n}\n", "a.asd:3",
       "API version '700' is not one of 660 to 670"},
      {"application block with a namespace set", "1 A assigned\n",
       "package {\n  public class A {\n    [API(661, 662)] public function f():void;\n  }\n}\n", "a.asd:3",
       "an application block uses plain qualified names",
       [](decl::BlockOptions& o, const fs::path&) { o.qnamesOnly = true; }},
      {"pending in a strict build", "1 A assigned\n",
       "package {\n  public class A {\n    [pending] public function f():void;\n  }\n}\n", "a.asd:3",
       "A/f is pending; strict builds allow no pending methods",
       [](decl::BlockOptions& o, const fs::path&) { o.strict = true; }},
      {"recipe reads a missing slot", "1 A assigned\n",
       "package {\n  public class A {\n    [recipe(get=nope)] public function get g():int;\n  }\n}\n", "a.asd:3",
       "no variable nope in A"},
      {"unknown recipe", "1 A assigned\n",
       "package {\n  public class A {\n    [recipe(bake)] public function g():void;\n  }\n}\n", "a.asd:3",
       "unknown recipe 'bake'"},
      {"ctor_pass stores a parameter without a slot", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A {\n    public function A(a:int = 0);\n  }\n  public class B extends A {\n"
       "    [recipe(ctor_pass=1)] public function B(a:int = 0, b:String = null);\n  }\n}\n",
       "a.asd:6", "no instance variable b, _b or m_b of B to store into"},
      {"ctor_pass stores into a slot of another type", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A {}\n  public class B extends A {\n    private var m_b:int;\n"
       "    [recipe(ctor_pass=0)] public function B(b:String = null);\n  }\n}\n",
       "a.asd:5", "parameter b is String but m_b is int"},
      {"ctor_pass passes more than the base takes", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A {\n    public function A(a:int = 0);\n  }\n  public class B extends A {\n"
       "    [recipe(ctor_pass=2)] public function B(a:int = 0, b:int = 0);\n  }\n}\n",
       "a.asd:6", "the base constructor takes fewer than 2 arguments"},
      {"ctor_pass count is no number", "1 A assigned\n2 B assigned\n",
       "package {\n  public class A {}\n  public class B extends A {\n"
       "    [recipe(ctor_pass=x)] public function B();\n  }\n}\n",
       "a.asd:4", "ctor_pass=x is not a count of at most 0 parameters"},
      {"clone on a method with parameters", "1 A assigned\n",
       "package {\n  public class A {\n    [recipe(clone=\"x\")] public function c(n:int):A;\n  }\n}\n", "a.asd:3",
       "clone= is for instance methods without parameters"},
      {"call that answers no String", "1 A assigned\n",
       "package {\n  public class A {\n    [recipe(call=\"f a\")] public function t():int;\n  }\n}\n", "a.asd:3",
       "call= returns a String"},
      {"generated names collide", "1 A assigned\n",
       "package {\n  public class A {\n    public function s_f():void;\n    public static function f():void;\n  }\n}\n",
       "a.asd:4", "the generated name A::s_f of A/f collides with"},
      {"AS3 redeclared", "1 A assigned\n", "package {\n  public namespace AS3 = \"urn:other\";\n  public class A {}\n}\n",
       "a.asd:2", "namespace AS3 redeclared"},
      {"syntax error", "1 A assigned\n", "package {\n  public class A {\n    public var x:int = ;\n  }\n}\n", "a.asd:3",
       "expected a literal value, found ';'"},
      {"unterminated string", "1 A assigned\n", "package {\n  public class A {\n    public var s:String = \"abc;\n}\n",
       "a.asd:3", "unterminated string"},
  };
  // The checks are EXPECT and not ASSERT, so a failing row still reaches its cleanup and the rows
  // after it still run.
  for (const Case& c : cases) {
    // The process id keeps test processes running at the same time apart. The row's name becomes a
    // directory name, so it must be unique in the table and hold no slash.
    fs::path dir = fs::temp_directory_path() / ("decl_errors_" + std::to_string(::getpid())) / c.name;
    // A block that builds without error gives "", in which neither search below finds anything, so
    // a missing error fails both checks.
    std::string err = build(c, dir);
    // The text after the number closes it: without ": error: " the expected a.asd:2 would also
    // match a.asd:23. Searching, rather than comparing from the start, allows for the temporary
    // directory in front of the file name.
    EXPECT_NE(err.find(c.where + ": error: "), std::string::npos) << c.name << "\n  got: " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << "\n  got: " << err;
    fs::remove_all(dir);
  }
}

// The plain-names rule is the application block's own: a library name it
// imports may carry several API versions.
TEST(DeclErrorsTest, AnApplicationBlockImportsNamesOfSeveralVersions) {
  // Shares the parent directory with the table's rows, but none of them is named "imports", so the
  // two tests do not touch each other's files.
  const fs::path dir = fs::temp_directory_path() / ("decl_errors_" + std::to_string(::getpid())) / "imports";
  // Place and message stay empty because this block must build; only the result of build is
  // checked.
  const Case c{"imports", "1 A assigned\n", "package {\n  public class A {}\n}\n", "", "",
               [](decl::BlockOptions& o, const fs::path& at) {
                 // The method f carries two API versions, the very form that the table's
                 // "application block with a namespace set" row rejects. The difference is that L
                 // comes from an import and not from the block's own files. The directory exists
                 // by now, since build creates it before calling the tweak.
                 write(at / "lib.asd", "package {\n  public class L {\n    [API(661, 662)] public function f():void;\n  }\n}\n");
                 // Added to the list, not assigned, so the builtin import that build put there
                 // stays.
                 o.imports.push_back((at / "lib.asd").string());
                 // Without this option the rule would not be in force and the test would pass
                 // without showing anything.
                 o.qnamesOnly = true;
               }};
  // Comparing the text, and not just testing for empty, makes a failure print the error that
  // buildBlock raised.
  EXPECT_EQ(build(c, dir), "");
  fs::remove_all(dir);
}

}  // namespace
