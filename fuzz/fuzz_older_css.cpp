// Arbitrary text through the older model's style sheet parsers (sheets are
// loaded from URLs): _parseCSSInternal, _parseCSSFontFamily and
// _parseColor. The first byte picks the SWF version of the running code
// (7 or 8: declarations skip comments and empty rules from 8); the rest,
// up to its first NUL byte, is the text. A crash, a hang, a read outside
// the text or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "older/text/style_sheet_natives.h"
#include "fuzz/older_player_run.h"
#include "player/core/core_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t version = (data[0] & 1) != 0 ? 8 : 7;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.m_rootSwfVersion = version;
    player.setCurrentSecurityContext(&world);
    ScriptObjectBase* self = player.newScriptObject(nullptr);
    if (self == nullptr) return;
    self->incrementRef();
    for (const std::int32_t method : {101, 102, 103}) {
      ScriptAtom argument;
      argument.setString(player, text.c_str(), version);
      NativeCallInfo call{&player, nullptr, 1, &argument, 0, ScriptAtom(), self, method};
      styleSheetNative(call);
    }
    self->decrementRef();
  });
  return 0;
}
