// vm/e4x/xml_class.h: zemplar::XMLClass and zemplar::XMLListClass, the class
// objects of XML and XMLList. The XML class object keeps the five XML
// settings of its toplevel (read by every operation at the moment of use),
// the interned kind and notification names, and the host through which the
// node tree reaches XML and XMLList values and calls change notifiers. Both
// carry the E4X conversions ToXML and ToXMLList behind calling and
// constructing their classes.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"
#include "vm/e4x/e4x_host.h"
#include "vm/e4x/xml_settings.h"

namespace zemplar {

class E4XNode;
class ElementE4XNode;
class Namespace;
class XMLClass;
class XMLListObject;
class XMLObject;

// The node tree's view of the XML classes of one toplevel.
class XMLHost final : public E4XHost {
 public:
  explicit XMLHost(XMLClass* xmlClass) : m_class(xmlClass) {}
  [[nodiscard]] E4XNode* xmlNodeOf(Atom value) override;
  [[nodiscard]] bool xmlListLength(Atom value, std::uint32_t& length) override;
  [[nodiscard]] E4XNode* xmlListNodeAt(Atom list, std::uint32_t index) override;
  // Each node from node up that holds a notifier, nearest first, is called
  // with the global object as receiver and (current target, type, target,
  // value, detail); an exception ends the walk and propagates.
  void dispatchNotification(E4XNode* node, E4XNotification type, E4XNode* target, Atom value, Atom detail) override;

 private:
  XMLClass* m_class;
};

class XMLClass : public ClassClosure {
 public:
  // Installs the E4X services in the core (once per core).
  explicit XMLClass(VTable* cvtable);
  ~XMLClass() override;

  // ToXML of the argument (none, null and undefined: of "").
  Atom call(std::int32_t argc, Atom* argv) override;
  // As call, but an XML or XMLList argument gives a deep copy.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  [[nodiscard]] const XMLSettings& settings() const { return m_settings; }
  void setSettings(const XMLSettings& settings) { m_settings = settings; }
  [[nodiscard]] E4XHost& host() { return m_host; }
  [[nodiscard]] String* notificationName(E4XNotification type) const {
    return m_notificationNames[std::uint32_t(type)];
  }

  // A new XML object over node (never null), reading bare names in the
  // public namespace of the running code.
  [[nodiscard]] XMLObject* newXML(E4XNode* node);
  // The wrapper element of text parsed with the default namespace (TypeError
  // 1082 when none is set) and the current settings; parser errors as the
  // builder raises them.
  [[nodiscard]] ElementE4XNode* parseToWrapper(String* text, Namespace* defaultNamespace);
  // E4X ToXML. TypeError 1009/1010 for null/undefined, 1088 for a list of
  // another length than one or text of several top-level nodes.
  [[nodiscard]] XMLObject* toXML(Atom value);

  // ---- static natives ----
  bool get_ignoreComments() { return m_settings.ignoreComments(); }
  void set_ignoreComments(bool value) { m_settings.setFlag(XMLSettings::kIgnoreComments, value); }
  bool get_ignoreProcessingInstructions() { return m_settings.ignoreProcessingInstructions(); }
  void set_ignoreProcessingInstructions(bool value) {
    m_settings.setFlag(XMLSettings::kIgnoreProcessingInstructions, value);
  }
  bool get_ignoreWhitespace() { return m_settings.ignoreWhitespace(); }
  void set_ignoreWhitespace(bool value) { m_settings.setFlag(XMLSettings::kIgnoreWhitespace, value); }
  bool get_prettyPrinting() { return m_settings.prettyPrinting(); }
  void set_prettyPrinting(bool value) { m_settings.setFlag(XMLSettings::kPrettyPrinting, value); }
  std::int32_t get_prettyIndent() { return m_settings.prettyIndent; }
  void set_prettyIndent(std::int32_t value) { m_settings.prettyIndent = value; }

  aot::builtin::XML_ClassSlots m_slots;

 private:
  static constexpr std::uint32_t kNotificationCount = 11;

  XMLSettings m_settings;
  XMLHost m_host;
  // "attribute", "comment", "processing-instruction", "element", "text",
  // ":" and "xml", kept interned for the life of the class.
  Vxgc::WriteBarrierRC<String> m_names[7];
  Vxgc::WriteBarrierRC<String> m_notificationNames[kNotificationCount];
};

class XMLListClass : public ClassClosure {
 public:
  explicit XMLListClass(VTable* cvtable);

  // ToXMLList of the argument (none, null and undefined: of "").
  Atom call(std::int32_t argc, Atom* argv) override;
  // An XMLList argument gives a new list sharing its items and target;
  // anything else is converted as by call.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new empty list with the target object (an atom, null for none) and
  // the target property (null for none).
  [[nodiscard]] XMLListObject* newList(Atom targetObject = atom::kNullObject,
                                       const Multiname* targetProperty = nullptr);
  // E4X ToXMLList. TypeError 1009/1010 for null/undefined.
  [[nodiscard]] XMLListObject* toXMLList(Atom value);

  aot::builtin::XMLList_ClassSlots m_slots;
};

}  // namespace zemplar
