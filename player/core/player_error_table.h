// player/core/player_error_table.h: the player's error messages (ids 2000 and
// up): one row per id, sorted, found by bisection, with one language of
// UTF-8 templates holding the placeholders %1 to %6, and the table of error
// languages. The virtual machine's own messages (ids below 2000) are the
// core's; texts exist only in a core made with debugging on.
#pragma once

#include <cstdint>

namespace zemplar {

struct PlayerErrorRow {
  std::int32_t id;
  const char* text;  // the template of language 0
};

inline constexpr std::int32_t kPlayerErrorCount = 276;
inline constexpr std::int32_t kPlayerErrorLanguageCount = 1;

struct PlayerErrorLanguage {
  const char* code;
  std::int32_t index;
};

// The rows, ascending by id.
[[nodiscard]] const PlayerErrorRow* playerErrorRows();
// The template of an id in a language, or null when the id has none.
[[nodiscard]] const char* findPlayerErrorText(std::int32_t id, std::int32_t language = 0);
// The language index of a platform language code; 0 when no row names it.
[[nodiscard]] std::int32_t playerErrorLanguageIndex(const char* code);

}  // namespace zemplar
