// api/net/net_stream_records_compiled.cpp: the toString texts of the stream
// and group statistics records: each value after its label, in field order.
// NetStreamInfo's labels keep their historical form: a few have no leading
// blank and run into the value before them, and the buffer lengths come
// before the buffer byte lengths.
#include <cstddef>
#include <initializer_list>

#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

// Builds the toString text of three statistics records from tables that pair a label with a
// field's byte offset. Each toString opens a frame and passes its receiver and table to labelled,
// which walks the table once, appending the label and then the number read at that offset. Table
// order is therefore text order, and a field without an entry does not appear. The offsets must
// belong to the class of the receiver, since labelled sees only a plain ScriptObject.
struct Label {
  // Holds the whole text around the name, including the equals sign and any leading blank;
  // labelled adds no separator of its own.
  const char* text;
  std::size_t slot;  // byte offset of the Number field
};

String* labelled(MethodEnv* env, ScriptObject* self, std::initializer_list<Label> labels) {
  // Must precede the address arithmetic below, which would otherwise read fields relative to a
  // null pointer. The three toString methods leave this check to labelled.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // A char pointer makes the slot count in bytes: a slot of 64 reads the eight bytes 64 to 71 from
  // the start of the object.
  const char* base = reinterpret_cast<const char*>(self);
  // Starting from an empty string lets the first label be joined like the others, and an empty
  // table would give "".
  String* text = core->newConstantStringLatin1("");
  for (const Label& label : labels) {
    // Two joins per entry, each result replacing text. With fields that print as 1500 and 20,
    // NetStreamInfo's text grows from "" to "currentBytesPerSecond=", then
    // "currentBytesPerSecond=1500", then "currentBytesPerSecond=1500 byteCount=" and finally
    // "currentBytesPerSecond=1500 byteCount=20".
    text = core->concatStrings(text, core->newConstantStringLatin1(label.text));
    // The field is read as a raw double with no check of its type, so an offset that names an
    // integer or pointer field would print a meaningless number and raise no error.
    text = core->concatStrings(text, core->doubleToString(*reinterpret_cast<const double*>(base + label.slot)));
  }
  return text;
}

}  // namespace

String* sprax_net_NetStreamInfo::toString(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  // After the first entry, the labels without a blank are dataByteCount, videoBufferLength and
  // dataBufferByteLength. A data rate of 10 and a data count of 500 thus print as "
  // dataBytesPerSecond=10dataByteCount=500". Adding the blanks would change the text that scripts
  // receive, and splitting it at blanks does not give one part per field.
  return labelled(env, self,
                  {{"currentBytesPerSecond=", sprax_net_NetStreamInfo_p_m_currentBytesPerSecond},
                   {" byteCount=", sprax_net_NetStreamInfo_p_m_byteCount},
                   {" maxBytesPerSecond=", sprax_net_NetStreamInfo_p_m_maxBytesPerSecond},
                   {" audioBytesPerSecond=", sprax_net_NetStreamInfo_p_m_audioBytesPerSecond},
                   {" audioByteCount=", sprax_net_NetStreamInfo_p_m_audioByteCount},
                   {" videoBytesPerSecond=", sprax_net_NetStreamInfo_p_m_videoBytesPerSecond},
                   {" videoByteCount=", sprax_net_NetStreamInfo_p_m_videoByteCount},
                   {" dataBytesPerSecond=", sprax_net_NetStreamInfo_p_m_dataBytesPerSecond},
                   {"dataByteCount=", sprax_net_NetStreamInfo_p_m_dataByteCount},
                   {" playbackBytesPerSecond=", sprax_net_NetStreamInfo_p_m_playbackBytesPerSecond},
                   {" droppedFrames=", sprax_net_NetStreamInfo_p_m_droppedFrames},
                   {" audioBufferLength=", sprax_net_NetStreamInfo_p_m_audioBufferLength},
                   {"videoBufferLength=", sprax_net_NetStreamInfo_p_m_videoBufferLength},
                   {" dataBufferLength=", sprax_net_NetStreamInfo_p_m_dataBufferLength},
                   {" audioBufferByteLength=", sprax_net_NetStreamInfo_p_m_audioBufferByteLength},
                   {" videoBufferByteLength=", sprax_net_NetStreamInfo_p_m_videoBufferByteLength},
                   {"dataBufferByteLength=", sprax_net_NetStreamInfo_p_m_dataBufferByteLength},
                   {" srtt=", sprax_net_NetStreamInfo_p_m_srtt},
                   {" audioLossRate=", sprax_net_NetStreamInfo_p_m_audioLossRate},
                   {" videoLossRate=", sprax_net_NetStreamInfo_p_m_videoLossRate}});
}

String* sprax_net_NetStreamMulticastInfo::toString(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  // Here each label after the first begins with a blank, so the text splits at blanks into 19
  // name=value parts. Four overall rates come first, then eight peer counters, four values for the
  // server and three for IP multicast.
  return labelled(
      env, self,
      {{"sendDataBytesPerSecond=", sprax_net_NetStreamMulticastInfo_p_m_sendDataBytesPerSecond},
       {" sendControlBytesPerSecond=", sprax_net_NetStreamMulticastInfo_p_m_sendControlBytesPerSecond},
       {" receiveDataBytesPerSecond=", sprax_net_NetStreamMulticastInfo_p_m_receiveDataBytesPerSecond},
       {" receiveControlBytesPerSecond=", sprax_net_NetStreamMulticastInfo_p_m_receiveControlBytesPerSecond},
       {" bytesPushedToPeers=", sprax_net_NetStreamMulticastInfo_p_m_bytesPushedToPeers},
       {" fragmentsPushedToPeers=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsPushedToPeers},
       {" bytesRequestedByPeers=", sprax_net_NetStreamMulticastInfo_p_m_bytesRequestedByPeers},
       {" fragmentsRequestedByPeers=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsRequestedByPeers},
       {" bytesPushedFromPeers=", sprax_net_NetStreamMulticastInfo_p_m_bytesPushedFromPeers},
       {" fragmentsPushedFromPeers=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsPushedFromPeers},
       {" bytesRequestedFromPeers=", sprax_net_NetStreamMulticastInfo_p_m_bytesRequestedFromPeers},
       {" fragmentsRequestedFromPeers=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsRequestedFromPeers},
       {" sendControlBytesPerSecondToServer=", sprax_net_NetStreamMulticastInfo_p_m_sendControlBytesPerSecondToServer},
       {" receiveDataBytesPerSecondFromServer=",
        sprax_net_NetStreamMulticastInfo_p_m_receiveDataBytesPerSecondFromServer},
       {" bytesReceivedFromServer=", sprax_net_NetStreamMulticastInfo_p_m_bytesReceivedFromServer},
       {" fragmentsReceivedFromServer=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsReceivedFromServer},
       {" receiveDataBytesPerSecondFromIPMulticast=",
        sprax_net_NetStreamMulticastInfo_p_m_receiveDataBytesPerSecondFromIPMulticast},
       {" bytesReceivedFromIPMulticast=", sprax_net_NetStreamMulticastInfo_p_m_bytesReceivedFromIPMulticast},
       {" fragmentsReceivedFromIPMulticast=", sprax_net_NetStreamMulticastInfo_p_m_fragmentsReceivedFromIPMulticast}});
}

String* sprax_net_NetGroupInfo::toString(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  // Eight rates: four for posting, two for routing and two for object replication, with a blank
  // before each label but the first. A further field would need an entry at the place where it
  // should print, with its own leading blank and an offset from this class.
  return labelled(
      env, self,
      {{"postingSendDataBytesPerSecond=", sprax_net_NetGroupInfo_p_m_postingSendDataBytesPerSecond},
       {" postingSendControlBytesPerSecond=", sprax_net_NetGroupInfo_p_m_postingSendControlBytesPerSecond},
       {" postingReceiveDataBytesPerSecond=", sprax_net_NetGroupInfo_p_m_postingReceiveDataBytesPerSecond},
       {" postingReceiveControlBytesPerSecond=", sprax_net_NetGroupInfo_p_m_postingReceiveControlBytesPerSecond},
       {" routingSendBytesPerSecond=", sprax_net_NetGroupInfo_p_m_routingSendBytesPerSecond},
       {" routingReceiveBytesPerSecond=", sprax_net_NetGroupInfo_p_m_routingReceiveBytesPerSecond},
       {" objectReplicationSendBytesPerSecond=", sprax_net_NetGroupInfo_p_m_objectReplicationSendBytesPerSecond},
       {" objectReplicationReceiveBytesPerSecond=",
        sprax_net_NetGroupInfo_p_m_objectReplicationReceiveBytesPerSecond}});
}

}  // namespace aot::player
