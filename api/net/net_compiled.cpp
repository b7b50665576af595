// api/net/net_compiled.cpp: the compiled halves of sprax.utils: ByteArray's
// constructor and compression forwarders, Dictionary's constructor, Proxy's
// default methods and the package functions that name and describe types.
// The constant classes and interfaces are generated whole.
#include "api/net/byte_array_object.h"
#include "api/net/dictionary.h"
#include "api/net/proxy_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/describe_type.h"
#include "vm/core/abc_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;

// Entry points that compiled script calls for ByteArray, Dictionary, Proxy and the type-describing
// package functions. Each opens a CompiledFrame, then hands over to native code. ByteArray's
// methods forward to the native object, Dictionary's constructor makes its table and then runs the
// super constructor, and Proxy's defaults all end in proxyNotOverridden. The two class-name
// functions forward to DescribeType, while describeType finds the builtin's definitions by name
// through builtinDefinition, calls them as properties of their global object and then adds to the
// XML it gets back.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;

// Runs the super constructor with self as the sole entry. The receiver is counted here, so a count
// of 1 means no further arguments.
void constructObjectBase(MethodEnv* env, zemplar::ScriptObject* self) {
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// The defaults of Proxy: IllegalOperationError with the method's id.
[[noreturn]] void proxyNotOverridden(MethodEnv* env, zemplar::ScriptObject* self, std::int32_t id) {
  // Tested before the Proxy error is raised, so a null receiver reports a null reference and not a
  // missing override.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The error class is picked by its index in the player's class table, while id selects the error
  // itself, such as 2088 for a property read.
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), id);
}

// A public definition of the builtin package "zemplar", as its global object
// and its name.
zemplar::ScriptObject* builtinDefinition(MethodEnv* env, const char* qualifiedName, zemplar::Multiname& name) {
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // Fills the caller's name, which serves twice: for the search on the next line, and again in the
  // caller, which needs it to read or call the definition on the returned global.
  toplevel->parseQualifiedName(env->core()->internConstantString(qualifiedName), name);
  // The search starts from the domain of the calling method's own code.
  return toplevel->findDefinitionGlobal(name, env->abcEnv()->domainEnv());
}

}  // namespace

// ---- ByteArray ----

void sprax_utils_ByteArray::iinit(MethodEnv* env, zemplar::ByteArrayObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The super constructor comes before the native ctor() here; Dictionary's constructor below uses
  // the opposite order because its table has to exist first.
  constructObjectBase(env, self);
  self->ctor();
}

void sprax_utils_ByteArray::compress(MethodEnv* env, zemplar::ByteArrayObject* self, String* algorithm) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The algorithm name passes through unchecked, null included; judging it is left to _compress,
  // and likewise to _uncompress in the method below.
  self->_compress(algorithm);
}

void sprax_utils_ByteArray::uncompress(MethodEnv* env, zemplar::ByteArrayObject* self, String* algorithm) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->_uncompress(algorithm);
}

void sprax_utils_ByteArray::deflate(MethodEnv* env, zemplar::ByteArrayObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Takes the same path as compress with the name fixed to "deflate". inflate must pass the same
  // name to _uncompress, or it could not undo what this method made.
  self->_compress(env->core()->internConstantString("deflate"));
}

void sprax_utils_ByteArray::inflate(MethodEnv* env, zemplar::ByteArrayObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->_uncompress(env->core()->internConstantString("deflate"));
}

String* sprax_utils_ByteArray::toString(MethodEnv* env, zemplar::ByteArrayObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->_toString();
}

// ---- Dictionary ----

// The table exists before anything else can reach the object.
void sprax_utils_Dictionary::iinit(MethodEnv* env, zemplar::DictionaryObject* self, bool weakKeys) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->init(weakKeys);
  constructObjectBase(env, self);
}

// ---- Proxy ----

Atom sprax_utils_Proxy::sprax_proxy_getProperty(MethodEnv* env, zemplar::ProxyObject* self, Atom) {
  const zemplar::CompiledFrame frame(env);
  // No return statement is needed since proxyNotOverridden is [[noreturn]]; the other defaults
  // rely on this as well. The frame is opened first, so the throw happens inside it.
  proxyNotOverridden(env, self, 2088);
}

void sprax_utils_Proxy::sprax_proxy_setProperty(MethodEnv* env, zemplar::ProxyObject* self, Atom, Atom) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2089);
}

Atom sprax_utils_Proxy::sprax_proxy_callProperty(MethodEnv* env, zemplar::ProxyObject* self, Atom,
                                                 zemplar::ArrayObject*) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2090);
}

bool sprax_utils_Proxy::sprax_proxy_hasProperty(MethodEnv* env, zemplar::ProxyObject* self, Atom) {
  const zemplar::CompiledFrame frame(env);
  // Even the yes-or-no operations give no default answer: asking an unextended Proxy whether it
  // has a property throws 2091 and does not yield false.
  proxyNotOverridden(env, self, 2091);
}

bool sprax_utils_Proxy::sprax_proxy_deleteProperty(MethodEnv* env, zemplar::ProxyObject* self, Atom) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2092);
}

Atom sprax_utils_Proxy::sprax_proxy_getDescendants(MethodEnv* env, zemplar::ProxyObject* self, Atom) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2093);
}

std::int32_t sprax_utils_Proxy::sprax_proxy_nextNameIndex(MethodEnv* env, zemplar::ProxyObject* self, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  // The three enumeration defaults use 2105 to 2107, a separate run from the 2088 to 2093 of the
  // property operations, so an id can't be found by counting on from the method above.
  proxyNotOverridden(env, self, 2105);
}

String* sprax_utils_Proxy::sprax_proxy_nextName(MethodEnv* env, zemplar::ProxyObject* self, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2106);
}

Atom sprax_utils_Proxy::sprax_proxy_nextValue(MethodEnv* env, zemplar::ProxyObject* self, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  proxyNotOverridden(env, self, 2107);
}

// ---- package functions ----

String* script_utils::getQualifiedClassName(MethodEnv* env, zemplar::ScriptObject* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::DescribeType::getQualifiedClassName(self, value);
}

String* script_utils::getQualifiedSuperclassName(MethodEnv* env, zemplar::ScriptObject* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::DescribeType::getQualifiedSuperclassName(self, value);
}

// zemplar.describeType(value, zemplar.SPRAX10_FLAGS), with the attribute
// "alias" of the root element set to the alias registered for the value's
// class, when there is one.
zemplar::XMLObject* script_utils::describeType(MethodEnv* env, zemplar::ScriptObject* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::DudCore* core = env->core();
  zemplar::Multiname flagsName;
  zemplar::ScriptObject* flagsGlobal = builtinDefinition(env, "zemplar::SPRAX10_FLAGS", flagsName);
  // The flags are read from the builtin's definition on each call, so no copy of their value has
  // to be kept in step here.
  const Atom flags = toplevel->getProperty(flagsGlobal->toAtom(), &flagsName, flagsGlobal->vtable());
  zemplar::Multiname describeName;
  zemplar::ScriptObject* global = builtinDefinition(env, "zemplar::describeType", describeName);
  // Entry 0 is the receiver, which the count of 2 in the call below leaves out: it covers value
  // and flags only. aotConstructSuper counts its receiver, so the two conventions must not be
  // mixed.
  Atom argv[3] = {global->toAtom(), value, flags};
  const Atom description = toplevel->callProperty(global->toAtom(), &describeName, 2, argv, global->vtable());
  // Null or a non-object result ends here, so the cast below only meets object atoms. That the
  // object is XML rests on what the builtin describeType returns.
  if (!zemplar::atom::isNonNull(description, zemplar::AtomKind::Object)) return nullptr;
  auto* xml = zemplar::atom::pointer<zemplar::XMLObject>(description);
  // With no alias the XML goes back just as the builtin made it. An alias is written in the public
  // namespace on the element that was returned.
  if (String* alias = toplevel->getAliasName(value)) {
    const zemplar::Multiname attribute(core->findPublicNamespace(), core->internConstantString("alias"), true);
    xml->setMultinameProperty(&attribute, alias->toAtom());
  }
  return xml;
}

}  // namespace aot::player
