// platform/host/behavior_list.h: clip events and the behaviour lists of
// placed movie clips (the clip-event handlers a PlaceObject tag attaches in
// content of the older script model). The records are read in place from the
// movie's data, which must outlive the list, and every read stays within the
// block's records: a record that is cut short or runs past them flags the
// content as corrupt and ends that block.
//
// The script thread that owns a list (in the SWF player, above this layer)
// implements BehaviorListOwner: it supplies the player's action lists and
// queues the actions, and hears of corrupt content.
#pragma once
#include <cstdint>
#include <span>

// Clip event flags (the SWF ClipEventFlags), one bit per event.
enum ClipEvent : std::uint32_t {
  kClipEventLoad = 0x1,
  kClipEventEnterFrame = 0x2,
  kClipEventUnload = 0x4,
  kClipEventMouseMove = 0x8,
  kClipEventMouseDown = 0x10,
  kClipEventMouseUp = 0x20,
  kClipEventKeyDown = 0x40,
  kClipEventKeyUp = 0x80,
  kClipEventData = 0x100,
  kClipEventInitialize = 0x200,
  kClipEventPress = 0x400,
  kClipEventRelease = 0x800,
  kClipEventReleaseOutside = 0x1000,
  kClipEventRollOver = 0x2000,
  kClipEventRollOut = 0x4000,
  kClipEventDragOver = 0x8000,
  kClipEventDragOut = 0x10000,
  kClipEventKeyPress = 0x20000,
  kClipEventConstruct = 0x40000,
};
// Sent once per clip: load, enterFrame, unload, data, initialize, construct.
inline constexpr std::uint32_t kOnceOnlyClipEvents = 0x40307;
// The sixteen others of bits 3 to 21.
inline constexpr std::uint32_t kRepeatableClipEvents = 0x3BFCF8;
static_assert((kOnceOnlyClipEvents | kRepeatableClipEvents) == 0x3FFFFF);
static_assert((kOnceOnlyClipEvents & kRepeatableClipEvents) == 0);

// Whether an event counts as already delivered given the mask of delivered
// events: once-only events by their bit, repeatable events never, any other
// value (0, several bits, bits above 21) always.
[[nodiscard]] bool clipEventAlreadySent(std::uint32_t mask, std::uint32_t event);
inline void markClipEventSent(std::uint32_t& mask, std::uint32_t event) { mask |= event; }
// 0..21 for a single-bit event 0x1..0x200000, -1 for any other value.
[[nodiscard]] int clipEventBitIndex(std::uint32_t event);
// The clip event of a handler name, given the name's index in the player's
// table of 26 handler names (-1 when not found): the index when it is 0..16
// or 18, else -1.
[[nodiscard]] int clipEventIndexOfName(int nameIndex);

class BehaviorListOwner {
 public:
  virtual ~BehaviorListOwner() = default;
  virtual void flagCorruptContent() = 0;
  // The security context of the owner's script object (an identity).
  [[nodiscard]] virtual const void* ownerSecurityContext() = 0;
  // The player's action list 0..3, or null when it is missing.
  [[nodiscard]] virtual void* playerActionList(int index) = 0;
  // Queues actions (of the record, at absolutePosition in the movie) on a
  // list, for the owner, under the context.
  virtual void queueActions(void* actionList, const std::uint8_t* actions, std::int32_t absolutePosition,
                            const void* securityContext) = 0;
};

struct BehaviorBlock {
  const std::uint8_t* tagData = nullptr;
  const std::uint8_t* records = nullptr;  // the first clip action record
  std::int32_t recordsLength = 0;          // bytes, the end record included
  std::uint32_t allEventFlags = 0;         // the union the tag declares
  std::int32_t recordsPosition = 0;        // of the first record in the movie's data
  std::int32_t basePosition = 0;           // of the tag data
  BehaviorBlock* next = nullptr;

  void clear() { *this = BehaviorBlock(); }
};

class BehaviorList {
 public:
  BehaviorList() { firstBlock.clear(); }
  BehaviorList(const BehaviorList&) = delete;
  BehaviorList& operator=(const BehaviorList&) = delete;

  void setOwner(BehaviorListOwner* owner) { this->owner = owner; }

  // Reads the clip actions of a placed clip: data is the tag's clip actions
  // (from their leading 16-bit zero to the end of the tag); basePosition their
  // position in the movie; securityContext null for the owner's. Nothing
  // happens without an owner. Called once per list; a second call refills
  // the same block.
  void addClipActions(std::span<const std::uint8_t> data, std::int32_t basePosition, int version,
                      const void* securityContext);
  // The OR of every block's all-event flags.
  [[nodiscard]] std::uint32_t allEventFlags() const;
  // Queues the actions of every record that handles the event (for
  // keyPress: whose key code is the given one) on actionList, or on the
  // player's list for the event when it is null. 1 when a record handled it.
  int dispatch(std::uint32_t event, std::uint8_t keyCode, bool alternateList, void* actionList);
  // Whether a purge of a removed clip's queued actions keeps an entry: for
  // kind -1 (clip-event actions) when the address starts the actions of a
  // load or unload record; for other kinds when kind is 0 or 2.
  [[nodiscard]] bool keepsQueuedAction(const std::uint8_t* actions, int kind) const;

  [[nodiscard]] int version() const { return swfVersion; }
  [[nodiscard]] const void* securityContext() const { return context; }
  [[nodiscard]] const BehaviorBlock* firstBlockRead() const { return head; }

 private:
  BehaviorBlock* head = nullptr;
  BehaviorBlock* tail = nullptr;  // the first block ever added
  BehaviorListOwner* owner = nullptr;
  const void* context = nullptr;
  BehaviorBlock firstBlock;
  int swfVersion = 0;
};
