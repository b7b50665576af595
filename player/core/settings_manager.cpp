// player/core/settings_manager.cpp: the settings table, its defaults and the
// frame every lookup and store runs in.
#include "player/core/settings_manager.h"

#include <cmath>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/script_stack.h"
#include "player/core/script_value_basics.h"
#include "player/core/string_rep16.h"

namespace {

// What every lookup and store is bracketed by: the timer-running byte is set
// for the duration (settings code may run script through setters), and
// whatever the script stack gained meanwhile is cut off again.
class SettingsFrame {
 public:
  // The initialisers save the flag and the stack depth before the body overwrites the flag.
  explicit SettingsFrame(CorePlayer& player)
      : m_player(player), m_timerRunning(player.m_timerRunning), m_stackCount(player.stack().count()) {
    player.m_timerRunning = true;
  }
  ~SettingsFrame() {
    // Restores the saved value, not false: when script run by a setting reaches the settings
    // again, the inner frame must leave the flag set for the outer one.
    m_player.m_timerRunning = m_timerRunning;
    // Entered with 5 values and left with 8, the stack is popped three times; a stack that has
    // shrunk is left alone.
    ActionScriptStack& stack = m_player.stack();
    while (stack.count() > m_stackCount) static_cast<void>(stack.pop());
  }
  // A copy would restore the flag and cut the stack a second time.
  SettingsFrame(const SettingsFrame&) = delete;
  SettingsFrame& operator=(const SettingsFrame&) = delete;

 private:
  CorePlayer& m_player;
  bool m_timerRunning;
  std::uint32_t m_stackCount;
};

}  // namespace

// ---- the cache ----

SettingsAccess::SettingsCache::~SettingsCache() { m_domains.release(); }

SettingsAccess::~SettingsAccess() {
  delete m_cache;
  m_cache = nullptr;
}

// Does nothing without a script model, so a later call tries again. Of the methods here only
// setGlobal calls it; get and set take the cache as they find it.
void SettingsAccess::ensureCache() {
  if (m_cache != nullptr || m_player->model() == nullptr) return;
  m_cache = new SettingsCache(m_player->collector());
  m_cache->m_domains.assignNewObject(*m_player);
}

// Null stands for no cache, no domain when create is false, or a failed allocation; callers treat
// them alike and give up quietly.
ScriptObjectBase* SettingsAccess::domainObject(const ScriptAtom& key, bool create) {
  if (m_cache == nullptr) return nullptr;
  ScriptObjectBase* domains = m_cache->m_domains.object();
  if (domains == nullptr) return nullptr;
  if (ScriptSlot* slot = domains->findSlot(key, true)) return slot->m_value.get().object();
  if (!create) return nullptr;
  ScriptAtom domain;
  domain.setNewObject(*m_player);
  if (domain.object() == nullptr) return nullptr;
  // The new object joins the tree before its bare pointer is returned, so it does not depend on
  // the local atom.
  static_cast<void>(domains->setMember(key, domain, 0));
  return domain.object();
}

void SettingsAccess::getDomainKey(ScriptSecurityContext* context, ScriptAtom& out) {
  const char* url = context != nullptr ? context->effectiveURL() : nullptr;
  UrlResolution parsed;
  parsed.resolve(url, nullptr, false);
  std::string domain;
  if (parsed.m_protocol == UrlResolution::kFile) {
    domain = "local";
  } else {
    // A std::string cannot be built from a null pointer, so missing URL text becomes an empty
    // string.
    domain = parsed.m_url.c_str() != nullptr ? parsed.m_url.c_str() : "";
    CorePlayer::urlToDomain(domain, context != nullptr && context->exactSettingsDomain());
  }
  // The key is interned, as domainObject expects.
  out = m_player->names().constant(domain.c_str());
}

ScriptAtom SettingsAccess::keyFor(ScriptSecurityContext* context) {
  if (context == nullptr) return m_player->names().constant("*");
  ScriptAtom key;
  getDomainKey(context, key);
  return key;
}

// ---- lookups and stores ----

ScriptAtom SettingsAccess::get(ScriptSecurityContext* context, const char* name) {
  // Declared first, so the frame is undone on each return path, the callout's included.
  SettingsFrame frame(*m_player);
  ScriptAtom result;
  if (context != nullptr && context->getSettingByCallout(name, result)) return result;
  const ScriptAtom key = keyFor(context);
  // A read passes false so that asking about an unknown domain leaves no empty object behind.
  ScriptObjectBase* domain = domainObject(key, false);
  if (domain == nullptr) return result;
  if (ScriptSlot* slot = domain->findSlot(m_player->names().constant(name), true)) result = slot->m_value.get();
  return result;
}

void SettingsAccess::set(ScriptSecurityContext* context, const char* name, const ScriptAtom& value, bool override) {
  SettingsFrame frame(*m_player);
  if (context != nullptr && context->setSettingByCallout(name, value, override)) return;
  ScriptObjectBase* domain = domainObject(keyFor(context), true);
  if (domain == nullptr) return;
  const ScriptAtom key = m_player->names().constant(name);
  // The lookup runs only without override. With gain stored as 80, the default of 50 finds the
  // slot and is dropped, while an overriding 50 replaces it.
  if (override || domain->findSlot(key, true) == nullptr) static_cast<void>(domain->setMember(key, value, 0));
}

void SettingsAccess::setGlobal(const char* name, const ScriptAtom& value, bool override) {
  // Must come first, because set drops the value when there is no cache.
  ensureCache();
  set(nullptr, name, value, override);
}

ScriptAtom SettingsAccess::getGlobal(const char* name) {
  // Runs on every global read, not just the first; names already present are kept, so a value
  // stored before the first read survives.
  initDefaults();
  return get(nullptr, name);
}

void SettingsAccess::initDefaults() {
  CorePlayer& player = *m_player;
  const std::int32_t version = player.getSwfVersion();
  // The three helpers store without override, which is what makes repeated calls harmless to
  // changed settings.
  auto number = [&](const char* name, double value) {
    ScriptAtom atom;
    atom.setDouble(value, player);
    setGlobal(name, atom, false);
  };
  auto boolean = [&](const char* name, bool value) { setGlobal(name, ScriptAtom(value), false); };
  auto text = [&](const char* name, const char* value) {
    ScriptAtom atom;
    atom.setString(player, value, version);
    setGlobal(name, atom, false);
  };
  number("gain", 50);
  boolean("echosuppression", false);
  text("defaultmicrophone", "");
  text("defaultcamera", "");
  number("defaultklimit", 100);
  boolean("defaultalways", false);
  boolean("crossdomainAllow", false);
  boolean("crossdomainAlways", false);
  number("secureCrossDomainCacheSize", -1);
  boolean("allowThirdPartyLSOAccess", true);
  // A fresh object on every call; kept only when the name is absent.
  ScriptAtom trusted;
  trusted.setNewObject(player);
  setGlobal("trustedPaths", trusted, false);
  boolean("safefullscreen", false);
  boolean("disallowP2PUplink", false);
  // Tested on each call, so these entries appear at the next global read after the debugger flag
  // is set.
  if (player.m_globals != nullptr && player.m_globals->m_debugger) {
    boolean("debuggerLocalhost", true);
    text("debuggerMachine", "");
    boolean("debuggerDontShow", true);
  }
}

// ---- the manager ----

bool SettingsManager::getBool(const char* name) { return scriptAtomBooleanValue(m_access.getGlobal(name)); }

std::int32_t SettingsManager::getInt(const char* name) {
  // Unwrapped first, so that a wrapped integer is recognised by its kind.
  const ScriptAtom value = m_access.getGlobal(name).unwrapped();
  if (value.kind() == ScriptAtom::kInt) return value.intValue();
  // A stored number of -1 becomes 4294967295 and reads as -1 again after the cast; an absent
  // setting goes through NaN to 0.
  return std::int32_t(doubleToUInt32(scriptAtomNumberValue(value)));
}

// Stores without entering the defaults; when they are entered later, they find the name taken and
// leave it.
void SettingsManager::set(const char* name, const ScriptAtom& value) { m_access.setGlobal(name, value, true); }

void SettingsManager::setNumber(const char* name, double value) {
  ScriptAtom atom;
  atom.setDouble(value, *m_player);
  m_access.setGlobal(name, atom, true);
}
