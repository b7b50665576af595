// tests/platform/host/gl_test_support.h: the fixture of every test that
// needs OpenGL ES. It makes a context and makes it current. Where no EGL
// display or context can be made the test is skipped with the reason, except
// under CI (the CI variable set), where it fails so that a missing package
// shows instead of hiding behind skipped tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/host/eagl_context.h"

namespace gl_test {

class GLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1);
    if (context == nullptr) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && *ci != '\0') {
        FAIL() << "no OpenGL ES context under CI: " << EAGLContext::lastError();
      }
      GTEST_SKIP() << "no OpenGL ES context (" << EAGLContext::lastError() << ")";
    }
    ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  }
  void TearDown() override { EAGLContext::setCurrentContext(nullptr); }

  std::unique_ptr<EAGLContext> context;
};

}  // namespace gl_test
