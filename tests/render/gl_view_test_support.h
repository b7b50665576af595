// tests/render/gl_view_test_support.h: the fixture of tests that render
// through a GL display context: a current GL context (gl_test_support.h), a
// render player whose EAGL context and stage layer are that context and a
// layer of the given size that keeps its presented frames, and a view
// showing that player.
#pragma once

#include <cstdint>

#include "platform/host/core_animation.h"
#include "tests/platform/host/gl_test_support.h"
#include "tests/render/render_test_support.h"

namespace render_test {

class GLViewTest : public gl_test::GLContextTest {
 protected:
  GLViewTest(std::int32_t layerWidth, std::int32_t layerHeight) : layer(layerWidth, layerHeight) {}
  void SetUp() override {
    gl_test::GLContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    renderPlayer.eagl = context.get();
    renderPlayer.layer = &layer;
    layer.keepsPresentedPixels = true;  // the tests read what was presented
    view.player = &renderPlayer;
  }

  FakePlayer renderPlayer;
  CAEAGLLayer layer;
  FakeView view;
};

}  // namespace render_test
