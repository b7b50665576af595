// api/display/simple_button_object.cpp: SimpleButton objects: their state
// objects built from the button character's records, shown one at a time
// as the node's child, and their class object.
#include "api/display/simple_button_object.h"

#include <algorithm>

#include "api/display/display_api_services.h"
#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/display_object_container.h"
#include "api/display/sound_transform_object.h"
#include "api/display/sprite_object.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/display/button_records.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "vm/core/array_object.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// The record flags of the four states, in the order of the state fields.
constexpr std::uint8_t kRecordStateFlags[4] = {0x1, 0x2, 0x4, 0x8};

// A MovieClip plays again from frame 1, and so do the clips of every
// container below it.
void restartClips(DisplayObject* object) {
  PlayerToplevel* toplevel = object->playerToplevel();
  if (toplevel->isPlayerClassInstance(object->toAtom(), DisplayObject::kMovieClipClass)) {
    PlayerDudCore* core = object->playerCore();
    const Multiname name(core->findPublicNamespace(), core->internConstantString("gotoAndPlay"));
    Atom argv[2] = {object->toAtom(), core->internConstantString("1")->toAtom()};
    static_cast<void>(toplevel->callProperty(object->toAtom(), &name, 1, argv, toplevel->toVTable(object->toAtom())));
  }
  if (!toplevel->isPlayerClassInstance(object->toAtom(), ContainerObject::kPlayerClassId)) return;
  SObject* own = object->node();
  if (own == nullptr) return;
  // The children's scripts run in the walk: none may destroy the container
  // it goes on reading.
  const NativeHold hold(own);
  if (own->m_flags & SObject::kChildrenChanged) own->rebuildChildArray();
  for (std::int32_t i = 0; i < own->childCount(); ++i) {
    if (DisplayObject* child = DisplayObject::of(own->childAt(i))) restartClips(child);
    if (own->m_flags & SObject::kChildrenChanged) own->rebuildChildArray();
  }
}

// Keeps a button character on the core's list of buttons being built for
// the scope of its build; refused for one already on it or past the limit.
class ButtonBuildScope {
 public:
  ButtonBuildScope(DisplayApiServices* services, const SCharacter* button)
      : m_services(services), m_entered(services != nullptr && services->enterButtonBuild(button)) {}
  ~ButtonBuildScope() {
    if (m_entered) m_services->leaveButtonBuild();
  }
  ButtonBuildScope(const ButtonBuildScope&) = delete;
  ButtonBuildScope& operator=(const ButtonBuildScope&) = delete;
  [[nodiscard]] bool entered() const { return m_entered; }

 private:
  DisplayApiServices* m_services;
  bool m_entered;
};

}  // namespace

SimpleButtonObject::SimpleButtonObject(VTable* ivtable, ScriptObject* prototype,
                                       ScriptSecurityContext* securityContext, SCharacter* character)
    : InteractiveObject(ivtable, prototype, securityContext) {
  if (node() != nullptr) return;
  SObject* made = createScriptNode(this, character, kCharButton);
  // The node plays for the character's movie, whose display list decides
  // the states of its buttons.
  if (made != nullptr && character != nullptr && character->player != nullptr) made->setThread(character->player);
}

SimpleButtonObject::~SimpleButtonObject() {
  for (auto& state : m_states) state = nullptr;
}

DisplayObject* SimpleButtonObject::stateField(StateField which) const {
  return static_cast<DisplayObject*>(m_states[which].get());
}

void SimpleButtonObject::setStateField(StateField which, DisplayObject* value) { m_states[which] = value; }

DisplayObject* SimpleButtonObject::stateObject(std::int32_t state) {
  switch (state) {
    case 1: return stateField(kUp);
    case 2:
    case 4: return stateField(kOver);
    case 3: return stateField(kDown);
    case 5: return stateField(kHitTest);
    default: return nullptr;
  }
}

// ---- natives ----

void SimpleButtonObject::set_upState(DisplayObject* value) {
  setStateField(kUp, value);
  SObject* own = node();
  if (own != nullptr && DisplayList::buttonState(*own) == 1) setButtonState(1, true);
}

void SimpleButtonObject::set_overState(DisplayObject* value) {
  setStateField(kOver, value);
  SObject* own = node();
  if (own != nullptr && DisplayList::buttonState(*own) == 2) setButtonState(2, true);
  if (own != nullptr && DisplayList::buttonState(*own) == 4) setButtonState(4, true);
}

void SimpleButtonObject::set_downState(DisplayObject* value) {
  setStateField(kDown, value);
  SObject* own = node();
  if (own != nullptr && DisplayList::buttonState(*own) == 3) setButtonState(3, true);
}

void SimpleButtonObject::set_hitTestState(DisplayObject* value) { setStateField(kHitTest, value); }

bool SimpleButtonObject::get_trackAsMenu() {
  SObject* own = node();
  const bool flag = own != nullptr && own->m_characterType == kCharButton && own->m_character != nullptr &&
                    own->m_character->typeData.button.trackAsMenu != 0;
  return getButtonProperty(kTrackAsMenu, flag);
}

void SimpleButtonObject::set_useHandCursor(bool value) {
  if (CorePlayer* player = playerCore()->corePlayer()) player->m_handCursorObject = nullptr;
  setButtonProperty(kUseHandCursor, value);
}

SoundTransformObject* SimpleButtonObject::get_soundTransform() {
  CorePlayer* player = playerCore()->corePlayer();
  return SoundTransformObject::newFrom(playerToplevel(), player != nullptr ? player->m_buttonSoundXform : SoundXform{});
}

void SimpleButtonObject::set_soundTransform(SoundTransformObject* value) {
  playerToplevel()->checkNull(value, "sndTransform");
  if (CorePlayer* player = playerCore()->corePlayer())
    SoundTransformObject::toSoundXform(player->m_buttonSoundXform, *value);
}

// A button's own timeline goes with its node; the objects of its states,
// which may outlive it, draw for its movie's timeline instead.
void SimpleButtonObject::keepOffOwnTimeline(SObject& member) {
  SObject* own = node();
  ScriptThread* timeline = own != nullptr ? own->thread() : nullptr;
  if (timeline == nullptr || member.thread() != timeline || timeline->rootObject() != own) return;
  if (timeline->m_player != nullptr) member.setThread(timeline->m_player);
}

// ---- showing states ----

void SimpleButtonObject::setButtonState(std::int32_t state, bool forced) {
  SObject* own = node();
  if (own == nullptr || own->m_characterType != kCharButton) return;
  if (DisplayList::buttonState(*own) == state && !forced) return;
  showState(state);
  // The node may have gone with a listener.
  own = node();
  if (own == nullptr) return;
  own->m_flags = (own->m_flags & ~DisplayList::kButtonStateMask) |
                 (std::uint32_t(state) << DisplayList::kButtonStateShift & DisplayList::kButtonStateMask);
}

void SimpleButtonObject::showState(std::int32_t state) {
  SObject* own = node();
  if (own == nullptr) return;
  if (own->m_flags & SObject::kChildrenChanged) own->rebuildChildArray();
  const std::int32_t count = own->childCount();
  // States made from the same record draw the same picture: the one shown
  // leaves its area on the screen to the next, which then repaints nothing
  // (the objects still change, with their events). Whatever the listeners
  // change meanwhile makes the area go to the dirty list after all.
  DisplayObject* shown = state == 5 ? nullptr : stateObject(state);
  SObject* leaving = count == 1 ? own->childAt(0) : nullptr;
  SObject* next = shown != nullptr ? shown->node() : nullptr;
  const bool handOver = leaving != nullptr && next != nullptr && next != leaving && next->parent() == nullptr &&
                        DisplayList::drawsSamePicture(*leaving, *next);
  const NativeHold holdLeaving(handOver ? leaving : nullptr);
  const NativeHold holdNext(handOver ? next : nullptr);
  DisplayList::DrawnArea area(own);
  for (std::int32_t i = 0; i < count; ++i) removeStateChild(0, true, handOver ? &area : nullptr);
  if (shown == nullptr) return;
  addStateChild(shown);
  if (handOver && node() == own && shown->node() == next) DisplayList::handOverDrawnArea(area, *leaving, *next);
}

void SimpleButtonObject::removeStateChild(std::int32_t fromTop, bool dispatchEvents, DisplayList::DrawnArea* keep) {
  PlayerDudCore* core = playerCore();
  static_cast<void>(tryScript(
      core,
      [&] {
        SObject* own = node();
        if (own == nullptr) return;
        if (own->m_flags & SObject::kChildrenChanged) own->rebuildChildArray();
        const std::int32_t count = own->childCount();
        if (fromTop < 0 || fromTop >= count) core->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
        SObject* child = own->childAt(count - 1 - fromTop);
        if (child != nullptr) static_cast<void>(removeChildNodeFromParent(*child, dispatchEvents, keep));
      },
      [&](Exception* e) { core->handleUncaughtException(e, securityContext(), playerToplevel()); }));
}

void SimpleButtonObject::addStateChild(DisplayObject* state) {
  PlayerDudCore* core = playerCore();
  static_cast<void>(tryScript(
      core,
      [&] {
        PlayerToplevel* toplevel = playerToplevel();
        toplevel->checkNull(state, "child");
        if (state == this) core->throwPlayerError(toplevel->argumentErrorClass(), 2024);
        SObject* own = node();
        SObject* child = state->node();
        if (own == nullptr || child == nullptr) return;
        for (SObject* a = own->parent(); a != nullptr; a = a->parent()) {
          if (a == child) core->throwPlayerError(toplevel->argumentErrorClass(), 2150);
        }
        insertChildNode(*own, *child, 0, true);
        keepOffOwnTimeline(*child);
        if (toplevel->isPlayerClassInstance(state->toAtom(), ContainerObject::kPlayerClassId)) restartClips(state);
      },
      [&](Exception* e) { core->handleUncaughtException(e, securityContext(), playerToplevel()); }));
}

// ---- building the states from the records ----

DisplayObject* SimpleButtonObject::makeStateObject(const std::vector<DisplayObject*>& members) {
  if (members.size() == 1) return members.front();
  PlayerToplevel* toplevel = playerToplevel();
  auto* sprite = static_cast<SpriteObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(SpriteObject::kPlayerClassId)));
  if (sprite == nullptr) return nullptr;
  for (DisplayObject* member : members) static_cast<void>(sprite->addChild(member));
  return sprite;
}

void SimpleButtonObject::buildStates() {
  SObject* own = node();
  if (own == nullptr) return;
  SCharacter* button = own->m_character;
  ScriptPlayer* movie = button != nullptr ? button->player : nullptr;
  if (button != nullptr && button->hasData() && movie != nullptr) {
    PlayerDudCore* core = playerCore();
    PlayerToplevel* toplevel = playerToplevel();
    // Buttons whose records name themselves, or one another in a ring, or a
    // chain too deep, build no more states down the chain.
    const ButtonBuildScope scope(DisplayApiServices::of(core), button);
    // Each state's objects in record order, in Arrays the collector sees
    // (through the root) while more objects are made, with their depths.
    ArrayObject* made[kStateFields] = {};
    const Vxgc::GCRoot madeRoot(core->getGC(), made, sizeof(made));
    for (auto& objects : made) objects = toplevel->newArray(0);
    std::vector<std::int32_t> depths[kStateFields];
    ButtonRecordReader records(*button, movie->swfVersion());
    ButtonRecord record;
    while (scope.entered() && records.next(record)) {
      SCharacter* character = movie->findCharacter(record.id);
      if (character == nullptr) continue;
      for (std::int32_t field = 0; field < kStateFields; ++field) {
        if ((record.flags & kRecordStateFlags[field]) == 0) continue;
        PlaceInfo info;
        info.character = character;
        info.depth = own->m_depth + record.depth;
        info.matrix = record.matrix;
        info.colorTransform = record.colorTransform;
        info.blendMode = record.blendMode;
        info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix | PlaceInfo::kHasColorTransform |
                     PlaceInfo::kHasBlendMode;
        if (record.filterList != nullptr) {
          info.flags |= PlaceInfo::kHasFilterList;
          info.filterList = record.filterList;
          info.filterListLength = record.filterListLength;
        }
        SObject* placed = DisplayList::placeObject(own->player(), own, info);
        if (placed == nullptr) continue;
        keepOffOwnTimeline(*placed);
        auto* object = static_cast<DisplayObject*>(core->createDisplayObjectFor(placed, false));
        if (object == nullptr) continue;
        made[field]->setUintProperty(made[field]->getLength(), object->toAtom());
        depths[field].push_back(info.depth);
        // Off the button again: a state object is the button's child only
        // while it is shown.
        if (placed->parent() == node()) static_cast<void>(removeChildNodeFromParent(*placed, false));
      }
      // The node may have been destroyed by a listener meanwhile.
      own = node();
      if (own == nullptr) return;
    }
    if (scope.entered() && records.failed()) core->throwPlayerError(toplevel->verifyErrorClass(), 1107);
    for (std::int32_t field = 0; field < kStateFields; ++field) {
      // Ascending depth; members of one depth keep the order of their records.
      std::vector<std::uint32_t> order(depths[field].size());
      for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return depths[field][a] < depths[field][b]; });
      std::vector<DisplayObject*> members;
      for (std::uint32_t i : order) members.push_back(atom::pointer<DisplayObject>(made[field]->getUintProperty(i)));
      setStateField(StateField(field), makeStateObject(members));
    }
  }
  // The node shows its state from now on: the up state, or the one the
  // display list's tracking gave it while it had no object.
  own = node();
  if (own == nullptr) return;
  const std::int32_t state = DisplayList::buttonState(*own);
  setButtonState(state != 0 ? state : 1, true);
}

// ---- class object ----

ScriptObject* SimpleButtonClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId});
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  SCharacter* character = nullptr;
  // A button of the timeline adopts its node; its name is bound to its
  // parent by the timeline's construction pass, as every child's is.
  if (playerCore()->stageCharacter() == nullptr) {
    character = toplevel->findSymbolForClass(ivtable->traits(), kCharButton);
    if (character == nullptr)
      character = sharedScriptCharacter(toplevel, SimpleButtonObject::kPlaceholderCharacterId, kCharButton);
  }
  auto* button = new (allocScriptObject(ivtable, sizeof(SimpleButtonObject)))
      SimpleButtonObject(ivtable, prototype, context, character);
  button->buildStates();
  return button;
}

}  // namespace zemplar
