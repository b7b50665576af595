// The status, progress and network event classes of sprax.events. They are
// compiled only; instances are the native object of Event (of TextEvent for
// DataEvent) followed by the slots. The constructors' parameter orders are
// what the typed dispatch's argument formats rely on. HTTPStatusEvent's
// constructor and clone and DataEvent's accessors are status_events.cpp.

package sprax.events {

import sprax.utils.ByteArray;

public class HTTPStatusEvent extends Event {
    public static const HTTP_STATUS:String = "httpStatus";
    public static const HTTP_RESPONSE_STATUS:String = "httpResponseStatus";

    private var m_status:int;
    private var m_responseHeaders:Array;
    private var m_responseUrl:String;

    public function HTTPStatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, status:int = 0);

    override public function clone():Event;
    [recipe(call="formatToString HTTPStatusEvent type bubbles cancelable eventPhase status responseURL")]
    override public function toString():String;
    [recipe(get=m_status)] public function get status():int;
    [recipe(get=m_responseUrl)] public function get responseURL():String;
    [recipe(set=m_responseUrl)] public function set responseURL(value:String):void;
    [recipe(get=m_responseHeaders)] public function get responseHeaders():Array;
    [recipe(set=m_responseHeaders)] public function set responseHeaders(value:Array):void;
}

public class StatusEvent extends Event {
    public static const STATUS:String = "status";

    private var m_code:String;
    private var m_level:String;

    [recipe(ctor_pass=3)]
    public function StatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, code:String = "",
                                level:String = "");

    [recipe(clone="type bubbles cancelable code level")] override public function clone():Event;
    [recipe(call="formatToString StatusEvent type bubbles cancelable eventPhase code level")]
    override public function toString():String;
    [recipe(get=m_code)] public function get code():String;
    [recipe(set=m_code)] public function set code(value:String):void;
    [recipe(get=m_level)] public function get level():String;
    [recipe(set=m_level)] public function set level(value:String):void;
}

public class NetStatusEvent extends Event {
    public static const NET_STATUS:String = "netStatus";

    private var m_info:Object = null;

    [recipe(ctor_pass=3)]
    public function NetStatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   info:Object = null);

    [recipe(clone="type bubbles cancelable info")] override public function clone():Event;
    [recipe(call="formatToString NetStatusEvent type bubbles cancelable eventPhase info")]
    override public function toString():String;
    [recipe(get=m_info)] public function get info():Object;
    [recipe(set=m_info)] public function set info(value:Object):void;
}

public class SyncEvent extends Event {
    public static const SYNC:String = "sync";

    private var m_changeList:Array;

    [recipe(ctor_pass=3)]
    public function SyncEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                              changeList:Array = null);

    [recipe(clone="type bubbles cancelable changeList")] override public function clone():Event;
    [recipe(call="formatToString SyncEvent type bubbles cancelable eventPhase changeList")]
    override public function toString():String;
    [recipe(get=m_changeList)] public function get changeList():Array;
    [recipe(set=m_changeList)] public function set changeList(value:Array):void;
}

public class ProgressEvent extends Event {
    public static const PROGRESS:String = "progress";
    public static const SOCKET_DATA:String = "socketData";
    public static const STANDARD_OUTPUT_DATA:String = "standardOutputData";
    public static const STANDARD_ERROR_DATA:String = "standardErrorData";
    public static const STANDARD_INPUT_PROGRESS:String = "standardInputProgress";

    private var m_bytesLoaded:Number = 0;
    private var m_bytesTotal:Number = 0;

    [recipe(ctor_pass=3)]
    public function ProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  bytesLoaded:Number = 0, bytesTotal:Number = 0);

    [recipe(clone="type bubbles cancelable bytesLoaded bytesTotal")] override public function clone():Event;
    [recipe(call="formatToString ProgressEvent type bubbles cancelable eventPhase bytesLoaded bytesTotal")]
    override public function toString():String;
    [recipe(get=m_bytesLoaded)] public function get bytesLoaded():Number;
    [recipe(set=m_bytesLoaded)] public function set bytesLoaded(value:Number):void;
    [recipe(get=m_bytesTotal)] public function get bytesTotal():Number;
    [recipe(set=m_bytesTotal)] public function set bytesTotal(value:Number):void;
}

public class OutputProgressEvent extends Event {
    public static const OUTPUT_PROGRESS:String = "outputProgress";

    private var m_bytesPending:Number = 0;
    private var m_bytesTotal:Number = 0;

    [recipe(ctor_pass=3)]
    public function OutputProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                        bytesPending:Number = 0, bytesTotal:Number = 0);

    [recipe(clone="type bubbles cancelable bytesPending bytesTotal")] override public function clone():Event;
    [recipe(call="formatToString OutputProgressEvent type bubbles cancelable eventPhase bytesPending bytesTotal")]
    override public function toString():String;
    [recipe(get=m_bytesPending)] public function get bytesPending():Number;
    [recipe(set=m_bytesPending)] public function set bytesPending(value:Number):void;
    [recipe(get=m_bytesTotal)] public function get bytesTotal():Number;
    [recipe(set=m_bytesTotal)] public function set bytesTotal(value:Number):void;
}

// The data is TextEvent's text.
public class DataEvent extends TextEvent {
    public static const DATA:String = "data";
    public static const UPLOAD_COMPLETE_DATA:String = "uploadCompleteData";

    [recipe(ctor_pass=4)]
    public function DataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, data:String = "");

    [recipe(clone="type bubbles cancelable data")] override public function clone():Event;
    [recipe(call="formatToString DataEvent type bubbles cancelable eventPhase data")]
    override public function toString():String;
    public function get data():String;
    public function set data(value:String):void;
}

public class NetFilterEvent extends Event {
    public var header:ByteArray;
    public var data:ByteArray;

    [recipe(ctor_pass=3)]
    public function NetFilterEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   header:ByteArray = null, data:ByteArray = null);

    [recipe(clone="type bubbles cancelable header data")] override public function clone():Event;
    [recipe(call="formatToString NetTransformEvent type bubbles cancelable eventPhase header data")]
    override public function toString():String;
}

public class DatagramSocketDataEvent extends Event {
    public static const DATA:String = "data";

    private var _srcAddress:String = "";
    private var _srcPort:int;
    private var _dstAddress:String = "";
    private var _dstPort:int;
    private var _data:ByteArray;

    [recipe(ctor_pass=3)]
    public function DatagramSocketDataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                            srcAddress:String = "", srcPort:int = 0, dstAddress:String = "",
                                            dstPort:int = 0, data:ByteArray = null);

    [recipe(clone="type bubbles cancelable srcAddress srcPort dstAddress dstPort data")]
    override public function clone():Event;
    [recipe(call="formatToString DatagramSocketDataEvent type bubbles cancelable srcAddress srcPort dstAddress dstPort data")]
    override public function toString():String;
    [recipe(get=_srcAddress)] public function get srcAddress():String;
    [recipe(set=_srcAddress)] public function set srcAddress(value:String):void;
    [recipe(get=_srcPort)] public function get srcPort():int;
    [recipe(set=_srcPort)] public function set srcPort(value:int):void;
    [recipe(get=_dstAddress)] public function get dstAddress():String;
    [recipe(set=_dstAddress)] public function set dstAddress(value:String):void;
    [recipe(get=_dstPort)] public function get dstPort():int;
    [recipe(set=_dstPort)] public function set dstPort(value:int):void;
    [recipe(get=_data)] public function get data():ByteArray;
    [recipe(set=_data)] public function set data(value:ByteArray):void;
}

// The socket is typed Object: the Socket class is not declared yet.
public class ServerSocketConnectEvent extends Event {
    public static const CONNECT:String = "connect";

    private var _socket:Object;

    [recipe(ctor_pass=3)]
    public function ServerSocketConnectEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                             socket:Object = null);

    [recipe(clone="type bubbles cancelable socket")] override public function clone():Event;
    [recipe(call="formatToString ServerSocketConnectEvent type bubbles cancelable socket")]
    override public function toString():String;
    [recipe(get=_socket)] public function get socket():Object;
    [recipe(set=_socket)] public function set socket(value:Object):void;
}

public class DNSResolverEvent extends Event {
    public static const LOOKUP:String = "lookup";

    private var _host:String = "";
    private var _resourceRecords:Array = null;

    [recipe(ctor_pass=3)]
    public function DNSResolverEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     host:String = "", resourceRecords:Array = null);

    [recipe(clone="type bubbles cancelable host resourceRecords")] override public function clone():Event;
    [recipe(call="formatToString DNSResolverEvent type bubbles cancelable host resourceRecords")]
    override public function toString():String;
    [recipe(get=_host)] public function get host():String;
    [recipe(set=_host)] public function set host(value:String):void;
    [recipe(get=_resourceRecords)] public function get resourceRecords():Array;
    [recipe(set=_resourceRecords)] public function set resourceRecords(value:Array):void;
}

}
