// older/natives/global_conversion_natives.cpp: the six global conversions,
// over the player's URL coding and number text and the XML serialiser's
// escaping. No argument, or one without a text, leaves the result undefined.
#include "older/natives/code_page_flag.h"
#include "older/natives/global_conversion_natives.h"

#include <cmath>

#include "older/natives/clip_conversions.h"
#include "older/natives/native_arguments.h"
#include "older/xml/xml_serializer.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"
#include "player/core/url_variables.h"

namespace {

// Turns the first argument into other text or a number, with the method index choosing the
// conversion. Index 5 works on a string rep and returns early. The other indexes share one
// character buffer, fetched before the switch and freed after it, so the helpers only read the
// text and must not keep it.
constexpr std::int32_t kMinZeroEscapeVersion = 9;

// decodeURLChar appends what it decodes to out and returns where to read next, so the loop moves
// by whole escapes and stops at the terminating zero.
void unescapeText(NativeCallInfo& call, CorePlayer& player, const char* text) {
  const std::int32_t version = player.getSwfVersion();
  const bool codePage = older_natives::useCodePage(player) && version >= 6;
  SpraxString out("");
  for (const char* p = text; *p != 0;)
    p = decodeURLChar(p, out, version, older_natives::useCodePage(player), version >= kMinZeroEscapeVersion, false, codePage);
  call.result.setString(player, out.c_str() != nullptr ? out.c_str() : "", version);
}

double parseIntText(NativeCallInfo& call, CorePlayer& player, const char* text) {
  // Without a radix the text chooses it: "0x1F" is read from its third character in base 16 and
  // gives 31.
  if (call.argc < 2) {
    if (hasHexPrefix(text)) return parseIntWithRadix(text + 2, 16);
    return parseIntWithRadix(text, isOctalLiteral(text) ? 8 : 10);
  }
  const std::int32_t radix = older_natives::int32Argument(player, call.argv[1]);
  // The prefix is skipped whatever the radix, so "0x10" with radix 10 parses "10" and gives 10.
  return parseIntWithRadix(hasHexPrefix(text) ? text + 2 : text, radix);
}

}  // namespace

void globalConversionNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr || call.argc < 1 || call.methodIndex < 0 || call.methodIndex > 5) return;
  if (call.methodIndex == 5) {
    StringRep16* s = player->toStringRep(call.argv[0]);
    if (s == nullptr) return;
    escapeXMLText(*player, s);
    call.result.setStringRep(s);
    return;
  }
  char* text = player->toStringValue(call.argv[0]);
  if (text == nullptr) return;
  const std::int32_t version = player->getSwfVersion();
  switch (call.methodIndex) {
    case 0: {
      SpraxString out("");
      out.appendURLEncoded(text, version, false, older_natives::useCodePage(*player));
      call.result.setString(*player, out.c_str() != nullptr ? out.c_str() : "", version);
      break;
    }
    case 1:
      unescapeText(call, *player, text);
      break;
    case 2:
      call.result.setDouble(parseIntText(call, *player, text), *player);
      break;
    case 3: {
      double value = 0;
      // Text that does not parse as a number gives NaN, not the initial 0.
      if (!stringToDouble(text, &value, false)) value = std::nan("");
      call.result.setDouble(value, *player);
      break;
    }
    default:
      // The debugger notification: this player has no debugger to tell.
      break;
  }
  // Each case must leave by break to get here; a return inside the switch would leak the text.
  Vxgc::systemFree(text);
}
