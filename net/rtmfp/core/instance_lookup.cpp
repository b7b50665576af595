// net/rtmfp/core/instance_lookup.cpp: the instance's tables from hello
// tags, endpoint discriminators, far addresses and peer keys to sessions.
// Every table holds its keys and sessions with a reference.
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/sockaddr.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Dictionary;
using RTMFPUtil::Object;

namespace {

// Drops the entry for `key` only while it still names `session`, so a session that lost the key to
// a newer one cannot remove the newer one's entry. A null session skips that comparison and
// removes whatever is stored under the key; of the callers here only removeSessionForTag lets a
// null session through.
void removeIfNaming(Dictionary& table, ISession* session, const void* key) {
  if (key == nullptr) return;
  if (session == nullptr || table.valueForKey(key) == session) table.removeValueForKey(key);
}

}  // namespace

ISession* Instance::sessionForTag(const Data* tag) const {
  return tag != nullptr ? static_cast<ISession*>(sessionsByTag_.valueForKey(tag)) : nullptr;
}

// Draws random tags until one is free and stores it under the session. The returned tag carries
// the reference made by `new`, which the caller must release; the table has its own. Null means no
// session, a failed random source or kMakeTagAttempts draws without a stored tag.
Data* Instance::makeTag(ISession* session) {
  if (session == nullptr) return nullptr;
  for (int attempt = 0; attempt < kMakeTagAttempts; ++attempt) {
    std::uint8_t bytes[kTagLength];
    if (!cryptoAdapter_->randomBytes(bytes, sizeof bytes)) return nullptr;
    auto* tag = new Data(bytes, sizeof bytes);
    // The lookup comes before the store so that a tag already leading to another session is passed
    // over, not given to a second one.
    if (tag->length() == kTagLength && sessionsByTag_.valueForKey(tag) == nullptr &&
        sessionsByTag_.setValueForKey(session, tag))
      return tag;
    tag->release();
  }
  return nullptr;
}

void Instance::removeSessionForTag(ISession* session, const Data* tag) { removeIfNaming(sessionsByTag_, session, tag); }

ISession* Instance::sessionForDiscriminator(const Data* discriminator) const {
  return discriminator != nullptr ? static_cast<ISession*>(sessionsByDiscriminator_.valueForKey(discriminator))
                                  : nullptr;
}

// The caller's own Data object becomes the key, unlike the copy made in setSessionForAddress, so
// its bytes must not change while the table holds it.
void Instance::setSessionForDiscriminator(ISession* session, Data* discriminator) {
  if (session != nullptr && discriminator != nullptr) sessionsByDiscriminator_.setValueForKey(session, discriminator);
}

void Instance::removeSessionForDiscriminator(ISession* session, const Data* discriminator) {
  // A null session has to stop here, because removeIfNaming would take it as permission to remove
  // any session's entry.
  if (session != nullptr) removeIfNaming(sessionsByDiscriminator_, session, discriminator);
}

ISession* Instance::sessionForAddress(const RTMFPUtil::Sockaddr* address) const {
  return address != nullptr ? static_cast<ISession*>(sessionsByAddress_.valueForKey(address)) : nullptr;
}

void Instance::setSessionForAddress(ISession* session, const RTMFPUtil::Sockaddr* address) {
  if (session == nullptr || address == nullptr) return;
  // The key is a fresh copy because the table keeps it beyond this call, while the caller's
  // address may be a local, as in Instance::onPacket. If the copy fails nothing is stored, and the
  // release below then frees the key.
  auto* key = new RTMFPUtil::Sockaddr();
  if (key->copyFrom(address)) sessionsByAddress_.setValueForKey(session, key);
  key->release();
}

void Instance::removeSessionForAddress(ISession* session, const RTMFPUtil::Sockaddr* address) {
  if (session != nullptr) removeIfNaming(sessionsByAddress_, session, address);
}

// One peer key can lead to several sessions, so the table's value is a set of sessions compared by
// pointer. Adding a session that is already there succeeds and changes nothing.
bool Instance::addSessionForPeer(ISession* session, Data* peerKey) {
  if (session == nullptr || peerKey == nullptr) return false;
  auto* sessions = static_cast<RTMFPUtil::Set*>(sessionsByPeer_.valueForKey(peerKey));
  if (sessions == nullptr) {
    sessions = new RTMFPUtil::Set(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                                  &Object::releaseIfNotNull);
    const bool stored = sessionsByPeer_.setValueForKey(sessions, peerKey);
    // From here the table's reference alone keeps the set alive. If the store failed, this release
    // destroys the set, so the function must return before touching it again.
    sessions->release();
    if (!stored) return false;
  }
  if (sessions->contains(session)) return true;
  const bool added = sessions->add(session);
  // A failed add to a set made just above would leave an empty set in the table; removing it keeps
  // the rule that a stored peer key has at least one session.
  if (sessions->count() == 0) sessionsByPeer_.removeValueForKey(peerKey);
  return added;
}

void Instance::removeSessionForPeer(ISession* session, const Data* peerKey) {
  if (session == nullptr || peerKey == nullptr) return;
  auto* sessions = static_cast<RTMFPUtil::Set*>(sessionsByPeer_.valueForKey(peerKey));
  if (sessions == nullptr) return;
  // The set may hold the session's last reference, and the key may be the
  // session's own: both stay alive until the table is done with them.
  session->retain();
  sessions->removeObject(session);
  if (sessions->count() == 0) sessionsByPeer_.removeValueForKey(peerKey);
  session->release();
}

// With several sessions for the peer, which one is returned is up to the set; callers must not
// count on the oldest or newest.
ISession* Instance::sessionForPeer(const Data* peerKey) const {
  if (peerKey == nullptr) return nullptr;
  auto* sessions = static_cast<RTMFPUtil::Set*>(sessionsByPeer_.valueForKey(peerKey));
  return sessions != nullptr ? static_cast<ISession*>(sessions->anyObject()) : nullptr;
}

// A peer key decides alone: when it has no session the result is null and the addresses are not
// tried. Without a key, the first address in list order that has a session wins.
ISession* Instance::findSession(const Data* peerKey, const RTMFPUtil::List* addresses) const {
  if (peerKey != nullptr) return sessionForPeer(peerKey);
  if (addresses == nullptr) return nullptr;
  for (std::int32_t i = addresses->nextIndex(0); i > 0; i = addresses->nextIndex(i)) {
    if (ISession* session = sessionForAddress(static_cast<RTMFPUtil::Sockaddr*>(addresses->objectAt(i))))
      return session;
  }
  return nullptr;
}

namespace {

struct OpeningSearch {
  const RTMFPUtil::Sockaddr* address;
  Session* found = nullptr;

  // Returns true to go on with the enumeration and false to stop it at the first match. The table
  // stores ISession objects, so the cast skips handlers that are not a Session.
  static bool visit(Object*, Object* value, void* context) {
    auto* self = static_cast<OpeningSearch*>(context);
    auto* session = dynamic_cast<Session*>(value);
    if (session == nullptr || !session->isOpeningAddress(self->address)) return true;
    self->found = session;
    return false;
  }
};

}  // namespace

// Walks the tag table entry by entry, so the cost grows with the number of tags, and a session
// without a tag there is not found.
Session* Instance::findOpeningSessionForAddress(const RTMFPUtil::Sockaddr* address) const {
  if (address == nullptr) return nullptr;
  OpeningSearch search{address};
  sessionsByTag_.enumerateKeysAndValues(&OpeningSearch::visit, &search);
  return search.found;
}

}  // namespace RTMFP
