// older/local_connection.cpp: the LocalConnection natives of the older
// model, its message format and its receiving side.
#include "older/local_connection.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "api/net/amf/script_variable_parser.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "net/transport/security/security_context.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/url_resolution.h"
#include "player/core/vl_data_parser.h"

namespace {

// The record kept as each LocalConnection object's native data.
struct LocalConnectionRecord {
  // Set once by construct; destroyRecord needs it to find the manager again when the object dies.
  CorePlayer* player;
  // Selects which manager each native asks for, so it has to stay the same between a connect and
  // the matching close or destruction.
  bool perUser = false;
  bool locked = false;      // a connect, send or close reached a manager: the scope is fixed
  bool registered = false;  // a connect succeeded
};

// The methods that send refuses to call (ASCII case ignored).
constexpr const char* kReservedMethods[] = {"connect", "send", "close", "domain",
                                            "allowDomain", "allowInsecureDomain", "onStatus"};

// Makes the context the player's current one for a scope: through the
// network layer's switcher for its contexts, directly for any other.
class ContextScope {
 public:
  // A null context leaves the player's current one in place. On the switcher path m_restore stays
  // false, so the destructor body does not also write a context back.
  ContextScope(CorePlayer& player, ScriptSecurityContext* context) : m_player(player) {
    if (context == nullptr) return;
    if (SecurityContext* full = SecurityContext::from(context)) {
      m_switcher.emplace(&player, full);
      return;
    }
    m_saved = player.m_currentSecurityContext;
    m_restore = true;
    player.setCurrentSecurityContext(context);
  }
  ~ContextScope() {
    if (m_restore) m_player.setCurrentSecurityContext(m_saved);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  CorePlayer& m_player;
  std::optional<SecurityContextSwitcher> m_switcher;
  ScriptSecurityContext* m_saved = nullptr;
  // Kept apart from m_saved because a null m_saved can be the context that has to be put back.
  bool m_restore = false;
};

bool startsWithIgnoreCase(const char* text, const char* prefix) {
  return text != nullptr && compareIgnoreCaseN(text, prefix, std::int32_t(std::strlen(prefix))) == 0;
}

// ---- the header's values ----

enum class ValueType { kString, kBoolean, kNumber };

// Just the field that type names is meaningful. The header parser reuses one instance for many
// values, so the other fields may still hold an earlier value.
struct HeaderValue {
  ValueType type = ValueType::kNumber;
  std::string text;
  bool flag = false;
  double number = 0;
};

// One string, boolean or number; false for any other marker or short bytes.
bool readHeaderValue(VLDataParser& reader, HeaderValue& out) {
  const std::uint8_t marker = reader.readU8();
  // Checked before the switch, so that a marker read past the end of the bytes is not taken for a
  // type.
  if (reader.error()) return false;
  switch (marker) {
    case VLScriptVariableParser::kString:
    case VLScriptVariableParser::kLongString: {
      // The reader hands over an allocated string: it is copied into out.text and then released
      // with the system allocator. A null result becomes an empty text, and the check at the end
      // decides whether that was an error.
      char* text = reader.readString(marker == VLScriptVariableParser::kString ? VLDataParser::kShortString
                                                                               : VLDataParser::kLongString);
      out.type = ValueType::kString;
      out.text = text != nullptr ? text : "";
      Vxgc::systemFreeIfSet(text);
      break;
    }
    case VLScriptVariableParser::kBoolean:
      out.type = ValueType::kBoolean;
      out.flag = reader.readU8() != 0;
      break;
    case VLScriptVariableParser::kNumber:
      out.type = ValueType::kNumber;
      out.number = reader.readDouble();
      break;
    default: return false;
  }
  // Catches a payload cut short after a good marker. By then out may already be changed, so
  // callers must not use it on false.
  return !reader.error();
}

// The value is consumed even when its type is wrong, so a caller cannot try again with another
// type. Where the format allows a choice, the parser calls readHeaderValue and looks at the type
// itself.
bool readValueOfType(VLDataParser& reader, HeaderValue& out, ValueType type) {
  return readHeaderValue(reader, out) && out.type == type;
}

// ---- sending ----

ScriptAtom stringValue(CorePlayer& player, const std::string& text) {
  ScriptAtom value;
  value.setString(player, text.c_str(), player.getSwfVersion());
  return value;
}

ScriptAtom numberValue(CorePlayer& player, double number) {
  ScriptAtom value;
  value.setDouble(number, player);
  return value;
}

// A string argument as text; nullopt for any other value.
std::optional<std::string> stringArgument(CorePlayer& player, const ScriptAtom& value) {
  const std::uint32_t kind = value.kind();
  // There is no conversion here: a number passed as a connection name gives nullopt, and connect
  // or send then answers false.
  if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) return std::nullopt;
  char* text = player.toStringValue(value.unwrapped());
  std::string out = text != nullptr ? text : "";
  Vxgc::systemFreeIfSet(text);
  return out;
}

bool isReservedMethod(const std::string& name) {
  for (const char* reserved : kReservedMethods) {
    if (equalsIgnoreCase(name.c_str(), reserved)) return true;
  }
  return false;
}

// The kind is tested before the cast, since the native data is untyped and the kind is what tells
// that it holds this record. A null object is accepted because a listener's target may already be
// gone.
LocalConnectionRecord* recordOf(ScriptObjectBase* object) {
  if (object == nullptr || object->m_nativeKind != kKindLocalConnection) return nullptr;
  return static_cast<LocalConnectionRecord*>(object->nativeData());
}

void destroyRecord(ScriptObjectBase* object, void* data) {
  auto* record = static_cast<LocalConnectionRecord*>(data);
  // A record without a successful connect skips the managers and is simply freed.
  if (record->player != nullptr && record->registered) {
    record->registered = false;
    LocalConnectionManager* manager = LocalConnectionManager::of(*record->player, record->perUser, false);
    // Removing the object and purging dead listeners both happen under the manager's lock; when
    // the lock is not obtained, neither is tried and unlock is not called.
    if (manager != nullptr && manager->lock() != 0) {
      static_cast<void>(manager->unregisterObject(object));
      manager->purgeDeadListeners();
      manager->unlock();
    }
  }
  delete record;
}

void construct(CorePlayer& player, NativeCallInfo& call) {
  ScriptObjectBase* object = call.thisObject;
  // A plain function call, or an object that already has native data or a kind, is left untouched,
  // so a second constructor call cannot replace a live record.
  if (!call.isConstruct || object->nativeData() != nullptr || object->m_nativeKind != 0) return;
  object->m_nativeKind = kKindLocalConnection;
  // The three flags start false. Passing destroyRecord along ties the record's release to the
  // object's native data.
  object->setNativeData(new LocalConnectionRecord{&player}, &destroyRecord);
}

void connect(CorePlayer& player, LocalConnectionRecord& record, NativeCallInfo& call) {
  // Set first, so that the early returns below answer false without repeating it.
  call.result = ScriptAtom(false);
  if (call.argc < 1 || player.getAllowNetworking() == 2) return;
  const std::optional<std::string> name = stringArgument(player, call.argv[0]);
  // The colon separates domain and name in a full name, so a script may not supply one itself:
  // "a:b" is refused.
  if (!name || name->empty() || name->find(':') != std::string::npos) return;
  ScriptObjectBase* object = call.thisObject;
  ScriptSecurityContext* context = object->getSecurityContext();
  std::string fullName = *name;
  // A leading underscore keeps the name free of a domain: "_chat" is registered as it is, while
  // "chat" from a context whose domain is "example.com" becomes "example.com:chat".
  if ((*name)[0] != '_') {
    const std::string domain = getLocalConnectionDomain(context, false);
    if (domain.empty()) return;
    fullName = domain + ":" + *name;
  }
  auto connection = std::make_unique<LocalConnectionDudMinus>(player, object, std::move(fullName));
  LocalConnectionManager* manager = LocalConnectionManager::of(player, record.perUser, true);
  if (manager == nullptr) {
    // With no manager the script gets a default ScriptAtom instead of false, which sets this case
    // apart from a refused name.
    call.result = ScriptAtom();
    return;
  }
  // Set before the outcome is known, so even a refused connect fixes the scope.
  record.locked = true;
  // Ownership of the listener passes to the manager here, whatever the answer.
  if (manager->registerListener(std::move(connection)) == 1) {
    // Without a segment nothing was recorded: no listener, nothing for the
    // record's destructor to remove (and no player to reach later).
    record.registered = manager->listensFor(object);
    call.result = ScriptAtom(true);
  }
}

// Builds the message as one run of serialized values: target, sender domain, the extra fields the
// listener's version knows, method name, then the arguments. parseLocalConnectionHeader reads the
// same order back, so a change to one needs the same change in the other.
void send(CorePlayer& player, LocalConnectionRecord& record, NativeCallInfo& call) {
  call.result = ScriptAtom(false);
  if (call.argc < 2 || player.getAllowNetworking() == 2) return;
  const std::optional<std::string> connectionName = stringArgument(player, call.argv[0]);
  const std::optional<std::string> methodName = stringArgument(player, call.argv[1]);
  ScriptObjectBase* object = call.thisObject;
  ScriptSecurityContext* context = object->getSecurityContext();
  const std::string superdomain = getLocalConnectionDomain(context, false);
  const std::string exactDomain = getLocalConnectionDomain(context, true);
  // Without a context the sender counts as exact and as https.
  const bool exact = context == nullptr || context->usesExactDomain();
  const bool https = context == nullptr || startsWithIgnoreCase(context->url(), "https:");
  if (methodName && isReservedMethod(*methodName)) return;
  // The sender's domain is required here even for an underscore name, unlike in connect, because
  // the message itself carries it.
  if (!connectionName || connectionName->empty() || !methodName || methodName->empty() || superdomain.empty()) return;
  std::string target = *connectionName;
  // A name with a colon is taken as already complete, so "example.com:chat" reaches another
  // domain's listener. "chat" gets the sender's own reduced domain in front, and "_chat" stays
  // bare.
  if (target.find(':') == std::string::npos && target[0] != '_') target = superdomain + ":" + target;

  LocalConnectionManager* manager = LocalConnectionManager::of(player, record.perUser, true);
  if (manager == nullptr) {
    call.result = ScriptAtom();
    return;
  }
  record.locked = true;
  const int sandboxType = context != nullptr ? context->sandboxType() : 0;
  // The listener's version decides the layout below, so it has to be known before the first field
  // is written. The same number goes into the queue item as the expected version.
  const int version = manager->getListenerVersionLocked(target.c_str(), sandboxType);

  auto* writer = new (player.m_gc) VLScriptVariableParser(&player, false);
  const auto write = [&](ScriptAtom value) { writer->serialize(value, false); };
  write(stringValue(player, target));
  // Listeners up to version 1 get no exactness flag, so they are sent the reduced domain; newer
  // ones get the exact domain and reduce it themselves when both sides allow that.
  write(stringValue(player, version <= 1 ? superdomain : exactDomain));
  if (version >= 2) {
    write(ScriptAtom(exact));
    write(ScriptAtom(https));
  }
  if (version >= 3 && context != nullptr) {
    write(numberValue(player, sandboxType));
    write(numberValue(player, context->swfVersion()));
    // The receiver expects a path exactly when it reads this sandbox number, so a string must
    // follow even if the URL cannot be converted; it is then empty.
    if (sandboxType == ScriptSecurityContext::kLocalWithFile) {
      SpraxString path;
      if (!convertURLToFilePath(nullptr, context->effectiveURL(), &path, false, false)) path.set("");
      write(stringValue(player, path.text()));
    }
  }
  // The receiver tells format 9 from format 8 by finding a number where format 8 already has the
  // method name.
  if (version >= 4) write(numberValue(player, 0));
  write(stringValue(player, *methodName));
  // Written last to first: send(c, m, a, b) stores b and then a. The receiver pushes values in
  // reading order, so a is pushed last, just before the call.
  for (std::int32_t i = call.argc - 1; i >= 2; --i) write(call.argv[i]);
  writer->releaseReferences();
  // The item copies the bytes in its constructor, so it must be built before the writer that owns
  // the buffer is deleted.
  auto item = std::make_unique<MsgQueueItemDudMinus>(player, object, version, writer->buffer(), writer->position());
  delete writer;
  // True here speaks for the queueing alone; the delivery result comes later through the item's
  // onStatus.
  call.result = ScriptAtom(manager->enqueue(std::move(item)));
}

void close(CorePlayer& player, LocalConnectionRecord& record, NativeCallInfo& call) {
  LocalConnectionManager* manager = LocalConnectionManager::of(player, record.perUser, true);
  call.result = ScriptAtom(false);
  if (manager == nullptr) return;
  // The manager's answer is the script's result, and the scope becomes fixed even if the object
  // was not listening.
  call.result = ScriptAtom(manager->unregisterObject(call.thisObject));
  record.locked = true;
}

void domain(CorePlayer& player, NativeCallInfo& call) {
  ScriptSecurityContext* context = call.thisObject->getSecurityContext();
  // Follows the same rule as the exact flag in send, with a missing context counted as exact.
  const bool exact = context == nullptr || context->usesExactDomain();
  call.result = stringValue(player, getLocalConnectionDomain(context, exact));
}

void writePerUser(CorePlayer& player, LocalConnectionRecord& record, NativeCallInfo& call) {
  if (call.argc < 1) return;
  const bool value = player.toBoolean(call.argv[0]);
  // Writing the value it already has is accepted quietly, even after the scope is fixed.
  if (value == record.perUser) return;
  // The flag picks the manager on each call, so a change after connect would make close and
  // destroyRecord look for the listener in the other manager.
  if (record.locked) {
    player.reportDiagnostic(3, 102);
    return;
  }
  record.perUser = value;
}

}  // namespace

void localConnectionNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr || call.thisObject == nullptr) return;
  // Handled before the record lookup, because an object under construction has no record yet.
  if (call.methodIndex == 6) return construct(*player, call);
  if (call.methodIndex < 0 || call.methodIndex > 6) {
    call.result = ScriptAtom(false);
    return;
  }
  LocalConnectionRecord* record = recordOf(call.thisObject);
  if (record == nullptr) return;
  switch (call.methodIndex) {
    case 0: return connect(*player, *record, call);
    case 1: return send(*player, *record, call);
    case 2: return close(*player, *record, call);
    case 3: return domain(*player, call);
    case 4: call.result = ScriptAtom(record->perUser); return;
    case 5: return writePerUser(*player, *record, call);
    default: return;
  }
}

// The message carries no format number; the type of the value at certain places reveals it. On
// success the reader stands at the first argument, which receive depends on. On false, out may be
// partly filled.
bool parseLocalConnectionHeader(VLDataParser& reader, LocalConnectionHeader& out) {
  HeaderValue value;
  // Its type is checked but its text is dropped: the next read overwrites it.
  if (!readValueOfType(reader, value, ValueType::kString)) return false;  // the target name
  if (!readValueOfType(reader, value, ValueType::kString)) return false;
  out.domain = value.text;
  if (!readHeaderValue(reader, value)) return false;
  // A string right after the domain is already the method name, which makes this the shortest
  // layout, format 6; a boolean starts the longer ones.
  if (value.type == ValueType::kString) {
    out.format = 6;
    out.method = value.text;
    return true;
  }
  if (value.type != ValueType::kBoolean) return false;
  out.senderExact = value.flag;
  if (!readValueOfType(reader, value, ValueType::kBoolean)) return false;
  out.senderHttps = value.flag;
  if (!readHeaderValue(reader, value)) return false;
  // After the two booleans a string is the method (format 7), while a number is the sender's
  // sandbox type and leads on to formats 8 and 9.
  if (value.type == ValueType::kString) {
    out.format = 7;
    out.method = value.text;
    return true;
  }
  if (value.type != ValueType::kNumber) return false;
  // The path follows when the sender wrote sandbox 1, whatever its domain.
  const std::int32_t sentSandbox = vmpi::armToInt32(value.number);
  // An "app#" domain overrides the number that was sent. Comparing from position 0 is valid for
  // short or empty domains too; they just do not match.
  out.senderSandboxType = out.domain.compare(0, 4, "app#") == 0 ? ScriptSecurityContext::kApplication : sentSandbox;
  if (!readValueOfType(reader, value, ValueType::kNumber)) return false;
  out.senderSwfVersion = vmpi::armToInt32(value.number);
  if (sentSandbox == ScriptSecurityContext::kLocalWithFile) {
    if (!readValueOfType(reader, value, ValueType::kString)) return false;
    out.senderFilePath = value.text;
  }
  if (!readHeaderValue(reader, value)) return false;
  out.format = 8;
  // For example, the values 0 and "ping" here give format 9, encoding 0 and method "ping", while
  // "ping" alone gives format 8.
  if (value.type == ValueType::kNumber) {
    out.format = 9;
    out.encoding = vmpi::armToInt32(value.number);
    if (!readHeaderValue(reader, value)) return false;
  }
  if (value.type != ValueType::kString) return false;
  out.method = value.text;
  return true;
}

// Works in three steps: the two sides' exactness and https state choose a callback and the exact
// and insecure flags; the callback runs on the target; then its answer, or default rules if it was
// not called, decides. It may rewrite header.domain on the way.
bool localConnectionDomainAccepts(CorePlayer& player, ScriptObjectBase* target, ScriptSecurityContext* receiver,
                                  LocalConnectionHeader& header, LocalConnectionViolation& violation) {
  const bool fromLocalhost = header.domain == "localhost";
  bool exact = true;
  bool insecure = false;
  const char* callback = "allowDomain";
  // Both sides have to be inexact for the reduced comparison; one exact side is enough to keep
  // exact set.
  if (!header.senderExact && receiver != nullptr && !receiver->usesExactDomain()) {
    exact = false;
    // Format 6 already carries the reduced domain, so just later formats are reduced here. The
    // scheme is put in front because urlToDomain works on a URL, and it changes the string in
    // place.
    if (header.format >= 7 && !fromLocalhost) {
      std::string reduced = "http://" + header.domain;
      CorePlayer::urlToDomain(reduced, false);
      header.domain = reduced;
    }
  } else if (receiver != nullptr && !startsWithIgnoreCase(receiver->url(), "https:")) {
    // exact, allowDomain
  } else if (header.senderHttps || (receiver != nullptr && receiver->swfVersion() <= 7 && fromLocalhost)) {
    // exact, allowDomain
  } else {
    // Reached when the sender is not https and the receiver is https or has no context. A receiver
    // with exact domains is then asked through "allowInsecureDomain", and with no callback the
    // message is refused below.
    insecure = true;
    if (receiver == nullptr || receiver->usesExactDomain()) callback = "allowInsecureDomain";
  }

  player.pushScriptArgument(stringValue(player, header.domain));
  const ScriptAtom name = player.names().constant(callback);
  const bool called = player.callFunction(target, nullptr, &name, 1, false, nullptr, 0) == 1;
  // Popped whether or not the callback was called; the value is looked at just when it was.
  const ScriptAtom answer = player.stack().pop();
  const bool newFormat = header.format >= 8;
  std::int32_t sender = header.senderSandboxType;
  const std::int32_t receiving = receiver != nullptr ? receiver->sandboxType() : ScriptSecurityContext::kRemote;
  constexpr std::int32_t kRemote = ScriptSecurityContext::kRemote;
  constexpr std::int32_t kFile = ScriptSecurityContext::kLocalWithFile;
  constexpr std::int32_t kNetwork = ScriptSecurityContext::kLocalWithNetwork;
  if (called) {
    player.notifyDoActionsManager(true);
    // A false answer is final, but for format 8 and later a true answer still has to pass the
    // sandbox tests below.
    if (!player.toBoolean(answer)) return false;
    // Formats 6 and 7 carry no sandbox type, so nothing is left to compare.
    if (!newFormat) return true;
    // File-reading and network-reading local content stay apart even when the callback agreed.
    if ((sender == kFile && receiving == kNetwork) || (sender == kNetwork && receiving == kFile)) return false;
    // Local file content calling remote content is refused despite the callback's consent, and the
    // violation records the sender's path, the receiver's host and both versions.
    if (sender == kFile && receiving == kRemote) {
      UrlResolution url;
      url.resolve(receiver != nullptr ? receiver->url() : nullptr, nullptr, false);
      violation = LocalConnectionViolation{true, header.senderFilePath, url.getHost(), 0, header.senderSwfVersion,
                                           receiver != nullptr ? receiver->swfVersion() : 0};
      return false;
    }
    if (sender == kRemote && receiving == kFile) {
      // The receiver can be used without a null test: a missing one counts as remote and so cannot
      // reach this branch.
      violation = LocalConnectionViolation{true, receiver->url() != nullptr ? receiver->url() : "", header.domain, 1,
                                           receiver->swfVersion(), header.senderSwfVersion};
      return false;
    }
    return true;
  }
  if (!newFormat) {
    // Comes before the insecure test, so an old-format message from "localhost" is accepted
    // without a callback even over that boundary.
    if (fromLocalhost) return true;
    // The header's sandbox field still holds its default in these formats, so it is replaced
    // before the comparisons.
    sender = kRemote;
  }
  if (insecure) return false;
  // Format 6 brings just the reduced domain, which cannot prove an exact match.
  if (exact && header.format == 6) return false;
  if (newFormat && sender == ScriptSecurityContext::kLocalTrusted) return true;
  if (sender != receiving) return false;
  // Two sides in the same sandbox other than remote need no domain match; two remote sides must
  // have equal domains, ignoring case.
  if (sender != kRemote) return true;
  return equalsIgnoreCase(getLocalConnectionDomain(receiver, true).c_str(), header.domain.c_str());
}

// An object without a context is listed as remote. The sandbox type is taken now, whereas
// getTargetContext looks up the context on each call.
LocalConnectionDudMinus::LocalConnectionDudMinus(CorePlayer& player, ScriptObjectBase* object, std::string name)
    : LocalConnection(player.m_gc, object->getSecurityContext() != nullptr ? object->getSecurityContext()->sandboxType()
                                                                           : ScriptSecurityContext::kRemote),
      m_player(player),
      m_handle(object->getStrongHandle()),
      m_name(std::move(name)) {}

LocalConnectionDudMinus::~LocalConnectionDudMinus() {
  // Its object no longer listens: a later death of the object (perhaps
  // after its player) has no manager to reach. A refused second connect, or
  // the old connection of an object that reconnected while receiving, goes
  // while another connection of the object still listens: that one keeps
  // the flag.
  ScriptObjectBase* target = getTarget();
  LocalConnectionRecord* record = recordOf(target);
  // Covers a target that has already died, since recordOf returns null for null.
  if (record == nullptr) return;
  const LocalConnectionManager* manager = LocalConnectionManager::of(m_player, record->perUser, false);
  if (manager == nullptr || !manager->listensFor(target)) record->registered = false;
}

ScriptSecurityContext* LocalConnectionDudMinus::getTargetContext() const {
  ScriptObjectBase* target = getTarget();
  return target != nullptr ? target->getSecurityContext() : nullptr;
}

void LocalConnectionDudMinus::receive(const std::uint8_t* data, std::int32_t length,
                                      LocalConnectionViolation& violation) {
  ScriptObjectBase* target = getTarget();
  if (target == nullptr) return;
  // The calls may close this connection or drop the last reference.
  target->incrementRef();
  CorePlayer& player = m_player;
  {
    // The inner block ends the scope before the reference is given up below, so the context is put
    // back while the target is still held.
    ContextScope scope(player, target->getSecurityContext());
    ScriptSecurityContext* receiving = target->getSecurityContext();
    VLDataParser reader(data, length);
    LocalConnectionHeader header;
    // The order matters: the domain rules run script callbacks and read the header, so they must
    // wait for a complete parse.
    if (parseLocalConnectionHeader(reader, header) &&
        localConnectionDomainAccepts(player, target, receiving, header, violation)) {
      // The header ends with the method name, so the remaining bytes are the arguments: a 60-byte
      // message with a 42-byte header leaves 18 for this second parser.
      const std::int32_t start = reader.position();
      auto* arguments = new (player.m_gc) VLScriptVariableParser(data + start, length - start, &player, false);
      std::int32_t count = 0;
      while (arguments->position() < arguments->size()) {
        ScriptAtom value;
        arguments->serialize(value, false);
        // A value that fails to parse ends the list, but the call still goes ahead with the
        // arguments pushed so far; count has to match those pushes.
        if (arguments->error()) break;
        player.pushScriptArgument(value);
        ++count;
      }
      static_cast<void>(player.callFunctionByName(target, nullptr, header.method.c_str(), count));
      player.notifyDoActionsManager(true);
      // Takes the method's return value off the stack; the sender gets no result back.
      static_cast<void>(player.stack().pop());
      arguments->releaseReferences();
      delete arguments;
    }
  }
  target->decrementRef();
}

MsgQueueItemDudMinus::MsgQueueItemDudMinus(CorePlayer& player, ScriptObjectBase* sender, int expectedVersion,
                                           const std::uint8_t* data, std::int32_t length)
    : MsgQueueItem(player.m_gc, expectedVersion, sender->getSecurityContext()),
      m_player(player),
      m_handle(sender->getStrongHandle()) {
  // Copies the bytes, so the caller may release its buffer at once; null or empty data leaves the
  // message empty.
  if (data != nullptr && length > 0) m_data.assign(data, data + length);
}

void MsgQueueItemDudMinus::onStatus(bool delivered) {
  ScriptObjectBase* sender = m_handle->resolve();
  // A sender that has died gets no status, since the handle does not keep it alive.
  if (sender == nullptr) return;
  // Held across the call because the script's onStatus may drop the last other reference; it is
  // released once the context scope has ended.
  sender->incrementRef();
  CorePlayer& player = m_player;
  {
    ContextScope scope(player, sender->getSecurityContext());
    ScriptAtom info;
    info.setNewObject(player);
    // If no object could be made, the level is skipped but onStatus is still called with the one
    // pushed argument.
    if (ScriptObjectBase* object = info.object())
      object->setMember(player.names().constant("level"), stringValue(player, delivered ? "status" : "error"), 0);
    player.pushScriptArgument(info);
    static_cast<void>(player.callFunctionByName(sender, nullptr, "onStatus", 1));
    player.notifyDoActionsManager(true);
    static_cast<void>(player.stack().pop());
  }
  sender->decrementRef();
}
