// Text formats of a field through the older model's TextField natives
// against the newer TextField: a 10,000-character field of 1,000 runs (ten
// characters each, two sizes taking turns). Per iteration the whole text's
// format is read (getTextFormat, which gathers every run) and a colour is
// set over the whole text (setTextFormat, which formats every run again).
// BM_OlderTextFormat/ours calls the class 104 dispatcher (methods 101 and
// 102) on the older object of the field's timeline; BM_OlderTextFormat/as3
// calls the newer TextField's getTextFormat and setTextFormat on the same
// field. Items are characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "api/text/text_field_object.h"
#include "api/text/text_format_object.h"
#include "api/text/text_format_record.h"
#include "bench/display_api_runtime.h"
#include "older/older_model.h"
#include "older/object/script_object.h"
#include "older/text/text_field_natives.h"
#include "older/text/text_format_natives.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_thread.h"
#include "text/fields/rich_edit.h"

namespace {

using namespace zemplar;
using bench::DisplayApiRuntime;

constexpr std::int32_t kChars = 10000;
constexpr std::int32_t kRunLength = 10;

class BenchMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override {}
  bool isCorruptContent() const override { return false; }
};

struct FormatField {
  explicit FormatField(DisplayApiRuntime& rt) : thread(host) {
    field = rt.make<TextFieldObject>(TextFieldObject::kPlayerClassId);
    format = rt.make<TextFormatObject>(TextFormatClass::kPlayerClassId);
    format->record().color = 0x336699;
    format->record().mask = TextFormatRecord::kColor;
    RichEdit& engine = *field->engine();
    std::string text;
    for (std::int32_t i = 0; i < kChars; ++i) text += char('a' + i % 26);
    engine.importHtml(text, false);
    for (std::int32_t run = 0; run < kChars / kRunLength; ++run) {
      TextFormatRecord size;
      size.size = run % 2 == 0 ? 12 : 14;
      size.mask = TextFormatRecord::kSize;
      size.applyToRange(engine, run * kRunLength, (run + 1) * kRunLength);
    }
    thread.storeRootObject(field->node());
    self = new (rt.gc) ThreadScriptObject(rt.player, &thread, 10, false);
    self->m_nativeKind = ScriptObjectBase::kKindTextField;
    selfRoot = std::make_unique<Vxgc::GCRoot>(rt.gc, &self, sizeof(self));
    // The older format object the setter is given.
    ScriptAtom holder;
    auto* record = new TextFormatRecord(format->record());
    olderFormat = newTextFormatObject(*rt.player, record, holder);
    olderFormat->incrementRef();
    formatValue.setObject(olderFormat);
  }
  BenchMovieHost host;
  ScriptThread thread;
  TextFieldObject* field = nullptr;
  TextFormatObject* format = nullptr;
  ::ScriptObject* self = nullptr;
  std::unique_ptr<Vxgc::GCRoot> selfRoot;
  ::ScriptObject* olderFormat = nullptr;
  ScriptAtom formatValue;
};

Dud1Model& model() {
  static Dud1Model m;
  return m;
}

DisplayApiRuntime& runtime() {
  static DisplayApiRuntime rt(8, &model());
  return rt;
}

FormatField& formatField() {
  static FormatField f(runtime());
  return f;
}

void formatsOurs(benchmark::State& state) {
  FormatField& f = formatField();
  DisplayApiRuntime& rt = runtime();
  for (auto _ : state) {
    NativeCallInfo get{rt.player, nullptr, 0, nullptr, 0, ScriptAtom(), f.self, 101};
    textFieldNative(get);
    benchmark::DoNotOptimize(get.result.word());
    ScriptAtom args[] = {f.formatValue};
    NativeCallInfo set{rt.player, nullptr, 1, args, 0, ScriptAtom(), f.self, 102};
    textFieldNative(set);
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

void formatsAs3(benchmark::State& state) {
  FormatField& f = formatField();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.field->getTextFormat(-1, -1));
    f.field->setTextFormat(f.format, -1, -1);
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

}  // namespace

BENCHMARK(formatsOurs)->Name("BM_OlderTextFormat/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(formatsAs3)->Name("BM_OlderTextFormat/as3")->Unit(benchmark::kMicrosecond);
