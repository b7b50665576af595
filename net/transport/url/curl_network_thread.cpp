// net/transport/url/curl_network_thread.cpp: the multi loop. Commands
// (start, cancel, resume) are queued under a lock and the loop is woken with
// curl_multi_wakeup; everything else, the easy handles included, belongs to
// the network thread. Data is gathered into blocks of kBlockBytes and the
// rest is flushed each time the loop has drained the sockets, so a slow
// trickle still arrives promptly and a fast download does not flood the
// player with messages.
#include "net/transport/url/curl_network_thread.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Strips blanks and tabs from both ends, but CR and LF only from the back, where a header line
// carries its line ending: " text/html\r\n" becomes "text/html". Text made up of blanks alone
// gives an empty string, since both loops stop when begin meets end.
std::string trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                         text[end - 1] == '\n'))
    --end;
  return std::string(text.substr(begin, end - begin));
}

// Other 3xx answers, such as 300 and 304, are not counted here, so endOfHeaders passes them on as
// final responses.
bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl's global set-up, once per process before the first handle.
void initialiseCurlOnce() {
  // A function-local static is initialised exactly once even when several threads arrive together;
  // later callers wait for it and then skip the lambda.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

// Maps a CURLcode to the url_error codes handed to onFinished. verifyResult matters for
// CURLE_PEER_FAILED_VERIFICATION alone, where it separates an expired, not yet valid or
// self-signed certificate from the rest; a result not listed there gives kCertificateUntrusted.
std::int32_t urlErrorFromCurl(int curlCode, long verifyResult) {
  using namespace url_error;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kCannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kDNSLookupFailed;
    case CURLE_COULDNT_CONNECT:
      return kCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return kTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
      return kTooManyRedirects;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return kResourceUnavailable;
    case CURLE_LOGIN_DENIED:
      return kUserAuthenticationRequired;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return kBadServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
      switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
          return kCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return kCertificateNotYetValid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
          return kCertificateHasUnknownRoot;
        default:
          return kCertificateUntrusted;
      }
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kCertificateUntrusted;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return kCreateFailed;
    default:
      // Sends and receives that broke off, TLS handshakes that failed and
      // everything else that ends a transfer midway.
      return kConnectionLost;
  }
}

// Takes one raw header line and returns true only for the blank line that ends a header block. A
// status line discards whatever was collected before, so the fields of an earlier answer in the
// same transfer never mix with those of the next.
bool ResponseHeaderReader::readLine(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    response = CurlResponse();
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::int32_t status = 0;
      // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" has its space
      // at index 8, so indexes 9 to 11 give 404. Without a space or a digit the status stays 0,
      // which onHeader treats as no status line yet.
      for (std::size_t at = space + 1; at < line.size() && at < space + 4 && line[at] >= '0' && line[at] <= '9'; ++at)
        status = status * 10 + (line[at] - '0');
      response.status = status;
    }
    return false;
  }
  if (line == "\r\n" || line == "\n") return true;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string name = trim(line.substr(0, colon));
  std::string value = trim(line.substr(colon + 1));
  // A bare CR inside a line would split it in the header block built from
  // these fields: it becomes a blank.
  for (std::string* text : {&name, &value})
    for (char& c : *text)
      if (c == '\r' || c == '\n') c = ' ';
  // The last Location wins while the first non-empty WWW-Authenticate is kept. Both also stay in
  // the general list, which holds the fields in order of arrival, duplicates included.
  if (strcasecmp(name.c_str(), "Location") == 0) response.location = value;
  if (strcasecmp(name.c_str(), "WWW-Authenticate") == 0 && response.authenticate.empty()) response.authenticate = value;
  response.headers.emplace_back(std::move(name), std::move(value));
  return false;
}

// One request and the state of its answer. libcurl holds the raw address of this object as the
// user pointer of its callbacks, so it must not move; it is passed about by unique_ptr, and once
// start has posted it only the network thread works on it.
struct CurlNetworkThread::Transfer {
  enum class Mode { kHeaders, kFinal, kRedirect, kChallenge };

  TransferId id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  CurlRequestSpec spec;
  std::shared_ptr<CurlTransferEvents> events;
  // Decides what onWrite does with body bytes and which event finishTransfer reports at the end.
  // It stays kHeaders until a complete, non-interim header block has been read.
  Mode mode = Mode::kHeaders;
  ResponseHeaderReader headers;
  CurlResponse response;
  // Body bytes received but not yet given to onData; emptied by onWrite when large enough, by
  // flushBlocks on each pass, or by finishTransfer.
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> redirectBody;
  bool paused = false;
  // Time of the last sign of life, which checkIdle compares with the request's idle limit.
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDown = 0, lastUp = 0;

  // The handle goes before the list because it still refers to the header list set in configure. A
  // handle that was added to the multi must have been removed from it by now. curl_slist_free_all
  // accepts null.
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    self.lastActivity = Clock::now();
    // With no status line read, other lines are swallowed. That covers an FTP server's replies as
    // well as trailers after a body, because the collected response is reset once its header block
    // ends.
    if (self.headers.response.status == 0 && std::string_view(data, length).rfind("HTTP/", 0) != 0) return length;
    // One transfer can bring several answers: with credentials set, libcurl may receive a 401 and
    // repeat the request itself. The new status line takes the mode back from kChallenge, so only
    // the last answer decides the outcome.
    if (std::string_view(data, length).rfind("HTTP/", 0) == 0) self.mode = Mode::kHeaders;
    if (self.mode != Mode::kHeaders) return length;
    if (self.headers.readLine(std::string_view(data, length))) {
      self.response = std::move(self.headers.response);
      self.headers.response = CurlResponse();
      self.endOfHeaders();
    }
    return length;
  }

  // Sorts a complete header block into interim, redirect, challenge or final. Only a final one is
  // announced at once through onResponse; redirects and challenges wait for finishTransfer, so
  // that their bodies are read to the end first. With plainResponses set, both count as final.
  void endOfHeaders() {
    const std::int32_t status = response.status;
    if (status >= 100 && status < 200) {  // an interim answer: the real one follows
      response = CurlResponse();
      return;
    }
    // A redirect status without a Location leads nowhere, so it is delivered as an ordinary final
    // response.
    if (!spec.plainResponses && isRedirectStatus(status) && !response.location.empty()) {
      mode = Mode::kRedirect;
      return;
    }
    if (!spec.plainResponses && status == 401) {
      mode = Mode::kChallenge;
      return;
    }
    mode = Mode::kFinal;
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) response.url = url;
    // Stays -1 when the server did not announce a length, for instance with a chunked body.
    curl_off_t expected = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK) response.expectedLength = expected;
    events->onResponse(response);
  }

  static size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    self.lastActivity = Clock::now();
    // A protocol without a status line (FTP): its data is the final
    // response, which has no status and no headers.
    if (self.mode == Mode::kHeaders && self.headers.response.status == 0) self.endOfHeaders();
    if (self.mode == Mode::kRedirect) {
      // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a limit
      // of 100 and 90 bytes held, room is 10 and a piece of 30 adds 10. The full length is still
      // returned, since a smaller count would make libcurl abort the transfer.
      const std::size_t room = kRedirectBodyLimit - std::min(kRedirectBodyLimit, self.redirectBody.size());
      self.redirectBody.insert(self.redirectBody.end(), data, data + std::min(room, length));
      return length;
    }
    // The body of a challenge is read and dropped, which lets the transfer finish normally.
    if (self.mode != Mode::kFinal) return length;
    // On a pause libcurl keeps this piece and delivers it again after resume, so nothing may be
    // appended to the block before this test.
    if (!self.events->mayReceive()) {
      self.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self.block.insert(self.block.end(), data, data + length);
    // The whole piece is appended before the size is tested, so a block can be larger than
    // kBlockBytes. The exchange leaves an empty vector behind for the next bytes.
    if (self.block.size() >= kBlockBytes) self.events->onData(std::exchange(self.block, {}));
    return length;
  }

  // A body source's bytes go straight into libcurl's send buffer.
  static size_t onRead(char* out, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::int64_t got = self.spec.bodySource->read(reinterpret_cast<std::uint8_t*>(out), size * count);
    // A negative count from the source aborts the transfer, which then ends as kConnectionLost
    // through the default of urlErrorFromCurl; 0 tells libcurl that the body is at its end.
    if (got < 0) return CURL_READFUNC_ABORT;
    self.lastActivity = Clock::now();
    return size_t(got);
  }

  // libcurl asks for this when it has to send the body again, for example after an authentication
  // round. A source can only go back to its start, so any other position is refused.
  static int onSeek(void* user, curl_off_t offset, int origin) {
    auto& self = *static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return self.spec.bodySource->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& self = *static_cast<Transfer*>(user);
    // libcurl also calls this when nothing has moved. Only a changed count renews lastActivity,
    // otherwise a stalled transfer would never reach its idle limit; upload bytes count as well as
    // download bytes.
    if (down != self.lastDown || up != self.lastUp) {
      self.lastDown = down;
      self.lastUp = up;
      self.lastActivity = Clock::now();
      self.events->onProgress(up, down);
    }
    return 0;
  }

  // Sets up the easy handle; false when libcurl refused.
  bool configure(const CurlSettings& settings, CURLSH* share) {
    easy = curl_easy_init();
    if (easy == nullptr) return false;
    bool ok = true;
    // After the first refusal ok stays false and the remaining options are skipped.
    // curl_easy_setopt is variadic, so numeric values must already have the exact type libcurl
    // reads, hence the L suffixes and the casts to long and curl_off_t.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, spec.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Always set: an empty proxy keeps libcurl from taking one from the
    // environment on its own.
    set(CURLOPT_PROXY, spec.proxy.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) set(CURLOPT_CAINFO, settings.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, long(spec.idleTimeoutMs));
    set(CURLOPT_BUFFERSIZE, long(kBlockBytes));
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_PRIVATE, this);
    // The share holds the cookies, so one set by an answer is seen by later transfers of this
    // object that also manage cookies.
    if (spec.manageCookies) {
      set(CURLOPT_SHARE, share);
      set(CURLOPT_COOKIEFILE, "");  // the cookie engine on, reading no file
    }
    if (strcasecmp(spec.method.c_str(), "HEAD") == 0) {
      set(CURLOPT_NOBODY, 1L);
    } else if (strcasecmp(spec.method.c_str(), "GET") == 0 && !spec.hasBody) {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      // CURLOPT_CUSTOMREQUEST replaces only the method word, while CURLOPT_POST makes libcurl send
      // a body. A PUT, or a GET that has a body, therefore goes out under its own name with the
      // body handled as for a POST.
      if (strcasecmp(spec.method.c_str(), "POST") != 0) set(CURLOPT_CUSTOMREQUEST, spec.method.c_str());
      set(CURLOPT_POST, 1L);
      // For a body held in memory the size must be set before CURLOPT_COPYPOSTFIELDS, because
      // libcurl copies that many bytes at once; without it the copy would stop at the first zero
      // byte.
      if (spec.bodySource != nullptr) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(spec.bodySource->length()));
        // A body read from a source (an uploaded file) goes in large
        // pieces: fewer read callbacks and fewer, fuller sends than with
        // libcurl's 64 KB default. Only a speed-up: a libcurl that refuses
        // the size sends through its default buffer.
        (void)curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, long(kUploadBufferBytes));
        set(CURLOPT_READFUNCTION, &Transfer::onRead);
        set(CURLOPT_READDATA, this);
        set(CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
        set(CURLOPT_SEEKDATA, this);
      } else {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(spec.body.size()));
        set(CURLOPT_COPYPOSTFIELDS, spec.body.empty() ? "" : reinterpret_cast<const char*>(spec.body.data()));
      }
    }
    if (spec.sendCredentials) {
      set(CURLOPT_USERNAME, spec.userName.c_str());
      set(CURLOPT_PASSWORD, spec.password.c_str());
      set(CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    // libcurl's own headers give way to the stream's: no Expect, no
    // Content-Type of its choosing, no Accept the stream did not ask for.
    bool hasContentType = false;
    for (const auto& [name, value] : spec.headers) {
      if (strcasecmp(name.c_str(), "Content-Type") == 0) hasContentType = true;
      // libcurl reads "Name:" with nothing after it as an order to leave that header out; "Name;"
      // is its form for sending a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // A line break would end the header and start one the request never
      // asked for: it goes out as a blank.
      for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
      headerList = curl_slist_append(headerList, line.c_str());
    }
    // Here the bare colon is wanted: it suppresses the headers libcurl would add by itself.
    // Content-Type is suppressed only when the request brought none.
    headerList = curl_slist_append(headerList, "Expect:");
    headerList = curl_slist_append(headerList, "Accept:");
    if (!hasContentType) headerList = curl_slist_append(headerList, "Content-Type:");
    set(CURLOPT_HTTPHEADER, headerList);
    return ok && headerList != nullptr;
  }
};

CurlNetworkThread::CurlNetworkThread(CurlSettings settings) : m_settings(std::move(settings)) {
  initialiseCurlOnce();
  m_multi = curl_multi_init();
  m_share = curl_share_init();
  // No lock callbacks are set on the share; that holds only as long as all handles using it run on
  // the one network thread.
  if (m_share != nullptr) curl_share_setopt(static_cast<CURLSH*>(m_share), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  // Started last, because run uses the multi and share handles at once. Without a multi handle no
  // thread exists and start answers 0.
  if (m_multi != nullptr) m_thread = std::thread([this] { run(); });
}

// The wakeup ends a poll in progress so that the join does not wait for its timeout. Only after
// the join may this thread touch the handles. Transfers still running or queued are dropped
// without an onFinished.
CurlNetworkThread::~CurlNetworkThread() {
  m_stopping = true;
  if (m_thread.joinable()) {
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    m_thread.join();
  }
  // The order matters: easy handles leave the multi, are then freed with their transfers, and the
  // multi and the share they used go last.
  for (auto& transfer : m_transfers) curl_multi_remove_handle(static_cast<CURLM*>(m_multi), transfer->easy);
  m_transfers.clear();
  m_commands.clear();
  if (m_multi != nullptr) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
  if (m_share != nullptr) curl_share_cleanup(static_cast<CURLSH*>(m_share));
}

CurlNetworkThread& CurlNetworkThread::shared() {
  static CurlNetworkThread* thread = [] {
    CurlSettings settings;
    // Read on the first call only; a later change of the variable has no effect on the shared
    // thread.
    if (const char* file = std::getenv("SPRAX_CA_FILE")) settings.caFile = file;
    // Lives as long as the process: streams of any thread may still cancel
    // through it while static objects are destroyed.
    return new CurlNetworkThread(std::move(settings));
  }();
  return *thread;
}

// Queues the request and returns its id, or 0 when there is no network thread. A request libcurl
// refuses still gets an id and fails later through onFinished. Events come on the network thread
// and may arrive before this call has returned.
CurlNetworkThread::TransferId CurlNetworkThread::start(CurlRequestSpec spec, std::shared_ptr<CurlTransferEvents> events) {
  if (m_multi == nullptr || !m_thread.joinable()) return 0;
  auto transfer = std::make_unique<Transfer>();
  transfer->id = m_nextId.fetch_add(1);
  transfer->spec = std::move(spec);
  transfer->events = std::move(events);
  const TransferId id = transfer->id;
  post(Command{Command::Kind::kStart, id, std::move(transfer)});
  return id;
}

// Takes effect when the network thread reaches the command, so events may still arrive after this
// returns. Once the transfer is removed none follow, not even onFinished; an id no longer known is
// ignored.
void CurlNetworkThread::cancel(TransferId id) {
  if (id != 0) post(Command{Command::Kind::kCancel, id, nullptr});
}

void CurlNetworkThread::resume(TransferId id) {
  if (id != 0) post(Command{Command::Kind::kResume, id, nullptr});
}

// Commands run in the order posted, so a cancel always finds the start before it already handled.
// A wakeup sent while the loop is not polling makes its next poll return at once, so no command
// waits for the timeout.
void CurlNetworkThread::post(Command command) {
  {
    std::lock_guard<std::mutex> hold(m_commandLock);
    m_commands.push_back(std::move(command));
  }
  curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void CurlNetworkThread::run() {
  auto* multi = static_cast<CURLM*>(m_multi);
  while (!m_stopping) {
    applyCommands();
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // The result is passed by value because the message does not outlive the removal of its
      // handle, which finishTransfer carries out.
      if (transfer != nullptr) finishTransfer(*transfer, message->data.result);
    }
    // Runs after the finished transfers have gone; those have already delivered their last block
    // in finishTransfer.
    flushBlocks();
    checkIdle();
    // Idle checks need a pulse even while libcurl waits for nothing.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
}

void CurlNetworkThread::applyCommands() {
  std::vector<Command> commands;
  {
    std::lock_guard<std::mutex> hold(m_commandLock);
    // Taking the whole queue frees the lock before any command runs. An event raised here, such as
    // onFinished from addTransfer, can then call start or cancel without deadlock; its command is
    // handled on the next pass.
    commands.swap(m_commands);
  }
  for (Command& command : commands) {
    switch (command.kind) {
      case Command::Kind::kStart:
        addTransfer(std::move(command.transfer));
        break;
      case Command::Kind::kCancel:
        removeTransfer(command.id);
        break;
      case Command::Kind::kResume:
        for (auto& transfer : m_transfers) {
          if (transfer->id != command.id || !transfer->paused) continue;
          // Cleared before curl_easy_pause, which may call onWrite from inside and pause again;
          // clearing it afterwards would lose that new pause. The activity time is renewed so that
          // the time spent paused does not count as idle.
          transfer->paused = false;
          transfer->lastActivity = Clock::now();
          curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        }
        break;
    }
  }
}

void CurlNetworkThread::addTransfer(std::unique_ptr<Transfer> transfer) {
  Transfer& added = *transfer;
  // On failure the transfer is never listed, and it is destroyed on return, after its onFinished.
  if (!added.configure(m_settings, static_cast<CURLSH*>(m_share)) ||
      curl_multi_add_handle(static_cast<CURLM*>(m_multi), added.easy) != CURLM_OK) {
    added.events->onFinished(url_error::kCreateFailed);
    return;
  }
  // The idle time starts here, so waiting in the command queue does not use it up.
  added.lastActivity = Clock::now();
  m_transfers.push_back(std::move(transfer));
}

void CurlNetworkThread::removeTransfer(TransferId id) {
  for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
    if ((*it)->id != id) continue;
    // The handle must leave the multi before erase destroys the transfer, whose destructor frees
    // it. Any reference to the transfer is invalid afterwards.
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), (*it)->easy);
    m_transfers.erase(it);
    return;
  }
}

void CurlNetworkThread::finishTransfer(Transfer& transfer, int curlCode) {
  // removeTransfer destroys the transfer, so its events object is kept alive here for the closing
  // call. Each branch copies or moves out what it needs, including strings owned by the handle,
  // before removing the transfer.
  std::shared_ptr<CurlTransferEvents> events = transfer.events;
  if (curlCode != CURLE_OK) {
    long verify = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    const std::int32_t code = urlErrorFromCurl(curlCode, verify);
    removeTransfer(transfer.id);
    events->onFinished(code);
    return;
  }
  if (transfer.mode == Transfer::Mode::kRedirect) {
    CurlResponse response = std::move(transfer.response);
    char* target = nullptr;
    // libcurl makes the Location absolute against the URL it answers.
    response.location = curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr
                            ? std::string(target)
                            : std::string();
    char* url = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) response.url = url;
    std::vector<std::uint8_t> body = std::move(transfer.redirectBody);
    removeTransfer(transfer.id);
    events->onRedirect(std::move(response), std::move(body));
    return;
  }
  if (transfer.mode == Transfer::Mode::kChallenge) {
    CurlResponse response = std::move(transfer.response);
    char* url = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) response.url = url;
    removeTransfer(transfer.id);
    events->onChallenge(std::move(response));
    return;
  }
  // The rest is delivered without asking mayReceive: the transfer is about to go, and no later
  // flushBlocks would find it. It must precede onFinished.
  if (!transfer.block.empty()) events->onData(std::exchange(transfer.block, {}));
  removeTransfer(transfer.id);
  events->onFinished(0);
}

void CurlNetworkThread::flushBlocks() {
  for (auto& transfer : m_transfers) {
    // A receiver that is not ready keeps its block, which is offered again on the next pass. A
    // cancel called from onData only queues a command, so the list does not change during this
    // loop.
    if (transfer->block.empty() || !transfer->events->mayReceive()) continue;
    transfer->events->onData(std::exchange(transfer->block, {}));
  }
}

void CurlNetworkThread::checkIdle() {
  const auto now = Clock::now();
  for (std::size_t i = 0; i < m_transfers.size();) {
    Transfer& transfer = *m_transfers[i];
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.lastActivity).count();
    // A paused transfer is exempt, since it waits for the receiver and not for the server.
    // Reaching the limit exactly already counts as a timeout.
    if (transfer.paused || idle < transfer.spec.idleTimeoutMs) {
      ++i;
      continue;
    }
    std::shared_ptr<CurlTransferEvents> events = transfer.events;
    // Erasing moves the next transfer into index i, so i is not advanced: when entry 1 of three is
    // removed, the former entry 2 is examined next at index 1.
    removeTransfer(transfer.id);
    events->onFinished(url_error::kTimedOut);
  }
}
