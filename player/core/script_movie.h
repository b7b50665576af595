// player/core/script_movie.h: what the scripting host keeps of a loaded movie
// and of a security domain. ScriptMovie is the script side of a movie
// (ScriptPlayer implements it in the SWF player above): its owning movie,
// security context, content environment, cached player pool and the
// toplevel it belongs to. ScriptDomain is the script side of one security
// domain (the network layer's domain record holds one): the toplevel and
// content environment all its movies share. Neither is collected; a domain
// is a root over its two references, and a movie or toplevel that goes away
// first unlinks itself from the other.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"

class SCharacter;
class ScriptSecurityContext;
namespace zemplar {
class DomainEnv;
class PlayerDudCore;
class PlayerToplevel;
class PoolObject;
class ScriptObject;
class SymbolClassTable;
}

// A movie's data block as the script buffers over its bytes share it (the
// SWF player's movie holds one share; SharedDataBlock in content_abc.h is
// the counted form). Dropping the last share frees the block.
class DataBlockShare {
 public:
  virtual ~DataBlockShare() = default;
  // Takes one more share for a script buffer.
  virtual void take() = 0;
  // Drops one share; the last frees the block (and may delete this).
  virtual void drop() = 0;
};

class ScriptDomain : public Vxgc::GCRoot {
 public:
  ScriptDomain(Vxgc::GC* gc, bool privileged);
  // Leaves the list of the core that filled it.
  ~ScriptDomain() override;

  // Privileged domains get a toplevel but never the core's stage.
  [[nodiscard]] bool isPrivileged() const { return m_privileged; }
  [[nodiscard]] zemplar::PlayerToplevel* toplevel() const { return m_toplevel; }
  [[nodiscard]] zemplar::DomainEnv* contentEnv() const { return m_contentEnv; }

  // The two script references, stored by the core's toplevel creation; the
  // core clears them when it is destroyed.
  void setScriptReferences(zemplar::PlayerDudCore* core, zemplar::PlayerToplevel* toplevel,
                           zemplar::DomainEnv* contentEnv);
  void clearScriptReferences();

 private:
  zemplar::PlayerToplevel* m_toplevel = nullptr;
  zemplar::DomainEnv* m_contentEnv = nullptr;
  zemplar::PlayerDudCore* m_core = nullptr;
  bool m_privileged;
};

class ScriptMovie {
 public:
  ScriptMovie() = default;
  // Leaves its toplevel's script-player list and its ownership.
  virtual ~ScriptMovie();
  ScriptMovie(const ScriptMovie&) = delete;
  ScriptMovie& operator=(const ScriptMovie&) = delete;

  // The movie whose content this movie belongs to (itself for a root load).
  [[nodiscard]] virtual ScriptMovie* scriptOwner() { return this; }
  [[nodiscard]] virtual ScriptSecurityContext* scriptSecurityContext() = 0;
  // The script side of the context's security domain (lookup kind 2).
  [[nodiscard]] virtual ScriptDomain* scriptDomain() = 0;
  [[nodiscard]] virtual std::int32_t scriptSwfVersion() { return 9; }
  // The root object of the movie's display list, which the new Stage binds
  // itself to while it is constructed (opaque here), and the binding of the
  // made Stage to that display list.
  [[nodiscard]] virtual void* stageCharacter() { return nullptr; }
  virtual void bindStage(zemplar::ScriptObject* stage) {}
  // The movie's URL (UTF-8), or null.
  [[nodiscard]] virtual const char* scriptURL() { return nullptr; }
  // The movie's data block as script buffers share it; null when its bytes
  // outlive every buffer anyway.
  [[nodiscard]] virtual DataBlockShare* dataBlockShare() { return nullptr; }
  // The type of one of the movie's characters (-1 unknown), and its
  // has-class flag (flag bit 1 of the character).
  [[nodiscard]] virtual std::int32_t characterType(const SCharacter* character) { return -1; }
  virtual void setCharacterClassBound(SCharacter* character, bool bound) {}
  // The character of the movie's root object, or null.
  [[nodiscard]] virtual SCharacter* rootCharacter() { return nullptr; }

  // ---- kept by the scripting host ----
  [[nodiscard]] zemplar::DomainEnv* contentEnv() const { return m_contentEnv; }
  void setContentEnv(zemplar::DomainEnv* env) { m_contentEnv = env; }
  [[nodiscard]] zemplar::PoolObject* cachedPlayerPool() const { return m_playerPool; }
  void setCachedPlayerPool(zemplar::PoolObject* pool) { m_playerPool = pool; }
  // The toplevel whose script-player list holds this movie, or null.
  [[nodiscard]] zemplar::PlayerToplevel* scriptToplevel() const { return m_toplevel; }
  // The movie's symbol-class table, made by createSymbolClassTable; deleted
  // with the movie.
  [[nodiscard]] zemplar::SymbolClassTable* symbolClassTable() const { return m_symbolClasses; }
  zemplar::SymbolClassTable* createSymbolClassTable(zemplar::PlayerToplevel* toplevel);

 private:
  friend class zemplar::PlayerToplevel;
  zemplar::DomainEnv* m_contentEnv = nullptr;
  zemplar::PoolObject* m_playerPool = nullptr;
  zemplar::PlayerToplevel* m_toplevel = nullptr;       // set by addScriptPlayer
  zemplar::PlayerToplevel* m_ownedToplevel = nullptr;  // the toplevel whose owner this is
  zemplar::SymbolClassTable* m_symbolClasses = nullptr;  // owned
};
