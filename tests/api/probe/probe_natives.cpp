// tests/api/probe/probe_natives.cpp: the recording handlers of the probe block.
#include "tests/api/probe/probe_natives.h"

#include <cmath>
#include <cstdio>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Six significant digits are kept, so 0.5 reads "0.5" but 1234567 reads "1.23457e+06". NaN is
// caught first because its printf spelling varies between C libraries.
std::string probeNumber(double d) {
  if (std::isnan(d)) return "NaN";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

// Only real strings get quotes, so a null reads null while a string holding that word reads "null"
// in quotes.
std::string probeString(String* s) { return s == nullptr ? "null" : "\"" + vm_test::text(s) + "\""; }

// Atoms are printed as their raw words in decimal. With a count of 0 the pointer is not read, so a
// null rest is fine.
std::string probeAtoms(const Atom* rest, std::int32_t count) {
  std::string r = "rest:" + std::to_string(count);
  for (std::int32_t i = 0; i < count; ++i) r += " atom:" + std::to_string(rest[i]);
  return r;
}

const char* probeBool(bool b) { return b ? "true" : "false"; }

}  // namespace

// One string shared by every handler and overwritten by each call, so a test has to read it before
// it makes the next call.
std::string& lastProbeCall() {
  static std::string last;
  return last;
}

void ProbeClass::lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                           String* caps, String* joints, double miterLimit) {
  lastProbeCall() = probeNumber(thickness) + "," + std::to_string(color) + "," + probeNumber(alpha) + "," +
                    probeBool(pixelHinting) + "," + probeString(scaleMode) + "," + probeString(caps) + "," +
                    probeString(joints) + "," + probeNumber(miterLimit);
}

Atom ProbeClass::getTextFormat(std::int32_t beginIndex, std::int32_t endIndex) {
  lastProbeCall() = std::to_string(beginIndex) + "," + std::to_string(endIndex);
  return atom::kNullObject;
}

Atom ProbeClass::getRemote(String* name, String* remotePath, Atom persistence, bool secure) {
  lastProbeCall() =
      probeString(name) + "," + probeString(remotePath) + ",atom:" + std::to_string(persistence) + "," + probeBool(secure);
  return atom::kNullObject;
}

void ProbeClass::threshold(std::uint32_t mask, bool copySource) {
  lastProbeCall() = std::to_string(mask) + "," + probeBool(copySource);
}

void ProbeClass::connect(String* command, const Atom* rest, std::int32_t restCount) {
  // The pointer is recorded apart from the count: an empty list reads "null,rest:0" or
  // "ptr,rest:0" after the command, depending on what was passed.
  lastProbeCall() = probeString(command) + "," + (rest == nullptr ? "null" : "ptr") + "," + probeAtoms(rest, restCount);
}

void ProbeClass::fill(ArrayObject* target) { lastProbeCall() = target == nullptr ? "null" : "array"; }

void ProbeClass::set_volume(double value) { lastProbeCall() = probeNumber(value); }

void probeTrace(ScriptObject*, const Atom* rest, std::int32_t restCount) {
  // The std::string wrapper is needed because two character pointers cannot be joined with +. The
  // global object is not recorded.
  lastProbeCall() = std::string(rest == nullptr ? "null" : "ptr") + "," + probeAtoms(rest, restCount);
}

}  // namespace zemplar
