/*
 * Makes the builtin toplevel and requests classes 0 to 33 in order, logging each index to stderr,
 * so the last index printed shows how far creation got before an exception ended the loop.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/vm/core/toplevel_test_support.h"
using namespace zemplar;
TEST(Dbg, Run) {
  vm_test::BuiltinCoreFixture f;
  try {
    vm_test::KeptObjects kept(f.gc);
    zemplar::Toplevel* made = nullptr;
    f.core->prepareAbcScripts(f.builtinPool(), nullptr, made, nullptr);
    // Rooted before the loop, because creating classes allocates and may start a collection.
    kept.keepPlain(made);
    for (int i = 0; i < 34; ++i) { made->getBuiltinClass(i); std::fprintf(stderr, "class %d ok\n", i); }
  } catch (const VMErrorException& e) {
    std::fprintf(stderr, "VMError kind %d id %d msg %s args %s | %s | %s\n", int(e.kind), e.id, e.message.c_str(),
      e.arguments[0].value_or("-").c_str(), e.arguments[1].value_or("-").c_str(), e.arguments[2].value_or("-").c_str());
  } catch (const ThrownException& e) {
    std::fprintf(stderr, "thrown %s\n", vm_test::text(f.core->formatAtom(e.exception()->atom())).c_str());
  }
}
