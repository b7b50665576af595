// The older script model's view of filter lists: the "filters" getter of a
// display object (one object of each filter's class, found by class path in
// the domain's global object, holding a copy of the filter; undefined for
// paths that name no function) and the list made back from an array of
// filter objects (copies, in index order, whatever else the array holds).
#include "player/display/filter_script_arrays.h"

#include <gtest/gtest.h>

#include <memory>

#include "older/natives/filter_natives.h"
#include "older/older_model.h"
#include "player/core/script_value_basics.h"
#include "player/display/s_object.h"
#include "render/filters/blur_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_filter_list.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/display_test_support.h"

namespace filter_script_arrays_test {

constexpr std::uint8_t kBlurKind = 29;  // one of the filter kinds

ScriptAtom objectValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

void deleteTestFilter(ScriptObjectBase*, void* filter) { delete static_cast<SurfaceFilter*>(filter); }

BlurFilter* blur(double amount) {
  auto* filter = new BlurFilter();
  filter->m_blurX = amount;
  return filter;
}

// What the test constructors saw, and an object whose filters the
// resetting constructor clears while it runs.
struct ConstructorLog {
  std::int32_t calls = 0;
  std::int32_t argc = -1;
  bool constructed = false;
  SObject* resetTarget = nullptr;
};
ConstructorLog* g_log = nullptr;

void noteCall(const NativeCallInfo& info) {
  ++g_log->calls;
  g_log->argc = info.argc;
  g_log->constructed = info.isConstruct != 0;
}

// The older model's blur filter class, its calls noted: its object holds
// a blur of its own.
void constructFilterObject(NativeCallInfo& info) {
  noteCall(info);
  blurFilterNative(info);
}

// A constructor of plain objects.
void constructPlainObject(NativeCallInfo& info) { noteCall(info); }

// A filter class's constructor that, like script setting the clip's
// filters, replaces the list it is being called for.
void constructAfterResettingFilters(NativeCallInfo& info) {
  SurfaceFilterList none;
  g_log->resetTarget->setFilters(none);
  constructFilterObject(info);
}

// A stage whose player makes objects of the older model, with the global
// object of the test's domain current.
struct OlderModelFixture {
  OlderModelFixture() : model(std::make_unique<Dud1Model>()), f(9, false, model.get()) {
    g_log = &log;
    global = f.player->newScriptObject(nullptr);
    f.player->setDomainGlobal(&world, global);
    f.player->setCurrentSecurityContext(&world);
    filters = package(package(global, "sprax"), "filters");
  }
  // The model keeps clip objects in the collector: it goes before the
  // collector does.
  ~OlderModelFixture() {
    f.player->setCurrentSecurityContext(nullptr);
    delete f.stage;
    f.stage = nullptr;
    f.characters.clear();
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
    g_log = nullptr;
  }

  ScriptObjectBase* package(ScriptObjectBase* parent, const char* name) {
    ScriptObjectBase* object = f.player->newScriptObject(nullptr);
    parent->setMember(f.player->names().constant(name), objectValue(object), 0);
    return object;
  }
  void defineClass(const char* name, ScriptNativeHandler constructor) {
    ScriptObjectBase* function = nullptr;
    f.player->newNativeClass(constructor, 0, &function, nullptr);
    ASSERT_NE(function, nullptr);
    filters->setMember(f.player->names().constant(name), objectValue(function), 0);
  }
  ScriptObjectBase* filterObject(SurfaceFilter* filter, std::uint8_t kind = kBlurKind) {
    ScriptObjectBase* object = f.player->newScriptObject(nullptr);
    object->m_nativeKind = kind;
    if (filter != nullptr) object->setNativeData(filter, deleteTestFilter);
    return object;
  }
  void setMember(ScriptObjectBase* object, const char* name, const ScriptAtom& value) {
    object->setMember(f.player->names().constant(name), value, 0);
  }
  ScriptAtom number(double value) {
    ScriptAtom out;
    out.setDouble(value, *f.player);
    return out;
  }
  // The array's length and element i.
  std::int32_t length(const ScriptAtom& array) {
    ScriptSlot* slot = array.object()->findSlot(f.player->m_name.length, true);
    return slot != nullptr ? std::int32_t(scriptAtomNumberValue(slot->m_value.get())) : -1;
  }
  ScriptAtom element(const ScriptAtom& array, std::int32_t i) {
    ScriptAtom name;
    f.player->names().indexName(name, i);
    ScriptSlot* slot = array.object()->findSlot(name, true);
    return slot != nullptr ? slot->m_value.get() : ScriptAtom();
  }
  // The blur amount of the filter an element holds; -1: none.
  double heldBlur(const ScriptAtom& value) {
    ScriptObjectBase* object = value.object();
    if (object == nullptr || object->m_nativeKind != kBlurKind || object->nativeData() == nullptr) return -1;
    return static_cast<const BlurFilter*>(object->nativeData())->m_blurX;
  }

  ConstructorLog log;
  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  display_test::StageFixture f;
  ScriptObjectBase* global = nullptr;
  ScriptObjectBase* filters = nullptr;  // "sprax.filters"
};

TEST(FilterScriptArraysTest, ClassPathsResolveMemberByMemberFromTheDomainsGlobal) {
  OlderModelFixture x;
  x.defineClass("BlurFilter", constructPlainObject);
  x.setMember(x.global, "number", x.number(5));
  ScriptAtom found;
  ASSERT_TRUE(x.f.player->resolveClassPath(&x.world, "sprax.filters.BlurFilter", found));
  EXPECT_TRUE(found.object() != nullptr && found.object()->isNativeFunction());
  ASSERT_TRUE(x.f.player->resolveClassPath(&x.world, "sprax.filters", found));
  EXPECT_EQ(found.object(), x.filters);
  const char* unresolved[] = {nullptr,
                              "",
                              "sprax.filters.GlowFilter",
                              "sprax..filters",
                              "sprax.filters.",
                              ".sprax",
                              "number.filters",
                              "nothing.filters.BlurFilter"};
  for (const char* path : unresolved) {
    found = ScriptAtom::null();
    EXPECT_FALSE(x.f.player->resolveClassPath(&x.world, path, found)) << (path != nullptr ? path : "null");
    EXPECT_TRUE(found.isUndefined());
  }
  script_core_test::TestSecurityContext stranger;
  EXPECT_FALSE(x.f.player->resolveClassPath(&stranger, "sprax.filters.BlurFilter", found))
      << "another domain has a global of its own";
  EXPECT_EQ(x.f.player->m_currentSecurityContext, &x.world) << "the current context comes back";
}

TEST(FilterScriptArraysTest, TheGetterMakesAnObjectOfEachFiltersClassHoldingACopy) {
  OlderModelFixture x;
  SObject* o = x.f.place(1, kCharSprite);
  ScriptAtom result;
  o->getFiltersProperty(result);
  ASSERT_NE(result.object(), nullptr);
  EXPECT_EQ(result.object()->m_nativeKind, ScriptObjectBase::kKindArray);
  EXPECT_EQ(x.length(result), 0) << "no bitmap surface: an empty array";
  EXPECT_EQ(o->drawSurface(), nullptr);

  SurfaceFilterList list;
  list.append(blur(7));
  list.append(new GlowFilter());
  list.append(new DropShadowFilter());
  list.append(blur(3));
  list.append(new BevelFilter());
  o->setFilters(list);

  // Without the classes every element is undefined.
  o->getFiltersProperty(result);
  ASSERT_EQ(x.length(result), 5);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_TRUE(x.element(result, i).isUndefined()) << i;

  x.defineClass("BlurFilter", constructFilterObject);
  x.defineClass("GlowFilter", constructPlainObject);
  x.setMember(x.filters, "DropShadowFilter", x.number(5));
  o->getFiltersProperty(result);
  ASSERT_EQ(x.length(result), 5);
  EXPECT_EQ(x.log.calls, 3) << "one construction per filter of a known class";
  EXPECT_EQ(x.log.argc, 0);
  EXPECT_TRUE(x.log.constructed);
  EXPECT_EQ(x.heldBlur(x.element(result, 0)), 7) << "the class's own filter is replaced by a copy";
  EXPECT_EQ(x.heldBlur(x.element(result, 3)), 3);
  EXPECT_NE(x.element(result, 0).object(), x.element(result, 3).object());
  const SurfaceFilter* own = o->drawSurface()->m_filters.head();
  EXPECT_NE(x.element(result, 0).object()->nativeData(), own) << "a copy, not the list's filter";
  ScriptObjectBase* plain = x.element(result, 1).object();
  ASSERT_NE(plain, nullptr) << "a constructed object that is no filter object is kept";
  EXPECT_EQ(plain->m_nativeKind, 0);
  EXPECT_EQ(plain->nativeData(), nullptr) << "and gets no filter";
  EXPECT_TRUE(x.element(result, 2).isUndefined()) << "the path names a number";
  EXPECT_TRUE(x.element(result, 4).isUndefined()) << "the path names nothing";

  // The array converts back into the filters it holds.
  SurfaceFilterList back;
  setFromScriptArray(back, result);
  ASSERT_EQ(back.count(), 2);
  EXPECT_EQ(static_cast<BlurFilter*>(back.head())->m_blurX, 7);
  EXPECT_EQ(static_cast<BlurFilter*>(back.head()->m_next)->m_blurX, 3);

  // Without a current domain no class is found.
  x.f.player->setCurrentSecurityContext(nullptr);
  o->getFiltersProperty(result);
  x.f.player->setCurrentSecurityContext(&x.world);
  ASSERT_EQ(x.length(result), 5);
  EXPECT_TRUE(x.element(result, 0).isUndefined());
}

TEST(FilterScriptArraysTest, AConstructorThatReplacesTheFiltersLeavesTheArrayWhole) {
  OlderModelFixture x;
  SObject* o = x.f.place(1, kCharSprite);
  SurfaceFilterList list;
  list.append(blur(5));
  list.append(blur(6));
  o->setFilters(list);
  x.log.resetTarget = o;
  x.defineClass("BlurFilter", constructAfterResettingFilters);
  ScriptAtom result;
  o->getFiltersProperty(result);
  EXPECT_TRUE(o->drawSurface()->m_filters.empty()) << "the first construction cleared the object's filters";
  ASSERT_EQ(x.length(result), 2);
  EXPECT_EQ(x.heldBlur(x.element(result, 0)), 5);
  EXPECT_EQ(x.heldBlur(x.element(result, 1)), 6) << "the array follows the filters as they were";
}

TEST(FilterScriptArraysTest, TheListTakesCopiesOfTheFilterObjectsInIndexOrder) {
  OlderModelFixture x;
  auto* glow = new GlowFilter();
  ScriptObjectBase* array = x.f.player->newArrayObject();
  x.setMember(array, "2", objectValue(x.filterObject(glow)));
  x.setMember(array, "0", objectValue(x.filterObject(blur(5))));
  x.setMember(array, "1", objectValue(x.f.player->newScriptObject(nullptr)));
  x.setMember(array, "3", x.number(4));
  x.setMember(array, "4", objectValue(x.filterObject(nullptr, 35)));          // holds no filter
  x.setMember(array, "5", objectValue(x.filterObject(blur(8), 37)));          // not a filter kind
  x.setMember(array, "6", objectValue(x.filterObject(blur(9), 27)));          // nor this one
  x.setMember(array, "01", objectValue(x.filterObject(blur(10))));            // no index
  x.setMember(array, "x", objectValue(x.filterObject(blur(11))));
  x.setMember(array, "7", objectValue(x.filterObject(blur(12))));             // past the length
  x.setMember(array, "length", x.number(7));

  SurfaceFilterList list;
  list.append(blur(1));
  setFromScriptArray(list, objectValue(array));
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.head()->filterType(), SurfaceFilter::kBlur);
  EXPECT_EQ(static_cast<BlurFilter*>(list.head())->m_blurX, 5);
  EXPECT_EQ(list.head()->m_next->filterType(), SurfaceFilter::kGlow);
  EXPECT_NE(list.head()->m_next, glow) << "a copy";
  EXPECT_TRUE(list.head()->m_next->equals(*glow));

  // A length of billions with one element far out: only members are walked.
  ScriptObjectBase* sparse = x.f.player->newArrayObject();
  x.setMember(sparse, "4000000000", objectValue(x.filterObject(blur(13))));
  x.setMember(sparse, "length", x.number(4294967295.0));
  setFromScriptArray(list, objectValue(sparse));
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(static_cast<BlurFilter*>(list.head())->m_blurX, 13);

  // Anything but an array leaves the list empty.
  ScriptObjectBase* lookalike = x.f.player->newScriptObject(nullptr);
  x.setMember(lookalike, "0", objectValue(x.filterObject(blur(14))));
  x.setMember(lookalike, "length", x.number(1));
  for (const ScriptAtom& value : {objectValue(lookalike), ScriptAtom(), x.number(1)}) {
    list.append(blur(1));
    setFromScriptArray(list, value);
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace filter_script_arrays_test
