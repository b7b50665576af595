// The EAGL stand-in over Mesa's surfaceless EGL: a current OpenGL ES 1.1
// context with framebuffer objects and BGRA textures, renderbuffer storage
// from a layer, and presenting into the layer top row first when asked.
#include "platform/host/eagl_context.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/core_animation.h"
#include "tests/platform/host/gl_test_support.h"

namespace {

using EAGLContextTest = gl_test::GLContextTest;

TEST_F(EAGLContextTest, CurrentOpenGLES11ContextWithTheExtensionsTheCanvasNeeds) {
  EXPECT_EQ(EAGLContext::currentContext(), context.get());
  EXPECT_EQ(context->API(), kEAGLRenderingAPIOpenGLES1);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::strncmp(version, "OpenGL ES-CM 1.1", 16), 0) << version;
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  EXPECT_NE(std::strstr(extensions, "GL_OES_framebuffer_object"), nullptr);
  EXPECT_NE(std::strstr(extensions, "GL_EXT_texture_format_BGRA8888"), nullptr);
  EXPECT_TRUE(glHasFramebufferObjects());
  EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
  EXPECT_EQ(EAGLContext::currentContext(), nullptr);
  EXPECT_EQ(EAGLContext::initWithAPI(static_cast<EAGLRenderingAPI>(2)), nullptr);
  EXPECT_FALSE(EAGLContext::lastError().empty());
}

TEST_F(EAGLContextTest, PresentCopiesTheRenderbufferIntoTheLayerTopRowFirst) {
  CAEAGLLayer layer(3, 2);
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  glGenFramebuffersOES(1, &framebuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  glGenRenderbuffersOES(1, &renderbuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));  // no layer yet
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER_OES, &layer));
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer);
  ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The bottom GL row (y 0) turns red: the layer's last row.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 3, 1);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // A layer nobody reads from keeps no pixels; asked to, it keeps the frame
  // of each present, and stops again when no longer asked.
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_TRUE(layer.presentedPixels.empty());
  layer.keepsPresentedPixels = true;
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  ASSERT_EQ(layer.presentedPixels.size(), 6u);
  EXPECT_EQ(layer.presentedPixels[0], 0xFF0000FFu);
  EXPECT_EQ(layer.presentedPixels[5], 0xFFFF0000u);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  ASSERT_EQ(layer.presentedPixels.size(), 6u);
  EXPECT_EQ(layer.presentedPixels[0], 0xFF00FF00u);
  layer.keepsPresentedPixels = false;
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_TRUE(layer.presentedPixels.empty());
  EXPECT_EQ(layer.presentCount, 4);
  glDeleteRenderbuffersOES(1, &renderbuffer);
  glDeleteFramebuffersOES(1, &framebuffer);
}


// A layer whose drawable changes size: the next storage takes the new size
// and the kept frame is the new one, whatever the earlier frames' sizes; a
// drawable resized without new storage keeps only what the renderbuffer
// has, the rest of the kept frame clear, never an earlier frame's pixels.
TEST_F(EAGLContextTest, KeptFramesFollowTheLayersSize) {
  CAEAGLLayer layer(4, 4);
  layer.keepsPresentedPixels = true;
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  glGenFramebuffersOES(1, &framebuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  glGenRenderbuffersOES(1, &renderbuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  const auto present = [&](std::int32_t width, std::int32_t height, bool store, float red, float green) {
    layer.drawableWidth = width;
    layer.drawableHeight = height;
    if (store) {
      ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER_OES, &layer));
      glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer);
      ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES));
    }
    glClearColor(red, green, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
    ASSERT_EQ(layer.presentedPixels.size(), std::size_t(width) * std::size_t(height));
  };
  const std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
  present(4, 4, true, 0, 1);
  for (const std::uint32_t pixel : layer.presentedPixels) ASSERT_EQ(pixel, green);
  present(8, 2, true, 1, 0);  // the same number of pixels, another shape
  for (const std::uint32_t pixel : layer.presentedPixels) ASSERT_EQ(pixel, red);
  present(5, 3, true, 0, 1);  // smaller
  for (const std::uint32_t pixel : layer.presentedPixels) ASSERT_EQ(pixel, green);
  present(6, 6, true, 1, 0);  // larger
  for (const std::uint32_t pixel : layer.presentedPixels) ASSERT_EQ(pixel, red);
  // Now 6 by 6 in GL; the layer says 12 by 3 (36 pixels, as the last frame).
  present(12, 3, false, 0, 1);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(layer.presentedPixels[std::size_t(y * 12 + x)], x < 6 ? green : 0u) << x << ", " << y;
  glDeleteRenderbuffersOES(1, &renderbuffer);
  glDeleteFramebuffersOES(1, &framebuffer);
}

}  // namespace
