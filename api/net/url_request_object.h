// api/net/url_request_object.h: the native half of sprax.net.URLRequest: the
// request's fields with their getters and setters, the gate that keeps the
// desktop-style members to application-sandbox content (SecurityError
// 3205), the method rule and the digest; and the texts a load takes of a
// request (URL with its GET query, body, header block, options), which
// URLStreamBase::loadURLRequest stores on a network stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gc/write_barrier.h"
#include "net/transport/url/url_stream_base.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

class CorePlayer;

namespace zemplar {


class URLRequestObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 130;
  static constexpr std::uint32_t kHeaderClassId = 154;

  URLRequestObject(VTable* vtable, ScriptObject* prototype);
  ~URLRequestObject() override;

  // ---- natives ----
  String* get_url() { return m_url.get(); }
  void set_url(String* value) { m_url.set(value); }
  Atom get_data() { return m_data; }
  void set_data(Atom value);
  String* get_method() { return m_method.get(); }
  // TypeError 2007 for null; outside the application sandbox only "GET",
  // "get", "POST" and "post" (ArgumentError 2008, nothing changed).
  void setMethod(String* value);
  String* get_contentType() { return m_contentType.get(); }
  void set_contentType(String* value) { m_contentType.set(value); }
  ArrayObject* get_requestHeaders() { return m_requestHeaders.get(); }
  void setRequestHeaders(ArrayObject* value) { m_requestHeaders.set(value); }
  // 64 upper-case hexadecimal characters, or null.
  String* get_digest();
  // Null clears; anything but 64 hexadecimal characters throws
  // ArgumentError 2034 and keeps the old digest.
  void set_digest(String* value);
  bool get_followRedirects();
  void set_followRedirects(bool value);
  bool get_manageCookies();
  void set_manageCookies(bool value);
  bool get_useCache();
  void set_useCache(bool value);
  bool get_cacheResponse();
  void set_cacheResponse(bool value);
  bool get_authenticate();
  void set_authenticate(bool value);
  String* get_userAgent();
  // Null stores the default user agent.
  void set_userAgent(String* value);
  double get_idleTimeout();
  void _SetIdleTimeout(double value);

  // ---- what a load takes ----
  [[nodiscard]] bool isPostWithData() const;
  // The data as text: XML as its XML text, anything else by its string
  // conversion.
  [[nodiscard]] std::string dataText();
  // TypeError 2007 naming "url" for a null URL.
  [[nodiscard]] String* getURLWithQuery();
  // None when the request sends no body.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> getPostData();
  // None without request headers; ArgumentError 2153 (a null element),
  // 2145 (8192 characters or more) or 2096 (a refused header), or the
  // coercion error of an element that is no URLRequestHeader.
  [[nodiscard]] std::optional<std::string> buildRequestHeaders(bool* customContentType);
  // Every text of the request a load stores; the errors above, and
  // ArgumentError 2096 for a method or user agent holding a line break.
  // The content type is read first, before the data's conversion can run
  // script that changes the request.
  void toScriptURLRequest(ScriptURLRequest& out);

  [[nodiscard]] bool applicationSandbox() const { return m_applicationSandbox; }
  // The user agent a request gets when none is set.
  static constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (Macintosh; U; ARM Mac OS X; en)";
  // The agent with the user's language in place of %s, and the class
  // (Capabilities) whose languages give it.
  static constexpr const char* kUserAgentFormat = "Mozilla/5.0 (Macintosh; U; ARM Mac OS X; %s)";
  static constexpr std::uint32_t kCapabilitiesClassId = 106;

 private:
  // SecurityError 3205 outside the application sandbox.
  void checkGate();
  // The header block with the given content type.
  [[nodiscard]] std::optional<std::string> buildRequestHeaders(const std::optional<std::string>& contentType,
                                                               bool* customContentType);

  Vxgc::WriteBarrierRC<String> m_url;
  Atom m_data;
  Vxgc::WriteBarrierRC<String> m_contentType;
  Vxgc::WriteBarrierRC<ArrayObject> m_requestHeaders;
  Vxgc::WriteBarrierRC<String> m_method;
  std::optional<std::array<std::uint8_t, 32>> m_digest;
  bool m_followRedirects = true;
  Vxgc::WriteBarrierRC<String> m_userAgent;
  bool m_useCache = true;
  bool m_cacheResponse = true;
  double m_idleTimeout = 0;
  bool m_manageCookies = true;
  bool m_synchronous = false;
  bool m_authenticate = true;
  bool m_applicationSandbox = false;
};

// Whether a prepared request sends a body only trusted content may send: a
// POST body that the player's multipart check refuses. It is judged on what
// goes out, never on the request as script may have left it: the prepared
// method and body, the request's content type as read for the header block,
// and the block's own first line (a "Content-Type" request header replaces
// the request's type there). A body past 2 GiB is refused.
[[nodiscard]] bool sendsRestrictedPostBody(CorePlayer& player, const ScriptURLRequest& prepared);

class URLRequestClass final : public PlayerClassClosure {
 public:
  explicit URLRequestClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  aot::player::sprax_net_URLRequest_ClassSlots m_slots;
};

// The defaults every new request copies, held in the static slots of the
// class's compiled half (which gates them to application content).
class URLRequestDefaultsClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 131;
  explicit URLRequestDefaultsClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} {
    createDefaultPrototype();
  }
  // Releases the reference slots, the last first.
  ~URLRequestDefaultsClass() override;

  // ---- natives ----
  // The core's login-credential store (PlayerDudCore::getLoginCredentials).
  Atom initLoginCredentials();
  String* initUA();

  aot::player::sprax_net_URLRequestDefaults_ClassSlots m_slots;
};

// The object under the key of a login-credential store, as a script stored
// it: its "user" and "pw" properties (strings; anything else is converted).
class ScriptLoginCredentialStore final : public LoginCredentialStore {
 public:
  ScriptLoginCredentialStore(PlayerToplevel* toplevel, ScriptObject* store) : m_toplevel(toplevel), m_store(store) {}
  bool find(const std::string& key, std::string& user, std::string& password) override;

 private:
  PlayerToplevel* m_toplevel;
  ScriptObject* m_store;
};

}  // namespace zemplar
