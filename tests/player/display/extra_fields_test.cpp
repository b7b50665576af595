// The text, video, shader and drawing-command fields of a display object's
// extra record: each write of the stored value leaves the shared default
// record alone, the first differing write copies it, and destruction gives
// back what the fields own (settings, selection, frame bitmap, decoder
// reference, blend shader).
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "player/display/csm_settings.h"
#include "player/display/drawing_command_list.h"
#include "player/display/object_media.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::StageFixture;

// A decoder counted here; it never deletes itself.
class CountingDecoder : public VideoDecompressor {
 public:
  void addRef() override { ++refs; }
  // The count may reach zero while the object lives on, because the tests keep their decoder on
  // the stack and read refs after the display objects are gone.
  void release() override { --refs; }
  std::int32_t codecId(std::int32_t) const override { return -1; }
  std::int32_t decodeMessage(SObject*, VLMessage*, bool, bool) override { return 0; }
  std::int32_t decodeFrame(SObject*, const std::uint8_t*, std::int32_t) override { return 0; }
  bool isKeyFrame(SObject*, const std::uint8_t*, std::int32_t) override { return false; }
  bool getPixel32(std::int32_t, std::int32_t, std::uint32_t*) override { return false; }
  bool getRow32(std::int32_t, std::int32_t, std::int32_t, std::uint32_t*) override { return false; }
  int refs = 0;
};

class CountingShader : public BlendShader {
 public:
  // Counts the hand-back and frees nothing, since the shader is a local of the test.
  void returnToCache() override { ++returned; }
  int returned = 0;
};

TEST(ExtraFieldsTest, EachGroupCopiesTheSharedRecordOnItsFirstDifferingWrite) {
  StageFixture f;
  CountingDecoder decoder;
  CountingShader shader;
  struct Case {
    const char* group;
    // Writes the stored (default) value: must not copy the record.
    std::function<void(SObject&)> writeDefault;
    // A differing value; then the check of what the object reads.
    std::function<void(SObject&)> write;
    // Takes a record rather than an object, so the same check runs on the written object's private
    // record and on the record its untouched neighbour still reads.
    std::function<bool(const SObjectExtra&)> holds;
  };
  const Case cases[] = {
      {"text rendering settings", [](SObject& o) { o.setCSMSettings(nullptr); },
       [](SObject& o) { o.setCSMSettings(CSMSettings::readFromSWF(nullptr, 0)); },
       [](const SObjectExtra& e) { return e.csmSettings != nullptr; }},
      {"text selection", [](SObject& o) { o.setTextSelectionRecord(nullptr); },
       [](SObject& o) {
         // The setter takes over both the record and its array, so neither is freed here. The
         // array has one zeroed byte for each of the 3 glyphs.
         auto* record = new TextSelectionRecord();
         record->glyphCount = 3;
         record->selected = static_cast<std::uint8_t*>(Vxgc::systemAlloc(3, Vxgc::kZero));
         o.setTextSelectionRecord(record);
       },
       [](const SObjectExtra& e) { return e.textSelection != nullptr && e.textSelection->glyphCount == 3; }},
      {"video frame bitmap", [](SObject& o) { o.setVideoFrameBitmap(nullptr); },
       [](SObject& o) { o.setVideoFrameBitmap(new SBitmapCore()); },
       [](const SObjectExtra& e) { return e.videoFrameBitmap != nullptr; }},
      {"video decoder", [](SObject& o) { o.setVideoDecoder(nullptr); },
       [&](SObject& o) { o.setVideoDecoder(&decoder); },
       [&](const SObjectExtra& e) { return e.videoDecoder == &decoder && decoder.refs == 1; }},
      {"video frame number", [](SObject& o) { o.setVideoFrameNumber(SObjectExtra::kNoVideoFrame); },
       [](SObject& o) { o.setVideoFrameNumber(7); },
       [](const SObjectExtra& e) { return e.videoFrameNumber == 7; }},
      {"blend shader", [](SObject& o) { o.setBlendShader(nullptr); },
       [&](SObject& o) { o.setBlendShader(&shader); },
       [&](const SObjectExtra& e) { return e.blendShader == &shader; }},
      {"drawing commands", [](SObject& o) { o.setDrawingCommands(nullptr); },
       [](SObject& o) { o.setDrawingCommands(new DrawingCommandList(o)); },
       [](const SObjectExtra& e) { return e.drawingCommands != nullptr; }},
  };
  // Each row uses two depths, so the seven rows fill 1 to 14. The extra object below takes 15 and
  // leaves depth at 16, the exclusive end of the removal loop.
  std::int32_t depth = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    SObject* o = f.place(depth++);
    SObject* other = f.place(depth++);
    // The default write has to come first: once a differing value has made the record private,
    // this check could no longer tell whether a default write copies.
    c.writeDefault(*o);
    EXPECT_FALSE(o->hasPrivateExtra()) << "the stored value copies nothing";
    c.write(*o);
    ASSERT_TRUE(o->hasPrivateExtra());
    EXPECT_TRUE(c.holds(o->extra()));
    EXPECT_FALSE(c.holds(other->extra())) << "the other object still reads the defaults";
    EXPECT_FALSE(other->hasPrivateExtra());
    // Taken after the first differing write, because that write swaps the shared record for a
    // private one at another address.
    const SObjectExtra* record = &o->extra();
    o->setTabIndex(5);  // later writes stay in the private record
    EXPECT_EQ(&o->extra(), record);
    // For the decoder row this also requires the count to be still 1, so an unrelated write takes
    // no second reference.
    EXPECT_TRUE(c.holds(o->extra()));
  }
  // The decoder row's object already holds one reference, so this one makes 2 and the first store
  // below makes 3. The repeated store leaves 3, clearing the field gives 2 and the release gives
  // 1.
  decoder.addRef();
  SObject* second = f.place(depth++);
  second->setVideoDecoder(&decoder);
  second->setVideoDecoder(&decoder);
  EXPECT_EQ(decoder.refs, 3) << "storing the held decoder again counts nothing";
  second->setVideoDecoder(nullptr);
  decoder.release();
  EXPECT_EQ(decoder.refs, 1);
  // Removing the objects gives back what their fields own.
  for (std::int32_t d = 1; d < depth; ++d) DisplayList::removeObject(*f.player, &f.root(), d, nullptr);
  // The last reference belonged to the decoder row's object at depth 7. The fixture is declared
  // before the decoder and the shader and so outlives them, which is why the objects must let go
  // of both before the test ends.
  EXPECT_EQ(decoder.refs, 0);
  EXPECT_EQ(shader.returned, 1);
}

TEST(ExtraFieldsTest, TextRenderingSettingsComeFromTheCharacterOnFirstUse) {
  StageFixture f;
  // UseFlashType 1, GridFit 2, thickness 1.5, sharpness -2.0, reserved.
  static const std::uint8_t body[] = {0x50, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00};
  // The first byte, 0x50, is 01 010 000 in bits: 1 in the top two, 2 in the next three. The floats
  // are little-endian, so 00 00 C0 3F reads as 1.5 and 00 00 00 C0 as -2.0.
  SObject* text = f.place(1, kCharText);
  // The character keeps a pointer to these bytes, so the array is static and stays valid until the
  // fixture is gone.
  text->m_character->typeData.text.csmSettings = body;
  text->m_character->typeData.text.csmLength = sizeof body;
  CSMSettings* settings = text->getCSMSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->usesAdvancedRenderer());
  EXPECT_EQ(settings->gridFitType, 2);
  EXPECT_EQ(settings->owner, text);
  EXPECT_EQ(settings->characterId, text->m_character->id);
  EXPECT_FLOAT_EQ(settings->thickness, 1.5f);
  EXPECT_FLOAT_EQ(settings->sharpness, -2.0f);
  EXPECT_EQ(text->getCSMSettings(), settings) << "made once";
  // A body cut short gives the defaults rather than reading past it.
  SObject* edit = f.place(2, kCharEditText);
  edit->m_character->typeData.editText.csmSettings = body;
  // Four bytes hold the flags byte and only three of the four thickness bytes. Even the complete
  // flags byte is then ignored: grid fit comes out as 7, not 2.
  edit->m_character->typeData.editText.csmLength = 4;
  EXPECT_FALSE(edit->getCSMSettings()->usesAdvancedRenderer());
  // Reads the record directly, which works only because the getter call above has already stored
  // the settings there.
  EXPECT_EQ(edit->extra().csmSettings->thickness, 0.0f);
  EXPECT_EQ(edit->extra().csmSettings->gridFitType, 7) << "no settings data: grid fit 7";
}

TEST(ExtraFieldsTest, AVideoBitmapDropsItsOwnDecoderReferenceWithTheObject) {
  StageFixture f;
  CountingDecoder decoder;
  SObject* video = f.place(1, kCharVideo);
  // Placing a video object gives it its frame bitmap.
  SBitmapCore* frames = video->extra().videoFrameBitmap;
  ASSERT_NE(frames, nullptr);
  frames->m_format = kBitmapVideo;
  frames->setVideoSource(&decoder);
  video->setVideoDecoder(&decoder);
  // One reference belongs to the bitmap's video source and one to the object's decoder field.
  // Removing the object must drop both, so a count of 1 afterwards would mean that one of the two
  // owners kept its own.
  EXPECT_EQ(decoder.refs, 2);
  DisplayList::removeObject(*f.player, &f.root(), 1, nullptr);
  EXPECT_EQ(decoder.refs, 0);
}

}  // namespace
