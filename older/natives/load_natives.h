// older/natives/load_natives.h: the network half of the older model's
// variable and XML loading objects (native class 301) and its XML token
// primitive (class 300).
//
// Class 301 turns loads and sends of an object's variables into URL
// requests of the player's queue; a POST whose custom headers or body call
// for it waits for a security decision first. Class 300 runs the legacy XML
// tokenizer over a text and stores one small object per token in an array;
// the tree is built by script. Player thread only.
#pragma once

#include <string>

class CorePlayer;
class ScriptObjectBase;
class SecurityCallbackData;
struct NativeCallInfo;

// The header block of an older-model request: the content type (null or
// empty: the default) and the custom headers of the array (name, value,
// name, value, ...; an odd last element is ignored). Entries that are not
// strings, are empty, reserved or hold characters a header may not carry
// are dropped silently; an invalid content type falls back to the default.
[[nodiscard]] std::string buildRequestHeaderBlock(CorePlayer& player, const char* contentType,
                                                  ScriptObjectBase* headers);

// Dispatcher of class 301: 0 load into this, 1 send this, 2 send this and
// load the reply into a target, 3 decode URL-encoded text into this, 4 and
// above queue the URL alone.
void loadVariablesNative(NativeCallInfo& call);

// The completion of a deferred variables load: allowed queues the
// record's request; refused tells its target object ("onData" with
// undefined) and drops the request.
void continueVariablesLoad(SecurityCallbackData& record, bool allowed);

// Dispatcher of class 300: (text, result array, ignore white) -> 0 when
// the whole text was read, else the tokenizer's negative status.
void xmlTokensNative(NativeCallInfo& call);
