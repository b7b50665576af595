// Texture-upload tracking: plain calls without the switch; with it, tinted
// uploads (into a copy), tag-safe colours, and the per-frame pass that fades
// a changed texture back over four visits.
#include "render/gpu/gl_instrumentation.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/host/clock.h"
#include "tests/platform/host/gl_test_support.h"

namespace {

class TrackedObject : public GLInstrumentable {
 public:
  using GLInstrumentable::GLInstrumentable;
};

class GLInstrumentationTest : public gl_test::GLContextTest {
 protected:
  // A 8x16 BGRA texture with four pixels uploaded at (0, 0) through the
  // wrappers; returns its name.
  GLuint uploadTexture(GLInstrumentable& wrappers, std::array<std::uint32_t, 4>& words) {
    GLuint name = 0;
    wrappers.genTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    wrappers.texImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, 8, 16, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    wrappers.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, words.data());
    return name;
  }
  // The texture's first row as R, G, B, A bytes, read through a framebuffer.
  std::array<std::uint8_t, 16> readTexture(GLuint name) {
    GLuint framebuffer = 0;
    glGenFramebuffersOES(1, &framebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, name, 0);
    std::array<std::uint8_t, 16> bytes{};
    glReadPixels(0, 0, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glDeleteFramebuffersOES(1, &framebuffer);
    return bytes;
  }
};

TEST_F(GLInstrumentationTest, WithoutTheSwitchUploadsArePlainAndNoTrackerIsMade) {
  RenderPlatformGlobals globals;
  TrackedObject wrappers(&globals);
  EXPECT_FALSE(wrappers.isTracking());
  std::array<std::uint32_t, 4> words = {0xFFFFFFFFu, 0x1F1F1F1Fu, 0x80402010u, 0xFF336699u};
  const GLuint name = uploadTexture(wrappers, words);
  const std::array<std::uint8_t, 16> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x1F, 0x1F, 0x1F,
                                                 0x40, 0x20, 0x10, 0x80, 0x33, 0x66, 0x99, 0xFF};
  EXPECT_EQ(readTexture(name), expected);
  wrappers.frameTick();
  EXPECT_EQ(globals.glInstrumentation, nullptr);
  wrappers.deleteTextures(1, &name);
}

TEST_F(GLInstrumentationTest, TrackedUploadsAreTintedInACopyAndTagged) {
  RenderPlatformGlobals globals;
  globals.textureUploadTracking = true;
  TrackedObject wrappers(&globals);
  ASSERT_TRUE(wrappers.isTracking());
  std::array<std::uint32_t, 4> words = {0xFFFFFFFFu, 0x1F1F1F1Fu, 0xFF000000u, 0xFFFFFFFFu};
  const std::array<std::uint32_t, 4> original = words;
  const GLuint name = uploadTexture(wrappers, words);
  EXPECT_EQ(words, original);  // the caller's pixels keep their colours
  const std::array<std::uint8_t, 16> bytes = readTexture(name);
  // White: red 0xFF, green and blue t[0xFF] = 0x3F, age code 3 in the tags.
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<std::uint8_t, 4>{0xFF, 0x3F, 0x3F, 0xFF}));
  // Alpha below 0x20: fully transparent black.
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[4], bytes[5], bytes[6], bytes[7]}),
            (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Opaque black: entry 0 of every row is 1, so red 0xC1, green and blue 1.
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[8], bytes[9], bytes[10], bytes[11]}),
            (std::array<std::uint8_t, 4>{0xC1, 0x01, 0x01, 0xFF}));
  GLInstrumentation* tracker = globals.glInstrumentation;
  ASSERT_NE(tracker, nullptr);
  TextureRecord* record = tracker->findRecord(name);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->age, 0);
  EXPECT_EQ((std::array<std::int32_t, 4>{record->dirtyRect.xmin, record->dirtyRect.xmax, record->dirtyRect.ymin,
                                         record->dirtyRect.ymax}),
            (std::array<std::int32_t, 4>{0, 4, 0, 1}));
  wrappers.deleteTextures(1, &name);
  EXPECT_EQ(tracker->findRecord(name), nullptr);
}

TEST_F(GLInstrumentationTest, TagSafeColours) {
  RenderPlatformGlobals globals;
  globals.textureUploadTracking = true;
  TrackedObject wrappers(&globals);
  wrappers.color4f(1, 1, 1, 1);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0], 1.0f);
  wrappers.color4f(1.0f, 0.5f, 0.0f, 0.1f);
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(std::int32_t(colour[0] * 255.0f + 0.5f), 254);
  EXPECT_EQ(std::int32_t(colour[1] * 255.0f + 0.5f), 126);
  EXPECT_EQ(colour[3], 0.0f);
  wrappers.clearColor(1.0f, 0.0f, 0.0f, 0.2f);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
  EXPECT_EQ(std::int32_t(colour[0] * 255.0f + 0.5f), 254);
  EXPECT_EQ(colour[3], 1.0f);
}

TEST_F(GLInstrumentationTest, FrameTicksFadeAChangedTextureBackOverFourVisits) {
  VirtualClock clock;
  ScopedHostClock useClock(clock);
  RenderPlatformGlobals globals;
  globals.textureUploadTracking = true;
  TrackedObject wrappers(&globals);
  std::array<std::uint32_t, 4> words = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const GLuint name = uploadTexture(wrappers, words);
  TextureRecord* record = globals.glInstrumentation->findRecord(name);
  ASSERT_NE(record, nullptr);
  // One record and the window: half a second gives each one visit.
  const std::uint8_t expectedAges[5] = {1, 2, 3, 4, 4};
  for (std::uint8_t expectedAge : expectedAges) {
    clock.advanceMilliseconds(500);
    wrappers.frameTick();
    EXPECT_EQ(record->age, expectedAge);
  }
  // Three fades bring the tinted white back near white with its tags clear.
  const std::array<std::uint8_t, 16> bytes = readTexture(name);
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<std::uint8_t, 4>{0xF4, 0xF4, 0xF4, 0xFF}));
  wrappers.deleteTextures(1, &name);
}

}  // namespace
