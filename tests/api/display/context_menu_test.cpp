// Context menus of interactive objects: the default edit menu (five items
// labelled from the platform's user-interface strings, each sending its edit
// command to the application on "select"), the "contextMenu" handler (a
// prevented event or an object without a menu changes nothing; otherwise the
// object becomes the menu's owner and the event stops), the clipboard items
// and the inert ContextMenu of this platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/desktop/menu_objects.h"
#include "api/display/interactive_object.h"
#include "player/core/core_player.h"
#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

// Drives the context menu code of a sprite from both sides. Internal members are called through
// callOwn, public ones through the fixture's call, get and set, and the effects are then read from
// the fake player (askedStrings, m_contextMenuOwner), the console lines in host.lines and the
// listener record in heard. The edit items exist only after _defaultV9ContextMenu has run on a
// sprite, which leaves them in that sprite's slots, so tests that use an item build the menu
// first. Numeric class ids select the classes to construct or to check instances against.
constexpr std::uint32_t kEventClass = 29;
constexpr std::uint32_t kMouseEventClass = 259;
constexpr std::uint32_t kNativeMenuClass = 336;
constexpr std::uint32_t kNativeMenuItemClass = 360;
constexpr std::uint32_t kContextMenuClass = 393;
constexpr std::uint32_t kClipboardItemsClass = 172;

class ContextMenuTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // receiver.name(args) for a member of the class library's own namespace.
  Atom callOwn(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    ScriptObject* method = PlayerScriptObject::getMethodClosure(receiver, name);
    EXPECT_NE(method, nullptr) << name;
    // The receiver goes in front of the arguments but is not counted: one argument makes a
    // two-entry argv and a count of 1.
    std::vector<Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return method->call(std::int32_t(args.size()), argv.data());
  }
  ScriptObject* objectOf(Atom value) {
    // Anything but a non-null object atom comes back as nullptr, so a test can assert on the
    // result before it uses it.
    return atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value) : nullptr;
  }
  EventObject* contextMenuEvent(bool cancelable) {
    // The event bubbles, so a listener on the stage could hear it from a sprite. The caller
    // chooses cancelable, because preventDefault has an effect only on a cancelable event.
    return kept->keep(static_cast<EventObject*>(
        top->constructWithFormat<"Sbb">(cls(kMouseEventClass), str("contextMenu"), true, cancelable)));
  }
  bool consoleHas(const std::string& text) const {
    for (const std::string& line : host.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  player_test::FakePlayer& player() { return *stage.player; }
  std::string textOf(Atom value) { return vm_test::text(core->atomToString(value)); }
};

TEST_F(ContextMenuTest, TheDefaultEditMenuIsLabelledFromTheUserInterfaceStrings) {
  player().userInterfaceStrings = {{"EDIT__CUT", "Couper"}, {"EDIT__COPY", "Copier"}, {"EDIT__PASTE", "Coller"},
                                   {"EDIT__DELETE", "Supprimer"}, {"EDIT__SELECT_ALL", "Tout s\xC3\xA9lectionner"}};
  SpriteObject* sprite = newSprite();
  // "Tout sélectionner" is 18 bytes of UTF-8 but 17 characters. The é (C3 A9) follows "Tout s", so
  // it lands at index 6 as the single unit E9.
  String* label = core->atomToString(callOwn(sprite, "_getEditString", {str("EDIT__SELECT_ALL")->toAtom()}));
  ASSERT_EQ(label->length(), 17);
  EXPECT_EQ(label->codeUnitAt(6), 0xE9) << "the UTF-8 text decoded";
  // Keys are matched with their case: the lower-case key is not in the table and yields an empty
  // text, not an error.
  EXPECT_EQ(textOf(callOwn(sprite, "_getEditString", {str("edit__cut")->toAtom()})), "");
  EXPECT_EQ(textOf(callOwn(sprite, "_getEditString", {atom::kNullObject})), "");
  EXPECT_EQ(player().askedStrings.back(), "") << "a null key is the empty key";

  // Drops the three lookups made above, so that the list compared below holds only what building
  // the menu asks for.
  player().askedStrings.clear();
  ScriptObject* menu = objectOf(callOwn(sprite, "_defaultV9ContextMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(menu->toAtom(), kNativeMenuClass));
  // Comparing whole vectors checks the order as well, and that each label is asked for once.
  EXPECT_EQ(player().askedStrings,
            (std::vector<std::string>{"EDIT__CUT", "EDIT__COPY", "EDIT__PASTE", "EDIT__DELETE", "EDIT__SELECT_ALL"}));
  const auto& slots = sprite->m_slots;
  std::vector<ScriptObject*> items = {slots._cutItem, slots._copyItem, slots._pasteItem, slots._deleteItem,
                                      slots._selectAllItem};
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_NE(items[i], nullptr) << i;
    EXPECT_TRUE(top->isPlayerClassInstance(items[i]->toAtom(), kNativeMenuItemClass)) << i;
    EXPECT_EQ(call(items[i], "hasEventListener", {str("select")->toAtom()}), atom::kTrue) << i;
    // Compares each item with those before it, so one item stored in two slots would fail.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(items[i], items[j]);
  }
  EXPECT_EQ(get(sprite, "contextMenu"), atom::kNullObject) << "the object is no text editor: it keeps no menu";
}

TEST_F(ContextMenuTest, AnItemsSelectSendsItsCommandToTheApplication) {
  SpriteObject* sprite = newSprite();
  // Called only for its side effect of filling the sprite's item slots; the returned menu is not
  // needed.
  static_cast<void>(callOwn(sprite, "_defaultV9ContextMenu"));
  core->createNativeApplication(top, str("2.0.0"), 1);
  ScriptObject* select = kept->keep(top->constructWithFormat<"S">(cls(kEventClass), str("select")));

  // Remote content may not reach the application: the listener's error is
  // reported, not thrown.
  host.lines.clear();
  EXPECT_EQ(call(sprite->m_slots._cutItem, "dispatchEvent", {select->toAtom()}), atom::kTrue);
  EXPECT_TRUE(consoleHas("Only Application content can access the NativeApplication object."));

  // The movie was given a pointer to this context, so the change reaches the listeners already
  // added to the items.
  context.sandbox = ScriptSecurityContext::kApplication;
  host.lines.clear();
  for (EventDispatcherObject* item : {sprite->m_slots._cutItem, sprite->m_slots._copyItem, sprite->m_slots._pasteItem,
                                      sprite->m_slots._deleteItem, sprite->m_slots._selectAllItem}) {
    // Each item gets an event of its own, so no target or stop state carries over from the
    // previous dispatch.
    ScriptObject* again = kept->keep(top->constructWithFormat<"S">(cls(kEventClass), str("select")));
    EXPECT_EQ(call(item, "dispatchEvent", {again->toAtom()}), atom::kTrue);
  }
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(host.lines.empty()) << host.lines.front();
  ClassClosure* application = cls(359);
  EXPECT_EQ(get(application, "nativeApplication"), core->getNativeApplication()->toAtom());
  EXPECT_EQ(call(core->getNativeApplication(), "cut"), atom::kFalse) << "this platform handles no edit command";
}

TEST_F(ContextMenuTest, TheHandlerShowsTheMenuOfItsObjectAndStopsTheEvent) {
  SpriteObject* sprite = newSprite();
  static_cast<void>(call(stageObject, "addChild", {sprite->toAtom()}));
  listen(stageObject, "contextMenu", 1);

  // No menu: the event goes on to the stage and nobody owns a menu.
  EventObject* plain = contextMenuEvent(false);
  // The handler is called directly, not through dispatchEvent, so the event's stop flag and the
  // player's owner show its effect alone.
  static_cast<void>(callOwn(sprite, "onContextMenuEvent", {plain->toAtom()}));
  EXPECT_FALSE(plain->propagationStopped());
  EXPECT_EQ(stage.player->m_contextMenuOwner, nullptr);

  ScriptObject* menu = kept->keep(top->constructWithFormat<"">(cls(kNativeMenuClass)));
  set(sprite, "contextMenu", menu->toAtom());
  EXPECT_EQ(get(sprite, "contextMenu"), menu->toAtom());

  // A prevented event changes nothing.
  EventObject* prevented = contextMenuEvent(true);
  // The sprite has a menu by now, so the prevention is the only reason left for the handler to do
  // nothing.
  static_cast<void>(call(prevented, "preventDefault"));
  static_cast<void>(callOwn(sprite, "onContextMenuEvent", {prevented->toAtom()}));
  EXPECT_FALSE(prevented->propagationStopped());
  EXPECT_EQ(stage.player->m_contextMenuOwner, nullptr);

  // Dispatched on the sprite, the listener the setter added takes it: the
  // sprite owns the menu and the stage never hears the event.
  heard.clear();
  EventObject* event = contextMenuEvent(true);
  // A real dispatch this time: the sprite is a child of the stage, so without the stop the
  // bubbling event would reach listener 1 there.
  static_cast<void>(call(sprite, "dispatchEvent", {event->toAtom()}));
  EXPECT_TRUE(event->propagationStopped());
  ASSERT_NE(stage.player->m_contextMenuOwner, nullptr);
  EXPECT_EQ(stage.player->m_contextMenuOwner->get(), sprite);
  EXPECT_TRUE(heard.empty()) << "stopped before the stage";
  EXPECT_FALSE(atom::isNonNull(callOwn(sprite, "_getTextLinkAtMouse", {event->toAtom()}), AtomKind::String))
      << "no text under the pointer: no link";
}

TEST_F(ContextMenuTest, ClipboardItemsAndTheInertContextMenu) {
  SpriteObject* sprite = newSprite();
  ScriptObject* getter = PlayerScriptObject::getGetterClosure(sprite, "clipboardItems");
  ASSERT_NE(getter, nullptr);
  // A getter takes no arguments, so argv holds only the receiver and the count is 0.
  Atom self[] = {sprite->toAtom()};
  ScriptObject* items = objectOf(getter->call(0, self));
  ASSERT_NE(items, nullptr);
  const char* switches[] = {"cut", "copy", "paste", "clear", "selectAll"};
  // The order of switches fixes the meaning of each vector: the last entry is selectAll. Only the
  // exact true atom counts as on.
  auto states = [&](ScriptObject* o) {
    std::vector<bool> out;
    for (const char* name : switches) out.push_back(get(o, name) == atom::kTrue);
    return out;
  };
  EXPECT_EQ(states(items), (std::vector<bool>{false, false, false, false, true})) << "only selectAll starts on";
  set(items, "selectAll", atom::kFalse);
  static_cast<void>(callOwn(sprite, "configureClipboardItems", {items->toAtom()}));
  // selectAll was switched off just above and is on again, so configuring sets the switch anew and
  // does not keep the script's value.
  EXPECT_EQ(states(items), (std::vector<bool>{false, false, false, false, true})) << "no text to cut, copy, paste";
  set(items, "copy", atom::kTrue);
  ScriptObject* copy = objectOf(call(items, "clone"));
  EXPECT_NE(copy, items);
  // copy was switched on before cloning, so the clone must carry the current values; a record with
  // fresh defaults would differ.
  EXPECT_EQ(states(copy), states(items));

  ScriptObject* menu = kept->keep(top->constructWithFormat<"">(cls(kContextMenuClass)));
  EXPECT_TRUE(top->isPlayerClassInstance(menu->toAtom(), kNativeMenuClass));
  ScriptObject* menuItems = objectOf(get(menu, "clipboardItems"));
  ASSERT_NE(menuItems, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(menuItems->toAtom(), kClipboardItemsClass));
  // Parentheses choose the count-and-value constructor, giving five false entries. Here selectAll
  // starts off too, unlike in the sprite's record.
  EXPECT_EQ(states(menuItems), (std::vector<bool>(5, false)));
  EXPECT_NE(objectOf(get(menu, "clipboardItems")), menuItems) << "a new record on every read";
  set(menu, "clipboardMenu", atom::kTrue);
  // The assignment is accepted without an error but has no effect on what is read.
  EXPECT_EQ(get(menu, "clipboardMenu"), atom::kFalse);
}

// A text editor whose clipboard answers the test sets.
struct EditorStandIn : display_test::FakeTextField {
  std::uint32_t editFlags() const override { return flags; }
  // Only cut and copy are overridden; paste and clear keep the base field's answers, which the
  // test below expects to be false.
  bool canCut() const override { return true; }
  bool canCopy() const override { return true; }
  std::uint32_t flags = 0;
};

TEST_F(ContextMenuTest, ATextEditorGetsAClipboardMenuWithItsLink) {
  SpriteObject* sprite = newSprite();
  static_cast<void>(call(stageObject, "addChild", {sprite->toAtom()}));
  auto* field = new (stage.fx.gc) EditorStandIn();
  sprite->node()->setTextField(field);
  field->flags = 0x1000;
  EXPECT_EQ(get(sprite, "contextMenu"), atom::kNullObject) << "an editor without selection gets no menu";
  field->flags = 0;
  // The same sprite gave null a moment ago, so the getter asks the field again on a later read and
  // does not hold on to the null.
  ScriptObject* menu = objectOf(get(sprite, "contextMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(menu->toAtom(), kContextMenuClass));
  EXPECT_EQ(get(menu, "link"), atom::kNullObject);

  // The clipboard items follow the field with the text focus.
  EXPECT_EQ(callOwn(sprite, "_textCanCut"), atom::kFalse) << "no text focus";
  // Nothing else changes between the two _textCanCut calls, so the focus alone decides whether the
  // field is asked.
  stage.stage->m_textFocus = sprite->node();
  EXPECT_EQ(callOwn(sprite, "_textCanCut"), atom::kTrue);
  EXPECT_EQ(callOwn(sprite, "_textCanCopy"), atom::kTrue);
  EXPECT_EQ(callOwn(sprite, "_textCanPaste"), atom::kFalse);
  EXPECT_EQ(callOwn(sprite, "_textCanClear"), atom::kFalse);
  // The handler sets the menu's link (none under the pointer) and shows it.
  EventObject* event = contextMenuEvent(true);
  static_cast<void>(callOwn(sprite, "onContextMenuEvent", {event->toAtom()}));
  // No script assigned contextMenu here: the menu made by the getter is enough for the handler to
  // take the event.
  EXPECT_TRUE(event->propagationStopped());
  EXPECT_EQ(get(menu, "link"), atom::kNullObject);
  stage.stage->m_textFocus = nullptr;
  sprite->node()->setTextField(nullptr);
}

}  // namespace
}  // namespace display_api_test
