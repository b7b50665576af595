// tests/api/files/file_test.cpp: File as script code uses it: a path set as
// an "app:/", "app-storage:/" or "file:" URL or as a native path reads back
// in both forms, canonical and folded; ".." in an application URL stops at
// its directory; bad URLs and paths (other schemes, hosts, relative paths,
// NUL characters) throw the class's errors and leave the path as it was;
// files resolved from the well-known directories stay in them; the
// canonical form follows symbolic links; and every member asks the
// security callout for its capability first.
#include "api/files/file_object.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/app_urls.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/events/events_test_support.h"
#include "tests/platform/host/temp_directory.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"

namespace {

using files_test::ScopedAppDirectories;

using zemplar::Atom;
using zemplar::FileObject;

// Runs File inside a player VM with "/bundle" as the application directory and a scratch storage
// directory. The helpers go through public properties and method closures, as script would, so
// setters, getters and thrown errors take their usual route. Values travel as atoms, and get and
// text turn them into std::string for comparison.
class FileTest : public ::testing::Test {
 protected:
  // The storage directory is made when first asked for: a scratch one. A
  // File keeps its path in the player's file reference.
  FileTest() : directories("/bundle", storage.path) {
    player = std::make_unique<events_test::EventsTestPlayer>(async, p.gc);
    // The host gets a raw pointer while the fixture keeps ownership, so the destructor has to
    // clear it.
    p.host.player = player.get();
  }
  ~FileTest() override {
    // Cleared before the player is destroyed; otherwise p, which is torn down later, would still
    // hold a pointer to a dead player.
    p.host.player = nullptr;
    player.reset();
  }

  // The text with a leading "/storage" standing for the storage directory.
  std::string inStorage(const std::string& text) {
    // The tables are written before the scratch directory's name is known. The 8 characters of
    // "/storage" are cut off and the real path put in front: "/storage/prefs" becomes storage.path
    // + "/prefs".
    return text.rfind("/storage", 0) == 0 ? storage.path + text.substr(8) : text;
  }

  // new File(path), or new File() for none.
  Atom newFile(std::optional<std::string> path = std::nullopt) {
    zemplar::ScriptObject* classObject = p.toplevel->playerClass(FileObject::kPlayerClassId);
    // The two formats differ in argument count, not just in value: "S" passes one string, while ""
    // passes nothing, which leaves the File without a path.
    zemplar::ScriptObject* file = path ? p.toplevel->constructWithFormat<"S">(classObject, string(*path))
                                       : p.toplevel->constructWithFormat<"">(classObject);
    // Callers hold just the returned atom, so the object is handed to p.kept before it leaves this
    // function.
    p.kept->keep(file);
    return file->toAtom();
  }
  zemplar::String* string(const std::string& text) {
    // The length is passed explicitly so that a NUL inside the text reaches File instead of ending
    // the string early.
    return p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
  }
  std::string get(Atom file, const char* property) {
    // The value is converted to a string first, so a boolean property can be compared as "false".
    return p.text(p.core->atomToString(p.toplevel->getPublicProperty(file, p.core->internConstantString(property))));
  }
  void set(Atom file, const char* property, Atom value) {
    // Taking an atom lets a test store null, which the string overload below cannot express.
    p.toplevel->setPublicProperty(file, p.core->internConstantString(property), value);
  }
  void set(Atom file, const char* property, const std::string& value) { set(file, property, string(value)->toAtom()); }
  // A static property of File (the well-known directories).
  Atom directory(const char* name) {
    // Read from the class object rather than an instance. The raw atom is returned because some of
    // these properties are Files and others, such as separator, are strings.
    zemplar::ScriptObject* classObject = p.toplevel->playerClass(FileObject::kPlayerClassId);
    return p.toplevel->getPublicProperty(classObject->toAtom(), p.core->internConstantString(name));
  }
  Atom callWith(Atom file, const char* method, std::vector<Atom> args) {
    zemplar::ScriptObject* closure =
        zemplar::PlayerScriptObject::getMethodClosure(zemplar::atom::pointer<zemplar::ScriptObject>(file), method);
    // The receiver takes slot 0 and is not counted as an argument: getRelativePath with a File and
    // true makes three atoms and an argument count of 2.
    args.insert(args.begin(), file);
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  std::string text(Atom value) {
    // Null and undefined both read as "null", so a table can state that there is no result.
    return zemplar::atom::isNullOrUndefined(value) ? "null" : p.text(p.core->atomToString(value));
  }
  void call(Atom file, const char* method) {
    zemplar::ScriptObject* closure =
        zemplar::PlayerScriptObject::getMethodClosure(zemplar::atom::pointer<zemplar::ScriptObject>(file), method);
    Atom args[1] = {file};
    static_cast<void>(closure->call(0, args));
  }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  ASyncManager async;
  std::unique_ptr<events_test::EventsTestPlayer> player;
  // Must stay declared above directories, whose constructor argument is storage.path; members are
  // initialised in declaration order.
  TempDirectory storage;
  ScopedAppDirectories directories;
};

// The rows cover upper-case schemes, a "localhost" host, doubled and trailing slashes, and queries
// and fragments. "app:/a/../b.swf?x=1" loses its query, folds to "/b.swf" and lands at
// "/bundle/b.swf".
TEST_F(FileTest, UrlsReadBackCanonicalWithTheirNativePaths) {
  const struct {
    const char* url;
    const char* canonical;
    const char* nativePath;
  } cases[] = {
      {"app:/a/../b.swf?x=1", "app:/b.swf", "/bundle/b.swf"},
      {"APP-STORAGE:/prefs/./x%20y.xml#top", "app-storage:/prefs/x%20y.xml", "/storage/prefs/x y.xml"},
      {"app:/", "app:/", "/bundle"},
      {"app://localhost/x", "app:/x", "/bundle/x"},
      {"app:/a//b/", "app:/a/b", "/bundle/a/b"},
      {"file:///tmp/a%20b/../c", "file:///tmp/c", "/tmp/c"},
      {"File://localhost/tmp/x?q", "file:///tmp/x", "/tmp/x"},
  };
  for (const auto& c : cases) {
    const Atom file = newFile();
    set(file, "url", c.url);
    EXPECT_EQ(get(file, "url"), c.canonical) << c.url;
    // The native path holds the decoded text, "x y.xml", while the URL read above encodes the
    // space again as "%20".
    EXPECT_EQ(get(file, "nativePath"), inStorage(c.nativePath)) << c.url;
    // The constructor takes the same text as a URL.
    const Atom made = newFile(c.url);
    EXPECT_EQ(get(made, "url"), c.canonical) << c.url;
  }
}

// A path set natively reads back as a "file:" URL even when it lies under "/bundle": the form
// depends on how the path was set, not just on where it points. "/storage" is meant literally here
// and is not replaced by the scratch directory.
TEST_F(FileTest, NativePathsReadBackAsFileUrls) {
  const struct {
    const char* path;
    const char* nativePath;
    const char* url;
  } cases[] = {
      {"/storage/sub dir/x", "/storage/sub dir/x", "file:///storage/sub%20dir/x"},
      {"/bundle/a/../c", "/bundle/c", "file:///bundle/c"},
      {"/x/y/", "/x/y", "file:///x/y"},
      {"/..", "/", "file:///"},
  };
  for (const auto& c : cases) {
    const Atom file = newFile();
    set(file, "nativePath", c.path);
    EXPECT_EQ(get(file, "nativePath"), c.nativePath) << c.path;
    EXPECT_EQ(get(file, "url"), c.url) << c.path;
    EXPECT_EQ(get(newFile(c.path), "url"), c.url) << c.path;
  }
}

// Escapes are decoded before folding, so "%2e%2e" acts as ".." and "%2F" as a separator.
// "app:/a%2F..%2F..%2Fx" becomes a, "..", "..", x: the first ".." removes a, the second stops at
// "/bundle", and x is added.
TEST_F(FileTest, DotDotInApplicationUrlsStopsAtTheDirectory) {
  const struct {
    const char* url;
    const char* nativePath;
  } cases[] = {
      {"app:/a/../../b", "/bundle/b"},
      {"app:/../etc/passwd", "/bundle/etc/passwd"},
      {"app:/%2e%2e/x", "/bundle/x"},
      {"app:/a%2F..%2F..%2Fx", "/bundle/x"},
  };
  for (const auto& c : cases) {
    const Atom file = newFile(c.url);
    EXPECT_EQ(get(file, "nativePath"), c.nativePath) << c.url;
    // Adding 7 skips "/bundle", so "/bundle/b" yields the expected "app:/b".
    EXPECT_EQ(get(file, "url"), std::string("app:") + (c.nativePath + 7)) << c.url;
  }
}

TEST_F(FileTest, PathsFromTheWellKnownDirectories) {
  const Atom storageDirectory = directory("applicationStorageDirectory");
  EXPECT_TRUE(std::filesystem::is_directory(storage.path)) << "made when first asked for";
  EXPECT_EQ(get(storageDirectory, "url"), "app-storage:/");
  // The storage directory is the top of its confinement, so it offers no parent, and ".." below
  // resolves to the directory itself.
  EXPECT_EQ(text(p.toplevel->getPublicProperty(storageDirectory, p.core->internConstantString("parent"))), "null");
  EXPECT_EQ(get(zemplar::Atom(callWith(storageDirectory, "resolvePath", {string("..")->toAtom()})), "nativePath"),
            storage.path);
  const Atom stored = callWith(storageDirectory, "resolvePath", {string("sub dir/x")->toAtom()});
  EXPECT_EQ(get(stored, "url"), "app-storage:/sub%20dir/x");
  EXPECT_EQ(text(callWith(storageDirectory, "getRelativePath", {stored})), "sub dir/x");
  // Going upwards needs "..", which is refused unless the second argument is true. From "sub
  // dir/x" that takes two steps, one for each component.
  EXPECT_EQ(text(callWith(stored, "getRelativePath", {storageDirectory})), "null");
  EXPECT_EQ(text(callWith(stored, "getRelativePath", {storageDirectory, zemplar::atom::kTrue})), "../..");
  // A sibling whose name begins with the directory's stays outside it.
  const std::string siblingPath = "../" + std::filesystem::path(storage.path).filename().string() + "2/x";
  // For a storage directory named "t" the path is "../t2/x". A comparison of text alone would take
  // "t2" for something inside "t"; the result has to be the storage directory, without the "x".
  const Atom sibling = callWith(storageDirectory, "resolvePath", {string(siblingPath)->toAtom()});
  EXPECT_EQ(get(sibling, "nativePath"), storage.path);

  const Atom documents = directory("documentsDirectory");
  // The documents directory depends on the machine, so the expected path is built from what File
  // reports.
  const std::string documentsPath = get(documents, "nativePath");
  EXPECT_EQ(get(zemplar::Atom(callWith(documents, "resolvePath", {string("a/./b//c/..")->toAtom()})), "nativePath"),
            documentsPath + "/a/b");
  EXPECT_EQ(get(directory("applicationDirectory"), "url"), "app:/");
  const Atom made = newFile("app:/a/../../b");
  EXPECT_EQ(get(made, "nativePath"), "/bundle/b");
  EXPECT_EQ(text(directory("separator")), "/");
  EXPECT_EQ(text(directory("lineEnding")), "\n");
}

TEST_F(FileTest, VolumesAndModes) {
  constexpr std::uint32_t kFileModeClass = 99, kStorageVolumeClass = 100, kStorageVolumeInfoClass = 325;
  auto staticProperty = [&](std::uint32_t classId, const char* name) {
    return text(p.toplevel->getPublicProperty(p.toplevel->playerClass(classId)->toAtom(),
                                              p.core->internConstantString(name)));
  };
  EXPECT_EQ(staticProperty(kFileModeClass, "UPDATE"), "update");
  EXPECT_EQ(staticProperty(kStorageVolumeInfoClass, "isSupported"), "false");
  EXPECT_EQ(staticProperty(kStorageVolumeInfoClass, "storageVolumeInfo"), "null");
  // The format letters match the six arguments in order. The two booleans differ on purpose:
  // isRemovable must read the second one, and a swap would show.
  zemplar::ScriptObject* volume = p.toplevel->constructWithFormat<"oSbbSS">(
      p.toplevel->playerClass(kStorageVolumeClass), zemplar::atom::pointer<zemplar::ScriptObject>(newFile("/v")),
      string("name"), true, false, string("ext4"), string("C"));
  EXPECT_EQ(get(volume->toAtom(), "fileSystemType"), "ext4");
  EXPECT_EQ(get(volume->toAtom(), "drive"), "C");
  EXPECT_EQ(get(volume->toAtom(), "isRemovable"), "false");
}

TEST_F(FileTest, BadUrlsAndPathsThrowAndKeepThePath) {
  // The path has one leading slash plus kMaxNativePath letters, one character more than that
  // constant.
  const std::string longFileURL = "file:///" + std::string(host::kMaxNativePath, 'a');
  // The errors fall into groups: malformed or foreign URLs give 2004, a null nativePath gives 2007
  // though a null url gives 2004, and a "file:" URL whose path is too long or holds a NUL gives
  // 2037. Strings with a NUL carry an explicit length, since a plain literal would end at it.
  const struct {
    const char* property;
    std::optional<std::string> value;  // none: null
    const char* errorClass;
    std::int32_t id;
  } cases[] = {
      {"url", "http://h/x", "ArgumentError", 2004},
      {"url", "apps:/x", "ArgumentError", 2004},
      {"url", "app-storage:/a%00b", "ArgumentError", 2004},
      {"url", "app:/a%zz", "ArgumentError", 2004},
      {"url", std::string("app:/a\0b", 8), "ArgumentError", 2004},
      {"url", "app:relative", "ArgumentError", 2004},
      {"url", "app://otherhost/x", "ArgumentError", 2004},
      {"url", "file://otherhost/x", "ArgumentError", 2004},
      {"url", "no-scheme/x", "ArgumentError", 2004},
      {"url", "", "ArgumentError", 2004},
      {"url", std::nullopt, "ArgumentError", 2004},
      {"url", longFileURL, "IllegalOperationError", 2037},
      {"url", "file:///a%00b", "IllegalOperationError", 2037},
      {"nativePath", std::nullopt, "ArgumentError", 2007},
      {"nativePath", "", "ArgumentError", 2004},
      {"nativePath", "relative/x", "ArgumentError", 2004},
      {"nativePath", std::string("/a\0b", 4), "ArgumentError", 2004},
  };
  for (const auto& c : cases) {
    // Each row starts from a File with a known path, so the check after the throw can tell a
    // rejected store from one that changed the path before failing.
    const Atom file = newFile("/bundle/keep");
    const Atom value = c.value ? string(*c.value)->toAtom() : zemplar::atom::kNullObject;
    const vm_test::ThrownError thrown = p.thrownBy([&] { set(file, c.property, value); });
    const std::string row = std::string(c.property) + " " + (c.value ? *c.value : "null");
    EXPECT_TRUE(thrown.thrown) << row;
    EXPECT_EQ(thrown.className, c.errorClass) << row;
    EXPECT_EQ(thrown.id, c.id) << row;
    EXPECT_EQ(get(file, "nativePath"), "/bundle/keep") << row;
    // The constructor raises the same.
    if (c.value && !c.value->empty()) EXPECT_EQ(p.thrownBy([&] { newFile(*c.value); }).id, c.id) << row;
  }
}

TEST_F(FileTest, WithoutAPathOrAStorageDirectory) {
  const Atom file = newFile();
  // Both getters throw for a File without a path instead of returning null or an empty string.
  for (const char* property : {"nativePath", "url"}) {
    const vm_test::ThrownError thrown = p.thrownBy([&] { get(file, property); });
    EXPECT_EQ(thrown.className, "IllegalOperationError") << property;
    EXPECT_EQ(thrown.id, 2037) << property;
  }
  EXPECT_EQ(p.thrownBy([&] { call(file, "canonicalize"); }).id, 2037);
  // An application without storage has no "app-storage:/" files.
  const ScopedAppDirectories noStorage("/bundle", "");
  // The failed store must leave the File usable: the native path set next is accepted, and reading
  // its URL works without a storage directory.
  const vm_test::ThrownError thrown = p.thrownBy([&] { set(file, "url", "app-storage:/x"); });
  EXPECT_EQ(thrown.className, "IllegalOperationError");
  EXPECT_EQ(thrown.id, 2014);
  set(file, "nativePath", "/storage/x");
  EXPECT_EQ(get(file, "url"), "file:///storage/x");
}

TEST_F(FileTest, CanonicalizeFollowsSymbolicLinks) {
  TempDirectory temp;
  ASSERT_FALSE(temp.path.empty());
  // The scratch path may itself run through a link, so its canonical form is taken before expected
  // values are built from it.
  const std::string real = std::filesystem::canonical(temp.path).string() + "/real";
  std::filesystem::create_directories(real + "/d");
  std::filesystem::create_directory_symlink(real, temp.path + "/link");
  // "missing" does not exist, so realpath alone could not resolve the whole path. The canonical
  // form resolves the link in the existing part and keeps the missing name: "/link/missing"
  // becomes real + "/missing".
  const Atom file = newFile(temp.path + "/link/d/../missing");
  EXPECT_EQ(get(file, "nativePath"), temp.path + "/link/missing") << "set paths are only folded";
  auto* native = zemplar::atom::pointer<FileObject>(file);
  EXPECT_EQ(p.text(native->_getCanonicalPath()), real + "/missing");
  call(file, "canonicalize");
  EXPECT_EQ(get(file, "nativePath"), real + "/missing");
  // An existing path comes out as realpath gives it.
  char resolved[PATH_MAX];
  // The system follows the link to d first and then goes up, arriving at the linked directory;
  // adding "/d" then gives the expected path.
  ASSERT_NE(::realpath((temp.path + "/link/d/..").c_str(), resolved), nullptr);
  const Atom existing = newFile(temp.path + "/link/d");
  call(existing, "canonicalize");
  EXPECT_EQ(get(existing, "nativePath"), std::string(resolved) + "/d");
}

// A callout that notes every capability asked and refuses one.
class RefusingCallout final : public zemplar::PlayerDudCore::SecurityCallout {
 public:
  RefusingCallout(player_vm_test::PlayerCoreInstance& p, std::string refused) : p(p), refused(std::move(refused)) {}
  // A null result allows the action, an Exception refuses it. The capability is noted before the
  // decision, so a refused one appears in asked as well.
  zemplar::Exception* checkPermission(zemplar::String* permission, zemplar::ScriptObject*) override {
    asked.push_back(p.text(permission));
    if (asked.back() != refused) return nullptr;
    // The capability's name becomes the error's message, which lets a test see which request was
    // refused.
    const Atom error = p.toplevel->constructWithFormat<"S">(p.toplevel->securityErrorClass(), permission)->toAtom();
    return new (p.core->getGC()) zemplar::Exception(p.core, error, nullptr);
  }
  zemplar::String* getAppId() override { return nullptr; }
  zemplar::Atom getAppResourceDir() override { return zemplar::atom::kNullObject; }
  zemplar::String* mapURL(zemplar::String*) override { return nullptr; }
  zemplar::String* resolveURL(zemplar::String*, zemplar::String*) override { return nullptr; }
  zemplar::String* getPubId() override { return nullptr; }

  player_vm_test::PlayerCoreInstance& p;
  std::string refused;
  std::vector<std::string> asked;
};

TEST_F(FileTest, EveryMemberAsksForItsCapability) {
  // "none" equals no capability File asks for here, so everything is allowed and merely recorded.
  RefusingCallout callout(p, "none");
  // The core is given a pointer to a local object, so it has to be reset before the test returns.
  p.core->setSecurityCallout(&callout);
  const Atom file = newFile("app-storage:/x");
  static_cast<void>(get(file, "url"));
  set(file, "nativePath", "/bundle/y");
  // The File now points outside storage, and this read must not ask for the storage capability
  // again: "fileAppstore" is expected just once in the list.
  static_cast<void>(get(file, "url"));
  static_cast<void>(get(file, "nativePath"));
  call(file, "canonicalize");
  // The URL forms make the storage directory's File ("file") as well.
  EXPECT_EQ(callout.asked, (std::vector<std::string>{"file", "file", "fileAppstore", "file", "fileRead", "fileRead",
                                                      "filePathAccess", "filePathAccess"}));
  // Code that may not use files cannot make one.
  callout.refused = "file";
  const vm_test::ThrownError thrown = p.thrownBy([&] { newFile("/bundle/z"); });
  EXPECT_EQ(thrown.className, "SecurityError");
  EXPECT_EQ(thrown.message, "file");
  p.core->setSecurityCallout(nullptr);
}

TEST_F(FileTest, ListedEntriesLeadingOutOfTheirRootLoseItsConfinement) {
  TempDirectory outside;
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(outside.path + "/secret") << "s";
  std::filesystem::create_directories(storage.path + "/in");
  std::filesystem::create_symlink(outside.path, storage.path + "/out");
  const Atom storageDirectory = directory("applicationStorageDirectory");
  // Keyed by native path and filled by both listings, so later checks can pick an entry whatever
  // order the directory was read in.
  std::map<std::string, Atom> entries;
  auto list = [&](Atom from) {
    auto* files = zemplar::atom::pointer<zemplar::ArrayObject>(callWith(from, "getDirectoryListing", {}));
    for (std::uint32_t k = 0; k < files->getLength(); ++k) {
      const Atom entry = files->getUintProperty(k);
      entries[get(entry, "nativePath")] = entry;
    }
  };
  list(storageDirectory);
  // Stops the test if an entry is absent, since operator[] below would quietly insert an empty
  // atom for a missing key.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(get(entries[storage.path + "/in"], "url"), "app-storage:/in");
  // Through the link the entries lie outside: reading and changing them
  // asks for the general capabilities, not the storage one.
  EXPECT_EQ(get(entries[storage.path + "/out"], "url").rfind("file:", 0), 0u);
  // The listing goes through the link, yet its entries keep the path as walked, so the file
  // outside appears as "/out/secret" below the storage path.
  list(entries[storage.path + "/out"]);
  // Only "fileWrite" is refused, and only after the listings are done. Had the entry kept its
  // confinement, the deletion would have asked for another capability and gone through.
  RefusingCallout callout(p, "fileWrite");
  p.core->setSecurityCallout(&callout);
  EXPECT_EQ(p.thrownBy([&] { call(entries[storage.path + "/out/secret"], "deleteFile"); }).className, "SecurityError");
  p.core->setSecurityCallout(nullptr);
  // The error alone would not prove that the check came first; the surviving file shows nothing
  // was deleted before the refusal.
  EXPECT_TRUE(std::filesystem::exists(outside.path + "/secret"));
}

}  // namespace
