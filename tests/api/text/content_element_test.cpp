// The content elements of sprax.text.engine: raw text and text, the tree
// edits of groups with their checks, rotation nesting, text replacement,
// graphics in their holders, format locks, and trees too deep for
// recursion.
#include <array>
#include <string>
#include <vector>

#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "tests/api/text/text_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"

namespace text_api_test {
namespace {

using zemplar::ContentElementObject;
using zemplar::GraphicElementObject;
using zemplar::GroupElementObject;
using zemplar::ObjectVectorObject;
using zemplar::TextElementObject;

// Builds small element trees through the player's own constructors and checks them after each
// edit, reading results back partly through C++ calls and partly as script properties. The helpers
// wrap C++ strings and pointers as script values and register the new objects in the kept store,
// so that raw pointers held by a test outlive a collection. The tests on refused edits check two
// things: the error id, and that the tree still reads as before. Parent links matter throughout,
// because an element belongs to at most one group, and an edit has to update the child list and
// the parent link together.
class ContentElementTest : public TextFixture {
 protected:
  TextElementObject* textElement(const char* text) {
    return kept.keep(static_cast<TextElementObject*>(
        top->constructWithFormat<"S">(top->playerClass(TextElementObject::kPlayerClassId), str(text))));
  }
  GraphicElementObject* graphicElement(zemplar::ScriptObject* graphic = nullptr) {
    return kept.keep(static_cast<GraphicElementObject*>(
        top->constructWithFormat<"o">(top->playerClass(GraphicElementObject::kPlayerClassId), graphic)));
  }
  ObjectVectorObject* vectorOf(const std::vector<zemplar::ScriptObject*>& elements) {
    auto* vectors = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector));
    ObjectVectorObject* v =
        vectors->newVector(top->playerClass(ContentElementObject::kPlayerClassId), std::uint32_t(elements.size()));
    // An empty vector is left out of the store shared by the fixture. The deep tree test asks for
    // one at each of its 100000 levels and keeps them in a larger store of its own; other callers
    // hand theirs straight on.
    if (!elements.empty()) kept.keep(v);
    // A null pointer becomes a null atom in its slot, which lets a test pass a list with a hole,
    // as the refusal test does.
    for (std::size_t i = 0; i < elements.size(); ++i)
      v->setUintProperty(std::uint32_t(i), elements[i] != nullptr ? elements[i]->toAtom() : atom::kNullObject);
    return v;
  }
  GroupElementObject* group(const std::vector<zemplar::ScriptObject*>& elements) {
    return kept.keep(static_cast<GroupElementObject*>(top->constructWithFormat<"o">(
        top->playerClass(GroupElementObject::kPlayerClassId), static_cast<zemplar::ScriptObject*>(vectorOf(elements)))));
  }
  GroupElementObject* emptyGroup() {
    return kept.keep(static_cast<GroupElementObject*>(
        top->constructWithFormat<"">(top->playerClass(GroupElementObject::kPlayerClassId))));
  }
  zemplar::ScriptObject* object(Atom a) { return atom::pointer<zemplar::ScriptObject>(a); }
  std::u16string units(Atom s) {
    // The raw text is compared as UTF-16 units because a graphic stands in it as U+FDEF. The units
    // are copied out by explicit length before the temporary string goes away.
    const zemplar::TempUtf16String string(core->atomToString(s));
    return std::u16string(string.c_str(), std::size_t(string.length()));
  }
  // The texts of a group's children, joined by '|'.
  std::string children(GroupElementObject* g) {
    std::string out;
    for (std::int32_t i = 0; i < g->get_elementCount(); ++i) {
      // The bar goes before each child but the first, so an empty child still shows: "he", "",
      // "llo" gives "he||llo".
      if (i > 0) out += "|";
      out += text(get(g->getElementAt(i), "text"));
    }
    return out;
  }
};

TEST_F(ContentElementTest, ContentElementItselfCannotBeConstructed) {
  const vm_test::ThrownError e =
      thrownBy([&] { top->constructWithFormat<"">(top->playerClass(ContentElementObject::kPlayerClassId)); });
  // The base class refuses construction by script, and the message has to name the class that was
  // asked for.
  EXPECT_EQ(e.id, 2012);
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_NE(e.message.find("ContentElement"), std::string::npos);

  // Without arguments both text and format are null, not empty, while userData reads undefined.
  // The replaceText checks further down rely on this null text.
  auto* plain = kept.keep(static_cast<TextElementObject*>(
      top->constructWithFormat<"">(top->playerClass(TextElementObject::kPlayerClassId))));
  EXPECT_TRUE(atom::isNull(get(plain, "text")));
  EXPECT_TRUE(atom::isNull(get(plain, "elementFormat")));
  EXPECT_EQ(textOf(plain, "textRotation"), "rotate0");
  EXPECT_EQ(numberOf(plain, "textBlockBeginIndex"), -1);
  EXPECT_EQ(get(plain, "userData"), atom::kUndefined);
  // The constant is the same code unit that rawText gives for a graphic in the next test.
  EXPECT_EQ(numberOf(top->playerClass(ContentElementObject::kPlayerClassId), "GRAPHIC_ELEMENT"), 0xFDEF);
}

TEST_F(ContentElementTest, RawTextStandsGraphicsAsOneUnit) {
  GraphicElementObject* graphic = graphicElement();
  EXPECT_EQ(units(get(graphic, "rawText")), std::u16string(1, u'\uFDEF'));
  EXPECT_EQ(textOf(graphic, "text"), "");
  GroupElementObject* g = group({textElement("ab"), graphic, textElement("c")});
  // The graphic takes one unit in rawText but none in text. Raw indices are therefore 0 and 1 for
  // "ab", 2 for the graphic and 3 for "c", which makes 4 the first index out of range.
  EXPECT_EQ(units(get(g, "rawText")), u"ab\uFDEFc");
  EXPECT_EQ(textOf(g, "text"), "abc");
  EXPECT_EQ(g->getElementAtCharIndex(2), graphic);
  EXPECT_EQ(thrownBy([&] { g->getElementAtCharIndex(4); }).id, 2006) << "the raw length itself";
  // This index counts children, not characters: the graphic is child 1 although it stands at
  // character 2.
  EXPECT_EQ(call(g, "getElementIndex", {graphic->toAtom()}), core->intToAtom(1));

  GroupElementObject* none = emptyGroup();
  EXPECT_TRUE(atom::isNull(get(none, "rawText")));
  EXPECT_EQ(numberOf(none, "elementCount"), 0);
  EXPECT_EQ(thrownBy([&] { none->getElementAt(0); }).id, 2006);
  // A group built from an empty vector ends up like one built without arguments, with no element
  // vector at all.
  GroupElementObject* fromEmpty = group({});
  EXPECT_EQ(fromEmpty->elements(), nullptr) << "an empty vector sets nothing";
}

TEST_F(ContentElementTest, RefusedChildrenLeaveTheGroupAsItWas) {
  TextElementObject* a = textElement("a");
  GroupElementObject* g = group({a});
  GroupElementObject* other = group({textElement("x")});
  ContentElementObject* inOther = other->getElementAt(0);
  TextElementObject* free = textElement("f");
  GroupElementObject* inner = group({});
  GroupElementObject* outer = group({inner});
  // Each list starts with a child that would be accepted and puts the offending one second. An
  // edit that adopted children while still checking them would leave the first one attached, and
  // the parent check on it in the loop would fail.
  const std::vector<std::pair<const char*, std::vector<zemplar::ScriptObject*>>> refused = {
      {"itself", {free, g}},
      {"a null", {free, nullptr}},
      {"a child of another group", {free, inOther}},
      {"twice", {free, free}},
  };
  for (const auto& entry : refused) {
    const char* what = entry.first;
    const vm_test::ThrownError e = thrownBy([&] { g->setElements(vectorOf(entry.second)); });
    EXPECT_EQ(e.id, 2004) << what;
    EXPECT_EQ(children(g), "a") << what;
    EXPECT_EQ(g->getElementAt(0)->get_groupElement(), g);
    EXPECT_EQ(free->get_groupElement(), nullptr) << what;
  }
  // A group below another cannot take the root above it: the tree would
  // become a cycle.
  EXPECT_EQ(thrownBy([&] { inner->setElements(vectorOf({outer})); }).id, 2004);
  // The range 0 to 0 removes nothing, so this is a plain insertion. It needs the same cycle check
  // as setElements.
  EXPECT_EQ(thrownBy([&] { inner->replaceElements(0, 0, vectorOf({outer})); }).id, 2004);
  EXPECT_EQ(outer->get_groupElement(), nullptr);
}

TEST_F(ContentElementTest, ReplacedAndUngroupedChildrenBelongToOneTree) {
  TextElementObject* a = textElement("a");
  TextElementObject* b = textElement("b");
  GroupElementObject* g = group({a, b});
  // Setting the elements replaces the whole list, so both old children lose their parent, not just
  // the one at the same position.
  g->setElements(vectorOf({textElement("c")}));
  EXPECT_EQ(a->get_groupElement(), nullptr) << "a replaced child is detached";
  EXPECT_EQ(children(g), "c");
  GroupElementObject* again = group({a});
  EXPECT_EQ(a->get_groupElement(), again) << "and may join another group";

  GroupElementObject* sub = group({textElement("x"), textElement("y")});
  GroupElementObject* parent = group({textElement("1"), sub, textElement("2")});
  // The children of the removed group take its place in order: 1, sub, 2 becomes 1, x, y, 2. Their
  // parent link moves to the outer group as well.
  parent->ungroupElements(1);
  EXPECT_EQ(children(parent), "1|x|y|2");
  EXPECT_EQ(parent->getElementAt(1)->get_groupElement(), parent);
  EXPECT_EQ(sub->get_groupElement(), nullptr);
  EXPECT_EQ(sub->get_elementCount(), 0) << "the removed group gave its children away";
  GroupElementObject* emptySub = group({});
  GroupElementObject* holder = group({emptySub});
  holder->ungroupElements(0);
  EXPECT_EQ(holder->getElementAt(0), emptySub) << "a group without children stays";
  // The holder still has one child, so index 1 is a range error. In the next check index 0 exists
  // but holds a text element, which is a different error.
  EXPECT_EQ(thrownBy([&] { holder->ungroupElements(1); }).id, 2006);
  EXPECT_EQ(thrownBy([&] { parent->ungroupElements(0); }).id, 2004);
}

TEST_F(ContentElementTest, SplitMergeGroupAndReplace) {
  TextElementObject* t = textElement("hello");
  GroupElementObject* g = group({t, textElement("!")});
  // Splitting "hello" at 2 puts a new element "he" in front, and the original object moves to
  // index 1 with "llo". A caller holding the old pointer now holds the second part.
  EXPECT_EQ(g->splitTextElement(0, 2), t) << "the split element keeps the tail";
  EXPECT_EQ(children(g), "he|llo|!");
  EXPECT_EQ(g->splitTextElement(1, 0), t);
  EXPECT_EQ(children(g), "he||llo|!") << "split at 0 inserts an empty element";
  EXPECT_EQ(thrownBy([&] { g->splitTextElement(2, 3); }).id, 2006) << "the length itself";

  // The end index is exclusive: children 0, 1 and 2, that is "he", "" and "llo", become one
  // element and "!" moves up to index 1.
  TextElementObject* merged = g->mergeTextElements(0, 3);
  EXPECT_EQ(children(g), "hello|!");
  EXPECT_EQ(merged->get_groupElement(), g);
  // An empty range inside the group gives null without an error, but the same empty range at the
  // child count, here 2, is out of range.
  EXPECT_EQ(g->mergeTextElements(1, 1), nullptr);
  EXPECT_EQ(thrownBy([&] { g->mergeTextElements(2, 2); }).id, 2006);

  // Both children move into a new group that takes their place, so the outer group goes from two
  // children to one and their parent becomes the new group.
  GroupElementObject* grouped = g->groupElements(0, 2);
  EXPECT_EQ(g->get_elementCount(), 1);
  EXPECT_EQ(children(grouped), "hello|!");
  EXPECT_EQ(grouped->get_groupElement(), g);
  EXPECT_EQ(merged->get_groupElement(), grouped);
  EXPECT_EQ(thrownBy([&] { g->mergeTextElements(0, 1); }).id, 2004) << "a group is no text element";

  TextElementObject* r = textElement("");
  set(r, "text", strAtom("abcdef"));
  // The result is the text before 4, the new text, then the text from 2 on: "abcd" + "X" + "cdef".
  // The characters "cd" lie in both parts and so appear twice.
  r->replaceText(4, 2, str("X"));
  EXPECT_EQ(textOf(r, "text"), "abcdXcdef") << "a reversed range repeats the characters between";
  TextElementObject* empty = kept.keep(static_cast<TextElementObject*>(
      top->constructWithFormat<"">(top->playerClass(TextElementObject::kPlayerClassId))));
  // With null text there are no characters to cover, so an end of 1 is out of range, while the
  // empty range at 0 sets the text.
  EXPECT_EQ(thrownBy([&] { empty->replaceText(0, 1, str("z")); }).id, 2006);
  empty->replaceText(0, 0, str("z"));
  EXPECT_EQ(textOf(empty, "text"), "z");

  // The replaced children come back in a vector, here the one group made above, which is detached
  // but not emptied.
  ObjectVectorObject* removed = g->replaceElements(0, 1, vectorOf({textElement("new")}));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->length(), 1u);
  EXPECT_EQ(grouped->get_groupElement(), nullptr);
  EXPECT_EQ(children(g), "new");
}

TEST_F(ContentElementTest, RotatedLeavesNeverSitBelowRotatedGroups) {
  TextElementObject* leaf = textElement("r");
  set(leaf, "textRotation", strAtom("rotate90"));
  EXPECT_EQ(textOf(leaf, "textRotation"), "rotate90");
  // An element does not accept "auto", although an element format has it as its default rotation.
  // An unknown value and null give different errors.
  EXPECT_EQ(thrownBy([&] { set(leaf, "textRotation", strAtom("auto")); }).id, 2008);
  EXPECT_EQ(thrownBy([&] { set(leaf, "textRotation", atom::kNullString); }).id, 2007);

  GroupElementObject* rotated = emptyGroup();
  set(rotated, "textRotation", strAtom("rotate180"));
  // The refusal leaves the leaf without a parent, and the last check of this test depends on that
  // when it puts the same leaf into an unrotated group.
  EXPECT_EQ(thrownBy([&] { rotated->setElements(vectorOf({leaf})); }).id, 2004);
  TextElementObject* plain = textElement("plain");
  // The leaf sits two levels below the group to be rotated, so the checks in both directions have
  // to look past the direct child and the direct parent.
  GroupElementObject* below = group({plain});
  GroupElementObject* outer = group({below});
  set(outer, "textRotation", strAtom("rotate90"));
  EXPECT_EQ(textOf(outer, "textRotation"), "rotate90") << "no leaf below is rotated";
  // The leaf already reads rotate0, so even writing the value it has is refused here.
  EXPECT_EQ(thrownBy([&] { set(plain, "textRotation", strAtom("rotate0")); }).id, 2004)
      << "any value below a rotated group";
  GroupElementObject* holdsTurned = group({leaf});
  EXPECT_EQ(thrownBy([&] { set(holdsTurned, "textRotation", strAtom("rotate90")); }).id, 2004);
}

TEST_F(ContentElementTest, FormatsAreLockedByTheirElementsNotTheirClones) {
  auto* format = kept.keep(static_cast<zemplar::ElementFormatObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::ElementFormatObject::kPlayerClassId))));
  TextElementObject* t = textElement("t");
  set(t, "elementFormat", format->toAtom());
  EXPECT_EQ(textOf(format, "locked"), "true");
  // The format and its font description report their locks with different ids, 2184 and 2185.
  // Neither was locked by hand: handing the format to an element was enough.
  EXPECT_EQ(thrownBy([&] { set(format, "fontSize", num(10)); }).id, 2184);
  EXPECT_EQ(thrownBy([&] { set(object(get(format, "fontDescription")), "fontName", strAtom("x")); }).id, 2185);
  zemplar::ScriptObject* copy = object(call(format, "clone"));
  EXPECT_EQ(textOf(copy, "locked"), "false");
  set(copy, "fontSize", num(10));
  EXPECT_EQ(numberOf(copy, "fontSize"), 10);
}

TEST_F(ContentElementTest, GraphicsLiveInTheirHolders) {
  zemplar::ScriptObject* shape = kept.keep(top->constructWithFormat<"">(top->playerClass(411)));
  GraphicElementObject* g = graphicElement(shape);
  auto* holder = static_cast<zemplar::ScriptObject*>(g->getHolder());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(numberOf(holder, "numChildren"), 1);
  // No width was passed to the constructor, so 15 is the default and not a measure of the shape.
  EXPECT_EQ(numberOf(g, "elementWidth"), 15);
  set(g, "graphic", atom::kNullObject);
  // The holder fetched earlier is still the one in use: clearing the graphic takes the child out
  // of it.
  EXPECT_EQ(numberOf(holder, "numChildren"), 0);
  // Positions come in units of 1/2048 pixel: 6144 becomes 3 and -1024 becomes -0.5. The rotation
  // code 3 stands for 90 degrees, the same code a format's record holds for rotate90.
  g->placeHolder(2048 * 3, -1024, 3, 0.5);
  EXPECT_EQ(numberOf(holder, "x"), 3);
  EXPECT_EQ(numberOf(holder, "y"), -0.5);
  EXPECT_EQ(numberOf(holder, "rotation"), 90);
}

TEST_F(ContentElementTest, DeepTreesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  // Each level keeps two objects, its vector and its group, hence twice the depth with a few slots
  // to spare.
  vm_test::KeptObjects deep{gc, 2 * kDepth + 8};
  GroupElementObject* deepest = group({textElement("x")});
  GroupElementObject* top_ = deepest;
  for (int i = 0; i < kDepth; ++i) {
    // The vector is kept before the group is constructed, since that allocation could otherwise
    // collect it. The child is pushed afterwards because an empty vector from the helper is not
    // kept in the shared store.
    ObjectVectorObject* one = deep.keep(vectorOf({}));
    one->push(std::array<Atom, 1>{top_->toAtom()}.data(), 1);
    top_ = deep.keep(static_cast<GroupElementObject*>(top->constructWithFormat<"o">(
        top->playerClass(GroupElementObject::kPlayerClassId), static_cast<zemplar::ScriptObject*>(one))));
  }
  EXPECT_EQ(textOf(top_, "rawText"), "x");
  EXPECT_EQ(textOf(top_, "text"), "x");
  // The character lookup answers with the direct child of the group asked, not with the text leaf
  // at the bottom.
  EXPECT_EQ(top_->getElementAtCharIndex(0), top_->getElementAt(0));
  EXPECT_EQ(numberOf(deepest, "textBlockBeginIndex"), -1);
  // The root is 100000 levels above the group that would take it in, so the cycle check has to
  // climb the whole chain.
  EXPECT_EQ(thrownBy([&] { deepest->setElements(vectorOf({top_})); }).id, 2004);
  // An id of 0 means nothing was thrown. The rotation has to succeed here, because the last check
  // needs a rotated root.
  EXPECT_EQ(thrownBy([&] { set(top_, "textRotation", strAtom("rotate90")); }).id, 0);
  TextElementObject* turned = textElement("t");
  set(turned, "textRotation", strAtom("rotate270"));
  EXPECT_EQ(thrownBy([&] { deepest->replaceElements(0, 0, vectorOf({turned})); }).id, 2004)
      << "the root far above is rotated";
}

TEST_F(ContentElementTest, VectorsOfOtherObjectsAreRefused) {
  // A vector of sprites is refused by the declared vector type before
  // anything reads its entries as elements.
  auto* vectors = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector));
  ObjectVectorObject* sprites = kept.keep(vectors->newVector(top->playerClass(411), 1));
  sprites->setUintProperty(0, kept.keep(top->constructWithFormat<"">(top->playerClass(411)))->toAtom());
  GroupElementObject* g = emptyGroup();
  // The call goes through the script-visible method, where the argument is converted to its
  // declared type. A direct C++ call, as in the other tests, would take the pointer without that
  // step.
  EXPECT_EQ(thrownBy([&] { call(g, "setElements", {sprites->toAtom()}); }).id, 1034);
  GroupElementObject* full = group({textElement("a")});
  EXPECT_EQ(thrownBy([&] { call(full, "replaceElements", {core->intToAtom(0), core->intToAtom(1), sprites->toAtom()}); }).id,
            1034);
  EXPECT_EQ(g->elements(), nullptr);
  EXPECT_EQ(children(full), "a");
}

}  // namespace
}  // namespace text_api_test
