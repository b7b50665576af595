// older/xml/xml_serializer.cpp: compact XML text (no line breaks, no
// indentation, attributes separated by single spaces). The walk over the
// tree is iterative, its pending nodes kept in collected memory: converting
// an attribute value may run script that detaches them.
#include "older/xml/xml_serializer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "older/xml/xml_node.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace {

// Appends a node and its descendants to a caller's buffer as escaped XML text. The open lambda
// writes a node's start, or all of a leaf, and pushes a frame only for an element with children.
// The loop then opens one child per pass and writes the end tag once the top frame has no child
// left. Text and attribute values go through the same escaper, while names and declarations are
// written as they stand. A document writes its declarations first, then runs the same walk on
// itself.
void appendAscii(StringBuffer16& out, const char* text) {
  for (; *text != 0; ++text) out.push(char16_t(static_cast<unsigned char>(*text)));
}

// A stack of nodes and child positions in a scanned collected block, found
// by the collector through this frame's pointer to it.
class SerializeStack {
 public:
  struct Frame {
    XMLNode* node;
    // The name as written in the start tag, so the end tag still matches if script renames the
    // node in between.
    StringRep16* name;  // null for a nameless node
    std::uintptr_t next;
  };
  explicit SerializeStack(Vxgc::GC* gc) : m_gc(gc) {}
  ~SerializeStack() {
    if (m_frames != nullptr) Vxgc::GC::free(m_frames);
  }
  SerializeStack(const SerializeStack&) = delete;
  SerializeStack& operator=(const SerializeStack&) = delete;

  // Capacity goes 16, 32, 64 and so on. Growing moves the frames to a new block, so a reference
  // taken from top() must not be used after a push.
  void push(const Frame& frame) {
    if (m_count == m_capacity) {
      const std::size_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
      auto* grown = static_cast<Frame*>(m_gc->alloc(capacity * sizeof(Frame), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
      if (m_count != 0) std::memcpy(static_cast<void*>(grown), m_frames, m_count * sizeof(Frame));
      if (m_frames != nullptr) Vxgc::GC::free(m_frames);
      m_frames = grown;
      m_capacity = capacity;
    }
    m_frames[m_count++] = frame;
  }
  [[nodiscard]] bool empty() const { return m_count == 0; }
  Frame& top() { return m_frames[m_count - 1]; }
  void pop() {
    // The collector scans the whole block, so a pointer left in the popped slot could keep a
    // finished node alive.
    m_frames[--m_count] = Frame{};
  }

 private:
  Vxgc::GC* m_gc;
  Frame* m_frames = nullptr;
  std::size_t m_count = 0;
  std::size_t m_capacity = 0;
};

}  // namespace

const char16_t* xmlEntityName(char16_t unit) {
  switch (unit) {
    case u'"':
      return u"quot";
    case u'&':
      return u"amp";
    case u'\'':
      return u"apos";
    case u'<':
      return u"lt";
    case u'>':
      return u"gt";
    case u'\u00A0':
      return u"nbsp";
    default:
      return nullptr;
  }
}

void escapeXMLText(CorePlayer& player, StringRep16*& s) {
  if (s == nullptr) return;
  const std::int32_t length = s->length();
  const char16_t* units = s->getBuffer();
  std::int32_t i = 0;
  while (i < length && xmlEntityName(units[i]) == nullptr) ++i;
  if (i == length) return;
  // An estimate of half as much again: 10 units ask for 15. The sum is made in 64 bits and capped,
  // as it can pass INT32_MAX for a long string.
  StringBuffer16 buffer(std::int32_t(std::min<std::int64_t>(std::int64_t(length) + length / 2, INT32_MAX)));
  for (i = 0; i < length; ++i) {
    if (const char16_t* name = xmlEntityName(units[i])) {
      buffer.push(u'&');
      buffer.append(name, std::int32_t(std::char_traits<char16_t>::length(name)));
      buffer.push(u';');
    } else {
      buffer.push(units[i]);
    }
  }
  s = StringRep16::newFromWide(player.names(), buffer.units(), buffer.count(), player.getSwfVersion());
}

void XMLNode::serializeAttributes(StringBuffer16& out) {
  const XMLAttributeList list(m_attributes.get(), true);
  for (const XMLAttributeList::Pair& pair : list) {
    // Each pair brings its own leading space, so the element name is written without one after it.
    out.push(u' ');
    if (StringRep16* name = pair.name.stringRep()) out.append(name->getBuffer(), name->length());
    out.push(u'=');
    out.push(u'"');
    StringRep16* value = player().toStringRep(pair.value);
    escapeXMLText(player(), value);
    if (value != nullptr) out.append(value->getBuffer(), value->length());
    out.push(u'"');
  }
}

void XMLNode::serialize(StringBuffer16& out) {
  SerializeStack stack(Vxgc::GC::getGC(this));
  // Writes the node's opening (or all of a leaf) and answers whether its
  // children and closing remain.
  const auto open = [&out, &stack](XMLNode* node) {
    if (node->m_nodeType != kElement) {
      StringRep16* value = nullptr;
      if (node->getValue(value)) {
        escapeXMLText(node->player(), value);
        out.append(value->getBuffer(), value->length());
      }
      return;
    }
    StringRep16* name = nullptr;
    // Without a name the element gets no tags, yet its children are still walked and written.
    if (!node->getName(name)) name = nullptr;
    if (name != nullptr) {
      out.push(u'<');
      out.append(name->getBuffer(), name->length());
    }
    node->serializeAttributes(out);
    if (node->hasChildNodes()) {
      if (name != nullptr) out.push(u'>');
      stack.push({node, name, 0});
    } else if (name != nullptr) {
      appendAscii(out, " />");
    }
  };
  open(this);
  while (!stack.empty()) {
    SerializeStack::Frame& frame = stack.top();
    XMLNode* node = frame.node;
    // The count and the child array are read afresh on each pass, since script run by an attribute
    // conversion may have changed the children.
    if (frame.next < node->m_childCount) {
      // The position advances before open(), whose push may move the frames and leave this
      // reference dangling; nothing reads it after that call.
      XMLNode* child = node->m_children.get()[frame.next++];
      open(child);
      continue;
    }
    // Taken out first because pop() clears the frame.
    StringRep16* name = frame.name;
    stack.pop();
    if (name != nullptr) {
      appendAscii(out, "</");
      out.append(name->getBuffer(), name->length());
      out.push(u'>');
    }
  }
}

void XMLDoc::serialize(StringBuffer16& out) {
  if (StringRep16* decl = m_xmlDecl.get(); decl != nullptr && decl->length() != 0)
    out.append(decl->getBuffer(), decl->length());
  if (StringRep16* decl = m_docTypeDecl.get(); decl != nullptr && decl->length() != 0)
    out.append(decl->getBuffer(), decl->length());
  XMLNode::serialize(out);
}
