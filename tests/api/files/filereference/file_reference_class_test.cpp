// tests/api/files/filereference/file_reference_class_test.cpp:
// sprax.net.FileReference, FileReferenceList and FileFilter as scripts use
// them over a player core: browse with its filters and its one dialog, the
// argument and state errors of upload and download, the file properties,
// and load and save through the compiled halves.
#include "api/files/filereference/file_reference_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "platform/host/file_dialogs.h"
#include "player/core/core_player.h"
#include "tests/api/events/events_test_support.h"
#include "tests/api/files/filereference/file_reference_test_support.h"
#include "tests/api/files/web_code_frame.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;

// Script objects are built in a player core and driven step by step: a test calls a method, then
// polls the player's file references so that dialog answers and worker results turn into events.
// Dialogs are answered by an installed function that records the request and returns a fixed
// choice. The tests compare thrown error ids, the record's operation and whether a dialog is open,
// because a refused call has to leave both the reference and the manager free for the next one.
class FileReferenceClassTest : public ::testing::Test {
 protected:
  FileReferenceClassTest() {
    web.enter(f);
    // browse needs a user's action: with this flag false it throws 2176.
    f.player().m_userEventInProgress = true;
  }
  // The installed answerer captures this fixture, so it is removed before the members go. The file
  // references are reset while the web frame is still entered.
  ~FileReferenceClassTest() override {
    host::setFileDialogAnswerer(nullptr);
    f.player().m_fileReferences.reset();
    web.leave();
  }

  // Constructs the class without arguments and hands the object to the fixture's kept ones. The
  // cast is unchecked, so T has to match classId.
  template <typename T>
  T* make(std::uint32_t classId) {
    return f.p.kept->keep(static_cast<T*>(f.top->constructWithFormat<"">(f.top->playerClass(classId))));
  }
  FileReferenceObject* newFileReference() { return make<FileReferenceObject>(FileReferenceObject::kPlayerClassId); }
  // A null macType is passed on as a null third argument, and the filter's macType then reads back
  // as null.
  FileFilterObject* filter(const char* description, const char* extension, const char* macType = nullptr) {
    ScriptObject* made = f.top->constructWithFormat<"SSS">(f.top->playerClass(FileFilterObject::kPlayerClassId),
                                                           f.str(description), f.str(extension),
                                                           macType != nullptr ? f.str(macType) : nullptr);
    return f.p.kept->keep(static_cast<FileFilterObject*>(made));
  }
  ArrayObject* array(std::vector<ScriptObject*> items) {
    ArrayObject* made = f.p.kept->keep(f.top->newArray(0));
    for (std::uint32_t i = 0; i < items.size(); ++i) made->setUintProperty(i, items[i]->toAtom());
    return made;
  }
  // POST is the default because the upload cases refuse PUT and GET with 2004.
  URLRequestObject* request(const char* url, const char* method = "POST") {
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(URLRequestObject::kPlayerClassId), f.str(url));
    auto* request = f.p.kept->keep(static_cast<URLRequestObject*>(made));
    request->setMethod(f.str(method));
    return request;
  }
  // Sets the answer for later dialogs until it is replaced. std::nullopt cancels the dialog, and a
  // list holds the chosen paths. The request is stored first, so a test can check what was asked,
  // such as the default name.
  void answer(std::optional<std::vector<std::string>> paths) {
    host::setFileDialogAnswerer([this, paths](const host::FileDialogRequest& request) {
      requests.push_back(request);
      return paths;
    });
  }
  // An answer reaches its reference through polling; two polls are enough here for an open dialog
  // to be answered and closed.
  void poll(int times = 1) {
    for (int i = 0; i < times; ++i) PlayerFileReferences::of(f.player()).poll();
  }
  filereference::FileReferenceManager& manager() { return PlayerFileReferences::of(f.player()).manager(); }
  // Gives 0 when nothing was thrown, so a 0 in a table of cases means that the call is accepted.
  std::int32_t thrownId(const std::function<void()>& body) {
    auto thrown = f.thrownBy(body);
    return thrown.thrown ? thrown.id : 0;
  }
  // A file reference holding a file chosen through browse.
  FileReferenceObject* chosen(const std::string& path) {
    // The answer stays installed after this helper returns, so a later browse would choose the
    // same path unless the test sets another answer.
    answer(std::vector<std::string>{path});
    FileReferenceObject* ref = newFileReference();
    EXPECT_TRUE(ref->browse(nullptr));
    poll(2);
    return ref;
  }
  // Each call starts a new log, shared by the listeners for the given types. The log is a separate
  // heap object owned by logs, so the pointer the listeners hold stays valid when logs grows. The
  // returned vector is empty; the recorded events are read through lastLog().
  std::vector<std::string> events(FileReferenceObject* ref, std::vector<const char*> types) {
    auto* log = new std::vector<std::string>();
    logs.emplace_back(log);
    for (const char* type : types) {
      f.add(ref, type, f.listener(int(f.scripts.size()), [log, type](EventObject*) { log->push_back(type); }));
    }
    return {};
  }
  // Needs an earlier call of events(), and refers to the log of the latest one.
  std::vector<std::string>& lastLog() { return *logs.back(); }

  events_test::EventsFixture f;
  files_test::WebCodeFrame web;
  std::vector<host::FileDialogRequest> requests;
  std::vector<std::unique_ptr<std::vector<std::string>>> logs;
  filereference_test::ScratchDir dir;
};

}  // namespace

TEST_F(FileReferenceClassTest, BrowseTakesItsFiltersAndOpensOneDialogAtATime) {
  // The dialog is cancelled, so the polls below close it and leave nothing chosen.
  answer(std::nullopt);
  FileReferenceObject* ref = newFileReference();
  // An empty Array is no filter at all.
  EXPECT_TRUE(ref->browse(array({})));
  // A second dialog while one is open.
  FileReferenceObject* other = newFileReference();
  EXPECT_EQ(thrownId([&] { other->browse(nullptr); }), 2041);
  EXPECT_EQ(other->record()->operation(), filereference::FileReference::kNoOperation);
  poll(2);
  EXPECT_FALSE(manager().dialogOpen());

  struct Case {
    std::vector<ScriptObject*> filters;
    std::int32_t error;
  };
  // An element that is not a FileFilter; beside a real filter, browse accepts it.
  ScriptObject* plain = f.p.kept->keep(f.top->newArray(0));
  // An empty extension is refused. The Mac type has to be given by all the filters or by none, so
  // a mixture fails whichever filter comes first.
  const std::vector<Case> cases = {
      {{filter("Text", "")}, 2097},
      {{filter("Text", "*.txt", "TEXT"), filter("Images", "*.png")}, 2097},
      {{filter("Text", "*.txt"), filter("Images", "*.png", "PNGf")}, 2097},
      {{filter("Text", "*.txt"), plain}, 0},
  };
  for (const Case& c : cases) {
    FileReferenceObject* browsing = newFileReference();
    EXPECT_EQ(thrownId([&] { browsing->browse(array(c.filters)); }), c.error);
    // A refused browse opens nothing, and an accepted one is closed by the polls at the end of the
    // round, so each case starts without a dialog.
    EXPECT_EQ(manager().dialogOpen(), c.error == 0);
    EXPECT_EQ(browsing->record()->operation(), c.error == 0 ? filereference::FileReference::kBrowseOrUpload
                                                            : filereference::FileReference::kNoOperation);
    poll(2);
  }
  // Outside a user's action.
  f.player().m_userEventInProgress = false;
  EXPECT_EQ(thrownId([&] { newFileReference()->browse(nullptr); }), 2176);
}

TEST_F(FileReferenceClassTest, UploadAndDownloadRefuseBadRequestsAndUnchosenFiles) {
  FileReferenceObject* fresh = newFileReference();
  // Nothing chosen: 2037, and the operation is left free.
  EXPECT_EQ(thrownId([&] { fresh->upload(request("http://h/up"), f.str("Filedata"), false); }), 2037);
  EXPECT_EQ(fresh->record()->operation(), filereference::FileReference::kNoOperation);

  // This reference has a file, so the errors below come from the arguments and not from the
  // missing choice that gives 2037.
  FileReferenceObject* ref = chosen(dir.file("a.txt", "abc"));
  struct Case {
    std::function<void()> call;
    std::int32_t error;
  };
  const std::vector<Case> cases = {
      {[&] { ref->upload(request("http://h/up", "PUT"), f.str("Filedata"), false); }, 2004},
      {[&] { ref->uploadUnencoded(request("http://h/up", "GET")); }, 2004},
      {[&] { ref->upload(request("http://h/up"), nullptr, false); }, 2007},
      {[&] { ref->upload(request("http://h/up"), f.str(""), false); }, 2085},
      {[&] { ref->upload(nullptr, f.str("Filedata"), false); }, 2007},
      {[&] {
         URLRequestObject* noURL = request("http://h/up");
         noURL->set_url(nullptr);
         ref->upload(noURL, f.str("Filedata"), false);
       },
       2007},
      {[&] { ref->download(request("http://h/a.zip", "GET"), f.str("a:b.zip")); }, 2087},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownId(c.call), c.error);
    // One reference serves all the cases, so an operation left claimed by one call would spoil the
    // next.
    EXPECT_EQ(ref->record()->operation(), filereference::FileReference::kNoOperation) << c.error;
  }
  // A download here shows the alert and ends quietly.
  ref->download(request("http://h/a.zip", "GET"), nullptr);
  EXPECT_EQ(host::lastApplicationAlert(), "Download Error|File downloads not supported.");
  EXPECT_EQ(ref->record()->operation(), filereference::FileReference::kNoOperation);
  EXPECT_FALSE(manager().dialogOpen());
}

TEST_F(FileReferenceClassTest, PropertiesOfAChosenFile) {
  // The name has two dots: the type starts at the last one, giving ".txt" and not ".final.txt".
  const std::string path = dir.file("report.final.txt", "12345");
  FileReferenceObject* ref = chosen(path);
  EXPECT_EQ(f.text(ref->get_name()), "report.final.txt");
  EXPECT_EQ(f.text(ref->get_type()), ".txt");
  EXPECT_EQ(ref->get_size(), 5.0);
  // The script property extension leaves out the dot that type keeps.
  const Atom extension = f.top->getPublicProperty(ref->toAtom(), f.str("extension"));
  EXPECT_EQ(f.text(f.p.core->atomToString(extension)), "txt");
  // The file went: the file manager's error id.
  std::filesystem::remove(path);
  EXPECT_EQ(thrownId([&] { ref->get_size(); }), 3003);
  // No file: no name.
  EXPECT_EQ(thrownId([&] { newFileReference()->get_name(); }), 2037);
  FileFilterObject* two = filter("Text", "*.txt");
  EXPECT_EQ(two->get_macType(), nullptr);
}

TEST_F(FileReferenceClassTest, LoadAndSaveMoveTheBytesThroughTheirWorkers) {
  FileReferenceObject* ref = chosen(dir.file("in.bin", "loaded bytes"));
  events(ref, {"open", "progress", "complete"});
  f.top->callMethodWithFormat<"">(ref->toAtom(), f.str("load"));
  // A worker thread reads the file, so the number of polls needed varies. The limit of 2000 rounds
  // with a pause of 1 ms makes a load that never completes fail the comparison below instead of
  // hanging.
  for (int i = 0; i < 2000 && (lastLog().empty() || lastLog().back() != "complete"); ++i) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The open, the first (empty) hand-over, the bytes.
  EXPECT_EQ(lastLog(), (std::vector<std::string>{"open", "progress", "progress", "complete"}));
  ByteArrayObject* data = ref->get_data();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->get_length(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->file().data()), 12), "loaded bytes");
  EXPECT_EQ(data->get_position(), 0u);

  const std::string target = dir.path + "/saved.txt";
  answer(std::vector<std::string>{target});
  FileReferenceObject* saver = newFileReference();
  events(saver, {"select", "complete"});
  // The dialog's answer, saved.txt, decides where the file goes; "x.txt" is only the suggested
  // name. The one character \xe9 is saved as the two UTF-8 bytes C3 A9.
  f.top->callMethodWithFormat<"aS">(saver->toAtom(), f.str("save"), f.str("h\xe9llo")->toAtom(), f.str("x.txt"));
  for (int i = 0; i < 2000 && (lastLog().empty() || lastLog().back() != "complete"); ++i) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(lastLog(), (std::vector<std::string>{"select", "complete"}));
  EXPECT_EQ(filereference_test::readFile(target), "h\xc3\xa9llo");
  // The browse inside chosen() made requests[0], so the save's dialog is requests[1].
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].defaultName, "x.txt");
  // Null data is refused as "data".
  auto thrown = f.thrownBy([&] {
    f.top->callMethodWithFormat<"aS">(saver->toAtom(), f.str("save"), atom::kNullObject, nullptr);
  });
  EXPECT_TRUE(thrown.thrown);
}
