// tests/tools/declc/pending_list_test.cpp: a block's pending list turns the
// code of the listed classes and scripts into stubs and drops their native
// class entries, leaves the ABC bytes as they were, and refuses entries that
// name nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/tools/tool_test_files.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/sha1.h"
#include "tools/decl/lower.h"
#include "tools/decl/model.h"
#include "tools/declc/cpp_gen.h"
#include "tools/declc/status.h"

namespace {

using tool_test_files::kDeclcSourceDir;

namespace fs = std::filesystem;

const char kRegistry[] = "0 Zero assigned\n1 Shape assigned\n2 Box assigned\n";
// Has one member for each case the tests need: a native method, a compiled one, a getter generated
// from a recipe, a class that stays off the list, and a package function. The last belongs to the
// script called shapes, after the file name shapes.asd.
const char kSource[] =
    "package {\n"
    "  public class Zero {}\n"
    "  [native(cls=ShapeClass, instance=ShapeObject)]\n"
    "  public class Shape {\n"
    "    public var side:int = 3;\n"
    "    public native function area():Number;\n"
    "    public function describe():String;\n"
    "    [recipe(get=side)] public function get width():int;\n"
    "  }\n"
    "  public class Box extends Zero { public function volume():Number; }\n"
    "  public function helper(x:int):int;\n"
    "}\n";

class PendingListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("pending_list_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // buildBlock reads it.
    std::ofstream(dir_ / "classes.reg") << kRegistry;
    std::ofstream(dir_ / "shapes.asd") << kSource;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty list leaves pendingListPath unset, which gives an ordinary build. Otherwise the list
  // goes to the same pending.txt each time, so a block must be built before options is called
  // again with another list.
  decl::BlockOptions options(const std::string& list) {
    decl::BlockOptions o;
    o.name = "t";
    o.registryPath = (dir_ / "classes.reg").string();
    o.files = {(dir_ / "shapes.asd").string()};
    o.imports = {std::string(kDeclcSourceDir) + "/builtin_standin/builtin.asd"};
    if (!list.empty()) {
      std::ofstream(dir_ / "pending.txt") << list;
      o.pendingListPath = (dir_ / "pending.txt").string();
    }
    return o;
  }

  // Throws instead of returning null because callers dereference the result at once. The pointer
  // belongs to the block and must not outlive it.
  const decl::MethodDef* method(const decl::Block& b, const std::string& display) {
    for (const decl::MethodDef* m : b.methods)
      if (m->displayName() == display) return m;
    throw std::runtime_error("no method " + display);
  }

  fs::path dir_;
};

TEST_F(PendingListTest, ListedClassesAndScriptsBecomeStubs) {
  auto plain = decl::buildBlock(options(""));
  // The list holds a comment line, a class entry and a script entry, one to a line.
  auto listed = decl::buildBlock(options("# not written yet\nShape\nscript shapes\n"));

  EXPECT_EQ(method(*plain, "Shape/area")->impl, decl::Impl::Native);
  EXPECT_EQ(method(*listed, "Shape/area")->impl, decl::Impl::PendingNative);
  EXPECT_EQ(method(*listed, "Shape/describe")->impl, decl::Impl::PendingCompiled);
  EXPECT_EQ(method(*listed, "Shape/get width")->impl, decl::Impl::PendingCompiled);  // was generated
  EXPECT_EQ(method(*listed, "global/helper")->impl, decl::Impl::PendingCompiled);
  // Box is declared in the same file as helper, so this shows that a script entry covers the
  // package functions of the file but not its classes.
  EXPECT_EQ(method(*listed, "Box/volume")->impl, decl::Impl::Compiled);  // not listed
  EXPECT_TRUE(method(*listed, "Shape/area")->listedPending);

  // The bytes, and so the digest, do not depend on the list.
  auto bytesOf = [](const decl::Block& b) { return abc::emitAbc(decl::lowerBlock(b)).bytes; };
  EXPECT_EQ(bytesOf(*plain), bytesOf(*listed));

  abc::EmitResult emitted = abc::emitAbc(decl::lowerBlock(*listed));
  auto files = declc::generateCpp(*listed, emitted, abc::sha1(emitted.bytes), declc::CppOptions{});
  const std::string& tables = files["t_tables.cpp"];
  EXPECT_EQ(tables.find("ShapeClass::area"), std::string::npos) << "no handler calls the missing native";
  EXPECT_EQ(tables.find("factory1"), std::string::npos) << "no class entry for a listed class";
  // This match also proves that the text is not empty, without which the two searches above that
  // must find nothing would mean little.
  EXPECT_NE(tables.find("pendingThunk"), std::string::npos);
  EXPECT_EQ(files["t_offsets.h"].find("ShapeObject"), std::string::npos) << "no offsets behind a missing type";

  const std::string status = declc::statusText(*listed, emitted.bytes.size());
  EXPECT_NE(status.find("pending list: 1 classes, 1 scripts"), std::string::npos) << status;
  EXPECT_EQ(status.find("pending compiled: Shape/describe"), std::string::npos) << "listed stubs are summed up";
}

TEST_F(PendingListTest, AScriptEntryKeepsTheFunctionsItExcepts) {
  auto listed = decl::buildBlock(options("script shapes compiled except helper\n"));
  // The plain entry "script shapes" turns helper into a stub in the test above; here the except
  // clause keeps it compiled.
  EXPECT_EQ(method(*listed, "global/helper")->impl, decl::Impl::Compiled);
}

TEST_F(PendingListTest, EntriesThatNameNothingAreErrors) {
  struct Case {
    const char* name;
    const char* list;
    const char* message;
  };
  // Each message is only a part of the expected error text, since the error also names the list
  // file.
  const Case cases[] = {
      {"unknown_class", "Circle\n", "no class of this block is named Circle"},
      {"unknown_script", "script circles\n", "no script of this block comes from a file named circles"},
      {"unknown_function", "script shapes compiled except nothing\n", "script shapes has no function named nothing"},
      {"listed_twice", "Shape\nShape\n", "'Shape' is listed twice"},
      {"malformed", "Shape Box\n", "expected a qualified class name"},
  };
  for (const Case& c : cases) {
    try {
      decl::buildBlock(options(c.list));
      // Records the failure without ending the test, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const decl::DeclError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("pending.txt:"), std::string::npos) << c.name << ": names the list";
    }
  }
  // The same entry is accepted in the first test, so the error here can only come from the strict
  // setting, which does not allow a class to be left pending.
  decl::BlockOptions strict = options("Shape\n");
  strict.strict = true;
  EXPECT_THROW(decl::buildBlock(strict), decl::DeclError);
}

}  // namespace
