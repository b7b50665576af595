// player/display/path_walker.h: PathWalker, the one reading of a recorded
// path range: commands in order with their points from the data range,
// wide commands skipping their first pair, unknown commands consuming
// nothing. A command whose points would run past the data range, or a range
// that does not fit the arrays, ends the walk.
#pragma once

#include <cstdint>

#include "player/display/path_data_store.h"

enum class PathStep { kEnd, kMove, kLine, kCurve };

class PathWalker {
 public:
  PathWalker(const PathDataStore& store, const PathRange& range)
      : m_store(store),
        m_command(range.firstCommand),
        m_endCommand(range.endCommand),
        m_data(range.firstData),
        m_endData(range.endData) {
    if (!store.m_ints.holds(m_command, m_endCommand) || !store.m_coords.holds(m_data, m_endData)) {
      m_command = m_endCommand = 0;
    }
  }

  // The next step: a move or line with its point in pts[0], a curve with
  // its control point in pts[0] and its anchor in pts[1].
  PathStep next(SPOINTF pts[2]) {
    while (m_command < m_endCommand) {
      const std::int32_t command = m_store.m_ints.data[m_command];
      std::int32_t skip = 0, points = 0;
      PathStep step = PathStep::kEnd;
      switch (command) {
        case kPathDataMoveTo: step = PathStep::kMove, points = 1; break;
        case kPathDataLineTo: step = PathStep::kLine, points = 1; break;
        case kPathDataCurveTo: step = PathStep::kCurve, points = 2; break;
        case kPathDataWideMoveTo: step = PathStep::kMove, skip = 2, points = 1; break;
        case kPathDataWideLineTo: step = PathStep::kLine, skip = 2, points = 1; break;
        default: ++m_command; continue;
      }
      if (m_endData - m_data < skip + 2 * points) {
        m_command = m_endCommand;
        return PathStep::kEnd;
      }
      ++m_command;
      const float* d = m_store.m_coords.data + m_data + skip;
      for (std::int32_t i = 0; i < points; ++i) pts[i] = {d[2 * i], d[2 * i + 1]};
      m_data += skip + 2 * points;
      return step;
    }
    return PathStep::kEnd;
  }

 private:
  const PathDataStore& m_store;
  std::int32_t m_command, m_endCommand;
  std::int32_t m_data, m_endData;
};
