// api/system/external_interface_class.h: zemplar::ExternalInterfaceClass,
// the class object of sprax.external.ExternalInterface. Its natives answer
// availability and the object id from the player's host, register
// callbacks in the player's list (player/core/external_callbacks.h) and
// hand requests and scripts to the host under the newer model's checker,
// which throws where the older model's only refuses. The value codecs of
// the compiled half (external_interface_compiled.cpp) live here too, so
// that both the compiled members and the host side reach them:
//   XML: <string>, <number>, <null/>, <array><property id=..>, <object>...
//   host script: literals that evaluate back to the value they encode.
// Player thread only.
#pragma once

#include <cstdint>
#include <string>

#include "player/core/external_callbacks.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;
class FunctionObject;
class String;

// A newer-model function the host may call: the wrapper addCallback made
// around the user's function. Never removed with a timeline.
class ExternalCallbackAS3 final : public ExternalCallback {
 public:
  // The closure's count is raised for the callback's life; the callback's
  // memory is a root of the player's collector, so it stays reachable.
  ExternalCallbackAS3(CorePlayer* player, std::string name, ScriptSecurityContext* context, ScriptObject* closure);
  ~ExternalCallbackAS3() override;
  [[nodiscard]] bool isAS3() const override { return true; }

 protected:
  // The wrapper is called with a null receiver, the request and a null
  // argument array (the XML route); an XML result answers its markup, any
  // other its string, null the empty text.
  std::string invoke(const std::string& request) override;

 private:
  ScriptObject* m_closure;  // counted
};

class ExternalInterfaceClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 46;
  // Nesting a value encoding or decoding follows before it stops with
  // Error 1023, whatever the stack would allow: a hostile reply or a
  // self-containing value must not exhaust the stack.
  static constexpr std::uint32_t kMaxNesting = 256;
  // Encoded texts stop with Error 1000 beyond this many code units: an
  // array whose length a reply or a script set to billions would otherwise
  // be walked index by index for a text no host could take.
  static constexpr std::size_t kMaxEncodedUnits = std::size_t(1) << 24;

  explicit ExternalInterfaceClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;

  // ---- natives ----
  // False unless the player's host has a container (never, in the player).
  bool get_available();
  // The container's id for the player; null without one.
  String* get_objectID();
  // The container never addresses the player through a page element.
  bool get_activeX() { return false; }
  // Offers the host the glue script once per player; SecurityError 2060
  // for content that may not script the host; 2000 without running code.
  void _initJS();
  // TypeError 2007 for a null name; SecurityError 2059 when a callback of
  // the name was registered by content the caller may not access.
  void _addCallback(String* functionName, FunctionObject* closure);
  // TypeError 2007 for null; null for the empty text and when the host
  // answers nothing; SecurityError 2060 as _initJS.
  String* _evalJS(String* expression);
  String* _callOut(String* request);
  // Public variables and readable accessors of the class and its bases,
  // then the dynamic names whose values are not functions; empty for
  // anything but an object.
  ArrayObject* _getPropNames(Atom object);

  // ---- the compiled half's codecs ----
  [[nodiscard]] bool marshallExceptions() const { return m_slots.marshallExceptions; }
  String* toXML(Atom value);
  String* arrayToXML(ArrayObject* array);
  String* objectToXML(Atom object);
  String* argumentsToXML(ArrayObject* arguments);
  String* escapeXML(String* text);
  // XML values (or lists of one) back to script values. Unknown element
  // names give undefined; "exception" throws an Error of its text while
  // marshallExceptions is set.
  Atom toAS(Atom xml);
  ArrayObject* arrayToAS(Atom xml);
  Atom objectToAS(Atom xml);
  ArrayObject* argumentsToAS(Atom xml);
  String* toJS(Atom value);
  String* arrayToJS(ArrayObject* array);
  String* objectToJS(Atom object);
  // A host call of a registered function: args non-null applies closure
  // to them and answers host script; else request is an <invoke> element.
  String* callIn(Atom closure, String* request, ArrayObject* args);
  // The script the host evaluates for call(), and the one that exposes a
  // callback on the player's page element.
  String* callScript(String* functionName, ArrayObject* arguments, String* objectID, bool elementRoute);
  String* addCallbackScript(String* objectID, String* functionName);
  // call() after its availability check: the script, else the XML
  // request; the reply decoded, null when the host answered nothing.
  Atom callHost(String* functionName, ArrayObject* arguments);

  aot::player::sprax_external_ExternalInterface_ClassSlots m_slots{};

 private:
  Atom toASAt(Atom xml, std::uint32_t depth);
  ArrayObject* arrayToASAt(Atom xml, std::uint32_t depth);
  Atom objectToASAt(Atom xml, std::uint32_t depth);
  void appendXML(std::u16string& out, Atom value, std::uint32_t depth);
  void appendJS(std::u16string& out, Atom value, std::uint32_t depth);
  void checkNesting(std::uint32_t depth);
  // Error 1000 unless more units after out's keep an encoded text within
  // kMaxEncodedUnits and textUnitLimit; called before a text that script
  // sized is appended.
  void reserveEncoded(const std::u16string& out, std::size_t more);
  void checkEncodedSize(const std::u16string& out) { reserveEncoded(out, 0); }
  // What encode returns; a buffer the system refuses is Error 1000 too.
  template <typename Encode>
  String* refusingNoMemory(Encode&& encode);
  // SecurityError 2060 unless content of the context may script the host.
  void checkOutbound(ScriptSecurityContext* context);
};

}  // namespace zemplar
