// api/system/application_domain_compiled.cpp: the compiled constructors of
// sprax.system.ApplicationDomain and the loader contexts. A LoaderContext made
// outside the application sandbox may run code loaded from bytes.
#include "api/system/application_domain_object.h"
#include "api/system/security_domain_class.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

// Slots are addressed by byte offset from the start of the object, so the cast to char* matters:
// added to a ScriptObject*, the offset would be scaled by the size of the type. The offset has to
// belong to the object's own class or one of its bases.
template <typename T>
T* domainSlotAt(ScriptObject* self, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + offset);
}

void constructDomainSuper(MethodEnv* env, ScriptObject* self) {
  // The receiver is the whole argument list: the base constructor gets a count of 1 and none of
  // the script arguments.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// The running code's sandbox is the application's.
bool inApplicationSandbox(MethodEnv* env) {
  auto* core = static_cast<zemplar::PlayerDudCore*>(env->core());
  zemplar::PlayerCodeContext* code = core->currentCodeContext();
  ScriptSecurityContext* context = code != nullptr ? code->securityContext() : nullptr;
  // Without running code, or with code that has no security context, the answer is false, so such
  // a caller counts as outside the application sandbox.
  return context != nullptr && context->sandboxType() == ScriptSecurityContext::kApplication;
}

// Shared by both loader context constructors. It uses LoaderContext's offsets on a
// JPEGLoaderContext too, which holds as long as the subclass keeps the inherited slots in place.
void storeLoaderContext(MethodEnv* env, ScriptObject* self, bool checkPolicyFile,
                        zemplar::ApplicationDomainObject* applicationDomain,
                        zemplar::SecurityDomainObject* securityDomain) {
  using namespace offset;
  zemplar::aotStoreSlotBool(env, domainSlotAt<void>(self, sprax_system_LoaderContext_checkPolicyFile), self,
                            checkPolicyFile);
  zemplar::aotStoreSlotObj(env, domainSlotAt<void>(self, sprax_system_LoaderContext_applicationDomain), self,
                           applicationDomain);
  zemplar::aotStoreSlotObj(env, domainSlotAt<void>(self, sprax_system_LoaderContext_securityDomain), self,
                           securityDomain);
  // Inside the application sandbox the slot is not written and keeps what it held after the base
  // constructor; elsewhere it becomes 1.
  if (!inApplicationSandbox(env))
    zemplar::aotStoreSlotBool(env, domainSlotAt<void>(self, sprax_system_LoaderContext_allowLoadBytesCodeExecution),
                              self, 1);
}

}  // namespace

void sprax_system_ApplicationDomain::iinit(MethodEnv* env, zemplar::ApplicationDomainObject* self,
                                           zemplar::ApplicationDomainObject* parentDomain) {
  const zemplar::CompiledFrame frame(env);
  // Must precede the base constructor call, which already calls toAtom on self.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructDomainSuper(env, self);
  // A null parentDomain is passed on unchecked, since ctor treats it as a request for a domain
  // below the player library's.
  self->ctor(parentDomain);
}

void sprax_system_LoaderContext::iinit(MethodEnv* env, ScriptObject* self, bool checkPolicyFile,
                                       zemplar::ApplicationDomainObject* applicationDomain,
                                       zemplar::SecurityDomainObject* securityDomain) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructDomainSuper(env, self);
  // The slots are filled after the base constructor, so nothing it does can overwrite them.
  storeLoaderContext(env, self, checkPolicyFile, applicationDomain, securityDomain);
}

// The LoaderContext constructor's steps, then the filter strength.
void sprax_system_JPEGLoaderContext::iinit(MethodEnv* env, ScriptObject* self, double deblockingFilter,
                                           bool checkPolicyFile, zemplar::ApplicationDomainObject* applicationDomain,
                                           zemplar::SecurityDomainObject* securityDomain) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructDomainSuper(env, self);
  storeLoaderContext(env, self, checkPolicyFile, applicationDomain, securityDomain);
  // The one slot LoaderContext does not have, hence written here with its own offset. The number
  // is passed on as given, with no range check.
  zemplar::aotStoreSlotNum(env, domainSlotAt<void>(self, offset::sprax_system_JPEGLoaderContext_deblockingFilter), self,
                           deblockingFilter);
}

}  // namespace aot::player
