// sprax.net.SharedObject as scripts use it: one object per name, local path
// and secure flag (secure ones for HTTPS content only); values saved by flush and found again by a new player;
// both encodings; the natives' argument errors; functions left out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/core/player_dud_core.h"
#include "tests/api/files/sharedobjects/shared_object_fixture.h"
#include "vm/core/namespace.h"

namespace {

using namespace zemplar;
using shared_object_test::SharedObjectClassTest;

TEST_F(SharedObjectClassTest, OneObjectPerNamePathAndSecureFlag) {
  SharedObjectObject* first = getLocal("save");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getLocal("save"), first);
  EXPECT_EQ(getLocal("/save"), first);
  EXPECT_NE(getLocal("save", s("/games")), first);
  // A secure object is for content that came over HTTPS only.
  EXPECT_EQ(thrownId([&] { getLocal("save", atom::kNullString, true); }), 2134);
  web.context().pageUrl = "https://www.example.com/games/g.swf";
  SharedObjectObject* secure = getLocal("save", atom::kNullString, true);
  ASSERT_NE(secure, nullptr);
  EXPECT_NE(secure, getLocal("save"));
  EXPECT_EQ(getLocal("save", atom::kNullString, true), secure);
  // Content of the same site over plain HTTP does not get the live object.
  web.context().pageUrl = "http://www.example.com/games/g.swf";
  EXPECT_EQ(thrownId([&] { getLocal("save", atom::kNullString, true); }), 2134);
  EXPECT_EQ(get(first->toAtom(), "client"), first->toAtom());
  EXPECT_EQ(get(first->toAtom(), "objectEncoding"), i(3));
}

TEST_F(SharedObjectClassTest, FlushedValuesComeBackInANewPlayer) {
  for (const std::uint32_t encoding : {3u, 0u}) {
    const std::string name = "enc" + std::to_string(encoding);
    SharedObjectObject* so = getLocal(name.c_str());
    ASSERT_NE(so, nullptr);
    set(so->toAtom(), "objectEncoding", i(std::int32_t(encoding)));
    const Atom data = get(so->toAtom(), "data");
    set(data, "score", i(42));
    set(data, "who", s("ada"));
    ScriptObject* nested = f.top->objectClass()->newInstance();
    set(nested->toAtom(), "level", i(7));
    set(data, "nested", nested->toAtom());
    set(data, "again", nested->toAtom());
    set(data, "callback", get(so->toAtom(), "setDirty"));
    EXPECT_GT(f.p.core->toUint32(get(so->toAtom(), "size")), 0u) << encoding;
    EXPECT_EQ(text(call(so, "flush")), "flushed") << encoding;
    const std::string bytes = files_test::readFile(fileOf(name));
    ASSERT_GE(bytes.size(), 2u) << encoding;
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x00\xBF", 2));
  }

  // A new player's objects read the files.
  f.player().m_sharedObjects.reset();
  for (const std::uint32_t encoding : {3u, 0u}) {
    const std::string name = "enc" + std::to_string(encoding);
    SharedObjectObject* so = getLocal(name.c_str());
    ASSERT_NE(so, nullptr);
    const Atom data = get(so->toAtom(), "data");
    EXPECT_EQ(get(data, "score"), i(42)) << encoding;
    EXPECT_EQ(text(get(data, "who")), "ada") << encoding;
    EXPECT_EQ(get(get(data, "nested"), "level"), i(7)) << encoding;
    EXPECT_EQ(get(data, "nested"), get(data, "again")) << encoding;
    EXPECT_EQ(get(data, "callback"), atom::kUndefined) << encoding;
    // The stored encoding reads the file, whatever the object's own.
    EXPECT_EQ(get(so->toAtom(), "objectEncoding"), i(3)) << encoding;
  }
}

// Closing the player saves every changed object; a value one object's
// encoding cannot carry (a namespace) is that object's error alone: the
// close goes on and the other objects are saved.
TEST_F(SharedObjectClassTest, ClosingSavesTheOtherObjectsWhenOneCannotBeEncoded) {
  SharedObjectObject* kept = getLocal("kept");
  ASSERT_NE(kept, nullptr);
  set(get(kept->toAtom(), "data"), "x", i(1));
  SharedObjectObject* broken = getLocal("broken");
  ASSERT_NE(broken, nullptr);
  set(get(broken->toAtom(), "data"), "ns", f.p.core->newNamespace(f.str("urn:x"), 0)->toAtom());
  EXPECT_EQ(thrownId([&] { call(broken, "flush"); }), 2004);
  EXPECT_EQ(thrownId([&] { f.player().close(); }), 0);
  EXPECT_EQ(files_test::run("test -e '" + fileOf("kept") + "'"), 0);
  EXPECT_NE(files_test::run("test -e '" + fileOf("broken") + "'"), 0);
}

TEST_F(SharedObjectClassTest, AnAmf3FileSharesItsReferenceTablesAcrossPairs) {
  ASSERT_NE(getLocal("first"), nullptr);  // makes the storage directory
  // s = "abc", t = a reference to the second string of the table ("s" is the
  // first: names share it), o = {k: 3}; the stored
  // name differs in case.
  const std::string pairs = std::string("\x03s\x06\x07" "abc\x00\x03t\x06\x02\x00\x03o\x0a\x0b\x01\x03k\x04\x03\x01\x00", 24);
  std::string body = std::string("VLSO\x00\x04\x00\x00\x00\x00\x00\x04SAVE\x00\x00\x00\x03", 20) + pairs;
  std::string image = std::string("\x00\xBF", 2);
  for (int shift = 24; shift >= 0; shift -= 8) image += char((body.size() >> shift) & 0xFF);
  image += body;
  files_test::run("mkdir -p \"$(dirname '" + fileOf("save") + "')\"");
  files_test::writeFile(fileOf("save"), image);
  SharedObjectObject* so = getLocal("save");
  ASSERT_NE(so, nullptr);
  const Atom data = get(so->toAtom(), "data");
  EXPECT_EQ(text(get(data, "s")), "abc");
  EXPECT_EQ(text(get(data, "t")), "abc");
  EXPECT_EQ(get(get(data, "o"), "k"), i(3));
}

// A stored image: the header record of the version (a reserved word only
// from version 4 on), the name, AMF3 encoding and the pairs; `extra` is
// added to the record's length as written.
std::string storedImage(int version, const std::string& name, const std::string& pairs, int extra = 0) {
  std::string body = "VLSO" + std::string(1, '\0') + char(version);
  if (version >= 4) body += std::string(4, '\0');
  body += std::string(1, '\0') + char(name.size()) + name + std::string("\0\0\0\x03", 4) + pairs;
  std::string image = std::string("\x00\xBF", 2);
  for (int shift = 24; shift >= 0; shift -= 8) image += char(((body.size() + extra) >> shift) & 0xFF);
  return image + body;
}

TEST_F(SharedObjectClassTest, TheStoredImageByteForByteAndWhichFilesLoad) {
  SharedObjectObject* so = getLocal("save");
  ASSERT_NE(so, nullptr);
  set(get(so->toAtom(), "data"), "a", s("abc"));
  EXPECT_EQ(text(call(so, "flush")), "flushed");
  const std::string pairA = std::string("\x03" "a\x06\x07" "abc\x00", 8);
  EXPECT_EQ(files_test::readFile(fileOf("save")), storedImage(4, "save", pairA));

  struct Case {
    const char* what;
    std::string image;
    bool loads;
  };
  const Case cases[] = {
      {"version 2", storedImage(2, "old", pairA), true},
      {"version 3", storedImage(3, "old", pairA), true},
      {"version 1", storedImage(1, "old", pairA), false},
      {"version 5", storedImage(5, "old", pairA), false},
      {"a record longer than the file", storedImage(4, "old", pairA, 1), false},
  };
  for (const Case& c : cases) {
    f.player().m_sharedObjects.reset();
    files_test::writeFile(fileOf("old"), c.image);
    SharedObjectObject* old = getLocal("old");
    ASSERT_NE(old, nullptr) << c.what;
    const Atom data = get(old->toAtom(), "data");
    EXPECT_EQ(get(data, "a") == atom::kUndefined, !c.loads) << c.what;
    if (!c.loads) {
      EXPECT_EQ(files_test::readFile(fileOf("old")), c.image) << c.what;
      continue;
    }
    EXPECT_EQ(text(get(data, "a")), "abc") << c.what;
    set(data, "b", i(1));
    EXPECT_EQ(text(call(old, "flush")), "flushed") << c.what;
    EXPECT_EQ(files_test::readFile(fileOf("old")),
              storedImage(4, "old", pairA + std::string("\x03" "b\x04\x01\x00", 5))) << c.what;
  }

  // The second value's string declares more bytes than the file holds:
  // the load stops with 2030 and the first property stays.
  f.player().m_sharedObjects.reset();
  files_test::writeFile(fileOf("cut"), storedImage(4, "cut", pairA + std::string("\x03" "b\x06\x21" "xy", 5)));
  EXPECT_EQ(thrownId([&] { getLocal("cut"); }), 2030);
  SharedObjectObject* cut = getLocal("cut");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(text(get(get(cut->toAtom(), "data"), "a")), "abc");
  EXPECT_EQ(get(get(cut->toAtom(), "data"), "b"), atom::kUndefined);

  // Such a file at the place of before names were escaped is not moved:
  // what could not be read would be lost with it.
  f.player().m_sharedObjects.reset();
  const std::string cutImage = storedImage(4, "l\xC3\xA9", pairA + std::string("\x03" "b\x06\x21" "xy", 5));
  const std::string legacy = dir.path + "/app/www.example.com/games/g.swf/l\xC3\xA9.sol";
  files_test::run("mkdir -p '" + dir.path + "/app/www.example.com/games/g.swf'");
  files_test::writeFile(legacy, cutImage);
  const std::string name = "l\xC3\xA9";
  const Atom nameAtom =
      f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(name.data()), std::int32_t(name.size()))->toAtom();
  EXPECT_EQ(thrownId([&] { call(classObject(), "getLocal", {nameAtom}); }), 2030);
  EXPECT_EQ(files_test::readFile(legacy), cutImage);
}

// An error no script may catch (the end of a script that ran out of time,
// here met by the reader of the nested object) ends the read of a file and
// reaches the caller: the legacy file is neither moved nor deleted, and the
// object that holds only part of it never replaces a file.
TEST_F(SharedObjectClassTest, AnUncatchableErrorWhileReadingKeepsTheFile) {
  ASSERT_NE(getLocal("first"), nullptr);  // makes the storage directory
  const std::string name = "l\xC3\xA9";
  const std::string image =
      storedImage(4, name, std::string("\x03" "a\x06\x07" "abc\x00" "\x03o\x0a\x0b\x01\x03k\x04\x03\x01\x00", 19));
  const std::string legacy = dir.path + "/app/www.example.com/games/g.swf/l\xC3\xA9.sol";
  files_test::run("mkdir -p '" + dir.path + "/app/www.example.com/games/g.swf'");
  files_test::writeFile(legacy, image);
  const Atom nameAtom =
      f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(name.data()), std::int32_t(name.size()))->toAtom();
  // The time-out ends the script once the file is being read: the next
  // stack check is the nested object's.
  class EndingOnRead final : public host::FileSystemCalls {
   public:
    explicit EndingOnRead(PlayerDudCore* core) : core(core) {}
    ssize_t readAt(int fd, void* b, std::size_t n, off_t o) override {
      if (!armed) core->setPendingInterrupt(PlayerDudCore::kInterruptTerminate);
      armed = true;
      return FileSystemCalls::readAt(fd, b, n, o);
    }
    PlayerDudCore* core;
    bool armed = false;
  };
  EndingOnRead ending(f.p.core);
  std::optional<host::ScopedFileSystemCalls> installed(ending);
  const auto thrown = f.thrownBy([&] { call(classObject(), "getLocal", {nameAtom}); });
  installed.reset();
  f.p.core->withdrawInterrupt(PlayerDudCore::kInterruptTerminate);
  ASSERT_TRUE(ending.armed);
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(files_test::readFile(legacy), image);

  // The object made meanwhile holds the first property only: it saves
  // nothing, not even when the player closes.
  SharedObjectObject* so = dynamic_cast<SharedObjectObject*>(
      atom::pointer<ScriptObject>(call(classObject(), "getLocal", {nameAtom})));
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(text(get(get(so->toAtom(), "data"), "a")), "abc");
  set(get(so->toAtom(), "data"), "b", i(1));
  f.player().m_sharedObjects.reset();
  EXPECT_EQ(files_test::readFile(legacy), image);
  EXPECT_EQ(files_test::output("find '" + dir.path + "/app/#SharedObjects' -type f"), "");
}

// The file carries the name and the long-name record after 16-bit
// lengths: an object whose name or record is longer is refused when it is
// made, rather than answering "flushed" for a file no load can read.
TEST_F(SharedObjectClassTest, NamesTheFileCannotCarryAreRefused) {
  struct Case {
    const char* what;
    std::string name;
    bool made;
  };
  std::string dotted;
  for (int k = 0; k < 33000; ++k) dotted += "./";
  const Case cases[] = {
      {"a long name that fits", std::string(60000, 'a'), true},
      {"a record past 16 bits", std::string(65510, 'b'), false},
      {"a name of 65,536 bytes", std::string(65536, 'c'), false},
      {"a name whose file name is short", dotted + "d", false},
  };
  for (const Case& c : cases) {
    SharedObjectObject* so = nullptr;
    EXPECT_EQ(thrownId([&] { so = getLocal(c.name.c_str()); }), c.made ? 0 : 2134) << c.what;
    if (!c.made) continue;
    ASSERT_NE(so, nullptr) << c.what;
    set(get(so->toAtom(), "data"), "x", i(5));
    EXPECT_EQ(text(call(so, "flush")), "flushed") << c.what;
    f.player().m_sharedObjects.reset();
    SharedObjectObject* again = getLocal(c.name.c_str());
    ASSERT_NE(again, nullptr) << c.what;
    EXPECT_EQ(get(get(again->toAtom(), "data"), "x"), i(5)) << c.what;
  }
}

// close saves what changed, as a flush does.
TEST_F(SharedObjectClassTest, CloseSavesTheObject) {
  SharedObjectObject* so = getLocal("closing");
  ASSERT_NE(so, nullptr);
  set(get(so->toAtom(), "data"), "x", i(4));
  call(so, "close");
  EXPECT_EQ(files_test::run("test -s '" + fileOf("closing") + "'"), 0);
  f.player().m_sharedObjects.reset();
  SharedObjectObject* again = getLocal("closing");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(get(get(again->toAtom(), "data"), "x"), i(4));
}

TEST_F(SharedObjectClassTest, ClearRemovesTheFileAndErrorsNameTheirArguments) {
  SharedObjectObject* so = getLocal("gone");
  set(get(so->toAtom(), "data"), "x", i(1));
  EXPECT_EQ(text(call(so, "flush")), "flushed");
  EXPECT_EQ(files_test::run("test -e '" + fileOf("gone") + "'"), 0);
  call(so, "clear");
  EXPECT_NE(files_test::run("test -e '" + fileOf("gone") + "'"), 0);
  EXPECT_EQ(get(get(so->toAtom(), "data"), "x"), atom::kUndefined);

  struct Case {
    const char* what;
    std::function<void()> body;
    std::int32_t id;
  };
  const Case cases[] = {
      {"null name", [&] { call(classObject(), "getLocal", {atom::kNullString}); }, 2007},
      {"a name with a space", [&] { getLocal("a b"); }, 2134},
      {"a local path that is not the movie's", [&] { getLocal("x", s("/elsewhere")); }, 2134},
      {"encoding 1", [&] { set(so->toAtom(), "objectEncoding", i(1)); }, 2008},
      {"null client", [&] { set(so->toAtom(), "client", atom::kNullObject); }, 2004},
      {"null property", [&] { call(so, "setDirty", {atom::kNullString}); }, 2007},
      {"persistence null", [&] { call(classObject(), "getRemote", {s("r"), atom::kNullString, atom::kNullObject}); },
       2005},
      {"null url", [&] { call(classObject(), "getDiskUsage", {atom::kNullString}); }, 2007},
      {"connect", [&] { call(so, "connect", {atom::kNullObject}); }, 2139},
  };
  for (const Case& c : cases) EXPECT_EQ(thrownId(c.body), c.id) << c.what;

  f.player().m_allowNetworking = 2;
  EXPECT_EQ(thrownId([&] { getLocal("blocked"); }), 2146);
}

}  // namespace
