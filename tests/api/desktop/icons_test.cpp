// The icons: Icon holds the array it is given; script cannot construct the
// interactive icons; without a platform icon they answer fixed values, and
// with one (a double recording what it is handed) they pass it surface
// lists, menus, tooltips and bounces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/desktop/icon_objects.h"
#include "api/desktop/menu_objects.h"
#include "api/display/bitmap_data_object.h"
#include "gc/system_alloc.h"
#include "iconfix/iconfix_ids.h"
#include "iconfix/iconfix_tables.h"
#include "tests/api/desktop/icon_fixture/icon_fixture_hooks.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Sets and reads icon properties as script would, and compares what script gets back with what
// reached the platform side. DockDouble, TrayDouble and WindowDouble share IconDouble, which logs
// to an IconRecord owned by the test. Surface lists cross that boundary as null-terminated arrays
// from the system allocator, and the receiver frees them. The last two tests load a compiled array
// class whose length getter calls a hook, and use it to change the array while the bitmaps setter
// is still reading it.
constexpr std::uint32_t kBitmapClass = 388;

// What a platform icon was handed and what it shows.
struct IconRecord {
  // The surfaces of the last list handed over (nullopt: a null list).
  std::optional<std::vector<BitmapDataSurface*>> lastList;
  // The widths the surfaces of the last list had when it was handed over.
  std::vector<std::int32_t> lastWidths;
  // Counts null lists as well, so an unchanged count means that the setter never reached the
  // platform icon.
  int listsTaken = 0;
  // Set by a test to choose what give returns, and so what script reads from bitmaps.
  std::vector<BitmapDataSurface*> shown;
  std::vector<bool> bounces;
  std::vector<Menu*> menus;
  std::vector<String*> tooltips;

  // Takes ownership of the list but not of the surfaces in it: the pointers are copied out and the
  // array is released. After a later collection those pointers may be compared but must not be
  // followed.
  void take(BitmapDataSurface** list) {
    ++listsTaken;
    // A null list and an empty one are told apart: null leaves lastList without a value, while a
    // list holding just its end word leaves an empty vector.
    if (list == nullptr) {
      lastList.reset();
      return;
    }
    lastList.emplace();
    lastWidths.clear();
    for (BitmapDataSurface** at = list; *at != nullptr; ++at) {
      lastList->push_back(*at);
      // Reading the width here follows the pointer at the moment of the handover, so each surface
      // must still be alive at this point.
      lastWidths.push_back((*at)->getWidth());
    }
    Vxgc::systemFree(list);
  }
  // Returns a new list on each call and passes its ownership to the caller; shown itself is not
  // changed.
  BitmapDataSurface** give() const {
    // One extra word is allocated and the memory is zeroed, so the list ends in a null pointer
    // without a separate store: two surfaces take three words.
    auto** list = static_cast<BitmapDataSurface**>(
        Vxgc::systemAlloc((shown.size() + 1) * sizeof(BitmapDataSurface*), Vxgc::kZero));
    for (std::size_t i = 0; i < shown.size(); ++i) list[i] = shown[i];
    return list;
  }
};

// Common part of the three doubles, parameterised by the platform interface it implements.
template <typename Interface>
struct IconDouble : Interface {
  // Keeps a reference, so the record has to outlive the double.
  explicit IconDouble(IconRecord& r) : record(r) {}
  void setBitmaps(BitmapDataSurface** list) override { record.take(list); }
  BitmapDataSurface** getBitmaps() override { return record.give(); }
  // Height and width differ, 32 against 48, so an icon that mixed them up would fail the checks.
  std::int32_t getHeight() override { return 32; }
  std::int32_t getWidth() override { return 48; }
  IconRecord& record;
};

// Adds menus and bounces to the shared recording. A cleared menu is logged as a null pointer, not
// skipped.
struct DockDouble final : IconDouble<PlatformDockIcon> {
  using IconDouble::IconDouble;
  void setMenu(Menu* menu) override { record.menus.push_back(menu); }
  void bounce(bool critical) override { record.bounces.push_back(critical); }
};

// Has a tooltip in place of the bounce and is created on the heap in its test, because the tray
// icon takes ownership of it.
struct TrayDouble final : IconDouble<PlatformSystemTrayIcon> {
  using IconDouble::IconDouble;
  void setTooltip(String* tooltip) override { record.tooltips.push_back(tooltip); }
  void setMenu(Menu* menu) override { record.menus.push_back(menu); }
};

// Needs nothing beyond the shared part: bitmaps and size are all it has to answer.
struct WindowDouble final : IconDouble<PlatformWindowIcon> {
  using IconDouble::IconDouble;
};

class IconsTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // The hook is a static that outlives the test, and the lambdas put in it capture the test's
  // locals by reference, so it must be emptied here. The record table is withdrawn too; core is
  // still usable because base destructors run after this body.
  ~IconsTest() override {
    icon_fixture::lengthReadHook() = nullptr;
    setLoadableRecords(core, nullptr, 0);
  }

  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  // The size is 2 by 2. The last test relies on this width to tell a replacement from its own 3 by
  // 3 bitmap.
  BitmapDataObject* bitmapData() {
    return kept->keep(static_cast<BitmapDataObject*>(
        top->constructWithFormat<"ii">(cls(BitmapDataObject::kPlayerClassId), 2, 2)));
  }
  ArrayObject* arrayOf(std::initializer_list<Atom> values) {
    ArrayObject* array = kept->keep(top->newArray(0));
    for (Atom v : values) array->push(&v, 1);
    return array;
  }
  // Every element must already be a BitmapDataObject, as the cast does no check.
  std::vector<BitmapDataSurface*> surfacesOf(Atom array) {
    std::vector<BitmapDataSurface*> out;
    auto* a = atom::pointer<ArrayObject>(array);
    for (std::uint32_t i = 0; i < a->getLength(); ++i)
      out.push_back(atom::pointer<BitmapDataObject>(a->getUintProperty(i))->surface());
    return out;
  }
  // Loads the fixture block; the code context it runs in, for the test to enter.
  PlayerCodeContext* loadFixtureBlock() {
    // The block passed to the loader is 24 bytes long: four zeros followed by the 20 bytes of the
    // fixture's digest.
    std::vector<std::uint8_t> stub(4, 0);
    stub.insert(stub.end(), aot::iconfix::kDigest, aot::iconfix::kDigest + 20);
    // The table is static so that the pointer given to setLoadableRecords stays valid after this
    // function returns, until the destructor withdraws it.
    static const CompiledAbcInfo* records[1] = {&aot::iconfix::compiledAbcInfo};
    setLoadableRecords(core, records, 1);
    const vm_test::ThrownError e =
        thrownBy([&] { core->loadContentAbc(stub.data(), stub.size(), movie.get(), false); });
    EXPECT_FALSE(e.thrown) << e.className << e.id << e.message;
    return kept->keepPlain(new (stage.fx.gc) PlayerCodeContext(movie.get(), &context, movie->contentEnv()));
  }
  // Call this after the block is loaded and its code context entered. If the lookup throws, the
  // failure is recorded and null is returned, so callers assert on the result before they
  // construct.
  ClassClosure* growingArrayClass() {
    ClassClosure* growing = nullptr;
    const vm_test::ThrownError e = thrownBy([&] { growing = top->getClassByName(str("iconfix.GrowingArray")); });
    EXPECT_FALSE(e.thrown) << e.className << e.id << e.message;
    return growing;
  }
  MenuObject* menu() { return kept->keep(static_cast<MenuObject*>(top->constructWithFormat<"">(cls(336)))); }

  IconRecord record;
};

TEST_F(IconsTest, IconHoldsTheVeryArrayItIsGiven) {
  ScriptObject* icon = kept->keep(top->constructWithFormat<"">(cls(IconObject::kPlayerClassId)));
  EXPECT_EQ(get(icon, "bitmaps"), atom::kNullObject);
  // A string is no bitmap, yet Icon takes it: the elements are not looked at, and the read gives
  // back the identical array.
  ArrayObject* array = arrayOf({str("not checked")->toAtom()});
  set(icon, "bitmaps", array->toAtom());
  EXPECT_EQ(get(icon, "bitmaps"), array->toAtom());
  set(icon, "bitmaps", atom::kNullObject);
  EXPECT_EQ(get(icon, "bitmaps"), atom::kNullObject);
}

TEST_F(IconsTest, ScriptCannotConstructTheInteractiveIcons) {
  // Covers the base class as well as the three concrete icons, each refused with 2012 when
  // constructed by class id.
  for (std::uint32_t id : {InteractiveIconObject::kPlayerClassId, DockIconObject::kPlayerClassId,
                           SystemTrayIconObject::kPlayerClassId, WindowIconObject::kPlayerClassId})
    EXPECT_EQ(errorOf([&] { static_cast<void>(top->constructWithFormat<"">(cls(id))); }), "ArgumentError 2012") << id;
  // The runtime's own construction passes the guard.
  EXPECT_NE(DockIconObject::create(top, nullptr), nullptr);
}

TEST_F(IconsTest, WithoutAPlatformIconTheIconsAnswerFixedValues) {
  DockIconObject* dock = kept->keep(DockIconObject::create(top, nullptr));
  set(dock, "bitmaps", arrayOf({bitmapData()->toAtom()})->toAtom());
  const Atom first = get(dock, "bitmaps");
  EXPECT_EQ(atom::pointer<ArrayObject>(first)->getLength(), 0u);
  // The bitmap assigned above is dropped, and script cannot alter the icon through the empty array
  // it got, as the next read makes another.
  EXPECT_NE(get(dock, "bitmaps"), first) << "a new array on every read";
  set(dock, "bitmaps", atom::kNullObject);
  EXPECT_EQ(atom::pointer<ArrayObject>(get(dock, "bitmaps"))->getLength(), 0u);
  EXPECT_EQ(get(dock, "width"), core->intToAtom(0));
  EXPECT_EQ(get(dock, "height"), core->intToAtom(0));
  set(dock, "menu", menu()->toAtom());
  EXPECT_EQ(get(dock, "menu"), atom::kNullObject);
  // Null passes silently here. With a platform icon the same call raises TypeError 2007, as the
  // dock test shows.
  EXPECT_EQ(errorOf([&] { call(dock, "bounce", {atom::kNullString}); }), "none");

  SystemTrayIconObject* tray = kept->keep(SystemTrayIconObject::create(top, nullptr));
  // A tip of 100 characters is longer than MAX_TIP_LENGTH, 63, and still reads back whole: the
  // constant is not enforced by the property.
  const std::string tip(100, 't');
  set(tray, "tooltip", str(tip.c_str())->toAtom());
  EXPECT_EQ(vm_test::text(core->atomToString(get(tray, "tooltip"))), tip);
  EXPECT_EQ(get(cls(SystemTrayIconObject::kPlayerClassId), "MAX_TIP_LENGTH"), core->intToAtom(63));

  // A window icon without a platform icon keeps its array and touches nothing.
  WindowIconObject* window = kept->keep(WindowIconObject::create(top, nullptr));
  ArrayObject* array = arrayOf({});
  set(window, "bitmaps", array->toAtom());
  EXPECT_EQ(get(window, "bitmaps"), array->toAtom());
  EXPECT_EQ(get(window, "width"), core->intToAtom(0));
}

TEST_F(IconsTest, DockIconHandsItsPlatformIconSurfacesMenusAndBounces) {
  DockDouble platform(record);
  DockIconObject* dock = kept->keep(DockIconObject::create(top, &platform));

  struct Bounce {
    std::vector<Atom> args;
    bool critical;
  };
  // Only the exact word "critical" gives true. No argument, "informational" and the unknown
  // "urgent" all give false, and none of them throws.
  const Bounce bounces[] = {{{str("critical")->toAtom()}, true},
                            {{}, false},
                            {{str("informational")->toAtom()}, false},
                            {{str("urgent")->toAtom()}, false}};
  for (const Bounce& b : bounces) {
    // Cleared each round, so the comparison also proves that one call makes exactly one bounce.
    record.bounces.clear();
    call(dock, "bounce", b.args);
    EXPECT_EQ(record.bounces, std::vector<bool>{b.critical});
  }
  EXPECT_EQ(errorOf([&] { call(dock, "bounce", {atom::kNullString}); }), "TypeError 2007");

  // A Bitmap stands for its bitmapData; entries need not be unique.
  BitmapDataObject* data = bitmapData();
  ScriptObject* bitmap = kept->keep(top->constructWithFormat<"o">(cls(kBitmapClass), data));
  set(dock, "bitmaps", arrayOf({bitmap->toAtom(), data->toAtom()})->toAtom());
  ASSERT_TRUE(record.lastList.has_value());
  EXPECT_EQ(*record.lastList, (std::vector<BitmapDataSurface*>{data->surface(), data->surface()}));

  // A refused element leaves the icon's bitmaps as they were.
  const int taken = record.listsTaken;
  // The first element is valid and the second is not, so the whole array must be converted before
  // anything is handed over. Passing elements on one at a time would leave a half-finished change.
  EXPECT_EQ(errorOf([&] { set(dock, "bitmaps", arrayOf({data->toAtom(), str("x")->toAtom()})->toAtom()); }),
            "ArgumentError 2005");
  EXPECT_EQ(record.listsTaken, taken);
  EXPECT_EQ(errorOf([&] { set(dock, "bitmaps", atom::kNullObject); }), "TypeError 2007");
  set(dock, "bitmaps", arrayOf({})->toAtom());
  // For a dock icon an empty array still arrives as a real list; the window icon below sends a
  // null one instead.
  ASSERT_TRUE(record.lastList.has_value());
  EXPECT_TRUE(record.lastList->empty()) << "only the end word";

  // Reading wraps what the platform shows in new BitmapData objects.
  BitmapDataObject* other = bitmapData();
  // Filled in directly, since the double does not show what it was last given.
  record.shown = {data->surface(), other->surface()};
  const Atom read = get(dock, "bitmaps");
  EXPECT_EQ(surfacesOf(read), record.shown);
  const Atom again = get(dock, "bitmaps");
  // The surfaces are the same on both reads but the wrapping objects differ, so script must not
  // compare them by identity.
  EXPECT_NE(atom::pointer<ArrayObject>(again)->getUintProperty(0), atom::pointer<ArrayObject>(read)->getUintProperty(0));
  EXPECT_EQ(get(dock, "width"), core->intToAtom(48));
  EXPECT_EQ(get(dock, "height"), core->intToAtom(32));

  MenuObject* m = menu();
  set(dock, "menu", m->toAtom());
  set(dock, "menu", atom::kNullObject);
  EXPECT_EQ(record.menus, (std::vector<Menu*>{m->getMenu(), nullptr}));
  EXPECT_EQ(get(dock, "menu"), atom::kNullObject);
}

TEST_F(IconsTest, TrayAndWindowIconsForwardToTheirPlatformIcons) {
  // A record of its own keeps the window's lists apart from the tray's.
  IconRecord windowRecord;
  // Ownership moves into the tray icon through the unique_ptr, whereas dock and window icons are
  // given plain pointers to doubles on the test's stack.
  auto* trayPlatform = new TrayDouble(record);
  SystemTrayIconObject* tray =
      kept->keep(SystemTrayIconObject::create(top, std::unique_ptr<PlatformSystemTrayIcon>(trayPlatform)));
  set(tray, "tooltip", str("tip")->toAtom());
  // This compares String pointers, so it holds because str returns the same String for equal text.
  EXPECT_EQ(record.tooltips, std::vector<String*>{str("tip")});
  MenuObject* m = menu();
  set(tray, "menu", m->toAtom());
  EXPECT_EQ(get(tray, "menu"), m->toAtom());
  EXPECT_EQ(record.menus, std::vector<Menu*>{m->getMenu()});
  BitmapDataObject* data = bitmapData();
  set(tray, "bitmaps", arrayOf({data->toAtom()})->toAtom());
  EXPECT_EQ(record.lastList, std::optional(std::vector<BitmapDataSurface*>{data->surface()}));

  WindowDouble windowPlatform(windowRecord);
  WindowIconObject* window = kept->keep(WindowIconObject::create(top, &windowPlatform));
  ArrayObject* first = arrayOf({data->toAtom()});
  ArrayObject* last = arrayOf({});
  set(window, "bitmaps", first->toAtom());
  set(window, "bitmaps", last->toAtom());
  EXPECT_EQ(get(window, "bitmaps"), last->toAtom());
  // Both assignments reach the platform icon. The record keeps just the last, which came from the
  // empty array.
  EXPECT_EQ(windowRecord.listsTaken, 2);
  EXPECT_FALSE(windowRecord.lastList.has_value()) << "the platform icon receives a null list";
  EXPECT_EQ(get(window, "width"), core->intToAtom(48));
}

// An array whose length getter grows it while the setter reads it: the
// list holds at most the entries counted first (and never more words than
// it was sized for, which the sanitizer build checks).
TEST_F(IconsTest, AnArrayGrowingWhileItIsReadGivesAtMostTheCountedEntries) {
  // Named so that the fixture's code context stays entered until the test ends; the class lookup
  // and construction below run inside it.
  const CodeContextFrame contentCode(core, loadFixtureBlock());
  ClassClosure* growing = growingArrayClass();
  ASSERT_NE(growing, nullptr);
  auto* array = kept->keep(static_cast<ArrayObject*>(top->constructWithFormat<"">(growing)));
  BitmapDataObject* data = bitmapData();
  const Atom element = data->toAtom();
  array->push(&element, 1);
  array->push(&element, 1);
  // The hook runs before the length is returned, so each read sees its own addition: the array
  // starts with two entries, the first read reports 3 and the next 4.
  icon_fixture::lengthReadHook() = [&](ArrayObject* a) { a->push(&element, 1); };

  DockDouble platform(record);
  DockIconObject* dock = kept->keep(DockIconObject::create(top, &platform));
  set(dock, "bitmaps", array->toAtom());
  ASSERT_TRUE(record.lastList.has_value());
  EXPECT_EQ(record.lastList->size(), 3u) << "the first read of the length counted three";
  // One read would have left exactly three entries, so a larger length shows that the setter read
  // it again while its list stayed at the first count.
  EXPECT_GT(array->getLength(), 3u);
}

// A length getter that drops an element already read and lets the collector
// free its BitmapData: the surface handed over is still alive when the
// platform icon takes the list (the sanitizer build checks the read).
TEST_F(IconsTest, AnElementDroppedWhileTheArrayIsReadIsAliveWhenHandedOver) {
  const CodeContextFrame contentCode(core, loadFixtureBlock());
  ClassClosure* growing = growingArrayClass();
  ASSERT_NE(growing, nullptr);
  auto* array = kept->keep(static_cast<ArrayObject*>(top->constructWithFormat<"">(growing)));
  // The temporaries that point to the BitmapData live in a separate noinline frame that is gone
  // before the collection, so no leftover on this test's stack keeps the object alive. What comes
  // back is a weak reference, which does not hold it either.
  Vxgc::GCWeakRef* dropped = [&]() __attribute__((noinline)) {
    // Deliberately not passed to kept: the array must be its sole holder. The width of 3
    // identifies it later.
    auto* data = static_cast<BitmapDataObject*>(
        top->constructWithFormat<"ii">(cls(BitmapDataObject::kPlayerClassId), 3, 3));
    const Atom element = data->toAtom();
    // The same object fills both slots, which is why the hook has to overwrite both before it can
    // be collected.
    array->push(&element, 1);
    array->push(&element, 1);
    return kept->keepPlain(stage.fx.gc->getWeakRef(data));
  }();
  BitmapDataObject* replacement = bitmapData();
  int reads = 0;
  icon_fixture::lengthReadHook() = [&](ArrayObject* a) {
    // The third read comes after the first element was converted.
    if (++reads != 3) return;
    a->setUintProperty(0, replacement->toAtom());
    a->setUintProperty(1, replacement->toAtom());
    for (int i = 0; i < 3; ++i) {
      stage.fx.gc->collect();
      stage.fx.gc->reap(true);
    }
  };

  DockDouble platform(record);
  DockIconObject* dock = kept->keep(DockIconObject::create(top, &platform));
  set(dock, "bitmaps", array->toAtom());
  // Without this check the test could pass merely because the object was never freed, and the
  // widths below would say nothing about lifetime.
  EXPECT_EQ(dropped->get(), nullptr) << "the dropped BitmapData was collected";
  ASSERT_TRUE(record.lastList.has_value());
  // The 3 comes from the dropped bitmap, converted before the swap, and the 2 from its replacement
  // in the second slot. The widths were recorded at the handover, so no surface is followed here.
  EXPECT_EQ(record.lastWidths, (std::vector<std::int32_t>{3, 2}));
}

}  // namespace
}  // namespace display_api_test
