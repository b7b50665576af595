// sprax.net.NetConnection: a two-way connection to a streaming server, an
// HTTP remoting gateway or the local host. The native half is
// zemplar::NetConnectionObject and zemplar::NetConnectionClass
// (net_connection_object.h): an older-model connection object does the
// work, reached through invoke with the operation numbers below. The
// constructor, close, addHeader and call are compiled
// (net_connection_compiled.cpp).

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="NetConnectionClass", instance="NetConnectionObject")]
public class NetConnection extends EventDispatcher {
    private static const kConnect:uint = 0;
    private static const kClose:uint = 1;
    private static const kCall:uint = 2;
    private static const kAddHeader:uint = 3;
    private static const kGetConnectedProxyType:uint = 4;
    private static const kGetUsingTLS:uint = 5;
    private static const kGetProtocol:uint = 6;
    private static const kGetNearID:uint = 7;
    private static const kGetFarID:uint = 8;
    private static const kGetNearNonce:uint = 9;
    private static const kGetFarNonce:uint = 10;

    public function NetConnection();
    public function close():void;
    public function addHeader(operation:String, mustUnderstand:Boolean = false, param:Object = null):void;
    public function call(command:String, responder:Responder, ...rest):void;

    [native] public static function get defaultObjectEncoding():uint;
    [native] public static function set defaultObjectEncoding(version:uint):void;

    [native] public function connect(command:String, ...rest):void;
    [native] public function get connected():Boolean;
    [native] public function get uri():String;
    [native] public function get client():Object;
    [native] public function set client(object:Object):void;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get proxyType():String;
    [native] public function set proxyType(ptype:String):void;
    [native] public function get connectedProxyType():String;
    [native] public function get usingTLS():Boolean;
    [native] public function get protocol():String;
    [native] public function get maxPeerConnections():uint;
    [native] public function set maxPeerConnections(maxPeers:uint):void;
    [native] public function get nearID():String;
    [native] public function get farID():String;
    [native] public function get nearNonce():String;
    [native] public function get farNonce():String;
    [native] public function get unconnectedPeerStreams():Array;
    [native] private function invoke(index:uint, ...args):*;
    [native] private function invokeWithArgsArray(index:uint, args:Array):*;
}

}
