// text/fields/text_s_object.h: TextSObject, the display-list node of a line
// of the newer text engine (character type 14). It shares the composed
// engine line with the script's TextLine, works out the line's ink bounds
// from the glyph runs and answers the display list's bounds questions: the
// glyph bounds as local bounds, the layout box as the text-line bounds.
#pragma once

#include <cstdint>
#include <memory>

#include "player/display/s_object.h"

namespace vqt {
class LineIterator;
}

class TextSObject : public SObject {
 public:
  // lineRect: the layout box in twips (x from 0 to the width, y from minus
  // the ascent to the descent).
  TextSObject(CorePlayer& player, const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line);
  ~TextSObject() override;

  void getLocalBounds(bool wantStrokes, SRECT& out) override;
  void getTextLineBounds(SRECT& out) override { out = m_lineRect; }
  void computeDeviceBounds(const MATRIX& m, SRECT& out) override;

  // A new line (or a line emptied: null) with its layout box; recomputes the
  // glyph bounds.
  void setLine(const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line);
  [[nodiscard]] vqt::LineIterator* line() const { return m_line.get(); }
  [[nodiscard]] const SRECT& glyphBounds() const { return m_glyphBounds; }
  // Ink bounds of the glyph runs: each run's font box scaled to its size
  // around the run's glyph origins, turned by its rotation, one pixel
  // added right and down; empty without glyphs.
  void computeBounds();
  // Bytes of the node and of its line's glyph records.
  [[nodiscard]] std::uint64_t getMemorySize();

 private:
  SRECT m_lineRect{};
  SRECT m_glyphBounds{};
  SRECT m_deviceBounds{};
  std::shared_ptr<vqt::LineIterator> m_line;
};
