// api/net/url_stream_object.cpp: sprax.net.URLStream's natives and events.
#include "api/net/url_stream_object.h"

#include <bit>

#include "api/events/event_dispatcher_class.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

namespace {

// Ties a script stream object to one network load at a time. load() closes the previous load,
// takes a snapshot of the request, resolves its URL, checks access and only then creates a stream,
// attaches it and connects it. Reads and close() go through buffer(), which throws when the load
// has no buffer, and the dispatch methods turn the load's callbacks into script events. Byte order
// and object encoding live on the load and are copied to an open buffer, so they can be set with
// or without a stream.
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::int32_t kNotOpenError = 2029;

// The entry with the null name ends the table.
constexpr PlayerEnumEntry kEndianNames[] = {
    {"bigEndian", std::int32_t(DataIOBase::kBigEndian)},
    {"littleEndian", std::int32_t(DataIOBase::kLittleEndian)},
    {nullptr, 0},
};

// Shared by all stream objects and not owned: whoever sets it must keep the network alive until it
// is set back to null.
CurlNetworkThread* g_testNetwork = nullptr;

// Asked anew by each load, so a change of network affects the next load and not one already
// started.
CurlNetworkThread& loadNetwork() { return g_testNetwork != nullptr ? *g_testNetwork : CurlNetworkThread::shared(); }

}  // namespace

void URLStreamObject::setNetworkForTesting(CurlNetworkThread* network) { g_testNetwork = network; }

URLStreamObject::URLStreamObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {}

// The load was given this object as its event receiver, so it is closed while the object still
// exists.
URLStreamObject::~URLStreamObject() { m_load.closeStream(); }

// The reference is good only as long as the load keeps its buffer; fetch it again after anything
// that may run script or close the stream.
URLStreamBuffer& URLStreamObject::buffer() {
  if (m_load.m_buffer == nullptr) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), kNotOpenError);
  }
  return *m_load.m_buffer;
}

// The earlier load is closed before the argument is checked, so even load(null) ends it. Every
// later exit, by return or by exception, leaves that load closed.
void URLStreamObject::load(URLRequestObject* request) {
  m_load.closeStream();
  PlayerToplevel* top = playerToplevel();
  top->checkNull(request, "request");
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  // Without a security context or a player the call ends silently: no stream is made and no event
  // is sent.
  if (context == nullptr || player == nullptr) return;
  // The texts of the request (its errors propagate; nothing has changed yet).
  ScriptURLRequest prepared;
  request->toScriptURLRequest(prepared);
  // SWF 10 and later content receives the body of an error response too.
  prepared.swfVersion = context->swfVersion();
  // Relative URLs resolve against the calling content.
  UrlResolution resolved;
  player->resolveMovieURL(resolved, prepared.url.c_str(), context);
  // If resolution gives no text, the URL stays as the request had it.
  if (resolved.m_url.text() != nullptr) prepared.url = resolved.m_url.text();
  // Credentials a script stored for the host go with the request (the
  // transport gives them only in answer to the server's challenge).
  if (ScriptObject* credentials = playerCore()->getLoginCredentials(nullptr)) {
    // The store may be absent; the request then goes on without credentials.
    ScriptLoginCredentialStore store(top, credentials);
    // The result is dropped on purpose: finding no entry is no error, and the load goes on.
    static_cast<void>(lookupLoginCredentials(store, resolved, prepared.userName, prepared.password));
  }
  // A multipart body whose parts the security rules refuse makes the
  // request one only trusted content may send; judged on what is sent (the
  // data's toString may have changed the request since).
  const bool restricted = sendsRestrictedPostBody(*player, prepared);
  // Takes the resolved URL, the one that will be fetched, and not the text script wrote. The
  // restricted flag has to be worked out first because it is part of the question.
  const std::int32_t access =
      player->checkURLAccess(prepared.url.c_str(), context, CorePlayer::kAccessNetwork, restricted);
  const char* callerURL = context->url() != nullptr ? context->url() : "";
  // Thrown before a stream exists, so a refused load leaves nothing to undo.
  if (access != CorePlayer::kAccessAllowed)
    top->throwURLAccessError(access, "URLStream.load", callerURL, prepared.url.c_str());
  if (player->m_asyncManager == nullptr) return;
  auto* stream = new DataURLStream(*player->m_asyncManager, player, loadNetwork(), &m_load, player);
  stream->m_securityContext = context;
  // Attached before loadURLRequest can refuse. When that throws, the stream is still reachable
  // through the load, and the next closeStream() can deal with it.
  m_load.attachStream(stream);
  std::string refused;
  if (stream->loadURLRequest(prepared, 1, context, player, &refused) != URLStreamBase::LoadRefusal::kNone)
    top->throwArgumentErrorString(2096, playerCore()->newStringUTF8CString(refused.c_str()));
  // Decided once, while loading: a listener for this event added afterwards does not change the
  // flag.
  stream->m_deliverAnyStatus = willTrigger(playerCore()->internConstantString("httpResponseStatus"));
  m_load.connect(top);
  // The queue is given the stream's id, not its pointer, and only after the load is connected.
  player->m_urlStreamQueue.append(stream->m_id);
}

void URLStreamObject::close() {
  // Called only for its exception: closing a stream that is not open is an error for script, while
  // closeStream() by itself is also used where nothing may be open.
  static_cast<void>(buffer());
  m_load.closeStream();
}

// The version is checked before either copy is written, so a refused one changes neither the load
// nor an open buffer.
void URLStreamObject::set_objectEncoding(std::uint32_t version) {
  if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2008,
                                        playerCore()->newConstantStringLatin1("objectEncoding"));
  }
  m_load.m_objectEncoding = version;
  if (m_load.m_buffer != nullptr) m_load.m_buffer->m_objectEncoding = version;
}

// Any stored value other than little endian reads as "bigEndian".
String* URLStreamObject::get_endian() {
  return playerCore()->internConstantString(m_load.m_endian == DataIOBase::kLittleEndian ? "littleEndian"
                                                                                          : "bigEndian");
}

void URLStreamObject::set_endian(String* type) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(type, "endian");
  m_load.m_endian = std::uint32_t(top->enumFromString(kEndianNames, "type", type));
  if (m_load.m_buffer != nullptr) m_load.m_buffer->m_endian = m_load.m_endian;
}

// The buffer is asked for first: on a closed stream script gets error 2029 even if the byte array
// is null as well.
void URLStreamObject::readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  URLStreamBuffer& input = buffer();
  playerToplevel()->checkNull(bytes, "bytes");
  input.readBytes(bytes->file(), offset, length);
}

// Reinterprets the 32 bits instead of converting the number: 0x3F800000 becomes 1.0, not
// 1065353216.
double URLStreamObject::readFloat() { return double(std::bit_cast<float>(buffer().readU32())); }

// Unlike readBytes, the null check comes first, so a null character set is reported even on a
// closed stream.
String* URLStreamObject::readMultiByte(std::uint32_t length, String* charSet) {
  playerToplevel()->checkNull(charSet, "charSet");
  return buffer().readMultiByte(length, charSet);
}

// ---- events ----

bool URLStreamObject::coreAlive() { return getCorePlayer() != nullptr; }

// The label scope lasts until the dispatch returns, so it also covers the listeners that run
// inside it.
void URLStreamObject::dispatchOpen() {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("open"), false, false));
}

void URLStreamObject::dispatchProgress(std::uint64_t loaded, std::uint64_t total) {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(
      dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false, loaded, total));
}

void URLStreamObject::dispatchHTTPStatus(std::int32_t status) {
  static_cast<void>(dispatchHTTPStatusEvent(playerCore()->internConstantString("httpStatus"), false, false, status));
}

void URLStreamObject::dispatchComplete() {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("complete"), false, false));
}

// An empty URL is passed on as a null string, not as empty text.
void URLStreamObject::dispatchIOError(const std::string& url) {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchIOErrorEvent(playerCore()->internConstantString("ioError"), false, false, 2032,
                                         url.empty() ? nullptr : playerCore()->newStringUTF8CString(url.c_str())));
}

void URLStreamObject::dispatchSecurityError(std::int32_t errorID, const std::string& from, const std::string& to) {
  PlayerDudCore* c = playerCore();
  static_cast<void>(
      dispatchSecurityErrorEvent(errorID, c->newStringUTF8CString(from.c_str()), c->newStringUTF8CString(to.c_str())));
}

// Carries the response URL and headers besides the status, which dispatchHTTPStatus does not, and
// goes through the dispatcher class instead of a method of this object.
void URLStreamObject::dispatchResponseStatus(std::int32_t status, const std::string& url, const std::string& headers) {
  PlayerDudCore* c = playerCore();
  EventDispatcherClass::invokeDispatchHttpStatusEvent(this, nullptr, false, false, std::uint32_t(status),
                                                      c->newStringUTF8CString(url.c_str()),
                                                      c->newStringUTF8CString(headers.c_str()));
}

// The size must match the class constructed in the block, as the object is built in place.
ScriptObject* URLStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(URLStreamObject))) URLStreamObject(ivtable, prototype);
}

}  // namespace zemplar
