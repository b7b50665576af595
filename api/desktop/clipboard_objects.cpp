// api/desktop/clipboard_objects.cpp: the clipboard natives, their read and
// write permission checks, the general clipboard and the phone's core
// clipboard.
#include "api/desktop/clipboard_objects.h"

#include <cassert>
#include <utility>

#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/url_request.h"
#include "vm/core/atom.h"

namespace zemplar {

namespace {

// Runs the script clipboard's natives as a pipeline: test whether the running code may read or
// write, reject null arguments, then hand the call to the core clipboard held in m_clipboard. A
// private clipboard passes both tests at once, while the general one depends on the running code's
// sandbox and on what the player is doing. ClipboardClass gives each object a private core
// clipboard as it is created, and swaps in a shared one for the general clipboard on first use. An
// object needs its core clipboard before any native runs, since the natives use m_clipboard
// without a null test.
PlayerToplevel* playerToplevelOf(ScriptObject* object) { return static_cast<PlayerToplevel*>(object->toplevel()); }

PlayerDudCore* playerCoreOf(ScriptObject* object) { return playerToplevelOf(object)->playerCore(); }

// The running code's context, or null when no code runs (the checks then
// fall through to the player's state rather than failing with 2000).
ScriptSecurityContext* runningContext(ScriptObject* object) {
  PlayerDudCore* core = playerCoreOf(object);
  return core->currentCodeContext() != nullptr ? playerToplevelOf(object)->getCurrentSecurityContext() : nullptr;
}

}  // namespace

// An Atom is a tagged value, so the empty answer is the null object atom, not a null pointer.
Atom ZRClipboard::getObjectReference(String*) { return atom::kNullObject; }

// ---- ClipboardObject ----

ClipboardObject::ClipboardObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

ClipboardObject::~ClipboardObject() {
  if (m_clipboard == nullptr) return;
  // A clipboard swept while its player core is torn down has no player to
  // tell: the core is no PlayerDudCore any more by then.
  auto* core = dynamic_cast<PlayerDudCore*>(this->core());
  // isDestroying is asked before corePlayer, so a core that is going away is never asked for its
  // player; the null player then skips the notice below.
  CorePlayer* player = core != nullptr && !core->isDestroying() ? core->corePlayer() : nullptr;
  // The notice has to come before the reset, while the core clipboard still exists to receive it.
  if (player != nullptr && !player->isShuttingDown() && !player->hasCorruptContent()) m_clipboard->releaseOwner();
  // Reached whether or not the notice was sent, so a skipped notice does not leak the core
  // clipboard.
  m_clipboard.reset();
}

void ClipboardObject::adoptClipboard(std::unique_ptr<Clipboard> clipboard) {
  // The core clipboard keeps its owner as a raw pointer fixed at construction, so one made for
  // another object cannot be adopted here.
  assert(clipboard != nullptr && clipboard->owner() == this && "a script clipboard owns its core clipboard");
  // The move deletes the clipboard held before, without a releaseOwner call; a pointer taken
  // earlier from coreClipboard() is dead afterwards.
  m_clipboard = std::move(clipboard);
}

void ClipboardObject::checkReadAccess() {
  if (m_clipboard->isPrivate()) return;
  CorePlayer* player = playerCoreOf(this)->corePlayer();
  // While a paste is dispatched the code's sandbox is not asked at all.
  if (player != nullptr && player->m_pasteDispatching) return;
  ScriptSecurityContext* context = runningContext(this);
  // Narrower than the write check: privileged code outside the application sandbox may write the
  // general clipboard but not read it. A null context grants nothing, so without a paste the read
  // ends in 2179.
  if (context != nullptr && context->sandboxType() == ScriptSecurityContext::kApplication) return;
  playerCoreOf(this)->throwPlayerError(playerToplevelOf(this)->securityErrorClass(), 2179);
}

void ClipboardObject::checkWriteAccess() {
  // The check does not clear m_handlerStoringData; whoever sets it through setHandlerStoringData
  // must also reset it, or writes stay open to all code.
  if (m_clipboard->isPrivate() || m_handlerStoringData) return;
  ScriptSecurityContext* context = runningContext(this);
  if (context != nullptr &&
      (context->isPrivilegedOrApplication() || context->sandboxType() == ScriptSecurityContext::kApplication))
    return;
  CorePlayer* player = playerCoreOf(this)->corePlayer();
  // Reached also with a null context, so a user action can allow a write when no code runs. The
  // null test must stay first because playerGrantsPrivilege takes a reference.
  if (player != nullptr && (player->m_userEventInProgress || player->m_contextMenuEventInProgress ||
                            URLRequest::playerGrantsPrivilege(*player)))
    return;
  playerCoreOf(this)->throwPlayerError(playerToplevelOf(this)->securityErrorClass(), 2191);
}

void ClipboardObject::clear() {
  checkWriteAccess();
  m_clipboard->clear();
}

void ClipboardObject::clearData(String* format) {
  // Access is tested before the argument, here and in the other natives that take one: code
  // without the right gets error 2191 even if its format is null.
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  m_clipboard->clearData(format);
}

void ClipboardObject::nativeSetHandler(String* format, FunctionObject* handler) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  // A null handler is rejected, so this call cannot be used to take a handler away.
  playerToplevelOf(this)->checkNull(handler, "handler");
  m_clipboard->setHandler(format, handler);
}

Atom ClipboardObject::getObjectReference(String* format) {
  checkReadAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  return m_clipboard->getObjectReference(format);
}

void ClipboardObject::putObjectReference(String* format, Atom value) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  m_clipboard->putObjectReference(format, value);
}

String* ClipboardObject::getString() {
  checkReadAccess();
  return m_clipboard->getString();
}

void ClipboardObject::putString(String* text) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(text, "string");
  m_clipboard->putString(text);
}

String* ClipboardObject::getHTML() {
  checkReadAccess();
  return m_clipboard->getHTML();
}

void ClipboardObject::putHTML(String* html) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(html, "html");
  m_clipboard->putHTML(html);
}

ByteArrayObject* ClipboardObject::getRTF() {
  checkReadAccess();
  return m_clipboard->getRTF();
}

void ClipboardObject::putRTF(ByteArrayObject* rtf) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(rtf, "rtf");
  m_clipboard->putRTF(rtf);
}

ByteArrayObject* ClipboardObject::getByteArray(String* format) {
  checkReadAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  return m_clipboard->getByteArray(format);
}

void ClipboardObject::putByteArray(String* format, ByteArrayObject* bytes) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(format, "format");
  playerToplevelOf(this)->checkNull(bytes, "bytes");
  m_clipboard->putByteArray(format, bytes);
}

String* ClipboardObject::getURL() {
  checkReadAccess();
  return m_clipboard->getURL();
}

void ClipboardObject::putURL(String* url) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(url, "url");
  m_clipboard->putURL(url);
}

BitmapDataObject* ClipboardObject::getBitmapData() {
  checkReadAccess();
  return m_clipboard->getBitmapData();
}

void ClipboardObject::putBitmapData(BitmapDataObject* bitmapData) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(bitmapData, "bitmapData");
  m_clipboard->putBitmapData(bitmapData);
}

ArrayObject* ClipboardObject::getFileList() {
  checkReadAccess();
  return m_clipboard->getFileList();
}

void ClipboardObject::nativePutFileList(ArrayObject* paths) {
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(paths, "osPaths");
  m_clipboard->putFileList(paths);
}

ArrayObject* ClipboardObject::nativeGetFilePromiseList() {
  if (!m_clipboard->isPrivate()) return nullptr;
  // The clipboard is known to be private here, so this returns at its first test.
  checkReadAccess();
  return m_clipboard->getFilePromiseList();
}

void ClipboardObject::nativePutFilePromiseList(ArrayObject* wrappers) {
  // Comes before the null check, so a null list given to the general clipboard is ignored without
  // an error.
  if (!m_clipboard->isPrivate()) return;
  checkWriteAccess();
  playerToplevelOf(this)->checkNull(wrappers, "filePromises");
  m_clipboard->putFilePromiseList(wrappers);
}

std::int32_t ClipboardObject::get_swfVersion() {
  // This is the object's own context, not runningContext, so the answer does not change with the
  // caller.
  ScriptSecurityContext* context = getSecurityContext();
  return context != nullptr ? context->swfVersion() : 0;
}

bool ClipboardObject::get_supportsFilePromise() {
  auto* classObject = static_cast<ClipboardClass*>(playerToplevelOf(this)->playerClass(kPlayerClassId));
  // The general clipboard is recognised by identity and answers false without asking its core
  // clipboard, whatever maker is installed.
  if (classObject->get_generalClipboard() == this) return false;
  return m_clipboard->supportsFilePromise();
}

// ---- ClipboardClass ----

ClipboardClass::~ClipboardClass() {
  // The slots are released by hand; another counted slot in m_slots would need its own line here.
  Vxgc::GC::releaseRCField(&m_slots.WRITE_ACCESS_ERROR);
  Vxgc::GC::releaseRCField(&m_slots.READ_ACCESS_ERROR);
  Vxgc::GC::releaseRCField(&m_slots.LIFETIME_ERROR);
  m_generalClipboard.clear();
}

std::unique_ptr<Clipboard> ClipboardClass::makePhoneClipboard(ClipboardObject* owner, bool isPrivate) {
  return std::make_unique<ZRClipboard>(owner, isPrivate);
}

// Every clipboard script constructs is private; only the general one is not.
ScriptObject* ClipboardClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  auto* object = new (allocScriptObject(ivtable, sizeof(ClipboardObject))) ClipboardObject(ivtable, prototype);
  // The object must exist first, because the core clipboard takes it as owner and adoptClipboard
  // asserts the match.
  object->adoptClipboard(makeCoreClipboard(object, true));
  return object;
}

ClipboardObject* ClipboardClass::get_generalClipboard() {
  if (m_generalClipboard != nullptr) return m_generalClipboard;
  auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
  auto* made = static_cast<ClipboardObject*>(toplevel->constructWithFormat<"">(this));
  // Held until the class is destroyed, so later calls return this same object. The private flag
  // has no setter, which is why the core clipboard is replaced, not changed.
  m_generalClipboard = made;
  // Its private core clipboard is replaced by a shared one.
  made->adoptClipboard(makeCoreClipboard(made, false));
  return made;
}

// ---- FilePromiseWrapperClass ----

ScriptObject* FilePromiseWrapperClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(FilePromiseWrapperObject))) FilePromiseWrapperObject(ivtable, prototype);
}

}  // namespace zemplar
