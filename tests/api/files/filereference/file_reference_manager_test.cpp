// tests/api/files/filereference/file_reference_manager_test.cpp: the
// manager's dialogs through the host's dialog answerer, the operation lock,
// the events of both models and the deletion of ownerless records.
#include "api/files/filereference/file_reference_manager.h"

#include <gtest/gtest.h>

#include "platform/host/file_dialogs.h"
#include "tests/api/files/filereference/file_reference_test_support.h"

using namespace filereference_test;

namespace {

// Installs a dialog answerer for as long as the object lives and clears it in the destructor, so
// it must be declared before the browse or download it should answer and must outlast the polls
// that follow. The lambda keeps its own copy of paths but writes to requests through this, so the
// object has to stay at one address while installed.
struct DialogAnswers {
  explicit DialogAnswers(std::vector<std::string> paths) {
    host::setFileDialogAnswerer([this, paths](const host::FileDialogRequest& request) {
      requests.push_back(request);
      // A filled optional stands for a choice, and every request gets the same paths. Tests that
      // create no DialogAnswers see their dialogs end as cancelled.
      return std::optional<std::vector<std::string>>(paths);
    });
  }
  ~DialogAnswers() { host::setFileDialogAnswerer(nullptr); }
  std::vector<host::FileDialogRequest> requests;
};

// A list object that makes records of the same manager; the records and
// their owners outlive it, as script objects outlive the dialog.
struct ListObjects {
  // The manager is given raw owner pointers, so each owner sits in its own allocation and keeps
  // its address when append grows the vector.
  std::vector<std::unique_ptr<RecordingOwner>> owners;
  // Non-owning: the test that uses the list hands each record back through destroyFileReference.
  std::vector<FileReference*> refs;
  std::vector<std::string> log;
};

// The list is given away to browseMultiple as a unique_ptr, so the test cannot count on reading it
// afterwards. Whatever has to be checked later is therefore written to the ListObjects it refers
// to.
struct TestList final : FileListTarget {
  TestList(FileReferenceManager& manager, ListObjects& objects) : manager(manager), objects(objects) {}
  bool alive() const override { return true; }
  FileReference* append(const std::string&) override {
    objects.owners.push_back(std::make_unique<RecordingOwner>());
    objects.refs.push_back(manager.createFileReference(objects.owners.back().get(), true));
    return objects.refs.back();
  }
  void notify(bool chosen) override { objects.log.push_back(chosen ? "list:select" : "list:cancel"); }
  std::int32_t count() const override { return std::int32_t(objects.refs.size()); }
  // No range check: the index must be at least 0 and below count().
  FileReference* at(std::int32_t index) const override { return objects.refs[std::size_t(index)]; }
  FileReferenceManager& manager;
  ListObjects& objects;
};

class FileReferenceManagerTest : public ::testing::Test {
 protected:
  // Declared before manager because members are built in this order and manager is constructed
  // from host. Destruction runs in reverse, so owner goes first, while manager still exists; tests
  // destroy their records before the body ends.
  TestHost host;
  PlatformFileReferenceManager manager{host};
  RecordingOwner owner;
};

}  // namespace

TEST_F(FileReferenceManagerTest, AChosenFileIsSelectedOnTheNextPollsAndASecondDialogIsRefused) {
  DialogAnswers answers({"/docs/report.txt"});
  FileReference* ref = manager.createFileReference(&owner, true);
  // The test takes the operation lock itself, which gives the later kNoOperation check something
  // to observe: the end of the dialog has to clear it.
  ASSERT_TRUE(ref->beginOperation(FileReference::kBrowseOrUpload));
  ASSERT_TRUE(manager.browse(ref, {}));
  EXPECT_EQ(owner.holds, 1);
  // While the answer waits, a second browse is refused and leaves the first.
  RecordingOwner other;
  FileReference* second = manager.createFileReference(&other, true);
  EXPECT_FALSE(manager.browse(second, {}));
  EXPECT_EQ(other.holds, 0);
  EXPECT_EQ(manager.dialog()->getFileReference(), ref);

  manager.poll();  // answered: results read
  EXPECT_EQ(ref->name(), "report.txt");
  EXPECT_EQ(ref->type(), ".txt");
  EXPECT_EQ(ref->m_fileState, FileReference::kChosenForReading);
  EXPECT_TRUE(owner.events.empty());
  manager.poll();  // chosen: select, operation ended, owner released
  // The logged text carries the event's kind and code. In these tests kind 0 follows a chosen
  // file, kind 1 a cancelled dialog and kind 2 a chosen download target.
  EXPECT_EQ(owner.events, std::vector<std::string>{"event:0:0"});
  EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
  EXPECT_EQ(owner.holds, 0);
  // Ending the operation and releasing the owner do not take the record off the active list.
  EXPECT_TRUE(manager.isActive(ref));
  EXPECT_FALSE(manager.dialogOpen());
  manager.destroyFileReference(second);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceManagerTest, DialogsOfTheDeviceEndAsCancelledAndDownloadsAreRefusedWithAnAlert) {
  // No answerer is installed here, so the dialog is cancelled, and one poll is enough to deliver
  // that; a chosen file needs two.
  FileReference* ref = manager.createFileReference(&owner, true);
  ASSERT_TRUE(manager.browse(ref, {}));
  manager.poll();
  EXPECT_EQ(owner.events, std::vector<std::string>{"event:1:0"});
  // The fixture's platform manager turns down even a well-formed web URL, with an alert and
  // without opening a dialog.
  EXPECT_EQ(manager.download(ref, "http://h/a.zip", ""), FileReferenceManager::kRefused);
  EXPECT_EQ(host.alerts, std::vector<std::string>{"Download Error|File downloads not supported."});
  EXPECT_FALSE(manager.dialogOpen());
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceManagerTest, TheBaseDownloadChecksItsURLAndNameBeforeItsDialog) {
  // The fixture's manager refuses downloads outright, so the base class is built directly to reach
  // its URL and name checks.
  FileReferenceManager base(host);
  DialogAnswers answers({"/dl/target.zip"});
  FileReference* ref = base.createFileReference(&owner, true);
  EXPECT_EQ(base.download(ref, "ftp://h/a.zip", ""), FileReferenceManager::kBadProtocol);
  // The default name comes from the last part of the URL's path. Here the path ends in a slash,
  // which leaves nothing to use.
  EXPECT_EQ(base.download(ref, "http://h/dir/", ""), FileReferenceManager::kNoName);
  EXPECT_EQ(base.download(ref, "http://h/a.zip", "bad*name"), FileReferenceManager::kBadName);
  EXPECT_FALSE(base.dialogOpen());
  EXPECT_EQ(owner.holds, 0);  // a refused download holds nothing: no dialog would release it
  // The query is dropped from the default name: /dir/file.zip?x=1 offers file.zip.
  EXPECT_EQ(base.download(ref, "http://h/dir/file.zip?x=1", ""), FileReferenceManager::kStarted);
  ASSERT_EQ(answers.requests.size(), 1u);
  EXPECT_EQ(answers.requests[0].defaultName, "file.zip");
  // No poll has run since the last call, so the first dialog is still open and this valid URL is
  // turned away.
  EXPECT_EQ(base.download(ref, "http://h/b.zip", ""), FileReferenceManager::kDialogOpen);
  base.poll();
  base.poll();
  EXPECT_EQ(owner.events, std::vector<std::string>{"event:2:0"});
  EXPECT_EQ(ref->m_fileState, FileReference::kChosenAsTarget);
  EXPECT_EQ(ref->path(), "/dl/target.zip");
  base.destroyFileReference(ref);
}

TEST_F(FileReferenceManagerTest, AMultipleChoiceSelectsOnceAndMakesEveryNewRecordActive) {
  DialogAnswers answers({"/a/one.txt", "/a/two.bin"});
  ListObjects objects;
  ASSERT_TRUE(manager.browseMultiple(std::make_unique<TestList>(manager, objects), {}));
  manager.poll();
  manager.poll();
  // Two paths give two append calls but a single select for the whole list.
  EXPECT_EQ(objects.log, std::vector<std::string>{"list:select"});
  ASSERT_EQ(objects.refs.size(), 2u);
  EXPECT_EQ(objects.refs[1]->name(), "two.bin");
  for (FileReference* ref : objects.refs) {
    EXPECT_TRUE(manager.isActive(ref));
    EXPECT_EQ(ref->m_fileState, FileReference::kChosenForReading);
    manager.destroyFileReference(ref);
  }
}

TEST_F(FileReferenceManagerTest, OperationsExcludeEachOtherAndOwnerlessOlderRecordsGoWithoutEvents) {
  FileReference* ref = manager.createFileReference(&owner, true);
  ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
  EXPECT_FALSE(ref->beginOperation(FileReference::kBrowseOrUpload));
  EXPECT_EQ(ref->operation(), FileReference::kLoad);
  manager.destroyFileReference(ref);

  RecordingOwner legacy(true);
  // Created with false, unlike the other records in these tests. Once its owner is gone, poll
  // drops it, so the pointer must not be dereferenced after that and no destroyFileReference call
  // follows.
  FileReference* old = manager.createFileReference(&legacy, false);
  manager.addActive(old);
  old->setOwner(nullptr);  // its object died
  manager.poll();
  EXPECT_FALSE(manager.isActive(old));
  EXPECT_TRUE(legacy.events.empty());
}

TEST_F(FileReferenceManagerTest, EventKindsMapToEachModel) {
  // (kind, code) -> whether the owner hears of it, newer model and older.
  struct Case {
    std::int32_t kind, code;
    bool newer, older;
  };
  // Delivery depends on kind and code together. For example, kind 7 with code -6 reaches both
  // owners, while kind 7 with code -7 reaches just the older one.
  for (const Case& c : {Case{4, -6, true, true}, Case{4, -7, true, true}, Case{4, 0, false, false},
                        Case{7, -6, true, true}, Case{7, -7, false, true}, Case{8, 0, false, true},
                        Case{5, 0, true, true}, Case{9, 0, false, false}}) {
    RecordingOwner newer;
    RecordingOwner older(true);
    FileReference* a = manager.createFileReference(&newer, true);
    // Both records are created with true, so what differs between them is the owner, and that
    // decides which model's rules apply.
    FileReference* b = manager.createFileReference(&older, true);
    ASSERT_TRUE(a->beginOperation(FileReference::kDownload));
    a->dispatchEvent(c.kind, c.code);
    b->dispatchEvent(c.kind, c.code);
    EXPECT_EQ(!newer.events.empty(), c.newer) << c.kind << " " << c.code;
    EXPECT_EQ(!older.events.empty(), c.older) << c.kind << " " << c.code;
    // The lock is released by kind alone, whether or not the owner hears of the event: kind 4 with
    // code 0 reaches neither owner and still ends the operation, while kinds 8 and 9 leave it
    // running.
    const bool ends = c.kind == 4 || c.kind == 5 || c.kind == 7;
    EXPECT_EQ(a->operation() == FileReference::kNoOperation, ends) << c.kind;
    manager.destroyFileReference(a);
    manager.destroyFileReference(b);
  }
}

TEST_F(FileReferenceManagerTest, AnOperationStartedByADialogsListenerKeepsItsOwnerHeld) {
  // The select listener browses again: the new dialog's hold outlives the
  // dispatch of the old dialog's event.
  struct BrowsingOwner final : FileReferenceOwner {
    explicit BrowsingOwner(FileReferenceManager& manager) : manager(manager) {}
    bool isLegacy() const override { return false; }
    void fileEvent(FileReference& ref, std::int32_t kind, std::int32_t) override {
      events.push_back(kind);
      // The event is pushed first, so size 1 means the first one. Without that test every select
      // would open another dialog and the chain would not end.
      if (kind == 0 && events.size() == 1) EXPECT_TRUE(manager.browse(&ref, {}));
    }
    void fileProgress(FileReference&, double, double) override {}
    void uploadEnded(FileReference&, const UploadOutcome&) override {}
    void dataEvent(FileReference&, DataEventKind, double, double) override {}
    void holdForOperation() override { ++holds; }
    void releaseOperationHold() override { --holds; }
    FileReferenceManager& manager;
    std::vector<std::int32_t> events;
    // A count rather than a flag, because holds of the old and the new operation can overlap.
    int holds = 0;
  };
  DialogAnswers answers({"/docs/report.txt"});
  BrowsingOwner browsing(manager);
  FileReference* ref = manager.createFileReference(&browsing, true);
  ASSERT_TRUE(manager.browse(ref, {}));
  EXPECT_EQ(browsing.holds, 1);
  while (browsing.events.empty()) manager.poll();
  EXPECT_TRUE(manager.dialogOpen());
  // The first browse took one hold, the listener's browse took another, and the end of the first
  // dialog gave one back: 1 + 1 - 1 = 1. A release that dropped all holds at once would leave 0
  // here.
  EXPECT_EQ(browsing.holds, 1);
  while (browsing.events.size() < 2) manager.poll();
  EXPECT_EQ(browsing.holds, 0);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceManagerTest, AnUploadStartedWhenAnotherEndsKeepsItsOwnerHeld) {
  // Both uploads fail at once (their URL is no web URL); the listener of
  // the first one's end starts the second.
  struct UploadingOwner final : FileReferenceOwner {
    bool isLegacy() const override { return false; }
    void fileEvent(FileReference&, std::int32_t, std::int32_t) override {}
    void fileProgress(FileReference&, double, double) override {}
    void uploadEnded(FileReference& ref, const UploadOutcome&) override {
      // Just the first end starts another upload; the second returns here, so the chain stops at
      // two.
      if (++ended != 1) return;
      // Read before startUploadCheck adds its own hold, so the value shows what the first upload
      // still holds while its listener runs.
      holdsSeen = holds;
      ref.startUploadCheck();
    }
    void dataEvent(FileReference&, DataEventKind, double, double) override {}
    void holdForOperation() override { ++holds; }
    void releaseOperationHold() override { --holds; }
    int ended = 0;
    int holds = 0;
    int holdsSeen = 0;
  };
  ScratchDir dir;
  UploadingOwner uploading;
  FileReference* ref = manager.createFileReference(&uploading, true);
  // Path, state and URL are set by hand to put the record where a chosen file would be, without
  // going through a dialog.
  ref->setPath(dir.file("a.txt", "abc"));
  ref->m_fileState = FileReference::kChosenForReading;
  ref->m_url = "ftp://h/up";
  ref->startUploadCheck();
  // The hold is taken within startUploadCheck itself, before any poll.
  EXPECT_EQ(uploading.holds, 1);
  while (uploading.ended < 1) manager.poll();
  EXPECT_GE(uploading.holdsSeen, 1);  // held through its listener
  EXPECT_EQ(uploading.holds, 1);      // the second upload's hold
  while (uploading.ended < 2) manager.poll();
  // The second end started nothing new, so its release brings the count back to zero.
  EXPECT_EQ(uploading.holds, 0);
  manager.destroyFileReference(ref);
}
