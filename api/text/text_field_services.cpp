// api/text/text_field_services.cpp: what a text field's script object does
// for its engine and the platform: the field's events, calls into its
// compiled rich-text methods, the display objects standing for inline
// images, the tabEnabled default, and the input-method operations, which
// work on the field holding the keyboard focus.
#include <algorithm>
#include <optional>

#include "api/display/display_object_container.h"
#include "api/display/graphics_object.h"
#include "api/display/loader/loader_object.h"
#include "api/net/url_request_object.h"
#include "api/display/sprite_object.h"
#include "api/system/application_domain_object.h"
#include "api/text/text_field_object.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/script_try.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"
#include "text/fields/rich_edit.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// The player class id that createImageFromClass resolves to test whether a named class really
// makes display objects.
constexpr std::uint32_t kDisplayObjectClass = 332;

// Makes the toplevel's own code context the running one for a scope when
// no code runs (the engine calls in from outside any script).
class RunningCodeScope {
 public:
  RunningCodeScope(PlayerDudCore* core, PlayerToplevel* toplevel) {
    // The frame is pushed only when no context is current, so code already running keeps its own.
    // When the toplevel has no context either, nothing is pushed, which is why loadImage tests
    // currentCodeContext again after making this scope.
    if (core->currentCodeContext() == nullptr && toplevel->ownCodeContext() != nullptr)
      m_frame.emplace(core, toplevel->ownCodeContext());
  }

 private:
  // Optional because the frame is conditional. It ends with the scope object, so callers keep a
  // named local alive for as long as they construct or load objects.
  std::optional<CodeContextFrame> m_frame;
};

}  // namespace

// ---- events ----

void TextFieldObject::dispatchChangeEvent() {
  const SamplerLabelScope label(core(), "[textChangeEvent]");
  static_cast<void>(dispatchSimpleEvent(core()->internConstantString("change"), false, false));
}

void TextFieldObject::dispatchScrollEvent() {
  const SamplerLabelScope label(core(), "[textScrollEvent]");
  static_cast<void>(dispatchSimpleEvent(core()->internConstantString("scroll"), false, false));
}

// ---- the compiled rich-text methods ----

String* TextFieldObject::callCopyRichText() {
  PlayerDudCore* player = playerCore();
  // Declared outside the lambda so that a missing method, an exception or a result that is no
  // string all leave the answer null.
  String* result = nullptr;
  static_cast<void>(tryScript(
      player,
      [&] {
        ScriptObject* method = PlayerScriptObject::getMethodClosure(this, "copyRichText");
        if (method == nullptr) return;
        // The first slot is the receiver and is not counted, hence the argument count of 0 with an
        // array of one.
        Atom argv[1] = {toAtom()};
        const Atom value = method->call(0, argv);
        if (atom::isNonNull(value, AtomKind::String)) result = atom::pointer<String>(value);
      },
      [&](Exception* e) { player->handleUncaughtException(e, securityContext(), playerToplevel()); }));
  return result;
}

// Looks the method up by name on this object and calls it with the text. The answer starts as
// false and stays so when the method is missing or throws.
bool TextFieldObject::callPasteRichText(String* richText) {
  // Checked outside tryScript, so the error for a null text goes to the caller instead of being
  // reported as uncaught.
  playerToplevel()->checkNull(richText, "richText");
  PlayerDudCore* player = playerCore();
  bool pasted = false;
  static_cast<void>(tryScript(
      player,
      [&] {
        ScriptObject* method = PlayerScriptObject::getMethodClosure(this, "pasteRichText");
        if (method == nullptr) return;
        Atom argv[2] = {toAtom(), richText->toAtom()};
        // Only the atom for true itself counts as pasted; undefined or a number such as 1 gives
        // false.
        pasted = method->call(1, argv) == atom::kTrue;
      },
      [&](Exception* e) { player->handleUncaughtException(e, securityContext(), playerToplevel()); }));
  return pasted;
}

// ---- image children ----

void TextFieldObject::addImageChild(DisplayObject* child) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(child, "child");
  // Tested before the ancestor check, which would also match the field's own node and answer 2150
  // instead of 2024.
  if (child == this) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2024);
  SObject* own = node();
  SObject* childNode = child->node();
  // If either side has no node there is no tree to change, and the call ends without an error.
  if (own == nullptr || childNode == nullptr) return;
  // Putting an ancestor under its own descendant would close a loop in the display tree, so it is
  // refused before anything is moved.
  if (childNode == own || own->isDescendantOf(childNode))
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2150);
  // The current child count as index places the new child after the existing ones. An insertion
  // that is refused gives the same error as an ancestor.
  if (!insertChildNode(*own, *childNode, own->childCount(), true))
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2150);
}

void TextFieldObject::removeImageChild(DisplayObject* child) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(child, "child");
  SObject* own = node();
  SObject* childNode = child->node();
  // Only a direct child qualifies: a node deeper inside one of the images is refused too. Unlike
  // addImageChild, a missing node is an error here.
  if (own == nullptr || childNode == nullptr || childNode->parent() != own)
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2025);
  static_cast<void>(removeChildNodeFromParent(*childNode, true));
}

// Takes a node rather than a script object because the engine knows its images by node. A null
// node, or one without a display object, is ignored.
void TextFieldObject::removeImageNode(SObject* childNode) {
  DisplayObject* child = childNode != nullptr ? DisplayObject::of(childNode) : nullptr;
  if (child == nullptr) return;
  PlayerDudCore* player = playerCore();
  static_cast<void>(tryScript(player, [&] { removeImageChild(child); },
                              [&](Exception* e) { player->handleUncaughtException(e, securityContext(), playerToplevel()); }));
}

SObject* TextFieldObject::loadImage(const char* url, const char* id, bool checkPolicyFile) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(url, "url");
  PlayerDudCore* player = playerCore();
  // Must come before the objects are constructed and the current domain is read, since the engine
  // may call in while no script runs.
  const RunningCodeScope running(player, toplevel);
  if (player->currentCodeContext() == nullptr) return nullptr;
  const auto utf8 = [&](const char* text) {
    return core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text), -1);
  };
  auto* request = static_cast<URLRequestObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(URLRequestObject::kPlayerClassId)));
  auto* loader = static_cast<LoaderObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(LoaderObject::kPlayerClassId)));
  if (request == nullptr || loader == nullptr) return nullptr;
  request->set_url(utf8(url));
  if (id != nullptr) loader->set_name(utf8(id));
  // Done before the load starts, so the Loader is already in the tree when _load runs. This call
  // is not inside tryScript, so its errors reach the caller.
  addImageChild(loader);
  auto* domains = static_cast<ApplicationDomainClass*>(toplevel->playerClass(ApplicationDomainObject::kPlayerClassId));
  ScriptObject* current = domains->get_currentDomain();
  // The running code's domain is passed as the constructor argument, making it the parent.
  // Definitions loaded with the image therefore go into the new domain rather than the current
  // one.
  auto* domain = static_cast<ApplicationDomainObject*>(toplevel->constructWithFormat<"o">(domains, current));
  // The Loader stands for the image whether or not its load could start:
  // the field removes it with the image's text. A refused load is
  // reported as uncaught.
  static_cast<void>(tryScript(player, [&] { loader->_load(request, checkPolicyFile, domain, nullptr, 0); },
                              [&](Exception* e) { player->handleUncaughtException(e, securityContext(), toplevel); }));
  return loader->node();
}

SObject* TextFieldObject::createImagePlaceholder(std::int32_t width, std::int32_t height) {
  PlayerToplevel* toplevel = playerToplevel();
  const RunningCodeScope running(playerCore(), toplevel);
  auto* sprite = static_cast<SpriteObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(SpriteObject::kPlayerClassId)));
  if (sprite == nullptr) return nullptr;
  GraphicsObject* graphics = sprite->get_graphics();
  graphics->beginFill(0xFFFFFF, 1.0);
  graphics->lineStyle(0, 0xFFFFFF, 1.0, false, nullptr, nullptr, nullptr, 3);
  // The engine measures in twips, 20 to a pixel, while drawing takes pixels. A size of 400 by 30
  // twips is drawn as 20 by 1.5; dividing by 20.0 keeps the fraction.
  graphics->drawRect(0, 0, width / 20.0, height / 20.0);
  graphics->endFill();
  addImageChild(sprite);
  return sprite->node();
}

// Works in a fixed order: find the definition, check its type, construct it, stop a clip, then add
// it to the field. An unknown or unsuitable class thus throws before any object exists or the
// display tree changes.
SObject* TextFieldObject::createImageFromClass(const char* className, const char* id) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* player = playerCore();
  const RunningCodeScope running(player, toplevel);
  // A null class name is replaced before the conversion, so the lookup and the error below have a
  // String to work with.
  String* name = core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(className != nullptr ? className : ""), -1);
  // A name that defines nothing is a missing class as much as one that
  // defines no class.
  if (!toplevel->hasDefinition(toplevel->getCurrentDomainEnv(), name)) {
    // The error names the class through a Multiname, so the plain string is split into its parts
    // first.
    Multiname multiname;
    toplevel->parseQualifiedName(name, multiname);
    toplevel->throwReferenceErrorName(1014, &multiname);
  }
  ClassClosure* classObject = toplevel->getClassByName(name);
  Traits* instanceTraits = classObject->ivtable()->traits();
  // The instance traits are tested, not those of the class object. Doing so before construction
  // keeps an unrelated constructor from running and makes the static_cast below valid.
  if (!instanceTraits->isSubtypeOf(toplevel->resolvePlayerClass(kDisplayObjectClass)))
    player->throwPlayerError(toplevel->typeErrorClass(), 2022, name);
  auto* object = static_cast<DisplayObject*>(toplevel->constructWithFormat<"">(classObject));
  if (object == nullptr || object->node() == nullptr) return nullptr;
  SObject* made = object->node();
  // A clip made here shows its first frame, as an image does.
  const bool clip = made->m_characterType == kCharSprite || made->m_characterType == kCharScriptSprite;
  // Stopping needs a thread, and only clips flagged as script controlled are stopped. Other
  // display objects are added as they are.
  if (clip && made->thread() != nullptr && (made->m_flags & SObject::kScriptControlled) != 0)
    made->thread()->stopPlaying();
  addImageChild(object);
  if (id != nullptr) object->set_name(core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(id), -1));
  return made;
}

// ---- tab order ----

bool TextFieldObject::getTabEnabled() {
  RichEdit* edit = engine();
  // The default depends on the read-only bit: clear means an input field and true, set means a
  // dynamic one and false. Without an engine the default is false. A stored value takes precedence
  // over it.
  const bool input = edit != nullptr && (edit->m_flags & kReadOnlyBit) == 0;
  return getButtonProperty(kTabEnabled, input);
}

// ---- the platform's text input ----

RichEdit* TextFieldObject::getFocusedRichEdit() {
  // The focus is looked up for the whole player, so the field receiving the call serves only as a
  // way to reach it. The input-method operations below all start from this lookup.
  CorePlayer* player = playerCore()->corePlayer();
  SObject* focus = player != nullptr ? keyboardFocusObject(*player) : nullptr;
  if (focus == nullptr || focus->m_characterType != kCharEditText) return nullptr;
  // The pointer is borrowed from the node's extra data. The cast gives null when the node holds no
  // engine or one of another type, which callers treat as no focused field.
  return dynamic_cast<RichEdit*>(focus->extra().textField.get());
}

bool TextFieldObject::dispatchTextInput(const UTF16Text& text) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr || focused->isReadOnlyOrStyled()) return false;
  // The true marks the text as typed, in contrast to replaceSelectedText, which replaces the
  // selection without that treatment.
  static_cast<void>(focused->replaceSelectionWithText(text, true));
  // The field whose text changed announces it, whichever field was asked.
  SObject* focusNode = focused->m_displayObject;
  if (auto* changed = dynamic_cast<TextFieldObject*>(DisplayObject::of(focusNode))) changed->dispatchChangeEvent();
  // The change event may have run script that altered the field, so the node is read from the
  // engine again instead of reusing the earlier pointer. A null node skips the redraw.
  if (focusNode != nullptr && (focusNode = focused->m_displayObject) != nullptr)
    focusNode->invalidate(SObject::kContentChanged);
  return true;
}

void TextFieldObject::imeUpdateComposition(String* text, std::int32_t selectionStart, std::int32_t selectionEnd) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr) return;
  const UTF16Text units = UTF16Text::fromString(text);
  // The engine gets a bare pointer and length, so the local UTF-16 copy has to stay alive across
  // the call.
  focused->updateComposition(units.m_chars.data(), units.m_length, selectionStart, selectionEnd);
  if (SObject* focusNode = focused->m_displayObject) focusNode->invalidate(SObject::kContentChanged);
}

void TextFieldObject::imeConfirmComposition(String* text, bool) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr) return;
  const UTF16Text units = UTF16Text::fromString(text);
  focused->confirmComposition(units.m_chars.data(), units.m_length);
  if (SObject* focusNode = focused->m_displayObject) focusNode->invalidate(SObject::kContentChanged);
}

bool TextFieldObject::imeGetTextBounds(std::int32_t start, std::int32_t, SRECT& out) {
  RichEdit* focused = getFocusedRichEdit();
  SRECT box;
  // On failure out is left untouched. The box is taken for the start character only, even when the
  // range covers more.
  if (focused == nullptr || !focused->getCharBoundaries(start, box, false)) return false;
  auto* owner = dynamic_cast<TextFieldObject*>(DisplayObject::of(focused->m_displayObject));
  // Scroll offsets are held in layout units and converted by the focused field's own object, not
  // by the one receiving the call. Without such an object the scroll counts as 0.
  const std::int32_t scrollH = owner != nullptr ? vmpi::armToInt32(owner->layoutToPixels(focused->m_scrollH)) : 0;
  const std::int32_t scrollTop =
      owner != nullptr ? vmpi::armToInt32(owner->layoutToPixels(focused->getScrollTop())) : 0;
  // Box edges are in twips and the integer division drops the remainder: an xmin of 410 becomes
  // 20, and with a horizontal scroll of 5 pixels the result is 15.
  out.xmin = box.xmin / 20 - scrollH;
  out.xmax = box.xmax / 20 - scrollH;
  out.ymin = box.ymin / 20 - scrollTop;
  out.ymax = box.ymax / 20 - scrollTop;
  return true;
}

bool TextFieldObject::imeGetCompositionRange(std::int32_t& start, std::int32_t& end) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr) return false;
  focused->getMarkedRange(start, end);
  // Both bounds are written even when the answer is false. An empty range, with start equal to
  // end, means that no composition is in progress.
  return start < end;
}

bool TextFieldObject::imeGetSelectionRange(std::int32_t& anchor, std::int32_t& active, bool& hasClient) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr) return false;
  // The lower bound is reported as anchor and the upper as active, so the direction of the
  // selection is not passed on: one dragged from 7 back to 3 reads as 3 and 7.
  anchor = focused->selectionMin();
  active = focused->selectionMax();
  hasClient = focused->isEditable();
  // A bare caret, where both are equal, still counts as a selection range, unlike the empty range
  // in imeGetCompositionRange.
  return active >= anchor;
}

void TextFieldObject::imeSelectRange(std::int32_t start, std::int32_t end) {
  RichEdit* focused = getFocusedRichEdit();
  if (focused == nullptr) return;
  auto* owner = dynamic_cast<TextFieldObject*>(DisplayObject::of(focused->m_displayObject));
  // The script object's setSelection is preferred when the focused node has one; the engine is
  // called directly only as a fallback.
  if (owner != nullptr)
    owner->setSelection(start, end);
  else
    focused->setSelection(start, end);
}

bool TextFieldObject::imeGetTextInRange(std::int32_t start, std::int32_t end, std::u16string& out) {
  RichEdit* focused = getFocusedRichEdit();
  // A reversed range is refused here, while start equal to end is passed on to the engine. When
  // false is returned, out keeps its old content.
  if (focused == nullptr || end < start) return false;
  UTF16Text text;
  focused->copyTextUTF16(text, start, end);
  // The local text is not used again, so its buffer is moved out instead of being copied.
  out = std::move(text.m_chars);
  return true;
}

}  // namespace zemplar
