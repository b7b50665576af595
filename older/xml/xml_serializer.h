// older/xml/xml_serializer.h: the XML text of a node with its subtree, or of a
// document with its declarations (XMLNode::serialize, XMLDoc::serialize,
// declared with the records), and the escaping of the six characters that
// have entity names, which the global escaping function shares.
#pragma once

class CorePlayer;
class StringRep16;

// The entity name of a code unit (quot, amp, apos, lt, gt, nbsp), or null.
[[nodiscard]] const char16_t* xmlEntityName(char16_t unit);
// Replaces s by its escaped form when it holds a character with an entity
// name; otherwise leaves it untouched (no copy).
void escapeXMLText(CorePlayer& player, StringRep16*& s);
