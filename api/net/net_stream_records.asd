// sprax.net: the records of stream and group statistics that the getters
// NetStream.info, NetStream.multicastInfo and NetGroup.info fill once, all
// values in constructor order, and the vocabulary classes whose texts the
// group, stream and play-option operations exchange with the core. The
// records' toString texts are compiled (net_stream_records_compiled.cpp).

package sprax.net {

public final class NetStreamInfo {
    private var m_currentBytesPerSecond:Number;
    private var m_byteCount:Number;
    private var m_maxBytesPerSecond:Number;
    private var m_audioBytesPerSecond:Number;
    private var m_audioByteCount:Number;
    private var m_videoBytesPerSecond:Number;
    private var m_videoByteCount:Number;
    private var m_dataBytesPerSecond:Number;
    private var m_dataByteCount:Number;
    private var m_playbackBytesPerSecond:Number;
    private var m_droppedFrames:Number;
    private var m_audioBufferByteLength:Number;
    private var m_videoBufferByteLength:Number;
    private var m_dataBufferByteLength:Number;
    private var m_audioBufferLength:Number;
    private var m_videoBufferLength:Number;
    private var m_dataBufferLength:Number;
    private var m_srtt:Number;
    private var m_audioLossRate:Number;
    private var m_videoLossRate:Number;

    [recipe(ctor_pass=0)]
    public function NetStreamInfo(
        currentBytesPerSecond:Number,
        byteCount:Number,
        maxBytesPerSecond:Number,
        audioBytesPerSecond:Number,
        audioByteCount:Number,
        videoBytesPerSecond:Number,
        videoByteCount:Number,
        dataBytesPerSecond:Number,
        dataByteCount:Number,
        playbackBytesPerSecond:Number,
        droppedFrames:Number,
        audioBufferByteLength:Number,
        videoBufferByteLength:Number,
        dataBufferByteLength:Number,
        audioBufferLength:Number,
        videoBufferLength:Number,
        dataBufferLength:Number,
        srtt:Number,
        audioLossRate:Number,
        videoLossRate:Number);

    [recipe(get=m_currentBytesPerSecond)] public function get currentBytesPerSecond():Number;
    [recipe(get=m_byteCount)] public function get byteCount():Number;
    [recipe(get=m_maxBytesPerSecond)] public function get maxBytesPerSecond():Number;
    [recipe(get=m_audioBytesPerSecond)] public function get audioBytesPerSecond():Number;
    [recipe(get=m_audioByteCount)] public function get audioByteCount():Number;
    [recipe(get=m_videoBytesPerSecond)] public function get videoBytesPerSecond():Number;
    [recipe(get=m_videoByteCount)] public function get videoByteCount():Number;
    [recipe(get=m_dataBytesPerSecond)] public function get dataBytesPerSecond():Number;
    [recipe(get=m_dataByteCount)] public function get dataByteCount():Number;
    [recipe(get=m_playbackBytesPerSecond)] public function get playbackBytesPerSecond():Number;
    [recipe(get=m_droppedFrames)] public function get droppedFrames():Number;
    [recipe(get=m_audioBufferByteLength)] public function get audioBufferByteLength():Number;
    [recipe(get=m_videoBufferByteLength)] public function get videoBufferByteLength():Number;
    [recipe(get=m_dataBufferByteLength)] public function get dataBufferByteLength():Number;
    [recipe(get=m_audioBufferLength)] public function get audioBufferLength():Number;
    [recipe(get=m_videoBufferLength)] public function get videoBufferLength():Number;
    [recipe(get=m_dataBufferLength)] public function get dataBufferLength():Number;
    [recipe(get=m_srtt)] public function get SRTT():Number;
    [recipe(get=m_audioLossRate)] public function get audioLossRate():Number;
    [recipe(get=m_videoLossRate)] public function get videoLossRate():Number;
    public function toString():String;
}

public final class NetStreamMulticastInfo {
    private var m_sendDataBytesPerSecond:Number;
    private var m_sendControlBytesPerSecond:Number;
    private var m_receiveDataBytesPerSecond:Number;
    private var m_receiveControlBytesPerSecond:Number;
    private var m_bytesPushedToPeers:Number;
    private var m_fragmentsPushedToPeers:Number;
    private var m_bytesRequestedByPeers:Number;
    private var m_fragmentsRequestedByPeers:Number;
    private var m_bytesPushedFromPeers:Number;
    private var m_fragmentsPushedFromPeers:Number;
    private var m_bytesRequestedFromPeers:Number;
    private var m_fragmentsRequestedFromPeers:Number;
    private var m_sendControlBytesPerSecondToServer:Number;
    private var m_receiveDataBytesPerSecondFromServer:Number;
    private var m_bytesReceivedFromServer:Number;
    private var m_fragmentsReceivedFromServer:Number;
    private var m_receiveDataBytesPerSecondFromIPMulticast:Number;
    private var m_bytesReceivedFromIPMulticast:Number;
    private var m_fragmentsReceivedFromIPMulticast:Number;

    [recipe(ctor_pass=0)]
    public function NetStreamMulticastInfo(
        sendDataBytesPerSecond:Number,
        sendControlBytesPerSecond:Number,
        receiveDataBytesPerSecond:Number,
        receiveControlBytesPerSecond:Number,
        bytesPushedToPeers:Number,
        fragmentsPushedToPeers:Number,
        bytesRequestedByPeers:Number,
        fragmentsRequestedByPeers:Number,
        bytesPushedFromPeers:Number,
        fragmentsPushedFromPeers:Number,
        bytesRequestedFromPeers:Number,
        fragmentsRequestedFromPeers:Number,
        sendControlBytesPerSecondToServer:Number,
        receiveDataBytesPerSecondFromServer:Number,
        bytesReceivedFromServer:Number,
        fragmentsReceivedFromServer:Number,
        receiveDataBytesPerSecondFromIPMulticast:Number,
        bytesReceivedFromIPMulticast:Number,
        fragmentsReceivedFromIPMulticast:Number);

    [recipe(get=m_sendDataBytesPerSecond)] public function get sendDataBytesPerSecond():Number;
    [recipe(get=m_sendControlBytesPerSecond)] public function get sendControlBytesPerSecond():Number;
    [recipe(get=m_receiveDataBytesPerSecond)] public function get receiveDataBytesPerSecond():Number;
    [recipe(get=m_receiveControlBytesPerSecond)] public function get receiveControlBytesPerSecond():Number;
    [recipe(get=m_bytesPushedToPeers)] public function get bytesPushedToPeers():Number;
    [recipe(get=m_fragmentsPushedToPeers)] public function get fragmentsPushedToPeers():Number;
    [recipe(get=m_bytesRequestedByPeers)] public function get bytesRequestedByPeers():Number;
    [recipe(get=m_fragmentsRequestedByPeers)] public function get fragmentsRequestedByPeers():Number;
    [recipe(get=m_bytesPushedFromPeers)] public function get bytesPushedFromPeers():Number;
    [recipe(get=m_fragmentsPushedFromPeers)] public function get fragmentsPushedFromPeers():Number;
    [recipe(get=m_bytesRequestedFromPeers)] public function get bytesRequestedFromPeers():Number;
    [recipe(get=m_fragmentsRequestedFromPeers)] public function get fragmentsRequestedFromPeers():Number;
    [recipe(get=m_sendControlBytesPerSecondToServer)] public function get sendControlBytesPerSecondToServer():Number;
    [recipe(get=m_receiveDataBytesPerSecondFromServer)] public function get receiveDataBytesPerSecondFromServer():Number;
    [recipe(get=m_bytesReceivedFromServer)] public function get bytesReceivedFromServer():Number;
    [recipe(get=m_fragmentsReceivedFromServer)] public function get fragmentsReceivedFromServer():Number;
    [recipe(get=m_receiveDataBytesPerSecondFromIPMulticast)] public function get receiveDataBytesPerSecondFromIPMulticast():Number;
    [recipe(get=m_bytesReceivedFromIPMulticast)] public function get bytesReceivedFromIPMulticast():Number;
    [recipe(get=m_fragmentsReceivedFromIPMulticast)] public function get fragmentsReceivedFromIPMulticast():Number;
    public function toString():String;
}

public final class NetGroupInfo {
    private var m_postingSendDataBytesPerSecond:Number;
    private var m_postingSendControlBytesPerSecond:Number;
    private var m_postingReceiveDataBytesPerSecond:Number;
    private var m_postingReceiveControlBytesPerSecond:Number;
    private var m_routingSendBytesPerSecond:Number;
    private var m_routingReceiveBytesPerSecond:Number;
    private var m_objectReplicationSendBytesPerSecond:Number;
    private var m_objectReplicationReceiveBytesPerSecond:Number;

    [recipe(ctor_pass=0)]
    public function NetGroupInfo(
        postingSendDataBytesPerSecond:Number,
        postingSendControlBytesPerSecond:Number,
        postingReceiveDataBytesPerSecond:Number,
        postingReceiveControlBytesPerSecond:Number,
        routingSendBytesPerSecond:Number,
        routingReceiveBytesPerSecond:Number,
        objectReplicationSendBytesPerSecond:Number,
        objectReplicationReceiveBytesPerSecond:Number);

    [recipe(get=m_postingSendDataBytesPerSecond)] public function get postingSendDataBytesPerSecond():Number;
    [recipe(get=m_postingSendControlBytesPerSecond)] public function get postingSendControlBytesPerSecond():Number;
    [recipe(get=m_postingReceiveDataBytesPerSecond)] public function get postingReceiveDataBytesPerSecond():Number;
    [recipe(get=m_postingReceiveControlBytesPerSecond)] public function get postingReceiveControlBytesPerSecond():Number;
    [recipe(get=m_routingSendBytesPerSecond)] public function get routingSendBytesPerSecond():Number;
    [recipe(get=m_routingReceiveBytesPerSecond)] public function get routingReceiveBytesPerSecond():Number;
    [recipe(get=m_objectReplicationSendBytesPerSecond)] public function get objectReplicationSendBytesPerSecond():Number;
    [recipe(get=m_objectReplicationReceiveBytesPerSecond)] public function get objectReplicationReceiveBytesPerSecond():Number;
    public function toString():String;
}

public final class NetGroupReceiveMode {
    public static const EXACT:String = "exact";
    public static const NEAREST:String = "nearest";
}

public final class NetGroupSendMode {
    public static const NEXT_INCREASING:String = "nextIncreasing";
    public static const NEXT_DECREASING:String = "nextDecreasing";
}

public final class NetGroupSendResult {
    public static const ERROR:String = "error";
    public static const NO_ROUTE:String = "no route";
    public static const SENT:String = "sent";
}

public final class NetGroupReplicationStrategy {
    public static const RAREST_FIRST:String = "rarestFirst";
    public static const LOWEST_FIRST:String = "lowestFirst";
}

public final class NetStreamAppendBytesAction {
    public static const RESET_BEGIN:String = "resetBegin";
    public static const RESET_SEEK:String = "resetSeek";
    public static const END_SEQUENCE:String = "endSequence";
}

public class NetStreamPlayTransitions {
    public static const APPEND:String = "append";
    public static const RESET:String = "reset";
    public static const SWITCH:String = "switch";
    public static const SWAP:String = "swap";
    public static const STOP:String = "stop";
    public static const RESUME:String = "resume";
    public static const APPEND_AND_WAIT:String = "appendAndWait";
}

}
