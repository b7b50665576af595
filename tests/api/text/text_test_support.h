// tests/api/text/text_test_support.h: an ActionScript 3 movie of one empty
// frame played on a stage with the display API installed; on it the text
// tests make TextFields and TextFormats through their classes, call their
// members as script does and record the events listeners receive. Text is
// measured with the pinned DejaVu fonts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/text/text_field_object.h"
#include "api/text/text_format_object.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"
#include "tests/text/device/pinned_fonts.h"
#include "tests/vm/core/core_test_support.h"
#include "text/fields/rich_edit.h"
#include "vm/core/array_object.h"

namespace text_api_test {

using zemplar::Atom;
namespace atom = zemplar::atom;

class TextFixture : public ::testing::Test, public display_api_test::PlayedMovieFixture {
 protected:
  void SetUp() override { loadMovie(); }
  // An ActionScript 3 movie of one frame holding the given tags, played to
  // its first frame.
  void loadMovie(const std::function<void(swfw::TagStream&)>& addTags = nullptr) {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    if (addTags) addTags(tags);
    load(movieOf(tags.add(swfw::showFrame())));
    runQueues();
    events_support::g_listenerHook = [this](int id, zemplar::EventObject* event) {
      if (event != nullptr) heard.push_back({id, vm_test::text(event->type()), event->target()});
    };
  }
  void TearDown() override {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
  }

  zemplar::TextFieldObject* newField() {
    return kept.keep(static_cast<zemplar::TextFieldObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::TextFieldObject::kPlayerClassId))));
  }
  zemplar::TextFormatObject* newFormat() {
    return kept.keep(static_cast<zemplar::TextFormatObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::TextFormatClass::kPlayerClassId))));
  }
  Atom num(double v) { return core->doubleToAtom(v); }
  Atom strAtom(const char* s) { return str(s)->toAtom(); }
  std::string textOf(zemplar::ScriptObject* o, const char* name) { return text(get(o, name)); }
  double numberOf(zemplar::ScriptObject* o, const char* name) { return core->toNumber(get(o, name)); }
  bool isNull(Atom a) { return atom::isNullOrUndefined(a); }
  // A field on the movie's root, which is on the stage.
  zemplar::TextFieldObject* fieldOnStage() {
    zemplar::TextFieldObject* field = newField();
    call(rootObject(), "addChild", {field->toAtom()});
    return field;
  }
  void listen(zemplar::ScriptObject* target, const char* type, int id) {
    zemplar::FunctionObject* fn = kept.keep(events_support::newHookedListener(top, id));
    call(target, "addEventListener", {strAtom(type), fn->toAtom()});
  }

  struct Heard {
    int listener;
    std::string type;
    zemplar::ScriptObject* target;
  };
  std::vector<Heard> heard;
  vm_test::KeptObjects kept{gc};
};

}  // namespace text_api_test
