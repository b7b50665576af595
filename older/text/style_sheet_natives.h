// older/text/style_sheet_natives.h: the older model's StyleSheet class
// (native class 113): the constructor marking a style sheet object (kind
// 23), _update re-styling the fields that show it, and the parsers of
// style sheet text, font-family lists and colours that the class's script
// builds its styles from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/script_object_base.h"

inline constexpr std::uint32_t kStyleSheetClassId = 113;

void styleSheetNative(NativeCallInfo& call);

// The position after spaces, tabs, line ends and /* */ comments from p (an
// unclosed comment runs to end).
[[nodiscard]] const char* skipCSSSpace(const char* p, const char* end);
