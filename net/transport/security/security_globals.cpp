// net/transport/security/security_globals.cpp: the local-security
// enforcement record's two accesses.
#include "net/transport/security/security_globals.h"

// Stores may overwrite one another until the first read sets m_locked; from then on they return
// silently, so later reads agree.
void setLocalSecurityEnforcement(LocalSecurityEnforcement& record, bool enforce) {
  if (record.m_locked) return;
  record.m_set = true;
  record.m_enforce = enforce;
}

bool readLocalSecurityEnforcement(LocalSecurityEnforcement& record) {
  record.m_set = true;
  record.m_locked = true;
  return record.m_enforce;
}
