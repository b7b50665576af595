// platform/host/script_host.h: ScriptHost, the stand-in for the page or
// application that would host the player and let content script it. The
// player has no such host: without a container every request answers
// nothing. A container (HostContainer) can be attached to drive the
// external interface from outside, as a page would: it answers requests
// and scripts and may call the functions content registered through the
// player's callback list. The stand-in records what it is given
// (evaluated scripts, function requests, callback names) so that the glue
// offered and the calls made can be seen. Player thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A container hosting the player: it answers what content sends it.
class HostContainer {
 public:
  virtual ~HostContainer() = default;
  [[nodiscard]] virtual std::optional<std::string> callFunction(const std::string& request) = 0;
  [[nodiscard]] virtual std::optional<std::string> evaluateScript(const std::string& script) = 0;
  // The id under which the container knows the player; none by default.
  [[nodiscard]] virtual std::optional<std::string> objectID() { return std::nullopt; }
};

class ScriptHost {
 public:
  // The container is not owned; null detaches it.
  void attachContainer(HostContainer* container) { m_container = container; }
  [[nodiscard]] bool hasContainer() const { return m_container != nullptr; }
  [[nodiscard]] std::optional<std::string> hostObjectID() const {
    return m_container != nullptr ? m_container->objectID() : std::nullopt;
  }

  // The host's answer to a function request (XML text); none without a
  // container.
  [[nodiscard]] std::optional<std::string> hostCallFunction(const std::string& request);
  // The host's answer to a script; none without a container.
  [[nodiscard]] std::optional<std::string> hostEvaluateScript(const std::string& script);
  // Content registered a function under the name for the host to call.
  void hostAddCallback(const std::string& name);

  // The records keep the first kMaxRecorded entries each: content calling
  // out in a loop must not grow them without end.
  static constexpr std::size_t kMaxRecorded = 256;
  std::vector<std::string> functionRequests;
  std::vector<std::string> evaluatedScripts;
  std::vector<std::string> callbackNames;

 private:
  HostContainer* m_container = nullptr;
};
