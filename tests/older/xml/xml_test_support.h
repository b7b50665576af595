// tests/older/xml/xml_test_support.h: a player of the older model whose
// global object has the classes "XMLNode" and "XML" (native class 253, the
// document class's prototype inheriting the node class's), with helpers
// that make documents and nodes through the class's constructors, read and
// write their properties through the installed accessors and call methods.
#pragma once

#include <string>
#include <vector>

#include "older/xml/xml_node.h"
#include "tests/older/older_fixture.h"

namespace xml_test {

inline constexpr std::uint32_t kXMLClass = 253;

class XmlFixture : public older_fixture::OlderFixture {
 public:
  explicit XmlFixture(std::uint8_t swfVersion = 8) : OlderFixture(swfVersion) {
    ScriptObjectBase* global = player().getGlobalObject(true);
    ScriptObjectBase* nodePrototype = defineClass(global, "XMLNode", 0);
    ScriptObjectBase* documentPrototype = defineClass(global, "XML", 9);
    documentPrototype->setMember(player().m_name.proto, value(nodePrototype), 0);
  }

  // A new XML document over the text (undefined: no argument).
  ScriptObject* document(const ScriptAtom& text) {
    ScriptObject* o = object();
    player().setProtoFromClassName(o, "XML", false);
    callNative(kXMLClass, 9, o, text.isUndefined() ? std::vector<ScriptAtom>{} : std::vector<ScriptAtom>{text}, true);
    return o;
  }
  ScriptObject* document(const char* text) { return document(string(text)); }
  ScriptObject* node(const ScriptAtom& type, const char* text) {
    ScriptObject* o = object();
    player().setProtoFromClassName(o, "XMLNode", false);
    callNative(kXMLClass, 0, o, {type, string(text)}, true);
    return o;
  }
  [[nodiscard]] static XMLNode* record(ScriptObjectBase* o) { return XMLNode::fromAtom(value(o)); }
  [[nodiscard]] static XMLDoc* docRecord(ScriptObjectBase* o) { return XMLDoc::fromAtom(value(o)); }

  ScriptAtom call(ScriptObjectBase* self, std::int32_t method, std::vector<ScriptAtom> args = {}) {
    return callNative(kXMLClass, method, self, std::move(args));
  }
  std::string toString(ScriptObjectBase* o) { return text(call(o, 6)); }

  ScriptAtom get(ScriptObjectBase* o, const char* name) {
    ScriptAtom out;
    static_cast<void>(player().getMemberByName(o, name, out, 0, nullptr));
    return out;
  }
  std::string getText(ScriptObjectBase* o, const char* name) { return text(get(o, name)); }
  void set(ScriptObjectBase* o, const char* name, const ScriptAtom& v) {
    static_cast<void>(o->setMember(this->name(name), v, 0));
  }
  ScriptObjectBase* child(ScriptObjectBase* o, const char* link = "firstChild") { return get(o, link).object(); }

 private:
  ScriptObjectBase* defineClass(ScriptObjectBase* global, const char* name, std::int32_t constructor) {
    ScriptAtom function;
    makeNativeFunction(player(), kXMLClass, constructor, true, function);
    global->setMember(this->name(name), function, 0);
    ScriptAtom prototype;
    static_cast<void>(player().getMemberByName(function.object(), "prototype", prototype, 0, nullptr));
    return prototype.object();
  }
};

}  // namespace xml_test
