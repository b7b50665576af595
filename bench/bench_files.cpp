// Copying a directory tree of 1,000 small files in ten directories and one
// 10 MB file: the file manager's copy (ours) against coreutils' `cp -r`
// (cp). Real time, since cp's work is done in a process of its own; each
// iteration copies to a fresh destination, removed outside the timing.
//
// A million one-byte writes through a synchronous file stream's core (ours)
// against a million one-byte fwrite calls on a default-buffered FILE*
// (stdio), each into a new file that is closed inside the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "api/files/file_stream_sync.h"
#include "api/files/file_tree.h"
#include "api/files/zr_file_manager.h"

namespace {

constexpr int kDirectories = 10;
constexpr int kFilesPerDirectory = 100;
constexpr std::size_t kSmallFileBytes = 1500;
constexpr std::size_t kLargeFileBytes = 10 * 1024 * 1024;

void writeBytes(const std::string& path, std::size_t bytes, char fill) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(std::min<std::size_t>(bytes, 65536), fill);
  for (std::size_t written = 0; written < bytes; written += block.size())
    out.write(block.data(), std::streamsize(std::min(block.size(), bytes - written)));
}

// The tree, made once per process under a scratch directory.
struct CopyFixture {
  std::string scratch;
  std::string source;
  CopyFixture() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/bench_files.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch = pattern;
    source = scratch + "/tree";
    mkdir(source.c_str(), 0755);
    for (int d = 0; d < kDirectories; ++d) {
      const std::string directory = source + "/dir" + std::to_string(d);
      mkdir(directory.c_str(), 0755);
      for (int f = 0; f < kFilesPerDirectory; ++f)
        writeBytes(directory + "/file" + std::to_string(f) + ".txt", kSmallFileBytes, char('a' + f % 26));
    }
    writeBytes(source + "/large.bin", kLargeFileBytes, 'L');
  }
  ~CopyFixture() { static_cast<void>(files::removeItem(scratch)); }
};

CopyFixture& fixture() {
  static CopyFixture made;
  return made;
}

void BM_CopyTree(benchmark::State& state, bool ours) {
  CopyFixture& tree = fixture();
  const std::string destination = tree.scratch + "/copy";
  const std::string command = "cp -r '" + tree.source + "' '" + destination + "'";
  ZRFileManager manager;
  SpraxFileString from(tree.source.c_str());
  SpraxFileString to(destination.c_str());
  for (auto _ : state) {
    const bool copied = ours ? manager.copy(from, to, false) : std::system(command.c_str()) == 0;
    if (!copied) state.SkipWithError("the copy failed");
    state.PauseTiming();
    static_cast<void>(files::removeItem(destination));
    state.ResumeTiming();
  }
}

constexpr int kSmallWrites = 1000000;

void BM_StreamSmallWrites(benchmark::State& state, bool ours) {
  const std::string path = fixture().scratch + "/small.bin";
  for (auto _ : state) {
    if (ours) {
      // Without a player: the one flush message waits in a queue nobody
      // pumps, and the runs are written as they fill.
      zemplar::FileStreamSync stream(nullptr, nullptr, kFileModeWrite | kFileModeCreate | kFileModeTruncate);
      SpraxFileString file(path.c_str());
      if (!stream.openHandle(file)) state.SkipWithError("the open failed");
      for (int k = 0; k < kSmallWrites; ++k) {
        const std::uint8_t byte = std::uint8_t(k);
        stream.writeBytes(&byte, 1);
      }
      stream.close();
    } else {
      FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) state.SkipWithError("the open failed");
      for (int k = 0; k < kSmallWrites; ++k) {
        const std::uint8_t byte = std::uint8_t(k);
        std::fwrite(&byte, 1, 1, out);
      }
      std::fclose(out);
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_StreamSmallWrites, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamSmallWrites, stdio, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyTree, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CopyTree, cp, false)->Unit(benchmark::kMillisecond)->UseRealTime();
