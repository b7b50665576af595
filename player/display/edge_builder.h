// player/display/edge_builder.h: EdgeBuilder, which turns the curves and
// lines of a path into the rasteriser's edges: each piece oriented so that y
// grows, split where it is not monotone in y or too long, kept within the
// 16-bit coordinate range, and carrying its fills, fill rule and winding
// direction. In a bounds mode it only grows the fills' bounds records. A
// plain record on the caller's stack; edges come from the heap's fixed-size
// allocator (they outlive any stage) and are linked at the head of the
// output list, which the caller owns.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/geom/quad_curve.h"

class DisplayList;
class RColor;
struct REdge;

class EdgeBuilder {
 public:
  // Mode bits.
  static constexpr std::uint32_t kBoundsOnly = 1;              // no edge is made
  static constexpr std::uint32_t kBoundsSecondOfGradients = 2;  // `current` of bitmap and gradient fills
  static constexpr std::uint32_t kBoundsFirstOfGradients = 4;   // `defined` of bitmap and gradient fills
  static constexpr std::uint32_t kBoundsFirstOfAll = 8;         // `defined` of both fills
  // Deepest split; a piece at this depth is dropped.
  static constexpr std::int32_t kMaxDepth = 17;
  // Outside this range coordinates are clamped or the piece dropped.
  static constexpr std::int32_t kCoordMin = -32640;
  static constexpr std::int32_t kCoordMax = 32639;

  // version: the SWF version of the content; displayList (may be null)
  // supplies the splitting bypass. Everything else cleared.
  void init(std::int32_t version, const DisplayList* displayList, REdge** out);
  void addCurve(const QuadCurve& segment);

  std::int32_t m_version = 0;
  std::uint32_t m_mode = 0;
  MATRIX m_matrix;
  bool m_hasMatrix = false;
  bool m_bypassSplitting = false;
  RColor* m_fill = nullptr;
  RColor* m_line = nullptr;
  std::uint8_t m_style = 0;      // the edges' fill rule
  std::uint16_t m_lineValue = 0;  // copied into every edge
  REdge** m_out = nullptr;
  std::int32_t m_depth = 0;

 private:
  void addPiece(const QuadCurve& piece);
  void addSplit(const QuadCurve& first, const QuadCurve& second);
  void addSplitAsGiven(QuadCurve first, QuadCurve second, std::int8_t direction);
  void growBounds(const QuadCurve& piece);
  void storeEdge(QuadCurve piece, std::int8_t direction);
};

// A zeroed edge; running out of memory aborts the operation.
[[nodiscard]] REdge* allocEdge();
void freeEdge(REdge* edge);
// Frees every edge of the list and clears the head.
void freeEdgeList(REdge** head);
// Destroys a chain of fills linked through m_next and clears the head.
void freeColorList(RColor** head);
