// older/natives/file_reference_natives.cpp: the older model's FileReference
// and FileReferenceList natives and the owner record of their objects.
#include "older/natives/file_reference_natives.h"

#include <memory>
#include <optional>
#include <string>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "api/files/filereference/multipart_upload.h"
#include "api/files/filereference/player_file_references.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"

namespace {

using filereference::FileReference;
using filereference::FileReferenceManager;

// The owner record: the object (cleared when it dies) and its file
// reference. While an operation runs the object is held by a count.
class LegacyOwner final : public filereference::FileReferenceOwner {
 public:
  // Gives script objects file browsing, upload and download. Index 200 runs setUp, which ties an
  // object to a LegacyOwner and a manager-made FileReference; later calls reach that reference
  // through ownerOf and do nothing without it. Before each call blocksFor works out what the
  // player's settings forbid for the object's security context. Operations report back through the
  // owner, which broadcasts them to the object's listeners, and a list object gets its chosen
  // files through LegacyListTarget.
  LegacyOwner(CorePlayer& player, ScriptObjectBase* object) : m_player(player), m_object(object) {}
  // The record and the file reference point at each other, and either may go first. Here the
  // reference is told to forget its owner; managerGone covers the opposite order by clearing
  // m_fileRef.
  ~LegacyOwner() override {
    if (m_fileRef != nullptr) m_fileRef->setOwner(nullptr);
  }
  [[nodiscard]] bool isLegacy() const override { return true; }
  // Turns event kinds into listener calls. The failures raised in this file use kind 7 for upload
  // and kind 4 for download.
  void fileEvent(FileReference&, std::int32_t kind, std::int32_t code) override {
    switch (kind) {
      case 0:
      case 2: broadcast("onSelect"); break;
      case 1: broadcast("onCancel"); break;
      case 3:
      case 6: broadcast("onOpen"); break;
      case 4:
      case 7:
        // -6 is an access refusal and -7 an input/output failure; any other code under these two
        // kinds broadcasts nothing.
        if (code == -6) {
          broadcast("onSecurityError", text("securitySandboxError"));
        } else if (code == -7) {
          broadcast("onIOError");
        }
        break;
      case 5:
      case 8: broadcast("onComplete"); break;
      default: break;
    }
  }
  void fileProgress(FileReference&, double loaded, double total) override {
    broadcast("onProgress", number(loaded), number(total));
  }
  void uploadEnded(FileReference&, const filereference::UploadOutcome& outcome) override {
    // onComplete goes out before the response data, and the data event is left out when the
    // response is empty. A failure counts as an HTTP error only with a positive status; otherwise
    // it is an I/O error.
    if (!outcome.failed) {
      broadcast("onComplete");
      if (!outcome.response.empty()) broadcast("onUploadCompleteData", text(outcome.response.c_str()));
    } else if (outcome.status > 0) {
      broadcast("onHTTPError", number(outcome.status));
    } else {
      broadcast("onIOError");
    }
  }
  void dataEvent(FileReference&, filereference::DataEventKind, double, double) override {}
  // The player's manager went first and deletes the record.
  void managerGone(FileReference&) override { m_fileRef = nullptr; }
  // Overlapping operations share one garbage collector count: the first hold takes it and the last
  // release gives it back. The check for m_holds > 0 in the release keeps a surplus release from
  // lowering a count it never took.
  void holdForOperation() override {
    if (m_object != nullptr && m_holds++ == 0) Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(m_object));
  }
  void releaseOperationHold() override {
    if (m_object != nullptr && m_holds > 0 && --m_holds == 0)
      Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(m_object));
  }

  FileReference* m_fileRef = nullptr;

 private:
  ScriptAtom text(const char* value) {
    ScriptAtom atom;
    atom.setString(*scriptCore(), value, scriptCore()->getSwfVersion());
    return atom;
  }
  ScriptAtom number(double value) {
    ScriptAtom atom;
    atom.setDouble(value, *scriptCore());
    return atom;
  }
  PlayerScriptCore* scriptCore() { return &m_player; }
  // Listeners get the object itself first, then the values that are not undefined: onProgress has
  // three arguments, onCancel one.
  void broadcast(const char* name, ScriptAtom a = ScriptAtom(), ScriptAtom b = ScriptAtom()) {
    if (m_object == nullptr) return;
    ScriptAtom args[3];
    args[0].setObject(m_object);
    std::int32_t count = 1;
    if (!a.isUndefined()) args[count++] = a;
    if (!b.isUndefined()) args[count++] = b;
    static_cast<void>(m_player.broadcastMessageByName(m_object, name, args, count, false));
  }

  CorePlayer& m_player;
  // Holding this pointer adds no count by itself; only holdForOperation does.
  ScriptObjectBase* m_object;
  std::int32_t m_holds = 0;
};

LegacyOwner* ownerOf(ScriptObjectBase* object) {
  // The kind is checked before the cast because the native data is an untyped pointer and other
  // kinds of object keep something else there.
  if (object == nullptr || object->m_nativeKind != kKindFileReference) return nullptr;
  return static_cast<LegacyOwner*>(object->nativeData());
}

void destroyOwner(ScriptObjectBase*, void* data) { delete static_cast<LegacyOwner*>(data); }

std::optional<std::string> textOf(CorePlayer& player, const ScriptAtom& value) {
  // The converted buffer belongs to this function, which copies it and frees it. No value means
  // that the conversion failed, as opposed to an empty text.
  char* converted = player.toStringValue(value);
  if (converted == nullptr) return std::nullopt;
  std::string out = converted;
  Vxgc::systemFreeIfSet(converted);
  return out;
}

std::string callerHost(ScriptSecurityContext* context) {
  if (context == nullptr || context->url() == nullptr) return std::string();
  UrlResolution url;
  url.resolve(context->url(), nullptr, true);
  return url.getHost() != nullptr ? url.getHost() : "";
}

// A flag is true when the operation is refused.
struct Blocks {
  bool upload = false;
  bool download = false;
  bool localRead = false;
};

Blocks blocksFor(CorePlayer& player, ScriptSecurityContext* context) {
  Blocks blocks;
  CoreGlobals* globals = player.m_globals;
  if (globals == nullptr) return blocks;
  const std::string host = callerHost(context);
  // Upload and download are refused only when switched off and the caller's host is not on the
  // matching list. Reading local files has no such list. Without a context the host is the empty
  // string.
  blocks.upload = globals->isFileUploadDisabled(context) && !globals->isUploadDomainListed(host.c_str());
  blocks.download = globals->isFileDownloadDisabled(context) && !globals->isDownloadDomainListed(host.c_str());
  blocks.localRead = globals->isLocalFileReadDisabled(context);
  return blocks;
}

// Privileged or application content may act at any time; other content only while a user event is
// being handled, so a call from a timer is refused.
bool userActionAllowed(CorePlayer& player, ScriptSecurityContext* context) {
  return (context != nullptr && context->isPrivilegedOrApplication()) || player.m_userEventInProgress;
}

// The filters of the older model: every element an object with a non-empty
// "description" and "extension"; "macType" in all or in none, never empty.
// Null for anything else, an empty array included.
std::optional<filereference::FileFilterList> parseFilterList(CorePlayer& player, ScriptObjectBase* array) {
  auto* list = static_cast<ScriptObject*>(array);
  if (list == nullptr || list->getLength() <= 0) return std::nullopt;
  filereference::FileFilterList out;
  bool firstHasMacType = false;
  // The length is read anew each time round, since converting a member may run script that changes
  // the array.
  for (std::int32_t i = 0; i < list->getLength(); ++i) {
    ScriptAtom element;
    list->getElement(i, element);
    ScriptObjectBase* filter = element.object();
    if (filter == nullptr) return std::nullopt;
    filereference::FileFilterEntry entry;
    ScriptAtom value;
    // False means the member is missing or undefined. A member that is present but cannot be
    // converted answers true with an empty text, which the emptiness tests below then refuse.
    const auto field = [&](const char* name, std::string& into) {
      if (!player.getMemberByName(filter, name, value, 0, nullptr) || value.isUndefined()) return false;
      into = textOf(player, value).value_or(std::string());
      return true;
    };
    if (!field("description", entry.description) || entry.description.empty()) return std::nullopt;
    if (!field("extension", entry.extension) || entry.extension.empty()) return std::nullopt;
    const bool hasMacType = field("macType", entry.macType);
    // The first entry sets the rule for the rest: with macType in entry 0 and none in entry 1, the
    // whole list is refused.
    if (i == 0) firstHasMacType = hasMacType;
    if (hasMacType != firstHasMacType || (hasMacType && entry.macType.empty())) return std::nullopt;
    out.push_back(std::move(entry));
  }
  return out;
}

FileReferenceManager& managerOf(CorePlayer& player) { return zemplar::PlayerFileReferences::of(player).manager(); }

// Makes the object a FileReference: its native properties and its record.
void setUp(CorePlayer& player, ScriptObjectBase* object) {
  // Makes a second set-up harmless, and leaves alone an object that already has another native
  // kind.
  if (object->nativeData() != nullptr || object->m_nativeKind != 0) return;
  auto* script = static_cast<ScriptObject*>(object);
  struct Property {
    const char* name;
    std::int32_t getter;
    std::int32_t setter;
  };
  // The numbers are method indexes of fileReferenceNative. It has no case for 1000, so assigning
  // to those properties does nothing; postData alone has a working setter.
  static constexpr Property kProperties[] = {{"name", 300, 1000},         {"type", 301, 1000},
                                             {"size", 303, 1000},         {"modificationDate", 304, 1000},
                                             {"creationDate", 305, 1000}, {"creator", 307, 1000},
                                             {"postData", 309, 310}};
  for (const Property& property : kProperties)
    script->addNativePropertyByName(property.name, &fileReferenceNative, property.getter, property.setter, 0);
  auto* owner = new LegacyOwner(player, object);
  object->m_nativeKind = kKindFileReference;
  // From here the object owns the record: destroyOwner deletes it, and its destructor detaches the
  // file reference created on the next line.
  object->setNativeData(owner, &destroyOwner);
  owner->m_fileRef = managerOf(player).createFileReference(owner, false);
}

bool browse(CorePlayer& player, FileReference& ref, NativeCallInfo& call, ScriptSecurityContext* context,
            const Blocks& blocks) {
  if (player.getAllowNetworking() == 2 || blocks.upload || !userActionAllowed(player, context)) return false;
  filereference::FileFilterList filters;
  if (call.argc > 0) {
    // Once an argument is given it must be a valid filter list; null or an empty array refuses the
    // call instead of meaning no filters.
    const auto parsed = parseFilterList(player, call.argv[0].object());
    if (!parsed) return false;
    filters = *parsed;
  }
  ref.m_securityContext = context;
  return managerOf(player).browse(&ref, std::move(filters));
}

bool upload(CorePlayer& player, FileReference& ref, NativeCallInfo& call, ScriptSecurityContext* context,
            const Blocks& blocks) {
  // Unlike browse and download, an upload does not ask for a user action.
  if (blocks.upload || call.argc < 1 || (ref.m_fileState & 1) == 0) return false;
  std::string field = "Filedata";
  if (call.argc >= 2) {
    field = textOf(player, call.argv[1]).value_or(std::string());
    // The text "null" is refused like an empty name, so a field name that converts to it does not
    // go out as a form field.
    if (field.empty() || field == "null") return false;
  }
  // Only a real boolean true switches this on; 1 or "true" switches it off. With fewer than three
  // arguments the earlier setting stays.
  if (call.argc >= 3) ref.m_testUpload = call.argv[2].kind() == ScriptAtom::kBoolean && call.argv[2].booleanValue();
  const std::string text = textOf(player, call.argv[0]).value_or(std::string());
  UrlResolution resolved;
  if (!text.empty()) player.resolveMovieURL(resolved, text.c_str(), context);
  const std::string url = resolved.m_url.c_str() != nullptr ? resolved.m_url.c_str() : "";
  // Stored ahead of the failure events below, so a listener run by them finds the reference
  // already pointing at this upload.
  ref.m_securityContext = context;
  ref.m_url = url;
  if (text.empty() || resolved.m_protocol != UrlResolution::kHttp) {
    // Reaches script as onIOError through fileEvent; the refusal further down arrives as
    // onSecurityError. Both come before the call returns false.
    ref.dispatchEvent(7, -7);
    return false;
  }
  if (player.checkURLAccess(url.c_str(), context, CorePlayer::kAccessNetwork, false) != CorePlayer::kAccessAllowed) {
    ref.dispatchEvent(7, -6);
    return false;
  }
  ref.m_uploadFieldName = field;
  // Reset so that settings from earlier use of the same reference do not carry over.
  ref.m_unencoded = false;
  ref.m_method.clear();
  ref.startUploadCheck();
  // True says only that the check was started; how the upload ends is told by events.
  return true;
}

bool download(CorePlayer& player, FileReference& ref, NativeCallInfo& call, ScriptSecurityContext* context,
              const Blocks& blocks) {
  if (blocks.download || !userActionAllowed(player, context) || call.argc < 1) return false;
  const std::string url = textOf(player, call.argv[0]).value_or(std::string());
  if (url.empty()) return false;
  std::string name;
  if (call.argc >= 2) {
    name = textOf(player, call.argv[1]).value_or(std::string());
    // A given file name has to pass the name check; leaving it out hands the manager an empty
    // name.
    if (!filereference::isValidFileName(name)) return false;
  }
  ref.m_securityContext = context;
  if (player.checkURLAccess(url.c_str(), context, CorePlayer::kAccessNetwork, false) != CorePlayer::kAccessAllowed) {
    ref.m_url = url;
    ref.dispatchEvent(4, -6);
    return false;
  }
  UrlResolution resolved;
  player.resolveMovieURL(resolved, url.c_str(), context);
  // Falls back to the address as given when resolving yields no text.
  const std::string absolute = resolved.m_url.c_str() != nullptr ? resolved.m_url.c_str() : url;
  return managerOf(player).download(&ref, absolute, name) == FileReferenceManager::kStarted;
}

void setText(CorePlayer& player, NativeCallInfo& call, const std::string& value) {
  call.result.setString(player, value.c_str(), player.getSwfVersion());
}

// The list object as the multiple dialog sees it: new FileReference
// objects appended to its "fileList".
class LegacyListTarget final : public filereference::FileListTarget {
 public:
  LegacyListTarget(CorePlayer& player, ScriptObjectBase* list) : m_player(player), m_list(list) {
    // The dialog can outlast the native call, so the target keeps the list object alive until it
    // is destroyed itself. That is why alive() can answer true without a check.
    Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(m_list));
  }
  ~LegacyListTarget() override { Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(m_list)); }
  bool alive() const override { return true; }
  FileReference* append(const std::string&) override {
    ScriptObjectBase* object = m_player.newScriptObject(nullptr);
    if (object == nullptr) return nullptr;
    setUp(m_player, object);
    ScriptAtom files;
    // Looked up by name for each file, so the object goes into whatever "fileList" holds at that
    // moment. If script has replaced it with a non-object, the file is not listed but its
    // reference is still returned.
    if (m_player.getMemberByName(m_list, "fileList", files, 0, nullptr) && files.object() != nullptr) {
      ScriptAtom value;
      value.setObject(object);
      files.object()->appendElement(value);
    }
    LegacyOwner* owner = ownerOf(object);
    return owner != nullptr ? owner->m_fileRef : nullptr;
  }
  void notify(bool chosen) override {
    ScriptAtom args[1];
    args[0].setObject(m_list);
    static_cast<void>(m_player.broadcastMessageByName(m_list, chosen ? "onSelect" : "onCancel", args, 1, false));
  }
  std::int32_t count() const override { return 0; }
  FileReference* at(std::int32_t) const override { return nullptr; }

 private:
  CorePlayer& m_player;
  ScriptObjectBase* m_list;
};

}  // namespace

void fileReferenceNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  ScriptObjectBase* object = call.thisObject;
  // Set-up may name its target as the first argument; without an object there, the receiver itself
  // is set up.
  if (call.methodIndex == 200 && call.argc > 0 && call.argv[0].object() != nullptr) object = call.argv[0].object();
  if (object == nullptr) return;
  ScriptSecurityContext* context = object->getSecurityContext();
  const Blocks blocks = blocksFor(*player, context);
  // This also stops index 200, so an object created under such settings never gets a record and
  // later calls on it find no owner. A block on one direction alone is left to the single
  // operations.
  if (blocks.localRead || (blocks.upload && blocks.download)) {
    call.result = ScriptAtom(false);
    return;
  }
  if (call.methodIndex == 200) return setUp(*player, object);
  LegacyOwner* owner = ownerOf(object);
  if (owner == nullptr || owner->m_fileRef == nullptr) return;
  FileReference& ref = *owner->m_fileRef;
  switch (call.methodIndex) {
    case 0: call.result = ScriptAtom(browse(*player, ref, call, context, blocks)); return;
    case 1: call.result = ScriptAtom(upload(*player, ref, call, context, blocks)); return;
    case 2: call.result = ScriptAtom(download(*player, ref, call, context, blocks)); return;
    case 3:
      // Set before cancelUpload so that whatever the call sets off already sees the cancellation.
      ref.m_cancelled = true;
      ref.cancelUpload();
      return;
    case 300: setText(*player, call, ref.name()); return;
    case 301:
      // Before a file is chosen, or when it has no type, the result is left untouched; size
      // follows the same pattern.
      if (ref.hasPath() && !ref.type().empty()) setText(*player, call, ref.type());
      return;
    case 303: {
      std::uint32_t size = 0;
      if (ref.hasPath() && ref.getSize(size)) call.result.setDouble(double(size), *player);
      return;
    }
    case 309:
      if (!ref.m_postData.empty()) setText(*player, call, ref.m_postData);
      return;
    case 310: {
      if (call.argc < 1) return;
      const std::string value = textOf(*player, call.argv[0]).value_or(std::string());
      // An empty text or "null" is ignored, so post data once set can be replaced but not cleared
      // this way.
      if (!value.empty() && value != "null") ref.m_postData = value;
      return;
    }
    default: return;
  }
}

filereference::FileReference* fileReferenceOf(ScriptObjectBase* object) {
  LegacyOwner* owner = ownerOf(object);
  return owner != nullptr ? owner->m_fileRef : nullptr;
}

void fileReferenceListNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  ScriptObjectBase* list = call.thisObject;
  if (player == nullptr || list == nullptr || call.methodIndex != 0) return;
  ScriptSecurityContext* context = list->getSecurityContext();
  const Blocks blocks = blocksFor(*player, context);
  // Set ahead of the checks so that each early return below reports false.
  call.result = ScriptAtom(false);
  if (blocks.localRead || blocks.upload || player->getAllowNetworking() == 2 || !userActionAllowed(*player, context))
    return;
  filereference::FileFilterList filters;
  if (call.argc > 0) {
    const auto parsed = parseFilterList(*player, call.argv[0].object());
    if (!parsed) return;
    filters = *parsed;
  }
  ScriptAtom files;
  files.setNewArray(*player);
  // A new array on every call drops the files of an earlier selection. It has to be in place
  // before the dialog starts, because append looks it up by name.
  static_cast<ScriptObject*>(list)->setMemberByName("fileList", files, 0);
  // The target passes to the manager with the call, and its hold on the list ends when it is
  // destroyed.
  call.result = ScriptAtom(
      managerOf(*player).browseMultiple(std::make_unique<LegacyListTarget>(*player, list), std::move(filters)));
}
