// The drawing API: the Graphics of shapes and sprites, the commands each
// native appends (rounded rectangles against command lists worked out by
// hand), its conversions (line widths, alphas, gradient stops and flags),
// its errors and what they leave, paths and triangles, copyFrom, the refused
// shader fills, and a script-drawn shape rendered through the display list
// against a golden image.
#include <gtest/gtest.h>

#include <limits>

#include "api/display/shader_objects.h"
#include "render/gpu/canvas.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"

namespace display_api_test {
namespace {

using Commands = std::vector<std::string>;

// Adds nothing to DrawingFixture but the GoogleTest base that TEST_F needs. The tests read a
// drawing as text, one string for each command: a letter, then its fields, with coordinates in
// twips, twenty to the pixel. A list grows with each drawing call, so a test either makes a new
// Graphics or calls clear before it compares another shape.
class GraphicsTest : public ::testing::Test, public DrawingFixture {};

TEST_F(GraphicsTest, EachShapeAndSpriteHasOneGraphicsThatOnlyThePlayerMakes) {
  ShapeObject* shape = newShape();
  const Atom first = get(shape, "graphics");
  EXPECT_EQ(get(shape, "graphics"), first) << "the same object on every read";
  SpriteObject* sprite = newSprite();
  const Atom other = get(sprite, "graphics");
  EXPECT_NE(other, first);
  auto* g = atom::pointer<GraphicsObject>(first);
  // The Graphics draws into the node of its owner, so what it appends is found again through the
  // shape's or the sprite's node.
  EXPECT_EQ(g->node(), shape->node());
  EXPECT_EQ(atom::pointer<GraphicsObject>(other)->node(), sprite->node());
  // Drawing shows in its own shape only.
  call(g, "drawRect", {num(0), num(0), num(10), num(10)});
  // The list is made by the first drawing call. The sprite's graphics was read too, yet its node
  // still has none.
  EXPECT_NE(shape->node()->drawingCommands(), nullptr);
  EXPECT_EQ(sprite->node()->drawingCommands(), nullptr);

  const vm_test::ThrownError e = thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(cls(49))); });
  EXPECT_EQ(e.id, 2012);
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_NE(e.message.find("Graphics"), std::string::npos) << e.message;
}

// Worked out by hand in twips: a 2000 x 1000 rectangle with corners of
// radius 200, control points at 200 / cos 22.5 (x cos 22.5 = 200, x sin
// 22.5 = 82.84) and anchors at 200 cos 45 = 141.42, each rounded.
TEST_F(GraphicsTest, RoundedRectanglesAppendTheirCurvesInOrder) {
  GraphicsObject* g = newGraphics();
  // The last argument is the full width of a corner, so 20 pixels mean a radius of 10, or 200
  // twips. The corner's height is left out and follows the width.
  call(g, "drawRoundRect", {num(0), num(0), num(100), num(50), num(20)});
  // The walk starts on the right side where the lower corner begins, at 1000 - 200 = 800, and goes
  // round by the bottom, the left and the top. Each corner takes two curves: the first has its
  // control point at 800 + 82.84, rounded to 883, and its anchor at 1800 + 141.42 and 800 +
  // 141.42, rounded to 1941 and 941.
  const Commands circular = {
      "M 2000 800 0",          "C 2000 883 1941 941", "C 1883 1000 1800 1000", "L 200 1000 1",
      "C 117 1000 59 941",     "C 0 883 0 800",       "L 0 200 1",             "C 0 117 59 59",
      "C 117 0 200 0",         "L 1800 0 1",          "C 1883 0 1941 59",      "C 2000 117 2000 200",
      "L 2000 800 1",
  };
  EXPECT_EQ(commands(g), circular);

  // Top-left and top-right of 80 and 40 exceed the top side: both become 50.
  // The top side has no length left and is not drawn; P = 1 - cos 45 and
  // Q = 2P of the radius 1000 place the corner points.
  call(g, "clear");
  call(g, "drawRoundRectComplex", {num(0), num(0), num(100), num(100), num(80), num(40), num(0), num(0)});
  // P is 0.2929 and Q 0.5858, so the left corner passes through (293, 293) with controls at 586.
  // The right corner mirrors it: 2000 - 586 = 1414 and 2000 - 293 = 1707. The two lower radii are
  // 0 and add no curve.
  const Commands complex = {
      "M 2000 2000 0",  "L 0 2000 1",          "L 0 1000 1",          "C 0 586 293 293",
      "C 586 0 1000 0", "C 1414 0 1707 293", "C 2000 586 2000 1000", "L 2000 2000 1",
  };
  EXPECT_EQ(commands(g), complex);

  // An ellipse width of 0 makes square corners: from the bottom-right
  // corner, clockwise on screen, as drawRect goes.
  call(g, "clear");
  call(g, "drawRoundRect", {num(0), num(0), num(100), num(50), num(0), num(30)});
  const Commands square = {"M 2000 1000 0", "L 0 1000 1", "L 0 0 1", "L 2000 0 1", "L 2000 1000 1"};
  EXPECT_EQ(commands(g), square);
  call(g, "clear");
  call(g, "drawRect", {num(0.5), num(kNaN), num(1.025), num(2)});
  const Commands rect = {"M 10 0 0", "L 30 0 1", "L 30 40 1", "L 10 40 1", "L 10 0 1"};
  EXPECT_EQ(commands(g), rect) << "NaN positions are 0; halves round to even (10.5 and 30.5 twips)";
}

TEST_F(GraphicsTest, CirclesAndEllipsesAreRoundedRectanglesOfTheirBox) {
  GraphicsObject* g = newGraphics();
  call(g, "drawCircle", {num(0), num(0), num(10)});
  // Fetched once and read again after clear, so the test also relies on clear keeping the same
  // list object.
  DrawingCommandList* list = listOf(g);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(display_test::sameRect(list->m_boundsNoStroke, {-200, 200, -200, 200}))
      << display_test::rectText(list->m_boundsNoStroke);
  // Its four sides have no length, and are appended all the same.
  std::int32_t lines = 0;
  for (const std::string& c : commands(g)) lines += c[0] == 'L' ? 1 : 0;
  // One side for each gap between corners. The complex rounded rectangle above leaves out its top
  // side when that has no length, so the two ways of drawing differ here.
  EXPECT_EQ(lines, 4);
  call(g, "clear");
  call(g, "drawEllipse", {num(10), num(10), num(100), num(50)});
  EXPECT_TRUE(display_test::sameRect(list->m_boundsNoStroke, {200, 2200, 200, 1200}))
      << "the top-left corner, not the centre: " << display_test::rectText(list->m_boundsNoStroke);
}

TEST_F(GraphicsTest, NaNSizesAreRefusedBeforeAnythingIsAppended) {
  struct Case {
    const char* method;
    std::vector<double> args;
  };
  // Only sizes and radii are NaN here, since a NaN position counts as 0. Each case has one NaN, so
  // no other argument can cause the refusal.
  const Case cases[] = {
      {"drawRect", {0, 0, kNaN, 10}},
      {"drawRect", {0, 0, 10, kNaN}},
      {"drawRoundRect", {0, 0, 10, 10, kNaN}},
      {"drawRoundRect", {0, 0, kNaN, 10, 5, 5}},
      {"drawRoundRectComplex", {0, 0, 10, 10, 1, 1, kNaN, 1}},
      {"drawRoundRectComplex", {0, 0, 10, kNaN, 1, 1, 1, 1}},
  };
  GraphicsObject* g = newGraphics();
  // One command beforehand lets the size of 1 below show both that nothing was added and that
  // nothing was lost.
  call(g, "moveTo", {num(1), num(1)});
  for (const Case& c : cases) {
    std::vector<Atom> args;
    for (double v : c.args) args.push_back(num(v));
    const vm_test::ThrownError e = thrownBy([&] { call(g, c.method, args); });
    EXPECT_EQ(e.id, 2004) << c.method;
    EXPECT_EQ(e.className, "ArgumentError") << c.method;
    EXPECT_EQ(commands(g).size(), 1u) << c.method;
  }
}

TEST_F(GraphicsTest, LineStylesRoundTheirWidthAndNameTheirFlags) {
  struct Case {
    const char* name;
    std::vector<Atom> args;
    const char* expected;  // width twips, colour, alpha, no line, flags, miter
  };
  const Atom none = str("none")->toAtom(), square = str("square")->toAtom(), miter = str("miter")->toAtom();
  // Widths round to whole pixels, a half going to the even one: 0.5 gives 0 and 2.5 gives 2, or 40
  // twips. A width of 0 is still a line; of these cases only the call without arguments is marked
  // as none. 300 is held at 255 x 20 = 5100. The miter limit is kept in 256ths, so 2.5 becomes 640
  // and the smallest, 1, becomes 256. Unknown and null names are not errors here, unlike in a
  // GraphicsStroke.
  const Case cases[] = {
      {"no_arguments", {}, "S 0 000000 25500 1 0 0"},
      {"half_to_even_down", {num(0.5)}, "S 0 000000 25500 0 0 0"},
      {"half_to_even_up", {num(2.5), num(0xFF0000), num(0.5)}, "S 40 ff0000 12750 0 0 0"},
      {"clamped_to_255_pixels", {num(300)}, "S 5100 000000 25500 0 0 0"},
      {"NaN_alpha_is_0", {num(1), num(0), num(kNaN)}, "S 20 000000 0 0 0 0"},
      {"no_scaling_square_caps_miter", {num(1), num(0), num(1), atom::kTrue, none, square, miter, num(2.5)},
       "S 20 000000 25500 0 2a7 640"},
      {"vertical_and_bevel", {num(1), num(0), num(1), atom::kFalse, str("vertical")->toAtom(), none,
                              str("bevel")->toAtom()},
       "S 20 000000 25500 0 152 0"},
      {"unknown_names_are_the_defaults", {num(1), num(0), num(1), atom::kFalse, str("wide")->toAtom(),
                                          str("flat")->toAtom(), str("sharp")->toAtom()},
       "S 20 000000 25500 0 0 0"},
      {"miter_limit_clamped_to_1", {num(1), num(0), num(1), atom::kFalse, atom::kNullString, atom::kNullString, miter,
                                    num(0.2)},
       "S 20 000000 25500 0 20 256"},
  };
  for (const Case& c : cases) {
    GraphicsObject* g = newGraphics();
    call(g, "lineStyle", c.args);
    EXPECT_EQ(commands(g), Commands{c.expected}) << c.name;
  }
}

TEST_F(GraphicsTest, SolidFillsPassTheirColourAndAlpha) {
  GraphicsObject* g = newGraphics();
  call(g, "beginFill", {num(0xFFFFFFFF)});
  call(g, "beginFill", {num(0xFFFFFF), num(0.5)});
  call(g, "beginFill", {num(0x123456), num(kNaN)});
  call(g, "beginFill", {num(0x123456), num(7)});
  call(g, "endFill");
  const Commands expected = {"F ffffff 25500 1", "F ffffff 12750 0", "F 123456 0 0", "F 123456 25500 0", "E"};
  EXPECT_EQ(commands(g), expected) << "0xFFFFFFFF is white marked as no fill; alphas clamp";
}

TEST_F(GraphicsTest, GradientsTakeUpToSixteenStopsWithRatiosInRange) {
  const Atom linear = str("linear")->toAtom(), radial = str("radial")->toAtom();
  std::vector<double> colours17, alphas17;
  for (int i = 0; i < 17; ++i) {
    colours17.push_back(0x010101 * i);
    alphas17.push_back(1);
  }
  struct Case {
    const char* name;
    std::vector<Atom> args;
    Commands expected;
  };
  // After G come the type, the mark for a line, the number of stops and the flags. Too many
  // colours are cut to sixteen, but lists of different lengths or a ratio outside 0 to 255 end the
  // call with no command and no error. The focal point is held within -1 and 1 and kept as 255ths
  // in the low nine bits of the flags: 255 is 0ff, and -255 is 512 - 255 = 257, or 101.
  const Case cases[] = {
      {"seventeen_colours_give_sixteen_stops",
       {linear, numberArray(colours17)->toAtom(), atom::kNullObject, atom::kNullObject},
       {"G 10 0 16 0"}},
      {"one_alpha_for_two_colours_draws_nothing",
       {linear, numberArray({0, 0xFFFFFF})->toAtom(), numberArray({1})->toAtom(), atom::kNullObject},
       {}},
      {"ratio_256_draws_nothing",
       {linear, numberArray({0, 0xFFFFFF})->toAtom(), atom::kNullObject, numberArray({0, 256})->toAtom()},
       {}},
      {"ratio_minus_one_draws_nothing",
       {linear, numberArray({0, 0xFFFFFF})->toAtom(), atom::kNullObject, numberArray({-1, 255})->toAtom()},
       {}},
      {"radial_focal_2_is_255_reflect_linearRGB",
       {radial, numberArray({0, 0xFFFFFF})->toAtom(), atom::kNullObject, atom::kNullObject, atom::kNullObject,
        str("reflect")->toAtom(), str("linearRGB")->toAtom(), num(2)},
       {"G 12 0 2 aff"}},
      {"radial_focal_minus_2_is_minus_255_repeat",
       {radial, numberArray({0, 0xFFFFFF})->toAtom(), atom::kNullObject, atom::kNullObject, atom::kNullObject,
        str("repeat")->toAtom(), str("rgb")->toAtom(), num(-2)},
       {"G 12 0 2 1101"}},
  };
  for (const Case& c : cases) {
    GraphicsObject* g = newGraphics();
    call(g, "beginGradientFill", c.args);
    EXPECT_EQ(commands(g), c.expected) << c.name;
  }

  // Without ratios the stops spread over 0..255; without a matrix the
  // gradient square lies on -100..100 pixels; alphas are clamped.
  GraphicsObject* g = newGraphics();
  call(g, "lineGradientStyle", {linear, numberArray({0xFF0000, 0x00FF00, 0x0000FF})->toAtom(),
                                numberArray({2, 0.5, -1})->toAtom(), atom::kNullObject});
  const std::uint32_t* c = firstOf(listOf(g), kDrawGradientFill);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(drawcmd::get<std::uint8_t>(c, drawcmd::kGradLineFlag), 1);
  const auto* gradient = reinterpret_cast<const GradientRecord*>(drawcmd::get<std::uintptr_t>(c, drawcmd::kGradRecord));
  EXPECT_EQ(gradient->ratios[0], 0);
  // The middle of three stops is 255 x 1 / 2 = 127.5, cut to 127.
  EXPECT_EQ(gradient->ratios[1], 127);
  EXPECT_EQ(gradient->ratios[2], 255);
  EXPECT_EQ(gradient->colours[0], 0xFFFF0000u);
  // Alpha is the top byte: 0.5 x 255 = 127.5 is cut to 7F. The neighbours show 2 held at FF and -1
  // at 00, with the colour kept.
  EXPECT_EQ(gradient->colours[1], 0x7F00FF00u);
  EXPECT_EQ(gradient->colours[2], 0x000000FFu);
  const auto* matrix = reinterpret_cast<const MATRIX*>(drawcmd::get<std::uintptr_t>(c, drawcmd::kGradMatrix));
  // 200 pixels are 4000 twips, spread over a gradient square of 32768 units: 4000 / 32768 =
  // 0.1220703125.
  EXPECT_DOUBLE_EQ(matrixGetA(*matrix), 0.1220703125);
  EXPECT_DOUBLE_EQ(matrixGetD(*matrix), 0.1220703125);
  EXPECT_EQ(matrix->tx, 0);

  struct Refusal {
    const char* name;
    std::vector<Atom> args;
    std::int32_t id;
    const char* className;
  };
  // A null or unknown type and null colours do raise errors, whereas the mismatched lists above
  // are passed over in silence.
  const Refusal refusals[] = {
      {"null_type", {atom::kNullString, numberArray({0})->toAtom(), atom::kNullObject, atom::kNullObject}, 2007,
       "TypeError"},
      {"null_colours", {linear, atom::kNullObject, atom::kNullObject, atom::kNullObject}, 2007, "TypeError"},
      {"unknown_type", {str("conic")->toAtom(), numberArray({0})->toAtom(), atom::kNullObject, atom::kNullObject},
       2008, "ArgumentError"},
  };
  for (const Refusal& r : refusals) {
    GraphicsObject* target = newGraphics();
    const vm_test::ThrownError e = thrownBy([&] { call(target, "beginGradientFill", r.args); });
    EXPECT_EQ(e.id, r.id) << r.name;
    EXPECT_EQ(e.className, r.className) << r.name;
    EXPECT_TRUE(commands(target).empty()) << r.name;
  }
}

TEST_F(GraphicsTest, PathsCheckTheirDataAndWinding) {
  GraphicsObject* g = newGraphics();
  const vm_test::ThrownError odd =
      thrownBy([&] { call(g, "drawPath", {ints({1, 2})->toAtom(), numbers({0, 0, 10})->toAtom()}); });
  EXPECT_EQ(odd.id, 2004);
  ASSERT_NE(listOf(g), nullptr) << "the list is made before the checks";
  EXPECT_TRUE(commands(g).empty());
  // The same odd data raised 2004 just before; with no commands the call returns without raising
  // it.
  call(g, "drawPath", {ints({})->toAtom(), numbers({0, 0, 10})->toAtom()});
  EXPECT_TRUE(commands(g).empty()) << "an empty command vector draws nothing, odd data or not";
  const vm_test::ThrownError winding = thrownBy([&] {
    call(g, "drawPath", {ints({1, 2})->toAtom(), numbers({0, 0, 10, 10})->toAtom(), str("clockwise")->toAtom()});
  });
  EXPECT_EQ(winding.id, 2008);
  EXPECT_NE(winding.message.find("winding"), std::string::npos) << winding.message;

  call(g, "drawPath", {ints({1, 2, 3})->toAtom(), numbers({0, 0, 10, 0, 10, 10, 0, 10})->toAtom()});
  call(g, "drawPath", {ints({2})->toAtom(), numbers({5, 5})->toAtom()});
  call(g, "drawPath", {ints({2})->toAtom(), numbers({6, 6})->toAtom(), str("nonZero")->toAtom()});
  // The second path shares the first one's winding, so it adds only a P. The third changes to
  // nonZero and has to start with a new M.
  EXPECT_EQ(commands(g), (Commands{"M 0 0 1", "P", "P", "M 0 0 1", "P"}))
      << "a path of the same winding continues the one before";
  const std::uint32_t* last = listOf(g)->m_last;
  EXPECT_EQ(drawcmd::get<std::uint32_t>(last, drawcmd::kPathWinding), kWindingNonZero);
}

TEST_F(GraphicsTest, TrianglesCheckTheirCountsButNotTheIndicesAgainstTheVertices) {
  struct Case {
    const char* name;
    std::vector<double> vertices;
    std::vector<std::int32_t> indices;  // empty: none
    std::vector<double> uvt;            // empty: none
    const char* culling;
    std::int32_t error;
    bool drawsFirst;  // the triangle (0, 0), (10, 0), (0, 10) shows
  };
  // Without indices the values must come in sixes, three points of two numbers: 12 pass, 8 do not.
  // With indices their own count must be a multiple of three, and neither a spare vertex value nor
  // an index too large is an error. The uvt list needs a whole number of values for each vertex: 6
  // fit three vertices, 4 do not.
  const Case cases[] = {
      {"twelve_values_without_indices", {0, 0, 10, 0, 0, 10, 10, 10, 20, 10, 10, 20}, {}, {}, nullptr, 0, true},
      {"eight_values_without_indices", {0, 0, 10, 0, 0, 10, 10, 10}, {}, {}, nullptr, 2004, false},
      {"seven_values_with_three_indices", {0, 0, 10, 0, 0, 10, 5}, {0, 1, 2}, {}, nullptr, 0, true},
      {"indices_outside_the_vertices", {0, 0, 10, 0, 0, 10}, {0, 1, 7}, {}, nullptr, 0, false},
      {"four_indices", {0, 0, 10, 0, 0, 10}, {0, 1, 2, 0}, {}, nullptr, 2004, false},
      {"uvt_of_two_per_vertex", {0, 0, 10, 0, 0, 10}, {}, {0, 0, 1, 0, 0, 1}, nullptr, 0, true},
      {"uvt_of_four_values", {0, 0, 10, 0, 0, 10}, {}, {0, 0, 1, 0}, nullptr, 2004, false},
      {"negative_culling_keeps_it", {0, 0, 10, 0, 0, 10}, {}, {}, "negative", 0, true},
      {"positive_culling_drops_it", {0, 0, 10, 0, 0, 10}, {}, {}, "positive", 0, false},
      {"unknown_culling", {0, 0, 10, 0, 0, 10}, {}, {}, "both", 2008, false},
  };
  // Each drawing is rendered: indices past the vertices end it there.
  render_test::MemoryCanvas canvas(16, 16, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  // 400 twips, or 20 pixels, of stage fall on 16 canvas pixels. Canvas pixel (1, 1) then lies near
  // (1.9, 1.9) on the stage, well inside the triangle with sides of 10.
  stage.stage->setStageMatrix({0, 400, 0, 400}, {0, 16, 0, 16}, 2, DisplayList::kScaleExactFit);
  for (const Case& c : cases) {
    ShapeObject* shape = nullptr;
    GraphicsObject* g = newGraphics(&shape);
    call(stageObject, "addChild", {shape->toAtom()});
    call(g, "beginFill", {num(0xFF)});
    // The empty vector only holds the place of the indices; the block below replaces it with one
    // filled value by value.
    std::vector<Atom> args = {numbers(c.vertices)->toAtom(),
                              c.indices.empty() ? atom::kNullObject : ints({})->toAtom(),
                              c.uvt.empty() ? atom::kNullObject : numbers(c.uvt)->toAtom()};
    if (!c.indices.empty()) {
      IntVectorObject* indices = ints({});
      for (std::int32_t i : c.indices) {
        const Atom a = core->intToAtom(i);
        static_cast<void>(indices->push(&a, 1));
      }
      args[1] = indices->toAtom();
    }
    if (c.culling != nullptr) args.push_back(str(c.culling)->toAtom());
    const vm_test::ThrownError e = thrownBy([&] { call(g, "drawTriangles", args); });
    EXPECT_EQ(e.id, c.error) << c.name;
    // F, M and T when accepted, F alone when refused. The count is 3 as well for triangles that do
    // not show, because index range and culling take effect when the list is rendered.
    EXPECT_EQ(commands(g).size(), c.error == 0 ? 3u : 1u) << c.name;
    stage.stage->render();
    const bool firstTriangleDrawn = display_test::pixelAt(canvas, 1, 1) == 0xFF0000FFu;
    EXPECT_EQ(firstTriangleDrawn, c.drawsFirst) << c.name;
    // The stage is shared by the cases, so a shape left on it could colour the probed pixel in the
    // next one.
    call(stageObject, "removeChild", {shape->toAtom()});
  }
  // The canvas is a local of this test and the stage belongs to the fixture, so the surface must
  // let go of it before it is destroyed.
  stage.stage->mainSurface()->setCanvas(nullptr);
}

TEST_F(GraphicsTest, CopyFromTakesTheSourcesCommandsAndFromItselfEmpties) {
  GraphicsObject* source = newGraphics();
  call(source, "beginFill", {num(0x00FF00)});
  call(source, "drawRect", {num(0), num(0), num(5), num(5)});
  GraphicsObject* target = newGraphics();
  // This line style is gone after copyFrom, which replaces the target's commands and does not add
  // to them.
  call(target, "lineStyle", {num(3)});
  call(target, "copyFrom", {source->toAtom()});
  EXPECT_EQ(commands(target), commands(source));
  EXPECT_NE(listOf(target), listOf(source)) << "a copy of its own";

  call(target, "copyFrom", {target->toAtom()});
  EXPECT_EQ(listOf(target), nullptr) << "its list went before the source's was read";
  call(source, "copyFrom", {atom::kNullObject});
  EXPECT_EQ(listOf(source), nullptr);
  call(target, "copyFrom", {source->toAtom()});
  EXPECT_EQ(listOf(target), nullptr) << "a source without a list leaves none";
  call(target, "clear");
  ASSERT_NE(listOf(target), nullptr) << "clear makes an empty list";
  EXPECT_TRUE(commands(target).empty());
}

TEST_F(GraphicsTest, ShaderFillsAreRefusedWithoutShaderPrograms) {
  auto* withoutData = kept->keep(top->constructWithFormat<"">(cls(ShaderObject::kPlayerClassId)));
  ScriptObject* bytes = kept->keep(top->constructWithFormat<"">(cls(304)));
  auto* withData = kept->keep(top->constructWithFormat<"o">(cls(ShaderObject::kPlayerClassId), bytes));
  // A byte code argument, even with nothing written to it, is enough for data to exist. That is
  // what separates the two shaders in the cases below.
  ASSERT_NE(get(withData, "data"), atom::kNullObject);
  struct Case {
    const char* name;
    const char* method;
    Atom shader;
    std::int32_t id;
    const char* className;
  };
  const Case cases[] = {
      {"with_data", "beginShaderFill", withData->toAtom(), 2004, "ArgumentError"},
      {"without_data", "beginShaderFill", withoutData->toAtom(), 2171, "ArgumentError"},
      {"null", "beginShaderFill", atom::kNullObject, 2007, "TypeError"},
      {"line_with_data", "lineShaderStyle", withData->toAtom(), 2004, "ArgumentError"},
  };
  GraphicsObject* g = newGraphics();
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrownBy([&] { call(g, c.method, {c.shader}); });
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.className, c.className) << c.name;
  }
  EXPECT_TRUE(commands(g).empty());
}

// A scene drawn by script: a solid rounded rectangle, a half-transparent
// circle, a thick line, a horizontal gradient bar and a filled path with a
// curve, rendered at 1:1 on a 64 x 48 stage.
TEST_F(GraphicsTest, AScriptDrawnShapeMatchesItsGolden) {
  ShapeObject* shape = nullptr;
  GraphicsObject* g = newGraphics(&shape);
  call(g, "beginFill", {num(0xCC2200)});
  call(g, "drawRoundRect", {num(4), num(4), num(30), num(20), num(10)});
  call(g, "endFill");
  call(g, "beginFill", {num(0x0033FF), num(0.5)});
  call(g, "drawCircle", {num(30), num(22), num(10)});
  call(g, "endFill");
  call(g, "lineStyle", {num(3), num(0x008800)});
  call(g, "moveTo", {num(4), num(40)});
  call(g, "lineTo", {num(60), num(40)});
  // Without arguments this ends the line, so the bar and the path after it get no outline.
  call(g, "lineStyle");
  // The gradient square is 32768 units wide, and 32768 x 0.0122 = 399.8 twips, or about 20 pixels.
  // Centred on x = 52 it runs from 42 to 62, matching the rectangle drawn next.
  call(g, "beginGradientFill", {str("linear")->toAtom(), numberArray({0x000000, 0xFFFFFF})->toAtom(),
                                numberArray({1, 1})->toAtom(), numberArray({0, 255})->toAtom(),
                                newMatrixAtom(0.0122, 0, 0, 1, 52, 12)});
  call(g, "drawRect", {num(42), num(4), num(20), num(14)});
  call(g, "endFill");
  call(g, "beginFill", {num(0xFFAA00)});
  call(g, "drawPath", {ints({1, 2, 3})->toAtom(), numbers({44, 34, 60, 34, 60, 24, 44, 24})->toAtom()});
  call(g, "endFill");
  call(stageObject, "addChild", {shape->toAtom()});

  render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
  stage.stage->render();

  struct Probe {
    const char* name;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  // By hand: white ground; the red rectangle; blue at alpha 0.5 (127 of
  // 255 premultiplied) over red and over white; the green line (y 38.5 to
  // 41.5); the gradient's ends; the orange path; outside everything.
  const Probe probes[] = {
      {"background", 2, 46, 0xFFFFFFFF},
      {"red", 10, 10, 0xFFCC2200},
      {"blue_over_red", 26, 20, 0xFF662A7F},
      {"blue_over_white", 36, 28, 0xFF8099FF},
      {"green_line", 30, 40, 0xFF008800},
      {"gradient_dark_end", 43, 10, 0xFF0A0A0A},
      {"gradient_light_end", 61, 10, 0xFFF5F5F5},
      {"orange_path", 52, 30, 0xFFFFAA00},
  };
  // Blue over red by channel: red 204 x 128 / 255 = 102 (66), green 34 x 128 / 255 + 51 x 127 /
  // 255 = 17 + 25 = 42 (2A), blue 127 (7F). The tolerance leaves room for rounding and for the
  // slope of the gradient within a pixel.
  for (const Probe& p : probes) {
    EXPECT_TRUE(display_test::closeTo(display_test::pixelAt(canvas, p.x, p.y), p.expected, 12))
        << p.name << ": " << std::hex << display_test::pixelAt(canvas, p.x, p.y);
  }
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "script_drawn_shape"), "");
}

}  // namespace
}  // namespace display_api_test
