// api/text/text_line_object.h: zemplar::TextLineObject, the native half of
// sprax.text.engine.TextLine (a display-object container over one composed
// line of the layout engine), zemplar::TextLineMirrorRegionObject, and
// their class objects. Geometry is kept in engine units (1/2048 pixel, y
// up for the baselines); script sees pixels in the line's space (y down).
// The line's atoms are the engine line's clusters in walk order; the last
// atom asked for is cached.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "api/display/display_object_container.h"
#include "api/display/geom/geometry_objects.h"
#include "api/events/event_dispatcher_object.h"
#include "api/text/content_element_objects.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace vqt {
class LineIterator;
}

namespace zemplar {

class ArrayObject;
class ContentElementObject;
class EventDispatcherObject;
class GraphicElementObject;
class ObjectVectorObject;
class RectangleObject;
class TextBlockObject;
class TextLineMirrorRegionObject;

// What composition tells a line beyond its geometry.
struct TextLineInfo {
  std::int32_t regionEndPosition = 0;
  std::int32_t compositionEnd = 0;
  std::int32_t unjustifiedWidth = 0;  // engine units
  std::int32_t width = 0;             // engine units
  std::int32_t tabFlag = 0;
  std::int32_t composerFlag = 0;  // the line holds a hyphenation replacement
};

class TextLineObject final : public ContainerObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 415;
  static constexpr std::int32_t kMaxLineWidth = 1000000;

  TextLineObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext);
  ~TextLineObject() override;

  // ---- natives ----
  TextBlockObject* get_textBlock() { return m_textBlock.get(); }
  TextLineObject* get_nextLine() { return m_nextLine.get(); }
  TextLineObject* get_previousLine() { return m_previousLine.get(); }
  bool get_hasTabs() { return m_hasTabs; }
  double get_textWidth() { return m_textWidth; }
  std::int32_t get_textBlockBeginIndex() { return m_textBlockBeginIndex; }
  std::int32_t get_rawTextLength() { return m_rawTextLength; }
  double get_specifiedWidth() { return m_specifiedWidth; }
  double get_unjustifiedTextWidth() { return m_unjustifiedTextWidth; }
  String* get_validity() { return m_validity.get(); }
  // TypeError 2007 for null; ArgumentError 2008 for a change the current
  // validity does not allow.
  void set_validity(String* value);
  ObjectVectorObject* get_mirrorRegions() { return m_mirrorRegions.get(); }
  double get_ascent();
  double get_descent();
  double get_textHeight() { return get_ascent() + get_descent(); }
  std::int32_t get_atomCount();
  bool get_hasGraphicElement();
  std::int32_t getAtomIndexAtCharIndex(std::int32_t charIndex);
  std::int32_t doGetAtomIndexAtPoint(double x, double y);
  // Each RangeError 2006 for an index outside the atoms.
  RectangleObject* getAtomBounds(std::int32_t atomIndex);
  double getAtomCenter(std::int32_t atomIndex);
  std::int32_t getAtomBidiLevel(std::int32_t atomIndex);
  String* getAtomTextRotation(std::int32_t atomIndex);
  std::int32_t getAtomTextBlockBeginIndex(std::int32_t atomIndex);
  std::int32_t getAtomTextBlockEndIndex(std::int32_t atomIndex);
  bool getAtomWordBoundaryOnLeft(std::int32_t atomIndex);
  DisplayObject* getAtomGraphic(std::int32_t atomIndex);
  // TypeError 2007 for null, ArgumentError 2008 outside the six names.
  double getBaselinePosition(String* baseline);
  String* dump();

  // ---- for the text block ----
  [[nodiscard]] bool isValid();
  [[nodiscard]] bool validityIs(const char* name);
  // Stores without the checks of the script setter; "static" drops the
  // block. notifyBlock: the block's first-invalid cache is marked stale.
  void setValidityValue(String* value, bool notifyBlock);
  void setValidity(const char* name, bool notifyBlock);
  void setLinks(TextBlockObject* block, TextLineObject* previous, TextLineObject* next);
  void setPreviousLine(TextLineObject* line) { m_previousLine = line; }
  void setNextLine(TextLineObject* line) { m_nextLine = line; }
  void setRawTextLength(std::int32_t length) { m_rawTextLength = length; }
  void setCompositionEnd(std::int32_t slot) { m_compositionEnd = slot; }
  void setTextBlockBeginIndex(std::int32_t index) { m_textBlockBeginIndex = index; }
  [[nodiscard]] std::int32_t composeStart() const { return m_composeStart; }
  [[nodiscard]] std::int32_t compositionEnd() const { return m_compositionEnd; }
  [[nodiscard]] bool composerFlag() const { return m_composerFlag; }
  [[nodiscard]] bool forceFit() const { return m_forceFit; }
  // Fills the line from a composed engine line; metrics: six baselines,
  // ascent, descent (engine units, y up).
  void setupLine(TextBlockObject* block, TextLineObject* previousLine, TextLineObject* nextLine,
                 double specifiedWidth, std::int32_t composeStart, std::int32_t beginIndex,
                 std::int32_t regionEndIndex, std::int32_t endIndex, std::int32_t lineRotation,
                 const std::int32_t metrics[8], std::shared_ptr<vqt::LineIterator> engineLine,
                 const TextLineInfo& info, bool forceFit, bool recreated);
  // The line without content: no atoms, zero metrics.
  void clearLine();
  // Forgets the atom data scripts were handed (recreateTextLine).
  void flushAtomCache() { m_atomIndex = -1; }
  [[nodiscard]] vqt::LineIterator* engineLine() const { return m_engineLine.get(); }

  // ---- event mirroring ----
  bool hasListenerOfType(String* type, bool checkSecurity) override;
  void callListeners(EventObject* event, PlayerDudCore* core, bool checkSecurity) override;

  alignas(8) aot::player::sprax_text_engine_TextLine_InstanceSlots m_slots{};

 private:
  // Every: each atom in turn, handed to the finder's callback.
  enum class FindMode { ByPoint, ByChar, ByIndex, Every };
  friend struct AtomFinder;

  bool findAtom(FindMode mode, std::int32_t x, std::int32_t y, std::int32_t charIndex, std::int32_t atomIndex,
                void (*each)(void* context, TextLineObject& line) = nullptr, void* context = nullptr);
  void fetchAtom(std::int32_t atomIndex);
  void makeNode(const SRECT& bounds);
  void placeGraphics();
  // Makes the regions of the content's mirrored elements over the text
  // [rangeBegin, rangeEnd), chained to the previous line's.
  void collectMirrorRegions(ContentElementObject* content, std::int32_t rangeBegin, std::int32_t rangeEnd,
                            TextLineObject* previousLine);
  void addMirrorRegions(double left, double top, double right, double bottom, ContentElementObject* element,
                        GraphicElementObject* graphic,
                        std::vector<std::pair<ContentElementObject*, TextLineMirrorRegionObject*>>& groups,
                        TextLineMirrorRegionObject*& lastRegion, TextLineObject* previousLine);
  TextLineMirrorRegionObject* newMirrorRegion(ContentElementObject* element, EventDispatcherObject* mirror,
                                              GraphicElementObject* graphic, RectangleObject* bounds,
                                              TextLineMirrorRegionObject*& slot, TextLineObject* previousLine);
  void dispatchToMirrors(EventObject* event, PlayerDudCore* core, bool checkSecurity);
  void sendMirrorMouseEvent(TextLineMirrorRegionObject* region, const char* type, EventObject* source,
                            PlayerDudCore* core, bool checkSecurity);

  Vxgc::WriteBarrierRC<TextBlockObject> m_textBlock;
  Vxgc::WriteBarrierRC<TextLineObject> m_nextLine;
  Vxgc::WriteBarrierRC<TextLineObject> m_previousLine;
  std::int32_t m_rawTextLength = 0;
  double m_specifiedWidth = 0.0;
  double m_unjustifiedTextWidth = 0.0;
  std::int32_t m_textBlockBeginIndex = 0;
  double m_textWidth = 0.0;
  Vxgc::WriteBarrierRC<String> m_validity;
  std::int32_t m_composeStart = 0;
  std::int32_t m_regionEndPosition = 0;
  std::int32_t m_compositionEnd = 0;
  Vxgc::WriteBarrierRC<ObjectVectorObject> m_mirrorRegions;
  bool m_hasTabs = false;
  bool m_composerFlag = false;
  bool m_forceFit = false;
  std::int32_t m_baselines[6] = {0, 0, 0, 0, 0, 0};
  std::int32_t m_ascent = 0;
  std::int32_t m_descent = 0;
  std::shared_ptr<vqt::LineIterator> m_engineLine;
  // The graphic elements the engine line names, kept alive with it.
  Vxgc::WriteBarrierRC<ArrayObject> m_graphics;
  std::int32_t m_atomIndex = -1;
  std::int32_t m_atomLeft = 0, m_atomBottom = 0, m_atomRight = 0, m_atomTop = 0, m_atomCentre = 0;
  std::int32_t m_atomBegin = 0, m_atomEnd = 0;
  std::int32_t m_atomRotation = 0;
  std::int32_t m_atomBidiLevel = 0;
  bool m_atomWordBoundaryLeft = false;
  Vxgc::WriteBarrierRC<GraphicElementObject> m_atomGraphic;
};

class TextLineMirrorRegionObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 213;

  TextLineMirrorRegionObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  TextLineObject* get_textLine() { return m_textLine.get(); }
  TextLineMirrorRegionObject* get_nextRegion() { return m_nextRegion.get(); }
  TextLineMirrorRegionObject* get_previousRegion() { return m_previousRegion.get(); }
  EventDispatcherObject* get_mirror() { return m_mirror.get(); }
  // IllegalOperationError 2160 unless the line is "valid".
  ContentElementObject* get_element() { return getElement(false); }
  RectangleObject* get_bounds() { return m_bounds.get(); }

  // quiet: null instead of the error.
  ContentElementObject* getElement(bool quiet);

 private:
  friend class TextLineObject;

  Vxgc::WriteBarrierRC<TextLineObject> m_textLine;
  Vxgc::WriteBarrierRC<TextLineMirrorRegionObject> m_nextRegion;
  Vxgc::WriteBarrierRC<TextLineMirrorRegionObject> m_previousRegion;
  Vxgc::WriteBarrierRC<EventDispatcherObject> m_mirror;
  Vxgc::WriteBarrierRC<ContentElementObject> m_element;
  Vxgc::WriteBarrierRC<RectangleObject> m_bounds;
  Vxgc::WriteBarrierRC<GraphicElementObject> m_graphicElement;
  bool m_hovered = false;
};

class TextLineClass final : public InteractiveObjectClassBase {
 public:
  explicit TextLineClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  // A new line, made without its script constructor: no block, no links,
  // "valid".
  TextLineObject* allocateLine();

  // MAX_LINE_WIDTH.
  alignas(8) aot::player::sprax_text_engine_TextLine_ClassSlots m_slots{};
};

class TextLineMirrorRegionClass final : public PlayerClassClosure {
 public:
  explicit TextLineMirrorRegionClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
