// net/rtmfp/player/posted_event.h: one event on its way to a connection's
// main thread. The RTMFP side (its group adapters and entry operations, on
// the loop thread) and the connection itself (NetConnection::postEvent)
// fill the same record; the connection queues it and delivers it in order
// as a status event of a group, of one of its streams or of itself. The
// record owns its strings and bytes; it names its targets without holding
// them, and the delivery checks each target before use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class RtmfpGroupTarget;
class RtmpStreamLink;
class ScriptObjectBase;
struct RtmfpStream;

struct PostedEvent {
  enum Kind : std::int32_t {
    kFetchSendNotify = 0,     // group: "index"
    kReplicationRequest = 1,  // group: "index", "requestID"
    kFetchResult = 2,         // group: "index", "object" (data)
    kStreamReset = 3,         // stream: "NetStream.MulticastStream.Reset" and a fresh play state
    kPosting = 4,             // group: "message" (data), "messageID"
    kSendTo = 5,              // group: "message" (data), "from" (peer), "fromLocal"
    kStreamError = 6,         // stream: code with level "error"
    kStreamNotify = 7,        // group: "name"
    kLocalCoverage = 8,       // group: no fields
    kNeighbor = 9,            // group: "neighbor", "peerID" (peer)
    kConnectionStatus = 10,   // connection: code, level, the extra property or "group"
    kPeerToPeerReady = 11,    // connection: the RTMFP side goes on after the connect
    kStreamStatus = 12,       // stream: code, level, the extra property
  };
  std::int32_t kind = 0;
  // The target stream: the connection's own posters name it, the RTMFP
  // side (which knows a stream only by its id) gives its id instead.
  RtmpStreamLink* stream = nullptr;
  std::uint32_t streamId = 0;
  // The stream's flow record, when the RTMFP side gives it: the server's
  // stream ids may equal the connection's own peer and group stream ids,
  // so the record names the stream then, together with the id (a freed
  // record's memory may hold another stream's since). Compared, never
  // followed.
  const RtmfpStream* rtmfpStream = nullptr;
  // The group of a group event, or the group a connection status is about
  // (its value goes under "group"); cleared when the group leaves.
  RtmfpGroupTarget* group = nullptr;
  std::string code;
  std::string level = "status";
  std::string name;
  std::string peer;  // "peerID" or "from"
  bool fromLocal = false;
  std::int32_t requestId = 0;
  std::uint64_t index = 0;  // delivered as a number
  std::string neighbor;
  std::vector<std::uint8_t> data;  // the AMF0 bytes of a message or object
  // A one-entry list of extra properties (kinds 10 and 12): under
  // extraName, extraObject when set (counted while the record lives; only
  // the main thread sets it), else extraNumber.
  const char* extraName = nullptr;
  ScriptObjectBase* extraObject = nullptr;
  double extraNumber = 0;
  PostedEvent* next = nullptr;
};
