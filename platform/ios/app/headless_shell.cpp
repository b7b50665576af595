// platform/ios/app/headless_shell.cpp: the headless run.
#include "platform/ios/app/headless_shell.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

#include "platform/host/application_exit.h"
#include "platform/host/clock.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/png_file.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/script_touches.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_stage_view.h"

namespace {

volatile std::sig_atomic_t headlessStopRequested = 0;

std::int64_t headlessMilliseconds(double seconds) { return std::int64_t(std::llround(seconds * 1000.0)); }

}  // namespace

void HeadlessShell::requestStop() { headlessStopRequested = 1; }

HeadlessShell::HeadlessShell(ShellOptions options, std::vector<InputScriptEvent> script, std::FILE* output)
    : m_options(std::move(options)), m_script(std::move(script)), m_output(output) {
  std::stable_sort(m_script.begin(), m_script.end(),
                   [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.time < b.time; });
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::deliver(const InputScriptEvent& event, ZRAppController& controller) {
  using Kind = InputScriptEvent::Kind;
  if (event.kind == Kind::kTerminate) {
    HostApplication::sharedApplication()->terminate();
    return;
  }
  if (event.kind == Kind::kOrient) {
    controller.deviceDidRotate(event.code);
    return;
  }
  if (event.kind == Kind::kAccel) {
    controller.accelerometerReading(event.x, event.y, event.z);
    return;
  }
  if (event.kind == Kind::kKey) {
    if (ZRPlayer* player = controller.player()) player->queueKeyEvent(event.code);
    return;
  }
  // Touch lines are fingers on the window's stage view.
  if (ScriptTouches* fingers = touches(controller))
    static_cast<void>(fingers->deliver(event, double(hostClock().monotonicMicroseconds()) / 1e6));
}

ScriptTouches* HeadlessShell::touches(ZRAppController& controller) {
  ZRStageView* stageView = controller.stageView();
  if (stageView == nullptr) return nullptr;
  if (m_touches == nullptr) m_touches = std::make_unique<ScriptTouches>(controller.window(), *stageView);
  return m_touches.get();
}

// The desktop pointer is a finger on the same path as the script's.
void HeadlessShell::deliverPointer(const ShellPointerEvent& event, ZRAppController& controller) {
  if (ScriptTouches* fingers = touches(controller))
    fingers->deliverPointer(event, double(hostClock().monotonicMicroseconds()) / 1e6);
}

void HeadlessShell::queueOnPlayer(ZRPlayer& player, const InputScriptEvent& event) {
  using Kind = InputScriptEvent::Kind;
  if (event.kind == Kind::kKey) {
    player.queueKeyEvent(event.code);
    return;
  }
  // What the stage view queues for a touch: the mouse input, and in
  // touch-point mode the touch record too.
  auto touch = [&](std::int32_t mouseKind, std::uint8_t stage) {
    const float x = float(event.x), y = float(event.y);
    player.queueMouseEvent(mouseKind, x, y);
    TouchEventData data;
    data.x = x;
    data.y = y;
    data.contactX = data.contactY = data.pressure = 1.0f;
    data.id = event.id;
    data.stage = stage;
    data.primaryPoint = true;
    player.queueTouchEvent(data);
  };
  switch (event.kind) {
    case Kind::kDown:
      touch(ZRPlayer::_InputEvent::kMouseDown, 1);
      break;
    case Kind::kMove:
      touch(ZRPlayer::_InputEvent::kMouseMove, 0);
      break;
    case Kind::kUp:
      touch(ZRPlayer::_InputEvent::kMouseUp, 2);
      break;
    case Kind::kTap:
      touch(ZRPlayer::_InputEvent::kMouseDown, 1);
      touch(ZRPlayer::_InputEvent::kMouseUp, 2);
      break;
    default:
      break;
  }
}

ShellWindowImage HeadlessShell::windowImage() {
  const HostScreen screen = HostScreen::mainScreen();
  ShellWindowImage image;
  image.width = std::uint32_t(std::max(1.0f, screen.bounds.width));
  image.height = std::uint32_t(std::max(1.0f, screen.bounds.height));
  image.rgba.assign(std::size_t(image.width) * image.height * 4, 0);
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xFF;
  return image;
}

bool HeadlessShell::writeSnapshot(const std::string& path) {
  const ShellWindowImage image = windowImage();
  if (writePngFile(path, image.width, image.height, image.rgba)) return true;
  if (!m_snapshotFailed) std::fprintf(stderr, "sprax: cannot write the snapshot %s\n", path.c_str());
  m_snapshotFailed = true;
  return false;
}

int HeadlessShell::run(const std::vector<std::string>& processArguments) {
  headlessStopRequested = 0;
  VirtualClock virtualClock(hostClock().monotonicMicroseconds(), hostClock().realtimeMicroseconds());
  std::unique_ptr<ScopedHostClock> useVirtualClock;
  if (m_options.virtualTime) useVirtualClock = std::make_unique<ScopedHostClock>(virtualClock);

  RunLoop loop;
  // A script's exit request stops this loop; the termination sequence then
  // runs here, outside the call that asked.
  ApplicationExit::reset();
  ApplicationExit::setMainRunLoop(&loop);
  ZRApplication application(loop);
  application.setHeadless(m_window == nullptr, m_output);
  ZRAppController controller(processArguments);
  application.setDelegate(&controller);
  bool stopping = false;
  auto stop = [&] {
    if (stopping) return;
    stopping = true;
    loop.post([&application] { application.terminate(); });
  };
  controller.setTickObserver([&](std::int64_t tick) {
    m_ticks = tick;
    if (m_window != nullptr) m_window->show(windowImage());
    if (m_options.snapshotEvery > 0 && tick % m_options.snapshotEvery == 0)
      static_cast<void>(writeSnapshot(m_options.snapshotDirectory + "/frame-" + std::to_string(tick) + ".png"));
    if (m_options.frames && tick >= *m_options.frames) stop();
  });

  application.finishLaunching();
  if (m_output != nullptr) {
    std::fprintf(m_output, "sprax: %s running %s%s\n", ZRAppDescriptor::activeDescriptor().appID().c_str(),
                 m_window != nullptr ? "in a window" : "headless", m_options.virtualTime ? " on virtual time" : "");
    std::fflush(m_output);
  }
  // Runs after the entry that launching scheduled.
  loop.post([&] {
    if (!controller.isPlayerTimerRunning()) controller.startPlayerTimer(kEmptyStageTickMs);
    if (m_options.frames && *m_options.frames == 0) stop();
  });
  for (const InputScriptEvent& event : m_script)
    loop.addTimer(headlessMilliseconds(event.time), false, [this, event, &controller] { deliver(event, controller); });
  if (m_options.seconds) loop.addTimer(headlessMilliseconds(*m_options.seconds), false, stop);
  if (m_window != nullptr) m_window->show(windowImage());
  const ShellWindow::PointerSink pointer = [this, &controller](const ShellPointerEvent& event) {
    deliverPointer(event, controller);
  };

  while (!application.isTerminating()) {
    if (headlessStopRequested != 0 || ApplicationExit::isRequested()) {
      controller.setExitCode(ApplicationExit::status());
      application.terminate();
      break;
    }
    // Closing the desktop window ends the run as an interrupt does.
    if (m_window != nullptr && !m_window->handleEvents(pointer)) {
      controller.setExitCode(ApplicationExit::status());
      application.terminate();
      break;
    }
    if (!m_options.virtualTime) {
      loop.runOnce(m_window != nullptr ? kWindowEventWaitMs : 100);
      continue;
    }
    if (loop.runOnce(0) > 0) continue;
    const std::int64_t wait = loop.millisecondsToNextTimer();
    if (wait < 0) {
      application.terminate();  // nothing left that could ever happen
      break;
    }
    virtualClock.advanceMilliseconds(std::uint64_t(std::max<std::int64_t>(wait, 1)));
  }
  if (!m_options.snapshotPath.empty()) static_cast<void>(writeSnapshot(m_options.snapshotPath));
  if (m_output != nullptr) {
    std::fprintf(m_output, "sprax: stopped after %lld frame%s\n", static_cast<long long>(m_ticks),
                 m_ticks == 1 ? "" : "s");
    std::fflush(m_output);
  }
  m_touches.reset();
  application.setDelegate(nullptr);
  ApplicationExit::setMainRunLoop(nullptr);
  if (m_snapshotFailed && controller.exitCode() == 0) return 1;
  return controller.exitCode();
}
