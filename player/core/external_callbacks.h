// player/core/external_callbacks.h: the external interface's host
// operations that both script models share, and the player's list of the
// functions scripts registered for the host to call. The list (head and
// replaced entries) lives in the player's external-interface state; a
// replaced callback waits on the replaced list until the list is cleared,
// an older-model callback leaves with the timeline that registered it.
// The host is the player's ScriptHost, which on this platform answers
// nothing. Player thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gc/gc_roots.h"
#include "player/core/player_script_core.h"

class CorePlayer;
class ScriptObjectBase;
class ScriptSecurityContext;
class ScriptThread;

// A function registered under a name for the host to call. A root of the
// player's collector, so the function it holds stays reachable.
class ExternalCallback : public Vxgc::GCRoot {
 public:
  ExternalCallback(CorePlayer* player, std::string name, ScriptSecurityContext* context, ScriptObjectBase* function);
  ~ExternalCallback() override;
  ExternalCallback(const ExternalCallback&) = delete;
  ExternalCallback& operator=(const ExternalCallback&) = delete;

  // The host calls the function with a request; the answer is the
  // function's result as text.
  virtual std::string call(const std::string& request) = 0;
  // A callback of the newer script model (never removed with a timeline).
  [[nodiscard]] virtual bool isAS3() const { return false; }
  // The older model's registering timeline; null for the newer model.
  [[nodiscard]] virtual ScriptThread* owner() const { return nullptr; }

  CorePlayer* m_player;
  std::string m_name;
  ScriptSecurityContext* m_context;
  ScriptObjectBase* m_function;  // counted
  ExternalCallback* m_next = nullptr;
};

// The list operations over the player's external-interface state.
class ExternalCallbackList {
 public:
  explicit ExternalCallbackList(PlayerScriptCore::ExternalInterfaceGlobalData& state) : m_state(state) {}
  void push(ExternalCallback* callback);
  // The new callback takes the old one's place; the old one goes to the
  // replaced list. Nothing when the old one is not listed.
  void replace(ExternalCallback* old, ExternalCallback* replacement);
  // Destroys the older model's callbacks the timeline registered.
  void removeOwnedBy(ScriptThread* owner);
  [[nodiscard]] ExternalCallback* popFront();
  // Destroys every callback, listed and replaced.
  void clear();
  // The first listed callback of the name (exact bytes), or null.
  [[nodiscard]] ExternalCallback* find(const std::string& name) const;
  [[nodiscard]] ExternalCallback* head() const { return m_state.m_head; }
  [[nodiscard]] ExternalCallback* replaced() const { return m_state.m_replaced; }

 private:
  PlayerScriptCore::ExternalInterfaceGlobalData& m_state;
};

// Whether content of a context may script the host; each script model
// brings its own rule.
class OutboundScriptingSecurityChecker {
 public:
  virtual ~OutboundScriptingSecurityChecker() = default;
  [[nodiscard]] virtual bool canScriptOut(CorePlayer& player, ScriptSecurityContext* context) = 0;
};

// The host's answer to a function request or a script; none for empty
// text, for a context the checker refuses, and whenever the host answers
// nothing (always, on this platform).
[[nodiscard]] std::optional<std::string> externalCallOut(CorePlayer& player, ScriptSecurityContext* context,
                                                         const std::string& request,
                                                         OutboundScriptingSecurityChecker& checker);
[[nodiscard]] std::optional<std::string> externalEvaluate(CorePlayer& player, ScriptSecurityContext* context,
                                                          const std::string& script,
                                                          OutboundScriptingSecurityChecker& checker);
// Offers the value-encoding glue script to the host once per player.
void externalInstallGlue(CorePlayer& player, ScriptSecurityContext* context, OutboundScriptingSecurityChecker& checker);
// The glue script the host is offered.
[[nodiscard]] const std::string& externalGlueScript();

enum class AddCallbackResult { kAdded, kRefused };
// Registers the callback (ownership passes in every case): first of its
// name at the front, else in place of the old one when its context may
// access the old one's; refused (the callback destroyed) otherwise. When
// refused, refusedOwnerURL (may be null) gets the old callback's context
// URL, for the newer model's error. The host hears every added name.
AddCallbackResult addExternalCallback(CorePlayer& player, ExternalCallback* callback, std::string* refusedOwnerURL);
// The id under which the host page knows the player: none on this platform.
[[nodiscard]] std::optional<std::string> externalHostObjectID(CorePlayer& player);
