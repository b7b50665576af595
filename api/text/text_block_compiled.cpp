// api/text/text_block_compiled.cpp: the compiled members of TextBlock (the
// constructor, the copies of justifiers and tab stops, the argument checks
// of line creation) and of TextLine and TextLineMirrorRegion.
#include "api/display/display_class_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "api/text/content_element_objects.h"
#include "api/text/font_description_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_justifier_objects.h"
#include "api/text/text_line_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ObjectVectorObject;
using zemplar::String;
using zemplar::TextBlockObject;
using zemplar::TextJustifierObject;
using zemplar::TextLineObject;
namespace atom = zemplar::atom;

namespace {

// Unchecked downcast: the compiled members here need a player toplevel behind their env, since
// they go on to ask it for playerCore() and playerClass().
zemplar::PlayerToplevel* blockToplevel(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// Does not return, so the checks below can call it as a plain statement and the code after them
// may take the condition as met. The id defaults to 2004.
[[noreturn]] void blockArgumentError(MethodEnv* env, std::int32_t id = 2004) {
  zemplar::PlayerToplevel* top = blockToplevel(env);
  top->playerCore()->throwPlayerError(top->argumentErrorClass(), id);
}

// Copies through the object's own "clone" method, looked up by name, so an override in a script
// subclass decides what comes back. Null gives null, and so does a clone that returns no object;
// in the setter's case setTextJustifier then meets that null in its checkNull.
TextJustifierObject* cloneJustifier(MethodEnv* env, TextJustifierObject* justifier) {
  if (justifier == nullptr) return nullptr;
  zemplar::PlayerToplevel* top = blockToplevel(env);
  const Atom copy = top->callMethodWithFormat<"">(justifier->toAtom(), env->core()->internConstantString("clone"));
  return atom::isNonNull(copy, zemplar::AtomKind::Object) ? atom::pointer<TextJustifierObject>(copy) : nullptr;
}

// A new Vector.<TabStop> of new stops equal to the given ones (null for
// null).
ObjectVectorObject* copyTabStops(MethodEnv* env, ObjectVectorObject* stops) {
  if (stops == nullptr) return nullptr;
  zemplar::PlayerToplevel* top = blockToplevel(env);
  auto* vectors = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector));
  zemplar::ClassClosure* stopClass = top->playerClass(zemplar::TabStopObject::kPlayerClassId);
  const std::uint32_t length = stops->get_length();
  ObjectVectorObject* copy = vectors->newVector(stopClass, length);
  // The copy is filled by index, so each stop keeps its place; setTabStops relies on that order
  // when it checks that positions do not fall.
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom a = stops->elementAt(i);
    // An empty element stays empty at the same index rather than shortening the copy. The
    // set_tabStops path has already refused such elements before it calls here.
    if (!atom::isNonNull(a, zemplar::AtomKind::Object)) {
      copy->setUintProperty(i, atom::kNullObject);
      continue;
    }
    auto* stop = atom::pointer<zemplar::TabStopObject>(a);
    // A fresh stop made through its constructor from alignment, position and decimal token.
    // Sharing the stops instead would let script move a stop inside the block without the
    // invalidation that setTabStops does.
    zemplar::ScriptObject* made = top->constructWithFormat<"SnS">(
        stopClass, stop->get_alignment(), stop->get_position(), stop->get_decimalAlignmentToken());
    copy->setUintProperty(i, made->toAtom());
  }
  return copy;
}

// The checks both line requests share; previousLine may be null.
void checkLineRequest(MethodEnv* env, TextBlockObject* self, TextLineObject* previousLine, double width,
                      bool forceFit) {
  // The new line starts where previousLine was composed to end, so that line has to belong to this
  // block and still be valid; otherwise its end says nothing about the present text.
  if (previousLine != nullptr && (!previousLine->isValid() || previousLine->get_textBlock() != self))
    blockArgumentError(env);
  // A negative width passes only with forceFit, while a width above kMaxLineWidth is refused
  // either way: -5 with forceFit goes on, -5 without it is error 2004. Zero passes here and is
  // dealt with by the callers.
  if ((width < 0 && !forceFit) || width > TextLineObject::kMaxLineWidth) blockArgumentError(env);
}

}  // namespace

// Runs the superclass constructor first, then sends the arguments through the setters, so a bad
// value fails here with the same error as a later assignment. Null content, tab stops,
// baselineZero and font description are skipped and leave the field as it was.
void sprax_text_engine_TextBlock::iinit(MethodEnv* env, TextBlockObject* self, zemplar::ContentElementObject* content,
                                        ObjectVectorObject* tabStops, TextJustifierObject* textJustifier,
                                        String* lineRotation, String* baselineZero, std::int32_t bidiLevel,
                                        bool applyNonLinearFontScaling,
                                        zemplar::FontDescriptionObject* baselineFontDescription,
                                        double baselineFontSize) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  if (content != nullptr) self->set_content(content);
  if (tabStops != nullptr) set_tabStops(env, self, tabStops);
  // A block needs a justifier, because composeLine throws when there is none. A null argument
  // therefore gets the one for the locale "en".
  if (textJustifier == nullptr) {
    zemplar::PlayerToplevel* top = blockToplevel(env);
    auto* justifiers = static_cast<zemplar::TextJustifierClass*>(
        top->playerClass(zemplar::TextJustifierObject::kPlayerClassId));
    textJustifier = sprax_text_engine_TextJustifier::s_getJustifierForLocale(env, justifiers,
                                                                             env->core()->internConstantString("en"));
  }
  // Goes through the cloning setter even for the default, so the block holds a justifier of its
  // own.
  set_textJustifier(env, self, textJustifier);
  // Not guarded against null like its neighbours: a null rotation reaches the checkNull in
  // set_lineRotation.
  self->set_lineRotation(lineRotation);
  if (baselineZero != nullptr) self->set_baselineZero(baselineZero);
  self->set_bidiLevel(bidiLevel);
  self->set_applyNonLinearFontScaling(applyNonLinearFontScaling);
  // The size counts only together with a description. Without one, baselineFontSize is ignored and
  // the baselines come from the text's own first font.
  if (baselineFontDescription != nullptr) {
    self->set_baselineFontDescription(baselineFontDescription);
    self->set_baselineFontSize(baselineFontSize);
  }
}

// Hands out a clone, so changing the result does not alter the block; script has to assign it
// back, and that assignment invalidates the lines.
TextJustifierObject* sprax_text_engine_TextBlock::get_textJustifier(MethodEnv* env, TextBlockObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return cloneJustifier(env, self->getTextJustifier());
}

// Stores a clone, so later changes to the caller's justifier do not reach the block. The native
// setter then checks the class of the clone, not of the value passed in.
void sprax_text_engine_TextBlock::set_textJustifier(MethodEnv* env, TextBlockObject* self, TextJustifierObject* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->setTextJustifier(cloneJustifier(env, value));
}

// A deep copy as well: neither the vector nor its stops are those the block lays out with. Null
// when no stops are set.
ObjectVectorObject* sprax_text_engine_TextBlock::get_tabStops(MethodEnv* env, TextBlockObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return copyTabStops(env, self->getTabStops());
}

void sprax_text_engine_TextBlock::set_tabStops(MethodEnv* env, TextBlockObject* self, ObjectVectorObject* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Elements are checked before copying, since copyTabStops would carry an empty one over. The
  // order of the positions is checked afterwards, on the copy, by setTabStops. A null vector
  // clears the stops.
  if (value != nullptr)
    for (std::uint32_t i = 0; i < value->get_length(); ++i)
      if (!atom::isNonNull(value->elementAt(i), zemplar::AtomKind::Object)) blockArgumentError(env);
  self->setTabStops(copyTabStops(env, value));
}

TextLineObject* sprax_text_engine_TextBlock::createTextLine(MethodEnv* env, TextBlockObject* self,
                                                            TextLineObject* previousLine, double width,
                                                            double xOffset, bool forceFit) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Comes before the argument checks, so a block without content answers null even for a width or
  // previousLine that would otherwise throw.
  if (self->get_content() == nullptr) return nullptr;
  checkLineRequest(env, self, previousLine, width, forceFit);
  // Returns without touching the creation result; recreateTextLine with the same zero width does
  // set it, in DoCreateTextLine.
  if (width == 0 && !forceFit) return nullptr;
  return self->DoCreateTextLine(previousLine, width, xOffset, forceFit, nullptr);
}

TextLineObject* sprax_text_engine_TextBlock::recreateTextLine(MethodEnv* env, TextBlockObject* self,
                                                              TextLineObject* textLine, TextLineObject* previousLine,
                                                              double width, double xOffset, bool forceFit) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The line being recreated is taken out of its list before composing, so it cannot also be the
  // line that the new one follows.
  if (textLine == nullptr || previousLine == textLine) blockArgumentError(env);
  checkLineRequest(env, self, previousLine, width, forceFit);
  // Placed after the checks, so a refused request leaves the line's cached atoms alone. There is
  // no test for null content here: DoCreateTextLine then clears the line and returns null.
  textLine->flushAtomCache();
  return self->DoCreateTextLine(previousLine, width, xOffset, forceFit, textLine);
}

// ---- TextLine ----

void sprax_text_engine_TextLine::iinit(MethodEnv* env, TextLineObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::PlayerToplevel* top = blockToplevel(env);
  // Script cannot construct lines. Composition gets them from TextLineClass::allocateLine, which
  // does not come through this constructor.
  zemplar::throwNotInstantiable(top->playerClass(TextLineObject::kPlayerClassId));
  (void)self;
}

std::int32_t sprax_text_engine_TextLine::getAtomIndexAtPoint(MethodEnv* env, TextLineObject* self, double stageX,
                                                             double stageY) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The hit test works in the line's own coordinates, so the stage point is converted first; this
  // takes in the line's position and rotation on the stage.
  zemplar::PointObject* local = self->globalToLocal(zemplar::newPoint(blockToplevel(env), stageX, stageY));
  return self->doGetAtomIndexAtPoint(local->m_slots.x, local->m_slots.y);
}

// A linear search by identity that returns the first region whose mirror is this very object, or
// null when none matches. A line whose region vector is null raises the null reference error
// instead of returning null.
zemplar::TextLineMirrorRegionObject* sprax_text_engine_TextLine::getMirrorRegion(MethodEnv* env, TextLineObject* self,
                                                                                 zemplar::EventDispatcherObject* mirror) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  ObjectVectorObject* regions = self->get_mirrorRegions();
  if (regions == nullptr) zemplar::aotThrowNullReference(env);
  for (std::uint32_t i = 0; i < regions->get_length(); ++i) {
    const Atom a = regions->elementAt(i);
    if (!atom::isNonNull(a, zemplar::AtomKind::Object)) continue;
    auto* region = atom::pointer<zemplar::TextLineMirrorRegionObject>(a);
    if (region->get_mirror() == mirror) return region;
  }
  return nullptr;
}

// Checks the receiver and does nothing more. Recreating a line drops its cached atoms by itself,
// through flushAtomCache.
void sprax_text_engine_TextLine::flushAtomData(MethodEnv* env, TextLineObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

namespace {

// Shared by the setters below, which refuse whatever value they get with error 2181. A null
// receiver is reported first, as in the other members.
[[noreturn]] void notImplemented(MethodEnv* env, TextLineObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = blockToplevel(env);
  top->playerCore()->throwPlayerError(top->playerClass(0), 2181);
}

}  // namespace

void sprax_text_engine_TextLine::set_focusRect(MethodEnv* env, TextLineObject* self, Atom) {
  const zemplar::CompiledFrame frame(env);
  notImplemented(env, self);
}

void sprax_text_engine_TextLine::set_tabChildren(MethodEnv* env, TextLineObject* self, bool) {
  const zemplar::CompiledFrame frame(env);
  notImplemented(env, self);
}

void sprax_text_engine_TextLine::set_tabEnabled(MethodEnv* env, TextLineObject* self, bool) {
  const zemplar::CompiledFrame frame(env);
  notImplemented(env, self);
}

void sprax_text_engine_TextLine::set_tabIndex(MethodEnv* env, TextLineObject* self, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  notImplemented(env, self);
}

void sprax_text_engine_TextLine::set_contextMenu(MethodEnv* env, TextLineObject* self, zemplar::MenuObject*) {
  const zemplar::CompiledFrame frame(env);
  notImplemented(env, self);
}

void sprax_text_engine_TextLineMirrorRegion::iinit(MethodEnv* env, zemplar::TextLineMirrorRegionObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::PlayerToplevel* top = blockToplevel(env);
  // Regions are read from a line's mirrorRegions; constructing one from script is refused in the
  // same way as constructing a line.
  zemplar::throwNotInstantiable(top->playerClass(zemplar::TextLineMirrorRegionObject::kPlayerClassId));
  (void)self;
}

}  // namespace aot::player
