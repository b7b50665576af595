// tests/platform/ios/root_content_test.cpp: the root content launch with an
// application carried by the executable (this test's own "__ic" section, a
// one-frame movie of 320 by 480 at 24 frames a second): its URL, the
// descriptor namespace's API version, the root movie on the main stage
// driving the player timer and the delivery budget, and the application's
// first events: "status", then "invoke" with the arguments after "--".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "gc/gc_roots.h"
#include "platform/host/app_urls.h"
#include "platform/host/main_bundle.h"
#include "platform/host/property_list.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "player/display/display_list.h"
#include "player/swf/script_player.h"
#include "tests/platform/host/temp_directory.h"
#include "tests/support/player_events_runtime.h"
#include "vm/core/array_object.h"
#include "vm/core/string_views.h"

namespace {

// FWS 10, 320x480, 24 fps, one frame: FileAttributes (ActionScript 3),
// SetBackgroundColor, ShowFrame, End.
__attribute__((section("__ic"), used)) const std::uint8_t kCarriedApplication[] = {
    0x46, 0x57, 0x53, 0x0a, 0x24, 0x00, 0x00, 0x00, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x12, 0xc0, 0x00, 0x00,
    0x18, 0x01, 0x00, 0x44, 0x11, 0x08, 0x00, 0x00, 0x00, 0x43, 0x02, 0xff, 0xff, 0xff, 0x40, 0x00, 0x00, 0x00};

struct Launch {
  explicit Launch(std::vector<std::string> arguments, const PropertyListValue* info = nullptr)
      : descriptor(info), application(loop), controller(std::move(arguments), &descriptor) {
    application.setDelegate(&controller);
    application.finishLaunching();
    loop.runOnce(0);
  }
  ~Launch() {
    application.terminate();
    application.setDelegate(nullptr);
  }
  ZRAppDescriptor descriptor;
  RunLoop loop;
  ZRApplication application;
  ZRAppController controller;
};

TEST(RootContentTest, TheCarriedApplicationBecomesTheRootMovieOfTheMainStage) {
  ASSERT_EQ(host::embeddedInitialContent().size(), sizeof kCarriedApplication);
  Launch launch({"exe"});
  runtime::Runtime* rt = launch.controller.runtime();
  EXPECT_EQ(rt->rootURL(), "app:/initialContent");
  EXPECT_EQ(rt->apiVersion(), 668) << "the default descriptor's namespace is 2.0";
  EXPECT_EQ(rt->swfVersion(), 10);
  ASSERT_NE(rt->mainStage(), nullptr);
  EXPECT_EQ(launch.controller.player()->rootFrameInterval(), 1000.0 / 24);
  EXPECT_TRUE(launch.controller.isPlayerTimerRunning()) << "the root movie's frame rate drives the timer";
  EXPECT_EQ(launch.controller.playerTimerInterval(), 42);
  EXPECT_EQ(launch.controller.asyncMessageBudgetMs(), 126);
  EXPECT_EQ(rt->initialInvokeCount(), 1);
  launch.controller.playerTimerAction();
  EXPECT_EQ(launch.controller.tickCount(), 1);
}

// Initial content that names a FIFO or a device loads nothing, at once: a
// FIFO without a writer must not hold the launch, a device must not be read
// for ever.
TEST(RootContentTest, AFifoOrADeviceAsInitialContentLoadsNothing) {
  TempDirectory bundle;
  ASSERT_EQ(::mkfifo((bundle.path + "/content.swf").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (bundle.path + "/zero.swf").c_str()), 0);
  const std::string bundleBefore = HostBundle::mainBundle().bundlePath();
  HostBundle::setMainBundleDirectory(bundle.path);
  for (const char* name : {"content.swf", "zero.swf"}) {
    const PropertyListValue info = PropertyListValue::dictionary({{"ZRInitialWindowContent", PropertyListValue::string(name)}});
    Launch launch({"exe"}, &info);
    runtime::Runtime* rt = launch.controller.runtime();
    EXPECT_EQ(rt->rootURL(), std::string("app:/") + name);
    EXPECT_EQ(rt->initialInvokeCount(), 0) << name;
  }
  HostBundle::setMainBundleDirectory(bundleBefore);
}

TEST(RootContentTest, NamespacesGiveTheirApiVersions) {
  const std::string host = ZRAppDescriptor::kDescriptorNamespaceHost;
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace(host + "/kyn/application/1.5.2"), 666);
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace(host + "/kyn/application/2.0"), 668);
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace(host + "/kyn/application/1.0"), 661);
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace(host + "/kyn/application/2.0/"), 659);
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace(host + "/KYN/application/2.0"), 659);
  EXPECT_EQ(runtime::Runtime::apiVersionForNamespace("other"), 659);
}

// The application's first events as its listeners see them.
class FirstEvents {
 public:
  explicit FirstEvents(Launch& launch) : m_launch(launch) {
    events_support::g_listenerHook = [this](int id, zemplar::EventObject* event) {
      zemplar::PlayerDudCore* core = m_launch.controller.runtime()->getDudCore();
      zemplar::PlayerToplevel* top = m_launch.controller.runtime()->rootScriptPlayer()->ensureToplevel();
      static const char* const kNames[] = {"status", "invoke", "activate", "deactivate"};
      std::string line = kNames[id];
      if (id == 1) {
        const zemplar::Atom args = top->getPublicProperty(event->toAtom(), core->internStringLatin1("arguments"));
        line += ":" + std::string(zemplar::TempUtf8String(core->atomToString(args)).c_str());
        // The directory, a File, by its native path.
        const zemplar::Atom directory =
            top->getPublicProperty(event->toAtom(), core->internStringLatin1("currentDirectory"));
        const bool isFile = core->istype(directory, top->playerClass(runtime::Runtime::kFileClass)->traits()->itraits());
        const zemplar::Atom path =
            isFile ? top->getPublicProperty(directory, core->internStringLatin1("nativePath")) : directory;
        directories.push_back((isFile ? "File " : "not a File ") +
                              std::string(zemplar::TempUtf8String(core->atomToString(path)).c_str()));
      }
      lines.push_back(line);
    };
  }
  ~FirstEvents() { events_support::g_listenerHook = nullptr; }
  // Listens, then sends the first events again.
  void dispatch() {
    runtime::Runtime* rt = m_launch.controller.runtime();
    ASSERT_TRUE(PlatformEntryGuard::run(m_launch.controller.player(), [&] {
      zemplar::PlayerToplevel* top = rt->rootScriptPlayer()->ensureToplevel();
      zemplar::PlayerDudCore* core = rt->getDudCore();
      zemplar::EventDispatcherObject* app = rt->nativeApplication();
      const zemplar::CodeContextFrame running(core, top->ownCodeContext());
      for (int id : {0, 1}) {
        zemplar::FunctionObject* fn = events_support::newHookedListener(top, id);
        keep.push_back(fn);
        app->addEventListener(core->internStringLatin1(id == 0 ? "status" : "invoke"), fn, false, 0, false);
      }
      rt->dispatchInitialInvoke(m_launch.descriptor);
    }));
  }
  // Listens for "activate" and "deactivate" on the application object.
  void listenForActivation() {
    runtime::Runtime* rt = m_launch.controller.runtime();
    ASSERT_TRUE(PlatformEntryGuard::run(m_launch.controller.player(), [&] {
      zemplar::PlayerToplevel* top = rt->rootScriptPlayer()->ensureToplevel();
      zemplar::PlayerDudCore* core = rt->getDudCore();
      const zemplar::CodeContextFrame running(core, top->ownCodeContext());
      for (int id : {2, 3}) {
        zemplar::FunctionObject* fn = events_support::newHookedListener(top, id);
        keep.push_back(fn);
        rt->nativeApplication()->addEventListener(core->internConstantString(id == 2 ? "activate" : "deactivate"), fn,
                                                  false, 0, false);
      }
    }));
  }
  std::vector<std::string> lines;
  // The currentDirectory of each "invoke".
  std::vector<std::string> directories;
  std::vector<zemplar::FunctionObject*> keep;

 private:
  Launch& m_launch;
};

TEST(RootContentTest, StatusThenInvokeWithTheArgumentsAfterTheSeparator) {
  const struct {
    std::vector<std::string> arguments;
    const char* invoke;
  } cases[] = {
      {{"exe", "a", "--", "b", "c"}, "invoke:b,c"},
      {{"exe", "a", "b"}, "invoke:"},
      {{"exe", "--"}, "invoke:"},
  };
  for (const auto& c : cases) {
    Launch launch(c.arguments);
    FirstEvents events(launch);
    events.dispatch();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"status", c.invoke})) << c.arguments.size();
  }
  // A URL the application was opened with takes the arguments' place; a
  // hidden initial window still gets both events.
  const PropertyListValue info =
      PropertyListValue::dictionary({{"ZRInitialWindowVisible", PropertyListValue::boolean(false)}});
  Launch launch({"exe", "--", "x"}, &info);
  EXPECT_TRUE(launch.controller.handleOpenURL("app:/opened"));
  FirstEvents events(launch);
  events.dispatch();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"status", "invoke:app:/opened"}));
}

// The directory the process started in comes with the arguments, as a File
// of that native path.
TEST(RootContentTest, TheInvokeEventCarriesTheCurrentDirectoryAsAFile) {
  Launch launch({"exe", "--", "a"});
  ASSERT_FALSE(launch.controller.currentDirectory().empty());
  FirstEvents events(launch);
  events.dispatch();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"status", "invoke:a"}));
  EXPECT_EQ(events.directories, (std::vector<std::string>{"File " + launch.controller.currentDirectory()}));
}

// The initial window is brought forward with the first events unless the
// descriptor keeps it hidden.
TEST(RootContentTest, TheFirstEventsActivateTheInitialWindowUnlessItIsHidden) {
  const PropertyListValue hidden =
      PropertyListValue::dictionary({{"ZRInitialWindowVisible", PropertyListValue::boolean(false)}});
  for (const PropertyListValue* info : {static_cast<const PropertyListValue*>(nullptr), &hidden}) {
    Launch launch({"exe"}, info);
    ASSERT_NE(launch.controller.player()->nativeWindow(), nullptr);
    const std::int32_t before = launch.controller.window().keyAndVisibleRequests();
    FirstEvents events(launch);
    events.dispatch();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"status", "invoke:"}));
    EXPECT_EQ(launch.controller.window().keyAndVisibleRequests(), before + (info == nullptr ? 1 : 0))
        << (info == nullptr ? "visible" : "hidden");
  }
}

// The system's foreground changes reach the application's listeners, each
// change once.
TEST(RootContentTest, LeavingAndRegainingTheForegroundDeactivateAndActivate) {
  Launch launch({"exe"});
  FirstEvents events(launch);
  events.listenForActivation();
  launch.application.setActive(true);
  EXPECT_TRUE(events.lines.empty()) << "already active";
  launch.application.setActive(false);
  launch.application.setActive(false);
  launch.application.setActive(true);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"deactivate", "activate"}));
  launch.controller.playerTimerAction();
  EXPECT_EQ(events.lines.size(), 2u) << "a frame sends neither";
}

}  // namespace
