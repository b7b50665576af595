// platform/ios/player/zr_player_host.cpp: what the player asks of the host:
// the "SXCommand:" host commands, opening a URL outside the application, and
// the description of the device for the capabilities query string. URLs go
// to the application object, which records them; nothing here runs a
// program or a shell.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/host_application.h"
#include "platform/host/host_screen.h"
#include "platform/host/locale_parts.h"
#include "player/core/url_request.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_window.h"
#include "player/core/player_view.h"
#include "player/display/display_list.h"
#include "platform/ios/services/resource_manager.h"
#include "platform/ios/services/zr_media_manager.h"
#include "player/core/number_text.h"

namespace {

// Answers the player's requests to its host: prefixed commands, URLs for the host application,
// device and screen facts, localized strings, the media manager and the native window. The device
// facts go out in two forms, a query string and members of a script object, which both draw on
// getOSString, getLanguageCode and getPreferredLanguages. The window functions share m_windowView
// and m_nativeWindow; the player holds one counted reference on each from newNativeWindow until
// releaseNativeWindow.
constexpr const char* kZRCommandPrefix = "SXCommand:";

bool zrIsUrlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The result tells whether the URL was taken as a command: false for null, another prefix, quit
// and exec, true for every other word. Prefix and word are compared without regard to case.
bool ZRPlayer::handleSXCommand(const char* url, const char* arguments) {
  const std::size_t prefixLength = std::strlen(kZRCommandPrefix);
  if (url == nullptr || strncasecmp(url, kZRCommandPrefix, prefixLength) != 0) return false;
  const char* command = url + prefixLength;
  if (strcasecmp(command, "quit") == 0) return false;
  if (strcasecmp(command, "exec") == 0) return false;  // nothing is executed on this platform
  if (strcasecmp(command, "allowscale") == 0) {
    // Text that parses as true selects mode 0, other text mode 3. The choice stays in
    // m_stageScaleMode even when there is no stage to apply it to.
    m_stageScaleMode = parseBooleanText(arguments) ? 0 : 3;
    applyStageScaleMode();
    return true;
  }
  if (strcasecmp(command, "showmenu") == 0) {
    m_showMenu = parseBooleanText(arguments);
    return true;
  }
  // "fullscreen" (full screen is not available), "trapAllKeys" and any
  // other word are accepted and change nothing.
  return true;
}

// The stage's scale mode is the low four bits of its flags; a change lays
// the stage out again.
void ZRPlayer::applyStageScaleMode() {
  auto* stage = dynamic_cast<DisplayList*>(m_displayList);
  if (stage == nullptr) return;
  constexpr std::uint32_t kScaleModeMask = 0xF;
  // Only the low four bits are replaced: flags 0x25 with mode 3 become 0x23, so the stage's other
  // flags survive.
  const std::uint32_t flags = (stage->stageFlags() & ~kScaleModeMask) | std::uint32_t(m_stageScaleMode);
  // Setting the same mode again must not cost a new layout.
  if (flags == stage->stageFlags()) return;
  stage->setStageFlags(flags);
  stage->updateLayout(2);
}

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  // The size test has to come first: with a shorter text the subtraction would wrap around and
  // substr would throw. An empty end matches every text.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// A null variables pointer means a plain URL. An empty string is not the same: every text ends
// with it, so the call returns false and opens nothing, which is why openInBrowser passes null for
// empty data.
bool ZRPlayer::openURLInBrowser(const char* url, const std::string* variables) {
  if (url == nullptr) return false;
  while (zrIsUrlBlank(*url)) ++url;
  std::string target = url;
  if (variables != nullptr) {
    // A URL that already ends with its variables has no target.
    if (endsWith(target, *variables)) return false;
    target += '?';
    // The variables are binary data: all of them go, a NUL byte escaped so
    // that no reader of the URL as a C string stops there.
    for (const char c : *variables) {
      if (c == '\0') {
        target += "%00";
      } else {
        target += c;
      }
    }
  }
  HostApplication* application = HostApplication::sharedApplication();
  return application != nullptr && application->openURL(target);
}

// The post data goes along as query text, and the outcome of the opening is dropped.
void ZRPlayer::openInBrowser(URLRequest& request) {
  if (!request.m_url) return;
  const char* url = request.m_url->c_str();
  const std::string variables(request.m_postData.begin(), request.m_postData.end());
  // openURLInBrowser refuses a URL that already ends with its variables, so such data is passed as
  // null and the URL opens as it stands: a.html?x=1 with the data x=1 is opened unchanged, while
  // a.html becomes a.html?x=1.
  const bool endsWithData = !variables.empty() && endsWith(url, variables);
  static_cast<void>(openURLInBrowser(url, variables.empty() || endsWithData ? nullptr : &variables));
}

SpraxString ZRPlayer::getOSString(bool escaped) const {
  const std::string name = HostDevice::systemName();
  const std::string version = HostDevice::systemVersion();
  std::string text = name;
  // The space is added only between two present parts, so a missing name or version leaves none at
  // either end.
  if (!name.empty() && !version.empty()) text += " ";
  text += version;
  SpraxString out(text.c_str());
  if (!escaped) return out;
  // The encoded buffer belongs to this method and is freed only after result has been built from
  // it. A null buffer gives an empty string.
  char* encoded = percentEncodeUTF8(out, true);
  SpraxString result(encoded != nullptr ? encoded : "");
  Vxgc::systemFreeIfSet(encoded);
  return result;
}

void ZRPlayer::getServerString(SpraxString& out) const {
  const HostScreen screen = HostScreen::mainScreen();
  const SpraxString os = getOSString(true);
  // The text %20 is passed as an argument because a percent sign inside the format would start a
  // conversion; M thus reads Apple%20iPhone. The system name is asked for escaped so that a space
  // in it cannot break the query.
  out.format("&M=%s%s%s&R=%dx%d&COL=%s&AR=%s&OS=%s&L=%s", "Apple", "%20", "iPhone",
             vmpi::armToInt32(screen.applicationFrame.width), vmpi::armToInt32(screen.applicationFrame.height),
             "color", "1.0", os.c_str() != nullptr ? os.c_str() : "", getLanguageCode());
  out.appendFormat("&LS=%s", getPreferredLanguages().c_str());
}

void ZRPlayer::addScreenCapabilities(ScriptObjectBase* object, std::int32_t swfVersion) {
  if (object == nullptr) return;
  auto setMember = [&](const char* name, const ScriptAtom& value) {
    object->setMember(names().constant(name), value, 0);
  };
  auto setNumber = [&](const char* name, double number) {
    ScriptAtom value;
    value.setDouble(number, *this);
    setMember(name, value);
  };
  auto setString = [&](const char* name, const char* text) {
    ScriptAtom value;
    newStringAtom(value, text);
    setMember(name, value);
  };
  const HostScreen screen = HostScreen::mainScreen();
  setNumber("screenResolutionX", screen.applicationFrame.width);
  setNumber("screenResolutionY", screen.applicationFrame.height);
  setNumber("pixelAspectRatio", 1.0);
  // One side above its limit is enough: a 768 x 1024 mode reports 132, while a 320 x 480 mode, or
  // no current mode, reports 163.
  const bool largeMode = screen.hasCurrentMode && (screen.modeHeight > 480 || screen.modeWidth > 320);
  setNumber("screenDPI", largeMode ? 132 : 163);
  const SpraxString os = getOSString(false);
  setString("os", os.c_str() != nullptr ? os.c_str() : "");
  setString("screenColor", "color");
  setString("language", getLanguageCode());
  // The preferred languages as an array of strings, empty pieces left out.
  ScriptObjectBase* languages = newArrayObject();
  if (languages != nullptr) {
    const std::string list = getPreferredLanguages();
    std::size_t start = 0;
    // For "en;;de" the pieces are 0 to 2, the empty 3 to 3, which is skipped, and 4 to 6; start
    // then becomes 7, past the size, and the loop ends. An empty list leaves an empty array.
    while (start <= list.size()) {
      std::size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) {
        ScriptAtom item;
        newStringAtom(item, list.substr(start, end - start).c_str());
        languages->appendElement(item);
      }
      start = end + 1;
    }
    ScriptAtom value;
    value.setObject(languages);
    setMember("languages", value);
  }
  setString("cpuArchitecture", "arm");
  // The limit is exclusive: version 8 still gets the second string.
  setString("manufacturer", swfVersion > 8 ? "Quarn iPhone OS" : "Dorvantine iPhone OS");
  setMember("hasIME", ScriptAtom(false));
  setMember("supports64BitProcesses", ScriptAtom(false));
  setMember("supports32BitProcesses", ScriptAtom(true));
}

void ZRPlayer::getMainScreenSize(std::int32_t& width, std::int32_t& height) const {
  ::getMainScreenSize(width, height);
}

// Measures the whole screen's bounds, whereas the capabilities above report the application frame.
void getMainScreenSize(std::int32_t& width, std::int32_t& height) {
  const HostScreen screen = HostScreen::mainScreen();
  width = vmpi::armToInt32(screen.bounds.width);
  height = vmpi::armToInt32(screen.bounds.height);
}

std::string ZRPlayer::userInterfaceString(const std::string& key) {
  rsc::ResourceManager* resources = rsc::ResourceManager::getInstance();
  return resources != nullptr ? resources->getString(key) : std::string();
}

MediaManager* ZRPlayer::createMediaManager() { return new PlatformMediaManager(this); }

// ---- the window ----

ZRWindow* ZRPlayer::newNativeWindow(ZRStageViewLink* stageView, RunLoop* runLoop) {
  // The old window and view go first, since the assignments below would overwrite their pointers
  // while the references were still held.
  releaseNativeWindow();
  if (m_displayList != nullptr) {
    m_windowView = new (m_gc) coreplayer::View(this, m_displayList);
    // This is the player's own reference, matched by the decrementRef in releaseNativeWindow.
    m_windowView->incrementRef();
  }
  m_nativeWindow = new (m_gc) ZRWindow(this, m_windowView, runLoop);
  m_nativeWindow->incrementRef();
  // Window and view refer to each other, so the view learns of its window only after the window
  // has been built with it. Without a display list there is no view and the window is built with
  // null.
  if (m_windowView != nullptr) m_windowView->setWindow(m_nativeWindow);
  setWindow(m_nativeWindow);
  // A null stage view does not clear the one the player already has, though it is still passed to
  // the window.
  if (stageView != nullptr) setStageView(stageView);
  m_nativeWindow->attachStageView(stageView);
  return m_nativeWindow;
}

void ZRPlayer::releaseNativeWindow() {
  if (m_nativeWindow != nullptr) {
    // Cleared only while it still is this window, so that one set since then stays, and before the
    // reference is dropped, so that the player does not point at a released window.
    if (getWindow() == m_nativeWindow) setWindow(nullptr);
    m_nativeWindow->decrementRef();
    m_nativeWindow = nullptr;
  }
  if (m_windowView != nullptr) {
    m_windowView->decrementRef();
    m_windowView = nullptr;
  }
}
