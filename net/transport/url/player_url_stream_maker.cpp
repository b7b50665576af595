// net/transport/url/player_url_stream_maker.cpp: a load's stream from a
// player request.
#include "net/transport/url/player_url_stream_maker.h"

#include "gc/gc.h"
#include "net/transport/url/platform_url_stream.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"

URLStream* PlayerURLStreamMaker::createURLStream(CorePlayer& player, const UrlResolution& url,
                                                 const URLRequestTarget& target, URLRequest& request,
                                                 std::int32_t kind, ScriptSecurityContext* context,
                                                 bool policyChecked) {
  if (player.m_globals != nullptr && player.m_globals->isLocalFileReadDisabled(context) &&
      url.m_protocol == UrlResolution::kFile)
    return nullptr;
  if (target.path && player.findRequestTarget(target.path->c_str(), context) == nullptr) return nullptr;
  if (player.m_asyncManager == nullptr) return nullptr;

  auto* stream = new PlatformURLStream(*player.m_asyncManager, &player, m_network);
  stream->m_managed = m_streamsManaged;
  URLStream::Request setup;
  setup.url = url;
  if (!request.m_postData.empty()) {
    // A length of 0 reads the body as text, which must then end in a zero.
    // The zero goes in first: appending it may move the bytes.
    if (request.m_postDataLength == 0 && request.m_postData.back() != 0) request.m_postData.push_back(0);
    setup.body = request.m_postData.data();
    setup.bodyLength = std::uint32_t(request.m_postDataLength);
  }
  if (request.m_headers) setup.requestHeaders = request.m_headers->c_str();
  setup.flags = std::uint32_t(kind & 0xFFFF);
  setup.swfVersion = context != nullptr && context->swfVersion() >= 1 ? context->swfVersion() : player.getSwfVersion();
  setup.userAgent = PlatformURLStream::kDefaultUserAgent;
  setup.level = target.level;
  // A clip loader's record follows its load: the stream reports the load's
  // events to it and lets it go after the last one.
  if (request.m_loadListener != nullptr) {
    if (MovieClipLoaderEntry* entry = request.m_loadListener->streamEntry()) {
      static_cast<void>(request.m_loadListener.release());
      setup.movieClipLoader = entry;
    }
  }
  stream->setup(setup);
  stream->m_corePlayer = &player;
  stream->m_targetPath = target.path;
  // The target object, held weakly: the stream must not keep it alive.
  if (target.object != nullptr) stream->m_weakRequester = player.m_gc->getWeakRef(target.object);
  if (context != nullptr) stream->m_security = new UrlStreamSecurity(&player, context, policyChecked ? 1 : 2);
  m_lastStream = stream;
  if (!stream->startRequest(true)) {
    if (player.m_globals != nullptr) player.m_globals->log(4, "URL stream did not start: %s", url.m_url.text() != nullptr ? url.m_url.text() : "");
    stream->notifyError();
  }
  return stream;
}
