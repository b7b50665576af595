// player/core/core_player_levels.cpp: the names of movie levels ("_level3",
// "_sprax3") and the lookup of a level's root object by name. The movies
// themselves are the SWF player's (PlayerMovies).
#include <cstring>
#include <string>

#include "gc/system_alloc.h"

#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/string_rep16.h"

namespace {

// Both specializations return the text just after the "_sprax" or "_level" prefix, or null when
// neither matches, so a null result means the name is no level name at all.
template <typename Char>
const Char* skipLevelPrefix(const Char* name, bool caseSensitive);

template <>
const char* skipLevelPrefix(const char* name, bool caseSensitive) {
  for (const char* prefix : {"_sprax", "_level"}) {
    const char* rest = caseSensitive ? skipPrefix(name, prefix) : skipPrefixIgnoreCase(name, prefix);
    if (rest != nullptr) return rest;
  }
  return nullptr;
}

template <>
const char16_t* skipLevelPrefix(const char16_t* name, bool caseSensitive) {
  for (const char* prefix : {"_sprax", "_level"}) {
    const char16_t* rest = caseSensitive ? skipPrefixWide(name, prefix) : skipPrefixIgnoreCaseWide(name, prefix);
    if (rest != nullptr) return rest;
  }
  return nullptr;
}

// The rest of a strict level name: an optional '-', digits with at most
// one '.', and an optional '/' that ends the text.
template <typename Char>
bool isStrictLevelNumber(const Char* rest) {
  if (*rest == '-') ++rest;
  bool seenDot = false;
  for (; *rest != 0; ++rest) {
    if (*rest >= '0' && *rest <= '9') continue;
    if (*rest == '.' && !seenDot) {
      seenDot = true;
      continue;
    }
    // The first other character ends the scan, and the text passes only if it is a '/' followed by
    // the terminator: "3/" and "3.5" pass, while "3/a" and "3.1.2" fail.
    return *rest == '/' && rest[1] == 0;
  }
  return true;
}

// These overloads let the template below choose the parser by character width.
std::int32_t parseLevelNumber(const char* rest) { return parseDecimalInt(rest); }
std::int32_t parseLevelNumber(const char16_t* rest) { return parseDecimalIntWide(rest); }

// Returns -1 for anything that is not a level name. The prefix is required in both modes; lenient
// only skips the check of what follows, so "_level3abc" reaches the number parser.
template <typename Char>
std::int32_t levelNumberOf(const Char* name, bool lenient, bool caseSensitive) {
  if (name == nullptr) return -1;
  const Char* rest = skipLevelPrefix(name, caseSensitive);
  if (rest == nullptr) return -1;
  if (!lenient && !isStrictLevelNumber(rest)) return -1;
  return parseLevelNumber(rest);
}

}  // namespace

// Case sensitivity comes from the active movie, so "_LEVEL3" may name a level under one movie and
// not under another.
std::int32_t CorePlayer::levelNumberFromName(const char* name, bool lenient) const {
  return levelNumberOf(name, lenient, activeMovieIsCaseSensitive());
}

std::int32_t CorePlayer::levelNumberFromName16(const char16_t* name, bool lenient) const {
  return levelNumberOf(name, lenient, activeMovieIsCaseSensitive());
}

std::int32_t CorePlayer::levelNumberFromAtom(const ScriptAtom& name, bool lenient) const {
  StringRep16* text = name.stringRep();
  if (text == nullptr) return -1;
  return levelNumberFromName16(text->getBuffer(), lenient);
}

void CorePlayer::appendLevelName(std::string& out, std::int32_t level) {
  if (level == kGlobalLevel) {
    out += "_global";
    return;
  }
  out += "_level";
  out += std::to_string(level);
}

// Returns 2 when the name is no level name or its number is negative, 0 when the level is refused,
// absent or has no object, and 1 on success. Only success writes to out.
std::int32_t CorePlayer::getLevelObject(const ScriptAtom& name, ScriptAtom& out) {
  const std::int32_t level = levelNumberFromAtom(name, false);
  if (level < 0) return 2;
  ScriptSecurityContext* context = m_currentSecurityContext != nullptr ? m_currentSecurityContext
                                   : m_secondSecurityContext != nullptr ? m_secondSecurityContext
                                                                         : m_activeMovieContext;
  // Levels above kHighestOpenLevel need an exempt context, so having no context at all also
  // refuses them.
  if (level > kHighestOpenLevel && !(context != nullptr && context->isExempt())) return 0;
  if (contextForbidsLevels(context)) return 0;
  ScriptThread* root = m_movies != nullptr ? m_movies->levelRoot(level) : nullptr;
  if (root == nullptr) return 0;
  ScriptObjectBase* object = model() != nullptr ? model()->clipObject(*this, root) : nullptr;
  if (object == nullptr) return 0;
  out.setObject(object);
  return 1;
}

namespace {

// The size includes the terminator. The copy comes from systemAlloc because resolveTargetPath
// releases paths with systemFree.
char* systemCopy(const std::string& text) {
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(text.size() + 1, 0));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

constexpr std::uint32_t kRequestNamesLoaderTarget = 0x40;

}  // namespace

// Display objects of this system never carry the flag that lets a newer
// clip read "/" as a path of its own, and no timeline asks for its own path
// in place of level 0: "/" always names level 0.
char* CorePlayer::resolveTargetPath(char* target, ScriptThread* thread, std::uint32_t* flags) {
  // Without flags nothing is resolved or freed. Otherwise the target may be freed and replaced, so
  // the caller must go on with the returned pointer only.
  if (flags == nullptr) return target;
  OlderScriptModel* older = model();
  // A null or empty target keeps the thread itself as the base, so the result is that thread's own
  // path.
  ScriptThread* base = thread;
  if (target != nullptr && *target != 0)
    base = older != nullptr ? older->resolveThreadPath(*this, thread, target) : nullptr;
  if (target != nullptr && levelNumberFromName(target, false) >= 0) {
    *flags &= ~kRequestNamesLoaderTarget;
    return target;
  }
  if (target != nullptr && std::strcmp(target, "/") == 0) {
    *flags &= ~kRequestNamesLoaderTarget;
    Vxgc::systemFree(target);
    return systemCopy("_level0");
  }
  // A path that resolves to no thread is consumed as well: the target is freed and null is
  // returned.
  if (base == nullptr) {
    if (target != nullptr) Vxgc::systemFree(target);
    return nullptr;
  }
  std::string path = getTargetPath(base, '/');
  if (path.empty()) return target;
  if (path == "/") {
    *flags &= ~kRequestNamesLoaderTarget;
    path = "_level0";
  } else if (levelNumberFromName(path.c_str(), false) >= 0) {
    *flags &= ~kRequestNamesLoaderTarget;
  }
  // The old target can go now because path holds its own text.
  if (target != nullptr) Vxgc::systemFree(target);
  return systemCopy(path);
}
