// Where shared objects are filed: domain components by kind of movie, names
// with directories, local paths, refusals, the 255-byte limit and the hashed
// layout beyond it, and hostile names that never leave the storage root;
// what a domain's stored objects take and their deletion.
#include "api/files/sharedobjects/shared_object_locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "api/files/sharedobjects/shared_object_storage.h"
#include "api/files/zr_file_manager.h"
#include "platform/host/host_settings.h"
#include "player/core/script_security_context.h"
#include "tests/api/files/file_test_support.h"

namespace {

using namespace sharedobjects;

class SharedObjectLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.userDataDirectory = dir.path;
    settings.applicationDirectoryName = "app";
    installed.emplace(settings);
    documents = dir.path + "/app";
    objects = storageRoot(files, manager, 1);
    ASSERT_FALSE(objects.empty());
  }

  PathRequest request(const std::string& movieUrl, const std::string& name, std::int32_t sandbox = 0) {
    PathRequest r;
    r.movieUrl = r.effectiveUrl = movieUrl;
    r.sandbox = sandbox;
    r.usesExactDomain = true;
    r.name = name;
    r.forStorage = true;
    return r;
  }

  TempDirectory dir;
  HostSettings settings;
  std::optional<ScopedHostSettings> installed;
  ZRFileManager files;
  SharedObjectManager manager;
  std::string documents;
  std::string objects;
};

TEST_F(SharedObjectLocationsTest, DomainsNamesAndKeys) {
  struct Case {
    const char* movie;
    std::int32_t sandbox;
    const char* name;
    const char* localPath;
    const char* relative;  // below the storage root
    const char* key;
  };
  const Case cases[] = {
      {"file:///var/app/games/g.swf", 1, "save", nullptr, "/localhost/app/games/g.swf/save.sol",
       "/localhost/save/app/games/g.swf"},
      {"file:///var/app/games/g.swf", 2, "save", nullptr, "/#localWithNet/app/games/g.swf/save.sol",
       "/#localWithNet/save/app/games/g.swf"},
      {"http://localhost/m.swf?x=1", 0, "save", nullptr, "/#localhost/m.swf/save.sol", "/#localhost/save/m.swf"},
      {"http://www.example.com/g/m.swf", 0, "/a/b", nullptr, "/www.example.com/g/m.swf/#a/b.sol",
       "/www.example.com/#a/b/g/m.swf"},
      {"http://www.example.com/g/m.swf", 0, "./save", "/g", "/www.example.com/g/save.sol", "/www.example.com/save/g"},
      {"file:///var/app/games/g.swf", 1, "save", "/app", "/localhost/app/save.sol", "/localhost/save/app"},
  };
  for (const Case& c : cases) {
    PathRequest r = request(c.movie, c.name, c.sandbox);
    r.localPath = c.localPath;
    PathResult result;
    ASSERT_TRUE(buildSharedObjectPaths(files, manager, r, result)) << c.movie << " " << c.name;
    EXPECT_EQ(result.filePath, objects + c.relative) << c.movie << " " << c.name;
    EXPECT_EQ(result.legacyFilePath, documents + c.relative) << c.movie;
    EXPECT_EQ(result.key, c.key) << c.movie << " " << c.name;
    EXPECT_TRUE(result.longNameRecord.empty());
    EXPECT_TRUE(result.loadedFilePath.empty());
  }
  // The secure flag picks the extension; an existing legacy file is the one
  // to load.
  PathRequest secure = request("https://www.example.com/m.swf", "s");
  secure.secure = true;
  PathResult result;
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, secure, result));
  EXPECT_EQ(result.filePath, objects + "/www.example.com/m.swf/s.ssl");
  files_test::run("mkdir -p '" + documents + "/www.example.com/m.swf' && touch '" + result.legacyFilePath + "'");
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, secure, result));
  EXPECT_EQ(result.loadedFilePath, result.legacyFilePath);
}

TEST_F(SharedObjectLocationsTest, RefusedNamesAndPaths) {
  for (const char* name : {"a b", "a#b", "a?b", "a//b", "", "../x", "x/../y"}) {
    PathResult result;
    EXPECT_FALSE(buildSharedObjectPaths(files, manager, request("http://h.example/m.swf", name), result)) << name;
  }
  // A movie path may not climb into another domain's directory, and a host
  // that is no directory name files nothing.
  for (const char* movie : {"http://h.example/x/../../other.example/m.swf", "http://../m.swf", "http:///m.swf"}) {
    PathResult result;
    EXPECT_FALSE(buildSharedObjectPaths(files, manager, request(movie, "x"), result)) << movie;
  }
  PathRequest other = request("http://h.example/g/m.swf", "x");
  other.localPath = "/elsewhere";
  PathResult result;
  EXPECT_FALSE(buildSharedObjectPaths(files, manager, other, result));
  // A remote object needs an RTMP URI its origin allows.
  PathRequest remote = request("http://h.example/m.swf", "x");
  remote.remoteUri = "rtmp://h.example/app";
  EXPECT_FALSE(buildSharedObjectPaths(files, manager, remote, result));
  remote.originAllows = [](const std::string&, const std::string&) { return true; };
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, remote, result));
  EXPECT_EQ(result.filePath, objects + "/h.example/m.swf/app/x.sor");
  remote.remoteUri = "http://h.example/app";
  EXPECT_FALSE(buildSharedObjectPaths(files, manager, remote, result));
  // The vendor's own pages keep nothing unless they use the exact domain.
  PathRequest vendor = request(std::string("http://") + kVendorWebDomain + "/spraxplayer/x.swf", "x");
  EXPECT_FALSE(buildSharedObjectPaths(files, manager, vendor, result));
  vendor.exactDomainFlag = true;
  EXPECT_TRUE(buildSharedObjectPaths(files, manager, vendor, result));
}

TEST_F(SharedObjectLocationsTest, LongPathsTakeTheHashedLayout) {
  // A name that makes the file path exactly 255 bytes keeps it; one more
  // byte switches to the hashed layout.
  const std::string prefix = objects + "/h.example/m.swf/";
  // The name holds directories, so it is filed with a leading "#".
  const std::size_t room = 255 - prefix.size() - std::string("#.sol").size();
  ASSERT_LT(room, 400u);
  auto nameOf = [](std::size_t length) {
    // Components of 26 bytes (with the leading "#" or the extension still
    // under 32), so splitting leaves the length alone.
    std::string name;
    while (name.size() < length) name += name.size() % 27 == 26 ? '/' : 'n';
    if (name.back() == '/') name.back() = 'n';
    return name;
  };
  PathResult result;
  PathRequest plain = request("http://h.example/m.swf", nameOf(room));
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, plain, result));
  EXPECT_EQ(result.filePath.size(), 255u) << result.filePath;
  EXPECT_TRUE(result.longNameRecord.empty());

  PathRequest longer = request("http://h.example/m.swf", nameOf(room + 1));
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, longer, result));
  const std::string hashed = hashPathName(result.longNameRecord);
  EXPECT_EQ(result.filePath, objects + "/h.example/" + hashed + "/00000001.sol");
  EXPECT_FALSE(result.longNameRecord.empty());

  // Another long name already holds 00000001 in that directory (a hash
  // collision): the new one takes 00000002, and finds itself once written.
  files_test::run("mkdir -p '" + objects + "/h.example/" + hashed + "'");
  const std::uint8_t foreign[] = {0x00, 0xBF, 0, 0, 0, 4, 'V', 'L', 'S', 'O', 0x00, 0xFF, 0, 0, 0, 3, 0, 1, 'z'};
  files_test::writeFile(objects + "/h.example/" + hashed + "/00000001.sol",
                        std::string(reinterpret_cast<const char*>(foreign), sizeof foreign));
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, longer, result));
  EXPECT_EQ(result.filePath, objects + "/h.example/" + hashed + "/00000002.sol");
  const std::string record = result.longNameRecord;
  std::string image = std::string("\x00\xBF\x00\x00\x00\x04VLSO\x00\xFF", 12);
  const std::uint32_t length = static_cast<std::uint32_t>(record.size() + 2);
  image += static_cast<char>(length >> 24);
  image += static_cast<char>(length >> 16);
  image += static_cast<char>(length >> 8);
  image += static_cast<char>(length);
  image += static_cast<char>(record.size() >> 8);
  image += static_cast<char>(record.size());
  image += record;
  files_test::writeFile(result.filePath, image);
  PathResult again;
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, longer, again));
  EXPECT_EQ(again.filePath, result.filePath);
  EXPECT_EQ(again.loadedFilePath, result.filePath);
}

// A crash between a temporary file's sync and its rename leaves that file
// whole beside the object's file, carrying the same long-name record; a
// file set aside carries it too. In the domain directory as in the legacy
// one, only a name with the extension is taken for the object's file, so
// the next write replaces the real file through a temporary of its own.
TEST_F(SharedObjectLocationsTest, OnlyANameWithTheExtensionIsTakenForAHashedFile) {
  std::string name;
  while (name.size() < 300) name += name.size() % 27 == 26 ? '/' : 'n';
  PathResult result;
  const PathRequest longer = request("http://h.example/m.swf", name);
  ASSERT_TRUE(buildSharedObjectPaths(files, manager, longer, result));
  const std::string record = result.longNameRecord;
  const std::string hashed = hashPathName(record);
  const std::string domain = objects + "/h.example/" + hashed;
  const std::string legacy = documents + "/h.example/" + hashed;
  // The legacy path is past 255 bytes as well: both directories are
  // searched (the last case finds its file there).
  ASSERT_GT(documents.size() + record.size(), 255u);
  std::string image = std::string("\x00\xBF\x00\x00\x00\x04VLSO\x00\xFF", 12);
  const std::uint32_t length = static_cast<std::uint32_t>(record.size() + 2);
  for (int shift = 24; shift >= 0; shift -= 8) image += static_cast<char>(length >> shift);
  image += static_cast<char>(record.size() >> 8);
  image += static_cast<char>(record.size());
  image += record;

  const struct {
    const char* what;
    const std::string* directory;
    std::vector<const char*> names;  // each carries the record
    const char* loaded;              // the file taken, in that directory; null: none
  } cases[] = {
      {"a temporary file", &domain, {"00000001.sxx"}, nullptr},
      {"a name without the extension", &domain, {"00000001"}, nullptr},
      {"a file set aside", &domain, {"00000001.sol.unread"}, nullptr},
      {"the object's file beside its temporary", &domain, {"00000001.sxx", "00000001.sol"}, "00000001.sol"},
      {"a legacy temporary file", &legacy, {"00000001.sxx"}, nullptr},
      {"the legacy file beside its temporary", &legacy, {"00000002.sxx", "00000002.SOL"}, "00000002.SOL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_test::run("rm -rf '" + domain + "' '" + legacy + "'; mkdir -p '" + *c.directory + "'");
    for (const char* file : c.names) files_test::writeFile(*c.directory + "/" + file, image);
    ASSERT_TRUE(buildSharedObjectPaths(files, manager, longer, result));
    EXPECT_EQ(result.loadedFilePath, c.loaded != nullptr ? *c.directory + "/" + c.loaded : "");
    if (c.loaded == nullptr) EXPECT_EQ(result.filePath, domain + "/00000001.sol");
  }
}

TEST_F(SharedObjectLocationsTest, NoInputLeavesTheRoot) {
  const char* names[] = {"..", "./..", "a/..", "/../x", "a/./../../b", "%2e%2e/x", "..\\x", ".../x", "a/.."};
  const char* localPaths[] = {nullptr, "/", "/..", "/g/..", "/../../etc"};
  const char* movies[] = {"http://h.example/g/m.swf", "file:///var/a/../../m.swf", "http://../m.swf",
                          "app-storage:/../../m.swf", "http://h.example/../../../m.swf"};
  for (const char* movie : movies) {
    for (const char* name : names) {
      for (const char* localPath : localPaths) {
        PathRequest r = request(movie, name);
        r.localPath = localPath;
        PathResult result;
        if (!buildSharedObjectPaths(files, manager, r, result)) continue;
        EXPECT_EQ(result.filePath.rfind(objects + "/", 0), 0u) << movie << " " << name;
        EXPECT_EQ(result.filePath.find("/../"), std::string::npos) << movie << " " << name << " " << result.filePath;
        EXPECT_EQ(result.legacyFilePath.find("/../"), std::string::npos) << movie << " " << name;
      }
    }
  }
}

// A record with no data of its own.
class EmptyObject final : public SharedObject {
 public:
  bool writeData(VLDataParser&) override { return false; }
  void readData(VLDataParser&, std::int32_t, bool) override {}
  ScriptObjectBase* scriptObject() override { return nullptr; }
  std::uint32_t headerWord() override { return 0; }
  void setHeaderWord(std::uint32_t) override {}
  std::uint8_t syncFlags(ScriptSlot&) override { return 0; }
  void setSyncFlags(ScriptSlot&, std::uint8_t) override {}
};

TEST_F(SharedObjectLocationsTest, DiskUsageAndDeletionOfADomain) {
  const std::string domain = objects + "/www.example.com";
  files_test::run("mkdir -p '" + domain + "/m.swf/sub'");
  files_test::writeFile(domain + "/m.swf/small.sol", std::string(10, 's'));
  files_test::writeFile(domain + "/m.swf/sub/large.sol", std::string(3000, 'l'));
  const std::string reserved = objects + "/sprax.example/spraxplayer";
  files_test::run("mkdir -p '" + reserved + "'");
  files_test::writeFile(reserved + "/kept.sol", "k");

  const PathRequest base = request("http://www.example.com/g/m.swf", "", 0);
  // A 10-byte file counts 1024; "http://a.x" is "http://x".
  EXPECT_EQ(diskUsage(files, manager, base, "http://www.example.com/"), 1024 + 3000);
  EXPECT_EQ(diskUsage(files, manager, base, "http://a.www.example.com/"), 1024 + 3000);
  EXPECT_EQ(directoryUsage(files, manager, domain, domain + "/m.swf/SMALL.sol", true), 3000);
  EXPECT_EQ(directoryUsage(files, manager, domain + "/m.swf", "", false), 1024);

  auto* live = new EmptyObject();
  live->m_domainDirectory = domain;
  manager.add(live);
  EXPECT_EQ(deleteAllStoredData(files, manager, base, "http://a.www.example.com/"), 0);
  EXPECT_NE(files_test::run("test -e '" + domain + "'"), 0);
  EXPECT_TRUE(live->m_dirty);

  // The reserved location is neither measured nor emptied.
  EXPECT_EQ(directoryUsage(files, manager, reserved, "", true), 0);
  EXPECT_FALSE(deleteStoredData(files, manager, reserved, true));
  EXPECT_EQ(files_test::readFile(reserved + "/kept.sol"), "k");

  // Nor when it is reached from above, through its domain's directory.
  files_test::writeFile(objects + "/sprax.example/other.sol", std::string(10, 'o'));
  const PathRequest vendor = request("http://sprax.example/g/m.swf", "", 0);
  EXPECT_EQ(diskUsage(files, manager, vendor, "http://sprax.example/"), 1024);
  static_cast<void>(deleteAllStoredData(files, manager, vendor, "http://sprax.example/"));
  EXPECT_NE(files_test::run("test -e '" + objects + "/sprax.example/other.sol'"), 0);
  EXPECT_EQ(files_test::readFile(reserved + "/kept.sol"), "k");

  // A linked directory inside a domain is not followed.
  const std::string outside = dir.path + "/outside";
  files_test::run("mkdir -p '" + outside + "' '" + domain + "'");
  files_test::writeFile(outside + "/precious", std::string(5000, 'p'));
  files_test::run("ln -s '" + outside + "' '" + domain + "/link'");
  EXPECT_EQ(diskUsage(files, manager, base, "http://www.example.com/"), 0);
  static_cast<void>(deleteAllStoredData(files, manager, base, "http://www.example.com/"));
  EXPECT_EQ(files_test::readFile(outside + "/precious"), std::string(5000, 'p'));
  // Nor is a domain directory that is a link.
  files_test::run("rm -rf '" + domain + "' && ln -s '" + outside + "' '" + domain + "'");
  EXPECT_EQ(diskUsage(files, manager, base, "http://www.example.com/"), 0);
  static_cast<void>(deleteAllStoredData(files, manager, base, "http://www.example.com/"));
  EXPECT_EQ(files_test::readFile(outside + "/precious"), std::string(5000, 'p'));
}

// The context a player itself runs under.
class OwnContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "http://www.example.com/own/p.swf"; }
  const char* effectiveURL() const override { return url(); }
};

TEST_F(SharedObjectLocationsTest, ThePlayersOwnStoredDataIsSpared) {
  const std::string domain = objects + "/www.example.com";
  files_test::run("mkdir -p '" + domain + "/own/p.swf' '" + domain + "/g/m.swf'");
  files_test::writeFile(domain + "/own/p.swf/settings.sol", std::string(10, 'o'));
  files_test::writeFile(domain + "/g/m.swf/x.sol", std::string(10, 'x'));
  OwnContext own;
  manager.m_ownContext = [&own]() -> ScriptSecurityContext* { return &own; };
  const PathRequest base = request("http://www.example.com/g/m.swf", "", 0);
  EXPECT_EQ(diskUsage(files, manager, base, "http://www.example.com/"), 1024);
  static_cast<void>(deleteAllStoredData(files, manager, base, "http://www.example.com/"));
  EXPECT_EQ(files_test::readFile(domain + "/own/p.swf/settings.sol"), std::string(10, 'o'));
  EXPECT_NE(files_test::run("test -e '" + domain + "/g'"), 0);
  // Without a context of its own the player has nothing to spare.
  manager.m_ownContext = nullptr;
  static_cast<void>(deleteAllStoredData(files, manager, base, "http://www.example.com/"));
  EXPECT_NE(files_test::run("test -e '" + domain + "'"), 0);
}

TEST_F(SharedObjectLocationsTest, SecureObjectsAreMadeOnlyForContentOverHttps) {
  const struct {
    const char* movie;
    bool secure;
    bool forStorage;
    bool built;
    const char* remoteUri = nullptr;  // a remote object of this server
  } cases[] = {
      {"http://www.example.com/g/m.swf", true, true, false},
      {"HTTPS://www.example.com/g/m.swf", true, true, true},
      {"file:///games/g.swf", true, true, false},
      {"http://www.example.com/g/m.swf", false, true, true},
      // Nor is one looked up for it: content over HTTPS may have made it.
      {"http://www.example.com/g/m.swf", true, false, false},
      {"https://www.example.com/g/m.swf", true, false, true},
      // A remote object stored on disk is secure for secure content only.
      {"http://www.example.com/g/m.swf", true, true, false, "rtmp://media.example.com/app"},
      {"http://www.example.com/g/m.swf", true, false, false, "rtmp://media.example.com/app"},
      {"https://www.example.com/g/m.swf", true, true, true, "rtmp://media.example.com/app"},
      {"http://www.example.com/g/m.swf", false, true, true, "rtmp://media.example.com/app"},
  };
  for (const auto& c : cases) {
    PathRequest r = request(c.movie, "save");
    r.secure = c.secure;
    r.forStorage = c.forStorage;
    r.remoteUri = c.remoteUri;
    r.originAllows = [](const std::string&, const std::string&) { return true; };
    PathResult result;
    EXPECT_EQ(buildSharedObjectPaths(files, manager, r, result), c.built)
        << c.movie << " " << c.secure << " " << (c.remoteUri != nullptr);
  }
}

}  // namespace
