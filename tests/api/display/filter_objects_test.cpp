// The classes of sprax.filters: construction and defaults, the conversions
// and limits of their properties, the gradient stops, clone, the shader
// filter's shader and extensions, the constants classes, and filters handed
// to a display object and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/display/bitmap_data_object.h"
#include "api/display/filter_objects.h"
#include "api/display/shader_objects.h"
#include "render/shaders/shader_program.h"
#include "render/surface/cached_surface.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/render/shaders/shader_assembler.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace display_api_test {
namespace filter_objects_test {

// Ids that make() and cls() use to look up a player class, so each number has to match the class
// table the fixture loads. The quality and type ids are passed to cls() for their static
// constants, and the byte array id supplies the constructor argument of a shader.
enum FilterClassId : std::uint32_t {
  kBitmapFilterId = 33,
  kBitmapFilterQualityId = 101,
  kBitmapFilterTypeId = 102,
  kBevelId = 291,
  kBlurId = 292,
  kColorMatrixId = 293,
  kConvolutionId = 294,
  kDisplacementMapId = 295,
  kDropShadowId = 296,
  kGlowId = 297,
  kGradientBevelId = 298,
  kGradientGlowId = 299,
  kShaderFilterId = 300,
  kByteArrayId = 304,
};

// Joins the gtest case to the drawing fixture and adds helpers that turn script results into plain
// strings and vectors, so that a failed EXPECT_EQ prints readable values.
class FilterObjectsTest : public ::testing::Test, public DrawingFixture {
 protected:
  // Folds the class and id of a thrown error into one string such as "ArgumentError 2008", or
  // "none" if nothing was thrown, so one comparison covers all three facts. The message is left
  // out; tests that check it call thrownBy themselves.
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  std::string text(Atom value) { return vm_test::text(core->atomToString(value)); }
  // The value has to be an Array, because the asArray result is used unchecked. Elements go
  // through toNumber, so the comparison is by numeric value and not by how the atom stores it.
  std::vector<double> numbersOf(Atom array) {
    std::vector<double> out;
    ArrayObject* a = top->asArray(array);
    for (std::uint32_t i = 0; i < a->getLength(); ++i) out.push_back(core->toNumber(a->getUintProperty(i)));
    return out;
  }
  // Reads the name from the object's runtime traits, so it tells the script class apart even where
  // the C++ pointer is only a ScriptObject.
  std::string classNameOf(ScriptObject* o) { return vm_test::text(o->vtable()->traits()->name()); }
};

TEST_F(FilterObjectsTest, BitmapFilterCannotBeConstructed) {
  const vm_test::ThrownError e = thrownBy([&] { make(kBitmapFilterId); });
  EXPECT_EQ(e.className + " " + std::to_string(e.id), "ArgumentError 2012");
  EXPECT_NE(e.message.find("BitmapFilter$"), std::string::npos) << e.message;
}

TEST_F(FilterObjectsTest, ConstructorsApplyDefaultsAndLimits) {
  ScriptObject* glow = make(kGlowId);
  EXPECT_EQ(getNumber(glow, "color"), 0xFF0000);
  EXPECT_EQ(getNumber(glow, "alpha"), 1.0);
  EXPECT_EQ(getNumber(glow, "blurX"), 6.0);
  EXPECT_EQ(getNumber(glow, "blurY"), 6.0);
  EXPECT_EQ(getNumber(glow, "strength"), 2.0);
  EXPECT_EQ(getNumber(glow, "quality"), 1.0);

  // Constructor arguments are limited like assigned ones: 300 comes back as 255, -1 as 0, and a
  // quality of 99 as 15.
  ScriptObject* blur = make(kBlurId, {num(300), num(-1), num(99)});
  EXPECT_EQ(getNumber(blur, "blurX"), 255.0);
  EXPECT_EQ(getNumber(blur, "blurY"), 0.0);
  EXPECT_EQ(getNumber(blur, "quality"), 15.0);

  ScriptObject* map = make(kDisplacementMapId);
  EXPECT_EQ(text(get(map, "mode")), "wrap");
  ScriptObject* point = atom::pointer<ScriptObject>(get(map, "mapPoint"));
  EXPECT_EQ(getNumber(point, "x"), 0.0);
  EXPECT_EQ(getNumber(point, "y"), 0.0);
  // The mode is the seventh argument, hence the fillers before it. Matching is case-sensitive, so
  // "CLAMP" is refused although "clamp" is a valid mode.
  EXPECT_EQ(errorOf([&] { make(kDisplacementMapId, {atom::kNullObject, atom::kNullObject, num(0), num(0), num(0),
                                                     num(0), str("CLAMP")->toAtom()}); }),
            "ArgumentError 2008");

  // Four rows of five values; the ones stand at indexes 0, 6, 12 and 18, the diagonal of the first
  // four columns.
  const std::vector<double> identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(numbersOf(get(make(kColorMatrixId), "matrix")), identity);
  EXPECT_EQ(numbersOf(get(make(kConvolutionId), "matrix")), std::vector<double>{});
  ScriptObject* bevel = make(kBevelId);
  EXPECT_EQ(text(get(bevel, "type")), "inner");
  EXPECT_EQ(getNumber(bevel, "highlightColor"), 0xFFFFFF);
}

TEST_F(FilterObjectsTest, DropShadowPropertiesConvertAndLimit) {
  ScriptObject* f = make(kDropShadowId);
  struct Case {
    const char* property;
    double value;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Angles keep the signed remainder of 360, so 450 gives 90 but -90 stays -90. Alpha is held in
  // steps of 1/255, cut down: 0.5 * 255 = 127.5 becomes 127. Strength is held in steps of 1/256:
  // 1.3 * 256 = 332.8 becomes 332, which reads as 1.296875. Distance may be negative.
  const Case cases[] = {
      {"angle", 450, 90},        {"angle", -90, -90},     {"angle", 720.5, 0.5},
      {"alpha", 0.5, 127 / 255.0}, {"alpha", -1, 0},       {"alpha", 2, 1},
      {"alpha", nan, 0},         {"blurX", 300, 255},     {"blurX", -3, 0},
      {"quality", 20, 15},       {"quality", -1, 0},      {"strength", 255.5, 255},
      {"strength", 1.3, 1.296875}, {"strength", nan, 0},  {"distance", -5, -5},
  };
  // One filter takes all the cases in order. The NaN alpha follows an alpha of 1, so reading 0
  // shows that NaN was stored as 0 and not ignored.
  for (const Case& c : cases) {
    set(f, c.property, num(c.value));
    EXPECT_DOUBLE_EQ(getNumber(f, c.property), c.expected) << c.property << " = " << c.value;
  }
  set(f, "blurY", num(nan));
  // Unlike alpha and strength, a NaN blur is not turned into 0 but reads back as NaN.
  EXPECT_TRUE(std::isnan(getNumber(f, "blurY")));
  set(f, "alpha", num(0.5));
  set(f, "color", num(0xAB123456));
  // Alpha is set to 0.5 first, so that a color setter taking 0xAB as alpha would show up in the
  // next check as 171/255 instead of 127/255.
  EXPECT_EQ(getNumber(f, "color"), 0x123456) << "the top byte is not the alpha";
  EXPECT_DOUBLE_EQ(getNumber(f, "alpha"), 127 / 255.0);
  set(f, "hideObject", atom::kTrue);
  EXPECT_EQ(get(f, "hideObject"), atom::kTrue);
  // The engine filter keeps the opposite of the script property: hideObject true means that the
  // source is not composited.
  EXPECT_FALSE(static_cast<DropShadowFilter*>(static_cast<BitmapFilterObject*>(f)->getSurfaceFilter())->m_compositeSource);

  ScriptObject* bevel = make(kBevelId);
  // An unknown type raises no error and reads back as "full", whereas null is refused with 2007.
  // The displacement map's mode differs: there an unknown string throws.
  for (const char* type : {"outer", "full", "nonsense"}) {
    set(bevel, "type", str(type)->toAtom());
    EXPECT_EQ(text(get(bevel, "type")), std::string(type) == "outer" ? "outer" : "full") << type;
  }
  EXPECT_EQ(errorOf([&] { set(bevel, "type", atom::kNullString); }), "TypeError 2007");
}

TEST_F(FilterObjectsTest, GradientStops) {
  ScriptObject* glow = make(kGradientGlowId);
  std::vector<Atom> twenty;
  // Four more than the 16 stops a gradient filter holds; the excess is dropped without an error.
  for (int i = 0; i < 20; ++i) twenty.push_back(num(i));
  set(glow, "colors", array(twenty)->toAtom());
  EXPECT_EQ(numbersOf(get(glow, "colors")).size(), 16u);

  ScriptObject* g = make(kGradientGlowId);
  set(g, "colors", numberArray({0xFF0000, 0x00FF00})->toAtom());
  // Assigning colors alone sets the stop count to two, and stops not used before start with alpha
  // 0.
  EXPECT_EQ(numbersOf(get(g, "alphas")), (std::vector<double>{0, 0})) << "transparent until alphas come";
  set(g, "alphas", numberArray({1})->toAtom());
  EXPECT_EQ(numbersOf(get(g, "alphas")), (std::vector<double>{1, 1})) << "a missing alpha is 255";
  set(g, "ratios", numberArray({300})->toAtom());
  // One assignment shows two effects: 300 is limited to 255, and the single ratio cuts the stop
  // count from two to one for all three arrays.
  EXPECT_EQ(numbersOf(get(g, "ratios")), std::vector<double>{255});
  EXPECT_EQ(numbersOf(get(g, "colors")), std::vector<double>{0xFF0000}) << "ratios lowered the count";
  set(g, "colors", numberArray({0x0000FF, 0xFFFFFFFF})->toAtom());
  // Colors keep their low 24 bits, so 0xFFFFFFFF reads as 0xFFFFFF. The two entries also raise the
  // count from one back to two.
  EXPECT_EQ(numbersOf(get(g, "colors")), (std::vector<double>{0x0000FF, 0xFFFFFF}));
  EXPECT_EQ(numbersOf(get(g, "alphas")), (std::vector<double>{1, 1})) << "returning stops keep their alpha";

  // thrownBy is used in place of errorOf because the message must name the parameter, which the id
  // alone does not tell.
  const vm_test::ThrownError ratios = thrownBy([&] { set(g, "ratios", atom::kNullObject); });
  EXPECT_EQ(ratios.id, 2007);
  EXPECT_NE(ratios.message.find("ratios"), std::string::npos);
  const vm_test::ThrownError colors = thrownBy([&] { set(g, "colors", atom::kNullObject); });
  EXPECT_NE(colors.message.find("colors Array"), std::string::npos) << colors.message;
}

TEST_F(FilterObjectsTest, MatrixFilters) {
  // A short matrix is filled up with zeros, not with the identity: {2} gives a 2 followed by
  // nineteen zeros.
  ScriptObject* cm = make(kColorMatrixId, {numberArray({2})->toAtom()});
  std::vector<double> expected(20, 0.0);
  expected[0] = 2;
  EXPECT_EQ(numbersOf(get(cm, "matrix")), expected);
  set(cm, "matrix", numberArray({0.1})->toAtom());
  // Elements are stored in single precision, so 0.1 reads back as the nearest float widened to
  // double.
  EXPECT_EQ(numbersOf(get(cm, "matrix"))[0], 0.10000000149011612);
  EXPECT_EQ(errorOf([&] { set(cm, "matrix", atom::kNullObject); }), "TypeError 2007");

  ScriptObject* conv = make(kConvolutionId, {num(3), num(3), numberArray({1, 2, 3, 4, 5, 6, 7, 8, 9})->toAtom()});
  set(conv, "matrixX", num(2));
  // Two columns by three rows need only six values, yet all nine are still returned: shrinking a
  // dimension does not cut the matrix.
  EXPECT_EQ(numbersOf(get(conv, "matrix")).size(), 9u);
  set(conv, "matrixX", num(4));
  // Four by three needs twelve values, so three zeros are appended. The old values keep their flat
  // order and are not laid out again by row, so 4 moves from the start of the second row to the
  // end of the first.
  EXPECT_EQ(numbersOf(get(conv, "matrix")), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  // Dimensions are cut to whole numbers and limited to 0 through 15.
  for (auto [value, read] : {std::pair{2.9, 2.0}, {-1.0, 0.0}, {40.0, 15.0}}) {
    set(conv, "matrixX", num(value));
    EXPECT_EQ(getNumber(conv, "matrixX"), read) << value;
  }
}

TEST_F(FilterObjectsTest, AConvolutionMatrixGrownByAnElementsConversionTakesTheValues) {
  // A one by one matrix, so exactly one element is in place when the assignment below begins.
  ScriptObject* conv = make(kConvolutionId, {num(1), num(1), numberArray({5})->toAtom()});
  // The element's valueOf grows the matrix while the new one is read.
  ArrayObject* element = numberArray({});
  set(element, "valueOf", listener(1)->toAtom());
  // Runs inside the assignment to matrix, when the first element is converted to a number. It
  // grows the matrix from 1 to 15 * 15 = 225 elements, so the setter cannot rely on storage it
  // looked up before the conversion.
  events_support::g_listenerHook = [&](int, EventObject*) {
    set(conv, "matrixX", num(15));
    set(conv, "matrixY", num(15));
  };
  // The 0 only holds the place for the element object set on the next line, as numberArray takes
  // plain numbers. The 7 after it is beyond the single element counted at the start and must not
  // appear in the result.
  ArrayObject* values = numberArray({0, 7});
  values->setUintProperty(0, element->toAtom());
  set(conv, "matrix", values->toAtom());
  const std::vector<double> read = numbersOf(get(conv, "matrix"));
  ASSERT_EQ(read.size(), 225u);
  EXPECT_TRUE(std::isnan(read[0])) << "valueOf gave undefined";
  EXPECT_EQ(read[1], 0.0) << "only the one element the matrix had when the array was read";
}

TEST_F(FilterObjectsTest, DisplacementMapProperties) {
  ScriptObject* map = make(kDisplacementMapId);
  set(map, "mode", str("clamp")->toAtom());
  EXPECT_EQ(text(get(map, "mode")), "clamp");
  EXPECT_EQ(errorOf([&] { set(map, "mode", str("CLAMP")->toAtom()); }), "ArgumentError 2008");
  // The refused mode left the earlier one in place.
  EXPECT_EQ(text(get(map, "mode")), "clamp");
  set(map, "mapPoint", point(1.9, -1.9)->toAtom());
  // Coordinates are cut toward zero: -1.9 becomes -1, where rounding down would give -2.
  ScriptObject* p = atom::pointer<ScriptObject>(get(map, "mapPoint"));
  EXPECT_EQ(getNumber(p, "x"), 1.0);
  EXPECT_EQ(getNumber(p, "y"), -1.0);
  set(map, "scaleX", num(1e6));
  EXPECT_EQ(getNumber(map, "scaleX"), 65535.0);
  set(map, "scaleY", num(-1e6));
  EXPECT_EQ(getNumber(map, "scaleY"), -65535.0);
  EXPECT_EQ(errorOf([&] { set(map, "mapPoint", atom::kNullObject); }), "TypeError 2007");
}

// The map is the bitmap's pixel store, shared: each read wraps it in a new
// BitmapData, a change through any of them reaches the others and the
// filter, and clone shares it too.
TEST_F(FilterObjectsTest, DisplacementMapBitmapsShareThePixelStore) {
  auto bitmap = [&](std::uint32_t fill) {
    return static_cast<BitmapDataObject*>(
        make(BitmapDataObject::kPlayerClassId, {core->intToAtom(3), core->intToAtom(2), atom::kFalse, num(fill)}));
  };
  // A filter built without a map reads null, but null cannot be assigned: that throws 2007, and an
  // object of another class throws 1034.
  auto* none = static_cast<DisplacementMapFilterObject*>(make(kDisplacementMapId));
  EXPECT_EQ(get(none, "mapBitmap"), atom::kNullObject);
  EXPECT_EQ(errorOf([&] { set(none, "mapBitmap", atom::kNullObject); }), "TypeError 2007");
  EXPECT_EQ(errorOf([&] { set(none, "mapBitmap", point(0, 0)->toAtom()); }), "TypeError 1034");

  BitmapDataObject* first = bitmap(0xFF808080);
  auto* filter = static_cast<DisplacementMapFilterObject*>(make(kDisplacementMapId, {first->toAtom()}));
  // This reference is used again after mapBitmap is assigned, so the test relies on the setter
  // changing the same engine filter in place.
  auto& engine = static_cast<DisplacementMapFilter&>(*filter->getSurfaceFilter());
  EXPECT_EQ(engine.mapBitmap(), first->surface()) << "from the constructor";
  auto* readOnce = atom::pointer<BitmapDataObject>(get(filter, "mapBitmap"));
  auto* readTwice = atom::pointer<BitmapDataObject>(get(filter, "mapBitmap"));
  ASSERT_NE(readOnce, nullptr);
  EXPECT_NE(readOnce, readTwice);
  EXPECT_NE(readOnce, first);
  EXPECT_EQ(readOnce->surface(), first->surface());
  call(readOnce, "setPixel32", {core->intToAtom(1), core->intToAtom(1), num(0xFFFF0000)});
  EXPECT_EQ(core->toUint32(call(first, "getPixel32", {core->intToAtom(1), core->intToAtom(1)})), 0xFFFF0000u);
  // Fills the cached range first; otherwise the later check that a new map clears m_rangeValid
  // would prove nothing.
  engine.computeRange();
  ASSERT_TRUE(engine.m_rangeValid);
  auto* copy = static_cast<DisplacementMapFilterObject*>(atom::pointer<ScriptObject>(call(filter, "clone")));
  EXPECT_EQ(static_cast<DisplacementMapFilter&>(*copy->getSurfaceFilter()).mapBitmap(), first->surface());

  BitmapDataObject* second = bitmap(0xFF000000);
  set(filter, "mapBitmap", second->toAtom());
  EXPECT_EQ(engine.mapBitmap(), second->surface());
  EXPECT_FALSE(engine.m_rangeValid) << "a new map has its own range";
  // The clone shares the pixel store but not the choice of map, so giving the original a new map
  // leaves the clone on the first one.
  EXPECT_EQ(static_cast<DisplacementMapFilter&>(*copy->getSurfaceFilter()).mapBitmap(), first->surface());
  // A disposed bitmap's store stays shared, without pixels: no map to read.
  call(second, "dispose");
  auto* disposed = atom::pointer<BitmapDataObject>(get(filter, "mapBitmap"));
  EXPECT_EQ(errorOf([&] { get(disposed, "width"); }), "ArgumentError 2015");
}

TEST_F(FilterObjectsTest, CloneMakesTheDeclaringClassWithEqualValues) {
  // Arguments are distance, angle, colors, alphas and ratios. All differ from one another, so a
  // clone that mixed up two fields would fail.
  ScriptObject* g = make(kGradientGlowId, {num(2), num(30), numberArray({0xFF, 0xFF00})->toAtom(),
                                           numberArray({0.5, 1})->toAtom(), numberArray({0, 255})->toAtom()});
  ScriptObject* copy = atom::pointer<ScriptObject>(call(g, "clone"));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, g);
  EXPECT_EQ(classNameOf(copy), "GradientGlowFilter");
  for (const char* arrayProperty : {"colors", "alphas", "ratios"}) {
    EXPECT_EQ(numbersOf(get(copy, arrayProperty)), numbersOf(get(g, arrayProperty))) << arrayProperty;
  }
  EXPECT_DOUBLE_EQ(getNumber(copy, "angle"), 30.0);
  ScriptObject* blur = make(kBlurId, {num(7), num(9), num(3)});
  ScriptObject* blurCopy = atom::pointer<ScriptObject>(call(blur, "clone"));
  EXPECT_EQ(getNumber(blurCopy, "blurY"), 9.0);
  EXPECT_EQ(getNumber(blurCopy, "quality"), 3.0);
  // A shader filter is the exception: its clone call returns null instead of a copy.
  EXPECT_EQ(call(make(kShaderFilterId), "clone"), atom::kNullObject);
}

TEST_F(FilterObjectsTest, ConstantsClasses) {
  // Constants are read from the class itself, without an instance. Comparing atoms also checks
  // that HIGH is stored as an int.
  EXPECT_EQ(get(cls(kBitmapFilterQualityId), "HIGH"), core->intToAtom(3));
  EXPECT_EQ(text(get(cls(kBitmapFilterTypeId), "FULL")), "full");
}

TEST_F(FilterObjectsTest, ShaderFilterShaderAndExtensions) {
  ScriptObject* f = make(kShaderFilterId);
  EXPECT_EQ(get(f, "shader"), atom::kNullObject);
  EXPECT_EQ(errorOf([&] { set(f, "shader", atom::kNullObject); }), "TypeError 2007");
  // A Shader made without byte code cannot be assigned either, and it fails with a different error
  // from null.
  EXPECT_EQ(errorOf([&] { set(f, "shader", make(ShaderObject::kPlayerClassId)->toAtom()); }), "ArgumentError 2171");
  set(f, "leftExtension", num(4));
  set(f, "rightExtension", num(10));
  EXPECT_EQ(getNumber(f, "leftExtension"), 4.0);
  EXPECT_EQ(getNumber(f, "rightExtension"), 10.0);
  EXPECT_EQ(errorOf([&] { set(f, "topExtension", num(-1)); }), "RangeError 2006");
  EXPECT_EQ(getNumber(f, "topExtension"), 0.0);
  // The script properties reach the engine filter as whole numbers, and the refused topExtension
  // before this did not disturb them.
  const ShaderFilter& engine = static_cast<ShaderFilterObject*>(f)->engine();
  EXPECT_EQ(engine.m_leftExtension, 4);
  EXPECT_EQ(engine.m_rightExtension, 10);
}

TEST_F(FilterObjectsTest, FiltersOnADisplayObjectAreCopies) {
  ShapeObject* s = newShape();
  ScriptObject* shadow = make(kDropShadowId, {num(6)});
  ScriptObject* bevel = make(kGradientBevelId);
  set(s, "filters", array({shadow->toAtom(), bevel->toAtom()})->toAtom());
  set(shadow, "distance", num(20));
  ArrayObject* first = top->asArray(get(s, "filters"));
  ArrayObject* second = top->asArray(get(s, "filters"));
  ASSERT_EQ(first->getLength(), 2u);
  ScriptObject* readShadow = atom::pointer<ScriptObject>(first->getUintProperty(0));
  EXPECT_EQ(getNumber(readShadow, "distance"), 6.0) << "the old value until filters is assigned again";
  // Each read of filters builds new filter objects, so two reads never hand out the same one.
  EXPECT_NE(readShadow, atom::pointer<ScriptObject>(second->getUintProperty(0)));
  EXPECT_EQ(classNameOf(atom::pointer<ScriptObject>(first->getUintProperty(1))), "GradientBevelFilter");
  set(readShadow, "distance", num(1));
  // Changing a filter that was read back does not reach the display object; the next read still
  // gives 6.
  EXPECT_EQ(getNumber(atom::pointer<ScriptObject>(top->asArray(get(s, "filters"))->getUintProperty(0)), "distance"),
            6.0);
  set(s, "filters", array({shadow->toAtom()})->toAtom());
  // Assigning again copies the filter's current state, so the distance of 20 set earlier takes
  // effect only now.
  EXPECT_EQ(getNumber(atom::pointer<ScriptObject>(top->asArray(get(s, "filters"))->getUintProperty(0)), "distance"),
            20.0);
}

// A refused assignment keeps the filters before the bad element as a
// proper list: drawn (the object caches as a bitmap), and assigning the
// same list again keeps it so.
TEST_F(FilterObjectsTest, FiltersKeptByARefusedAssignmentAreInForce) {
  ShapeObject* s = newShape();
  ScriptObject* shadow = make(kDropShadowId, {num(6)});
  // The first element is good and the second is a number, so the assignment throws after one
  // filter has been taken.
  EXPECT_EQ(errorOf([&] { set(s, "filters", array({shadow->toAtom(), num(1)})->toAtom()); }), "ArgumentError 2005");
  const auto inForce = [&](const char* when) {
    EXPECT_EQ(top->asArray(get(s, "filters"))->getLength(), 1u) << when;
    // The test never sets cacheAsBitmap; it reads true because a filter is in force.
    EXPECT_EQ(get(s, "cacheAsBitmap"), atom::kTrue) << when;
    const coreplayer::Surface* surface = s->node()->drawSurface();
    // Inside a lambda ASSERT_NE leaves only the lambda, which is enough to protect the surface
    // access below it.
    ASSERT_NE(surface, nullptr) << when;
    EXPECT_NE(surface->m_state.mode & coreplayer::Surface::kModeFilters, 0u) << when;
  };
  inForce("after the refusal");
  set(s, "filters", array({shadow->toAtom()})->toAtom());
  inForce("after the same list again");
}

TEST_F(FilterObjectsTest, ShaderFiltersNeedAProgram) {
  ShapeObject* s = newShape();
  ScriptObject* none = make(kShaderFilterId);
  EXPECT_EQ(errorOf([&] { set(s, "filters", array({none->toAtom()})->toAtom()); }), "ArgumentError 2171");
  ScriptObject* shader = make(ShaderObject::kPlayerClassId, {make(kByteArrayId)->toAtom()});
  // The constructor accepts a shader whose byte array is empty; the refusal, with 2004, comes only
  // when the filter is assigned to a display object.
  ScriptObject* untranslated = make(kShaderFilterId, {shader->toAtom()});
  EXPECT_EQ(errorOf([&] { set(s, "filters", array({untranslated->toAtom()})->toAtom()); }), "ArgumentError 2004");
  // With a program (a test's stand-in for a translator) the filter is taken
  // and reads back with its shader.
  ShaderProgram* program =
      shader_test::makeProgram(shader_test::Assembler(3).coordX(0).output(0).nextGroup().finish());
  // The program is attached to the shader's data after the filter was built. The filter refers to
  // that same shader, so it needs no new assignment to become usable.
  atom::pointer<ShaderDataObject>(get(shader, "data"))->attachProgramForTesting(program);
  // Gives up the test's own reference; the shader data has to hold one of its own, because the
  // program is still needed by the assignment below.
  program->release();
  set(untranslated, "leftExtension", num(3));
  set(s, "filters", array({untranslated->toAtom()})->toAtom());
  ScriptObject* read = atom::pointer<ScriptObject>(top->asArray(get(s, "filters"))->getUintProperty(0));
  EXPECT_EQ(classNameOf(read), "ShaderFilter");
  // The filter read back is a copy, but its shader is the very same script object.
  EXPECT_EQ(get(read, "shader"), shader->toAtom());
  EXPECT_EQ(getNumber(read, "leftExtension"), 3.0);
}

}  // namespace filter_objects_test
}  // namespace display_api_test
