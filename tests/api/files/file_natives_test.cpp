// tests/api/files/file_natives_test.cpp: File's synchronous queries and
// changes on a scratch tree: listings match the shell's, copies and moves
// refuse a destination that is or holds the source before touching
// anything, errors carry the file error ids, and a File without a path
// throws 2037. A File is a FileReference of its path; its dialogs choose
// that path; it hands files to their default application; and a file of
// the application directory is read without a capability by the
// application's own code only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/files/file_object.h"
#include "api/files/filereference/player_file_references.h"
#include "api/files/zr_file_manager.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "platform/host/app_urls.h"
#include "platform/host/file_dialogs.h"
#include "vm/core/exception.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/net/async_operation_fixture.h"
#include "vm/core/array_object.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace {

using files_test::ScopedAppDirectories;

using namespace zemplar;
using files_test::readFile;
using files_test::writeFile;

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory and leaves nothing for the next. Names in the tests are relative to that directory,
// and files are made on disk with ordinary calls before the script methods are run on them.
class FileNativesTest : public net_async_test::AsyncOperationTest {
 protected:
  std::string path(const std::string& name) { return dir.path + "/" + name; }
  // Builds a File through its script class from a full path. An empty name gives the scratch
  // directory itself, without a trailing slash. Nothing has to exist at the path. Each call makes
  // a new object, so two calls with the same name share a path but not a running operation, which
  // the dialog tests depend on.
  FileObject* file(const std::string& name) {
    const std::string full = name.empty() ? dir.path : path(name);
    String* text = f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(full.data()), std::int32_t(full.size()));
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(FileObject::kPlayerClassId), text);
    return f.p.kept->keep(static_cast<FileObject*>(made));
  }
  // The error class and id a call throws ("" and 0 when it returns).
  std::pair<std::string, std::int32_t> thrown(const std::function<void()>& body) {
    // An error without an id also gives 0, so the class name is what tells a throw from a return:
    // ("ArgumentError", 0) is a throw, ("", 0) is not.
    const vm_test::ThrownError error = f.thrownBy(body);
    return error.thrown ? std::make_pair(error.className, error.id) : std::make_pair(std::string(), 0);
  }
  std::vector<std::string> listing(FileObject* directory) {
    auto* list = atom::pointer<ArrayObject>(call(directory, "getDirectoryListing"));
    std::vector<std::string> paths;
    for (std::uint32_t k = 0; k < list->getLength(); ++k)
      paths.push_back(text(get(atom::pointer<ScriptObject>(list->getUintProperty(k)), "nativePath")));
    // Sorted so that a comparison does not depend on the order in which the directory is read.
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
  // The two depth limits keep the direct children only: neither "tree" itself nor "sub/deeper"
  // appears, while the hidden file and the symbolic link do. That leaves five lines: .hidden, a,
  // empty, link and sub.
  std::string found = files_test::output("find " + files_test::shellQuoted(path("tree")) +
                                         " -mindepth 1 -maxdepth 1 | sort");
  std::vector<std::string> expected;
  // Cuts the output at each newline. Text after the last newline would be dropped, and empty
  // output gives no entries.
  for (std::size_t start = 0, end; (end = found.find('\n', start)) != std::string::npos; start = end + 1)
    expected.push_back(found.substr(start, end - start));
  EXPECT_EQ(listing(file("tree")), expected);
  // A directory without entries gives an empty array, not an error.
  EXPECT_TRUE(listing(file("tree/empty")).empty());

  // Listing a plain file and listing a path that does not exist are told apart by their ids, 3007
  // and 3003.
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
  // The source is "d/f" in every row. The destination "d/f" is the source, "d" is its parent, and
  // "" is the scratch directory that holds both, so those rows give 3014. "existing" is unrelated
  // to the source and fails only because it is there and no overwrite was asked for, hence 3012.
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
    // Checked after every refusal because clearing the destination first would destroy the source:
    // removing "d" to make room would take "d/f" with it.
    EXPECT_EQ(readFile(path("d/f")), "source") << c.method << " " << c.destination;
    EXPECT_EQ(readFile(path("existing")), "old") << c.method << " " << c.destination;
  }
  // The second argument allows overwriting, so the destination that gave 3012 above is now
  // replaced.
  call(file("d/f"), "copyTo", {file("existing")->toAtom(), atom::kTrue});
  EXPECT_EQ(readFile(path("existing")), "source");
  // A directory is copied with its contents, to a destination that does not exist yet.
  call(file("d"), "copyTo", {file("d2")->toAtom()});
  EXPECT_EQ(readFile(path("d2/f")), "source");
  EXPECT_EQ(thrown([&] { call(file("d/f"), "copyTo", {atom::kNullObject}); }),
            std::make_pair(std::string("TypeError"), 2007));
}

TEST_F(FileNativesTest, TheSourceTestOfALongPathTakesTimeInProportionToIt) {
  // 300,000 components in 3 MB: cut off one at a time, the test copied
  // about 450 GB of text.
  std::string deep;
  // Nine letters and a slash make 10 characters, and 300,000 of them make 3,000,000.
  for (int k = 0; k < 300000; ++k) deep += "aaaaaaaaa/";
  ZRFileManager manager;
  // This thread's processor time: a loaded machine does not count, the
  // sanitizers' slowdown does.
  const double start = test_support::threadCpuSeconds();
  // Calls the containment test directly. The path is only text here: none of its directories is
  // created on disk.
  EXPECT_TRUE(isContainingPath(manager, dir.path, path(deep + "x")));
  EXPECT_LT(test_support::threadCpuSeconds() - start, 10.0 * time_bounds::kSanitizerSlowdown);
}

TEST_F(FileNativesTest, ChangesAndTheirErrors) {
  std::filesystem::create_directories(path("full/sub"));
  writeFile(path("full/sub/x"), "x");
  call(file("full"), "moveToTrash");
  EXPECT_FALSE(std::filesystem::exists(path("full")));

  // Neither "made" nor "made/deep" exists yet, so the missing parent has to be created as well.
  call(file("made/deep"), "createDirectory");
  EXPECT_TRUE(std::filesystem::is_directory(path("made/deep")));
  // Only the error class is compared here, not the id. The refusal must also leave the tree in
  // place, since the next call deletes it with its contents by passing true.
  EXPECT_EQ(thrown([&] { call(file("made"), "deleteDirectory"); }).first, "IOError") << "not empty";
  call(file("made"), "deleteDirectory", {atom::kTrue});
  EXPECT_FALSE(std::filesystem::exists(path("made")));
  EXPECT_EQ(thrown([&] { call(file("missing"), "deleteFile"); }), std::make_pair(std::string("IOError"), 3003));

  // Made without a path argument, so each query below has nothing to work on and throws. This
  // differs from a path that names nothing: "exists" on the missing file at the end of the test
  // returns false without an error.
  FileObject* bare = make<FileObject>(FileObject::kPlayerClassId);
  for (const char* property : {"exists", "spaceAvailable", "isDirectory"}) {
    EXPECT_EQ(thrown([&] { get(bare, property); }), std::make_pair(std::string("IllegalOperationError"), 2037))
        << property;
  }
  EXPECT_GT(f.p.core->toNumber(get(file(""), "spaceAvailable")), 0);
  EXPECT_EQ(get(file("missing"), "exists"), atom::kFalse);
}

// A callout that notes every capability asked and grants it.
class NotingCallout final : public PlayerDudCore::SecurityCallout {
 public:
  explicit NotingCallout(PlayerDudCore* core) : core(core) {}
  Exception* checkPermission(String* permission, ScriptObject*) override {
    // Kept in the order asked, repeats included, so a test can check both which capabilities were
    // asked and in what sequence.
    asked.push_back(vm_test::text(permission));
    // Null means no exception, so the operation goes on and the test sees its real result.
    return nullptr;
  }
  String* getAppId() override { return nullptr; }
  Atom getAppResourceDir() override { return atom::kNullObject; }
  String* mapURL(String*) override { return nullptr; }
  String* resolveURL(String*, String*) override { return nullptr; }
  String* getPubId() override { return nullptr; }
  PlayerDudCore* core;
  std::vector<std::string> asked;
};

TEST_F(FileNativesTest, AFileIsAFileReferenceOfItsPath) {
  std::filesystem::create_directories(path("d"));
  writeFile(path("d/x.txt"), "12345");
  FileObject* x = file("d/x.txt");
  EXPECT_EQ(text(get(x, "name")), "x.txt");
  // The type keeps its leading dot.
  EXPECT_EQ(text(get(x, "type")), ".txt");
  EXPECT_EQ(intOf(get(x, "size")), 5);
  // The record carries the File's bits with the low ones its own
  // operations need; the checks go by the File's bits alone.
  auto* fileClass = static_cast<FileClass*>(f.top->playerClass(FileObject::kPlayerClassId));
  EXPECT_EQ(fileClass->_getFlagsFor(x), 15u);
  // The two getters treat a null File differently: the path getter answers null, while the next
  // one throws TypeError 2007.
  EXPECT_EQ(fileClass->_getNativePathFor(nullptr), nullptr);
  EXPECT_EQ(thrown([&] { fileClass->_getRedlineFor(nullptr); }), std::make_pair(std::string("TypeError"), 2007));

  // A plain FileReference chosen through its dialog is related to a File.
  f.player().m_userEventInProgress = true;
  // Answers in place of a real dialog: a list of paths is a choice, and an empty optional is a
  // cancel.
  host::setFileDialogAnswerer([&](const host::FileDialogRequest&) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{path("d/x.txt")});
  });
  auto* chosen = make<FileReferenceObject>(FileReferenceObject::kPlayerClassId);
  call(chosen, "browse");
  PlayerFileReferences::of(f.player()).poll();
  PlayerFileReferences::of(f.player()).poll();
  // The answerer captures the running test, so it is removed before the test ends.
  host::setFileDialogAnswerer(nullptr);
  // Relative to the scratch directory the chosen file is "d/x.txt", and relative to its own path
  // it is the empty string.
  EXPECT_EQ(text(call(file(""), "getRelativePath", {chosen->toAtom()})), "d/x.txt");
  EXPECT_EQ(text(call(file("d/x.txt"), "getRelativePath", {chosen->toAtom()})), "");
}

TEST_F(FileNativesTest, DialogsChooseTheFilesPath) {
  std::filesystem::create_directories(path("d"));
  writeFile(path("d/x.txt"), "x");
  // A path after the dialog that starts with "/" is taken as it stands; others are names in the
  // scratch directory. A cancel leaves the path alone, and so does choosing several files, which
  // hands them over in the event instead. Only the save dialog proposes a name, the last part of
  // the File's path.
  const struct {
    const char* method;
    const char* on;
    std::optional<std::vector<std::string>> answer;
    const char* event;
    const char* defaultName;
    const char* pathAfter;
  } cases[] = {
      {"browseForOpen", "d/x.txt", std::vector<std::string>{"/chosen/a"}, "select", "", "/chosen/a"},
      {"browseForOpen", "d/x.txt", std::nullopt, "cancel", "", "d/x.txt"},
      {"browseForDirectory", "d", std::vector<std::string>{"/chosen/dir"}, "select", "", "/chosen/dir"},
      {"browseForSave", "d/x.txt", std::vector<std::string>{"/chosen/s"}, "select", "x.txt", "/chosen/s"},
      {"browseForSave", "d", std::nullopt, "cancel", "", "d"},
      {"browseForOpenMultiple", "d", std::vector<std::string>{"/chosen/1", "/chosen/2"}, "selectMultiple 2", "",
       "d"},
  };
  for (const auto& c : cases) {
    // The event list belongs to the fixture and would otherwise carry over from the previous row;
    // the request list is new in each round.
    events.clear();
    std::vector<host::FileDialogRequest> requests;
    host::setFileDialogAnswerer([&](const host::FileDialogRequest& request) {
      requests.push_back(request);
      return c.answer;
    });
    FileObject* target = file(c.on);
    record(target, {"select", "cancel"});
    // The returned text is added to the event's name, so two files are recorded as "selectMultiple
    // 2". Order matters too: index 0 must be "/chosen/1" and index 1 "/chosen/2".
    record(target, {"selectMultiple"}, [this](EventObject* event) {
      auto* list = atom::pointer<ArrayObject>(get(event, "files"));
      std::string paths;
      for (std::uint32_t k = 0; k < list->getLength(); ++k)
        EXPECT_EQ(text(get(atom::pointer<ScriptObject>(list->getUintProperty(k)), "nativePath")),
                  "/chosen/" + std::to_string(k + 1));
      return " " + std::to_string(list->getLength());
    });
    call(target, c.method, {s("Pick")});
    // One dialog at a time, until the player's poll has answered it.
    EXPECT_EQ(thrown([&] { call(file("d"), "browseForOpen", {s("Again")}); }),
              std::make_pair(std::string("IllegalOperationError"), 2041))
        << c.method;
    // One poll reads the answer, the next dispatches it.
    PlayerFileReferences::of(f.player()).poll();
    PlayerFileReferences::of(f.player()).poll();
    // Exactly one request shows that the refused second dialog never reached the answerer. This is
    // an ASSERT because the next lines read the first element.
    ASSERT_EQ(requests.size(), 1u) << c.method;
    EXPECT_EQ(requests[0].title, "Pick") << c.method;
    EXPECT_EQ(requests[0].defaultName, c.defaultName) << c.method;
    EXPECT_EQ(events, std::vector<std::string>{c.event}) << c.method;
    // After the cancelled open, "d/x.txt" becomes the scratch directory's path followed by
    // "/d/x.txt".
    const std::string after = c.pathAfter[0] == '/' ? c.pathAfter : path(c.pathAfter);
    EXPECT_EQ(text(get(target, "nativePath")), after) << c.method;
  }
  host::setFileDialogAnswerer(nullptr);
  EXPECT_EQ(thrown([&] { call(file("d"), "browseForOpen", {atom::kNullObject}); }),
            std::make_pair(std::string("TypeError"), 2007));
}

TEST_F(FileNativesTest, ADialogAndAnotherOperationOfTheSameFileExcludeEachOther) {
  writeFile(path("x"), "x");
  const std::string url = "http://127.0.0.1:9/up";
  ScriptObject* request = f.top->constructWithFormat<"S">(
      f.top->playerClass(URLRequestObject::kPlayerClassId),
      f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(url.data()), std::int32_t(url.size())));
  // The id for a File that is itself busy. It differs from 2041, which another File gets while a
  // dialog is open.
  const std::pair<std::string, std::int32_t> busy{"IllegalOperationError", 2174};
  filereference::FileReferenceManager& manager = PlayerFileReferences::of(f.player()).manager();
  // Local trusted code: the upload is allowed at once and then runs.
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  // Every dialog in the loop is cancelled, so the File keeps its path and no file is chosen.
  host::setFileDialogAnswerer([](const host::FileDialogRequest&) { return std::optional<std::vector<std::string>>(); });
  for (const char* dialog : {"browseForOpen", "browseForOpenMultiple", "browseForDirectory", "browseForSave"}) {
    // A dialog while the File uploads is refused; the upload keeps its
    // operation and its hold on the File.
    FileObject* x = file("x");
    call(x, "upload", {request->toAtom()});
    EXPECT_EQ(thrown([&] { call(x, dialog, {s("Pick")}); }), busy) << dialog;
    EXPECT_FALSE(manager.dialogOpen()) << dialog;
    EXPECT_EQ(x->record()->operation(), filereference::FileReference::kBrowseOrUpload) << dialog;
    EXPECT_TRUE(x->record()->ownerHeld()) << dialog;
    // Ends the upload and frees the File; without this the dialog below would be refused with 2174
    // as well.
    call(x, "cancel");
    // And nothing else starts on the File until its dialog has answered.
    call(x, dialog, {s("Pick")});
    // Between opening the dialog and the polls the File counts as busy, so both a load and an
    // upload are refused.
    EXPECT_EQ(thrown([&] { call(x, "load"); }), busy) << dialog;
    EXPECT_EQ(thrown([&] { call(x, "upload", {request->toAtom()}); }), busy) << dialog;
    PlayerFileReferences::of(f.player()).poll();
    PlayerFileReferences::of(f.player()).poll();
    // Both claims must be gone: the player's single dialog slot, which the next round needs for a
    // new File, and this File's own operation.
    EXPECT_FALSE(manager.dialogOpen()) << dialog;
    EXPECT_EQ(x->record()->operation(), filereference::FileReference::kNoOperation) << dialog;
  }
  // A save dialog that chose its target has ended too.
  host::setFileDialogAnswerer([&](const host::FileDialogRequest&) {
    // The chosen target does not exist on disk; the File simply takes over its path.
    return std::optional<std::vector<std::string>>(std::vector<std::string>{path("chosen")});
  });
  FileObject* saved = file("x");
  call(saved, "browseForSave", {s("Pick")});
  PlayerFileReferences::of(f.player()).poll();
  PlayerFileReferences::of(f.player()).poll();
  host::setFileDialogAnswerer(nullptr);
  EXPECT_EQ(saved->record()->operation(), filereference::FileReference::kNoOperation);
  EXPECT_EQ(text(get(saved, "nativePath")), path("chosen"));

  // A save while another File's dialog is open is refused (the save's
  // errors reach script as its "data" ArgumentError) without claiming the
  // File's operation, which its dialog, never shown, would not end.
  f.player().m_userEventInProgress = true;
  host::setFileDialogAnswerer([](const host::FileDialogRequest&) { return std::optional<std::vector<std::string>>(); });
  // This File and the target below have the same path but are separate objects, so the save is
  // refused because of the open dialog and not because its own File is busy.
  call(file("x"), "browseForOpen", {s("Pick")});
  FileObject* target = file("x");
  auto* bytes = make<ByteArrayObject>(ByteArrayObject::kPlayerClassId);
  EXPECT_EQ(thrown([&] { call(target, "save", {bytes->toAtom(), atom::kNullObject}); }),
            std::make_pair(std::string("ArgumentError"), 0));
  // These polls end the first File's dialog. The target had none, so they would not release an
  // operation wrongly left on it.
  PlayerFileReferences::of(f.player()).poll();
  PlayerFileReferences::of(f.player()).poll();
  host::setFileDialogAnswerer(nullptr);
  EXPECT_EQ(target->record()->operation(), filereference::FileReference::kNoOperation);
  // The load returning without an error is the proof: a claim left behind by the refused save
  // would make it throw 2174.
  EXPECT_EQ(thrown([&] { call(target, "load"); }), std::make_pair(std::string(), 0));
}

TEST_F(FileNativesTest, OpeningWithTheDefaultApplication) {
  // Makes "bundle" the application directory, so "bundle/inside" lies within it and "doc" lies
  // outside.
  ScopedAppDirectories directories(path("bundle"), path("storage"));
  std::filesystem::create_directories(path("bundle"));
  writeFile(path("bundle/inside"), "i");
  writeFile(path("doc"), "d");
  std::vector<std::string> opened;
  bool answer = true;
  // Both variables are captured by reference: targets collect in the list, and changing the flag
  // later makes the same opener refuse.
  host::setDefaultApplicationOpener([&](const std::string& target) {
    opened.push_back(target);
    return answer;
  });
  EXPECT_EQ(thrown([&] { call(file("bundle/inside"), "openWithDefaultApplication"); }),
            std::make_pair(std::string("IllegalOperationError"), 3000));
  EXPECT_EQ(thrown([&] { call(file("missing"), "openWithDefaultApplication"); }),
            std::make_pair(std::string("IOError"), 3003));
  call(file("doc"), "openWithDefaultApplication");
  // A single entry also shows that the two refused calls before it never reached the opener.
  EXPECT_EQ(opened, std::vector<std::string>{path("doc")});
  // A refusal the manager records no id for still reports one.
  answer = false;
  EXPECT_EQ(thrown([&] { call(file("doc"), "openWithDefaultApplication"); }),
            std::make_pair(std::string("IOError"), 2038));
  // Removed because it refers to local variables of this test.
  host::setDefaultApplicationOpener(nullptr);
  EXPECT_EQ(get(file("doc"), "icon"), atom::kNullObject);
  EXPECT_EQ(get(file("doc"), "downloaded"), atom::kFalse);
}

TEST_F(FileNativesTest, OnlyTheApplicationReadsItsDirectoryWithoutACapability) {
  // Here the scratch directory itself is the application directory, so "resource" is one of its
  // files.
  ScopedAppDirectories directories(dir.path, path("storage"));
  writeFile(path("resource"), "r");
  NotingCallout callout(f.p.core);
  f.p.core->setSecurityCallout(&callout);
  ScriptObject* classObject = f.top->playerClass(FileObject::kPlayerClassId);
  auto* application = atom::pointer<ScriptObject>(get(classObject, "applicationDirectory"));
  auto* resource = atom::pointer<ScriptObject>(call(application, "resolvePath", {s("resource")}));
  // Drops whatever was asked while the File was being obtained, so the checks below see only what
  // the query itself asks.
  callout.asked.clear();
  EXPECT_EQ(get(resource, "exists"), atom::kTrue);
  EXPECT_TRUE(callout.asked.empty());
  // The same File object is queried again and only the sandbox of the calling code has changed.
  // The right is therefore judged at each call and not stored in the File when it is made.
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  EXPECT_EQ(get(resource, "exists"), atom::kTrue);
  EXPECT_EQ(callout.asked, std::vector<std::string>{"fileRead"});
  // Writing asks for both the resource and the general capability.
  callout.asked.clear();
  call(resource, "deleteFile");
  // The whole list is compared, so the order counts: the resource capability first, then the
  // general one.
  EXPECT_EQ(callout.asked, (std::vector<std::string>{"fileWriteResource", "fileWrite"}));
  // The callout is a local object that the core was given by address, so it is taken out before it
  // goes out of scope.
  f.p.core->setSecurityCallout(nullptr);
}

TEST_F(FileNativesTest, LoadingAFilesContentAsksForTheReadCapability) {
  writeFile(path("secret"), "s");
  FileObject* secret = file("secret");
  NotingCallout callout(f.p.core);
  f.p.core->setSecurityCallout(&callout);
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  call(secret, "load");
  // An upload sends the content: the same right.
  call(secret, "cancel");
  const std::string url = "http://127.0.0.1:9/up";
  ScriptObject* request = f.top->constructWithFormat<"S">(
      f.top->playerClass(URLRequestObject::kPlayerClassId),
      f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(url.data()), std::int32_t(url.size())));
  // The cancel before this is needed, since a File still loading would refuse the upload.
  call(secret, "upload", {request->toAtom()});
  call(secret, "cancel");
  f.p.core->setSecurityCallout(nullptr);
  // Counts this one capability and ignores others that may be asked: one from the load and one
  // from the upload make 2.
  EXPECT_EQ(std::count(callout.asked.begin(), callout.asked.end(), "fileRead"), 2);
}

}  // namespace
