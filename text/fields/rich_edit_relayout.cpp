// text/fields/rich_edit_relayout.cpp: re-breaking the lines of a classic
// text field after edits and size changes (paragraph by paragraph from
// content version 8, line by line before), the text rectangle and the
// device transform that decide when everything is laid out again.
#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"
#include "text/quillet/text_settings.h"

using namespace rich_edit;

namespace {

// The field draws through its glyph renderer with glyphs fitted to whole
// pixels: their widths change with the device scale, and the paragraph
// breaker narrows its first guess by proportion before measuring words.
bool pixelFittedGlyphs(RichEdit& field) {
  if (!field.m_glyphRendererInUse) return false;
  SObject* object = field.displayObject();
  CSMSettings* settings = object != nullptr ? object->getCSMSettings() : nullptr;
  return settings != nullptr && quillet::effectiveGridFit(*settings) == 1;
}

}  // namespace

bool RichEdit::breakAfterV8(const ELine& line, std::int32_t k, std::int32_t language) {
  const std::uint32_t a = line.m_chars[k].code;
  const std::uint32_t b = k + 1 < line.m_length ? line.m_chars[k + 1].code : 0;
  return lineBreakAllowedBeforeSpace(a, b, language != 0, false);
}

bool RichEdit::breakAfterClassic(const ELine& line, std::int32_t k, std::int32_t language) {
  const std::uint32_t a = line.m_chars[k].code;
  const std::uint32_t b = k + 1 < line.m_length ? line.m_chars[k + 1].code : 0;
  if (getContentVersion() >= 6) return lineBreakAllowed(a, b, language != 0, false);
  const bool sjis = (formatOf(line.m_chars[k].formatIndex).m_flags & ECharFormat::kShiftJis) != 0;
  return lineBreakAllowed(a, b, false, sjis);
}

std::int32_t RichEdit::averageWidth(std::int32_t lineIndex) {
  const ELine& line = *m_lines[std::size_t(lineIndex)];
  if (line.m_length < 1 || !wordWrap()) return 0;
  const std::int32_t n = getContentVersion() >= 8 ? std::min(line.m_length, 100) : line.m_length;
  const std::int32_t width =
      vmpi::armConvert<std::int32_t>(measureLineTo(lineIndex, 0, n, nullptr, true, true, 0));
  const std::int32_t average = width / n;
  return average == 0 ? 1 : average;
}

void RichEdit::invalidateObject() {
  if (m_displayObject == nullptr || m_updatingTransform) return;
  // Edits call this halfway: a scroll listener run from here could change
  // the text under them. With a script object the scroll check waits for
  // the next invalidation (the caller's, after the edit); older-model
  // fields only queue an action and are checked now.
  const bool saved = m_notifyingScroll;
  if (getScriptObject() != nullptr) m_notifyingScroll = true;
  m_displayObject->invalidate(SObject::kContentChanged);
  m_notifyingScroll = saved;
}

std::int32_t RichEdit::relayout(std::int32_t first, std::int32_t untouched) {
  m_cachedTextWidth = -1;
  m_cachedMaxLineHeight = -1;
  // Callers changed the text or its formats before asking: the drawing is
  // stale even when no line needs breaking again.
  invalidateObject();
  const std::int32_t v = getContentVersion();
  first = std::max(first, 0);
  if (first > lineCount() - untouched || first >= lineCount()) return 0;
  DeviceScope scope(*m_device);
  if (hasImages()) {
    sumLines(first);
    m_imageFlowPos = m_sumChars;
    m_imageFlowY = m_sumHeight;
  }
  const std::int32_t average = averageWidth(first);
  std::int32_t result = 0;
  for (std::int32_t i = first; i <= lineCount() - untouched && i < lineCount();) {
    if (v >= 8) {
      result = rewrapParagraph(i, average);
      i = result + 1;
    } else {
      rewrapLineClassic(i, average);
      ++i;
    }
  }
  return result;
}

std::int32_t RichEdit::rewrapParagraph(std::int32_t start, std::int32_t average) {
  DeviceScope scope(*m_device);
  const std::int32_t v = getContentVersion();
  const std::int32_t language = getFontLanguage();
  std::int32_t i = start;
  // Refinement: a first guess that overshoots the edge is scaled back by
  // the measured overshoot before any word is measured on its own. Only
  // left-aligned paragraphs: the first other one ends it for the call.
  bool refine = pixelFittedGlyphs(*this);
  // The first break code (or the last record) of the line a wrap split just
  // made, known from the line it came from: a long paragraph is scanned for
  // its end once, not once for each of its lines. -1: not known.
  std::int32_t knownLine = -1, knownB0 = -1;
  // Each pass splits (the rest moves to a later line), merges (a line
  // fewer) or returns; the guard bounds what hostile input could make of it.
  for (std::int64_t guard = 0; guard < 8 * std::int64_t(m_textLength + 4) && i < lineCount(); ++guard) {
    ELine& line = *m_lines[std::size_t(i)];
    const std::int32_t n = line.m_length;
    if (refine && lineParaFormat(line).m_align != EParaFormat::kLeft) refine = false;
    // The images before any text start beside line 0, whether or not the
    // field wraps (a field that does not would never show them).
    if (i == 0 && hasImages() && m_imageTags.front()->m_atStart) flowImageTag(0, 0, true);
    if (n >= 1 && wordWrap() && !rectIsEmpty(m_textRect)) {
      const EParaFormat& para = lineParaFormat(line);
      const std::int32_t xmin = effectiveXmin(), xmax = effectiveXmax();
      // Bounded as the layout bounds them: a large scale keeps the sums in
      // 32 bits.
      const std::int32_t leftMargin = boundedDeviceLength(scaleToDevice(lineLeftMargin(para, i), false));
      const std::int32_t rightMargin = boundedDeviceLength(scaleToDevice(lineRightMargin(para, i), false));
      const std::int32_t left = std::min(xmin + leftMargin, xmax);
      const std::int32_t right = std::max(left, std::max(xmin, xmax - rightMargin));
      std::int32_t b0 = n - 1;
      if (knownLine == i && knownB0 >= 0 && knownB0 < n) {
        b0 = knownB0;
      } else {
        for (std::int32_t k = 0; k < n; ++k) {
          if (isBreakCode(line.m_chars[k].code)) {
            b0 = k;
            break;
          }
        }
      }
      knownLine = -1;
      std::int32_t e = b0;
      if (average >= 1) {
        const std::int32_t q = (right - left) / average;
        e = q == 0 ? b0 : q == 1 ? 1 : q - 1;
        if (e >= n) e = b0;
      }
      e = std::max(e, 0);
      const double R = right;
      std::int32_t c = e;
      bool found = false;
      double W = 0;
      // Each re-estimate lies below the candidate it came from (the
      // candidate overshot, so right - left < W - left): the search ends.
      for (;;) {
        c = e;
        found = false;
        for (std::int32_t k = e; k >= 0; --k) {
          if (breakAfterV8(line, k, language)) {
            c = k;
            found = true;
            break;
          }
        }
        W = measureLineTo(i, 0, std::min(c + 1, n), nullptr, false, true, 0);
        if (!refine || c == 0 || W <= R) break;
        e = vmpi::armConvert<std::int32_t>(W) == left
                ? 0
                : vmpi::armConvert<std::int32_t>(double(c) * double(right - left) / (W - double(left)));
      }
      auto widthOf = [&](std::int32_t from, std::int32_t to, double penOffset) {
        return measureLineTo(i, from, to, nullptr, true, true, penOffset);
      };
      bool extended = false;
      bool keptWhole = false;
      if (!found && v < 9) {
        // Before version 9 a word with no break before the edge stays
        // whole when it overflows: the line breaks after it.
        std::int32_t t = c;
        while (t < b0 && !breakAfterV8(line, t, language)) ++t;
        if (measureLineTo(i, 0, std::min(t + 1, n), nullptr, false, true, 0) > R) {
          c = t;
          keptWhole = true;
        }
      }
      if (keptWhole) {
        // The break goes after the word.
      } else if (R < W) {
        if (found) {
          for (;;) {
            std::int32_t j = c - 1;
            while (j >= 0 && !breakAfterV8(line, j, language)) --j;
            if (j < 0) break;
            W -= widthOf(j + 1, c + 1, 0);
            c = j;
            if (W <= R) break;
          }
        }
        // Before version 9 a first word wider than the line stays whole
        // here too.
        while (W > R && c > 0 && v >= 9) {
          W -= widthOf(c, c + 1, 0);
          --c;
        }
      } else if (W < R) {
        for (;;) {
          std::int32_t t = c + 1;
          while (t <= b0 && !breakAfterV8(line, t, language)) ++t;
          if (t > b0) break;
          const double sum = W + widthOf(c + 1, t + 1, W);
          if (sum > R) break;
          c = t;
          W = sum;
          extended = true;
        }
        // The rest up to the hard break joins the line only when it fits.
        // A prefix already far wider than the room settles that without
        // measuring the whole rest: a long paragraph would otherwise be
        // measured to its end once for each of its lines.
        bool restTooWide = false;
        for (std::int64_t probe = 64; c + 1 + probe < b0 + 1 && !restTooWide; probe *= 2)
          restTooWide = widthOf(c + 1, c + 1 + std::int32_t(probe), W) > 2 * std::max(R - W, 0.0) + 100;
        if (c < b0 && !restTooWide) {
          const double sum = W + widthOf(c + 1, b0 + 1, W);
          if (sum < R) {
            c = b0;
            W = sum;
          }
        }
      }
      if (v >= 9 && !found && !extended && !keptWhole) {
        // The break goes after no break opportunity, but a character
        // passed over stays on the line: its width counts.
        for (std::int32_t k = c + 1; k <= b0; ++k) {
          const double w = widthOf(k, k + 1, W);
          if (!(W + w < R)) break;
          W += w;
          if (!breakAfterV8(line, k, language)) c = k;
        }
      }
      // Split after c; trailing spaces (and a paragraph end) stay.
      std::int32_t p = c + 1;
      while (p < n && (line.m_chars[p].code == kSpace || line.m_chars[p].code == kNoBreakSpace)) ++p;
      if (p < n && isBreakCode(line.m_chars[p].code)) ++p;
      // The first character of a line always stays on it.
      if (p >= 1 && p < n) {
        if (!splitLine(i, p)) return i;
        if (hasImages()) {
          flowImageTag(p, i, false);
        } else if (p <= b0) {
          // The new line holds records p to n - 1 of this one: its first
          // break code is this one's, shifted (with none, its last record).
          knownLine = i + 1;
          knownB0 = b0 - p;
        }
        ++i;
        continue;
      }
    }
    // Hard breaks.
    std::int32_t hard = -1;
    for (std::int32_t k = 0; k <= n - 2; ++k) {
      if (isBreakCode(line.m_chars[k].code)) {
        hard = k;
        break;
      }
    }
    if (hard >= 0) {
      if (!splitLine(i, hard + 1)) return i;
      ++i;
      continue;
    }
    if (line.endsParagraph()) {
      if (i == lineCount() - 1)
        (void)insertLine(i + 1);
      else if (hasImages() && m_lines[std::size_t(i + 1)]->m_length > 0)
        flowImageTag(n, i, false);
      return i;
    }
    if (i + 1 >= lineCount()) return i;
    mergeNext(i);
  }
  return std::min(i, lineCount() - 1);
}

void RichEdit::rewrapLineClassic(std::int32_t i, std::int32_t average) {
  DeviceScope scope(*m_device);
  const std::int32_t language = getContentVersion() >= 6 ? getFontLanguage() : 0;
  for (std::int64_t guard = 0; guard < 8 * std::int64_t(m_textLength + 4) && i < lineCount(); ++guard) {
    ELine& line = *m_lines[std::size_t(i)];
    const std::int32_t n = line.m_length;
    if (i == 0 && hasImages() && m_imageTags.front()->m_atStart) flowImageTag(0, 0, true);
    if (n > 0 && wordWrap()) {
      const EParaFormat& para = lineParaFormat(line);
      const std::int32_t xmin = effectiveXmin(), xmax = effectiveXmax();
      const std::int32_t leftMargin = boundedDeviceLength(scaleToDevice(lineLeftMargin(para, i), false));
      const std::int32_t rightMargin = boundedDeviceLength(scaleToDevice(lineRightMargin(para, i), false));
      const std::int32_t right = std::max(xmin, xmax - rightMargin);
      std::int32_t e = n - 1;
      if (average >= 1) {
        const std::int32_t q = (right - std::min(xmin + leftMargin, xmax)) / average;
        e = q == 0 ? n - 1 : q == 1 ? 1 : q - 1;
        if (e >= n) e = n - 1;
      }
      // Margins wider than the rectangle give a negative estimate.
      e = std::max(e, 0);
      std::int32_t c = e;
      bool found = false;
      for (std::int32_t k = 0; k <= e; ++k) {
        if (isBreakCode(line.m_chars[k].code)) {
          found = true;
          break;
        }
      }
      if (!found) {
        for (std::int32_t k = e - 1; k >= 0; --k) {
          if (breakAfterClassic(line, k, language)) {
            c = k;
            found = true;
            break;
          }
        }
      }
      auto widthOf = [&](std::int32_t from, std::int32_t to) {
        return vmpi::armConvert<std::int32_t>(measureLineTo(i, from, to, nullptr, true, true, 0));
      };
      std::int32_t W =
          vmpi::armConvert<std::int32_t>(measureLineTo(i, 0, std::min(c + 1, n), nullptr, false, true, 0));
      if (W > right) {
        while (W > right && c > 0) {
          std::int32_t j = -1;
          if (found) {
            j = c - 1;
            while (j >= 0 && !breakAfterClassic(line, j, language)) --j;
            if (j < 0) found = false;
          }
          if (j < 0) j = c - 1;
          W -= widthOf(j + 1, c + 1);
          c = j;
        }
      } else {
        for (;;) {
          std::int32_t t = c + 1;
          while (t < n - 1 && !isBreakCode(line.m_chars[t].code) && !breakAfterClassic(line, t, language)) ++t;
          if (t >= n) break;
          const std::int32_t sum = W + widthOf(c + 1, t + 1);
          if (sum < 1 || sum > right || t == c) break;
          c = t;
          W = sum;
          if (isBreakCode(line.m_chars[t].code) || t >= n - 1) break;
        }
      }
      std::int32_t p;
      if (c + 1 < n && (line.m_chars[c + 1].code == kSpace || line.m_chars[c + 1].code == kLF)) {
        p = std::min(c + 2, n);
      } else if (c + 1 < n && !breakAfterClassic(line, c, language)) {
        std::int32_t j = c - 1;
        while (j >= 0 && !breakAfterClassic(line, j, language)) --j;
        p = j >= 0 ? j + 1 : c + 1;
      } else {
        p = c + 1;
      }
      if (p >= 1 && p < n) {
        if (splitLine(i, p) && hasImages()) flowImageTag(p, i, false);
        return;
      }
    }
    std::int32_t hard = -1;
    for (std::int32_t k = 0; k <= n - 2; ++k) {
      if (isBreakCode(line.m_chars[k].code)) {
        hard = k;
        break;
      }
    }
    if (hard >= 0) {
      (void)splitLine(i, hard + 1);
      return;
    }
    if (line.endsParagraph()) {
      if (i == lineCount() - 1)
        (void)insertLine(i + 1);
      else if (hasImages() && m_lines[std::size_t(i + 1)]->m_length > 0)
        flowImageTag(n, i, false);
      return;
    }
    if (i + 1 >= lineCount()) return;
    mergeNext(i);
  }
}

bool RichEdit::setTextRect(const SRECT& r) {
  const bool sameOrigin = r.xmin == m_textRect.xmin && r.ymin == m_textRect.ymin;
  const bool sameWidth = r.xmax - r.xmin == m_textRect.xmax - m_textRect.xmin;
  const bool sameHeight = r.ymax - r.ymin == m_textRect.ymax - m_textRect.ymin;
  const bool wrapChanged = wordWrap() != m_wrapAtLayout;
  if (sameOrigin && sameWidth && sameHeight && !wrapChanged) return false;
  m_textRect = r;
  m_wrapAtLayout = wordWrap();
  bool relaid = false;
  if (!sameWidth || !sameHeight || wrapChanged || (!sameOrigin && getContentVersion() <= 7)) {
    invalidateLayout();
    if (hasImages()) resetImageFlow();
    relayout(0, 0);
    relaid = true;
  }
  setScrollV(m_scrollV);
  setScrollH(m_scrollH);
  if (hasImages()) placeAllImages();
  return relaid;
}

void RichEdit::updateTransform() {
  SObject* object = m_displayObject;
  if (object == nullptr) return;
  struct UpdatingScope {
    bool& flag;
    bool saved;
    explicit UpdatingScope(bool& f) : flag(f), saved(f) { flag = true; }
    ~UpdatingScope() { flag = saved; }
  } updating(m_updatingTransform);
  const std::int32_t v = getContentVersion();
  const bool swf8 = m_player != nullptr && m_player->usesSwf8Rules();
  MATRIX m;
  matrixSetIdentity(m, swf8);
  DisplayList* displayList = object->getDisplayList();
  SObject* root = displayList != nullptr ? displayList->root() : nullptr;
  bool stoppedAt3D = false;
  for (SObject* o = object; o != nullptr && o != root; o = o->parent()) {
    if (o->hasMatrix3D()) {
      stoppedAt3D = true;
      break;
    }
    MATRIX own = o->m_matrix;
    MATRIX result;
    matrixConcat(m, own, result);
    m = result;
  }
  MATRIX stage;
  if (stoppedAt3D || displayList == nullptr) {
    matrixSetFloatScale(0.05f, 0.05f, stage);
    if (embedsFonts()) matrixSetFloatScale(2.0f / 20, 2.0f / 20, stage);
  } else if (embedsFonts()) {
    stage = displayList->stageMatrix();
  } else {
    displayList->getDeviceMatrix(stage);
  }
  MATRIX device;
  if (displayList != nullptr && v >= 10 && m.form == kMatrixFloat && stage.form == kMatrixFloat)
    matrixConcatFloat(m, stage, device, false);
  else
    matrixConcat(m, stage, device);

  const bool translated = device.tx != m_twipsToDevice.tx || device.ty != m_twipsToDevice.ty;
  bool scaled;
  if (v >= 8 && swf8) {
    matrixToFloat(m_twipsToDevice);
    MATRIX d = device;
    matrixToFloat(d);
    scaled = m_twipsToDevice._fp.a != d._fp.a || m_twipsToDevice._fp.b != d._fp.b ||
             m_twipsToDevice._fp.c != d._fp.c || m_twipsToDevice._fp.d != d._fp.d;
  } else {
    matrixToFixed(m_twipsToDevice);
    MATRIX d = device;
    matrixToFixed(d);
    scaled = m_twipsToDevice._fixed.a != d._fixed.a || m_twipsToDevice._fixed.b != d._fixed.b ||
             m_twipsToDevice._fixed.c != d._fixed.c || m_twipsToDevice._fixed.d != d._fixed.d;
  }
  if (!scaled) scaled = m_relayoutPending;
  if (!translated && !scaled) return;
  m_relayoutPending = false;
  if (scaled) invalidateLayout();
  m_twipsToDevice = device;
  m_inverseValid = matrixInvert(device, m_deviceToTwips, swf8);
  SRECT r = m_bounds;
  rectDeflate(kGutter, r);
  if (!embedsFonts()) {
    SRECT mapped;
    matrixTransformRect(m_twipsToDevice, r, mapped);
    // Pixels far beyond any canvas are cut off, so that the rectangle's
    // sizes and the positions measured from it stay within 32 bits.
    constexpr std::int32_t kLimit = 1 << 29;
    if (!rectIsEmpty(mapped)) {
      mapped.xmin = std::clamp(mapped.xmin, -kLimit, kLimit);
      mapped.xmax = std::clamp(mapped.xmax, -kLimit, kLimit);
      mapped.ymin = std::clamp(mapped.ymin, -kLimit, kLimit);
      mapped.ymax = std::clamp(mapped.ymax, -kLimit, kLimit);
    }
    r = mapped;
  }
  // The renderer's glyph sizes follow the matrix.
  createGlyphRenderer();
  const bool relaid = setTextRect(r);
  // Pixel-fitted glyphs measure differently at another scale.
  if (!relaid && scaled && pixelFittedGlyphs(*this)) relayout(0, 0);
}
