// net/rtmp/stream/consumer_list.cpp: consumer lists, nodes and handles.
#include "net/rtmp/stream/consumer_list.h"

#include <new>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"

// Nodes may outlive the consumer, so the handle is freed here only if no node still counts on it;
// otherwise the last node's release() frees it.
StreamConsumer::~StreamConsumer() {
  if (m_consumerHandle != nullptr) {
    // Must precede the release: surviving nodes then read a null target, not a dangling pointer.
    m_consumerHandle->target = nullptr;
    releaseConsumerHandle(m_consumerHandle);
    m_consumerHandle = nullptr;
  }
}

std::int32_t StreamConsumer::consumeAudio(NetStream&, VLMessage* message) {
  VLMessage::deleteMessage(message);
  return 0;
}

void releaseConsumerHandle(ConsumerHandle* handle) {
  if (--handle->refCount <= 0) Vxgc::systemFree(handle);
}

void ConsumerNode::release() {
  if (backLink != nullptr) *backLink = 0;
  if (handle != nullptr) {
    releaseConsumerHandle(handle);
    handle = nullptr;
  }
}

void ConsumerNode::setTarget(StreamConsumer* consumer) {
  if (handle != nullptr) {
    // Already counted on this handle; going on would count the same node twice.
    if (handle->target == consumer) return;
    releaseConsumerHandle(handle);
    handle = nullptr;
  }
  if (consumer->m_consumerHandle == nullptr) {
    void* block = Vxgc::systemAlloc(sizeof(ConsumerHandle), Vxgc::kCanFail);
    if (block == nullptr) return;
    // The initial 1 is the consumer's own reference, dropped in its destructor.
    consumer->m_consumerHandle = new (block) ConsumerHandle{consumer, 1};
  }
  handle = consumer->m_consumerHandle;
  // A consumer in two lists has a count of 3: its own plus one per node.
  ++handle->refCount;
}

ConsumerNode* ConsumerList::find(const StreamConsumer* consumer) const {
  for (ConsumerNode* n = m_head; n != nullptr; n = n->next)
    if (n->target() == consumer) return n;
  return nullptr;
}

bool ConsumerList::add(StreamConsumer* consumer, std::intptr_t* backLink) {
  // The new backLink is ignored here, so that word is never zeroed by this list.
  if (find(consumer) != nullptr) return true;
  void* block = Vxgc::systemAlloc(sizeof(ConsumerNode), Vxgc::kCanFail);
  if (block == nullptr) return false;
  auto* node = new (block) ConsumerNode;
  node->setTarget(consumer);
  node->next = m_head;
  node->backLink = backLink;
  m_head = node;
  return true;
}

void ConsumerList::remove(const StreamConsumer* consumer) {
  ConsumerNode** link = &m_head;
  // link trails n, so unlinking the head needs no special case.
  for (ConsumerNode* n = m_head; n != nullptr; link = &n->next, n = n->next) {
    if (n->target() != consumer) continue;
    *link = n->next;
    n->release();
    Vxgc::systemFree(n);
    return;
  }
}

void ConsumerList::clear() {
  while (ConsumerNode* n = m_head) {
    // Advance first, as n->next is gone once n is freed.
    m_head = n->next;
    n->release();
    Vxgc::systemFree(n);
  }
}
