// api/display/display_api_services.cpp: the display API's answers to the
// scripting host, the display list and the input router.
#include "api/display/display_api_services.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "api/display/bitmap_data_object.h"
#include "api/display/bitmap_object.h"
#include "api/display/display_object.h"
#include "api/display/simple_button_object.h"
#include "api/display/sprite_object.h"
#include "api/display/stage_object.h"
#include "api/events/weak_closures.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/input_event_data.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "player/display/text_field_script.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// The cast is unchecked, so callers must pass a display object. Null stays null, which lets
// methods that follow it with a dynamic_cast skip a null test of their own.
DisplayObject* displayObjectOfAny(Vxgc::RCObject* object) { return static_cast<DisplayObject*>(object); }

// The movie of the first node upward (the node, then its parents) that has
// a timeline.
ScriptPlayer* movieAbove(SObject* node) {
  for (SObject* n = node; n != nullptr; n = n->parent()) {
    // A timeline whose m_player is null does not end the walk; the search goes on with the parent.
    if (n->thread() != nullptr && n->thread()->m_player != nullptr) return n->thread()->m_player;
  }
  return nullptr;
}

// The interactive display object of the node or its nearest ancestor that
// has one.
EventDispatcherObject* interactiveAbove(SObject* node) {
  for (SObject* n = node; n != nullptr; n = n->parent()) {
    DisplayObject* object = DisplayObject::of(n);
    if (object == nullptr) continue;
    // The class test uses the toplevel of the object being tested, not that of the node where the
    // walk began, since the two may belong to different movies.
    auto* toplevel = static_cast<PlayerToplevel*>(object->toplevel());
    if (toplevel->isPlayerClassInstance(object->toAtom(), EventDispatcherObject::kInteractiveObjectClass))
      return object;
  }
  return nullptr;
}

}  // namespace

// The root covers the bytes of m_detached itself, so the collector finds the list's storage from
// here. The entries are weak references, so being listed does not keep a node alive.
DisplayApiServices::DisplayApiServices(PlayerDudCore* core)
    : m_core(core), m_detached(core->getGC()), m_detachedRoot(core->getGC(), &m_detached, sizeof(m_detached)) {}

// The core gets its services even without a player; the other hooks need one. A movie list or
// event service of another type fails its dynamic_cast and simply goes without the hook. Whatever
// is set here must be taken back in uninstall.
void DisplayApiServices::install(CorePlayer* player) {
  m_core->setDisplayServices(this);
  if (player == nullptr) return;
  player->m_displayObjectHooks = this;
  player->m_placedBitmapServices = this;
  if (auto* movies = dynamic_cast<CorePlayerMovies*>(player->movies())) movies->setLoaderHooks(this);
  if (auto* events = dynamic_cast<EventApiServices*>(&m_core->apiServices())) events->setUncaughtErrorRelays(this);
}

// The order matters: GPU copies go first, while their display context can still exist, and
// detached nodes are destroyed before the hooks are cleared, so that calls such as nodeDestroyed
// and forgetSObject can still arrive here. A hook is cleared just when it still points to this
// object, so services installed later by someone else keep theirs.
void DisplayApiServices::uninstall(CorePlayer* player) {
  m_bitmapSurfaceHost.releaseGpuCopies();
  releaseDetachedNodes();
  if (&m_core->displayServices() == this) m_core->setDisplayServices(nullptr);
  if (player != nullptr && player->m_displayObjectHooks == this) player->m_displayObjectHooks = nullptr;
  if (player != nullptr && player->m_placedBitmapServices == this) player->m_placedBitmapServices = nullptr;
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  if (movies != nullptr && movies->loaderHooks() == this) movies->setLoaderHooks(nullptr);
  auto* events = dynamic_cast<EventApiServices*>(&m_core->apiServices());
  if (events != nullptr && events->uncaughtErrorRelays() == this) events->setUncaughtErrorRelays(nullptr);
}

namespace {

// The cast is unchecked: m_loader must have been stored as a LoadedContentOwner. A movie without a
// loader gives null, so callers that use the result directly need a movie known to have one.
LoadedContentOwner* loaderOfMovie(const ScriptPlayer& movie) {
  return const_cast<LoadedContentOwner*>(static_cast<const LoadedContentOwner*>(movie.m_loader));
}

}  // namespace

// Answers null for the root movie's context, which is compared first, as well as for a null
// context and for one that no loaded movie uses.
ScriptObject* DisplayApiServices::loaderInfoOfContext(ScriptSecurityContext* context) {
  CorePlayer* player = m_core->corePlayer();
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  if (movies == nullptr || context == nullptr || movies->rootPlayer().m_securityContext == context) return nullptr;
  const auto& loaded = movies->loaderMovies();
  // The list is walked from its end, so when several movies share a context the one added last
  // wins. A matching movie whose loader is gone is passed over and the search continues.
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    const ScriptPlayer& movie = **it;
    if (movie.m_securityContext == context && movie.m_loader != nullptr)
      return loaderOfMovie(movie)->loadedContentInfo();
  }
  return nullptr;
}

ScriptObject* DisplayApiServices::loaderOf(ScriptObject* loaderInfo) {
  auto* info = dynamic_cast<LoadedContentInfo*>(loaderInfo);
  return info != nullptr ? info->contentLoader() : nullptr;
}

// Finds the info of the content that the loader itself sits in. A loader without a node, or one
// outside loaded content, gives null.
ScriptObject* DisplayApiServices::enclosingLoaderInfo(ScriptObject* loader) {
  auto* object = dynamic_cast<DisplayObject*>(loader);
  SObject* node = object != nullptr ? object->node() : nullptr;
  // The walk starts at the parent, so the loader's own node is not considered. Main timeline roots
  // of movies without a loader are passed and the walk goes on upward.
  for (SObject* above = node != nullptr ? node->parent() : nullptr; above != nullptr; above = above->parent()) {
    auto* movie = dynamic_cast<ScriptPlayer*>(movieOfMainTimelineRoot(above));
    if (movie != nullptr && movie->m_loader != nullptr) return loaderOfMovie(*movie)->loadedContentInfo();
  }
  return nullptr;
}

// A relay is either a loader info, which supplies the context of its content, or a display object,
// which supplies its own. Other objects and null give null.
ScriptSecurityContext* DisplayApiServices::securityContextOf(ScriptObject* relay) {
  if (auto* info = dynamic_cast<LoadedContentInfo*>(relay)) return info->relayContext();
  auto* object = dynamic_cast<DisplayObject*>(relay);
  return object != nullptr ? object->securityContext() : nullptr;
}

// Both ends of a load can act as relay: the info and the loader that owns the content each have
// their own dispatcher for uncaught errors.
EventDispatcherObject* DisplayApiServices::uncaughtErrorEventsOf(ScriptObject* relay) {
  if (auto* info = dynamic_cast<LoadedContentInfo*>(relay)) return info->relayUncaughtErrorEvents();
  auto* owner = dynamic_cast<LoadedContentOwner*>(relay);
  return owner != nullptr ? owner->relayUncaughtErrorEvents() : nullptr;
}

// The movie must still have its loader, because the owner is used without a test. The same holds
// for loaderMovieDropped.
void DisplayApiServices::loaderError(ScriptPlayer& movie, std::int32_t errorId) {
  loaderOfMovie(movie)->loadedContentError(errorId, movie.urlText(false));
}

void DisplayApiServices::loaderMovieDropped(ScriptPlayer& movie) { loaderOfMovie(movie)->contentMovieDropped(movie); }

// The script objects of the display API are handed to the movies as
// opaque pointers to their ScriptObject part.
const void* DisplayApiServices::scriptDisplayObjectOf(SObject* node) const {
  // The conversion to ScriptObject comes before the pointer turns into const void. The readers
  // below cast back to ScriptObject, and with several base classes a pointer to another part of
  // the object could hold a different address.
  return static_cast<ScriptObject*>(DisplayObject::of(node));
}

const void* DisplayApiServices::parentScriptDisplayObjectOf(SObject* node) const {
  return node->parent() != nullptr ? scriptDisplayObjectOf(node->parent()) : nullptr;
}

bool DisplayApiServices::isStageScriptObject(const void* object) const {
  // The pointer must be null or come from scriptDisplayObjectOf; the dynamic_cast starts from the
  // ScriptObject part stored there. Null answers false.
  return dynamic_cast<const StageObject*>(static_cast<const ScriptObject*>(object)) != nullptr;
}

bool DisplayApiServices::scriptObjectOwnedBy(const void* object, const ScriptPlayer& movie) const {
  const auto* display = dynamic_cast<const DisplayObject*>(static_cast<const ScriptObject*>(object));
  // Ownership means that the nearest timeline at or above the object's node belongs to the movie.
  // An object without a node has no such timeline and is owned by no movie.
  return display != nullptr && movieAbove(const_cast<DisplayObject*>(display)->node()) == &movie;
}

// Gives a loaded movie its script content object, then reports it to the loader info and advances
// the load. The movie must have a loader on entry; without a usable info or a root node nothing
// happens.
void DisplayApiServices::olderModelMovieInit(ScriptPlayer& movie) {
  constexpr std::uint32_t kDud1MovieClass = 387;
  auto* info = dynamic_cast<LoadedContentInfo*>(loaderOfMovie(movie)->loadedContentInfo());
  SObject* root = movie.rootObject();
  if (info == nullptr || root == nullptr) return;
  auto* toplevel = static_cast<PlayerToplevel*>(loaderOfMovie(movie)->loadedContentInfo()->toplevel());
  // Script run below executes under the loaded movie's security context and environment rather
  // than those of whoever triggered the load. The frame on the next line is a local object, so the
  // context is in force until this method returns.
  auto* context = new (m_core->getGC()) PlayerCodeContext(&movie, movie.m_securityContext, movie.contentEnv());
  const CodeContextFrame running(m_core, context);
  static_cast<void>(tryScript(
      m_core,
      [&] {
        // A root that already has a display object keeps it, so a repeated call does not construct
        // a second one.
        ScriptObject* content = DisplayObject::of(root);
        if (content == nullptr) {
          // The root is the core's stage character just for the length of the construction. An
          // exception skips the reset two lines down, which is why the error handler resets it
          // too; otherwise a later construction would find this root still set.
          m_core->setStageCharacter(root);
          content = toplevel->constructWithFormat<"">(toplevel->playerClass(kDud1MovieClass));
          m_core->setStageCharacter(nullptr);
        }
        if (content == nullptr) return;
        info->setLoadedContent(content);
        // A listener of the placement may have ended the load.
        if (movie.m_loader != nullptr) info->advanceLoadedContent();
      },
      [&](Exception* e) {
        m_core->setStageCharacter(nullptr);
        // The error is handled as an uncaught one of the loaded movie, with its security context,
        // and does not travel back into the caller.
        m_core->handleUncaughtException(e, movie.m_securityContext, toplevel);
      }));
}

// Wraps a movie's bitmap character in a surface and returns a new ref to it, or null when the
// surface cannot be set up from the symbol. The caller receives the ref; the local hold on the
// surface is given up on both paths.
CharacterObject* DisplayApiServices::createSharedBitmapSurface(const SCharacter& bitmap) {
  auto& character = const_cast<SCharacter&>(bitmap);
  BitmapSymbol shared;
  shared.bitmap = bitmapOfCharacter(character);
  shared.decoder = &movieBitmapDecoder();
  shared.character = &character;
  shared.movie = character.player;
  auto* surface = new BitmapDataSurface(&m_bitmapSurfaceHost);
  surface->initFromSymbol(shared);
  // Validity can be judged only after initFromSymbol. A failed surface has no ref yet, so
  // releasing it here is all the cleanup there is.
  if (!surface->isValid()) {
    surface->release(nullptr);
    return nullptr;
  }
  // The record's reference is the one the surface was made with.
  auto* ref = new BitmapDataRef(surface);
  ref->linkedSymbol = &character;
  ref->attach(nullptr);
  // The release follows attach, so the surface is not let go while the ref is still being set up.
  surface->release(nullptr);
  return ref;
}

// Null when the core currently has display services of another type, for instance after uninstall.
DisplayApiServices* DisplayApiServices::of(PlayerDudCore* core) {
  return dynamic_cast<DisplayApiServices*>(&core->displayServices());
}

// Remembers a node taken out of the tree so that uninstall can destroy it if nothing has put it
// back by then. Null is ignored and duplicates are accepted, since pruning removes them.
void DisplayApiServices::noteDetachedNode(SObject* node) {
  if (node == nullptr) return;
  if (m_detached.length() >= m_pruneAt) {
    pruneDetachedNodes();
    // Doubling the threshold keeps the cost of pruning in proportion to the number of nodes noted.
    // If 300 entries survive, the next prune comes at 600, or at kFirstPrune if that is larger; a
    // fixed limit would rescan a long list on each call.
    m_pruneAt = std::max(kFirstPrune, 2 * m_detached.length());
  }
  m_detached.add(m_core->getGC()->getWeakRef(node));
}

void DisplayApiServices::pruneDetachedNodes() {
  // A node has one weak reference: a node removed many times is kept once.
  std::unordered_set<Vxgc::GCWeakRef*> seen;
  // The list is compacted in place. kept cannot exceed i, so no entry is overwritten before it is
  // read. For example, the entries A, a dead node, A, B become A, B with kept at 2, and the tail
  // is then cut off.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < m_detached.length(); ++i) {
    Vxgc::GCWeakRef* ref = m_detached.get(i);
    auto* node = ref->get<SObject>();
    // Three kinds of entry go: nodes already collected, nodes that have a parent again, and
    // repeats. A node that is reattached and later removed has to be noted anew.
    if (node == nullptr || node->parent() != nullptr || !seen.insert(ref).second) continue;
    m_detached.set(kept++, ref);
  }
  while (m_detached.length() > kept) m_detached.removeLast();
}

void DisplayApiServices::releaseDetachedNodes() {
  pruneDetachedNodes();
  // Destroying a node may free others noted after it (its children).
  while (m_detached.length() > 0) {
    // The weak reference is read afresh on each pass, so a node freed by an earlier destroy shows
    // up as null. The entry is removed before the node is destroyed, and the length is tested
    // again each time, so nodes noted meanwhile are handled too.
    auto* node = m_detached.get(m_detached.length() - 1)->get<SObject>();
    m_detached.removeLast();
    // A node that has gained a parent since pruning, or that belongs to a display list, is still
    // in use and is left alone.
    if (node == nullptr || node->parent() != nullptr || node->getDisplayList() != nullptr) continue;
    // Children are taken off first, so that they are no longer attached to the node when it is
    // destroyed.
    node->removeAllChildren();
    node->destroy();
  }
}

// Stops buttons that contain themselves from being built without end. If a state of button A holds
// B and a state of B holds A, the second request for A is refused; the size limit covers long
// chains of different buttons. On true the button stays on the list while it is being built; on
// false nothing was added and there is nothing to undo.
bool DisplayApiServices::enterButtonBuild(const SCharacter* button) {
  if (m_buttonsBuilding.size() >= std::size_t(SimpleButtonObject::kMaxNestedStateBuilds)) return false;
  if (std::find(m_buttonsBuilding.begin(), m_buttonsBuilding.end(), button) != m_buttonsBuilding.end()) return false;
  m_buttonsBuilding.push_back(button);
  return true;
}

// ---- PlayerDisplayServices ----

ScriptObject* DisplayApiServices::stageOf(CoreDisplayList& displayList) {
  auto* list = dynamic_cast<DisplayList*>(&displayList);
  DisplayObject* root = list != nullptr ? DisplayObject::of(list->root()) : nullptr;
  // Null unless the list is a DisplayList whose root node has a display object that is the stage.
  return root != nullptr && root->isStage() ? root : nullptr;
}

void DisplayApiServices::collectWindowStages(ScriptObjectCollection& out) {
  if (ScriptObject* stage = m_core->getStage()) out.add(stage);
}

bool DisplayApiServices::isOnStage(ScriptObject* displayObject) {
  // The cast is unchecked here and in the methods that follow: the script object must be a display
  // object or null.
  return displayObject != nullptr && static_cast<DisplayObject*>(displayObject)->get_stage() != nullptr;
}

std::uint32_t DisplayApiServices::displayObjectFlags(ScriptObject* displayObject) {
  return displayObject != nullptr ? static_cast<DisplayObject*>(displayObject)->flags() : 0;
}

bool DisplayApiServices::hasFrameScriptForCurrentFrame(ScriptObject* displayObject) {
  return displayObject != nullptr && static_cast<DisplayObject*>(displayObject)->hasFrameScriptForCurrentFrame();
}

// The frame is the current one of the object's own timeline.
void DisplayApiServices::runFrameScript(ScriptObject* displayObject) {
  if (displayObject == nullptr) return;
  auto* object = static_cast<DisplayObject*>(displayObject);
  SObject* node = object->node();
  ScriptThread* timeline = node != nullptr ? node->thread() : nullptr;
  // thread() alone is not enough, as the timeline may have another node as its root. Without this
  // test the object could run a script for a frame number that belongs to another timeline.
  if (timeline == nullptr || timeline->rootObject() != node) return;
  object->runFrameScript(timeline->m_currentFrame);
}

void DisplayApiServices::applyPendingGotoFrame(ScriptObject* displayObject) {
  if (displayObject != nullptr) static_cast<DisplayObject*>(displayObject)->applyPendingGotoFrame();
}

// Null is accepted here and in the child and sibling lookups below, so a tree walk can chain them
// without testing each step.
SObject* DisplayApiServices::parentOf(SObject* node) { return node != nullptr ? node->parent() : nullptr; }

SObject* DisplayApiServices::firstChildOf(SObject* node) { return node != nullptr ? node->firstChild() : nullptr; }

SObject* DisplayApiServices::nextSiblingOf(SObject* node) { return node != nullptr ? node->nextSibling() : nullptr; }

ScriptObject* DisplayApiServices::displayObjectOf(SObject* node) { return DisplayObject::of(node); }

SCharacter* DisplayApiServices::characterOf(SObject* node) { return node != nullptr ? node->m_character : nullptr; }

std::int32_t DisplayApiServices::characterTypeOf(SObject* node) {
  // The type counts only together with a character. Without one the answer is -1, whatever
  // m_characterType holds.
  return node != nullptr && node->m_character != nullptr ? node->m_characterType : -1;
}

String* DisplayApiServices::instanceNameOf(SObject* node) {
  if (node == nullptr) return nullptr;
  // A name can be stored as a plain or an interned string; a name atom of another kind means that
  // the node has no name. The String returned is newly made, so code that needs an interned key
  // must intern it first, as clearTimelineReference does.
  const std::uint32_t kind = node->name().kind();
  if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) return nullptr;
  return m_core->newStringFromRep(node->name().stringRep());
}

std::uint32_t DisplayApiServices::nodeFlags(SObject* node) { return node != nullptr ? node->m_flags : 0; }

void DisplayApiServices::setNodeFlags(SObject* node, std::uint32_t flags) {
  // The whole word is replaced. To change one bit, start from the value of nodeFlags, or the other
  // flags are lost.
  if (node != nullptr) node->m_flags = flags;
}

PlayerToplevel* DisplayApiServices::toplevelOf(SObject* node) {
  ScriptPlayer* movie = movieAbove(node);
  if (movie == nullptr) return nullptr;
  ScriptMovie* owner = movie->scriptOwner();
  // The movie's own toplevel takes precedence; the one of its script domain is the fallback. Null
  // means that no movie is above the node or that the movie has neither.
  if (PlayerToplevel* listed = owner->scriptToplevel()) return listed;
  ScriptDomain* domain = owner->scriptDomain();
  return domain != nullptr ? domain->toplevel() : nullptr;
}

ScriptMovie* DisplayApiServices::owningMovieOf(SObject* node) {
  ScriptPlayer* movie = movieAbove(node);
  return movie != nullptr ? movie->scriptOwner() : nullptr;
}

// The node must be the root of its timeline, and that timeline must be the movie's main one.
// Nested clips fail the second condition, and nodes that merely sit on the main timeline fail the
// first.
ScriptMovie* DisplayApiServices::movieOfMainTimelineRoot(SObject* node) {
  if (node == nullptr || node->thread() == nullptr || !node->thread()->isMovieTimeline()) return nullptr;
  return node->thread()->rootObject() == node ? node->thread()->m_player : nullptr;
}

ScriptObject* DisplayApiServices::movieLoaderInfo(ScriptMovie* movie) {
  auto* player = dynamic_cast<ScriptPlayer*>(movie);
  // A movie without a loader, such as one that was not loaded by script, has no info to give.
  if (player == nullptr || player->m_loader == nullptr) return nullptr;
  return const_cast<LoadedContentOwner*>(static_cast<const LoadedContentOwner*>(player->m_loader))->loadedContentInfo();
}

bool DisplayApiServices::acceptsAsMainTimeline(ScriptMovie* movie, SObject* root) {
  auto* player = dynamic_cast<ScriptPlayer*>(movie);
  // The test on player also keeps a null movie out. Without it, null would equal the null that
  // movieOfMainTimelineRoot returns for an ordinary node, and the node would be accepted.
  return player != nullptr && root != nullptr && movieOfMainTimelineRoot(root) == movie;
}

void DisplayApiServices::advanceLoaderInfo(ScriptObject* loaderInfo) {
  if (auto* info = dynamic_cast<LoadedContentInfo*>(loaderInfo)) info->advanceLoadedContent();
}

void DisplayApiServices::setLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) {
  if (auto* info = dynamic_cast<LoadedContentInfo*>(loaderInfo)) info->setLoadedContent(content);
}

std::int32_t DisplayApiServices::contentKindOf(ScriptMovie* movie) {
  auto* player = dynamic_cast<ScriptPlayer*>(movie);
  // A null movie, or one that is not a ScriptPlayer, answers 0.
  return player != nullptr ? player->m_loadKind : 0;
}

ScriptMovie* DisplayApiServices::timelineMovieOf(SObject* node) {
  return node != nullptr && node->thread() != nullptr ? node->thread()->m_player : nullptr;
}

void DisplayApiServices::stopTimeline(SObject* node) {
  // Just the root of a timeline may stop it; otherwise a call for a child could halt the timeline
  // it is placed on.
  if (node != nullptr && node->thread() != nullptr && node->thread()->rootObject() == node)
    node->thread()->stopPlaying();
}

ScriptObject* DisplayApiServices::bitmapDataOf(ScriptObject* bitmap) {
  // The object must be a non-null BitmapObject, since neither the cast nor the call is checked.
  // surfaceOf asks the same of its BitmapDataObject.
  return static_cast<BitmapObject*>(bitmap)->get_bitmapData();
}

BitmapDataSurface* DisplayApiServices::surfaceOf(ScriptObject* bitmapData) {
  return static_cast<BitmapDataObject*>(bitmapData)->surface();
}

bool DisplayApiServices::isSurfaceValid(BitmapDataSurface* surface) { return surface->isValid(); }

// ---- DisplayObjectHooks ----

// A node the collector sweeps is swept with its display object (which
// holds it strongly): an object left unmarked by the sweep is garbage too,
// maybe finalised already, and is left alone. A node destroyed outright
// leaves a live object that must forget it.
void DisplayApiServices::forgetSObject(Vxgc::RCObject* displayObject) {
  if (displayObject == nullptr) return;
  const Vxgc::GC* gc = Vxgc::GC::getGC(displayObject);
  // Both halves are needed: outside a sweep a missing mark says nothing about whether an object is
  // alive, and during one a marked object survives and must still drop its node pointer.
  if (gc->isSweeping() && !gc->isMarked(displayObject)) return;
  displayObjectOfAny(displayObject)->forgetNode();
}

// constructDisplayObject can put a node in the core's queue. A destroyed node has to leave it, or
// the queue would later reach freed memory.
void DisplayApiServices::nodeDestroyed(SObject& object) { m_core->forgetQueuedNode(&object); }

void DisplayApiServices::dispatchEvent(Vxgc::RCObject* displayObject, const char* type, bool bubbles) {
  if (displayObject == nullptr) return;
  static_cast<void>(displayObjectOfAny(displayObject)->dispatchSimpleEvent(m_core->internConstantString(type), bubbles,
                                                                           false));
}

void DisplayApiServices::dispatchToSubtree(SObject& object, const char* type) {
  if (DisplayObject* displayObject = DisplayObject::of(&object)) {
    // This call covers the display objects below as well, so the method returns right after it;
    // going on to the children would dispatch to them twice. The loop below serves nodes without a
    // display object, and descends until it meets some that have one.
    displayObject->dispatchSimpleEventToSubtree(m_core->internConstantString(type), false, false);
    return;
  }
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling())
    dispatchToSubtree(*child, type);
}

bool DisplayApiServices::isOnStage(Vxgc::RCObject* displayObject) {
  return displayObject != nullptr && displayObjectOfAny(displayObject)->get_stage() != nullptr;
}

void DisplayApiServices::constructDisplayObject(SObject& object) { m_core->queueConstructIfScripted(&object); }

// A timeline-managed child (not marked as script-managed) with a string
// name: the parent's property of that name, when it holds a value, becomes
// null. Errors of the access are dropped.
void DisplayApiServices::clearTimelineReference(SObject& object) {
  constexpr std::uint32_t kScriptManaged = 0x80000;
  // A single bit is tested: flags of 0x80001 contain 0x80000, so the reference is left for script
  // to manage, while flags of 1 go on to the clearing.
  if (object.m_flags & kScriptManaged) return;
  String* name = instanceNameOf(&object);
  DisplayObject* parent = DisplayObject::of(object.parent());
  if (name == nullptr || parent == nullptr) return;
  auto* toplevel = static_cast<PlayerToplevel*>(parent->toplevel());
  // instanceNameOf makes a new string, so it is interned here before it serves as a property key.
  String* key = m_core->internString(name);
  static_cast<void>(tryScript(
      m_core,
      [&] {
        if (!atom::isNullOrUndefined(toplevel->getPublicProperty(parent->toAtom(), key)))
          toplevel->setPublicProperty(parent->toAtom(), key, atom::kNullObject);
      },
      [](Exception*) {}));
}

std::uint32_t DisplayApiServices::interactionFlags(SObject& object) {
  DisplayObject* displayObject = DisplayObject::of(&object);
  // A node without a script object has nothing that could switch the mouse off, so it answers with
  // both bits set. Otherwise the mask removes the unrelated bits of flags().
  if (displayObject == nullptr) return kMouseEnabled | kMouseChildren;
  return displayObject->flags() & (kMouseEnabled | kMouseChildren);
}

// A sprite's hitArea, when it has a node of its own.
SObject* DisplayApiServices::hitAreaObject(SObject& object) {
  auto* sprite = dynamic_cast<SpriteObject*>(DisplayObject::of(&object));
  SpriteObject* area = sprite != nullptr ? sprite->get_hitArea() : nullptr;
  // A hit area that is not bound to a node gives null, just like a sprite without a hit area.
  return area != nullptr ? area->node() : nullptr;
}

bool DisplayApiServices::spriteButtonMode(SObject& object) {
  DisplayObject* displayObject = DisplayObject::of(&object);
  // The cheap flag test comes first and settles most nodes. The bit alone is not enough: the
  // object must also be an instance of the sprite class of its own toplevel.
  if (displayObject == nullptr || (displayObject->flags() & DisplayObject::kButtonMode) == 0) return false;
  auto* toplevel = static_cast<PlayerToplevel*>(displayObject->toplevel());
  return toplevel->isPlayerClassInstance(displayObject->toAtom(), SpriteObject::kPlayerClassId);
}

// The button properties live on interactive display objects; other nodes
// answer the defaults.
bool DisplayApiServices::isEnabled(SObject& object) {
  auto* interactive = dynamic_cast<InteractiveObject*>(DisplayObject::of(&object));
  return interactive == nullptr || interactive->getButtonProperty(InteractiveObject::kEnabled, true);
}

bool DisplayApiServices::tracksAsMenu(SObject& object) {
  DisplayObject* displayObject = DisplayObject::of(&object);
  // The sources are asked in a fixed order: the base class for nodes without a display object,
  // then the simple button's own property, then the interactive object's button property, and last
  // the button character's definition.
  if (displayObject == nullptr) return DisplayObjectHooks::tracksAsMenu(object);
  if (auto* button = dynamic_cast<SimpleButtonObject*>(displayObject)) return button->get_trackAsMenu();
  if (auto* interactive = dynamic_cast<InteractiveObject*>(displayObject))
    return interactive->getButtonProperty(InteractiveObject::kTrackAsMenu, false);
  // The button part of typeData has meaning for button characters alone, so the type and the
  // character pointer are tested before it is read.
  return object.m_characterType == kCharButton && object.m_character != nullptr &&
         object.m_character->typeData.button.trackAsMenu != 0;
}

void DisplayApiServices::showButtonState(SObject& object, std::int32_t state) {
  if (auto* button = dynamic_cast<SimpleButtonObject*>(DisplayObject::of(&object))) button->showState(state);
}

bool DisplayApiServices::isSimpleButton(SObject& object) {
  return dynamic_cast<SimpleButtonObject*>(DisplayObject::of(&object)) != nullptr;
}

// State 4 of the display list's numbering is the hit-test state.
SObject* DisplayApiServices::buttonStateObject(SObject& button, std::int32_t state) {
  auto* object = dynamic_cast<SimpleButtonObject*>(DisplayObject::of(&button));
  if (object == nullptr) return nullptr;
  // State 4 is passed on as 5, and other numbers go through unchanged, so 2 stays 2. A state with
  // no object gives null.
  DisplayObject* shown = object->stateObject(state == 4 ? 5 : state);
  return shown != nullptr ? shown->node() : nullptr;
}

// ---- input of script display objects ----

String* DisplayApiServices::inputEventType(InputEvent type) {
  return m_core->internConstantString(inputEventName(type));
}

// The hit test found the deepest node under the point; a shape or a node
// without a display object passes the mouse to the interactive object
// above it.
SObject* DisplayApiServices::mouseTargetOf(SObject& hit) {
  EventDispatcherObject* target = interactiveAbove(&hit);
  // The cast back is sound because interactiveAbove finds its targets as display objects. The node
  // returned may be an ancestor of the one that was hit, and null means that nothing on the way up
  // takes the mouse.
  return target != nullptr ? static_cast<DisplayObject*>(target)->node() : nullptr;
}

bool DisplayApiServices::dispatchMouseEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles,
                                            bool cancelable, std::int32_t x, std::int32_t y, Vxgc::RCObject* related,
                                            std::int32_t clickCount) {
  if (displayObject == nullptr) return false;
  return displayObjectOfAny(displayObject)
      ->dispatchMouseEvent(inputEventType(type), bubbles, cancelable, double(x), double(y),
                           related != nullptr ? displayObjectOfAny(related) : nullptr, 0, clickCount);
}

bool DisplayApiServices::doubleClickEnabled(Vxgc::RCObject* displayObject) {
  return displayObject != nullptr && displayObjectOfAny(displayObject)->isDoubleClickEnabled();
}

bool DisplayApiServices::dispatchKeyboardEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles,
                                               bool cancelable, std::int32_t charCode, std::int32_t keyCode,
                                               std::int32_t keyLocation, bool* dispatched) {
  // On this early exit *dispatched is not written, so the caller must set it beforehand. The touch
  // and gesture versions behave the same way.
  if (displayObject == nullptr) return false;
  return displayObjectOfAny(displayObject)
      ->dispatchKeyboardEvent(inputEventType(type), bubbles, cancelable, charCode, keyCode, keyLocation, dispatched);
}

bool DisplayApiServices::dispatchFocusEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles,
                                            bool cancelable, Vxgc::RCObject* related, std::int32_t keyCode) {
  if (displayObject == nullptr) return false;
  return displayObjectOfAny(displayObject)
      ->dispatchFocusEvent(inputEventType(type), bubbles, cancelable,
                           related != nullptr ? displayObjectOfAny(related) : nullptr, keyCode, nullptr);
}

bool DisplayApiServices::dispatchCommandEvent(Vxgc::RCObject* displayObject, InputEvent type) {
  if (displayObject == nullptr) return false;
  // Command events both bubble and can be cancelled, unlike the plain events sent by
  // dispatchEvent, which cannot be cancelled.
  return displayObjectOfAny(displayObject)->dispatchSimpleEvent(inputEventType(type), true, true);
}

bool DisplayApiServices::dispatchTextInput(Vxgc::RCObject* displayObject, std::uint32_t character,
                                           const SpraxKey& key) {
  auto* interactive = dynamic_cast<InteractiveObject*>(displayObjectOfAny(displayObject));
  if (interactive == nullptr) return false;
  // The character is sent as a single UTF-16 unit, so 0x41 arrives as the one-letter string A. The
  // key goes along with it, whereas dispatchTextInputText passes null because its text has no
  // single key behind it.
  const auto unit = char16_t(character);
  return interactive->dispatchTextInput(m_core->newStringUTF16(&unit, 1), &key);
}

bool DisplayApiServices::dispatchTextInputText(Vxgc::RCObject* displayObject, const char16_t* text,
                                               std::int32_t length) {
  auto* interactive = dynamic_cast<InteractiveObject*>(displayObjectOfAny(displayObject));
  if (interactive == nullptr || text == nullptr) return false;
  // A negative length is raised to 0 and gives an empty string, so -1 is treated like 0. Link
  // events and composed text use the same guard.
  return interactive->dispatchTextInput(m_core->newStringUTF16(text, std::max(length, 0)), nullptr);
}

void DisplayApiServices::dispatchLinkEvent(Vxgc::RCObject* displayObject, const char16_t* text,
                                           std::int32_t length) {
  if (displayObject == nullptr || text == nullptr) return;
  // The link event bubbles but cannot be cancelled, and its result is dropped.
  static_cast<void>(displayObjectOfAny(displayObject)
                        ->dispatchTextEvent(m_core->internConstantString("link"), true, false,
                                            m_core->newStringUTF16(text, std::max(length, 0)), nullptr));
}

void DisplayApiServices::dispatchTextFieldChange(Vxgc::RCObject* displayObject) {
  if (displayObject == nullptr) return;
  // A TextField announces its own change (not bubbling).
  if (TextFieldScript* field = textFieldScriptOf(displayObject)) {
    field->dispatchChangeEvent();
    return;
  }
  static_cast<void>(displayObjectOfAny(displayObject)->dispatchSimpleEvent(m_core->internConstantString("change"),
                                                                           true, false));
}

// The composed text goes to the input-method client of the interactive
// object; other display objects take none.
void DisplayApiServices::imeConfirmComposition(Vxgc::RCObject* displayObject, const char16_t* text,
                                               std::int32_t length, bool confirm) {
  auto* interactive = dynamic_cast<InteractiveObject*>(displayObjectOfAny(displayObject));
  if (interactive == nullptr) return;
  // confirm is handed on unchanged; the interactive object decides what becomes of the text.
  interactive->imeConfirmComposition(m_core->newStringUTF16(text, std::max(length, 0)), confirm);
}

bool DisplayApiServices::dispatchTouchEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles,
                                            Vxgc::RCObject* related, const TouchEventData& touch, bool* dispatched) {
  if (displayObject == nullptr) return false;
  return displayObjectOfAny(displayObject)
      ->dispatchTouchEvent(inputEventType(type), bubbles, false, touch,
                           related != nullptr ? displayObjectOfAny(related) : nullptr, dispatched);
}

bool DisplayApiServices::dispatchOrientationEvent(Vxgc::RCObject* stage, bool changing, const char* before,
                                                  const char* after) {
  if (stage == nullptr || before == nullptr || after == nullptr) return false;
  // changing selects the event and also whether it can be cancelled. True sends
  // orientationChanging, which listeners can cancel; false sends orientationChange, which they
  // cannot. Neither bubbles.
  return displayObjectOfAny(stage)->dispatchStageOrientationEvent(
      m_core->internConstantString(changing ? "orientationChanging" : "orientationChange"), false, changing,
      m_core->internConstantString(before), m_core->internConstantString(after));
}

bool DisplayApiServices::dispatchGestureEvent(Vxgc::RCObject* displayObject, const GestureEventData& gesture,
                                              bool* dispatched) {
  if (displayObject == nullptr || gesture.type == nullptr) return false;
  return displayObjectOfAny(displayObject)->dispatchGestureEvent(gesture.type, true, false, gesture, dispatched);
}

Vxgc::RCObject* DisplayApiServices::stageOf(Vxgc::RCObject* displayObject) {
  return displayObject != nullptr ? displayObjectOfAny(displayObject)->get_stage() : nullptr;
}

bool DisplayApiServices::booleanProperty(SObject& object, const char* name, bool fallback) {
  DisplayObject* displayObject = DisplayObject::of(&object);
  // Without a display object the base class answers. With one, tabEnabled on an interactive object
  // is the single property looked up, and other names return the fallback. The name is compared by
  // its characters, not by its address.
  if (displayObject == nullptr) return DisplayObjectHooks::booleanProperty(object, name, fallback);
  auto* interactive = dynamic_cast<InteractiveObject*>(displayObject);
  if (interactive == nullptr || std::string_view(name) != "tabEnabled") return fallback;
  return interactive->getButtonProperty(InteractiveObject::kTabEnabled, fallback);
}

void DisplayApiServices::addListenerTypeCounts(Vxgc::RCObject* displayObject, std::int32_t& touches,
                                               std::int32_t& gestures) {
  DisplayObject* object = displayObjectOfAny(displayObject);
  // The counts are added to what the caller passes in, so totals can be gathered over several
  // objects. The caller must set both to a starting value, and the display object must not be
  // null.
  touches += object->countTouchListenerTypes();
  gestures += object->countGestureListenerTypes();
}

}  // namespace zemplar
