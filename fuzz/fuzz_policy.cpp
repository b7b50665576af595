// Cross-domain policy input on arbitrary bytes. The first byte picks what
// the rest is: a policy document (read as an http, an https and two socket
// files, then asked for grants), a meta-policy header (on a fetched file),
// a to-ports list and a header-name list, a socket reply cut into pieces by
// the input itself, or an HTTP header block of each kind. Checked: a file
// that fails to parse grants nothing; port ranges stay in 1..65535 with
// low <= high and above 1023 for files from high ports; header patterns
// are non-empty runs of header characters; a meta-policy stays one of its
// values; a socket fetch ends with one delivery, never above 20,480 bytes;
// header values hold no line ends. A broken property traps.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "net/transport/security/policy_file.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/policy_file_socket.h"
#include "net/transport/security/security_context_table.h"
#include "net/transport/url/http_headers.h"
#include "tests/support/standalone_runtime.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Runtime = vm_support::StandaloneRuntime;

struct Session {
  explicit Session(Runtime& runtime) : table(runtime.gc, &globals), manager(nullptr, &table, runtime.core) {
    manager.m_urlFetcher = [](const std::string&) {};
  }
  SecurityGlobals globals;
  SecurityContextTable table;
  PolicyFileManager manager;
};

const std::vector<std::string> kNames{"X-Custom", "SOAPAction", "content-type"};

void checkPorts(const std::vector<PortRange>& ranges, bool fromHighPort) {
  for (const PortRange& r : ranges) {
    if (r.m_any) continue;
    check(r.m_low >= 1 && r.m_high <= 65535 && r.m_low <= r.m_high);
    check(!fromHighPort || r.m_low >= 1024);
  }
}

void checkFile(const PolicyFile& file, bool parsed) {
  if (!parsed) check(!file.hasGrants());
  for (const PolicyEntry& entry : file.m_accessEntries) {
    check(isValidPolicyDomain(entry.m_domain.c_str()));
    if (file.m_isSocket) checkPorts(entry.m_ports, file.m_port >= 1024);
  }
  for (const PolicyEntry& entry : file.m_headerEntries) check(!entry.m_headers.empty());
  for (const char* requester : {"www.example.com", "*", "127.0.0.1"}) {
    const bool granted = file.allows(PolicyFile::kAccess, requester, true, nullptr, file.m_isSocket ? 80 : 0);
    if (file.m_isSocket && file.m_port >= 1024) check(!granted);
    static_cast<void>(file.allows(PolicyFile::kHeaders, requester, false, &kNames, 0));
  }
}

void fuzzDocument(Runtime& runtime, const std::string& text) {
  Session s(runtime);
  SecurityDomain* domain = s.table.getDomainForHost("www.example.com");
  struct Shape {
    const char* url;
    bool socket;
    std::int32_t port;
  };
  const Shape shapes[] = {
      {"http://www.example.com/crossdomain.xml", false, 0},
      {"https://www.example.com/dir/policy.xml", false, 0},
      {"xmlsocket://www.example.com:843", true, 843},
      {"xmlsocket://www.example.com:5000", true, 5000},
  };
  for (const Shape& shape : shapes) {
    PolicyFile file(&s.manager, nullptr, runtime.gc, domain);
    file.m_url = shape.url;
    file.m_isSocket = shape.socket;
    file.m_host = "www.example.com";
    file.m_port = shape.port;
    file.m_isMaster = shape.port == 843 || std::strstr(shape.url, "crossdomain") != nullptr;
    const bool parsed = file.parse(text.data(), std::int32_t(text.size()));
    checkFile(file, parsed);
  }
}

void fuzzMetaPolicyHeader(Runtime& runtime, const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return;
  Session s(runtime);
  const char* url = "http://data.example.org/dir/policy.xml";
  s.manager.loadPolicyFile(url, nullptr);
  s.manager.poll();
  const std::string headers = "Content-Type: text/xml\r\nX-Permitted-Cross-Domain-Policies: " + text + "\r\n";
  HttpHeaders block(headers.c_str(), HttpHeaders::kTextAsIs);
  const std::string document = "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>";
  s.manager.onURLPolicyLoaded(url, url, true, document.c_str(), std::int32_t(document.size()), &block);
  const SecurityDomain* domain = s.table.getDomainForHost("data.example.org");
  check(domain != nullptr && domain->m_metaPolicy >= kMetaPolicyUnset && domain->m_metaPolicy <= kMetaPolicyNone);
}

void fuzzLists(const std::string& text) {
  for (bool high : {false, true}) {
    if (auto ranges = parsePortList(text.c_str(), high, nullptr)) checkPorts(*ranges, high);
  }
  if (auto patterns = parseHeaderList(text.c_str())) {
    check(!patterns->empty());
    for (const std::string& pattern : *patterns) {
      check(!pattern.empty());
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        check(c >= 33 && c <= 126 && c != ',' && c != ':');
        check(c != '*' || i + 1 == pattern.size());
      }
      static_cast<void>(headerPatternMatches(pattern, "X-Custom-Name"));
    }
  }
  std::string host;
  std::int32_t port = 0;
  if (parseSocketURL(text.c_str(), host, port)) check(port >= 1 && port <= 65535 && !host.empty());
  std::string normalized;
  if (normalizePolicyURL(text.c_str(), normalized)) {
    static_cast<void>(getPolicyScope(normalized));
    static_cast<void>(getMasterURL(normalized));
  }
}

// Piece sizes come from the input's first bytes (one byte each, 0 ends the
// list); the rest is the reply.
void fuzzSocketReply(Runtime& runtime, const std::string& input) {
  std::vector<std::size_t> pieces;
  std::size_t at = 0;
  while (at < input.size() && input[at] != '\0' && pieces.size() < 16) pieces.push_back(std::uint8_t(input[at++]));
  if (at < input.size()) ++at;
  std::string reply = input.substr(at);
  // Long replies repeat the input to reach the size limit.
  if (!pieces.empty() && pieces[0] > 200)
    while (reply.size() < 21000 && !input.empty()) reply += input;

  Session s(runtime);
  PolicyFile* file = s.manager.getSocketMaster("www.example.com", PlatformSocketAddress());
  check(file != nullptr);
  file->m_state = PolicyFile::kFetching;
  PolicyFileSocket socket(nullptr, &s.manager, file);
  file->m_socket = &socket;
  std::size_t sent = 0;
  for (std::size_t i = 0; sent < reply.size() && !socket.isClosed(); ++i) {
    std::size_t n = pieces.empty() ? reply.size() : pieces[i % pieces.size()] * 97;
    n = std::min(std::max<std::size_t>(n, 1), reply.size() - sent);
    socket.onData(false, reinterpret_cast<const std::uint8_t*>(reply.data() + sent), std::int32_t(n));
    sent += n;
  }
  if (!socket.isClosed()) socket.onData(true, nullptr, 0);
  check(socket.isClosed());
  check(file->m_state != PolicyFile::kFetching);
  // Only a NUL ends a fetch with a document, and only within the limit.
  if (file->m_state == PolicyFile::kLoaded || file->m_state == PolicyFile::kReady)
    check(sent < std::size_t(PolicyFileSocket::kMaxReply) && reply.find('\0') < sent);
  file->m_socket = nullptr;
}

void fuzzHeaders(const std::string& text) {
  for (std::int32_t kind = 0; kind <= 3; ++kind) {
    HttpHeaders headers(text.c_str(), kind);
    if (headers.hasHeaders()) {
      const std::string block = headers.text();
      check(!block.empty() && (block.back() == '\n' || block.back() == '\r'));
    }
    for (const char* name : {"Content-Type", "X-Permitted-Cross-Domain-Policies", "a", ""}) {
      std::string value;
      if (headers.getHeaderValue(name, value)) check(value.find_first_of("\r\n") == std::string::npos);
    }
    if (auto names = headers.getHeaderNames()) check(headers.hasHeaders() && !names->empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16384) return 0;
  const LeakCheckPause noLeakCheck;
  static Runtime runtime(false);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Texts reach these functions as C strings: they end at a NUL.
  const std::string cText = text.substr(0, text.find('\0'));
  Vxgc::EnterFrame frame;
  static_cast<void>(frame.run([&] {
    Vxgc::GCAutoEnter enter(runtime.gc);
    switch (data[0] % 5) {
      case 0: fuzzDocument(runtime, text); break;
      case 1: fuzzMetaPolicyHeader(runtime, cText); break;
      case 2: fuzzLists(cText); break;
      case 3: fuzzSocketReply(runtime, text); break;
      default: fuzzHeaders(cText); break;
    }
  }));
  return 0;
}
