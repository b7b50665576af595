// vm/builtins/xml_compiled.cpp: the compiled half of XML, XMLList and QName:
// the class initialisers and the prototype functions they install (each
// checks its receiver and forwards to the AS3 method of its class), the XML
// settings statics, XML's length, the namespace methods that tell a missing
// argument from null, valueOf, and QName's toString.
//
// XML and XMLList are final, so forwarding to an AS3 method is a direct call
// of its native; the namespace methods go through the vtable, as a call with
// the arguments as they came.
#include <vector>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::DudCore;
using zemplar::MethodEnv;
using zemplar::MethodFrame;
using zemplar::ScriptObject;
using zemplar::Toplevel;
using zemplar::XMLListObject;
using zemplar::XMLObject;
using ZString = zemplar::String;
namespace atom = zemplar::atom;

using Frame = zemplar::CompiledFrame;

// Property names in these helpers are built here from C literals as interned strings, the form the
// property calls below are given.
ZString* text(MethodEnv* env, const char* s) { return env->core()->internConstantString(s); }

// The two overloads are told apart by the pointer's static type alone. Callers pass a typed null,
// so the second parameter must stay unnamed and unread; it lets one template find the class object
// for either instance type.
zemplar::ClassClosure* classOf(Toplevel* top, XMLObject*) { return top->xmlClass(); }
zemplar::ClassClosure* classOf(Toplevel* top, XMLListObject*) { return top->xmlListClass(); }

// The receiver of a prototype function as its class's instance: TypeError
// 1034 for any other value.
template <typename Object>
Object* thisAs(MethodEnv* env, Atom self) {
  // The coercion targets the instance traits of the class chosen by classOf, so the cast to Object
  // at the end rests on coerce having accepted the value. Calling this before a native is what
  // makes the direct member call valid.
  Toplevel* top = env->toplevel();
  const Atom coerced = top->coerce(self, classOf(top, static_cast<Object*>(nullptr))->itraits());
  // A null result has to stop here: the caller calls a member function through the returned
  // pointer at once, and a null atom carries no object to call it on.
  if (atom::isNull(coerced)) zemplar::aotThrowNullReference(env);
  return atom::pointer<Object>(coerced);
}

// A prototype function: the receiver checked, then the AS3 method.
template <typename Object, typename R, typename... P, typename... A>
R forward(MethodEnv* env, Atom self, R (Object::*method)(P...), A... args) {
  // The frame is opened before the receiver is checked, so an error from the coercion is raised
  // inside it, and it stays open until the native returns. P and A are deduced separately, so the
  // arguments convert to the native's own parameter types. A member pointer carries no default
  // arguments, so each parameter has to be passed explicitly. R may be void, since returning a
  // void expression is allowed.
  Frame frame(env);
  return (thisAs<Object>(env, self)->*method)(args...);
}

// Tests identity with the class's prototype object by comparing atoms, without coercion. A class
// whose prototype is still null matches nothing, not even a null receiver.
template <typename Object>
bool isPrototype(MethodEnv* env, Atom self) {
  const ScriptObject* prototype = classOf(env->toplevel(), static_cast<Object*>(nullptr))->prototypeObject();
  return prototype != nullptr && self == prototype->toAtom();
}

// An unchecked downcast: it relies on the toplevel's Object class being an ObjectClass, whose
// _hasOwnProperty and _propertyIsEnumerable the helpers below need.
zemplar::ObjectClass* objectClass(MethodEnv* env) {
  return static_cast<zemplar::ObjectClass*>(env->toplevel()->objectClass());
}

// hasOwnProperty and propertyIsEnumerable: the plain-object answer for the
// prototype itself.
template <typename Object>
bool prototypeAwareHasOwnProperty(MethodEnv* env, Atom self, Atom name) {
  // The prototype is tested before thisAs, so that its answer does not depend on the coercion to
  // the instance type. The two branches also take the name differently: the plain-object lookup
  // gets it interned, the instance's native gets it as it was passed.
  Frame frame(env);
  if (isPrototype<Object>(env, self)) return objectClass(env)->_hasOwnProperty(self, env->core()->internAtom(name));
  return thisAs<Object>(env, self)->hasOwnProperty(name);
}

// Same order as in prototypeAwareHasOwnProperty: identity with the prototype first, the receiver
// check only afterwards. A receiver that is neither the prototype nor an instance ends in the
// error of thisAs.
template <typename Object>
bool prototypeAwarePropertyIsEnumerable(MethodEnv* env, Atom self, Atom name) {
  Frame frame(env);
  if (isPrototype<Object>(env, self))
    return objectClass(env)->_propertyIsEnumerable(self, env->core()->internAtom(name));
  return thisAs<Object>(env, self)->propertyIsEnumerable(name);
}

// The prototype converts to the empty string instead of going through the instance's toString;
// another receiver must pass thisAs first.
template <typename Object>
ZString* prototypeAwareToString(MethodEnv* env, Atom self) {
  Frame frame(env);
  if (isPrototype<Object>(env, self)) return env->core()->emptyString();
  return thisAs<Object>(env, self)->toString();
}

// The AS3 namespace method of the receiver, called with the arguments as
// they were passed.
Atom callAS3Namespace(MethodEnv* env, Atom self, zemplar::ArrayObject* arguments) {
  // The receiver must already have been checked, as both callers do with thisAs, because its
  // vtable is used for the call without a further test.
  Toplevel* top = env->toplevel();
  // The name is qualified with the AS3 namespace because the prototype also holds a public
  // "namespace" function, the very one that leads here; a lookup by the public name could come
  // back to it instead of reaching the method.
  const zemplar::Multiname name(zemplar::aotPoolNamespace(env, ns::AS3), text(env, "namespace"));
  const std::uint32_t argc = arguments != nullptr ? arguments->getLength() : 0;
  // Slot 0 holds the receiver and the arguments follow, while argc counts the arguments only. A
  // call with one argument gives argc 1 and two slots, {self, argument}; a call with none gives
  // argc 0 and the single slot {self}, so the vector is never empty.
  std::vector<Atom> argv(argc + 1);
  argv[0] = self;
  for (std::uint32_t i = 0; i < argc; ++i) argv[i + 1] = arguments->getUintProperty(i);
  return top->callProperty(self, &name, std::int32_t(argc), argv.data(), top->toVTable(self));
}

// The AS3 namespace method: _namespace with (prefix, 1) when an argument was
// passed, (null, 0) when none was.
template <typename Object>
Atom namespaceOf(MethodEnv* env, Object* self, Atom prefix, zemplar::ArrayObject* arguments) {
  // The prefix alone cannot show whether it was passed, so the arguments array decides. A call
  // with an explicit null has length 1 and reaches _namespace with the count 1; a call without
  // arguments has length 0 and reaches it with the count 0 and a null that only fills the
  // parameter.
  Frame frame(env);
  // This path does not go through thisAs, so the null receiver has to be caught here before the
  // member call.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (arguments != nullptr && arguments->getLength() > 0) return self->_namespace(prefix, 1);
  return self->_namespace(atom::kNullObject, 0);
}

// Marks every property of the prototype as not enumerable.
void dontEnumPrototype(MethodEnv* env, ScriptObject* prototype) {
  // The names are collected first and changed in a second loop, so that the enumeration is
  // finished before enumerability, which enumeration itself depends on, is altered. Index 0 both
  // starts the walk and marks its end.
  std::vector<Atom> names;
  for (std::int32_t i = prototype->nextNameIndex(0); i != 0; i = prototype->nextNameIndex(i))
    names.push_back(prototype->nextName(i));
  // Only properties present at this moment are affected. One added to the prototype later keeps
  // its own setting, so the call belongs after the last installation.
  for (Atom name : names) prototype->setAtomPropertyIsEnumerable(name, false);
  static_cast<void>(env);
}

using zemplar::compiled::PrototypeFunction;

// Installs the prototype functions, valueOf of Object.prototype, and makes
// the prototype's properties not enumerable.
void installPrototype(MethodEnv* env, zemplar::ClassClosure* self, const PrototypeFunction* functions,
                      std::size_t count) {
  // Order matters here: the inherited valueOf is copied, then the table's functions are set, and
  // the enumerability pass runs over the result. A table entry with the name of an existing
  // property replaces its value.
  Toplevel* top = env->toplevel();
  const Atom prototype = self->prototypeObject()->toAtom();
  ZString* valueOf = env->core()->constantString(DudCore::kValueOf);
  // The function is read from Object.prototype once and stored as the prototype's own property, so
  // Object.prototype must have its valueOf before this initialiser runs, and a later replacement
  // there is not seen here.
  top->setPublicProperty(prototype, valueOf, top->getPublicProperty(top->objectPrototype()->toAtom(), valueOf));
  for (std::size_t i = 0; i < count; ++i) {
    // The cell is declared inside the loop and starts as null for each function, so nothing
    // written to it while one function is made carries over to the next.
    zemplar::Traits* cell = nullptr;
    ScriptObject* f = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, functions[i].method);
    // The function is stored under its public script name, which can differ from the C++ one:
    // "namespace" is a C++ keyword, so its method is called fn_namespace_.
    top->setPublicProperty(prototype, text(env, functions[i].name), f->toAtom());
  }
  // Last on purpose: it reaches the copied valueOf and the functions just installed, as well as
  // what the prototype held before.
  dontEnumPrototype(env, self->prototypeObject());
}

// Runs parallel to kSettingFlags: the same index must stand for the same setting in both. The
// loops in settingsObject and s_AS3_setSettings count to 4 literally, so a new flag needs both
// arrays and both loops changed. The order here is also the order in which the properties are
// created.
constexpr const char* kSettingNames[] = {"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace",
                                         "prettyPrinting"};
// Each entry is a bit mask for XMLSettings::flags, tested with & when the settings are read out
// and passed to setFlag when they are changed.
constexpr std::uint8_t kSettingFlags[] = {zemplar::XMLSettings::kIgnoreComments,
                                          zemplar::XMLSettings::kIgnoreProcessingInstructions,
                                          zemplar::XMLSettings::kIgnoreWhitespace,
                                          zemplar::XMLSettings::kPrettyPrinting};

// A new Object holding the five settings in their order.
Atom settingsObject(MethodEnv* env, const zemplar::XMLSettings& settings) {
  // The result is a snapshot. Its properties are copies of the values, so script that changes the
  // object changes no setting until it passes the object to setSettings.
  Toplevel* top = env->toplevel();
  // The call protocol needs the receiver slot even with no arguments, hence one slot and an argc
  // of 0.
  Atom argv[1] = {atom::kNullObject};
  const Atom o = top->objectClass()->construct(0, argv);
  // The four flags become real Booleans, the only type s_AS3_setSettings accepts for them, so an
  // object made here can be passed back without loss.
  for (std::size_t i = 0; i < 4; ++i)
    top->setPublicProperty(o, text(env, kSettingNames[i]), atom::fromBoolean((settings.flags & kSettingFlags[i]) != 0));
  // The indent is kept apart from the loop because it is an integer, not a bit of flags.
  top->setPublicProperty(o, text(env, "prettyIndent"), env->core()->intToAtom(settings.prettyIndent));
  return o;
}

// A public static of XML that calls the AS3 static of the same name.
Atom callAS3Static(MethodEnv* env, const char* name, std::int32_t argc, Atom* argv) {
  // The caller leaves argv[0] free and it is overwritten here with the class object, so the array
  // needs argc + 1 slots. Going by the AS3 name keeps the call away from the public function of
  // the same name, which is the one calling.
  Toplevel* top = env->toplevel();
  const zemplar::Multiname m(zemplar::aotPoolNamespace(env, ns::AS3), text(env, name));
  const Atom xmlClass = top->xmlClass()->toAtom();
  argv[0] = xmlClass;
  return top->callProperty(xmlClass, &m, argc, argv, top->toVTable(xmlClass));
}

}  // namespace

// ---- XML ----

void XML::cinit(zemplar::MethodEnv* env, zemplar::XMLClass* self) {
  // The defaults come first, then the values set here, so that cinit_defaults cannot overwrite
  // them. The functions go on the prototype through installPrototype, the settings functions on
  // the class object.
  Frame frame(env);
  cinit_defaults(env, self);
  // The value script reads as XML.length, the number of parameters of the constructor; it has
  // nothing to do with the length method of instances.
  self->m_slots.length = 1;
  static constexpr PrototypeFunction kFunctions[] = {
      {"hasOwnProperty", method::XML_fn_hasOwnProperty},
      {"propertyIsEnumerable", method::XML_fn_propertyIsEnumerable},
      {"toString", method::XML_fn_toString},
      {"addNamespace", method::XML_fn_addNamespace},
      {"appendChild", method::XML_fn_appendChild},
      {"prependChild", method::XML_fn_prependChild},
      {"removeNamespace", method::XML_fn_removeNamespace},
      {"setChildren", method::XML_fn_setChildren},
      {"attribute", method::XML_fn_attribute},
      {"child", method::XML_fn_child},
      {"attributes", method::XML_fn_attributes},
      {"children", method::XML_fn_children},
      {"comments", method::XML_fn_comments},
      {"text", method::XML_fn_text},
      {"descendants", method::XML_fn_descendants},
      {"elements", method::XML_fn_elements},
      {"processingInstructions", method::XML_fn_processingInstructions},
      {"childIndex", method::XML_fn_childIndex},
      {"length", method::XML_fn_length},
      {"contains", method::XML_fn_contains},
      {"copy", method::XML_fn_copy},
      {"normalize", method::XML_fn_normalize},
      {"hasComplexContent", method::XML_fn_hasComplexContent},
      {"hasSimpleContent", method::XML_fn_hasSimpleContent},
      {"inScopeNamespaces", method::XML_fn_inScopeNamespaces},
      {"namespaceDeclarations", method::XML_fn_namespaceDeclarations},
      {"insertChildAfter", method::XML_fn_insertChildAfter},
      {"insertChildBefore", method::XML_fn_insertChildBefore},
      {"localName", method::XML_fn_localName},
      {"name", method::XML_fn_name},
      {"namespace", method::XML_fn_namespace_},
      {"nodeKind", method::XML_fn_nodeKind},
      {"toXMLString", method::XML_fn_toXMLString},
      {"parent", method::XML_fn_parent},
      {"replace", method::XML_fn_replace},
      {"setLocalName", method::XML_fn_setLocalName},
      {"setName", method::XML_fn_setName},
      {"setNamespace", method::XML_fn_setNamespace},
  };
  installPrototype(env, self, kFunctions, std::size(kFunctions));
  // These are kept out of kFunctions because installPrototype writes to the prototype, while
  // script calls them on the class itself, as in XML.settings().
  static constexpr PrototypeFunction kStatics[] = {
      {"settings", method::XML_fn_settings},
      {"setSettings", method::XML_fn_setSettings},
      {"defaultSettings", method::XML_fn_defaultSettings},
  };
  Toplevel* top = env->toplevel();
  // The same steps as in installPrototype, with the class object as the target.
  for (const PrototypeFunction& s : kStatics) {
    zemplar::Traits* cell = nullptr;
    ScriptObject* f = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, s.method);
    top->setPublicProperty(self->toAtom(), text(env, s.name), f->toAtom());
  }
}

// A single XML value counts as a list of one, which lets script treat XML and XMLList alike.
// Nothing is read from the instance, so the receiver check is left to fn_length.
std::int32_t XML::AS3_length(zemplar::MethodEnv* env, zemplar::XMLObject* self) {
  static_cast<void>(env);
  static_cast<void>(self);
  return 1;
}

// The first argument arrives twice, as prefix and inside arguments; namespaceOf takes the value
// from the one and the fact that it was passed from the other.
zemplar::Atom XML::AS3_namespace(zemplar::MethodEnv* env, zemplar::XMLObject* self, zemplar::Atom prefix,
                                 zemplar::ArrayObject* arguments) {
  return namespaceOf(env, self, prefix, arguments);
}

// Gives back the same object, not a copy, so changes made through the result are changes to the
// receiver.
zemplar::XMLObject* XML::AS3_valueOf(zemplar::MethodEnv* env, zemplar::XMLObject* self) {
  static_cast<void>(env);
  return self;
}

// Reads the settings held by the class object, so they are shared by the code using this XML class
// and not tied to an instance.
zemplar::Atom XML::s_AS3_settings(zemplar::MethodEnv* env, zemplar::XMLClass* self) {
  Frame frame(env);
  return settingsObject(env, self->settings());
}

// Null or undefined restores the defaults. For another value the current settings are the starting
// point and only properties that are present with the right type replace them. With
// {ignoreComments: false, prettyIndent: "4"} the comment flag is cleared, the indent stays as it
// was because a string is not a number, and the other three settings are kept.
void XML::s_AS3_setSettings(zemplar::MethodEnv* env, zemplar::XMLClass* self, zemplar::Atom o) {
  Frame frame(env);
  if (atom::isNullOrUndefined(o)) {
    self->setSettings(zemplar::XMLSettings());
    return;
  }
  Toplevel* top = env->toplevel();
  // The changes are gathered in a local copy and stored once at the end. Reading a property may
  // run script, and an error thrown from it leaves the class's settings as they were.
  zemplar::XMLSettings settings = self->settings();
  for (std::size_t i = 0; i < 4; ++i) {
    ZString* name = text(env, kSettingNames[i]);
    // The in test also finds inherited properties. A missing name skips the read, so the setting
    // keeps its current value.
    if (top->inOperator(name->toAtom(), o) != atom::kTrue) continue;
    const Atom value = top->getPublicProperty(o, name);
    // No conversion takes place: a 0 or a "false" is ignored rather than taken as false.
    if (atom::is(value, zemplar::AtomKind::Boolean)) settings.setFlag(kSettingFlags[i], value == atom::kTrue);
  }
  ZString* indent = text(env, "prettyIndent");
  if (top->inOperator(indent->toAtom(), o) == atom::kTrue) {
    const Atom value = top->getPublicProperty(o, indent);
    // A fractional indent is cut to an integer by the Int32 conversion, so 2.7 becomes 2. A
    // negative number is stored as it is.
    if (atom::isNumber(value)) settings.prettyIndent = env->core()->toInt32(value);
  }
  self->setSettings(settings);
}

// Built from the same default-constructed XMLSettings that setSettings(null) stores, so passing
// this object to setSettings sets the same five values. The class's current settings are neither
// read nor changed.
zemplar::Atom XML::s_AS3_defaultSettings(zemplar::MethodEnv* env, zemplar::XMLClass* self) {
  Frame frame(env);
  static_cast<void>(self);
  return settingsObject(env, zemplar::XMLSettings());
}

// The receiver is ignored, so the function gives the same answer when it is detached from XML and
// called alone. The 0 in argv only reserves the slot that callAS3Static fills with the class
// object.
zemplar::Atom XML::fn_settings(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  static_cast<void>(self);
  Atom argv[1] = {0};
  return callAS3Static(env, "settings", 0, argv);
}

// Two slots for an argc of 1: the first is reserved for the class object, the second carries the
// settings object. Whatever the AS3 method returns is dropped.
void XML::fn_setSettings(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom o) {
  Frame frame(env);
  static_cast<void>(self);
  Atom argv[2] = {0, o};
  callAS3Static(env, "setSettings", 1, argv);
}

zemplar::Atom XML::fn_defaultSettings(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  static_cast<void>(self);
  Atom argv[1] = {0};
  return callAS3Static(env, "defaultSettings", 0, argv);
}

// The instance type is written out because no argument mentions it; it selects both the prototype
// compared against and the class the receiver is coerced to.
bool XML::fn_hasOwnProperty(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom P) {
  return prototypeAwareHasOwnProperty<XMLObject>(env, self, P);
}
bool XML::fn_propertyIsEnumerable(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom P) {
  return prototypeAwarePropertyIsEnumerable<XMLObject>(env, self, P);
}
zemplar::String* XML::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return prototypeAwareToString<XMLObject>(env, self);
}
// From here on most functions follow one pattern: forward checks the receiver, then calls the
// native directly. The argument goes on unconverted, so its checking is left to the native, and a
// wrong receiver fails before the native sees it.
zemplar::XMLObject* XML::fn_addNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  return forward(env, self, &XMLObject::addNamespace, ns);
}
zemplar::XMLObject* XML::fn_appendChild(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child) {
  return forward(env, self, &XMLObject::appendChild, child);
}
zemplar::XMLObject* XML::fn_prependChild(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLObject::prependChild, value);
}
zemplar::XMLObject* XML::fn_removeNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  return forward(env, self, &XMLObject::removeNamespace, ns);
}
zemplar::XMLObject* XML::fn_setChildren(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLObject::setChildren, value);
}
zemplar::XMLListObject* XML::fn_attribute(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom arg) {
  return forward(env, self, &XMLObject::attribute, arg);
}
zemplar::XMLListObject* XML::fn_child(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom propertyName) {
  return forward(env, self, &XMLObject::child, propertyName);
}
zemplar::XMLListObject* XML::fn_attributes(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::attributes);
}
zemplar::XMLListObject* XML::fn_children(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::children);
}
zemplar::XMLListObject* XML::fn_comments(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::comments);
}
zemplar::XMLListObject* XML::fn_text(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::text);
}
// The return and parameter types are spelled out so that the form of descendants taking one Atom
// is chosen even when the name is overloaded, where deduction from the bare name could not decide.
zemplar::XMLListObject* XML::fn_descendants(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  return forward<XMLObject, XMLListObject*, Atom>(env, self, &XMLObject::descendants, name);
}
zemplar::XMLListObject* XML::fn_elements(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  return forward(env, self, &XMLObject::elements, name);
}
zemplar::XMLListObject* XML::fn_processingInstructions(zemplar::MethodEnv* env, zemplar::Atom self,
                                                       zemplar::Atom name) {
  return forward(env, self, &XMLObject::processingInstructions, name);
}
std::int32_t XML::fn_childIndex(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::childIndex);
}
// Goes to AS3_length, since the answer is a constant, yet still through thisAs: a receiver that is
// not XML must raise an error instead of answering 1.
std::int32_t XML::fn_length(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return AS3_length(env, thisAs<XMLObject>(env, self));
}
bool XML::fn_contains(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLObject::contains, value);
}
zemplar::XMLObject* XML::fn_copy(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::copy);
}
zemplar::XMLObject* XML::fn_normalize(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::normalize);
}
bool XML::fn_hasComplexContent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::hasComplexContent);
}
bool XML::fn_hasSimpleContent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::hasSimpleContent);
}
zemplar::ArrayObject* XML::fn_inScopeNamespaces(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::inScopeNamespaces);
}
zemplar::ArrayObject* XML::fn_namespaceDeclarations(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::namespaceDeclarations);
}
// Both children are plain atoms, so swapping them would still compile; the order here must match
// that of the native. The same holds for insertChildBefore.
zemplar::Atom XML::fn_insertChildAfter(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child1,
                                       zemplar::Atom child2) {
  return forward(env, self, &XMLObject::insertChildAfter, child1, child2);
}
zemplar::Atom XML::fn_insertChildBefore(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child1,
                                        zemplar::Atom child2) {
  return forward(env, self, &XMLObject::insertChildBefore, child1, child2);
}
zemplar::Atom XML::fn_localName(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::localName);
}
zemplar::Atom XML::fn_name(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::name);
}
// The declared prefix is dropped on purpose. Passing it on would turn a call without arguments
// into a call with one, the difference namespaceOf depends on, so the arguments array is passed
// through instead.
zemplar::Atom XML::fn_namespace_(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom prefix,
                                 zemplar::ArrayObject* arguments) {
  Frame frame(env);
  static_cast<void>(prefix);
  return callAS3Namespace(env, thisAs<XMLObject>(env, self)->toAtom(), arguments);
}
zemplar::String* XML::fn_nodeKind(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::nodeKind);
}
zemplar::String* XML::fn_toXMLString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::toXMLString);
}
zemplar::Atom XML::fn_parent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLObject::parent);
}
zemplar::XMLObject* XML::fn_replace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom propertyName,
                                    zemplar::Atom value) {
  return forward(env, self, &XMLObject::replace, propertyName, value);
}
// The setters return nothing to script, and forward is instantiated with void for them.
void XML::fn_setLocalName(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  forward(env, self, &XMLObject::setLocalName, name);
}
void XML::fn_setName(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  forward(env, self, &XMLObject::setName, name);
}
void XML::fn_setNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  forward(env, self, &XMLObject::setNamespace, ns);
}

// ---- XMLList ----

void XMLList::cinit(zemplar::MethodEnv* env, zemplar::XMLListClass* self) {
  // The same scheme as XML's initialiser, without the static functions: the settings belong to the
  // XML class alone.
  Frame frame(env);
  cinit_defaults(env, self);
  self->m_slots.length = 1;
  static constexpr PrototypeFunction kFunctions[] = {
      {"hasOwnProperty", method::XMLList_fn_hasOwnProperty},
      {"propertyIsEnumerable", method::XMLList_fn_propertyIsEnumerable},
      {"toString", method::XMLList_fn_toString},
      {"addNamespace", method::XMLList_fn_addNamespace},
      {"appendChild", method::XMLList_fn_appendChild},
      {"prependChild", method::XMLList_fn_prependChild},
      {"removeNamespace", method::XMLList_fn_removeNamespace},
      {"setChildren", method::XMLList_fn_setChildren},
      {"attribute", method::XMLList_fn_attribute},
      {"child", method::XMLList_fn_child},
      {"attributes", method::XMLList_fn_attributes},
      {"children", method::XMLList_fn_children},
      {"comments", method::XMLList_fn_comments},
      {"text", method::XMLList_fn_text},
      {"descendants", method::XMLList_fn_descendants},
      {"elements", method::XMLList_fn_elements},
      {"processingInstructions", method::XMLList_fn_processingInstructions},
      {"childIndex", method::XMLList_fn_childIndex},
      {"length", method::XMLList_fn_length},
      {"contains", method::XMLList_fn_contains},
      {"copy", method::XMLList_fn_copy},
      {"normalize", method::XMLList_fn_normalize},
      {"hasComplexContent", method::XMLList_fn_hasComplexContent},
      {"hasSimpleContent", method::XMLList_fn_hasSimpleContent},
      {"inScopeNamespaces", method::XMLList_fn_inScopeNamespaces},
      {"namespaceDeclarations", method::XMLList_fn_namespaceDeclarations},
      {"insertChildAfter", method::XMLList_fn_insertChildAfter},
      {"insertChildBefore", method::XMLList_fn_insertChildBefore},
      {"localName", method::XMLList_fn_localName},
      {"name", method::XMLList_fn_name},
      {"namespace", method::XMLList_fn_namespace_},
      {"nodeKind", method::XMLList_fn_nodeKind},
      {"toXMLString", method::XMLList_fn_toXMLString},
      {"parent", method::XMLList_fn_parent},
      {"replace", method::XMLList_fn_replace},
      {"setLocalName", method::XMLList_fn_setLocalName},
      {"setName", method::XMLList_fn_setName},
      {"setNamespace", method::XMLList_fn_setNamespace},
  };
  // Here self is the XMLList class, so the functions go on its own prototype, separate from XML's;
  // the two tables must be kept in step by hand.
  installPrototype(env, self, kFunctions, std::size(kFunctions));
}

// Shares namespaceOf with XML, so the rule for telling a missing argument from null is the same
// for lists.
zemplar::Atom XMLList::AS3_namespace(zemplar::MethodEnv* env, zemplar::XMLListObject* self, zemplar::Atom prefix,
                                     zemplar::ArrayObject* arguments) {
  return namespaceOf(env, self, prefix, arguments);
}

// The list itself, not a copy and not its single element.
zemplar::XMLListObject* XMLList::AS3_valueOf(zemplar::MethodEnv* env, zemplar::XMLListObject* self) {
  static_cast<void>(env);
  return self;
}

// The comparison here is with XMLList's prototype; XML's prototype is not treated specially and
// has to pass the receiver check for a list.
bool XMLList::fn_hasOwnProperty(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom P) {
  return prototypeAwareHasOwnProperty<XMLListObject>(env, self, P);
}
bool XMLList::fn_propertyIsEnumerable(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom P) {
  return prototypeAwarePropertyIsEnumerable<XMLListObject>(env, self, P);
}
zemplar::String* XMLList::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return prototypeAwareToString<XMLListObject>(env, self);
}
// The result type is XMLObject although the receiver is a list, so script that chains calls goes
// on with a node rather than with the list. appendChild, prependChild, removeNamespace,
// setChildren and replace do the same.
zemplar::XMLObject* XMLList::fn_addNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  return forward(env, self, &XMLListObject::addNamespace, ns);
}
zemplar::XMLObject* XMLList::fn_appendChild(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child) {
  return forward(env, self, &XMLListObject::appendChild, child);
}
zemplar::XMLObject* XMLList::fn_prependChild(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLListObject::prependChild, value);
}
zemplar::XMLObject* XMLList::fn_removeNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  return forward(env, self, &XMLListObject::removeNamespace, ns);
}
zemplar::XMLObject* XMLList::fn_setChildren(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLListObject::setChildren, value);
}
zemplar::XMLListObject* XMLList::fn_attribute(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom arg) {
  return forward(env, self, &XMLListObject::attribute, arg);
}
zemplar::XMLListObject* XMLList::fn_child(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom propertyName) {
  return forward(env, self, &XMLListObject::child, propertyName);
}
zemplar::XMLListObject* XMLList::fn_attributes(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::attributes);
}
zemplar::XMLListObject* XMLList::fn_children(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::children);
}
zemplar::XMLListObject* XMLList::fn_comments(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::comments);
}
zemplar::XMLListObject* XMLList::fn_text(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::text);
}
// The signature is written out for the same reason as in XML::fn_descendants.
zemplar::XMLListObject* XMLList::fn_descendants(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  return forward<XMLListObject, XMLListObject*, Atom>(env, self, &XMLListObject::descendants, name);
}
zemplar::XMLListObject* XMLList::fn_elements(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  return forward(env, self, &XMLListObject::elements, name);
}
zemplar::XMLListObject* XMLList::fn_processingInstructions(zemplar::MethodEnv* env, zemplar::Atom self,
                                                           zemplar::Atom name) {
  return forward(env, self, &XMLListObject::processingInstructions, name);
}
std::int32_t XMLList::fn_childIndex(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::childIndex);
}
// Unlike XML's constant 1, a list's length is asked of the instance.
std::int32_t XMLList::fn_length(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::length);
}
bool XMLList::fn_contains(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom value) {
  return forward(env, self, &XMLListObject::contains, value);
}
// Copying a list gives a list, in contrast to the editing functions above, which give a node.
zemplar::XMLListObject* XMLList::fn_copy(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::copy);
}
zemplar::XMLListObject* XMLList::fn_normalize(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::normalize);
}
bool XMLList::fn_hasComplexContent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::hasComplexContent);
}
bool XMLList::fn_hasSimpleContent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::hasSimpleContent);
}
zemplar::ArrayObject* XMLList::fn_inScopeNamespaces(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::inScopeNamespaces);
}
zemplar::ArrayObject* XMLList::fn_namespaceDeclarations(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::namespaceDeclarations);
}
zemplar::Atom XMLList::fn_insertChildAfter(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child1,
                                           zemplar::Atom child2) {
  return forward(env, self, &XMLListObject::insertChildAfter, child1, child2);
}
zemplar::Atom XMLList::fn_insertChildBefore(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom child1,
                                            zemplar::Atom child2) {
  return forward(env, self, &XMLListObject::insertChildBefore, child1, child2);
}
zemplar::Atom XMLList::fn_localName(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::localName);
}
zemplar::Atom XMLList::fn_name(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::name);
}
// As with XML, the prefix is dropped and the arguments array carries the call. The checked list's
// atom is passed on, which callAS3Namespace needs for its vtable lookup.
zemplar::Atom XMLList::fn_namespace_(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom prefix,
                                     zemplar::ArrayObject* arguments) {
  Frame frame(env);
  static_cast<void>(prefix);
  return callAS3Namespace(env, thisAs<XMLListObject>(env, self)->toAtom(), arguments);
}
zemplar::String* XMLList::fn_nodeKind(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::nodeKind);
}
zemplar::String* XMLList::fn_toXMLString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::toXMLString);
}
zemplar::Atom XMLList::fn_parent(zemplar::MethodEnv* env, zemplar::Atom self) {
  return forward(env, self, &XMLListObject::parent);
}
zemplar::XMLObject* XMLList::fn_replace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom propertyName,
                                        zemplar::Atom value) {
  return forward(env, self, &XMLListObject::replace, propertyName, value);
}
void XMLList::fn_setLocalName(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  forward(env, self, &XMLListObject::setLocalName, name);
}
void XMLList::fn_setName(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom name) {
  forward(env, self, &XMLListObject::setName, name);
}
void XMLList::fn_setNamespace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom ns) {
  forward(env, self, &XMLListObject::setNamespace, ns);
}

// ---- QName ----

void QName::cinit(zemplar::MethodEnv* env, zemplar::QNameClass* self) {
  // installPrototype is not used, since QName's prototype gets only toString here and no copy of
  // Object.prototype's valueOf. The enumerability pass still has to come after the function is
  // set.
  Frame frame(env);
  cinit_defaults(env, self);
  // The constructor's two parameters, a namespace and a local name, as script reads them from
  // QName.length.
  self->m_slots.length = 2;
  Toplevel* top = env->toplevel();
  zemplar::Traits* cell = nullptr;
  ScriptObject* toString = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, method::QName_fn_toString);
  top->setPublicProperty(self->prototypeObject()->toAtom(), env->core()->constantString(DudCore::kToString),
                         toString->toAtom());
  dontEnumPrototype(env, self->prototypeObject());
}

// Three outcomes: a null URI gives the any-namespace prefix and the local name, an empty URI gives
// the local name alone, and another URI gives the URI, the separator and the local name. Null and
// empty are therefore different cases and must not be merged.
zemplar::String* QName::AS3_toString(zemplar::MethodEnv* env, zemplar::QNameObject* self) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  DudCore* core = env->core();
  ZString* local = self->get_localName();
  const Atom uri = self->uriAtom();
  if (atom::isNull(uri)) return core->concatStrings(aotPoolString(env, str::anyNamespacePrefix), local);
  // The null case has returned, so the atom is read as a string without a type test; this relies
  // on uriAtom giving only null or a string.
  ZString* u = atom::pointer<ZString>(uri);
  // This has to come before the last code unit is read, because length - 1 is no valid index in an
  // empty string.
  if (u->length() == 0) return local;
  const char16_t last = u->codeUnitAt(u->length() - 1);
  // One trailing code unit from the Unicode Private Use Area is left out of the text. The URI "ab"
  // followed by U+E001 has length 3 and is cut to "ab". Only the last unit is looked at, and the
  // QName itself is not changed.
  if (last >= 0xE000 && last <= 0xF8FF) u = ZString::substringRange(u, 0, u->length() - 1);
  // Tested again because the cut may have emptied the string: a URI consisting only of such a unit
  // prints like an empty one, without a separator.
  if (u->length() == 0) return local;
  return core->concatStrings(core->concatStrings(u, aotPoolString(env, str::namespaceSeparator)), local);
}

// Returns the QName object itself; turning it into text is left to toString.
zemplar::QNameObject* QName::AS3_valueOf(zemplar::MethodEnv* env, zemplar::QNameObject* self) {
  static_cast<void>(env);
  return self;
}

// Does not use thisAs, because a wrong receiver here raises TypeError 1004 naming the function,
// not the 1034 of a failed coercion. The prototype is tested first and gives the empty string, so
// it does not reach that error.
zemplar::String* QName::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  Toplevel* top = env->toplevel();
  const ScriptObject* prototype = top->qnameClass()->prototypeObject();
  if (prototype != nullptr && self == prototype->toAtom()) return env->core()->emptyString();
  // asQName answers null for a value that is not a QName, which is what makes the cast in the last
  // line valid.
  ScriptObject* qname = DudCore::asQName(self);
  if (qname == nullptr) top->throwTypeErrorArg(1004, aotPoolString(env, str::s_QName_prototype_toString));
  return AS3_toString(env, static_cast<zemplar::QNameObject*>(qname));
}

}  // namespace aot::builtin
