// The shader filter: bounds from the extensions, copies and equality, and
// its pixel path through the shader machine (bordered source, four lanes
// then the rest).
#include "render/filters/shader_filter.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/render/filters/filter_test_support.h"
#include "tests/render/shaders/shader_assembler.h"

namespace {

using filter_test::pixel;
using shader_test::Assembler;

// Output pixel = source pixel at the output point moved by dx.
ShaderProgram* shiftProgram(float dx) {
  // The program comes back with one reference that belongs to the caller, so each test releases it
  // once the filter has taken its own. The point's x goes to register 4, gets dx from register 6,
  // and the pair 4, 5 is where the source is sampled.
  return shader_test::makeProgram(Assembler(7)
                                      .constant(6, dx)
                                      .coordX(4)
                                      .coordY(5)
                                      .binary(1, 4, 6)
                                      .sample(0, 4, 5, 1)
                                      .output(0)
                                      .nextGroup()
                                      .finish());
}

// A link to a stand-in shader that counts its holders.
struct CountedLink : ShaderLink {
  // Starts at 0, so it counts only what the filters hold and must be back at 0 once they are
  // destroyed.
  int refs = 0;
  // Only its address matters: it gives each link a distinct shader pointer.
  int identity = 0;
  void addRef() override { ++refs; }
  void release() override { --refs; }
  void* shader() const override { return const_cast<int*>(&identity); }
};

// Opaque, so the colour bytes are valid premultiplied values, and different at each position: (6,
// 1) gives 0xFF783207. The products must stay within a byte, which holds for the 7 x 2 source (at
// most 120 and 50).
std::uint32_t sourceWord(std::int32_t x, std::int32_t y) {
  return 0xFF000000u | std::uint32_t(x * 20) << 16 | std::uint32_t(y * 50) << 8 | 7;
}

// The base scene owns the source canvas. Its width of 7 makes each row one run of four lanes and a
// rest of three.
struct ShaderScene : filter_test::Scene {
  Canvas* source = nullptr;
  ShaderScene() {
    source = canvas(7, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 7; ++x) pixel(*source, x, y) = sourceWord(x, y);
  }
};

TEST(ShaderFilterTest, ExtensionsGrowTheSourceBoundsWhateverTheInput) {
  ShaderFilter filter;
  filter.m_leftExtension = filter.m_rightExtension = filter.m_topExtension = filter.m_bottomExtension = 10;
  SRECT out;
  // The result comes from the source rectangle: 0 - 10 and 100 + 10 across, 0 - 10 and 50 + 10
  // down. The input 20..30 has no influence.
  filter.outputBounds(SRECT{0, 100, 0, 50}, SRECT{20, 30, 20, 30}, out, 1, FilterScale{});
  EXPECT_EQ(filter_test::fields(out), (std::vector<std::int32_t>{-10, 110, -10, 60}));
  filter.m_leftExtension = 1;
  // With 20 units per pixel only the extensions are multiplied: left 1 x 20, the others 10 x 20,
  // so the right side is 100 + 200 = 300. The empty input still yields full bounds.
  filter.outputBounds(SRECT{0, 100, 0, 50}, SRECT{0, 0, 0, 0}, out, 20, FilterScale{});
  EXPECT_EQ(filter_test::fields(out), (std::vector<std::int32_t>{-20, 300, -200, 250}));
}

TEST(ShaderFilterTest, EqualityFollowsTheShaderAndClonesHaveNoProgram) {
  CountedLink shaderA, shaderB;
  ShaderProgram* program = shiftProgram(0);
  {
    // The filters live in an inner block so that their destructors have run before the counts are
    // checked below.
    ShaderFilter a, b;
    a.setShader(&shaderA, program);
    b.setShader(&shaderA, nullptr);
    b.m_leftExtension = 5;
    // The program and the left extension differ here, yet the filters are equal because both links
    // lead to the same shader.
    EXPECT_TRUE(a.equals(b));
    b.setShader(&shaderB, nullptr);
    EXPECT_FALSE(a.equals(b));
    // One reference is the test's, the other is held by a; b was given no program.
    EXPECT_EQ(program->refCount(), 2);
    std::unique_ptr<SurfaceFilter> copy(a.clone());
    auto& shaderCopy = static_cast<ShaderFilter&>(*copy);
    EXPECT_EQ(shaderCopy.program(), nullptr);
    EXPECT_TRUE(copy->equals(a));
    EXPECT_EQ(program->refCount(), 2);
    // The two holders are a and its copy; b gave up its reference when it was switched to shaderB.
    EXPECT_EQ(shaderA.refs, 2) << "the copy shares the link";
  }
  EXPECT_EQ(shaderA.refs, 0);
  EXPECT_EQ(shaderB.refs, 0);
  program->release();
}

TEST(ShaderFilterTest, SevenPixelsRunAsFourLanesThenThree) {
  ShaderScene scene;
  Canvas* destination = scene.canvas(7, 2);
  ShaderProgram* program = shiftProgram(0);
  ShaderFilter filter;
  filter.setShader(nullptr, program);
  program->release();
  ASSERT_TRUE(filter.apply(scene.source, SRECT{0, 7, 0, 2}, destination, SRECT{0, 7, 0, 2}, SRECT{0, 7, 0, 2},
                           FilterScale{}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(pixel(*destination, x, y), sourceWord(x, y)) << x << "," << y;
}

TEST(ShaderFilterTest, SamplesOutsideTheSourceReadTransparentBlack) {
  ShaderScene scene;
  Canvas* destination = scene.canvas(7, 2);
  // A non-zero background shows that the transparent pixels of column 0 are really written, not
  // left over.
  filter_test::fill(*destination, SRECT{0, 7, 0, 2}, 0x12345678);
  ShaderProgram* program = shiftProgram(-1.0f);
  ShaderFilter filter;
  filter.setShader(nullptr, program);
  program->release();
  ASSERT_TRUE(filter.apply(scene.source, SRECT{0, 7, 0, 2}, destination, SRECT{0, 7, 0, 2}, SRECT{0, 7, 0, 2},
                           FilterScale{}));
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(pixel(*destination, 0, y), 0u);
    for (int x = 1; x < 7; ++x) EXPECT_EQ(pixel(*destination, x, y), sourceWord(x - 1, y)) << x << "," << y;
  }
}

TEST(ShaderFilterTest, ExtensionsPlaceTheOutputAndClipToTheDestination) {
  ShaderScene scene;
  // The output is 2 + 7 = 9 columns wide, one more than the canvas, so the source's last column
  // falls off the right edge. It is 1 + 2 = 3 rows high, so the bottom row stays zero.
  Canvas* destination = scene.canvas(8, 4);
  ShaderProgram* program = shiftProgram(0);
  ShaderFilter filter;
  filter.setShader(nullptr, program);
  program->release();
  filter.m_leftExtension = 2;
  filter.m_topExtension = 1;
  ASSERT_TRUE(filter.apply(scene.source, SRECT{0, 7, 0, 2}, destination, SRECT{0, 7, 0, 2}, SRECT{0, 7, 0, 2},
                           FilterScale{}));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Column 7 and row 2 are drawn although the destination rectangle ends there: its origin
      // places the output, while the canvas edge cuts it.
      const bool inside = x >= 2 && y >= 1 && y < 3;
      EXPECT_EQ(pixel(*destination, x, y), inside ? sourceWord(x - 2, y - 1) : 0u) << x << "," << y;
    }
  }
}

TEST(ShaderFilterTest, WithoutAProgramOrWithOtherFormatsNothingIsDrawn) {
  ShaderScene scene;
  Canvas* destination = scene.canvas(7, 2);
  ShaderFilter filter;
  EXPECT_FALSE(filter.apply(scene.source, SRECT{0, 7, 0, 2}, destination, SRECT{0, 7, 0, 2}, SRECT{0, 7, 0, 2},
                            FilterScale{}));
  EXPECT_EQ(filter_test::alphaSum(*destination), 0);
  ShaderProgram* program = shiftProgram(0);
  filter.setShader(nullptr, program);
  program->release();
  // A program is now set, so the source's 16-bit format alone causes the refusal.
  Canvas* narrow = scene.canvas(7, 2, kCanvasRgb565);
  EXPECT_FALSE(filter.applyToSurface(narrow, SRECT{0, 7, 0, 2}, destination, SRECT{0, 7, 0, 2}, SRECT{0, 7, 0, 2},
                                     FilterScale{}, nullptr, nullptr));
  // Nothing to cover is success.
  EXPECT_TRUE(filter.applyToSurface(scene.source, SRECT{0, 7, 0, 2}, destination, SRECT{50, 60, 0, 2},
                                    SRECT{0, 7, 0, 2}, FilterScale{}, nullptr, nullptr));
}

}  // namespace
