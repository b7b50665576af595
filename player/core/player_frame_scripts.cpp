// player/core/player_frame_scripts.cpp: timeline children that need script
// display objects and frames whose scripts must run are queued while the
// timelines move and worked off together by the "[execute-queued]" step, in
// the order of the display tree (a parent before its children, siblings in
// order), whatever order they were queued in. The tree, its nodes and their
// display objects are the display layer's (PlayerDisplayServices); this file
// keeps the queues and their order.
#include <cassert>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/script_movie.h"
#include "player/core/script_try.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

using Display = PlayerDisplayServices;

constexpr std::uint32_t kAddedName = 2;
constexpr std::uint32_t kAddedToStageName = 3;
constexpr std::uint32_t kMovieClipClass = 417;
// Character types of sprites whose timeline stops under a class that is no
// MovieClip (a root clip, 98, keeps playing).
constexpr std::int32_t kSpriteType = 6;
constexpr std::int32_t kScriptSpriteType = 97;

// Content kinds of image content: a loaded image's root shows its bitmap.
bool isImageContent(std::int32_t kind) { return kind == 2 || kind == 16 || kind == 32; }
constexpr std::int32_t kBitmapImageType = 12;

// The batch root of a queued node: itself when it is a batch boundary, else
// its nearest ancestor that is one, else its topmost ancestor.
SObject* batchRootOf(Display& display, SObject* node) {
  SObject* top = node;
  for (SObject* n = node; n != nullptr; n = display.parentOf(n)) {
    if ((display.nodeFlags(n) & Display::kNodeBatchBoundary) != 0) return n;
    top = n;
  }
  return top;
}

// Appends the queued nodes of the subtree in pre-order (node, then each
// child's subtree in sibling order), clearing their mark. Iterative: trees
// can be deeper than the machine stack allows recursion for.
void collectQueued(Display& display, SObject* root, List<SObject*>& out) {
  std::vector<SObject*> pending{root};
  std::vector<SObject*> children;
  while (!pending.empty()) {
    SObject* node = pending.back();
    pending.pop_back();
    const std::uint32_t flags = display.nodeFlags(node);
    if ((flags & Display::kNodeQueued) != 0) {
      display.setNodeFlags(node, flags & ~Display::kNodeQueued);
      out.add(node);
    }
    children.clear();
    for (SObject* child = display.firstChildOf(node); child != nullptr; child = display.nextSiblingOf(child))
      children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

using EntryCounts = std::unordered_map<SObject*, std::uint32_t>;

void addEntry(List<SObject*, LIST_GCObjects>& queue, EntryCounts& counts, SObject* node) {
  queue.add(node);
  ++counts[node];
}

// A queue entry naming the node left its queue.
void entryLeft(EntryCounts& counts, SObject* node) {
  if (node == nullptr) return;
  const auto it = counts.find(node);
  assert(it != counts.end() && it->second > 0);
  if (it != counts.end() && --it->second == 0) counts.erase(it);
}

// Removes the entries [start, end) of a queue, moving the later ones down.
void removeQueueEntries(List<SObject*, LIST_GCObjects>& queue, EntryCounts& counts, std::uint32_t start,
                        std::uint32_t end) {
  for (std::uint32_t i = start; i < end; ++i) entryLeft(counts, queue.get(i));
  const std::uint32_t length = queue.length();
  for (std::uint32_t from = end, to = start; from < length; ++from, ++to) queue.set(to, queue.get(from));
  for (std::uint32_t i = start; i < end; ++i) queue.removeLast();
}

// One run's share of a queue: the entries no run in progress owns when it
// starts. They stay in the queue while the run works them off, and leave it
// when the run ends; entries queued meanwhile stay for the next run. Runs
// nest: an inner run's share lies behind the outer one's and is gone before
// the outer run goes on.
class QueueShare {
 public:
  QueueShare(List<SObject*, LIST_GCObjects>& queue, EntryCounts& counts, std::uint32_t& claimed)
      : m_queue(queue), m_counts(counts), m_claimed(claimed), m_start(claimed), m_end(queue.length()) {
    claimed = m_end;
  }
  ~QueueShare() {
    removeQueueEntries(m_queue, m_counts, m_start, m_end);
    m_claimed = m_start;
  }
  QueueShare(const QueueShare&) = delete;
  QueueShare& operator=(const QueueShare&) = delete;

  [[nodiscard]] std::uint32_t start() const { return m_start; }
  [[nodiscard]] std::uint32_t end() const { return m_end; }

 private:
  List<SObject*, LIST_GCObjects>& m_queue;
  EntryCounts& m_counts;
  std::uint32_t& m_claimed;
  std::uint32_t m_start;
  std::uint32_t m_end;
};

}  // namespace

std::int32_t PlayerDudCore::defaultClassOfCharacterType(std::int32_t type) {
  switch (type) {
    case 0: return 390;   // Shape
    case 2: return 406;   // SimpleButton
    case 4: return 391;   // StaticText
    case 6:
    case 97:
    case 98: return 417;  // MovieClip
    case 7: return 389;   // MorphShape
    case 9: return 407;   // TextField
    case 10: return 392;  // Video
    case 12: return 388;  // Bitmap
    default: return -1;
  }
}

// ---- queueing ----

void PlayerDudCore::queueConstruct(SObject* node) { addEntry(m_constructQueue, m_queueEntryCounts, node); }

void PlayerDudCore::queueConstructIfScripted(SObject* node) {
  SObject* parent = m_displayServices->parentOf(node);
  ScriptObject* parentObject = parent != nullptr ? m_displayServices->displayObjectOf(parent) : nullptr;
  if (parentObject == nullptr) return;
  if ((m_displayServices->displayObjectFlags(parentObject) & Display::kScriptsTimelineChildren) == 0) return;
  addEntry(m_constructQueue, m_queueEntryCounts, node);
}

void PlayerDudCore::queueFrameScript(SObject* node) { addEntry(m_scriptQueue, m_queueEntryCounts, node); }

void PlayerDudCore::forgetQueuedNode(SObject* node) {
  if (!m_queueEntryCounts.contains(node)) return;
  for (auto* queue : {&m_constructQueue, &m_scriptQueue, &m_queuedRoots}) {
    for (std::uint32_t i = 0; i < queue->length(); ++i) {
      if (queue->get(i) == node) queue->set(i, nullptr);
    }
  }
  m_queueEntryCounts.erase(node);
}

// ---- the run ----

void PlayerDudCore::executeQueued() {
  const SamplerLabelScope record(this, "[execute-queued]");
  if (m_verifyFailure) return;
  const CorePlayer* player = corePlayer();
  if (debugger() != nullptr && player != nullptr && player->m_paused) return;
  const std::uint32_t rootsStart = m_queuedRoots.length();
  processQueue(m_constructQueue, m_constructClaimed, false);
  ScriptObjectCollection stages(getGC());
  m_displayServices->collectWindowStages(stages);
  for (std::uint32_t i = 0; i < stages.length(); ++i) frameConstructedEvent(stages.get(i));
  processQueue(m_scriptQueue, m_scriptClaimed, true);
  for (std::uint32_t i = 0; i < stages.length(); ++i) exitFrameEvent(stages.get(i));
  // A nested run finishes and drops its own roots before this one goes on.
  for (std::uint32_t i = rootsStart; i < m_queuedRoots.length(); ++i) {
    if (SObject* root = m_queuedRoots.get(i)) finishRoot(root);
  }
  while (m_queuedRoots.length() > rootsStart) {
    entryLeft(m_queueEntryCounts, m_queuedRoots.get(m_queuedRoots.length() - 1));
    m_queuedRoots.removeLast();
  }
}

void PlayerDudCore::processQueue(List<SObject*, LIST_GCObjects>& queue, std::uint32_t& claimed, bool scripts) {
  if (queue.length() <= claimed) return;
  Display& display = *m_displayServices;
  // Mark this run's entries and find their batch roots (each once, in the
  // order they are first met). No script runs until the share is reordered.
  const std::uint32_t first = claimed;
  List<SObject*> batchRoots;
  std::unordered_set<SObject*> knownRoots;
  for (std::uint32_t i = first; i < queue.length(); ++i) {
    SObject* node = queue.get(i);
    if (node == nullptr) continue;
    if (scripts) {
      ScriptObject* object = display.displayObjectOf(node);
      if (object == nullptr || !display.hasFrameScriptForCurrentFrame(object)) continue;
    }
    display.setNodeFlags(node, display.nodeFlags(node) | Display::kNodeQueued);
    SObject* root = batchRootOf(display, node);
    if (knownRoots.insert(root).second) batchRoots.add(root);
  }
  // The share becomes the marked nodes in tree order.
  List<SObject*> ordered;
  for (std::uint32_t i = 0; i < batchRoots.length(); ++i) collectQueued(display, batchRoots.get(i), ordered);
  while (queue.length() > first) {
    entryLeft(m_queueEntryCounts, queue.get(queue.length() - 1));
    queue.removeLast();
  }
  for (std::uint32_t i = 0; i < ordered.length(); ++i) addEntry(queue, m_queueEntryCounts, ordered.get(i));

  const QueueShare share(queue, m_queueEntryCounts, claimed);
  for (std::uint32_t i = share.start(); i < share.end(); ++i) {
    SObject* node = queue.get(i);
    if (node == nullptr) continue;  // gone since it was queued
    if (!scripts) {
      constructTimelineObject(node);
      // The constructor may have removed the node itself.
      if (queue.get(i) != nullptr)
        display.setNodeFlags(node, display.nodeFlags(node) & ~Display::kNodeConstructPending);
      continue;
    }
    ScriptObject* object = display.displayObjectOf(node);
    if (object != nullptr) {
      PlayerToplevel* toplevel = display.toplevelOf(node);
      static_cast<void>(tryScript(
          this,
          [&] {
            display.runFrameScript(object);
            display.applyPendingGotoFrame(object);
          },
          [&](Exception* e) { handleUncaughtException(e, nullptr, toplevel); }));
    }
    // Children the script placed get their display objects before the next
    // frame script runs.
    constructPlacedChildren();
  }
}

void PlayerDudCore::constructPlacedChildren() {
  if (m_constructQueue.length() <= m_constructClaimed) return;
  const QueueShare placed(m_constructQueue, m_queueEntryCounts, m_constructClaimed);
  for (std::uint32_t k = placed.start(); k < placed.end(); ++k) {
    if (SObject* node = m_constructQueue.get(k)) constructTimelineObject(node);
  }
}

void PlayerDudCore::constructTimelineObject(SObject* node) {
  Display& display = *m_displayServices;
  PlayerToplevel* toplevel = display.toplevelOf(node);
  static_cast<void>(tryScript(
      this,
      [&] {
        if (display.displayObjectOf(node) != nullptr) return;
        ScriptObject* made = createDisplayObjectFor(node, true);
        if (made == nullptr) return;
        if (ScriptMovie* movie = display.movieOfMainTimelineRoot(node)) {
          addEntry(m_queuedRoots, m_queueEntryCounts, node);
          if (ScriptObject* loaderInfo = display.movieLoaderInfo(movie)) {
            ScriptObject* content = made;
            SObject* first = display.firstChildOf(node);
            if (first != nullptr && display.characterTypeOf(first) == kBitmapImageType &&
                isImageContent(display.contentKindOf(movie)))
              content = display.displayObjectOf(first);
            display.setLoaderInfoContent(loaderInfo, content);
          }
        }
        if ((display.nodeFlags(node) & Display::kNodeNotNamed) != 0 || toplevel == nullptr) return;
        String* name = display.instanceNameOf(node);
        SObject* parent = display.parentOf(node);
        ScriptObject* parentObject = parent != nullptr ? display.displayObjectOf(parent) : nullptr;
        if (name != nullptr && parentObject != nullptr)
          toplevel->setPublicProperty(parentObject->toAtom(), internString(name), made->toAtom());
      },
      [&](Exception* e) { handleUncaughtException(e, nullptr, toplevel); }));
}

ScriptObject* PlayerDudCore::createDisplayObjectFor(SObject* node, bool dispatchAdded) {
  Display& display = *m_displayServices;
  SCharacter* character = display.characterOf(node);
  PlayerToplevel* toplevel = display.toplevelOf(node);
  if (character == nullptr || toplevel == nullptr) return nullptr;
  const std::int32_t type = display.characterTypeOf(node);
  ClassClosure* classObject = toplevel->findClassForSymbol(character);
  if (classObject == nullptr) {
    const std::int32_t id = defaultClassOfCharacterType(type);
    if (id < 0) return nullptr;
    classObject = toplevel->findPlayerClass(std::uint32_t(id));
    if (classObject == nullptr) return nullptr;  // not declared in this build yet
  }
  ScriptMovie* owner = display.owningMovieOf(node);
  ScriptSecurityContext* securityContext = owner != nullptr ? owner->scriptSecurityContext() : nullptr;
  auto* context = new (getGC()) PlayerCodeContext(owner, securityContext, owner != nullptr ? owner->contentEnv() : nullptr);
  const CodeContextFrame frame(this, context);
  m_stageCharacter = node;
  ScriptObject* made = nullptr;
  const bool done = tryScript(
      this,
      [&] {
        Traits* instanceTraits = classObject->ivtable()->traits();
        if (!instanceTraits->isSubtypeOf(toplevel->resolvePlayerClass(kDisplayObjectClass)))
          throwPlayerError(toplevel->typeErrorClass(), 2022, instanceTraits->format(this));
        made = toplevel->constructWithFormat<"">(classObject);
        if (pendingInterrupt() == kInterruptTerminate) {
          m_scriptsTerminated = true;
          throwTermination(toplevel);
        }
        if (made == nullptr) return;
        if (dispatchAdded) {
          m_eventServices->dispatchSimpleEvent(made, constantString(kAddedName), true, false);
          if (display.isOnStage(made)) {
            display.updateStageState(made);
            m_eventServices->dispatchSimpleEvent(made, constantString(kAddedToStageName), false, false);
          }
        }
        if ((type == kSpriteType || type == kScriptSpriteType) &&
            !toplevel->isPlayerClassInstance(made->toAtom(), kMovieClipClass))
          display.stopTimeline(node);
      },
      [&](Exception* e) {
        m_stageCharacter = nullptr;
        made = nullptr;
        handleUncaughtException(e, securityContext, toplevel);
      });
  m_stageCharacter = nullptr;
  return done ? made : nullptr;
}

void PlayerDudCore::finishRoot(SObject* root) {
  Display& display = *m_displayServices;
  ScriptMovie* movie = display.timelineMovieOf(root);
  if (movie == nullptr) return;
  static_cast<void>(tryScript(
      this,
      [&] {
        if (ScriptObject* loaderInfo = display.movieLoaderInfo(movie)) {
          display.advanceLoaderInfo(loaderInfo);
          return;
        }
        if (!display.acceptsAsMainTimeline(movie, root)) return;
        ScriptObject* object = display.displayObjectOf(root);
        ScriptObject* loaderInfo = object != nullptr ? display.loaderInfoOf(object) : nullptr;
        if (loaderInfo != nullptr) display.advanceLoaderInfo(loaderInfo);
      },
      [&](Exception* e) { handleUncaughtException(e, movie->scriptSecurityContext(), movie->scriptToplevel()); }));
}

}  // namespace zemplar
