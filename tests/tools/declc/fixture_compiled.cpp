// tests/tools/declc/fixture_compiled.cpp: the hand-written compiled functions of
// the fixture block, as later issues write them for real blocks. Their
// signatures come from the generated fixture_compiled.h.
#include "fixture_compiled.h"

#include "tests/tools/declc/doubles/natives.h"

namespace aot::fixture {

void fixture_Widget::iinit(zemplar::MethodEnv* env, zemplar::WidgetObject* self, std::int32_t size,
                           zemplar::String* label) {
  iinit_defaults(env, self);
  self->m_slots.size = size;
  self->m_slots.label = label;
}

double fixture_Widget::area(zemplar::MethodEnv*, zemplar::WidgetObject*, double w, double h) { return w * h; }

bool fixture_Widget::isBig(zemplar::MethodEnv*, zemplar::WidgetObject* self, std::uint32_t limit) {
  return static_cast<std::uint32_t>(self->m_slots.size) > limit;
}

double fixture_Widget::sum(zemplar::MethodEnv*, zemplar::WidgetObject*, zemplar::ArrayObject* values) {
  double total = 0;
  for (zemplar::Atom a : values->values) total += static_cast<double>(static_cast<std::intptr_t>(a) >> 3);
  return total;
}

void fixture_Widget::fn_add(zemplar::MethodEnv*, zemplar::Atom, zemplar::Atom) {}

zemplar::WidgetObject* script_fixture::makeWidget(zemplar::MethodEnv*, zemplar::ScriptObject*, std::int32_t n) {
  static zemplar::WidgetObject widget;
  widget.m_slots.size = n;
  return &widget;
}

}  // namespace aot::fixture
