// tests/gc/heap_test_support.h: fixtures for tests of the process-wide heap:
// a heap created for one test and destroyed after it, captured log output,
// environment variables set for one scope and a recording listener.
#pragma once
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gc/gc_heap.h"
#include "gc/vmpi_diagnostics.h"

namespace vxgc_test {

// Creates the heap; destroys it (if an abort did not already) at scope end.
class ScopedHeap {
 public:
  explicit ScopedHeap(const Vxgc::GCHeapConfig& config) { Vxgc::GCHeap::init(config); }
  ScopedHeap() : ScopedHeap(defaults()) {}
  ~ScopedHeap() { Vxgc::GCHeap::destroyInstance(); }
  ScopedHeap(const ScopedHeap&) = delete;
  ScopedHeap& operator=(const ScopedHeap&) = delete;
  Vxgc::GCHeap* operator->() const { return Vxgc::GCHeap::getInstance(); }
  Vxgc::GCHeap& operator*() const { return *Vxgc::GCHeap::getInstance(); }

  static Vxgc::GCHeapConfig defaults() {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    return config;
  }

 private:
};

// Collects everything the memory manager logs while it lives.
class LogCapture {
 public:
  LogCapture() { previous = vmpiSetDebugLogCallback(append); text().clear(); }
  ~LogCapture() { vmpiSetDebugLogCallback(previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  static std::string& text() {
    static std::string captured;
    return captured;
  }
  // The captured lines, without their newlines.
  static std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::string current;
    for (char c : text()) {
      if (c == '\n') {
        result.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) result.push_back(current);
    return result;
  }

 private:
  static void append(const char* message) { text() += message; }
  vmpiLogCallback previous;
};

// Sets (or, with a null value, removes) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) saved = old, hadValue = true;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadValue) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }

 private:
  std::string name, saved;
  bool hadValue = false;
};

// Records every notification as "from>to"; an optional action runs on each.
class RecordingListener : public Vxgc::OOMCallback {
 public:
  explicit RecordingListener(std::string name = "", std::vector<std::string>* journal = nullptr)
      : name(std::move(name)), journal(journal) {}
  void memoryStatusChange(Vxgc::MemoryStatus from, Vxgc::MemoryStatus to) override {
    std::string event = std::to_string(int(from)) + ">" + std::to_string(int(to));
    events.push_back(event);
    if (journal != nullptr) journal->push_back(name + ":" + event);
    if (action) action(from, to);
  }
  int count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
  }

  std::vector<std::string> events;
  std::function<void(Vxgc::MemoryStatus, Vxgc::MemoryStatus)> action;

 private:
  std::string name;
  std::vector<std::string>* journal;
};

}  // namespace vxgc_test
