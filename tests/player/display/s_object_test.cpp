// Display objects: the shared extra record, cached scales of the matrix, the
// change protocol and the script display object's two forms.
#include "player/display/s_object.h"

#include <gtest/gtest.h>

#include "gc/gc_roots.h"
#include "render/raster/r_color.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::StageFixture;

using display_test::FakeDisplayObject;

// Sharing is shown by address: both extra() references point at one record until an object stores
// a value that differs from the defaults.
TEST(SObjectTest, FreshObjectsShareTheDefaultExtraRecord) {
  StageFixture f;
  SObject* a = f.place(1);
  SObject* b = f.place(2);
  EXPECT_EQ(&a->extra(), &b->extra());
  EXPECT_EQ(a->extra().blendMode, 1);
  EXPECT_EQ(a->extra().tabIndex, -1);
  EXPECT_EQ(a->extra().focusRect, 255);
  EXPECT_EQ(a->extra().colorTransform.flags, 0);
  EXPECT_TRUE(rectIsEmpty(a->extra().scalingGrid));
  // Writing the stored value allocates nothing.
  a->setBlendMode(1);
  a->setTabIndex(-1);
  a->setFocusRect(255);
  EXPECT_EQ(a->setColorTransform(ColorTransform{}), 1);
  EXPECT_FALSE(a->hasPrivateExtra());
  // The first differing write copies the defaults for this object only.
  a->setTabIndex(4);
  EXPECT_TRUE(a->hasPrivateExtra());
  EXPECT_NE(&a->extra(), &b->extra());
  EXPECT_EQ(a->extra().tabIndex, 4);
  EXPECT_EQ(a->extra().blendMode, 1);
  EXPECT_EQ(b->extra().tabIndex, -1);
  // The address is kept to show that a second differing write goes into the copy a already owns. A
  // fresh copy at this point would lose the tab index 4 or leave the old record behind.
  const SObjectExtra* privateRecord = &a->extra();
  a->setBlendMode(3);
  EXPECT_EQ(&a->extra(), privateRecord);
  EXPECT_EQ(blendModeName(a->extra().blendMode), std::string("multiply"));
  EXPECT_EQ(blendModeName(15), nullptr);
}

TEST(SObjectTest, SetMatrixCachesScalesFromSwf9On) {
  struct Case {
    const char* name;
    std::int32_t version;
    float a, b, c, d;
    // Scales are percentages and the rotation is in degrees. In rotated_90 the x axis maps to (0,
    // 2): length 2 gives 200, its direction 90. In mirrored_general the negative d shows up as a y
    // scale of -300, not as a rotation.
    double xScale, yScale, rotation;
  };
  const Case cases[] = {
      // SWF 8 keeps the placement values.
      {"swf8_untouched", 8, 2, 0, 0, 3, 100, 100, 0},
      {"identity", 9, 1, 0, 0, 1, 100, 100, 0},
      {"mirrored_x_case5", 9, -1, 0, 0, 1, -100, 100, 0},
      {"mirrored_y_case6", 9, 1, 0, 0, -1, 100, -100, 0},
      {"scaled", 9, 2, 0, 0, 3, 200, 300, 0},
      {"rotated_90", 9, 0, 2, -2, 0, 200, 200, 90},
      {"mirrored_general", 9, 2, 0, 0, -3, 200, -300, 0},
  };
  for (const Case& c : cases) {
    StageFixture f(c.version);
    SObject* o = f.place(1);
    MATRIX m;
    m.form = kMatrixFloat;
    m._fp = {c.a, c.b, c.c, c.d};
    // The offset shows that the matrix itself is stored in every case, including version 8, where
    // a = 2 and d = 3 leave both scales at 100.
    m.tx = 40;
    o->setMatrix(m);
    EXPECT_EQ(o->m_matrix.tx, 40) << c.name;
    EXPECT_NEAR(o->m_xScale, c.xScale, 1e-4) << c.name;
    EXPECT_NEAR(o->m_yScale, c.yScale, 1e-4) << c.name;
    EXPECT_NEAR(o->m_rotation, c.rotation, 1e-4) << c.name;
  }
}

TEST(SObjectTest, SetMatrixConvertsFixedToFloat) {
  StageFixture f(9);
  SObject* o = f.place(1);
  MATRIX m;  // fixed identity scaled by 1.5 on x
  // 16.16 fixed point: 0x18000 / 0x10000 = 1.5, which must come out as 1.5f in the float form and
  // as a scale of 150 percent.
  m._fixed.a = 0x18000;
  o->setMatrix(m);
  EXPECT_EQ(o->m_matrix.form, kMatrixFloat);
  EXPECT_FLOAT_EQ(o->m_matrix._fp.a, 1.5f);
  EXPECT_DOUBLE_EQ(o->m_xScale, 150.0);
}

TEST(SObjectTest, InvalidateMarksAncestorsUpToTheFirstMarkedOne) {
  StageFixture f(8);
  SObject* a = f.place(1, kCharSprite);
  SObject* b = f.place(a, 1, kCharSprite);
  SObject* c = f.place(b, 1);
  // Both flags are cleared on the whole chain first, so that marks found later can only come from
  // the lines below.
  for (SObject* o : {&f.root(), a, b, c}) o->m_flags &= ~(SObject::kDescendantChanged | SObject::kContentChanged);
  f.stage->render();  // clears needs-update
  // Only a is marked and the root is left clear, so the root's flag tells whether the walk from c
  // went past a.
  a->m_flags |= SObject::kDescendantChanged;
  c->invalidate(SObject::kContentChanged);
  EXPECT_TRUE(c->m_flags & SObject::kContentChanged);
  EXPECT_FALSE(c->m_flags & SObject::kDescendantChanged);
  EXPECT_TRUE(b->m_flags & SObject::kDescendantChanged);
  EXPECT_TRUE(a->m_flags & SObject::kDescendantChanged);
  // The walk stopped below a: nothing above it.
  EXPECT_FALSE(f.root().m_flags & SObject::kDescendantChanged);
  // The stage and its main surface still learn of the change although the walk ended before the
  // root.
  EXPECT_TRUE(f.stage->needsUpdate());
  EXPECT_TRUE(f.stage->mainSurface()->m_redraw);
}

TEST(SObjectTest, VersionAndTimeline) {
  StageFixture f(7);
  SObject* o = f.place(1);
  EXPECT_EQ(o->swfVersion(), 7);
  // Without a movie the version falls back to 10 instead of the fixture's 7.
  o->setThread(nullptr);
  EXPECT_EQ(o->swfVersion(), 10);
  f.movie().m_isActionScript3 = true;
  o->setThread(&f.movie());
  EXPECT_TRUE(o->m_flags & SObject::kActionScript3);
  f.movie().m_isActionScript3 = false;
  // Passing the movie the object already has must still read its ActionScript 3 setting again, so
  // the flag set above is cleared.
  o->setThread(&f.movie());
  EXPECT_FALSE(o->m_flags & SObject::kActionScript3);
  EXPECT_TRUE(o->isDescendantOf(&f.root()));
  // An object counts as its own descendant, but the relation does not run from parent to child.
  EXPECT_TRUE(o->isDescendantOf(o));
  EXPECT_FALSE(f.root().isDescendantOf(o));
}

TEST(SObjectTest, DisplayObjectCountedAndWeakForms) {
  StageFixture f;
  SObject* o = f.place(1);
  auto* script = new (f.fx.gc) FakeDisplayObject();
  o->setDisplayObject(script);
  EXPECT_EQ(o->getDisplayObject(), script);
  EXPECT_EQ(script->getRefCount(), 1u);
  o->setDisplayObject(nullptr);
  EXPECT_EQ(script->getRefCount(), 0u);

  // The weak form: the field holds a weak reference, which a later store
  // drops without releasing anything.
  auto* other = new (f.fx.gc) FakeDisplayObject();
  o->setDisplayObject(other);
  Vxgc::GCWeakRef* weak = f.fx.gc->getWeakRef(script);
  // Empties the field through the counted path, which releases other. Overwriting it directly with
  // the weak reference would leave other's count at 1.
  o->setDisplayObject(nullptr);
  Vxgc::GC::writeBarrier(&o->m_displayObject, weak);
  // The flag has to match what the field holds: with it set, getDisplayObject goes through the
  // weak reference to reach script.
  o->m_flags |= SObject::kWeakDisplayObject;
  EXPECT_EQ(o->getDisplayObject(), script);
  o->setDisplayObject(nullptr);
  EXPECT_EQ(o->getDisplayObject(), nullptr);
  // Still 0, as the weak form never added a reference; a release on the last store would have
  // taken one too many.
  EXPECT_EQ(script->getRefCount(), 0u);
  EXPECT_EQ(other->getRefCount(), 0u);
}

TEST(SObjectTest, SetMaskPairsAndUnpairs) {
  StageFixture f;
  SObject* o = f.place(1);
  SObject* o2 = f.place(2);
  SObject* m = f.place(3);
  // An object cannot mask itself: the call returns 1 and writes nothing, so no private extra
  // record is made.
  EXPECT_EQ(o->setMask(o), 1);
  EXPECT_FALSE(o->hasPrivateExtra());
  o->setMask(m);
  EXPECT_EQ(o->extra().maskPartner, m);
  // The pairing is stored on both sides, while the mask flag is checked on m, the object doing the
  // masking.
  EXPECT_EQ(m->extra().maskPartner, o);
  EXPECT_TRUE(m->m_flags & SObject::kIsMask);
  // Giving m to o2 unmasks o.
  o2->setMask(m);
  // If o kept its partner, it would point at a mask that now points back at o2.
  EXPECT_EQ(o->extra().maskPartner, nullptr);
  EXPECT_EQ(m->extra().maskPartner, o2);
  EXPECT_EQ(o2->extra().maskPartner, m);
  o2->setMask(nullptr);
  EXPECT_EQ(m->extra().maskPartner, nullptr);
  EXPECT_FALSE(m->m_flags & SObject::kIsMask);
}

}  // namespace

TEST(SObjectTest, FlagColoursAreTransparentGreenGlyphFillsInOrder) {
  StageFixture f;
  SObject* o = f.place(1);
  // Taken by reference and advanced by each call before use: starting from 4, the first colour
  // gets depth 5 and the second 6.
  std::int32_t order = 4;
  RColor* eightBit = o->newFlagColor(order, 0);
  RColor* subpixel = o->newFlagColor(order, 1);
  EXPECT_EQ(eightBit->m_type, kColorGlyph8);
  EXPECT_EQ(subpixel->m_type, kColorGlyphSubpixel);
  EXPECT_EQ(eightBit->m_depth, 5);
  EXPECT_EQ(subpixel->m_depth, 6);
  EXPECT_EQ(o->m_colors, subpixel) << "newest first";
  EXPECT_EQ(subpixel->m_next, eightBit);
  for (RColor* c : {eightBit, subpixel}) {
    EXPECT_EQ(c->m_rgb.red, 0);
    EXPECT_EQ(c->m_rgb.green, 255);
    EXPECT_EQ(c->m_rgb.blue, 0);
    EXPECT_EQ(c->m_rgb.alpha, 255);
    EXPECT_EQ(c->m_blendMode, 1);
  }
  // The colours hang on o's list, so they are given up through o, and only after the last read of
  // them.
  o->freeEdgesAndColors();
}
