// older/natives/stage_natives.cpp
#include "older/natives/stage_natives.h"

#include <cstdint>
#include <string>

#include "older/natives/clip_conversions.h"
#include "older/object/script_object.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/ime_handler.h"
#include "player/core/player_view.h"
#include "player/core/script_security_context.h"
#include "player/core/url_request.h"
#include "player/core/view_client.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"

namespace {

// The stage flag word: scale mode in the low four bits, then alignment.
constexpr std::uint32_t kStageScaleModeMask = 0x0F;
// The four alignment bits sit directly above the scale mode, so either half of the low byte can be
// replaced without touching the other.
constexpr std::uint32_t kStageAlignMask = 0xF0;
// Pairs a letter of the script's alignment string with its bit in the flag word; the four bits
// together make up kStageAlignMask, so a new entry would need a wider mask as well.
struct StageAlignLetter {
  char letter;
  std::uint32_t bit;
};
// In the order a read lists them.
constexpr StageAlignLetter kStageAlignLetters[] = {{'L', 0x10}, {'T', 0x40}, {'R', 0x20}, {'B', 0x80}};
// Mode names in the order a write compares them; their index + 1 is the mode.
constexpr const char* kStageScaleModes[] = {"noBorder", "exactFit", "noScale"};
// The stage relayout a change of scale mode or alignment asks for.
constexpr std::int32_t kStageRelayout = 2;

// The display list of the calling timeline, else the player's main one
// when a security context runs code; null with neither. Looked up after
// arguments are converted: their script may remove the calling clip.
DisplayList* stageDisplayListOf(CorePlayer& player, const NativeCallInfo& call) {
  // A calling thread whose root has no display list is not a failure: the lookup falls through to
  // the player's main list below.
  if (call.thread != nullptr) {
    if (SObject* root = call.thread->rootObject())
      if (DisplayList* displayList = root->getDisplayList()) return displayList;
  }
  if (player.m_currentSecurityContext == nullptr) return nullptr;
  return static_cast<DisplayList*>(player.m_displayList);
}

// Accepts null and yields null when the list, its view or the view's client is absent, so callers
// can pass a lookup result straight in and test once.
coreplayer::ViewClient* stageViewClient(DisplayList* displayList) {
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  return view != nullptr ? view->client() : nullptr;
}

void setStageString(CorePlayer& player, NativeCallInfo& call, const char* text) {
  call.result.setString(player, text, player.getSwfVersion());
}

// Returns the table index plus one: "exactFit" is at index 1 and gives mode 2. Zero stands for
// "showAll", which is missing from the table, so an unknown name also selects that mode.
std::uint32_t scaleModeOfName(const char* name) {
  for (std::uint32_t i = 0; i < std::size(kStageScaleModes); ++i)
    if (equalsIgnoreCase(name, kStageScaleModes[i])) return i + 1;
  return 0;
}

// Letters may come in either case, in any order and repeated, and other characters are skipped:
// "tl" gives 0x40 | 0x10 = 0x50. Text without a known letter gives 0, which clears the alignment.
std::uint32_t alignBitsOfText(const char* text) {
  std::uint32_t bits = 0;
  for (const char* c = text; *c != 0; ++c) {
    const char upper = *c >= 'a' && *c <= 'z' ? char(*c - 'a' + 'A') : *c;
    for (const StageAlignLetter& a : kStageAlignLetters)
      if (upper == a.letter) bits |= a.bit;
  }
  return bits;
}

void readScaleMode(CorePlayer& player, NativeCallInfo& call, DisplayList& displayList) {
  // Indexed by the mode itself, so its order must stay one step behind kStageScaleModes: entry 0
  // here is the default that the write table leaves out.
  static constexpr const char* kNames[] = {"showAll", "noBorder", "exactFit", "noScale"};
  const std::uint32_t mode = displayList.stageFlags() & kStageScaleModeMask;
  // Four bits can hold values up to 15 but names exist for 0 to 3; the bound check makes the rest
  // read as an empty string.
  setStageString(player, call, mode < std::size(kNames) ? kNames[mode] : "");
}

void writeScaleMode(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  std::uint32_t mode;
  {
    // The block ends the converted text's life before the display list is looked up; just the
    // numeric mode is carried out of it. An argument with no text leaves the stage as it was.
    ArgumentText name(player, call.argv[0]);
    if (name.get() == nullptr) return;
    mode = scaleModeOfName(name.get());
  }
  DisplayList* displayList = stageDisplayListOf(player, call);
  // Setting the mode already in force returns here, so it causes no relayout.
  if (displayList == nullptr || (displayList->stageFlags() & kStageScaleModeMask) == mode) return;
  // Replaces the low four bits and keeps the rest of the word: 0x51 with mode 3 becomes 0x53.
  displayList->setStageFlags((displayList->stageFlags() & ~kStageScaleModeMask) | mode);
  displayList->updateLayout(kStageRelayout);
}

void readAlignment(CorePlayer& player, NativeCallInfo& call, DisplayList& displayList) {
  std::string letters;
  // The result follows the table's order, not the order written: a stage set with "tl" reads back
  // as "LT".
  for (const StageAlignLetter& a : kStageAlignLetters)
    if (displayList.stageFlags() & a.bit) letters += a.letter;
  setStageString(player, call, letters.c_str());
}

void writeAlignment(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  std::uint32_t bits;
  {
    ArgumentText text(player, call.argv[0]);
    if (text.get() == nullptr) return;
    bits = alignBitsOfText(text.get());
  }
  DisplayList* displayList = stageDisplayListOf(player, call);
  // Compares alignment bits alone, so an unchanged alignment skips the relayout. Otherwise flags
  // 0x53 with "B" become 0x03 | 0x80 = 0x83.
  if (displayList == nullptr || (displayList->stageFlags() & kStageAlignMask) == bits) return;
  // The flag word keeps only the scale mode besides the new alignment.
  displayList->setStageFlags((displayList->stageFlags() & kStageScaleModeMask) | bits);
  displayList->updateLayout(kStageRelayout);
}

void writeContextMenu(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  const bool show = player.toBoolean(call.argv[0]);
  DisplayList* displayList = stageDisplayListOf(player, call);
  // The command below is sent on a real change and not for a repeated value.
  if (displayList == nullptr || displayList->m_showDefaultContextMenu == show) return;
  displayList->m_showDefaultContextMenu = show;
  player.handleSXCommandWithArguments("SXCommand:showmenu", show ? "true" : "false");
}

// "fullScreen" asks the view to enter full screen, "normal" to leave it;
// other names do nothing. Entering needs the player's full-screen
// permission, a context the restrictions let go full screen and, as for
// the newer model's Stage, a user event being handled unless the context
// is privileged: content may not take the screen by itself.
void writeDisplayState(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  // Holds a copy because the converted text ends with the block, while the name is still compared
  // after it.
  std::string state;
  {
    ArgumentText text(player, call.argv[0]);
    if (text.get() == nullptr) return;
    state = text.get();
  }
  const bool enter = equalsIgnoreCase(state.c_str(), "fullScreen");
  if (!enter && !equalsIgnoreCase(state.c_str(), "normal")) return;
  // The display list is found after the conversion, which may run script.
  coreplayer::ViewClient* client = stageViewClient(stageDisplayListOf(player, call));
  if (client == nullptr) return;
  // The permission checks guard entering alone; a request for "normal" goes straight to the
  // client.
  if (enter) {
    ScriptSecurityContext* context = player.m_currentSecurityContext;
    if (!player.m_fullScreenAllowed || (player.m_globals != nullptr && player.m_globals->isFullScreenDisabled(context)))
      return;
    // Any one of the three conditions is enough. A null context fails the first, but the other two
    // can still grant the request.
    const bool granted = (context != nullptr && context->isPrivilegedOrApplication()) ||
                         player.m_userEventInProgress || URLRequest::playerGrantsPrivilege(player);
    if (!granted) return;
  }
  client->setFullScreen(enter, false);
}

void readSourceRect(CorePlayer& player, NativeCallInfo& call) {
  const SRECT& r = player.m_fullScreenSourceRect;
  // An empty stored rectangle means none is set, and script sees null instead of an object with
  // four numbers.
  if (rectIsEmpty(r)) return call.result.setNull();
  call.result.setNewObject(player);
  auto* out = dynamic_cast<ScriptObject*>(call.result.object());
  if (out == nullptr) return;
  out->setNumberMember("xMin", r.xmin);
  out->setNumberMember("xMax", r.xmax);
  out->setNumberMember("yMin", r.ymin);
  out->setNumberMember("yMax", r.ymax);
}

void writeSourceRect(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  SRECT rect;
  // Starting empty matters because the read's outcome is ignored below: if the argument supplies
  // nothing, the empty rectangle is stored and a later read gives null.
  rectSetEmpty(rect);
  static_cast<void>(readScriptRectangle(player, call.argv[0], rect));
  // Read after the members' conversions, which may run script.
  coreplayer::ViewClient* client = stageViewClient(stageDisplayListOf(player, call));
  // The rectangle cannot be changed while the view is full screen. With no client at all the write
  // still goes through.
  if (client != nullptr && client->isFullScreen()) return;
  // Reversed edges on either axis, such as xmin 200 with xmax 100, turn the whole rectangle empty
  // instead of being swapped.
  if (rect.xmin > rect.xmax || rect.ymin > rect.ymax) rectSetEmpty(rect);
  player.m_fullScreenSourceRect = rect;
}

void readScreenSize(CorePlayer& player, NativeCallInfo& call, bool height) {
  std::int32_t width = 0, tall = 0;
  player.getMainScreenSize(width, tall);
  call.result.setDouble(height ? tall : width, player);
}

}  // namespace

// Dispatches in two stages: writes run first and find the display list themselves, then the
// remaining indices share one lookup. An index in neither switch leaves the result untouched.
void stageNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  const std::int32_t index = call.methodIndex;
  // Writes look the display list up themselves, after their conversions.
  switch (index) {
    case 2:
      return writeScaleMode(*player, call);
    case 4:
      return writeAlignment(*player, call);
    case 10:
      return writeContextMenu(*player, call);
    case 12:
      return writeDisplayState(*player, call);
    case 101:
      return writeSourceRect(*player, call);
    default:
      break;
  }
  DisplayList* displayList = stageDisplayListOf(*player, call);
  // Without a display list the reads set no result, and this includes indices 100 to 106, whose
  // answers do not come from the list.
  if (displayList == nullptr) return;
  switch (index) {
    case 1:
      return readScaleMode(*player, call, *displayList);
    case 3:
      return readAlignment(*player, call, *displayList);
    case 5:
      return call.result.setDouble(displayList->stageWidth(), *player);
    case 7:
      return call.result.setDouble(displayList->stageHeight(), *player);
    case 9:
      return call.result.setBoolean(displayList->m_showDefaultContextMenu);
    case 11: {
      // A null client is tolerated here: with a view but no client the state reads "normal", while
      // with no view no result is set.
      coreplayer::ViewClient* client = stageViewClient(displayList);
      if (displayList->coreView() == nullptr) return;
      return setStageString(*player, call, client != nullptr && client->isFullScreen() ? "fullScreen" : "normal");
    }
    case 100:
      return readSourceRect(*player, call);
    // The flag picks the height, so 102 answers with the height and 104 with the width.
    case 102:
      return readScreenSize(*player, call, true);
    case 104:
      return readScreenSize(*player, call, false);
    case 106:
      // No display context of this platform reports the capability.
      return call.result.setBoolean(0);
    default:
      return;
  }
}

// Dispatches the input method calls by index. The player may have no handler, so each case tests
// for it and answers false, or "UNKNOWN" for the conversion mode.
void inputMethodNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  IMEHandler* ime = player->m_imeHandler;
  const bool hasArgument = call.argc >= 1;
  const ScriptAtom argument = hasArgument ? call.argv[0].unwrapped() : ScriptAtom();
  // Strings are required as they are: a number or object is refused, not converted, so cases 3 and
  // 4 answer false for it.
  const bool stringArgument =
      hasArgument && (argument.kind() == ScriptAtom::kString || argument.kind() == ScriptAtom::kInternedString);
  switch (call.methodIndex) {
    case 0:
      return call.result.setBoolean(ime != nullptr && ime->getEnabled());
    case 1:
      // The tests run left to right, so the handler is called just for a real boolean; its own
      // answer then becomes the result.
      return call.result.setBoolean(hasArgument && argument.kind() == ScriptAtom::kBoolean && ime != nullptr &&
                                    ime->setEnabled(argument.booleanValue()));
    case 2:
      return setStageString(*player, call, ime != nullptr ? ime->getConversionMode() : "UNKNOWN");
    case 3: {
      if (!stringArgument || ime == nullptr) return call.result.setBoolean(0);
      ArgumentText mode(*player, argument);
      return call.result.setBoolean(mode.get() != nullptr && ime->setConversionMode(mode.get()));
    }
    case 4: {
      // Uses the player's main display list, not the calling timeline's as the stage functions do.
      // Composition text is passed on only if that list's view has an input method client to
      // receive it.
      DisplayList* displayList = static_cast<DisplayList*>(player->m_displayList);
      coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
      const bool compositionTarget = view != nullptr && view->imeClient() != nullptr;
      if (!stringArgument || !compositionTarget || ime == nullptr) return call.result.setBoolean(0);
      ArgumentText text(*player, argument);
      return call.result.setBoolean(text.get() != nullptr && ime->setCompositionString(text.get()));
    }
    case 5:
      return call.result.setBoolean(ime != nullptr && ime->doConversion());
    default:
      return;
  }
}
