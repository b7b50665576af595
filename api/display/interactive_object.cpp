// api/display/interactive_object.cpp: the interactive object's construction
// check and the class objects of the interactive classes.
#include "api/display/interactive_object.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "api/display/display_api_services.h"
#include "api/display/display_class_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_view.h"
#include "player/core/script_try.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

// Implements the native half of an interactive object: tab order, focus rectangle, clipboard
// queries, typed text and the exchange with an input-method client. Tab index and focus setting
// live on the node, while the Boolean button properties sit in two bit masks on the object. The
// input-method calls go from node to display list to view, take the client from the view and reach
// its members by name through callClient, which keeps a client's exceptions from spreading. Two
// flags in the shared DisplayApiServices stop a listener from starting a second text input or
// confirmation inside the first. A client must be read from the view again after any dispatch that
// may have set one.
void InteractiveObject::_constructInteractiveObject() {
  PlayerToplevel* toplevel = playerToplevel();
  // Only an exact match of the traits is refused; a subclass has traits of its own and passes.
  if (traits() != toplevel->resolvePlayerClass(kPlayerClassId)) return;
  throwNotInstantiable(toplevel->playerClass(kPlayerClassId));
}

// ---- tab order, focus rectangle, context menu ----

bool InteractiveObject::get_tabEnabled() {
  PlayerToplevel* toplevel = playerToplevel();
  const Atom self = toAtom();
  if (toplevel->isPlayerClassInstance(self, DisplayObject::kMovieClipClass) ||
      toplevel->isPlayerClassInstance(self, kSpriteClass)) {
    // The button mode counts only until a value is stored: a sprite in button mode answers true,
    // but after set_tabEnabled(false) it answers false whatever its mode.
    return getButtonProperty(kTabEnabled, (flags() & kButtonMode) != 0);
  }
  if (toplevel->isPlayerClassInstance(self, kSimpleButtonClass)) return getButtonProperty(kTabEnabled, true);
  return getButtonProperty(kTabEnabled, false);
}

void InteractiveObject::set_tabEnabled(bool value) {
  // Read before the store and through the virtual getter, so the comparison is between effective
  // values. Setting false on a plain object that never had a value stores it but sends no event,
  // since the default was false already.
  const bool old = get_tabEnabled();
  setButtonProperty(kTabEnabled, value);
  if (value != old) static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("tabEnabledChange"), true, false));
}

std::int32_t InteractiveObject::get_tabIndex() {
  SObject* own = node();
  return own != nullptr ? own->extra().tabIndex : SObjectExtra::kNoTabIndex;
}

void InteractiveObject::set_tabIndex(std::int32_t index) {
  // Checked before the node is looked up, so a bad index raises an error even on an object without
  // a node. The unset value is negative itself and has to bypass the check.
  if (index != SObjectExtra::kNoTabIndex) playerToplevel()->checkNonNegative(index, "tabIndex");
  SObject* own = node();
  // An unchanged index ends here, which keeps a listener that sets the same value again from
  // causing another event.
  if (own == nullptr || own->extra().tabIndex == index) return;
  own->setTabIndex(index);
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("tabIndexChange"), true, false));
}

Atom InteractiveObject::get_focusRect() {
  SObject* own = node();
  // The setting has three states; a missing node reads as inherit and so comes out as null.
  const std::uint8_t setting = own != nullptr ? own->extra().focusRect : SObjectExtra::kFocusRectInherit;
  if (setting == SObjectExtra::kFocusRectInherit) return atom::kNullObject;
  return setting != 0 ? atom::kTrue : atom::kFalse;
}

void InteractiveObject::set_focusRect(Atom focusRect) {
  SObject* own = node();
  if (own == nullptr) return;
  // Stays 0 for whatever is neither null, undefined nor true. The atom is compared as it is,
  // without conversion, so the number 1 turns the rectangle off.
  std::uint8_t setting = 0;
  if (atom::isNullOrUndefined(focusRect)) {
    setting = SObjectExtra::kFocusRectInherit;
  } else if (focusRect == atom::kTrue) {
    setting = 1;
  }
  own->setFocusRect(setting);
}

void InteractiveObject::_setContextMenuOwner() {
  CorePlayer* player = playerCore()->corePlayer();
  // A weak reference, so being the menu owner does not keep a removed object alive.
  if (player != nullptr) player->m_contextMenuOwner = Vxgc::GC::getGC(this)->getWeakRef(this);
}

bool InteractiveObject::_isRichTextEditor() {
  SObject* own = node();
  const DisplayTextField* field = own != nullptr ? own->extra().textField.get() : nullptr;
  // Looks at this object's own text field, unlike the clipboard queries below, which ask the
  // focused one.
  return field != nullptr && (field->editFlags() & 0x1000u) == 0;
}

namespace {

// The editor of the text field that has the text focus of the object's
// display list, or null.
const DisplayTextField* focusedEditorOf(SObject* own) {
  // The focus belongs to the whole display list, so the field found may be on another object than
  // the one asked. Each step may yield null, and the callers turn that into false.
  DisplayList* displayList = own != nullptr ? own->getDisplayList() : nullptr;
  SObject* text = displayList != nullptr ? displayList->m_textFocus.get() : nullptr;
  return text != nullptr ? text->extra().textField.get() : nullptr;
}

}  // namespace

bool InteractiveObject::_textCanCut() {
  const DisplayTextField* field = focusedEditorOf(node());
  return field != nullptr && field->canCut();
}

bool InteractiveObject::_textCanCopy() {
  const DisplayTextField* field = focusedEditorOf(node());
  return field != nullptr && field->canCopy();
}

bool InteractiveObject::_textCanPaste() {
  const DisplayTextField* field = focusedEditorOf(node());
  return field != nullptr && field->canPaste();
}

bool InteractiveObject::_textCanClear() {
  const DisplayTextField* field = focusedEditorOf(node());
  return field != nullptr && field->canClear();
}

String* InteractiveObject::_getEditString(String* key) {
  std::string identifier;
  if (key != nullptr) {
    char* text = duplicateStringUTF8(key);
    if (text != nullptr) identifier = text;
    // The UTF-8 copy belongs to this method and is released once the std::string has its own
    // characters.
    Vxgc::systemFreeIfSet(text);
  }
  CorePlayer* player = playerCore()->corePlayer();
  // A null key still gets this far as an empty identifier; without a player the value is empty,
  // and the caller receives a new empty string, not null.
  const std::string value = player != nullptr ? player->userInterfaceString(identifier) : std::string();
  return core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(value.data()), std::int32_t(value.size()));
}

// One text input at a time: a listener's own text input is refused.
bool InteractiveObject::dispatchTextInput(String* text, const SpraxKey* key) {
  DisplayApiServices* services = DisplayApiServices::of(playerCore());
  if (services == nullptr || services->m_textInputDispatching) return false;
  services->m_textInputDispatching = true;
  // Clears the flag when the scope ends, also when a C++ exception leaves it. Were the flag to
  // stay set, every later text input would be refused.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{services->m_textInputDispatching};
  return dispatchTextEvent(playerCore()->internConstantString("textInput"), true, true, text, key);
}

// ---- the input-method client ----

namespace {

// The class a getTextBounds answer must belong to before its slots are read as a RectangleObject.
constexpr std::uint32_t kRectangleClass = 86;

// The view of the object's display list, or null.
coreplayer::View* viewOf(InteractiveObject& object) {
  SObject* own = object.node();
  DisplayList* displayList = own != nullptr ? own->getDisplayList() : nullptr;
  return displayList != nullptr ? displayList->coreView() : nullptr;
}

// The cast is unchecked, so whatever is set as the view's client has to be a ScriptObject. Null
// stays null, which the callers test for.
ScriptObject* imeClientOf(coreplayer::View& view) { return static_cast<ScriptObject*>(view.imeClient()); }

// Calls the client's public method (argv[0] is the receiver slot) or, with
// no arguments and getter set, reads its getter. False when the client has
// no such member or the call threw; the exception goes no further.
bool callClient(PlayerDudCore* core, ScriptObject* client, const char* name, bool getter, Atom* argv,
                std::int32_t argc, Atom& result) {
  ScriptObject* member = getter ? PlayerScriptObject::getGetterClosure(client, name)
                                : PlayerScriptObject::getMethodClosure(client, name);
  if (member == nullptr) return false;
  // Fills the receiver slot the callers leave at 0. argc does not count it: four arguments need an
  // array of five.
  argv[0] = client->toAtom();
  // The handler is empty because the failure is reported by the return value alone; result then
  // still holds what the caller put there.
  return tryScript(core, [&] { result = member->call(argc, argv); }, [](Exception*) {});
}

bool readClient(PlayerDudCore* core, ScriptObject* client, const char* name, Atom& result) {
  Atom argv[1];
  return callClient(core, client, name, true, argv, 0, result);
}

}  // namespace

void InteractiveObject::imeUpdateComposition(String* text, std::int32_t selectionStart, std::int32_t selectionEnd) {
  coreplayer::View* view = viewOf(*this);
  if (view == nullptr || view->isCompositionActive()) return;
  // A listener may set a client on the view during this event, hence the second read of the client
  // just below.
  if (imeClientOf(*view) == nullptr) static_cast<void>(dispatchImeStartComposition());
  ScriptObject* client = imeClientOf(*view);
  if (client == nullptr) {
    static_cast<void>(view->setCompositionActive(true));
    return;
  }
  PlayerDudCore* core = playerCore();
  // The clauses become attribute ranges once CompositionAttributeRange is
  // declared; until then the client gets none.
  Atom argv[5] = {0, text != nullptr ? text->toAtom() : atom::kNullString, atom::kNullObject,
                  core->intToAtom(selectionStart), core->intToAtom(selectionEnd)};
  // Marks only the span of the client's call. callClient returns even when the client throws, so
  // the mark is taken off again below.
  view->m_compositionBusy = true;
  Atom result = atom::kUndefined;
  static_cast<void>(callClient(core, client, "updateComposition", false, argv, 4, result));
  view->m_compositionBusy = false;
}

void InteractiveObject::imeConfirmComposition(String* text, bool preserveSelection) {
  DisplayApiServices* services = DisplayApiServices::of(playerCore());
  coreplayer::View* view = viewOf(*this);
  // A confirmation made from inside the "textInput" listener stops here and leaves the client in
  // place; the outer call removes it at its end.
  if (services == nullptr || services->m_imeConfirming || view == nullptr) return;
  ScriptObject* client = imeClientOf(*view);
  if (client == nullptr) return;
  PlayerDudCore* core = playerCore();
  Atom argv[3] = {0, text != nullptr ? text->toAtom() : atom::kNullString,
                  preserveSelection ? atom::kTrue : atom::kFalse};
  Atom result = atom::kUndefined;
  // The text goes out only if the client's method exists and returned; otherwise just the client
  // is dropped.
  if (callClient(core, client, "confirmComposition", false, argv, 2, result)) {
    services->m_imeConfirming = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{services->m_imeConfirming};
    // Calls dispatchTextEvent directly, so the flag that dispatchTextInput tests does not hold it
    // back. The key is null because no single key typed this text.
    static_cast<void>(dispatchTextEvent(core->internConstantString("textInput"), true, true, text, nullptr));
  }
  // Outside the condition on purpose: a client that threw or lacks the method is forgotten as
  // well.
  view->setImeClient(nullptr);
}

bool InteractiveObject::imeGetTextBounds(std::int32_t start, std::int32_t end, SRECT& out) {
  coreplayer::View* view = viewOf(*this);
  ScriptObject* client = view != nullptr ? imeClientOf(*view) : nullptr;
  if (client == nullptr) return false;
  PlayerDudCore* core = playerCore();
  Atom argv[3] = {0, core->intToAtom(start), core->intToAtom(end)};
  Atom result = atom::kUndefined;
  if (!callClient(core, client, "getTextBounds", false, argv, 2, result)) return false;
  // The type test must come before the pointer cast, since a client may answer with any value.
  if (!atom::isNonNull(result, AtomKind::Object) || !playerToplevel()->isPlayerClassInstance(result, kRectangleClass))
    return false;
  const auto& r = atom::pointer<RectangleObject>(result)->m_slots;
  const auto nearest = [](double v) { return vmpi::armToInt32(std::nearbyint(v)); };
  // The far edges are summed first and rounded afterwards, so errors do not add up. With x 10.5
  // and width 20.25 the right edge is 30.75 and becomes 31, while the left becomes 10 in the
  // default rounding mode, which takes halves to the even number.
  out = {nearest(r.x), nearest(r.x + r.width), nearest(r.y), nearest(r.y + r.height)};
  return true;
}

bool InteractiveObject::imeGetCompositionRange(std::int32_t& start, std::int32_t& end) {
  coreplayer::View* view = viewOf(*this);
  ScriptObject* client = view != nullptr ? imeClientOf(*view) : nullptr;
  if (client == nullptr) return false;
  // Both getters are looked up before either is read, so a client without them leaves start and
  // end untouched; -1, -1 is kept for a read that failed.
  if (PlayerScriptObject::getGetterClosure(client, "compositionStartIndex") == nullptr ||
      PlayerScriptObject::getGetterClosure(client, "compositionEndIndex") == nullptr)
    return false;
  PlayerDudCore* core = playerCore();
  Atom first = atom::kUndefined, last = atom::kUndefined;
  if (!readClient(core, client, "compositionStartIndex", first) ||
      !readClient(core, client, "compositionEndIndex", last)) {
    start = end = -1;
    return false;
  }
  // Only integer atoms pass; a number held in another form is refused, and the outputs stay as
  // they were.
  if (!atom::is(first, AtomKind::Integer) || !atom::is(last, AtomKind::Integer)) return false;
  start = atom::toInteger(first);
  end = atom::toInteger(last);
  // The outputs are already written when this fails: 3 and 3 are stored, but the empty range
  // answers false.
  return start >= 0 && start < end;
}

bool InteractiveObject::imeGetVerticalTextLayout() {
  coreplayer::View* view = viewOf(*this);
  ScriptObject* client = view != nullptr ? imeClientOf(*view) : nullptr;
  Atom result = atom::kUndefined;
  if (client == nullptr || !readClient(playerCore(), client, "verticalTextLayout", result)) return false;
  return result == atom::kTrue;
}

bool InteractiveObject::imeGetSelectionRange(std::int32_t& anchor, std::int32_t& active, bool& hasClient) {
  // Set before the first return, so every early exit hands back defined values.
  anchor = active = -1;
  hasClient = false;
  coreplayer::View* view = viewOf(*this);
  if (view == nullptr || view->isCompositionActive()) return false;
  if (imeClientOf(*view) == nullptr) static_cast<void>(dispatchImeStartComposition());
  ScriptObject* client = imeClientOf(*view);
  if (client == nullptr) return false;
  // Stays true when the reads below fail, which lets the caller tell a client with an unusable
  // answer from no client.
  hasClient = true;
  PlayerDudCore* core = playerCore();
  Atom first = atom::kUndefined, second = atom::kUndefined;
  if (!readClient(core, client, "selectionAnchorIndex", first) ||
      !readClient(core, client, "selectionActiveIndex", second))
    return false;
  if (!atom::is(first, AtomKind::Integer) || !atom::is(second, AtomKind::Integer)) return false;
  const auto a = atom::toInteger(first), b = std::int32_t(atom::toInteger(second));
  // A selection made backwards is put in order: anchor 7 and active 3 come out as 3 and 7.
  anchor = std::min(a, b);
  active = std::max(a, b);
  // Testing the smaller one covers both. For -2 and 5 the values are stored but the answer is
  // false.
  return anchor >= 0;
}

void InteractiveObject::imeSelectRange(std::int32_t start, std::int32_t end) {
  coreplayer::View* view = viewOf(*this);
  ScriptObject* client = view != nullptr ? imeClientOf(*view) : nullptr;
  if (client == nullptr) return;
  PlayerDudCore* core = playerCore();
  Atom argv[3] = {0, core->intToAtom(start), core->intToAtom(end)};
  Atom result = atom::kUndefined;
  // The method's answer and a failed call are both ignored; there is nobody to report them to.
  static_cast<void>(callClient(core, client, "selectRange", false, argv, 2, result));
}

bool InteractiveObject::imeGetTextInRange(std::int32_t start, std::int32_t end, std::u16string& out) {
  coreplayer::View* view = viewOf(*this);
  ScriptObject* client = view != nullptr ? imeClientOf(*view) : nullptr;
  if (client == nullptr) return false;
  PlayerDudCore* core = playerCore();
  Atom argv[3] = {0, core->intToAtom(start), core->intToAtom(end)};
  Atom result = atom::kUndefined;
  String* text = nullptr;
  if (callClient(core, client, "getTextInRange", false, argv, 2, result) && atom::isNonNull(result, AtomKind::String))
    text = atom::pointer<String>(result);
  // A missing method, an exception, a value of another type and an empty string all end here, and
  // out is not changed.
  if (text == nullptr || text->length() == 0) {
    view->setImeClient(nullptr);
    return false;
  }
  out.resize(std::size_t(text->length()));
  // Copies UTF-16 code units one by one, so a character outside the basic plane takes two places
  // in out.
  for (std::int32_t i = 0; i < text->length(); ++i) out[std::size_t(i)] = text->codeUnitAt(i);
  return true;
}

void InteractiveObject::setButtonProperty(ButtonProperty which, bool value) {
  const auto bit = std::uint8_t(1u << which);
  // Set for false as well, since this mask records that a value was given. Storing false for
  // kTrackAsMenu (index 2, bit 4) sets 4 here and clears 4 in the values.
  m_buttonPropertiesSet |= bit;
  m_buttonPropertyValues = std::uint8_t(value ? m_buttonPropertyValues | bit : m_buttonPropertyValues & ~bit);
}

bool InteractiveObject::getButtonProperty(ButtonProperty which, bool fallback) const {
  const auto bit = std::uint8_t(1u << which);
  // The value bit means something only when its set bit is on; a property never stored has 0 there
  // and must give the fallback.
  return (m_buttonPropertiesSet & bit) != 0 ? (m_buttonPropertyValues & bit) != 0 : fallback;
}

Atom InteractiveObjectClassBase::construct(std::int32_t argc, Atom* argv) {
  // Thrown before the base class constructs anything, so a refused call leaves no object behind.
  if (m_notConstructible && playerCore()->stageCharacter() == nullptr) throwNotInstantiable(this);
  return PlayerClassClosure::construct(argc, argv);
}

// Replaces the base check altogether, so even a waiting stage character does not let a direct
// construction through.
Atom InteractiveObjectClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

ScriptObject* InteractiveObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId});
  // The block is sized for InteractiveObject itself; a class whose native object adds fields needs
  // its own createInstance.
  return new (allocScriptObject(ivtable, sizeof(InteractiveObject))) InteractiveObject(ivtable, prototype, context);
}

}  // namespace zemplar
