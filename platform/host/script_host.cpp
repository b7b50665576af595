// platform/host/script_host.cpp
#include "platform/host/script_host.h"

namespace {
void record(std::vector<std::string>& list, const std::string& text) {
  if (list.size() < ScriptHost::kMaxRecorded) list.push_back(text);
}
}  // namespace

std::optional<std::string> ScriptHost::hostCallFunction(const std::string& request) {
  record(functionRequests, request);
  return std::nullopt;
}

std::optional<std::string> ScriptHost::hostEvaluateScript(const std::string& script) {
  record(evaluatedScripts, script);
  return std::nullopt;
}

void ScriptHost::hostAddCallback(const std::string& name) { record(callbackNames, name); }
