// player/core/url_variables.h: URL-encoded variables (name=value pairs joined
// by '&': query strings, movie parameters, variable loads) decoded into a
// script object of the older model and, when given, an ActionScript 3
// object; and the URL comparison of the sound loader. The older model's
// objects live above the player core: they receive variables through
// URLVariableTarget. URL canonical forms belong to the network layer, which
// passes its canonicaliser to the comparison.
#pragma once

#include <cstdint>

#include "player/core/sprax_string.h"

namespace zemplar {
class ScriptObject;
}

// What a script object of the older model does with a decoded pair.
class URLVariableTarget {
 public:
  virtual ~URLVariableTarget() = default;
  // Sets the variable to a string value (both UTF-8 C strings).
  virtual void setStringMemberByName(const char* name, const char* value) = 0;
};

// Decodes one character (or escape, or UTF-8 sequence) of input into out and
// returns the position behind what it consumed (never past the terminator).
//   useCodePage: bytes are not grouped as UTF-8 sequences;
//   keepZeroEscape: "%00" stays as text (always from SWF 9 on);
//   formMode: '+' stays '+', and the escapes of '+', '&', '%', '=' stay text;
//   convertCodePage: a run of escaped bytes is converted from the system code
//   page to UTF-8.
// A '%' not followed by a hex digit consumes it and that character; a bad
// second digit consumes all three; neither appends anything.
const char* decodeURLChar(const char* input, SpraxString& out, std::int32_t swfVersion, bool useCodePage,
                          bool keepZeroEscape, bool formMode, bool convertCodePage);

// Sets every pair of text on target (and as a dynamic property of as3Object
// when it is not null); a later pair of the same name wins, an empty name is
// skipped. The text switches code-page decoding on when it contains
// "useCodepage", one character and "true" (any case); with
// scanOnlyWithEscapes only a text that holds a '%' is scanned for it.
void parseURLVariables(URLVariableTarget* target, const char* text, bool useCodePage, std::int32_t swfVersion,
                       bool scanOnlyWithEscapes, bool convertCodePage, zemplar::ScriptObject* as3Object);

// The network layer's canonical form of a decoded URL, in place.
using URLCanonicalizer = void (*)(SpraxString& url);

// The URL decoded (SWF 10 rules, %00 kept, '+' as space), one trailing '/'
// dropped, then canonicalised when a canonicaliser is given.
SpraxString& normalizeURL(SpraxString& out, const char* url, URLCanonicalizer canonicalize = nullptr);
// True unless both normalise to texts equal ignoring ASCII case.
[[nodiscard]] bool urlsDiffer(const char* a, const char* b, URLCanonicalizer canonicalize = nullptr);
