// older/xml/xml_natives.h: native class 253 of the older model, the classes
// XMLNode and XML: constructors, tree methods, parsing and text output over
// the records of xml_node.h, whose accessor handlers give the node and
// document properties.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

inline constexpr std::uint32_t kXMLClassId = 253;

void xmlNative(NativeCallInfo& call);
