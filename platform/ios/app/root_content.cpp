// platform/ios/app/root_content.cpp: the root content launch: the descriptor's
// content as the root movie of the main stage, and the application's first
// events once it has loaded.
#include <strings.h>
#include <unistd.h>

#include "api/events/event_dispatcher_object.h"
#include "platform/host/app_urls.h"
#include "platform/host/regular_file.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_window.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/url_resolution.h"
#include "player/display/display_list.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"

namespace runtime {

namespace {

// Descriptor namespaces (on ZRAppDescriptor::kDescriptorNamespaceHost) and
// the API versions they give, in lookup order.
constexpr struct {
  std::string_view uri;
  std::int32_t version;
} kNamespaceVersions[] = {
    {"http://ns.quarn.com/kyn/application/1.0", 661},   {"http://ns.quarn.com/kyn/application/1.1", 661},
    {"http://ns.quarn.com/kyn/application/1.5", 663},   {"http://ns.quarn.com/kyn/application/1.5.1", 664},
    {"http://ns.quarn.com/kyn/application/1.5.2", 666}, {"http://ns.quarn.com/kyn/application/1.5.3", 666},
    {"http://ns.quarn.com/kyn/application/2.0", 668},
};
constexpr std::int32_t kOtherNamespaceVersion = 659;

// The file's bytes, when it is a readable regular file: a FIFO or a device
// is not even opened (a FIFO without a writer would hold the launch for
// ever, a device may never end).
std::optional<std::vector<std::uint8_t>> readRootFile(const std::string& path) {
  std::int64_t size = 0;
  const int fd = host::openRegularFile(path, size);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (size < (std::int64_t(1) << 30)) {
    bytes.emplace(std::size_t(size));
    std::size_t at = 0;
    while (at < bytes->size()) {
      const ssize_t count = ::read(fd, bytes->data() + at, bytes->size() - at);
      if (count <= 0) break;
      at += std::size_t(count);
    }
    bytes->resize(at);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::int32_t Runtime::apiVersionForNamespace(std::string_view namespaceURI) {
  for (const auto& entry : kNamespaceVersions)
    if (entry.uri == namespaceURI) return entry.version;
  return kOtherNamespaceVersion;
}

std::string Runtime::rootContentURL(ZRAppDescriptor& descriptor) {
  const std::string& content = descriptor.initialWindowContent();
  if (content.rfind("http://", 0) == 0) return content;
  const std::size_t slash = content.rfind('/');
  return "app:/" + (slash == std::string::npos ? content : content.substr(slash + 1));
}

bool Runtime::loadRootContent(ZRAppDescriptor& descriptor, std::string* error) {
  const auto fail = [&](const char* reason) {
    if (error != nullptr) *error = "the initial content " + m_rootURL + " cannot be loaded: " + reason;
    return false;
  };
  m_rootURL = rootContentURL(descriptor);
  if (m_rootScriptPlayer == nullptr || m_player == nullptr) return fail("the runtime did not start");
  m_swfVersion = descriptor.maxSWFMajorVersion();
  m_apiVersion = apiVersionForNamespace(descriptor.namespaceURI());
  // The root movie's bytes are read here at once; a remote root would need
  // the player's URL streams, which this shell does not attach.
  if (m_rootURL.rfind("http://", 0) == 0) return fail("remote initial content is not supported");
  // The executable's own application, else the file the URL names.
  std::string_view bytes;
  if (strcasecmp(m_rootURL.c_str(), "app:/initialContent") == 0) bytes = host::embeddedInitialContent();
  if (bytes.empty()) {
    const std::optional<std::string> path = host::appURLToNativePath(m_rootURL);
    std::optional<std::vector<std::uint8_t>> file = path ? readRootFile(*path) : std::nullopt;
    if (!file || file->empty()) return fail("no readable file");
    m_rootContent = std::move(*file);
    bytes = std::string_view(reinterpret_cast<const char*>(m_rootContent.data()), m_rootContent.size());
  }
  UrlResolution url;
  url.resolve(m_rootURL.c_str(), nullptr, false);
  m_rootScriptPlayer->m_securityContext = m_player->securityContextForURL(url);
  static_cast<void>(createInitialWindow());
  m_rootScriptPlayer->pushSwfData(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int32_t(bytes.size()));
  m_rootScriptPlayer->processData();
  // The stage view's first layout: the stage shows the movie's frame.
  if (m_mainStage != nullptr) m_mainStage->updateLayout(2);
  // Playback starts: the root movie's frame period paces the player timer.
  static_cast<void>(m_player->startPlaying());
  return true;
}

zemplar::ScriptObject* Runtime::newFile(zemplar::PlayerToplevel* toplevel, const std::u16string& path) {
  if (path.empty() || toplevel == nullptr || m_dudCore == nullptr) return nullptr;
  zemplar::PlayerDudCore* core = m_dudCore;
  // A refused path gives no File, not the end of the caller's work.
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    zemplar::ScriptObject* file = toplevel->constructWithFormat<"S">(
        toplevel->playerClass(kFileClass), core->newStringUTF16(path.data(), std::int32_t(path.size())));
    frame.endTry();
    return file;
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();
    return nullptr;
  }
}

zemplar::ScriptObject* Runtime::createInitialWindow() {
  zemplar::PlayerToplevel* toplevel = m_rootScriptPlayer != nullptr ? m_rootScriptPlayer->ensureToplevel() : nullptr;
  if (toplevel == nullptr || m_dudCore == nullptr) return nullptr;
  zemplar::PlayerDudCore* core = m_dudCore;
  const zemplar::CodeContextFrame running(core, toplevel->ownCodeContext());
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    zemplar::ScriptObject* options = toplevel->constructWithFormat<"">(toplevel->playerClass(kNativeWindowInitOptionsClass));
    zemplar::ScriptObject* window =
        toplevel->constructWithFormat<"o">(toplevel->playerClass(kNativeWindowClass), options);
    frame.endTry();
    return window;
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();
    return nullptr;
  }
}

void Runtime::dispatchInitialInvoke(ZRAppDescriptor& descriptor) {
  // The initial window comes forward unless the descriptor keeps it hidden
  // (the events below go out either way).
  if (descriptor.initialWindowVisible() && m_player != nullptr)
    if (ZRWindow* window = m_player->nativeWindow()) window->activateAndShow();
  zemplar::EventDispatcherObject* application = nativeApplication();
  zemplar::PlayerToplevel* toplevel = m_rootScriptPlayer != nullptr ? m_rootScriptPlayer->ensureToplevel() : nullptr;
  if (application == nullptr || toplevel == nullptr) return;
  zemplar::PlayerDudCore* core = m_dudCore;
  const zemplar::CodeContextFrame running(core, toplevel->ownCodeContext());
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    // The status event reaches the application object's own listeners only
    // and is not kept: with none it would be made and dropped unseen, so it
    // is made only when a listener (of either phase) waits for it.
    zemplar::String* status = core->internStringLatin1("status");
    if (application->hasListenerOfType(status, false))
      static_cast<void>(application->dispatchNewEvent<"SbbSS">(nullptr, nullptr, kStatusEventClass, status, false,
                                                               false, core->internStringLatin1("primary"), status));
    zemplar::ArrayObject* arguments = toplevel->newArray(0);
    std::vector<std::string> values;
    if (descriptor.urlToOpen()) {
      values.push_back(*descriptor.urlToOpen());
    } else if (descriptor.args()) {
      const std::vector<std::string>& args = *descriptor.args();
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--") continue;
        values.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
        break;
      }
    }
    for (std::size_t i = 0; i < values.size(); ++i)
      arguments->setUintProperty(std::uint32_t(i), core->newStringUTF8CString(values[i].c_str())->toAtom());
    zemplar::ScriptObject* directory = newFile(toplevel, m_currentDirectory);
    // Through the script's dispatchEvent, which keeps the event for
    // listeners that come later.
    zemplar::ScriptObject* invoke = toplevel->constructWithFormat<"SbbaoS">(
        toplevel->playerClass(kInvokeEventClass), core->internStringLatin1("invoke"), false, false,
        directory != nullptr ? directory->toAtom() : zemplar::atom::kNullObject, arguments,
        core->internStringLatin1("standard"));
    static_cast<void>(
        toplevel->callMethodWithFormat<"o">(application->toAtom(), core->internStringLatin1("dispatchEvent"), invoke));
    ++m_initialInvokeCount;
    frame.endTry();
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();  // a listener's error ends the events silently
  }
}

}  // namespace runtime
