// player/swf/clip_events.h: clip events of the older script model by their
// index, the number of their bit in the SWF clip event flags (10 Press,
// 11 Release, 12 ReleaseOutside, 13 RollOver, 14 RollOut, 15 DragOver,
// 16 DragOut, 17 KeyPress, 18 Construct): the button-state frame label a
// clip acting as a button shows after the event, and which indices the
// player handles as clip events. Stateless.
#pragma once
#include <cstdint>

// "_up", "_over" or "_down" for the mouse events 10 to 16; null for every
// other index. dragOutUp picks "_up" for DragOut (a menu's drag out), else
// "_over".
[[nodiscard]] constexpr const char* clipEventButtonLabel(std::int32_t index, bool dragOutUp) {
  switch (index) {
    case 10: return "_down";
    case 11: return "_over";
    case 12: return "_up";
    case 13: return "_over";
    case 14: return "_up";
    case 15: return "_down";
    case 16: return dragOutUp ? "_up" : "_over";
    default: return nullptr;
  }
}

// Indices 0 to 16 and 18 (Construct); KeyPress (17) is handled as a key
// event, and a negative index is none.
[[nodiscard]] constexpr bool isClipEventIndex(std::int32_t index) {
  const auto unsignedIndex = static_cast<std::uint32_t>(index);
  return unsignedIndex <= 16 || unsignedIndex == 18;
}
