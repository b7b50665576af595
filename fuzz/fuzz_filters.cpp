// The FILTERLIST reader on arbitrary bytes, checked against the tag reader's
// measure of the same record: where the tag reader accepts a list, the
// filter reader takes exactly the bytes it skipped; the reader never claims
// more bytes than it was given; a list read back is equal to its copy.
#include <cstdint>
#include <vector>

#include "player/swf/s_parser.h"
#include "player/swf/timeline_tags.h"
#include "render/surface/surface_filter_list.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // An exact-size copy so that any read past the end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::int32_t length = std::int32_t(size);
  SurfaceFilterList list;
  const std::int32_t consumed = list.readFromSWF(bytes.data(), length);
  check(consumed >= -1 && consumed <= length);
  check(list.count() <= 255);

  SParser reader;
  reader.attach(bytes.data(), 0, length);
  if (skipSwfFilterList(reader)) check(consumed == reader.m_pos);

  SurfaceFilterList copy;
  copy.copyFrom(list);
  check(copy.equals(list) && copy.count() == list.count());
  return 0;
}
