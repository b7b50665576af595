// tests/api/files/filereference/file_reference_test_support.h: an owner
// that writes its events as text lines, a host with its own network thread
// and a yes-or-no upload decision, a byte buffer over a vector, a scratch
// directory, and a pump that polls a manager until a condition holds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "net/transport/url/curl_network_thread.h"

namespace filereference_test {

using namespace filereference;

struct RecordingOwner final : FileReferenceOwner {
  explicit RecordingOwner(bool legacy = false) : legacy(legacy) {}
  bool isLegacy() const override { return legacy; }
  void fileEvent(FileReference&, std::int32_t kind, std::int32_t code) override {
    events.push_back("event:" + std::to_string(kind) + ":" + std::to_string(code));
    // Only this callback runs the hook; progress, upload-end and data events are recorded without
    // it.
    if (duringEvent) duringEvent(kind);
  }
  void fileProgress(FileReference&, double loaded, double total) override {
    // The casts drop the fraction, so 5.0 of 12.0 is recorded as "progress:5/12" and not with the
    // six decimals std::to_string gives a double.
    events.push_back("progress:" + std::to_string(std::int64_t(loaded)) + "/" + std::to_string(std::int64_t(total)));
  }
  void uploadEnded(FileReference&, const UploadOutcome& outcome) override {
    events.push_back(std::string(outcome.failed ? "failed:" : "uploaded:") + std::to_string(outcome.status));
    last = outcome;
  }
  void dataEvent(FileReference&, DataEventKind kind, double loaded, double) override {
    switch (kind) {
      case DataEventKind::kOpen: events.push_back("open"); break;
      case DataEventKind::kProgress: events.push_back("progress " + std::to_string(std::int64_t(loaded))); break;
      case DataEventKind::kComplete: events.push_back("complete"); break;
      case DataEventKind::kIOError: events.push_back("ioError"); break;
    }
  }
  void holdForOperation() override { ++holds; }
  void releaseOperationHold() override { --holds; }
  bool legacy;
  // Holds minus releases: 0 after an operation shows that the two balanced, and a negative value
  // means one release too many.
  int holds = 0;
  std::vector<std::string> events;
  UploadOutcome last;
  // A listener's work, run after each event is recorded.
  std::function<void(std::int32_t kind)> duringEvent;
};

struct TestHost final : FileReferenceHost {
  explicit TestHost(CurlSettings settings = {}) : net(std::move(settings)) {}
  CurlNetworkThread& network() override { return net; }
  // Answers before returning, so a refusal has already reached the owner when the call that asked
  // for the decision comes back, with no polling.
  void decideUpload(FileReference&, const std::string&, std::function<void(bool)> done) override { done(allow); }
  void showAlert(const char* title, const char* message) override { alerts.push_back(std::string(title) + "|" + message); }
  CurlNetworkThread net;
  bool allow = true;
  std::vector<std::string> alerts;
};

struct VectorBuffer final : FileDataBuffer {
  bool setLength(std::uint32_t length) override {
    // A refused length leaves both the bytes and the position as they were.
    if (length > limit) return false;
    bytes.resize(length);
    // Shrinking pulls the position back to the new end: at position 8, a cut to 4 bytes leaves it
    // at 4.
    pos = std::min(pos, length);
    return true;
  }
  bool canTake(std::uint32_t length) override { return length <= limit; }
  std::uint32_t length() override { return std::uint32_t(bytes.size()); }
  std::uint32_t position() override { return pos; }
  void setPosition(std::uint32_t p) override { pos = p; }
  void writeBytes(const std::uint8_t* data, std::uint32_t count) override {
    // Grows the vector but never shrinks it: 4 bytes written at position 2 of a 4-byte buffer give
    // 6 bytes. A position beyond the end leaves a gap of zeros.
    if (pos + count > bytes.size()) bytes.resize(pos + count);
    std::copy(data, data + count, bytes.begin() + pos);
    pos += count;
  }
  void readBytes(std::uint8_t* data, std::uint32_t count) override {
    std::copy(bytes.begin() + pos, bytes.begin() + pos + count, data);
    pos += count;
  }
  std::vector<std::uint8_t> bytes;
  std::uint32_t pos = 0;
  std::uint32_t limit = 0xffffffffu;
};

struct ScratchDir {
  ScratchDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/sprax-fileref-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& contents) const {
    const std::string full = path + "/" + name;
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the path is returned.
    std::ofstream(full, std::ios::binary) << contents;
    return full;
  }
  std::string path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace and NUL bytes. A file that cannot be opened gives an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until done() or the time (real) runs out; true when done.
inline bool pumpUntil(FileReferenceManager& manager, const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Polling comes before the test, so a condition met by this round returns without another
    // sleep.
    manager.poll();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace filereference_test
