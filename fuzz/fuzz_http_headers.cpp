// Request header texts through the platform URL stream's prepareRequest and
// response header blocks through the reader the network thread uses, on
// arbitrary bytes. The input is split at its first zero byte: the part
// before is a request header text (its first byte's low bits choose a body
// and the AMF flag), the part after is a response header block, handed to
// the reader in lines as libcurl would hand them. Checked: every header
// prepareRequest emits has a non-empty name without CR, LF or ':' and a value without
// CR or LF (nothing a header text holds can start a second header or a
// request line), User-Agent and x-sprax-version are always sent once, and
// the reader's statuses stay three digits. A broken property traps.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/platform_url_stream.h"
#include "platform/host/async_manager.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

void fuzzRequest(std::string_view bytes) {
  static ASyncManager manager;
  static CurlNetworkThread network;
  PlatformURLStream stream(manager, nullptr, network);
  stream.m_managed = false;
  const std::uint8_t flags = bytes.empty() ? 0 : std::uint8_t(bytes[0]);
  stream.m_requestHeaders = std::string(bytes.substr(bytes.empty() ? 0 : 1));
  stream.m_hasPostData = (flags & 1) != 0;
  if (stream.m_hasPostData) stream.m_postData.assign(3, 'x');
  if ((flags & 2) != 0) stream.m_flags |= URLStream::kAmfBody;
  stream.m_contentTypeWithoutBody = (flags & 4) != 0;
  CurlRequestSpec spec;
  stream.prepareRequest(spec);
  int agents = 0, versions = 0;
  for (const auto& [name, value] : spec.headers) {
    check(!name.empty() && name.find_first_of("\r\n:") == std::string::npos);
    check(!holdsLineBreak(value));
    if (name == "User-Agent") ++agents;
    if (name == "x-sprax-version") ++versions;
  }
  check(agents == 1 && versions == 1);
}

void fuzzResponse(std::string_view bytes) {
  ResponseHeaderReader reader;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    if (reader.readLine(bytes.substr(at, end - at))) {
      check(reader.response.status >= 0 && reader.response.status <= 999);
      reader.response = CurlResponse();
    }
    for (const auto& [name, value] : reader.response.headers) check(!holdsLineBreak(name) && !holdsLineBreak(value));
    at = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  fuzzRequest(bytes.substr(0, split));
  if (split != std::string_view::npos) fuzzResponse(bytes.substr(split + 1));
  return 0;
}
