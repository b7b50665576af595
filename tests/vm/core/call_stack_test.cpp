// tests/vm/core/call_stack_test.cpp: call-stack nodes, captured traces and
// their text: fake-name nodes print nothing, at most 64 lines, file names in
// their display form, the text cached.
#include "vm/core/call_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/vm/core/abc_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"

namespace {

using namespace zemplar;

// Checks how source names and call stacks become text. File names are turned into display form one
// by one. A stack of seventy method nodes and one fake-name node is then captured, formatted, and
// popped. Nodes link themselves into the core's frame state when constructed, so the last one made
// is the innermost and they must leave in reverse order.
TEST(CallStackTest, FileNamesInDisplayForm) {
  vm_test::CoreFixture f;
  struct Case {
    const char* name;
    const char* display;
  };
  // Semicolons become the separator the path already uses, and an empty middle part adds no second
  // one: a;;b gives a/b.
  const Case cases[] = {{"C:\\src;pkg;File.as", "C:\\src\\pkg\\File.as"},
                        {"/src/;pkg;F.as", "/src/pkg/F.as"},
                        {"plain.as", "plain.as"},
                        {"a;;b", "a/b"}};
  for (const Case& c : cases)
    EXPECT_EQ(vm_test::text(displayFileName(f.core, f.core->newStringLatin1(c.name))), c.display) << c.name;
}

TEST(CallStackTest, NodesPushAndPopAndTracesPrintMethods) {
  vm_test::BuiltinCoreFixture f;
  PoolObject* pool = f.builtinPool();
  std::vector<MethodEnv*> envs;
  for (std::uint32_t i = 0; i < 70; ++i) envs.push_back(new (f.gc) MethodEnv(f.core, pool->methods.get(i), nullptr));

  std::vector<std::unique_ptr<CallStackNode>> nodes;
  for (MethodEnv* env : envs) nodes.push_back(std::make_unique<CallStackNode>(env, 0, 0, 0));
  nodes.back()->setPosition(f.core->newStringLatin1("/src/;pkg;F.as"), 12);
  CallStackNode fake(f.core, f.core->newStringLatin1("[verify]"));
  // A node built with a null name stays off the stack, so its depth is 0 and the fake node remains
  // innermost.
  CallStackNode inert(f.core, nullptr);
  EXPECT_EQ(f.core->frames().callStack, &fake);
  EXPECT_EQ(fake.depth(), 71);
  EXPECT_EQ(inert.depth(), 0);

  StackTrace* trace = captureStackTrace(f.core);
  ASSERT_EQ(trace->depth(), 71);
  String* text = trace->format(f.core);
  const std::string s = vm_test::text(text);
  EXPECT_EQ(s.rfind("\tat ", 0), 0u) << "the fake-name node prints nothing";
  EXPECT_NE(s.find("[/src/pkg/F.as:12]"), std::string::npos) << s.substr(0, 200);
  // The last line has no newline after it, so counting starts at 1: 62 newlines make 63 lines.
  std::size_t lines = 1;
  for (char c : s) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 63u) << "64 entries, the first of them the fake-name node";
  EXPECT_NE(s.back(), '\n');
  EXPECT_EQ(trace->format(f.core), text) << "cached";

  // The fake node leaves by hand because its destructor would run only after the method nodes
  // beneath it had been popped.
  fake.exit();
  EXPECT_EQ(f.core->frames().callStack, nodes.back().get());
  while (!nodes.empty()) nodes.pop_back();  // innermost first
  EXPECT_EQ(f.core->frames().callStack, nullptr);
}

}  // namespace
