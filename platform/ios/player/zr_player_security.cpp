// platform/ios/player/zr_player_security.cpp: the player's security context
// table and policy-file manager: made with the player, attached to the core
// as its security services, polled between frames with the player's
// sockets, and given the virtual machine once it exists. Local security is enforced (the globals' record
// is never set otherwise here) and this host shows no local-file notice.
// The same frame services age the glyph renderer's caches once per frame and
// answer the frame cycle's sound hooks from the globals' mixer.
#include "media/sound/host_sound_mix.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_context_table.h"
#include "net/transport/socket/platform_socket.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "player/core/frame_clients.h"
#include "player/core/player_dud_core.h"
#include "text/quillet/glyph_drawing.h"

namespace {

// Between frames: the policy fetches, then every other socket of the player.
class PolicyFileServices final : public FrameServices {
 public:
  PolicyFileServices(PolicyFileManager& files, ZRPlayer& player) : m_files(files), m_player(player) {}
  void serviceNetConnectionIO() override { m_player.rtmpConnections().serviceIO(); }
  bool serviceNetConnections() override { return NetConnection::serviceAll(m_player, m_player.rtmpConnections()); }
  double nextNetworkEventTime() override { return NetConnection::nextDueTime(m_player.rtmpConnections()); }
  void closeNetConnections() override { m_player.rtmpConnections().closeAll(); }
  void closeNetConnectionsOf(const void* movie) override {
    NetConnection::closeConnectionsOf(m_player.rtmpConnections(), movie);
  }
  void serviceSockets() override {
    m_files.poll();
    if (m_player.m_asyncManager != nullptr) ::serviceSockets(*m_player.m_asyncManager, &m_player);
  }
  void ageGlyphCaches(std::int32_t now, std::int32_t threshold) override {
    quillet::ageGlyphCaches(m_player, now, threshold);
  }

  // The frame step's sound work: pending starts, script samples, finished
  // channels and sound positions handed over on this thread. Frames follow
  // the sound's clock only while the output runs.
  bool serviceSoundMixer() override {
    HostSoundMix* mix = m_player.m_globals.soundMix();
    if (mix == nullptr) return false;
    mix->serviceFrame(&m_player);
    return mix->outputRunning();
  }
  [[nodiscard]] bool isPlayerSoundPlaying() override {
    HostSoundMix* mix = m_player.m_globals.soundMix();
    return mix != nullptr && mix->hasPlayerSounds(&m_player);
  }
  void pausePlayerSounds() override {
    if (HostSoundMix* mix = m_player.m_globals.soundMix()) mix->stopOutputForPlayer(&m_player);
  }
  void resumePlayerSounds() override {
    if (HostSoundMix* mix = m_player.m_globals.soundMix()) mix->resumePlayerOutput(&m_player);
  }
  void stopPlayerSounds() override {
    if (HostSoundMix* mix = m_player.m_globals.soundMix()) mix->stopPlayerSounds(&m_player);
  }

 private:
  PolicyFileManager& m_files;
  ZRPlayer& m_player;
};

}  // namespace

void ZRPlayer::createSecurity() {
  m_securityGlobals = std::make_unique<SecurityGlobals>();
  m_securityGlobals->core = &m_globals.core();
  m_securityContexts = std::make_unique<SecurityContextTable>(m_gc, m_securityGlobals.get());
  m_securityContexts->m_corePlayer = this;
  m_policyFiles = std::make_unique<PolicyFileManager>(this, m_securityContexts.get(), nullptr);
  attachSecurityServices(m_policyFiles.get());
  m_rtmpConnections = std::make_unique<RtmpConnectionSet>();
  m_rtmpConnectionSet = m_rtmpConnections.get();
  attachConnectionNetworkChangeHook(m_rtmpConnections.get());
  m_frameServices = std::make_unique<PolicyFileServices>(*m_policyFiles, *this);
  attachServices(m_frameServices.get());
}

void ZRPlayer::destroySecurity() {
  attachServices(nullptr);
  attachSecurityServices(nullptr);
  m_frameServices.reset();
  attachConnectionNetworkChangeHook(nullptr);
  m_rtmpConnectionSet = nullptr;
  m_rtmpConnections.reset();
  m_policyFiles.reset();
  m_securityContexts.reset();
  m_securityGlobals.reset();
}

void ZRPlayer::attachSecurityCore(zemplar::PlayerDudCore* core) {
  m_policyFiles->setCore(core);
  m_securityContexts->m_dudCore = core;
  // The runtime's callout reports the core's identity: it follows the core,
  // and never names one that is gone.
  if (SecurityContext* runtime = m_securityContexts->m_runtimeContext) {
    if (SecurityDomain* domain = runtime->getSecurityDomain(SecurityContext::kDomainByVersion))
      domain->setRuntimeDecisionCallout(core);
  } else if (core != nullptr) {
    static_cast<void>(m_securityContexts->getRuntimeContext(core));
  }
}

ScriptSecurityContext* ZRPlayer::playerUIContext() { return m_securityContexts->getPlayerUIContext(); }

ScriptSecurityContext* ZRPlayer::securityContextForURL(const UrlResolution& url) {
  return m_securityContexts->findOrCreateDefaultContext(url);
}
