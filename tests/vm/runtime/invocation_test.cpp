// tests/vm/runtime/invocation_test.cpp: typed calls from compiled code: the
// words a descriptor describes become an argument area of the callee's
// declared types, or atoms. The callee is String's native _indexOf(s:String,
// i:int = 0):int of the builtin block.
#include "vm/runtime/invocation.h"

#include <gtest/gtest.h>

#include "builtin/builtin_ids.h"
#include "tests/vm/core/abc_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

TEST(InvocationTest, DescribedWordsToAreaAndAtoms) {
  vm_test::BuiltinCoreFixture f;
  auto* env = new (f.gc)
      MethodEnv(f.core, f.builtinPool()->methods.get(aot::builtin::method::String_p__indexOf), nullptr);
  String* receiver = f.core->newStringLatin1("haystack");
  const Atom needle = vm_test::str(f.core, "st");
  // String receiver, an untyped needle, a Number position.
  const ArgSlot words[3] = {slotFromPointer(receiver), ArgSlot(needle), slotFromDouble(7.0)};
  constexpr AotArgDescriptor kWord = 0x5A600000;
  const std::uint8_t kString[] = {0x5A, 0x60};

  for (int form = 0; form < 2; ++form) {
    ArgSlot area[3] = {};
    const std::int32_t argc =
        form == 0 ? aotArgsToArea(area, kWord, env, words) : aotArgsToAreaString(area, kString, env, words);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(slotToPointer<String>(area[0]), receiver);
    EXPECT_EQ(vm_test::text(slotToPointer<String>(area[1])), "st") << "the atom becomes the declared String";
    EXPECT_EQ(slotToInt32(area[2]), 7) << "the Number becomes the declared int";

    Atom atoms[3] = {};
    const std::uint32_t n = form == 0 ? aotArgsToAtoms(atoms, kWord, env, words)
                                      : aotArgsToAtomsString(atoms, kString, env, words);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(atoms[0], receiver->toAtom());
    EXPECT_EQ(atoms[1], needle);
    EXPECT_EQ(atoms[2], atom::fromInteger(7));
  }
  EXPECT_EQ(aotArgAreaSize(kWord, env), 24u);
  EXPECT_EQ(aotArgAreaSize(0x10000000, env), 16u) << "never less than 16 bytes";
  EXPECT_EQ(aotArgAreaSizeString(kString, env), 24u);
}

}  // namespace
