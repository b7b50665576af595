// bench_storage: saving a shared object and reading a whole file.
// BM_SolFlush/ours flushes a shared object of 1,000 properties (one changed
// each time, so every flush writes): the snapshot comparison, the file
// through a temporary file and one rename. BM_SolFlush/posix writes the same
// image, encoded by the same AMF3 encoder, with open, write, fsync, close,
// rename and an fsync of the directory: the same durable save ours makes. BM_ReadWholeFile/ours reads a 4 MB file through the file manager;
// /posix opens, stats, reads and closes it. BM_FileLoad/ours loads an
// 8 MB chosen file into an empty ByteArray through a new file reference
// (its manager's reader thread, kept from load to load, reads it), pumped
// as the player's poll pumps it, and frees the bytes;
// /posix reads the file whole into a new buffer and frees it.
// BM_Upload/ours uploads an 8 MB chosen file to the test script's nginx
// (its /upload location keeps the body in a file) through a file
// reference; /curl posts the same file as the same form with libcurl's
// mime API, without waiting for a "100 Continue" as ours does not. Both
// remove the kept body untimed after each upload. The uploads need
// SPRAX_TEST_HTTP_PORT.
// BM_DirectoryListing/ours lists a directory of 10,000 files as
// File.getDirectoryListing does (a File for each entry); /readdir walks it
// with opendir, readdir and an lstat of each entry. BM_TreeCopy/ours copies
// a tree of 1,000 files of 64 KB with File.copyToAsync on the background
// worker, pumped as the player pumps its messages, up to its completion;
// /stdfs copies it with a recursive std::filesystem::copy. The copies are
// removed untimed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/files/file_helpers.h"
#include "api/files/file_object.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player.h"
#include "vm/core/array_object.h"
#include "api/files/file_tree.h"
#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "api/net/byte_array_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "api/files/sharedobjects/shared_object_object.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"
#include "player/core/vl_data_parser.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/string.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

constexpr int kProperties = 1000;
constexpr std::size_t kWholeFileBytes = 4 * 1024 * 1024;

std::string scratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/bench_storage.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct StorageFixture {
  StorageFixture() : kept(runtime.gc), scratch(scratchDirectory()) {
    running = std::make_unique<CodeContextFrame>(runtime.core, runtime.toplevel->ownCodeContext());
    PlayerToplevel* top = runtime.toplevel;
    object = kept.keep(static_cast<SharedObjectObject*>(
        top->constructWithFormat<"">(top->playerClass(SharedObjectObject::kPlayerClassId))));
    record = std::make_unique<AS3SharedObject>(object);
    record->m_name = "bench";
    record->m_filePath = scratch + "/so/localhost/bench.sol";
    record->m_legacyFilePath = scratch + "/legacy/localhost/bench.sol";
    const Atom data = object->get_data();
    for (int i = 0; i < kProperties; ++i) {
      const std::string name = "property" + std::to_string(i);
      const Atom value = i % 3 == 0   ? runtime.core->intToAtom(i)
                         : i % 3 == 1 ? runtime.core->doubleToAtom(i / 7.0)
                                      : runtime.core->internConstantString("a shared string value")->toAtom();
      top->setPublicProperty(data, runtime.core->internStringLatin1(name.c_str()), value);
    }
    counterName = runtime.core->internConstantString("counter");
    wholeFile = scratch + "/whole.bin";
    const std::string bytes(kWholeFileBytes, 'w');
    const int fd = ::open(wholeFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
  }
  ~StorageFixture() {
    record.reset();
    running.reset();
    static_cast<void>(files::removeItem(scratch));
  }
  // Changes one property so the image differs from the last one saved.
  void change() {
    ++counter;
    runtime.toplevel->setPublicProperty(object->get_data(), counterName, runtime.core->intToAtom(counter));
  }

  PlayerEventsRuntime runtime;
  vm_test::KeptObjects kept;
  std::unique_ptr<CodeContextFrame> running;
  std::string scratch;
  SharedObjectObject* object = nullptr;
  std::unique_ptr<AS3SharedObject> record;
  String* counterName = nullptr;
  std::int32_t counter = 0;
  std::string wholeFile;
  ZRFileManager files;
};

StorageFixture& fixture() {
  static StorageFixture made;
  return made;
}

void BM_SolFlush(benchmark::State& state, bool ours) {
  StorageFixture& f = fixture();
  const std::string directory = f.scratch + "/posix";
  ::mkdir(directory.c_str(), 0755);
  const std::string target = directory + "/bench.sol";
  const std::string temporary = directory + "/bench.sxx";
  for (auto _ : state) {
    f.change();
    if (ours) {
      if (!f.record->flushToDisk(f.files)) state.SkipWithError("flush failed");
    } else {
      VLDataParser out;
      out.initWriter();
      bool empty = false;
      const std::int32_t length = f.record->writeHeader(out, empty);
      const int fd = ::open(temporary.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, out.buffer(), std::size_t(length)) != length || ::fsync(fd) != 0)
        state.SkipWithError("write failed");
      if (fd >= 0) ::close(fd);
      if (::rename(temporary.c_str(), target.c_str()) != 0) state.SkipWithError("rename failed");
      const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir < 0 || ::fsync(dir) != 0) state.SkipWithError("directory sync failed");
      if (dir >= 0) ::close(dir);
    }
  }
}
BENCHMARK_CAPTURE(BM_SolFlush, ours, true);
BENCHMARK_CAPTURE(BM_SolFlush, posix, false);

void BM_ReadWholeFile(benchmark::State& state, bool ours) {
  StorageFixture& f = fixture();
  std::vector<char> buffer(kWholeFileBytes);
  for (auto _ : state) {
    if (ours) {
      SpraxFileString path(f.wholeFile.c_str());
      std::uint32_t length = 0;
      std::uint8_t* bytes = readWholeFile(f.files, path, length);
      if (bytes == nullptr || length != kWholeFileBytes) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(bytes);
      Vxgc::systemFree(bytes);
    } else {
      const int fd = ::open(f.wholeFile.c_str(), O_RDONLY);
      struct stat info {};
      if (fd < 0 || ::fstat(fd, &info) != 0) state.SkipWithError("open failed");
      auto* bytes = static_cast<char*>(std::malloc(std::size_t(info.st_size) + 2));
      if (::read(fd, bytes, std::size_t(info.st_size)) != info.st_size) state.SkipWithError("read failed");
      ::close(fd);
      benchmark::DoNotOptimize(bytes);
      std::free(bytes);
    }
  }
}
BENCHMARK_CAPTURE(BM_ReadWholeFile, ours, true);
BENCHMARK_CAPTURE(BM_ReadWholeFile, posix, false);

}  // namespace

namespace {

constexpr std::size_t kTransferBytes = 8 * 1024 * 1024;

struct QuietOwner final : filereference::FileReferenceOwner {
  bool isLegacy() const override { return false; }
  void fileEvent(filereference::FileReference&, std::int32_t, std::int32_t) override {}
  void fileProgress(filereference::FileReference&, double, double) override {}
  void uploadEnded(filereference::FileReference&, const filereference::UploadOutcome& outcome) override {
    ended = true;
    failed = outcome.failed;
    status = outcome.status;
    response = outcome.response;
  }
  void dataEvent(filereference::FileReference&, filereference::DataEventKind kind, double, double) override {
    if (kind == filereference::DataEventKind::kComplete) ended = true;
    if (kind == filereference::DataEventKind::kIOError) ended = failed = true;
  }
  bool ended = false;
  bool failed = false;
  std::int32_t status = 0;
  std::string response;
};

// nginx keeps each body in a file and answers its path: the file goes once
// the upload is timed, on both sides, so a run does not fill the disk.
void removeKeptBody(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  if (!path.empty() && path[0] == '/') ::unlink(path.c_str());
  state.ResumeTiming();
}

struct TransferHost final : filereference::FileReferenceHost {
  CurlNetworkThread& network() override { return net; }
  void decideUpload(filereference::FileReference&, const std::string&, std::function<void(bool)> done) override {
    done(true);
  }
  CurlNetworkThread net;
};

// The byte array a load fills.
struct ByteArrayTarget final : filereference::FileDataBuffer {
  explicit ByteArrayTarget(ByteArrayObject* bytes) : bytes(bytes) {}
  bool setLength(std::uint32_t length) override {
    bytes->file().setLength(length);
    return true;
  }
  // As the script's array takes a loaded file's block: without a copy.
  bool takeBlock(std::uint8_t* block, std::uint32_t length) override {
    if (!bytes->file().adopt(block, length)) return FileDataBuffer::takeBlock(block, length);
    bytes->file().setPosition(0);
    return true;
  }
  std::uint32_t length() override { return bytes->file().length(); }
  std::uint32_t position() override { return bytes->file().position(); }
  void setPosition(std::uint32_t position) override { bytes->file().setPosition(position); }
  void writeBytes(const std::uint8_t* data, std::uint32_t count) override {
    if (count != 0) bytes->file().write(data, count);
  }
  void readBytes(std::uint8_t* data, std::uint32_t count) override {
    if (count != 0) bytes->file().read(data, count);
  }
  ByteArrayObject* bytes;
};

struct TransferFixture {
  TransferFixture() {
    StorageFixture& f = fixture();
    file = f.scratch + "/transfer.bin";
    std::string bytes(kTransferBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + (i >> 13));
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    const char* port = std::getenv("SPRAX_TEST_HTTP_PORT");
    if (port != nullptr) url = std::string("http://127.0.0.1:") + port + "/upload";
  }
  TransferHost host;
  filereference::PlatformFileReferenceManager manager{host};
  std::string file;
  std::string url;
};

TransferFixture& transfers() {
  static TransferFixture made;
  return made;
}

// Polls as the player's ticks would, without sleeping.
void pump(filereference::FileReferenceManager& manager, QuietOwner& owner) {
  while (!owner.ended) {
    manager.poll();
    std::this_thread::yield();
  }
}

// A file reference of `owner` to the transfer file, as if the user had
// just chosen it for reading.
filereference::FileReference* chosenTransferFile(TransferFixture& t, QuietOwner& owner) {
  filereference::FileReference* ref = t.manager.createFileReference(&owner, true);
  ref->setPath(t.file);
  ref->m_fileState = filereference::FileReference::kChosenForReading;
  return ref;
}

void BM_FileLoad(benchmark::State& state, bool ours) {
  StorageFixture& f = fixture();
  TransferFixture& t = transfers();
  PlayerToplevel* top = f.runtime.toplevel;
  // One array for every load, emptied after each: a load fills a new,
  // empty array, and the bytes go when the load is done with, as the
  // posix side frees its buffer (a block kept from load to load would
  // spare ours the allocation the posix side pays).
  auto* bytes = f.kept.keep(static_cast<ByteArrayObject*>(
      top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId))));
  for (auto _ : state) {
    if (ours) {
      QuietOwner owner;
      filereference::FileReference* ref = chosenTransferFile(t, owner);
      ref->startLoad(std::make_shared<ByteArrayTarget>(bytes));
      t.manager.addActive(ref);
      pump(t.manager, owner);
      if (owner.failed || bytes->get_length() != kTransferBytes) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(bytes->file().data());
      t.manager.destroyFileReference(ref);
      bytes->clear();
    } else {
      const int fd = ::open(t.file.c_str(), O_RDONLY);
      struct stat info {};
      if (fd < 0 || ::fstat(fd, &info) != 0) state.SkipWithError("open failed");
      auto* bytes = static_cast<char*>(std::malloc(std::size_t(info.st_size)));
      if (::read(fd, bytes, std::size_t(info.st_size)) != info.st_size) state.SkipWithError("read failed");
      ::close(fd);
      benchmark::DoNotOptimize(bytes);
      std::free(bytes);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransferBytes));
}
BENCHMARK_CAPTURE(BM_FileLoad, ours, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileLoad, posix, false)->UseRealTime();

void BM_Upload(benchmark::State& state, bool ours) {
  TransferFixture& t = transfers();
  if (t.url.empty()) {
    state.SkipWithError("no test HTTP server (SPRAX_TEST_HTTP_PORT)");
    return;
  }
  for (auto _ : state) {
    if (ours) {
      QuietOwner owner;
      filereference::FileReference* ref = chosenTransferFile(t, owner);
      ref->m_url = t.url;
      ref->startUploadCheck();
      pump(t.manager, owner);
      if (owner.failed) state.SkipWithError(("upload failed: " + std::to_string(owner.status)).c_str());
      t.manager.destroyFileReference(ref);
      removeKeptBody(state, owner.response);
    } else {
      CURL* curl = curl_easy_init();
      curl_mime* mime = curl_mime_init(curl);
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, "Filename");
      curl_mime_data(part, "transfer.bin", CURL_ZERO_TERMINATED);
      part = curl_mime_addpart(mime);
      curl_mime_name(part, "Filedata");
      curl_mime_filedata(part, t.file.c_str());
      curl_mime_type(part, "application/octet-stream");
      part = curl_mime_addpart(mime);
      curl_mime_name(part, "Upload");
      curl_mime_data(part, "Submit Query", CURL_ZERO_TERMINATED);
      curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
      curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
      // Ours sends no "Expect: 100-continue" and so waits for no interim
      // answer: neither does this side.
      curl_slist* headers = curl_slist_append(nullptr, "Expect:");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      std::string answer;
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
      long status = 0;
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) state.SkipWithError("curl upload refused");
      curl_mime_free(mime);
      curl_easy_cleanup(curl);
      curl_slist_free_all(headers);
      removeKeptBody(state, answer);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransferBytes));
}
BENCHMARK_CAPTURE(BM_Upload, ours, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Upload, curl, false)->UseRealTime();

}  // namespace

namespace {

constexpr int kListingEntries = 10000;
constexpr int kTreeFiles = 1000;
constexpr std::size_t kTreeFileBytes = 64 * 1024;

// A player whose messages the benchmark pumps.
class PumpedPlayer final : public CorePlayer {
 public:
  PumpedPlayer(ASyncManager& async, Vxgc::GC* gc) : CorePlayer(async, gc) {}
  ~PumpedPlayer() override { stopFrameTimerThread(); }
  void requestFrame(TThreadWait*) override {}
  bool startPlatformTimer(std::int32_t, std::int32_t) override { return true; }
  void stopPlatformTimer() override {}
  void handleSXCommand(const char*) override {}
  [[nodiscard]] bool usesTimerThread() const override { return false; }
};

struct TreeFixture {
  TreeFixture() {
    StorageFixture& f = fixture();
    listing = f.scratch + "/listing";
    std::filesystem::create_directories(listing);
    for (int i = 0; i < kListingEntries; ++i) {
      const int fd = ::open((listing + "/entry" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    tree = f.scratch + "/tree";
    const std::string bytes(kTreeFileBytes, 't');
    for (int i = 0; i < kTreeFiles; ++i) {
      const std::string directory = tree + "/d" + std::to_string(i / 100);
      std::filesystem::create_directories(directory);
      const int fd = ::open((directory + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
      ::close(fd);
    }
    player = std::make_unique<PumpedPlayer>(async, f.runtime.gc);
    f.runtime.attachPlayer(player.get());
  }
  FileObject* file(const std::string& path) {
    StorageFixture& f = fixture();
    PlayerToplevel* top = f.runtime.toplevel;
    String* text = f.runtime.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(path.data()),
                                                 std::int32_t(path.size()));
    return static_cast<FileObject*>(top->constructWithFormat<"S">(top->playerClass(FileObject::kPlayerClassId), text));
  }
  ASyncManager async;
  std::unique_ptr<PumpedPlayer> player;
  std::string listing;
  std::string tree;
};

TreeFixture& trees() {
  static TreeFixture made;
  return made;
}

void BM_DirectoryListing(benchmark::State& state, bool ours) {
  TreeFixture& t = trees();
  FileObject* directory = fixture().kept.keep(t.file(t.listing));
  for (auto _ : state) {
    std::size_t count = 0;
    if (ours) {
      ArrayObject* list = directory->getDirectoryListing();
      count = list->getLength();
    } else {
      DIR* stream = ::opendir(t.listing.c_str());
      while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info {};
        if (::lstat((t.listing + "/" + entry->d_name).c_str(), &info) == 0) ++count;
      }
      ::closedir(stream);
    }
    if (count != std::size_t(kListingEntries)) state.SkipWithError("listing incomplete");
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kListingEntries);
}
BENCHMARK_CAPTURE(BM_DirectoryListing, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectoryListing, readdir, false)->Unit(benchmark::kMillisecond);

void BM_TreeCopy(benchmark::State& state, bool ours) {
  TreeFixture& t = trees();
  StorageFixture& f = fixture();
  FileObject* source = f.kept.keep(t.file(t.tree));
  const std::string destination = f.scratch + "/copy";
  FileObject* target = f.kept.keep(t.file(destination));
  for (auto _ : state) {
    if (ours) {
      source->copyToAsync(target, false);
      // The player pumps between frames; spinning here would take the
      // worker's processor.
      while (source->hasPendingWork()) {
        t.async.processMessages(100);
        if (source->hasPendingWork()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    } else {
      std::filesystem::copy(t.tree, destination, std::filesystem::copy_options::recursive);
    }
    state.PauseTiming();
    if (!std::filesystem::exists(destination + "/d9/f999")) state.SkipWithError("copy incomplete");
    std::filesystem::remove_all(destination);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kTreeFiles * std::int64_t(kTreeFileBytes));
}
BENCHMARK_CAPTURE(BM_TreeCopy, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TreeCopy, stdfs, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
