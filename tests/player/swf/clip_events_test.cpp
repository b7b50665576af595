// tests/player/swf/clip_events_test.cpp: the button labels of clip events by
// index and the indices handled as clip events.
#include "player/swf/clip_events.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The second argument picks the label only for the one index tested both ways: 16 gives "_over"
// without it and "_up" with it.
TEST(ClipEventsTest, ButtonLabels) {
  const struct {
    std::int32_t index;
    bool dragOutUp;
    const char* expected;  // null: no label
  } cases[] = {
      {9, false, nullptr},   {10, false, "_down"}, {11, false, "_over"}, {12, false, "_up"},
      {13, false, "_over"},  {14, false, "_up"},   {15, false, "_down"}, {16, false, "_over"},
      {16, true, "_up"},     {17, false, nullptr}, {18, false, nullptr}, {-1, false, nullptr},
  };
  for (const auto& c : cases) {
    const char* label = clipEventButtonLabel(c.index, c.dragOutUp);
    // Both sides become strings first, since building a std::string from null is undefined and
    // comparing raw pointers would compare addresses instead of text.
    EXPECT_EQ(label == nullptr ? std::string("null") : std::string(label),
              c.expected == nullptr ? std::string("null") : std::string(c.expected))
        << c.index;
  }
}

TEST(ClipEventsTest, HandledIndices) {
  const struct {
    std::int32_t index;
    bool expected;
  } cases[] = {{0, true}, {16, true}, {17, false}, {18, true}, {19, false}, {-1, false}};
  // The handled indices are not one unbroken range: 17 is refused but 18 is accepted, even though
  // 18 has no button label.
  for (const auto& c : cases) EXPECT_EQ(isClipEventIndex(c.index), c.expected) << c.index;
}

}  // namespace
