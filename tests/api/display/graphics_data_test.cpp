// Graphics data: replaying fills, strokes and paths through drawGraphicsData
// gives the commands of the direct calls; strokes without a width draw no
// line; the string properties take only their names (in the constructors'
// order); paths are built command by command; the constant classes.
#include <gtest/gtest.h>

#include "tests/api/display/drawing_test_support.h"

namespace display_api_test {
namespace {

using Commands = std::vector<std::string>;

// Player class ids of the graphics data.
constexpr std::uint32_t kGradientType = 52;
constexpr std::uint32_t kGraphicsPathCommand = 53;
constexpr std::uint32_t kGraphicsPathWinding = 54;
constexpr std::uint32_t kIGraphicsData = 57;
constexpr std::uint32_t kGraphicsEndFill = 247;
constexpr std::uint32_t kGraphicsGradientFill = 255;
constexpr std::uint32_t kGraphicsPath = 256;
constexpr std::uint32_t kGraphicsShaderFill = 261;
constexpr std::uint32_t kGraphicsSolidFill = 262;
constexpr std::uint32_t kGraphicsStroke = 263;
constexpr std::uint32_t kGraphicsTrianglePath = 265;

// DrawingFixture is a base, not a member, so its helpers such as make, call and commands are used
// here unqualified.
class GraphicsDataTest : public ::testing::Test, public DrawingFixture {
 protected:
  ScriptObject* solidFill(double colour, double alpha) { return make(kGraphicsSolidFill, {num(colour), num(alpha)}); }
  // The arguments go by position: thickness, pixel hinting, scale mode, caps, joints, miter limit,
  // fill. A shorter list leaves the rest at the constructor's defaults.
  ScriptObject* stroke(std::vector<Atom> args) { return make(kGraphicsStroke, std::move(args)); }
  std::string text(Atom value) { return vm_test::text(core->atomToString(value)); }
};

TEST_F(GraphicsDataTest, ReplayGivesTheCommandsOfTheDirectCalls) {
  // The solid fill inside the stroke stands for the colour and alpha that lineStyle takes as its
  // second and third arguments.
  ScriptObject* line = stroke({num(2), atom::kFalse, str("normal")->toAtom(), str("none")->toAtom(),
                               str("round")->toAtom(), num(3), solidFill(0xFF0000, 1)->toAtom()});
  ScriptObject* fill = solidFill(0x00FF00, 0.5);
  ScriptObject* path = make(kGraphicsPath, {ints({1, 2, 2})->toAtom(), numbers({0, 0, 10, 0, 10, 10})->toAtom()});
  ScriptObject* end = make(kGraphicsEndFill);
  GraphicsObject* replayed = newGraphics();
  // The null between the fill and the path is passed over: it neither raises an error nor adds a
  // command.
  call(replayed, "drawGraphicsData",
       {objects(kIGraphicsData, {line->toAtom(), fill->toAtom(), atom::kNullObject, path->toAtom(), end->toAtom()})
            ->toAtom()});

  GraphicsObject* direct = newGraphics();
  call(direct, "lineStyle", {num(2), num(0xFF0000), num(1), atom::kFalse, str("normal")->toAtom(),
                             str("none")->toAtom(), str("round")->toAtom(), num(3)});
  call(direct, "beginFill", {num(0x00FF00), num(0.5)});
  call(direct, "drawPath", {ints({1, 2, 2})->toAtom(), numbers({0, 0, 10, 0, 10, 10})->toAtom()});
  call(direct, "endFill");
  EXPECT_EQ(commands(replayed), commands(direct));
  // Comparing with literal text as well catches a change that alters both ways of drawing alike.
  // The width 2 is 40 twips, alpha 0.5 of 25500 is 12750, and the miter limit of 3 shows as 0
  // because the joints are round.
  EXPECT_EQ(commands(replayed), (Commands{"S 40 ff0000 25500 0 140 0", "F 00ff00 12750 0", "M 0 0 1", "P", "E"}));

  // Triangles and a null vector.
  ScriptObject* triangles = make(kGraphicsTrianglePath, {numbers({0, 0, 10, 0, 0, 10})->toAtom()});
  GraphicsObject* more = newGraphics();
  call(more, "drawGraphicsData", {objects(kIGraphicsData, {triangles->toAtom()})->toAtom()});
  call(more, "drawGraphicsData", {atom::kNullObject});
  EXPECT_EQ(commands(more), (Commands{"M 0 0 1", "T"}));
}

TEST_F(GraphicsDataTest, StrokesWithoutAWidthOrAFillDrawNoLine) {
  struct Case {
    const char* name;
    std::vector<Atom> strokeArgs;
    // Set as a property after construction, so that a case can give a width without the five
    // arguments that stand between it and the fill.
    Atom fill;
    Commands expected;
  };
  // The fourth field of S marks no line. A fresh stroke has NaN thickness, so it is marked, though
  // its fill's colour is still passed; without a fill the flags are 0 too. An end fill gives no S
  // at all. The 140 in the flags comes from caps none, the stroke's default. A gradient needs two
  // commands, the line style first and then a G whose second field marks it as a line's.
  const Case cases[] = {
      {"fresh_stroke_with_a_solid_fill", {}, solidFill(0xFF, 1)->toAtom(), {"S 0 0000ff 25500 1 140 0"}},
      {"width_2_keeps_its_caps_none", {num(2)}, solidFill(0, 1)->toAtom(), {"S 40 000000 25500 0 140 0"}},
      {"no_fill_is_no_line", {num(2)}, atom::kNullObject, {"S 0 000000 25500 1 0 0"}},
      {"an_end_fill_does_nothing", {num(2)}, make(kGraphicsEndFill)->toAtom(), {}},
      {"gradient_line",
       {num(1)},
       make(kGraphicsGradientFill, {str("linear")->toAtom(), numberArray({0, 0xFFFFFF})->toAtom()})->toAtom(),
       {"S 20 000000 25500 0 140 0", "G 10 1 2 0"}},
  };
  for (const Case& c : cases) {
    ScriptObject* line = stroke(c.strokeArgs);
    set(line, "fill", c.fill);
    GraphicsObject* g = newGraphics();
    call(g, "drawGraphicsData", {objects(kIGraphicsData, {line->toAtom()})->toAtom()});
    EXPECT_EQ(commands(g), c.expected) << c.name;
  }
}

TEST_F(GraphicsDataTest, StringPropertiesTakeOnlyTheirNames) {
  struct Case {
    const char* name;
    std::uint32_t classId;
    std::vector<Atom> args;
    const char* property;  // named by the error; null: accepted
  };
  const Atom bad = str("bad")->toAtom();
  // Where bad stands in several places, the property named shows which check ran first: type, then
  // spreadMethod, then interpolationMethod, and scaleMode before caps. Winding evenodd fails for
  // its letter case alone. A null joints name is refused, whereas lineStyle takes null names as
  // defaults.
  const Case cases[] = {
      {"gradient_type", kGraphicsGradientFill, {str("conic")->toAtom()}, "type"},
      {"gradient_type_first", kGraphicsGradientFill, {bad, atom::kNullObject, atom::kNullObject, atom::kNullObject,
                                                      atom::kNullObject, bad, bad}, "type"},
      {"spread_before_interpolation", kGraphicsGradientFill, {str("radial")->toAtom(), atom::kNullObject,
                                                              atom::kNullObject, atom::kNullObject, atom::kNullObject,
                                                              bad, bad}, "spreadMethod"},
      {"spread_none_is_accepted", kGraphicsGradientFill, {str("radial")->toAtom(), atom::kNullObject,
                                                          atom::kNullObject, atom::kNullObject, atom::kNullObject,
                                                          str("none")->toAtom()}, nullptr},
      {"interpolation", kGraphicsGradientFill, {str("linear")->toAtom(), atom::kNullObject, atom::kNullObject,
                                                atom::kNullObject, atom::kNullObject, str("pad")->toAtom(), bad},
       "interpolationMethod"},
      {"winding", kGraphicsPath, {atom::kNullObject, atom::kNullObject, str("evenodd")->toAtom()}, "winding"},
      {"culling", kGraphicsTrianglePath, {atom::kNullObject, atom::kNullObject, atom::kNullObject, bad}, "culling"},
      {"scale_mode_before_caps", kGraphicsStroke, {num(1), atom::kFalse, bad, bad}, "scaleMode"},
      {"caps", kGraphicsStroke, {num(1), atom::kFalse, str("none")->toAtom(), str("butt")->toAtom()}, "caps"},
      {"joints", kGraphicsStroke, {num(1), atom::kFalse, str("none")->toAtom(), str("square")->toAtom(), bad},
       "joints"},
      {"null_joints", kGraphicsStroke, {num(1), atom::kFalse, str("none")->toAtom(), str("square")->toAtom(),
                                        atom::kNullString}, "joints"},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrownBy([&] { static_cast<void>(make(c.classId, c.args)); });
    if (c.property == nullptr) {
      EXPECT_FALSE(e.thrown) << c.name << ": " << e.message;
      continue;
    }
    EXPECT_EQ(e.id, 2008) << c.name;
    EXPECT_EQ(e.className, "ArgumentError") << c.name;
    // All the refusals share id 2008, so only the property name in the message tells which check
    // fired.
    EXPECT_NE(e.message.find(c.property), std::string::npos) << c.name << ": " << e.message;
  }

  // A setter stores only after its check; the getter reads what is stored.
  ScriptObject* fill = make(kGraphicsGradientFill);
  EXPECT_EQ(text(get(fill, "type")), "linear");
  EXPECT_EQ(text(get(fill, "spreadMethod")), "pad");
  set(fill, "spreadMethod", str("repeat")->toAtom());
  // The stored repeat differs from the default pad, so a refused set that fell back to the default
  // would show in the next read.
  EXPECT_EQ(thrownBy([&] { set(fill, "spreadMethod", str("wrap")->toAtom()); }).id, 2008);
  EXPECT_EQ(text(get(fill, "spreadMethod")), "repeat");
  ScriptObject* fresh = stroke({});
  EXPECT_EQ(text(get(fresh, "caps")), "none") << "a stroke's own default, unlike lineStyle's";
  // NaN is unequal to itself, so isnan is needed. This unset thickness is what makes a fresh
  // stroke no line in the test above.
  EXPECT_TRUE(std::isnan(getNumber(fresh, "thickness")));

  // The gradient's matrix argument must be a Matrix.
  const vm_test::ThrownError matrix = thrownBy([&] {
    // A Shape fails at the conversion to the parameter's type, so the error is a TypeError and not
    // the ArgumentError of the name checks.
    static_cast<void>(make(kGraphicsGradientFill, {str("linear")->toAtom(), atom::kNullObject, atom::kNullObject,
                                                   atom::kNullObject, newShape()->toAtom()}));
  });
  EXPECT_EQ(matrix.className, "TypeError");
  EXPECT_EQ(matrix.id, 1034);
}

TEST_F(GraphicsDataTest, PathsAreBuiltCommandByCommand) {
  ScriptObject* path = make(kGraphicsPath);
  EXPECT_EQ(get(path, "commands"), atom::kNullObject);
  call(path, "wideLineTo", {num(5), num(6)});
  // Fetched only after the first call, because commands is null on a new path. The pointers are
  // then kept, so the counts below also show that later calls append to the same vectors.
  auto* commands = atom::pointer<IntVectorObject>(get(path, "commands"));
  auto* data = atom::pointer<DoubleVectorObject>(get(path, "data"));
  ASSERT_EQ(commands->length(), 1u);
  EXPECT_EQ(commands->elementAt(0), 5);
  ASSERT_EQ(data->length(), 4u);
  // The wide form writes two zeros before the point, so that one command takes four numbers like a
  // curve.
  EXPECT_EQ((std::vector<double>{data->elementAt(0), data->elementAt(1), data->elementAt(2), data->elementAt(3)}),
            (std::vector<double>{0, 0, 5, 6}));
  call(path, "moveTo", {num(1), num(2)});
  call(path, "curveTo", {num(3), num(4), num(5), num(6)});
  call(path, "wideMoveTo", {num(7), num(8)});
  call(path, "lineTo", {num(9), num(10)});
  EXPECT_EQ(commands->length(), 5u);
  EXPECT_EQ(commands->elementAt(2), 3);
  EXPECT_EQ(commands->elementAt(3), 4);
  // 4 for wideLineTo, 2 for moveTo, 4 for curveTo, 4 for wideMoveTo and 2 for lineTo.
  EXPECT_EQ(data->length(), 16u);
  EXPECT_EQ(data->elementAt(15), 10);
}

TEST_F(GraphicsDataTest, AnErrorPartWayThroughKeepsWhatWasDrawnBefore) {
  ScriptObject* shaderFill = make(kGraphicsShaderFill, {make(218)->toAtom()});
  GraphicsObject* g = newGraphics();
  const vm_test::ThrownError e = thrownBy([&] {
    call(g, "drawGraphicsData",
         {objects(kIGraphicsData, {solidFill(0xFF, 1)->toAtom(), shaderFill->toAtom(), make(kGraphicsEndFill)->toAtom()})
              ->toAtom()});
  });
  EXPECT_EQ(e.id, 2171) << "a Shader made without byte code has no data";
  // The fill before the failing element stays, and the end fill after it is not reached: there is
  // no rollback and no E.
  EXPECT_EQ(commands(g), (Commands{"F 0000ff 25500 0"}));
}

TEST_F(GraphicsDataTest, ConstantClassesHoldTheirValues) {
  // The number that wideLineTo appended above. Integers are compared as atoms, names by their
  // text, so that two strings with equal letters need not be one object.
  EXPECT_EQ(get(cls(kGraphicsPathCommand), "WIDE_LINE_TO"), core->intToAtom(5));
  EXPECT_EQ(get(cls(kGraphicsPathCommand), "NO_OP"), core->intToAtom(0));
  EXPECT_EQ(text(get(cls(kGraphicsPathWinding), "NON_ZERO")), "nonZero");
  EXPECT_EQ(text(get(cls(kGradientType), "RADIAL")), "radial");
}

}  // namespace
}  // namespace display_api_test
