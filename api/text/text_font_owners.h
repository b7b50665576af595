// api/text/text_font_owners.h: the movies owning the embedded fonts that a
// text block's store or a composed line reads. Movies are not collected: the
// player frees one once nothing names it, and its font characters (with
// their engine fonts) go with it. A block or line that still uses such a
// font holds a keeping reference to the owner's handle, so the player keeps
// the movie until the block or line lets go of its engine data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "text/engine/layout/line_iterator.h"

struct ScriptPlayerHandle;

namespace zemplar {

class TextFontOwners final : public vqt::LineFontOwners {
 public:
  TextFontOwners() = default;
  ~TextFontOwners() override { clear(); }
  TextFontOwners(const TextFontOwners&) = delete;
  TextFontOwners& operator=(const TextFontOwners&) = delete;

  // Keeps the movie of an embedded font's character (once per movie);
  // device fonts and fonts no movie owns add nothing.
  void note(VQT_FCM_Font_* font) override;
  void clear();
  void swap(TextFontOwners& other) noexcept { m_movies.swap(other.m_movies); }
  [[nodiscard]] std::size_t size() const { return m_movies.size(); }

 private:
  std::vector<ScriptPlayerHandle*> m_movies;
};

// An engine line over [start, lineEnd) of the store that keeps the movies
// of its embedded fonts for as long as anyone holds it.
[[nodiscard]] std::shared_ptr<vqt::LineIterator> makeEngineLine(VQT_TextStore_* store, std::int32_t start,
                                                                 std::int32_t contentEnd, std::int32_t lineEnd,
                                                                 std::int32_t rotation, std::int32_t bidiLevel,
                                                                 const std::int32_t* baselineSet,
                                                                 VQT_FCM_Font_* builtinFont);

}  // namespace zemplar
