// api/text/content_element_objects.cpp: the natives of the content elements
// and their class objects. Walks over a tree keep their own stacks.
#include "api/text/content_element_objects.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "api/display/display_object.h"
#include "api/display/display_object_container.h"
#include "api/events/event_dispatcher_object.h"
#include "api/text/element_format_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_constants.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

// Maintains the tree of text, graphic and group elements that supplies a text block with its
// characters. Each element carries a link to its group and a pointer to its block beside the
// group's own vector, so an edit must keep all three in step; setElements and spliceElements do
// this for the other group operations. Character positions are not stored but summed from
// rawLength when needed, with a graphic counting as one character. Changes are reported to the
// block by position, while splitting, grouping and ungrouping skip the report because the
// characters stay the same.
constexpr std::uint32_t kSpriteClass = 411;
// Indexed by rotation code: quarter turns.
constexpr const char* kQuarterTurnNames[] = {"rotate0", "rotate270", "rotate180", "rotate90"};
// The order must match the names above. Codes add up modulo 4: code 1 (270) with code 3 (90) gives
// 4, masked to 0, which is upright again.
constexpr double kQuarterTurnDegrees[] = {0.0, 270.0, 180.0, 90.0};

// Lengths are summed in 64 bits and capped here, so a huge tree reports the largest int32 and not
// a negative number.
std::int32_t clampLength(std::int64_t length) {
  return std::int32_t(std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---- ContentElementObject ----

ContentElementObject::~ContentElementObject() { DudCore::clearAtomField(&m_slots.userData); }

// The cast is unchecked: any non-null object atom is taken for an element. Use it only on vectors
// known to hold elements; hasInvalidElements tests the class first for vectors that come from
// script.
ContentElementObject* ContentElementObject::elementOf(Atom a) {
  return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<ContentElementObject>(a) : nullptr;
}

TextBlockObject* ContentElementObject::get_textBlock() { return static_cast<TextBlockObject*>(m_textBlock.get()); }

// Climbs to the top of the tree, adding at each level the characters that come before the element
// in its group. An element after "abc" in a group that itself follows "de" gets 3 + 2 = 5. The
// block is read from the topmost element, and without one the answer is -1.
std::int32_t ContentElementObject::get_textBlockBeginIndex() {
  std::int64_t index = 0;
  ContentElementObject* element = this;
  while (GroupElementObject* group = element->m_groupElement.get()) {
    index += group->charOffsetOf(element);
    element = group;
  }
  return element->m_textBlock.get() != nullptr ? clampLength(index) : -1;
}

// The new format is locked on assignment unless it already is. Null is accepted and simply leaves
// the element without a format.
void ContentElementObject::set_elementFormat(ElementFormatObject* value) {
  if (m_textBlock.get() != nullptr) invalidateOwnRange(rawLength());
  m_elementFormat = value;
  if (value != nullptr && !value->isLocked()) value->lock();
}

// Returns false where the text is to read as null, as opposed to an empty string: for a plain
// element, a text element without a string and a group without a vector. raw decides whether
// graphics contribute their placeholder character.
bool ContentElementObject::appendText(std::u16string& out, bool raw) {
  switch (m_kind) {
    case Kind::Plain: return false;
    case Kind::Text:
      if (static_cast<TextElementObject*>(this)->textString() == nullptr) return false;
      break;
    case Kind::Graphic: break;
    case Kind::Group:
      if (static_cast<GroupElementObject*>(this)->elements() == nullptr) return false;
      break;
  }
  std::vector<ContentElementObject*> pending{this};
  while (!pending.empty()) {
    ContentElementObject* element = pending.back();
    pending.pop_back();
    if (element->m_kind == Kind::Text) {
      // Inside a group a text element without a string is just skipped; only as the starting
      // element does it make the whole result null.
      if (String* text = static_cast<TextElementObject*>(element)->textString()) {
        const TempUtf16String units(text);
        out.append(units.c_str(), std::size_t(units.length()));
      }
    } else if (element->m_kind == Kind::Graphic) {
      if (raw) out.push_back(kGraphicCharacter);
    } else if (element->m_kind == Kind::Group) {
      auto* group = static_cast<GroupElementObject*>(element);
      // Children are pushed last to first so that they are popped in reading order: for A, B the
      // stack receives B, then A, and A is appended first.
      for (std::uint32_t i = group->childCount(); i > 0; --i)
        if (ContentElementObject* child = group->childAt(i - 1)) pending.push_back(child);
    }
  }
  return true;
}

// Gives the length of the raw text without building it. It must count as appendText does with raw
// set: one unit for a graphic, nothing for a missing string. The order of the walk does not matter
// for a sum.
std::int32_t ContentElementObject::rawLength() {
  std::int64_t total = 0;
  std::vector<ContentElementObject*> pending{this};
  while (!pending.empty()) {
    ContentElementObject* element = pending.back();
    pending.pop_back();
    if (element->m_kind == Kind::Text) {
      if (String* text = static_cast<TextElementObject*>(element)->textString()) total += text->length();
    } else if (element->m_kind == Kind::Graphic) {
      total += 1;
    } else if (element->m_kind == Kind::Group) {
      auto* group = static_cast<GroupElementObject*>(element);
      for (std::uint32_t i = 0; i < group->childCount(); ++i)
        if (ContentElementObject* child = group->childAt(i)) pending.push_back(child);
    }
  }
  return clampLength(total);
}

String* ContentElementObject::get_rawText() {
  std::u16string units;
  if (!appendText(units, true)) return nullptr;
  return core()->newStringUTF16(units.data(), std::int32_t(units.size()));
}

// Leaves the graphic characters out, so positions in this string fall behind those used by
// getElementAtCharIndex once a graphic comes before them.
String* ContentElementObject::get_text() {
  std::u16string units;
  if (!appendText(units, false)) return nullptr;
  return core()->newStringUTF16(units.data(), std::int32_t(units.size()));
}

String* ContentElementObject::get_textRotation() {
  // The mask keeps the index within the four names.
  return core()->internConstantString(kQuarterTurnNames[m_textRotation & 3]);
}

// All checks come before the assignment, so a refused value leaves the old rotation in place.
void ContentElementObject::set_textRotation(String* value) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(value, "textRotation");
  // A branch of the tree may be rotated at one level only. This covers the groups above, and the
  // next test covers the leaves below when the element is itself a group.
  if (hasRotatedGroup()) playerCore()->throwPlayerError(top->argumentErrorClass(), 2004);
  if (m_kind == Kind::Group && GroupElementObject::hasRotatedLeaf(static_cast<GroupElementObject*>(this)->elements()))
    playerCore()->throwPlayerError(top->argumentErrorClass(), 2004);
  // The position of the name in the table is the rotation code that gets stored; a negative result
  // means the name is not in it.
  const std::int32_t code = text_api::constantIndex(core(), value, kQuarterTurnNames);
  if (code < 0)
    playerCore()->throwPlayerError(top->argumentErrorClass(), 2008, core()->internConstantString("textRotation"));
  m_textRotation = code;
  if (m_textBlock.get() != nullptr) invalidateOwnRange(rawLength());
}

// Writes the pointer into the whole subtree, because each element consults its own copy before it
// invalidates anything. Null detaches the subtree from its block.
void ContentElementObject::setTextBlock(ContentBlockObject* block) {
  std::vector<ContentElementObject*> pending{this};
  while (!pending.empty()) {
    ContentElementObject* element = pending.back();
    pending.pop_back();
    element->m_textBlock = block;
    if (element->m_kind != Kind::Group) continue;
    auto* group = static_cast<GroupElementObject*>(element);
    for (std::uint32_t i = 0; i < group->childCount(); ++i)
      if (ContentElementObject* child = group->childAt(i)) pending.push_back(child);
  }
}

// Looks only at the groups above; the element's own rotation does not count.
bool ContentElementObject::hasRotatedGroup() {
  for (GroupElementObject* group = m_groupElement.get(); group != nullptr; group = group->m_groupElement.get())
    if (group->m_textRotation != 0) return true;
  return false;
}

// Marks just this element's characters, which suits changes that keep the length. An empty element
// has nothing to mark.
void ContentElementObject::invalidateOwnRange(std::int32_t length) {
  ContentBlockObject* block = m_textBlock.get();
  if (block == nullptr || length <= 0) return;
  const std::int32_t begin = get_textBlockBeginIndex();
  if (begin >= 0) block->invalidateRange(begin, length);
}

// Marks everything from the index to the end, for changes that shift the text behind them. Callers
// may pass the -1 of get_textBlockBeginIndex, which is ignored.
void ContentElementObject::invalidateFrom(std::int32_t charIndex) {
  if (ContentBlockObject* block = m_textBlock.get(); block != nullptr && charIndex >= 0)
    block->invalidateFromCharIndex(charIndex);
}

// ---- TextElementObject ----

void TextElementObject::set_text(String* value) {
  m_text = value;
  // The new text may differ in length and move everything after it, so the block is invalidated
  // from this element's start onward.
  if (m_textBlock.get() != nullptr) invalidateFrom(get_textBlockBeginIndex());
}

void TextElementObject::replaceText(std::int32_t beginIndex, std::int32_t endIndex, String* newText) {
  replaceTextRange(beginIndex, endIndex, newText, true);
}

// Replaces the characters from beginIndex up to, but not including, endIndex: "abcdef" with 2, 4
// and "X" becomes "abXef". A missing string behaves like an empty one, so only the range 0, 0 is
// accepted, and set_text then invalidates whatever the flag says.
void TextElementObject::replaceTextRange(std::int32_t beginIndex, std::int32_t endIndex, String* newText,
                                         bool invalidate) {
  String* text = m_text.get();
  if (text == nullptr) {
    if (beginIndex != 0 || endIndex != 0)
      playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
    set_text(newText);
    return;
  }
  // This comes before the range check, so inserting nothing returns quietly even at an index
  // outside the text.
  if (beginIndex == endIndex && (newText == nullptr || newText->length() == 0)) return;
  const std::int32_t length = text->length();
  if (beginIndex > length || beginIndex < 0 || endIndex > length || endIndex < 0)
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  // A begin past the end repeats the characters between them.
  String* result = String::substringRange(text, 0, beginIndex);
  // newText may be null here: splitTextElement passes null to delete the head of the text.
  result = String::append(result, newText);
  // The tail starts at endIndex even when that lies before beginIndex: "abcd" with 3 and 1 and no
  // new text gives "abc" + "bcd".
  result = String::append(result, String::substringRange(text, endIndex, length));
  m_text = result;
  if (invalidate && m_textBlock.get() != nullptr) {
    const std::int32_t begin = get_textBlockBeginIndex();
    // Characters before beginIndex are unchanged, so their lines can stay. The sum is made in 64
    // bits because the start may already be capped at the int32 maximum.
    if (begin >= 0) invalidateFrom(clampLength(std::int64_t(begin) + beginIndex));
  }
}

// ---- GraphicElementObject ----

GraphicElementObject::GraphicElementObject(VTable* ivtable, ScriptObject* prototype)
    : ContentElementObject(ivtable, prototype, Kind::Graphic) {}

// Keeps the holder sprite's content in step with m_graphic: the old object leaves the holder
// before the new one is added.
void GraphicElementObject::set_graphic(DisplayObject* value) {
  auto* holder = static_cast<ContainerObject*>(m_holder.get());
  // An empty holder has nothing to take out, so removeChild is called only when there is a child.
  if (m_graphic.get() != nullptr && holder != nullptr && holder->get_numChildren() > 0)
    holder->removeChild(m_graphic.get());
  m_graphic = value;
  if (value != nullptr && holder != nullptr) holder->addChild(value);
}

void GraphicElementObject::set_elementHeight(double value) {
  m_elementHeight = value;
  // A graphic is one character in the raw text, so a change of size affects a range of length 1.
  if (m_textBlock.get() != nullptr) invalidateOwnRange(1);
}

void GraphicElementObject::set_elementWidth(double value) {
  m_elementWidth = value;
  if (m_textBlock.get() != nullptr) invalidateOwnRange(1);
}

// The coordinates come in steps of 1/2048, so an x of 3072 places the holder at 1.5. The line's
// rotation and the element's own are added as codes: 3 + 2 = 5, masked to 1, turns the holder by
// 270 degrees.
void GraphicElementObject::placeHolder(std::int32_t x, std::int32_t y, std::int32_t rotationCode, double alpha) {
  DisplayObject* holder = m_holder.get();
  if (holder == nullptr) return;
  holder->setDisplayProperty(DisplayObject::kX, x / 2048.0);
  holder->setDisplayProperty(DisplayObject::kY, y / 2048.0);
  holder->setDisplayProperty(DisplayObject::kRotation, kQuarterTurnDegrees[(rotationCode + m_textRotation) & 3]);
  holder->set_alpha(alpha);
}

// Builds a second sprite with the holder's position, rotation and alpha. The graphic itself is
// added to it, not a duplicate, and m_graphic goes on pointing at that same object.
DisplayObject* GraphicElementObject::copyHolder() {
  PlayerToplevel* top = playerToplevel();
  auto* copy = static_cast<ContainerObject*>(top->constructWithFormat<"">(top->playerClass(kSpriteClass)));
  if (DisplayObject* holder = m_holder.get()) {
    for (std::int32_t property : {DisplayObject::kX, DisplayObject::kY, DisplayObject::kRotation})
      copy->setDisplayProperty(property, holder->getDisplayProperty(property));
    copy->set_alpha(holder->get_alpha());
  }
  if (DisplayObject* graphic = m_graphic.get()) copy->addChild(graphic);
  return copy;
}

// ---- GroupElementObject ----

void GroupElementObject::rangeError() { playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006); }

void GroupElementObject::argumentError() {
  playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
}

// A group without a vector has zero children, which lets loops over the children run without a
// null test of their own.
std::uint32_t GroupElementObject::childCount() const {
  ObjectVectorObject* elements = m_elements.get();
  return elements != nullptr ? elements->length() : 0;
}

// Reads the vector without a null or range test, so index must be below childCount(). The result
// is null for an empty entry.
ContentElementObject* GroupElementObject::childAt(std::uint32_t index) const {
  return elementOf(m_elements.get()->elementAt(index));
}

// Adds up the raw lengths of the entries before child. If child is not in the vector, the result
// is the length of the whole group.
std::int32_t GroupElementObject::charOffsetOf(ContentElementObject* child) {
  std::int64_t offset = 0;
  for (std::uint32_t i = 0; i < childCount(); ++i) {
    ContentElementObject* element = childAt(i);
    if (element == child) break;
    if (element != nullptr) offset += element->rawLength();
  }
  return clampLength(offset);
}

// Looks for rotation on text and graphic leaves only. A nested group's own rotation is passed over
// and its children are queued instead.
bool GroupElementObject::hasRotatedLeaf(ObjectVectorObject* elements) {
  std::vector<ObjectVectorObject*> pending;
  if (elements != nullptr) pending.push_back(elements);
  while (!pending.empty()) {
    ObjectVectorObject* vector = pending.back();
    pending.pop_back();
    for (std::uint32_t i = 0; i < vector->length(); ++i) {
      ContentElementObject* element = elementOf(vector->elementAt(i));
      if (element == nullptr) continue;
      if (element->m_kind == Kind::Group) {
        if (ObjectVectorObject* children = static_cast<GroupElementObject*>(element)->elements())
          pending.push_back(children);
      } else if (element->m_textRotation != 0) {
        return true;
      }
    }
  }
  return false;
}

// Tells whether any candidate may not be adopted; null and an empty vector count as fine. Nothing
// is changed here, so callers can throw and leave the tree as it was.
bool GroupElementObject::hasInvalidElements(ObjectVectorObject* candidates) {
  if (candidates == nullptr || candidates->length() == 0) return false;
  // This group and the groups above it: taking one of them would close a
  // cycle.
  std::unordered_set<const ContentElementObject*> ancestors;
  for (ContentElementObject* group = this; group != nullptr; group = group->m_groupElement.get())
    ancestors.insert(group);
  std::unordered_set<const ContentElementObject*> seen;
  PlayerToplevel* top = playerToplevel();
  for (std::uint32_t i = 0; i < candidates->length(); ++i) {
    // The vector may hold other objects than elements: each entry is tested
    // before it is read as one.
    const Atom entry = candidates->elementAt(i);
    if (!top->isPlayerClassInstance(entry, ContentElementObject::kPlayerClassId)) return true;
    ContentElementObject* element = elementOf(entry);
    if (element == nullptr || ancestors.count(element) != 0) return true;
    if (element->m_kind == Kind::Plain) return true;
    ContentBlockObject* block = element->m_textBlock.get();
    // An element that is the content of a block is the root of that block's tree and cannot become
    // a child as well.
    if (block != nullptr && block->contentElement() == element) return true;
    // This also refuses elements that sit in this very group, so they must lose their link before
    // they can be passed in. groupElements clears it for that reason.
    if (element->m_groupElement.get() != nullptr) return true;
    // A repeated entry would put one element at two places, while it has only one parent link and
    // one position.
    if (!seen.insert(element).second) return true;
  }
  // The cheap test first: the leaves are walked only below a rotated group.
  return (m_textRotation != 0 || hasRotatedGroup()) && hasRotatedLeaf(candidates);
}

ObjectVectorObject* GroupElementObject::newElementVector(std::uint32_t length) {
  PlayerToplevel* top = playerToplevel();
  auto* vectors = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector));
  return vectors->newVector(top->playerClass(ContentElementObject::kPlayerClassId), length);
}

void GroupElementObject::detachChildren() {
  for (std::uint32_t i = 0; i < childCount(); ++i) {
    ContentElementObject* child = childAt(i);
    // Only children that still name this group as their parent are detached; one that now belongs
    // to another group keeps its links.
    if (child == nullptr || child->m_groupElement.get() != this) continue;
    child->m_groupElement = nullptr;
    child->setTextBlock(nullptr);
  }
}

std::int32_t GroupElementObject::get_elementCount() { return std::int32_t(childCount()); }

ContentElementObject* GroupElementObject::getElementAt(std::int32_t index) {
  if (m_elements.get() == nullptr || index < 0 || std::uint32_t(index) >= childCount()) rangeError();
  return childAt(std::uint32_t(index));
}

// charIndex counts from the start of this group, not of the block. The first child whose running
// total passes the index is the answer: with lengths 3 and 2, index 3 fails at total 3 and matches
// the second child at 5. Empty children are never chosen, and an index at or past the end is a
// range error.
ContentElementObject* GroupElementObject::getElementAtCharIndex(std::int32_t charIndex) {
  if (m_elements.get() == nullptr || charIndex < 0) rangeError();
  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < childCount(); ++i) {
    ContentElementObject* child = childAt(i);
    if (child != nullptr) total += child->rawLength();
    if (charIndex < total) return child;
  }
  rangeError();
}

void GroupElementObject::setElements(ObjectVectorObject* value) {
  if (hasInvalidElements(value)) argumentError();
  // An empty vector changes nothing and keeps the present children; only null clears the group.
  if (value != nullptr && value->length() == 0) return;
  // Measured before the children go: if text was there, the block must be invalidated even when
  // the new content is empty.
  const bool hadText = rawLength() > 0;
  // The replaced children leave the tree: each element sits in one tree.
  detachChildren();
  if (value == nullptr) {
    m_elements = nullptr;
  } else {
    // The entries are copied into a vector of the group's own, so a later change to the caller's
    // vector does not alter the tree behind its links.
    ObjectVectorObject* elements = newElementVector(value->length());
    ContentBlockObject* block = m_textBlock.get();
    for (std::uint32_t i = 0; i < value->length(); ++i) {
      const Atom entry = value->elementAt(i);
      elements->setUintProperty(i, entry);
      ContentElementObject* child = elementOf(entry);
      // No null test is needed, since hasInvalidElements has already refused null entries.
      child->m_groupElement = this;
      if (block != nullptr) child->setTextBlock(block);
    }
    m_elements = elements;
  }
  if (m_textBlock.get() != nullptr && (hadText || rawLength() > 0)) invalidateFrom(get_textBlockBeginIndex());
}

// Shared core of the group edits: replaces the entries from begin up to end with newElements and
// returns the removed ones, or null when there was nothing to do. invalidate selects the report to
// the block, and detach says whether removed children lose their group and block. It does not
// validate newElements on the main path, so callers must pass only elements that may be adopted.
ObjectVectorObject* GroupElementObject::spliceElements(std::int32_t begin, std::int32_t end,
                                                       ObjectVectorObject* newElements, bool invalidate,
                                                       bool detach) {
  if (m_elements.get() == nullptr) {
    if (begin != 0 || end != 0) rangeError();
    setElements(newElements);
    return nullptr;
  }
  const std::uint32_t added = newElements != nullptr ? newElements->length() : 0;
  if (begin == end && added == 0) return nullptr;
  const std::int32_t length = std::int32_t(childCount());
  if (begin > length || begin < 0 || end > length || end < 0 || begin > end) rangeError();
  ObjectVectorObject* removed = newElementVector(std::uint32_t(end - begin));
  std::int32_t changeIndex = -1;
  bool removedAny = false;
  for (std::int32_t i = begin; i < end; ++i) {
    const Atom entry = m_elements.get()->elementAt(std::uint32_t(i));
    removed->setUintProperty(std::uint32_t(i - begin), entry);
    ContentElementObject* child = elementOf(entry);
    if (child == nullptr) continue;
    // The position of the first removed child has to be read before it is detached, because it is
    // found through the links that are about to be cleared.
    if (!removedAny) changeIndex = child->get_textBlockBeginIndex();
    removedAny = true;
    // groupElements passes false: its children already belong to the new group, and clearing their
    // links here would cut them off from it.
    if (detach) {
      child->m_groupElement = nullptr;
      child->setTextBlock(nullptr);
    }
  }
  // Adoption follows removal on purpose. In ungroupElements the new entries are the children of
  // the removed group, and detaching that group has just cleared their block pointers, which this
  // loop sets again.
  ContentBlockObject* block = m_textBlock.get();
  for (std::uint32_t i = 0; i < added; ++i) {
    ContentElementObject* child = elementOf(newElements->elementAt(i));
    if (child == nullptr) continue;
    child->m_groupElement = this;
    if (block != nullptr) child->setTextBlock(block);
  }
  ObjectVectorObject* old = m_elements.get();
  // A fresh vector is filled and the old one is left as it was. With 5 entries, begin 1, end 3 and
  // one addition the size is 5 - 2 + 1 = 4: old entry 0, the new one, then old entries 3 and 4.
  ObjectVectorObject* spliced = newElementVector(std::uint32_t(length - (end - begin)) + added);
  std::uint32_t at = 0;
  for (std::int32_t i = 0; i < begin; ++i) spliced->setUintProperty(at++, old->elementAt(std::uint32_t(i)));
  for (std::uint32_t i = 0; i < added; ++i) spliced->setUintProperty(at++, newElements->elementAt(i));
  for (std::int32_t i = end; i < length; ++i) spliced->setUintProperty(at++, old->elementAt(std::uint32_t(i)));
  m_elements = spliced;
  // For a pure insertion the position comes from the first new child. It can be found only now,
  // since charOffsetOf searches m_elements, which has just been replaced.
  if (!removedAny && added > 0)
    if (ContentElementObject* first = elementOf(newElements->elementAt(0)))
      changeIndex = first->get_textBlockBeginIndex();
  if (invalidate && block != nullptr && changeIndex >= 0) invalidateFrom(changeIndex);
  return removed;
}

// Checks the new elements before anything moves. The entries to be replaced still have their
// parent link at this point, so none of them can be passed back in.
ObjectVectorObject* GroupElementObject::replaceElements(std::int32_t beginIndex, std::int32_t endIndex,
                                                        ObjectVectorObject* newElements) {
  if (hasInvalidElements(newElements)) argumentError();
  return spliceElements(beginIndex, endIndex, newElements, true, true);
}

// Splits at splitIndex: the existing element keeps the tail and is returned, and a new element
// with the head is inserted before it. "abcdef" split at 2 gives a new "ab" at elementIndex, while
// the returned "cdef" moves up by one. Index 0 is allowed and gives an empty head; the text's full
// length is not.
TextElementObject* GroupElementObject::splitTextElement(std::int32_t elementIndex, std::int32_t splitIndex) {
  if (m_elements.get() == nullptr || elementIndex < 0 || std::uint32_t(elementIndex) >= childCount()) rangeError();
  ContentElementObject* child = childAt(std::uint32_t(elementIndex));
  if (child == nullptr || child->m_kind != Kind::Text) argumentError();
  auto* split = static_cast<TextElementObject*>(child);
  String* text = split->textString();
  if (text == nullptr || splitIndex < 0 || splitIndex >= text->length()) rangeError();
  PlayerToplevel* top = playerToplevel();
  auto* head = static_cast<TextElementObject*>(
      top->constructWithFormat<"So">(top->playerClass(TextElementObject::kPlayerClassId),
                                     String::substringRange(text, 0, splitIndex),
                                     static_cast<ScriptObject*>(split->get_elementFormat())));
  // The head was copied out above, so it can be deleted here. No report is needed, since both
  // elements together still have the same characters.
  split->replaceTextRange(0, splitIndex, nullptr, false);
  ObjectVectorObject* inserted = newElementVector(1);
  inserted->setUintProperty(0, head->toAtom());
  // Equal begin and end make this a pure insertion.
  spliceElements(elementIndex, elementIndex, inserted, false, true);
  return split;
}

// Joins the text of a run of text elements into the first one, which is returned with its own
// format, and removes the others. An empty or reversed range within bounds returns null.
TextElementObject* GroupElementObject::mergeTextElements(std::int32_t beginIndex, std::int32_t endIndex) {
  const std::int32_t length = std::int32_t(childCount());
  if (m_elements.get() == nullptr || beginIndex >= length || beginIndex < 0 || endIndex > length || endIndex < 0)
    rangeError();
  if (endIndex <= beginIndex) return nullptr;
  std::u16string merged;
  // The whole run is checked before the first change, so a child that is not a text element raises
  // its error with the tree untouched.
  for (std::int32_t i = beginIndex; i < endIndex; ++i) {
    ContentElementObject* child = childAt(std::uint32_t(i));
    if (child == nullptr || child->m_kind != Kind::Text) argumentError();
  }
  for (std::int32_t i = beginIndex; i < endIndex; ++i)
    if (String* text = static_cast<TextElementObject*>(childAt(std::uint32_t(i)))->textString()) {
      const TempUtf16String units(text);
      merged.append(units.c_str(), std::size_t(units.length()));
    }
  auto* first = static_cast<TextElementObject*>(childAt(std::uint32_t(beginIndex)));
  // For a run of one element the range is empty and the splice returns at once. The splice itself
  // stays silent because set_text below invalidates from the first element's start.
  spliceElements(beginIndex + 1, endIndex, nullptr, false, true);
  first->set_text(core()->newStringUTF16(merged.data(), std::int32_t(merged.size())));
  return first;
}

void GroupElementObject::ungroupElements(std::int32_t groupIndex) {
  if (m_elements.get() == nullptr || groupIndex < 0 || std::uint32_t(groupIndex) >= childCount()) rangeError();
  ContentElementObject* child = childAt(std::uint32_t(groupIndex));
  if (child == nullptr || child->m_kind != Kind::Group) argumentError();
  auto* group = static_cast<GroupElementObject*>(child);
  ObjectVectorObject* children = group->elements();
  // A group without children stays where it is and is not removed.
  if (children == nullptr || children->length() == 0) return;
  // The splice reads the group's own vector as the new entries, so that vector may be dropped only
  // afterwards.
  spliceElements(groupIndex, groupIndex + 1, children, false, true);
  // The children now belong to this group only.
  group->m_elements = nullptr;
}

// Moves a run of children into a new group that takes their place, and returns it. An empty range
// is allowed as long as beginIndex names an existing entry; it inserts a group without children.
GroupElementObject* GroupElementObject::groupElements(std::int32_t beginIndex, std::int32_t endIndex) {
  const std::int32_t length = std::int32_t(childCount());
  if (m_elements.get() == nullptr || beginIndex > endIndex) rangeError();
  if (beginIndex >= length || beginIndex < 0 || endIndex > length || endIndex < 0) rangeError();
  ObjectVectorObject* moved = newElementVector(std::uint32_t(endIndex - beginIndex));
  for (std::int32_t i = beginIndex; i < endIndex; ++i) {
    const Atom entry = m_elements.get()->elementAt(std::uint32_t(i));
    moved->setUintProperty(std::uint32_t(i - beginIndex), entry);
    // The parent link must go before the group is constructed, because its constructor calls
    // setElements, which refuses elements that already have a parent.
    if (ContentElementObject* child = elementOf(entry)) child->m_groupElement = nullptr;
  }
  PlayerToplevel* top = playerToplevel();
  auto* group = static_cast<GroupElementObject*>(
      top->constructWithFormat<"o">(top->playerClass(kPlayerClassId), static_cast<ScriptObject*>(moved)));
  ObjectVectorObject* inserted = newElementVector(1);
  inserted->setUintProperty(0, group->toAtom());
  // The children already name the new group as their parent, so they are not detached. Adopting
  // the group then passes this group's block down to the whole subtree.
  spliceElements(beginIndex, endIndex, inserted, false, false);
  return group;
}

// ---- class objects ----

ScriptObject* ContentElementClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ContentElementObject))) ContentElementObject(ivtable, prototype);
}

ScriptObject* TextElementClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(TextElementObject))) TextElementObject(ivtable, prototype);
}

ScriptObject* GraphicElementClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Each graphic element gets its holder sprite here, before the script constructor runs, so
  // set_graphic and placeHolder find it in place.
  auto* element =
      new (allocScriptObject(ivtable, sizeof(GraphicElementObject))) GraphicElementObject(ivtable, prototype);
  PlayerToplevel* top = playerToplevel();
  element->m_holder = static_cast<DisplayObject*>(top->constructWithFormat<"">(top->playerClass(kSpriteClass)));
  return element;
}

// The size passed to the allocator must be that of the type constructed in the memory, as in the
// other createInstance methods.
ScriptObject* GroupElementClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(GroupElementObject))) GroupElementObject(ivtable, prototype);
}

}  // namespace zemplar
