// tests/player/swf/character_dictionary_test.cpp: the dictionary and the
// definition tags, run over tag streams written by the SWF writer.
#include "player/swf/character_dictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "player/swf/definition_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loads a one-frame movie of the given tags (before its ShowFrame) and runs
// the definition handlers over them as the dispatcher would.
class DefinedMovie {
 public:
  // Loads the whole file first, then calls prepare, then runs the handlers. A test can use prepare
  // to set up the host or add characters that the tags will find in place.
  explicit DefinedMovie(const std::vector<swfw::Tag>& tags, std::uint16_t frameCount = 1,
                        const std::function<void(DefinedMovie&)>& prepare = nullptr)
      : movie(host) {
    swfw::TagStream stream;
    stream.add(swfw::fileAttributes(swfw::kActionScript3));
    for (const swfw::Tag& t : tags) stream.add(t);
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.frameCount = frameCount;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
    if (prepare) prepare(*this);
    run();
  }

  // Stops at ShowFrame (1), End (0) or a negative code, so just the tags of the first frame are
  // handled.
  void run() {
    for (;;) {
      const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
      if (code <= 1) return;
      if (code == swfw::kVideoFrame)
        handleVideoFrame(movie);
      else
        handleDefinitionTag(movie, static_cast<std::uint16_t>(code));
      // A handler need not read its tag to the end, so the position is set to the tag's end;
      // otherwise the next getTag would take leftover bytes for a header.
      movie.m_pos = movie.m_tagEnd;
    }
  }

  // Declared ahead of movie because the player is constructed with a reference to it and must be
  // destroyed first.
  TestMovieHost host;
  Bytes file;
  ScriptPlayer movie;
};

swfw::ShapeBuilder squareShape() {
  swfw::ShapeBuilder s;
  s.fill1(s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}))).rectangle({0, 200, 0, 200});
  return s;
}

// Both shapes have id 5, but their tag codes and bounds differ, so the checks can tell which one
// was kept: 200 is the first, 999 would be the second.
TEST(CharacterDictionaryTest, FirstDefinitionOfAnIdWins) {
  const swfw::ShapeBuilder shape = squareShape();
  DefinedMovie m({swfw::defineShape(1, 5, {0, 200, 0, 200}, shape), swfw::defineShape(3, 5, {0, 999, 0, 999}, shape),
                  swfw::defineBinaryData(6, Bytes{1, 2, 3})});
  const SCharacter* c = m.movie.findCharacter(5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, kCharShape);
  EXPECT_EQ(c->tagCode, swfw::kDefineShape);
  EXPECT_EQ(c->bounds.xmax, 200);
  EXPECT_EQ(c->edgeBounds.xmax, 200);
  const Bytes records = shape.shapeWithStyle(1);
  // The length covers the shape records alone; the id and bounds before them have already been
  // read into the character.
  ASSERT_EQ(c->dataLength, static_cast<std::int32_t>(records.size()));
  EXPECT_EQ(Bytes(c->data, c->data + c->dataLength), records) << "data points at the shape records";
  const SCharacter* blob = m.movie.findCharacter(6);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(Bytes(blob->data, blob->data + blob->dataLength), (Bytes{1, 2, 3}));
  EXPECT_EQ(m.movie.findCharacter(7), nullptr);
  // Ids that differ by 128 share a bucket, so the search has to compare the id itself and not take
  // the first entry there.
  EXPECT_EQ(m.movie.findCharacter(5 + 128), nullptr) << "same bucket, other id";
}

TEST(CharacterDictionaryTest, ACharacterOnShowIsFreedOnlyAfterItLeaves) {
  DefinedMovie m({swfw::defineBinaryData(9, Bytes{1}), swfw::defineBinaryData(10, Bytes{2})});
  SCharacter* shown = m.movie.findCharacter(9);
  ASSERT_NE(shown, nullptr);
  // The host's set decides what counts as being on show. Character 10 is not in it, so it is freed
  // at once and never joins the retired ones.
  m.host.shown.insert(shown);
  m.movie.freeCharacter(9, true);
  m.movie.freeCharacter(10, true);
  m.movie.freeCharacter(11, true);  // undefined: nothing happens
  EXPECT_EQ(m.movie.findCharacter(9), nullptr);
  EXPECT_EQ(m.movie.findCharacter(10), nullptr);
  EXPECT_EQ(m.movie.dictionary().retiredCount(), 1);
  // The retired record loses its id, so id 9 no longer leads to it although its memory is still
  // there.
  EXPECT_EQ(shown->id, kCharIdRetired);
  EXPECT_EQ(shown->data[0], 1) << "the record on show is still whole";
  // Releasing asks the host again about each retired record. This call must leave the record
  // alone; the next one, after the set is cleared, frees it.
  m.movie.releaseRetiredCharacters();
  EXPECT_EQ(m.movie.dictionary().retiredCount(), 1) << "still on show";
  m.host.shown.clear();
  m.movie.releaseRetiredCharacters();
  EXPECT_EQ(m.movie.dictionary().retiredCount(), 0);
}

TEST(CharacterDictionaryTest, ImportPlaceholdersLeadToTheirTarget) {
  TestMovieHost host;
  ScriptPlayer movie(host);
  SCharacter* target = movie.createCharacter(1);
  SCharacter* middle = movie.createCharacter(2);
  SCharacter* outer = movie.createCharacter(3);
  middle->type = outer->type = kCharImport;
  outer->typeData.importTarget = middle;
  middle->typeData.importTarget = target;
  // Two steps are followed here, from 3 to 2 and from 2 to 1, and the caller gets the real
  // character and not a placeholder.
  EXPECT_EQ(movie.findCharacter(3), target);
  middle->typeData.importTarget = nullptr;
  EXPECT_EQ(movie.findCharacter(3), nullptr) << "unresolved import";
  // Now 2 and 3 point at each other, so a search that followed targets without a bound would never
  // return.
  middle->typeData.importTarget = outer;
  EXPECT_EQ(movie.findCharacter(3), nullptr) << "a loop of placeholders ends";
}

TEST(CharacterDictionaryTest, ScenesAndLabels) {
  DefinedMovie m({swfw::defineSceneAndFrameLabelData({{0, "Intro"}, {10, "Main"}}, {{3, "go"}})}, 25);
  const SceneLabelTable* t = m.movie.sceneTable();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->scenes.size(), 2u);
  // A scene lasts until the next one starts, and the last runs to the end of the movie: of 25
  // frames, Intro gets 0 to 9 and Main the other 15.
  EXPECT_EQ(t->scenes[0].frameCount, 10);
  EXPECT_EQ(t->scenes[1].frameCount, 15);
  EXPECT_EQ(t->scenes[1].name, "Main");
  ASSERT_EQ(t->labels.size(), 1u);
  EXPECT_EQ(t->labels[0].frame, 3u);
  EXPECT_EQ(m.host.corruptFlags, 0);

  DefinedMovie none({swfw::defineSceneAndFrameLabelData({}, {{1, "dropped"}})});
  EXPECT_EQ(none.movie.sceneTable(), nullptr) << "no scenes: no table, labels dropped";

  // A count larger than the bytes left is corrupt; what was read stays.
  swfw::Tag lying = swfw::defineSceneAndFrameLabelData({{0, "A"}}, {});
  // With no labels the label count is the tag's last byte, so changing it promises labels that
  // cannot follow.
  lying.body.back() = 0x7F;  // label count 127 in a tag with no bytes left
  DefinedMovie corrupt({lying});
  EXPECT_EQ(corrupt.host.corruptFlags, 1);
  ASSERT_NE(corrupt.movie.sceneTable(), nullptr);
  // The scene was read before the bad count turned up, so the table keeps it.
  EXPECT_EQ(corrupt.movie.sceneTable()->scenes.size(), 1u);
}

TEST(CharacterDictionaryTest, DefinitionRecords) {
  swfw::TagStream spriteTags;
  spriteTags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  // Two text fields that differ only in id and useOutlines, so the single device text mark can be
  // traced to that flag.
  swfw::EditText outlines;
  outlines.id = 21;
  outlines.bounds = {0, 100, 0, 50};
  outlines.useOutlines = true;
  swfw::EditText device = outlines;
  device.id = 22;
  device.useOutlines = false;
  // Scaling grid 99 names a character that does not exist. The zero corruptFlags at the end shows
  // that it is passed over quietly, as is the frame for the empty video stream 31.
  DefinedMovie m({swfw::defineSprite(20, spriteTags), swfw::defineEditText(outlines), swfw::defineEditText(device),
                  swfw::defineVideoStream(30, 5, 160, 120, 0x03, 2), swfw::defineVideoStream(31, 0, 8, 8, 0, 2),
                  swfw::videoFrame(30, 7, Bytes{0xAB, 0xCD}), swfw::videoFrame(31, 0, Bytes{1}),
                  swfw::defineScalingGrid(20, {10, 90, 20, 80}), swfw::defineScalingGrid(99, {0, 1, 0, 1}),
                  swfw::defineShape(4, 40, {0, 10, 0, 10}, squareShape(), {1, 9, 1, 9}, 0x04)});
  const SCharacter* sprite = m.movie.findCharacter(20);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->type, kCharSprite);
  EXPECT_EQ(sprite->typeData.sprite.frameCount, 2);
  EXPECT_EQ(sprite->typeData.sprite.byteCount, static_cast<std::int32_t>(spriteTags.bytes().size()));
  // The stream position is the offset of the sprite's own tags within the movie's buffer, the same
  // place that data points at.
  EXPECT_EQ(sprite->streamPosition, sprite->data - m.movie.buffer());
  SRECT grid;
  sprite->getScalingGrid(grid);
  EXPECT_EQ(grid.xmin, 10);
  EXPECT_EQ(grid.ymax, 80);

  EXPECT_EQ(m.host.deviceTextMarks, 1) << "only the field without outlines marks device text";
  EXPECT_EQ(m.movie.findCharacter(22)->bounds.xmax, 100);

  const SCharacter* video = m.movie.findCharacter(30);
  ASSERT_NE(video, nullptr);
  // The tag gives the video size in pixels, while bounds are in twips, 20 to a pixel, so 160
  // becomes 3200.
  EXPECT_EQ(video->bounds.xmax, 160 * 20);
  EXPECT_EQ(video->typeData.video.flags, 0x02) << "smoothing cleared";
  // The tables have as many entries as the stream has frames, and a frame number wraps round them:
  // 7 modulo 5 is 2.
  EXPECT_EQ(video->typeData.video.frameLengths[2], 2) << "frame 7 of 5 fills entry 2";
  EXPECT_EQ(video->typeData.video.frameData[2][0], 0xAB);
  // With 0 frames there is nothing to take the modulo by, so the frame sent to this stream must be
  // dropped before an index is computed.
  EXPECT_EQ(m.movie.findCharacter(31)->typeData.video.frameData, nullptr) << "no tables for 0 frames";

  const SCharacter* shape4 = m.movie.findCharacter(40);
  ASSERT_NE(shape4, nullptr);
  // The two rectangles of the tag must not be swapped: the edge bounds start at 1 and the full
  // bounds at 0.
  EXPECT_EQ(shape4->edgeBounds.xmin, 1);
  EXPECT_EQ(shape4->bounds.xmin, 0);
  EXPECT_EQ(shape4->typeData.shape4Flags, 0x04);
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(CharacterDictionaryTest, FreshRecordAndMalformedScalingGrid) {
  SCharacter c(nullptr, 3, kCharShape, 0);
  EXPECT_TRUE(rectIsEmpty(c.bounds));
  EXPECT_TRUE(rectIsEmpty(c.edgeBounds));
  EXPECT_EQ(c.dataLength, 0x7FFFFFFF);
  EXPECT_FALSE(c.hasData());
  // The first five bits of 0x50 are 01010, which is 10 bits for each of the four fields. With the
  // count itself that makes 45 bits, or six bytes.
  const std::uint8_t inverted[] = {0x50, 0x00, 0x00, 0x00, 0x00};  // 10-bit fields: xmin 0, xmax -..., cut off
  c.scalingGrid = inverted;
  c.scalingGridLength = 2;
  // Filled with a non-empty rectangle beforehand, so the check fails if the call returns without
  // writing to it.
  SRECT grid{1, 2, 3, 4};
  c.getScalingGrid(grid);
  EXPECT_TRUE(rectIsEmpty(grid));
}

// Tag 85 places a bitmap through a record of its own that owns the surface;
// other ids are ignored.
TEST(CharacterDictionaryTest, PlacedBitmapImage) {
  // Runs with and without a surface from the host, since the placement depends on getting one.
  for (bool surfaces : {true, false}) {
    DefinedMovie m({swfw::placeImage(5, 3, {0, 200, 0, 100}), swfw::placeImage(6, 4, {0, 1, 0, 1}),
                    swfw::placeImage(7, 5, {0, 1, 0, 1})},
                   1, [surfaces](DefinedMovie& d) {
                     d.host.makeSurfaces = surfaces;
                     // The characters must exist before the tags run, and prepare is the step for
                     // that. Id 7 is left undefined on purpose.
                     d.movie.createCharacter(5)->type = kCharBitmap;
                     d.movie.createCharacter(6)->type = kCharShape;
                   });
    if (!surfaces) {
      EXPECT_TRUE(m.host.placedImages.empty()) << "no surface, nothing placed";
      continue;
    }
    // Of the three tags only id 5 counts: 6 is a shape and 7 does not exist.
    ASSERT_EQ(m.host.placedImages.size(), 1u);
    const auto& placed = m.host.placedImages[0];
    // The placed record has this fixed id and not the 5 of the bitmap it shows.
    EXPECT_EQ(placed.id, 0xFFF4);
    EXPECT_EQ(placed.type, kCharBitmapImage);
    EXPECT_EQ(placed.tagCode, 85);
    EXPECT_EQ(placed.depth, 3);
    EXPECT_EQ(placed.bounds.xmax, 200);
    EXPECT_EQ(placed.bounds.ymax, 100);
    // The flag says that the record itself must free the surface; without it the surface would
    // have no owner, as the dictionary does not know the record.
    EXPECT_EQ(placed.flags & SCharacter::kOwnsObject, SCharacter::kOwnsObject);
    EXPECT_EQ(m.movie.findCharacter(0xFFF4), nullptr) << "never entered in the dictionary";
  }
}

}  // namespace
