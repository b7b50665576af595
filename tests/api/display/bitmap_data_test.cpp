// tests/api/display/bitmap_data_test.cpp: BitmapData and Bitmap as script
// uses them: the size rule of each content version, disposal, symbol-backed
// pixels, single pixels and their premultiplication, the byte-array and
// vector transfers (with their errors), copies within one bitmap,
// threshold, compare and noise; the Bitmap's record, its names and its
// links; the pixel-exact blit rules; and draw of bitmaps and display
// objects, with its golden and its security refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/display/bitmap_data_draw.h"
#include "api/display/bitmap_data_object.h"
#include "api/display/bitmap_object.h"
#include "api/net/byte_array_object.h"
#include "bitmapfix/bitmapfix_ids.h"
#include "bitmapfix/bitmapfix_tables.h"
#include "player/core/symbol_class_table.h"
#include "player/display/bitmap_data_ref.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/player/swf/test_movie_host.h"
#include "render/gpu/opengles_display_context.h"
#include "tests/render/gl_view_test_support.h"
#include "tests/render/render_test_support.h"
#include "tests/render/raster/golden_png.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {
namespace {

// Counts the changes a surface announces, as a display object showing it
// would hear them.
class ChangeSpy final : public BitmapSurfaceDependent {
 public:
  void surfacePixelsChanged(const SRECT& rect) override { rects.push_back(rect); }
  std::vector<SRECT> rects;
};

// A movie of its own holding one 2 x 2 bitmap character (id 1), with alpha.
struct BitmapSymbolMovie {
  TestMovieHost host;
  std::vector<std::uint8_t> file;
  ScriptPlayer movie{host};

  BitmapSymbolMovie() {
    const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0};
    swfw::TagStream stream;
    stream.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 10;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    EXPECT_EQ(movie.gotoFrame(0, false), 0);
  }
  SCharacter* character() { return movie.findCharacter(1); }
};

class BitmapDataTest : public DrawingFixture, public ::testing::Test {
 protected:
  BitmapDataObject* bitmap(std::int32_t width, std::int32_t height, bool transparent = true,
                           std::uint32_t fill = 0xFFFFFFFF) {
    return static_cast<BitmapDataObject*>(make(BitmapDataObject::kPlayerClassId,
                                               {core->intToAtom(width), core->intToAtom(height),
                                                transparent ? atom::kTrue : atom::kFalse, num(fill)}));
  }
  std::uint32_t pixel32(BitmapDataObject* b, std::int32_t x, std::int32_t y) {
    return std::uint32_t(core->toUint32(call(b, "getPixel32", {core->intToAtom(x), core->intToAtom(y)})));
  }
  void setPixel32(BitmapDataObject* b, std::int32_t x, std::int32_t y, std::uint32_t c) {
    call(b, "setPixel32", {core->intToAtom(x), core->intToAtom(y), num(c)});
  }
  // The bitmap's pixels as script reads them, row by row.
  std::vector<std::uint32_t> pixels(BitmapDataObject* b) {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; y < b->surface()->getHeight(); ++y)
      for (std::int32_t x = 0; x < b->surface()->getWidth(); ++x) out.push_back(pixel32(b, x, y));
    return out;
  }
  ByteArrayObject* bytes(const std::vector<std::uint8_t>& content, bool littleEndian) {
    auto* array = static_cast<ByteArrayObject*>(make(BitmapDataObject::kByteArrayClassId));
    if (littleEndian) set(array, "endian", str("littleEndian")->toAtom());
    for (std::uint8_t b : content) call(array, "writeByte", {core->intToAtom(b)});
    set(array, "position", core->intToAtom(0));
    return array;
  }
  UIntVectorObject* uints(std::uint32_t length) {
    auto* vectors = static_cast<UIntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorUint));
    return kept->keep(vectors->newVector(length));
  }
  // Binds the character to the player class, as a SymbolClass tag would
  // bind it to a subclass.
  void link(ScriptPlayer& owner, SCharacter* character, std::uint32_t classId) {
    static_cast<void>(top->addScriptPlayer(&owner));
    owner.createSymbolClassTable(top)->bindClass(character, cls(classId));
  }
  // The stage as the player's main display list, which draws of objects on
  // no stage render with.
  struct MainDisplayList {
    explicit MainDisplayList(BitmapDataTest& t) : test(t) { test.stage.player->attachMainDisplayList(test.stage.stage); }
    ~MainDisplayList() { test.stage.player->attachMainDisplayList(nullptr); }
    BitmapDataTest& test;
  };
  void unlink(ScriptPlayer& owner, SCharacter* character) {
    owner.symbolClassTable()->unbindSymbol(character);
    static_cast<void>(top->removeScriptPlayer(&owner));
  }
};

TEST_F(BitmapDataTest, SizesFollowTheContentVersion) {
  struct Case {
    const char* name;
    std::int32_t version, width, height;
    bool valid;
  };
  const Case cases[] = {
      {"v10_zero_width", 10, 0, 10, false},      {"v10_wide", 10, 8192, 1, false},
      {"v10_too_many_pixels", 10, 4096, 4096, false}, {"v10_largest_wide", 10, 8191, 2048, true},
      {"v9_wide", 9, 2881, 1, false},            {"v9_largest", 9, 2880, 2880, true},
      {"v10_negative", 10, -1, 5, false},
  };
  for (const Case& c : cases) {
    stage.player->m_rootSwfVersion = c.version;
    const auto e = thrownBy([&] {
      BitmapDataObject* b = bitmap(c.width, c.height, false, 0);
      EXPECT_EQ(core->toInt32(get(b, "width")), c.width) << c.name;
      call(b, "dispose");
    });
    EXPECT_EQ(e.thrown, !c.valid) << c.name;
    if (!c.valid) EXPECT_EQ(e.id, 2015) << c.name;
  }
}

TEST_F(BitmapDataTest, DisposedBitmapsAreInvalid) {
  BitmapDataObject* b = bitmap(3, 2);
  EXPECT_EQ(core->toInt32(get(b, "height")), 2);
  call(b, "dispose");
  call(b, "dispose");  // twice is harmless
  const auto e = thrownBy([&] { static_cast<void>(get(b, "width")); });
  EXPECT_EQ(e.id, 2015);
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_EQ(thrownBy([&] { static_cast<void>(pixel32(b, 0, 0)); }).id, 2015);
}

TEST_F(BitmapDataTest, SymbolPixelsAreCopiedOnlyWhenNeeded) {
  BitmapSymbolMovie symbolMovie;
  ASSERT_NE(symbolMovie.character(), nullptr);
  link(symbolMovie.movie, symbolMovie.character(), BitmapDataObject::kPlayerClassId);
  // The arguments play no part: the symbol's 2 x 2 pixels are shared.
  BitmapDataObject* b = nullptr;
  const auto e = thrownBy([&] { b = bitmap(50, 50, false, 0); });
  ASSERT_FALSE(e.thrown) << e.id << " " << e.message;
  BitmapDataSurface* surface = b->surface();
  EXPECT_NE(surface->symbolBitmap(), nullptr);
  EXPECT_EQ(core->toInt32(get(b, "width")), 2);
  EXPECT_EQ(core->toInt32(get(b, "height")), 2);
  EXPECT_NE(surface->symbolBitmap(), nullptr) << "width and height leave the pixels shared";
  EXPECT_TRUE(core->toBoolean(get(b, "transparent")));
  EXPECT_EQ(surface->symbolBitmap(), nullptr) << "transparent takes a copy";
  ASSERT_NE(surface->canvas(), nullptr);
  EXPECT_EQ(pixel32(b, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel32(b, 1, 0), 0xFF00FF00u);
  unlink(symbolMovie.movie, symbolMovie.character());
}

// A bitmap character placed by the timeline (PlaceObject3's image flag)
// becomes a Bitmap whose BitmapData shares the character's pixels until
// they are written; writing them leaves the character's own untouched and
// redraws the object.
class TimelineBitmapTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  enum class Placement { kPlaceObjectCharacter, kPlaceObjectImage, kPlaceBitmapImageTag };
  void loadPlacedImage(Placement how) {
    const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0};
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
    if (how == Placement::kPlaceBitmapImageTag) {
      // Character 1 at depth 1, an empty RECT (5 bits of 0).
      const std::uint8_t body[] = {1, 0, 1, 0, 0};
      tags.add(85, body);
    } else {
      swfw::PlaceObject place;
      place.characterId = 1;
      place.hasImage = how == Placement::kPlaceObjectImage;
      tags.add(swfw::placeObject3(place));
    }
    load(movieOf(tags.add(swfw::showFrame())));
    runQueues();
  }
  zemplar::BitmapObject* placedBitmap() {
    SObject* child = rootNode() != nullptr ? rootNode()->firstChild() : nullptr;
    if (child == nullptr || child->m_characterType != kCharBitmapImage) return nullptr;
    return dynamic_cast<zemplar::BitmapObject*>(core->createDisplayObjectFor(child, false));
  }
  std::uint32_t pixel32(zemplar::ScriptObject* b, std::int32_t x, std::int32_t y) {
    return std::uint32_t(core->toUint32(call(b, "getPixel32", {core->intToAtom(x), core->intToAtom(y)})));
  }
};

TEST_F(TimelineBitmapTest, PlacedImagesShowTheirCharactersPixels) {
  loadPlacedImage(Placement::kPlaceObjectImage);
  zemplar::BitmapObject* bitmap = placedBitmap();
  ASSERT_NE(bitmap, nullptr);
  zemplar::BitmapDataObject* data = bitmap->get_bitmapData();
  ASSERT_NE(data, nullptr);
  BitmapDataSurface* surface = data->surface();
  ASSERT_NE(surface->symbolBitmap(), nullptr) << "shared until written";
  EXPECT_EQ(core->toInt32(get(data, "width")), 2);
  EXPECT_EQ(core->toInt32(get(data, "height")), 2);
  EXPECT_EQ(text(get(bitmap, "pixelSnapping")), "auto");
  SCharacter* character = movies->rootPlayer().findCharacter(1);
  ASSERT_NE(character, nullptr);
  SBitmapCore* shared = surface->symbolBitmap();
  const std::uint32_t characterWord = reinterpret_cast<const std::uint32_t*>(shared->m_bits)[0];

  SObject* node = rootNode()->firstChild();
  node->m_flags &= ~SObject::kContentChanged;
  call(data, "setPixel32", {core->intToAtom(0), core->intToAtom(0), core->doubleToAtom(0xFF0000FF)});
  EXPECT_EQ(surface->symbolBitmap(), nullptr);
  EXPECT_EQ(pixel32(data, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel32(data, 1, 0), 0xFF00FF00u);
  EXPECT_NE(node->m_flags & SObject::kContentChanged, 0u) << "the shown object redraws";
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(shared->m_bits)[0], characterWord) << "the character keeps its own";
}

// Without the image flag the bitmap character is not a display object:
// nothing is placed. The place-bitmap-image tag places it too.
TEST_F(TimelineBitmapTest, ABitmapCharacterIsPlacedOnlyAsAnImage) {
  loadPlacedImage(Placement::kPlaceObjectCharacter);
  EXPECT_EQ(placedBitmap(), nullptr);
}

TEST_F(TimelineBitmapTest, ThePlaceBitmapImageTagPlacesABitmap) {
  loadPlacedImage(Placement::kPlaceBitmapImageTag);
  zemplar::BitmapObject* bitmap = placedBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(rootNode()->firstChild()->m_depth, 1);
  zemplar::BitmapDataObject* data = bitmap->get_bitmapData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(pixel32(data, 1, 0), 0xFF00FF00u);
}

// A placed bitmap character that a SymbolClass tag links to a BitmapData
// subclass shows an instance of that subclass, which shares the
// character's pixels; a character linked to a Bitmap subclass (no
// BitmapData class) gives the placed object plain bitmap data.
struct LinkedImageCase {
  const char* name;
  const char* linkedClass;
  const char* bitmapDataText;
};

class TimelineLinkedBitmapTest : public TimelineBitmapTest,
                                 public ::testing::WithParamInterface<LinkedImageCase> {
 protected:
  TimelineLinkedBitmapTest() { zemplar::setLoadableRecords(movies->ensureDudCore(), records, 1); }
  ~TimelineLinkedBitmapTest() override { zemplar::setLoadableRecords(movies->ensureDudCore(), nullptr, 0); }
  const zemplar::CompiledAbcInfo* records[1] = {&aot::bitmapfix::compiledAbcInfo};
};

TEST_P(TimelineLinkedBitmapTest, APlacedImageTakesItsLinkedBitmapDataClass) {
  const LinkedImageCase c = GetParam();
  const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0};
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
  tags.add(swfw::doAbcStub(std::span<const std::uint8_t, 20>(aot::bitmapfix::kDigest)));
  tags.add(swfw::symbolClass({{1, c.linkedClass}}));
  swfw::PlaceObject place;
  place.characterId = 1;
  place.hasImage = true;
  tags.add(swfw::placeObject3(place));
  load(movieOf(tags.add(swfw::showFrame())));
  runQueues();

  // The object the frame's construction made.
  SObject* node = rootNode() != nullptr ? rootNode()->firstChild() : nullptr;
  ASSERT_NE(node, nullptr) << c.name;
  auto* bitmap = dynamic_cast<zemplar::BitmapObject*>(zemplar::DisplayObject::of(node));
  ASSERT_NE(bitmap, nullptr) << c.name;
  EXPECT_EQ(text(core->atomToString(bitmap->toAtom())->toAtom()), "[object Bitmap]") << c.name;
  zemplar::BitmapDataObject* data = bitmap->get_bitmapData();
  ASSERT_NE(data, nullptr) << c.name;
  EXPECT_EQ(text(core->atomToString(data->toAtom())->toAtom()), c.bitmapDataText) << c.name;
  ASSERT_NE(data->surface(), nullptr) << c.name;
  EXPECT_NE(data->surface()->symbolBitmap(), nullptr) << c.name << ": shared until written";
  EXPECT_EQ(core->toInt32(get(data, "width")), 2) << c.name;
  EXPECT_EQ(bitmap->node()->m_character->bounds.xmax, 40) << c.name;
  EXPECT_EQ(pixel32(data, 0, 0), 0xFFFF0000u) << c.name;
  EXPECT_EQ(pixel32(data, 1, 0), 0xFF00FF00u) << c.name;
  // The object shows the linked data's pixels: a change redraws it.
  node->m_flags &= ~SObject::kContentChanged;
  call(data, "setPixel32", {core->intToAtom(1), core->intToAtom(1), core->doubleToAtom(0xFF0000FF)});
  EXPECT_NE(node->m_flags & SObject::kContentChanged, 0u) << c.name;
  BitmapDataRef* ref = bitmapDataRefOf(*node);
  ASSERT_NE(ref, nullptr) << c.name;
  EXPECT_EQ(ref->surface(), data->surface()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Links, TimelineLinkedBitmapTest,
                         ::testing::Values(LinkedImageCase{"BitmapDataSubclass", "bitmapfix.Photo", "[object Photo]"},
                                           LinkedImageCase{"BitmapSubclass", "bitmapfix.PhotoView",
                                                           "[object BitmapData]"}),
                         [](const ::testing::TestParamInfo<LinkedImageCase>& info) { return info.param.name; });

// A move that carries an image (PlaceObject3 with the move and image flags)
// gives the object at that depth the new record to keep: it shows the
// bitmap afterwards, whatever it showed before. An object that showed a
// record of its own and moves to another character lets that record go,
// never the movie's character.
struct MovedImageCase {
  bool firstIsImage;
  bool moveIsImage;
};

class TimelineMovedImageTest : public TimelineBitmapTest, public ::testing::WithParamInterface<MovedImageCase> {};

TEST_P(TimelineMovedImageTest, AMoveChangesWhichRecordTheObjectKeeps) {
  const MovedImageCase c = GetParam();
  const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0};
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
  swfw::ShapeBuilder shape;
  swfw::FillStyle red;
  red.color = {255, 0, 0, 255};
  shape.fill1(shape.addFill(red)).rectangle({0, 40, 0, 40});
  tags.add(swfw::defineShape(1, 2, {0, 40, 0, 40}, shape));
  swfw::PlaceObject first;
  first.characterId = c.firstIsImage ? 1 : 2;
  first.hasImage = c.firstIsImage;
  tags.add(swfw::placeObject3(first));
  tags.add(swfw::showFrame());
  swfw::PlaceObject move;
  move.move = true;
  move.characterId = c.moveIsImage ? 1 : 2;
  move.hasImage = c.moveIsImage;
  tags.add(swfw::placeObject3(move));
  load(movieOf(tags.add(swfw::showFrame())));
  runQueues();
  step();
  SObject* node = rootNode() != nullptr ? rootNode()->firstChild() : nullptr;
  ASSERT_NE(node, nullptr);
  if (!c.moveIsImage) {
    EXPECT_EQ(node->m_characterType, kCharShape);
    EXPECT_EQ(node->m_character, movies->rootPlayer().findCharacter(2));
    EXPECT_EQ(node->m_flags & SObject::kOwnsCharacter, 0u);
    return;
  }
  ASSERT_EQ(node->m_characterType, kCharBitmapImage);
  zemplar::BitmapObject* bitmap = placedBitmap();
  ASSERT_NE(bitmap, nullptr);
  zemplar::BitmapDataObject* data = bitmap->get_bitmapData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(pixel32(data, 1, 0), 0xFF00FF00u);
}

INSTANTIATE_TEST_SUITE_P(Moves, TimelineMovedImageTest,
                         ::testing::Values(MovedImageCase{true, true}, MovedImageCase{false, true},
                                           MovedImageCase{true, false}),
                         [](const ::testing::TestParamInfo<MovedImageCase>& info) {
                           return std::string(info.param.firstIsImage ? "Image" : "Shape") + "To" +
                                  (info.param.moveIsImage ? "Image" : "Shape");
                         });

TEST_F(BitmapDataTest, SinglePixelsArePremultipliedOnTransparentBitmaps) {
  BitmapDataObject* transparent = bitmap(4, 4, true, 0);
  setPixel32(transparent, 1, 1, 0x80FF8040);
  // Each channel of 0xFFFF8040 times 0x80 / 255, rounded.
  EXPECT_EQ(transparent->surface()->pixelAt(1, 1), 0x80804020u);
  EXPECT_EQ(pixel32(transparent, 1, 1), argbUnpremultiply(0x80804020u));
  EXPECT_EQ(pixel32(transparent, 1, 1) >> 24, 0x80u);
  // setPixel keeps the pixel's alpha: over alpha 0 the colour is lost.
  call(transparent, "setPixel", {num(2), num(2), num(0x123456)});
  EXPECT_EQ(pixel32(transparent, 2, 2), 0u);
  // Outside: 0, and writes change nothing.
  EXPECT_EQ(pixel32(transparent, -1, 0), 0u);
  EXPECT_EQ(pixel32(transparent, 4, 0), 0u);
  setPixel32(transparent, 4, 4, 0xFFFFFFFF);

  BitmapDataObject* opaque = bitmap(2, 2, false, 0);
  setPixel32(opaque, 0, 0, 0x12345678);
  EXPECT_EQ(pixel32(opaque, 0, 0), 0xFF345678u);
  EXPECT_EQ(core->toUint32(call(opaque, "getPixel", {num(0), num(0)})), 0x345678u);
}

TEST_F(BitmapDataTest, LockedBitmapsAnnounceOnlyAtUnlock) {
  BitmapDataObject* b = bitmap(4, 4, true, 0);
  ChangeSpy spy;
  b->surface()->addRef(&spy);
  setPixel32(b, 0, 0, 0xFF000000);
  ASSERT_EQ(spy.rects.size(), 1u);
  EXPECT_EQ(spy.rects[0].xmax, 1);
  call(b, "lock");
  call(b, "lock");
  for (std::int32_t x = 0; x < 4; ++x) setPixel32(b, x, 1, 0xFF00FF00);
  EXPECT_EQ(spy.rects.size(), 1u);
  call(b, "unlock");  // one unlock ends both locks: the whole bitmap
  ASSERT_EQ(spy.rects.size(), 2u);
  EXPECT_EQ(spy.rects[1].xmax, 4);
  EXPECT_EQ(spy.rects[1].ymax, 4);
  b->surface()->release(&spy);
}

TEST_F(BitmapDataTest, GetPixelsReturnsTheInsidePartBigEndian) {
  BitmapDataObject* b = bitmap(4, 4, true, 0);
  setPixel32(b, 3, 3, 0xFF102030);
  setPixel32(b, 2, 3, 0xFFA0B0C0);
  auto* out = atom::pointer<ByteArrayObject>(call(b, "getPixels", {rectangle(2, 2, 4, 4)->toAtom()}));
  ASSERT_EQ(out->get_length(), 16u);  // 2 x 2 pixels inside
  EXPECT_EQ(out->get_position(), 16u);
  const std::uint8_t* data = out->file().data();
  const std::vector<std::uint8_t> lastRow(data + 8, data + 16);
  EXPECT_EQ(lastRow, (std::vector<std::uint8_t>{0xFF, 0xA0, 0xB0, 0xC0, 0xFF, 0x10, 0x20, 0x30}));
}

TEST_F(BitmapDataTest, SetPixelsFollowsTheByteOrder) {
  BitmapDataObject* b = bitmap(2, 1, false, 0);
  // Little-endian: each pixel's bytes come B, G, R, A.
  call(b, "setPixels", {rectangle(0, 0, 2, 1)->toAtom(),
                        bytes({0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0x00}, true)->toAtom()});
  EXPECT_EQ(pixels(b), (std::vector<std::uint32_t>{0xFF102030, 0xFF010203}));
  call(b, "setPixels", {rectangle(0, 0, 2, 1)->toAtom(),
                        bytes({0xFF, 0x40, 0x50, 0x60, 0x00, 0x04, 0x05, 0x06}, false)->toAtom()});
  EXPECT_EQ(pixels(b), (std::vector<std::uint32_t>{0xFF405060, 0xFF040506}));
}

TEST_F(BitmapDataTest, SetPixelsRunningShortKeepsTheRowsWritten) {
  BitmapDataObject* b = bitmap(2, 2, false, 0);
  ChangeSpy spy;
  b->surface()->addRef(&spy);
  // One full row and one pixel of the next.
  ByteArrayObject* input = bytes({0xFF, 1, 1, 1, 0xFF, 2, 2, 2, 0xFF, 3, 3, 3}, false);
  const auto e = thrownBy([&] { call(b, "setPixels", {rectangle(0, 0, 2, 2)->toAtom(), input->toAtom()}); });
  EXPECT_EQ(e.id, 2030);
  EXPECT_EQ(e.className, "EOFError");
  EXPECT_EQ(pixels(b), (std::vector<std::uint32_t>{0xFF010101, 0xFF020202, 0xFF030303, 0xFF000000}));
  EXPECT_TRUE(spy.rects.empty());
  b->surface()->release(&spy);
}

TEST_F(BitmapDataTest, VectorsAreClippedToTheBitmap) {
  BitmapDataObject* b = bitmap(10, 10, true, 0xFF336699);
  auto* v = atom::pointer<UIntVectorObject>(call(b, "getVector", {rectangle(5, 5, 10, 10)->toAtom()}));
  ASSERT_EQ(v->get_length(), 25u);
  EXPECT_EQ(v->elementAt(24), 0xFF336699u);

  UIntVectorObject* fifteen = uints(15);
  const auto e = thrownBy([&] { call(b, "setVector", {rectangle(0, 0, 4, 4)->toAtom(), fifteen->toAtom()}); });
  EXPECT_EQ(e.id, 1125);
  EXPECT_EQ(e.className, "RangeError");

  // The natives check for themselves: a rectangle past the bitmap is
  // clipped, and a vector too short for it is refused, never overrun.
  UIntVectorObject* four = uints(4);
  b->_getVector(four, 8, 8, 100, 100);
  EXPECT_EQ(four->elementAt(3), 0xFF336699u);
  EXPECT_EQ(thrownBy([&] { b->_setVector(four, -5, -5, 100, 100); }).id, 1125);
  EXPECT_EQ(thrownBy([&] { b->_getVector(four, 0, 0, 3, 3); }).id, 1125);
  b->_setVector(four, 0, 0, -3, 7);  // nothing inside: nothing happens
}

TEST_F(BitmapDataTest, OverlappingCopiesAreNotSmeared) {
  BitmapDataObject* b = bitmap(8, 1, false, 0);
  for (std::int32_t x = 0; x < 8; ++x) setPixel32(b, x, 0, 0xFF000000u | std::uint32_t(x + 1));
  call(b, "copyPixels", {b->toAtom(), rectangle(0, 0, 4, 1)->toAtom(), point(1, 0)->toAtom()});
  std::vector<std::uint32_t> expected = {1, 1, 2, 3, 4, 6, 7, 8};
  for (std::uint32_t& p : expected) p |= 0xFF000000u;
  EXPECT_EQ(pixels(b), expected);
  // Leftward the copy cannot smear: done in place.
  call(b, "copyPixels", {b->toAtom(), rectangle(2, 0, 3, 1)->toAtom(), point(0, 0)->toAtom()});
  EXPECT_EQ(pixels(b)[0], 0xFF000002u);
  EXPECT_EQ(pixels(b)[2], 0xFF000004u);
}

// Every two-bitmap operation given one bitmap as source and destination
// reads the source as it was before the call, whichever way the rectangles
// overlap: the result equals the same call reading an untouched clone.
TEST_F(BitmapDataTest, OperationsWithinOneBitmapReadTheSourceAsItWas) {
  ArrayObject* reds = kept->keep(top->newArray(0));
  for (std::uint32_t i = 0; i < 256; ++i) reds->setUintProperty(i, core->uintToAtom((255 - i) << 8));
  struct Operation {
    const char* name;
    std::vector<Atom> extra;  // the arguments after sourceBitmapData, sourceRect, destPoint
  };
  const Operation operations[] = {
      {"copyPixels", {}},
      {"merge", {core->intToAtom(128), core->intToAtom(64), core->intToAtom(200), core->intToAtom(256)}},
      {"copyChannel", {core->intToAtom(1), core->intToAtom(1)}},
      {"threshold", {str(">")->toAtom(), num(0x00800000), num(0xFF00FF00), num(0x00FF0000), atom::kTrue}},
      {"paletteMap", {reds->toAtom()}},
  };
  const SPOINT offsets[] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {2, 0}, {-2, 0}, {0, 2}, {0, -2}, {0, 0}};
  for (const Operation& op : operations) {
    for (const SPOINT& offset : offsets) {
      BitmapDataObject* target = bitmap(6, 6, false, 0);
      for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
          setPixel32(target, x, y, 0xFF000000u | std::uint32_t(x * 40) << 16 | std::uint32_t(y * 40) << 8 |
                                       std::uint32_t(x + 6 * y));
      auto* expected = static_cast<BitmapDataObject*>(atom::pointer<ScriptObject>(call(target, "clone")));
      auto* untouched = static_cast<BitmapDataObject*>(atom::pointer<ScriptObject>(call(target, "clone")));
      const auto run = [&](BitmapDataObject* on, BitmapDataObject* from) {
        std::vector<Atom> args{from->toAtom(), rectangle(1, 1, 4, 4)->toAtom(),
                               point(1 + offset.x, 1 + offset.y)->toAtom()};
        args.insert(args.end(), op.extra.begin(), op.extra.end());
        call(on, op.name, args);
      };
      run(expected, untouched);
      run(target, target);
      EXPECT_EQ(pixels(target), pixels(expected)) << op.name << " by " << offset.x << "," << offset.y;
    }
  }
}

// copyPixels whose alpha bitmap is the destination itself equals the same
// call reading an untouched clone as its alpha bitmap, wherever the
// destination lies against the alpha point: the copy used to read alpha
// rows it had already written wherever the destination lay below it.
TEST_F(BitmapDataTest, AnAlphaBitmapThatIsTheDestinationReadsAsItWas) {
  BitmapDataObject* source = bitmap(8, 8, true, 0);
  const auto paint = [&](BitmapDataObject* b, std::uint32_t seed) {
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < 8; ++x)
        setPixel32(b, x, y, ((std::uint32_t(x * 37 + y * 91) + seed) & 0xFF) << 24 | std::uint32_t(x * 30) << 16 |
                                std::uint32_t(y * 30) << 8 | 0x40u);
  };
  paint(source, 5);
  for (std::int32_t dy = -2; dy <= 2; ++dy) {
    for (std::int32_t dx = -2; dx <= 2; ++dx) {
      BitmapDataObject* target = bitmap(8, 8, true, 0);
      paint(target, 200);
      auto* expected = static_cast<BitmapDataObject*>(atom::pointer<ScriptObject>(call(target, "clone")));
      auto* untouched = static_cast<BitmapDataObject*>(atom::pointer<ScriptObject>(call(target, "clone")));
      const auto run = [&](BitmapDataObject* on, BitmapDataObject* alpha) {
        call(on, "copyPixels", {source->toAtom(), rectangle(1, 1, 5, 5)->toAtom(), point(1 + dx, 1 + dy)->toAtom(),
                                alpha->toAtom(), point(1, 1)->toAtom()});
      };
      run(expected, untouched);
      run(target, target);
      EXPECT_EQ(pixels(target), pixels(expected)) << dx << "," << dy;
    }
  }
}

// Rows that alternate between open and walled every other pixel make the
// fill stack a segment for every opening: tens of thousands at once. The
// fill still reaches the whole region.
TEST_F(BitmapDataTest, FloodFillFinishesARegionOfManyStackedSegments) {
  constexpr std::int32_t kWidth = 4096, kHeight = 48;
  BitmapDataObject* b = bitmap(kWidth, kHeight, false, 0xFFFFFFFF);
  UIntVectorObject* walls = uints(std::uint32_t(kWidth * kHeight));
  const auto isWall = [](std::int32_t x, std::int32_t y) { return (y & 1) != 0 && (x & 1) != 0; };
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      walls->setElementAt(std::uint32_t(y * kWidth + x), isWall(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
  b->_setVector(walls, 0, 0, kWidth, kHeight);
  call(b, "floodFill", {core->intToAtom(0), core->intToAtom(0), num(0xFFFF0000)});
  std::int32_t unfilled = 0;
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      if (!isWall(x, y) && b->surface()->pixelAt(x, y) != 0xFFFF0000u) ++unfilled;
  EXPECT_EQ(unfilled, 0);
  EXPECT_EQ(b->surface()->pixelAt(1, 1), 0xFF000000u) << "walls stay";
}

TEST_F(BitmapDataTest, ArgumentsAreTestedInOrder) {
  BitmapDataObject* b = bitmap(4, 4);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t id;
    std::string className;
  };
  const Case cases[] = {
      {"threshold_operation", [&] {
         call(b, "threshold", {b->toAtom(), rectangle(0, 0, 4, 4)->toAtom(), point(0, 0)->toAtom(),
                               str("=")->toAtom(), num(0)});
       }, 2005, "ArgumentError"},
      {"copy_null_source", [&] {
         call(b, "copyPixels", {atom::kNullObject, rectangle(0, 0, 1, 1)->toAtom(), point(0, 0)->toAtom()});
       }, 2007, "TypeError"},
      {"dissolve_negative", [&] {
         call(b, "pixelDissolve", {b->toAtom(), rectangle(0, 0, 1, 1)->toAtom(), point(0, 0)->toAtom(), num(0),
                                   num(-1)});
       }, 2027, "RangeError"},
      {"fill_null_rect", [&] { call(b, "fillRect", {atom::kNullObject, num(0)}); }, 2007, "TypeError"},
      {"draw_number", [&] { call(b, "draw", {atom::kNullObject}); }, 2005, "ArgumentError"},
      {"hit_test_other", [&] { call(b, "hitTest", {point(0, 0)->toAtom(), num(1), str("x")->toAtom()}); },
       2005, "ArgumentError"},
  };
  for (const Case& c : cases) {
    const auto e = thrownBy(c.call);
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.className, c.className) << c.name;
  }
  const auto threshold = thrownBy(cases[0].call);
  EXPECT_NE(threshold.message.find("Operation"), std::string::npos) << threshold.message;
}

// Shifts and coordinates far past any bitmap change nothing and stay
// defined (found by fuzz_bitmapdata).
TEST_F(BitmapDataTest, FarGeometryChangesNothing) {
  BitmapDataObject* b = bitmap(4, 4, false, 0xFF112233);
  call(b, "scroll", {core->intToAtom(0), num(-2147483648.0)});
  call(b, "scroll", {num(-2147483648.0), num(1)});
  call(b, "copyChannel", {b->toAtom(), rectangle(-3e9, 0, 3e9, 4)->toAtom(), point(-2147483648.0, 0)->toAtom(),
                          num(1), num(2)});
  call(b, "fillRect", {rectangle(-kNaN, 1e300, -1e300, 5)->toAtom(), num(0)});
  for (std::uint32_t p : pixels(b)) EXPECT_EQ(p, 0xFF112233u);
}

// ---- filters ----

constexpr std::uint32_t kBlurFilterId = 292;
constexpr std::uint32_t kColorMatrixFilterId = 293;
constexpr std::uint32_t kDisplacementMapFilterId = 295;
constexpr std::uint32_t kMarker = 0xFF0000FF;  // what the destinations start with

// The filter's output for the source rectangle lands with that rectangle's
// corner on the destination point, its margins around it; the rest of the
// destination keeps its pixels. The same filtering at two destination points
// gives the same pixels moved.
TEST_F(BitmapDataTest, ApplyFilterPlacesTheOutputAtTheDestinationPoint) {
  BitmapDataObject* source = bitmap(30, 30, true, 0);
  setPixel32(source, 12, 9, 0xFFFF0000);
  ScriptObject* blur = make(kBlurFilterId, {num(4), num(4), num(1)});
  RectangleObject* from = rectangle(5, 5, 15, 15);
  auto* reach = atom::pointer<RectangleObject>(call(source, "generateFilterRect", {from->toAtom(), blur->toAtom()}));
  const auto margin = std::int32_t(5 - getNumber(reach, "x"));
  ASSERT_GT(margin, 0);
  ASSERT_LE(margin, 5);
  EXPECT_EQ(getNumber(reach, "y"), 5 - margin);
  EXPECT_EQ(getNumber(reach, "width"), 15 + 2 * margin);
  EXPECT_EQ(getNumber(reach, "height"), 15 + 2 * margin);

  BitmapDataObject* aligned = bitmap(60, 60, true, kMarker);
  call(aligned, "applyFilter", {source->toAtom(), from->toAtom(), point(5, 5)->toAtom(), blur->toAtom()});
  BitmapDataObject* moved = bitmap(60, 60, true, kMarker);
  ChangeSpy spy;
  moved->surface()->addRef(&spy);
  call(moved, "applyFilter", {source->toAtom(), from->toAtom(), point(30, 25)->toAtom(), blur->toAtom()});
  moved->surface()->release(&spy);
  const SRECT written = {30 - margin, 45 + margin, 25 - margin, 40 + margin};
  ASSERT_EQ(spy.rects.size(), 1u);
  EXPECT_EQ(spy.rects[0].xmin, written.xmin);
  EXPECT_EQ(spy.rects[0].xmax, written.xmax);
  EXPECT_EQ(spy.rects[0].ymin, written.ymin);
  EXPECT_EQ(spy.rects[0].ymax, written.ymax);
  for (std::int32_t y = 0; y < 60; ++y) {
    for (std::int32_t x = 0; x < 60; ++x) {
      const bool inside = x >= written.xmin && x < written.xmax && y >= written.ymin && y < written.ymax;
      const std::uint32_t p = pixel32(moved, x, y);
      if (!inside) {
        ASSERT_EQ(p, kMarker) << x << "," << y << ": outside the output";
        continue;
      }
      ASSERT_NE(p, kMarker) << x << "," << y << ": inside the output";
      ASSERT_EQ(p, pixel32(aligned, x - 25, y - 20)) << x << "," << y;
    }
  }
  // Aligned, the blurred dot centres on the dot.
  double weight = 0, sumX = 0, sumY = 0;
  for (std::int32_t y = 0; y < 30; ++y) {
    for (std::int32_t x = 0; x < 30; ++x) {
      const std::uint32_t p = pixel32(aligned, x, y);
      if (p == kMarker) continue;
      weight += p >> 24;
      sumX += double(p >> 24) * x;
      sumY += double(p >> 24) * y;
    }
  }
  ASSERT_GT(weight, 0);
  EXPECT_NEAR(sumX / weight, 12.0, 1.0);
  EXPECT_NEAR(sumY / weight, 9.0, 1.0);
}

// Without margins the mapping is exact: source pixel (x, y) of the
// rectangle lands at the destination point plus (x, y) minus its corner.
TEST_F(BitmapDataTest, ApplyFilterOfAColourMatrixMapsPixelForPixel) {
  BitmapDataObject* source = bitmap(10, 10, false, 0xFF000000);
  setPixel32(source, 7, 8, 0xFF112233);
  const std::vector<double> swap = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  ScriptObject* matrix = make(kColorMatrixFilterId, {numberArray(swap)->toAtom()});
  BitmapDataObject* destination = bitmap(30, 30, true, kMarker);
  call(destination, "applyFilter",
       {source->toAtom(), rectangle(5, 5, 5, 5)->toAtom(), point(20, 1)->toAtom(), matrix->toAtom()});
  EXPECT_EQ(pixel32(destination, 22, 4), 0xFF332211u);
  EXPECT_EQ(pixel32(destination, 20, 1), 0xFF000000u);
  EXPECT_EQ(pixel32(destination, 24, 5), 0xFF000000u);
  EXPECT_EQ(pixel32(destination, 25, 5), kMarker);
  EXPECT_EQ(pixel32(destination, 19, 1), kMarker);

  // Within one bitmap the source is read before it is overwritten (the
  // rows used to run over pixels not yet read).
  call(source, "applyFilter", {source->toAtom(), rectangle(6, 7, 2, 2)->toAtom(), point(7, 8)->toAtom(),
                               matrix->toAtom()});
  EXPECT_EQ(pixel32(source, 8, 9), 0xFF332211u);
}

TEST_F(BitmapDataTest, GenerateFilterRectClipsToTheBitmapFirst) {
  BitmapDataObject* b = bitmap(20, 10);
  ScriptObject* matrix = make(kColorMatrixFilterId);
  ScriptObject* blur = make(kBlurFilterId, {num(4), num(4), num(1)});
  auto* inside = atom::pointer<RectangleObject>(
      call(b, "generateFilterRect", {rectangle(5, 5, 5, 5)->toAtom(), blur->toAtom()}));
  const double m = 5 - getNumber(inside, "x");
  ASSERT_GT(m, 0);
  struct Case {
    const char* name;
    ScriptObject* filter;
    double x, y, w, h;
    std::vector<double> expected;  // x, y, width, height
  };
  const Case cases[] = {
      {"inside", matrix, 2, 3, 4, 5, {2, 3, 4, 5}},
      {"half_outside", matrix, -5, 8, 10, 10, {0, 8, 5, 2}},
      {"all_outside", matrix, 30, 0, 4, 4, {0, 0, 0, 0}},
      {"nan_rectangle", matrix, kNaN, kNaN, kNaN, kNaN, {0, 0, 0, 0}},
      {"blur_of_the_clipped_part", blur, -5, -5, 10, 10,
       {-m, -m, 5 + 2 * m, 5 + 2 * m}},
  };
  for (const Case& c : cases) {
    auto* r = atom::pointer<RectangleObject>(
        call(b, "generateFilterRect", {rectangle(c.x, c.y, c.w, c.h)->toAtom(), c.filter->toAtom()}));
    const std::vector<double> got = {getNumber(r, "x"), getNumber(r, "y"), getNumber(r, "width"),
                                     getNumber(r, "height")};
    EXPECT_EQ(got, c.expected) << c.name;
  }
  const auto noFilter = thrownBy([&] { call(b, "generateFilterRect", {rectangle(0, 0, 1, 1)->toAtom(), atom::kNullObject}); });
  EXPECT_EQ(noFilter.className + " " + std::to_string(noFilter.id), "TypeError 2007");
  const auto noSource = thrownBy([&] {
    call(b, "applyFilter", {atom::kNullObject, rectangle(0, 0, 1, 1)->toAtom(), point(0, 0)->toAtom(), blur->toAtom()});
  });
  EXPECT_EQ(noSource.className + " " + std::to_string(noSource.id), "TypeError 2007");
  call(b, "dispose");
  const auto disposed = thrownBy([&] { call(b, "generateFilterRect", {rectangle(0, 0, 1, 1)->toAtom(), blur->toAtom()}); });
  EXPECT_EQ(disposed.className + " " + std::to_string(disposed.id), "ArgumentError 2015");
}

// A displacement map given as a BitmapData moves the pixels: red 255 with
// scale 2.02 is a shift of exactly one pixel (517 x 127 >> 16); the map is
// shared, so a change to the bitmap reaches the filter.
TEST_F(BitmapDataTest, ApplyFilterWithADisplacementMap) {
  BitmapDataObject* source = bitmap(8, 3, false, 0);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 8; ++x) setPixel32(source, x, y, 0xFF000000u | std::uint32_t(x << 16 | y));
  BitmapDataObject* map = bitmap(8, 3, false, 0xFFFF8080);
  ScriptObject* filter = make(kDisplacementMapFilterId, {map->toAtom(), point(0, 0)->toAtom(), num(1), num(2),
                                                         num(2.02), num(0), str("clamp")->toAtom()});
  BitmapDataObject* destination = bitmap(8, 3, false, kMarker);
  call(destination, "applyFilter",
       {source->toAtom(), rectangle(0, 0, 8, 3)->toAtom(), point(0, 0)->toAtom(), filter->toAtom()});
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(pixel32(destination, x, y), 0xFF000000u | std::uint32_t(std::min(x + 1, 7) << 16 | y)) << x << "," << y;

  call(map, "fillRect", {rectangle(0, 0, 8, 3)->toAtom(), num(0xFF808080)});
  call(destination, "applyFilter",
       {source->toAtom(), rectangle(0, 0, 8, 3)->toAtom(), point(0, 0)->toAtom(), filter->toAtom()});
  EXPECT_EQ(pixels(destination), pixels(source)) << "a map of 128 moves nothing";
}

TEST_F(BitmapDataTest, CompareReportsSizesThenPixels) {
  BitmapDataObject* a = bitmap(4, 3, false, 0xFF000000);
  EXPECT_EQ(core->toInt32(call(a, "compare", {bitmap(5, 9)->toAtom()})), -3);
  EXPECT_EQ(core->toInt32(call(a, "compare", {bitmap(4, 9)->toAtom()})), -4);
  BitmapDataObject* same = bitmap(4, 3, false, 0xFF000000);
  EXPECT_EQ(core->toInt32(call(a, "compare", {same->toAtom()})), 0);
  setPixel32(same, 1, 1, 0xFF000010);
  const Atom result = call(a, "compare", {same->toAtom()});
  ASSERT_TRUE(top->isBitmapData(result));
  auto* difference = atom::pointer<BitmapDataObject>(result);
  EXPECT_EQ(difference->surface()->getWidth(), 4);
  EXPECT_NE(pixel32(difference, 1, 1), 0u);
  EXPECT_EQ(pixel32(difference, 0, 0), 0u);
}

TEST_F(BitmapDataTest, NoiseLimitsItsRange) {
  struct Case {
    const char* name;
    double low, high;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"low_past_255", 300, 100, 0xFFFFFFFF},
      {"high_below_low", 10, 5, 0xFF0A0A0A},
  };
  for (const Case& c : cases) {
    BitmapDataObject* b = bitmap(3, 3, false, 0);
    call(b, "noise", {num(7), num(c.low), num(c.high)});
    for (std::uint32_t p : pixels(b)) EXPECT_EQ(p, c.expected) << c.name;
  }
}

TEST_F(BitmapDataTest, HistogramCountsUnpremultipliedChannels) {
  BitmapDataObject* b = bitmap(3, 2, true, 0);
  setPixel32(b, 0, 0, 0xFF102030);
  auto* result = atom::pointer<ObjectVectorObject>(call(b, "histogram"));
  ASSERT_EQ(result->get_length(), 4u);
  auto channel = [&](std::uint32_t i) { return atom::pointer<DoubleVectorObject>(result->getUintProperty(i)); };
  EXPECT_EQ(channel(0)->elementAt(0x10), 1.0);
  EXPECT_EQ(channel(0)->elementAt(0), 5.0);
  EXPECT_EQ(channel(3)->elementAt(0xFF), 1.0);
  EXPECT_EQ(channel(3)->elementAt(0), 5.0);
}

TEST_F(BitmapDataTest, CloneOfAnyBitmapIsPlainBitmapData) {
  BitmapDataObject* b = bitmap(2, 2, true, 0x80FFFFFF);
  auto* copy = atom::pointer<BitmapDataObject>(call(b, "clone"));
  EXPECT_NE(copy->surface(), b->surface());
  EXPECT_EQ(pixels(copy), pixels(b));
  EXPECT_EQ(copy->vtable(), cls(BitmapDataObject::kPlayerClassId)->ivtable());
}

// ---- Bitmap ----

TEST_F(BitmapDataTest, AScriptBitmapStartsEmpty) {
  stage.player->m_surfacesInUse = false;
  auto* b = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId));
  EXPECT_TRUE(stage.player->m_surfacesInUse) << "a new bitmap node turns the surface walks on";
  EXPECT_NE(b->node()->m_character->flags & SCharacter::kOwnsObject, 0) << "bit 0 of the character's flag byte";
  EXPECT_EQ(get(b, "bitmapData"), atom::kNullObject);
  EXPECT_EQ(vm_test::text(atom::pointer<String>(get(b, "pixelSnapping"))), "auto");
  EXPECT_FALSE(core->toBoolean(get(b, "smoothing")));
  ASSERT_NE(b->node(), nullptr);
  EXPECT_EQ(b->node()->m_characterType, kCharBitmapImage);
  BitmapDataRef* ref = bitmapDataRefOf(*b->node());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->surface()->getWidth(), 0);
  EXPECT_EQ(b->node()->m_character->bounds.xmax, 0);
}

TEST_F(BitmapDataTest, PixelSnappingTakesThreeNames) {
  auto* b = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId));
  const auto nullName = thrownBy([&] { set(b, "pixelSnapping", atom::kNullObject); });
  EXPECT_EQ(nullName.id, 2007);
  EXPECT_EQ(thrownBy([&] { set(b, "pixelSnapping", str("sometimes")->toAtom()); }).id, 2008);
  set(b, "pixelSnapping", str("always")->toAtom());
  set(b, "smoothing", atom::kTrue);
  EXPECT_EQ(vm_test::text(atom::pointer<String>(get(b, "pixelSnapping"))), "always");
  EXPECT_TRUE(core->toBoolean(get(b, "smoothing")));
  // New bitmap data starts a new record: "auto", no smoothing.
  set(b, "bitmapData", bitmap(3, 2)->toAtom());
  EXPECT_EQ(vm_test::text(atom::pointer<String>(get(b, "pixelSnapping"))), "auto");
  EXPECT_FALSE(core->toBoolean(get(b, "smoothing")));
  EXPECT_EQ(b->node()->m_character->bounds.xmax, 60);
  EXPECT_EQ(b->node()->m_character->bounds.ymax, 40);
}

TEST_F(BitmapDataTest, OneBitmapDataInTwoBitmapsChangesBoth) {
  BitmapDataObject* data = bitmap(4, 4, true, 0);
  auto* first = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId, {data->toAtom()}));
  auto* second = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId, {data->toAtom()}));
  EXPECT_EQ(get(first, "bitmapData"), data->toAtom());
  first->node()->m_flags &= ~SObject::kContentChanged;
  second->node()->m_flags &= ~SObject::kContentChanged;
  call(data, "setPixel", {num(1), num(1), num(0xFF0000)});
  EXPECT_NE(first->node()->m_flags & SObject::kContentChanged, 0u);
  EXPECT_NE(second->node()->m_flags & SObject::kContentChanged, 0u);
}

TEST_F(BitmapDataTest, BitmapClassesLinkOnlyToBitmaps) {
  BitmapSymbolMovie symbolMovie;
  link(symbolMovie.movie, symbolMovie.character(), BitmapObject::kPlayerClassId);
  auto* linked = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId));
  auto* data = atom::pointer<BitmapDataObject>(get(linked, "bitmapData"));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->surface()->symbolBitmap(), nullptr) << "shared until the first change";
  EXPECT_EQ(pixel32(data, 0, 0), 0xFFFF0000u);
  unlink(symbolMovie.movie, symbolMovie.character());

  SCharacter* shape = symbolMovie.movie.createCharacter(7);
  shape->type = kCharShape;
  link(symbolMovie.movie, shape, BitmapObject::kPlayerClassId);
  const auto e = thrownBy([&] { static_cast<void>(make(BitmapObject::kPlayerClassId)); });
  EXPECT_EQ(e.id, 2079);
  EXPECT_EQ(e.className, "TypeError");
  unlink(symbolMovie.movie, shape);
}

// A 2 x 2 checker of red and blue repeated by a bitmap fill at twice its
// size over a rectangle, a Bitmap showing the same pixels four times as
// large at (24, 4) and a small unscaled one at (34, 16), rendered at 1:1 on
// a 40 x 24 stage.
TEST_F(BitmapDataTest, BitmapFillsAndBitmapsRenderOnTheStage) {
  BitmapDataObject* checker = bitmap(2, 2, false, 0xFFFF0000);
  setPixel32(checker, 1, 0, 0xFF0000FF);
  setPixel32(checker, 0, 1, 0xFF0000FF);
  ShapeObject* shape = nullptr;
  GraphicsObject* g = newGraphics(&shape);
  call(g, "beginBitmapFill", {checker->toAtom(), newMatrixAtom(2, 0, 0, 2, 0, 0)});
  call(g, "drawRect", {num(2), num(2), num(16), num(12)});
  call(g, "endFill");
  call(stageObject, "addChild", {shape->toAtom()});
  auto* shown = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId, {checker->toAtom()}));
  set(shown, "x", num(24));
  set(shown, "y", num(4));
  set(shown, "scaleX", num(4));
  set(shown, "scaleY", num(4));
  call(stageObject, "addChild", {shown->toAtom()});
  // Unscaled at whole pixels: copied, not rasterised; its half-transparent
  // pixel composited over the white ground.
  BitmapDataObject* small = bitmap(2, 2, true, 0xFF00FF00);
  setPixel32(small, 0, 0, 0x80FF0000);
  auto* exact = static_cast<BitmapObject*>(make(BitmapObject::kPlayerClassId, {small->toAtom()}));
  set(exact, "x", num(34));
  set(exact, "y", num(16));
  call(stageObject, "addChild", {exact->toAtom()});
  EXPECT_EQ(thrownBy([&] { call(g, "beginBitmapFill", {atom::kNullObject}); }).id, 2007);

  render_test::MemoryCanvas canvas(40, 24, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 800, 0, 480}, {0, 40, 0, 24}, 2, DisplayList::kScaleExactFit);
  stage.stage->render();
  struct Probe {
    const char* name;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  // By hand: the fill's cells are 2 pixels from the origin (red where
  // (x / 2 + y / 2) is even); the Bitmap's cells are 4 pixels from (24, 4).
  const Probe probes[] = {
      {"fill_red", 4, 4, 0xFFFF0000},   {"fill_blue", 6, 4, 0xFF0000FF},  {"fill_blue_below", 4, 6, 0xFF0000FF},
      {"fill_repeats", 9, 9, 0xFFFF0000}, {"outside_fill", 1, 1, 0xFFFFFFFF}, {"bitmap_red", 25, 5, 0xFFFF0000},
      {"bitmap_blue", 29, 5, 0xFF0000FF}, {"bitmap_last", 31, 11, 0xFFFF0000}, {"past_bitmap", 33, 5, 0xFFFFFFFF},
      {"blit_half_red", 34, 16, 0xFFFF7F7F}, {"blit_green", 35, 17, 0xFF00FF00}, {"past_blit", 36, 16, 0xFFFFFFFF},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(display_test::closeTo(display_test::pixelAt(canvas, p.x, p.y), p.expected, 8))
        << p.name << ": " << std::hex << display_test::pixelAt(canvas, p.x, p.y);
  }
  EXPECT_EQ(exact->node()->m_colors, nullptr) << "the unscaled bitmap was rasterised";
  EXPECT_NE(shown->node()->m_colors, nullptr);
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "bitmap_fill_and_bitmap"), "");

  // A changed pixel reaches the shown bitmap with the next render.
  setPixel32(checker, 0, 0, 0xFF00FF00);
  stage.stage->render();
  EXPECT_TRUE(display_test::closeTo(display_test::pixelAt(canvas, 25, 5), 0xFF00FF00, 8))
      << std::hex << display_test::pixelAt(canvas, 25, 5);
  stage.stage->mainSurface()->setCanvas(nullptr);
}

// The stage on the GL back canvas of a 16 x 8 window: an unscaled Bitmap
// on whole pixels is drawn from its surface's texture copy, which is kept
// until the pixels change; the presented pixels are those of memory
// rendering.
class GpuBitmapTest : public render_test::GLViewTest {
 protected:
  GpuBitmapTest() : GLViewTest(16, 8) {}
  void SetUp() override {
    GLViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display = std::make_unique<OpenGLESDisplayContext>(&view, 16, 8);
    ASSERT_TRUE(display->restoreResources());
    api = std::make_unique<DrawingFixture>();
  }
  void TearDown() override {
    // The surfaces drop their texture copies while the context exists.
    if (api != nullptr) api->services.uninstall(api->stage.player);
    api.reset();
    display.reset();
    GLViewTest::TearDown();
  }
  std::unique_ptr<OpenGLESDisplayContext> display;
  std::unique_ptr<DrawingFixture> api;
};

TEST_F(GpuBitmapTest, UnscaledBitmapsDrawFromTheirTextureCopy) {
  DrawingFixture& f = *api;
  auto* data = static_cast<BitmapDataObject*>(f.make(BitmapDataObject::kPlayerClassId,
                                                     {f.core->intToAtom(4), f.core->intToAtom(2), atom::kFalse,
                                                      f.num(0xFF2040C0)}));
  f.call(data, "setPixel32", {f.num(3), f.num(1), f.num(0xFFE06010)});
  auto* shown = static_cast<BitmapObject*>(f.make(BitmapObject::kPlayerClassId, {data->toAtom()}));
  f.set(shown, "x", f.num(5));
  f.set(shown, "y", f.num(3));
  f.call(f.stageObject, "addChild", {shown->toAtom()});
  f.stage.player->attachMainDisplayList(f.stage.stage);
  f.stage.stage->setDisplayContext(display.get());
  f.stage.stage->setStageMatrix({0, 320, 0, 160}, {0, 16, 0, 8}, 2, DisplayList::kScaleExactFit);
  f.stage.stage->render();
  display->present();
  ASSERT_EQ(layer.presentedPixels.size(), 16u * 8u);
  auto at = [&](std::int32_t x, std::int32_t y) { return layer.presentedPixels[std::size_t(y * 16 + x)]; };
  EXPECT_EQ(at(5, 3), 0xFF2040C0u);
  EXPECT_EQ(at(8, 4), 0xFFE06010u);
  EXPECT_EQ(at(4, 3), 0xFFFFFFFFu);
  EXPECT_EQ(at(9, 4), 0xFFFFFFFFu);
  EXPECT_TRUE(data->surface()->m_gpuCopyValid) << "drawn from the texture copy";
  Canvas* copy = data->surface()->getGpuCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(data->surface()->getGpuCopy(), copy) << "kept while the pixels stay";
  f.call(data, "setPixel32", {f.num(0), f.num(0), f.num(0xFF000000)});
  EXPECT_FALSE(data->surface()->m_gpuCopyValid);
  f.stage.stage->render();
  display->present();
  EXPECT_EQ(at(5, 3), 0xFF000000u);
  f.stage.stage->setDisplayContext(static_cast<DisplayContext*>(nullptr));
  f.stage.player->attachMainDisplayList(nullptr);
}

// ---- blits ----

TEST(BitmapBlitTest, PixelExactTransformsAndSnapping) {
  auto scaled = [](double scale) {
    MATRIX m;
    m.form = kMatrixFloat;
    m._fp = {float(0.2 * scale), 0.0f, 0.0f, float(0.2 * scale)};
    return m;
  };
  EXPECT_TRUE(isPixelExactBitmapTransform(scaled(1.0), 4));
  EXPECT_TRUE(isPixelExactBitmapTransform(scaled(1.0001), 4));
  EXPECT_FALSE(isPixelExactBitmapTransform(scaled(1.001), 4));
  EXPECT_FALSE(isPixelExactBitmapTransform(scaled(-1.0), 4));
  EXPECT_EQ(snapBitmapTranslation(6, 4), 8);
  EXPECT_EQ(snapBitmapTranslation(5, 4), 4);
  EXPECT_EQ(snapBitmapTranslation(-3, 4), -4);

  MATRIX m = scaled(1.001);
  m.tx = 6;
  m.ty = 5;
  const MATRIX always = snappedBitmapMatrix(m, BitmapDataRef::kSnapAlways, 4);
  EXPECT_EQ(always.tx, 8);
  EXPECT_EQ(always.ty, 4);
  // "auto" snaps only pixel-exact transforms; anti-alias 1 never snaps.
  EXPECT_EQ(snappedBitmapMatrix(m, BitmapDataRef::kSnapAuto, 4).tx, 6);
  MATRIX exact = scaled(1.0001);
  exact.tx = 6;
  EXPECT_EQ(snappedBitmapMatrix(exact, BitmapDataRef::kSnapAuto, 4).tx, 8);
  EXPECT_EQ(snappedBitmapMatrix(exact, BitmapDataRef::kSnapNever, 4).tx, 6);
  EXPECT_EQ(snappedBitmapMatrix(m, BitmapDataRef::kSnapAlways, 1).tx, 6);
}

// ---- draw ----

TEST_F(BitmapDataTest, DrawOfABitmapWithATranslation) {
  BitmapDataObject* source = bitmap(2, 2, false, 0xFF0000FF);
  setPixel32(source, 1, 1, 0xFF00FF00);
  BitmapDataObject* target = bitmap(5, 4, true, 0);
  // tx NaN draws with no translation in x.
  call(target, "draw", {source->toAtom(), newMatrixAtom(1, 0, 0, 1, kNaN, 1)});
  EXPECT_EQ(pixel32(target, 0, 0), 0u);
  EXPECT_EQ(pixel32(target, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(pixel32(target, 1, 2), 0xFF00FF00u);
  EXPECT_EQ(pixel32(target, 2, 1), 0u);
  // A clip limits what is drawn.
  call(target, "draw", {source->toAtom(), newMatrixAtom(1, 0, 0, 1, 3, 0), atom::kNullObject, atom::kNullObject,
                        rectangle(3, 0, 1, 4)->toAtom()});
  EXPECT_EQ(pixel32(target, 3, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel32(target, 4, 0), 0u);
  EXPECT_EQ(thrownBy([&] { call(target, "draw", {source->toAtom(), atom::kNullObject, atom::kNullObject,
                                                  str("sideways")->toAtom()}); }).id,
            2008);
}

// A blend mode composites the drawing with the bitmap's pixels: red
// multiplied over grey keeps half the red; "normal" draws as none.
TEST_F(BitmapDataTest, DrawBlendsWithTheBitmap) {
  const MainDisplayList mainList(*this);
  BitmapDataObject* red = bitmap(2, 2, false, 0xFFFF0000);
  ShapeObject* shape = newShape();
  auto* g = atom::pointer<GraphicsObject>(get(shape, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(2), num(2)});
  call(g, "endFill");
  struct Case {
    const char* name;
    Atom source;
    const char* mode;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"bitmap_multiply", red->toAtom(), "multiply", 0xFF800000},
      {"bitmap_normal", red->toAtom(), "normal", 0xFFFF0000},
      {"shape_multiply", shape->toAtom(), "multiply", 0xFF800000},
      {"shape_difference", shape->toAtom(), "difference", 0xFF7F8080},
  };
  for (const Case& c : cases) {
    BitmapDataObject* grey = bitmap(2, 2, false, 0xFF808080);
    call(grey, "draw", {c.source, atom::kNullObject, atom::kNullObject, str(c.mode)->toAtom()});
    EXPECT_TRUE(display_test::closeTo(pixel32(grey, 1, 1), c.expected, 2))
        << c.name << ": " << std::hex << pixel32(grey, 1, 1);
  }
}

// A sprite of a red square and a half-blue one drawn at twice its size,
// moved, and coloured by a transform that halves red and adds green.
TEST_F(BitmapDataTest, DrawOfASpriteMatchesItsGolden) {
  const MainDisplayList mainList(*this);
  SpriteObject* sprite = newSprite();
  auto* g = atom::pointer<GraphicsObject>(get(sprite, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(8), num(8)});
  call(g, "endFill");
  call(g, "beginFill", {num(0x0000FF), num(0.5)});
  call(g, "drawCircle", {num(10), num(10), num(5)});
  call(g, "endFill");
  BitmapDataObject* target = bitmap(40, 32, true, 0xFFFFFFFF);
  ScriptObject* cx = make(PlayerToplevel::kColorTransformClass, {num(0.5), num(1), num(1), num(1), num(0), num(64)});
  call(target, "draw", {sprite->toAtom(), newMatrixAtom(2, 0, 0, 2, 4, 2), cx->toAtom()});
  Canvas* canvas = target->surface()->canvas();
  struct Probe {
    const char* name;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  // By hand: red 0xFF * 0.5 = 0x7F with green 0x40 added; the circle is
  // 0x0040FF (green added too) at alpha 127/255: over white 0x80A0FF, over
  // the square 0x3F407F; white outside.
  const Probe probes[] = {
      {"square", 8, 6, 0xFF7F4000},
      {"outside", 38, 2, 0xFFFFFFFF},
      {"circle_over_white", 24, 28, 0xFF80A0FF},
      {"circle_over_square", 19, 17, 0xFF3F407F},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(display_test::closeTo(pixel32(target, p.x, p.y), p.expected, 6))
        << p.name << ": " << std::hex << pixel32(target, p.x, p.y);
  }
  EXPECT_EQ(raster_test::compareWithGolden(*canvas, "bitmap_data_draw_sprite"), "");
}

// Drawing an object turned in 3D (hidden, tinted, with a 3D child) leaves
// its script-visible state as it was: place, depth, turn, visibility,
// colour, and no perspective of its own.
TEST_F(BitmapDataTest, DrawOfA3DObjectLeavesItsStateAsItWas) {
  const MainDisplayList mainList(*this);
  SpriteObject* sprite = newSprite();
  auto* g = atom::pointer<GraphicsObject>(get(sprite, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(8), num(8)});
  call(g, "endFill");
  SpriteObject* inner = newSprite();
  call(sprite, "addChild", {inner->toAtom()});
  set(inner, "rotationX", num(30));
  set(sprite, "x", num(5));
  set(sprite, "y", num(7));
  set(sprite, "z", num(40));
  set(sprite, "rotationY", num(20));
  set(sprite, "alpha", num(0.5));
  set(sprite, "visible", atom::kFalse);
  auto* transform = atom::pointer<ScriptObject>(get(sprite, "transform"));
  const Atom before = get(transform, "matrix3D");
  ASSERT_NE(before, atom::kNullObject);
  const std::string rawBefore = vm_test::text(core->atomToString(get(atom::pointer<ScriptObject>(before), "rawData")));
  BitmapDataObject* target = bitmap(20, 20, true, 0);
  call(target, "draw", {sprite->toAtom(), newMatrixAtom(1, 0, 0, 1, 2, 2)});
  EXPECT_EQ(core->toNumber(get(sprite, "x")), 5);
  EXPECT_EQ(core->toNumber(get(sprite, "y")), 7);
  EXPECT_EQ(core->toNumber(get(sprite, "z")), 40);
  EXPECT_NEAR(core->toNumber(get(sprite, "rotationY")), 20, 1e-4);
  EXPECT_NEAR(core->toNumber(get(sprite, "alpha")), 0.5, 1e-2);
  EXPECT_FALSE(core->toBoolean(get(sprite, "visible")));
  EXPECT_EQ(sprite->node()->perspectiveProjection(), nullptr);
  const Atom after = get(transform, "matrix3D");
  ASSERT_NE(after, atom::kNullObject);
  EXPECT_EQ(vm_test::text(core->atomToString(get(atom::pointer<ScriptObject>(after), "rawData"))), rawBefore);
}

TEST_F(BitmapDataTest, DrawOfContentTheCallerMayNotReadDrawsNothing) {
  const MainDisplayList mainList(*this);
  // The running code's context refuses every other context.
  struct RefusingContext final : player_vm_test::TestSecurityContext {
    bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
    const char* url() const override { return "http://caller.example/a.swf"; }
  } caller;
  struct ForeignContext final : player_vm_test::TestSecurityContext {
    const char* url() const override { return "http://other.example/b.swf"; }
  } foreign;
  ShapeObject* shape = newShape();
  auto* g = atom::pointer<GraphicsObject>(get(shape, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(4), num(4)});
  call(g, "endFill");
  SpriteObject* holder = newSprite();
  call(holder, "addChild", {shape->toAtom()});
  shape->setSecurityContext(&foreign);
  BitmapDataObject* target = bitmap(4, 4, true, 0);

  auto* context = new (stage.fx.gc) PlayerCodeContext(movie.get(), &caller, top->ownCodeContext()->domainEnv());
  const auto e = thrownBy([&] {
    CodeContextFrame running(core, context);
    call(target, "draw", {holder->toAtom()});
  });
  EXPECT_EQ(e.className, "SecurityError");
  EXPECT_NE(e.message.find("BitmapData.draw"), std::string::npos) << e.message;
  EXPECT_EQ(pixel32(target, 1, 1), 0u);
  // The same content drawn by code that may read it.
  shape->setSecurityContext(&this->context);
  call(target, "draw", {holder->toAtom()});
  EXPECT_EQ(pixel32(target, 1, 1), 0xFFFF0000u);
}

// Content a Loader brought in belongs to its movie's context, whatever made
// its display objects; a movie that records no context cannot be read. The
// caller needs content access to each owner, and a refusal carries the
// access code (one without a message of its own still refuses the draw).
TEST_F(BitmapDataTest, DrawAccessOfLoadedContent) {
  struct OwnerContext final : player_vm_test::TestSecurityContext {
    explicit OwnerContext(const char* u) : address(u) {}
    const char* url() const override { return address; }
    const char* address;
  } readable("http://readable.example/l.swf"), refused("http://refused.example/l.swf"),
      overridden("http://override.example/l.swf");
  struct CallerContext final : player_vm_test::TestSecurityContext {
    std::int32_t contentAccessCode(ScriptSecurityContext* owner) override {
      return owner == refused ? 2 : owner == overridden ? 12 : 1;
    }
    const char* url() const override { return "http://caller.example/a.swf"; }
    ScriptSecurityContext* refused = nullptr;
    ScriptSecurityContext* overridden = nullptr;
  } caller;
  caller.refused = &refused;
  caller.overridden = &overridden;

  BitmapSymbolMovie loaded;
  loaded.movie.m_loader = &loaded;  // brought in by a Loader
  SpriteObject* holder = newSprite();
  SpriteObject* child = newSprite();
  call(holder, "addChild", {child->toAtom()});
  SObject* node = child->node();
  ScriptThread* own = node->thread();
  node->setThread(&loaded.movie);
  struct Case {
    const char* name;
    ScriptSecurityContext* movieContext;
    const char* movieURL;
    std::int32_t result, kind;
    const char* refusedURL;
  };
  const Case cases[] = {
      {"no_context_no_url", nullptr, "", -1, kDrawAccessRefused, "unknown URL"},
      {"no_context", nullptr, "http://loaded.example/l.swf", -1, kDrawAccessRefused, "http://loaded.example/l.swf"},
      {"readable", &readable, "", 2, 0, ""},
      {"refused", &refused, "", -1, 2, "http://refused.example/l.swf"},
      {"override_code", &overridden, "", -1, 12, "http://override.example/l.swf"},
  };
  for (const Case& c : cases) {
    loaded.movie.m_securityContext = c.movieContext;
    loaded.movie.m_url.text = c.movieURL;
    DrawAccessRefusal refusal;
    EXPECT_EQ(checkDrawAccess(&caller, *holder->node(), refusal), c.result) << c.name;
    EXPECT_EQ(refusal.kind, c.kind) << c.name;
    EXPECT_EQ(refusal.url, c.refusedURL) << c.name;
  }

  // A completed load is judged by the address its data came from, also
  // once its Loader has let the movie go: one redirected to another origin
  // is refused whatever its context allows.
  struct Completed {
    const char* name;
    bool withLoader, sameOrigin;
    std::int32_t result, kind;
    const char* refusedURL;
  };
  const Completed completed[] = {
      {"same_origin", true, true, 2, 0, ""},
      {"other_origin", true, false, -1, kDrawAccessRefused, "http://elsewhere.example/x.swf"},
      {"other_origin_loader_gone", false, false, -1, kDrawAccessRefused, "http://elsewhere.example/x.swf"},
  };
  loaded.movie.m_securityContext = &readable;
  for (const Completed& c : completed) {
    loaded.movie.m_loader = c.withLoader ? &loaded : nullptr;
    loaded.movie.m_finalUrl.text = "http://elsewhere.example/x.swf";
    loaded.movie.m_finalUrlRecorded = true;
    loaded.movie.m_finalUrlSameOrigin = c.sameOrigin;
    DrawAccessRefusal refusal;
    EXPECT_EQ(checkDrawAccess(&caller, *holder->node(), refusal), c.result) << c.name;
    EXPECT_EQ(refusal.kind, c.kind) << c.name;
    EXPECT_EQ(refusal.url, c.refusedURL) << c.name;
  }
  loaded.movie.m_loader = &loaded;
  loaded.movie.m_finalUrlRecorded = false;

  // Through draw: a code of its own becomes the plain sandbox error, and
  // nothing is drawn.
  const MainDisplayList mainList(*this);
  auto* g = atom::pointer<GraphicsObject>(get(child, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(4), num(4)});
  call(g, "endFill");
  BitmapDataObject* target = bitmap(4, 4, true, 0);
  auto* context = new (stage.fx.gc) PlayerCodeContext(movie.get(), &caller, top->ownCodeContext()->domainEnv());
  for (ScriptSecurityContext* owner : {static_cast<ScriptSecurityContext*>(&overridden),
                                       static_cast<ScriptSecurityContext*>(&refused)}) {
    loaded.movie.m_securityContext = owner;
    const auto e = thrownBy([&] {
      CodeContextFrame running(core, context);
      call(target, "draw", {holder->toAtom()});
    });
    EXPECT_EQ(e.className, "SecurityError");
    EXPECT_EQ(e.id, owner == &overridden ? 2123 : 2193);
    EXPECT_EQ(pixel32(target, 1, 1), 0u);
  }
  loaded.movie.m_securityContext = &readable;
  {
    CodeContextFrame running(core, context);
    call(target, "draw", {holder->toAtom()});
  }
  EXPECT_EQ(pixel32(target, 1, 1), 0xFFFF0000u);
  node->setThread(own);
  loaded.movie.m_loader = nullptr;
}

// Drawing a sprite whose child is cached (in 3D, or as a bitmap) shows the
// child where the draw matrix puts it, on no stage and on the stage alike.
// Disabled: the capture does not place the subtree's caches for the draw
// matrix; a 3D child is not drawn at all and a cached one is composited
// where the stage shows it.
TEST_F(BitmapDataTest, DrawShowsCachedChildrenUnderTheDrawMatrix) {
  const MainDisplayList mainList(*this);
  render_test::MemoryCanvas canvas(40, 24, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 800, 0, 480}, {0, 40, 0, 24}, 2, DisplayList::kScaleExactFit);
  struct Case {
    const char* name;
    bool threeD;
    bool onStage;
  };
  const Case cases[] = {
      {"3d_off_stage", true, false},
      {"3d_on_stage", true, true},
      {"cached_off_stage", false, false},
      {"cached_on_stage", false, true},
  };
  for (const Case& c : cases) {
    SpriteObject* sprite = newSprite();
    SpriteObject* inner = newSprite();
    auto* g = atom::pointer<GraphicsObject>(get(inner, "graphics"));
    call(g, "beginFill", {num(0xFF0000)});
    call(g, "drawRect", {num(0), num(0), num(8), num(8)});
    call(g, "endFill");
    call(sprite, "addChild", {inner->toAtom()});
    if (c.threeD) {
      set(inner, "z", num(0));
    } else {
      set(inner, "cacheAsBitmap", atom::kTrue);
    }
    if (c.onStage) {
      set(sprite, "x", num(20));
      call(stageObject, "addChild", {sprite->toAtom()});
      stage.stage->render();
      EXPECT_EQ(display_test::pixelAt(canvas, 22, 2), 0xFFFF0000u) << c.name << ": shown on the stage";
    }
    BitmapDataObject* target = bitmap(20, 20, true, 0);
    call(target, "draw", {sprite->toAtom()});
    EXPECT_EQ(pixel32(target, 2, 2), 0xFFFF0000u) << c.name;
    EXPECT_EQ(pixel32(target, 15, 15), 0u) << c.name;
    if (c.onStage) call(stageObject, "removeChild", {sprite->toAtom()});
  }
  stage.stage->mainSurface()->setCanvas(nullptr);
}

// Drawing at another scale redraws a child's cache for the bitmap; the stage
// then shows the child as before, at its size, and a later move of the
// child repaints where it was.
TEST_F(BitmapDataTest, DrawLeavesCachedChildrenAsTheStageShowsThem) {
  const MainDisplayList mainList(*this);
  render_test::MemoryCanvas canvas(40, 24, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 800, 0, 480}, {0, 40, 0, 24}, 2, DisplayList::kScaleExactFit);
  for (const bool threeD : {true, false}) {
    const char* name = threeD ? "3d" : "cached";
    SpriteObject* sprite = newSprite();
    SpriteObject* inner = newSprite();
    auto* g = atom::pointer<GraphicsObject>(get(inner, "graphics"));
    call(g, "beginFill", {num(0xFF0000)});
    call(g, "drawRect", {num(0), num(0), num(8), num(8)});
    call(g, "endFill");
    call(sprite, "addChild", {inner->toAtom()});
    set(inner, threeD ? "z" : "cacheAsBitmap", threeD ? num(0) : atom::kTrue);
    set(sprite, "x", num(20));
    // Drawn off the stage first: what the capture placed does not follow
    // the sprite onto the stage.
    BitmapDataObject* before = bitmap(20, 20, true, 0);
    call(before, "draw", {sprite->toAtom(), newMatrixAtom(2, 0, 0, 2, 0, 0)});
    EXPECT_EQ(pixel32(before, 13, 13), 0xFFFF0000u) << name << ": off the stage";
    call(stageObject, "addChild", {sprite->toAtom()});
    stage.stage->render();
    const std::uint32_t background = display_test::pixelAt(canvas, 2, 2);
    ASSERT_NE(background, 0xFFFF0000u) << name;
    EXPECT_EQ(display_test::pixelAt(canvas, 27, 7), 0xFFFF0000u) << name;
    EXPECT_EQ(display_test::pixelAt(canvas, 30, 2), background) << name;

    BitmapDataObject* target = bitmap(20, 20, true, 0);
    call(target, "draw", {sprite->toAtom(), newMatrixAtom(2, 0, 0, 2, 0, 0)});
    // A 3D child's cache holds it at its own size: scaled up, its edge is
    // soft.
    EXPECT_EQ(pixel32(target, 13, 13), 0xFFFF0000u) << name << ": drawn at twice the size";
    EXPECT_EQ(pixel32(target, 18, 18), 0u) << name;

    stage.stage->invalidateAll();
    stage.stage->render();
    EXPECT_EQ(display_test::pixelAt(canvas, 22, 2), 0xFFFF0000u) << name;
    EXPECT_EQ(display_test::pixelAt(canvas, 27, 7), 0xFFFF0000u) << name;
    EXPECT_EQ(display_test::pixelAt(canvas, 30, 2), background) << name << ": the cache is the stage's size again";
    EXPECT_EQ(display_test::pixelAt(canvas, 2, 2), background) << name;

    set(inner, "x", num(4));
    stage.stage->render();
    EXPECT_EQ(display_test::pixelAt(canvas, 21, 2), background) << name << ": the old place is repainted";
    EXPECT_EQ(display_test::pixelAt(canvas, 30, 2), 0xFFFF0000u) << name;
    call(stageObject, "removeChild", {sprite->toAtom()});
    stage.stage->render();
  }
  stage.stage->mainSurface()->setCanvas(nullptr);
}

// Drawing a sprite that stands on the stage leaves the stage's dirty areas
// alone: nothing of the sprite changed, so the next frame repaints nothing.
TEST_F(BitmapDataTest, DrawOfAStageChildQueuesNothingOnTheStage) {
  const MainDisplayList mainList(*this);
  render_test::MemoryCanvas canvas(40, 24, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 800, 0, 480}, {0, 40, 0, 24}, 2, DisplayList::kScaleExactFit);
  SpriteObject* sprite = newSprite();
  SpriteObject* inner = newSprite();
  auto* g = atom::pointer<GraphicsObject>(get(inner, "graphics"));
  call(g, "beginFill", {num(0xFF0000)});
  call(g, "drawRect", {num(0), num(0), num(8), num(8)});
  call(g, "endFill");
  call(sprite, "addChild", {inner->toAtom()});
  set(sprite, "x", num(20));
  call(stageObject, "addChild", {sprite->toAtom()});
  stage.stage->render();
  SubDisp* main = stage.stage->mainSurface();
  ASSERT_EQ(main->m_dirty.count, 0);

  BitmapDataObject* target = bitmap(20, 20, true, 0);
  call(target, "draw", {sprite->toAtom(), newMatrixAtom(2, 0, 0, 2, 0, 0)});
  EXPECT_EQ(pixel32(target, 13, 13), 0xFFFF0000u);
  EXPECT_EQ(main->m_dirty.count, 0) << "the child's area queued on the stage";
  EXPECT_TRUE(rectIsEmpty(main->m_dirtyBounds));
  call(stageObject, "removeChild", {sprite->toAtom()});
  stage.stage->render();
  stage.stage->mainSurface()->setCanvas(nullptr);
}

// A filter taken off a sprite shown on the stage, then the sprite drawn
// into a bitmap before the stage's next frame: the frame repaints where
// the filtered cache showed.
TEST_F(BitmapDataTest, DrawAfterAFilterIsRemovedLeavesTheStageToRepaintIt) {
  constexpr std::uint32_t kDropShadowClassId = 296;
  const MainDisplayList mainList(*this);
  render_test::MemoryCanvas canvas(40, 24, kCanvasArgb32Premultiplied);
  stage.stage->mainSurface()->setCanvas(&canvas);
  stage.stage->setStageMatrix({0, 800, 0, 480}, {0, 40, 0, 24}, 2, DisplayList::kScaleExactFit);
  for (const bool drawn : {false, true}) {
    SpriteObject* sprite = newSprite();
    auto* g = atom::pointer<GraphicsObject>(get(sprite, "graphics"));
    call(g, "beginFill", {num(0xFF0000)});
    call(g, "drawRect", {num(0), num(0), num(8), num(8)});
    call(g, "endFill");
    set(sprite, "x", num(10));
    ScriptObject* shadow = make(kDropShadowClassId, {num(10), num(0), num(0x0000FF), num(1), num(0), num(0)});
    ArrayObject* list = top->newArray(0);
    list->setUintProperty(0, shadow->toAtom());
    set(sprite, "filters", list->toAtom());
    call(stageObject, "addChild", {sprite->toAtom()});
    stage.stage->render();
    const std::uint32_t background = display_test::pixelAt(canvas, 2, 2);
    ASSERT_EQ(display_test::pixelAt(canvas, 14, 4), 0xFFFF0000u) << drawn;
    ASSERT_EQ(display_test::pixelAt(canvas, 26, 4), 0xFF0000FFu) << drawn << ": the shadow";

    set(sprite, "filters", top->newArray(0)->toAtom());
    if (drawn) {
      BitmapDataObject* target = bitmap(20, 20, true, 0);
      call(target, "draw", {sprite->toAtom()});
      EXPECT_EQ(pixel32(target, 4, 4), 0xFFFF0000u);
      EXPECT_EQ(pixel32(target, 16, 4), 0u) << "drawn without its filter";
    }
    stage.stage->render();
    EXPECT_EQ(display_test::pixelAt(canvas, 14, 4), 0xFFFF0000u) << drawn;
    EXPECT_EQ(display_test::pixelAt(canvas, 26, 4), background) << drawn << ": the shadow is repainted";
    call(stageObject, "removeChild", {sprite->toAtom()});
    stage.stage->render();
  }
  stage.stage->mainSurface()->setCanvas(nullptr);
}

}  // namespace
}  // namespace display_api_test
