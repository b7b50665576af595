// player/core/player_window.cpp: the window base: options, bounds helpers and
// the activation entry.
#include "player/core/player_window.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_view.h"
#include "vm/core/script_object.h"

namespace coreplayer {

namespace {

// A name's position in its table is the value stored in WindowInitOptions, so reordering entries
// changes what stored options mean. For example, "utility" is 2 in both tables.
constexpr const char* kWindowTypeNames[] = {"normal", "lightweight", "utility", "modal"};
constexpr const char* kSystemChromeNames[] = {"standard", "alternate", "utility", "none"};

// The array reference fixes the table size at 4, matching the loop bound. The match is exact and
// case-sensitive, and a null name gives the same empty answer as an unknown one.
std::optional<std::int32_t> windowOptionIndex(const char* const (&names)[4], const char* name) {
  if (name == nullptr) return std::nullopt;
  for (std::int32_t i = 0; i < 4; ++i) {
    if (std::strcmp(names[i], name) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> windowTypeFromName(const char* name) { return windowOptionIndex(kWindowTypeNames, name); }

// A modal window reads back as lightweight.
const char* windowTypeName(std::int32_t type) {
  if (type == 3) return kWindowTypeNames[1];
  // An out-of-range type gives null here, unlike systemChromeName, which falls back to its first
  // entry.
  return type >= 0 && type < 3 ? kWindowTypeNames[type] : nullptr;
}

std::optional<std::int32_t> systemChromeFromName(const char* name) {
  return windowOptionIndex(kSystemChromeNames, name);
}

const char* systemChromeName(std::int32_t chrome) {
  return chrome >= 1 && chrome < 4 ? kSystemChromeNames[chrome] : kSystemChromeNames[0];
}

Window::Window(CorePlayer* player, View* view, std::intptr_t creatorWord)
    : m_player(player), m_view(view), m_creatorWord(creatorWord) {
  // Registers the address of the member, not its value, so that the player can clear this pointer
  // when it goes first. The destructor takes the same address back.
  if (m_player != nullptr) m_player->addReferrer(&m_player);
}

Window::~Window() {
  // Nothing keeps pointing at the window once it is gone. (A collector that
  // is being destroyed finalizes in no order: the view may be gone already.)
  View* view = m_view.get();
  // isDestroying is tested before the view is dereferenced. The last test leaves a view alone that
  // has since been given another window.
  if (view != nullptr && !Vxgc::GC::getGC(this)->isDestroying() && view->window() == this) view->setWindow(nullptr);
  if (m_player != nullptr) {
    if (m_player->getActiveWindow() == this) m_player->setActiveWindow(nullptr);
    if (m_player->getWindow() == this) m_player->setWindow(nullptr);
    // Has to happen while m_player is still set, because the registered address lies inside this
    // object and ends with it.
    m_player->removeReferrer(&m_player);
  }
  m_player = nullptr;
  m_creatorWord = 0;
  m_value = 0;
  m_flag = false;
  m_menu.clear();
  m_scriptObject.clear();
  m_view.clear();
  static_cast<WindowInitOptions&>(*this) = WindowInitOptions{};
}

void Window::setScriptObject(zemplar::ScriptObject* object) { m_scriptObject = object; }

// ---- bounds ----

void Window::setX(std::int32_t x) {
  updateBounds([x](SRECT& bounds) {
    // The right edge is computed first, from the old left edge. With edges 10 and 110 and x = 50,
    // xmax becomes 150 and then xmin 50; the other order would leave xmax at 110.
    bounds.xmax = x + (bounds.xmax - bounds.xmin);
    bounds.xmin = x;
  });
}

void Window::setY(std::int32_t y) {
  updateBounds([y](SRECT& bounds) {
    bounds.ymax = y + (bounds.ymax - bounds.ymin);
    bounds.ymin = y;
  });
}

void Window::setWidth(std::int32_t width) {
  updateBounds([width](SRECT& bounds) { bounds.xmax = bounds.xmin + width; });
}

void Window::setHeight(std::int32_t height) {
  updateBounds([height](SRECT& bounds) { bounds.ymax = bounds.ymin + height; });
}

// ---- activation ----

void Window::activate(bool active) {
  if (m_player == nullptr) return;
  // The guard may abort the player, which clears m_player.
  static_cast<void>(PlayerEntryGuard::run(m_player, [this, active] { activateEntered(active); }));
}

void Window::activateEntered(bool active) {
  CorePlayer& player = *m_player;
  // Set for a deactivation too, so the script's handlers run with this window as the active one;
  // the last line clears it again.
  player.setActiveWindow(this);
  if (player.scriptEngine() != nullptr) player.scriptEngine()->windowEvent(m_scriptObject.get(), active);
  notifyActivation(active, true);
  if (active) return;
  View* view = m_view.get();
  if (view != nullptr && view->displayList() != nullptr) view->displayList()->saveLastPointerState();
  // m_player is read again instead of using the reference, since the event or the notification may
  // have cleared it. If another window became active meanwhile, that one stays.
  if (m_player != nullptr && m_player->getActiveWindow() == this) m_player->setActiveWindow(nullptr);
}

}  // namespace coreplayer
