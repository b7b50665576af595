#include "text/quillet/core/stem_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/text/quillet/core/quillet_test_support.h"

namespace stem_rows_test {

using namespace quillet;

using quillet_test::kOne;

// An axis edge as the snapper makes it: row rounded, lowerRow floored.
AxisEdge edge(std::int32_t position, std::int32_t extentMin, std::int32_t extentMax) {
  AxisEdge e{};
  e.position = position;
  e.extentMin = extentMin;
  e.extentMax = extentMax;
  e.row = (position + 0x8000) >> 16;
  e.lowerRow = position >> 16;
  return e;
}

// A stem as the hinter makes it: row floored, lowerRow floor(position - 0.5).
StemHint stem(std::int32_t position, std::int32_t extentMin, std::int32_t extentMax) {
  StemHint s{};
  s.position = position;
  s.extentMin = extentMin;
  s.extentMax = extentMax;
  s.row = position >> 16;
  s.lowerRow = (position - 0x8000) >> 16;
  return s;
}

void sortAndLink(std::vector<AxisEdge>& edges) {
  sortAxisEdgesByPosition(edges.data(), std::int32_t(edges.size()));
  linkAxisEdgeNeighbours(edges.data(), std::int32_t(edges.size()));
}

TEST(StemRowsTest, EmptyAndSingleArrays) {
  sortStemsByPosition(nullptr, 0);
  linkStemNeighbours(nullptr, 0);
  resolveStemRows(nullptr, 0);

  const struct {
    std::int32_t position;
    std::int32_t canLower;
  } cases[] = {
      {3 * kOne + 0x9000, 0},  // row 3, lowerRow 3
      {3 * kOne + 0x2000, 1},  // row 3, lowerRow 2
  };
  for (const auto& c : cases) {
    StemHint one = stem(c.position, 0, 10 * kOne);
    sortStemsByPosition(&one, 1);
    linkStemNeighbours(&one, 1);
    resolveStemRows(&one, 1);
    EXPECT_EQ(one.linkCount, 0);
    EXPECT_EQ(one.isFree, 1);
    EXPECT_EQ(one.canLower, c.canLower) << c.position;
    EXPECT_EQ(one.row, 3);
  }
}

TEST(StemRowsTest, SortsAscendingBySignedPosition) {
  std::vector<StemHint> stems = {stem(5 * kOne, 0, kOne), stem(-2 * kOne, 0, kOne), stem(3 * kOne, 0, kOne),
                                 stem(-2 * kOne, 1, kOne)};
  sortStemsByPosition(stems.data(), 4);
  EXPECT_EQ(stems[0].position, -2 * kOne);
  EXPECT_EQ(stems[1].position, -2 * kOne);
  EXPECT_EQ(stems[2].position, 3 * kOne);
  EXPECT_EQ(stems[3].position, 5 * kOne);
}

TEST(StemRowsTest, LinksNeedAnOverlapOfAFifth) {
  const struct {
    const char* name;
    std::int32_t upperStart;  // the lower edge spans 0 to 4.0
    std::int32_t links;
  } cases[] = {
      {"overlap_exactly_0.2", 4 * kOne - 13107, 1},
      {"one_unit_short", 4 * kOne - 13106, 0},
      {"touching", 4 * kOne, 0},
  };
  for (const auto& c : cases) {
    std::vector<AxisEdge> edges = {edge(2 * kOne, 0, 4 * kOne), edge(5 * kOne, c.upperStart, 9 * kOne)};
    sortAndLink(edges);
    EXPECT_EQ(edges[1].linkCount, c.links) << c.name;
  }
}

TEST(StemRowsTest, LinksReachThreeRowsDown) {
  for (std::int32_t rows : {3, 4}) {
    std::vector<AxisEdge> edges = {edge(10 * kOne, 0, 4 * kOne), edge((10 + rows) * kOne, 0, 4 * kOne)};
    sortAndLink(edges);
    EXPECT_EQ(edges[1].linkCount, rows == 3 ? 1 : 0) << rows;
  }
}

TEST(StemRowsTest, AtMostFourLinksAndNoShadowedOnes) {
  // Five side-by-side edges just below a wide one: four links, nearest first.
  std::vector<AxisEdge> edges;
  for (int i = 0; i < 5; ++i) edges.push_back(edge(10 * kOne + i, i * 2 * kOne, i * 2 * kOne + kOne));
  edges.push_back(edge(12 * kOne, 0, 10 * kOne));
  sortAndLink(edges);
  const AxisEdge& top = edges[5];
  ASSERT_EQ(top.linkCount, 4);
  EXPECT_EQ(top.links[0], &edges[4]);
  EXPECT_EQ(top.links[3], &edges[1]);

  // An edge right under a linked one is shadowed by it.
  std::vector<AxisEdge> stack = {edge(8 * kOne, 0, 4 * kOne), edge(9 * kOne, 0, 4 * kOne),
                                 edge(10 * kOne, 0, 4 * kOne)};
  sortAndLink(stack);
  ASSERT_EQ(stack[2].linkCount, 1);
  EXPECT_EQ(stack[2].links[0], &stack[1]);
}

TEST(StemRowsTest, AdjacentRowsMoveTheLowerItemDownWhenItCan) {
  // Stems at 3.2 (row 3, may lower to 2) and 4.6 (row 4): the lower one
  // moves down, the upper one stays.
  std::vector<StemHint> stems = {stem(3 * kOne + 13107, 0, 4 * kOne), stem(4 * kOne + 39321, 0, 4 * kOne)};
  sortStemsByPosition(stems.data(), 2);
  linkStemNeighbours(stems.data(), 2);
  resolveStemRows(stems.data(), 2);
  EXPECT_EQ(stems[0].row, 2);
  EXPECT_EQ(stems[1].row, 4);
}

TEST(StemRowsTest, ItemsThatCannotMoveApartShareARow) {
  // Edges at 3.0 and 3.8 round to rows 3 and 4; neither has a lower row to
  // go to, so the upper one joins row 3 and no longer counts as an anchor.
  std::vector<AxisEdge> edges = {edge(3 * kOne, 0, 4 * kOne), edge(3 * kOne + 52428, 0, 4 * kOne)};
  sortAndLink(edges);
  resolveAxisEdgeRows(edges.data(), 2);
  EXPECT_EQ(edges[0].row, 3);
  EXPECT_EQ(edges[0].merged, 0);
  EXPECT_EQ(edges[1].row, 3);
  EXPECT_EQ(edges[1].merged, 1);
  EXPECT_EQ(edges[1].canLower, 0);
  EXPECT_EQ(edges[1].isFree, 0);
}

TEST(StemRowsTest, LoweringAColumnVisitsSharedItemsOnce) {
  // top -> middle -> {left, right} -> bottom: lowering the column under top
  // reaches bottom through both left and right in one walk. The walk ends
  // and lowers every free item exactly once.
  StemHint top{}, middle{}, left{}, right{}, bottom{};
  auto set = [](StemHint& s, std::int32_t row, std::int32_t lowerRow) {
    s.row = row;
    s.lowerRow = lowerRow;
    s.isFree = 1;
  };
  set(top, 10, 10);
  set(middle, 9, 8);
  set(left, 8, 7);
  set(right, 8, 7);
  set(bottom, 7, 6);
  top.links[0] = &middle;
  top.linkCount = 1;
  middle.links[0] = &left;
  middle.links[1] = &right;
  middle.linkCount = 2;
  left.links[0] = &bottom;
  left.linkCount = 1;
  right.links[0] = &bottom;
  right.linkCount = 1;
  // Only top is resolved, as if the items beneath had settled free and
  // unable to lower themselves.
  resolveStemRows(&top, 1);
  EXPECT_EQ(middle.row, 8);
  EXPECT_EQ(left.row, 7);
  EXPECT_EQ(right.row, 7);
  EXPECT_EQ(bottom.row, 6);
  for (const StemHint* s : {&middle, &left, &right, &bottom}) EXPECT_EQ(s->isFree, 0);
  EXPECT_EQ(top.row, 10);
}

}  // namespace stem_rows_test
