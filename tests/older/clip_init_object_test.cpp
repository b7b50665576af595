// Initialisation objects of clips made by script: attachMovie and
// duplicateMovieClip hand theirs to the new clip, whose construction copies
// the enumerated own members onto the clip's object (clip properties through
// the property setters) before a registered class's constructor runs; script
// run by the copy that removes the clip or its parent, or that changes the
// init object, ends or narrows the copy without harm. An accessor member is
// copied as its stored value: its getter does not run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "older/natives/clip_points.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"

namespace clip_init_object_test {

using older_fixture::OlderFixture;

constexpr std::uint32_t kClip = 900;
constexpr std::int32_t kAttach = 0;
constexpr std::int32_t kClone = 18;
constexpr std::int32_t kMenuDepth = 1;
constexpr std::int32_t kNewDepth = 5 + kScriptDepthOffset;

// An empty sprite exported as "box", placed once as "menu".
swfw::TagStream initMovie() {
  swfw::TagStream box;
  box.add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  tags.add(swfw::defineSprite(2, box)).add(swfw::exportAssets({{2, "box"}}));
  swfw::PlaceObject menu;
  menu.depth = kMenuDepth;
  menu.characterId = 2;
  menu.name = "menu";
  tags.add(swfw::placeObject2(menu)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct InitStage {
  InitStage() : f(8, initMovie()) {
    f.rootMovie().m_securityContext = &world;
    f.player().setCurrentSecurityContext(&world);
  }
  CorePlayer& player() { return f.player(); }
  SObject* root() { return f.stage().rootClip(); }
  static SObject* child(SObject* parent, std::int32_t depth) {
    for (SObject* c = parent != nullptr ? parent->firstChild() : nullptr; c != nullptr; c = c->nextSibling())
      if (c->m_depth == depth) return c;
    return nullptr;
  }
  SObject* menu() { return child(root(), kMenuDepth); }
  ScriptObject* clip(SObject* object) {
    return static_cast<ScriptObject*>(f.model().clipObject(player(), object->thread()));
  }
  // A new clip from the form (attach under menu, or a copy of menu beside
  // it) with the init object; the new display object or null.
  SObject* make(bool attach, ScriptObjectBase* init) {
    ScriptObject* self = clip(menu());
    const ScriptAtom initValue = OlderFixture::value(init);
    if (attach)
      f.callNative(kClip, kAttach, self, {f.string("box"), f.string("made"), f.integer(5), initValue});
    else
      f.callNative(kClip, kClone, self, {f.string("made"), f.integer(5), initValue});
    // The copy may have removed the parent: it is looked up afterwards.
    return child(attach ? menu() : root(), kNewDepth);
  }
  // An object whose valueOf (read when it is converted to a clip
  // property's number) runs the body.
  ScriptAtom numberRunning(std::function<void(NativeCallInfo&)> body) {
    ScriptObject* number = f.object();
    number->setMember(f.name("valueOf"), f.recorder(std::move(body)), 0);
    return OlderFixture::value(number);
  }
  // The text of an own member of the object, "-" when it has none.
  std::string member(ScriptObject* o, const char* name) {
    ScriptSlot* slot = o->findSlotByName(name);
    return slot != nullptr ? f.text(slot->m_value.get()) : "-";
  }

  script_core_test::TestSecurityContext world;
  OlderFixture f;
};

TEST(ClipInitObjectTest, AttachAndDuplicateCopyEnumeratedMembersAndClipProperties) {
  for (const bool attach : {true, false}) {
    InitStage s;
    ScriptObject* init = s.f.object();
    init->setMember(s.f.name("label"), s.f.string("hi"), 0);
    init->setMember(s.f.name("_x"), s.f.integer(15), 0);
    init->setMember(s.f.name("_alpha"), s.f.string("40"), 0);
    init->setMember(s.f.name("secret"), s.f.integer(1), kSlotDontEnum);
    init->setMember(s.f.name("self"), OlderFixture::value(init), 0);  // a cycle is copied as a reference
    // An accessor keeps the value its member had; that value goes across
    // and the getter is not called.
    init->setMember(s.f.name("acc"), s.f.string("kept"), 0);
    ASSERT_TRUE(init->addProperty(s.f.name("acc"), s.f.recorder(), ScriptAtom::null(), 0));
    SObject* made = s.make(attach, init);
    ASSERT_NE(made, nullptr) << attach;
    ScriptObject* object = s.clip(made);
    EXPECT_EQ(s.member(object, "label"), "hi") << attach;
    EXPECT_EQ(s.member(object, "secret"), "-") << attach;
    EXPECT_EQ(s.member(object, "_x"), "-") << "clip properties go to the clip, not its members";
    EXPECT_EQ(made->m_matrix.tx, 300) << attach;
    EXPECT_EQ(made->extra().colorTransform.aa, 102) << attach;
    ScriptSlot* self = object->findSlotByName("self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->m_value.get().referencedObject(), init);
    EXPECT_EQ(s.member(object, "acc"), "kept") << attach;
    EXPECT_TRUE(s.f.calls.empty()) << "the getter ran";
    EXPECT_EQ(made->initObject(), nullptr) << "consumed by the construction";
    EXPECT_EQ(s.member(init, "label"), "hi") << "the init object is left as it was";
  }
}

TEST(ClipInitObjectTest, RegisteredClassConstructorSeesTheCopiedMembers) {
  InitStage s;
  std::string seen;
  const ScriptAtom constructor = s.f.recorder([&](NativeCallInfo& info) {
    auto* self = static_cast<ScriptObject*>(info.thisObject);
    seen = s.member(self, "label") + "@" + std::to_string(self->getThread()->rootObject()->m_matrix.tx);
  });
  ScriptObject* prototype = s.f.object();
  constructor.object()->setMember(s.player().m_name.prototype, OlderFixture::value(prototype), 0);
  ASSERT_EQ(s.player().registerClass("box", constructor.object()), 1);
  ScriptObject* init = s.f.object();
  init->setMember(s.f.name("label"), s.f.string("ready"), 0);
  init->setMember(s.f.name("_x"), s.f.integer(2), 0);
  ASSERT_NE(s.make(true, init), nullptr);
  ASSERT_EQ(s.f.calls.size(), 1u);
  EXPECT_TRUE(s.f.calls[0].construct);
  EXPECT_EQ(seen, "ready@40");
}

// Script run by the copy before a registered class's constructor (a clip
// property's valueOf) removes the clip: the constructor still runs on the
// clip's object, now without a timeline, and is handed none (the removed
// one is gone).
TEST(ClipInitObjectTest, ACopyThatRemovesTheClipLeavesTheConstructorNoTimeline) {
  InitStage s;
  bool constructed = false;
  const ScriptThread* timelineSeen = nullptr;
  const ScriptAtom constructor = s.f.recorder([&](NativeCallInfo& info) {
    constructed = true;
    timelineSeen = info.thread;
  });
  ScriptObject* prototype = s.f.object();
  constructor.object()->setMember(s.player().m_name.prototype, OlderFixture::value(prototype), 0);
  ASSERT_EQ(s.player().registerClass("box", constructor.object()), 1);
  const ScriptAtom remover = s.numberRunning([&](NativeCallInfo&) {
    DisplayList::removeObject(s.player(), s.menu(), kNewDepth, nullptr);
  });
  ScriptObject* init = s.f.object();
  init->setMember(s.f.name("_y"), remover, 0);
  EXPECT_EQ(s.make(true, init), nullptr);
  EXPECT_TRUE(constructed);
  EXPECT_EQ(timelineSeen, nullptr);
}

// A clip made as an instance of a registered class sends its construct
// event first: its actions see no init member yet. When they remove the
// clip, nothing is copied onto its emptied object and the constructor gets
// no timeline.
TEST(ClipInitObjectTest, TheConstructEventComesBeforeTheCopy) {
  for (const bool removeClip : {false, true}) {
    SCOPED_TRACE(removeClip);
    InitStage s;
    const ScriptThread* timelineSeen = nullptr;
    const ScriptAtom constructor = s.f.recorder([&](NativeCallInfo& info) { timelineSeen = info.thread; });
    constructor.object()->setMember(s.player().m_name.prototype, OlderFixture::value(s.f.object()), 0);
    ASSERT_EQ(s.player().registerClass("box", constructor.object()), 1);
    ScriptObject* clipObject = nullptr;
    bool memberBeforeEvent = true;
    s.f.stage().movies->onConstructed = [&](ScriptThread& timeline) {
      clipObject = s.clip(timeline.rootObject());
      memberBeforeEvent = clipObject->findSlotByName("a") != nullptr;
      if (removeClip) DisplayList::removeObject(s.player(), s.menu(), kNewDepth, nullptr);
    };
    ScriptObject* init = s.f.object();
    init->setMember(s.f.name("a"), s.f.integer(1), 0);
    SObject* made = s.make(true, init);
    s.f.stage().movies->onConstructed = nullptr;
    ASSERT_NE(clipObject, nullptr);
    EXPECT_FALSE(memberBeforeEvent);
    EXPECT_EQ(made == nullptr, removeClip);
    EXPECT_EQ(clipObject->findSlotByName("a") != nullptr, !removeClip);
    EXPECT_EQ(timelineSeen == nullptr, removeClip);
  }
}

// A clip property's valueOf runs during the copy: members before it arrive,
// the copy stops once the clip or its parent is gone (a duplicate outlives
// its removed source), and members the init object gains or loses meanwhile
// are not taken or are skipped.
TEST(ClipInitObjectTest, ScriptRunByTheCopyEndsOrNarrowsIt) {
  enum Hostility { kRemovesClip, kRemovesParent, kReshapesInit };
  struct Case {
    Hostility hostility;
    bool attach;
    // Of "a", "b" (after the hostile member), "c" and "late0", those on the
    // clip's object afterwards; a removed clip's object is emptied, and
    // nothing may reach it after its removal.
    const char* arrived;
  } const cases[] = {{kRemovesClip, true, ""},         {kRemovesClip, false, ""},
                     {kRemovesParent, true, ""},       {kRemovesParent, false, "abc"},
                     {kReshapesInit, true, "ab"}};
  for (const Case& c : cases) {
    InitStage s;
    ScriptObject* init = s.f.object();
    ScriptObject* clipObject = nullptr;
    const ScriptAtom hostile = s.numberRunning([&](NativeCallInfo&) {
      SObject* parent = c.attach ? s.menu() : s.root();
      if (clipObject == nullptr) clipObject = s.clip(InitStage::child(parent, kNewDepth));
      if (c.hostility == kRemovesParent) {
        DisplayList::removeObject(s.player(), s.root(), kMenuDepth, nullptr);
      } else if (c.hostility == kReshapesInit) {
        for (int i = 0; i < 200; ++i)
          init->setMember(s.f.name(("late" + std::to_string(i)).c_str()), s.f.integer(i), 0);
        static_cast<void>(init->deleteMember(s.f.name("c")));
      } else {
        DisplayList::removeObject(s.player(), parent, kNewDepth, nullptr);
      }
    });
    init->setMember(s.f.name("a"), s.f.integer(1), 0);
    init->setMember(s.f.name("_y"), hostile, 0);
    init->setMember(s.f.name("b"), s.f.integer(2), 0);
    init->setMember(s.f.name("c"), s.f.integer(3), 0);
    SObject* made = s.make(c.attach, init);
    if (made != nullptr) clipObject = s.clip(made);
    ASSERT_NE(clipObject, nullptr) << c.hostility;
    std::string arrived;
    for (const char* name : {"a", "b", "c", "late0"})
      if (clipObject->findSlotByName(name) != nullptr) arrived += name;
    EXPECT_EQ(arrived, c.arrived) << c.hostility << "/" << c.attach;
    EXPECT_EQ(made == nullptr, std::string(c.arrived).empty()) << c.hostility << "/" << c.attach;
  }
}

TEST(ClipInitObjectTest, ManyMembersCopyInLinearTime) {
  InitStage s;
  ScriptObject* init = s.f.object();
  constexpr int kMembers = 100000;
  for (int i = 0; i < kMembers; ++i) init->setMember(s.f.name(("m" + std::to_string(i)).c_str()), s.f.integer(i), 0);
  SObject* made = s.make(true, init);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(s.member(s.clip(made), "m99999"), "99999");
  EXPECT_EQ(s.member(s.clip(made), "m0"), "0");
}

}  // namespace clip_init_object_test
