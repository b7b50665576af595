// sprax.net.NetStream: a media stream over a NetConnection. The object is
// zemplar::NetStreamObject (net_stream_object.h), a bridge to the older
// model's stream object (native class 2101) whose core stream does the
// work; the compiled half (net_stream_compiled.cpp) numbers the operations
// that reach the core through invoke and invokeWithArgsArray, shapes the
// remote calls to the server and reports status as events.

package sprax.net {

import sprax.events.EventDispatcher;
import sprax.media.Camera;
import sprax.media.Microphone;
import sprax.media.SoundTransform;
import sprax.utils.ByteArray;

[native(cls="NetStreamClass", instance="NetStreamObject")]
public class NetStream extends EventDispatcher {
    public static const DIRECT_CONNECTIONS:String = "directConnections";
    public static const CONNECT_TO_QMS:String = "connectToQMS";

    private static const kClose:uint = 0;
    private static const kAttachAudio:uint = 1;
    private static const kAttachVideo:uint = 2;
    private static const kSend:uint = 3;
    private static const kSetBufferTime:uint = 4;
    private static const kCall:uint = 202;
    private static const kGetTime:uint = 300;
    private static const kGetCurrentFps:uint = 301;
    private static const kGetBufferTime:uint = 302;
    private static const kGetBufferLength:uint = 303;
    private static const kGetLiveDelay:uint = 304;
    private static const kGetBytesLoaded:uint = 305;
    private static const kGetBytesTotal:uint = 306;
    private static const kGetTotalFrames:uint = 307;
    private static const kSetTotalFrames:uint = 308;
    private static const kGetVideoCodecID:uint = 311;
    private static const kSetVideoCodecID:uint = 312;
    private static const kGetAudioCodecID:uint = 313;
    private static const kSetAudioCodecID:uint = 314;
    private static const kGetFarID:uint = 340;
    private static const kGetNearNonce:uint = 341;
    private static const kGetFarNonce:uint = 342;
    private static const kGetInfo:uint = 343;
    private static const kGetMulticastInfo:uint = 344;
    private static const kAttach:uint = 345;
    private static const kGetMaxPauseBufferTime:uint = 400;
    private static const kSetMaxPauseBufferTime:uint = 401;
    private static const kGetBufferTimeMax:uint = 410;
    private static const kSetBufferTimeMax:uint = 411;
    private static const kGetBackBufferTime:uint = 450;
    private static const kSetBackBufferTime:uint = 451;
    private static const kGetBackBufferLength:uint = 452;
    private static const kStep:uint = 453;
    private static const kGetInBufferSeek:uint = 454;
    private static const kSetInBufferSeek:uint = 455;

    public function NetStream(connection:NetConnection, peerID:String = "connectToQMS");

    // ---- the bridge ----
    [native] private function invoke(index:uint, ...args):*;
    [native] private function invokeWithArgsArray(index:uint, args:Array):*;
    [native] private function ctor(connection:NetConnection, peerID:String):void;
    [native] private function onResult(streamId:int):void;
    private function onStatus(info:*):void;
    private static function createOnPlayStatusCompleteObject():Object;
    private function call(stream:NetStream, command:String, responder:Responder, ...rest):void;

    // ---- forwarded operations ----
    public function attach(connection:NetConnection):void;
    public function close():void;
    public function attachAudio(microphone:Microphone):void;
    public function attachCamera(theCamera:Camera, snapshotMilliseconds:int = -1):void;
    public function send(handlerName:String, ...rest):void;
    public function get bufferTime():Number;
    public function set bufferTime(bufferTime:Number):void;
    public function get maxPauseBufferTime():Number;
    public function set maxPauseBufferTime(pauseBufferTime:Number):void;
    public function get bufferTimeMax():Number;
    public function set bufferTimeMax(bufferTimeMax:Number):void;
    public function get backBufferTime():Number;
    public function set backBufferTime(backBufferTime:Number):void;
    public function get inBufferSeek():Boolean;
    public function set inBufferSeek(value:Boolean):void;
    public function get backBufferLength():Number;
    public function get time():Number;
    public function get currentFPS():Number;
    public function get bufferLength():Number;
    public function get liveDelay():Number;
    public function get bytesLoaded():uint;
    public function get bytesTotal():uint;
    public function get decodedFrames():uint;
    public function get videoCodec():uint;
    public function get audioCodec():uint;
    public function step(frames:int):void;
    public function receiveAudio(flag:Boolean):void;
    public function receiveVideo(flag:Boolean):void;
    public function receiveVideoFPS(FPS:Number):void;
    public function pause():void;
    public function resume():void;
    public function togglePause():void;
    public function seek(offset:Number):void;
    public function publish(name:String = null, type:String = null):void;
    public function onPeerConnect(subscriber:NetStream):Boolean;

    // ---- natives ----
    [native] public function play(...rest):void;
    [native] public function play2(param:NetStreamPlayOptions):void;
    [native] public function preloadEmbeddedData(param:NetStreamPlayOptions):void;
    [native] public function appendBytes(bytes:ByteArray):void;
    [native] public function appendBytesAction(netStreamAppendBytesAction:String):void;
    [native] public function get info():NetStreamInfo;
    [native] public function get multicastInfo():NetStreamMulticastInfo;
    [native] public function get soundTransform():SoundTransform;
    [native] public function set soundTransform(sndTransform:SoundTransform):void;
    [native] public function get checkPolicyFile():Boolean;
    [native] public function set checkPolicyFile(state:Boolean):void;
    [native] public function get client():Object;
    [native] public function set client(object:Object):void;
    [native] public function get objectEncoding():uint;
    [native] public function get peerStreams():Array;
    [native] public function get farID():String;
    [native] public function get nearNonce():String;
    [native] public function get farNonce():String;
    [native] public function get dataReliable():Boolean;
    [native] public function set dataReliable(reliable:Boolean):void;
    [native] public function get videoReliable():Boolean;
    [native] public function set videoReliable(reliable:Boolean):void;
    [native] public function get audioReliable():Boolean;
    [native] public function set audioReliable(reliable:Boolean):void;
    [native] public function get audioSampleAccess():Boolean;
    [native] public function set audioSampleAccess(value:Boolean):void;
    [native] public function get videoSampleAccess():Boolean;
    [native] public function set videoSampleAccess(value:Boolean):void;
    [native] public function get multicastPushNeighborLimit():Number;
    [native] public function set multicastPushNeighborLimit(neighbors:Number):void;
    [native] public function get multicastWindowDuration():Number;
    [native] public function set multicastWindowDuration(seconds:Number):void;
    [native] public function get multicastRelayMarginDuration():Number;
    [native] public function set multicastRelayMarginDuration(seconds:Number):void;
    [native] public function get multicastAvailabilityUpdatePeriod():Number;
    [native] public function set multicastAvailabilityUpdatePeriod(seconds:Number):void;
    [native] public function get multicastFetchPeriod():Number;
    [native] public function set multicastFetchPeriod(seconds:Number):void;
    [native] public function get multicastAvailabilitySendToAll():Boolean;
    [native] public function set multicastAvailabilitySendToAll(value:Boolean):void;
}

}
