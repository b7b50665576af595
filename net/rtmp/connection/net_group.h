// net/rtmp/connection/net_group.h: NetGroup, the player core's record of one
// peer-to-peer group membership reached through a connection. An object of
// the older model (the group's core object, kind 41) carries it as native
// data; its native class 2108 serves every operation of the group by method
// index (dispatchCoreMethod): creation with the join, the posting and
// routing sends, the queries and settings, object replication and close.
// The operations run on the connection's RTMFP thread through the
// interface's entry operations, synchronously. Status events of the group
// go to sendStatus; the connection-state events ("NetGroup.Connect.*") go
// to the connection with the group under "group".
//
// The connection keeps its groups in a list (m_groups, under m_groupLock),
// runs their deferred closes in its processing pass and destroys them when
// it closes. A group whose script object is collected is not reported from
// inside the collector: it is marked orphaned and the connection's next
// processing pass reports its close and destroys it.
//
// Player thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "net/rtmfp/player/rtmfp_group_events.h"
#include "player/core/script_atom.h"

class CorePlayer;
class NetConnection;
class RTMFPInterface;
class ScriptObjectBase;
struct NativeCallInfo;

namespace RTMFP {
class SpraxGroup;
}

class NetGroup : public RtmfpGroupTarget {
 public:
  // The native class of the group's core object.
  static constexpr std::uint32_t kCoreClassId = 2108;
  // Kinds of the older-model objects involved.
  static constexpr std::uint8_t kKindConnection = 15;
  static constexpr std::uint8_t kKindGroup = 41;

  // Method indices of the core object (the script class passes them).
  enum Method : std::int32_t {
    kClose = 0,
    kCreate = 203,
    kPost = 344,
    kSendToNearest = 345,
    kSendToNeighbor = 346,
    kGetReceiveMode = 347,
    kSetReceiveMode = 348,
    kGetEstimatedMemberCount = 349,
    kGetNeighborCount = 350,
    kGetLocalCoverageFrom = 353,
    kGetLocalCoverageTo = 354,
    kGetReplicationStrategy = 355,
    kSetReplicationStrategy = 356,
    kUpdateHaveBlocks = 357,
    kUpdateWantBlocks = 358,
    kWriteRequestedBlock = 359,
    kDenyRequestedBlock = 360,
    kAddNeighbor = 361,
    kAddMemberHint = 362,
  };

  // The group the script layer makes for its object at creation (index
  // 203); null when it makes none. Installed by the script class.
  using ScriptGroupFactory = NetGroup* (*)(CorePlayer* player, NetConnection* connection, ScriptObjectBase* link);
  static void setScriptGroupFactory(ScriptGroupFactory factory);

  // The peer-to-peer permission hook: 0 allows (this platform always
  // does); a non-zero answer refuses, and rejected (when given) tells
  // whether the refusal is a rejection to report.
  using PermissionHook = std::int32_t (*)(CorePlayer* player, ScriptObjectBase* connectionObject, std::int32_t kind,
                                          bool* rejected);
  static void setPermissionHook(PermissionHook hook);

  // When set, creation makes the group without reading its specifier (no
  // join, no report). False after start-up; nothing in the player sets it.
  static void setSkipJoin(bool skip);

  NetGroup(CorePlayer* player, NetConnection* connection);
  ~NetGroup() override;
  NetGroup(const NetGroup&) = delete;
  NetGroup& operator=(const NetGroup&) = delete;

  // The native function of class 2108.
  static void dispatchCoreMethod(NativeCallInfo& call);

  // One status event of the group: code, level, the optional texts, then
  // the extra pairs (names up to a null entry). The script layer's group
  // dispatches it; the base only passes errors on to the connection.
  virtual void sendStatus(const char* code, const char* level, const char* description, const char* details,
                          const char* const* extraNames, const ScriptAtom* extraValues);
  // The value the connection's reports carry under "group": the script
  // object's holder, or null when there is none (any more).
  [[nodiscard]] virtual ScriptAtom groupValue() { return ScriptAtom::null(); }
  // RtmfpGroupTarget: the events the connection delivers.
  void sendGroupStatus(const char* code, const char* level, const char* const* names, const ScriptAtom* values,
                       std::int32_t count) override;
  bool groupStatusValue(ScriptAtom* out) override;
  // False once the group is destroyed: callers that run script through it
  // check this before touching it again.
  [[nodiscard]] std::shared_ptr<bool> liveness() const { return m_alive; }

  // Reports "NetGroup.Connect.Closed" on the connection and leaves the
  // group; the group stays attached (a second close reports again).
  void close();
  // Closes when attached, then lets go of the connection and the core
  // object.
  void detach();
  // The script object is gone (collected): nothing is reported now. An
  // attached group is left for the connection's next pass, which reports
  // its close and destroys it; a detached one is destroyed here.
  void orphan();

  // The core object dies (possibly in the same sweep as the script object
  // that held it): the script layer lets go of both.
  virtual void coreObjectGone() {}
  // Native-data destructor of the group's core object.
  static void onCoreObjectDestroyed(ScriptObjectBase* object, void* data);
  // The connection closes down its groups: each is unlinked and destroyed
  // (reporting its close).
  static void destroyConnectionGroups(NetConnection* connection);

  [[nodiscard]] NetConnection* connection() const { return m_connection; }
  [[nodiscard]] ScriptObjectBase* coreObject() const { return m_coreObject; }
  [[nodiscard]] RTMFP::SpraxGroup* joinedGroup() const { return m_group; }
  [[nodiscard]] const std::string& groupSpecifier() const { return m_groupSpecifier; }
  [[nodiscard]] bool isOrphaned() const { return m_orphaned; }
  // The connection's interface while it has one; null otherwise.
  [[nodiscard]] RTMFPInterface* rtmfp() const;

  // Answers of the queries, for the script layer's own natives: the
  // defaults when the connection has no interface.
  [[nodiscard]] std::string localCoverage(bool from);
  [[nodiscard]] std::string peerGroupAddress(const char* peerId, bool* answered);
  // The eight figures of the group, zero when not joined or without an
  // interface.
  void info(double out[8]);

  NetConnection* m_connection;
  ScriptObjectBase* m_coreObject = nullptr;
  CorePlayer* m_player;
  std::string m_groupSpecifier;
  RTMFP::SpraxGroup* m_group = nullptr;
  bool m_closePending = false;
  bool m_inStatus = false;
  bool m_orphaned = false;
  NetGroup* m_next = nullptr;

 private:
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  void create(NativeCallInfo& call);
  void joinWith(const ScriptAtom& specifier);
  void invokeMethod(NativeCallInfo& call);
  void send(NativeCallInfo& call);
  // The connection-state report of a failed or refused join, delivered by
  // the connection's next pass.
  void queueFailure(const char* code);
};
