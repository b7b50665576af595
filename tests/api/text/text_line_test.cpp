// Text lines of sprax.text.engine: atoms and their geometry, baselines,
// validity changes, inline graphics, the dump, and mirror regions with the
// events they pass on to element mirrors.
#include <string>
#include <vector>

#include "api/events/event_object.h"
#include "api/events/mouse_event.h"
#include "tests/api/text/text_block_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace text_api_test {
namespace {

using zemplar::TextBlockObject;
using zemplar::TextLineObject;

// Checks composed text lines by driving them both through script-style calls and through the
// native getters, so argument checks and thrown error ids are covered along with geometry. The
// helpers build a block from content, ask it for a line and read rectangles back as script
// objects. Events reach the shared heard list through a global listener hook, which heardTypes
// reads and empties. Tests that install their own hook replace the recording one, so they must
// record for themselves if they need the list. The last two tests bound the processor time of
// composing very long mirrored lines.
class TextLineTest : public TextBlockFixture {
 protected:
  // Composes the first line of a fresh block, passing null as the previous line. The default width
  // of 1000 leaves short test strings unbroken, so atom indexes equal character indexes in the
  // content.
  TextLineObject* firstLine(zemplar::ScriptObject* content, double width = 1000) {
    TextBlockObject* block = newBlock(content);
    return lineOf(call(block, "createTextLine", {atom::kNullObject, num(width)}));
  }
  zemplar::ScriptObject* bounds(zemplar::ScriptObject* o, const char* method, std::int32_t index) {
    return object(call(o, method, {num(index)}));
  }
  zemplar::ScriptObject* newDispatcher() {
    return kept.keep(top->constructWithFormat<"">(top->playerClass(252u)));
  }
  // The two booleans turn off bubbling and cancelling, and x and y become the event's local
  // coordinates. Mirror regions are hit by those coordinates, so tests choose them relative to the
  // line, where y 0 is the roman baseline.
  zemplar::ScriptObject* mouseEvent(const char* type, double x, double y) {
    return kept.keep(top->constructWithFormat<"Sbbnn">(top->playerClass(zemplar::MouseEventClass::kPlayerClassId),
                                                       str(type), false, false, x, y));
  }
  // Returns the types heard since the previous call and clears the list, so that each expectation
  // sees the events of one dispatch and not those of earlier steps.
  std::vector<std::string> heardTypes() {
    std::vector<std::string> types;
    for (const Heard& h : heard) types.push_back(h.type);
    heard.clear();
    return types;
  }
};

TEST_F(TextLineTest, AtomsAndTheirGeometry) {
  TextLineObject* line = firstLine(textElement("ab cd"));
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->get_atomCount(), 5);
  zemplar::ScriptObject* a = bounds(line, "getAtomBounds", 0);
  zemplar::ScriptObject* b = bounds(line, "getAtomBounds", 1);
  const double right = numberOf(a, "x") + numberOf(a, "width");
  EXPECT_EQ(numberOf(a, "x"), 0);
  // Atoms abut: the second starts where the first ends. The y of an atom is minus the ascent
  // because the line's origin lies on the baseline and y grows downwards.
  EXPECT_NEAR(numberOf(b, "x"), right, 1.0 / 2048);
  EXPECT_NEAR(numberOf(a, "y"), -line->get_ascent(), 1.0 / 2048);
  EXPECT_NEAR(numberOf(a, "height"), line->get_textHeight(), 1.0 / 2048);
  EXPECT_GT(line->getAtomCenter(0), 0);
  EXPECT_LT(line->getAtomCenter(0), right);
  // A point on an atom's right edge hits that atom (the first in walk order).
  EXPECT_EQ(line->doGetAtomIndexAtPoint(right - 1.0 / 4096, 0), 0);
  // Half a pixel past the left edge of the second atom is clear of the shared edge, so the answer
  // does not depend on which neighbour owns that edge.
  EXPECT_EQ(line->doGetAtomIndexAtPoint(numberOf(b, "x") + 0.5, 0), 1);
  // A point left of the line gives -1 and no error, unlike the index-taking queries at the end of
  // this test.
  EXPECT_EQ(line->doGetAtomIndexAtPoint(-5, 0), -1);
  // "ab cd" has characters 0 to 4, so 4 finds the last atom and 5, one past the end, finds none.
  EXPECT_EQ(line->getAtomIndexAtCharIndex(4), 4);
  EXPECT_EQ(line->getAtomIndexAtCharIndex(5), -1);
  // Begin and end form a half-open range: atom 3, the "c", covers block characters 3 up to but not
  // including 4.
  EXPECT_EQ(line->getAtomTextBlockBeginIndex(3), 3);
  EXPECT_EQ(line->getAtomTextBlockEndIndex(3), 4);
  // Atom 3 follows the space and so starts a word; atom 4, the "d", is inside that word.
  EXPECT_TRUE(line->getAtomWordBoundaryOnLeft(3));
  EXPECT_FALSE(line->getAtomWordBoundaryOnLeft(4));
  EXPECT_EQ(text(call(line, "getAtomTextRotation", {num(0)})), "rotate0");
  EXPECT_EQ(line->getAtomBidiLevel(0), 0);
  EXPECT_TRUE(isNull(call(line, "getAtomGraphic", {num(0)})));
  // Both ends of the range are tried: -1 lies below it and 5 equals the atom count, the first
  // index too large.
  for (std::int32_t bad : {-1, 5})
    EXPECT_EQ(thrownBy([&] { call(line, "getAtomBounds", {num(bad)}); }).id, 2006) << bad;
}

TEST_F(TextLineTest, AnEmptiedLineHasNoAtoms) {
  TextBlockObject* block = newBlock(textElement("text"));
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  // No atom fits in width 0, so the call returns null. The line object passed in is still emptied
  // and marked invalid, which the checks below read from the pointer kept by the test.
  EXPECT_TRUE(isNull(call(block, "recreateTextLine", {line->toAtom(), atom::kNullObject, num(0)})));
  EXPECT_EQ(textOf(block, "textLineCreationResult"), "insufficientWidth");
  EXPECT_EQ(line->get_atomCount(), 0);
  EXPECT_EQ(textOf(line, "validity"), "invalid");
  // With no atoms even index 0 is out of range, so these queries throw, while the two lookups
  // below answer -1.
  for (const char* query : {"getAtomBounds", "getAtomCenter", "getAtomTextRotation", "getAtomGraphic"})
    EXPECT_EQ(thrownBy([&] { call(line, query, {num(0)}); }).id, 2006) << query;
  EXPECT_EQ(line->getAtomIndexAtCharIndex(0), -1);
  EXPECT_EQ(line->doGetAtomIndexAtPoint(0, 0), -1);
  // Recreated at a width again, the same object is a valid line once more.
  EXPECT_EQ(lineOf(call(block, "recreateTextLine", {line->toAtom()})), line);
  EXPECT_EQ(textOf(line, "validity"), "valid");
  EXPECT_EQ(line->get_atomCount(), 4);
  // Recreating also puts the line back into the block's list, here as its first line.
  EXPECT_EQ(block->get_firstLine(), line);
}

TEST_F(TextLineTest, Baselines) {
  TextLineObject* line = firstLine(textElement("Hx"));
  ASSERT_NE(line, nullptr);
  // Exact equality is fine here because the height is the sum of the same two numbers, with no
  // separate rounding.
  EXPECT_EQ(numberOf(line, "textHeight"), line->get_ascent() + line->get_descent());
  // Positions are measured from the roman baseline, which is therefore 0; the ascent lies above it
  // and reads negative, the descent below it and reads positive.
  EXPECT_EQ(call(line, "getBaselinePosition", {strAtom("roman")}), num(0));
  EXPECT_NEAR(core->toNumber(call(line, "getBaselinePosition", {strAtom("ascent")})), -line->get_ascent(), 0.01);
  EXPECT_NEAR(core->toNumber(call(line, "getBaselinePosition", {strAtom("descent")})), line->get_descent(), 0.01);
  // Baseline names are case-sensitive: "Roman" is refused with 2008 and a message that names the
  // parameter. A null name is a different error, 2007.
  const vm_test::ThrownError e = thrownBy([&] { call(line, "getBaselinePosition", {strAtom("Roman")}); });
  EXPECT_EQ(e.id, 2008);
  EXPECT_NE(e.message.find("baseline"), std::string::npos);
  EXPECT_EQ(thrownBy([&] { call(line, "getBaselinePosition", {atom::kNullString}); }).id, 2007);
}

TEST_F(TextLineTest, ValidityChanges) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  // Script may withdraw a line's validity but not grant it: "valid" is accepted only where the
  // line is valid already, and "possiblyInvalid" is refused from both starting states tried.
  const Case cases[] = {
      {"valid", "valid", true},           {"valid", "possiblyInvalid", false}, {"valid", "invalid", true},
      {"valid", "static", true},          {"valid", "custom", true},           {"custom", "possiblyInvalid", false},
      {"possiblyInvalid", "valid", false}, {"possiblyInvalid", "invalid", true}, {"invalid", "static", true},
      {"invalid", "valid", false},        {"static", "static", true},          {"static", "valid", false},
  };
  for (const Case& c : cases) {
    TextLineObject* line = firstLine(textElement("v"));
    // The native setter installs the starting state directly, because script could not bring a
    // line to "possiblyInvalid" by assignment.
    line->setValidity(c.from, false);
    const vm_test::ThrownError e = thrownBy([&] { set(line, "validity", strAtom(c.to)); });
    // An id of 0 means nothing was thrown. After a refusal the property must still read the old
    // state, so the check has to come before any change is made.
    EXPECT_EQ(e.id, c.allowed ? 0 : 2008) << c.from << " -> " << c.to;
    EXPECT_EQ(textOf(line, "validity"), c.allowed ? c.to : c.from) << c.from << " -> " << c.to;
  }
  TextBlockObject* block = newBlock(textElement("static"));
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  set(line, "validity", strAtom("static"));
  // Becoming static cuts the line off from its block on both sides: the line forgets the block and
  // the list drops the line. Its six atoms, one for each letter of "static", stay readable.
  EXPECT_TRUE(isNull(get(line, "textBlock")));
  EXPECT_EQ(block->get_firstLine(), nullptr) << "a static line leaves the block's list";
  EXPECT_EQ(line->get_atomCount(), 6);
  EXPECT_EQ(thrownBy([&] { set(line, "validity", atom::kNullString); }).id, 2007);
  // Only a valid line dumps.
  TextLineObject* valid = firstLine(textElement("d"));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // without tying the test to the rest of the dump.
  EXPECT_EQ(text(call(valid, "dump")).rfind("<?xml version='1.0' encoding='UTF-8'?>\n", 0), 0u);
  EXPECT_TRUE(isNull(call(line, "dump")));
}

TEST_F(TextLineTest, LinesAreMadeOnlyByBlocks) {
  // Both classes exist for script to refer to, yet constructing either throws 2012; instances come
  // from a block composing its content.
  for (std::uint32_t id : {TextLineObject::kPlayerClassId, zemplar::TextLineMirrorRegionObject::kPlayerClassId}) {
    const vm_test::ThrownError e = thrownBy([&] { top->constructWithFormat<"">(top->playerClass(id)); });
    EXPECT_EQ(e.id, 2012) << id;
  }
  TextLineObject* line = firstLine(textElement("x"));
  // These inherited properties refuse assignment on a line whatever the value, so even null throws
  // 2181.
  for (const char* property : {"tabEnabled", "tabIndex", "focusRect", "contextMenu", "tabChildren"})
    EXPECT_EQ(thrownBy([&] { set(line, property, atom::kNullObject); }).id, 2181) << property;
  EXPECT_EQ(core->toNumber(get(object(top->playerClass(TextLineObject::kPlayerClassId)->toAtom()),
                               "MAX_LINE_WIDTH")),
            1000000);
  EXPECT_EQ(get(line, "userData"), atom::kUndefined);
}

TEST_F(TextLineTest, InlineGraphicsBecomeChildren) {
  zemplar::ScriptObject* shape = kept.keep(top->constructWithFormat<"">(top->playerClass(zemplar::DisplayObject::kShapeClass)));
  // The element reserves a box 30 wide and 20 high in the line. The shape itself does not become
  // the line's child: a holder made by the element does.
  zemplar::GraphicElementObject* graphic = graphicElement(shape, 30, 20);
  TextLineObject* line = firstLine(group({textElement("a"), graphic, textElement("b")}));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->get_hasGraphicElement());
  EXPECT_EQ(line->get_atomCount(), 3);
  // The query returns the shape that script supplied, whereas the child list below returns its
  // holder. Code that compares the two must not expect the same object.
  EXPECT_EQ(object(call(line, "getAtomGraphic", {num(1)})), shape);
  EXPECT_EQ(numberOf(line, "numChildren"), 1);
  zemplar::ScriptObject* box = bounds(line, "getAtomBounds", 1);
  EXPECT_NEAR(numberOf(box, "width"), 30, 0.01);
  // The top of the box is at least 20 above the baseline; a larger distance is accepted, so the
  // test does not fix the exact vertical placement.
  EXPECT_LE(numberOf(box, "y"), -20 + 0.01);
  EXPECT_EQ(object(call(line, "getChildAt", {num(0)})), graphic->getHolder());
  // The holder stands right after the "a", so its x equals the width of atom 0.
  EXPECT_NEAR(numberOf(graphic->getHolder(), "x"), numberOf(bounds(line, "getAtomBounds", 0), "width"), 0.05);
}

TEST_F(TextLineTest, MirrorRegionsMergeAndChainAcrossLines) {
  zemplar::ScriptObject* mirror = newDispatcher();
  zemplar::TextElementObject* mirrored = textElement("mini numinum minimum", nullptr, mirror);
  TextBlockObject* block = newBlock(group({textElement("plain "), mirrored}));
  // Width 70 is narrow enough to break the mirrored text, which gives one element a region on at
  // least two lines.
  std::vector<TextLineObject*> lines = allLines(block, 70);
  ASSERT_GE(lines.size(), 2u);
  zemplar::ObjectVectorObject* first = lines[0]->get_mirrorRegions();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->get_length(), 1u) << "adjacent atoms make one region";
  auto* region = atom::pointer<zemplar::TextLineMirrorRegionObject>(first->elementAt(0));
  // The pointers have unrelated static types here, so they are brought to one type through void;
  // only the identity of the object is compared.
  EXPECT_EQ(region->get_mirror(), static_cast<zemplar::EventDispatcherObject*>(static_cast<void*>(mirror)));
  EXPECT_EQ(region->get_element(), mirrored);
  EXPECT_EQ(region->get_textLine(), lines[0]);
  zemplar::ScriptObject* r = reinterpret_cast<zemplar::ScriptObject*>(region->get_bounds());
  // "plain " has six characters, atoms 0 to 5, so the region starts at the left edge of atom 6.
  EXPECT_NEAR(numberOf(r, "x"), atomLeft(lines[0], 6), 0.01);
  EXPECT_EQ(object(call(lines[0], "getMirrorRegion", {mirror->toAtom()})), region);
  zemplar::ObjectVectorObject* second = lines[1]->get_mirrorRegions();
  ASSERT_NE(second, nullptr);
  auto* next = atom::pointer<zemplar::TextLineMirrorRegionObject>(second->elementAt(0));
  // Regions of one element are linked in both directions across lines, which lets a caller follow
  // the mirrored text past a line break.
  EXPECT_EQ(region->get_nextRegion(), next);
  EXPECT_EQ(next->get_previousRegion(), region);
  // A line without regions has none to look in.
  TextLineObject* plain = firstLine(textElement("none"));
  EXPECT_TRUE(isNull(get(plain, "mirrorRegions")));
  // Asking a line with no regions for one is an error, 1009, and not a null result.
  EXPECT_EQ(thrownBy([&] { call(plain, "getMirrorRegion", {mirror->toAtom()}); }).id, 1009);
  set(block, "bidiLevel", num(0));
  // Changing the block after its lines were composed makes the region's element unreadable,
  // although the region object itself is still held.
  EXPECT_EQ(thrownBy([&] { get(region, "element"); }).id, 2160);
}

TEST_F(TextLineTest, MouseEventsReachMirrorsInOrder) {
  zemplar::ScriptObject* mirror = newDispatcher();
  for (const char* type : {"mouseMove", "mouseOver", "mouseOut", "click"}) listen(mirror, type, 1);
  TextLineObject* line = firstLine(group({textElement("abc", nullptr, mirror), textElement("   plain")}));
  ASSERT_NE(line, nullptr);
  zemplar::ScriptObject* r = reinterpret_cast<zemplar::ScriptObject*>(
      atom::pointer<zemplar::TextLineMirrorRegionObject>(line->get_mirrorRegions()->elementAt(0))->get_bounds());
  const double right = numberOf(r, "x") + numberOf(r, "width");
  // The test added listeners to the mirror alone, so this one is the line's own, registered to
  // forward mouse events to its regions.
  EXPECT_TRUE(core->toBoolean(call(line, "hasEventListener", {strAtom("mouseMove")})));

  // Entering the region sends the move first and a mouseOver after it. The next move stays inside,
  // so it brings no second mouseOver.
  call(line, "dispatchEvent", {mouseEvent("mouseMove", 1, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseMove", "mouseOver"}));
  call(line, "dispatchEvent", {mouseEvent("mouseMove", 2, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseMove"}));
  // The region's right edge is outside it.
  call(line, "dispatchEvent", {mouseEvent("mouseMove", right, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseOut"}));
  // A mouseOver sent to the line is not passed on: the mirror's mouseOver is derived from moves
  // into the region, as the next step shows.
  call(line, "dispatchEvent", {mouseEvent("mouseOver", 1, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), std::vector<std::string>{});
  call(line, "dispatchEvent", {mouseEvent("mouseMove", 1, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseMove", "mouseOver"}));
  // Leaving the line altogether reaches the mirror as mouseOut, even though the point 1, 0 still
  // lies in the region.
  call(line, "dispatchEvent", {mouseEvent("rollOut", 1, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseOut"}));
  // A click is forwarded by its position alone; the mirror has just heard mouseOut and still
  // receives it.
  call(line, "dispatchEvent", {mouseEvent("click", 1, 0)->toAtom()});
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"click"}));
}

TEST_F(TextLineTest, AMirrorListenerThatReleasesItsLineEndsTheDelivery) {
  zemplar::ScriptObject* mirror = newDispatcher();
  listen(mirror, "mouseMove", 1);
  listen(mirror, "mouseOver", 2);
  TextBlockObject* block = newBlock(textElement("abc", nullptr, mirror));
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  // This replaces the fixture's recording hook, so it records the event itself, and does so before
  // releasing anything the event might refer to.
  events_support::g_listenerHook = [&](int id, zemplar::EventObject* event) {
    heard.push_back({id, vm_test::text(event->type()), event->target()});
    if (id == 1) {
      call(block, "releaseLines", {line->toAtom(), line->toAtom()});
      // Composing again and then collecting makes the released line's data likely to be reused or
      // freed while the delivery is still on the stack.
      EXPECT_NE(lineOf(call(block, "createTextLine")), nullptr);
      gc->collect();
    }
  };
  call(line, "dispatchEvent", {mouseEvent("mouseMove", 1, 0)->toAtom()});
  // Entering the region would have sent a mouseOver to listener 2 next, as in the test before;
  // once the line is released that second event must not follow.
  EXPECT_EQ(heardTypes(), (std::vector<std::string>{"mouseMove"}));
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// Placing an inline graphic runs its "added" listeners while the line is
// being made: one that releases the new line and the block's line data
// leaves the block's list without the line and nothing reads freed data.
TEST_F(TextLineTest, AGraphicListenerThatReleasesTheNewLineLeavesTheListSound) {
  zemplar::ScriptObject* shape = kept.keep(top->constructWithFormat<"">(top->playerClass(zemplar::DisplayObject::kShapeClass)));
  zemplar::GraphicElementObject* graphic = graphicElement(shape, 30, 20);
  TextBlockObject* block = newBlock(group({textElement("a"), graphic, textElement("b")}));
  zemplar::DisplayObject* holder = graphic->getHolder();
  ASSERT_NE(holder, nullptr);
  listen(holder, "added", 1);
  int released = 0;
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    // createTextLine has not returned yet, so the holder's parent is the way to reach the line
    // under construction.
    zemplar::ScriptObject* made = object(get(holder, "parent"));
    // The null test comes first, so the counter counts only events seen while the holder has a
    // parent. The first acts and later ones return, and a final count of 1 shows there was just
    // one.
    if (made == nullptr || released++ > 0) return;
    call(block, "releaseLines", {made->toAtom(), made->toAtom()});
    call(block, "releaseLineCreationData");
    gc->collect();
  };
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  // The call still hands back the line object, but detached: it has no block, and the block's
  // first and last line are both null.
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(line->get_textBlock(), nullptr);
  EXPECT_EQ(block->get_firstLine(), nullptr);
  EXPECT_EQ(block->get_lastLine(), nullptr);
  // The block composes again from a fresh store.
  EXPECT_NE(lineOf(call(block, "createTextLine")), nullptr);
}

// A listener that recomposes the line from other content while its
// graphics are placed: the rest of the old line's graphics are not placed.
TEST_F(TextLineTest, AGraphicListenerThatRecreatesTheLineStopsTheOldPlacement) {
  auto newShape = [&] {
    return kept.keep(top->constructWithFormat<"">(top->playerClass(zemplar::DisplayObject::kShapeClass)));
  };
  zemplar::GraphicElementObject* first = graphicElement(newShape(), 30, 20);
  zemplar::GraphicElementObject* second = graphicElement(newShape(), 30, 20);
  // The graphics are atoms 0 and 2. Only the first has a listener, so the recreation happens while
  // the second still waits to be placed.
  TextBlockObject* block = newBlock(group({first, textElement("a"), second}));
  listen(first->getHolder(), "added", 1);
  int recreated = 0;
  zemplar::TextElementObject* plain = textElement("x");
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    zemplar::ScriptObject* made = object(get(first->getHolder(), "parent"));
    if (made == nullptr || recreated++ > 0) return;
    set(block, "content", plain->toAtom());
    // The same line object is recomposed from "x" inside the outer createTextLine, so the list of
    // graphics that call was working through no longer describes the line.
    call(block, "recreateTextLine", {made->toAtom()});
  };
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(recreated, 1);
  EXPECT_EQ(line->get_atomCount(), 1);
  // Neither graphic remains: the first left with the old content, and the second must not be added
  // to a line that now holds one letter.
  EXPECT_EQ(numberOf(line, "numChildren"), 0);
}

// The regions of a long mirrored line come from one walk over its atoms.
TEST_F(TextLineTest, MirrorRegionsOfALongLineCostLinearTime) {
  zemplar::ScriptObject* mirror = newDispatcher();
  const std::string text(40000, 'a');
  // Thread processor time leaves out waiting and the work of other processes, so a busy machine
  // does not fail the bound.
  const double start = test_support::threadCpuSeconds();
  TextLineObject* line = firstLine(textElement(text.c_str(), nullptr, mirror), 1000000);
  const double seconds = test_support::threadCpuSeconds() - start;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->get_atomCount(), 40000);
  ASSERT_NE(line->get_mirrorRegions(), nullptr);
  // One element gives one region however many atoms it has: 40,000 adjacent atoms merge.
  EXPECT_EQ(line->get_mirrorRegions()->get_length(), 1u);
  EXPECT_LT(seconds, 5.0 * time_bounds::kSanitizerSlowdown);
}

// Each mirrored element finds its own atoms instead of scanning the line:
// a line of 80,000 one-letter elements, each mirrored, costs linear time:
// about 0.4 s of this thread's processor time, 3 s under the address
// sanitizer, where scanning the line for each took minutes.
TEST_F(TextLineTest, MirrorRegionsOfManyElementsCostLinearTime) {
  zemplar::ScriptObject* mirror = newDispatcher();
  zemplar::ElementFormatObject* f = format(12);
  // The elements are held by the vector as they are made.
  zemplar::ObjectVectorObject* elements = vectorOf(zemplar::ContentElementObject::kPlayerClassId, {});
  zemplar::ClassClosure* textClass = top->playerClass(zemplar::TextElementObject::kPlayerClassId);
  for (std::uint32_t i = 0; i < 80000; ++i)
    elements->setUintProperty(i, top->constructWithFormat<"Soo">(textClass, str("a"), static_cast<zemplar::ScriptObject*>(f), mirror)->toAtom());
  // The last argument is a null mirror for the group, so the regions counted below come from the
  // letters' own mirrors.
  zemplar::ScriptObject* content = kept.keep(top->constructWithFormat<"ooo">(
      top->playerClass(zemplar::GroupElementObject::kPlayerClassId), static_cast<zemplar::ScriptObject*>(elements),
      static_cast<zemplar::ScriptObject*>(format(12)), static_cast<zemplar::ScriptObject*>(nullptr)));
  // The clock starts once the elements exist, so the cost of constructing 80,000 objects is not
  // charged to the line.
  const double start = test_support::threadCpuSeconds();
  TextLineObject* line = firstLine(content, 1000000);
  const double spent = test_support::threadCpuSeconds() - start;
  ASSERT_NE(line, nullptr);
  ASSERT_NE(line->get_mirrorRegions(), nullptr);
  // Merging stops at element borders: the letters touch and share one mirror object, yet each
  // element keeps its own region.
  EXPECT_EQ(line->get_mirrorRegions()->get_length(), 80000u);
  EXPECT_LT(spent, 8.0 * time_bounds::kSanitizerSlowdown);
}

}  // namespace
}  // namespace text_api_test
