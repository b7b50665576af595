// net/transport/discovery/system_proxy_settings.h: the system's HTTP and
// HTTPS proxy settings, read from the platform's configuration store into
// one process-wide record, kept current by the store's change notification
// on the run loop given at initialisation, and answered per host. A
// recursive critical section guards the record: the refresh runs on the
// loop's thread, queries come from any thread. It is the only lock taken;
// the store's own lock is taken under it, never the other way round.
#pragma once

#include <cstdint>

#include "player/core/sprax_string.h"

class RunLoop;

// Reads the settings once and, when loop is given and the store accepts a
// watcher, refreshes them at every change on that loop. context is what the
// change callback receives (the process globals); a null context makes the
// callback do nothing. A second call without a release does nothing.
void initSystemProxySettings(void* context, RunLoop* loop);
// Reads the current settings: a key the store lacks keeps its value.
void refreshSystemProxySettings();
// True when host is to be reached through a proxy: the HTTPS settings when
// secure, else the HTTP ones; enabled (the value 1), host not among the
// exceptions (whole names, ASCII case and a final root dot ignored), a
// proxy host and a port other than 0. Then proxyHost and proxyPort are
// set; otherwise untouched.
[[nodiscard]] bool getSystemProxy(const char* host, bool secure, SpraxString& proxyHost, std::int32_t& proxyPort);
// Stops watching and forgets the settings.
void releaseSystemProxySettings();
