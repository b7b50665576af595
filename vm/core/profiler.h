// vm/core/profiler.h: zemplar::Profiler, the interface through which the
// virtual machine reports profiling events to its host. The core asks its
// host for one while it loads the builtin block (createProfiler) and keeps
// it; a core without one sends no events. The core calls methodEntry and
// methodExit around a method's frame only while profilingDataWanted is set
// and no sampler is sampling; exceptionCaught when a catch block is entered.
// A managed object of the core's collector, finalised.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"

namespace zemplar {

class MethodInfo;
class String;

class Profiler : public Vxgc::GCFinalizedObject {
 public:
  Profiler() = default;
  ~Profiler() override = default;
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  virtual void stringEvent(String* text) = 0;
  virtual void numberEvent(std::uint32_t value) = 0;
  virtual void profileSwitchEvent(bool on) = 0;
  virtual void methodEntry(MethodInfo* method) = 0;
  virtual void methodExit() = 0;
  virtual void exceptionCaught(MethodInfo* method) = 0;
  // The movie (its URL) whose block is about to be initialised.
  virtual void currentMovie(const char* url) = 0;
  virtual void timeEventA() = 0;
  virtual void timeEventB() = 0;
  virtual void countedTimeEvent(std::uint32_t value) = 0;

  bool profilingDataWanted = false;
  bool heapProfilingOn = false;
  bool profileSwitch = false;
};

}  // namespace zemplar
