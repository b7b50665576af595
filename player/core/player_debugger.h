// player/core/player_debugger.h: PlayerDebugger, the player's side of a
// remote debugging session, and its DataRecorder of profiling records. This
// player keeps no session: the debugger's state is built with the player
// (its three tables, its list of movies, its 22 focus values undefined) and
// torn down with it, and the hooks its callers use do nothing. What it is
// told about display objects (sprites, buttons, edit texts, videos, loaded
// movies and window roots placed, removed, or brought back by a seek merge)
// reaches it only while the virtual machine has a debugger attached, so
// without one nothing is called.
#pragma once

#include <cstdint>

#include "player/core/array_list.h"
#include "player/core/hash_table.h"
#include "player/core/script_atom.h"

class SObject;

// The recorder of a session's profiling data; nothing is ever recorded.
class DataRecorder {
 public:
  DataRecorder() = default;
  virtual ~DataRecorder() = default;
  DataRecorder(const DataRecorder&) = delete;
  DataRecorder& operator=(const DataRecorder&) = delete;

  std::uint8_t* m_buffer = nullptr;
  std::int32_t m_length = 0;
  std::int32_t m_count = 0;
};

// The players that wait for the debugger to let them go on.
class PlayersWaitingTable : public HashTable {
 public:
  explicit PlayersWaitingTable(std::int32_t size) : HashTable(size) {}
  ~PlayersWaitingTable() override = default;
};

class PlayerDebugger {
 public:
  static constexpr std::int32_t kTableBuckets = 127;
  static constexpr std::int32_t kFocusPropertyCount = 22;

  // The recorder, the three tables of kTableBuckets chains, the empty movie
  // list, and every focus value undefined.
  PlayerDebugger();
  // Clears the focus values; the members go with the object.
  virtual ~PlayerDebugger();
  PlayerDebugger(const PlayerDebugger&) = delete;
  PlayerDebugger& operator=(const PlayerDebugger&) = delete;

  virtual void objectAdded(SObject& object) {}
  virtual void objectRemoved(SObject& object) {}
  virtual void clipAdded(SObject& object) {}

  // The session's plain state; beyond construction no part of this player
  // reads or writes it.
  struct Session {
    std::int32_t m_actionsToCheck = 0;
    bool m_insideScript = false;
    bool m_addBpSuccess = false;
    bool m_squelch = false;
    bool m_notSyncedTagSent = false;
    void* m_remote = nullptr;
    void* m_debuggerSocketEventQueue = nullptr;
    bool m_needDebugFailureAlert = false;
    bool m_tryAutoConnect = false;
    bool m_canRemoteDebug = false;
    void* m_splayer = nullptr;
    bool m_debuggerConnected = false;
    char* m_password = nullptr;
    std::int32_t m_focusObjectID = 0;
    std::int32_t m_localsObjectID = 0;
    bool m_waitForAT = false;
    void* m_lastPlayerStopped = nullptr;
    std::int32_t m_nextGlobalModuleID = 0;
    bool m_attemptedDebuggerConnection = false;
    void* m_watchpoints = nullptr;
    std::int32_t m_checkedMenuItems = 0;
    std::int32_t m_enabledMenuItems = 0;
    bool m_bBreak = false;
    bool m_bBreakOnFault = false;
    bool m_bNotifyOnFailure = false;
    bool m_bEnumerateOverride = false;
    bool m_bInOnGetVariable = false;
    bool m_bSwfLoadMessages = false;
    bool m_bInvokeSettersOnSetVariable = false;
    bool m_bEnableConsoleError = false;
    std::int32_t m_breakReason = 0;
    bool m_debuggingOn = false;
    bool m_InExitAcked = false;
  };

  [[nodiscard]] const Session& session() const { return m_session; }
  [[nodiscard]] const DataRecorder& recorder() const { return dr; }
  [[nodiscard]] const HashTable& objectTable() const { return m_objectTable; }
  [[nodiscard]] const HashTable& playerList() const { return m_playerList; }
  [[nodiscard]] const PlayersWaitingTable& playersWaiting() const { return m_playersWaiting; }
  [[nodiscard]] const ArrayList& swfPlayers() const { return m_swfPlayers; }
  [[nodiscard]] ScriptAtom focusProperty(std::int32_t i) const { return m_focusProps[i]; }

 private:
  Session m_session;
  DataRecorder dr;
  HashTable m_objectTable;
  HashTable m_playerList;
  PlayersWaitingTable m_playersWaiting;
  ArrayList m_swfPlayers;
  ScriptAtom m_focusProps[kFocusPropertyCount];
};
