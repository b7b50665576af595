// The display API on outside bytes, in one player kept for the process:
// its movie defines three squares and two buttons, the second one's records
// naming both buttons and itself. Bit 0 of the first byte picks the mode.
// Buttons (bit 0 clear): the rest becomes the body of the first button's
// character (after its id; bit 1 picks DefineButton or DefineButton2); both
// buttons are placed on the stage as the timeline places them, so their
// SimpleButtons build their states from the records, then go through
// pointer steps taken from the bytes, states shown again and a render, and
// are removed. Drawing (bit 0 set): the rest is a program of Graphics calls
// (pen moves, fills, line styles, gradients, rectangles and rounded
// rectangles, paths and triangles with commands, values and indices from
// the bytes, NaNs and infinities included, clear and copy), whose script
// errors are expected, on a shape on the stage, rendered between and after
// at a scale from the bytes. A crash, a sanitizer report or a hang is a
// finding.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/graphics_object.h"
#include "api/display/shape_object.h"
#include "api/display/simple_button_object.h"
#include "api/display/stage_object.h"
#include "api/player_library_block.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/script_stage_run.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/gpu/canvas.h"
#include "render/surface/sub_disp.h"
#include "tests/player/swf/headless_player.h"
#include "tests/render/render_test_support.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;

// The input read from the front; zeros once it is used up.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // A coordinate: mostly small pixels, sometimes a special value.
  double number() {
    const std::uint8_t kind = byte();
    switch (kind % 16) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return 1e9 * (kind & 0x10 ? -1 : 1);
      case 4: return double(byte()) / 256.0;
      case 5: return 5e6 + byte();
      default: return double(std::int32_t(byte()) - 64) * (kind & 0x20 ? 0.37 : 1.0);
    }
  }
};

swfw::Tag square(std::uint16_t id, swfw::Rgba colour) {
  swfw::ShapeBuilder shape;
  shape.fill1(shape.addFill(swfw::FillStyle::solid(colour))).rectangle({0, 400, 0, 400});
  return swfw::defineShape(1, id, {0, 400, 0, 400}, shape);
}

constexpr std::uint16_t kFuzzedButton = 10;
constexpr std::uint16_t kNamingButton = 11;

// The shared player with a timeline on a virtual clock, its movie holding
// three squares and two buttons.
class DisplayApiRun : public ScriptStageRun {
 public:
  DisplayApiRun() : ScriptStageRun({.timeline = true, .virtualClock = true}) {
    using R = swfw::ButtonRecord;
    std::vector<R> records(4);
    records[0].states = R::kUp | R::kHitTest;
    records[0].characterId = kFuzzedButton;
    records[1].states = R::kOver;
    records[1].characterId = kNamingButton;
    records[2].states = R::kDown | R::kOver;
    records[2].characterId = 2;
    records[2].depth = 3;
    records[3].states = R::kUp;
    records[3].characterId = 3;
    records[3].depth = 3;
    ready = play({square(1, {255, 0, 0, 255}), square(2, {0, 255, 0, 255}), square(3, {0, 0, 255, 255}),
                  swfw::defineButton2(kFuzzedButton, false, {records[3]}), swfw::defineButton2(kNamingButton, true, records)});
  }

  // The movie's character of the id.
  SCharacter* character(std::uint16_t id) { return movies().rootPlayer().findCharacter(id); }
  // Places the character at the depth as the timeline places it and makes
  // its display object.
  void place(SCharacter* character, std::int32_t depth, std::int32_t x, std::int32_t y) {
    PlaceInfo info;
    info.character = character;
    info.depth = depth;
    info.matrix = MATRIX{};
    matrixSetIdentity(info.matrix, true);
    info.matrix.tx = x;
    info.matrix.ty = y;
    info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
    SObject* node = DisplayList::placeObject(player(), stage->root(), info);
    if (node != nullptr) static_cast<void>(core->createDisplayObjectFor(node, false));
  }
  void removeAt(std::int32_t depth) { static_cast<void>(DisplayList::removeObject(player(), stage->root(), depth, nullptr)); }

  // Renders the stage at a scale of 1 + scale / 64 into a small canvas.
  void render(std::uint8_t scale) {
    render_test::MemoryCanvas canvas(48, 48, kCanvasArgb32Premultiplied);
    stage->mainSurface()->setCanvas(&canvas);
    const std::int32_t frame = 960 * 64 / (64 + scale);
    stage->setStageMatrix({0, frame, 0, frame}, {0, 48, 0, 48}, 2, DisplayList::kScaleExactFit);
    stage->render();
    stage->mainSurface()->setCanvas(nullptr);
  }
};

DisplayApiRun& fuzzRun() {
  static DisplayApiRun run;
  return run;
}

void fuzzButtons(Input& in, std::uint8_t mode) {
  DisplayApiRun& run = fuzzRun();
  SCharacter* fuzzed = run.character(kFuzzedButton);
  SCharacter* naming = run.character(kNamingButton);
  if (!run.ready || fuzzed == nullptr || naming == nullptr) return;
  // The body after the id, as the definition hands it to the character.
  const std::vector<std::uint8_t> body(in.data + in.at, in.data + in.size);
  const bool secondForm = (mode & 2) == 0;
  const std::size_t skipped = secondForm && !body.empty() ? 1 : 0;  // DefineButton2's track-as-menu byte
  const std::uint8_t* savedData = fuzzed->data;
  const std::int32_t savedLength = fuzzed->dataLength;
  const std::uint16_t savedTag = fuzzed->tagCode;
  fuzzed->data = body.data() + skipped;
  fuzzed->dataLength = std::int32_t(body.size() - skipped);
  fuzzed->tagCode = secondForm ? swfw::kDefineButton2 : swfw::kDefineButton;
  fuzzed->typeData.button.trackAsMenu = skipped != 0 ? body[0] : 0;
  run.place(fuzzed, 1, 300, 200);
  run.place(naming, 2, 600, 400);
  std::vector<SimpleButtonObject*> buttons;
  for (SObject* child = run.stage->root()->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (auto* button = dynamic_cast<SimpleButtonObject*>(DisplayObject::of(child))) buttons.push_back(button);
  }
  // Pointer steps over the stage, then states shown by hand.
  std::uint32_t seed = 0x9E3779B9u ^ mode ^ std::uint32_t(body.size());
  for (int step = 0; step < 8; ++step) {
    seed = seed * 1664525u + 1013904223u;
    const SPOINT at{std::int32_t(seed >> 20) % 1600, std::int32_t(seed >> 8 & 0x3FF) % 1200};
    SObject* target = nullptr;
    const RenderTransform stageTransform{};
    run.stage->root()->findMouseTarget(stageTransform, at, false, target);
    run.attempt([&] { static_cast<void>(run.stage->updateButtonTracking(target, (seed & 1) != 0, 0)); });
  }
  for (SimpleButtonObject* button : buttons) {
    for (std::int32_t state : {2, 3, 4, 1}) run.attempt([&] { button->setButtonState(state, true); });
    run.attempt([&] { button->set_overState(button); });
    run.attempt([&] { button->setButtonState(2, false); });
  }
  run.render(mode);
  run.stage->updateButtonTracking(nullptr, false, 0);
  run.removeAt(1);
  run.removeAt(2);
  fuzzed->data = savedData;
  fuzzed->dataLength = savedLength;
  fuzzed->tagCode = savedTag;
}

void fuzzDrawing(Input& in) {
  DisplayApiRun& run = fuzzRun();
  if (!run.ready) return;
  ClassClosure* shapes = run.top->playerClass(ShapeObject::kPlayerClassId);
  auto* shape = static_cast<ShapeObject*>(run.top->constructWithFormat<"">(shapes));
  auto* other = static_cast<ShapeObject*>(run.top->constructWithFormat<"">(shapes));
  if (shape == nullptr || other == nullptr) return;
  GraphicsObject* g = shape->get_graphics();
  GraphicsObject* spare = other->get_graphics();
  if (g == nullptr || spare == nullptr) return;
  auto* stageObject = static_cast<StageObject*>(run.core->getStage());
  if (stageObject != nullptr) run.attempt([&] { stageObject->addChild(shape); });
  auto* ints = static_cast<IntVectorClass*>(run.top->coreClass(Toplevel::CoreClass::VectorInt));
  auto* doubles = static_cast<DoubleVectorClass*>(run.top->coreClass(Toplevel::CoreClass::VectorDouble));
  const auto intVector = [&](std::uint32_t n, std::int32_t spread) {
    IntVectorObject* v = ints->newVector(n);
    for (std::uint32_t i = 0; i < n; ++i) v->setElementAt(i, std::int32_t(in.byte()) % spread - (spread > 8 ? 2 : 0));
    return v;
  };
  const auto numberVector = [&](std::uint32_t n) {
    DoubleVectorObject* v = doubles->newVector(n);
    for (std::uint32_t i = 0; i < n; ++i) v->setElementAt(i, in.number());
    return v;
  };
  const auto name = [&](std::initializer_list<const char*> names) {
    const std::uint8_t pick = in.byte();
    const char* chosen = pick < names.size() ? names.begin()[pick] : "other";
    return pick == 255 ? nullptr : run.core->internConstantString(chosen);
  };
  for (int op = 0; op < 64 && in.more(); ++op) {
    const std::uint8_t code = in.byte();
    run.attempt([&] {
      switch (code % 18) {
        case 0: g->moveTo(in.number(), in.number()); break;
        case 1: g->lineTo(in.number(), in.number()); break;
        case 2: g->curveTo(in.number(), in.number(), in.number(), in.number()); break;
        case 3: g->beginFill(std::uint32_t(in.byte()) * 0x10101u | (code & 0x80 ? 0xFF000000u : 0), in.number()); break;
        case 4:
          g->lineStyle(in.number(), 0x336699, in.number(), (code & 0x40) != 0, name({"normal", "none", "vertical"}),
                       name({"none", "square", "round"}), name({"bevel", "miter", "round"}), in.number());
          break;
        case 5: {
          const std::uint32_t stops = in.byte() % 20;
          ArrayObject* colours = run.top->newArray(0);
          ArrayObject* ratios = run.top->newArray(0);
          for (std::uint32_t i = 0; i < stops; ++i) {
            colours->setUintProperty(i, run.core->uintToAtom(std::uint32_t(in.byte()) << 8));
            ratios->setUintProperty(i, run.core->intToAtom(std::int32_t(in.byte()) - (code & 0x20 ? 8 : 0)));
          }
          g->beginGradientFill(name({"linear", "radial"}), colours, nullptr, (code & 0x40) != 0 ? ratios : nullptr,
                               nullptr, name({"pad", "reflect", "repeat"}), name({"rgb", "linearRGB"}), in.number());
          break;
        }
        case 6: g->drawRect(in.number(), in.number(), in.number(), in.number()); break;
        case 7: g->drawRoundRect(in.number(), in.number(), in.number(), in.number(), in.number(), in.number()); break;
        case 8:
          g->drawRoundRectComplex(in.number(), in.number(), in.number(), in.number(), in.number(), in.number(),
                                  in.number(), in.number());
          break;
        case 9:
        case 10: {
          IntVectorObject* commands = intVector(in.byte() % 40, 8);
          DoubleVectorObject* data = numberVector(in.byte() % 80);
          g->drawPath(commands, data, name({"evenOdd", "nonZero"}));
          break;
        }
        case 11:
        case 12: {
          DoubleVectorObject* vertices = numberVector(in.byte() % 40);
          IntVectorObject* indices = (code & 0x40) != 0 ? intVector(in.byte() % 30, 24) : nullptr;
          DoubleVectorObject* uvt = (code & 0x80) != 0 ? numberVector(in.byte() % 60) : nullptr;
          g->drawTriangles(vertices, indices, uvt, name({"none", "positive", "negative"}));
          break;
        }
        case 13: g->endFill(); break;
        case 14: g->clear(); break;
        case 15: (code & 0x40) != 0 ? spare->copyFrom(g) : g->copyFrom((code & 0x80) != 0 ? g : spare); break;
        case 16: run.render(in.byte()); break;
        default: spare->drawRoundRect(in.number(), in.number(), in.number(), in.number(), in.number(), in.number()); break;
      }
    });
  }
  run.render(in.byte());
  if (stageObject != nullptr) run.attempt([&] { static_cast<void>(stageObject->removeChild(shape)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  Input in{data, size};
  const std::uint8_t mode = in.byte();
  if ((mode & 1) == 0) {
    fuzzButtons(in, mode);
  } else {
    fuzzDrawing(in);
  }
  return 0;
}
