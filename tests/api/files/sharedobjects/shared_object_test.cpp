// The shared-object record: its file image byte for byte, reading images
// back (versions, names, cut and foreign files), saving through a temporary
// file (empty objects remove their files, unchanged objects write nothing,
// failed writes keep the old file and the dirty mark), migration from the
// legacy place, and the manager's lookups.
#include "api/files/sharedobjects/shared_object.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/files/zr_file_manager.h"
#include "platform/host/file_system_calls.h"
#include "player/core/vl_data_parser.h"
#include "tests/api/files/file_test_support.h"

namespace {

using files_test::readFile;
using files_test::writeFile;

// A record whose data section is a map of numbers, written as AMF0 pairs.
class NumberObject : public SharedObject {
 public:
  explicit NumberObject(std::string name) {
    m_name = std::move(name);
    m_flags = kPersistLocal | kLocal;
  }
  bool writeData(VLDataParser& out) override {
    if (duringWrite) duringWrite();
    out.writeU32(0);
    for (const auto& [key, value] : values) {
      out.writeString(key.c_str(), VLDataParser::kShortString);
      out.writeU8(0);
      out.writeDouble(value);
      out.writeU8(0);
    }
    if (afterWrite) afterWrite();
    return !values.empty();
  }
  void readData(VLDataParser& in, std::int32_t end, bool) override {
    in.readU32();
    while (!in.error() && in.position() < end) {
      std::unique_ptr<char, void (*)(void*)> key(in.readString(VLDataParser::kShortString), &Vxgc::systemFree);
      if (in.readU8() != 0) break;
      const double value = in.readDouble();
      in.readU8();
      if (in.error()) break;
      values[key.get()] = value;
      if (afterPair) afterPair();
    }
    ++reads;
  }
  bool keepsSnapshot() const override { return snapshot; }
  // One change request, whatever changed.
  bool writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) override {
    amf3 = false;
    events.insert(events.end(), {kRequestChange, 0, 0, 0, 0});
    ++sent;
    if (duringChanges) duringChanges();
    return true;
  }
  void remarkSent() override {
    if (sent == 0) return;
    sent = 0;
    m_pendingRemoteChanges = true;
  }
  ScriptObjectBase* scriptObject() override { return nullptr; }
  std::uint32_t headerWord() override { return 0; }
  void setHeaderWord(std::uint32_t) override {}
  std::uint8_t syncFlags(ScriptSlot&) override { return 0; }
  void setSyncFlags(ScriptSlot&, std::uint8_t) override {}

  std::map<std::string, double> values;
  int reads = 0;
  // What a script run by the value readers and writers may do (a
  // constructor while a file is read, a getter while data is encoded).
  std::function<void()> afterPair;
  std::function<void()> duringWrite;
  // Script run after the pairs were written, or while the change requests
  // of an update are.
  std::function<void()> afterWrite;
  std::function<void()> duringChanges;
  bool snapshot = true;
  // Properties the change writer marked sent.
  int sent = 0;
};

// The event kind of each message queued on it.
class RecordingLink final : public SharedObjectConnection {
 public:
  void queueMessage(std::uint8_t, const std::uint8_t* body, std::uint32_t length) override {
    const std::size_t at = 2 + (std::size_t(body[0]) << 8 | body[1]) + 12;
    kinds.push_back(at < length ? body[at] : 0xFF);
  }
  double now() override { return 0; }
  std::vector<std::uint8_t> kinds;
};

std::vector<std::uint8_t> imageOf(SharedObject& object, bool* emptyOut = nullptr) {
  VLDataParser out;
  out.initWriter();
  bool empty = false;
  const std::int32_t length = object.writeHeader(out, empty);
  if (emptyOut != nullptr) *emptyOut = empty;
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + length);
}

TEST(SharedObjectFile, TheSmallImageByteForByte) {
  NumberObject object("abc");
  object.values["x"] = 1;
  const std::vector<std::uint8_t> expected = {
      0x00, 0xBF, 0x00, 0x00, 0x00, 0x20, 'V', 'L', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'a',
      'b',  'c',  0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  bool empty = true;
  EXPECT_EQ(imageOf(object, &empty), expected);
  EXPECT_FALSE(empty);
  // A hashed object carries its long name after the header chunk.
  object.m_longNameRecord = "/localhost/abc.sol";
  const std::vector<std::uint8_t> withName = imageOf(object);
  ASSERT_EQ(withName.size(), expected.size() + 6 + 2 + 18);
  EXPECT_EQ(std::vector<std::uint8_t>(withName.begin() + 38, withName.begin() + 46),
            (std::vector<std::uint8_t>{0x00, 0xFF, 0, 0, 0, 20, 0, 18}));
}

TEST(SharedObjectFile, ReadingChecksTheHeader) {
  NumberObject writer("Game");
  writer.values["score"] = 7;
  writer.m_reservedWord = 0x01020304;
  const std::vector<std::uint8_t> image = imageOf(writer);

  struct Case {
    const char* name;
    std::string objectName;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool loads;
  };
  const Case cases[] = {
      {"as written", "Game", [](auto&) {}, true},
      {"a name differing in ASCII case", "gAME", [](auto&) {}, true},
      {"another name", "other", [](auto&) {}, false},
      {"version 5", "Game", [](auto& b) { b[11] = 5; }, false},
      {"another magic", "Game", [](auto& b) { b[6] = 'X'; }, false},
      {"another chunk type", "Game", [](auto& b) { b[1] = 0xFF; }, false},
      {"a chunk longer than the file", "Game", [](auto& b) { b[5] += 1; }, false},
      {"nine bytes", "Game", [](auto& b) { b.resize(9); }, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = image;
    c.change(bytes);
    NumberObject reader(c.objectName);
    reader.loadFromBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(reader.reads == 1, c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(reader.values["score"], 7) << c.name;
      EXPECT_EQ(reader.m_reservedWord, 0x01020304u) << c.name;
    }
  }

  // Version 2 has no reserved word: the object keeps its own.
  std::vector<std::uint8_t> old = image;
  old[11] = 2;
  old.erase(old.begin() + 12, old.begin() + 16);
  old[5] -= 4;
  NumberObject reader("Game");
  reader.m_reservedWord = 99;
  reader.loadFromBytes(old.data(), static_cast<std::uint32_t>(old.size()));
  EXPECT_EQ(reader.reads, 1);
  EXPECT_EQ(reader.values["score"], 7);
  EXPECT_EQ(reader.m_reservedWord, 99u);
}

class SharedObjectSaveTest : public ::testing::Test {
 protected:
  std::unique_ptr<NumberObject> object(const std::string& name) {
    auto made = std::make_unique<NumberObject>(name);
    made->m_filePath = dir.path + "/so/localhost/" + name + ".sol";
    made->m_legacyFilePath = dir.path + "/legacy/localhost/" + name + ".sol";
    made->loadFromDisk(files, "");
    return made;
  }

  TempDirectory dir;
  ZRFileManager files;
};

TEST_F(SharedObjectSaveTest, SavedValuesComeBackAndEmptyObjectsLeaveNoFile) {
  auto first = object("save");
  EXPECT_FALSE(first->m_dirty);
  first->values["x"] = 3;
  EXPECT_TRUE(first->flushToDisk(files));
  EXPECT_FALSE(first->m_dirty);
  EXPECT_EQ(first->m_loadedFilePath, first->m_filePath);

  auto second = object("save");
  second->m_loadedFilePath = second->m_filePath;
  second->loadFromDisk(files, "");
  EXPECT_EQ(second->values["x"], 3);
  EXPECT_FALSE(second->m_dirty);

  // No properties: the file and the legacy file are removed.
  files_test::run("mkdir -p '" + dir.path + "/legacy/localhost' && echo old > '" + second->m_legacyFilePath + "'");
  second->values.clear();
  EXPECT_TRUE(second->flushToDisk(files));
  EXPECT_FALSE(files_test::run("test -e '" + second->m_filePath + "'") == 0);
  EXPECT_FALSE(files_test::run("test -e '" + second->m_legacyFilePath + "'") == 0);
}

TEST_F(SharedObjectSaveTest, AChangeUndoneBeforeTheFlushWritesNothing) {
  auto so = object("same");
  so->values["x"] = 1;
  ASSERT_TRUE(so->flushToDisk(files));
  files_test::run("touch -d '2001-01-01' '" + so->m_filePath + "'");
  const std::string before = files_test::output("stat -c %Y '" + so->m_filePath + "'");
  so->values["x"] = 2;
  so->values["x"] = 1;
  EXPECT_TRUE(so->flushToDisk(files));
  EXPECT_EQ(files_test::output("stat -c %Y '" + so->m_filePath + "'"), before);
}

TEST_F(SharedObjectSaveTest, AFailedWriteKeepsTheOldFileAndTheDirtyMark) {
  auto so = object("keep");
  so->values["x"] = 1;
  ASSERT_TRUE(so->flushToDisk(files));
  const std::string saved = readFile(so->m_filePath);
  so->values["x"] = 2;
  struct Case {
    const char* call;
    int error;
    const char* suffix;
  };
  // A full volume while the temporary file is written, and a directory
  // that refuses the new file.
  // A temporary file whose bytes may not have reached the disk (a failed
  // sync, a close that reports a write-back error) does not replace it.
  const Case cases[] = {{"writeAt", ENOSPC, ""}, {"openAt", EACCES, ".sxx"}, {"renameAt", EACCES, ".sxx"},
                        {"sync", EIO, ""},       {"close", EIO, ""}};
  for (const Case& c : cases) {
    files_test::FailingCalls failing(c.call, c.error, c.suffix);
    host::ScopedFileSystemCalls installed(failing);
    EXPECT_FALSE(so->flushToDisk(files)) << c.call;
    EXPECT_GT(failing.hits, 0) << c.call;
    EXPECT_TRUE(so->m_dirty) << c.call;
    EXPECT_EQ(readFile(so->m_filePath), saved) << c.call;
    EXPECT_FALSE(files_test::run("test -e '" + dir.path + "/so/localhost/keep.sxx'") == 0) << c.call;
  }
  EXPECT_TRUE(so->flushToDisk(files));
  EXPECT_NE(readFile(so->m_filePath), saved);

  // An emptied object whose file cannot be removed has not been saved: the
  // old values would come back in the next run.
  so->values.clear();
  {
    files_test::FailingCalls failing("unlinkAt", EACCES, ".sol");
    host::ScopedFileSystemCalls installed(failing);
    EXPECT_FALSE(so->flushToDisk(files));
    EXPECT_GT(failing.hits, 0);
  }
  EXPECT_TRUE(so->m_dirty);
  EXPECT_TRUE(so->flushToDisk(files));
  EXPECT_NE(files_test::run("test -e '" + so->m_filePath + "'"), 0);
}

// The replace survives a crash: the temporary file is synced and closed
// (both checked) before the rename, and the directory is synced after it.
TEST_F(SharedObjectSaveTest, TheTemporaryFileReachesTheDiskBeforeTheRename) {
  class RecordingCalls final : public host::FileSystemCalls {
   public:
    int openAt(int d, const char* p, int f, mode_t m) override {
      const int fd = FileSystemCalls::openAt(d, p, f, m);
      if (fd >= 0) names[fd] = std::string(p).substr(std::string(p).rfind('/') + 1);
      return fd;
    }
    int sync(int fd) override {
      journal.push_back("sync " + names[fd]);
      return FileSystemCalls::sync(fd);
    }
    int close(int fd) override {
      journal.push_back("close " + names[fd]);
      return FileSystemCalls::close(fd);
    }
    int renameAt(int fd, const char* from, int td, const char* to, unsigned f) override {
      journal.push_back("rename");
      return FileSystemCalls::renameAt(fd, from, td, to, f);
    }
    std::map<int, std::string> names;
    std::vector<std::string> journal;
  };
  auto so = object("durable");
  so->values["x"] = 1;
  RecordingCalls calls;
  {
    host::ScopedFileSystemCalls installed(calls);
    ASSERT_TRUE(so->flushToDisk(files));
  }
  std::vector<std::string> around;
  for (const std::string& entry : calls.journal) {
    if (entry.find("durable.sxx") != std::string::npos || entry == "rename" || entry.find("localhost") != std::string::npos)
      around.push_back(entry);
  }
  EXPECT_EQ(around, (std::vector<std::string>{"sync durable.sxx", "close durable.sxx", "rename", "sync localhost",
                                              "close localhost"}));
}

// Script run while the object's file is read or its data encoded may ask
// for a flush of the same object: that flush is refused, so no half-read
// object replaces the file and a getter that flushes does not recurse.
TEST_F(SharedObjectSaveTest, AFlushFromInsideAReadOrAnEncodingIsRefused) {
  auto first = object("nested");
  first->values = {{"x", 1}, {"y", 2}};
  ASSERT_TRUE(first->flushToDisk(files));

  auto reading = std::make_unique<NumberObject>("nested");
  reading->m_filePath = reading->m_loadedFilePath = first->m_filePath;
  std::vector<bool> answers;
  // Once, after the first pair.
  reading->afterPair = [&] {
    if (answers.empty()) answers.push_back(reading->flushToDisk(files));
  };
  reading->loadFromDisk(files, "");
  reading->afterPair = nullptr;
  EXPECT_EQ(answers, std::vector<bool>({false}));
  EXPECT_TRUE(reading->flushToDisk(files));
  auto again = object("nested");
  again->m_loadedFilePath = again->m_filePath;
  again->loadFromDisk(files, "");
  EXPECT_EQ(again->values, first->values);

  answers.clear();
  int writes = 0;
  first->values["x"] = 5;
  first->duringWrite = [&] {
    if (++writes < 4) answers.push_back(first->flushToDisk(files));
  };
  EXPECT_TRUE(first->flushToDisk(files));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(answers, std::vector<bool>({false}));
  EXPECT_FALSE(first->m_dirty);
}

// Script run by the writers (a getter, toString) may change a value whose
// pair was already written and mark the change: the mark outlives the write
// it came during, so the next flush or update carries the change.
TEST_F(SharedObjectSaveTest, AChangeMarkedWhileEncodingIsNotLost) {
  for (const bool snapshot : {false, true}) {
    const std::string name = snapshot ? "snapshot" : "plain";
    auto so = object(name);
    so->snapshot = snapshot;
    so->values["x"] = 1;
    so->m_dirty = true;
    so->afterWrite = [&] {
      so->afterWrite = nullptr;
      so->values["x"] = 2;
      so->m_dirty = true;
    };
    EXPECT_TRUE(so->flushToDisk(files)) << name;
    EXPECT_TRUE(so->m_dirty) << name;
    EXPECT_TRUE(so->flushToDisk(files)) << name;
    EXPECT_FALSE(so->m_dirty) << name;
    auto back = object(name);
    back->m_loadedFilePath = back->m_filePath;
    back->loadFromDisk(files, "");
    EXPECT_EQ(back->values["x"], 2) << name;
  }

  NumberObject remote("room");
  remote.m_flags = SharedObject::kPersistRemote;
  RecordingLink link;
  remote.attachToConnection(&link);
  remote.m_pendingRemoteChanges = true;
  remote.duringChanges = [&] { remote.markChanged(); };
  remote.sendRemoteUpdate(true);
  EXPECT_EQ(link.kinds, (std::vector<std::uint8_t>{SharedObject::kUse, SharedObject::kRequestChange}));
  EXPECT_TRUE(remote.m_pendingRemoteChanges);
  // A writer ended by a script error leaves its changes pending.
  remote.m_awaitingAck = false;
  remote.m_pendingRemoteChanges = true;
  remote.duringChanges = [] { throw std::runtime_error("script error"); };
  EXPECT_THROW(remote.sendRemoteUpdate(true), std::runtime_error);
  EXPECT_TRUE(remote.m_pendingRemoteChanges);
}

// Properties the change writer marked sent and no message carried are
// marked changed again: after a writer that failed, or one whose script
// closed the object, the next update still carries them.
TEST_F(SharedObjectSaveTest, AnUpdateNotSentLeavesItsPropertiesChanged) {
  NumberObject remote("room");
  remote.m_flags = SharedObject::kPersistRemote;
  RecordingLink link;
  remote.attachToConnection(&link);

  remote.m_pendingRemoteChanges = true;
  remote.duringChanges = [] { throw std::runtime_error("script error"); };
  EXPECT_THROW(remote.sendRemoteUpdate(true), std::runtime_error);
  EXPECT_EQ(remote.sent, 0);
  EXPECT_FALSE(remote.m_awaitingAck);

  remote.duringChanges = [&] { remote.releaseConnection(); };
  remote.sendRemoteUpdate(true);
  EXPECT_EQ(remote.sent, 0);
  EXPECT_TRUE(remote.m_pendingRemoteChanges);
  EXPECT_EQ(link.kinds, (std::vector<std::uint8_t>{SharedObject::kUse, SharedObject::kRelease}));

  // Closed and connected again meanwhile: the update was written for the
  // connection that went, and the new one gets only its use request.
  RecordingLink other;
  remote.attachToConnection(&link);
  remote.duringChanges = [&] {
    remote.releaseConnection();
    remote.attachToConnection(&other);
  };
  remote.sendRemoteUpdate(true);
  EXPECT_EQ(other.kinds, std::vector<std::uint8_t>{SharedObject::kUse});
  EXPECT_EQ(remote.sent, 0);
  EXPECT_FALSE(remote.m_awaitingAck);

  remote.duringChanges = nullptr;
  remote.releaseConnection();
  remote.attachToConnection(&link);
  remote.sendRemoteUpdate(true);
  EXPECT_EQ(link.kinds.back(), SharedObject::kRequestChange);
  EXPECT_EQ(remote.sent, 1);
}

// A script error while the image is encoded ends the flush with nothing
// written: the changes it was to write stay marked.
TEST_F(SharedObjectSaveTest, AScriptErrorWhileEncodingKeepsTheChangesMarked) {
  for (const bool snapshot : {false, true}) {
    const std::string name = snapshot ? "failing-snapshot" : "failing-plain";
    auto so = object(name);
    so->snapshot = snapshot;
    so->values["x"] = 1;
    so->m_dirty = true;
    so->afterWrite = [] { throw std::runtime_error("script error"); };
    EXPECT_THROW(so->flushToDisk(files), std::runtime_error) << name;
    EXPECT_TRUE(so->m_dirty) << name;
    EXPECT_FALSE(so->m_busy) << name;
  }
}

// Script run by the change writer that asks for an update of the same
// object (a getter setting a value and calling flush) sends nothing: one
// update is in flight at a time, and the change it marked stays pending.
TEST_F(SharedObjectSaveTest, AnUpdateAskedForWhileOneIsWrittenWaits) {
  NumberObject remote("room");
  remote.m_flags = SharedObject::kPersistRemote;
  RecordingLink link;
  remote.attachToConnection(&link);
  remote.m_pendingRemoteChanges = true;
  bool asked = false;
  remote.duringChanges = [&] {
    if (asked) return;
    asked = true;
    remote.markChanged();
    remote.sendRemoteUpdate(true);
  };
  remote.sendRemoteUpdate(true);
  EXPECT_EQ(link.kinds, (std::vector<std::uint8_t>{SharedObject::kUse, SharedObject::kRequestChange}));
  EXPECT_TRUE(remote.m_awaitingAck);
  EXPECT_TRUE(remote.m_pendingRemoteChanges);
}

// A record that goes while the player runs sends what is pending, releases
// the object, writes its unsaved values and leaves the manager's list.
TEST_F(SharedObjectSaveTest, ARecordDestroyedOnItsOwnKeepsItsChanges) {
  SharedObjectManager manager;
  auto* so = object("alone").release();
  so->m_flags = SharedObject::kPersistRemote | SharedObject::kPersistLocal;
  manager.add(so);
  RecordingLink link;
  so->attachToConnection(&link);
  so->m_pendingRemoteChanges = true;
  so->values["x"] = 4;
  manager.destroy(so);
  EXPECT_EQ(manager.head(), nullptr);
  EXPECT_EQ(link.kinds,
            (std::vector<std::uint8_t>{SharedObject::kUse, SharedObject::kRequestChange, SharedObject::kRelease}));
  auto back = object("alone");
  back->m_loadedFilePath = back->m_filePath;
  back->loadFromDisk(files, "");
  EXPECT_EQ(back->values["x"], 4);
}

TEST_F(SharedObjectSaveTest, ExactDomainContentWritesTheLegacyPlaceAndMigrationMoves) {
  auto so = object("exact");
  so->values["x"] = 1;
  so->m_exactDomain = true;
  ASSERT_TRUE(so->flushToDisk(files));
  EXPECT_EQ(files_test::run("test -e '" + so->m_legacyFilePath + "'"), 0);
  EXPECT_NE(files_test::run("test -e '" + so->m_filePath + "'"), 0);

  // A file found only at the old place is read, written at the new place
  // and removed from the old.
  auto moved = std::make_unique<NumberObject>("exact");
  moved->m_filePath = dir.path + "/so/localhost/exact.sol";
  moved->m_legacyFilePath = dir.path + "/legacy/localhost/exact.sol";
  moved->loadFromDisk(files, so->m_legacyFilePath);
  EXPECT_EQ(moved->values["x"], 1);
  EXPECT_FALSE(moved->m_dirty);
  EXPECT_EQ(files_test::run("test -e '" + moved->m_filePath + "'"), 0);
  EXPECT_NE(files_test::run("test -e '" + so->m_legacyFilePath + "'"), 0);

  // A file at the old place that is not read (another object's, or a
  // version this reader does not know) is not moved, and stays.
  NumberObject other("other");
  other.values["y"] = 2;
  const std::vector<std::uint8_t> foreign = imageOf(other);
  const std::string source = dir.path + "/legacy/localhost/kept.sol";
  writeFile(source, std::string(foreign.begin(), foreign.end()));
  auto kept = std::make_unique<NumberObject>("kept");
  kept->m_filePath = dir.path + "/so/localhost/kept.sol";
  kept->loadFromDisk(files, source);
  EXPECT_EQ(readFile(source), std::string(foreign.begin(), foreign.end()));
  EXPECT_NE(files_test::run("test -e '" + kept->m_filePath + "'"), 0);
  EXPECT_FALSE(kept->m_dirty);
}

TEST(SharedObjectManagerTest, LookupsKeepLocalRemoteAndSecureApart) {
  SharedObjectManager manager;
  auto make = [&](const char* key, std::uint16_t flags, const char* uri) {
    auto* object = new NumberObject("n");
    object->m_key = key;
    object->m_flags = flags;
    object->m_remoteUri = uri;
    manager.add(object);
    return object;
  };
  SharedObject* local = make("/localhost/a", SharedObject::kPersistLocal | SharedObjectRecord::kLocal, "");
  SharedObject* secure =
      make("/localhost/a", SharedObject::kPersistLocal | SharedObjectRecord::kLocal | SharedObject::kSecure, "");
  SharedObject* remote = make("/localhost/a", SharedObject::kPersistRemote, "rtmp://h/app");
  EXPECT_EQ(manager.find("/LOCALHOST/A", nullptr, false, false), local);
  EXPECT_EQ(manager.find("/localhost/a", nullptr, false, true), secure);
  EXPECT_EQ(manager.find("/localhost/a", "RTMP://h/app", true, false), remote);
  EXPECT_EQ(manager.find("/localhost/a", "rtmp://h/app", false, false), nullptr);
  EXPECT_EQ(manager.find("/localhost/b", nullptr, false, false), nullptr);
  EXPECT_LT(local->m_serial, remote->m_serial);
  struct Silent final : SharedObjectConnection {
    void queueMessage(std::uint8_t, const std::uint8_t*, std::uint32_t) override {}
    double now() override { return 0; }
  } connection;
  remote->m_connection = &connection;
  manager.detachConnection(&connection);
  EXPECT_EQ(remote->m_connection, nullptr);
  EXPECT_EQ(manager.remove(secure), secure);
  EXPECT_EQ(manager.remove(secure), nullptr);
  delete secure;
  EXPECT_EQ(manager.find("/localhost/a", nullptr, false, true), nullptr);
}

}  // namespace
