// player/core/external_callbacks.h: the external interface's host
// operations that both script models share, and the player's list of the
// functions scripts registered for the host to call. The list (head and
// replaced entries) lives in the player's external-interface state. A
// callback leaves the list when it is replaced, when (older model) the
// timeline that registered it goes, or when the list is cleared; it is
// freed at once unless a call of it is running, in which case it waits on
// the replaced list until its last running call returns.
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
  // function's result as text. The callback stays alive through the call
  // even when script replaces or removes it meanwhile; it is freed when
  // the call returns if it left the list.
  std::string call(const std::string& request);
  // A callback of the newer script model (never removed with a timeline).
  [[nodiscard]] virtual bool isAS3() const { return false; }
  // The older model's registering timeline; null for the newer model.
  [[nodiscard]] virtual ScriptThread* owner() const { return nullptr; }

  // Where the callback is: in the registered list, on the replaced list
  // waiting for its running calls, or in no list (the list was cleared
  // while it ran).
  enum class Place : std::uint8_t { kListed, kRetired, kDetached };
  [[nodiscard]] bool isRunning() const { return m_running != 0; }

  CorePlayer* m_player;
  std::string m_name;
  ScriptSecurityContext* m_context;
  ScriptObjectBase* m_function;  // counted
  ExternalCallback* m_next = nullptr;
  Place m_place = Place::kListed;

 protected:
  // The model's call of the function.
  virtual std::string invoke(const std::string& request) = 0;

 private:
  // Ends one running call; frees the callback when it was the last and the
  // callback left the list.
  void endCall();

  std::uint32_t m_running = 0;  // calls in progress, nested ones included
};

// The list operations over the player's external-interface state.
class ExternalCallbackList {
 public:
  explicit ExternalCallbackList(PlayerScriptCore::ExternalInterfaceGlobalData& state) : m_state(state) {}
  void push(ExternalCallback* callback);
  // The new callback takes the old one's place; the old one is retired.
  // Nothing when the old one is not listed.
  void replace(ExternalCallback* old, ExternalCallback* replacement);
  // Retires the older model's callbacks the timeline registered.
  void removeOwnedBy(ScriptThread* owner);
  [[nodiscard]] ExternalCallback* popFront();
  // Destroys every callback, listed and replaced; a running one leaves
  // every list and is destroyed when its call returns.
  void clear();
  // Frees a callback taken out of the registered list, or, while a call of
  // it runs, keeps it on the replaced list until the call returns.
  void retire(ExternalCallback* callback);
  // Frees a retired callback whose last call returned.
  void finishRetired(ExternalCallback* callback);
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
