// api/net/streaming/peer_stream_lists.h: the script arrays that hold peer
// streams (a publisher's peerStreams, a connection's unconnectedPeerStreams)
// as the core moves peer streams between them: elements are the streams'
// NetStreamObjects, found by identity, removed with the later ones moving
// down. Player thread only.
#pragma once

#include <cstdint>

#include "api/net/streaming/net_stream_object.h"
#include "vm/core/array_object.h"

namespace zemplar::peer_lists {

// The script object of a core stream; null for a stream of the older model.
inline ScriptObject* objectOf(::NetStream* stream) {
  if (stream == nullptr || dynamic_cast<NetStreamPlus*>(stream) == nullptr) return nullptr;
  return static_cast<NetStreamPlus*>(stream)->owner();
}

// The first index of value in list; -1 when absent.
inline std::int64_t indexOf(ArrayObject* list, Atom value) {
  if (list == nullptr) return -1;
  for (std::uint32_t i = 0, n = list->getLength(); i < n; ++i)
    if (list->getUintProperty(i) == value) return i;
  return -1;
}

inline void append(ArrayObject* list, ScriptObject* object) {
  if (list == nullptr || object == nullptr) return;
  const Atom value = object->toAtom();
  list->push(&value, 1);
}

// Removes the first appearance of the object; later elements move down.
inline void remove(ArrayObject* list, ScriptObject* object) {
  if (object == nullptr) return;
  const std::int64_t at = indexOf(list, object->toAtom());
  if (at < 0) return;
  const std::uint32_t n = list->getLength();
  for (std::uint32_t i = std::uint32_t(at); i + 1 < n; ++i) list->setUintProperty(i, list->getUintProperty(i + 1));
  list->setLength(n - 1);
}

}  // namespace zemplar::peer_lists
