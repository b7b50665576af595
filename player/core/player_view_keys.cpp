// player/core/player_view_keys.cpp: the view's key entries and input-method
// composition. The entries check the player's state and take the entry
// guard; what a key does on the stage is the display list's.
#include <memory>

#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"

namespace coreplayer {

namespace {

// Clears the player's in-input-handler flag on every way out.
struct InputHandlerScope {
  explicit InputHandlerScope(CorePlayer& player) : player(player) {}
  ~InputHandlerScope() { player.m_inInputHandler = false; }
  CorePlayer& player;
};

// The key that takes the player out of full screen (Escape).
constexpr std::int32_t kFullScreenExitKey = SpraxKey::kEscape;

}  // namespace

bool View::onKeyDown(const SpraxKey& key, bool* suppressOut) {
  // Set to true up front, so each refused key down reports itself as suppressed; only a completed
  // guard run replaces it with the listener's answer.
  if (suppressOut != nullptr) *suppressOut = true;
  m_suppressNextPress = false;
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr) return false;
  // The scope must exist before the flag is set, so that every return below clears it again. On a
  // key down the flag is raised for Enter alone, while onKeyUp raises it for every key.
  InputHandlerScope scope(*player);
  player->m_inInputHandler = key.keyValue == SpraxKey::kEnter;
  // Counted before the pause and block checks, as onKeyUp also counts down before its own. A key
  // pressed during a pause and released after it thus goes from 0 to 1 and back to 0.
  ++m_keyDownCount;
  if (player->m_paused || player->m_inputBlocked || player->hasCorruptContent() || displayList == nullptr)
    return false;
  bool result = false;
  bool suppress = false;
  if (!PlayerEntryGuard::run(player, [&] { result = displayList->viewKeyDown(*this, key, suppress); })) return false;
  // Stored only after the guard ran, for the onKeyPress that follows; a refused key down leaves
  // the flag false, as reset at the top.
  m_suppressNextPress = suppress;
  if (suppressOut != nullptr) *suppressOut = suppress;
  return result;
}

bool View::onKeyUp(const SpraxKey& key) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr) return false;
  bool result = false;
  const bool ran = PlayerEntryGuard::run(player, [&] {
    // With a count of 0, SWF 8 content returns here and the count stays 0, while SWF 7 content
    // goes on, drops it to -1 and still gets its key up.
    if (player->getSwfVersion() >= 8 && m_keyDownCount == 0) return;
    InputHandlerScope scope(*player);
    player->m_inInputHandler = true;
    --m_keyDownCount;
    if (player->m_paused || player->m_inputBlocked || player->hasCorruptContent() || displayList == nullptr) return;
    result = displayList->viewKeyUp(*this, key);
  });
  return ran && result;
}

bool View::onKeyPress(const SpraxKey& key, bool force, std::int32_t* wrapOut) {
  if (m_suppressNextPress) {
    // The flag is used up by one press even when that press is forced, so a prevented key down
    // cannot swallow a later key.
    m_suppressNextPress = false;
    if (!force) return false;
  }
  // Tested before the pause and block checks, so Escape leaves full screen even while the player
  // is paused or blocks input. The key is consumed and does not reach the display list.
  if (key.keyValue == kFullScreenExitKey && m_client != nullptr && m_client->isFullScreen()) {
    m_client->setFullScreen(false, false);
    return true;
  }
  if (wrapOut != nullptr) *wrapOut = 0;
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || player->m_paused || player->m_inputBlocked || displayList == nullptr) return false;
  bool result = false;
  if (!PlayerEntryGuard::run(player, [&] { result = displayList->viewKeyPress(*this, key, wrapOut); })) return false;
  return result;
}

std::u16string& View::getCompositionString() {
  if (m_compositionString == nullptr) m_compositionString = std::make_unique<std::u16string>();
  return *m_compositionString;
}

void View::endComposition(bool confirm) {
  if (m_compositionBusy || m_client == nullptr || m_client->isCompositionActive()) return;
  // The view confirms the text itself when the platform did not, and also when a script object
  // holds the composition, whatever the platform answered.
  if (!m_client->endComposition(confirm) || m_imeClient != nullptr) confirmComposition(confirm);
}

void View::confirmComposition(bool confirm) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  const bool ran = PlayerEntryGuard::run(player, [&] {
    const std::u16string& text = getCompositionString();
    if (displayList != nullptr)
      displayList->viewConfirmComposition(*this, text.data(), std::int32_t(text.size()), confirm);
  });
  // If the guard refuses, the text and its clauses are kept, since nothing has received them yet.
  // They are dropped only after delivery, because the list reads the string's own buffer.
  if (!ran) return;
  m_compositionClauses.clear();
  m_compositionString.reset();
}

}  // namespace coreplayer
