// tests/api/display/ime_fixture/ime_fixture_state.h: what the input-method
// tests' Composer answers, and the log of the calls it took.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ime_test {

struct ComposerScript {
  std::vector<std::string> calls;  // "name(arguments)" in call order
  std::string throwIn;             // the member that throws (Error 1001)
  int compositionStart = 0, compositionEnd = 0;
  int anchor = 0, active = 0;
  bool vertical = false;
  bool hasBounds = true;
  double bounds[4] = {0, 0, 0, 0};  // x, y, width, height
  std::string textInRange;
  std::function<void()> onUpdate;  // runs inside updateComposition
};

// The script of the running test.
ComposerScript& composerScript();

}  // namespace ime_test
