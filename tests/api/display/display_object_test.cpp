// Display objects: the numbered properties in 2D (through the player's
// property routines) and 3D (the node's 3D matrix and its decomposition),
// names of timeline-placed objects, parent, root, stage and mask, who may
// construct which display class, and the constants of the display
// enumerations.
#include <gtest/gtest.h>

#include <cmath>

#include "render/surface/surface_3d.h"
#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

// Sets properties as script does and then compares what script reads back with the state of the
// player's node behind the object: its 2D matrix, its flags and, once the object is 3D, its
// surface3D record. That record is there only after a 3D property such as z or rotationX has been
// set, so tests fetch it after that step. Later tests move from single objects to trees, masks and
// classes: which may be constructed or extended, and what their constants hold. Each test runs on
// a new fixture with a player core of its own, so nothing carries over between them.
class DisplayObjectTest : public ::testing::Test, public DisplayApiFixture {};

TEST_F(DisplayObjectTest, TwoDimensionalPropertiesGoThroughThePlayersUnits) {
  ShapeObject* s = newShape();
  SObject* node = s->node();
  ASSERT_NE(node, nullptr);
  struct Case {
    const char* property;
    double value;
    double readBack;
  };
  // Positions are kept in twentieths and alpha in 256ths, both cut toward zero. For y, -3.333 * 20
  // = -66.66 becomes -66 and reads -3.3. For alpha, 0.999 * 256 = 255.744 becomes 255 and reads
  // 255 / 256 = 0.99609375.
  const Case cases[] = {
      {"x", 10.07, 10.05},       // 201 twips, truncated
      {"y", -3.333, -3.3},       // -66 twips
      {"rotation", 190, -170},   // brought into -180..180
      {"alpha", 0.5, 0.5},       // 128 / 256
      {"alpha", 0.999, 0.99609375},
      {"scaleX", 2, 2},
      {"scaleY", 0.25, 0.25},
  };
  // All cases run on the same shape in order, so the checks after the loop rely on the values it
  // leaves: y at -66, alpha at 255 and scaleX at 2.
  for (const Case& c : cases) {
    set(s, c.property, num(c.value));
    EXPECT_DOUBLE_EQ(getNumber(s, c.property), c.readBack) << c.property << " " << c.value;
  }
  EXPECT_EQ(node->m_matrix.ty, -66);
  EXPECT_EQ(node->extra().colorTransform.aa, 255);
  // Without a 3D transform the 3D properties read their neutral values.
  EXPECT_EQ(getNumber(s, "rotationX"), 0);
  EXPECT_EQ(getNumber(s, "scaleZ"), 1);
  // Reading the 3D properties must not turn the object into a 3D one.
  EXPECT_FALSE(node->hasMatrix3D());
  set(s, "visible", atom::kFalse);
  EXPECT_EQ(get(s, "visible"), atom::kFalse);
  EXPECT_EQ(node->m_flags & SObject::kVisible, 0u);
  // A negative width is ignored by the player.
  set(s, "width", num(-5));
  // Setting a width works by changing the horizontal scale, so scaleX still being 2 from the table
  // shows that nothing happened.
  EXPECT_DOUBLE_EQ(getNumber(s, "scaleX"), 2);
}

TEST_F(DisplayObjectTest, NaNScaleReachesThePlayerIn2DAndBecomesTheSmallestScaleIn3D) {
  ShapeObject* flat = newShape();
  set(flat, "scaleX", num(kNaN));
  // NaN is not equal even to itself, so it has to be tested with isnan; an equality check would
  // fail.
  EXPECT_TRUE(std::isnan(flat->node()->m_xScale)) << "NaN x 100 reaches the player unchanged";

  ShapeObject* deep = newShape();
  set(deep, "z", num(0));
  ASSERT_TRUE(deep->node()->hasMatrix3D()) << "setting z makes the object 3D";
  set(deep, "scaleX", num(kNaN));
  // The stored scale and the value script reads are both checked, so the replacement happens on
  // writing and not merely on reading. A scale of 0 would make the matrix singular and leave no
  // rotation to recover from it.
  EXPECT_EQ(deep->node()->surface3D()->m_scaleX, DisplayObject::kMinimumScale3D);
  EXPECT_EQ(getNumber(deep, "scaleX"), DisplayObject::kMinimumScale3D);
  set(deep, "scaleY", num(1e-40));
  // A positive but tiny scale is raised to the same minimum, so the limit is not only for NaN.
  EXPECT_EQ(getNumber(deep, "scaleY"), DisplayObject::kMinimumScale3D);
}

TEST_F(DisplayObjectTest, ZMakesAnObject3DAndPositionsThenReadTheTranslation) {
  ShapeObject* s = newShape();
  set(s, "x", num(10.5));
  set(s, "y", num(-2));
  set(s, "z", num(0));
  SObject* node = s->node();
  // A z of 0 moves nothing, yet it is enough to make the object 3D.
  ASSERT_TRUE(node->hasMatrix3D());
  Surface3D* state = node->surface3D();
  // The 2D translation moved into the 3D matrix; the 2D matrix is the identity.
  EXPECT_EQ(state->m_matrix.m[3][0], 210.0f);
  // The translation must be in one matrix only. It was 10.5 * 20 = 210 twips and now stands in the
  // fourth row of the 3D matrix; left in both, it would be applied twice.
  EXPECT_EQ(node->m_matrix.tx, 0);
  EXPECT_DOUBLE_EQ(getNumber(s, "x"), 10.5);
  // Writes the matrix behind script's back: x must then come from the 3D matrix and not from a
  // remembered value.
  state->m_matrix.m[3][0] = 301.0f;
  // The division is done in float and then widened. The double 15.05 differs from the float 15.05
  // by more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(getNumber(s, "x"), double(301.0f / 20.0f));
  set(s, "x", num(kNaN));
  EXPECT_EQ(state->m_matrix.m[3][0], 0.0f) << "NaN positions become 0 in 3D";
  set(s, "z", num(7));
  // z uses the same unit as x and y: 7 * 20 = 140.
  EXPECT_EQ(state->m_matrix.m[3][2], 140.0f);
  // rotation reads and writes rotationZ.
  set(s, "rotation", num(30));
  // The angle passes through the matrix and its decomposition, so it is compared with a tolerance.
  EXPECT_NEAR(getNumber(s, "rotationZ"), 30, 1e-9);
  set(s, "rotationZ", num(45));
  EXPECT_NEAR(getNumber(s, "rotation"), 45, 1e-9);
  // Row 0, column 1 holds the sine of the angle, about 0.7071 for 45 degrees. The matrix is in
  // float, hence the wider tolerance of 1e-6.
  EXPECT_NEAR(state->m_matrix.m[0][1], std::sin(45 * M_PI / 180), 1e-6);
  // Setting a rotation rebuilds the matrix from its parts; z must still be the 140 set before.
  EXPECT_EQ(state->m_matrix.m[3][2], 140.0f) << "the translation survives a recomposition";
}

TEST_F(DisplayObjectTest, ASingular3DMatrixReadsRotation0AndScale1) {
  ShapeObject* s = newShape();
  set(s, "rotationX", num(0));
  // Fetched after rotationX was set: even an angle of 0 makes the object 3D and so gives it this
  // record.
  Surface3D* state = s->node()->surface3D();
  ASSERT_NE(state, nullptr);
  state->m_matrix.setDiagonal(0.0f);
  // Forces the next read to decompose the zeroed matrix. Without it the parts from before would be
  // used, and they are 0 and 1 as well, so the checks would pass without touching the singular
  // case.
  state->m_decomposed = false;
  EXPECT_EQ(getNumber(s, "rotationY"), 0);
  EXPECT_EQ(getNumber(s, "scaleX"), 1);
}

TEST_F(DisplayObjectTest, TimelinePlacedObjectsKeepTheirNames) {
  // The node is placed first and has no script object yet, as with an object that the timeline
  // puts on the stage.
  SObject* node = stage.place(&stage.root(), 3, kCharShape);
  ScriptAtom name;
  stage.player->internScriptString(name, str("placed"));
  node->setName(name);
  // Leaves the node pending in the core. The next display object constructed takes it over in
  // place of a new node, so nothing else may be constructed in between.
  core->setStageCharacter(node);
  ShapeObject* placed = newShape();
  ASSERT_EQ(placed->node(), node) << "the pending node is adopted";
  // The pending node is used once: it is cleared on adoption, so the shape made further down gets
  // a node of its own.
  EXPECT_EQ(core->stageCharacter(), nullptr);
  EXPECT_EQ(vm_test::text(core->atomToString(get(placed, "name"))), "placed");
  // Even assigning the name the object already has is refused, so the check is on where the object
  // came from and not on whether the name changes.
  for (const char* attempt : {"other", "placed"}) {
    const vm_test::ThrownError e = thrownBy([&] { set(placed, "name", str(attempt)->toAtom()); });
    EXPECT_EQ(e.id, 2078) << attempt;
    EXPECT_EQ(e.className, "IllegalOperationError") << attempt;
  }
  ShapeObject* made = newShape();
  set(made, "name", str("made")->toAtom());
  EXPECT_EQ(vm_test::text(core->atomToString(get(made, "name"))), "made");
  // An object made by script may be renamed, but not to null, and that error differs from the one
  // for placed objects.
  EXPECT_EQ(thrownBy([&] { set(made, "name", atom::kNullString); }).id, 2007);
}

TEST_F(DisplayObjectTest, ParentRootAndStageFollowTheTree) {
  SpriteObject* outer = newSprite();
  ShapeObject* inner = newShape();
  // The branch is built before it touches the stage, so the same shape can be checked both off and
  // on the stage.
  static_cast<void>(call(outer, "addChild", {inner->toAtom()}));
  EXPECT_EQ(get(inner, "parent"), outer->toAtom());
  EXPECT_EQ(get(inner, "stage"), atom::kNullObject) << "a branch off the stage has no stage";
  EXPECT_EQ(get(inner, "root"), atom::kNullObject) << "nor a root";
  ASSERT_NE(stageObject, nullptr);
  static_cast<void>(call(stageObject, "addChild", {outer->toAtom()}));
  // Only outer was added; inner gets its stage through its parent and needs no call of its own.
  EXPECT_EQ(get(inner, "stage"), stageObject->toAtom());
  EXPECT_EQ(get(outer, "parent"), stageObject->toAtom());
  EXPECT_EQ(get(inner, "root"), stageObject->toAtom()) << "the stage's node is the root clip";
  EXPECT_EQ(get(stageObject, "parent"), atom::kNullObject);
}

TEST_F(DisplayObjectTest, MaskPairsTwoNodesAndANodelessMaskClears) {
  ShapeObject* masked = newShape();
  ShapeObject* mask = newShape();
  set(masked, "mask", mask->toAtom());
  EXPECT_EQ(get(masked, "mask"), mask->toAtom());
  // The link is seen from one side: only the masked object names its partner.
  EXPECT_EQ(get(mask, "mask"), atom::kNullObject) << "the mask itself reports none";
  set(masked, "mask", atom::kNullObject);
  EXPECT_EQ(get(masked, "mask"), atom::kNullObject);
}

// Off the stage a mask's change goes on to its cached partner and up from
// there; a mask holding its own partner, or two pairs each holding the
// other's partner, lead that walk back where it began.
TEST_F(DisplayObjectTest, AMaskAroundItsCachedPartnerOffTheStageTakesChanges) {
  for (const bool crossed : {false, true}) {
    SCOPED_TRACE(crossed ? "two pairs, each inside the other's mask" : "a mask holding its partner");
    // The holder is never added to the stage, because the case under test is a change in a tree
    // that is off it.
    SpriteObject* holder = newSprite();
    SpriteObject* mask = newSprite();
    SpriteObject* masked = newSprite();
    SpriteObject* otherMask = newSprite();
    SpriteObject* otherMasked = newSprite();
    call(holder, "addChild", {mask->toAtom()});
    // Builds the crossed case. A change of mask goes to its partner masked, up to the parent
    // otherMask, on to its partner otherMasked, and up to mask again, where it started.
    if (crossed) {
      call(holder, "addChild", {otherMask->toAtom()});
      call(otherMask, "addChild", {masked->toAtom()});
      call(mask, "addChild", {otherMasked->toAtom()});
      set(otherMasked, "cacheAsBitmap", atom::kTrue);
      set(otherMasked, "mask", otherMask->toAtom());
    } else {
      // The short loop: mask passes the change to its partner masked, whose parent is mask itself.
      call(mask, "addChild", {masked->toAtom()});
    }
    set(masked, "cacheAsBitmap", atom::kTrue);
    set(masked, "mask", mask->toAtom());
    set(masked, "x", num(3));
    set(mask, "y", num(4));
    // Getting here at all is part of the test, as a walk that never ended would hang in the
    // assignments above. The values then show that the changes were kept.
    EXPECT_EQ(get(masked, "mask"), mask->toAtom());
    EXPECT_EQ(getNumber(masked, "x"), 3);
    EXPECT_TRUE(masked->node()->m_flags & SObject::kContentChanged) << "the cache is drawn again";
    // The walk must also leave the loop upward: the holder above the masks learns that something
    // below it changed.
    EXPECT_TRUE(holder->node()->m_flags & SObject::kDescendantChanged);
  }
}

TEST_F(DisplayObjectTest, OnlyConcreteDisplayClassesAreConstructed) {
  struct Case {
    const char* what;
    std::uint32_t id;
  };
  // The name belongs to the id beside it, as it is looked up in the error's message below. A wrong
  // pairing would fail there and not at the error id.
  const Case abstracts[] = {{"DisplayObject", 332}, {"InteractiveObject", 386}, {"DisplayObjectContainer", 405},
                            {"Stage", 414}, {"MorphShape", 389}};
  for (const Case& c : abstracts) {
    const vm_test::ThrownError e = thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(cls(c.id))); });
    EXPECT_EQ(e.id, 2012) << c.what;
    EXPECT_EQ(e.className, "ArgumentError") << c.what;
    EXPECT_NE(e.message.find(c.what), std::string::npos) << e.message;
  }
  // A script MovieClip is an ordinary container.
  ScriptObject* clip = top->constructWithFormat<"">(cls(DisplayObject::kMovieClipClass));
  ASSERT_NE(clip, nullptr);
  // It has no timeline from a movie, yet it counts one frame and not zero.
  EXPECT_EQ(get(clip, "totalFrames"), atom::fromInteger(1));
}

TEST_F(DisplayObjectTest, ContentClassesMayNotExtendTheAbstractDisplayClassesDirectly) {
  struct Case {
    const char* name;
    const char* base;
    std::uint32_t baseId;
    bool refused;
  };
  const Case cases[] = {
      {"DirectContainer", "DisplayObjectContainer", 405, true},
      {"DirectDisplayObject", "DisplayObject", 332, true},
      {"DirectInteractive", "InteractiveObject", 386, true},
      {"MySprite", "Sprite", 411, false},
      {"MyShape", "Shape", 390, false},
  };
  for (const Case& c : cases) {
    // The base is given twice and both must mean the same class: the name becomes the superclass
    // in the generated block, while the id picks the base vtable from which the new one is made.
    VTable* vtable = contentSubclass(c.name, c.base, c.baseId);
    ScriptObject* made = nullptr;
    const vm_test::ThrownError e =
        thrownBy([&] { made = cls(c.baseId)->createInstance(vtable, cls(c.baseId)->prototypeObject()); });
    if (c.refused) {
      EXPECT_EQ(e.id, 2012) << c.name;
      // The message must name the content's own class, such as DirectContainer, and not the
      // abstract base it extends.
      EXPECT_NE(e.message.find(c.name), std::string::npos) << e.message;
    } else {
      EXPECT_FALSE(e.thrown) << c.name << ": " << e.message;
      // Stops before the cast below, which would otherwise work on a null object.
      ASSERT_NE(made, nullptr);
      EXPECT_NE(static_cast<DisplayObject*>(made)->node(), nullptr) << c.name << " gets a node of its own";
    }
  }
}

TEST_F(DisplayObjectTest, EveryEnumerationConstantHasItsValue) {
  struct Case {
    const char* className;
    const char* constant;
    const char* text;      // null: a uint
    std::uint32_t number;
  };
  // A row with a text leaves number at 0, and that 0 is not compared. Rows with a null text are
  // compared by number alone.
  const Case cases[] = {
      {"StageAlign", "TOP", "T", 0}, {"StageAlign", "LEFT", "L", 0}, {"StageAlign", "BOTTOM", "B", 0},
      {"StageAlign", "RIGHT", "R", 0}, {"StageAlign", "TOP_LEFT", "TL", 0}, {"StageAlign", "TOP_RIGHT", "TR", 0},
      {"StageAlign", "BOTTOM_LEFT", "BL", 0}, {"StageAlign", "BOTTOM_RIGHT", "BR", 0},
      {"StageAspectRatio", "PORTRAIT", "portrait", 0}, {"StageAspectRatio", "LANDSCAPE", "landscape", 0},
      {"StageOrientation", "DEFAULT", "default", 0}, {"StageOrientation", "ROTATED_RIGHT", "rotatedRight", 0},
      {"StageOrientation", "ROTATED_LEFT", "rotatedLeft", 0}, {"StageOrientation", "UPSIDE_DOWN", "upsideDown", 0},
      {"StageOrientation", "UNKNOWN", "unknown", 0},
      {"StageQuality", "LOW", "low", 0}, {"StageQuality", "MEDIUM", "medium", 0}, {"StageQuality", "HIGH", "high", 0},
      {"StageQuality", "BEST", "best", 0},
      {"StageScaleMode", "SHOW_ALL", "showAll", 0}, {"StageScaleMode", "EXACT_FIT", "exactFit", 0},
      {"StageScaleMode", "NO_BORDER", "noBorder", 0}, {"StageScaleMode", "NO_SCALE", "noScale", 0},
      {"StageDisplayState", "FULL_SCREEN", "fullScreen", 0},
      {"StageDisplayState", "FULL_SCREEN_INTERACTIVE", "fullScreenInteractive", 0},
      {"StageDisplayState", "NORMAL", "normal", 0},
      {"SpreadMethod", "PAD", "pad", 0}, {"SpreadMethod", "REFLECT", "reflect", 0},
      {"SpreadMethod", "REPEAT", "repeat", 0},
      {"InterpolationMethod", "RGB", "rgb", 0}, {"InterpolationMethod", "LINEAR_RGB", "linearRGB", 0},
      {"LineScaleMode", "NORMAL", "normal", 0}, {"LineScaleMode", "VERTICAL", "vertical", 0},
      {"LineScaleMode", "HORIZONTAL", "horizontal", 0}, {"LineScaleMode", "NONE", "none", 0},
      {"CapsStyle", "ROUND", "round", 0}, {"CapsStyle", "NONE", "none", 0}, {"CapsStyle", "SQUARE", "square", 0},
      {"JointStyle", "ROUND", "round", 0}, {"JointStyle", "BEVEL", "bevel", 0}, {"JointStyle", "MITER", "miter", 0},
      {"PixelSnapping", "NEVER", "never", 0}, {"PixelSnapping", "ALWAYS", "always", 0},
      {"PixelSnapping", "AUTO", "auto", 0},
      {"TriangleCulling", "NONE", "none", 0}, {"TriangleCulling", "POSITIVE", "positive", 0},
      {"TriangleCulling", "NEGATIVE", "negative", 0},
      {"BitmapDataChannel", "RED", nullptr, 1}, {"BitmapDataChannel", "GREEN", nullptr, 2},
      {"BitmapDataChannel", "BLUE", nullptr, 4}, {"BitmapDataChannel", "ALPHA", nullptr, 8},
      {"BlendMode", "NORMAL", "normal", 0}, {"BlendMode", "LAYER", "layer", 0},
      {"BlendMode", "MULTIPLY", "multiply", 0}, {"BlendMode", "SCREEN", "screen", 0},
      {"BlendMode", "LIGHTEN", "lighten", 0}, {"BlendMode", "DARKEN", "darken", 0}, {"BlendMode", "ADD", "add", 0},
      {"BlendMode", "SUBTRACT", "subtract", 0}, {"BlendMode", "DIFFERENCE", "difference", 0},
      {"BlendMode", "INVERT", "invert", 0}, {"BlendMode", "OVERLAY", "overlay", 0},
      {"BlendMode", "HARDLIGHT", "hardlight", 0}, {"BlendMode", "ALPHA", "alpha", 0},
      {"BlendMode", "ERASE", "erase", 0}, {"BlendMode", "SHADER", "shader", 0},
      {"NativeWindowResize", "TOP", "T", 0}, {"NativeWindowResize", "LEFT", "L", 0},
      {"NativeWindowResize", "BOTTOM", "B", 0}, {"NativeWindowResize", "RIGHT", "R", 0},
      {"NativeWindowResize", "TOP_LEFT", "TL", 0}, {"NativeWindowResize", "TOP_RIGHT", "TR", 0},
      {"NativeWindowResize", "BOTTOM_LEFT", "BL", 0}, {"NativeWindowResize", "BOTTOM_RIGHT", "BR", 0},
      {"NativeWindowResize", "NONE", "", 0},
      {"NativeWindowType", "NORMAL", "normal", 0}, {"NativeWindowType", "LIGHTWEIGHT", "lightweight", 0},
      {"NativeWindowType", "UTILITY", "utility", 0},
      {"NativeWindowSystemChrome", "NONE", "none", 0}, {"NativeWindowSystemChrome", "STANDARD", "standard", 0},
      {"NativeWindowSystemChrome", "ALTERNATE", "alternate", 0},
      {"NativeWindowDisplayState", "NORMAL", "normal", 0}, {"NativeWindowDisplayState", "MAXIMIZED", "maximized", 0},
      {"NativeWindowDisplayState", "MINIMIZED", "minimized", 0},
      {"SWFVersion", "SPRAX1", nullptr, 1}, {"SWFVersion", "SPRAX2", nullptr, 2}, {"SWFVersion", "SPRAX3", nullptr, 3},
      {"SWFVersion", "SPRAX4", nullptr, 4}, {"SWFVersion", "SPRAX5", nullptr, 5}, {"SWFVersion", "SPRAX6", nullptr, 6},
      {"SWFVersion", "SPRAX7", nullptr, 7}, {"SWFVersion", "SPRAX8", nullptr, 8}, {"SWFVersion", "SPRAX9", nullptr, 9},
      {"SWFVersion", "SPRAX10", nullptr, 10},
      {"ActionScriptVersion", "ACTIONSCRIPT2", nullptr, 2}, {"ActionScriptVersion", "ACTIONSCRIPT3", nullptr, 3},
  };
  for (const Case& c : cases) {
    const std::string qualified = std::string("sprax.display.") + c.className;
    // Looking the class up by its full name also checks that it is found under sprax.display; a
    // numeric class id would not show that.
    ClassClosure* classObject = top->getClassByName(core->newStringLatin1(qualified.c_str()));
    ASSERT_NE(classObject, nullptr) << c.className;
    const Atom value = get(classObject, c.constant);
    if (c.text != nullptr) {
      // The kind is asserted first because the next line takes the atom's pointer as a String,
      // which is valid only for a non-null string atom.
      ASSERT_TRUE(atom::isNonNull(value, AtomKind::String)) << c.className << "." << c.constant;
      EXPECT_EQ(vm_test::text(atom::pointer<String>(value)), c.text) << c.className << "." << c.constant;
    } else {
      // Converted to a number before comparing, so it does not matter in which numeric form the
      // constant is stored.
      EXPECT_EQ(core->toNumber(value), double(c.number)) << c.className << "." << c.constant;
    }
  }
  // The constants cannot be assigned, and new gives an empty object.
  ClassClosure* blend = top->getClassByName(core->newStringLatin1("sprax.display.BlendMode"));
  // Any error will do here: the check is that the assignment throws, not which error it gives.
  EXPECT_TRUE(thrownBy([&] { set(blend, "NORMAL", str("x")->toAtom()); }).thrown);
  EXPECT_FALSE(thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(blend)); }).thrown);
}

}  // namespace
}  // namespace display_api_test
