// net/rtmp/stream/net_stream.h: NetStream, the player's object for one
// media stream of a NetConnection, here its receiving half: the play buffer
// and hold queues received messages go to, the consumers its audio and
// video reach, the stream time, its status events and the data messages it
// hands to its script object, the commands it sends itself ("closeStream",
// "deleteStream", "seek", "pause", SetBufferLength) and the steps the
// connection's service pass runs (video, data, next due time).
//
// Threads: the connection's receive thread enqueues and hands audio to
// deliverAudio; the player thread runs the steps, the status events and the
// script calls; the mixer pulls audio through the play buffer.
// Lock order, outermost first: the connection's m_lock1 (its stream list;
// the receive thread flushes the play buffer under it), m_videoConsumerLock,
// m_audioConsumerLock, m_lock (the stream time), the play buffer's
// m_mixerLinkLock, the mixer's lock, then either the hold queues' lock or
// the play buffer's lock (never both). The sound output's own lock
// is taken with neither the stream's lock nor a queue's held. No status
// event and no script call runs under the play buffer's or the hold queues'
// lock. A file source's loader thread calls the stream only for file
// managers; the stream frees the source with none of its locks held. A
// direct publisher's m_peerLock is held while its messages are copied to
// its peer streams, whose channel locks are taken inside it.
// m_decoderLock is taken last of all, inside any of these.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/stream/byte_stream.h"
#include "net/rtmp/stream/consumer_list.h"
#include "net/rtmp/stream/stream_clock_record.h"
#include "net/rtmp/stream/stream_file_source.h"
#include "net/rtmp/stream/stream_hold_queues.h"
#include "net/rtmp/stream/stream_play_buffer.h"
#include "net/rtmp/stream/stream_publish_queue.h"
#include "net/rtmp/stream/stream_statistics.h"
#include "net/rtmp/stream/timeline_video.h"
#include "platform/host/critical_section.h"
#include "player/swf/audio_source.h"
#include "player/swf/sound_channel.h"

class CorePlayer;
class MovieHost;
class NetConnection;
class RTMFPInterface;
struct RtmfpStream;
class ScriptObjectBase;
class ScriptSecurityContext;
class SoundStreamPlayer;
class VideoDecompressor;
class VLScriptVariableParser;
struct NativeCallInfo;

// What the sound and video side sees of a stream: attach and detach its
// consumers without knowing the stream's type.
class AudioConsumerThreadList {
 public:
  virtual ~AudioConsumerThreadList() = default;
  virtual void addAudioConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) = 0;
  virtual void removeAudioConsumer(StreamConsumer* consumer) = 0;
};

class VideoConsumerThreadList {
 public:
  virtual ~VideoConsumerThreadList() = default;
  virtual void addVideoConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) = 0;
  virtual void removeVideoConsumer(StreamConsumer* consumer) = 0;
  [[nodiscard]] virtual std::int32_t consumerKind() = 0;
};

// The five words of a stream's sound transform.
struct StreamSoundTransform {
  std::int32_t words[5] = {100, 100, 0, 0, 100};
};

class NetStream : public AudioConsumerThreadList,
                  public VideoConsumerThreadList,
                  public RtmpStreamLink,
                  public AudioSource,
                  public SoundMixerUser {
 public:
  // The names a received data message may never call.
  static const char* const kExcludedDataNames[];

  // connection: may be null only for a stream that sends nothing.
  NetStream(CorePlayer* player, NetConnection* connection);
  ~NetStream() override;

  // Returns the stream to idle; sends "closeStream" on a connection.
  void closeStream() override;
  // Detaches the stream from its connection and script object; harmless twice.
  void shutdown();

  // The player's mixer changed (or its movies went): the stream's sound
  // plays in the new one, or nowhere.
  void soundMixerChanged(SoundMixer* mixer, bool hostGone) override;

  // ---- consumers ----
  void addAudioConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) override;
  void removeAudioConsumer(StreamConsumer* consumer) override;
  void addVideoConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) override;
  void removeVideoConsumer(StreamConsumer* consumer) override;
  std::int32_t consumerKind() override { return 2; }

  // ---- status, results and commands ----
  // Delivers a status event to the script object's "onStatus"; an error no
  // handler takes goes to the connection. With wantResult, whether the
  // handler answered true.
  virtual bool sendStatus(const char* code, const char* level, const char* description, const char* details,
                          bool wantResult);
  void onMulticastReset() override;
  // A stream resuming from the unpause it sent itself, with its video held
  // and a buffer time, keeps its queued media: a draining flush, after
  // which the resume is done. False (nothing done) in any other state.
  bool drainForResume();
  // The ActionScript 3 object behind the stream (null: an older-model stream).
  [[nodiscard]] virtual void* getNetStreamObject() { return nullptr; }
  // The object encoding of the stream's own commands.
  [[nodiscard]] virtual std::int32_t commandEncoding();
  // "seek" (or "seekRaw") with the seconds and a responder's transaction id
  // (0: none).
  void sendSeek(double seconds, bool raw, std::uint32_t transactionId = 0);
  // "pauseRaw" with the flag and the play position in whole seconds x 1000.
  void sendPause(bool pause);
  // A received data message (AMF0 values): "|RtmpSampleAccess" sets the
  // sample access; any other name is called on the script object unless
  // it is in excluded (a null-terminated list).
  void deliverDataMessage(const std::uint8_t* payload, std::uint32_t length, const char* const* excluded);

  // ---- buffer time and intake ----
  void setBufferTimeCommand(std::uint32_t ms);
  void requestBufferTime(std::uint32_t ms, std::int32_t swfVersion);
  void sendServerPause(bool force);
  void setSoundTransform(const StreamSoundTransform& transform);
  [[nodiscard]] bool canSeekInBuffer() const;
  // Whether frame steps can be served from the play buffer.
  [[nodiscard]] bool canStep() const;
  // ---- back buffer, in-buffer seek and steps (in_buffer_seek.cpp) ----
  // A copy of a played message goes to the back buffer when it is in use.
  void retireToBackBuffer(const VLMessage& message, bool audioTrimOff);
  // Seconds x 1000 the back buffer spans; 0 when it is not in use.
  [[nodiscard]] double getBackBufferLength();
  // Serves a seek to target ms from what the stream holds; false when it
  // cannot (the caller then asks the server). rawArgument goes out with
  // "seekRaw"; quiet: no "NetStream.Seek.Notify" (a step).
  bool inBufferSeek(std::uint32_t target, double rawArgument, bool forward, bool quiet);
  // Steps count frames forward (negative: back) within the buffer.
  void step(std::int32_t count);
  // While a decode-only run is open, whether the video step may take video.
  [[nodiscard]] bool readyForSteppedVideo();
  // Command frames: true for one (run starts and ends change m_playMode).
  bool handleCommandFrame(VLMessage& message, bool keep);

  // ---- delivery ----
  // 1 when a consumer took the message (at once for a non-picture).
  std::int32_t deliverVideo(VLMessage* message, bool clearFlag, bool async);
  void updateTimeFromVideo();
  void updateTimeFromMessage(const VLMessage& message);
  // The data step of a stream preloading embedded data: 1 when one was delivered.
  std::int32_t deliverDueData();
  [[nodiscard]] double playPosition();
  // What the video decoder answers (0 or false without one); callable from
  // any thread (the decoder is swapped under m_decoderLock, a leaf lock).
  // Pictures it needs queued before its first picture comes out:
  [[nodiscard]] std::int32_t decoderFramesNeeded();
  // Non-zero when count queued pictures are too few to go on playing:
  [[nodiscard]] std::int32_t decoderFramesShort(std::int32_t count);
  // Frames of decoding delay for an AVC message (0 for any other):
  [[nodiscard]] std::int32_t decoderDelayFor(const VLMessage& message);
  [[nodiscard]] bool decoderMayDropLateFrame(const VLMessage& message);
  // A full flush of the play buffer tells the decoder that what follows
  // starts afresh: a network stream's decoder resets, a file's decoder
  // restarts its stream. Called on any thread, with no play-buffer lock
  // held.
  void resetDecoderAfterFlush();
  // An in-buffer seek put a run at the head that the decoder must decode
  // afresh from its key frame. Called with no play-buffer lock held.
  void restartDecoderStream();
  // The sound object of the first audio consumer that has one, else the
  // stream's own sound output (null: none).
  [[nodiscard]] SoundStreamPlayer* audioTarget();
  // Milliseconds the stream plays behind what it received: the larger of
  // what the hold queues span and what the sound playing its audio holds.
  [[nodiscard]] std::uint32_t liveDelay();

  // ---- RtmpStreamLink: the engine and the service pass ----
  std::uint32_t playBufferTime() override { return m_buffer.bufferTime(); }
  void deliverAudio(VLMessage* message) override;
  void enqueuePlay(VLMessage* message) override { m_buffer.enqueue(message, false); }
  void holdReceivedMessage(VLMessage* message) override;
  bool serviceData() override;
  bool serviceVideo() override;
  double nextDueTime() override;
  bool isPaused() override { return m_paused; }
  // Receive thread, under the connection's stream-list lock.
  void onStreamEvent(std::uint16_t event, std::uint32_t time, bool hasTime) override;
  // The security identity of the sound the stream plays: its file's, or
  // the player's for the connection's URL with the server's sample-access
  // grant as its code; null when there is none.
  [[nodiscard]] ScriptSecurityContext* soundSourceContext();
  // Drops the buffered messages from time on (end: the stream ends there);
  // only a network stream that buffers.
  void truncate(std::uint32_t time, bool end);
  // The buffer time a recorded stream takes when the script set none.
  static constexpr std::uint32_t kRecordedBufferTimeMs = 200;
  // Player thread: gives a stream the server reported as recorded
  // kRecordedBufferTimeMs unless the script has set a buffer time; the
  // data and video steps run it first.
  void applyRecordedBufferTime();
  ScriptAtom scriptValue() override;

  // ---- the file source of a local or downloaded file ----
  // Plays url through the stream's file source, made on first use.
  bool openFileSource(const char* url);
  void seekFileSource(std::int32_t targetMs);
  // Stops the source's loader (waiting for it) and frees the source; a
  // download under way for it is let go.
  void deleteFileSource();
  // Queues the player's load of a network URL whose bytes go to the file
  // source: load flags 0x4000, or 0xC000 when the play's open flag is 0;
  // after the policy files when the stream checks them.
  void requestFileDownload(const char* url, bool openFlag, ScriptSecurityContext* context);
  // The end of that download reaches the file source.
  void endFileDownload();
  // One step of the file source: its messages into the play buffer and its
  // status events (only the data messages while preloading embedded data).
  void serviceFileSource() override;
  [[nodiscard]] FileStream* fileSource() { return m_fileSource.get(); }
  // A status handler has closed the source whose step is running.
  [[nodiscard]] bool fileSourceClosedInItsStep() const { return m_retiredFileSource != nullptr; }

  // ---- the movie clip the stream's sound is attached to ----
  void attach(ScriptThread* timeline, AudioSource** slot, bool newerSwf) override;
  void detach(ScriptThread* timeline) override;
  void takeAudioMessage(ScriptThread* timeline, AudioMessagePtr message) override;
  // A video clip shows the stream's pictures through this.
  [[nodiscard]] VideoSource* videoSource() override { return &m_timelineVideo; }
  // The native data of the script object of an older-model stream is the
  // stream as an audio source, which a movie clip can take it as.
  [[nodiscard]] void* asNativeData() { return static_cast<AudioSource*>(this); }
  [[nodiscard]] static NetStream* fromNativeData(void* data) {
    return static_cast<NetStream*>(static_cast<AudioSource*>(data));
  }

  // ---- script methods (net_stream_natives.cpp) ----
  // The dispatcher of native class 2101.
  static void nativeMethod(NativeCallInfo& call);
  // Makes the stream of a construction for a script object of the newer
  // model (index 203): owner is the object the construction's holder
  // argument carries, null when it carries none. The newer model's binding
  // installs a factory that makes its own subclass for an owner; without
  // one every stream is a plain NetStream.
  using Factory = NetStream* (*)(CorePlayer* player, NetConnection* connection, void* owner);
  static void setFactory(Factory factory);
  // The native-data destructor of a script object holding a stream: the
  // stream leaves its connection's list and is deleted.
  static void onScriptObjectDestroyed(ScriptObjectBase* object, void* data);
  // Index 201: the server's stream id; SetBufferLength goes out with it.
  void bindStreamId(std::uint32_t id);
  // m_streamId := id under the connection's stream-list lock, under which
  // the receive thread matches received messages to streams.
  void setStreamIdLocked(std::uint32_t id);
  // Index 0: unpublish reports, then closeStream (or m_closePending while
  // a status dispatch runs).
  void closeFromScript();
  // Index 345: moves the stream to target when both connections keep
  // script objects detached (capability 32); false otherwise.
  bool attachTo(NetConnection* target);
  void releaseFromConnection() override;
  // Deletes the stream; while an append runs it is shut down now and
  // deleted when the append is over.
  void destroy();

  // ---- commands (net_stream_commands.cpp) ----
  // Index 202: a script command; call.argv[0] is the receiver.
  void scriptCommand(NativeCallInfo& call);
  // "publish" with its name value (net_stream_publish.cpp): the publish
  // state, and the statuses of a group stream or a direct publisher; true
  // when the command goes on to the server (an ordinary stream).
  bool publishCommand(const ScriptAtom& nameValue);
  [[nodiscard]] bool isGroupStream() const;

  // ---- the stream's own flows on an "rtmfp:" connection (net_stream_rtmfp.cpp) ----
  // A peer or group stream, or a stream of the server once it has its id,
  // is handed to the connection's RTMFP interface, which carries its
  // messages on flows of its own (or through its group); a group stream
  // then reports whether it joined.
  void attachRtmfp();
  // The interface lets go of the stream's flows and group.
  void releaseRtmfp();
  // The stream is closed: the interface leaves its group and closes its
  // flows (posted; the record stays until releaseRtmfp).
  void closeRtmfp();
  // Starts (name) or stops (null) the group play; false when the stream
  // has no group.
  bool playGroup(const char* name);
  // Posts the group publication of the name; false when the stream has no
  // group.
  bool publishGroup(const std::string& name);
  void unpublishGroup();
  // A closed group stream joins its group again; false without a group.
  bool rejoinRtmfpGroup();
  // m_nearNonce and m_farNonce from the stream's flows.
  void refreshRtmfpNonces();
  // The interface that keeps the stream's flow record, while its
  // connection still has it; null otherwise.
  [[nodiscard]] RTMFPInterface* liveRtmfp() const;
  // The script's videoReliable and dataReliable. Cleared, the stream's AVC
  // and Sorenson video, or its data and type-23 messages, go over its peer
  // flows only partially reliably (dropped once late).
  [[nodiscard]] bool videoReliable() const { return m_videoReliable; }
  [[nodiscard]] bool dataReliable() const { return m_dataReliable; }
  void setVideoReliable(bool reliable);
  void setDataReliable(bool reliable);
  // m_startTime, which the timestamps of the stream's messages over its
  // RTMFP flows count from as well.
  void setStartTime(double seconds);
  // A peer or group stream whose peer or group went: "NetStream.Connect.
  // Closed" once, and once the release from its direct publisher.
  [[nodiscard]] bool takePeerClosing() override;
  [[nodiscard]] bool takeReleaseFromConnection() override;
  [[nodiscard]] RtmfpStream* rtmfpFlows() override { return m_rtmfpStream; }
  // A direct publisher's subscribers when it publishes a name: those it
  // served hear that the previous name (unpublished) is gone and wait in
  // the connection's list again; the streams that play the new name are
  // offered to the publisher, and those it accepts start (published).
  void takeOverSubscribers(const std::string& unpublished, const std::string& published);
  // publish(false) of a direct publisher: its subscribers go back to the
  // connection's list, told that the name is unpublished.
  void releaseSubscribers(const std::string& unpublished);
  // close of a direct publisher that published: the peers it served leave
  // its list for their connection's, waiting from its time now.
  void leaveSubscribersWaiting();
  // A script command of a stream whose connection is a null connection
  // (net_stream_local_commands.cpp): play, play2, loadMetadata, seek, pause.
  void localCommand(NativeCallInfo& call);
  // A received command message of the stream (type 20, or 17 with its 0).
  void onCommandMessage(const VLMessage& message);
  void handleCommand(VLMessage& message) override { onCommandMessage(message); }
  // A status object from the server, given to "onStatus" as it came; an
  // unhandled error goes to the connection's System object.
  virtual void sendStatusObject(ScriptObjectBase* info);
  // "startTransmit" or "stopTransmit".
  void sendTransmit(bool start);
  // With the buffer held, whether the server is to stop transmitting (the
  // client holds far more than its buffer time) or to start again.
  [[nodiscard]] static bool stopTransmitDue(bool paused, std::uint32_t bufferedMs, std::uint32_t bufferTimeMs);
  [[nodiscard]] static bool startTransmitDue(std::uint32_t bufferedMs, std::uint32_t bufferTimeMs);
  // The buffer time of the play buffer and the publish side; flush (or 0
  // ms) empties the play buffer.
  void setBufferTime(std::uint32_t ms, bool flush);
  [[nodiscard]] double getBufferLength();
  [[nodiscard]] double getKindBufferLength(int k);
  [[nodiscard]] double getKindBufferBytes(int k);
  // The status command to the peer that plays this stream.
  void sendPeerStatus(const char* level, const char* code, const char* description);
  // One outgoing message of kind k (0 audio, 1 video, 2 data).
  void sendStreamMessage(VLMessage* message, int kind, bool fromQueue);
  // Bytes a script generates (a stream played with a null name on a null
  // connection, m_appendBytesMode) go to m_byteStream. appendBytes reads
  // bytes only until it returns; script a seek point runs may delete the
  // stream meanwhile, which then goes when the append is over.
  void appendBytes(const std::uint8_t* bytes, std::uint32_t length);

  // ---- direct peer-to-peer publishing (direct_publishing.cpp) ----
  // A peer's "play" command on this peer stream (its values and their
  // count): a string name matches a direct publisher of the connection,
  // false stops what the peer plays, anything else is ignored; a malformed
  // request is answered with "NetConnection.Call.BadValue".
  void onPeerPlay(const ScriptAtom* values, std::int32_t count);
  // Takes this peer stream out of the direct publisher that holds it.
  void detachPeer() override;
  // "|RtmpSampleAccess" with the grants, to the peer.
  void sendSampleAccess();
  // The sample-access message, then the stream-begin event, to the peer.
  void beginPeerStream();
  // Asks this publisher's script whether the subscriber may play it: the
  // older model calls "onPeerConnect" of the script object and only a
  // boolean false refuses.
  virtual bool peerConnect(NetStream* subscriber);
  // The peer streams an ActionScript 3 publisher lists ("peerStreams"),
  // as their core streams; a stream without that object has no list and
  // answers empty and false. Only the player thread changes a list.
  [[nodiscard]] virtual std::vector<NetStream*> peerList() { return {}; }
  [[nodiscard]] virtual bool peerListContains(NetStream* peer) { return false; }
  virtual void peerListAppend(NetStream* peer) {}
  virtual void peerListRemove(NetStream* peer) {}
  // RtmpStreamLink: a status the connection's posted events hold for the
  // stream.
  void deliverPostedStatus(const char* code, const char* level, const char* extraName,
                           const ScriptAtom* extraValue) override;
  [[nodiscard]] bool isPeerCarried() const override { return m_viaPeer; }
  // A direct publisher's message to each of its peer streams that takes
  // it (a copy each); the message is destroyed.
  void fanOutToPeers(VLMessage* message, int kind);

  // ---- statistics (stream_statistics.cpp) ----
  // Meters 0 to 4 for a message sent or received for the stream.
  void countMessageBytes(std::uint32_t length, std::uint8_t type) override;
  // A gap marker (31 or 32) of the server in the all-bytes meter.
  void markByteMeter(std::uint16_t kind);
  // Meter 5 (video shown) or 6 (audio played): payload length at the
  // message's media time.
  void addMediaSample(int meter, std::uint32_t length, std::uint32_t timestamp, std::uint8_t type);
  // Kind 0 all bytes, 8/40 audio, 9/41 video, 18/50 data, 51 video
  // messages x 100; 0 for any other kind.
  [[nodiscard]] double bytesByKind(int kind);
  [[nodiscard]] double bytesPerSecondByKind(int kind);
  [[nodiscard]] double currentBytesPerSecond();
  [[nodiscard]] double mediaRate();
  // The twenty figures of a stream's information record, in the order of
  // the newer model's record: rates and byte counts (all, then audio, video
  // and data), the playback rate, dropped frames, the buffers' bytes and
  // lengths, the round trip and the audio and video loss rates.
  void infoValues(double (&values)[20]);
  [[nodiscard]] std::uint32_t mediaBytesPerSecond();
  // Types 8 and 9 only.
  void setLossRate(std::uint8_t type, double rate);
  [[nodiscard]] double lossRate(std::uint8_t type);
  [[nodiscard]] double roundTripTime();
  // A shown frame, or (shown false) the periodic update of a pass without one.
  void recordFrame(bool shown);
  [[nodiscard]] double currentFps();
  void updatePlayPosition(bool frame);
  // The "avgfps=..." trace line of a stream that counted 16 frames.
  void writeCodecStatistics();
  // What closing clears: six meters (not the video message count), the
  // frame rate and the loss figures.
  void resetStatistics();
  // The statistics category of the trace is on.
  [[nodiscard]] virtual bool statisticsTraceOn();
  virtual void writeTraceLine(const char* line);

  // ---- seams the script binding replaces ----
  // Calls "onStatus" of the script object with the status; -1 when no
  // handler ran, else 1 when it answered true, 0 otherwise.
  virtual std::int32_t callStatusHandler(const char* code, const char* level, const char* description,
                                         const char* details);
  // Calls the named method of the script object with the AMF0 values in
  // bytes (the arguments after the name).
  virtual void callDataHandler(const char* name, const std::uint8_t* args, std::uint32_t length);
  // The AMF0 writer of the stream's commands and data messages, and the
  // reader of those it receives over length bytes (not copied): made with
  // new on the player's collector, deleted by the caller. Here the older
  // model's plain parser; an ActionScript 3 stream answers ones that also
  // carry its values (behind marker 17) in the stream's object encoding.
  [[nodiscard]] virtual VLScriptVariableParser* newCommandWriter();
  [[nodiscard]] virtual VLScriptVariableParser* newCommandReader(const std::uint8_t* bytes, std::int32_t length);
  // "onSeekPoint" of the client of an ActionScript 3 stream, with the
  // seek point's time in seconds and its byte offset.
  virtual void callSeekPointHandler(double seconds, double offset) {}
  // "onPlayStatus" with the completion object.
  virtual void callPlayStatusComplete();
  // Hands a user control event to the connection's chunk writer.
  virtual void sendUserControl(const std::uint8_t* bytes, std::uint32_t count);

  CorePlayer* m_player;
  NetConnection* m_connection;
  ScriptObjectBase* m_scriptObject = nullptr;
  // The security identity of the code that created the stream (not owned;
  // the player's table keeps it): the stream's sound channel carries it, so
  // that the mixer's access checks and stops see whose sound it is.
  ScriptSecurityContext* m_securityContext = nullptr;
  std::int32_t m_mode = 0;  // 0 idle, 1 publishing, 2 playing
  bool m_checkPolicyFile = false;
  bool m_viaPeer = false;            // played by or for one peer
  std::string m_groupSpec;           // the peer argument of a peer stream
  std::string m_publishName;
  std::string m_playName;            // what a peer asked to play, with its "/"
  std::string m_nearNonce;
  std::string m_farNonce;
  // The flow record the RTMFP interface keeps for a peer or group stream,
  // and that interface.
  RtmfpStream* m_rtmfpStream = nullptr;
  RTMFPInterface* m_rtmfpInterface = nullptr;
  bool m_rtmfpGroupLeft = false;  // closed: the group stream's next play or publish joins again
  bool m_peerClosingReported = false;
  bool m_videoReliable = true;
  bool m_dataReliable = true;
  bool m_peerReceiveAudio = true;
  bool m_peerReceiveVideo = true;
  bool m_peerPaused = false;
  // Guards the walk of a direct publisher's peer list and the moves of a
  // peer stream between lists.
  PlatformCriticalSection m_peerLock;
  // The peer's video flow could not take a message: video waits for the
  // next key frame.
  bool m_peerNeedsKeyFrame = false;
  bool m_grantAudioSampleAccess = false;  // what "|RtmpSampleAccess" tells a peer
  bool m_grantVideoSampleAccess = false;
  double m_waitStart = 0;  // the publisher's time (seconds) at the peer's last play or detach
  // Whether the RTMFP flow that carries this peer stream's video can take
  // a message now; unset while the channel is bound to no such flow.
  std::function<bool()> m_videoFlowCanTakeMore;
  // Read by the mixer's pull as well as the player thread.
  std::atomic<std::int32_t> m_playMode{0};  // 1 while a decode-only run is in progress
  std::int32_t m_swfVersion = 10;
  std::atomic<bool> m_paused{false};
  bool m_playRequested = false;
  std::atomic<bool> m_hasFileSource{false};  // read by the flush on the receive thread
  bool m_appendBytesMode = false;
  bool m_isDirectPublisher = false;
  bool m_inBufferSeek = false;
  bool m_transmitStopped = false;
  bool m_inStatusDispatch = false;
  bool m_preloadingEmbeddedData = false;
  // The server reported the stream as recorded: the next data or video
  // step gives it kRecordedBufferTimeMs unless the script has set a buffer
  // time.
  std::atomic<bool> m_recordedDefaultDue{false};
  std::atomic<bool> m_audioSampleAccess{false};
  std::atomic<bool> m_videoSampleAccess{false};
  std::uint32_t m_pauseTime = 0;
  std::uint32_t m_bufferTimeMs = 0;
  std::uint32_t m_pendingBufferTime = 0;
  std::uint32_t m_maxPauseBufferTime = 600000;
  std::uint32_t m_backBufferTime = 3000;
  std::atomic<std::uint32_t> m_bufferTimeMax{0};
  StreamTime m_lastHeldVideoTime = kNoTime;
  std::int32_t m_videoCodecId = 0;
  std::atomic<std::int32_t> m_audioCodecId{0};
  std::int32_t m_audioResult = 0;
  double m_droppedFrames = 0;
  double m_framesShown = 0;

  // The play buffer is made before the locks that order above it.
  StreamPlayBuffer m_buffer;
  StreamHoldQueues m_holdQueues;
  // What the stream publishes, waiting for the connection's chunk writer
  // while the publish side has a buffer time.
  StreamPublishQueue m_publishQueue{m_connection};
  PlatformCriticalSection m_lock;  // the stream time
  StreamClock m_clock;             // stamps the messages the stream sends
  double m_playPosition = 0;
  bool m_timeResync = true;
  PlatformCriticalSection m_audioConsumerLock;
  ConsumerList m_audioConsumers;
  // The first audio consumer, read by the mixer's pull without the
  // consumer lock (which ranks above the mixer's).
  std::atomic<StreamConsumer*> m_firstAudioConsumer{nullptr};
  PlatformCriticalSection m_videoConsumerLock;
  ConsumerList m_videoConsumers;
  VideoDecompressor* m_videoDecoder = nullptr;  // one reference
  // Taken last, around changes of m_videoDecoder and the decoder queries
  // of other threads (the play buffer asks them under its lock).
  PlatformCriticalSection m_decoderLock;
  std::unique_ptr<StreamSoundTransform> m_soundTransform;
  // Meters 0-3 bytes of video, audio, data and all; 4 video messages x 100;
  // 5 and 6 media-time bytes of video shown and audio played. Fed on the
  // connection's threads and the mixer's, read on the player thread, always
  // under m_countersLock.
  PlatformCriticalSection m_countersLock;
  StreamRateMeter m_rateMeters[7];
  // Guards m_fpsStats and m_lossRates.
  PlatformCriticalSection m_statsLock;
  StreamFpsStats m_fpsStats;
  double m_lossRates[5] = {};  // audio, video (doubles the engine reports)
  double m_startTime = 0;      // seconds of the clock at the start of play
  // The bytes a script appends in data generation mode.
  NetStreamByteOwner m_byteOwner{this};
  ByteStream m_byteStream{&m_byteOwner};
  // Set when the stream was deleted while an append ran; the append
  // deletes it when it is over.
  bool m_deleteAfterAppend = false;
  // The stream's own sound output for audio no consumer takes (null: such
  // audio is dropped); set by whoever binds the stream to its player.
  SoundStreamPlayer* m_soundStream = nullptr;
  // Makes the file managers of the stream's file source (empty: none).
  MediaFileManagerFactory m_fileManagerFactory;
  bool m_seekNotified = false;  // the file source has reported a seek
  // The timeline the stream is attached to by script and its audio-source
  // slot; null when none.
  ScriptThread* m_audioTimeline = nullptr;
  AudioSource** m_audioSlot = nullptr;
  // The video clip of the older model the stream's pictures go to.
  TimelineVideo m_timelineVideo{*this};

 private:
  friend class StreamPlayBuffer;
  friend class NetStreamDownload;
  // The four channels' chunk streams with the connection's chunk writer.
  void registerChannels();
  void unregisterChannels();
  void sendCommand(const std::uint8_t* amf0, std::uint32_t length, std::int32_t encoding);
  void moveBufferedToHold();
  void selectVideoDecoder(const VLMessage& message);
  void releaseVideoDecoder();
  void applyTransformTo(CSoundChannel& channel);
  // The video step of a paused stream with a file source runs only while
  // the source asks to show a frame; a playing one clears the requests.
  bool fileSourceHoldsFrame();
  void fileSourceShowedFrame(const VLMessage& shown);
  std::unique_ptr<NetStreamFileOwner> m_fileOwner;
  std::unique_ptr<FileStream> m_fileSource;
  // A source deleted by a status handler while it sends its events: freed
  // once its step returns; the events it has left are not reported.
  std::unique_ptr<FileStream> m_retiredFileSource;
  bool m_servicingFileSource = false;
  std::unique_ptr<NetStreamDownload> m_download;
  // Empties the play buffer and the hold queues for a local play or seek.
  void restartLocalPlayback();
  // A peer's "play" with the name false: the peer stream leaves the
  // publisher that lists it.
  void stopPeer();
  // The hold path of the video step: the held frame to show, or null.
  VLMessage* takeHeldVideo();
  // The playing sound's time, by which held messages fall due; kNoTime
  // (every held message due) without playing sound.
  StreamTime heldSoundTime();
  bool m_shutDown = false;
  // The player's movies, which tell the stream their mixer; null when they
  // had none or have gone.
  MovieHost* m_mixerHost = nullptr;
};
