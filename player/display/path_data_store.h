// player/display/path_data_store.h: PathDataStore, the bulk data of the path
// and triangle calls of a drawing-command list: path commands and triangle
// indices (32-bit), coordinates in twips and texture coordinates (floats),
// each in one growable array of its own. Commands 9 and 10 of the list
// refer to element ranges here; every read checks its range against the
// arrays, so a range that does not fit ends a walk instead of reading past
// them. Also the bounds of a path or triangle range. Turning ranges into
// edges is the drawing builder's. Owned by its list; system heap.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class SObject;

// Path command codes of the integer array.
inline constexpr std::int32_t kPathDataMoveTo = 1;
inline constexpr std::int32_t kPathDataLineTo = 2;
inline constexpr std::int32_t kPathDataCurveTo = 3;
inline constexpr std::int32_t kPathDataWideMoveTo = 4;
inline constexpr std::int32_t kPathDataWideLineTo = 5;

// The element ranges of a path command (end exclusive).
struct PathRange {
  std::int32_t firstCommand, endCommand;
  std::int32_t firstData, endData;
};

// The element ranges of a triangle command (end exclusive).
struct TriangleRange {
  std::int32_t firstVertex, endVertex;    // coordinate elements (x, y pairs)
  std::int32_t firstIndex, endIndex;      // integer elements
  std::int32_t firstTexture, endTexture;  // texture elements
  std::int32_t culling;
};

template <class T>
struct PathDataArray {
  static constexpr std::int32_t kInitialCapacity = 128;
  // Larger arrays are refused as out of memory.
  static constexpr std::int32_t kMaxElements = 0x3FFFFFFF;

  T* data = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;

  // Room for n more elements, reallocated to exactly the new count when
  // short; the first new element's index, or -1 when the array would be
  // too large or memory runs out (nothing changes then).
  [[nodiscard]] std::int32_t append(std::int32_t n);
  [[nodiscard]] bool holds(std::int32_t first, std::int32_t end) const {
    return first >= 0 && first <= end && end <= count;
  }
  void clear();
  void release();
  [[nodiscard]] bool copyFrom(const PathDataArray& source);
};

class PathDataStore {
 public:
  explicit PathDataStore(SObject* owner);
  ~PathDataStore() { release(); }
  PathDataStore(const PathDataStore&) = delete;
  PathDataStore& operator=(const PathDataStore&) = delete;

  // Zeroes the used elements and empties the arrays (capacity kept).
  void clear();
  // clear, then frees the arrays.
  void release();
  // A new store for the source's owner with copies of the arrays; null
  // when memory runs out.
  [[nodiscard]] static PathDataStore* copy(const PathDataStore& source);

  // Geometry and stroke bounds (twips) of a path range. Empty when nothing
  // is drawn.
  void pathBounds(const PathRange& range, std::int32_t lineWidth, std::int32_t miter, SRECT& geometry,
                  SRECT& stroke) const;
  void triangleBounds(const TriangleRange& range, std::int32_t lineWidth, std::int32_t miter, SRECT& geometry,
                      SRECT& stroke) const;

  SObject* m_owner;
  PathDataArray<std::int32_t> m_ints;
  PathDataArray<float> m_coords;
  PathDataArray<float> m_texture;
};
