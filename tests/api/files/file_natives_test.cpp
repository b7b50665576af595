// tests/api/files/file_natives_test.cpp: File's synchronous queries and
// changes on a scratch tree: listings match the shell's, copies and moves
// refuse a destination that is or holds the source before touching
// anything, errors carry the file error ids, and a File without a path
// throws 2037.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/files/file_object.h"
#include "api/files/zr_file_manager.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/net/async_operation_fixture.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;
using files_test::readFile;
using files_test::writeFile;

class FileNativesTest : public net_async_test::AsyncOperationTest {
 protected:
  std::string path(const std::string& name) { return dir.path + "/" + name; }
  FileObject* file(const std::string& name) {
    const std::string full = name.empty() ? dir.path : path(name);
    String* text = f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(full.data()), std::int32_t(full.size()));
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(FileObject::kPlayerClassId), text);
    return f.p.kept->keep(static_cast<FileObject*>(made));
  }
  // The error class and id a call throws ("" and 0 when it returns).
  std::pair<std::string, std::int32_t> thrown(const std::function<void()>& body) {
    const vm_test::ThrownError error = f.thrownBy(body);
    return error.thrown ? std::make_pair(error.className, error.id) : std::make_pair(std::string(), 0);
  }
  std::vector<std::string> listing(FileObject* directory) {
    auto* list = atom::pointer<ArrayObject>(call(directory, "getDirectoryListing"));
    std::vector<std::string> paths;
    for (std::uint32_t k = 0; k < list->getLength(); ++k)
      paths.push_back(text(get(atom::pointer<ScriptObject>(list->getUintProperty(k)), "nativePath")));
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempDirectory dir;
};

TEST_F(FileNativesTest, ListingsMatchTheShell) {
  std::filesystem::create_directories(path("tree/sub/deeper"));
  std::filesystem::create_directories(path("tree/empty"));
  writeFile(path("tree/a"), "1");
  writeFile(path("tree/.hidden"), "2");
  std::filesystem::create_symlink(path("tree/a"), path("tree/link"));
  std::string found = files_test::output("find " + files_test::shellQuoted(path("tree")) +
                                         " -mindepth 1 -maxdepth 1 | sort");
  std::vector<std::string> expected;
  for (std::size_t start = 0, end; (end = found.find('\n', start)) != std::string::npos; start = end + 1)
    expected.push_back(found.substr(start, end - start));
  EXPECT_EQ(listing(file("tree")), expected);
  EXPECT_TRUE(listing(file("tree/empty")).empty());

  const struct {
    const char* name;
    const char* errorClass;
    std::int32_t id;
  } failures[] = {{"tree/a", "IOError", 3007}, {"missing", "IOError", 3003}};
  for (const auto& c : failures) {
    EXPECT_EQ(thrown([&] { call(file(c.name), "getDirectoryListing"); }), std::make_pair(std::string(c.errorClass), c.id))
        << c.name;
  }
}

TEST_F(FileNativesTest, CopiesRefuseTheirSourceBeforeTouchingAnything) {
  std::filesystem::create_directories(path("d"));
  writeFile(path("d/f"), "source");
  writeFile(path("existing"), "old");
  const struct {
    const char* method;
    const char* destination;
    std::int32_t id;
  } cases[] = {
      {"copyTo", "d/f", 3014}, {"copyTo", "d", 3014}, {"moveTo", "d/f", 3014},
      {"moveTo", "", 3014},    {"copyTo", "existing", 3012},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown([&] { call(file("d/f"), c.method, {file(c.destination)->toAtom()}); }),
              std::make_pair(std::string("IOError"), c.id))
        << c.method << " " << c.destination;
    EXPECT_EQ(readFile(path("d/f")), "source") << c.method << " " << c.destination;
    EXPECT_EQ(readFile(path("existing")), "old") << c.method << " " << c.destination;
  }
  call(file("d/f"), "copyTo", {file("existing")->toAtom(), atom::kTrue});
  EXPECT_EQ(readFile(path("existing")), "source");
  call(file("d"), "copyTo", {file("d2")->toAtom()});
  EXPECT_EQ(readFile(path("d2/f")), "source");
  EXPECT_EQ(thrown([&] { call(file("d/f"), "copyTo", {atom::kNullObject}); }),
            std::make_pair(std::string("TypeError"), 2007));
}

TEST_F(FileNativesTest, TheSourceTestOfALongPathTakesTimeInProportionToIt) {
  // 300,000 components in 3 MB: cut off one at a time, the test copied
  // about 450 GB of text.
  std::string deep;
  for (int k = 0; k < 300000; ++k) deep += "aaaaaaaaa/";
  ZRFileManager manager;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(isContainingPath(manager, dir.path, path(deep + "x")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(FileNativesTest, ChangesAndTheirErrors) {
  std::filesystem::create_directories(path("full/sub"));
  writeFile(path("full/sub/x"), "x");
  call(file("full"), "moveToTrash");
  EXPECT_FALSE(std::filesystem::exists(path("full")));

  call(file("made/deep"), "createDirectory");
  EXPECT_TRUE(std::filesystem::is_directory(path("made/deep")));
  EXPECT_EQ(thrown([&] { call(file("made"), "deleteDirectory"); }).first, "IOError") << "not empty";
  call(file("made"), "deleteDirectory", {atom::kTrue});
  EXPECT_FALSE(std::filesystem::exists(path("made")));
  EXPECT_EQ(thrown([&] { call(file("missing"), "deleteFile"); }), std::make_pair(std::string("IOError"), 3003));

  FileObject* bare = make<FileObject>(FileObject::kPlayerClassId);
  for (const char* property : {"exists", "spaceAvailable", "isDirectory"}) {
    EXPECT_EQ(thrown([&] { get(bare, property); }), std::make_pair(std::string("IllegalOperationError"), 2037))
        << property;
  }
  EXPECT_GT(f.p.core->toNumber(get(file(""), "spaceAvailable")), 0);
  EXPECT_EQ(get(file("missing"), "exists"), atom::kFalse);
}

}  // namespace
