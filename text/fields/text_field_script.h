// text/fields/text_field_script.h: what a text field's engine asks of the
// field's script object, which lives in a higher layer (the text API's
// TextField implements it). The engine cannot make script objects or run
// script code itself: it raises the field's events, reaches the compiled
// rich-text clipboard methods and has the display objects of inline images
// made through this interface. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"

class SObject;
namespace zemplar {
class String;
}  // namespace zemplar

class TextFieldScript {
 public:
  // "change" and "scroll" on the field (not bubbling, not cancelable).
  virtual void dispatchChangeEvent() = 0;
  virtual void dispatchScrollEvent() = 0;
  // The field's copyRichText and pasteRichText; a script error is reported
  // as uncaught and answers null or false.
  virtual zemplar::String* callCopyRichText() = 0;
  virtual bool callPasteRichText(zemplar::String* richText) = 0;
  // The node of an instance of the named class (UTF-8; id may be null)
  // added under the field; script errors reach the caller (1014 for an
  // unknown class, 2022 for one that is no display object).
  virtual SObject* createImageFromClass(const char* className, const char* id) = 0;
  // The node of a white rectangle of the size (twips) added under the field.
  virtual SObject* createImagePlaceholder(std::int32_t width, std::int32_t height) = 0;
  // The node's display object leaves the field (nothing for a node that is
  // not one of its children).
  virtual void removeImageNode(SObject* node) = 0;

 protected:
  ~TextFieldScript() = default;
};

// The script side of a field whose display object has one; null otherwise.
[[nodiscard]] inline TextFieldScript* textFieldScriptOf(Vxgc::RCObject* scriptObject) {
  return dynamic_cast<TextFieldScript*>(scriptObject);
}
