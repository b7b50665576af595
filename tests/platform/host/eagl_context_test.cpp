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

}  // namespace
