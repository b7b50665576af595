// tests/api/probe/probe_natives.h: the native class object of the probe block;
// every handler writes what it received, as text, to the last call record.
#pragma once

#include <cstdint>
#include <string>

#include "vm/core/class_closure.h"

namespace zemplar {

class ArrayObject;
class String;

// The arguments the last handler received, comma-separated: numbers in
// shortest form, "NaN", Booleans as true/false, strings quoted, null as null,
// atoms as "atom:<word>", a rest list as "rest:<count>" plus its atoms.
std::string& lastProbeCall();

class ProbeClass : public ClassClosure {
 public:
  explicit ProbeClass(VTable* cvtable) : ClassClosure(cvtable) {}

  void lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                 String* caps, String* joints, double miterLimit);
  Atom getTextFormat(std::int32_t beginIndex, std::int32_t endIndex);
  Atom getRemote(String* name, String* remotePath, Atom persistence, bool secure);
  void threshold(std::uint32_t mask, bool copySource);
  void connect(String* command, const Atom* rest, std::int32_t restCount);
  void fill(ArrayObject* target);
  void set_volume(double value);
};

void probeTrace(ScriptObject* global, const Atom* rest, std::int32_t restCount);

}  // namespace zemplar
