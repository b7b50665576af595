// older/natives/text_snapshot_natives.cpp: the TextSnapshot natives: the
// snapshot record is the object's native data, freed with the object.
#include "older/natives/text_snapshot_natives.h"

#include <memory>
#include <string>

#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"
#include "player/display/s_object.h"
#include "player/display/text_snapshot.h"
#include "player/swf/script_thread.h"

namespace older_text_snapshot {

using older_natives::int32Argument;
using older_natives::numberArgument;

// Registered with setNativeData as the record's release function, and also called directly when a
// second construction replaces the record.
void destroySnapshot(ScriptObjectBase*, void* data) {
  auto* snapshot = static_cast<TextSnapshot*>(data);
  if (snapshot == nullptr) return;
  // The object may die while the collector finalises: the clips its
  // selection marks may be gone already.
  snapshot->destroy(true);
  delete snapshot;
}

// Builds the record for the clip in the single argument. The checks come first and return without
// touching self, so a refused call leaves an earlier record in place.
void construct(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase& self) {
  if (call.argc != 1 || call.argv[0].unwrapped().kind() != ScriptAtom::kClip) return;
  if (call.isConstruct == 0 || call.thread == nullptr) return;
  OlderScriptModel* model = player.model();
  // The clip object itself is not used; its existence for the calling thread is just a condition
  // for going on.
  if (model == nullptr || model->clipObject(player, call.thread) == nullptr) return;
  ScriptThread* timeline = call.argv[0].unwrapped().getThread();
  SObject* container = timeline != nullptr ? timeline->rootObject() : nullptr;
  if (container == nullptr) return;
  // The snapshot is given both the clip and the topmost ancestor of its parent chain, which is the
  // clip itself when it has no parent.
  SObject* root = container;
  while (root->parent() != nullptr) root = root->parent();
  // The new record is made before the old one is destroyed, so a failed creation keeps the earlier
  // snapshot usable.
  std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::create(*root, *container, false);
  if (!snapshot) return;
  // A second construction replaces the earlier record.
  if (self.m_nativeKind == kKindTextSnapshot && self.nativeData() != nullptr) destroySnapshot(&self, self.nativeData());
  // Kind and data are set together because textSnapshotNative casts the data by the kind.
  // release() passes ownership to the object, and destroySnapshot frees it from then on.
  self.m_nativeKind = kKindTextSnapshot;
  self.setNativeData(snapshot.release(), &destroySnapshot);
}

// Returns a copy, so findText can use the text after a later argument's conversion has run script.
std::u16string unitsOf(StringRep16* s) {
  if (s == nullptr) return {};
  return std::u16string(s->getBuffer(), std::size_t(s->length()));
}

void setText(CorePlayer& player, ScriptAtom& out, const std::u16string& text) {
  out.setStringRep(
      StringRep16::newFromWide(player.names(), text.data(), std::int32_t(text.size()), player.getSwfVersion()));
}

// The last index of a range whose end is exclusive (wrapping as the
// device's 32-bit arithmetic does).
std::int32_t lastBefore(std::int32_t end) { return std::int32_t(std::uint32_t(end) - 1u); }

}  // namespace older_text_snapshot

// Index 0 makes the record; the other indexes need a receiver that already has one. A wrong
// argument count, like an unknown index, leaves the result unset.
void textSnapshotNative(NativeCallInfo& call) {
  using namespace older_text_snapshot;
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  const older_natives::HeldObject hold(self);
  if (call.methodIndex == 0) {
    construct(*player, call, *self);
    return;
  }
  if (self->m_nativeKind != kKindTextSnapshot || self->nativeData() == nullptr) return;
  // Arguments convert first (script may run); the record is read after.
  const std::int32_t argc = call.argc;
  // Reads call.argv without looking at argc, so a case has to check the argument count before it
  // uses this.
  const auto integer = [&](std::int32_t i) { return int32Argument(*player, call.argv[i]); };
  // A missing argument counts as false, which lets the cases with an optional last flag skip a
  // separate count test.
  const auto boolean = [&](std::int32_t i) { return i < argc && player->toBoolean(call.argv[i]); };
  // Fetches the record anew at each use. Script run by a conversion may construct the object
  // again, which deletes the old record, so a pointer taken before the conversions could dangle.
  const auto record = [&]() -> TextSnapshot* {
    return self->m_nativeKind == kKindTextSnapshot ? static_cast<TextSnapshot*>(self->nativeData()) : nullptr;
  };
  ScriptAtom& out = call.result;
  switch (call.methodIndex) {
    case 1:
      // Nothing is converted here, so the check above the switch still holds and the record needs
      // no null test.
      if (argc == 0) out.setDouble(record()->charCount(), *player);
      return;
    case 2: {
      if (argc != 3) return;
      // Separate initialisers in one declaration run left to right, so script sees the conversions
      // in argument order.
      const std::int32_t start = integer(0), end = integer(1);
      const bool select = boolean(2);
      if (TextSnapshot* s = record()) s->setSelected(start, lastBefore(end), select);
      return;
    }
    case 3: {
      if (argc != 2) return;
      const std::int32_t start = integer(0), end = integer(1);
      if (TextSnapshot* s = record()) out.setBoolean(s->getSelected(start, lastBefore(end)));
      return;
    }
    case 4: {
      if (argc != 2 && argc != 3) return;
      const std::int32_t start = integer(0), end = integer(1);
      const bool lineEndings = boolean(2);
      if (TextSnapshot* s = record()) setText(*player, out, s->getText(start, lastBefore(end), lineEndings));
      return;
    }
    case 5: {
      if (argc > 1) return;
      const bool lineEndings = boolean(0);
      if (TextSnapshot* s = record()) setText(*player, out, s->getSelectedText(lineEndings));
      return;
    }
    case 6: {
      if (argc != 2 && argc != 3) return;
      const double x = numberArgument(*player, call.argv[0]), y = numberArgument(*player, call.argv[1]);
      // Without a third argument the distance is 0.
      const double distance = argc == 3 ? numberArgument(*player, call.argv[2]) : 0;
      if (TextSnapshot* s = record()) out.setDouble(s->hitTestTextNearPos(x, y, distance), *player);
      return;
    }
    case 7: {
      if (argc != 3) return;
      const std::int32_t start = integer(0);
      const std::u16string text = unitsOf(player->toStringRep(call.argv[1]));
      const bool caseSensitive = boolean(2);
      if (TextSnapshot* s = record()) out.setDouble(s->findText(start, text, caseSensitive), *player);
      return;
    }
    case 8: {
      if (argc != 1) return;
      // The low 24 bits are kept and the top byte is forced to 0xFF: 0x12FF8000 becomes
      // 0xFFFF8000, and -1 becomes 0xFFFFFFFF.
      const std::uint32_t color = 0xFF000000u | (std::uint32_t(integer(0)) & 0xFFFFFFu);
      if (TextSnapshot* s = record()) s->setSelectColor(color);
      return;
    }
    case 9: {
      if (argc != 2) return;
      const std::int32_t start = integer(0), end = integer(1);
      TextSnapshot* s = record();
      if (s == nullptr) return;
      // Unlike in the range calls above, end is handed over without lastBefore. When no info comes
      // back, script gets null rather than an unset result.
      if (ScriptObjectBase* info = s->getTextRunInfo(*player, start, end))
        out.setObject(info);
      else
        out.setNull();
      return;
    }
    default: return;
  }
}
