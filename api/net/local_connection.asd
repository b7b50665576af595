// sprax.net.LocalConnection: present for ActionScript 3 content but not
// supported here (local connections serve only content of the older script
// model). Its instances keep the values given to their properties in
// stubProperties and do nothing else: no connection, no message, no event.
// The instance type is zemplar::LocalConnectionObject
// (local_connection_object.h); the members are compiled
// (local_connection_compiled.cpp).

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="LocalConnectionClass", instance="LocalConnectionObject")]
public class LocalConnection extends EventDispatcher {
    private var stubProperties:Object;

    public function LocalConnection();
    private function initStubProperties():void;
    private function setStubProperty(name:String, value:*):*;
    private function getStubProperty(name:String):*;

    public function get client():Object;
    public function set client(value:Object):void;
    [recipe(empty)] public function close():void;
    [recipe(empty)] public function connect(connectionName:String):void;
    [recipe(empty)] public function send(connectionName:String, methodName:String, ...rest):void;
    [recipe(empty)] public function allowDomain(...rest):void;
    [recipe(empty)] public function allowInsecureDomain(...rest):void;
    public function get domain():String;
    public function get isPerUser():Boolean;
    [recipe(empty)] public function set isPerUser(value:Boolean):void;
    public static function get isSupported():Boolean;
}

}
