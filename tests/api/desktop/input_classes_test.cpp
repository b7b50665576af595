// The keyboard, mouse, native drag and context-menu classes of sprax.ui and
// sprax.desktop: every key constant against the key tables, the lock-key
// and keyboard-kind answers of the host, the cursor names and their
// refusals, the drag options' text and the inert context menu with its
// switch records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/desktop/input_classes.h"
#include "api/desktop/menu_objects.h"
#include "player/core/core_player.h"
#include "player/display/mouse_events.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Class ids as cls(), playerClass() and isPlayerClassInstance() take them. The tests reach the
// script classes by these numbers alone, so an id that no longer matches its class makes the
// checks run against some other class.
constexpr std::uint32_t kKeyboard = 65;
constexpr std::uint32_t kMouse = 71;
constexpr std::uint32_t kKeyLocation = 225;
constexpr std::uint32_t kKeyboardType = 226;
constexpr std::uint32_t kMouseCursor = 227;
constexpr std::uint32_t kNativeDragActions = 31;
constexpr std::uint32_t kNativeDragOptions = 37;
constexpr std::uint32_t kContextMenuBuiltInItems = 224;
constexpr std::uint32_t kContextMenuClipboardItems = 172;
constexpr std::uint32_t kContextMenu = 393;
constexpr std::uint32_t kNativeMenuItem = 360;
constexpr std::uint32_t kContextMenuItem = 396;
// Values for apiBitForVersion, which selects the public namespace a property is looked up in. Here
// "cursor" is read and written with kVersion10, while supportsCursor, hasVirtualKeyboard,
// physicalKeyboardType and isSupported are read with kVersion10_1.
constexpr std::int32_t kVersion10 = 662;
constexpr std::int32_t kVersion10_1 = 667;

// One row covers two constants: key is the suffix shared by KEYNAME_ and STRING_, and name is the
// text that the KEYNAME_ constant must hold. The row's position is data too, because the STRING_
// character is computed from it; inserting or moving a row shifts the expected character of every
// row after it.
struct KeyName {
  const char* key;
  const char* name;
};
// The key-name table, in position order.
constexpr KeyName kKeyNames[] = {
      {"UPARROW", "Up"},
      {"DOWNARROW", "Down"},
      {"LEFTARROW", "Left"},
      {"RIGHTARROW", "Right"},
      {"F1", "F1"},
      {"F2", "F2"},
      {"F3", "F3"},
      {"F4", "F4"},
      {"F5", "F5"},
      {"F6", "F6"},
      {"F7", "F7"},
      {"F8", "F8"},
      {"F9", "F9"},
      {"F10", "F10"},
      {"F11", "F11"},
      {"F12", "F12"},
      {"F13", "F13"},
      {"F14", "F14"},
      {"F15", "F15"},
      {"F16", "F16"},
      {"F17", "F17"},
      {"F18", "F18"},
      {"F19", "F19"},
      {"F20", "F20"},
      {"F21", "F21"},
      {"F22", "F22"},
      {"F23", "F23"},
      {"F24", "F24"},
      {"F25", "F25"},
      {"F26", "F26"},
      {"F27", "F27"},
      {"F28", "F28"},
      {"F29", "F29"},
      {"F30", "F30"},
      {"F31", "F31"},
      {"F32", "F32"},
      {"F33", "F33"},
      {"F34", "F34"},
      {"F35", "F35"},
      {"INSERT", "Insert"},
      {"DELETE", "Delete"},
      {"HOME", "Home"},
      {"BEGIN", "Begin"},
      {"END", "End"},
      {"PAGEUP", "PgUp"},
      {"PAGEDOWN", "PgDn"},
      {"PRINTSCREEN", "PrntScrn"},
      {"SCROLLLOCK", "ScrlLck"},
      {"PAUSE", "Pause"},
      {"SYSREQ", "SysReq"},
      {"BREAK", "Break"},
      {"RESET", "Reset"},
      {"STOP", "Stop"},
      {"MENU", "Menu"},
      {"USER", "User"},
      {"SYSTEM", "Sys"},
      {"PRINT", "Print"},
      {"CLEARLINE", "ClrLn"},
      {"CLEARDISPLAY", "ClrDsp"},
      {"INSERTLINE", "InsLn"},
      {"DELETELINE", "DelLn"},
      {"INSERTCHAR", "InsChr"},
      {"DELETECHAR", "DelChr"},
      {"PREV", "Prev"},
      {"NEXT", "Next"},
      {"SELECT", "Select"},
      {"EXECUTE", "Exec"},
      {"UNDO", "Undo"},
      {"REDO", "Redo"},
      {"FIND", "Find"},
      {"HELP", "Help"},
      {"MODESWITCH", "ModeSw"}};

// Here name is the whole constant name and code its number, so order plays no part in the check.
// Names such as DELETE, HOME and F1 also occur as suffixes in the other table but belong to
// different constants: DELETE is the number 46, KEYNAME_DELETE the text "Delete".
struct KeyCode {
  const char* name;
  std::uint32_t code;
};
// The key codes in declaration order.
constexpr KeyCode kKeyCodes[] = {
      {"NUMBER_0", 48},
      {"NUMBER_1", 49},
      {"NUMBER_2", 50},
      {"NUMBER_3", 51},
      {"NUMBER_4", 52},
      {"NUMBER_5", 53},
      {"NUMBER_6", 54},
      {"NUMBER_7", 55},
      {"NUMBER_8", 56},
      {"NUMBER_9", 57},
      {"A", 65},
      {"B", 66},
      {"C", 67},
      {"D", 68},
      {"E", 69},
      {"F", 70},
      {"G", 71},
      {"H", 72},
      {"I", 73},
      {"J", 74},
      {"K", 75},
      {"L", 76},
      {"M", 77},
      {"N", 78},
      {"O", 79},
      {"P", 80},
      {"Q", 81},
      {"R", 82},
      {"S", 83},
      {"T", 84},
      {"U", 85},
      {"V", 86},
      {"W", 87},
      {"X", 88},
      {"Y", 89},
      {"Z", 90},
      {"SEMICOLON", 186},
      {"EQUAL", 187},
      {"COMMA", 188},
      {"MINUS", 189},
      {"PERIOD", 190},
      {"SLASH", 191},
      {"BACKQUOTE", 192},
      {"LEFTBRACKET", 219},
      {"BACKSLASH", 220},
      {"RIGHTBRACKET", 221},
      {"QUOTE", 222},
      {"ALTERNATE", 18},
      {"BACKSPACE", 8},
      {"CAPS_LOCK", 20},
      {"COMMAND", 15},
      {"CONTROL", 17},
      {"DELETE", 46},
      {"DOWN", 40},
      {"END", 35},
      {"ENTER", 13},
      {"ESCAPE", 27},
      {"F1", 112},
      {"F2", 113},
      {"F3", 114},
      {"F4", 115},
      {"F5", 116},
      {"F6", 117},
      {"F7", 118},
      {"F8", 119},
      {"F9", 120},
      {"F10", 121},
      {"F11", 122},
      {"F12", 123},
      {"F13", 124},
      {"F14", 125},
      {"F15", 126},
      {"HOME", 36},
      {"INSERT", 45},
      {"LEFT", 37},
      {"NUMPAD", 21},
      {"NUMPAD_0", 96},
      {"NUMPAD_1", 97},
      {"NUMPAD_2", 98},
      {"NUMPAD_3", 99},
      {"NUMPAD_4", 100},
      {"NUMPAD_5", 101},
      {"NUMPAD_6", 102},
      {"NUMPAD_7", 103},
      {"NUMPAD_8", 104},
      {"NUMPAD_9", 105},
      {"NUMPAD_ADD", 107},
      {"NUMPAD_DECIMAL", 110},
      {"NUMPAD_DIVIDE", 111},
      {"NUMPAD_ENTER", 108},
      {"NUMPAD_MULTIPLY", 106},
      {"NUMPAD_SUBTRACT", 109},
      {"PAGE_DOWN", 34},
      {"PAGE_UP", 33},
      {"RIGHT", 39},
      {"SHIFT", 16},
      {"SPACE", 32},
      {"TAB", 9},
      {"UP", 38}};

// Adds versioned property access, error capture and atom conversion to the shared display fixture,
// which supplies core, top, stage, kept and the running code context that the tests work through.
class InputClassesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // Reads a property under the public namespace of one API version. The lookup starts from the
  // object's own vtable, so the same helper serves class objects such as Mouse and ordinary
  // instances.
  Atom getAt(ScriptObject* o, const char* name, std::int32_t version) {
    const Multiname m(core->getPublicNamespace(core->apiBitForVersion(version)), str(name));
    return top->getProperty(o->toAtom(), &m, top->toVTable(o->toAtom()));
  }
  void setAt(ScriptObject* o, const char* name, Atom value, std::int32_t version) {
    const Multiname m(core->getPublicNamespace(core->apiBitForVersion(version)), str(name));
    top->setProperty(o->toAtom(), &m, value, top->toVTable(o->toAtom()));
  }
  // Folds an error's class and id into one string, such as "ArgumentError 2012", or "none" if
  // nothing was thrown. One comparison then checks both parts, and a failing test prints what was
  // really thrown.
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  // A null string atom is turned into the word "null" before any conversion, so a null result
  // shows up as a readable mismatch. A script string spelled "null" would compare the same.
  std::string textOf(Atom value) { return value == atom::kNullString ? "null" : vm_test::text(core->atomToString(value)); }
  // Anything other than a non-null object atom gives nullptr, so the cast is done only on object
  // atoms and callers can assert on the result.
  ScriptObject* objectOf(Atom value) {
    return atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value) : nullptr;
  }
  // Constructs the class with no arguments. The result goes through the fixture's keep because the
  // tests themselves hold it only by raw pointer.
  ScriptObject* make(std::uint32_t id) { return kept->keep(top->constructWithFormat<"">(cls(id))); }
  // Reads the named properties into a vector in the order of names, so expected vectors must use
  // that order. Only the exact true atom counts as on; any other value reads as off.
  std::vector<bool> switches(ScriptObject* record, std::initializer_list<const char*> names) {
    std::vector<bool> out;
    for (const char* name : names) out.push_back(get(record, name) == atom::kTrue);
    return out;
  }
};

// Host answers a test chooses.
struct ChosenDevices : host::InputDevices {
  std::uint32_t physicalKeyboardKinds() const override { return kinds; }
  // Logs the question before answering, so a test can check which key codes and flags the keyboard
  // class passes on. Only code 20, CAPS_LOCK in the table above, counts as toggled, which lets
  // capsLock and numLock give different answers.
  bool isKeyToggled(std::int32_t keyCode, std::int32_t flag) const override {
    asked.push_back({keyCode, flag});
    return keyCode == 20;
  }
  std::uint32_t kinds = 0;
  // Mutable because isKeyToggled is const in the interface yet has to record its calls.
  mutable std::vector<std::pair<std::int32_t, std::int32_t>> asked;
};

// Walks both tables against the Keyboard class object, then checks the array of names and the
// small enumeration classes.
TEST_F(InputClassesTest, EveryKeyConstantHoldsItsTableValue) {
  ClassClosure* keyboard = cls(kKeyboard);
  // Ties the tables to the counts used below: the array loop is written with a literal 72, so a
  // row added to or dropped from kKeyNames stops compilation here instead of leaving a position
  // unchecked.
  static_assert(std::size(kKeyNames) == 72 && std::size(kKeyCodes) == 99);
  for (std::size_t p = 0; p < std::size(kKeyNames); ++p) {
    const std::string key = kKeyNames[p].key;
    EXPECT_EQ(textOf(get(keyboard, ("KEYNAME_" + key).c_str())), kKeyNames[p].name) << key;
    String* one = core->atomToString(get(keyboard, ("STRING_" + key).c_str()));
    // Fatal on purpose: code unit 0 may only be read once the string is known to have exactly one
    // unit.
    ASSERT_EQ(one->length(), 1) << key;
    // The characters run upward from 0xF700 in table order. UPARROW at position 0 is 0xF700, F1 at
    // position 4 is 0xF704, and the last row, MODESWITCH at position 71, is 0xF747.
    EXPECT_EQ(one->codeUnitAt(0), 0xF700 + p) << key;
  }
  for (const KeyCode& c : kKeyCodes) EXPECT_EQ(core->toUint32(get(keyboard, c.name)), c.code) << c.name;

  // The array lists the same names as the KEYNAME_ constants and in the same order, so kKeyNames
  // serves as the expectation a second time.
  ScriptObject* names = objectOf(get(keyboard, "CharCodeStrings"));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(core->toUint32(get(names, "length")), 72u);
  for (std::uint32_t p = 0; p < 72; ++p) EXPECT_EQ(textOf(names->getUintProperty(p)), kKeyNames[p].name) << p;
  // An ordinary array: changing it leaves the constants.
  names->setUintProperty(0, str("changed")->toAtom());
  EXPECT_EQ(textOf(get(keyboard, "KEYNAME_UPARROW")), "Up");

  EXPECT_EQ(core->toUint32(get(cls(kKeyLocation), "STANDARD")), 0u);
  EXPECT_EQ(core->toUint32(get(cls(kKeyLocation), "NUM_PAD")), 3u);
  EXPECT_EQ(textOf(get(cls(kKeyboardType), "NONE")), "none");
  EXPECT_EQ(errorOf([&] { make(kKeyLocation); }), "none") << "the enumerations may be constructed";
}

// The first half checks the answers before the test supplies devices of its own; the second half
// installs ChosenDevices and follows each property back to the question it asks.
TEST_F(InputClassesTest, KeyboardAsksTheHostAndCannotBeConstructed) {
  auto* keyboard = static_cast<KeyboardClass*>(cls(kKeyboard));
  EXPECT_EQ(get(keyboard, "capsLock"), atom::kFalse);
  EXPECT_EQ(get(keyboard, "numLock"), atom::kFalse);
  EXPECT_EQ(getAt(keyboard, "hasVirtualKeyboard", kVersion10_1), atom::kTrue);
  EXPECT_EQ(textOf(getAt(keyboard, "physicalKeyboardType", kVersion10_1)), "none");
  EXPECT_EQ(call(keyboard, "isAccessible"), atom::kTrue) << "no context recorded with the current key";
  EXPECT_EQ(errorOf([&] { top->constructWithFormat<"">(keyboard); }), "ArgumentError 2012");

  ChosenDevices devices;
  keyboard->setInputDevices(&devices);
  EXPECT_EQ(get(keyboard, "capsLock"), atom::kTrue);
  EXPECT_EQ(get(keyboard, "numLock"), atom::kFalse);
  // Each lock property asks the host once, with flag 1: capsLock about code 20 and numLock about
  // 144. The comparison is on the whole log, so an extra capsLock or numLock read above would
  // break it.
  EXPECT_EQ(devices.asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{{20, 1}, {144, 1}}));
  struct Kind {
    std::uint32_t kinds;
    const char* name;
  };
  // Bit 1 stands for alphanumeric and bit 2 for keypad, with alphanumeric winning when both are
  // set: 3 and 1 give "alphanumeric", 2 gives "keypad" and 0 gives "none".
  for (const Kind& k : {Kind{3, "alphanumeric"}, Kind{1, "alphanumeric"}, Kind{2, "keypad"}, Kind{0, "none"}}) {
    devices.kinds = k.kinds;
    EXPECT_EQ(textOf(getAt(keyboard, "physicalKeyboardType", kVersion10_1)), k.name) << k.kinds;
  }
  // The class was handed the address of a local, so the phone's devices must go back before that
  // local leaves scope. A fatal assertion added between the two calls would return early and skip
  // this.
  keyboard->setInputDevices(&host::phoneInputDevices());
}

// Follows one cursor value through three places: the script property, the code reported by
// cursorCode() and the forced cursor on the player. Refused values have to leave the earlier
// choice in place.
TEST_F(InputClassesTest, TheCursorTakesOnlyItsNamesAndTheViewsFollowIt) {
  auto* mouse = static_cast<MouseClass*>(cls(kMouse));
  // A false answer here does not block the property: the assignments below still take effect and
  // reach the player.
  EXPECT_EQ(getAt(mouse, "supportsCursor", kVersion10_1), atom::kFalse);
  EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "auto");
  setAt(mouse, "cursor", get(cls(kMouseCursor), "IBEAM"), kVersion10);
  EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "ibeam");
  EXPECT_EQ(stage.player->m_forcedCursor, 4) << "every view shows the text cursor (kind 4)";
  // "IBEAM" is the constant's name while its value is "ibeam", so the match is case-sensitive. The
  // second check reads the property back to show that the refusal came before anything was stored.
  for (const char* bad : {"IBEAM", ""}) {
    EXPECT_EQ(errorOf([&] { setAt(mouse, "cursor", str(bad)->toAtom(), kVersion10); }), "ArgumentError 2008") << bad;
    EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "ibeam") << "kept after " << bad;
  }
  // Null is refused with an error class and id of its own, apart from a string that names no
  // cursor.
  EXPECT_EQ(errorOf([&] { setAt(mouse, "cursor", atom::kNullString, kVersion10); }), "TypeError 2007");
  setAt(mouse, "cursor", core->newStringLatin1("button")->toAtom(), kVersion10);
  EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "button") << "a built string matches once interned";
  setAt(mouse, "cursor", str("auto")->toAtom(), kVersion10);
  EXPECT_EQ(mouse->cursorCode(), 0);
  EXPECT_EQ(stage.player->m_forcedCursor, 0) << "auto lets each view choose";

  // Hiding and showing only has to flip the player's pointer flag; the results of the calls are
  // dropped.
  static_cast<void>(call(mouse, "hide"));
  EXPECT_TRUE(stage.player->m_pointerHidden);
  static_cast<void>(call(mouse, "show"));
  EXPECT_FALSE(stage.player->m_pointerHidden);
  EXPECT_EQ(errorOf([&] { top->constructWithFormat<"">(mouse); }), "ArgumentError 2012");
  const char* cursorNames[][2] = {{"AUTO", "auto"}, {"ARROW", "arrow"}, {"BUTTON", "button"}, {"HAND", "hand"},
                                  {"IBEAM", "ibeam"}};
  for (const auto& c : cursorNames) EXPECT_EQ(textOf(get(cls(kMouseCursor), c[0])), c[1]);
}

// The cursor code is stored in the player's m_cursor, not in a Mouse class object. The test writes
// through one class object and reads through the other, in both directions.
TEST_F(InputClassesTest, TheCursorIsThePlayersForEveryToplevel) {
  // A second movie of another security domain: a toplevel and a Mouse class
  // object of its own in the same player.
  ScriptDomain otherDomain(stage.fx.gc, false);
  player_vm_test::TestSecurityContext otherContext;
  player_vm_test::TestMovie otherMovie(&otherDomain, &otherContext);
  PlayerToplevel* other = core->createToplevel(&otherMovie);
  // Guards the premise: if both movies shared a toplevel or a Mouse class, the checks below would
  // pass without showing any sharing through the player.
  ASSERT_NE(other, top);
  auto* mouse = static_cast<MouseClass*>(cls(kMouse));
  auto* otherMouse = static_cast<MouseClass*>(other->playerClass(kMouse));
  ASSERT_NE(otherMouse, mouse);
  const Multiname cursor(core->getPublicNamespace(core->apiBitForVersion(kVersion10)), str("cursor"));
  // The frame makes the other toplevel's code context current while the property is read, so the
  // call runs as that movie's code. It ends with the lambda, after the text has been fetched.
  auto readOther = [&] {
    const CodeContextFrame frame(core, other->ownCodeContext());
    return textOf(other->getProperty(otherMouse->toAtom(), &cursor, other->toVTable(otherMouse->toAtom())));
  };
  // Needs the same frame as readOther, since the setter too must run as the other movie's code.
  auto setOther = [&](const char* name) {
    const CodeContextFrame frame(core, other->ownCodeContext());
    other->setProperty(otherMouse->toAtom(), &cursor, str(name)->toAtom(), other->toVTable(otherMouse->toAtom()));
  };

  setAt(mouse, "cursor", str("hand")->toAtom(), kVersion10);
  EXPECT_EQ(readOther(), "hand") << "the other movie reads the cursor the first chose";
  setOther("ibeam");
  EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "ibeam") << "the first reads the replacement, not its own";
  EXPECT_EQ(stage.player->m_cursor, 4);
  EXPECT_EQ(stage.player->m_forcedCursor, 4);
  EXPECT_EQ(errorOf([&] { setOther("HAND"); }), "ArgumentError 2008");
  EXPECT_EQ(textOf(getAt(mouse, "cursor", kVersion10)), "ibeam") << "a refused name changes no movie's cursor";
  setAt(mouse, "cursor", str("auto")->toAtom(), kVersion10);
  EXPECT_EQ(readOther(), "auto");
  EXPECT_EQ(stage.player->m_forcedCursor, 0);

  // Puts a code in the player that matches no cursor name. The getter does more than read here: it
  // answers "auto" and writes 0 back to m_cursor, so the read must come before the check of the
  // field.
  stage.player->m_cursor = 9;
  EXPECT_EQ(readOther(), "auto") << "a code outside the names reads as auto";
  EXPECT_EQ(stage.player->m_cursor, 0) << "and is reset in the player";
}

// New options start with all three switches on, and toString prints them in a fixed order: copy,
// move, link. Turning one off changes its own entry and no other.
TEST_F(InputClassesTest, DragOptionsPrintTheirSwitches) {
  ScriptObject* options = make(kNativeDragOptions);
  EXPECT_EQ(textOf(call(options, "toString")), "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]");
  set(options, "allowMove", atom::kFalse);
  EXPECT_EQ(textOf(call(options, "toString")), "[NativeDragOptions allowCopy=true,allowMove=false,allowLink=true]");
  EXPECT_EQ(textOf(get(cls(kNativeDragActions), "COPY")), "copy");
  EXPECT_EQ(textOf(get(cls(kNativeDragActions), "NONE")), "none");
}

// Two things are checked: the menu ignores additions, and the switch records it returns are
// detached objects, so writing to one changes neither the menu nor another record.
TEST_F(InputClassesTest, TheContextMenuHoldsNothingAndHandsOutNewSwitchRecords) {
  EXPECT_EQ(getAt(cls(kContextMenu), "isSupported", kVersion10_1), atom::kFalse);
  ScriptObject* menu = make(kContextMenu);
  ScriptObject* item = make(kNativeMenuItem);
  EXPECT_EQ(get(menu, "numItems"), core->intToAtom(0));
  // An empty menu answers null for its lists, not an array of length zero, so script code has to
  // test for null before it loops.
  EXPECT_EQ(get(menu, "items"), atom::kNullObject);
  EXPECT_EQ(get(menu, "customItems"), atom::kNullObject);
  EXPECT_EQ(call(menu, "getItemIndex", {item->toAtom()}), core->intToAtom(-1));
  EXPECT_EQ(call(menu, "containsItem", {item->toAtom()}), atom::kFalse);
  // Adding is refused with a null result, not an error, and the item count read next is still 0.
  EXPECT_EQ(call(menu, "addItemAt", {item->toAtom(), core->intToAtom(0)}), atom::kNullObject);
  EXPECT_EQ(get(menu, "numItems"), core->intToAtom(0));

  // This order fixes the meaning of the vectors below: position 0 is "save" and position 7 is
  // "print".
  const auto builtIn = {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"};
  ScriptObject* first = objectOf(get(menu, "builtInItems"));
  ScriptObject* second = objectOf(get(menu, "builtInItems"));
  ASSERT_NE(first, nullptr);
  // Each read of builtInItems makes a new record. Switching "zoom" off in the first one is
  // therefore lost on the menu, and the next read has all eight switches on again.
  EXPECT_NE(first, second);
  EXPECT_TRUE(top->isPlayerClassInstance(first->toAtom(), kContextMenuBuiltInItems));
  EXPECT_EQ(switches(first, builtIn), std::vector<bool>(8, true));
  set(first, "zoom", atom::kFalse);
  EXPECT_EQ(switches(objectOf(get(menu, "builtInItems")), builtIn), std::vector<bool>(8, true));
  ScriptObject* copy = objectOf(call(first, "clone"));
  EXPECT_NE(copy, first);
  // first has "zoom" off by now, so equality shows that clone copies the current switches and does
  // not start again from the defaults.
  EXPECT_EQ(switches(copy, builtIn), switches(first, builtIn));
  set(copy, "print", atom::kFalse);
  EXPECT_EQ(get(first, "print"), atom::kTrue) << "the copy's switches are its own";

  const auto clipboard = {"cut", "copy", "paste", "clear", "selectAll"};
  // The menu's property gives a record with everything off, whereas a clipboard record constructed
  // directly, as below, starts with selectAll on.
  EXPECT_EQ(switches(objectOf(get(menu, "clipboardItems")), clipboard), std::vector<bool>(5, false));
  ScriptObject* fresh = make(kContextMenuClipboardItems);
  EXPECT_EQ(switches(fresh, clipboard), (std::vector<bool>{false, false, false, false, true}));
  set(fresh, "cut", atom::kTrue);
  // Cloned after "cut" was set, so the copy starts as cut and selectAll on. Clearing selectAll on
  // the copy then leaves only cut there, while the source keeps both.
  ScriptObject* freshCopy = objectOf(call(fresh, "clone"));
  set(freshCopy, "selectAll", atom::kFalse);
  EXPECT_EQ(switches(fresh, clipboard), (std::vector<bool>{true, false, false, false, true}));
  EXPECT_EQ(switches(freshCopy, clipboard), (std::vector<bool>{true, false, false, false, false}));

  ScriptObject* clone = objectOf(call(menu, "clone"));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, menu);
  EXPECT_TRUE(top->isPlayerClassInstance(clone->toAtom(), kContextMenu));
}

// Goes through three matters in turn: what construction depends on (the SWF version and running
// code), the inert item properties, and the event a chosen item sends.
TEST_F(InputClassesTest, ContextMenusFollowTheSwfVersionAndItemsNameTheObjectUnderThePointer) {
  context.version = 9;
  // A menu made at version 9 has no clipboard record at all. At version 10 the same construction
  // creates one with only selectAll on, so native callers of clipboardItemsRecord must be ready
  // for null.
  EXPECT_EQ(static_cast<ContextMenuObject*>(make(kContextMenu))->clipboardItemsRecord(), nullptr);
  context.version = 10;
  ScriptObject* items = static_cast<ContextMenuObject*>(make(kContextMenu))->clipboardItemsRecord();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(switches(items, {"cut", "copy", "paste", "clear", "selectAll"}),
            (std::vector<bool>{false, false, false, false, true}));
  // Drops the code context the fixture keeps running. Construction then fails with error 2000, and
  // the frame has to be set up again before the rest of the test can construct objects.
  running.reset();
  EXPECT_EQ(errorOf([&] { make(kContextMenu); }), "SecurityError 2000") << "no code runs";
  running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());

  // The format "Sbbb" passes one string and three booleans. The properties read back do not
  // reflect them: caption is null although "Cut" was given, and separatorBefore and visible are
  // false although both were passed as true.
  auto* item = static_cast<ContextMenuItemObject*>(
      kept->keep(top->constructWithFormat<"Sbbb">(cls(kContextMenuItem), str("Cut"), true, false, true)));
  EXPECT_EQ(get(item, "caption"), atom::kNullString);
  EXPECT_EQ(get(item, "separatorBefore"), atom::kFalse);
  EXPECT_EQ(get(item, "visible"), atom::kFalse);

  // A shape (not interactive) in a sprite on the stage is under the pointer.
  SpriteObject* sprite = newSprite();
  ShapeObject* shape = newShape();
  static_cast<void>(call(stageObject, "addChild", {sprite->toAtom()}));
  static_cast<void>(call(sprite, "addChild", {shape->toAtom()}));
  Atom target = atom::kUndefined;
  // A choice the user made runs both handlers as a context-menu interaction
  // (what the older model's clipboard write asks for), and the flag is put
  // back afterwards; any other choice does not raise it.
  std::vector<bool> flagInHandlers;
  listen(item, "menuItemSelect", 1, [&](EventObject* event) {
    target = get(event, "mouseTarget");
    flagInHandlers.push_back(stage.player->m_contextMenuEventInProgress);
  });
  // Calls preventDefault on the "select" event, yet the select calls below still return false:
  // canceling this event does not change the answer.
  listen(item, "select", 2, [&](EventObject* event) {
    static_cast<void>(call(event, "preventDefault"));
    flagInHandlers.push_back(stage.player->m_contextMenuEventInProgress);
  });
  // Puts the shape in the player's hovered slot as a weak reference. The event must not report the
  // shape itself but climb to the sprite that contains it.
  stage.player->m_interactive[kHoveredSlot] = stage.fx.gc->getWeakRef(shape->node());
  MenuItemEventManager* channel = item->getItem()->eventManager();
  ASSERT_NE(channel, nullptr);
  // The channel runs the script handlers only while the player has a script engine attached;
  // without this the handlers would stay silent.
  stage.player->attachScriptEngine(core->frameScripts());
  EXPECT_FALSE(channel->select(true)) << "only menuItemSelect listeners decide";
  EXPECT_EQ(target, sprite->toAtom()) << "the nearest interactive ancestor";
  EXPECT_EQ(flagInHandlers, (std::vector<bool>{true, true}));
  EXPECT_FALSE(stage.player->m_contextMenuEventInProgress);
  flagInHandlers.clear();
  EXPECT_FALSE(channel->select(false));
  // The direct call on the item object carries no user mark. Together with the channel call before
  // it, two choices times two handlers give the four false entries expected next.
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(flagInHandlers, (std::vector<bool>(4, false))) << "a choice the user did not make";
  // With the flag already up, the dispatch must restore the earlier value. Simply clearing it
  // would end the outer interaction too soon.
  stage.player->m_contextMenuEventInProgress = true;
  EXPECT_FALSE(channel->select(true));
  EXPECT_TRUE(stage.player->m_contextMenuEventInProgress) << "an outer interaction keeps its flag";
  // Undoes the player state set by this test. The last selection goes straight to the item object
  // with the core as argument, so it reaches the handlers without the attached engine.
  stage.player->attachScriptEngine(nullptr);
  stage.player->m_contextMenuEventInProgress = false;
  stage.player->m_interactive[kHoveredSlot] = nullptr;
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(target, atom::kNullObject) << "nothing under the pointer";
}

}  // namespace
}  // namespace display_api_test
