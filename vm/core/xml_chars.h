// vm/core/xml_chars.h: the XML 1.0 character classes that names are made of
// (Letter, and the characters that may follow the first one of an NCName).
// Code units of the Basic Multilingual Plane; surrogates are in no class.
#pragma once

namespace zemplar {

// BaseChar or Ideographic.
[[nodiscard]] bool isXmlLetter(char16_t c);
// Letter, Digit, ".", "-", "_", CombiningChar or Extender (":" is not one).
[[nodiscard]] bool isXmlNameChar(char16_t c);

}  // namespace zemplar
