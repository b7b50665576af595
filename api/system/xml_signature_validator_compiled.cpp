// api/system/xml_signature_validator_compiled.cpp: the compiled half of
// XMLSignatureValidator. This platform validates no signatures: the class
// says it is unsupported, keeps nothing it is given and every status reads
// "unknown".
#include "api/display/display_compiled_support.h"
#include "player/player_compiled.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

namespace {

// Answers each native member of the class with a constant passed through fixedAnswer, so no
// validator state is read or changed and calls may come in any order. The four status getters
// share this helper, which interns their common word through the core. The two settings, the
// signer's names and lists and the dereferencer read as null, the two flags as false, and the one
// method with arguments returns undefined.
zemplar::String* unknown(zemplar::MethodEnv* env) { return env->core()->internConstantString("unknown"); }

}  // namespace

// The result type is written out because a bare nullptr does not tell the template which pointer
// type to answer with. The other getters that answer null do the same.
zemplar::ScriptObject* sprax_security_XMLSignatureValidator::get_uriDereferencer(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

// Both arguments are left unnamed because neither is read: the certificate bytes are not looked at
// or stored, and a later status query gives the same answer as before the call.
zemplar::Atom sprax_security_XMLSignatureValidator::addCertificate(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self, zemplar::ByteArrayObject*, bool) {
  return fixedAnswer<zemplar::Atom>(env, self, zemplar::atom::kUndefined);
}

bool sprax_security_XMLSignatureValidator::get_useSystemTrustStore(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}

// Null stands for no setting at all, not for a default one, so a caller that compares the value
// with a setting name finds no match.
zemplar::String* sprax_security_XMLSignatureValidator::get_revocationCheckSetting(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_security_XMLSignatureValidator::get_referencesValidationSetting(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

// The word is looked up again on each call through the env of the caller, so no string pointer is
// kept in a static between calls.
zemplar::String* sprax_security_XMLSignatureValidator::get_referencesStatus(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, unknown(env));
}

zemplar::String* sprax_security_XMLSignatureValidator::get_digestStatus(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, unknown(env));
}

zemplar::String* sprax_security_XMLSignatureValidator::get_identityStatus(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, unknown(env));
}

zemplar::String* sprax_security_XMLSignatureValidator::get_validityStatus(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, unknown(env));
}

// The answer is null and not an empty array, so script has to test for null before it reads a
// length.
zemplar::ArrayObject* sprax_security_XMLSignatureValidator::get_signerTrustSettings(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}

zemplar::ArrayObject* sprax_security_XMLSignatureValidator::get_signerExtendedKeyUsages(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}

zemplar::String* sprax_security_XMLSignatureValidator::get_signerCN(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_security_XMLSignatureValidator::get_signerDN(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

// The receiver is the class object and not an instance, so script can ask this before it
// constructs a validator.
bool sprax_security_XMLSignatureValidator::s_get_isSupported(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

}  // namespace aot::player
