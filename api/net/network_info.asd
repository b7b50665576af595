// sprax.net: the view of the network that application content has.
// NetworkInfo is the player's one instance (zemplar::NetworkInfoObject,
// network_info_object.h) that re-dispatches the application's
// "networkChange" event; its compiled half is network_info_compiled.cpp.
// NetworkInterface, InterfaceAddress and IPVersion are the records and
// constants of an interface list, which nothing fills on this platform.

package sprax.net {

import sprax.events.Event;
import sprax.events.EventDispatcher;

[native(cls="NetworkInfoClass", instance="NetworkInfoObject")]
public final class NetworkInfo extends EventDispatcher {
    public static function get isSupported():Boolean;
    public static function get networkInfo():NetworkInfo;
    [native] private static function getInstance():NetworkInfo;

    public function NetworkInfo();
    private function onNetworkChange(event:Event):void;
    [native] public function findInterfaces():Vector.<NetworkInterface>;
}

public final class IPVersion {
    public static const IPV4:String = "IPv4";
    public static const IPV6:String = "IPv6";
}

public class InterfaceAddress {
    private var _address:String = "";
    private var _broadcast:String = "";
    private var _prefixLength:int = -1;
    private var _ipVersion:String = "IPv4";

    [recipe(ctor)] public function InterfaceAddress();
    [recipe(get=_address)] public function get address():String;
    [recipe(set=_address)] public function set address(value:String):void;
    [recipe(get=_broadcast)] public function get broadcast():String;
    [recipe(set=_broadcast)] public function set broadcast(value:String):void;
    [recipe(get=_prefixLength)] public function get prefixLength():int;
    [recipe(set=_prefixLength)] public function set prefixLength(value:int):void;
    [recipe(get=_ipVersion)] public function get ipVersion():String;
    [recipe(set=_ipVersion)] public function set ipVersion(value:String):void;
}

public class NetworkInterface {
    private var _name:String = "";
    private var _displayName:String = "";
    private var _addresses:Vector.<InterfaceAddress>;
    private var _mtu:int = -1;
    private var _hardwareAddress:String = "";
    private var _parent:NetworkInterface;
    private var _subInterfaces:Vector.<NetworkInterface>;
    private var _active:Boolean;

    [recipe(ctor)] public function NetworkInterface();
    [recipe(get=_name)] public function get name():String;
    [recipe(set=_name)] public function set name(value:String):void;
    [recipe(get=_displayName)] public function get displayName():String;
    [recipe(set=_displayName)] public function set displayName(value:String):void;
    [recipe(get=_addresses)] public function get addresses():Vector.<InterfaceAddress>;
    [recipe(set=_addresses)] public function set addresses(value:Vector.<InterfaceAddress>):void;
    [recipe(get=_mtu)] public function get mtu():int;
    [recipe(set=_mtu)] public function set mtu(value:int):void;
    [recipe(get=_hardwareAddress)] public function get hardwareAddress():String;
    [recipe(set=_hardwareAddress)] public function set hardwareAddress(value:String):void;
    [recipe(get=_parent)] public function get parent():NetworkInterface;
    [recipe(set=_parent)] public function set parent(value:NetworkInterface):void;
    [recipe(get=_subInterfaces)] public function get subInterfaces():Vector.<NetworkInterface>;
    [recipe(set=_subInterfaces)] public function set subInterfaces(value:Vector.<NetworkInterface>):void;
    [recipe(get=_active)] public function get active():Boolean;
    [recipe(set=_active)] public function set active(value:Boolean):void;
}

}
