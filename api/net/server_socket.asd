// sprax.net.ServerSocket: a listening TCP socket for application and
// runtime content; every accepted connection reaches the script as a new
// Socket in a "connect" event. The compiled half forwards to the private
// natives of zemplar::ServerSocketObject (server_socket_object.h).

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="ServerSocketClass", instance="ServerSocketObject")]
public class ServerSocket extends EventDispatcher {
    [native] public static function get isSupported():Boolean;

    [recipe(ctor)] public function ServerSocket();

    [recipe(forward=internalBind)] public function bind(localPort:int = 0, localAddress:String = "0.0.0.0"):void;
    [recipe(forward=internalListen)] public function listen(backlog:int = 0):void;
    [recipe(forward=internalClose)] public function close():void;
    [native] public function get localAddress():String;
    [native] public function get localPort():int;
    [recipe(forward=internalListening)] public function get listening():Boolean;
    [recipe(forward=internalBound)] public function get bound():Boolean;

    [native] private function internalBind(localPort:int, localAddress:String):void;
    [native] private function internalListen(backlog:int):void;
    [native] private function internalClose():void;
    [native] private function internalListening():Boolean;
    [native] private function internalBound():Boolean;
}

}
