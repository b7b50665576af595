// text/quillet/core/stem_hinting.h: grid fitting of a filled device outline
// by its own stems. Horizontal and vertical stems (opposite parallel straight
// edges a short distance apart within one outermost contour) get their lower
// edge moved half way into a pixel row chosen by stem_rows.h, their upper
// edge moved to keep the width (thin stems widened with the size), every
// point no stem moved is interpolated, and the fitted points are written back
// into the elements in place. Needs no font data. One work block per call.
#pragma once
#include <cstdint>

#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/stem_rows.h"

namespace quillet {

struct CoreContext;
struct HintContour;

// Flags of HintPoint.
inline constexpr std::int32_t kHintPointOffCurve = 0x1;
inline constexpr std::int32_t kHintPointMovedX = 0x2;
inline constexpr std::int32_t kHintPointMovedY = 0x4;

struct HintPoint {
  std::int32_t origX, origY;  // 16.16: as read from the path
  std::int32_t fitX, fitY;    // 16.16: fitted; start as the input point
  std::int32_t flags;
  HintPoint* prev;  // neighbours in the contour's closed ring
  HintPoint* next;
  HintContour* contour;
};

struct HintSegment;

struct HintContour {
  std::int32_t xMin, xMax, yMin, yMax;  // 16.16: box of all points, control points included
  std::int32_t boxArea;                 // 16.16: width times height (fixed product)
  HintPoint* first;
  HintContour* root;  // outermost contour whose box contains this one's (itself when none)
  HintSegment* hSegments;  // segments collected for this root
  HintSegment* vSegments;
  HintSegment* hStems;  // representatives of this root
  HintSegment* vStems;
  std::int32_t firstElement;  // index of the contour's move element (write-back position)
};

// One straight edge between two consecutive on-curve points, horizontal or
// vertical to within just under an eighth of a pixel.
struct HintSegment {
  std::int32_t direction;  // 1: toward increasing x (horizontal) or y (vertical)
  std::int32_t isMerged;
  std::int32_t alongMin, alongMax;  // x range for horizontal, y range for vertical
  std::int32_t mergedAlongMin, mergedAlongMax;
  std::int32_t acrossMin, acrossMax;  // y range for horizontal, x range for vertical
  std::int32_t mergedAcrossMin, mergedAcrossMax;
  HintPoint* start;
  HintPoint* end;
  HintSegment* listNext;   // the root's segment list
  HintSegment* chainNext;  // segments merged into the same representative
  HintSegment* stemNext;   // the root's representative list
  HintSegment* partner;    // upper edge when this is the lower edge of a stem
  HintSegment* pairedFrom;  // lower edge that claimed this one
};

// Fits the outline in place. hintSize is the glyph's size in device pixels
// per em (16.16); it sets the largest stem width (a tenth of it) and how far
// stems thinner than a pixel are widened. context is not read. Returns 1 when
// the outline was processed (an outline without stems is left as it was),
// 0 for null elements or a count <= 0 (nothing changed).
//
// A well-formed outline starts every contour with a move and closes it on
// its starting point (its last end point repeats the move point). Anything
// else is fitted without harm: elements before the first move and elements
// of other types add no points, a contour of only a move is dropped, and an
// unclosed contour has its last point brought onto its start.
int hintOutlineStems(const CoreContext* context, DeviceElement* elements, std::int32_t count,
                     std::int32_t hintSize);

// The work of hintOutlineStems on a work block it allocated. The out-values
// only let the entry point release the block.
struct StemFitWork {
  HintPoint* points;
  HintContour* contours;
  HintSegment* hSegments;
  HintSegment* vSegments;
  std::int32_t pointCount;
  std::int32_t contourCount;
  std::int32_t orientation;  // 1 or 0, from the turn at the lowest point
  void* block;
};
void fitOutlineStems(DeviceElement* elements, std::int32_t count, std::int32_t hintSize, StemFitWork& work);

// Moves the points strictly between a and b (along next) that no stem moved,
// linearly between the two moved points a and b, or by a's or b's shift
// beyond them. Nothing happens when b is a or a's successor.
void interpolateUntouchedX(HintPoint* a, HintPoint* b);
void interpolateUntouchedY(HintPoint* a, HintPoint* b);

}  // namespace quillet
