// tests/api/files/file_background_work_test.cpp: File's asynchronous
// operations on the background worker: a copied tree equals the shell's
// copy, failures arrive as "ioError" with the file error id, one operation
// at a time per File, a cancelled one reports nothing, and a listener that
// throws is reported as uncaught without stopping the player.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/files/background_work_manager.h"
#include "api/files/file_background_work.h"
#include "api/files/file_object.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/net/async_operation_fixture.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;
using files_test::readFile;
using files_test::writeFile;

class FileBackgroundWorkTest : public net_async_test::AsyncOperationTest {
 protected:
  ~FileBackgroundWorkTest() override {
    // The shared worker goes with the test, with whatever it still holds.
    if (BackgroundWorkManager* manager = BackgroundWorkManager::sharedManager()) {
      manager->stop();
      manager->waitForThreadEnd();
    }
  }
  std::string path(const std::string& name) { return dir.path + "/" + name; }
  FileObject* file(const std::string& name) {
    const std::string full = path(name);
    String* text = f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(full.data()), std::int32_t(full.size()));
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(FileObject::kPlayerClassId), text);
    return f.p.kept->keep(static_cast<FileObject*>(made));
  }
  // Records "complete", "ioError <id>" and "directoryListing <count>".
  void watch(FileObject* target) {
    record(target, {"complete"});
    record(target, {"ioError"}, [this](EventObject* event) {
      return " " + std::to_string(intOf(get(event, "errorID")));
    });
    record(target, {"directoryListing"}, [this](EventObject* event) {
      auto* list = atom::pointer<ArrayObject>(get(event, "files"));
      return " " + std::to_string(list->getLength());
    });
  }
  bool pumpUntilEvents(std::size_t count) {
    return pumpUntil([&] { return events.size() >= count; }, 5000);
  }

  TempDirectory dir;
};

TEST_F(FileBackgroundWorkTest, ACopiedTreeEqualsTheShellsCopy) {
  for (int d = 0; d < 3; ++d) {
    std::filesystem::create_directories(path("src/d" + std::to_string(d) + "/inner"));
    for (int k = 0; k < 4; ++k)
      writeFile(path("src/d" + std::to_string(d) + "/f" + std::to_string(k)), std::string(1000 * k + 1, char('a' + k)));
  }
  std::filesystem::create_directories(path("src/empty"));
  ASSERT_EQ(files_test::run("cp -r " + files_test::shellQuoted(path("src")) + " " +
                            files_test::shellQuoted(path("shell"))),
            0);
  FileObject* source = file("src");
  watch(source);
  call(source, "copyToAsync", {file("ours")->toAtom()});
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(events, (std::vector<std::string>{"complete"}));
  EXPECT_EQ(files_test::run("diff -r " + files_test::shellQuoted(path("shell")) + " " +
                            files_test::shellQuoted(path("ours"))),
            0);

  // After "complete" the next operation may start: onto itself it fails.
  call(source, "copyToAsync", {file("src")->toAtom()});
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(events.back(), "ioError 3014");
}

TEST_F(FileBackgroundWorkTest, FailuresListingsAndOneOperationAtATime) {
  FileObject* missing = file("missing");
  watch(missing);
  call(missing, "deleteFileAsync");
  EXPECT_EQ(thrownId([&] { call(missing, "getDirectoryListingAsync"); }), 2037) << "one at a time";
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(events, (std::vector<std::string>{"ioError 3003"}));

  std::filesystem::create_directories(path("d/sub"));
  writeFile(path("d/a"), "a");
  FileObject* directory = file("d");
  watch(directory);
  call(directory, "getDirectoryListingAsync");
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(events.back(), "directoryListing 2");

  call(directory, "deleteDirectoryAsync");
  ASSERT_TRUE(pumpUntilEvents(3));
  EXPECT_EQ(events.back().rfind("ioError", 0), 0u) << "not empty";
  call(directory, "deleteDirectoryAsync", {atom::kTrue});
  ASSERT_TRUE(pumpUntilEvents(4));
  EXPECT_EQ(events.back(), "complete");
  EXPECT_FALSE(std::filesystem::exists(path("d")));
}

TEST_F(FileBackgroundWorkTest, ACancelledOperationReportsNothing) {
  writeFile(path("x"), "x");
  FileObject* target = file("x");
  watch(target);
  call(target, "deleteFileAsync");
  call(target, "cancel");
  pumpFor(100);
  EXPECT_TRUE(events.empty());
  // The file is free for the next operation.
  call(target, "moveToTrashAsync");
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(FileBackgroundWorkTest, AThrowingListenerIsReportedAsUncaught) {
  std::filesystem::create_directories(path("d"));
  FileObject* directory = file("d");
  f.add(directory, "directoryListing", f.listener(0, [this](EventObject*) {
    events.push_back("listener");
    f.p.core->throwPlayerError(f.top->argumentErrorClass(), 2025);
  }));
  call(directory, "getDirectoryListingAsync");
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_TRUE(f.p.consoleHas("2025")) << "reported as uncaught";
  // The player goes on: the next operation completes.
  watch(directory);
  call(directory, "deleteDirectoryAsync");
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(events.back(), "complete");
}

TEST_F(FileBackgroundWorkTest, AnItemThatOutlivesItsFilesCollectorLetsGoWithoutTouchingTheFile) {
  // A manager deleted after the player went (an orphan removed by a later
  // pump) abandons and destroys the items it still holds then: the file
  // went with its collector.
  std::unique_ptr<FileBackgroundWork> work;
  {
    player_vm_test::PlayerCoreInstance other;
    CodeContextFrame running(other.core, other.toplevel->ownCodeContext());
    const std::string full = path("x");
    String* text =
        other.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(full.data()), std::int32_t(full.size()));
    auto* made = static_cast<FileObject*>(
        other.toplevel->constructWithFormat<"S">(other.toplevel->playerClass(FileObject::kPlayerClassId), text));
    work = std::make_unique<RemovalBackgroundWork>(made, full, RemovalKind::kFile);
  }
  work->abandon();
  work.reset();
}

}  // namespace
