// tests/api/desktop/icon_fixture/icon_fixture_compiled.cpp: the compiled
// length getter of the icon fixture's GrowingArray.
#include "iconfix/iconfix_compiled.h"
#include "tests/api/desktop/icon_fixture/icon_fixture_hooks.h"
#include "vm/core/array_object.h"
#include "vm/runtime/compiled_frames.h"

namespace icon_fixture {

LengthHook& lengthReadHook() {
  static LengthHook hook;
  return hook;
}

}  // namespace icon_fixture

namespace aot::iconfix {

std::uint32_t iconfix_GrowingArray::get_length(zemplar::MethodEnv* env, zemplar::ArrayObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (icon_fixture::LengthHook& hook = icon_fixture::lengthReadHook()) hook(self);
  return self->getLength();
}

}  // namespace aot::iconfix
