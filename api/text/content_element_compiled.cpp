// api/text/content_element_compiled.cpp: the compiled constructors of the
// content elements and GroupElement.getElementIndex.
#include "api/events/event_dispatcher_object.h"
#include "api/display/display_object.h"
#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::ContentElementObject;
using zemplar::ElementFormatObject;
using zemplar::EventDispatcherObject;
using zemplar::MethodEnv;
using zemplar::String;
namespace atom = zemplar::atom;

namespace {

// Runs the element constructors as compiled code, each inside its own CompiledFrame. The text,
// graphic and group constructors hand format, mirror and rotation up through constructElement, and
// ContentElement's iinit stores them with the setters, so the base state is in place before the
// text, graphic or children are set. Null arguments are passed up as null atoms of the matching
// sort. getElementIndex stands apart: it searches a group through its checked accessors.
Atom objectAtom(zemplar::ScriptObject* o) { return o != nullptr ? o->toAtom() : atom::kNullObject; }
// A null String* becomes the null string atom and not the null object, so the value is still a
// string when the base constructor unpacks it.
Atom stringAtom(String* s) { return s != nullptr ? s->toAtom() : atom::kNullString; }

// The ContentElement constructor with the element's last three arguments.
void constructElement(MethodEnv* env, ContentElementObject* self, ElementFormatObject* elementFormat,
                      EventDispatcherObject* eventMirror, String* textRotation) {
  // The test has to come first because building the argument list already calls a method on self.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Slot 0 is the receiver, so the count of 4 passed below means three real arguments.
  Atom superArgs[4] = {self->toAtom(), objectAtom(elementFormat), objectAtom(eventMirror), stringAtom(textRotation)};
  zemplar::aotConstructSuper(env, superArgs, 4);
}

}  // namespace

void sprax_text_engine_ContentElement::iinit(MethodEnv* env, ContentElementObject* self,
                                             ElementFormatObject* elementFormat, EventDispatcherObject* eventMirror,
                                             String* textRotation) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The slot is set to undefined before the checks, so it holds a proper value even if the
  // constructor throws below.
  zemplar::aotStoreSlotAtom(env, &self->m_slots.userData, self, atom::kUndefined);
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::Traits* abstractClass = top->resolvePlayerClass(ContentElementObject::kPlayerClassId);
  // The comparison is exact: only a direct instance of ContentElement is refused, while an object
  // of a derived class has traits of its own and passes.
  if (self->traits() == abstractClass) {
    zemplar::PlayerDudCore* core = top->playerCore();
    const zemplar::Multiname name(abstractClass->ns(), abstractClass->name());
    core->throwPlayerError(top->argumentErrorClass(), 2012, core->multinameToString(&name));
  }
  // The base class gets the receiver alone; the three arguments are consumed here and go no
  // further up.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->set_elementFormat(elementFormat);
  self->set_eventMirror(eventMirror);
  // This setter throws for a null or unknown rotation name, and by then the format and the mirror
  // have already been set.
  self->set_textRotation(textRotation);
}

void sprax_text_engine_TextElement::iinit(MethodEnv* env, zemplar::TextElementObject* self, String* text,
                                          ElementFormatObject* elementFormat, EventDispatcherObject* eventMirror,
                                          String* textRotation) {
  const zemplar::CompiledFrame frame(env);
  constructElement(env, self, elementFormat, eventMirror, textRotation);
  // With no text block attached yet, set_text just stores the string and invalidates nothing.
  self->set_text(text);
}

void sprax_text_engine_GraphicElement::iinit(MethodEnv* env, zemplar::GraphicElementObject* self,
                                             zemplar::DisplayObject* graphic, double elementWidth,
                                             double elementHeight, ElementFormatObject* elementFormat,
                                             EventDispatcherObject* eventMirror, String* textRotation) {
  const zemplar::CompiledFrame frame(env);
  constructElement(env, self, elementFormat, eventMirror, textRotation);
  self->set_elementWidth(elementWidth);
  self->set_elementHeight(elementHeight);
  // set_graphic adds the object to the holder sprite, which GraphicElementClass::createInstance
  // made before this constructor ran.
  self->set_graphic(graphic);
}

void sprax_text_engine_GroupElement::iinit(MethodEnv* env, zemplar::GroupElementObject* self,
                                           zemplar::ObjectVectorObject* elements, ElementFormatObject* elementFormat,
                                           EventDispatcherObject* eventMirror, String* textRotation) {
  const zemplar::CompiledFrame frame(env);
  constructElement(env, self, elementFormat, eventMirror, textRotation);
  // This must follow the base constructor: setElements refuses rotated leaves below a rotated
  // group, and for that it needs this group's rotation. An empty vector leaves the group without a
  // vector, just as null does.
  self->setElements(elements);
}

std::int32_t sprax_text_engine_GroupElement::getElementIndex(MethodEnv* env, zemplar::GroupElementObject* self,
                                                             ContentElementObject* element) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A group without a vector counts zero elements, so the loop does not run and getElementAt
  // cannot raise its range error. The comparison is by identity and the first match wins.
  for (std::int32_t i = 0; i < self->get_elementCount(); ++i)
    if (self->getElementAt(i) == element) return i;
  return -1;
}

}  // namespace aot::player
