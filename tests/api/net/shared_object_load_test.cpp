// tests/api/net/shared_object_load_test.cpp: a shared object's own file whose
// read a script error of the AMF fixture's externalizable class stops: the
// values after it are not lost to the next save.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "api/files/sharedobjects/shared_object_object.h"
#include "api/files/zr_file_manager.h"
#include "player/core/vl_data_parser.h"
#include "tests/api/net/amf_test_support.h"
#include "tests/platform/host/temp_directory.h"

namespace shared_object_load_test {

using namespace amf_test;
using zemplar::AS3SharedObject;
using zemplar::SharedObjectObject;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SharedObjectLoadTest : public ::testing::Test {
 protected:
  // A record of the object "save" whose file is save.sol in the scratch
  // directory, for a new script object.
  std::unique_ptr<AS3SharedObject> record() {
    auto* object = static_cast<SharedObjectObject*>(
        f.p.kept->keep(f.top->constructWithFormat<"">(f.playerClass(SharedObjectObject::kPlayerClassId))));
    auto made = std::make_unique<AS3SharedObject>(object);
    made->m_name = "save";
    made->m_flags = SharedObject::kPersistLocal | SharedObjectRecord::kLocal;
    made->m_filePath = file;
    return made;
  }
  Atom data(AS3SharedObject& r) { return r.object()->dataObject()->toAtom(); }

  AmfFixture f;
  TempDirectory dir;
  std::string file = dir.path + "/save.sol";
  ZRFileManager files;
};

// A value whose readExternal throws a script error stops the read: the
// error is kept for the caller and the values before it are there. The
// first save keeps the file it would replace under ".unread", byte for
// byte, so the value after the error (y) is still on disk.
TEST_F(SharedObjectLoadTest, ACaughtErrorStoppingTheReadKeepsTheUnreadValues) {
  f.registerAlias("ext", f.fixtureClass("Ext"));
  // "save" in AMF3: x = 1, e = an Ext (alias "ext", nothing written by its
  // writeExternal), y = 2, each with its mark byte.
  const std::string pairs = std::string("\x03x\x04\x01\x00", 5) + std::string("\x03" "e\x0A\x07\x07" "ext\x00", 9) +
                            std::string("\x03y\x04\x02\x00", 5);
  const std::string body = std::string("VLSO\x00\x04\x00\x00\x00\x00\x00\x04save\x00\x00\x00\x03", 20) + pairs;
  const std::string image = std::string("\x00\xBF\x00\x00\x00", 5) + char(body.size()) + body;
  ASSERT_EQ(image.size(), 45u);
  std::ofstream(file, std::ios::binary) << image;

  externalHooks().read = [&](AS3Object*, AS3Object*) {
    zemplar::throwException(f.p.core, new (f.p.gc) zemplar::Exception(f.p.core, f.strAtom("refused"), nullptr));
  };
  auto reader = record();
  reader->m_loadedFilePath = file;
  reader->loadFromDisk(files, "");
  EXPECT_NE(reader->takeLoadError(), nullptr);
  EXPECT_EQ(f.p.core->toNumber(f.get(data(*reader), "x")), 1);
  EXPECT_EQ(f.get(data(*reader), "y"), atom::kUndefined);
  f.set(data(*reader), "z", f.num(3));
  EXPECT_TRUE(reader->flushToDisk(files));
  EXPECT_TRUE(readFile(file + ".unread") == image) << "the file read in part, set aside";

  // What the object held is the file now; a second save replaces it.
  externalHooks().read = nullptr;
  auto again = record();
  again->m_loadedFilePath = file;
  again->loadFromDisk(files, "");
  EXPECT_EQ(again->takeLoadError(), nullptr);
  EXPECT_EQ(f.p.core->toNumber(f.get(data(*again), "z")), 3);
  f.set(data(*again), "w", f.num(4));
  EXPECT_TRUE(again->flushToDisk(files));
  EXPECT_TRUE(readFile(file + ".unread") == image);
}

}  // namespace shared_object_load_test
