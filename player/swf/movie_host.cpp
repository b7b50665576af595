// player/swf/movie_host.cpp: the defaults that free what no layer above takes
// (a movie buffer, a placed bitmap record, a retired timeline).
#include "player/swf/movie_host.h"

#include <algorithm>

#include "player/swf/movie_buffer.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"

// Keeps the list of sound mixer users under one mutex and supplies fallback behaviour for hosts
// that override little. Users hear the mixer when they register and again through
// tellSoundMixerUsers; destruction sends null with true, passed directly because a virtual
// soundMixer() call here could no longer reach a derived override.
MovieHost::~MovieHost() {
  std::lock_guard<std::mutex> hold(m_soundMixerUsersLock);
  for (SoundMixerUser* user : m_soundMixerUsers) user->soundMixerChanged(nullptr, true);
  m_soundMixerUsers.clear();
}

void MovieHost::addSoundMixerUser(SoundMixerUser* user) {
  std::lock_guard<std::mutex> hold(m_soundMixerUsersLock);
  // A repeated registration adds no second entry, but the user is still told the mixer again
  // below.
  if (std::find(m_soundMixerUsers.begin(), m_soundMixerUsers.end(), user) == m_soundMixerUsers.end())
    m_soundMixerUsers.push_back(user);
  // Runs under the non-recursive lock, so the callback must not add or remove users: that would
  // lock it twice.
  user->soundMixerChanged(soundMixer(), false);
}

void MovieHost::removeSoundMixerUser(SoundMixerUser* user) {
  std::lock_guard<std::mutex> hold(m_soundMixerUsersLock);
  std::erase(m_soundMixerUsers, user);
}

void MovieHost::tellSoundMixerUsers() {
  std::lock_guard<std::mutex> hold(m_soundMixerUsersLock);
  // Read once, so a derived host must switch its mixer before calling this.
  SoundMixer* mixer = soundMixer();
  for (SoundMixerUser* user : m_soundMixerUsers) user->soundMixerChanged(mixer, false);
}

void MovieHost::retireTimeline(ScriptThread& t) { delete &t; }

void MovieHost::releaseMovieBuffer(std::unique_ptr<MovieBuffer> buffer) { buffer.reset(); }

const std::shared_ptr<MovieBufferSpare>& MovieHost::movieBufferSpare() {
  if (!m_movieBufferSpare) m_movieBufferSpare = std::make_shared<MovieBufferSpare>();
  return m_movieBufferSpare;
}

// Without a display list nobody shows the record.
void MovieHost::placeBitmapRecord(ScriptThread&, SCharacter* record, std::uint16_t) {
  if (record == nullptr) return;
  record->freeData();
  delete record;
}

bool MovieHost::sameSecurityIdentity(const ScriptPlayer& importer, const ScriptPlayer& source) {
  // Compares pointers, not contents.
  return importer.m_securityContext == source.m_securityContext;
}

void MovieHost::requestImportAccess(ScriptPlayer& importer, ScriptPlayer& source) {
  // The answer arrives before this call returns.
  importer.importAccessDecided(source, false);
}
