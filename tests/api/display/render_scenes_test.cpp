// Scenes of script sprites on a 64-pixel stage (caches, masks, blend modes,
// filters, scroll rectangles, opaque backgrounds, transforms, moves and
// depth changes, removal and re-parenting, content redraws, captures), each
// frame compared with the same scene built fresh (new objects, the same
// properties, no history) and with the live objects repainted with every
// cache drawn again, and each capture with the same capture in the fresh
// scene: whatever the stage or an earlier capture left in the caches, the
// picture is the scene's. Every case runs in a child process of its own
// with bounded memory and processor time (a render that recurses or grows
// without end fails its case, not the suite); each reference is made in a
// child of that child, so the live scene keeps its history. Fixed scenes
// for each fault found, then seeded random scenes (RENDER_SCENE_SEEDS raises
// their count), then nested caches past the cache budget.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/display_api_services.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/surface_cache_budget.h"
#include "player/swf/movie_host.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/render/render_test_support.h"
#include "tests/support/process_limits.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {
namespace {

constexpr int kSide = 64;
constexpr int kMaxNodes = 48;
// Parents besides the nodes.
constexpr int kRoot = -1;
constexpr int kNowhere = -2;

const char* const kBlendModes[] = {"normal", "layer",    "multiply",   "screen",  "lighten", "darken", "difference",
                                   "add",    "subtract", "invert",     "alpha",   "erase",   "overlay", "hardlight"};
constexpr int kBlendModeCount = int(sizeof(kBlendModes) / sizeof(kBlendModes[0]));

// A filter as scripts make it: its class and its type.
enum class Filter { kNone, kBlur, kGlow, kDropShadow, kBevel, kGradientGlow, kGradientBevel };
enum class FilterType { kOuter, kInner, kFull, kKnockout };

struct Box {
  int x, y, w, h;
  std::uint32_t rgb;
  double alpha = 1;
};

// One object of a scene as a fresh build gives it.
struct Node {
  int parent = kNowhere;
  std::vector<Box> boxes;
  double x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, alpha = 1;
  bool visible = true, cache = false;
  Filter filter = Filter::kNone;
  FilterType filterType = FilterType::kOuter;
  int blend = 0;
  bool scrolled = false;
  std::array<double, 4> scroll{};
  int background = -1;  // 0xRRGGBB, or -1 for none
  int mask = -1;
};

struct Op {
  enum Kind {
    kAdd,  // a into b (kRoot for the root) at index v (-1 on top)
    kRemove,
    kX,
    kY,
    kRotation,
    kScaleX,
    kScaleY,
    kAlpha,
    kVisible,
    kCache,
    kFilter,  // b: Filter, v: FilterType
    kBlend,   // b: index into kBlendModes
    kScroll,  // rect (v, w, h, d) or none (b < 0)
    kBackground,
    kMask,    // b: the mask, -1 none
    kRedraw,  // the boxes given
    kRender,
    kCapture,  // a twice, each compared with the fresh scene's
    kCaptureStage,  // the root into an opaque bitmap, compared with the frame
  } kind;
  int a = 0;
  int b = 0;
  double v = 0;
  std::vector<Box> boxes = {};
  std::array<double, 3> more{};
};

struct Scene {
  std::vector<Node> nodes;
  // Each parent's children, bottom first; index 0 the root's.
  std::vector<std::vector<int>> children;
  explicit Scene(int n = 0) : nodes(std::size_t(n)), children(std::size_t(n) + 1) {}
  std::vector<int>& childrenOf(int parent) { return children[std::size_t(parent + 1)]; }
  bool holds(int ancestor, int node) const {
    for (int p = nodes[std::size_t(node)].parent; p >= 0; p = nodes[std::size_t(p)].parent) {
      if (p == ancestor) return true;
    }
    return false;
  }
  // False (and nothing changed) where the display list refuses it too.
  bool apply(const Op& op) {
    Node& n = nodes[std::size_t(op.a)];
    switch (op.kind) {
      case Op::kAdd: {
        if (op.b == op.a || (op.b >= 0 && holds(op.a, op.b))) return false;
        std::vector<int>& to = childrenOf(op.b);
        if (n.parent != kNowhere) {
          std::vector<int>& from = childrenOf(n.parent);
          from.erase(std::find(from.begin(), from.end(), op.a));
        }
        const std::size_t at = op.v < 0 ? to.size() : std::min(to.size(), std::size_t(op.v));
        to.insert(to.begin() + std::ptrdiff_t(at), op.a);
        n.parent = op.b;
        return true;
      }
      case Op::kRemove: {
        if (n.parent == kNowhere) return false;
        std::vector<int>& from = childrenOf(n.parent);
        from.erase(std::find(from.begin(), from.end(), op.a));
        n.parent = kNowhere;
        return true;
      }
      case Op::kX: n.x = op.v; return true;
      case Op::kY: n.y = op.v; return true;
      case Op::kRotation: n.rotation = op.v; return true;
      case Op::kScaleX: n.scaleX = op.v; return true;
      case Op::kScaleY: n.scaleY = op.v; return true;
      case Op::kAlpha: n.alpha = op.v; return true;
      case Op::kVisible: n.visible = op.b != 0; return true;
      case Op::kCache: n.cache = op.b != 0; return true;
      case Op::kFilter:
        n.filter = Filter(op.b);
        n.filterType = FilterType(int(op.v));
        return true;
      case Op::kBlend: n.blend = op.b; return true;
      case Op::kScroll:
        n.scrolled = op.b >= 0;
        n.scroll = {op.v, op.more[0], op.more[1], op.more[2]};
        return true;
      case Op::kBackground: n.background = op.b; return true;
      case Op::kMask:
        // One mask, one partner: a mask taken by another object leaves its
        // old partner.
        if (op.b >= 0) {
          for (Node& other : nodes) {
            if (other.mask == op.b) other.mask = -1;
          }
        }
        n.mask = op.b;
        return true;
      case Op::kRedraw: n.boxes = op.boxes; return true;
      case Op::kRender:
      case Op::kCapture:
      case Op::kCaptureStage: return true;
    }
    return true;
  }
};

using Pixels = std::vector<std::uint32_t>;

// Runs `work` in a child process and hands back what it returned: a text,
// empty when all was well. A child that dies says how.
std::string inChild(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    // Nothing may unwind past here: the parent's threads are not in this
    // process, and tearing its fixture down would wait on them.
    std::string said;
    try {
      said = work();
    } catch (const std::exception& e) {
      said = std::string("exception: ") + e.what();
    } catch (...) {
      said = "exception";
    }
    std::size_t at = 0;
    while (at < said.size()) {
      const ssize_t n = ::write(fds[1], said.data() + at, said.size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    ::close(fds[1]);
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string heard;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) heard.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return heard + "child killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return heard + "child exited with " + std::to_string(WEXITSTATUS(status));
  }
  return heard;
}

std::string pixelsToText(const Pixels& p) {
  return std::string(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(std::uint32_t));
}
Pixels textToPixels(const std::string& s) {
  Pixels p(s.size() / sizeof(std::uint32_t));
  std::copy(s.begin(), s.begin() + std::ptrdiff_t(p.size() * sizeof(std::uint32_t)),
            reinterpret_cast<char*>(p.data()));
  return p;
}

// Where two pictures differ: the count and the first pixel, or empty.
std::string difference(const Pixels& got, const Pixels& want) {
  if (got.size() != want.size()) {
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  }
  int count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (count++ == 0) first = i;
  }
  if (count == 0) return "";
  char text[160];
  std::snprintf(text, sizeof(text), "%d pixels differ, first (%zu, %zu): %08x against %08x", count,
                first % kSide, first / kSide, got[first], want[first]);
  return text;
}

// Bounds the (child) process running a case: a minute of processor time
// and `space` bytes of address space beyond what it holds.
bool limitThisProcess(std::size_t space) { return test_support::limitThisProcess(space, 60); }

class RenderScenesTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  static constexpr std::uint32_t kBitmapDataId = BitmapDataObject::kPlayerClassId;
  static constexpr std::uint32_t kRectangleId = 86;
  static constexpr std::uint32_t kBlurId = 292, kBevelId = 291, kDropShadowId = 296, kGlowId = 297,
                                 kGradientBevelId = 298, kGradientGlowId = 299;

  void SetUp() override {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    load(movieOf(tags.add(swfw::showFrame())));
    ASSERT_NE(top, nullptr);
    root = core->createDisplayObjectFor(rootNode(), false);
    ASSERT_NE(root, nullptr);
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, kSide * 20, 0, kSide * 20}, {0, kSide, 0, kSide}, 0, DisplayList::kScaleExactFit);
    stage->invalidateAll();
    stage->render();
  }
  void TearDown() override { stage->mainSurface()->setCanvas(nullptr); }

  // ---- building and changing objects as scripts do ----
  void draw(ScriptObject* sprite, const std::vector<Box>& boxes) {
    auto* g = atom::pointer<ScriptObject>(get(sprite, "graphics"));
    static_cast<void>(call(g, "clear"));
    for (const Box& b : boxes) {
      static_cast<void>(call(g, "beginFill", {core->doubleToAtom(b.rgb), core->doubleToAtom(b.alpha)}));
      static_cast<void>(call(g, "drawRect", {core->doubleToAtom(b.x), core->doubleToAtom(b.y),
                                             core->doubleToAtom(b.w), core->doubleToAtom(b.h)}));
      static_cast<void>(call(g, "endFill"));
    }
  }
  ScriptObject* filterObject(Filter filter, FilterType type) {
    const std::uint32_t ids[] = {0, kBlurId, kGlowId, kDropShadowId, kBevelId, kGradientGlowId, kGradientBevelId};
    ScriptObject* f = top->constructWithFormat<"">(top->playerClass(ids[int(filter)]));
    if (filter == Filter::kGradientGlow || filter == Filter::kGradientBevel) {
      // Two stops: the gradient filters draw nothing without them.
      ArrayObject* colours = top->newArray(0);
      ArrayObject* alphas = top->newArray(0);
      ArrayObject* ratios = top->newArray(0);
      colours->setUintProperty(0, core->doubleToAtom(0xFFFFFF));
      colours->setUintProperty(1, core->doubleToAtom(0xFF0000));
      alphas->setUintProperty(0, core->doubleToAtom(0));
      alphas->setUintProperty(1, core->doubleToAtom(1));
      ratios->setUintProperty(0, core->doubleToAtom(0));
      ratios->setUintProperty(1, core->doubleToAtom(255));
      set(f, "colors", colours->toAtom());
      set(f, "alphas", alphas->toAtom());
      set(f, "ratios", ratios->toAtom());
    }
    if (filter == Filter::kBlur) return f;
    const bool bevels = filter == Filter::kBevel || filter == Filter::kGradientBevel || filter == Filter::kGradientGlow;
    switch (type) {
      case FilterType::kOuter:
        if (bevels) set(f, "type", str("outer")->toAtom());
        break;
      case FilterType::kInner:
        if (bevels) set(f, "type", str("inner")->toAtom());
        if (!bevels) set(f, "inner", atom::kTrue);
        break;
      case FilterType::kFull:
        if (bevels) set(f, "type", str("full")->toAtom());
        break;
      case FilterType::kKnockout: set(f, "knockout", atom::kTrue); break;
    }
    return f;
  }
  void setFilter(ScriptObject* o, Filter filter, FilterType type) {
    ArrayObject* filters = top->newArray(0);
    if (filter != Filter::kNone) filters->setUintProperty(0, filterObject(filter, type)->toAtom());
    set(o, "filters", filters->toAtom());
  }
  void setScroll(ScriptObject* o, const Node& n) {
    if (!n.scrolled) {
      set(o, "scrollRect", atom::kNullObject);
      return;
    }
    set(o, "scrollRect",
        top->constructWithFormat<"nnnn">(top->playerClass(kRectangleId), n.scroll[0], n.scroll[1], n.scroll[2],
                                         n.scroll[3])
            ->toAtom());
  }
  ScriptObject* parentObject(ScriptObject* const* objects, int parent) {
    return parent == kRoot ? root : objects[parent];
  }
  void setBackground(ScriptObject* o, int colour) {
    set(o, "opaqueBackground", colour < 0 ? atom::kNullObject : core->doubleToAtom(colour));
  }
  void setBlend(ScriptObject* o, int blend) { set(o, "blendMode", str(kBlendModes[blend])->toAtom()); }

  // Takes a step that is not a render or a capture on the live objects.
  void applyLive(ScriptObject* const* objects, const Scene& scene, const Op& op) {
    ScriptObject* a = objects[op.a];
    switch (op.kind) {
      case Op::kAdd: {
        ScriptObject* parent = parentObject(objects, op.b);
        if (op.v < 0) {
          static_cast<void>(call(parent, "addChild", {a->toAtom()}));
        } else {
          const std::vector<int>& now = const_cast<Scene&>(scene).childrenOf(op.b);
          const int index = int(std::find(now.begin(), now.end(), op.a) - now.begin());
          static_cast<void>(call(parent, "addChildAt", {a->toAtom(), core->intToAtom(index)}));
        }
        break;
      }
      case Op::kRemove: {
        static_cast<void>(call(atom::pointer<ScriptObject>(get(a, "parent")), "removeChild", {a->toAtom()}));
        break;
      }
      case Op::kX: set(a, "x", core->doubleToAtom(op.v)); break;
      case Op::kY: set(a, "y", core->doubleToAtom(op.v)); break;
      case Op::kRotation: set(a, "rotation", core->doubleToAtom(op.v)); break;
      case Op::kScaleX: set(a, "scaleX", core->doubleToAtom(op.v)); break;
      case Op::kScaleY: set(a, "scaleY", core->doubleToAtom(op.v)); break;
      case Op::kAlpha: set(a, "alpha", core->doubleToAtom(op.v)); break;
      case Op::kVisible: set(a, "visible", op.b != 0 ? atom::kTrue : atom::kFalse); break;
      case Op::kCache: set(a, "cacheAsBitmap", op.b != 0 ? atom::kTrue : atom::kFalse); break;
      case Op::kFilter: setFilter(a, Filter(op.b), FilterType(int(op.v))); break;
      case Op::kBlend: setBlend(a, op.b); break;
      case Op::kScroll: setScroll(a, scene.nodes[std::size_t(op.a)]); break;
      case Op::kBackground: setBackground(a, op.b); break;
      case Op::kMask: set(a, "mask", op.b < 0 ? atom::kNullObject : objects[op.b]->toAtom()); break;
      case Op::kRedraw: draw(a, op.boxes); break;
      case Op::kRender:
      case Op::kCapture:
      case Op::kCaptureStage: break;
    }
  }

  // The scene built anew: each object made, drawn and set as the scene
  // says, placed under its parent in order, then the masks set.
  void buildFresh(const Scene& scene, ScriptObject** objects) {
    const int n = int(scene.nodes.size());
    for (int i = 0; i < n; ++i) {
      const Node& node = scene.nodes[std::size_t(i)];
      ScriptObject* o = objects[i] = top->constructWithFormat<"">(top->playerClass(SpriteObject::kPlayerClassId));
      draw(o, node.boxes);
      set(o, "x", core->doubleToAtom(node.x));
      set(o, "y", core->doubleToAtom(node.y));
      if (node.rotation != 0) set(o, "rotation", core->doubleToAtom(node.rotation));
      if (node.scaleX != 1) set(o, "scaleX", core->doubleToAtom(node.scaleX));
      if (node.scaleY != 1) set(o, "scaleY", core->doubleToAtom(node.scaleY));
      if (node.alpha != 1) set(o, "alpha", core->doubleToAtom(node.alpha));
      if (!node.visible) set(o, "visible", atom::kFalse);
      if (node.blend != 0) setBlend(o, node.blend);
      if (node.cache) set(o, "cacheAsBitmap", atom::kTrue);
      if (node.filter != Filter::kNone) setFilter(o, node.filter, node.filterType);
      if (node.scrolled) setScroll(o, node);
      if (node.background >= 0) setBackground(o, node.background);
    }
    for (int parent = kRoot; parent < n; ++parent) {
      for (int child : scene.children[std::size_t(parent + 1)]) {
        static_cast<void>(call(parentObject(objects, parent), "addChild", {objects[child]->toAtom()}));
      }
    }
    for (int i = 0; i < n; ++i) {
      const int mask = scene.nodes[std::size_t(i)].mask;
      if (mask >= 0) set(objects[i], "mask", objects[mask]->toAtom());
    }
  }

  Pixels frame() const {
    Pixels p(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(canvas.pixels + std::size_t(y) * canvas.rowBytes);
      std::copy(row, row + kSide, p.begin() + std::ptrdiff_t(y) * kSide);
    }
    return p;
  }
  // BitmapData.draw of the object into a new transparent bitmap (opaque
  // white for the root, as the stage's background).
  Pixels capture(ScriptObject* source, bool opaque) {
    ScriptObject* bitmap = top->constructWithFormat<"iibn">(top->playerClass(kBitmapDataId), kSide, kSide, opaque,
                                                            opaque ? double(0xFFFFFFFF) : 0.0);
    static_cast<void>(call(bitmap, "draw", {source->toAtom()}));
    auto* data = static_cast<BitmapDataObject*>(bitmap);
    Pixels p;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) p.push_back(data->getPixel32(x, y));
    }
    return p;
  }
  // Removes what stands under the root so the fresh scene is alone there.
  void clearRoot() {
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = rootNode()->firstChild()) {
      static_cast<void>(call(root, "removeChild", {DisplayObject::of(child)->toAtom()}));
    }
  }
  static void redrawEverything(ScriptObject* const* objects, int n) {
    for (int i = 0; i < n; ++i) {
      SObject* node = static_cast<DisplayObject*>(objects[i])->node();
      if (coreplayer::Surface* cache = node->drawSurface()) cache->m_redrawAll = true;
      node->invalidate(SObject::kContentChanged);
    }
  }

  // Plays the scene's steps from the first frame's build (objects made
  // fresh, then the steps): each render and capture against the fresh
  // scene's. Empty when every picture matched, else the first mismatch.
  std::string play(Scene scene, const std::vector<Op>& steps) {
    const int n = int(scene.nodes.size());
    ScriptObject* objects[kMaxNodes] = {};
    const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
    buildFresh(scene, objects);
    int step = 0;
    for (const Op& op : steps) {
      ++step;
      const std::string at = "step " + std::to_string(step) + ": ";
      if (op.kind == Op::kRender) {
        stage->render();
        const Pixels shown = frame();
        const std::string said = inChild([&] {
          redrawEverything(objects, n);
          stage->invalidateAll();
          stage->render();
          std::string d = difference(shown, frame());
          if (!d.empty()) return "against a full repaint of the live objects, " + d;
          clearRoot();
          ScriptObject* fresh[kMaxNodes] = {};
          const Vxgc::GCRoot freshRoot(gc, fresh, sizeof(fresh));
          buildFresh(scene, fresh);
          stage->invalidateAll();
          stage->render();
          d = difference(shown, frame());
          return d.empty() ? d : "against the scene built fresh, " + d;
        });
        if (!said.empty()) return at + said;
        continue;
      }
      if (op.kind == Op::kCapture || op.kind == Op::kCaptureStage) {
        const bool whole = op.kind == Op::kCaptureStage;
        ScriptObject* source = whole ? root : objects[op.a];
        const Pixels first = capture(source, whole);
        const Pixels second = capture(source, whole);
        std::string d = difference(first, second);
        if (!d.empty()) return at + "first capture against the second, " + d;
        if (whole) {
          stage->render();
          d = difference(first, frame());
          if (!d.empty()) return at + "capture of the stage against its frame, " + d;
          continue;
        }
        const std::string said = inChild([&] {
          clearRoot();
          ScriptObject* fresh[kMaxNodes] = {};
          const Vxgc::GCRoot freshRoot(gc, fresh, sizeof(fresh));
          buildFresh(scene, fresh);
          return pixelsToText(capture(fresh[op.a], false));
        });
        if (said.size() != first.size() * sizeof(std::uint32_t)) return at + "fresh capture: " + said;
        d = difference(first, textToPixels(said));
        if (!d.empty()) return at + "capture against the fresh scene's, " + d;
        continue;
      }
      if (scene.apply(op)) applyLive(objects, scene, op);
    }
    return "";
  }
  // Plays a scene's steps in this process and compares only the last frame
  // (no child process: cheap for large tables of small scenes), with the
  // scene in its last state built fresh beforehand and with the live
  // objects repainted with every cache drawn again.
  std::string lastFrameAsFresh(const Scene& first, const std::vector<Op>& steps) {
    Scene last = first;
    for (const Op& op : steps) static_cast<void>(last.apply(op));
    ScriptObject* objects[kMaxNodes] = {};
    const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
    buildFresh(last, objects);
    stage->invalidateAll();
    stage->render();
    const Pixels fresh = frame();
    clearRoot();
    std::fill(std::begin(objects), std::end(objects), nullptr);
    Scene scene = first;
    buildFresh(scene, objects);
    stage->invalidateAll();
    for (const Op& op : steps) {
      if (op.kind == Op::kRender) {
        stage->render();
      } else if (scene.apply(op)) {
        applyLive(objects, scene, op);
      }
    }
    stage->render();
    const Pixels shown = frame();
    redrawEverything(objects, int(scene.nodes.size()));
    stage->invalidateAll();
    stage->render();
    std::string said = difference(shown, frame());
    if (!said.empty()) said = "against a full repaint of the live objects, " + said;
    const std::string againstFresh = difference(shown, fresh);
    if (said.empty() && !againstFresh.empty()) said = "against the scene built fresh, " + againstFresh;
    clearRoot();
    stage->invalidateAll();
    stage->render();
    return said;
  }
  // Plays a scene in a child process bounded in memory and time.
  std::string playBounded(const Scene& scene, const std::vector<Op>& steps, std::size_t space = std::size_t(512)
                                                                                                  << 20) {
    return inChild([&]() -> std::string {
      if (!limitThisProcess(space)) return "no limits";
      return play(scene, steps);
    });
  }

  render_test::MemoryCanvas canvas{kSide, kSide, kCanvasArgb32Premultiplied};
  ScriptObject* root = nullptr;
};

// Objects 0..n-1, each on the root in order with a square of its own
// colour: 20 pixels at (4i, 3i).
Scene squares(int n) {
  Scene scene(n);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t colours[] = {0x00C000, 0xE00000, 0x2040F0, 0xF0C000, 0x00C0C0, 0xC000C0, 0x806040, 0x404040};
    scene.nodes[std::size_t(i)].boxes = {{4 * i, 3 * i, 20, 20, colours[i % 8]}};
    scene.nodes[std::size_t(i)].parent = kRoot;
    scene.childrenOf(kRoot).push_back(i);
  }
  return scene;
}

// Steps that give a scene its shape before the first frame.
Scene shaped(Scene scene, const std::vector<Op>& ops) {
  for (const Op& op : ops) EXPECT_TRUE(scene.apply(op));
  return scene;
}

Op render() { return {Op::kRender}; }
Op captureOf(int a) { return {Op::kCapture, a}; }
Op cache(int a, bool on = true) { return {Op::kCache, a, on ? 1 : 0}; }
Op blur(int a) { return {Op::kFilter, a, int(Filter::kBlur)}; }
Op add(int a, int parent) { return {Op::kAdd, a, parent, -1}; }
Op removal(int a) { return {Op::kRemove, a}; }
Op mask(int a, int m) { return {Op::kMask, a, m}; }
Op alpha(int a, double v) { return {Op::kAlpha, a, 0, v}; }
Op visible(int a, bool on) { return {Op::kVisible, a, on ? 1 : 0}; }
Op rotation(int a, double v) { return {Op::kRotation, a, 0, v}; }
Op redraw(int a, std::vector<Box> boxes) { return {Op::kRedraw, a, 0, 0, std::move(boxes)}; }

struct SceneCase {
  const char* name;
  Scene scene;
  std::vector<Op> steps;
};

// Masks, caches and captures: cached objects each holding the partner of
// the other's mask (two and three pairs, cached or filtered, captured from
// either end and drawn by the stage), a mask taken off the stage (removed,
// moved into a removed parent or an off-stage container) after it was
// shown, a cached or filtered object below 1 in alpha inside a cache whose
// update pass runs twice in the frame, and the first capture after a stage
// render: each picture is the fresh scene's.
TEST_F(RenderScenesTest, MasksCachesAndCapturesShowWhatTheSceneBuiltFreshShows) {
  // A, P, B, Q (and C, R): A holds P, B holds Q, P.mask = B, Q.mask = A.
  const auto pairs = [](int count, bool filtered) {
    std::vector<Op> ops;
    for (int i = 0; i < 2 * count; ++i) ops.push_back(filtered ? blur(i) : cache(i));
    for (int i = 0; i < count; ++i) ops.push_back(add(2 * i + 1, 2 * i));
    for (int i = 0; i < count; ++i) ops.push_back(mask(2 * i + 1, 2 * ((i + 1) % count)));
    return shaped(squares(2 * count), ops);
  };
  // P green at (10, 10), M red at (15, 15), both cached or filtered.
  const auto maskShown = [](bool filtered) {
    Scene scene(3);
    scene.nodes[0].boxes = {{10, 10, 20, 20, 0x00C000}};
    scene.nodes[1].boxes = {{15, 15, 10, 10, 0xE00000}};
    scene.nodes[2].boxes = {{40, 40, 4, 4, 0x2040F0}};
    for (int i : {0, 1, 2}) EXPECT_TRUE(scene.apply(add(i, kRoot)));
    EXPECT_TRUE(scene.apply(cache(0)));
    EXPECT_TRUE(scene.apply(filtered ? blur(1) : cache(1)));
    return scene;
  };
  // C cached holds G and F; F (cached or filtered, alpha a) holds K; K's
  // mask M lies in G.
  const auto twoPasses = [](bool filtered, double a) {
    Scene scene(5);
    enum { C, G, F, K, M };
    scene.nodes[G].boxes = {{2, 2, 8, 8, 0x2040F0}};
    scene.nodes[F].boxes = {{20, 20, 16, 16, 0xF0F000}};
    scene.nodes[K].boxes = {{22, 22, 20, 20, 0xF0F000}};
    scene.nodes[M].boxes = {{20, 20, 24, 24, 0xE00000}};
    for (const Op& op : {add(C, kRoot), add(G, C), add(F, C), add(K, F), add(M, G), cache(C),
                         filtered ? blur(F) : cache(F), alpha(F, a), mask(K, M)}) {
      EXPECT_TRUE(scene.apply(op));
    }
    return scene;
  };
  // A hidden, uncached sprite at alpha 0.5 holding a blurred child holding
  // a cached child.
  const auto hiddenHolder = [](bool hidden, bool filtered) {
    Scene scene = squares(3);
    for (const Op& op : {add(1, 0), add(2, 1), alpha(0, 0.5), filtered ? blur(1) : cache(1), cache(2)}) {
      EXPECT_TRUE(scene.apply(op));
    }
    if (hidden) EXPECT_TRUE(scene.apply(visible(0, false)));
    return scene;
  };
  const std::vector<SceneCase> cases = {
      // Cached objects each holding the partner of the other's mask.
      {"two_cached_pairs_captured_from_the_first", pairs(2, false), {render(), captureOf(0), render()}},
      {"two_cached_pairs_captured_from_the_second", pairs(2, false), {render(), captureOf(2), render()}},
      {"two_filtered_pairs_captured", pairs(2, true), {render(), captureOf(0), captureOf(2), render()}},
      {"three_cached_pairs_captured", pairs(3, false), {render(), captureOf(0), captureOf(4), render()}},
      {"three_filtered_pairs_drawn_by_the_stage", pairs(3, true), {render(), {Op::kX, 0, 0, 3}, render()}},
      // A mask shown, then taken off the stage.
      {"cached_mask_removed", maskShown(false), {render(), removal(1), mask(0, 1), render(), captureOf(0)}},
      {"filtered_mask_removed", maskShown(true), {render(), removal(1), mask(0, 1), render()}},
      {"mask_moved_into_a_removed_parent",
       maskShown(false),
       {render(), add(1, 2), removal(2), mask(0, 1), render(), captureOf(0)}},
      {"mask_moved_into_an_off_stage_container",
       maskShown(true),
       {render(), removal(2), render(), add(1, 2), mask(0, 1), render()}},
      // The update pass walked twice in a frame (a mask's partner changed).
      {"cached_half_alpha_in_a_turned_cache", twoPasses(false, 0.5), {render(), rotation(0, 30), render()}},
      {"filtered_half_alpha_in_a_turned_cache", twoPasses(true, 0.5), {render(), rotation(0, 30), render()}},
      {"cached_alpha_0_in_a_turned_cache", twoPasses(false, 0), {render(), rotation(0, 30), render()}},
      {"filtered_alpha_0_captured_after_a_turn", twoPasses(true, 0), {render(), rotation(0, 30), captureOf(0), render()}},
      // The first capture after a stage render.
      {"hidden_holder_of_a_filtered_child", hiddenHolder(true, true), {render(), captureOf(0)}},
      {"shown_holder_of_a_filtered_child", hiddenHolder(false, true), {render(), captureOf(0), captureOf(1)}},
      {"hidden_holder_of_a_cached_child", hiddenHolder(true, false), {render(), captureOf(0)}},
      {"holder_captured_after_a_change_inside",
       hiddenHolder(false, true),
       {render(), {Op::kX, 2, 0, 5}, captureOf(0), render()}},
  };
  for (const SceneCase& c : cases) EXPECT_EQ(playBounded(c.scene, c.steps), "") << c.name;
}

// A cache inside a cache, under a holder whose alpha is below 1: the outer
// cache is composited with the holder's alpha, so the inner one is drawn
// into it without that alpha, exactly as its content would be drawn there
// without a cache of its own.
TEST_F(RenderScenesTest, ACacheInsideACacheTakesTheAlphaAboveItOnce) {
  struct Case {
    const char* name;
    Op outer;
    double holderAlpha;
  };
  const Case cases[] = {
      {"cached_in_a_cache_at_half_alpha", cache(1), 0.5},
      {"cached_in_a_filtered_cache_at_half_alpha", blur(1), 0.5},
      {"cached_in_a_cache_at_a_quarter", cache(1), 0.25},
  };
  for (const Case& c : cases) {
    Pixels shown[2];
    for (bool innerCached : {false, true}) {
      Scene scene = squares(3);
      for (const Op& op : {add(1, 0), add(2, 1), alpha(0, c.holderAlpha), c.outer}) EXPECT_TRUE(scene.apply(op));
      if (innerCached) EXPECT_TRUE(scene.apply(cache(2)));
      ScriptObject* objects[kMaxNodes] = {};
      const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
      buildFresh(scene, objects);
      stage->invalidateAll();
      stage->render();
      shown[innerCached ? 1 : 0] = frame();
      clearRoot();
    }
    EXPECT_EQ(difference(shown[1], shown[0]), "") << c.name;
  }
}

// A blend mode on an object that overlaps none of its siblings leaves
// their stacking as it is, whatever the mode and however the object is
// drawn (directly, from its cache, filtered, holding a blended child): the
// frame is the frame of "normal" away from the object's own boxes.
TEST_F(RenderScenesTest, ABlendModeNeverReordersTheSiblings) {
  Scene base(6);
  const std::uint32_t magenta = 0xE000E0, blue = 0x2040F0, red = 0xE00000;
  base.nodes[0].boxes = {{29, -3, 21, 18, magenta}};
  base.nodes[1].boxes = {{16, 14, 6, 18, magenta}};
  base.nodes[2].boxes = {{4, 11, 25, 26, magenta}, {31, 14, 13, 14, magenta}};
  base.nodes[3].boxes = {{29, 32, 14, 6, blue}, {45, 35, 8, 4, blue}};
  base.nodes[4].boxes = {{28, 21, 18, 10, red}};
  base.nodes[5].boxes = {{30, 33, 4, 3, 0x00C000}};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(base.apply(add(i, kRoot)));
  EXPECT_TRUE(base.apply(alpha(0, 0.5)));
  // The fourth object's boxes (or, drawn through a cache, the rectangle
  // holding them), with what a cache's edge or a blur may spread around.
  const auto inFourth = [](int x, int y, int spread, bool whole) {
    if (whole) return x >= 29 - spread && x < 53 + spread && y >= 32 - spread && y < 39 + spread;
    return (x >= 29 - spread && x < 43 + spread && y >= 32 - spread && y < 38 + spread) ||
           (x >= 45 - spread && x < 53 + spread && y >= 35 - spread && y < 39 + spread);
  };
  enum class Drawn { kDirect, kCached, kFiltered, kHoldingABlendedChild };
  const Drawn ways[] = {Drawn::kDirect, Drawn::kCached, Drawn::kFiltered, Drawn::kHoldingABlendedChild};
  Pixels normal;
  for (Drawn way : ways) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      Scene scene = base;
      EXPECT_TRUE(scene.apply({Op::kBlend, 3, mode}));
      if (way == Drawn::kCached) EXPECT_TRUE(scene.apply(cache(3)));
      if (way == Drawn::kFiltered) EXPECT_TRUE(scene.apply(blur(3)));
      if (way == Drawn::kHoldingABlendedChild) {
        EXPECT_TRUE(scene.apply(add(5, 3)));
        EXPECT_TRUE(scene.apply({Op::kBlend, 5, 2}));
      }
      ScriptObject* objects[kMaxNodes] = {};
      const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
      buildFresh(scene, objects);
      stage->invalidateAll();
      stage->render();
      Pixels shown = frame();
      clearRoot();
      EXPECT_EQ(shown[22 * kSide + 35] & 0xFFFFFF, red) << kBlendModes[mode] << " " << int(way);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          if (inFourth(x, y, way == Drawn::kFiltered ? 6 : 2, way != Drawn::kDirect)) shown[std::size_t(y * kSide + x)] = 0;
        }
      }
      if (mode == 0) normal = shown;
      EXPECT_EQ(difference(shown, normal), "") << kBlendModes[mode] << " " << int(way);
    }
  }
}

// Filters drawing around their source (drop shadow, glow, bevel and the
// gradient ones, each outer, inner, full and knockout) over a blue square,
// the filtered object redrawn shorter, narrower or wider, or a child inside
// it moved (the filters run again over the part drawn): what lies in the
// canvas past the drawing (opaque pixels of its allocation, the older
// drawing) never shows.
TEST_F(RenderScenesTest, FiltersDrawNothingPastTheirSource) {
  Scene base(3);
  base.nodes[0].boxes = {{0, 0, 40, 64, 0x2040F0}};
  base.nodes[1].boxes = {{10, 10, 10, 40, 0xE00000}};
  base.nodes[2].boxes = {{14, 20, 4, 4, 0xF0F000}};
  for (const Op& op : {add(0, kRoot), add(1, kRoot), add(2, 1)}) EXPECT_TRUE(base.apply(op));
  const Filter filters[] = {Filter::kDropShadow, Filter::kGlow, Filter::kBevel, Filter::kGradientGlow,
                            Filter::kGradientBevel};
  const FilterType types[] = {FilterType::kOuter, FilterType::kInner, FilterType::kFull, FilterType::kKnockout};
  struct Change {
    const char* name;
    Op op;
  };
  const Change changes[] = {
      {"shorter", redraw(1, {{10, 10, 10, 34, 0x00C000}})},
      {"narrower", redraw(1, {{10, 10, 6, 40, 0x00C000}})},
      {"wider", redraw(1, {{10, 10, 12, 10, 0x00C000}})},
      {"child_moved", {Op::kY, 2, 0, 12}},
  };
  for (Filter filter : filters) {
    for (FilterType type : types) {
      for (const Change& change : changes) {
        Scene scene = base;
        EXPECT_TRUE(scene.apply({Op::kFilter, 1, int(filter), double(int(type))}));
        const std::string said = lastFrameAsFresh(scene, {render(), change.op, render()});
        EXPECT_EQ(said, "") << int(filter) << " " << int(type) << " " << change.name;
      }
    }
  }
}

// An object drawn directly through a scroll rectangle or an opaque
// background shows in the window or the background's quad, not in the box
// of its own drawing: a depth change, a content redraw or a new setting
// repaints where it shows.
TEST_F(RenderScenesTest, ObjectsDrawnThroughAWindowOrABackgroundRepaintWhereTheyShow) {
  // A: a red 10-pixel square at (30, 10) seen through (20, 0, 20, 20), so
  // at (10..20, 10..20); B, a blue square above it.
  Scene window(2);
  window.nodes[0].boxes = {{30, 10, 10, 10, 0xE00000}};
  window.nodes[1].boxes = {{5, 5, 20, 20, 0x2040F0}};
  for (const Op& op : {add(0, kRoot), add(1, kRoot)}) EXPECT_TRUE(window.apply(op));
  Op scroll{Op::kScroll, 0, 1, 20};
  scroll.more = {0, 20, 20};
  EXPECT_TRUE(window.apply(scroll));
  // A sprite holding squares at two corners of its rectangle, turned and
  // squeezed: its background's quad reaches past the children's box.
  Scene corners(3);
  corners.nodes[1].boxes = {{0, 0, 4, 4, 0xE00000}};
  corners.nodes[2].boxes = {{20, 20, 4, 4, 0x00C000}};
  for (const Op& op : {add(0, kRoot), add(1, 0), add(2, 0), {Op::kX, 0, 0, 26}, {Op::kY, 0, 0, 20}}) {
    EXPECT_TRUE(corners.apply(op));
  }
  const Op turned[] = {rotation(0, 30), {Op::kScaleY, 0, 0, 0.5}};
  const Op background{Op::kBackground, 0, 0x336699};
  const std::vector<SceneCase> cases = {
      {"window_brought_to_the_top", window, {render(), add(0, kRoot), render()}},
      {"window_placed_at_the_top_by_index", window, {render(), {Op::kAdd, 0, kRoot, 1}, render()}},
      {"window_placed_at_the_bottom_by_index", window, {render(), {Op::kAdd, 1, kRoot, 0}, render()}},
      {"window_content_redrawn", window, {render(), redraw(0, {{24, 4, 6, 6, 0x00C000}}), render()}},
      {"window_removed", window, {render(), removal(0), render()}},
      {"cached_window_content_redrawn", window, {cache(0), render(), redraw(0, {{24, 4, 6, 6, 0x00C000}}), render()}},
      {"cached_sprite_recoloured_in_place", window, {cache(1), render(), redraw(1, {{5, 5, 20, 20, 0x00C000}}), render()}},
      // A blend mode shows in all the object's surface paints, past its
      // drawing's box.
      {"glowing_object_given_a_blend_mode",
       window,
       {{Op::kFilter, 1, int(Filter::kGlow), double(int(FilterType::kFull))}, rotation(1, 45), render(),
        {Op::kBlend, 1, 7}, render()}},
      {"background_set_on_a_turned_sprite", corners, {turned[0], turned[1], render(), background, render()}},
      {"turned_sprite_with_a_background", corners, {background, render(), turned[0], turned[1], render()}},
      {"background_sprite_redrawn", corners, {background, turned[0], turned[1], render(),
                                              redraw(2, {{18, 22, 4, 4, 0x00C000}}), render()}},
      {"background_sprite_removed", corners, {background, turned[0], turned[1], render(), removal(0), render()}},
  };
  for (const SceneCase& c : cases) EXPECT_EQ(lastFrameAsFresh(c.scene, c.steps), "") << c.name;
}

// A chain of sprites each caching and each drawing a 4000-pixel square
// around the 64-pixel stage (a 64 MB cache apiece): the caches past the
// player's budget are drawn directly, so the chain renders and moves in a
// process bounded to 512 MB more than it holds, its caches hold no more
// than the budget, and the frame is what a full repaint shows.
TEST_F(RenderScenesTest, NestedCachesStayWithinTheCacheBudget) {
  for (const int n : {30, 40}) {
    Scene scene(n);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t colour = 0x102030u * std::uint32_t(i + 1) & 0xFFFFFF;
      scene.nodes[std::size_t(i)].boxes = {{-1968, -1968, 4000, 4000, colour, 0.05}, {i, i, 4, 4, colour}};
      EXPECT_TRUE(scene.apply(add(i, i == 0 ? kRoot : i - 1)));
      EXPECT_TRUE(scene.apply(cache(i)));
    }
    const std::string said = inChild([&]() -> std::string {
      if (!limitThisProcess(std::size_t(512) << 20)) return "no limits";
      ScriptObject* objects[kMaxNodes] = {};
      const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
      buildFresh(scene, objects);
      stage->invalidateAll();
      stage->render();
      set(objects[0], "x", core->doubleToAtom(1));
      stage->render();
      const Pixels shown = frame();
      const BitmapCache& cache = *movies->rootPlayer().host().bitmapCache();
      const std::uint64_t held = cache.totalSize[kCacheKindSurface] + cache.totalSize[kCacheKindSurfaceAlternate];
      if (held > kSurfaceCacheBudgetBytes) return "the caches hold " + std::to_string(held) + " bytes";
      int cached = 0;
      for (int i = 0; i < n; ++i) {
        const coreplayer::Surface* s = static_cast<DisplayObject*>(objects[i])->node()->drawSurface();
        if (s != nullptr && s->m_cacheValid) ++cached;
      }
      // Two fit in the budget, the outermost.
      if (cached != 2) return std::to_string(cached) + " caches";
      redrawEverything(objects, n);
      stage->invalidateAll();
      stage->render();
      const std::string d = difference(shown, frame());
      return d.empty() ? d : "against a full repaint, " + d;
    });
    EXPECT_EQ(said, "") << n;
  }
}

// ---- seeded random scenes ----

// What a step does, for the report of a failing seed.
std::string describe(const Op& op) {
  static const char* const names[] = {"add", "remove", "x", "y", "rotation", "scaleX", "scaleY", "alpha", "visible",
                                      "cache", "filter", "blend", "scroll", "background", "mask", "redraw", "render",
                                      "capture", "captureStage"};
  char text[160];
  std::snprintf(text, sizeof(text), "%s(%d, %d, %g)", names[op.kind], op.a, op.b, op.v);
  std::string out = text;
  for (const Box& b : op.boxes) {
    std::snprintf(text, sizeof(text), " [%d %d %d %d %06x %g]", b.x, b.y, b.w, b.h, b.rgb, b.alpha);
    out += text;
  }
  return out;
}

std::string describe(const Scene& scene) {
  std::string out;
  char text[400];
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const Node& n = scene.nodes[i];
    std::snprintf(text, sizeof(text),
                  "\n  %zu: parent %d at (%g, %g) rotation %g scale (%g, %g) alpha %g%s%s filter %d/%d blend %s "
                  "scroll %s(%g %g %g %g) background %d mask %d",
                  i, n.parent, n.x, n.y, n.rotation, n.scaleX, n.scaleY, n.alpha, n.visible ? "" : " hidden",
                  n.cache ? " cached" : "", int(n.filter), int(n.filterType), kBlendModes[n.blend],
                  n.scrolled ? "" : "none ", n.scroll[0], n.scroll[1], n.scroll[2], n.scroll[3], n.background, n.mask);
    out += text;
    for (const Box& b : n.boxes) {
      std::snprintf(text, sizeof(text), " [%d %d %d %d %06x %g]", b.x, b.y, b.w, b.h, b.rgb, b.alpha);
      out += text;
    }
  }
  out += "\n  children:";
  for (std::size_t p = 0; p < scene.children.size(); ++p) {
    out += " " + std::to_string(int(p) - 1) + "{";
    for (int c : scene.children[p]) out += std::to_string(c) + " ";
    out += "}";
  }
  return out;
}

// A scene of a few objects, some on the stage, some held by others, some
// nowhere, with random settings; then random steps with renders and
// captures between them.
struct RandomScene {
  Scene first;
  std::vector<Op> steps;
};

RandomScene randomScene(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
  const auto chance = [&](int percent) { return pick(100) < percent; };
  const std::uint32_t palette[] = {0x00C000, 0xE00000, 0x2040F0, 0xF0C000, 0x00C0C0, 0xC000C0, 0x806040, 0x404040};
  const auto boxes = [&] {
    std::vector<Box> out;
    for (int i = 0, n = 1 + pick(2); i < n; ++i) {
      out.push_back({pick(60) - 8, pick(60) - 8, 4 + pick(26), 4 + pick(26), palette[pick(8)], chance(25) ? 0.5 : 1});
    }
    return out;
  };
  const int n = 5 + pick(3);
  RandomScene r{Scene(n), {}};
  for (int i = 0; i < n; ++i) r.first.nodes[std::size_t(i)].boxes = boxes();
  // A step of each kind, or none (false) where the scene refuses it.
  const auto step = [&](Scene& scene) -> std::optional<Op> {
    const int a = pick(n);
    Op op{Op::kRender, a};
    switch (pick(15)) {
      case 0: op = {Op::kAdd, a, chance(40) ? kRoot : pick(n), chance(25) ? double(pick(4)) : -1}; break;
      case 1: op = {Op::kRemove, a}; break;
      case 2: op = {pick(2) ? Op::kX : Op::kY, a, 0, double(pick(30) - 10)}; break;
      case 3: op = {Op::kRotation, a, 0, double((pick(7) - 3) * 15)}; break;
      case 4: op = {pick(2) ? Op::kScaleX : Op::kScaleY, a, 0, chance(50) ? 1 : 0.5 + 0.25 * pick(5)}; break;
      case 5: op = {Op::kAlpha, a, 0, chance(50) ? 1 : chance(50) ? 0.5 : 0}; break;
      case 6: op = {Op::kVisible, a, chance(75) ? 1 : 0}; break;
      case 7: op = {Op::kCache, a, chance(60) ? 1 : 0}; break;
      case 8: op = {Op::kFilter, a, chance(30) ? 0 : 1 + pick(4), double(pick(4))}; break;
      case 9: op = {Op::kBlend, a, chance(40) ? 0 : pick(kBlendModeCount)}; break;
      case 10:
        op = {Op::kScroll, a, chance(30) ? -1 : 0, double(pick(20))};
        op.more = {double(pick(20)), double(8 + pick(30)), double(8 + pick(30))};
        break;
      case 11: op = {Op::kBackground, a, chance(40) ? -1 : int(palette[pick(8)] ^ 0x202020)}; break;
      case 12: {
        // One mask, one partner; a mask has no mask of its own.
        int m = chance(25) ? -1 : pick(n);
        const auto isMask = [&](int i) {
          for (const Node& node : scene.nodes) {
            if (node.mask == i) return true;
          }
          return false;
        };
        if (m == a || isMask(a) || (m >= 0 && scene.nodes[std::size_t(m)].mask >= 0)) return std::nullopt;
        op = {Op::kMask, a, m};
        break;
      }
      case 13: op = {Op::kRedraw, a, 0, 0, boxes()}; break;
      default: return Op{chance(80) ? Op::kCapture : Op::kCaptureStage, a};
    }
    if (!scene.apply(op)) return std::nullopt;
    return op;
  };
  // The first frame's scene, then the steps.
  for (int i = 0; i < 3 * n;) {
    std::optional<Op> op = step(r.first);
    if (op && op->kind != Op::kCapture && op->kind != Op::kCaptureStage) ++i;
  }
  Scene now = r.first;
  r.steps.push_back(render());
  for (int i = 0, count = 14 + pick(6); i < count; ++i) {
    if (std::optional<Op> op = step(now)) r.steps.push_back(*op);
    if (chance(40)) r.steps.push_back(render());
  }
  r.steps.push_back(render());
  return r;
}

// Random scenes, each frame and capture against the scene built fresh and
// the live objects repainted whole: a fixed set of seeds (RENDER_SCENE_SEEDS
// runs that many instead, RENDER_SCENE_FIRST_SEED starts elsewhere). A
// failure names its seed and steps.
TEST_F(RenderScenesTest, RandomScenesShowWhatTheSceneBuiltFreshShows) {
  int count = 12;
  std::uint32_t firstSeed = 1;
  if (const char* text = std::getenv("RENDER_SCENE_SEEDS")) count = std::max(1, std::atoi(text));
  if (const char* text = std::getenv("RENDER_SCENE_FIRST_SEED")) firstSeed = std::uint32_t(std::atoll(text));
  for (std::uint32_t seed = firstSeed; seed < firstSeed + std::uint32_t(count); ++seed) {
    const RandomScene r = randomScene(seed);
    const std::string said = playBounded(r.first, r.steps);
    if (said.empty()) continue;
    std::string steps;
    for (const Op& op : r.steps) steps += "\n  " + describe(op);
    ADD_FAILURE() << "seed " << seed << ": " << said << "\nfirst frame:" << describe(r.first) << "\nsteps:" << steps;
  }
}

}  // namespace
}  // namespace display_api_test
