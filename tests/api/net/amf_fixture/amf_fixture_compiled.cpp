// tests/api/net/amf_fixture/amf_fixture_compiled.cpp: the compiled methods
// of the AMF fixture block: the externalizable class and the guarded setter
// hand their calls to the running test's hooks.
#include "amffix/amffix_compiled.h"
#include "tests/api/net/amf_test_support.h"

void aot::amffix::amffix_Ext::writeExternal(zemplar::MethodEnv*, zemplar::ScriptObject* self,
                                            zemplar::ScriptObject* output) {
  if (amf_test::externalHooks().write) amf_test::externalHooks().write(self, output);
}

void aot::amffix::amffix_Ext::readExternal(zemplar::MethodEnv*, zemplar::ScriptObject* self,
                                           zemplar::ScriptObject* input) {
  if (amf_test::externalHooks().read) amf_test::externalHooks().read(self, input);
}

void aot::amffix::amffix_Guarded::set_value(zemplar::MethodEnv*, zemplar::ScriptObject* self, std::int32_t value) {
  if (amf_test::externalHooks().set) amf_test::externalHooks().set(self, value);
}
