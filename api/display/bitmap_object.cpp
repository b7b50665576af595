// api/display/bitmap_object.cpp: Bitmap objects and their class object.
#include "api/display/bitmap_object.h"

#include "api/display/bitmap_data_object.h"
#include "api/display/bitmap_surface_host.h"
#include "api/display/display_nodes.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/s_object.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Character records of script bitmaps: id 65535, type 12.
constexpr std::uint16_t kScriptBitmapCharacterId = 65535;
constexpr std::uint16_t kScriptBitmapTagCode = 255;

constexpr const char* kSnappingNames[] = {"never", "always", "auto"};

void setBitmapBounds(SCharacter& character, const BitmapDataSurface* surface) {
  const std::int32_t width = surface != nullptr ? surface->getWidth() : 0;
  const std::int32_t height = surface != nullptr ? surface->getHeight() : 0;
  character.bounds = SRECT{0, width * 20, 0, height * 20};
  character.edgeBounds = character.bounds;
}

// A plain BitmapData of 1 x 1 whose surface is replaced by this one (the
// caller's reference passes to it).
BitmapDataObject* bitmapDataShowing(PlayerToplevel* toplevel, BitmapDataSurface* surface) {
  auto* data = static_cast<BitmapDataObject*>(
      toplevel->constructWithFormat<"ii">(toplevel->playerClass(BitmapDataObject::kPlayerClassId), 1, 1));
  data->setSurface(surface);
  return data;
}

// The bitmap data of a timeline-placed bitmap whose character is linked to
// a BitmapData class: an instance of that class made as 1 x 1, whose own
// constructor finds the class's symbol and shares its pixels. Null when the
// character has no such class (a class of another kind is passed over).
BitmapDataObject* linkedBitmapData(PlayerToplevel* toplevel, const BitmapDataRef& ref) {
  if (ref.linkedSymbol == nullptr) return nullptr;
  ClassClosure* linked = toplevel->findClassForSymbol(const_cast<SCharacter*>(ref.linkedSymbol));
  if (linked == nullptr) return nullptr;
  Traits* bitmapData = toplevel->playerClass(BitmapDataObject::kPlayerClassId)->ivtable()->traits();
  if (!linked->ivtable()->traits()->isSubtypeOf(bitmapData)) return nullptr;
  return static_cast<BitmapDataObject*>(toplevel->constructWithFormat<"ii">(linked, 1, 1));
}

}  // namespace

BitmapDataRef* BitmapObject::record() const { return node() != nullptr ? bitmapDataRefOf(*node()) : nullptr; }

void BitmapObject::createBitmapNode(BitmapDataSurface* surface) {
  PlayerToplevel* toplevel = playerToplevel();
  auto* movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  auto* character = new SCharacter(movie, kScriptBitmapCharacterId, kCharBitmapImage, kScriptBitmapTagCode);
  character->flags |= SCharacter::kOwnsObject;
  setBitmapBounds(*character, surface);
  auto* ref = new BitmapDataRef(surface);
  character->typeData.object = ref;
  SObject* made = createScriptNode(this, character, kCharBitmapImage);
  if (made == nullptr) {
    character->freeData();
    delete character;
    return;
  }
  made->m_flags |= SObject::kOwnsCharacter;
  // As when the older model attaches a bitmap: the display list's surface
  // walks run from now on.
  made->player().m_surfacesInUse = true;
  ref->attach(made);
}

void BitmapObject::ctor(BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing) {
  if (bitmapData != nullptr || m_bitmapData.get() == nullptr) set_bitmapData(bitmapData);
  set_pixelSnapping(pixelSnapping);
  set_smoothing(smoothing);
}

BitmapDataObject* BitmapObject::get_bitmapData() { return static_cast<BitmapDataObject*>(m_bitmapData.get()); }

void BitmapObject::set_bitmapData(BitmapDataObject* value) {
  m_bitmapData = value;
  BitmapDataSurface* surface = value != nullptr ? value->surface() : nullptr;
  // Nothing to show: an empty surface that no BitmapData owns.
  if (surface == nullptr) surface = new BitmapDataSurface(PlayerBitmapSurfaceHost::of(playerCore()));
  SObject* n = node();
  if (n == nullptr) {
    createBitmapNode(surface);
    return;
  }
  SCharacter* character = n->m_character;
  if (character == nullptr || character->type != kCharBitmapImage) return;
  n->invalidate(SObject::kContentChanged);
  n->freeRenderCache();
  setBitmapBounds(*character, surface);
  // The new record starts with snapping "auto" and no smoothing.
  if (character->flags & SCharacter::kOwnsObject) delete character->typeData.object;
  auto* ref = new BitmapDataRef(surface);
  character->typeData.object = ref;
  character->flags |= SCharacter::kOwnsObject;
  ref->attach(n);
}

String* BitmapObject::get_pixelSnapping() {
  BitmapDataRef* ref = record();
  if (ref == nullptr) return nullptr;
  const std::int32_t mode = ref->pixelSnapping;
  const char* name = mode == BitmapDataRef::kSnapNever    ? kSnappingNames[0]
                     : mode == BitmapDataRef::kSnapAlways ? kSnappingNames[1]
                                                          : kSnappingNames[2];
  return playerCore()->internStringLatin1(name);
}

void BitmapObject::set_pixelSnapping(String* value) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(value, "pixelSnapping");
  BitmapDataRef* ref = record();
  if (ref == nullptr) return;
  if (String::equals(value, get_pixelSnapping())) return;
  std::int32_t mode = -1;
  for (std::int32_t i = 0; i < 3; ++i) {
    if (value->equalsLatin1(kSnappingNames[i])) mode = i;
  }
  PlayerDudCore* core = playerCore();
  if (mode < 0) core->throwPlayerError(toplevel->argumentErrorClass(), 2008, core->newStringLatin1("pixelSnapping"));
  ref->pixelSnapping = mode;
  node()->invalidate(SObject::kContentChanged);
}

bool BitmapObject::get_smoothing() {
  BitmapDataRef* ref = record();
  return ref != nullptr && ref->smoothing != 0;
}

void BitmapObject::set_smoothing(bool value) {
  BitmapDataRef* ref = record();
  if (ref == nullptr || (ref->smoothing != 0) == value) return;
  ref->smoothing = value ? 1 : 0;
  node()->freeRenderCache();
  node()->invalidate(SObject::kContentChanged);
}

ScriptObject* BitmapClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {});
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  PlayerDudCore* core = toplevel->playerCore();
  // A timeline-placed bitmap brings its node; a script class may be linked
  // to a bitmap symbol, and to nothing else.
  const bool timelinePlaced = core->stageCharacter() != nullptr;
  SCharacter* symbol = timelinePlaced ? nullptr : toplevel->findSymbolForClass(ivtable->traits(), -1);
  if (symbol != nullptr && symbol->type != kCharBitmap) core->throwPlayerError(toplevel->typeErrorClass(), 2079);

  auto* object =
      new (allocScriptObject(ivtable, sizeof(BitmapObject))) BitmapObject(ivtable, prototype, context);
  if (SObject* n = object->node()) {
    BitmapDataRef* ref = bitmapDataRefOf(*n);
    if (ref != nullptr && ref->surface() != nullptr) {
      BitmapDataObject* data = linkedBitmapData(toplevel, *ref);
      if (data == nullptr) {
        ref->surface()->addRef(nullptr);
        data = bitmapDataShowing(toplevel, ref->surface());
      }
      object->set_bitmapData(data);
    }
    return object;
  }
  if (symbol == nullptr) return object;
  auto* surface = new BitmapDataSurface(PlayerBitmapSurfaceHost::of(core));
  BitmapSymbol shared;
  shared.bitmap = bitmapOfCharacter(*symbol);
  shared.decoder = &movieBitmapDecoder();
  shared.character = symbol;
  shared.movie = symbol->player;
  surface->initFromSymbol(shared);
  if (!surface->isValid()) {
    surface->release(nullptr);
    core->throwPlayerError(toplevel->errorClass(), 1000);
  }
  object->set_bitmapData(bitmapDataShowing(toplevel, surface));
  return object;
}

}  // namespace zemplar
