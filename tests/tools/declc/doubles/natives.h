// tests/tools/declc/doubles/natives.h: the native half of the fixture block's
// class Widget, as a later issue would write it for a real class.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture_slots.h"
#include "tests/tools/declc/doubles/runtime.h"

namespace zemplar {

class WidgetObject : public ScriptObject {
 public:
  explicit WidgetObject(VTable* vtable = nullptr) : ScriptObject(vtable) {}

  // Arguments of the last call, as the native received them.
  struct FrobCall {
    double x;
    bool flag;
    String* name;
    const Atom* rest;
    std::int32_t restCount;
  };
  virtual std::int32_t frob(double x, bool flag, String* name, const Atom* rest, std::int32_t restCount);
  double scaleBy(double f) { return f * 10; }
  std::uint32_t nativeCount() { return 42; }

  FrobCall lastFrob{};
  std::int64_t padding_ = 0;  // a native field before the slots
  aot::fixture::fixture_Widget_InstanceSlots m_slots{};
};

// A subclass overriding the virtual native, to show that handlers dispatch.
class FancyWidgetObject : public WidgetObject {
 public:
  std::int32_t frob(double x, bool flag, String* name, const Atom* rest, std::int32_t restCount) override;
};

class WidgetClass : public ClassClosure {
 public:
  explicit WidgetClass(VTable* vtable) : ClassClosure(vtable) {}
  WidgetObject* make(std::uint32_t n, Atom tag, bool on);

  struct MakeCall {
    std::uint32_t n;
    Atom tag;
    bool on;
  };
  MakeCall lastMake{};
  WidgetObject made;
  aot::fixture::fixture_Widget_ClassSlots m_slots{};
};

std::int32_t widgetCount(ScriptObject* global);

}  // namespace zemplar
