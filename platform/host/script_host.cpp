// platform/host/script_host.cpp
#include "platform/host/script_host.h"

namespace {
// Passes requests and scripts to the attached container and keeps a capped record of them and of
// callback names. Recording comes first, so calls made without a container are noted too; past the
// cap, calls are still forwarded but no longer recorded.
void record(std::vector<std::string>& list, const std::string& text) {
  if (list.size() < ScriptHost::kMaxRecorded) list.push_back(text);
}
}  // namespace

std::optional<std::string> ScriptHost::hostCallFunction(const std::string& request) {
  record(functionRequests, request);
  return m_container != nullptr ? m_container->callFunction(request) : std::nullopt;
}

std::optional<std::string> ScriptHost::hostEvaluateScript(const std::string& script) {
  record(evaluatedScripts, script);
  return m_container != nullptr ? m_container->evaluateScript(script) : std::nullopt;
}

void ScriptHost::hostAddCallback(const std::string& name) { record(callbackNames, name); }
