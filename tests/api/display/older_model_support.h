// tests/api/display/older_model_support.h: the older script model for
// fixtures whose player makes that model's objects. Its header declares
// names that clash with the display API's in one translation unit, so the
// model is made in a file of its own (older_model_support.cpp).
#pragma once

#include <memory>

class OlderScriptModel;

namespace display_api_test {

struct OlderModelDeleter {
  void operator()(OlderScriptModel* model) const;
};
using OlderModelPtr = std::unique_ptr<OlderScriptModel, OlderModelDeleter>;

[[nodiscard]] OlderModelPtr newOlderScriptModel();

}  // namespace display_api_test
