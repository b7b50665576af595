// player/core/pending_work.cpp: the player's pending-work lists: host
// commands, the deferred-work list and its run, the URL stream queue, action
// contexts and the call-depth limit.
#include "player/core/pending_work.h"

#include <cstdlib>
#include <cstring>

#include "gc/system_alloc.h"
#include "platform/host/async_manager.h"
#include "player/core/c_string_utils.h"
#include "player/core/interval_manager.h"
#include "player/core/player_script_core.h"


URLStreamQueue::~URLStreamQueue() {
  while (Node* node = m_firstNode) {
    m_firstNode = node->next;
    Vxgc::systemFree(node);
  }
}

void URLStreamQueue::append(std::int32_t operationId) {
  auto* node = static_cast<Node*>(Vxgc::systemAlloc(sizeof(Node), 0));
  node->id = operationId;
  node->next = nullptr;
  if (m_lastNode != nullptr)
    m_lastNode->next = node;
  else
    m_firstNode = node;
  m_lastNode = node;
}

int PlayerScriptCore::pollDoActions() { return m_actionsManager != nullptr ? m_actionsManager->isActive() : 0; }

bool PlayerScriptCore::sendHostCommand(const char* command, const char* args, bool flag) {
  if (m_actionsManager != nullptr && m_actionsManager->isActive() != 0) {
    m_hostCommandPending = true;
    Vxgc::systemFreeIfSet(m_pendingCommand);
    Vxgc::systemFreeIfSet(m_pendingCommandArgs);
    m_pendingCommand = duplicateString(command);
    m_pendingCommandArgs = duplicateString(args);
    m_actionsManager->signal(2);
    return true;
  }
  return m_model != nullptr ? m_model->handleHostCommand(*this, command, args, flag) != 0 : true;
}

void PlayerScriptCore::addDoLater(DoLaterNode* node) { m_doLaterQueue.add(node); }

void PlayerScriptCore::cancelDoLaterFor(const void* target) {
  for (std::int32_t i = 0; i < m_doLaterQueue.size(); ++i) {
    auto* node = static_cast<DoLaterNode*>(m_doLaterQueue.get(i));
    if (node != nullptr && node->m_kind == DoLaterNode::kIntervalComplete &&
        static_cast<DoIntervalCompleteNode*>(node)->m_interval == target)
      node->m_cancelled = 1;
  }
}

bool PlayerScriptCore::callsMustWait() const {
  if (!m_hasSettingsManager || m_actionsManager == nullptr) return false;
  return m_settingsManagerState == 0 && m_actionsManager->m_hold && !m_actionsManager->mayRunNow();
}

std::int32_t PlayerScriptCore::runDoLaterQueue() {
  // A call the run makes may ask for a run again: the nodes are the outer
  // run's, so the inner one does nothing.
  if (m_scriptsAborted || callsMustWait() || m_runningDoLater) return 0;
  m_runningDoLater = true;
  struct RunScope {
    bool& running;
    ~RunScope() { running = false; }
  } scope{m_runningDoLater};
  // Nodes queued while these run wait for the next run. A node leaves its
  // entry (null) before it is deleted, so nothing meets it afterwards.
  const std::int32_t n = m_doLaterQueue.size();
  std::int32_t ran = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    auto* node = static_cast<DoLaterNode*>(m_doLaterQueue.get(i));
    if (node == nullptr) continue;  // deleted by a run a failure ended
    if (node->m_cancelled == 0 && !m_scriptsAborted) {
      if (node->m_kind == DoLaterNode::kCallFunction) {
        auto* call = static_cast<DoCallFunctionNode*>(node);
        ActionScriptStack& args = stack();
        const std::uint32_t base = args.count();
        for (std::int32_t a = call->m_argc - 1; a >= 0; --a) args.push(call->m_args[a]);
        ScriptObjectBase* thisObject = call->m_thisHandle.resolve();
        ScriptObjectBase* threadObject = call->m_threadHandle.resolve();
        ScriptObjectBase* function = call->m_functionObjectHandle.resolve();
        const bool gone = (call->m_thisHandle.isSet() && thisObject == nullptr) ||
                          (call->m_functionObjectHandle.isSet() && function == nullptr);
        if (!gone) {
          callFunction(thisObject, threadObject != nullptr ? threadObject->getThread() : nullptr, &call->m_function,
                       call->m_argc, call->m_isConstruct != 0, function, call->m_lookupFlags);
        }
        while (args.count() > base) args.pop();
      } else {
        // The deferred end of an interval's firing; removing the interval
        // cancels this node first, so the interval is still there.
        static_cast<IntervalMgr::Interval*>(static_cast<DoIntervalCompleteNode*>(node)->m_interval)->complete();
      }
      ++ran;
    }
    m_doLaterQueue.set(i, nullptr);
    delete node;
  }
  m_doLaterQueue.removeRange(0, n);
  return ran;
}

void PlayerScriptCore::flushURLStreamQueue(URLStreamQueue& queue, bool discard) {
  if (queue.isEmpty() || m_asyncManager == nullptr) return;
  if (m_asyncOwner != nullptr) m_asyncManager->cleanup(m_asyncOwner);
  URLStreamQueue::Node* node = queue.m_firstNode;
  queue.m_firstNode = queue.m_lastNode = nullptr;
  while (node != nullptr) {
    URLStreamQueue::Node* next = node->next;
    if (NetworkASync* operation = m_asyncManager->findByID(node->id)) {
      ASyncStream* stream = operation->getStream();
      if (stream != nullptr && !discard) stream->start();
    }
    Vxgc::systemFree(node);
    node = next;
  }
}

void PlayerScriptCore::pushActionContext(ActionContext* context) {
  context->m_enclosing = m_currentActionContext;
  m_currentActionContext = context;
  ++m_actionNesting;
}

void PlayerScriptCore::popActionContext() {
  if (m_currentActionContext == nullptr) return;
  m_currentActionContext = m_currentActionContext->m_enclosing;
  --m_actionNesting;
}

void PlayerScriptCore::setCallDepth(std::uint32_t depth) {
  const auto d = std::uint16_t(depth);
  if (d < m_callDepthLimit) {
    m_callDepth = d;
    return;
  }
  abortScripts();
}

void PlayerScriptCore::abortScripts() {
  // The debugger interface would be told here; this build has none.
  m_scriptsAborted = true;
}
