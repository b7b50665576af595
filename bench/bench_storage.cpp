// bench_storage: saving a shared object and reading a whole file.
// BM_SolFlush/ours flushes a shared object of 1,000 properties (one changed
// each time, so every flush writes): the snapshot comparison, the file
// through a temporary file and one rename. BM_SolFlush/posix writes the same
// image, encoded by the same AMF3 encoder, with open, write, close and
// rename. BM_ReadWholeFile/ours reads a 4 MB file through the file manager;
// /posix opens, stats, reads and closes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/files/file_helpers.h"
#include "api/files/file_tree.h"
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
      if (fd < 0 || ::write(fd, out.buffer(), std::size_t(length)) != length) state.SkipWithError("write failed");
      ::close(fd);
      if (::rename(temporary.c_str(), target.c_str()) != 0) state.SkipWithError("rename failed");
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
