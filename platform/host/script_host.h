// platform/host/script_host.h: ScriptHost, the stand-in for the page or
// application that would host the player and let content script it. This
// platform has no such host: every request answers nothing. The stand-in
// records what it is given (evaluated scripts, function requests,
// callback names) so that the glue offered and the calls made can be
// seen. Player thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ScriptHost {
 public:
  // The host's answer to a function request (XML text); none here.
  [[nodiscard]] std::optional<std::string> hostCallFunction(const std::string& request);
  // The host's answer to a script; none here.
  [[nodiscard]] std::optional<std::string> hostEvaluateScript(const std::string& script);
  // Content registered a function under the name for the host to call.
  void hostAddCallback(const std::string& name);

  // The records keep the first kMaxRecorded entries each: content calling
  // out in a loop must not grow them without end.
  static constexpr std::size_t kMaxRecorded = 256;
  std::vector<std::string> functionRequests;
  std::vector<std::string> evaluatedScripts;
  std::vector<std::string> callbackNames;
};
