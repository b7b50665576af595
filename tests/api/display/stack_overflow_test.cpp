// Deep recursion on the headless player: a frame script that recurses
// 100,000 compiled calls deep, and one that converts an array holding
// itself, each meet the stack limit as a StackOverflowError (Error 1023)
// their own try block catches; the player then goes on running script at
// full depth again.
#include <gtest/gtest.h>

#include <string>

#include "stackfix/stackfix_ids.h"
#include "stackfix/stackfix_offsets.h"
#include "stackfix/stackfix_tables.h"
#include "tests/api/display/played_movie_fixture.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/error_class.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;

class StackOverflowTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  StackOverflowTest() { zemplar::setLoadableRecords(movies->ensureDudCore(), records, 1); }
  ~StackOverflowTest() override { zemplar::setLoadableRecords(movies->ensureDudCore(), nullptr, 0); }

  void loadDeep() {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::doAbcStub(std::span<const std::uint8_t, 20>(aot::stackfix::kDigest)));
    tags.add(swfw::symbolClass({{0, "stackfix.Deep"}}));
    load(movieOf(tags.add(swfw::showFrame())));
    runQueues();
  }
  Atom slot(std::size_t offset) { return *reinterpret_cast<Atom*>(reinterpret_cast<char*>(rootObject()) + offset); }
  // The class name and message of a caught error, "" for anything else.
  std::string errorText(Atom caught) {
    if (!atom::isNonNull(caught, zemplar::AtomKind::Object)) return "";
    if (!core->istype(caught, core->builtinTraits(zemplar::BuiltinType::Error))) return "";
    auto* error = atom::pointer<zemplar::ErrorObject>(caught);
    return text(error->traits()->name()->toAtom()) + ": " + text(error->m_slots.message);
  }

  const zemplar::CompiledAbcInfo* records[1] = {&aot::stackfix::compiledAbcInfo};
};

TEST_F(StackOverflowTest, DeepRecursionAndASelfContainingArrayRaiseACatchableError) {
  loadDeep();
  ASSERT_NE(rootObject(), nullptr);
  ASSERT_EQ(*reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(rootObject()) +
                                             aot::stackfix::offset::stackfix_Deep_frame1Runs),
            1);
  const std::string overflow = "StackOverflowError: Error #1023: Stack overflow occurred.";
  EXPECT_EQ(errorText(slot(aot::stackfix::offset::stackfix_Deep_deepCaught)), overflow);
  EXPECT_EQ(errorText(slot(aot::stackfix::offset::stackfix_Deep_joinCaught)), overflow);
  EXPECT_TRUE(lines.empty()) << "nothing left uncaught: " << lines.front();

  // The player goes on: the next frames play and script runs as deep as a
  // real program needs, from a fresh entry.
  step();
  step();
  Atom depth = 0;
  const vm_test::ThrownError e = thrownBy([&] { depth = call(rootObject(), "deep", {atom::fromInteger(1000)}); });
  EXPECT_FALSE(e.thrown) << e.message;
  EXPECT_EQ(depth, atom::fromInteger(1000));
}

}  // namespace
}  // namespace display_api_test
