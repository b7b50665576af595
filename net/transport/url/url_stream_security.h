// net/transport/url/url_stream_security.h: UrlStreamSecurity, the record a URL
// stream carries: which security context asked for it and by which rules
// the URLs it reads are approved (the kind). It is a root of the player's
// collector, so the context it names stays alive with the stream; the
// stream deletes it when it is released.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"

class CorePlayer;
class ScriptSecurityContext;

class UrlStreamSecurity : public Vxgc::GCRoot {
 public:
  // Kinds of final-URL checks.
  static constexpr std::int32_t kAsyncDecision = 1;   // an asynchronous access decision on the final URL
  static constexpr std::int32_t kSameHost = 2;        // blocked URLs, then host and file-URL rules
  static constexpr std::int32_t kSameHostOlder = 3;   // as 2 without the blocked-URL test
  static constexpr std::int32_t kBlockedThenAsync = 4;  // blocked URLs, then as 1

  // Registers the root with the player's collector.
  UrlStreamSecurity(CorePlayer* player, ScriptSecurityContext* context, std::int32_t kind);
  ~UrlStreamSecurity() override = default;

  [[nodiscard]] ScriptSecurityContext* context() const { return m_context; }
  [[nodiscard]] std::int32_t kind() const { return m_kind; }

 private:
  // The collector scans these two words.
  ScriptSecurityContext* m_context;
  std::int32_t m_kind;
};
