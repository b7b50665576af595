// tests/player/swf/movie_loading_test.cpp: what a load's stream turns into
// (SWF data, text, images and MP3 sound wrapped as movies), the sniff buffer,
// the end of loads with the events each kind raises, the hold of a load that
// waits for a permission check, and loaders that delete themselves.
#include <gtest/gtest.h>


#include <limits>
#include <map>
#include <string>
#include <vector>

#include "player/swf/media_movie_writer.h"
#include "player/swf/movie_loaders.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_tags.h"
#include "tests/player/swf/test_movie_host.h"
#include "tests/render/image/test_gif_writer.h"
#include "tests/render/image/test_jpeg_writer.h"
#include "tests/render/image/test_png_writer.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Converting a literal to string_view stops at its first NUL, so input with embedded zero bytes
// cannot come through here and has to be listed byte by byte, as the UTF-16 case does.
Bytes loadBytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Records what loads tell their player, in order.
class LoadHost : public TestMovieHost {
 public:
  // The loading content's version gates which media are recognised: the same PNG is a PNG for
  // version 8 and unknown for version 7.
  int parentSwfVersion(const ScriptPlayer&) const override { return parentVersion; }
  std::int32_t playerSwfVersion() const override { return coreVersion; }
  void reportContentWarning(ScriptPlayer&, std::int32_t category, std::int32_t message) override {
    calls.push_back("warning " + std::to_string(category) + " " + std::to_string(message));
  }
  void setUpMediaSecurity(ScriptPlayer&) override { calls.push_back("media security"); }
  // Text is bracketed and a null pointer becomes "undefined", so an empty text ("[]") and a failed
  // load stay distinguishable in the log. A "? " marks a call that names some object other than
  // targetObject.
  void callOnData(ScriptPlayer& loader, const void* object, const std::string* text, std::int32_t) override {
    calls.push_back(std::string("onData ") + (object == &targetObject ? "" : "? ") +
                    (text != nullptr ? "[" + *text + "]" : "undefined"));
    // This has to come last, since the loader is gone afterwards. The call is logged first, so the
    // "discarded" notice from the destructor lands behind it.
    if (endLoadsInCalls) delete &loader;
  }
  ScriptThread* variablesTarget(ScriptPlayer&, const LoadTarget& target) override {
    calls.push_back(target.kind == LoadTarget::Kind::kPath ? "target " + target.path
                                                           : "level " + std::to_string(target.level));
    return clip;
  }
  void setLoadedVariables(ScriptPlayer& loader, ScriptThread&, const std::string& text, std::int32_t) override {
    calls.push_back("variables " + text);
    if (endLoadsInCalls) delete &loader;
  }
  void notifyLoadListener(ScriptPlayer&, bool ok) override { calls.push_back(ok ? "listener ok" : "listener failed"); }
  void loaderLoadComplete(ScriptPlayer&) override { calls.push_back("loader complete"); }
  void rootContentFinished(ScriptPlayer&, bool) override { calls.push_back("root finished"); }
  // Logged when a movie goes away, which lets the expected call lists show both that a load
  // deleted itself and at which point it did.
  void movieDiscarded(ScriptPlayer&) override { calls.push_back("discarded"); }

  int parentVersion = 10;
  std::int32_t coreVersion = -1;
  // Only its address is used, as the identity of the object that receives the data.
  int targetObject = 0;
  // Null unless a test supplies a movie; variablesTarget hands it out as the clip that receives
  // the variables.
  ScriptThread* clip = nullptr;
  // The script a call runs resets the player, which deletes the load.
  bool endLoadsInCalls = false;
};

// A load into a movie made for it (deleted by the load when it is one-shot).
ScriptPlayer* newLoad(LoadHost& host) { return new ScriptPlayer(host); }

Bytes pngFile(std::int32_t width, std::int32_t height) {
  image_test::PngFixture png;
  png.colorType = 2;
  png.width = width;
  png.height = height;
  image_test::fillPngSamples(png, 7);
  return image_test::encodePng(png);
}

Bytes jpegFile(std::int32_t width, std::int32_t height) {
  image_test::JpegFixture f;
  f.width = width;
  f.height = height;
  f.quality = 50;
  return image_test::encodeJpeg(f);
}

// MPEG-1 layer III frames of 417 bytes, 1152 samples each.
Bytes mp3Frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    Bytes frame(417, 0x11);
    // These header bytes mean 128 kbit/s at 44100 Hz without padding, so a frame is 144 * 128000 /
    // 44100 = 417 bytes, rounded down. The 0x11 filler holds no 0xFF, so no false sync appears
    // inside a frame.
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(MovieLoadingTest, TheFirstBytesDecideTheKind) {
  const Bytes gif = image_test::encodeGif(image_test::GifFixture{});
  // Real MP3 frames follow the prefix, so it is the prefix, not a lack of frames, that keeps this
  // data from being taken for MP3.
  Bytes riff = loadBytesOf("RIFF");
  const Bytes frames = mp3Frames(3);
  riff.insert(riff.end(), frames.begin(), frames.end());
  struct Case {
    const char* name;
    Bytes data;
    int version;
    std::uint32_t loadFlags;
    bool textTarget;
    std::int32_t kind;
  };
  const Case cases[] = {
      {"swf", loadBytesOf("FWS\x0a"), 10, 0, false, ScriptPlayer::kContentSwfOrText},
      {"xml", loadBytesOf("<?xml"), 10, 0, false, ScriptPlayer::kContentSwfOrText},
      {"text_for_an_object", loadBytesOf("a=1"), 10, 0, true, ScriptPlayer::kContentSwfOrText},
      {"jpeg", jpegFile(8, 8), 6, 0, false, ScriptPlayer::kContentJpeg},
      {"png_swf8", pngFile(4, 4), 8, 0, false, ScriptPlayer::kContentPng},
      {"png_swf7", pngFile(4, 4), 7, 0, false, ScriptPlayer::kContentUnknown},
      {"gif_swf9", gif, 9, 0, false, ScriptPlayer::kContentGif},
      {"mp3_whole", frames, 9, ScriptPlayer::kWholeSoundLoad, false, ScriptPlayer::kContentWholeMp3},
      {"mp3_streamed", frames, 9, ScriptPlayer::kStreamingSoundLoad, false, ScriptPlayer::kContentStreamedMp3},
      {"mp3_not_a_sound_load", frames, 9, 0, false, ScriptPlayer::kContentUnknown},
      {"riff_is_never_mp3", riff, 9, ScriptPlayer::kWholeSoundLoad, false, ScriptPlayer::kContentUnknown},
  };
  for (const Case& c : cases) {
    LoadHost host;
    host.parentVersion = c.version;
    ScriptPlayer movie(host);
    movie.m_loadMethodFlags = c.loadFlags;
    // The target and the load flags must be in place before the first bytes, because the kind is
    // decided while those bytes stream in.
    if (c.textTarget) movie.setLoadTarget({LoadTarget::Kind::kObject, &host.targetObject, "", 0});
    movie.streamData(c.data.data(), std::int32_t(c.data.size()));
    EXPECT_EQ(movie.m_loadKind, c.kind) << c.name;
    // This relies on the order of the kind constants: the image and sound kinds lie above
    // kContentSwfOrText, and kContentUnknown does not.
    const bool media = c.kind > ScriptPlayer::kContentSwfOrText;
    EXPECT_EQ(host.calls == std::vector<std::string>{"media security"}, media) << c.name;
  }
}

// A RECT with the 15-bit fields synthesised movies always use.
void rect15(swfw::SwfBytes& out, std::int32_t xmax, std::int32_t ymax) {
  // The width field and four 15-bit values make 5 + 60 = 65 bits, which align() pads to 9 bytes.
  // The values go in the order xmin, xmax, ymin, ymax.
  out.ub(5, 15);
  out.sb(15, 0);
  out.sb(15, xmax);
  out.sb(15, 0);
  out.sb(15, ymax);
  out.align();
}

// The exact movie an older-model load makes of a 100 x 50 pixel PNG,
// written field by field with the SWF writer's own bit packing.
Bytes expectedPngMovie(const Bytes& png) {
  swfw::SwfBytes f;
  f.raw(loadBytesOf("FWS"));
  f.u8(8);
  f.u32(0);  // patched below
  // Coordinates are in twips, 20 to a pixel: 100 x 50 pixels become 2000 x 1000.
  rect15(f, 2000, 1000);
  // The frame rate is 8.8 fixed point, so 0x0C00 is 12 frames per second.
  f.u16(0x0C00);
  f.u16(1);
  f.u16(21 * 64 + 63);  // DefineBitsJPEG2, long header
  // The length counts the 2-byte character id and the image file after it, but not the tag header.
  f.u32(std::uint32_t(2 + png.size()));
  f.u16(1);
  f.raw(png);
  // The shape is built in its own buffer because its length has to be written before its bytes.
  swfw::SwfBytes shape;
  shape.u16(2);
  rect15(shape, 2000, 1000);
  shape.u8(2);
  // Two bitmap fills are declared, numbered from 1: the first names bitmap 0xFFFF, the second
  // character 1, the image above. The outline below selects the second.
  for (std::uint16_t bitmap : {0xFFFF, 1}) {
    shape.u8(0x43);
    shape.u16(bitmap);
    shape.raw(Bytes{0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00});
  }
  shape.u8(0);
  // Two bits per fill index and none per line index, as the shape has no line styles.
  shape.u8(0x20);
  // A style change record that sets fill style 1 and moves the pen; the move's width and deltas
  // follow, and then the fill index.
  shape.ub(6, 0b000101);
  shape.ub(5, 12);
  // Twelve signed bits reach 2047, just enough for 2000. The pen starts at the bottom right
  // corner.
  shape.sb(12, 2000);
  shape.sb(12, 1000);
  shape.ub(2, 2);
  // Writes a straight edge along one axis. The record stores the field width less 2, so 12 bits
  // are written as 10, and a single delta follows the axis flag.
  auto edge = [&](int bits, bool vertical, std::int32_t delta) {
    shape.ub(2, 0b11);
    shape.ub(4, std::uint32_t(bits - 2));
    shape.ub(1, 0);
    shape.ub(1, vertical ? 1 : 0);
    shape.sb(bits, delta);
  };
  // The outline runs from (2000,1000) to (0,1000), (0,0), (2000,0) and back to its start. The
  // vertical edges need only 11 bits, since 1000 is below 1024.
  edge(12, false, -2000);
  edge(11, true, -1000);
  edge(12, false, 2000);
  edge(11, true, 1000);
  // Six zero bits end the shape's records.
  shape.ub(6, 0);
  shape.align();
  f.u16(2 * 64 + 63);
  f.u32(std::uint32_t(shape.size()));
  f.raw(shape.bytes());
  swfw::SwfBytes place;
  place.u8(0x02);
  place.u16(1);
  place.u16(2);
  place.ub(2, 0);
  place.ub(5, 16);
  // The offsets are minus half the shape's size: 2000 / 2 and 1000 / 2 twips.
  place.sb(16, -1000);
  place.sb(16, -500);
  place.align();
  // The body is 10 bytes, below 63, so its length fits in the low six bits of the short header.
  f.u16(std::uint16_t(26 * 64 + place.size()));
  f.raw(place.bytes());
  f.u16(1 * 64);  // ShowFrame
  Bytes out = f.take();
  // The length field sits at offset 4, low byte first, and counts the whole file including its
  // 8-byte start, so it can only be filled in once everything is written.
  for (int i = 0; i < 4; ++i) out[4 + i] = std::uint8_t(out.size() >> (8 * i));
  return out;
}

TEST(MovieLoadingTest, APngBecomesTheExactOlderModelMovie) {
  LoadHost host;
  ScriptPlayer movie(host);
  const Bytes png = pngFile(100, 50);
  // The split leaves the PNG incomplete after the first call, so the second piece has to join what
  // was already taken for the result to match.
  movie.streamData(png.data(), 60);
  movie.streamData(png.data() + 60, std::int32_t(png.size()) - 60);
  EXPECT_TRUE(movie.finishStream(true, 10));
  const Bytes expected = expectedPngMovie(png);
  // This must stop the test on a mismatch: the next line builds its range from m_bytesLoaded.
  ASSERT_EQ(movie.m_bytesLoaded, std::int32_t(expected.size()));
  EXPECT_EQ(Bytes(movie.buffer(), movie.buffer() + movie.m_bytesLoaded), expected);
  EXPECT_EQ(movie.m_frameRect.xmax, 2000);
  EXPECT_EQ(movie.m_frameRect.ymax, 1000);
  EXPECT_EQ(host.corruptFlags, 0);
}

TEST(MovieLoadingTest, ImagesAreLimitedToTheLargestBitmap) {
  const Bytes wide = jpegFile(4000, 100);
  struct Case {
    const char* name;
    std::int32_t coreVersion;
    std::int32_t width;
  };
  const Case cases[] = {{"swf9", 9, 2880}, {"swf10", 10, 4000}};
  for (const Case& c : cases) {
    LoadHost host;
    host.coreVersion = c.coreVersion;
    ScriptPlayer movie(host);
    movie.streamData(wide.data(), std::int32_t(wide.size()));
    EXPECT_TRUE(movie.finishStream(true, c.coreVersion)) << c.name;
    // At 20 twips a pixel, 4000 pixels are 80000 twips, whose half, 40000, no longer fits a signed
    // 16-bit field; 2880 pixels give 57600 and 28800, which does. Both widths of the placement
    // field are thus covered.
    EXPECT_EQ(movie.m_frameRect.xmax, c.width * 20) << c.name;
    EXPECT_EQ(movie.m_frameRect.ymax, 100 * 20) << c.name;
    // The shape and its placement read back whole, even where the centring
    // needs more than 16 bits.
    EXPECT_EQ(movie.gotoFrame(0, false), 0) << c.name;
    SCharacter* image = movie.findCharacter(1);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->type, kCharBitmap) << c.name;
    EXPECT_NE(movie.findCharacter(2), nullptr) << c.name;
    EXPECT_EQ(host.corruptFlags, 0) << c.name;
  }
}

TEST(MovieLoadingTest, ALoaderGetsTheBitmapTagsAndTheUnknownContentError) {
  LoadHost host;
  int loader = 0;
  ScriptPlayer movie(host);
  // A non-null loader selects the loader's form of the movie, with bitmap tag 90 and load events.
  // The movie is given only the address of a local int here.
  movie.m_loader = &loader;
  movie.m_loaderDeblocking = 0.5;
  const Bytes png = pngFile(3, 2);
  movie.streamData(png.data(), std::int32_t(png.size()));
  EXPECT_TRUE(movie.finishStream(true, 10));
  // 0x08 is the ActionScript 3 flag of the FileAttributes tag.
  EXPECT_EQ(movie.m_fileAttributes, 0x08u) << "FileAttributes first";
  EXPECT_EQ(movie.gotoFrame(0, false), 0);
  SCharacter* bitmap = movie.findCharacter(1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->tagCode, 90);
  // The offset passes the 6-byte long tag header, the 2-byte character id and a 4-byte length.
  // This is the low byte of the little-endian word.
  EXPECT_EQ(bitmap->data[6 + 2 + 4], 128) << "deblocking 0.5 x 256";
  EXPECT_EQ(host.calls, (std::vector<std::string>{"media security", "listener ok", "loader complete"}));

  // A PNG for SWF 7 content is not recognised: the loader hears 2124.
  LoadHost old;
  old.parentVersion = 7;
  ScriptPlayer seven(old);
  seven.m_loader = &loader;
  seven.streamData(png.data(), std::int32_t(png.size()));
  EXPECT_TRUE(seven.finishStream(true, 7));
  EXPECT_EQ(seven.m_loadKind, ScriptPlayer::kContentUnknown);
  // The stream itself succeeded, so the listener hears ok and the loader completes; the unknown
  // content is reported only after that. No media security call is made for it.
  EXPECT_EQ(old.calls, (std::vector<std::string>{"listener ok", "loader complete", "event 2124"}));
}

// The deblocking value comes from script: rounded to nearest (halves away
// from zero) and converted as the device converts, saturating (NaN: 0),
// before its low 16 bits are written.
TEST(MovieLoadingTest, TheDeblockingWordOfALoadersBitmapTag) {
  struct Case {
    const char* name;
    double deblocking;
    std::uint16_t word;
  };
  // The value is scaled by 256 first: 2.5 / 256 gives 2.5, which rounds to 3, and -1 gives -256,
  // whose low word is 0xFF00. 1e10 saturates at 0x7FFFFFFF, whose low word is 0xFFFF.
  const Case cases[] = {
      {"half", 0.5, 128},
      {"tie_rounds_away", 2.5 / 256, 3},
      {"negative", -1, 0xFF00},
      {"beyond_32_bits", 1e10, 0xFFFF},
      {"not_a_number", std::numeric_limits<double>::quiet_NaN(), 0},
  };
  const Bytes png = pngFile(3, 2);
  for (const Case& c : cases) {
    LoadHost host;
    int loader = 0;
    ScriptPlayer movie(host);
    movie.m_loader = &loader;
    movie.m_loaderDeblocking = c.deblocking;
    movie.streamData(png.data(), std::int32_t(png.size()));
    EXPECT_TRUE(movie.finishStream(true, 10)) << c.name;
    EXPECT_EQ(movie.gotoFrame(0, false), 0) << c.name;
    SCharacter* bitmap = movie.findCharacter(1);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(bitmap->data[6 + 2 + 4] | bitmap->data[6 + 2 + 5] << 8, c.word) << c.name;
  }
}

TEST(MovieLoadingTest, TheSniffBufferTakesOnlyBoundedAnnouncements) {
  struct Case {
    const char* name;
    std::int32_t announced;
    std::uint32_t flags;
    std::int32_t capacity;
  };
  // An announced total sizes the buffer when the first piece arrives, but no further than
  // kSniffReserveLimit. With no total, or for streaming sound, which ignores it, the buffer is
  // just the 10 bytes of that piece.
  const Case cases[] = {
      {"modest", 100000, 0, 100000},
      {"two_gibibytes_claimed", 0x7FFFFFFF, 0, ScriptPlayer::kSniffReserveLimit},
      {"none", 0, 0, 10},
      {"streaming_sound", 100000, ScriptPlayer::kStreamingSoundLoad, 10},
  };
  for (const Case& c : cases) {
    LoadHost host;
    ScriptPlayer movie(host);
    movie.m_loadMethodFlags = c.flags;
    movie.setBytesTotal(c.announced);
    const Bytes piece(10, 0x20);
    movie.streamData(piece.data(), 10);
    EXPECT_EQ(movie.sniffCapacity(), c.capacity) << c.name;
    // The kind is still open after these bytes, so they collect behind the first ten. Only a lower
    // bound is put on the capacity, as the growth step is not fixed here.
    const Bytes more(200, 0x20);
    movie.streamData(more.data(), 200);
    EXPECT_EQ(movie.sniffLength(), 210) << c.name;
    EXPECT_GE(movie.sniffCapacity(), 210) << c.name;
  }
}

TEST(MovieLoadingTest, TextAndVariablesReachTheirTargets) {
  struct Case {
    const char* name;
    LoadTarget::Kind kind;
    Bytes data;
    bool ok;
    std::int32_t version;
    std::vector<std::string> calls;
  };
  // A little-endian byte order mark and "hi" in UTF-16; the object must receive it converted to
  // plain "hi".
  const Bytes utf16 = {0xFF, 0xFE, 'h', 0, 'i', 0};
  // On failure the two targets differ: an object is still called, with undefined, while a
  // variables load ends without even looking up its target.
  const Case cases[] = {
      {"text", LoadTarget::Kind::kObject, loadBytesOf("a=1&b=2"), true, 10, {"onData [a=1&b=2]", "discarded"}},
      {"text_utf16", LoadTarget::Kind::kObject, utf16, true, 6, {"onData [hi]", "discarded"}},
      {"text_failed", LoadTarget::Kind::kObject, loadBytesOf("a=1"), false, 10, {"onData undefined", "discarded"}},
      {"variables_path", LoadTarget::Kind::kPath, loadBytesOf("x=5"), true, 9, {"target _root.clip", "variables x=5",
                                                                             "discarded"}},
      {"variables_level", LoadTarget::Kind::kLevel, loadBytesOf("y=6"), true, 5, {"level 5", "variables y=6",
                                                                              "discarded"}},
      {"variables_failed", LoadTarget::Kind::kLevel, loadBytesOf("y=6"), false, 9, {"discarded"}},
  };
  for (const Case& c : cases) {
    LoadHost host;
    ScriptPlayer clip(host);
    host.clip = &clip;
    // The load must come from the heap because finishing it deletes it. The clip is a local whose
    // own "discarded" notice comes only after the list has been compared.
    ScriptPlayer* load = newLoad(host);
    load->setLoadTarget({c.kind, &host.targetObject, "_root.clip", 5});
    load->streamData(c.data.data(), std::int32_t(c.data.size()));
    EXPECT_FALSE(load->finishStream(c.ok, c.version)) << c.name << ": the load is gone";
    EXPECT_EQ(host.calls, c.calls) << c.name;
    // The pointer is dangling by now and serves only as a key; it must not be dereferenced.
    EXPECT_EQ(host.timelines.count(load), 0u) << c.name;
  }
}

// The script that text or variables reach may reset the player, which
// deletes the load in the middle of its completion: nothing touches it
// afterwards (its destructor's notice that it goes is the last call).
TEST(MovieLoadingTest, ALoadDeletedByTheScriptItsDataReachesIsLeftAlone) {
  for (const auto kind : {LoadTarget::Kind::kObject, LoadTarget::Kind::kLevel}) {
    LoadHost host;
    ScriptPlayer clip(host);
    host.clip = &clip;
    host.endLoadsInCalls = true;
    ScriptPlayer* load = newLoad(host);
    load->setLoadTarget({kind, &host.targetObject, "", 5});
    const Bytes data = loadBytesOf("x=5");
    load->streamData(data.data(), std::int32_t(data.size()));
    EXPECT_FALSE(load->finishStream(true, 10));
    // An object target gives "onData" and "discarded"; a level target logs its lookup as well,
    // which makes three. A longer list would mean that the completion went on after the deletion.
    ASSERT_EQ(host.calls.size(), kind == LoadTarget::Kind::kObject ? 2u : 3u) << "nothing after the call";
    EXPECT_EQ(host.calls.back(), "discarded");
  }
}

TEST(MovieLoadingTest, LoaderErrorsAndCancelledLoads) {
  struct Case {
    const char* name;
    bool opened, cancelled;
    std::vector<std::string> calls;
  };
  // m_opened chooses between errors 2035 and 2036. A load marked m_deleteWhenDone raises neither
  // and tells no listener; it only goes away.
  const Case cases[] = {
      {"before_the_response", false, false, {"listener failed", "event 2035"}},
      {"after_the_response", true, false, {"listener failed", "event 2036"}},
      {"cancelled", true, true, {"discarded"}},
  };
  for (const Case& c : cases) {
    LoadHost host;
    int loader = 0;
    ScriptPlayer* load = newLoad(host);
    load->m_loader = &loader;
    load->m_opened = c.opened;
    load->m_deleteWhenDone = c.cancelled;
    const bool alive = load->finishStream(false, 10);
    EXPECT_EQ(alive, !c.cancelled) << c.name;
    EXPECT_EQ(host.calls, c.calls) << c.name;
    // A true result leaves the load with its owner; after false it has already deleted itself, and
    // a second delete would be a double free.
    if (alive) delete load;
  }
}

TEST(MovieLoadingTest, AHeldLoadCompletesOnlyAfterItsCheck) {
  const Bytes text = loadBytesOf("held text");
  for (bool allowed : {true, false}) {
    LoadHost host;
    ScriptPlayer* load = newLoad(host);
    load->setLoadTarget({LoadTarget::Kind::kObject, &host.targetObject, "", 0});
    // The hold must be set before the bytes arrive, so that they are kept aside instead of being
    // loaded.
    load->m_holdState = ScriptPlayer::kHoldForPermission;
    load->streamData(text.data(), std::int32_t(text.size()));
    EXPECT_EQ(load->m_bytesLoaded, 0) << "held back";
    EXPECT_TRUE(load->finishStream(true, 10)) << "the stream ended during the hold";
    EXPECT_TRUE(host.calls.empty()) << allowed << ": nothing is raised before the check";
    EXPECT_TRUE(load->m_completePending);
    // goOn completes what finishStream put off. A refusal overrides the stream's success, so the
    // target hears undefined, just as for a failed load.
    EXPECT_FALSE(load->goOn(allowed)) << "the text load ends now";
    EXPECT_EQ(host.calls, (std::vector<std::string>{allowed ? "onData [held text]" : "onData undefined", "discarded"}));
  }
}

// Listeners see the bytes received against an announced total; without
// one, the movie's own counts once its header gave the length (a compressed
// file's received bytes never reach its uncompressed length).
TEST(MovieLoadingTest, ProgressCountsMeetAtTheEndWithOrWithoutAnAnnouncedTotal) {
  swfw::TagStream tags;
  // The repeated tags compress well, which keeps the packed file's size clearly apart from its
  // uncompressed length.
  for (int i = 0; i < 40; ++i) tags.add(swfw::showFrame());
  const Bytes plain = swfw::writeSwf(swfw::MovieHeader{}, tags);
  const Bytes packed = swfw::writeSwf(swfw::MovieHeader{}, tags, swfw::Compression::kZlib);
  for (const bool announce : {false, true}) {
    for (const Bytes* file : {&plain, &packed}) {
      LoadHost host;
      ScriptPlayer movie(host);
      std::int32_t loaded = -1, total = -1;
      movie.progressCounts(loaded, total);
      EXPECT_EQ(loaded, 0);
      EXPECT_EQ(total, 0);
      const auto size = std::int32_t(file->size());
      if (announce) movie.setBytesTotal(size);
      // Five bytes end inside the length field at offsets 4 to 7, so the movie cannot know its
      // length yet.
      movie.streamData(file->data(), 5);
      movie.progressCounts(loaded, total);
      EXPECT_EQ(loaded, 5) << "before the header: the bytes received";
      EXPECT_EQ(total, announce ? size : 0);
      movie.streamData(file->data() + 5, size - 5);
      movie.progressCounts(loaded, total);
      const std::string what = std::string(announce ? "announced " : "") + (file == &packed ? "compressed" : "plain");
      EXPECT_EQ(loaded, total) << what;
      // Without an announcement, the compressed file too must end at the uncompressed length,
      // which is the size of the plain file.
      EXPECT_EQ(total, announce ? size : std::int32_t(plain.size())) << what;
    }
  }
}

// A sound load whose bytes do not look like MP3 scans each byte about once,
// not all it received again with every piece. Frame headers whose next
// frame has not arrived yet are looked at again once it has: the real
// frames behind 8 MB of such bytes are found.
TEST(MovieLoadingTest, ASoundLoadThatIsNoMp3ScansEachByteAboutOnce) {
  Bytes data(8 << 20, 0);
  // The headers stand 1024 bytes apart, while a frame of 417 bytes would need its successor at
  // 417, so none of these 8192 headers is confirmed by another.
  for (std::size_t at = 0; at + 4 < data.size(); at += 1024) {
    data[at] = 0xFF, data[at + 1] = 0xFB, data[at + 2] = 0x90;  // a 417-byte frame with nothing behind it
  }
  const Bytes frames = mp3Frames(3);
  data.insert(data.end(), frames.begin(), frames.end());
  LoadHost host;
  ScriptPlayer movie(host);
  movie.m_loadMethodFlags = ScriptPlayer::kWholeSoundLoad;
  // CPU time of this thread is measured, not elapsed time, so other work on the machine does not
  // count against the bound.
  const double started = test_support::threadCpuSeconds();
  // Rescanning all with every piece takes about forty seconds here.
  for (std::size_t at = 0; at < data.size(); at += 1024) {
    movie.streamData(data.data() + at, std::int32_t(std::min<std::size_t>(1024, data.size() - at)));
    // The check stops before the piece that completes the 8 MB of filler, as the real frames
    // follow directly behind it.
    if (at + 1024 < (8u << 20)) ASSERT_EQ(movie.m_loadKind, ScriptPlayer::kContentUnknown) << at;
  }
  EXPECT_LT(test_support::threadCpuSeconds() - started, 8.0 * time_bounds::kSanitizerSlowdown);
  EXPECT_EQ(movie.m_loadKind, ScriptPlayer::kContentWholeMp3);
}

// The bytes handed to a movie may pass 2 GiB (a load whose data the movie
// could not hold goes on arriving): the count goes on, and the progress
// listeners see it held at the 32-bit limit (it overflowed there).
TEST(MovieLoadingTest, BytesReceivedPastTwoGibibytesAreCounted) {
  LoadHost host;
  ScriptPlayer movie(host);
  movie.setBytesTotal(INT32_MAX);
  const Bytes text = loadBytesOf("not a movie");
  movie.streamData(text.data(), std::int32_t(text.size()));
  // Setting the counter directly avoids feeding 2 GiB. The next 11 bytes take it to INT32_MAX + 6.
  movie.m_bytesReceived = INT32_MAX - 5;  // as if the rest had arrived
  movie.streamData(text.data(), std::int32_t(text.size()));
  // The sum is widened before adding, since it does not fit in 32 bits.
  EXPECT_EQ(movie.bytesReceived(), std::int64_t(INT32_MAX) - 5 + std::int64_t(text.size()));
  std::int32_t loaded = -1, total = -1;
  movie.progressCounts(loaded, total);
  EXPECT_EQ(loaded, INT32_MAX);
  EXPECT_EQ(total, INT32_MAX);
}

TEST(MovieLoadingTest, WholeAndStreamedSound) {
  const Bytes frames = mp3Frames(4);
  LoadHost host;
  ScriptPlayer whole(host);
  whole.m_loadMethodFlags = ScriptPlayer::kWholeSoundLoad;
  whole.streamData(frames.data(), std::int32_t(frames.size()));
  EXPECT_TRUE(whole.finishStream(true, 10));
  EXPECT_EQ(whole.doTag(), 0) << "the sound tag; the movie has neither ShowFrame nor End";
  SCharacter* c = whole.findCharacter(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(soundCharacterData(*c), nullptr);
  EXPECT_EQ(soundCharacterData(*c)->sampleCount, 4u * 1152);
  EXPECT_TRUE(soundCharacterData(*c)->internal);

  ScriptPlayer streamed(host);
  streamed.m_loadMethodFlags = ScriptPlayer::kStreamingSoundLoad;
  // 500 bytes are one whole frame of 417 and the first 83 bytes of the next.
  streamed.streamData(frames.data(), 500);
  EXPECT_TRUE(streamed.m_headerParsed);
  // The header is already parsed with this count although only one sound frame has been written,
  // so the count does not follow from the sound received.
  EXPECT_EQ(streamed.m_frameCount, 1000);
  EXPECT_EQ(streamed.m_soundFramesWritten, 1) << "the first piece's second frame waits for the rest of it";
  streamed.streamData(frames.data() + 500, std::int32_t(frames.size()) - 500);
  EXPECT_EQ(streamed.m_soundFramesWritten, 4) << "the last frame of a call is taken whole";
  // One sound frame lasts 1152 / 44100 s, which is 26.122 ms.
  EXPECT_NEAR(streamed.m_frameInterval, 26.122, 0.001) << "a frame per sound frame";
  EXPECT_TRUE(streamed.finishStream(true, 10));
  EXPECT_EQ(streamed.buffer()[streamed.m_bytesLoaded - 2], 0);
  EXPECT_EQ(streamed.buffer()[streamed.m_bytesLoaded - 1], 0) << "the End tag closes the movie";
  EXPECT_EQ(host.corruptFlags, 0);
}

TEST(SwfWriterTest, FieldsTagsAndGrowth) {
  SwfWriter w;
  w.putRect({0, 20, 0, 20});
  // 15-bit fields at the least: 5 + 4 x 15 bits in 9 bytes.
  EXPECT_EQ(w.length(), 9);
  EXPECT_EQ(w.data()[0] >> 3, 15);
  w.beginTag(1, false);
  w.endTag();
  // Tag code 1 with length 0 is 1 * 64 = 0x0040, stored low byte first.
  EXPECT_EQ(w.data()[9], 0x40);
  w.beginTag(19, true);
  w.putU16(7);
  w.endTag();
  // The long header word is 19 * 64 + 63 = 0x04FF, followed by the 32-bit length 2 and the value
  // 7, low bytes first.
  EXPECT_EQ(Bytes(w.data() + 11, w.data() + 19), (Bytes{0xFF, 0x04, 2, 0, 0, 0, 7, 0}));
  EXPECT_EQ(w.capacity(), 256);
  const Bytes big(1000, 1);
  w.putBytes(big.data(), 1000);
  // 19 + 1000 bytes are needed and doubling 256 gives only 512, so the buffer grows to 1019 + 1024
  // = 2043.
  EXPECT_EQ(w.capacity(), 19 + 1000 + 1024) << "doubling falls short: what is needed and 1 KiB";
  // The sign takes a bit of its own, so 1 needs two bits; -2000 needs twelve, as eleven reach only
  // down to -1024.
  EXPECT_EQ(signedFieldBits(1), 2);
  EXPECT_EQ(signedFieldBits(-2000), 12);
}

}  // namespace
