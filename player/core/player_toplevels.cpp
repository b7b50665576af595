// player/core/player_toplevels.cpp: the toplevel, domains and class library of
// each security domain, the Stage, and the application objects the host asks
// for. All movies of one security domain share one toplevel; the domain
// keeps it and the content environment of its movies.
#include <cassert>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/pool_object.h"

namespace zemplar {

namespace {

// Marks the player library's scripts as running for a scope (the profiler
// ignores what happens then).
class PlayerScriptsRunningScope {
 public:
  // The destructor stores false, not the earlier value, so scopes over the same flag must not be
  // nested: the inner one would end the outer one's marking.
  explicit PlayerScriptsRunningScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~PlayerScriptsRunningScope() { m_flag = false; }
  PlayerScriptsRunningScope(const PlayerScriptsRunningScope&) = delete;
  PlayerScriptsRunningScope& operator=(const PlayerScriptsRunningScope&) = delete;

 private:
  bool& m_flag;
};

}  // namespace

// The first call for a security domain builds the environments, the toplevel and the library
// scripts; later calls reuse what the domain keeps. The work is done for the movie's script owner,
// not for the movie itself, which only supplies the Stage's character.
PlayerToplevel* PlayerDudCore::createToplevel(ScriptMovie* movie) {
  ScriptMovie* owner = movie->scriptOwner();
  ScriptDomain* domain = owner->scriptDomain();
  assert(domain != nullptr && "every security context has a security domain");
  ScriptSecurityContext* securityContext = owner->scriptSecurityContext();
  Vxgc::GC* gc = getGC();
  if (domain->toplevel() == nullptr) {
    PoolObject* pool = owner->cachedPlayerPool();
    if (pool == nullptr) {
      pool = m_playerPool;
      owner->setCachedPlayerPool(pool);
    }
    auto* globals = new (gc) DomainEnv(this, pool->domain(), nullptr);
    auto* contentDomain = new (gc) Domain(this, pool->domain());
    // Content gets its own domain below the pool's, with the player globals as the base
    // environment, so its definitions stay apart from the library's.
    auto* contentEnv = new (gc) DomainEnv(this, contentDomain, globals);
    auto* context = new (gc) PlayerCodeContext(owner, securityContext, globals);
    // The builtin entry script runs into the player globals, which makes the
    // toplevel (createToplevel(AbcEnv*)) on the way.
    Toplevel* made = nullptr;
    ScriptEnv* builtinMain = prepareAbcScripts(abc().builtinPool, globals, made, nullptr);
    static_cast<void>(builtinMain->globalInitialized());
    auto* toplevel = static_cast<PlayerToplevel*>(made);
    // From here class ids resolve against the owner's cached pool; otherwise getPlayerPool would
    // fall back to the core's.
    toplevel->setPlayerPool(pool);
    toplevel->setOwnCodeContext(context);
    contentEnv->setToplevel(toplevel);
    // From now on domain->toplevel() is not null, so another movie of this domain skips this
    // block. The core stored here is also what lets the domain's destructor call
    // forgetScriptDomain.
    domain->setScriptReferences(this, toplevel, contentEnv);
    m_scriptDomains.push_back(domain);
    owner->setContentEnv(contentEnv);
    toplevel->setOwnerScriptPlayer(owner);
    {
      // The inner block ends the marking before the Stage is constructed.
      const PlayerScriptsRunningScope running(m_playerScriptsRunning);
      static_cast<void>(prepareAbcScripts(pool, globals, made, context));
    }
    // A privileged domain's first toplevel brings no Stage with it here; m_stage stays null for a
    // later call to fill.
    if (m_stage == nullptr && !domain->isPrivileged()) {
      auto* stageContext = new (gc) PlayerCodeContext(owner, securityContext, globals);
      m_stage = createStage(toplevel, stageContext, movie);
    }
  }
  PlayerToplevel* toplevel = domain->toplevel();
  // The owner that built the domain's toplevel had its environment set above, so this runs for a
  // further owner that joins an existing domain.
  if (owner->contentEnv() == nullptr) {
    owner->setContentEnv(domain->contentEnv());
    if (m_stage == nullptr) {
      // The content environment was built with the player globals as its base, so base() gives
      // this context the same kind of environment as the first path uses.
      auto* stageContext = new (gc) PlayerCodeContext(owner, securityContext, domain->contentEnv()->base());
      m_stage = createStage(toplevel, stageContext, movie);
    }
  }
  return toplevel;
}

ScriptObject* PlayerDudCore::createStage(PlayerToplevel* toplevel, PlayerCodeContext* context, ScriptMovie* movie) {
  ClassClosure* stageClass = toplevel->findPlayerClass(kStageClass);
  // While the class is a placeholder there is no Stage; m_stage then stays null, and a later
  // createToplevel may try again.
  if (stageClass == nullptr) return nullptr;
  // Natives reached from the constructor may ask for the running code's context, which raises
  // SecurityError 2000 when there is none.
  const CodeContextFrame frame(this, context);
  // Set before the construction below, so code the constructor reaches already finds it.
  m_stageCharacter = movie->stageCharacter();
  ScriptObject* stage = constructInternal<"">(toplevel, stageClass->toAtom());
  if (stage != nullptr) movie->bindStage(stage);
  return stage;
}

ScriptObject* PlayerDudCore::getNetworkInfo(PlayerToplevel* toplevel) {
  // Made once and then shared, whichever toplevel asks. A null toplevel gets what exists so far,
  // which may be null.
  if (m_networkInfo != nullptr || toplevel == nullptr) return m_networkInfo;
  ClassClosure* networkInfoClass = toplevel->findPlayerClass(kNetworkInfoClass);
  if (networkInfoClass == nullptr) return nullptr;
  m_networkInfo = constructInternal<"">(toplevel, networkInfoClass->toAtom());
  return m_networkInfo;
}

ScriptObject* PlayerDudCore::getLoginCredentials(PlayerToplevel* toplevel) {
  if (m_loginCredentials != nullptr || toplevel == nullptr) return m_loginCredentials;
  m_loginCredentials = toplevel->constructWithFormat<"">(toplevel->objectClass());
  return m_loginCredentials;
}

void PlayerDudCore::createNativeApplication(PlayerToplevel* toplevel, String* runtimeVersion,
                                            std::int32_t runtimePatch) {
  // The host calls this with no script of the toplevel necessarily running, so the toplevel's own
  // context stands in as the running code's.
  const CodeContextFrame frame(this, toplevel->ownCodeContext());
  ClassClosure* applicationClass = toplevel->findPlayerClass(kNativeApplicationClass);
  // Without a declared class the version fields keep their earlier values too.
  if (applicationClass == nullptr) return;
  m_nativeApplication = constructInternal<"">(toplevel, applicationClass->toAtom());
  m_runtimeVersion = runtimeVersion;
  m_runtimePatch = runtimePatch;
}

void PlayerDudCore::initHostObjects(PlayerToplevel* toplevel, PlayerCodeContext* context) {
  const CodeContextFrame frame(this, context);
  m_applicationData = toplevel->constructWithFormat<"">(toplevel->objectClass());
  // Makes the class ahead of its first use. The result can be dropped because getPlayerClass
  // stores it in the class table, and a placeholder just gives null.
  if (toplevel->cachedPlayerClass(kClipboardClass) == nullptr)
    static_cast<void>(toplevel->findPlayerClass(kClipboardClass));
}

}  // namespace zemplar
