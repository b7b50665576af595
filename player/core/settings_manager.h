// player/core/settings_manager.h: the player's settings cache. Settings live
// in a tree of plain objects of the older script model: one object per
// settings domain ("*" is the global domain, else "local" or a reduced host),
// one property per setting. The global defaults are filled in on the first
// global read; a name once present stays, and only an overriding store
// changes it. Nothing is read from or written to disk: the table starts empty
// with each player and dies with it. A player without the older script model
// has no table: every read answers undefined and every store is dropped.
// Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "player/core/script_atom.h"

class CorePlayer;
class ScriptSecurityContext;

class SettingsAccess {
 public:
  // The root that keeps the domains object alive: one counted reference.
  class SettingsCache : public Vxgc::GCRoot {
   public:
    explicit SettingsCache(Vxgc::GC* gc) : Vxgc::GCRoot(gc) {}
    // Drops the reference to the domains object.
    ~SettingsCache() override;
    ScriptAtom m_domains;
  };

  explicit SettingsAccess(CorePlayer* player) : m_player(player) {}
  ~SettingsAccess();
  SettingsAccess(const SettingsAccess&) = delete;
  SettingsAccess& operator=(const SettingsAccess&) = delete;

  // The defaults, then the global value (undefined when absent).
  ScriptAtom getGlobal(const char* name);
  // The stored value (a copy, no reference added), or undefined. With a
  // context its decision callout may answer instead, else its domain is read.
  ScriptAtom get(ScriptSecurityContext* context, const char* name);
  // Without override an existing value is kept. With a context its decision
  // callout may take the store instead.
  void set(ScriptSecurityContext* context, const char* name, const ScriptAtom& value, bool override);
  void setGlobal(const char* name, const ScriptAtom& value, bool override);
  // Enters every default that is not yet present.
  void initDefaults();
  // Creates the cache and its empty domains object on first use.
  void ensureCache();
  // "local" for content from a file URL, else its URL reduced to its domain.
  void getDomainKey(ScriptSecurityContext* context, ScriptAtom& out);

  [[nodiscard]] SettingsCache* cache() const { return m_cache; }

 private:
  // The domain object of the key (an interned string), made on request.
  ScriptObjectBase* domainObject(const ScriptAtom& key, bool create);
  ScriptAtom keyFor(ScriptSecurityContext* context);

  CorePlayer* m_player;
  SettingsCache* m_cache = nullptr;
};

class SettingsManager {
 public:
  explicit SettingsManager(CorePlayer* player) : m_player(player), m_access(player) {}

  // The older model's ToBoolean of the global value; false when absent.
  [[nodiscard]] bool getBool(const char* name);
  // An integer value itself, any other value through ToNumber and ToUint32
  // read as signed; 0 when absent.
  [[nodiscard]] std::int32_t getInt(const char* name);
  // Stores with override.
  void set(const char* name, const ScriptAtom& value);
  void setNumber(const char* name, double value);

  [[nodiscard]] SettingsAccess& access() { return m_access; }

  // Secured broadcasts reach only objects whose context has its exact-domain
  // flag.
  bool m_secureBroadcasts = false;

 private:
  CorePlayer* m_player;
  SettingsAccess m_access;
};
