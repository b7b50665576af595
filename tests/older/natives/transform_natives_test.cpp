// Tests of the older model's transform object (class 1106): construction
// from a clip reference only, and the matrix and colour transform writes
// that reach the clip's display object.
#include "older/natives/transform_natives.h"

#include <gtest/gtest.h>

#include "player/display/s_object.h"
#include "tests/older/natives/natives_test_support.h"

namespace transform_natives_test {

using older_fixture::OlderFixture;

// Native class number for callNative; method 0 constructs, 102 writes the matrix and 106 the
// colour transform.
constexpr std::uint32_t kTransform = 1106;
// Objects built through method 0 of this class are the values handed to method 106 of the
// transform.
constexpr std::uint32_t kColorTransform = 1105;

// The fixture declares f ahead of clip, so the player exists before the constructor body points
// clip at the root clip's thread, and it outlives the reference on destruction.
struct TransformFixture {
  TransformFixture() { clip.setClip(node()->thread(), f.player()); }
  SObject* node() { return f.stage().rootClip(); }
  // A transform object over the value, or null when the constructor
  // refused it.
  ScriptObject* transformOf(const ScriptAtom& value) {
    ScriptObject* o = f.object();
    NativeCallInfo record{};
    // The call's own result is ignored: acceptance is read from the record, whose thisObject is
    // null after a refusal even though o itself still exists.
    static_cast<void>(f.callNative(kTransform, 0, o, {value}, true, &record));
    return record.thisObject != nullptr ? o : nullptr;
  }
  ScriptObject* matrix(std::initializer_list<std::pair<const char*, double>> members) {
    ScriptObject* m = f.object();
    // Only the listed members are set, so a caller can leave one out to get an incomplete matrix.
    for (const auto& [name, value] : members) m->setMember(f.name(name), f.number(value), 0);
    return m;
  }

  OlderFixture f;
  ScriptAtom clip;
};

TEST(TransformNativesTest, OnlyAClipReferenceMakesATransform) {
  TransformFixture t;
  ScriptObject* made = t.transformOf(t.clip);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nativeKind, 38);
  EXPECT_EQ(t.transformOf(t.f.string("_level0")), nullptr) << "a string path is not a clip";
  EXPECT_EQ(t.transformOf(OlderFixture::value(t.f.object())), nullptr);
  ScriptObject* o = t.f.object();
  NativeCallInfo record{};
  // Both arguments are valid clips, so the refusal can only come from their number. The object
  // must also keep kind 0, where a successful construction sets 38.
  static_cast<void>(t.f.callNative(kTransform, 0, o, {t.clip, t.clip}, true, &record));
  EXPECT_EQ(record.thisObject, nullptr) << "two arguments";
  EXPECT_EQ(o->m_nativeKind, 0);
}

TEST(TransformNativesTest, WritesReachTheClipsMatrixAndColourTransform) {
  TransformFixture t;
  ScriptObject* transform = t.transformOf(t.clip);
  ASSERT_NE(transform, nullptr);
  // Taken as a copy, since later writes change the clip's matrix in place.
  const MATRIX before = t.node()->m_matrix;
  // With "ty" absent the whole write is dropped, not just that member: tx stays as it was although
  // 5 was given for it.
  ScriptObject* noTy = t.matrix({{"a", 2}, {"b", 0}, {"c", 0}, {"d", 2}, {"tx", 5}});
  static_cast<void>(t.f.callNative(kTransform, 102, transform, {OlderFixture::value(noTy)}));
  EXPECT_EQ(t.node()->m_matrix.tx, before.tx);
  EXPECT_EQ(t.node()->m_matrix.ty, before.ty);
  // One pixel is 20 twips, so 5 becomes 100 and -3 becomes -60.
  ScriptObject* full = t.matrix({{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", 5}, {"ty", -3}});
  static_cast<void>(t.f.callNative(kTransform, 102, transform, {OlderFixture::value(full)}));
  EXPECT_EQ(t.node()->m_matrix.tx, 100) << "pixels to twips";
  EXPECT_EQ(t.node()->m_matrix.ty, -60);

  // Multipliers become 8.8 terms, truncated.
  ScriptObject* cx = t.f.object();
  // Four multipliers come first, then four offsets. 1.999 * 256 is 511.744 and gives 511, where
  // rounding would give 512; 0.5 gives 128. The offset 10 is stored unscaled.
  static_cast<void>(t.f.callNative(kColorTransform, 0, cx,
                                   {t.f.number(1.999), t.f.number(0.5), t.f.number(1), t.f.number(1),
                                    t.f.number(10), t.f.number(0), t.f.number(0), t.f.number(0)}, true));
  static_cast<void>(t.f.callNative(kTransform, 106, transform, {OlderFixture::value(cx)}));
  EXPECT_EQ(t.node()->extra().colorTransform.ra, 511);
  EXPECT_EQ(t.node()->extra().colorTransform.ga, 128);
  EXPECT_EQ(t.node()->extra().colorTransform.rb, 10);
  // Terms beyond the 16-bit range saturate (40000 is no negative offset).
  ScriptObject* large = t.f.object();
  // 128 * 256 is 32768, one above the 16-bit maximum. Wrapping would turn the offset 40000 into
  // -25536, and -40000 into 25536.
  static_cast<void>(t.f.callNative(kColorTransform, 0, large,
                                   {t.f.number(128), t.f.number(1), t.f.number(1), t.f.number(1),
                                    t.f.number(40000), t.f.number(-40000), t.f.number(0), t.f.number(0)}, true));
  static_cast<void>(t.f.callNative(kTransform, 106, transform, {OlderFixture::value(large)}));
  EXPECT_EQ(t.node()->extra().colorTransform.ra, 32767);
  EXPECT_EQ(t.node()->extra().colorTransform.rb, 32767);
  EXPECT_EQ(t.node()->extra().colorTransform.gb, -32768);
  // Puts ra back to 511 first, so that the following write with a plain object has a known value
  // to leave alone.
  static_cast<void>(t.f.callNative(kTransform, 106, transform, {OlderFixture::value(cx)}));
  static_cast<void>(t.f.callNative(kTransform, 106, transform, {OlderFixture::value(t.f.object())}));
  EXPECT_EQ(t.node()->extra().colorTransform.ra, 511) << "a plain object changes nothing";
  // This receiver never went through the constructor; the matrix argument is the complete one
  // accepted above, so the undefined result is down to the receiver.
  EXPECT_TRUE(t.f.callNative(kTransform, 102, t.f.object(), {OlderFixture::value(full)}).isUndefined());
}

}  // namespace transform_natives_test
