// vm/e4x/e4x_host.h: what the node tree needs of the XML and XMLList script
// objects: the nodes behind XML and XMLList values and the call of change
// notifiers. The XML classes implement it; the tree never sees a script
// object otherwise.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class E4XNode;

// The change notifications, in the order of the XML class's names
// ("attributeAdded" ... "textSet").
enum class E4XNotification : std::uint8_t {
  AttributeAdded,
  AttributeRemoved,
  AttributeChanged,
  NodeAdded,
  NodeRemoved,
  NodeChanged,
  NamespaceAdded,
  NamespaceRemoved,
  NamespaceSet,
  NameSet,
  TextSet,
};

class E4XHost {
 public:
  virtual ~E4XHost() = default;
  // The node of an XML value; null when value is not an XML object.
  [[nodiscard]] virtual E4XNode* xmlNodeOf(Atom value) = 0;
  // True and the item count when value is an XMLList.
  [[nodiscard]] virtual bool xmlListLength(Atom value, std::uint32_t& length) = 0;
  // The node of item index of an XMLList value (index below its length).
  [[nodiscard]] virtual E4XNode* xmlListNodeAt(Atom list, std::uint32_t index) = 0;
  // Calls the notifiers of node and its ancestors, nearest first, with
  // target, the notification's name, value and detail. Called only when
  // node->hasNotifierOnPath(); a notifier's exception propagates.
  virtual void dispatchNotification(E4XNode* node, E4XNotification type, E4XNode* target, Atom value,
                                    Atom detail) = 0;
};

}  // namespace zemplar
