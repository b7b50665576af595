// older/natives/sound_natives.cpp
//
// Class 500, by method index:
//   0 pan get, 1 transform get, 2 volume get, 3 pan set, 4 transform set,
//   5 volume set, 6 stop, 7 attach sound, 8 start, 9 duration get,
//   10 duration set (nothing), 11 position get, 12 position set (nothing),
//   13 load sound, 14 bytes loaded, 15 bytes total, 16 sounds inaccessible,
//   17 constructor, 18/19 policy-file flag get/set, 32 "id3" get.
#include "older/natives/sound_natives.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "older/natives/clip_conversions.h"
#include "older/natives/native_arguments.h"
#include "older/older_model.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/id3v2.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_security_context.h"
#include "platform/host/async_manager.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "player/display/script_paths.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "player/swf/sound_tags.h"

namespace {

constexpr std::uint8_t kSoundKind = ScriptObjectBase::kKindSound;

CorePlayerMovies* soundMovies(CorePlayer& player) { return dynamic_cast<CorePlayerMovies*>(player.movies()); }

CoreSoundMix* soundMix(CorePlayer& player) {
  CorePlayerMovies* movies = soundMovies(player);
  return movies != nullptr ? dynamic_cast<CoreSoundMix*>(movies->soundMixer()) : nullptr;
}

ScriptPlayer* soundRootMovie(CorePlayer& player) {
  CorePlayerMovies* movies = soundMovies(player);
  return movies != nullptr ? &movies->rootPlayer() : nullptr;
}

// The movie loaded at the record's level, or null.
ScriptPlayer* soundLevelMovie(CorePlayer& player, const OlderSoundRecord& record) {
  if (record.level < 0) return nullptr;
  CorePlayerMovies* movies = soundMovies(player);
  return movies != nullptr ? CorePlayerMovies::findLevel(&movies->rootPlayer(), record.level) : nullptr;
}

// The timeline the record's target path names from the caller; null for
// no path or a path that names no clip.
ScriptThread* soundBoundTimeline(CorePlayer& player, const OlderSoundRecord& record, ScriptThread* caller) {
  if (record.targetPath.empty()) return nullptr;
  // Asked for with the running code's context (the player's reserved
  // levels need its exact-domain flag), from the root a lookup without a
  // caller always started at.
  if (caller == nullptr) caller = player.getContextRootClip(true, nullptr);
  return playerFindTarget(player, caller, record.targetPath.c_str(), player.m_currentSecurityContext);
}

// The sound character with the id in the movie, when it is one.
SoundCharacterObject* soundCharacterIn(ScriptPlayer* movie, std::int32_t id) {
  if (movie == nullptr) return nullptr;
  SCharacter* c = movie->findCharacter(std::uint16_t(id & 0xFFFF));
  return c != nullptr ? soundCharacterData(*c) : nullptr;
}

// An MP3 character that holds at least 128 bytes (after its seek word).
bool soundQualifiesForID3(const SoundCharacterObject* sound) {
  return sound != nullptr && sound->compression() == 2 && sound->record.data != nullptr &&
         sound->record.dataLength >= 128;
}

const std::uint8_t* soundEmbeddedID3v1(const SoundCharacterObject* sound) {
  if (!soundQualifiesForID3(sound)) return nullptr;
  const std::uint8_t* tail = sound->record.data + sound->record.dataLength - 128;
  return std::memcmp(tail, "TAG", 3) == 0 ? tail : nullptr;
}

// The length (header included) and major version an ID3v2 header at the
// start of the bytes announces; false for bytes that do not start one.
bool soundID3Header(const std::uint8_t* bytes, std::int32_t length, std::uint32_t& size, std::int32_t& major) {
  if (bytes == nullptr || length < 10 || std::memcmp(bytes, "ID3", 3) != 0) return false;
  if (bytes[3] == 0xFF || bytes[4] == 0xFF) return false;
  std::uint32_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (bytes[i] & 0x80) return false;
    body = body << 7 | bytes[i];
  }
  major = bytes[3];
  size = body + 10 + ((major >= 4 && (bytes[5] & 0x10) != 0) ? 10 : 0);
  return true;
}

void soundCallWithOneArgument(CorePlayer& player, ScriptObjectBase* object, const char* method,
                              const ScriptAtom& argument, ScriptThread* caller) {
  older_natives::HeldObject held(object);
  player.pushScriptArgument(argument);
  if (player.callFunctionByName(object, caller, method, 1)) player.notifyDoActionsManager(true);
  player.stack().pop();
}

// The owner's security context may be used by the calling code (the
// relaxed test); a refusal is traced.
bool soundMayControl(CorePlayer& player, ScriptSecurityContext* owner) {
  ScriptSecurityContext* caller = player.m_secondSecurityContext;
  if (caller == nullptr || owner == nullptr || caller == owner || caller->canAccess(owner, true)) return true;
  player.traceSecurityEvent(caller->url(), owner->url(), 0);
  return false;
}

// ---- the transform a call works on ----

struct OlderSoundTarget {
  bool found = false;
  bool levelTarget = false;      // the loaded level's: no access test
  ScriptThread* timeline = nullptr;  // null with found: the player's own
  ScriptSecurityContext* context = nullptr;
};

OlderSoundTarget soundTargetOf(CorePlayer& player, const OlderSoundRecord& record, ScriptThread* caller) {
  OlderSoundTarget t;
  if (ScriptPlayer* level = soundLevelMovie(player, record)) {
    t.found = t.levelTarget = true;
    t.timeline = level;
    return t;
  }
  ScriptPlayer* root = soundRootMovie(player);
  if (record.targetPath.empty()) {
    t.found = true;
    t.context = root != nullptr ? root->m_securityContext : player.m_rootSecurityContext;
    return t;
  }
  ScriptThread* bound = soundBoundTimeline(player, record, caller);
  if (bound == nullptr) return t;
  t.found = true;
  t.timeline = bound;
  t.context = bound->m_player != nullptr ? bound->m_player->m_securityContext : nullptr;
  return t;
}

SoundXform soundReadTransform(CorePlayer& player, const OlderSoundTarget& t) {
  if (t.timeline == nullptr) return player.soundTransform();
  return t.timeline->getStreamSound().transform;
}

void soundWriteTransform(CorePlayer& player, const OlderSoundTarget& t, const SoundXform& x) {
  if (t.timeline == nullptr) {
    player.setSoundTransform(x);
  } else {
    t.timeline->getStreamSound().transform = x;
  }
}

void soundSetNumber(CorePlayer& player, ScriptAtom& out, double value) {
  ScriptAtom v;
  v.setDouble(value, player);
  out = v;
}

// ---- stop, attach, start, duration, position ----

void soundStop(CorePlayer& player, NativeCallInfo& call, OlderSoundRecord& record) {
  std::string name;
  const bool named = call.argc >= 1;
  if (named) {
    ArgumentText text(player, call.argv[0]);
    name = text.get() != nullptr ? text.get() : "";
  }
  // A level that holds no movie leaves no owner at all.
  ScriptThread* owner = nullptr;
  if (record.level >= 0) {
    if (ScriptPlayer* level = soundLevelMovie(player, record)) {
      level->m_flags &= std::uint16_t(~ScriptThread::kPlaying);
      owner = level;
    }
  } else {
    owner = soundBoundTimeline(player, record, call.thread);
  }
  CoreSoundMix* mix = soundMix(player);
  if (mix == nullptr) return;
  if (owner == nullptr) {
    if (!named) mix->stopAll();
    ScriptPlayer* root = soundRootMovie(player);
    mix->stopSoundsOf(static_cast<ScriptThread*>(root), named ? name.c_str() : nullptr);
    return;
  }
  if (!named) {
    owner->stopStreamSound();
    mix->stopSoundsOf(owner, nullptr);
    return;
  }
  mix->stopSoundsOf(owner, name.c_str());
}

// The export of the name as the movie sees it: its exact name, else one
// that differs only in ASCII case.
SCharacter* soundFindExport(ScriptPlayer& movie, const char* name) {
  auto found = movie.m_exports.find(name);
  if (found != movie.m_exports.end()) return found->second;
  for (const auto& [exported, character] : movie.m_exports) {
    if (exported.size() != std::strlen(name)) continue;
    bool same = true;
    for (std::size_t i = 0; i < exported.size() && same; ++i) {
      char a = exported[i], b = name[i];
      if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return character;
  }
  return nullptr;
}

// The "id3" accessor on the prototype, then "duration" and "position" on
// the object.
void soundInstallProperties(CorePlayer& player, ScriptObject& self) {
  if (auto* proto = older_natives::modelObject(self.getPrototypeObject())) {
    if (proto->findSlotByName("id3") == nullptr) {
      static_cast<void>(proto->addNativePropertyByName("id3", &soundNative, 32, 0, 0));
      processSoundID3(player, &self, nullptr, 0, kID3NoData);
    }
  }
  static_cast<void>(self.addNativePropertyByName("duration", &soundNative, 9, 10, 0));
  static_cast<void>(self.addNativePropertyByName("position", &soundNative, 11, 12, 0));
}

void soundAttach(CorePlayer& player, NativeCallInfo& call, ScriptObject& self, OlderSoundRecord& record) {
  if (call.argc < 1) return;
  std::string name;
  {
    ArgumentText text(player, call.argv[0]);
    if (text.get() == nullptr) return;
    name = text.get();
  }
  ScriptThread* owner = soundLevelMovie(player, record) == nullptr ? soundBoundTimeline(player, record, call.thread) : nullptr;
  ScriptPlayer* movie = owner != nullptr ? owner->m_player : soundRootMovie(player);
  if (movie == nullptr) return;
  SCharacter* c = soundFindExport(*movie, name.c_str());
  if (c == nullptr) return;
  record.characterId = c->id;
  soundInstallProperties(player, self);
}

void soundStart(CorePlayer& player, NativeCallInfo& call, ScriptObject& self, OlderSoundRecord& record, double a0,
                double a1) {
  if (record.characterId == -1) return;
  ScriptPlayer* level = soundLevelMovie(player, record);
  ScriptThread* owner = level;
  if (owner == nullptr) owner = soundBoundTimeline(player, record, call.thread);
  if (owner == nullptr) owner = soundRootMovie(player);
  if (owner == nullptr) return;
  owner->startSound(nullptr, self.getStrongHandle(), std::uint16_t(record.characterId & 0xFFFF), a0,
                    older_natives::truncateToInt32(a1));
}

// The rate shift of the format byte's rate code (5.5, 11, 22, 44 kHz).
std::int32_t soundRateShift(std::uint8_t format) { return 3 - ((format >> 2) & 3); }

void soundDuration(CorePlayer& player, NativeCallInfo& call, OlderSoundRecord& record) {
  if (record.characterId == -1) return;
  ScriptPlayer* movie = soundLevelMovie(player, record);
  if (movie == nullptr) {
    ScriptThread* bound = soundBoundTimeline(player, record, call.thread);
    movie = bound != nullptr ? bound->m_player : soundRootMovie(player);
  }
  if (SoundCharacterObject* sound = soundCharacterIn(movie, record.characterId)) {
    const double samples = double(std::uint64_t(sound->sampleCount) << soundRateShift(sound->format));
    soundSetNumber(player, call.result, std::trunc(samples * 1000 / 44100 + 0.5));
  }
}

void soundPosition(CorePlayer& player, NativeCallInfo& call, ScriptObject& self, OlderSoundRecord& record) {
  if (record.characterId == -1) return;
  const double s = self.soundPosition();
  ScriptThread* bound = soundBoundTimeline(player, record, call.thread);
  ScriptPlayer* movie = soundLevelMovie(player, record);
  if (movie == nullptr) movie = bound != nullptr ? bound->m_player : soundRootMovie(player);
  if (soundCharacterIn(movie, record.characterId) != nullptr)
    soundSetNumber(player, call.result, std::trunc(s / 44100 * 1000 + 0.5));
}

// The bytes a sound level reports loaded: the larger of the bytes its
// stream handed over and the bytes its movie holds, but the total once that
// is smaller or no stream delivers to the level any more.
double soundBytesLoaded(const ScriptPlayer& level, std::int32_t total) {
  const std::int64_t received = level.bytesReceived();
  std::int64_t loaded = std::max<std::int64_t>(received > 0 ? received : 0, level.m_bytesLoaded);
  if (total < loaded || level.m_networkStream == nullptr) loaded = total;
  return double(loaded);
}

// ---- load ----

// The movie of the record's level stops playing its file and forgets the
// sound object; the record lets go of it.
void soundReleaseLevel(OlderSoundRecord& record) {
  ScriptPlayerHandle* handle = record.levelMovie;
  if (handle == nullptr) return;
  record.levelMovie = nullptr;
  if (ScriptPlayer* movie = handle->player) {
    movie->m_flags &= std::uint16_t(~ScriptThread::kPlaying);
    movie->stopStreamSound();
  }
  handle->release();
}

// A sound level's movie leaves the player with its stream and sounds. The
// script may run inside that movie's own report (onID3, onLoad): the object
// itself goes at the next frame step.
void soundRetireMovie(CorePlayer& player, CorePlayerMovies& movies, ScriptPlayer& movie) {
  const std::int32_t level = movie.m_level;
  movie.setSoundListener(nullptr);
  if (player.m_asyncManager != nullptr) player.m_asyncManager->closeForScriptPlayer(&movie, false);
  if (CoreSoundMix* mix = soundMix(player)) mix->stopSoundsOf(&movie, nullptr);
  movies.retireLevel(level);
}

// A new load's level replaces the earlier one: its number is not used again.
void soundDropLevel(CorePlayer& player, OlderSoundRecord& record) {
  ScriptPlayer* movie = soundLevelMovie(player, record);
  soundReleaseLevel(record);
  CorePlayerMovies* movies = soundMovies(player);
  if (movie != nullptr && movies != nullptr) soundRetireMovie(player, *movies, *movie);
}

// Sound levels whose sound object has let go of them (collected, or given a
// new record) would keep their file until the player resets; each load
// takes them out, so loads in a loop do not pile levels up. Then the next
// level number: after 2^24 loads the numbers come round, and one a sound
// still holds is passed over.
std::int32_t soundNextLevel(CorePlayer& player) {
  std::unordered_set<std::int32_t> held;
  // A level whose load waits for its decision has no movie yet. Asked per
  // number, not copied: script may keep many loads waiting.
  auto* model = dynamic_cast<Dud1Model*>(player.model());
  if (CorePlayerMovies* movies = soundMovies(player)) {
    std::vector<ScriptPlayer*> orphans;
    for (ScriptPlayer* movie = movies->rootPlayer().m_nextMovie; movie != nullptr; movie = movie->m_nextMovie) {
      if (movie->m_level < kFirstSoundLevel) continue;
      const OlderSoundRecord* record = soundRecordOf(movie->soundListener());
      if (record != nullptr && record->level == movie->m_level)
        held.insert(movie->m_level);
      else
        orphans.push_back(movie);
    }
    for (ScriptPlayer* movie : orphans) soundRetireMovie(player, *movies, *movie);
  }
  for (;;) {
    const std::int32_t level = kFirstSoundLevel + (player.m_soundLevelCount & kSoundLevelMask);
    player.m_soundLevelCount = (player.m_soundLevelCount + 1) & kSoundLevelMask;
    if (held.count(level) == 0 && (model == nullptr || model->waitingSoundLevels().count(level) == 0)) return level;
  }
}

void soundLoad(CorePlayer& player, NativeCallInfo& call, ScriptObject& self) {
  if (call.argc < 1) return;
  std::string url;
  {
    ArgumentText text(player, call.argv[0]);
    if (text.get() == nullptr) return;
    url = text.get();
  }
  const bool streaming = call.argc == 2 && player.toBoolean(call.argv[1]);
  // The conversions may have run script that rebuilt the record.
  OlderSoundRecord* record = soundRecordOf(&self);
  if (record == nullptr) return;
  const std::uint16_t flags = streaming ? kSoundLoadStreamed : kSoundLoadWhole;
  record->characterId = 1;
  soundDropLevel(player, *record);
  record->id3v1.reset();
  record->id3v2.reset();
  record->level = soundNextLevel(player);
  soundInstallProperties(player, self);
  ScriptSecurityContext* context = player.m_secondSecurityContext;
  // A refused load opens no request; the script hears of it at once.
  if (player.checkURLAccess(url.c_str(), context, CorePlayer::kAccessSound, false) != CorePlayer::kAccessAllowed) {
    soundCallWithOneArgument(player, &self, "onLoad", ScriptAtom(false), call.thread);
    return;
  }
  if (soundRecordOf(&self) != record) return;
  if (!record->checkPolicyFile) return loadSoundURL(player, url.c_str(), &self, flags, context);
  // The policy files decide first; the request waits in the decision.
  auto request = std::make_unique<URLRequest>(player, context);
  request->m_url = url;
  request->m_flags = flags;
  request->m_securityContext = context;
  request->m_targetObject.reset(&self);
  auto decision = std::make_unique<SecurityCallbackData>(&player, context, nullptr);
  SecurityCallbackData* pending = decision.get();
  const std::int32_t level = record->level;
  if (auto* model = dynamic_cast<Dud1Model*>(player.model())) model->waitingSoundLevels().insert(level);
  decision->setCompletion([pending, level](bool allowed) { continueSoundLoad(*pending, allowed, level); });
  if (context != nullptr) {
    decision->m_sourceURL = context->url() != nullptr ? context->url() : "";
    decision->m_effectiveURL = context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  }
  decision->m_targetURL = url;
  decision->m_kind = 1;
  decision->m_pendingRequest.reset(request.release());
  player.decideURLAccess(std::move(decision));
}

// ---- the record ----

OlderSoundRecord* soundRecordFor(NativeCallInfo& call, ScriptObject*& self) {
  self = nullptr;
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return nullptr;
  self = older_natives::modelObject(player->toScriptObject(callThisValue(call)));
  return self != nullptr ? soundRecordOf(self) : nullptr;
}

void soundConstruct(CorePlayer& player, NativeCallInfo& call, ScriptObject& self) {
  if (call.isConstruct == 0) return;
  auto* record = new OlderSoundRecord();
  if (call.argc >= 1 && !call.argv[0].isUndefined() && !call.argv[0].isNull()) {
    ArgumentText text(player, call.argv[0]);
    if (text.get() != nullptr) record->targetPath = text.get();
  }
  // An object reconstructed keeps no earlier record.
  if (self.m_nativeKind == kSoundKind && self.nativeData() != nullptr) {
    void* old = self.nativeData();
    self.setNativeData(nullptr, nullptr);
    destroySoundRecord(&self, old);
  }
  self.m_nativeKind = kSoundKind;
  self.setNativeData(record, &destroySoundRecord);
}

}  // namespace

OlderSoundRecord* soundRecordOf(ScriptObjectBase* object) {
  if (object == nullptr || object->m_nativeKind != kSoundKind) return nullptr;
  return static_cast<OlderSoundRecord*>(object->nativeData());
}

OlderSoundRecord::~OlderSoundRecord() { soundReleaseLevel(*this); }

void destroySoundRecord(ScriptObjectBase*, void* record) { delete static_cast<OlderSoundRecord*>(record); }

void loadSoundURL(CorePlayer& player, const char* url, ScriptObjectBase* sound, std::uint16_t flags,
                  ScriptSecurityContext* context) {
  OlderSoundRecord* record = soundRecordOf(sound);
  CorePlayerMovies* movies = soundMovies(player);
  if (record == nullptr || movies == nullptr || url == nullptr || context == nullptr || record->level < 0) return;
  auto* movie = dynamic_cast<ScriptPlayer*>(movies->findOrCreateLevel(record->level, false, true));
  if (movie == nullptr) return;
  movie->m_loadMethodFlags = flags & ScriptPlayer::kSoundLoads;
  movie->setSoundListener(sound);
  soundReleaseLevel(*record);
  record->levelMovie = movie->getHandle();
  record->levelMovie->addRef();
  auto request = std::make_unique<URLRequest>(player, context);
  request->m_url = url;
  request->m_securityContext = context;
  request->m_targetObject.reset(sound);
  // The stream finds the level's movie through the object when it opens.
  static_cast<void>(player.startURLRequest(*request, flags, false, context));
}

void continueSoundLoad(SecurityCallbackData& decision, bool allowed, std::int32_t level) {
  CorePlayer* player = decision.m_player;
  auto request = std::move(decision.m_pendingRequest);
  if (player == nullptr) return;
  if (auto* model = dynamic_cast<Dud1Model*>(player->model())) {
    auto& waiting = model->waitingSoundLevels();
    if (auto at = waiting.find(level); at != waiting.end()) waiting.erase(at);
  }
  if (request == nullptr) return;
  ScriptObjectBase* sound = request->m_targetObject.resolve();
  if (sound == nullptr) return;
  // A later load of the sound (or a new record) took its place: this one
  // neither loads nor reports.
  const OlderSoundRecord* record = soundRecordOf(sound);
  if (record == nullptr || record->level != level) return;
  older_natives::HeldObject held(sound);
  if (!allowed) {
    request.reset();
    soundCallWithOneArgument(*player, sound, "onLoad", ScriptAtom(false), nullptr);
    return;
  }
  const std::string url = request->m_url.value_or(std::string());
  loadSoundURL(*player, url.c_str(), sound, std::uint16_t(request->m_flags), request->m_securityContext);
}

void soundNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  ScriptObject* self = nullptr;
  OlderSoundRecord* record = soundRecordFor(call, self);
  if (self == nullptr) return;
  const std::int32_t index = call.methodIndex;
  if (index == 17) return soundConstruct(*player, call, *self);
  if (record == nullptr) return;
  older_natives::HeldObject held(self);
  // The first two arguments, read once before the method runs.
  const double a0 = call.argc >= 1 ? older_natives::numberArgument(*player, call.argv[0]) : 0;
  const double a1 = call.argc >= 2 ? older_natives::numberArgument(*player, call.argv[1]) : 0;
  // The conversions may have run script that replaced the record.
  record = soundRecordOf(self);
  if (record == nullptr) return;
  // Bound to a clip that is not there (any more): no method acts, not even
  // on the root movie's sounds. The id3 object has its own rule.
  if (index != 32 && !record->targetPath.empty() && soundLevelMovie(*player, *record) == nullptr &&
      soundBoundTimeline(*player, *record, call.thread) == nullptr)
    return;

  if (index >= 0 && index <= 7) {
    const OlderSoundTarget target = soundTargetOf(*player, *record, call.thread);
    if (!target.found) return;
    if (!target.levelTarget && index >= 3 && index <= 6 && !soundMayControl(*player, target.context)) return;
    SoundXform x = soundReadTransform(*player, target);
    switch (index) {
      case 0: {
        double pan = 0;
        if (x.ll != 100) {
          pan = 100 - std::abs(x.ll);
        } else if (x.rr != 100) {
          pan = std::abs(x.rr) - 100;
        }
        return soundSetNumber(*player, call.result, pan);
      }
      case 1: {
        call.result.setNewObject(*player);
        ScriptObject* o = older_natives::modelObject(call.result.object());
        if (o == nullptr) return;
        static_cast<void>(o->setNumberMember("ll", x.ll));
        static_cast<void>(o->setNumberMember("lr", x.lr));
        static_cast<void>(o->setNumberMember("rr", x.rr));
        static_cast<void>(o->setNumberMember("rl", x.rl));
        player->setProtoFromClassName(o, "Object", false);
        return;
      }
      case 2: return soundSetNumber(*player, call.result, x.volume);
      case 3: {
        const std::int32_t p = older_natives::truncateToInt32(a0);
        x.ll = 100;
        x.lr = 0;
        x.rr = 100;
        x.rl = 0;
        if (p > 0) x.ll = 100 - p;
        if (p < 0) x.rr = 100 + p;
        return soundWriteTransform(*player, target, x);
      }
      case 4: {
        if (call.argc < 1) return;
        ScriptObject* o = older_natives::modelObject(call.argv[0].object());
        if (o == nullptr) return;
        std::int32_t* fields[] = {&x.ll, &x.lr, &x.rr, &x.rl};
        const char* names[] = {"ll", "lr", "rr", "rl"};
        for (int i = 0; i < 4; ++i) {
          ScriptSlot* slot = o->findSlotByName(names[i]);
          if (slot == nullptr) continue;
          const ScriptAtom value = slot->m_value.get();
          *fields[i] = older_natives::int32Argument(*player, value);
        }
        // The members' conversions may have run script: the target is read
        // again before the store.
        if (soundRecordOf(self) != record) return;
        return soundWriteTransform(*player, soundTargetOf(*player, *record, call.thread), x);
      }
      case 5:
        x.volume = older_natives::truncateToInt32(a0);
        return soundWriteTransform(*player, target, x);
      case 6: return soundStop(*player, call, *record);
      default: return soundAttach(*player, call, *self, *record);
    }
  }
  switch (index) {
    case 8: return soundStart(*player, call, *self, *record, a0, a1);
    case 9: return soundDuration(*player, call, *record);
    case 11: return soundPosition(*player, call, *self, *record);
    case 13: return soundLoad(*player, call, *self);
    case 14:
    case 15: {
      ScriptPlayer* level = soundLevelMovie(*player, *record);
      if (level == nullptr) return;
      std::int32_t loaded = 0, total = 0;
      level->progressCounts(loaded, total);
      if (index == 15) {
        if (total != 0) soundSetNumber(*player, call.result, total);
        return;
      }
      return soundSetNumber(*player, call.result, soundBytesLoaded(*level, total));
    }
    case 16: {
      CoreSoundMix* mix = soundMix(*player);
      call.result = ScriptAtom(mix != nullptr && mix->anySoundInaccessible(player->m_secondSecurityContext));
      return;
    }
    case 18: call.result = ScriptAtom(record->checkPolicyFile); return;
    case 19:
      if (call.argc >= 1) record->checkPolicyFile = player->toBoolean(call.argv[0]);
      return;
    case 32: return readSoundID3(*player, self, call.result);
    default: return;
  }
}

// ---- ID3 ----

void processSoundID3(CorePlayer& player, ScriptObjectBase* sound, const std::uint8_t* bytes, std::int32_t length,
                     std::int32_t kind) {
  OlderSoundRecord* record = soundRecordOf(sound);
  if (record == nullptr) return;
  if (bytes == nullptr || length < 0) length = 0;
  const bool doneBefore = record->id3v2 != nullptr && record->id3v2->complete;
  if (!doneBefore && (kind == kID3Chunk || kind == kID3MaybeLast)) {
    if (record->id3v2 == nullptr) {
      std::uint32_t size = 0;
      std::int32_t major = 0;
      // Only versions 3 and 4 are collected, and no tag larger than the
      // cap: the collection grows with what arrives, never by the header's
      // word alone.
      if (length > 9 && soundID3Header(bytes, length, size, major) && major > 2 && major <= 4 &&
          size <= kMaxCollectedID3Bytes) {
        record->id3v2 = std::make_unique<SoundID3Collection>();
        record->id3v2->size = size;
      }
    }
    if (SoundID3Collection* c = record->id3v2.get(); c != nullptr && !c->full()) {
      const std::size_t take = std::min<std::size_t>(c->size - c->bytes.size(), std::size_t(length));
      c->bytes.insert(c->bytes.end(), bytes, bytes + take);
      if (!c->full()) return;
    }
  }
  const bool hadID3v1 = record->id3v1 != nullptr;
  if ((kind == kID3MaybeLast || kind == kID3LastBytes) && length >= 128 &&
      std::memcmp(bytes + length - 128, "TAG", 3) == 0) {
    if (record->id3v1 == nullptr) record->id3v1 = std::make_unique<std::array<std::uint8_t, 128>>();
    std::memcpy(record->id3v1->data(), bytes + length - 128, 128);
  }
  ScriptObject* object = older_natives::modelObject(sound);
  ScriptObject* proto = object != nullptr ? older_natives::modelObject(object->getPrototypeObject()) : nullptr;
  if (proto == nullptr || proto->findSlotByName("id3") == nullptr || record->characterId == -1) return;

  ScriptPlayer* movie = soundLevelMovie(player, *record);
  if (movie == nullptr) movie = soundRootMovie(player);
  SoundCharacterObject* character = soundCharacterIn(movie, record->characterId);
  if (!soundQualifiesForID3(character)) character = nullptr;
  const bool id3v1Due = (record->id3v1 != nullptr || soundEmbeddedID3v1(character) != nullptr) && !hadID3v1;

  bool announce = false;
  {
    ID3V2 parser;
    std::int32_t tagLength = 0;
    if (character != nullptr) tagLength = parser.parseHeader(character->record.data, character->record.dataLength);
    bool checkV2 = true;
    if (SoundID3Collection* c = record->id3v2.get(); c != nullptr && c->full()) {
      ID3V2 collected;
      tagLength = collected.parseHeader(c->bytes.data(), std::int32_t(c->bytes.size()));
      if (tagLength > 0) {
        c->complete = true;
        announce = !doneBefore && collected.majorVersion() >= 3;
      }
      checkV2 = false;
    }
    if (checkV2 && tagLength >= 1 && !doneBefore && parser.majorVersion() >= 3) announce = true;
  }
  if (!announce && !id3v1Due) return;
  if (SoundEventPeer* peer = record->eventPeer != nullptr ? record->eventPeer->peer() : nullptr) {
    older_natives::HeldObject held(sound);
    peer->dispatchID3Event();
    return;
  }
  soundCallWithOneArgument(player, sound, "onID3", ScriptAtom(true), nullptr);
}

SoundEventPeerLink::SoundEventPeerLink(Vxgc::GC* gc, SoundEventPeer* peer)
    : GCRoot(gc), m_object(gc->getWeakRef(peer->eventPeerObject())), m_peer(peer) {}

SoundEventPeer* SoundEventPeerLink::peer() const { return m_object->isNull() ? nullptr : m_peer; }

void setSoundEventPeer(CorePlayer& player, ScriptObjectBase* sound, SoundEventPeer* peer) {
  OlderSoundRecord* record = soundRecordOf(sound);
  if (record == nullptr) return;
  record->eventPeer = peer != nullptr ? std::make_unique<SoundEventPeerLink>(player.getCollector(), peer) : nullptr;
}

namespace {

// The members of the common frames.
const char* soundID3Member(const char* id) {
  static const char* const kNames[][2] = {{"TALB", "album"}, {"TCON", "genre"},    {"TPE1", "artist"},
                                          {"TIT2", "songname"}, {"TYER", "year"}, {"TRCK", "track"},
                                          {"COMM", "comment"}};
  for (const auto& entry : kNames)
    if (std::strncmp(entry[0], id, 4) == 0 && id[4] == 0) return entry[1];
  return nullptr;
}

std::string soundID3v1Field(const std::uint8_t* at, std::size_t length) {
  char field[31] = {};
  std::memcpy(field, at, length);
  trimTrailingWhitespace(field);
  return field;
}

void soundFillID3v1(ScriptObject& o, const std::uint8_t* tag) {
  static_cast<void>(o.setStringMemberByName("songname", soundID3v1Field(tag + 3, 30).c_str()));
  static_cast<void>(o.setStringMemberByName("artist", soundID3v1Field(tag + 33, 30).c_str()));
  static_cast<void>(o.setStringMemberByName("album", soundID3v1Field(tag + 63, 30).c_str()));
  static_cast<void>(o.setStringMemberByName("year", soundID3v1Field(tag + 93, 4).c_str()));
  const bool v11 = tag[125] == 0;
  static_cast<void>(o.setStringMemberByName("comment", soundID3v1Field(tag + 97, v11 ? 28 : 30).c_str()));
  if (v11) static_cast<void>(o.setStringMemberByName("track", std::to_string(unsigned(tag[126])).c_str()));
  static_cast<void>(o.setStringMemberByName("genre", std::to_string(unsigned(tag[127])).c_str()));
}

}  // namespace

void readSoundID3(CorePlayer& player, ScriptObjectBase* sound, ScriptAtom& out) {
  OlderSoundRecord* record = soundRecordOf(sound);
  if (record == nullptr || record->characterId == 0) return;
  ScriptThread* owner = soundLevelMovie(player, *record);
  if (owner == nullptr) owner = soundBoundTimeline(player, *record, nullptr);
  ScriptPlayer* movie = owner != nullptr ? owner->m_player : soundRootMovie(player);
  SoundCharacterObject* character = soundCharacterIn(movie, record->characterId);
  if (owner != nullptr) {
    if (character == nullptr && record->id3v1 == nullptr && record->id3v2 == nullptr) return;
    ScriptSecurityContext* ownerContext = movie != nullptr ? movie->m_securityContext : nullptr;
    ScriptSecurityContext* caller = player.m_secondSecurityContext;
    if (ownerContext != nullptr && caller != nullptr && caller != ownerContext &&
        caller->contentAccessCode(ownerContext) != 1) {
      player.traceSecurityEvent(caller->url(), ownerContext->url(), 0);
      return;
    }
  }
  if (!soundQualifiesForID3(character)) character = nullptr;
  const std::uint8_t* id3v1 = record->id3v1 != nullptr ? record->id3v1->data() : soundEmbeddedID3v1(character);
  ScriptAtom result;
  ScriptObject* o = nullptr;
  auto makeResult = [&] {
    if (o != nullptr) return;
    result.setNewObject(player);
    o = older_natives::modelObject(result.object());
  };
  if (id3v1 != nullptr) {
    makeResult();
    if (o != nullptr) soundFillID3v1(*o, id3v1);
  }
  // The tag is read from a copy: setting members may run script (a setter
  // of Object.prototype) that unloads the movie or rebuilds the record.
  std::vector<std::uint8_t> tag;
  {
    ID3V2 probe;
    if (character != nullptr) {
      const std::int32_t n = probe.parseHeader(character->record.data, character->record.dataLength);
      if (n > 0) tag.assign(character->record.data, character->record.data + n);
    }
    if (SoundID3Collection* c = record->id3v2.get(); c != nullptr && c->full()) tag = c->bytes;
  }
  ID3V2 parser;
  const std::int32_t tagLength = tag.empty() ? 0 : parser.parseHeader(tag.data(), std::int32_t(tag.size()));
  if (tagLength > 0 && parser.majorVersion() > 2) {
    makeResult();
    if (o != nullptr) {
      older_natives::HeldObject held(o);
      const std::int32_t version = player.getSwfVersion();
      const char* id = nullptr;
      const char* text = nullptr;
      while (parser.nextFrame(&id, &text, version) == 1) {
        const char* value = text != nullptr ? text : "";
        if (const char* member = soundID3Member(id)) static_cast<void>(o->setStringMemberByName(member, value));
        if (std::strncmp(id, "COMM", 4) != 0) {
          static_cast<void>(o->setStringMemberByName(id, value));
          continue;
        }
        ScriptSlot* slot = o->findSlotByName("COMM");
        ScriptObject* comments = slot != nullptr ? older_natives::modelObject(slot->m_value.get().object()) : nullptr;
        if (slot == nullptr) {
          ScriptAtom array;
          array.setNewArray(player);
          comments = older_natives::modelObject(array.object());
          static_cast<void>(o->setMemberByName("COMM", array, 0));
        }
        if (comments == nullptr) continue;
        const std::string index = std::to_string(comments->getLength());
        static_cast<void>(comments->setStringMemberByName(index.c_str(), value));
      }
    }
  }
  if (o != nullptr) out = result;
}
