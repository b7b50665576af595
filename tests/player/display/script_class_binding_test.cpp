// The classes of newly placed objects of the older script model: a named
// button is bound to the global "Button" class instead of getting its
// construct event; a sprite exported under a registered name sends its
// construct event, then runs that class's constructor and, when the class
// handles "onLoad", queues one load entry, unless the constructor removed
// the clip; any other sprite gets the "MovieClip" prototype and its
// construct event.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "older/older_model.h"
#include "player/display/display_list.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace script_class_binding_test {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

// Shape 1, button 4 (named "btn"), sprite 2 exported as "Widget" at depth
// 1, and the plain sprite 3 at depth 3.
std::vector<std::uint8_t> bindingMovie() {
  TagStream sprite;
  sprite.add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  tags.add(rectangleShape(1));
  swfw::ButtonRecord record;
  record.characterId = 1;
  tags.add(swfw::defineButton2(4, false, {record}));
  tags.add(swfw::defineSprite(2, sprite)).add(swfw::defineSprite(3, sprite));
  tags.add(swfw::exportAssets({{2, "Widget"}}));
  PlaceObject widget;
  widget.depth = 1;
  widget.characterId = 2;
  widget.name = "widget";
  PlaceObject button;
  button.depth = 2;
  button.characterId = 4;
  button.name = "btn";
  PlaceObject plain;
  plain.depth = 3;
  plain.characterId = 3;
  plain.name = "plain";
  tags.add(swfw::placeObject2(widget)).add(swfw::placeObject2(button)).add(swfw::placeObject2(plain));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

// Natives made from lambdas, by native data.
std::vector<std::function<void(NativeCallInfo&)>>& natives() {
  static std::vector<std::function<void(NativeCallInfo&)>> list;
  return list;
}
void dispatchNative(NativeCallInfo& info) { natives()[std::size_t(info.methodIndex)](info); }

struct BindingStage {
  BindingStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.movie().m_securityContext = &world;
    f.player->setCurrentSecurityContext(&world);
    global = f.player->newScriptObject(nullptr);
    f.player->setDomainGlobal(&world, global);
  }
  ~BindingStage() {
    f.player->setCurrentSecurityContext(nullptr);
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
    natives().clear();
  }
  // A class: a native constructor with a prototype.
  ScriptObjectBase* makeClass(std::function<void(NativeCallInfo&)> body) {
    natives().push_back(std::move(body));
    ScriptObjectBase* constructor = f.player->newScriptObject(nullptr);
    constructor->setNativeFunction(&dispatchNative, std::int32_t(natives().size() - 1));
    ScriptObjectBase* prototype = f.player->newScriptObject(nullptr);
    ScriptAtom value;
    value.setObject(prototype);
    constructor->setMember(f.player->m_name.prototype, value, 0);
    return constructor;
  }
  void put(ScriptObjectBase* o, const char* name, ScriptObjectBase* value) {
    ScriptAtom v;
    v.setObject(value);
    o->setMember(f.player->names().constant(name), v, 0);
  }
  void load() { f.load(bindingMovie()); }
  std::size_t loadEntries(ScriptThread* timeline) {
    std::size_t n = 0;
    for (ActionEntry* e = f.movies->actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr; e = e->next.get())
      if (e->target == timeline && e->kind == 0 && e->code == nullptr) ++n;
    return n;
  }
  bool constructed(SObject* o) const {
    const auto& list = f.movies->constructed;
    return o != nullptr && std::find(list.begin(), list.end(), o->thread()) != list.end();
  }

  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  PlaybackFixture f;
  ScriptObjectBase* global = nullptr;
};

TEST(ScriptClassBindingTest, NamedButtonGetsItsClassAndNoConstructEvent) {
  BindingStage s;
  std::vector<ScriptObjectBase*> built;
  s.put(s.global, "Button", s.makeClass([&](NativeCallInfo& info) { built.push_back(info.thisObject); }));
  s.load();
  SObject* button = s.f.at(2);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->thread(), nullptr);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0], s.model->findClipObject(*s.f.player, button->thread()));
  EXPECT_FALSE(s.constructed(button));
  // The plain sprite has no class: its construct event goes out.
  EXPECT_TRUE(s.constructed(s.f.at(3)));
  EXPECT_EQ(s.f.player->stack().count(), 0u);
}

TEST(ScriptClassBindingTest, RegisteredClassWithOnLoadQueuesOneLoadEntry) {
  BindingStage s;
  int constructions = 0;
  bool constructEventFirst = false;
  ScriptObjectBase* widgetClass = s.makeClass([&](NativeCallInfo& info) {
    ++constructions;
    // The clip's construct event went out before its constructor runs.
    const auto& sent = s.f.movies->constructed;
    constructEventFirst = std::find(sent.begin(), sent.end(), info.thisObject->getThread()) != sent.end();
  });
  ScriptAtom prototype;
  ASSERT_TRUE(s.f.player->getMember(widgetClass, s.f.player->m_name.prototype, prototype, 0, nullptr));
  s.put(prototype.object(), "onLoad", s.makeClass([](NativeCallInfo&) {}));
  EXPECT_EQ(s.f.player->registerClass("Widget", widgetClass), 1);
  s.load();
  SObject* widget = s.f.at(1);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(constructions, 1);
  EXPECT_EQ(s.loadEntries(widget->thread()), 1u);
  EXPECT_TRUE(constructEventFirst);
  EXPECT_EQ(std::count(s.f.movies->constructed.begin(), s.f.movies->constructed.end(), widget->thread()), 1);
  EXPECT_EQ(s.loadEntries(s.f.at(3)->thread()), 0u) << "a plain sprite queues none";
}

TEST(ScriptClassBindingTest, ConstructorRemovingItsClipQueuesNothing) {
  BindingStage s;
  ScriptThread* removed = nullptr;
  ScriptObjectBase* widgetClass = s.makeClass([&](NativeCallInfo& info) {
    ScriptThread* timeline = info.thisObject->getThread();
    removed = timeline;
    SObject* clip = timeline->rootObject();
    DisplayList::removeObject(*s.f.player, clip->parent(), clip->m_depth, nullptr);
  });
  ScriptAtom prototype;
  ASSERT_TRUE(s.f.player->getMember(widgetClass, s.f.player->m_name.prototype, prototype, 0, nullptr));
  s.put(prototype.object(), "onLoad", s.makeClass([](NativeCallInfo&) {}));
  EXPECT_EQ(s.f.player->registerClass("Widget", widgetClass), 1);
  s.load();
  EXPECT_NE(removed, nullptr);
  EXPECT_EQ(s.f.at(1), nullptr) << "the clip went";
  for (ActionEntry* e = s.f.movies->actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr; e = e->next.get())
    EXPECT_FALSE(e->kind == 0 && e->code == nullptr && e->target != nullptr) << "no load entry";
  EXPECT_EQ(s.f.player->stack().count(), 0u);
}

}  // namespace script_class_binding_test
