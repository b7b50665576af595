// tools/decl/diagnostics.cpp: joining collected errors.
#include "tools/decl/diagnostics.h"

namespace decl {

namespace {

// Carries the joined text in what(), while the DeclError base is a copy of the first error, so
// loc() and message() still describe that one alone.
class JoinedError : public DeclError {
 public:
  JoinedError(const DeclError& first, std::string text) : DeclError(first), text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace

void Diagnostics::check() const {
  if (errors_.empty()) return;
  std::string text;
  for (const DeclError& e : errors_) {
    if (!text.empty()) text += "\n";
    text += e.what();
  }
  throw JoinedError(errors_.front(), text);
}

}  // namespace decl
