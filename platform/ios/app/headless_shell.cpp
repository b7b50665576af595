// platform/ios/app/headless_shell.cpp: the headless run.
#include "platform/ios/app/headless_shell.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

#include "platform/host/application_exit.h"
#include "platform/host/clock.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_text_editor.h"
#include "platform/host/run_loop.h"
#include "platform/host/utf_text.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/host/png_file.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/script_touches.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_stage_view.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/surface/sub_disp.h"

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
  if (event.kind == Kind::kLocation) {
    controller.locationReading(event.x, event.y, event.z);
    return;
  }
  if (event.kind == Kind::kLocationError) {
    controller.locationError(event.code);
    return;
  }
  if (event.kind == Kind::kKey) {
    if (ZRPlayer* player = controller.player()) player->queueKeyEvent(event.code);
    return;
  }
  if (event.kind == Kind::kType || event.kind == Kind::kReturn) {
    deliverToTextEditor(event, m_output);
    return;
  }
  // Touch lines are fingers on the window's stage view.
  if (ScriptTouches* fingers = touches(controller))
    static_cast<void>(fingers->deliver(event, double(hostClock().monotonicMicroseconds()) / 1e6));
}

bool deliverToTextEditor(const InputScriptEvent& event, std::FILE* output) {
  HostTextEditor* editor = HostKeyboard::firstResponder();
  if (editor == nullptr) {
    if (output != nullptr) {
      std::fprintf(output, "sprax: script line %d: no text editor is open\n", event.line);
      std::fflush(output);
    }
    return false;
  }
  if (event.kind == InputScriptEvent::Kind::kReturn) {
    editor->pressReturn();
    return true;
  }
  return editor->typeTextUTF8(event.text);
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
  blankImage(std::uint32_t(std::max(1.0f, screen.bounds.width)), std::uint32_t(std::max(1.0f, screen.bounds.height)),
             image);
  return image;
}

// Black, opaque; the image's memory is kept where it is large enough.
void HeadlessShell::blankImage(std::uint32_t width, std::uint32_t height, ShellWindowImage& image) {
  image.width = width;
  image.height = height;
  image.rgba.assign(std::size_t(image.width) * image.height * 4, 0);
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xFF;
}

namespace {

// An affine map of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
struct PlaneMap {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The map through three images: of the origin, of (w, 0) and of (0, h).
PlaneMap mapFromCorners(HostPoint origin, HostPoint alongX, HostPoint alongY, double w, double h) {
  PlaneMap m;
  m.a = (double(alongX.x) - origin.x) / w;
  m.b = (double(alongX.y) - origin.y) / w;
  m.c = (double(alongY.x) - origin.x) / h;
  m.d = (double(alongY.y) - origin.y) / h;
  m.tx = origin.x;
  m.ty = origin.y;
  return m;
}

bool viewShown(const HostView* view) {
  for (; view != nullptr; view = view->superview())
    if (view->isHidden()) return false;
  return true;
}

// Renders the whole stage into a memory canvas of the stage view's content
// size, as one entry into the player. The display list's own context (if
// any) is set aside for the pass and gets everything again afterwards. Null
// when the pass could not run to its end.
std::unique_ptr<ZRCoreGraphicsCanvas> renderStage(ZRPlayer& player, DisplayList& stage, std::int32_t width,
                                                  std::int32_t height) {
  if (stage.mainSurface() == nullptr) return nullptr;
  auto canvas = std::make_unique<ZRCoreGraphicsCanvas>(nullptr, width, height, kCanvasArgb32Premultiplied,
                                                       kCanvasMemory);
  if (!canvas->createBitmapContext() || canvas->pixels == nullptr) return nullptr;
  DisplayContext* context = stage.displayContext();
  stage.setDisplayContext(static_cast<DisplayContext*>(nullptr));
  stage.mainSurface()->setCanvas(canvas.get());
  const bool rendered = PlatformEntryGuard::run(&player, [&] {
    stage.invalidateAll();
    stage.render();
  });
  stage.mainSurface()->setCanvas(nullptr);
  stage.setDisplayContext(context);
  stage.invalidateAll();
  if (!rendered || player.hasCorruptContent()) return nullptr;
  return canvas;
}

}  // namespace

// What the window shows of one frame, kept as the stage's render and the
// geometry that places it, so that the window's pixels are composed only
// when something reads them.
struct HeadlessShell::StageFrame {
  std::uint32_t imageWidth = 1, imageHeight = 1;  // the window image's size
  std::unique_ptr<ZRCoreGraphicsCanvas> canvas;   // null: the window shows nothing of the stage
  std::int32_t width = 0, height = 0;             // the canvas's pixels
  PlaneMap screenToView;
  double m21 = 0, m12 = 0, m11 = 1, m22 = 1, m41 = 0, m42 = 0, det = 1;
  double px = 0, py = 0, cx = 0, cy = 0, sx = 0, sy = 0;
};

// The stage's render at the view's content size and the geometry of the
// window's frame, the views' transforms up to the stage view and the
// layer's own; no canvas when the view is hidden, the stage too big or the
// render failed.
std::unique_ptr<HeadlessShell::StageFrame> HeadlessShell::captureStage(ZRAppController& controller) {
  auto frame = std::make_unique<StageFrame>();
  const HostScreen screen = HostScreen::mainScreen();
  frame->imageWidth = std::uint32_t(std::max(1.0f, screen.bounds.width));
  frame->imageHeight = std::uint32_t(std::max(1.0f, screen.bounds.height));
  ZRStageView* view = controller.stageView();
  runtime::Runtime* runtime = controller.runtime();
  DisplayList* stage = runtime != nullptr ? runtime->mainStage() : nullptr;
  ZRPlayer* player = controller.player();
  if (view == nullptr || stage == nullptr || player == nullptr || !viewShown(view)) return frame;
  const HostPoint content = view->contentSize();
  if (!(content.x >= 1 && content.y >= 1 && content.x <= kMaxStagePixels && content.y <= kMaxStagePixels))
    return frame;
  const std::int32_t width = std::int32_t(content.x), height = std::int32_t(content.y);
  std::unique_ptr<ZRCoreGraphicsCanvas> canvas = renderStage(*player, *stage, width, height);
  if (canvas == nullptr) return frame;

  // Screen point to stage view point: through the window's frame on the
  // screen, then down the views.
  HostWindow& window = controller.window();
  auto toView = [&](HostPoint screen) { return view->convertFromWindow(window.convertFromSuperview(screen)); };
  const double w = frame->imageWidth, h = frame->imageHeight;
  frame->screenToView = mapFromCorners(toView({0, 0}), toView({float(w), 0}), toView({0, float(h)}), w, h);
  // View point to layer point: about the layer's position in the view, by
  // the inverse of the layer's transform, from the layer's centre.
  CALayer* layer = view->layer();
  const CATransform3D& t = layer->transform;
  const double det = double(t.m11) * t.m22 - double(t.m21) * t.m12;
  if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return frame;
  const HostRect bounds = view->bounds();
  frame->px = double(layer->position.x) + bounds.x;
  frame->py = double(layer->position.y) + bounds.y;
  frame->cx = layer->bounds.size.width * 0.5;
  frame->cy = layer->bounds.size.height * 0.5;
  frame->sx = layer->bounds.size.width > 0 ? width / double(layer->bounds.size.width) : 0;
  frame->sy = layer->bounds.size.height > 0 ? height / double(layer->bounds.size.height) : 0;
  frame->m11 = t.m11;
  frame->m12 = t.m12;
  frame->m21 = t.m21;
  frame->m22 = t.m22;
  frame->m41 = t.m41;
  frame->m42 = t.m42;
  frame->det = det;
  frame->width = width;
  frame->height = height;
  frame->canvas = std::move(canvas);
  return frame;
}

// The window's pixels: its black background, and the frame's render placed
// through the captured geometry (nearest pixel), into image. Premultiplied
// pixels over black are their colour.
void HeadlessShell::composeImage(const StageFrame& frame, ShellWindowImage& image) {
  blankImage(frame.imageWidth, frame.imageHeight, image);
  const ZRCoreGraphicsCanvas* canvas = frame.canvas.get();
  if (canvas == nullptr) return;
  const PlaneMap& screenToView = frame.screenToView;
  const double det = frame.det, px = frame.px, py = frame.py, cx = frame.cx, cy = frame.cy;
  const double sx = frame.sx, sy = frame.sy;
  const std::int32_t width = frame.width, height = frame.height;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const double sxp = x + 0.5, syp = y + 0.5;
      const double vx = screenToView.a * sxp + screenToView.c * syp + screenToView.tx - px - frame.m41;
      const double vy = screenToView.b * sxp + screenToView.d * syp + screenToView.ty - py - frame.m42;
      // Row vectors: (lx, ly) M = (vx, vy).
      const double lx = (vx * frame.m22 - vy * frame.m21) / det + cx;
      const double ly = (vy * frame.m11 - vx * frame.m12) / det + cy;
      const double fx = std::floor(lx * sx), fy = std::floor(ly * sy);
      if (!(fx >= 0 && fy >= 0 && fx < width && fy < height)) continue;
      const auto* row = canvas->pixels + std::size_t(fy) * std::size_t(canvas->rowBytes);
      const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[std::size_t(fx)];
      std::uint8_t* out = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      out[0] = std::uint8_t(argb >> 16);
      out[1] = std::uint8_t(argb >> 8);
      out[2] = std::uint8_t(argb);
      out[3] = 0xFF;
    }
  }
}

ShellWindowImage HeadlessShell::windowImage(ZRAppController& controller) {
  ShellWindowImage image;
  composeImage(*captureStage(controller), image);
  return image;
}

HeadlessShell::~HeadlessShell() = default;

namespace {

const SObject* findNamedTextField(const SObject* object, const std::u16string& name) {
  for (const SObject* child = object->firstChild(); child != nullptr; child = child->nextSibling()) {
    StringRep16* rep = child->name().stringRep();
    if (rep != nullptr && std::size_t(rep->length()) == name.size() &&
        std::char_traits<char16_t>::compare(rep->getBuffer(), name.data(), name.size()) == 0 &&
        dynamic_cast<const RichEdit*>(child->extra().textField.get()) != nullptr)
      return child;
    if (const SObject* inside = findNamedTextField(child, name)) return inside;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> HeadlessShell::fieldText(ZRAppController& controller, const std::string& name) {
  runtime::Runtime* runtime = controller.runtime();
  DisplayList* stage = runtime != nullptr ? runtime->mainStage() : nullptr;
  if (stage == nullptr || stage->root() == nullptr) return std::nullopt;
  const SObject* field = findNamedTextField(stage->root(), host::utf8ToUtf16(name));
  if (field == nullptr) return std::nullopt;
  return host::utf16ToUtf8(dynamic_cast<const RichEdit*>(field->extra().textField.get())->getText());
}

bool HeadlessShell::writeSnapshot(const std::string& path, const ShellWindowImage& image) {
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
  // The runtime goes with the application's termination: the image of the
  // last frame is kept for the final snapshot (a blank window until a frame
  // is drawn). A run without a snapshot never reads it.
  if (!m_options.snapshotPath.empty()) m_lastImage = windowImage();
  controller.setTickObserver([&](std::int64_t tick) {
    m_ticks = tick;
    const bool every = m_options.snapshotEvery > 0 && tick % m_options.snapshotEvery == 0;
    if (m_window != nullptr || every) {
      m_lastFrame.reset();
      composeImage(*captureStage(controller), m_lastImage);
      if (m_window != nullptr) m_window->show(m_lastImage);
      if (every)
        static_cast<void>(
            writeSnapshot(m_options.snapshotDirectory + "/frame-" + std::to_string(tick) + ".png", m_lastImage));
    } else if (!m_options.snapshotPath.empty()) {
      // The previous render goes before the next is made: one stage render
      // at a time, as when each frame's image was composed at once.
      m_lastFrame.reset();
      m_lastFrame = captureStage(controller);
    }
    if (!m_options.printTextName.empty()) m_lastText = fieldText(controller, m_options.printTextName);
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
  if (m_window != nullptr) m_window->show(windowImage(controller));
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
  if (!controller.launchError().empty()) std::fprintf(stderr, "sprax: %s\n", controller.launchError().c_str());
  if (m_lastFrame != nullptr) {
    composeImage(*m_lastFrame, m_lastImage);
    m_lastFrame.reset();
  }
  if (!m_options.snapshotPath.empty()) static_cast<void>(writeSnapshot(m_options.snapshotPath, m_lastImage));
  if (m_output != nullptr) {
    std::fprintf(m_output, "sprax: stopped after %lld frame%s\n", static_cast<long long>(m_ticks),
                 m_ticks == 1 ? "" : "s");
    std::fflush(m_output);
  }
  bool textMissing = false;
  if (!m_options.printTextName.empty()) {
    if (m_lastText) {
      if (m_output != nullptr) {
        std::fprintf(m_output, "%s\n", m_lastText->c_str());
        std::fflush(m_output);
      }
    } else {
      std::fprintf(stderr, "sprax: the last frame has no text field named \"%s\"\n",
                   m_options.printTextName.c_str());
      textMissing = true;
    }
  }
  m_touches.reset();
  application.setDelegate(nullptr);
  ApplicationExit::setMainRunLoop(nullptr);
  if ((m_snapshotFailed || textMissing) && controller.exitCode() == 0) return 1;
  return controller.exitCode();
}
