// Recording script drawing: command layouts and clamps, buffer growth,
// running bounds, path and triangle data, clearing and copying.
#include "player/display/drawing_command_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "player/core/gradient_ramp_cache.h"
#include "player/display/path_data_store.h"
#include "render/geom/quad_curve.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::rectText;
using display_test::StageFixture;

// Walks the list with first and next, so a wrong command size would show here as wrong codes.
std::vector<std::uint8_t> commandCodes(const DrawingCommandList& list) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t* c = list.first(); c != nullptr; c = list.next(c)) out.push_back(drawcmd::code(c));
  return out;
}

// The pointer leads into the list's buffer and holds only until the next append, which may move
// that buffer.
const std::uint32_t* lastCommand(const DrawingCommandList& list) { return list.m_last; }

// The list gets its owner twice: the constructor ties it to the object it invalidates, and
// setDrawingCommands makes the object know the list.
struct ListFixture {
  explicit ListFixture(std::int32_t version = 10) : stage(version) {
    object = stage.place(1);
    list = new DrawingCommandList(*object);
    object->setDrawingCommands(list);
  }
  StageFixture stage;
  SObject* object;
  DrawingCommandList* list;
};

// The count starts at 1 for the test's own hold. Releasing never deletes, so the shader can live
// on the stack and a count back at 1 means that the lists have let go.
class CountedShader : public DrawingShader {
 public:
  void retain() override { ++count; }
  void release() override { --count; }
  void releaseProgram(void*) override { ++programsReleased; }
  int count = 1, programsReleased = 0;
};

// Each reference, copies included, counts itself in the shared counter while it lives, which makes
// leaks and double deletes visible. A copy remembers the object it was made for.
class FakeBitmapRef : public DrawingBitmapRef {
 public:
  explicit FakeBitmapRef(int* live, SObject* owner = nullptr) : live(live), owner(owner) { ++*live; }
  ~FakeBitmapRef() override { --*live; }
  DrawingBitmapRef* copyFor(SObject& newOwner) override { return new FakeBitmapRef(live, &newOwner); }
  SBitmapCore* bitmap() override { return nullptr; }
  int* live;
  SObject* owner;
};

TEST(DrawingCommandListTest, CommandSizesHoldEveryField) {
  // Address fields take 8 bytes, so the gradient, bitmap and shader
  // commands are longer than on a 32-bit device.
  const std::int32_t expected[] = {3, 7, 3, 3, 5, 4, 1, 6, 8, 7, 8, 1};
  for (std::int32_t code = 0; code < kDrawingCommandCodes; ++code) {
    EXPECT_EQ(drawingCommandSize(code), expected[code]) << code;
  }
  // Sizes times 4 are bytes; the address field, placed at its byte offset, must end within the
  // command or it would run into the next one.
  EXPECT_GE(drawingCommandSize(kDrawGradientFill) * 4, std::int32_t(drawcmd::kGradRecord + sizeof(void*)));
  EXPECT_GE(drawingCommandSize(kDrawShaderFill) * 4, std::int32_t(drawcmd::kShaderProgram + sizeof(void*)));
}

TEST(DrawingCommandListTest, ClampMiterLimit) {
  struct Case {
    std::int32_t limit;
    std::uint32_t flags;
    std::int32_t expected;
  };
  // Limits are in 1/256 steps and are kept within 256..65535, so 100 rises to 256 and 70000 falls
  // to 65535. Without a miter joint the limit has no use and becomes 0.
  const Case cases[] = {
      {100, kLineJointMiter, 256}, {70000, kLineJointMiter, 65535}, {300, 0, 0}, {300, kLineJointBevel, 0},
      {768, kLineJointMiter, 768},
  };
  for (const Case& c : cases) EXPECT_EQ(clampMiterLimit(c.limit, c.flags), c.expected) << c.limit;
}

TEST(DrawingCommandListTest, StyleCallsClampTheirValues) {
  ListFixture f;
  struct Case {
    std::int32_t thickness;
    double alpha;
    std::uint16_t width, storedAlpha;
  };
  // Thickness is clamped to 0..255 pixels and stored in twips, so 300 gives 255 * 20 = 5100. Alpha
  // is clamped to 0..100 percent and stored times 255, so 50 gives 12750 and 150 gives 25500.
  const Case cases[] = {{300, 150, 5100, 25500}, {-1, -5, 0, 0}, {3, 50, 60, 12750}, {255, 100, 5100, 25500}};
  for (const Case& c : cases) {
    f.list->lineStyle(c.thickness, 0x123456, c.alpha, false, 0, 0);
    const std::uint32_t* cmd = lastCommand(*f.list);
    EXPECT_EQ(drawcmd::get<std::uint16_t>(cmd, drawcmd::kStyleWidth), c.width) << c.thickness;
    EXPECT_EQ(drawcmd::get<std::uint16_t>(cmd, drawcmd::kStyleAlpha), c.storedAlpha) << c.alpha;
    EXPECT_EQ(drawcmd::get<std::uint32_t>(cmd, drawcmd::kStyleRgb), 0x123456u);
  }
  f.list->beginFill(0xFF0000, 150, 0);
  EXPECT_EQ(drawcmd::get<std::uint16_t>(lastCommand(*f.list), drawcmd::kSolidAlpha), 25500);
  f.list->beginFill(0xFF0000, -1, 0);
  EXPECT_EQ(drawcmd::get<std::uint16_t>(lastCommand(*f.list), drawcmd::kSolidAlpha), 0);
}

TEST(DrawingCommandListTest, BufferStartsAt280WordsAndGrowsByHalf) {
  ListFixture f;
  // No buffer exists until the first command is recorded.
  EXPECT_EQ(f.list->capacityWords(), 0);
  f.list->moveTo(0, 0, 0);
  EXPECT_EQ(f.list->capacityWords(), 280);
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 400; ++i) {
    f.list->lineTo(i, i, 0);
    if (capacities.empty() || capacities.back() != f.list->capacityWords()) capacities.push_back(f.list->capacityWords());
  }
  // Each step adds half, rounded down: 945 grows to 1417. The 401 commands take three words each,
  // 1203 in all, which is why 945 is not enough and 1417 is.
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{280, 420, 630, 945, 1417}));
  EXPECT_EQ(f.list->count(), 401);
  // The commands survive the moves of the buffer.
  std::int32_t i = -1;
  // The index starts at -1 because the first command is the move; the lines after it carry x = 0,
  // 1, 2 and so on.
  for (const std::uint32_t* c = f.list->first(); c != nullptr; c = f.list->next(c), ++i) {
    if (i < 0) continue;
    ASSERT_EQ(drawcmd::get<std::int32_t>(c, drawcmd::kPointX), i);
  }
  f.list->clear(true);
  EXPECT_EQ(f.list->count(), 0);
  // Clearing drops the commands but keeps the buffer for the next drawing.
  EXPECT_EQ(f.list->capacityWords(), 1417);
}

TEST(DrawingCommandListTest, GradientKeepsAtMostSixteenStops) {
  ListFixture f;
  std::uint32_t colours[20];
  double alphas[20];
  std::int32_t ratios[20];
  for (int i = 0; i < 20; ++i) {
    // The top byte is filled with a value that must not survive: the stored colour takes its top
    // byte from the alpha.
    colours[i] = 0xAB000000u | std::uint32_t(i);
    alphas[i] = i == 0 ? -10 : i == 1 ? 50 : 200;
    ratios[i] = i * 12;
  }
  MATRIX m;
  m.tx = 77;
  f.list->gradientStyle(0x10, 20, colours, alphas, ratios, m, 0, 4096, false);
  ASSERT_EQ(f.list->count(), 1);
  const std::uint32_t* cmd = lastCommand(*f.list);
  // The command holds only the addresses of the stop record and the matrix, as integers.
  const auto* record = reinterpret_cast<const GradientRecord*>(drawcmd::get<std::uintptr_t>(cmd, drawcmd::kGradRecord));
  const auto* matrix = reinterpret_cast<const MATRIX*>(drawcmd::get<std::uintptr_t>(cmd, drawcmd::kGradMatrix));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->count, 16);
  // The last four of the twenty stops are dropped, so the last ratio kept is 15 * 12 = 180.
  EXPECT_EQ(record->ratios[15], 180);
  EXPECT_EQ(record->colours[0], 0x00000000u);   // alpha below 0 is 0; the colour's own top byte goes
  EXPECT_EQ(record->colours[1], 0x7F000001u);   // 50 % of 255, truncated
  EXPECT_EQ(record->colours[15], 0xFF00000Fu);  // above 100 % is 100 %
  EXPECT_EQ(matrix->tx, 77);
  EXPECT_EQ(drawcmd::get<std::uint32_t>(cmd, drawcmd::kGradSpread), 4096u);

  // A ratio above 255 makes the whole call record nothing, unlike an alpha out of range, which is
  // clamped.
  ratios[3] = 256;
  f.list->gradientStyle(0x10, 4, colours, alphas, ratios, m, 0, 0, false);
  EXPECT_EQ(f.list->count(), 1);
}

TEST(DrawingCommandListTest, PathCallsContinueUnderTheSameWinding) {
  ListFixture f;
  const std::int32_t commands[] = {1, 2, 2};
  const double data[] = {0, 0, 10, 0, 10, 10};
  f.list->drawPath(commands, 3, data, 6, kWindingEvenOdd);
  f.list->drawPath(commands, 3, data, 6, kWindingEvenOdd);
  f.list->drawPath(commands, 3, data, 6, kWindingNonZero);
  // The first call opens with a move of its own. The second has the same winding and follows on
  // without one, marked as continuing; the change of winding in the third starts afresh.
  EXPECT_EQ(commandCodes(*f.list), (std::vector<std::uint8_t>{kDrawMoveTo, kDrawPath, kDrawPath, kDrawMoveTo, kDrawPath}));
  std::vector<std::int32_t> continues;
  for (const std::uint32_t* c = f.list->first(); c != nullptr; c = f.list->next(c)) {
    if (drawcmd::code(c) == kDrawPath) continues.push_back(drawcmd::get<std::int32_t>(c, drawcmd::kPathContinues));
  }
  EXPECT_EQ(continues, (std::vector<std::int32_t>{0, 1, 0}));
  // The data is kept in twips, each call's commands followed by a move.
  const PathDataStore& store = *f.list->pathData();
  // Three calls store 3 commands plus the closing move each, 12 in all, and 6 values plus that
  // move's pair, 24 in all. The value at index 4 is 10 pixels, or 200 twips.
  EXPECT_EQ(store.m_ints.count, 12);
  EXPECT_EQ(store.m_ints.data[3], kPathDataMoveTo);
  EXPECT_EQ(store.m_coords.count, 24);
  EXPECT_EQ(store.m_coords.data[4], 200.0f);

  // Too little data or no commands record nothing.
  f.list->drawPath(commands, 3, data, 1, kWindingEvenOdd);
  f.list->drawPath(commands, 0, data, 6, kWindingEvenOdd);
  // Still the five commands from the three calls above.
  EXPECT_EQ(f.list->count(), 5);
}

TEST(DrawingCommandListTest, RunningBoundsWithStrokes) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::uint16_t flags;
    std::int32_t miter;
    SRECT bounds, noStroke;
    bool stale;
  };
  // A 3-pixel (60-twip) line from (0, 0) to (200, 100).
  const Case cases[] = {
      {"swf10_round", 10, 0, 0, {-30, 230, -30, 130}, {0, 200, 0, 100}, false},
      {"swf10_miter3", 10, kLineJointMiter, 768, {-120, 320, -120, 220}, {0, 200, 0, 100}, true},
      {"swf7_full_width", 7, 0, 0, {-60, 260, -60, 160}, {-60, 260, -60, 160}, false},
  };
  for (const Case& c : cases) {
    ListFixture f(c.version);
    f.list->lineStyle(3, 0, 100, false, c.flags, c.miter);
    f.list->moveTo(0, 0, 0);
    f.list->lineTo(200, 100, 0);
    EXPECT_EQ(rectText(f.list->m_bounds), rectText(c.bounds)) << c.name;
    EXPECT_EQ(rectText(f.list->m_boundsNoStroke), rectText(c.noStroke)) << c.name;
    EXPECT_EQ(f.list->m_boundsStale, c.stale) << c.name;
    // Clearing has to reset the stale mark together with the bounds, or the next drawing would
    // start with a mark left by the old one.
    f.list->clear(false);
    EXPECT_FALSE(f.list->m_boundsStale);
    EXPECT_TRUE(rectIsEmpty(f.list->m_bounds));
  }
}

TEST(DrawingCommandListTest, CurveBoundsFollowTheCurve) {
  // The curve peaks at y = 100; older content takes the control point.
  for (const std::int32_t version : {10, 7}) {
    ListFixture f(version);
    f.list->moveTo(0, 0, 0);
    // Halfway along, the curve's y is 2 * 0.5 * 0.5 * 200 = 100, half the control point's height.
    f.list->curveTo(100, 200, 200, 0);
    EXPECT_EQ(rectText(f.list->m_boundsNoStroke), rectText({0, 200, 0, version >= 8 ? 100 : 200})) << version;
  }
}

TEST(DrawingCommandListTest, PathBoundsStopWhereTheDataEnds) {
  ListFixture f;
  // Move, line, curve, then a wide line (skips a pair) and a line whose
  // data is missing: the walk stops there.
  const std::int32_t commands[] = {1, 2, 3, 7, 5, 2};
  const double data[] = {1, 1, 5, 1, 9, 1, 9, 5, 99, 99, 6, -4};
  f.list->drawPath(commands, 6, data, 12, kWindingNonZero);
  SRECT geometry, stroke;
  // The range ends before the closing move that drawPath adds, so the last line finds no pair to
  // read.
  const PathRange range{0, 6, 0, 12};
  f.list->pathData()->pathBounds(range, 20, 0, geometry, stroke);
  EXPECT_EQ(rectText(geometry), rectText({20, 180, -80, 100}));
  // A width of 20 twips adds 10 on each side of the geometry.
  EXPECT_EQ(rectText(stroke), rectText({10, 190, -90, 110}));
  // A range that does not fit the arrays draws nothing.
  f.list->pathData()->pathBounds({0, 60, 0, 12}, 0, 0, geometry, stroke);
  EXPECT_TRUE(rectIsEmpty(geometry));
}

// The bounds walk against its definition: every segment's box (a curve's
// tight box) of its rounded points, united, and grown by the half width.
// Paths of random points at several scales, with control points inside and
// outside their anchors, near the box's edges, and coordinates beyond 16
// bits and near the empty-rectangle mark.
TEST(DrawingCommandListTest, PathBoundsAreTheUnionOfTheSegmentsTightBounds) {
  // A plain walk to compare with: it builds each segment's box on its own and unites them, with no
  // shortcuts.
  const auto reference = [](const std::vector<std::int32_t>& commands, const std::vector<double>& data,
                            std::int32_t half, SRECT& geometry, SRECT& stroke) {
    rectSetEmpty(geometry);
    rectSetEmpty(stroke);
    // The value passes through float before rounding, as the store keeps its coordinates in float;
    // rounding the double could differ at large scales.
    const auto twips = [](double v) { return roundToInt32(float(v * 20)); };
    // A path that does not begin with a move starts from the origin.
    SPOINT current{0, 0};
    std::size_t at = 0;
    for (std::int32_t command : commands) {
      const std::size_t needed = command == 3 ? 4 : 2;
      // A command whose values are not all there ends the walk, even if part of them is.
      if (at + needed > data.size()) break;
      SRECT r;
      if (command == 1) {
        current = {twips(data[at]), twips(data[at + 1])};
      } else if (command == 2) {
        const SPOINT to{twips(data[at]), twips(data[at + 1])};
        rectFromTwoPoints(current, to, r);
        current = to;
      } else {
        const SPOINT control{twips(data[at]), twips(data[at + 1])}, to{twips(data[at + 2]), twips(data[at + 3])};
        QuadCurve curve;
        curveSet(curve, current, control, to);
        curveTightBounds(curve, r);
        current = to;
      }
      at += needed;
      // A move shifts the current point but adds no box of its own.
      if (command == 1) continue;
      // The geometry must take the box first, since the inflation for the stroke changes it in
      // place.
      rectUnion(geometry, r, geometry);
      rectInflate(half, r);
      rectUnion(stroke, r, stroke);
    }
  };
  // The fixed seed gives the same paths on each run, so a failing round number can be reproduced.
  // The shift drops the generator's low bits, which repeat quickly.
  std::uint32_t seed = 2024;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // At 20 twips a pixel, 500 stays within 16 bits, 4000 reaches 80000 and leaves them, and 1e9
  // gives 2e10, beyond a 32-bit integer.
  const double scales[] = {1, 500, 3000, 4000, 1e6, 6.7e6, 1e9};
  for (int round = 0; round < 200; ++round) {
    const double scale = scales[round % 7];
    std::vector<std::int32_t> commands;
    std::vector<double> data;
    const int length = 1 + int(next() % 40);
    for (int i = 0; i < length; ++i) {
      // Every third round starts with a line to cover paths without an opening move.
      const std::int32_t command = i == 0 && round % 3 == 0 ? 2 : std::int32_t(1 + next() % 3);
      commands.push_back(command);
      for (int k = 0; k < (command == 3 ? 4 : 2); ++k) {
        // Mostly spread over the scale, some on a few values (controls on
        // the box's edges and on their anchors).
        const std::uint32_t pick = next();
        // A quarter of the picks land on 0, half the scale or the full scale, so equal coordinates
        // are frequent; the rest spread from minus to plus the scale.
        data.push_back(pick % 4 == 0 ? double(pick % 3) * scale / 2 : (double(pick % 20001) / 10000 - 1) * scale);
      }
    }
    ListFixture f;
    f.list->lineStyle(std::int32_t(next() % 30), 0, 100, false, 0, 0);
    f.list->drawPath(commands.data(), std::int32_t(commands.size()), data.data(), std::int32_t(data.size()),
                     kWindingEvenOdd);
    const std::uint32_t* path = lastCommand(*f.list);
    // The ranges are read back from the recorded command, so the test also depends on drawPath
    // storing them correctly.
    const PathRange range{drawcmd::get<std::int32_t>(path, drawcmd::kPathFirstCommand),
                          drawcmd::get<std::int32_t>(path, drawcmd::kPathEndCommand),
                          drawcmd::get<std::int32_t>(path, drawcmd::kPathFirstData),
                          drawcmd::get<std::int32_t>(path, drawcmd::kPathEndData)};
    for (std::int32_t width : {0, 200}) {
      SRECT geometry, stroke, expectedGeometry, expectedStroke;
      f.list->pathData()->pathBounds(range, width, 0, geometry, stroke);
      // The added move and its pair come after data that the commands use up exactly, so they
      // cannot alter the expected boxes.
      std::vector<std::int32_t> walked = commands;
      walked.push_back(1);  // the list's closing move
      std::vector<double> padded = data;
      padded.insert(padded.end(), {0, 0});
      reference(walked, padded, strokeHalfWidth(width, 0), expectedGeometry, expectedStroke);
      EXPECT_EQ(rectText(geometry), rectText(expectedGeometry)) << "round " << round << " width " << width;
      EXPECT_EQ(rectText(stroke), rectText(expectedStroke)) << "round " << round << " width " << width;
    }
  }
}

TEST(DrawingCommandListTest, TrianglesRecordTheirRangesAndBounds) {
  ListFixture f;
  const double vertices[] = {0, 0, 10, 0, 10, 10, 0, 10};
  const std::int32_t indices[] = {0, 1, 2, 0, 2, 3};
  const double uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
  f.list->lineStyle(1, 0, 100, false, 0, 0);
  // The recorded ends count array values and not points: 8 numbers are four corners, and 6 indices
  // make the two triangles of a square.
  f.list->drawTriangles(vertices, 8, indices, 6, uv, 8, -1);
  EXPECT_EQ(commandCodes(*f.list), (std::vector<std::uint8_t>{kDrawLineStyle, kDrawMoveTo, kDrawTriangles}));
  const std::uint32_t* cmd = lastCommand(*f.list);
  EXPECT_EQ(drawcmd::get<std::int32_t>(cmd, drawcmd::kTriEndVertex), 8);
  EXPECT_EQ(drawcmd::get<std::int32_t>(cmd, drawcmd::kTriEndIndex), 6);
  EXPECT_EQ(drawcmd::get<std::int32_t>(cmd, drawcmd::kTriEndTexture), 8);
  EXPECT_EQ(drawcmd::get<std::int32_t>(cmd, drawcmd::kTriCulling), -1);
  EXPECT_EQ(rectText(f.list->m_boundsNoStroke), rectText({0, 200, 0, 200}));
  // The one-pixel line is 20 twips wide and adds 10 on each side of the 200-twip square.
  EXPECT_EQ(rectText(f.list->m_bounds), rectText({-10, 210, -10, 210}));
}

TEST(DrawingCommandListTest, CopyDuplicatesOwnedDataAndClearReleasesIt) {
  ListFixture f;
  int liveRefs = 0;
  CountedShader shader;
  FakeBitmapRef source(&liveRefs);
  std::uint32_t colours[2] = {0xFF0000, 0x00FF00};
  double alphas[2] = {100, 100};
  std::int32_t ratios[2] = {0, 255};
  MATRIX m;
  f.list->gradientStyle(0x12, 2, colours, alphas, ratios, m, 0, 0, true);
  f.list->bitmapStyle(source, m, true, false, false);
  f.list->shaderStyle(shader, m, false);
  const double vertices[] = {0, 0, 10, 0, 10, 10};
  f.list->drawTriangles(vertices, 6, nullptr, 0, nullptr, 0, 0);
  // One reference is the test's source and the other the list's own copy; the shader's count
  // likewise is the test's hold plus the list's.
  EXPECT_EQ(liveRefs, 2);
  EXPECT_EQ(shader.count, 2);

  SObject* other = f.stage.place(2);
  DrawingCommandList* copied = DrawingCommandList::copy(*f.list, *other);
  other->setDrawingCommands(copied);
  EXPECT_EQ(commandCodes(*copied), commandCodes(*f.list));
  EXPECT_EQ(liveRefs, 3);
  EXPECT_EQ(shader.count, 3);
  const std::uint32_t* a = f.list->first();
  const std::uint32_t* b = copied->first();
  // Each list needs a stop record of its own, as clearing one must leave the other's usable.
  EXPECT_NE(drawcmd::get<std::uintptr_t>(a, drawcmd::kGradRecord), drawcmd::get<std::uintptr_t>(b, drawcmd::kGradRecord));
  EXPECT_EQ(drawcmd::get<std::uint8_t>(b, drawcmd::kGradLineFlag), 1);
  // The bitmap style is the second command, one step after the gradient. Its reference has to name
  // the new object, not the one copied from.
  const auto* ref = reinterpret_cast<FakeBitmapRef*>(drawcmd::get<std::uintptr_t>(copied->next(b), drawcmd::kBitmapRef));
  EXPECT_EQ(ref->owner, other);
  EXPECT_EQ(rectText(copied->m_bounds), rectText(f.list->m_bounds));
  EXPECT_EQ(copied->pathData()->m_coords.count, 6);

  // Both lists are cleared before the test ends because the fixture, declared first, outlives the
  // shader and the counter that their commands refer to.
  copied->clear(true);
  EXPECT_EQ(liveRefs, 2);
  EXPECT_EQ(shader.count, 2);
  // The other argument must release just as much; it only decides whether the owner is told.
  f.list->clear(false);
  EXPECT_EQ(liveRefs, 1);
  EXPECT_EQ(shader.count, 1);
  // The store itself stays after a clear, emptied.
  EXPECT_EQ(f.list->pathData()->m_coords.count, 0);
}

TEST(DrawingCommandListTest, AppendsInvalidateTheOwner) {
  ListFixture f;
  // The flag is reset by hand before each step, so what is read afterwards comes from that step
  // alone.
  f.object->m_flags &= ~SObject::kContentChanged;
  f.list->moveTo(1, 1, 0);
  EXPECT_TRUE(f.object->m_flags & SObject::kContentChanged);
  f.object->m_flags &= ~SObject::kContentChanged;
  // With false the commands go without the owner being told; with true the owner is marked as
  // changed.
  f.list->clear(false);
  EXPECT_FALSE(f.object->m_flags & SObject::kContentChanged);
  f.list->clear(true);
  EXPECT_TRUE(f.object->m_flags & SObject::kContentChanged);
}

// The process's address space as /proc reports it, in bytes.
std::size_t addressSpaceBytes() {
  // The first number in statm is the total size in pages, hence the multiplication by the page
  // size; 0 pages stand for a failed read.
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Exit codes of the child below: 0 when a growth failed and left the list
// cleared with its owner told.
int growUntilTheBufferCannotGrow() {
  // Each failed expectation has its own exit code from 2 to 6, so the parent's report tells which
  // one it was.
  ListFixture f;
  f.list->lineStyle(20, 0, 100, false, 0, 3);
  f.list->moveTo(0, 0, 0);
  while (f.list->capacityWords() < (1 << 20)) f.list->lineTo(f.list->count(), 7, 0);
  // The next growth needs half as much again as the buffer holds; the
  // address space left is a quarter of it.
  const std::size_t buffer = std::size_t(f.list->capacityWords()) * 4;
  // At a buffer of at least 4 MiB the slack is about a quarter of it, while growing takes half as
  // much again even if done in place.
  const rlimit limit = {addressSpaceBytes() + buffer / 4, RLIM_INFINITY};
  // Without the limit the growth would succeed and the test would say nothing about failure, so a
  // refusal ends the child.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  for (std::int32_t words = f.list->capacityWords(); words == f.list->capacityWords();) {
    const std::int32_t before = f.list->count();
    // Reset before each append, so the flag checked below was set by the failing call.
    f.object->m_flags &= ~SObject::kContentChanged;
    f.list->lineTo(before, 9, 0);
    // The append worked. If the buffer grew with it, the loop's condition ends the walk and 6 is
    // returned.
    if (f.list->count() == before + 1) continue;
    if (f.list->count() != 0 || f.list->first() != nullptr) return 3;
    if (!rectIsEmpty(f.list->m_bounds)) return 4;
    if ((f.object->m_flags & SObject::kContentChanged) == 0) return 5;
    return 0;
  }
  return 6;  // the buffer grew after all
}

// A failed growth loses the commands: the list ends cleared (no bounds
// left) and the owner is told, so it draws none of the lost edges. The
// child process runs with too little address space for the next growth.
TEST(DrawingCommandListDeathTest, AFailedGrowthClearsTheListAndTellsTheOwner) {
  // This style starts the program anew for the child instead of only forking, so the changed
  // environment is read at its start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child is this program run again: under the address sanitizer its
  // failed allocation must return null, as the C library's does.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Copied at once, because changing the variable may invalidate the text that getenv returned.
  const std::string saved = sanitizer != nullptr ? sanitizer : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("allocator_may_return_null=1").c_str(), 1);
  // Leaving through _Exit skips destructors and exit handlers, which would otherwise run under the
  // tight address limit.
  EXPECT_EXIT(std::_Exit(growUntilTheBufferCannotGrow()), testing::ExitedWithCode(0), "");
  // An unset variable and an empty one are told apart by the pointer, so later tests find the
  // environment as it was.
  if (sanitizer != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
}

}  // namespace
