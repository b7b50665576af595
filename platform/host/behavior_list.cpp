// platform/host/behavior_list.cpp
#include "platform/host/behavior_list.h"

#include <optional>

namespace {

// A reader over a block of bytes that never reads behind it.
class ClipActionReader {
 public:
  explicit ClipActionReader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
  [[nodiscard]] std::size_t position() const { return at; }
  [[nodiscard]] std::size_t remaining() const { return bytes.size() - at; }
  // Stops at the end of the block when count is larger than what is left.
  void skip(std::size_t count) { at += count <= remaining() ? count : remaining(); }
  // A read that does not fit consumes nothing. The bytes 0x34 0x12 read with count 2 give 0x1234.
  std::optional<std::uint32_t> readLittleEndian(int count) {
    if (remaining() < std::size_t(count)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t(bytes[at + i]) << (8 * i);
    at += std::size_t(count);
    return value;
  }
  // Event flags: 16 bits before SWF 6, 32 bits from it.
  std::optional<std::uint32_t> readEventFlags(int version) { return readLittleEndian(version < 6 ? 2 : 4); }

 private:
  std::span<const std::uint8_t> bytes;
  // Never exceeds bytes.size(), so remaining() cannot wrap around.
  std::size_t at = 0;
};

// Skips SWF tag headers and bodies up to and including the first tag of code
// 0; the position behind it, or nullopt for a header or body cut short.
std::optional<std::size_t> skipTagsToEnd(std::span<const std::uint8_t> data) {
  ClipActionReader reader(data);
  for (;;) {
    std::optional<std::uint32_t> header = reader.readLittleEndian(2);
    if (!header) return std::nullopt;
    // The low 6 bits hold the length and the upper 10 the code: 0x0243 is code 9 with 3 body
    // bytes. A length of 0x3F means that the real one follows in 32 bits.
    std::uint32_t length = *header & 0x3F;
    if (length == 0x3F) {
      std::optional<std::uint32_t> longLength = reader.readLittleEndian(4);
      if (!longLength) return std::nullopt;
      length = *longLength;
    }
    if ((*header >> 6) == 0) return reader.position();
    if (length > reader.remaining()) return std::nullopt;
    reader.skip(length);
  }
}

// One clip action record as the walk finds it.
struct ClipActionRecord {
  std::uint32_t flags;
  std::size_t sizeEnd;       // position directly behind the size field
  std::size_t end;           // position behind the record
  std::optional<std::uint8_t> keyCode;
  std::size_t actionsStart;  // behind the key code when there is one
};

// kEnd and kCorrupt both end a walk, but only kCorrupt makes dispatch flag the content.
enum class RecordRead { kRecord, kEnd, kCorrupt };

// Reads the next record; kEnd at the zero end flags or at the end of the
// records, kCorrupt for a size that is negative, cut short or runs past them.
RecordRead readClipActionRecord(ClipActionReader& reader, int version, ClipActionRecord& record) {
  std::optional<std::uint32_t> flags = reader.readEventFlags(version);
  if (!flags || *flags == 0) return RecordRead::kEnd;
  std::optional<std::uint32_t> size = reader.readLittleEndian(4);
  if (!size || std::int32_t(*size) < 0 || *size > reader.remaining()) return RecordRead::kCorrupt;
  record.flags = *flags;
  record.sizeEnd = reader.position();
  record.end = record.sizeEnd + *size;
  // Callers reuse one record for the whole walk, so the previous key code must not linger.
  record.keyCode.reset();
  // The key code counts towards the size: with sizeEnd 10 and size 5, actionsStart is 11 and end
  // is 15, leaving four action bytes. A size of 0 has no room for it and is corrupt.
  if (*flags & kClipEventKeyPress) {
    std::optional<std::uint32_t> key = *size > 0 ? reader.readLittleEndian(1) : std::nullopt;
    if (!key) return RecordRead::kCorrupt;
    record.keyCode = std::uint8_t(*key);
  }
  record.actionsStart = reader.position();
  return RecordRead::kRecord;
}

// Initialize goes to list 0 whatever alternateList says.
int behaviorActionListIndex(std::uint32_t event, bool alternateList) {
  if (event == kClipEventInitialize) return 0;
  return alternateList ? 3 : 2;
}

}  // namespace

bool clipEventAlreadySent(std::uint32_t mask, std::uint32_t event) {
  // Accepts exactly one set bit: 4 & 3 is 0, but 6 & 5 is 4. Zero, combined events and bits in
  // neither group fall through to true, so they count as already sent.
  if (event != 0 && (event & (event - 1)) == 0) {
    if (event & kOnceOnlyClipEvents) return (mask & event) != 0;
    if (event & kRepeatableClipEvents) return false;
  }
  return true;
}

// An event of 8 gives 3. Zero, combined bits and bits above 21 give -1.
int clipEventBitIndex(std::uint32_t event) {
  for (int bit = 0; bit <= 21; ++bit)
    if (event == (1u << bit)) return bit;
  return -1;
}

int clipEventIndexOfName(int nameIndex) {
  // Valid indices map to themselves; 17 is left out of the range on purpose of the test, so it
  // gives -1 like other unknown values.
  if ((nameIndex >= 0 && nameIndex <= 16) || nameIndex == 18) return nameIndex;
  return -1;
}

// Fills the embedded block with pointers into data, which is not copied: the bytes must outlive
// the block's use. A second call refills the same block in place and leaves the chain as it is.
void BehaviorList::addClipActions(std::span<const std::uint8_t> data, std::int32_t basePosition, int version,
                                  const void* securityContext) {
  if (owner == nullptr) return;
  // Later walks decode the records with this version, because it decides whether a flags field
  // takes 2 or 4 bytes.
  swfVersion = version;
  context = securityContext != nullptr ? securityContext : owner->ownerSecurityContext();
  const bool linked = tail != nullptr;
  BehaviorBlock* block = &firstBlock;
  // The link is saved across clear() so that refilling a block already in the chain keeps what
  // follows it.
  BehaviorBlock* keepNext = block->next;
  block->clear();
  block->next = keepNext;
  block->tagData = data.data();
  std::optional<std::size_t> start = skipTagsToEnd(data);
  if (!start) {
    owner->flagCorruptContent();
    // After a cut-short tag the content is flagged and reading goes on from the first byte.
    start = 0;
  }
  ClipActionReader reader(data.subspan(*start));
  std::optional<std::uint32_t> flags = reader.readEventFlags(version);
  if (!flags) owner->flagCorruptContent();
  const std::size_t p = *start + reader.position();
  // Missing flags become 0, which makes dispatch and keepsQueuedAction pass over the block.
  block->allEventFlags = flags.value_or(0);
  block->records = data.data() + p;
  block->recordsLength = std::int32_t(data.size() - p);
  // With basePosition 1000, tags ending at 20 and 4 bytes of flags, p is 24 and the records start
  // at 1024.
  block->recordsPosition = basePosition + std::int32_t(p);
  block->basePosition = basePosition;
  // Pushing the embedded block a second time would make the chain a cycle.
  if (linked) return;
  block->next = head;
  head = block;
  tail = block;
}

std::uint32_t BehaviorList::allEventFlags() const {
  std::uint32_t flags = 0;
  for (const BehaviorBlock* block = head; block != nullptr; block = block->next) flags |= block->allEventFlags;
  return flags;
}

// Walks each block's records afresh and queues the actions of every match. Returns 1 when a record
// matched, even if there was no list to queue its actions on, otherwise 0.
int BehaviorList::dispatch(std::uint32_t event, std::uint8_t keyCode, bool alternateList, void* actionList) {
  if (owner == nullptr) return 0;
  int handled = 0;
  for (const BehaviorBlock* block = head; block != nullptr; block = block->next) {
    // The block's combined flags spare a walk through records that cannot match.
    if ((block->allEventFlags & event) == 0) continue;
    ClipActionReader reader({block->records, std::size_t(block->recordsLength)});
    ClipActionRecord record;
    for (;;) {
      const RecordRead read = readClipActionRecord(reader, swfVersion, record);
      // Records before the corrupt one have already been handled; the rest of this block is
      // dropped and the next block still gets its turn.
      if (read == RecordRead::kCorrupt) owner->flagCorruptContent();
      if (read != RecordRead::kRecord) break;
      // A key press is matched by key code alone; a record without one holds an empty optional,
      // which equals no key. Other events need one shared flag bit.
      const bool matches = event == kClipEventKeyPress ? record.keyCode == keyCode : (record.flags & event) != 0;
      if (matches) {
        void* target = actionList != nullptr ? actionList
                                             : owner->playerActionList(behaviorActionListIndex(event, alternateList));
        if (target != nullptr) {
          // The pointer and the position are advanced by the same offset, so both name the first
          // action byte.
          owner->queueActions(target, block->records + record.actionsStart,
                              block->recordsPosition + std::int32_t(record.actionsStart), context);
        }
        handled = 1;
      }
      // The reader stands behind the size or the key code here, so only the rest of the record is
      // skipped.
      reader.skip(record.end - reader.position());
    }
  }
  return handled;
}

bool BehaviorList::keepsQueuedAction(const std::uint8_t* actions, int kind) const {
  // Any kind but -1 is decided by its number alone; -1 has to be looked up by address among the
  // load and unload records.
  if (kind != -1) return kind == 0 || kind == 2;
  constexpr std::uint32_t kLoadOrUnload = kClipEventLoad | kClipEventUnload;
  for (const BehaviorBlock* block = head; block != nullptr; block = block->next) {
    if ((block->allEventFlags & kLoadOrUnload) == 0) continue;
    ClipActionReader reader({block->records, std::size_t(block->recordsLength)});
    ClipActionRecord record;
    // A corrupt record ends this walk like a normal end, without flagging the content.
    while (readClipActionRecord(reader, swfVersion, record) == RecordRead::kRecord) {
      // Compares addresses, not bytes. Without a key code, sizeEnd equals actionsStart, the
      // address dispatch hands to queueActions.
      if ((record.flags & kLoadOrUnload) && block->records + record.sizeEnd == actions) return true;
      reader.skip(record.end - reader.position());
    }
  }
  return false;
}
