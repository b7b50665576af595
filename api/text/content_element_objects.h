// api/text/content_element_objects.h: the native halves of the content
// elements of sprax.text.engine: zemplar::ContentElementObject with its
// three kinds (text, graphic, group), their class objects, and
// zemplar::ContentBlockObject, the interface of the text block that holds
// a content tree. Every walk over a tree is iterative, so deep nesting
// costs memory, never the stack; groups refuse their own ancestors, so the
// tree stays a tree.
#pragma once

#include <cstdint>
#include <string>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class ContentElementObject;
class DisplayObject;
class ElementFormatObject;
class EventDispatcherObject;
class GroupElementObject;
class ObjectVectorObject;
class String;
class TextBlockObject;
class TextElementObject;

// The native base of a text block as its content tree sees it.
class ContentBlockObject : public PlayerScriptObject {
 public:
  using PlayerScriptObject::PlayerScriptObject;
  // The root of the block's content tree, or null.
  [[nodiscard]] virtual ContentElementObject* contentElement() = 0;
  // Invalidates the lines holding the characters [begin, begin + length).
  virtual void invalidateRange(std::int32_t begin, std::int32_t length) = 0;
  // Invalidates from the line holding the character (when a line holds it)
  // through the block's last line.
  virtual void invalidateFromCharIndex(std::int32_t index) = 0;
};

class ContentElementObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 193;
  // The raw-text stand-in of a graphic element.
  static constexpr char16_t kGraphicCharacter = 0xFDEF;
  enum class Kind : std::uint8_t { Plain, Text, Graphic, Group };

  ContentElementObject(VTable* ivtable, ScriptObject* prototype, Kind kind = Kind::Plain)
      : PlayerScriptObject(ivtable, prototype), m_kind(kind) {}
  ~ContentElementObject() override;

  // ---- natives ----
  TextBlockObject* get_textBlock();
  // -1 when the element's tree belongs to no block.
  std::int32_t get_textBlockBeginIndex();
  ElementFormatObject* get_elementFormat() { return m_elementFormat.get(); }
  // Locks the format it stores.
  void set_elementFormat(ElementFormatObject* value);
  EventDispatcherObject* get_eventMirror() { return m_eventMirror.get(); }
  void set_eventMirror(EventDispatcherObject* value) { m_eventMirror = value; }
  GroupElementObject* get_groupElement() { return m_groupElement.get(); }
  String* get_rawText();
  String* get_text();
  String* get_textRotation();
  // TypeError 2007 for null; ArgumentError 2004 below a rotated group, or
  // for a group holding rotated leaves; ArgumentError 2008 for a name other
  // than the four quarter turns.
  void set_textRotation(String* value);

  // ---- for the text block and its lines ----
  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] ContentBlockObject* textBlock() const { return m_textBlock.get(); }
  // Stores the block in the element and every element below it.
  void setTextBlock(ContentBlockObject* block);
  // The characters as the block sees them (graphics as U+FDEF) or without
  // graphics; null when the element has none (an empty group vector is not
  // none).
  [[nodiscard]] bool appendText(std::u16string& out, bool raw);
  [[nodiscard]] std::int32_t rawLength();
  [[nodiscard]] std::int32_t rotationCode() const { return m_textRotation; }
  // Whether this element's group or any group above it is rotated.
  [[nodiscard]] bool hasRotatedGroup();

  alignas(8) aot::player::sprax_text_engine_ContentElement_InstanceSlots m_slots{};

 protected:
  friend class GroupElementObject;
  // Invalidates this element's characters in its block, if any.
  void invalidateOwnRange(std::int32_t length);
  void invalidateFrom(std::int32_t charIndex);
  [[nodiscard]] static ContentElementObject* elementOf(Atom a);

  Vxgc::WriteBarrierRC<ContentBlockObject> m_textBlock;
  Vxgc::WriteBarrierRC<ElementFormatObject> m_elementFormat;
  Vxgc::WriteBarrierRC<EventDispatcherObject> m_eventMirror;
  Vxgc::WriteBarrierRC<GroupElementObject> m_groupElement;
  std::int32_t m_textRotation = 0;  // rotate0, rotate270, rotate180, rotate90
  Kind m_kind;
};

class TextElementObject final : public ContentElementObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 320;

  TextElementObject(VTable* ivtable, ScriptObject* prototype)
      : ContentElementObject(ivtable, prototype, Kind::Text) {}

  // Null accepted.
  void set_text(String* value);
  // RangeError 2006 for an index outside the text; a begin past the end
  // repeats the characters between them.
  void replaceText(std::int32_t beginIndex, std::int32_t endIndex, String* newText);

  [[nodiscard]] String* textString() const { return m_text.get(); }
  void replaceTextRange(std::int32_t beginIndex, std::int32_t endIndex, String* newText, bool invalidate);

 private:
  Vxgc::WriteBarrierRC<String> m_text;
};

class GraphicElementObject final : public ContentElementObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 318;

  GraphicElementObject(VTable* ivtable, ScriptObject* prototype);

  DisplayObject* get_graphic() { return m_graphic.get(); }
  // Moves the graphic into the holder in place of the old one.
  void set_graphic(DisplayObject* value);
  double get_elementHeight() { return m_elementHeight; }
  void set_elementHeight(double value);
  double get_elementWidth() { return m_elementWidth; }
  void set_elementWidth(double value);

  // The sprite a text line shows; the graphic is its only child.
  [[nodiscard]] DisplayObject* getHolder() const { return m_holder.get(); }
  // x and y in 1/2048 pixel; the rotation code is added to the element's.
  void placeHolder(std::int32_t x, std::int32_t y, std::int32_t rotationCode, double alpha);
  // A new sprite placed as the holder, holding the graphic (for static
  // lines); the element keeps its holder.
  DisplayObject* copyHolder();

 private:
  friend class GraphicElementClass;  // makes the holder

  Vxgc::WriteBarrierRC<DisplayObject> m_graphic;
  Vxgc::WriteBarrierRC<DisplayObject> m_holder;
  double m_elementHeight = 0.0;
  double m_elementWidth = 0.0;
};

class GroupElementObject final : public ContentElementObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 319;

  GroupElementObject(VTable* ivtable, ScriptObject* prototype)
      : ContentElementObject(ivtable, prototype, Kind::Group) {}

  std::int32_t get_elementCount();
  ContentElementObject* getElementAt(std::int32_t index);
  ContentElementObject* getElementAtCharIndex(std::int32_t charIndex);
  void setElements(ObjectVectorObject* value);
  ObjectVectorObject* replaceElements(std::int32_t beginIndex, std::int32_t endIndex, ObjectVectorObject* newElements);
  GroupElementObject* groupElements(std::int32_t beginIndex, std::int32_t endIndex);
  void ungroupElements(std::int32_t groupIndex);
  TextElementObject* mergeTextElements(std::int32_t beginIndex, std::int32_t endIndex);
  TextElementObject* splitTextElement(std::int32_t elementIndex, std::int32_t splitIndex);

  // The children, or null before the first non-empty vector.
  [[nodiscard]] ObjectVectorObject* elements() const { return m_elements.get(); }
  [[nodiscard]] std::uint32_t childCount() const;
  [[nodiscard]] ContentElementObject* childAt(std::uint32_t index) const;
  // Characters of the raw text before the child (all of them when it is not
  // a child).
  [[nodiscard]] std::int32_t charOffsetOf(ContentElementObject* child);
  // Whether a leaf below the vector's entries, at any depth, is rotated.
  [[nodiscard]] static bool hasRotatedLeaf(ObjectVectorObject* elements);

 private:
  [[noreturn]] void rangeError();
  [[noreturn]] void argumentError();
  [[nodiscard]] bool hasInvalidElements(ObjectVectorObject* candidates);
  ObjectVectorObject* newElementVector(std::uint32_t length);
  ObjectVectorObject* spliceElements(std::int32_t begin, std::int32_t end, ObjectVectorObject* newElements,
                                     bool invalidate, bool detach);
  // Drops the children's links to this group and its block.
  void detachChildren();

  Vxgc::WriteBarrierRC<ObjectVectorObject> m_elements;
};

class ContentElementClass final : public PlayerClassClosure {
 public:
  explicit ContentElementClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // GRAPHIC_ELEMENT.
  alignas(8) aot::player::sprax_text_engine_ContentElement_ClassSlots m_slots{};
};

class TextElementClass final : public PlayerClassClosure {
 public:
  explicit TextElementClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class GraphicElementClass final : public PlayerClassClosure {
 public:
  explicit GraphicElementClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class GroupElementClass final : public PlayerClassClosure {
 public:
  explicit GroupElementClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
