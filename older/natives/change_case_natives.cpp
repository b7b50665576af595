// older/natives/change_case_natives.cpp
#include "older/natives/change_case_natives.h"

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_object_base.h"

namespace {

// Bytes of the UTF-8 sequence a lead byte starts (1 for anything below 0xC0).
int utf8SequenceLength(std::uint8_t byte) {
  // Stray continuation bytes, 0x80 to 0xBF, also count as 1, so the caller steps over them singly.
  if (byte < 0xC0) return 1;
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  if (byte < 0xF8) return 4;
  if (byte < 0xFC) return 5;
  return 6;
}

}  // namespace

// Walks unsigned bytes, since a signed char would make lead bytes compare as negative. Each turn
// either skips a multi-byte character whole or folds one byte, so the text keeps its length.
void foldTextCase(char* text, bool upper, std::int32_t swfVersion) {
  auto* p = reinterpret_cast<std::uint8_t*>(text);
  while (*p != 0) {
    int skip = 0;
    if (swfVersion > 5) {
      const int length = utf8SequenceLength(*p);
      if (length > 1) skip = length;
    } else if (isLeadByte(*p)) {
      skip = 2;
    }
    if (skip > 0) {
      // The whole sequence, but never past the terminator.
      for (int i = 0; i < skip && *p != 0; ++i) ++p;
      continue;
    }
    // The two cases lie 32 apart: 'a' is 97 and 'A' is 65. Digits and punctuation fall through
    // unchanged.
    if (upper && *p >= 'a' && *p <= 'z') *p = std::uint8_t(*p - 32);
    if (!upper && *p >= 'A' && *p <= 'Z') *p = std::uint8_t(*p + 32);
    ++p;
  }
}

void changeCaseNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  ScriptAtom self;
  if (call.thisObject != nullptr) self.setObject(call.thisObject);
  char* text = player->toStringValue(self);
  // Without text the result keeps its earlier value; otherwise the text is this function's to
  // free, once setString has read it.
  if (text == nullptr) return;
  const std::int32_t version = call.player->getSwfVersion();
  foldTextCase(text, call.methodIndex == 0, version);
  call.result.setString(*call.player, text, version);
  Vxgc::systemFree(text);
}
