// player/swf/movie_assets.cpp: export and import of assets, font lookups
// across movies, outline fonts and the EnableDebugger2 tag.
#include "player/swf/movie_assets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "player/swf/action_list.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"

namespace {

// Lookups across movies follow chains of importers, children and parents;
// a chain this deep is a loop.
constexpr int kMaxMovieHops = 32;
// The wait of a movie whose source has no level.
constexpr std::int32_t kNoImportLevel = 0x7FFFFFFF;

// The styles tried after the one asked for (regular, bold, italic, bold
// italic), in order.
constexpr std::uint8_t kStyleVariants[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {0, 1, 2}};
constexpr const char* kStyleWords[4] = {"regular", "bold", "italic", "boldItalic"};

bool isFont(const SCharacter* c) { return c != nullptr && c->type == kCharFont; }

// An exported name's character: the export table keeps the movie's own
// record, which may be an import placeholder itself.
SCharacter* exportedCharacter(const ScriptPlayer& movie, const std::string& name) {
  auto it = movie.m_exports.find(name);
  return it != movie.m_exports.end() ? CharacterDictionary::follow(it->second) : nullptr;
}

SCharacter* findFontIn(ScriptPlayer& movie, const std::string& name, int depth) {
  if (depth > kMaxMovieHops) return nullptr;
  if (SCharacter* c = exportedCharacter(movie, name); isFont(c)) return c;
  if (auto it = movie.m_importedNames.find(name); it != movie.m_importedNames.end()) {
    SCharacter* c = movie.findCharacter(it->second);
    if (isFont(c)) return c;
  }
  if (movie.swfVersion() >= 6) {
    for (ScriptPlayerHandle* source : movie.m_importSources) {
      if (source->player == nullptr) continue;
      if (SCharacter* c = findFontIn(*source->player, name, depth + 1)) return c;
    }
  }
  if (ScriptPlayer* parent = movie.host().parentMovie(movie)) return findFontIn(*parent, name, depth + 1);
  return nullptr;
}

SCharacter* findFontByStyleIn(ScriptPlayer& movie, const std::string& name, std::uint32_t style, bool outline,
                              bool tryVariants, int depth) {
  if (depth > kMaxMovieHops) return nullptr;
  const auto& table = outline ? movie.m_outlineFontNames : movie.m_fontNames;
  if (auto it = table.find(fontNameKey(style, name)); it != table.end()) return it->second;
  if (tryVariants && movie.swfVersion() >= 9) {
    for (std::uint8_t variant : kStyleVariants[style & 3]) {
      const std::uint32_t other = (style & ~3u) | variant;
      if (auto it = table.find(fontNameKey(other, name)); it != table.end()) return it->second;
    }
  }
  for (ScriptPlayer* child : movie.host().childMovies(movie)) {
    if (child == nullptr || child == &movie) continue;
    if (SCharacter* c = findFontByStyleIn(*child, name, style, outline, tryVariants, depth + 1)) return c;
  }
  if (movie.m_isActionScript3) {
    const std::string className = name + " " + kStyleWords[style & 3];
    SCharacter* c = movie.host().characterForClassName(movie, className.c_str());
    if (isFont(c)) return c;
  }
  return nullptr;
}

// The kept import tag's body, read again: the URL, the reserved word of
// ImportAssets2, the count; the reader then stands at the first pair.
bool readImportHeader(ScriptPlayer& movie, SParser& r, std::uint16_t& count) {
  r.attach(movie.m_data, movie.m_importTagPos, movie.m_importTagEnd, movie.m_bytesLoaded);
  r.m_tagEnd = movie.m_importTagEnd;
  if (r.getTagString() == nullptr) return false;
  // The two reserved bytes belong to ImportAssets2 only.
  if (movie.m_importTagCode == swftag::kImportAssets2) r.m_pos += 2;
  count = r.getWordChecked();
  return !r.m_error;
}

// Queues the actions of every DoInitAction tag of the movie on the
// player's init list, so the exported sprites are initialised before an
// importer uses them.
void queueInitActionsOf(ScriptPlayer& source) {
  SParser scan;
  scan.attach(source.m_data, source.m_timelineStart, source.m_bytesLoaded, source.m_bytesLoaded);
  for (;;) {
    const std::int32_t code = scan.getTag(source.m_bytesLoaded);
    if (code < 0) return;
    if (code == swftag::kEnd) return;
    if (code == swftag::kDoInitAction && scan.bytesLeftInTag() > 2) {
      const std::int32_t at = scan.m_pos + 2;  // past the sprite id
      source.host().queueTimelineActions(0, source, source.m_data + at, at + source.m_scriptOffset, -1,
                                         ActionEntry::kUnbounded);
    }
    scan.m_pos = scan.m_tagEnd;
  }
}

void addHandle(std::vector<ScriptPlayerHandle*>& list, ScriptPlayer& movie) {
  ScriptPlayerHandle* handle = movie.getHandle();
  for (ScriptPlayerHandle* h : list)
    if (h == handle) return;
  handle->addRef();
  list.push_back(handle);
}

}  // namespace

SCharacter* findFont(ScriptPlayer& movie, const std::string& name) { return findFontIn(movie, name, 0); }

SCharacter* findFontByStyle(ScriptPlayer& movie, const std::string& name, std::uint32_t style, bool outline,
                            bool tryVariants) {
  return findFontByStyleIn(movie, name, style, outline, tryVariants, 0);
}

SCharacter* findFontInMovies(ScriptPlayer* first, ScriptPlayer* second, const std::string& name, std::uint32_t style,
                             bool outline) {
  for (ScriptPlayer* movie : {first, second}) {
    if (movie == nullptr) continue;
    if (SCharacter* c = findFontByStyle(*movie, name, style, outline, true)) return c;
  }
  return nullptr;
}

void handleExportAssets(ScriptThread& t) {
  ScriptPlayer& movie = *t.m_player;
  const std::uint16_t count = t.getWordChecked();
  for (std::uint32_t i = 0; i < count && !t.m_error; ++i) {
    const std::uint16_t id = t.getWordChecked();
    const char* name = t.getTagString();
    if (t.m_error || name == nullptr) {
      t.m_error = true;
      return;
    }
    // The movie's own record: an exported import stays a placeholder, so
    // that it follows its source's life.
    SCharacter* c = movie.dictionary().findOwn(id);
    if (CharacterDictionary::follow(c) == nullptr) continue;
    auto [it, added] = movie.m_exports.try_emplace(name, c);
    if (!added && it->second != c) {
      movie.m_exportNames.erase(it->second);  // the name moves to this character
      it->second = c;
    }
    movie.m_exportNames[c] = name;
  }
}

void handleImportAssets(ScriptThread& t) {
  ScriptPlayer& movie = *t.m_player;
  const std::int32_t body = t.m_pos;
  const char* url = t.getTagString();
  if (url == nullptr) {
    t.m_error = true;
    return;
  }
  if (*url == '\0' || !t.host().allowImportUrl(movie, url)) return;
  movie.m_importTagCode = t.m_tagCode;
  movie.m_importTagPos = body;
  movie.m_importTagEnd = t.m_tagEnd;
  ScriptPlayer* source = t.host().findMovieByUrl(url);
  if (source == &movie) source = nullptr;
  if (source != nullptr && source->isReady()) {
    movie.resolveImportSource(*source);
  } else if (source != nullptr) {
    movie.m_importWaitLevel = source->m_level;
  } else {
    movie.m_importWaitLevel = t.host().loadImportSource(movie, url);
    // No level means no source ever: the movie waits on a level that never
    // answers, as it would for a load that never ends.
    if (movie.m_importWaitLevel < 0) movie.m_importWaitLevel = kNoImportLevel;
  }
  if (movie.m_importWaitLevel != -1) t.host().holdQueuedActions(t);
}

void handleDefineFont4(ScriptThread& t) {
  ScriptPlayer& movie = *t.m_player;
  const std::uint16_t id = t.getWordChecked();
  const std::uint8_t flags = t.getByteChecked();
  const char* name = t.getTagString();
  if (t.m_error || name == nullptr) {
    t.host().flagCorruptContent();
    return;
  }
  SCharacter* c = movie.createCharacter(id);
  if (c == nullptr) return;
  const std::uint8_t* data = t.atPos();
  const std::int32_t length = t.bytesLeftInTag();
  if (FontEngineClient* engine = t.host().fontEngine()) {
    c->initOutlineFont(*engine, data, length);
  } else {
    // Without an engine now the record still names its data; the engine
    // objects are made when one is there.
    c->type = kCharFont;
    c->tagCode = SCharacter::kOutlineFontTag;
    c->data = data;
    c->dataLength = length;
  }
  movie.m_outlineFontNames.emplace(fontNameKey(flags & 3u, name), c);
}

void handleEnableDebugger2(ScriptThread& t) {
  t.m_pos += 2;  // reserved
  // The password digest: content cannot open a debugger session in this
  // player, so nothing more is done with it.
  static_cast<void>(t.getTagString());
}

// ---- ScriptPlayer: asset imports ----

bool ScriptPlayer::isReady() const {
  return m_status == 0 && m_headerParsed && isComplete() &&
         ((m_flags & kEnded) != 0 || m_currentFrame >= m_frameCount - 1);
}

bool ScriptPlayer::resolveImportWait() {
  if (m_importWaitLevel == -1) return true;
  if (m_importDecisionPending) return false;
  ScriptPlayer* source = host().movieAtLevel(m_importWaitLevel);
  if (source == nullptr || source == this || !source->isReady()) return false;
  resolveImportSource(*source);
  if (m_importWaitLevel == -1 && m_levelMovie) parseToFrame(m_frameCount);
  return m_importWaitLevel == -1;
}

void ScriptPlayer::resolveImportSource(ScriptPlayer& source) {
  if (host().sameSecurityIdentity(*this, source)) {
    completeImports(source, true);
    return;
  }
  // The movie waits for the answer as it waits for a source: tags placing
  // the imported characters must not be read before they exist.
  m_importDecisionPending = true;
  if (m_importWaitLevel == -1) m_importWaitLevel = source.m_level >= 0 ? source.m_level : kNoImportLevel;
  host().requestImportAccess(*this, source);
}

void ScriptPlayer::importAccessDecided(ScriptPlayer& source, bool allowed) {
  m_importDecisionPending = false;
  completeImports(source, allowed);
}

void ScriptPlayer::completeImports(ScriptPlayer& source, bool allowed) {
  m_importWaitLevel = -1;
  if (!allowed) {
    host().reportImportRefused(*this, source);
  } else {
    SParser r;
    std::uint16_t count = 0;
    if (!readImportHeader(*this, r, count)) {
      host().flagCorruptContent();
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t id = r.getWordChecked();
        const char* name = r.getTagString();
        if (r.m_error || name == nullptr) {
          host().flagCorruptContent();
          break;
        }
        if (m_dictionary.findOwn(id) != nullptr) continue;
        auto exported = source.m_exports.find(name);
        if (exported == source.m_exports.end()) continue;
        // The target is the source's own record: when the source goes, its
        // records are dropped from this movie's placeholders.
        SCharacter* placeholder = createCharacter(id);
        placeholder->type = kCharImport;
        placeholder->typeData.importTarget = exported->second;
        m_importedNames[name] = id;
      }
      if (swfVersion() >= 6 && !source.m_initActionsServed) {
        source.m_initActionsServed = true;
        queueInitActionsOf(source);
      }
      addHandle(m_importSources, source);
      addHandle(source.m_importers, *this);
    }
  }
  host().releaseHeldActions(*this);
}

void ScriptPlayer::dropImportsFrom(const ScriptPlayer& source) {
  m_dictionary.dropImportTargetsOf(&source);
  auto gone = [&](ScriptPlayerHandle* h) {
    if (h->player != &source) return false;
    h->release();
    return true;
  };
  std::erase_if(m_importSources, gone);
}

void ScriptPlayer::leaveImports() {
  for (ScriptPlayerHandle* importer : m_importers) {
    if (importer->player != nullptr && importer->player != this) importer->player->dropImportsFrom(*this);
    importer->release();
  }
  m_importers.clear();
  for (ScriptPlayerHandle* source : m_importSources) source->release();
  m_importSources.clear();
  m_importWaitLevel = -1;
  m_importDecisionPending = false;
  m_initActionsServed = false;
}
