// vm/core/e4x_services.h: what value conversions ask of E4X XML values (XML
// is builtin type 25, XMLList 24, QName 14). The E4X subsystem implements
// this interface and installs it in the core (DudCore::setE4XServices); until
// it does, no XML value exists and nothing here is called.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class DudCore;
class E4XNode;
class Multiname;
class ScriptObject;
class String;

class E4XServices {
 public:
  // Kind bits of an XML node.
  static constexpr std::uint32_t kAttribute = 2;
  static constexpr std::uint32_t kText = 4;
  static constexpr std::uint32_t kCDATA = 8;
  static constexpr std::uint32_t kComment = 16;
  static constexpr std::uint32_t kProcessingInstruction = 32;
  static constexpr std::uint32_t kElement = 64;

  virtual ~E4XServices() = default;
  // The node of an XML object.
  [[nodiscard]] virtual E4XNode* nodeOf(ScriptObject* xml) = 0;
  [[nodiscard]] virtual std::uint32_t nodeKind(ScriptObject* xml) = 0;
  [[nodiscard]] virtual bool hasSimpleContent(ScriptObject* xml) = 0;
  // E4X equality of two XML values.
  [[nodiscard]] virtual bool deepEquals(DudCore* core, E4XNode* node, E4XNode* other) = 0;
  // E4X equality of an XMLList with any value (a null arrives as the word 0),
  // as the boolean atom 13 or 5.
  [[nodiscard]] virtual Atom xmlListEquals(ScriptObject* list, Atom value) = 0;
  // The URI of a QName as a string atom (2 for none), and its local name.
  [[nodiscard]] virtual Atom qnameUri(ScriptObject* qname) = 0;
  [[nodiscard]] virtual String* qnameLocalName(ScriptObject* qname) = 0;
  // E4X ToXMLString of an XML or XMLList object.
  [[nodiscard]] virtual String* toXMLString(ScriptObject* xmlOrList) = 0;
  // The + operator on two XML or XMLList objects: a new XMLList of left's
  // toplevel with left's items, then right's.
  [[nodiscard]] virtual Atom concatenate(ScriptObject* left, ScriptObject* right) = 0;
  // The complete multiname a QName object holds.
  virtual void copyQNameMultiname(ScriptObject* qname, Multiname& out) = 0;
};

// The core's operators reach the XML classes through the services installed
// in the object's core (e4x_services.cpp); only reached with values of those
// classes, which exist only once the services are installed.
// The + operator on two XML or XMLList values: a new XMLList of left's
// toplevel with left's items, then right's.
[[nodiscard]] Atom concatenateXML(Atom left, Atom right);
// The complete multiname a QName object holds (name, namespace or set,
// flags), for property access by a QName key.
void copyQNameMultiname(ScriptObject* qname, Multiname& out);

}  // namespace zemplar
