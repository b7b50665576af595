// render/surface/surface_filter_list.h: SurfaceFilterList, the ordered list
// of bitmap filters of a cached surface, and the reader of the SWF FILTERLIST
// record that fills it from a PlaceObject3 tag. The list owns its filters
// (linked through their m_next and m_prev); clearing deletes them. Filled
// also by the script filter properties (their own layer converts the script
// objects into filters and appends them).
#pragma once

#include <cstdint>

#include "render/filters/surface_filter.h"

class SurfaceFilterList {
 public:
  SurfaceFilterList() = default;
  ~SurfaceFilterList() { clear(); }
  SurfaceFilterList(const SurfaceFilterList&) = delete;
  SurfaceFilterList& operator=(const SurfaceFilterList&) = delete;

  // Deletes every filter.
  void clear();
  // Links the filter (unlinked) behind the tail; the list owns it.
  void append(SurfaceFilter* filter);
  // Same count, and pairwise the same type and parameters in order.
  [[nodiscard]] bool equals(const SurfaceFilterList& other) const;
  // Becomes a list of clones of other's filters (nothing for itself).
  void copyFrom(const SurfaceFilterList& other);
  // Appends the filters of a FILTERLIST record (count byte, then each
  // FilterID and its body; multi-byte fields little-endian) read from
  // bytes[0, length). A FilterID above 7 makes no filter and reads no body;
  // a convolution kernel with more than 15 columns or rows is read whole
  // and makes no filter.
  // Returns the bytes the record took, or -1 when it runs past length; the
  // filters read before that stay appended.
  std::int32_t readFromSWF(const std::uint8_t* bytes, std::int32_t length);

  [[nodiscard]] bool empty() const { return m_count == 0; }
  [[nodiscard]] std::int32_t count() const { return m_count; }
  [[nodiscard]] SurfaceFilter* head() const { return m_head; }

 private:
  SurfaceFilter* m_head = nullptr;
  SurfaceFilter* m_tail = nullptr;
  std::int32_t m_count = 0;
};
