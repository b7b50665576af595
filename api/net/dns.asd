// sprax.net.dns: the DNS record classes (plain data, every property a
// getter and setter over a private slot) and DNSResolver. A lookup's
// argument checks and reverse-lookup names are compiled (dns_compiled.cpp);
// the queue and the resolver behind doLookup are zemplar::DNSResolverClass
// and zemplar::DNSResolverThread (dns_resolver.h).

package sprax.net.dns {

import sprax.events.EventDispatcher;

public class ResourceRecord {
    private var _name:String = "";
    private var _ttl:int;

    [recipe(ctor)] public function ResourceRecord();
    [recipe(get=_name)] public function get name():String;
    [recipe(set=_name)] public function set name(value:String):void;
    [recipe(get=_ttl)] public function get ttl():int;
    [recipe(set=_ttl)] public function set ttl(value:int):void;
}

public class ARecord extends ResourceRecord {
    private var _address:String = "";

    [recipe(ctor)] public function ARecord();
    [recipe(get=_address)] public function get address():String;
    [recipe(set=_address)] public function set address(value:String):void;
}

public class AAAARecord extends ResourceRecord {
    private var _address:String = "";

    [recipe(ctor)] public function AAAARecord();
    [recipe(get=_address)] public function get address():String;
    [recipe(set=_address)] public function set address(value:String):void;
}

public class MXRecord extends ResourceRecord {
    private var _exchange:String = "";
    private var _preference:int;

    [recipe(ctor)] public function MXRecord();
    [recipe(get=_exchange)] public function get exchange():String;
    [recipe(set=_exchange)] public function set exchange(value:String):void;
    [recipe(get=_preference)] public function get preference():int;
    [recipe(set=_preference)] public function set preference(value:int):void;
}

public class PTRRecord extends ResourceRecord {
    private var _ptrdName:String = "";

    [recipe(ctor)] public function PTRRecord();
    [recipe(get=_ptrdName)] public function get ptrdName():String;
    [recipe(set=_ptrdName)] public function set ptrdName(value:String):void;
}

public class SRVRecord extends ResourceRecord {
    private var _priority:int;
    private var _weight:int;
    private var _port:int;
    private var _target:String = "";

    [recipe(ctor)] public function SRVRecord();
    [recipe(get=_priority)] public function get priority():int;
    [recipe(set=_priority)] public function set priority(value:int):void;
    [recipe(get=_weight)] public function get weight():int;
    [recipe(set=_weight)] public function set weight(value:int):void;
    [recipe(get=_port)] public function get port():int;
    [recipe(set=_port)] public function set port(value:int):void;
    [recipe(get=_target)] public function get target():String;
    [recipe(set=_target)] public function set target(value:String):void;
}

// Lookups of one class are queued and answered one at a time; without a
// platform DNS service every lookup ends in an "error" event (2014).
[native(cls="DNSResolverClass", instance="DNSResolverObject")]
public class DNSResolver extends EventDispatcher {
    [native] public static function get isSupported():Boolean;

    [recipe(ctor)] public function DNSResolver();
    public function lookup(host:String, recordType:Class):void;
    [native] private function doLookup(host:String, queryName:String, recordType:int):void;
    private function getPtrHost(host:String):String;
}

}
