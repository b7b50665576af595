// api/display/stage_object.cpp: the Stage object, its natives and its class
// object.
#include "api/display/stage_object.h"

#include <cmath>
#include <string>

#include "api/display/display_class_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/native_window_objects.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_view.h"
#include "player/core/script_security_context.h"
#include "player/core/url_request.h"
#include "player/core/view_client.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Stage properties are kept here not in the StageObject itself but in the display list, the
// player, the root movie or the view client, which the helpers find afresh on each call. Those
// lookups can give null, and the members then fall back to a default or do nothing. Access is
// decided by comparing the caller's security context with that of the root movie, or with that of
// the focused object or child concerned. Setters that change the layout write the new state first
// and then call relayout, and they skip the layout when nothing changed.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
// Scale mode and alignment share one flags word: the low four bits hold the mode and the next four
// the alignment. Flags of 0x23 mean mode 3, noScale, with alignment bits 0x20.
constexpr std::uint32_t kScaleModeMask = 0xF;
constexpr std::uint32_t kAlignMask = 0xF0;
// The simulated full screen of this platform's first devices.
constexpr std::uint32_t kSimulatedWidth = 320;
constexpr std::uint32_t kSimulatedHeight = 480;

// The numbers are stored directly in the flags word, so each must fit kScaleModeMask. The entry
// with a null name ends the table.
constexpr PlayerEnumEntry kScaleModes[] = {
    {"noBorder", 1}, {"exactFit", 2}, {"noScale", 3}, {"showAll", 0}, {nullptr, 0}};
// set_displayState depends on these numbers: nonzero means full screen and 2 means interactive.
constexpr PlayerEnumEntry kDisplayStates[] = {
    {"fullScreen", 1}, {"fullScreenInteractive", 2}, {"normal", 0}, {nullptr, 0}};
constexpr PlayerEnumEntry kColorCorrections[] = {{"default", 0}, {"on", 1}, {"off", 2}, {nullptr, 0}};

// The alignment letters in the order they are read back.
struct AlignLetter {
  // Letters are listed in upper case, because set_align raises the input to upper case before
  // comparing.
  char letter;
  std::uint32_t bit;
};
// The order fixes what get_align returns: setting "rt" reads back as "TR".
constexpr AlignLetter kAlignLetters[] = {{'T', DisplayList::kAlignTop},
                                         {'B', DisplayList::kAlignBottom},
                                         {'L', DisplayList::kAlignLeft},
                                         {'R', DisplayList::kAlignRight}};

// Whether code of the caller's context may reach the other's content.
bool stageMayAccess(ScriptSecurityContext* caller, ScriptSecurityContext* other) {
  // Two null contexts count as the same, and a null target context is open to any caller. A null
  // caller facing a real context is refused without calling canAccess.
  return caller == other || other == nullptr || (caller != nullptr && caller->canAccess(other, false));
}

// A missing URL becomes an empty string, so building an error message does not fail on a null
// pointer.
String* stageMessage(PlayerDudCore* core, const char* text) {
  return core->newStringUTF8CString(text != nullptr ? text : "");
}

}  // namespace

StageObject::~StageObject() {
  m_nativeWindow = nullptr;
  m_displayList = nullptr;
}

// A list stored on the stage takes precedence over the one its node belongs to. Null is possible
// when the stage has neither, so callers have to test the result.
DisplayList* StageObject::stageDisplayList() {
  if (DisplayList* set = m_displayList) return set;
  SObject* own = node();
  return own != nullptr ? own->getDisplayList() : nullptr;
}

CoreDisplayList* StageObject::getDisplayList() { return stageDisplayList(); }

// The link is made in both directions, so the window also knows its stage. With null there is no
// window to call, and only the member changes.
void StageObject::setNativeWindow(WindowObject* window) {
  m_nativeWindow = window;
  if (window != nullptr) window->setStage(this);
}

// ---- helpers ----

ScriptPlayer* StageObject::rootMovie() {
  // The root movie recorded in this stage's display list is preferred; the player's root movie is
  // the fallback.
  if (DisplayList* displayList = stageDisplayList(); displayList != nullptr && displayList->rootMovie() != nullptr)
    return displayList->rootMovie();
  CorePlayer* player = corePlayer();
  // movies() has to be a CorePlayerMovies to offer rootPlayer(). The cast gives null for any other
  // kind, and also when movies() is null.
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  return movies != nullptr ? &movies->rootPlayer() : nullptr;
}

CorePlayer* StageObject::corePlayer() { return playerCore()->corePlayer(); }

coreplayer::ViewClient* StageObject::viewClient() {
  DisplayList* displayList = stageDisplayList();
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  return view != nullptr ? view->client() : nullptr;
}

// A stage without a view or client counts as not being in full screen.
bool StageObject::isFullScreen() {
  coreplayer::ViewClient* client = viewClient();
  return client != nullptr && client->isFullScreen();
}

void StageObject::relayout() {
  if (DisplayList* displayList = stageDisplayList()) displayList->updateLayout(2);
}

// This either returns, meaning access is granted, or throws SecurityError 2070. Callers run it
// before changing state. When there is no root movie, or it has no context, there is nothing to
// compare with and the call passes.
void StageObject::requireOwnerPermissions() {
  PlayerToplevel* toplevel = playerToplevel();
  ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
  ScriptPlayer* owner = rootMovie();
  ScriptSecurityContext* ownerContext = owner != nullptr ? owner->scriptSecurityContext() : nullptr;
  if (stageMayAccess(caller, ownerContext)) return;
  PlayerDudCore* core = playerCore();
  // The caller's URL may be missing and is tested, but ownerContext needs no test: stageMayAccess
  // accepts a null owner, so a refusal implies that it is not null.
  core->throwPlayerError(toplevel->securityErrorClass(), 2070,
                         stageMessage(core, caller != nullptr ? caller->url() : nullptr),
                         stageMessage(core, ownerContext->url()));
}

// ---- presentation ----

String* StageObject::get_align() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  const std::uint32_t flags = displayList != nullptr ? displayList->stageFlags() : 0;
  std::string letters;
  for (const AlignLetter& a : kAlignLetters) {
    if (flags & a.bit) letters += a.letter;
  }
  return playerCore()->newStringLatin1(letters.c_str());
}

// Letters may come in any order or case and may repeat; unknown ones are skipped without an error.
// "tx" sets only the top bit, and an empty string clears the alignment.
void StageObject::set_align(String* value) {
  requireOwnerPermissions();
  playerToplevel()->checkNull(value, "align");
  std::uint32_t bits = 0;
  for (std::int32_t i = 0; i < value->length(); ++i) {
    const std::uint32_t c = value->codeUnitAt(i);
    // Only ASCII letters are raised to upper case, so 't' and 'T' match the table while accented
    // letters do not.
    const std::uint32_t upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    for (const AlignLetter& a : kAlignLetters) {
      if (upper == std::uint32_t(a.letter)) bits |= a.bit;
    }
  }
  DisplayList* displayList = stageDisplayList();
  // Setting the alignment already in force ends here, which avoids a needless layout.
  if (displayList == nullptr || (displayList->stageFlags() & kAlignMask) == bits) return;
  // The scale mode sharing the word must survive: flags of 0x13 with new bits 0x20 become 0x23.
  displayList->setStageFlags((displayList->stageFlags() & ~kAlignMask) | bits);
  relayout();
}

String* StageObject::get_scaleMode() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  // Without a display list the mode is 0, which reads as "showAll".
  const std::uint32_t mode = displayList != nullptr ? displayList->stageFlags() & kScaleModeMask : 0;
  return playerToplevel()->enumToString(kScaleModes, "scaleMode", std::int32_t(mode));
}

void StageObject::set_scaleMode(String* value) {
  requireOwnerPermissions();
  // The name is converted before the display list is looked up, so conversion happens even on a
  // stage that has no list.
  const auto mode = std::uint32_t(playerToplevel()->enumFromString(kScaleModes, "scaleMode", value));
  DisplayList* displayList = stageDisplayList();
  if (displayList == nullptr || (displayList->stageFlags() & kScaleModeMask) == mode) return;
  // Only the low four bits are replaced, so the alignment is kept.
  displayList->setStageFlags((displayList->stageFlags() & ~kScaleModeMask) | mode);
  relayout();
}

String* StageObject::get_quality() {
  requireOwnerPermissions();
  CorePlayer* player = corePlayer();
  const char* name = player != nullptr ? player->getQualityName() : nullptr;
  return playerCore()->newStringLatin1(name != nullptr ? name : "");
}

void StageObject::set_quality(String* value) {
  requireOwnerPermissions();
  playerToplevel()->checkNull(value, "quality");
  CorePlayer* player = corePlayer();
  const TempUtf8String name(value);
  // A layout follows only when the player reports true for the name; otherwise the call ends
  // quietly.
  if (player != nullptr && player->setQualityByName(name.c_str())) relayout();
}

String* StageObject::get_displayState() {
  requireOwnerPermissions();
  coreplayer::ViewClient* client = viewClient();
  const char* state = "normal";
  // The interactive question is asked only once full screen is known; in every other case the
  // state stays "normal".
  if (client != nullptr && client->isFullScreen())
    state = client->isFullScreenInteractive() ? "fullScreenInteractive" : "fullScreen";
  return playerCore()->newStringLatin1(state);
}

// Returning to "normal" needs only owner access. Entering either full-screen state must also pass
// the player's permission tests, and a failure throws SecurityError 2152 before the view client is
// called.
void StageObject::set_displayState(String* value) {
  requireOwnerPermissions();
  PlayerToplevel* toplevel = playerToplevel();
  const std::int32_t mode = toplevel->enumFromString(kDisplayStates, "displayState", value);
  CorePlayer* player = corePlayer();
  if (mode != 0 && player != nullptr) {
    ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
    // This test outweighs the grant below: when the player does not allow full screen, even a
    // request made during a user event is refused.
    const bool forbidden =
        !player->m_fullScreenAllowed || (player->m_globals != nullptr && player->m_globals->isFullScreenDisabled(caller));
    // Any one of the three is enough: a privileged or application caller, a user event in
    // progress, or a privilege granted by the player.
    const bool granted = (caller != nullptr && caller->isPrivilegedOrApplication()) ||
                         player->m_userEventInProgress || URLRequest::playerGrantsPrivilege(*player);
    if (forbidden || !granted) playerCore()->throwPlayerError(toplevel->securityErrorClass(), 2152);
  }
  // The mode becomes two flags: "fullScreen" gives true and false, "fullScreenInteractive" true
  // and true, "normal" false and false.
  if (coreplayer::ViewClient* client = viewClient()) client->setFullScreen(mode != 0, mode == 2);
}

// This variant first demands a window that still has its platform window, and otherwise throws
// IllegalOperationError 3200. The shared setter then makes its own access and permission checks.
void StageObject::desktop_set_displayState(String* value) {
  auto* window = static_cast<WindowObject*>(m_nativeWindow.get());
  if (window == nullptr || window->platformWindow() == nullptr) {
    playerCore()->throwPlayerError(playerToplevel()->playerClass(kIllegalOperationErrorClass), 3200);
  }
  set_displayState(value);
}

RectangleObject* StageObject::get_fullScreenSourceRect() {
  requireOwnerPermissions();
  CorePlayer* player = corePlayer();
  // An empty rectangle stands for no source rectangle, which script sees as null.
  if (player == nullptr || rectIsEmpty(player->m_fullScreenSourceRect)) return nullptr;
  const SRECT& r = player->m_fullScreenSourceRect;
  // The player stores edges while script wants a size: xmin 10 and xmax 110 give x 10 and width
  // 100. wrapSub is used because plain signed subtraction is undefined in C++ when extreme edges
  // overflow.
  return static_cast<RectangleObject*>(
      playerToplevel()->newRectangle(r.xmin, r.ymin, wrapSub(r.xmax, r.xmin), wrapSub(r.ymax, r.ymin)));
}

void StageObject::set_fullScreenSourceRect(RectangleObject* value) {
  requireOwnerPermissions();
  SRECT rect;
  rectSetEmpty(rect);
  // Null leaves the rectangle empty, which clears the setting. A rectangle with a negative width
  // or height is also turned into the empty one, so inverted edges are not stored.
  if (value != nullptr) {
    playerToplevel()->toIntRect(value->toAtom(), rect);
    if (rect.xmax < rect.xmin || rect.ymax < rect.ymin) rectSetEmpty(rect);
  }
  CorePlayer* player = corePlayer();
  if (player == nullptr) return;
  // This is a reference to the player's field and not a copy, so the comparison has to be finished
  // before the new rectangle is assigned.
  const SRECT& old = player->m_fullScreenSourceRect;
  const bool changed = old.xmin != rect.xmin || old.xmax != rect.xmax || old.ymin != rect.ymin || old.ymax != rect.ymax;
  player->m_fullScreenSourceRect = rect;
  // Outside full screen the rectangle is only stored, without a layout.
  if (changed && isFullScreen()) relayout();
}

std::uint32_t StageObject::get_fullScreenWidth() {
  requireOwnerPermissions();
  std::int32_t width = 0, height = 0;
  // Both dimensions come from one call, and this getter uses only the width. Without a player the
  // initial 0 is returned.
  if (CorePlayer* player = corePlayer()) player->getMainScreenSize(width, height);
  return std::uint32_t(width);
}

std::uint32_t StageObject::get_fullScreenHeight() {
  requireOwnerPermissions();
  std::int32_t width = 0, height = 0;
  if (CorePlayer* player = corePlayer()) player->getMainScreenSize(width, height);
  return std::uint32_t(height);
}

// Content of SWF 10 and later reads the size the stage took last (taking
// it now when it never did); older content the window's, which no stage
// without a NativeWindow has.
std::int32_t StageObject::get_stageWidth() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  if (displayList == nullptr || playerCore()->runningSwfVersion() < 10) return 0;
  // The size must be taken before the read below, or a stage that has not been laid out yet would
  // report a size that was never set.
  if (!displayList->stageSizeTaken()) static_cast<void>(displayList->updateStageSize());
  return displayList->stageWidth();
}

std::int32_t StageObject::get_stageHeight() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  // The conditions match those of get_stageWidth, so width and height are either both real or both
  // 0.
  if (displayList == nullptr || playerCore()->runningSwfVersion() < 10) return 0;
  if (!displayList->stageSizeTaken()) static_cast<void>(displayList->updateStageSize());
  return displayList->stageHeight();
}

// Zero and negative values are ignored before any access check. For others, reading the opposite
// dimension already checks access and may take the stage size; resize itself uses neither number.
void StageObject::set_stageWidth(std::int32_t value) {
  if (value <= 0) return;
  resize(value, get_stageHeight());
}

void StageObject::set_stageHeight(std::int32_t value) {
  if (value <= 0) return;
  resize(get_stageWidth(), value);
}

// This platform cannot resize its window: the stage takes its content's
// size again, which tells the listeners when it changed.
void StageObject::resize(std::int32_t, std::int32_t) {
  requireOwnerPermissions();
  // In full screen the request is dropped, leaving the stage size as it is.
  if (isFullScreen()) return;
  if (DisplayList* displayList = stageDisplayList()) static_cast<void>(displayList->updateStageSize());
}

double StageObject::get_frameRate() {
  ScriptPlayer* movie = rootMovie();
  return movie != nullptr ? movie->m_frameRate : 0;
}

// The rate is stored together with its interval, 1000 divided by the rate. A value of 25 gives 40,
// 5000 is held to 1000 with interval 1, and -5 becomes 0.01 with interval 100000. NaN keeps the
// old rate, since it would slip past both range comparisons.
void StageObject::set_frameRate(double value) {
  requireOwnerPermissions();
  if (std::isnan(value)) return;
  double rate = value, period = 0;
  if (value <= 0) {
    rate = 0.01;
    period = 100000;
  } else if (value >= 1000) {
    rate = 1000;
    period = 1;
  } else {
    period = 1000 / value;
  }
  ScriptPlayer* movie = rootMovie();
  CorePlayer* player = corePlayer();
  // Both objects are needed, as the movie holds the rate and the player runs the timer; if either
  // is missing, nothing is changed.
  if (movie == nullptr || player == nullptr) return;
  // The timer is stopped before the two fields change and restarted after, so it does not run on
  // with the old interval or see only one field updated.
  player->stopFrameTimer();
  movie->m_frameRate = rate;
  movie->m_frameInterval = period;
  static_cast<void>(player->restartFrameTimer());
}

void StageObject::invalidate() {
  DisplayList* displayList = stageDisplayList();
  if (displayList == nullptr) return;
  // The request carries the caller's context, and there is no owner check, so any script may ask
  // for a render.
  displayList->addRenderRequest(playerToplevel()->getCurrentSecurityContext());
}

String* StageObject::get_colorCorrection() {
  requireOwnerPermissions();
  CorePlayer* player = corePlayer();
  return playerToplevel()->enumToString(kColorCorrections, "colorCorrection",
                                        player != nullptr ? player->m_colorCorrectionMode : 0);
}

void StageObject::set_colorCorrection(String* value) {
  requireOwnerPermissions();
  const std::int32_t mode = playerToplevel()->enumFromString(kColorCorrections, "colorCorrection", value);
  if (CorePlayer* player = corePlayer()) player->setColorCorrectionMode(mode);
}

String* StageObject::get_colorCorrectionSupport() {
  CorePlayer* player = corePlayer();
  const char* name = "unsupported";
  // The default setting is consulted only when the player reports support level 2; other levels,
  // and a missing player, read as "unsupported".
  if (player != nullptr && player->getColorCorrectionSupport() == 2)
    name = player->m_colorCorrectionDefaultOn ? "defaultOn" : "defaultOff";
  return playerCore()->newStringLatin1(name);
}

bool StageObject::get_wmodeGPU() {
  CorePlayer* player = corePlayer();
  return player != nullptr && player->m_windowMode == 4;
}

bool StageObject::get_stageFocusRect() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  return displayList != nullptr && displayList->m_focusRectEnabled;
}

void StageObject::set_stageFocusRect(bool on) {
  requireOwnerPermissions();
  if (DisplayList* displayList = stageDisplayList()) displayList->m_focusRectEnabled = on;
}

bool StageObject::get_showDefaultContextMenu() {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  // Without a display list the answer is true, unlike get_stageFocusRect, which answers false.
  return displayList == nullptr || displayList->m_showDefaultContextMenu;
}

void StageObject::set_showDefaultContextMenu(bool value) {
  requireOwnerPermissions();
  DisplayList* displayList = stageDisplayList();
  // Setting the current value again returns here, so the player gets a command only on a real
  // change.
  if (displayList == nullptr || displayList->m_showDefaultContextMenu == value) return;
  displayList->m_showDefaultContextMenu = value;
  if (CorePlayer* player = corePlayer()) player->handleSXCommandWithArguments("SXCommand:showmenu", value ? "true" : "false");
}

String* StageObject::get_orientation() {
  coreplayer::ViewClient* client = viewClient();
  // A missing client or name gives script null and not an empty string.
  const char* name = client != nullptr ? client->getOrientation() : nullptr;
  return name != nullptr ? playerCore()->newStringLatin1(name) : nullptr;
}

// The name is passed on unchecked. The compiled setOrientation has already limited it to the
// accepted names, and other callers must do the same.
void StageObject::set__orientation(String* value) {
  coreplayer::ViewClient* client = viewClient();
  if (client == nullptr || value == nullptr) return;
  // The converted string belongs to this local, so the pointer given to the client is valid only
  // during the call.
  const TempUtf8String name(value);
  client->setOrientation(name.c_str());
}

// As with the orientation, checking the name is left to the compiled entry point, and a null value
// is ignored.
void StageObject::set__aspectRatio(String* value) {
  coreplayer::ViewClient* client = viewClient();
  if (client == nullptr || value == nullptr) return;
  const TempUtf8String name(value);
  client->setAspectRatio(name.c_str());
}

String* StageObject::get_deviceOrientation() {
  coreplayer::ViewClient* client = viewClient();
  const char* name = client != nullptr ? client->getDeviceOrientation() : nullptr;
  return name != nullptr ? playerCore()->newStringLatin1(name) : nullptr;
}

bool StageObject::get_autoOrients() {
  coreplayer::ViewClient* client = viewClient();
  return client != nullptr && client->getAutoOrients();
}

WindowObject* StageObject::get__nativeWindow() {
  requireOwnerPermissions();
  return static_cast<WindowObject*>(m_nativeWindow.get());
}

// ---- focus ----

InteractiveObject* StageObject::get_focus() {
  // A caller without access to the focused object gets null and no error, the same answer as for
  // no focus. isFocusInaccessible tells the two cases apart.
  DisplayList* displayList = stageDisplayList();
  DisplayObject* focused = displayList != nullptr ? DisplayObject::of(displayList->m_focusObject) : nullptr;
  if (focused == nullptr) return nullptr;
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  if (!stageMayAccess(caller, focused->securityContext())) return nullptr;
  // A focused object that is not an InteractiveObject also reads as null.
  return dynamic_cast<InteractiveObject*>(focused);
}

void StageObject::_assignFocus(InteractiveObject* objectToFocus, String* direction) {
  DisplayList* displayList = stageDisplayList();
  if (displayList == nullptr) return;
  SObject* target = objectToFocus != nullptr ? objectToFocus->node() : nullptr;
  // An object off this stage does not take its focus: the stage would name
  // it where nothing clears it when it is destroyed.
  const bool takesFocus = target == nullptr || target->getDisplayList() == displayList;
  // The old focus is saved here because the events below need it after the field has been
  // overwritten.
  SObject* old = displayList->m_focusObject;
  // A null target clears the focus. Giving the focus to the object that already has it skips the
  // redraw and the events, but the flag update at the end still runs.
  if (takesFocus && old != target) {
    if (!rectIsEmpty(displayList->m_focusRectBounds)) {
      // The old rectangle has to be invalidated before it is emptied, or its area would be lost
      // and the drawn outline could stay on screen.
      displayList->invalidateRect(displayList->m_focusRectBounds);
      rectSetEmpty(displayList->m_focusRectBounds);
    }
    // The new focus is in place before either event goes out, so a listener that reads the stage's
    // focus sees the new object.
    displayList->m_focusObject = target;
    auto* oldObject = dynamic_cast<InteractiveObject*>(DisplayObject::of(old));
    auto* newObject = dynamic_cast<InteractiveObject*>(DisplayObject::of(target));
    PlayerDudCore* core = playerCore();
    // focusOut goes to the old object first, naming the new one as related; focusIn then names the
    // old one. Only focusIn carries the direction.
    if (oldObject != nullptr)
      static_cast<void>(oldObject->dispatchFocusEvent(core->internConstantString("focusOut"), true, false, newObject, 0,
                                                      nullptr));
    if (newObject != nullptr)
      static_cast<void>(newObject->dispatchFocusEvent(core->internConstantString("focusIn"), true, false, oldObject, 0,
                                                      direction));
  }
  CorePlayer* player = corePlayer();
  // Bit 2 is added only when bit 1 is already set, whether or not the focus has moved.
  if (player != nullptr && (player->m_focusFlags & 1) != 0) player->m_focusFlags |= 2;
}

bool StageObject::isFocusInaccessible() {
  DisplayList* displayList = stageDisplayList();
  DisplayObject* focused = displayList != nullptr ? DisplayObject::of(displayList->m_focusObject) : nullptr;
  // No focus counts as accessible, so true means that an object has the focus and get_focus is
  // hiding it.
  if (focused == nullptr) return false;
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  return !stageMayAccess(caller, focused->securityContext());
}

// ---- children ----

void StageObject::checkStageChild(DisplayObject* child, const char* operation) {
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  ScriptSecurityContext* creator = child->securityContext();
  // This is stricter than stageMayAccess: a child without a context is refused unless the caller
  // has none either.
  if (caller == creator || (caller != nullptr && creator != nullptr && caller->canAccess(creator, false))) return;
  PlayerDudCore* core = playerCore();
  // The message takes the operation's name, the caller's URL and the child's URL, in that order; a
  // missing URL appears as an empty string.
  core->throwPlayerError(playerToplevel()->securityErrorClass(), 2047, stageMessage(core, operation),
                         stageMessage(core, caller != nullptr ? caller->url() : nullptr),
                         stageMessage(core, creator != nullptr ? creator->url() : nullptr));
}

DisplayObject* StageObject::removeChildAt(std::int32_t index) {
  DisplayObject* child = childAt(index);
  if (child == nullptr) return nullptr;
  // The child is checked before the container acts, so a refusal leaves it on the stage. An index
  // without a child has already returned null.
  checkStageChild(child, "Stage.removeChildAt");
  return ContainerObject::removeChildAt(index);
}

// Both children are checked before anything moves, so a refusal over the second leaves the order
// untouched. If either index has no child, nothing is swapped, but a child found at the other
// index is still checked.
void StageObject::swapChildrenAt(std::int32_t index1, std::int32_t index2) {
  DisplayObject* first = childAt(index1);
  if (first != nullptr) checkStageChild(first, "Stage.swapChildrenAt");
  DisplayObject* second = childAt(index2);
  if (second != nullptr) checkStageChild(second, "Stage.swapChildrenAt");
  if (first == nullptr || second == nullptr) return;
  ContainerObject::swapChildrenAt(index1, index2);
}

// ---- inert members ----

String* StageObject::get_simulatedDisplayState() {
  // Even these members with fixed answers require owner access, so a caller without it gets the
  // security error and not the value.
  requireOwnerPermissions();
  return nullptr;
}

std::uint32_t StageObject::get_simulatedFullScreenWidth() {
  requireOwnerPermissions();
  return kSimulatedWidth;
}

std::uint32_t StageObject::get_simulatedFullScreenHeight() {
  requireOwnerPermissions();
  return kSimulatedHeight;
}

RectangleObject* StageObject::get_simulatedFullScreenSourceRect() {
  requireOwnerPermissions();
  // A new Rectangle is made on each call, so a script that alters one does not affect later reads.
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(0, 0, kSimulatedWidth, kSimulatedHeight));
}

// ---- class object ----

ScriptObject* StageClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  // Both checks come before the allocation, so an error from either leaves no half-made stage
  // behind.
  playerCore()->checkInstantiable(toplevel(), traits());
  DisplayObject::checkAbstractBase(ivtable, StageObject::kPlayerClassId);
  return new (allocScriptObject(ivtable, sizeof(StageObject))) StageObject(ivtable, prototype, context);
}

}  // namespace zemplar
