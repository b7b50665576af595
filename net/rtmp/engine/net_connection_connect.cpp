// net/rtmp/engine/net_connection_connect.cpp: the connect thread's work: proxy
// auto-discovery, the attempt plan over the transports of a scheme, one
// transport's open (TCP, native TLS with its certificate result, the HTTP
// CONNECT tunnel of the system proxy, the RTMPT tunnel), and the protocol
// name a script reads.
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/rtmpt_tunnel.h"
#include "net/transport/discovery/proxy_info.h"
#include "net/transport/discovery/qpad_client.h"
#include "net/transport/discovery/system_proxy_settings.h"
#include "platform/host/clock.h"

namespace {

// TLS result codes of the socket.
constexpr std::int32_t kTlsCertificateExpired = 2;
// These numbers are the case labels of tlsStatusCode, so a change here needs the same change
// there.
constexpr std::int32_t kTlsCertificateInvalid = 3;
constexpr std::int32_t kTlsPrincipalMismatch = 4;
constexpr std::int32_t kTlsUntrustedSigner = 6;
constexpr std::int32_t kTlsHandshakeFailed = 7;
constexpr std::int32_t kTlsProxyTunnelFailed = 8;
// Success is not 0: socketConnectTLS returns 0 for a failure that has no TLS cause, such as a
// socket that could not be opened.
constexpr std::int32_t kTlsSuccess = 10;

// The longest CONNECT reply header read before the attempt is given up.
constexpr std::size_t kMaxProxyReply = 8192;

// Used when the port is given as -1, meaning that the address named none.
std::int32_t defaultPort(TransportKind kind) {
  switch (kind) {
    case TransportKind::kRtmp: return 1935;
    case TransportKind::kRtmpt: return 80;
    case TransportKind::kRtmps: return 443;
    case TransportKind::kRtmfp: return 1935;
  }
  return -1;
}

bool hostEquals(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    // The casts matter: tolower is undefined for the negative values a plain char may hold.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the shorter end, so equality needs both strings to end there; "local"
  // against "localhost" compares 0 with 'h' and fails.
  return *a == *b;
}

}  // namespace

// Everything the connect thread needs, held by value so that the caller's host and options may go
// once startConnectThread returns. The thread deletes it.
struct NetConnectionIO::ConnectRequest {
  NetConnectionIO* engine;
  std::string host;
  std::int32_t port;
  TransportKind kind;
  ConnectOptions options;
};

// Returns before the connection is made. The outcome shows later through the engine's state, and a
// thread that fails to start is reported by markClosed, not by the result.
bool NetConnectionIO::startConnectThread(const char* host, std::int32_t port, TransportKind kind,
                                         const ConnectOptions& options) {
  m_tunnel->setContentType(options.contentType.empty() ? nullptr : options.contentType.c_str());
  m_combinePackets = options.combinePackets;
  auto* request = new ConnectRequest{this, host != nullptr ? host : "", port, kind, options};
  // A negative wait selects a default, longer when discovery is the only way to connect; 0 is kept
  // as given.
  if (request->options.qpadWait < 0) request->options.qpadWait = options.qpadOnly ? 250 : 100;
  if (m_connectThread.start(&NetConnectionIO::connectionThreadMain, request) != 0) {
    // No thread took the request over, so it is still owned here.
    delete request;
    markClosed();
    return true;
  }
  if (m_sendWait != nullptr) m_sendWait->signal();
  return true;
}

// The connect thread's whole life: connectSequence returns only once the attempt has failed or the
// send loop has ended, and then a tunnel is taken down.
void NetConnectionIO::connectionThreadMain(void* argument) {
  auto* request = static_cast<ConnectRequest*>(argument);
  NetConnectionIO* engine = request->engine;
  engine->connectSequence(request->host.c_str(), request->port, request->kind, request->options);
  delete request;
  // A tunnel is closed by its own thread (the close posts and may wait on
  // the server), once the receive thread no longer reads it.
  const std::int32_t kind = engine->m_transportKind.load();
  // This reads the kind the last attempt left behind, which is why openTransportDirect puts it
  // back when a tunnel fails to open.
  if (kind == kTransportRtmpt || kind == kTransportRtmpts) {
    engine->m_tunnel->setClosing();
    while (engine->m_receiveThread.isRunning()) sleepMilliseconds(20);
    engine->m_tunnel->close();
  }
}

// Tries a discovered proxy first, then the server over the transports of tryTransports, and last
// RTMP over HTTP on port 80. Once connected it starts the receive thread and turns this thread
// into the sender.
void NetConnectionIO::connectSequence(const char* host, std::int32_t port, TransportKind kind,
                                      const ConnectOptions& options) {
  m_uri = options.uri;
  // Both ports travel on: the effective one is dialled, while the given one still tells whether
  // fallback ports are allowed.
  const std::int32_t effectivePort = port == -1 ? defaultPort(kind) : port;
  // Discovery is skipped for the local machine by these two spellings, and for a zone of -1.
  const bool discovery =
      !hostEquals(host, "localhost") && !hostEquals(host, "127.0.0.1") && options.qpadZone != -1;
  bool connected = false;
  if (discovery) {
    QPADClient client(this);
    client.discover(std::uint16_t(options.qpadPort), options.uri.c_str(), std::int16_t(options.qpadZone),
                    options.qpadWait);
    const ProxyInfo* proxy = client.chooseProxy();
    if (proxy != nullptr) {
      closeTransport(0);
      if (openTransport(proxy->m_host.c_str(), proxy->m_port, kind, false, false)) {
        CriticalSectionScope hold(m_stateLock);
        // A copy is kept because the client that supplied the proxy is destroyed at the end of
        // this block.
        m_proxyInfo = new ProxyInfo(*proxy);
        connected = true;
      }
    } else if (options.qpadOnly) {
      // With qpadOnly set, finding no proxy ends the attempt without contacting the server
      // directly.
      markClosed();
      return;
    }
  }
  if (!connected) {
    connected = tryTransports(host, effectivePort, port, kind);
    // The HTTP fallback is for plain RTMP without a given port; an explicit port is never replaced
    // by another.
    if (!connected && kind == TransportKind::kRtmp && port == -1) {
      connected = openTransport(host, 80, TransportKind::kRtmpt, false, false);
    }
  }
  // The connection may have been closed while a transport was opening, so success alone is not
  // enough to go on.
  if (!connected || closedNow()) {
    markClosed();
    return;
  }
  handOverConnectCommand();
  if (m_receiveThread.start(&NetConnectionIO::receiveThreadMain, this) != 0) {
    markClosed();
    return;
  }
  yieldThread();
  // The send loop runs on this thread, so the function does not return while the connection is
  // sending.
  sendLoop(1);
}

// Order matters, as the first transport that opens wins. Plain RTMP with no port and no CONNECT
// proxy tries 1935, then 443, then 80; if all fail, connectSequence adds RTMPT on 80.
bool NetConnectionIO::tryTransports(const char* host, std::int32_t port, std::int32_t givenPort, TransportKind kind) {
  ProxyType proxyType = ProxyType::kNone;
  if (!closedNow()) {
    // The connection can be detached from the engine by another thread, so it is tested and read
    // under its lock.
    CriticalSectionScope hold(m_connectionLock);
    if (m_connection != nullptr) proxyType = m_connection->m_proxyType;
  }
  const bool connectCapable = proxyType == ProxyType::kConnect || proxyType == ProxyType::kBest;
  const bool nativeTLS = kind == TransportKind::kRtmps && connectCapable;
  // For RTMPT, plain RTMP through a CONNECT tunnel is tried ahead of HTTP polling; this is also
  // why the proxy retry below leaves RTMPT out.
  if (kind == TransportKind::kRtmpt && connectCapable && openTransport(host, port, TransportKind::kRtmp, false, true)) {
    return true;
  }
  if (openTransport(host, port, kind, nativeTLS, false)) return true;
  if (connectCapable && kind != TransportKind::kRtmpt && openTransport(host, port, kind, nativeTLS, true)) return true;
  // The last resort for kBest: with nativeTLS false, openTransportDirect carries RTMPS through the
  // HTTP tunnel instead of the TLS socket.
  if (kind == TransportKind::kRtmps && nativeTLS && proxyType == ProxyType::kBest) {
    return openTransport(host, port, TransportKind::kRtmps, false, false);
  }
  if (kind == TransportKind::kRtmp && givenPort == -1) {
    return openTransport(host, 443, TransportKind::kRtmp, false, false) ||
           openTransport(host, 80, TransportKind::kRtmp, false, false);
  }
  return false;
}

bool NetConnectionIO::openTransport(const char* host, std::int32_t port, TransportKind kind, bool nativeTLS,
                                    bool viaConnectProxy) {
  // Every attempt passes here, so a close during one attempt makes all the remaining ones fail at
  // once.
  if (closedNow()) return false;
  // Clears what an earlier attempt left, so a failed tunnel or TLS try does not colour the next
  // one.
  m_transportKind.store(kTransportSocket);
  m_usingTLS.store(0);
  // An opener, when set, takes the place of the direct open.
  if (m_opener != nullptr) return m_opener->open(*this, host, port, kind, nativeTLS, viaConnectProxy);
  return openTransportDirect(host, port, kind, nativeTLS, viaConnectProxy);
}

bool NetConnectionIO::openTransportDirect(const char* host, std::int32_t port, TransportKind kind, bool nativeTLS,
                                          bool viaConnectProxy) {
  switch (kind) {
    case TransportKind::kRtmfp:
      return openRtmfp(host, port);
    case TransportKind::kRtmp:
      m_sendLimit = 4096;
      if (viaConnectProxy) return openProxyTunnel(host, port, false);
      return socketConnect(host, port);
    case TransportKind::kRtmpt:
    case TransportKind::kRtmps: {
      // Leaves the switch for the native TLS part after it; the lines below serve only the HTTP
      // tunnel.
      if (kind == TransportKind::kRtmps && nativeTLS) break;
      const bool secure = kind == TransportKind::kRtmps;
      m_sendLimit = kSendBufferSize;
      m_transportKind.store(secure ? kTransportRtmpts : kTransportRtmpt);
      if (m_tunnel->open(host, port, secure)) return true;
      // Without this, connectionThreadMain would later close a tunnel that never opened.
      m_transportKind.store(kTransportSocket);
      return false;
    }
    default:
      return false;
  }
  // Native TLS: one send buffer's worth per flush, as over TCP.
  m_sendLimit = 4096;
  std::int32_t code = 0;
  if (viaConnectProxy) {
    // TLS over an established tunnel is not offered by the socket.
    code = openProxyTunnel(host, port, true) ? 0 : kTlsProxyTunnelFailed;
    if (code != kTlsSuccess) m_socket.close();
  } else {
    code = socketConnectTLS(host, port);
  }
  if (code == kTlsSuccess) {
    m_usingTLS.store(1);
    return true;
  }
  postStatus(tlsStatusCode(code));
  return false;
}

// Polls every 2 ms instead of blocking, so that a close is noticed while the socket is still
// opening. Only kOpen counts as success.
bool NetConnectionIO::waitForSocket() {
  while (m_socket.status() == ZRSSLSocket::Status::kOpening) {
    if (closedNow()) {
      m_socket.close();
      return false;
    }
    sleepMilliseconds(2);
  }
  return m_socket.status() == ZRSSLSocket::Status::kOpen;
}

bool NetConnectionIO::socketConnect(const char* host, std::int32_t port) {
  // One socket object serves all attempts, so whatever the previous one left is closed first.
  m_socket.close();
  // "combinePackets" lets the system combine small writes; otherwise each
  // flush goes out at once.
  if (!m_socket.open(host, port, !m_combinePackets)) return false;
  if (waitForSocket()) return true;
  m_socket.close();
  return false;
}

std::int32_t NetConnectionIO::socketConnectTLS(const char* host, std::int32_t port) {
  m_socket.close();
  if (!m_socket.openSecure(host, port, !m_combinePackets)) return 0;
  if (waitForSocket()) return kTlsSuccess;
  // The verify result and handshake flag are read before close, while the socket still holds this
  // attempt's state.
  const std::int32_t code = tlsCodeForVerifyResult(m_socket.verifyResult(), m_socket.handshakeFailed());
  m_socket.close();
  return code;
}

std::int32_t NetConnectionIO::tlsCodeForVerifyResult(long verifyResult, bool handshakeFailed) {
  switch (verifyResult) {
    case X509_V_OK:
      // A clean verify result does not mean TLS came up: the handshake can fail for other reasons,
      // which gives 7, and a failure outside TLS gives 0.
      return handshakeFailed ? kTlsHandshakeFailed : 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    // A certificate that is not valid yet shares the code of an expired one.
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kTlsCertificateExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kTlsPrincipalMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kTlsUntrustedSigner;
    default:
      return kTlsCertificateInvalid;
  }
}

const char* NetConnectionIO::tlsStatusCode(std::int32_t code) {
  switch (code) {
    case 1: return "NetConnection.Connect.CertificateAPIError";
    case 2: return "NetConnection.Connect.CertificateExpired";
    case 3: return "NetConnection.Connect.CertificateInvalid";
    case 4: return "NetConnection.Connect.CertificatePrincipalMismatch";
    case 5: return "NetConnection.Connect.CertificateRevoked";
    case 6: return "NetConnection.Connect.CertificateUntrustedSigner";
    case 7: return "NetConnection.Connect.SSLHandshakeFailed";
    case 9: return "NetConnection.Connect.SSLNotAvailable";
    // Codes without a script-visible name end here, among them 0 and the proxy tunnel failure, 8.
    default: return nullptr;
  }
}

// Returns 0 for anything malformed. In "HTTP/1.1 407 Denied" the space is at index 8, and the
// digits build 4, 40, 407.
std::int32_t NetConnectionIO::proxyReplyStatus(const char* reply, std::size_t length) {
  // "HTTP/1.x NNN ...": the three digits after the first space.
  if (length < 12 || std::strncmp(reply, "HTTP/", 5) != 0) return 0;
  const char* space = static_cast<const char*>(std::memchr(reply, ' ', length));
  // The space and three digits must lie within length, as the reply need not end in a zero byte.
  if (space == nullptr || std::size_t(space - reply) + 4 > length) return 0;
  std::int32_t status = 0;
  for (int i = 1; i <= 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(space[i]))) return 0;
    status = status * 10 + (space[i] - '0');
  }
  return status;
}

// Connects to the system proxy and asks it for a tunnel to host and port. On true, m_socket is
// left open just past the reply header, ready for the stream; each failure after the connect
// closes it.
bool NetConnectionIO::openProxyTunnel(const char* host, std::int32_t port, bool secure) {
  // The host is written into the request line and Host header: a space or
  // control character would let it end them and add requests of its own,
  // past the proxy exceptions checked for the host below.
  if (host == nullptr || host[0] == 0) return false;
  for (const char* at = host; *at != 0; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c <= ' ' || c == 0x7f) return false;
  }
  SpraxString proxyHost;
  std::int32_t proxyPort = 0;
  // Without a system proxy for this host there is nothing to tunnel through, and the caller moves
  // on to its next transport.
  if (!getSystemProxy(host, secure, proxyHost, proxyPort)) return false;
  if (!socketConnect(proxyHost.c_str(), proxyPort)) return false;
  char request[600];
  const int length = std::snprintf(request, sizeof request, "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n", host,
                                   int(port), host, int(port));
  // snprintf returns the length it needed, so a request that would be cut off is refused. The host
  // appears twice: with port 1935 the other text takes 39 characters, so up to 280 remain for the
  // host. A partial write fails too.
  if (length <= 0 || std::size_t(length) >= sizeof request || m_socket.write(request, length) != length) {
    m_socket.close();
    return false;
  }
  // The reply ends at its blank line; bytes after it already belong to the
  // tunnelled stream, so the header is read a byte at a time.
  std::string reply;
  while (reply.size() < kMaxProxyReply &&
         !(reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0)) {
    std::uint8_t byte = 0;
    const std::int32_t n = m_socket.read(&byte, 1);
    // A read of 0 on an open socket only means no data yet; an error, an ended socket or a close
    // of the connection stops the loop.
    if (n < 0 || (n == 0 && m_socket.status() != ZRSSLSocket::Status::kOpen) || closedNow()) break;
    if (n == 0) {
      // The short wait keeps closedNow checked about every 20 ms while the proxy is silent.
      m_socket.waitReadable(20);
      continue;
    }
    reply.push_back(char(byte));
  }
  // The loop also ends on errors and at the size limit, so the blank line is checked again; a 200
  // in a truncated header does not count.
  const bool complete = reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0;
  const std::int32_t status = complete ? proxyReplyStatus(reply.data(), reply.size()) : 0;
  if (status == 200) {
    // Replaces the plain socket kind set by openTransport, now that the proxy has accepted.
    m_transportKind.store(kTransportConnectProxy);
    return true;
  }
  // Only refused credentials get a status of their own; other replies just end this attempt.
  if (status == 401 || status == 407) postStatus("NetConnection.Connect.ProxyAuthFailed");
  m_socket.close();
  return false;
}

// The name follows the transport in use, not the scheme of the address: an rtmp address that fell
// back to HTTP on port 80 reads "rtmpt", while a CONNECT tunnel still reads "rtmp".
const char* NetConnectionIO::protocolName() const {
  switch (m_transportKind.load()) {
    case kTransportRtmpt: return "rtmpt";
    case kTransportRtmpts: return "rtmps";
    default: return "rtmp";
  }
}
