// player/swf/character_dictionary.cpp: create, find, remove and clear.
#include "player/swf/character_dictionary.h"

#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"

// The low seven bits choose the chain, so ids 5, 133 and 261 share one and the whole chain must be
// searched before the id counts as free. The new record is a shape only until the caller sets its
// type.
SCharacter* CharacterDictionary::create(ScriptPlayer* owner, std::uint16_t id) {
  SCharacter*& head = m_heads[id & 0x7F];
  for (SCharacter* c = head; c; c = c->next)
    if (c->id == id) return nullptr;
  auto* c = new SCharacter(owner, id, kCharShape, 0);
  c->next = head;
  head = c;
  return c;
}

SCharacter* CharacterDictionary::find(std::uint16_t id) const { return follow(findOwn(id)); }

SCharacter* CharacterDictionary::follow(SCharacter* c) {
  for (int hops = 0; c && c->type == kCharImport; ++hops) {
    // The limit is tested before each step, so 64 hops are followed; if the record reached by then
    // is still a placeholder, the result is null.
    if (hops == kMaxImportHops) return nullptr;
    c = c->typeData.importTarget;
  }
  return c;
}

SCharacter* CharacterDictionary::findOwn(std::uint16_t id) const {
  SCharacter* c = m_heads[id & 0x7F];
  while (c && c->id != id) c = c->next;
  return c;
}

void CharacterDictionary::dropImportTargetsOf(const ScriptPlayer* movie) {
  for (SCharacter* head : m_heads) {
    for (SCharacter* c = head; c != nullptr; c = c->next) {
      // Reads the target's player field, so this must run while the target records still exist.
      // The outer loop covers the retired chain too.
      if (c->type == kCharImport && c->typeData.importTarget != nullptr && c->typeData.importTarget->player == movie)
        c->typeData.importTarget = nullptr;
    }
  }
}

void CharacterDictionary::dropImportTarget(const SCharacter* target) {
  for (SCharacter* head : m_heads) {
    for (SCharacter* c = head; c != nullptr; c = c->next) {
      if (c->type == kCharImport && c->typeData.importTarget == target) c->typeData.importTarget = nullptr;
    }
  }
}

void CharacterDictionary::destroy(SCharacter* c) {
  c->freeData();
  delete c;
}

void CharacterDictionary::remove(std::uint16_t id, const MovieHost& host) {
  // link addresses the pointer that led to c, so the head of a chain needs no special case. After
  // an unlink it stays put, and the successor is tested next.
  SCharacter** link = &m_heads[id & 0x7F];
  while (SCharacter* c = *link) {
    if (c->id != id) {
      link = &c->next;
      continue;
    }
    *link = c->next;
    if (host.displayShowsCharacter(*c)) {
      // Only the id and the chain change; the record's data stays for the display list.
      c->id = kCharIdRetired;
      c->next = m_heads[kBuckets];
      m_heads[kBuckets] = c;
    } else {
      destroy(c);
    }
  }
}

void CharacterDictionary::releaseRetired(const MovieHost& host) {
  SCharacter** link = &m_heads[kBuckets];
  while (SCharacter* c = *link) {
    if (host.displayShowsCharacter(*c)) {
      link = &c->next;
      continue;
    }
    *link = c->next;
    destroy(c);
  }
}

void CharacterDictionary::clear() {
  for (SCharacter*& head : m_heads) {
    while (SCharacter* c = head) {
      head = c->next;
      destroy(c);
    }
  }
}

int CharacterDictionary::retiredCount() const {
  int n = 0;
  for (const SCharacter* c = m_heads[kBuckets]; c; c = c->next) ++n;
  return n;
}
