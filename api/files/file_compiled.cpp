// api/files/file_compiled.cpp: the compiled half of sprax.filesystem.File:
// the constructor, which checks the "file" permission and takes a path
// given as a URL or as a native path, the path model's members and the
// well-known directories, over the native half (file_object.h).
#include <cstdint>

#include "api/files/file_object.h"
#include "platform/host/code_pages.h"
#include "player/core/character_set_handler.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::FileClass;
using zemplar::FileObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

// Connects compiled script calls to FileObject and FileClass. An instance member of File opens a
// CompiledFrame, throws on a null receiver and forwards to the native method, which holds the path
// rules and raises most of the errors. The receiver check has to come before self is used, because
// these are plain C++ calls that would otherwise go through a null pointer. The static members
// take the class object instead and go without that check. The constructor picks between the two
// ways of setting a path, with namesURL deciding.
void checkReceiver(MethodEnv* env, const void* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

// Whether the text begins with "file:", "app:" or "app-storage:" in any case:
// such a path is taken as a URL.
bool namesURL(String* path) {
  // The view below points into this object's buffer, so the object has to live as long as the view
  // is read.
  const zemplar::TempUtf8String text(path);
  const std::string_view view(text.c_str(), std::size_t(text.length()));
  const std::size_t colon = view.find(':');
  // A text without a colon, such as "/tmp/a", is a native path. One with a colon further in, such
  // as "/a:b", gives the scheme "/a", matches nothing below and stays native too.
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  // Lower-cases ASCII letters by hand, which keeps the result free of the locale: "APP-Storage:/x"
  // compares as "app-storage".
  for (const char c : view.substr(0, colon)) scheme.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  return scheme == "file" || scheme == "app" || scheme == "app-storage";
}

}  // namespace

// The "file" permission is checked before the super constructor runs and before a path is stored,
// so a refused caller gets no finished File. A null path is legal and leaves the File as the super
// constructor made it. The path is set last because the setters work on a constructed object and
// may throw.
void sprax_filesystem_File::iinit(MethodEnv* env, FileObject* self, String* path) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  auto* core = static_cast<zemplar::PlayerDudCore*>(env->core());
  auto* fileClass = static_cast<FileClass*>(self->playerToplevel()->playerClass(FileObject::kPlayerClassId));
  core->checkPermission(fileClass->fileCapability());
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  if (path == nullptr) return;
  if (namesURL(path)) {
    self->setURL(path);
  } else {
    self->setNativePath(path);
  }
}

String* sprax_filesystem_File::get_nativePath(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->nativePath();
}

void sprax_filesystem_File::set_nativePath(MethodEnv* env, FileObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->setNativePath(value);
}

String* sprax_filesystem_File::get_url(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->url();
}

void sprax_filesystem_File::set_url(MethodEnv* env, FileObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->setURL(value);
}

void sprax_filesystem_File::canonicalize(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->canonicalize();
}

zemplar::FileObject* sprax_filesystem_File::resolvePath(MethodEnv* env, FileObject* self, String* path) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->resolvePath(path);
}

String* sprax_filesystem_File::getRelativePath(MethodEnv* env, FileObject* self, zemplar::FileReferenceObject* ref,
                                               bool useDotDot) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->getRelativePath(ref, useDotDot);
}

zemplar::FileObject* sprax_filesystem_File::get_parent(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->parent();
}

zemplar::FileObject* sprax_filesystem_File::clone(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return self->clone();
}

// Forwards to _cancel, not to the inherited cancel, because _cancel also detaches the pending
// background work.
void sprax_filesystem_File::cancel(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->_cancel();
}

void sprax_filesystem_File::openWithDefaultApplication(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->openWithDefaultApplication();
}

// The read check stands here because _getDownloadedStatus makes none of its own.
bool sprax_filesystem_File::get_downloaded(MethodEnv* env, FileObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->checkRead();
  return self->_getDownloadedStatus();
}

void sprax_filesystem_File::set_downloaded(MethodEnv* env, FileObject* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->checkRead();
  self->_setDownloadedStatus(value);
}

String* sprax_filesystem_File::s_get_separator(MethodEnv* env, FileClass*) {
  const zemplar::CompiledFrame frame(env);
  return env->core()->newConstantStringLatin1("/");
}

String* sprax_filesystem_File::s_get_lineEnding(MethodEnv* env, FileClass*) {
  const zemplar::CompiledFrame frame(env);
  return env->core()->newConstantStringLatin1("\n");
}

String* sprax_filesystem_File::s_get_systemCharset(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  const CharacterSetHandler handler;
  const char* name = handler.lookupName(getSystemCodePage(&handler));
  auto* core = static_cast<zemplar::PlayerDudCore*>(env->core());
  // throwPlayerError does not return, so the null name never reaches the string made below.
  if (name == nullptr) {
    core->throwPlayerError(self->playerToplevel()->playerClass(FileObject::kIllegalOperationErrorClass),
                           FileObject::kUnavailableError);
  }
  return core->newStringUTF8CString(name);
}

// The key has to be one of the names FileClass::directory compares with. Any other text matches no
// branch there and ends in the unavailable error.
zemplar::FileObject* sprax_filesystem_File::s_get_userDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->directory("user");
}

zemplar::FileObject* sprax_filesystem_File::s_get_documentsDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->directory("documents");
}

zemplar::FileObject* sprax_filesystem_File::s_get_desktopDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->directory("desktop");
}

// Asking for this directory may also create it on disk, which FileClass::directory does until one
// attempt has succeeded.
zemplar::FileObject* sprax_filesystem_File::s_get_applicationStorageDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->directory("storage");
}

zemplar::FileObject* sprax_filesystem_File::s_get_applicationDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->directory("application");
}

// Needs "fileWrite" besides "file": the check is made on the way, in the helper that createTemp
// gets its path from.
zemplar::FileObject* sprax_filesystem_File::s_createTempFile(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->createTemp(false);
}

zemplar::FileObject* sprax_filesystem_File::s_createTempDirectory(MethodEnv* env, FileClass* self) {
  const zemplar::CompiledFrame frame(env);
  return self->createTemp(true);
}

// Storage volumes are not offered here: isSupported answers false, and this method and the static
// getter answer null, so a script that does not ask isSupported first has to expect null.
zemplar::ObjectVectorObject* sprax_filesystem_StorageVolumeInfo::getStorageVolumes(MethodEnv*,
                                                                                   zemplar::EventDispatcherObject*) {
  return nullptr;
}

zemplar::EventDispatcherObject* sprax_filesystem_StorageVolumeInfo::s_get_storageVolumeInfo(MethodEnv*,
                                                                                            zemplar::ClassClosure*) {
  return nullptr;
}

bool sprax_filesystem_StorageVolumeInfo::s_get_isSupported(MethodEnv*, zemplar::ClassClosure*) { return false; }

}  // namespace aot::player
