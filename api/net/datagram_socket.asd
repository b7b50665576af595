// sprax.net.DatagramSocket: UDP datagrams for application and runtime
// content. The compiled half forwards each member to a private native of
// zemplar::DatagramSocketObject (datagram_socket_object.h), which keeps the
// state, checks the arguments and dispatches the events.

package sprax.net {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;

[native(cls="DatagramSocketClass", instance="DatagramSocketObject")]
public class DatagramSocket extends EventDispatcher {
    [native] public static function get isSupported():Boolean;

    [recipe(ctor)] public function DatagramSocket();

    [recipe(forward=internalBind)] public function bind(localPort:int = 0, localAddress:String = "0.0.0.0"):void;
    [recipe(forward=internalConnect)] public function connect(remoteAddress:String, remotePort:int):void;
    [recipe(forward=internalSend)]
    public function send(bytes:ByteArray, offset:uint = 0, length:uint = 0, address:String = null, port:int = 0):void;
    [recipe(forward=internalReceive)] public function receive():void;
    [recipe(forward=internalClose)] public function close():void;
    [recipe(forward=internalGetConnected)] public function get connected():Boolean;
    [recipe(forward=internalGetBound)] public function get bound():Boolean;
    [recipe(forward=internalGetLocalAddress)] public function get localAddress():String;
    [recipe(forward=internalGetLocalPort)] public function get localPort():int;
    [recipe(forward=internalGetRemoteAddress)] public function get remoteAddress():String;
    [recipe(forward=internalGetRemotePort)] public function get remotePort():int;

    [native] private function internalBind(localPort:int, localAddress:String):void;
    [native] private function internalConnect(remoteAddress:String, remotePort:int):void;
    [native] private function internalSend(bytes:ByteArray, offset:uint, length:uint, address:String, port:int):void;
    [native] private function internalReceive():void;
    [native] private function internalClose():void;
    [native] private function internalGetConnected():Boolean;
    [native] private function internalGetBound():Boolean;
    [native] private function internalGetLocalAddress():String;
    [native] private function internalGetLocalPort():int;
    [native] private function internalGetRemoteAddress():String;
    [native] private function internalGetRemotePort():int;
}

}
