// older/natives/load_natives.cpp
#include "older/natives/load_natives.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "older/natives/clip_conversions.h"
#include "older/natives/code_page_flag.h"
#include "older/natives/native_arguments.h"
#include "older/object/name_rules.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "platform/host/code_pages.h"
#include "player/core/core_player.h"
#include "player/core/http_request_headers.h"
#include "player/core/legacy_xml_tokenizer.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "player/core/url_variables.h"

namespace {

// Turns native calls into URL requests for the player's queue, text into object members, and XML
// text into an array of token objects. loadVariablesNative checks the arguments and picks the
// path: loadOrSendVariables builds the request for methods 0 to 2, while method 3 decodes its text
// at once without any request. A request with custom headers, or with a body the player flags, is
// parked in a SecurityCallbackData record until continueVariablesLoad queues it or reports the
// refusal; the others are queued directly. xmlTokensNative stands apart and finishes its work
// within the call.
constexpr std::uint32_t kLoadMemberAttributes = kSlotDontEnum | kSlotDontDelete;

// Tests the kind only and converts nothing, so a number is not taken for text. Plain and interned
// strings are separate kinds, and both count.
bool loadIsString(const ScriptAtom& value) {
  const std::uint32_t kind = value.unwrapped().kind();
  return kind == ScriptAtom::kString || kind == ScriptAtom::kInternedString;
}

// Folds ASCII letters on both sides. A text shorter than the prefix fails at its terminating zero,
// which matches no prefix character, so nothing is read beyond it.
bool loadStartsWith(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    char a = *text;
    char b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Copies the converted text and frees the player's buffer, so callers own a plain string; a null
// conversion becomes an empty one. The conversion may run script, so anything read from an object
// earlier can be stale afterwards.
std::string loadArgumentText(CorePlayer& player, const ScriptAtom& value) {
  char* text = player.toStringValue(value);
  std::string out(text != nullptr ? text : "");
  Vxgc::systemFree(text);
  return out;
}

// The names of the header lines of a block (every line after the first,
// which is the content type).
std::vector<std::string> loadHeaderNames(const std::string& block) {
  std::vector<std::string> names;
  // Starting at the first line break skips the content type. "text/plain\r\nX-A: 1\r\nX-B: 2"
  // gives X-A and X-B; a block without a line break gives no names.
  std::size_t line = block.find("\r\n");
  while (line != std::string::npos) {
    const std::size_t start = line + 2;
    const std::size_t next = block.find("\r\n", start);
    const std::size_t end = next == std::string::npos ? block.size() : next;
    const std::size_t colon = block.find(':', start);
    // The colon search runs to the end of the block, so a hit beyond this line's end belongs to a
    // later line and must not be used.
    if (colon != std::string::npos && colon < end) names.push_back(block.substr(start, colon - start));
    line = next;
  }
  return names;
}

// Sets the decoded pairs as string members of an older-model object.
class LoadedObjectVariables final : public URLVariableTarget {
 public:
  explicit LoadedObjectVariables(ScriptObject& object) : m_object(object) {}
  // The interface returns nothing, so a member that cannot be set is passed over and the remaining
  // pairs still arrive.
  void setStringMemberByName(const char* name, const char* value) override {
    static_cast<void>(m_object.setStringMemberByName(name, value));
  }

 private:
  // Borrowed: the object must outlive the parse that writes through this adapter.
  ScriptObject& m_object;
};

// Pushes one undefined value as the single argument of onData. The pop runs whether or not the
// call succeeded, to balance that push.
void loadTellRefusal(CorePlayer& player, ScriptObjectBase* target) {
  if (target == nullptr) return;
  player.pushScriptArgument(ScriptAtom());
  if (player.callFunctionByName(target, nullptr, "onData", 1)) player.notifyDoActionsManager(true);
  player.stack().pop();
}

void loadOrSendVariables(CorePlayer& player, NativeCallInfo& call) {
  const std::int32_t index = call.methodIndex;
  auto request = std::make_unique<URLRequest>(player, player.m_secondSecurityContext);
  const std::string url = loadArgumentText(player, call.argv[0]);
  // Refused before anything is queued or any member of the target is touched; script sees false.
  if (loadStartsWith(url.c_str(), "asfunction:")) {
    call.result = ScriptAtom(false);
    return;
  }
  request->m_url = url;
  std::int32_t flags = URLRequest::kMethodPost;
  if ((index == 1 || index == 2) && call.argc >= 3 && !call.argv[2].isUndefined()) {
    const std::string method = loadArgumentText(player, call.argv[2]);
    // The length test makes this an exact match in any letter case: "get" selects GET, "GETS"
    // stays a POST, as does every other word.
    if (method.size() == 3 && loadStartsWith(method.c_str(), "GET")) flags = URLRequest::kMethodGet;
  }
  bool needsDecision = false;
  if (index == 1 || index == 2) {
    ScriptObjectBase* self = call.thisObject;
    // What is sent is the string conversion of the calling object, made once here for both the
    // POST body and the GET query.
    std::string variables = loadArgumentText(player, callThisValue(call));
    // Files below version 6 keep their text as it is. A failed conversion sends empty variables
    // rather than the unconverted text.
    if (player.getSwfVersion() >= 6 && older_natives::useCodePage(player)) {
      char* converted = utf8ToCodePage(variables.c_str(), false);
      variables = converted != nullptr ? converted : "";
      Vxgc::systemFree(converted);
    }
    if (flags == URLRequest::kMethodPost) {
      // A POST reads its content type and headers from members of the object, so without an
      // older-model object it is given up.
      ScriptObject* object = older_natives::modelObject(self);
      if (object == nullptr) {
        call.result = ScriptAtom(false);
        return;
      }
      request->m_postData.assign(variables.begin(), variables.end());
      request->m_postDataLength = std::int32_t(variables.size());
      std::optional<std::string> contentType;
      // Without the member contentType stays unset, which is passed on as null; an existing but
      // empty member gives an empty text instead.
      if (ScriptSlot* slot = object->findSlotByName("contentType")) {
        // Copied out of the slot first, because the conversion on the next line may run script
        // that changes the object's members.
        const ScriptAtom value = slot->m_value.get();
        contentType = loadArgumentText(player, value);
      }
      // Judged on the bytes as they will be sent, after any code page conversion. A flagged body
      // forces the decision below even when there are no custom headers.
      if (player.isUnsafePostBody(contentType ? contentType->c_str() : nullptr, request->m_postData.data(),
                                  request->m_postDataLength))
        needsDecision = true;
      // The member is read again: the content type's conversion may have
      // run script that changed it.
      ScriptObjectBase* headers = nullptr;
      if (ScriptSlot* slot = object->findSlotByName("_customHeaders")) headers = slot->m_value.get().object();
      // Keeps the array alive while the block is built, even if the member stops referring to it
      // meanwhile.
      older_natives::HeldObject held(headers);
      request->m_headers = buildRequestHeaderBlock(player, contentType ? contentType->c_str() : nullptr, headers);
    } else {
      // A GET carries its variables in the URL. No body is checked and no header block is built on
      // this path, so it does not ask for a decision.
      request->m_url = appendRequestQuery(url, variables);
    }
  }
  ScriptObjectBase* target = nullptr;
  if (index == 1) {
    if (call.argc >= 2 && !call.argv[1].isUndefined() && !call.argv[1].isNull()) {
      request->m_window = loadArgumentText(player, call.argv[1]);
    } else {
      // Without a usable window name the request is marked as aimed at a clip; undefined and null
      // count as no name.
      flags |= URLRequest::kTargetIsClip;
    }
  } else if (index == 0) {
    flags = 0xC0;
    target = older_natives::modelObject(call.thisObject);
  } else if (index == 2) {
    // Added to the method chosen above, whereas method 0 replaces the flags outright.
    flags |= 0xC0;
    // loadVariablesNative has already made sure that this argument exists and is an object.
    target = call.argv[1].object();
  }
  request->m_flags = flags;
  if (target != nullptr) {
    auto* object = older_natives::modelObject(target);
    if (object != nullptr) {
      // Reset before the request is queued, so script polling these members does not see the
      // values of an earlier load. The attributes keep them out of enumeration.
      static_cast<void>(object->setMemberByName("loaded", ScriptAtom(false), kLoadMemberAttributes));
      ScriptAtom zero;
      zero.setInt(0, player);
      static_cast<void>(object->setMemberByName("_bytesLoaded", zero, kLoadMemberAttributes));
      static_cast<void>(object->setMemberByName("_bytesTotal", ScriptAtom(), kLoadMemberAttributes));
    }
    request->m_targetObject.reset(target);
  }
  request->m_securityContext = player.m_secondSecurityContext;
  std::vector<std::string> names;
  if (request->m_headers) names = loadHeaderNames(*request->m_headers);
  // A block holding only a content type gives no names, so an ordinary POST is queued at once.
  if (names.empty() && !needsDecision) {
    static_cast<void>(player.addURLRequest(request.release()));
  } else {
    ScriptSecurityContext* context = request->m_securityContext;
    auto decision = std::make_unique<SecurityCallbackData>(&player, context, nullptr);
    SecurityCallbackData* self = decision.get();
    // The raw pointer is sound because the completion is stored in the very record it points to.
    decision->setCompletion([self](bool allowed) { continueVariablesLoad(*self, allowed); });
    if (context != nullptr) {
      decision->m_sourceURL = context->url() != nullptr ? context->url() : "";
      decision->m_effectiveURL = context->effectiveURL() != nullptr ? context->effectiveURL() : "";
    }
    // Copied while the request is still at hand; the record takes it over a few lines below.
    decision->m_targetURL = *request->m_url;
    decision->m_kind = 1;
    decision->m_hasHeaders = true;
    decision->m_headerNames = std::move(names);
    decision->m_pendingRequest.reset(request.release());
    player.decideURLAccess(std::move(decision));
  }
  // True means the request was handed on, not that it loaded or was even allowed. A refusal
  // reaches the target through onData.
  call.result = ScriptAtom(true);
}

// Queues the URL alone, as a POST without variables, window or target.
void loadQueueURLOnly(CorePlayer& player, NativeCallInfo& call) {
  const std::string url = loadArgumentText(player, call.argv[0]);
  if (loadStartsWith(url.c_str(), "asfunction:")) {
    call.result = ScriptAtom(false);
    return;
  }
  auto request = std::make_unique<URLRequest>(player, player.m_secondSecurityContext);
  request->m_url = url;
  request->m_flags = URLRequest::kMethodPost;
  static_cast<void>(player.addURLRequest(request.release()));
  call.result = ScriptAtom(true);
}

}  // namespace

std::string buildRequestHeaderBlock(CorePlayer& player, const char* contentType, ScriptObjectBase* headers) {
  std::vector<HeaderPair> pairs;
  if (ScriptObject* array = older_natives::modelObject(headers)) {
    const std::int32_t length = array->getLength();
    // Script may set any length: only the elements the array holds are
    // visited, in index order. A pair lacking an element gives nothing.
    std::vector<std::int32_t> held;
    for (std::int32_t at = 0; at < array->ownSlotCount(); ++at) {
      ScriptSlot* slot = array->ownSlotAt(at);
      StringRep16* n = slot != nullptr ? olderNames::namePointer(slot->m_name.get()) : nullptr;
      // The index stays 64 bits wide until it has been compared with the length, so a large one
      // cannot wrap into range in the cast.
      const std::int64_t index = n != nullptr ? elementIndexOfName(n) : -1;
      if (index >= 0 && index < length) held.push_back(std::int32_t(index));
    }
    // Pairs are recognised below as neighbours in this list, which holds only in ascending order.
    std::sort(held.begin(), held.end());
    for (std::size_t k = 0; k + 1 < held.size(); ++k) {
      const std::int32_t i = held[k];
      // A pair needs an even index and its direct successor. With elements 0, 1, 2 and 5 held, 0
      // and 1 form a pair, 1 is odd, and 2 is dropped because 3 is absent.
      if (i % 2 != 0 || held[k + 1] != i + 1) continue;
      ScriptAtom name;
      ScriptAtom value;
      array->getElement(i, name);
      array->getElement(i + 1, value);
      HeaderPair pair;
      // A part that is not a string stays empty, and buildHeaderBlock drops the pair.
      if (loadIsString(name)) pair.name = loadArgumentText(player, name);
      if (loadIsString(value)) pair.value = loadArgumentText(player, value);
      pairs.push_back(std::move(pair));
    }
  }
  std::optional<std::string> type;
  if (contentType != nullptr) type = contentType;
  HeaderBlockResult result = buildHeaderBlock(type, pairs, false, nullptr);
  // A block too long to send carries the default type alone.
  if (result.tooLong) return kDefaultRequestContentType;
  return std::move(result.block);
}

void continueVariablesLoad(SecurityCallbackData& record, bool allowed) {
  CorePlayer* player = record.m_player;
  // Moving the request out of the record makes a second completion find nothing and return.
  auto request = std::move(record.m_pendingRequest);
  if (player == nullptr || request == nullptr) return;
  if (allowed) {
    static_cast<void>(player->addURLRequest(request.release()));
    return;
  }
  ScriptObjectBase* target = request->m_targetObject.resolve();
  // The target is resolved and held before the request that refers to it is destroyed, so it is
  // still alive when onData runs.
  older_natives::HeldObject held(target);
  request.reset();
  loadTellRefusal(*player, target);
}

void loadVariablesNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  const std::int32_t index = call.methodIndex;
  // Method 2 needs a target object as its second argument; the others need only the URL or text.
  const bool ok = index == 2 ? call.argc >= 2 && call.argv[1].object() != nullptr : call.argc >= 1;
  if (!ok) {
    call.result = ScriptAtom(false);
    return;
  }
  switch (index) {
    case 0:
    case 1:
    case 2:
      return loadOrSendVariables(*player, call);
    case 3: {
      ScriptObject* object = older_natives::modelObject(player->toScriptObject(callThisValue(call)));
      if (object == nullptr) return;
      const std::string text = loadArgumentText(*player, call.argv[0]);
      LoadedObjectVariables variables(*object);
      // Decoding is immediate and each pair goes through the adapter above. The call's result is
      // left unset.
      parseURLVariables(&variables, text.c_str(), older_natives::useCodePage(*player), player->getSwfVersion(), false,
                        false, nullptr);
      return;
    }
    default:
      // A negative index does nothing; what remains here is 4 and above.
      if (index < 0) return;
      return loadQueueURLOnly(*player, call);
  }
}

void xmlTokensNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.argc != 3) return;
  ScriptObject* array = older_natives::modelObject(call.argv[1].object());
  if (array == nullptr) return;
  // Converting the arguments below may run script, which could drop the array's last other holder.
  older_natives::HeldObject heldArray(array);
  ScriptObjectBase* self = call.thisObject;
  ScriptSecurityContext* context = self != nullptr ? self->getSecurityContext() : nullptr;
  std::optional<CurrentSecurityContextScope> switched;
  // The switch comes before the arguments are converted, so script run by the conversions works in
  // this object's context. The scope restores the former one on return.
  if (context != nullptr) switched.emplace(*player, context);

  const bool ignoreWhite = player->toBoolean(call.argv[2]);
  char* text = player->toStringValue(call.argv[0]);
  const std::int32_t version = player->getSwfVersion();
  LegacyXMLTokenizer tokenizer;
  // The tokenizer takes the text and frees it.
  tokenizer.init(text, version, older_natives::useCodePage(*player), false, ignoreWhite);
  LegacyXMLToken token;
  LegacyXMLStatus status;
  for (std::int32_t i = 0;; ++i) {
    status = tokenizer.getNext(token, kLegacyXMLStandardEntities);
    // Any status but Ok ends the loop. Tokens stored before an error stay in the array.
    if (status != LegacyXMLStatus::Ok) break;
    ScriptAtom entry;
    entry.setNewObject(*player);
    ScriptObject* object = older_natives::modelObject(entry.object());
    if (object == nullptr) break;
    ScriptAtom type;
    type.setInt(std::int32_t(token.type), *player);
    static_cast<void>(object->setMemberByName("type", type, 0));
    static_cast<void>(object->setStringMemberByName("value", token.value != nullptr ? token.value : ""));
    static_cast<void>(object->setMemberByName("empty", ScriptAtom(token.empty), 0));
    ScriptAtom attrs;
    // Every token gets an attrs object, empty when it has no attributes, so script need not test
    // for it.
    attrs.setNewObject(*player);
    if (ScriptObject* attributes = older_natives::modelObject(attrs.object())) {
      for (LegacyXMLAttribute* a = token.attributes; a != nullptr; a = a->next)
        static_cast<void>(attributes->setStringMemberByName(a->name, a->value));
      static_cast<void>(object->setMemberByName("attrs", attrs, 0));
    }
    // Token i becomes element i. The array is not cleared first, so elements beyond the last token
    // keep their values.
    array->setElement(i, entry);
  }
  ScriptAtom result;
  result.setInt(status == LegacyXMLStatus::EndOfInput ? 0 : std::int32_t(status), *player);
  call.result = result;
}
