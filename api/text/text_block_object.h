// api/text/text_block_object.h: zemplar::TextBlockObject, the native half of
// sprax.text.engine.TextBlock, and its class object. The block turns its
// content tree into the layout engine's text store when a line or a
// boundary is first asked for, composes one line per request and keeps the
// lines it made in a doubly linked list (the links live on the lines).
// Content and setting changes only change the lines' validity; a full
// invalidation also drops the prepared store so the next line rebuilds it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "api/text/content_element_objects.h"
#include "api/text/text_font_owners.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "vm/builtins/vector_object.h"

struct VQT_TextStore_;
struct VQT_Justifier_;

namespace zemplar {

class FontDescriptionObject;
class ObjectVectorObject;
class String;
class TextJustifierObject;
class TextLineObject;

class TextBlockObject final : public ContentBlockObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 211;

  TextBlockObject(VTable* ivtable, ScriptObject* prototype);
  ~TextBlockObject() override;

  // ---- natives ----
  bool get_applyNonLinearFontScaling() { return m_applyNonLinearFontScaling; }
  void set_applyNonLinearFontScaling(bool value) { m_applyNonLinearFontScaling = value; }
  FontDescriptionObject* get_baselineFontDescription() { return m_baselineFontDescription.get(); }
  void set_baselineFontDescription(FontDescriptionObject* value) { m_baselineFontDescription = value; }
  double get_baselineFontSize() { return m_baselineFontSize; }
  // ArgumentError 2004 below 0.
  void set_baselineFontSize(double value);
  String* get_baselineZero();
  // TypeError 2007 for null, ArgumentError 2008 outside the six baselines.
  void set_baselineZero(String* value);
  std::int32_t get_bidiLevel() { return m_bidiLevel; }
  // ArgumentError 2004 below 0; invalidates every line.
  void set_bidiLevel(std::int32_t value);
  ContentElementObject* get_content() { return m_content.get(); }
  // ArgumentError 2004 for an element inside a group or of another kind.
  void set_content(ContentElementObject* value);
  TextLineObject* get_firstInvalidLine();
  TextLineObject* get_firstLine() { return m_firstLine.get(); }
  TextLineObject* get_lastLine() { return m_lastLine.get(); }
  String* get_lineRotation();
  // TypeError 2007 for null, ArgumentError 2008 outside the four turns;
  // invalidates every line.
  void set_lineRotation(String* value);
  String* get_textLineCreationResult() { return m_creationResult.get(); }
  void releaseLineCreationData();
  // TypeError 2007 for null, ArgumentError 2004 for a line of another block.
  void releaseLines(TextLineObject* firstLine, TextLineObject* lastLine);
  TextLineObject* getTextLineAtCharIndex(std::int32_t charIndex) { return lineAtCharIndex(charIndex, false); }
  std::int32_t findNextAtomBoundary(std::int32_t index) { return findBoundary(index, true, false); }
  std::int32_t findPreviousAtomBoundary(std::int32_t index) { return findBoundary(index, false, false); }
  std::int32_t findNextWordBoundary(std::int32_t index) { return findBoundary(index, true, true); }
  std::int32_t findPreviousWordBoundary(std::int32_t index) { return findBoundary(index, false, true); }
  String* dump();
  TextJustifierObject* getTextJustifier() { return m_textJustifier.get(); }
  // TypeError 2007 for null, ArgumentError 2004 for a plain TextJustifier.
  void setTextJustifier(TextJustifierObject* value);
  ObjectVectorObject* getTabStops() { return m_tabStops.get(); }
  // ArgumentError 2004 for a null stop or positions that are negative or
  // decrease.
  void setTabStops(ObjectVectorObject* value);
  // The argument checks are the caller's (the compiled createTextLine and
  // recreateTextLine).
  TextLineObject* DoCreateTextLine(TextLineObject* previousLine, double width, double xOffset, bool forceFit,
                                   TextLineObject* reuseLine);

  // ---- the content tree's interface ----
  ContentElementObject* contentElement() override { return m_content.get(); }
  void invalidateRange(std::int32_t begin, std::int32_t length) override { invalidateRange(begin, length, true); }
  void invalidateFromCharIndex(std::int32_t index) override;

  // ---- for lines and elements ----
  // The line holding the character; beyond the last line the last line
  // (quiet) or null. Without content text or outside it: null (quiet) or
  // RangeError 2006.
  TextLineObject* lineAtCharIndex(std::int32_t charIndex, bool quiet);
  void invalidateRange(std::int32_t begin, std::int32_t length, bool full);
  // Lines from first on become "invalid" up to last (to the end with
  // full); after last, "valid" lines become "possiblyInvalid". Full also
  // drops the prepared store.
  void invalidateLines(TextLineObject* first, TextLineObject* last, bool full);
  // A line's validity changed by script.
  void lineValidityChanged() { m_firstInvalidDirty = true; }
  [[nodiscard]] bool hasMirrors() const { return m_hasMirrors; }
  [[nodiscard]] std::int32_t lineRotationCode() const { return m_lineRotation; }
  [[nodiscard]] std::int32_t bidiLevelValue() const { return m_bidiLevel; }
  // Unlinks [first, last] (first before last) from the list: links
  // cleared, validity "invalid" unless markInvalid is false.
  void unlinkLines(TextLineObject* first, TextLineObject* last, bool markInvalid = true);

  struct Hyphens;

 private:
  friend struct Hyphens;
  struct Builder;
  struct TabProvider;
  struct DecimalProvider;

  [[noreturn]] void argumentError(std::int32_t id = 2004);
  void invalidateAll() { invalidateLines(m_firstLine.get(), m_lastLine.get(), true); }
  // Builds the store from the content and analyses it (state 1).
  void buildStore();
  void releaseStore();
  // Prepares breaks, rotation and shaping (state 2).
  void prepareStore(VQT_Justifier_* justifier);
  // Baselines of slots [first, end) of the store: six positions, top, bottom.
  void lineBaselines(VQT_TextStore_* store, std::int32_t first, std::int32_t end, bool rotated,
                     std::int32_t out[8]);
  std::int32_t findBoundary(std::int32_t index, bool next, bool word);
  [[nodiscard]] std::int32_t sourceIndexAt(std::int32_t slot) const;
  TextLineObject* composeLine(TextLineObject* previousLine, double width, double xOffset, bool forceFit,
                              TextLineObject* reuseLine);
  // After the store was built again: the lines up to previousLine are
  // composed again from the first one that kept a hyphenation point, so
  // that the store holds their replacements and previousLine's end is a
  // slot of this store.
  void recomposeHyphenatedLines(TextLineObject* previousLine, VQT_Justifier_* justifier, TabProvider& tabs,
                                DecimalProvider& decimal);
  void emptyLine(TextLineObject* line);

  VQT_TextStore_* m_store = nullptr;
  std::int32_t m_lineRotation = 0;  // rotate0, rotate270, rotate180, rotate90
  std::int32_t m_baselineZero = 3;  // the baseline codes, roman
  // The soft hyphens' provider with what it builds its replacements from
  // (the formats and the source ranges of the store's elements), made with
  // the store and released with it.
  std::unique_ptr<Hyphens> m_hyphens;
  // The movies owning the embedded fonts the store's slots name, kept as
  // long as the store.
  TextFontOwners m_fontOwners;
  bool m_applyNonLinearFontScaling = true;
  Vxgc::WriteBarrierRC<FontDescriptionObject> m_baselineFontDescription;
  double m_baselineFontSize = 12.0;
  Vxgc::WriteBarrierRC<ContentElementObject> m_content;
  std::int32_t m_bidiLevel = 0;
  Vxgc::WriteBarrierRC<TextLineObject> m_firstInvalidLine;
  bool m_firstInvalidDirty = false;
  Vxgc::WriteBarrierRC<TextLineObject> m_firstLine;
  Vxgc::WriteBarrierRC<TextLineObject> m_lastLine;
  Vxgc::WriteBarrierRC<TextJustifierObject> m_textJustifier;
  Vxgc::WriteBarrierRC<ObjectVectorObject> m_tabStops;
  std::int32_t m_preparation = 0;  // 0 no store, 1 built and analysed, 2 prepared and shaped
  bool m_hasMirrors = false;
  Vxgc::WriteBarrierRC<String> m_creationResult;
  // What the store was built from: the raw text (graphics as U+FDEF), and
  // the boxes of its graphic slots, which live as long as the store.
  std::u16string m_rawText;
  std::deque<std::array<std::int32_t, 4>> m_graphicBoxes;
  // The baseline sets of rotated groups' slots.
  std::deque<std::array<std::int32_t, 8>> m_groupBaselines;
};

class TextBlockClass final : public PlayerClassClosure {
 public:
  explicit TextBlockClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
