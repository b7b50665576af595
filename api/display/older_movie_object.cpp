// api/display/older_movie_object.cpp: the class object of DUD1Movie.
#include "api/display/older_movie_object.h"

namespace zemplar {

ScriptObject* Dud1MovieClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {});
  return new (allocScriptObject(ivtable, sizeof(Dud1MovieObject))) Dud1MovieObject(ivtable, prototype, context);
}

}  // namespace zemplar
