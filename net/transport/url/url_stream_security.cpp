// net/transport/url/url_stream_security.cpp: the stream's security record.
#include "net/transport/url/url_stream_security.h"

#include "player/core/core_player.h"

// Registers m_context's own storage as the collector root, then stores the context and kind the
// stream's checks use.
UrlStreamSecurity::UrlStreamSecurity(CorePlayer* player, ScriptSecurityContext* context, std::int32_t kind)
    : Vxgc::GCRoot(player->m_gc, &m_context, sizeof m_context), m_context(context), m_kind(kind) {}
