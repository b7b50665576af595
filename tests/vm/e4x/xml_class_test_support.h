// tests/vm/e4x/xml_class_test_support.h: a toplevel with the builtin classes
// for tests of the XML, XMLList and QName classes: values made from text,
// names as compiled code passes them, calls through the prototype functions
// and the AS3 methods, markup without layout, and a notifier that records
// its calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/string.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"

namespace xml_test {

using namespace zemplar;

// A function whose calls are written to a log as
// "type current-target-kind-name target-local-name value detail".
class RecordingFunction : public FunctionObject {
 public:
  RecordingFunction(VTable* vtable, MethodEnv* env, std::vector<std::string>* log, std::string label)
      : FunctionObject(vtable, env), m_log(log), m_label(std::move(label)) {}
  Atom call(std::int32_t argc, Atom* argv) override {
    DudCore* core = this->core();
    std::string entry = m_label + ":";
    for (std::int32_t i = 1; i <= argc; ++i) {
      const Atom a = argv[i];
      entry += " ";
      if (ScriptObject* x = DudCore::asXML(a)) {
        String* name = static_cast<XMLObject*>(x)->node()->getLocalName();
        entry += name != nullptr ? vm_test::text(name) : "#" + vm_test::text(static_cast<XMLObject*>(x)->nodeKind());
      } else if (DudCore::asXMLList(a) != nullptr) {
        entry += "[list]";
      } else {
        entry += vm_test::text(core->atomToString(a));
      }
    }
    m_log->push_back(entry);
    if (throws) toplevel()->throwError(1001);
    return atom::kUndefined;
  }
  bool throws = false;

 private:
  std::vector<std::string>* m_log;
  std::string m_label;
};

// Binds the thread's current toplevel for a test, so that what E4X code
// raises without a method frame becomes error objects of that toplevel.
class CurrentToplevel {
 public:
  explicit CurrentToplevel(Toplevel* toplevel) : m_previous(DudCore::currentToplevel()) {
    DudCore::setCurrentCore(toplevel);
  }
  ~CurrentToplevel() { DudCore::setCurrentCore(m_previous); }
  CurrentToplevel(const CurrentToplevel&) = delete;
  CurrentToplevel& operator=(const CurrentToplevel&) = delete;

 private:
  Toplevel* m_previous;
};

// The list or element an atom holds (null for any other value).
inline XMLListObject* asList(Atom a) { return static_cast<XMLListObject*>(DudCore::asXMLList(a)); }
inline XMLObject* asXML(Atom a) { return static_cast<XMLObject*>(DudCore::asXML(a)); }

class XMLClassTest : public ::testing::Test {
 public:
  XMLClassTest() : scope(f.toplevel) {}

  DudCore* core() const { return f.core; }
  Toplevel* top() const { return f.toplevel; }
  XMLClass* xmlClass() const { return static_cast<XMLClass*>(f.toplevel->xmlClass()); }
  XMLListClass* listClass() const { return static_cast<XMLListClass*>(f.toplevel->xmlListClass()); }
  QNameClass* qnameClass() const { return static_cast<QNameClass*>(f.toplevel->qnameClass()); }

  Atom s(const char* text) const { return core()->newStringUTF8CString(text)->toAtom(); }
  String* intern(const char* text) const { return core()->internConstantString(text); }
  XMLObject* xml(const char* text) const { return xmlClass()->toXML(s(text)); }
  XMLListObject* list(const char* text) const { return listClass()->toXMLList(s(text)); }
  std::string str(Atom a) const { return vm_test::text(core()->atomToString(a)); }
  // Markup without layout.
  std::string markup(Atom a) {
    const XMLSettings saved = xmlClass()->settings();
    XMLSettings flat = saved;
    flat.setFlag(XMLSettings::kPrettyPrinting, false);
    xmlClass()->setSettings(flat);
    const std::string out = vm_test::text(core()->toXMLString(a));
    xmlClass()->setSettings(saved);
    return out;
  }
  std::string markup(ScriptObject* o) { return markup(o->toAtom()); }

  Namespace* ns(const char* uri) const {
    return core()->internNamespace(core()->newNamespace(intern(uri), Namespace::kPublic));
  }
  // The name compiled code passes for a.b: the open namespaces (public).
  Multiname name(const char* local, bool attribute = false) const {
    NamespaceSet* set = NamespaceSet::ofOne(f.gc, core()->publicNamespace());
    return Multiname(set, intern(local), attribute);
  }
  // The name of a.ns::b.
  Multiname qualified(Namespace* n, const char* local, bool attribute = false) const {
    return Multiname(n, intern(local), attribute);
  }
  // A call by a public name (prototype functions, E4X children).
  Atom call(Atom receiver, const char* method, std::vector<Atom> args = {}) const {
    std::vector<Atom> argv{receiver};
    argv.insert(argv.end(), args.begin(), args.end());
    const Multiname m = name(method);
    return top()->callProperty(receiver, &m, std::int32_t(args.size()), argv.data(), top()->toVTable(receiver));
  }
  // A call of the AS3 method.
  Atom callAS3(Atom receiver, const char* method, std::vector<Atom> args = {}) const {
    std::vector<Atom> argv{receiver};
    argv.insert(argv.end(), args.begin(), args.end());
    Namespace* as3 = core()->internNamespace(core()->newNamespace(intern(kAs3NamespaceUri), Namespace::kPublic));
    const Multiname m(as3, intern(method));
    return top()->callProperty(receiver, &m, std::int32_t(args.size()), argv.data(), top()->toVTable(receiver));
  }
  vm_test::ThrownError thrown(const std::function<void()>& run) const { return vm_test::thrownBy(core(), run); }

  RecordingFunction* recorder(std::vector<std::string>* log, const std::string& label) {
    Atom nothing[1] = {atom::kNullObject};
    auto* model = atom::pointer<FunctionObject>(f.toplevel->functionClass()->construct(0, nothing));
    VTable* vtable = model->vtable();
    auto* fn = new (allocClassObject(vtable, sizeof(RecordingFunction)))
        RecordingFunction(vtable, model->getCallMethodEnv(), log, label);
    return f.kept.keep(fn);
  }

  vm_test::ToplevelFixture f;
  CurrentToplevel scope;
};

}  // namespace xml_test
