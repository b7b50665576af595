// tests/vm/core/toplevel_test.cpp: the toplevel made from the builtin block:
// its class objects, made by their factories as the builtin scripts run; the
// value services; and errors raised as error objects.
#include "vm/core/toplevel.h"

#include <gtest/gtest.h>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/class_closure.h"

namespace {

using namespace zemplar;

TEST(ToplevelTest, EveryBuiltinClassIsMadeByItsFactory) {
  vm_test::ToplevelFixture f;
  for (std::uint32_t i = 0; i < 34; ++i) {
    ClassClosure* c = f.builtinClass(i);
    ASSERT_NE(c, nullptr) << i;
  }
}

}  // namespace
